// The screen-filling quad of the effects (x, y, u, v per vertex, drawn as a
// triangle fan from one static vertex buffer), the standard vertex stage
// and the common single-pass draw.
#pragma once

#include <functional>
#include <string>

#include "GL/GLTexture.h"

namespace Orvanta {
namespace Core {

class GLShader;

class EffectQuad {
public:
    // 4 vertices of (x, y, u, v): 64 bytes.
    static const float kVertices[16];
    static constexpr int kStride = 16;
    // Attributes "position" (location 0) and "inCoords" (location 1), a
    // "flip" uniform and the "textureCoords" varying: v for flip 1, 1 - v
    // for flip -1.
    static const char* const kVertexShader;
    // The same stage with another name for the varying (some effects read
    // "uv") and, when given, for the texture coordinate attribute.
    static std::string vertexShader(const std::string& varying, const std::string& uvAttribute = "inCoords");
    // "position" and "input_uv" to the varying "uv" unchanged (stages that
    // apply the flip themselves).
    static const char* const kPlainVertexShader;
    static constexpr const char* kSampler = "texture_d1n";
    // The stage of the passes whose attributes are "position" and
    // "input_uv", with a "flip" uniform and the "uv" varying.
    static constexpr const char* kUvVertexShader =
        "attribute vec2 position;\n"
        "attribute vec2 input_uv;\n"
        "uniform lowp float flip;\n"
        "varying highp vec2 uv;\n"
        "void main() {\n"
        "    uv = vec2(input_uv.x, input_uv.y * sign(flip) + step(flip, 0.0));\n"
        "    gl_Position = vec4(position, 0.0, 1.0);\n"
        "}\n";

    // A shader of the two stages with "position" (or "avertex") bound to 0
    // and "inCoords" (or "input_uv", "atcoord") to 1; no GL call (the
    // program is built on first use).
    static GLShader* newShader(const std::string& fragment, const std::string& vertex = kVertexShader);
    // -1 for a flipped texture, else 1.
    static float flipValue(GLTexture texture) { return texture.flip ? -1.0f : 1.0f; }

    EffectQuad() = default;
    // A copy makes its own buffer on its first draw.
    EffectQuad(const EffectQuad&) {}
    EffectQuad& operator=(const EffectQuad&) = delete;
    // Deletes the buffer; the context must be current when there is one.
    ~EffectQuad();

    // 0 until the first draw.
    unsigned int buffer() const { return mBuffer; }
    // Uploads the quad the first time.
    void create();
    void release();

    // With the shader's program in use: binds the buffer and points
    // attribute 0 at byte 0 and attribute 1 at byte 8 (stride 16).
    void bind(GLShader& shader);
    void drawFan();
    // Disables attribute arrays 0 and 1 and unbinds the array buffer.
    void unbind(GLShader& shader);

    // The common draw into the bound destination: nothing for texture 0 or
    // a program that does not build (false); otherwise blending off, the
    // program in use, the quad bound, "flip" from the texture, the texture
    // on unit 0 as the sampler ("texture_d1n" unless named), uniforms(shader)
    // for the effect's own, the fan drawn and the state unbound.
    bool draw(GLShader& shader, GLTexture source, const std::function<void(GLShader&)>& uniforms = nullptr,
              const char* sampler = kSampler);

private:
    unsigned int mBuffer = 0;
};

}  // namespace Core
}  // namespace Orvanta
