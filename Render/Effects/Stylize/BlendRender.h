// Composites the glow over its layer: the merged glow is blended onto the
// layer's picture with one of five blend modes, then laid over the
// picture with normal blending.
#pragma once

#include <cstdint>
#include <string>

#include "GL/BlendModes.h"
#include "GL/GLTexture.h"

namespace Orvanta {
namespace Core {

class GLShader;

enum GlowBlendMode : int32_t {
    kGlowBlendMultiply = 0,
    kGlowBlendAdd = 1,
    kGlowBlendLighten = 2,
    kGlowBlendScreen = 3,
    kGlowBlendOverlay = 4,
};

class BlendRender {
public:
    BlendRender() = default;
    ~BlendRender();
    BlendRender(const BlendRender&) = delete;
    BlendRender& operator=(const BlendRender&) = delete;

    // Multiply, add, lighten, screen, overlay; add for any other value.
    static BlendMode getBlendModeFromGlow(int32_t mode);
    static const char* const kVertexShader;
    static std::string fragmentShader(GlowBlendMode mode);

    // The program of the stored mode, when there is none.
    void buildShader();
    // Draws base (straight colour) with the glow (blendTexture,
    // premultiplied, in base's stored orientation) into the bound
    // destination as straight colour, blending off; a new mode rebuilds the
    // program.
    void draw(GLTexture base, unsigned int blendTexture, GlowBlendMode mode, float unused = 0);

    GlowBlendMode mode() const { return mMode; }
    const GLShader* shader() const { return mShader; }

private:
    unsigned int mVertexBuffer = 0;
    GLShader* mShader = nullptr;
    GlowBlendMode mMode = kGlowBlendAdd;
};

}  // namespace Core
}  // namespace Orvanta
