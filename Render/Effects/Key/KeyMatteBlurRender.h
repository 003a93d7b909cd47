// The feathering of the keys: a separable Gaussian of the matte's alpha
// only (the engine's radius rule and weights), a vertical pass into a
// destination of its own and a horizontal pass into the bound destination
// that puts the blurred alpha under the source's colour.
#pragma once

#include <cstdint>
#include <string>

#include "Base/Vec2i.h"
#include "Effects/Common/GaussianKernel.h"

namespace Orvanta {
namespace Core {

class EffectQuad;
class GLFrameBufferManager;
class GLRenderDestination;
class GLShader;

class KeyMatteBlurRender {
public:
    KeyMatteBlurRender() = default;
    ~KeyMatteBlurRender();
    KeyMatteBlurRender(const KeyMatteBlurRender&) = delete;
    KeyMatteBlurRender& operator=(const KeyMatteBlurRender&) = delete;

    // Pixels already at the output resolution, rounded (halves away from
    // zero); the same rounded request as the last one changes nothing.
    void setBlurScale(float pixels);
    // Blurs source (upright) through the caller's quad; the first pass is
    // pushed on buffers, the second lands in the destination bound before.
    void draw(EffectQuad& quad, const Vec2i& size, unsigned int source, GLFrameBufferManager* buffers);
    // Drops the shader and the intermediate destination.
    void unprepare();

    float sigma() const { return mSigma; }
    int64_t sampleRadius() const { return mSampleRadius; }
    bool dirty() const { return mDirty; }
    GLShader* shader() const { return mShader; }
    GLRenderDestination* intermediate() const { return mIntermediate; }

    // The generated stages (a radius below 1 gives a plain copy).
    static std::string vertexFunction(const GaussianKernel& kernel);
    static std::string fragmentFunction(const GaussianKernel& kernel);

private:
    void drawPass(EffectQuad& quad, float offsetX, float offsetY, float finalPass, unsigned int texture,
                  unsigned int source, const Vec2i& size);

    GLShader* mShader = nullptr;
    GLRenderDestination* mIntermediate = nullptr;
    int64_t mSampleRadius = 4;
    float mSigma = 2.0f;
    float mRequested = 2.0f;
    bool mDirty = true;
};

}  // namespace Core
}  // namespace Orvanta
