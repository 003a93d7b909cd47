// The edge thinning of the keys: erodes a matte by taking, for every
// pixel, the smallest alpha on a circle of the edge width (16 linear reads)
// and multiplying the pixel's alpha by it; colour is kept.
#pragma once

#include "Base/Vec2i.h"

namespace Orvanta {
namespace Core {

class EffectQuad;
class GLFrameBufferManager;
class GLRenderDestination;
class GLShader;

class KeyEdgeRender {
public:
    // Makes the shader object; no GL call until the first draw.
    KeyEdgeRender();
    ~KeyEdgeRender();
    KeyEdgeRender(const KeyEdgeRender&) = delete;
    KeyEdgeRender& operator=(const KeyEdgeRender&) = delete;

    // Draws texture (upright) thinned by width pixels through the caller's
    // quad, into destination when given (pushed on buffers and popped
    // again), else into the bound one. Blending must be off.
    void draw(EffectQuad& quad, const Vec2i& size, float width, unsigned int texture,
              GLRenderDestination* destination, GLFrameBufferManager* buffers);

    GLShader* shader() const { return mShader; }

    static const char* const kFragmentShader;

private:
    GLShader* mShader;
};

}  // namespace Core
}  // namespace Orvanta
