/*
 * Keys a picture against up to three colours at once, using the chroma distance to the nearest.
 * The setters convert or clamp their values and store them, and setUniforms scales the stored
 * values for the shader. drawSelf gives KeyMatte a callback that draws the key, so that the edge
 * passes can be put around it.
 */
#include "Effects/Key/MultipleColorKeyEffect.h"

#include <algorithm>

#include "Composition/RenderLayer.h"
#include "Effects/Key/KeyChroma.h"
#include "GL/GLShader.h"

namespace Orvanta {
namespace Core {

// The array length in the text has to equal kMaxKeys, the number of pairs setUniforms uploads. The
// nested min needs no key count, because an unused slot lies too far away to be the nearest.
std::string MultipleColorKeyEffect::fragmentShader() {
    return std::string(
               "varying highp vec2 textureCoords;\n"
               "uniform sampler2D texture_d1n;\n"
               "uniform highp vec2 chroma_key[3];\n"
               "uniform float similarity;\n"
               "uniform float smoothness;\n"
               "uniform float spill;\n") +
           KeyChroma::shaderFunctions() +
           "void main() {\n"
           "    vec4 c = texture2D(texture_d1n, textureCoords);\n"
           "    highp vec2 uv = chromaOf(c);\n"
           "    float d = min(distance(chroma_key[0], uv), min(distance(chroma_key[1], uv), "
           "distance(chroma_key[2], uv)));\n" +
           KeyChroma::kMaskStatements +
           "    gl_FragColor = c;\n"
           "}\n";
}

MultipleColorKeyEffect::MultipleColorKeyEffect(RenderLayer* layer) : EffectFrame(layer) {
    setShader(fragmentShader());
    setKeyColor({Color(0, 1, 0, 1)});
}

MultipleColorKeyEffect::~MultipleColorKeyEffect() = default;

void MultipleColorKeyEffect::setKeyColor(const std::vector<Color>& colors) {
    // Every slot is reset first, so going from three colours to one leaves no old key in slots 1
    // and 2.
    mKeyChromas.fill(Vec2(kUnusedChroma, kUnusedChroma));
    // The cut keeps the loop below inside mKeyChromas: of five colours the first three stay.
    mKeyColors.assign(colors.begin(), colors.begin() + static_cast<long>(std::min(colors.size(), kMaxKeys)));
    for (size_t i = 0; i < mKeyColors.size(); ++i) {
        mKeyChromas[i] = KeyChroma::of(mKeyColors[i]);
    }
}

void MultipleColorKeyEffect::setSimilarity(float value) {
    mSettings.setSimilarity(value);
}

void MultipleColorKeyEffect::setSmoothness(float value) {
    mSettings.setSmoothness(value);
}

void MultipleColorKeyEffect::setSpillReduce(float value) {
    mSettings.setSpillReduce(value);
}

void MultipleColorKeyEffect::setEdgeThin(float pixels) {
    mSettings.setEdgeThin(pixels);
}

void MultipleColorKeyEffect::setEdgeFeather(int pixels) {
    mSettings.setEdgeFeather(static_cast<float>(pixels));
}

void MultipleColorKeyEffect::setUniforms(GLShader& shader, const TimeUnit&) {
    // The chromas are laid out flat as x0, y0, x1, y1, x2, y2, two floats for each vec2 of the
    // uniform.
    float chromas[2 * kMaxKeys];
    for (size_t i = 0; i < kMaxKeys; ++i) {
        chromas[2 * i] = mKeyChromas[i].x;
        chromas[2 * i + 1] = mKeyChromas[i].y;
    }
    shader.setUniform2fv("chroma_key", chromas, static_cast<int>(kMaxKeys));
    // The settings are thousandths, so the default similarity of 150 reaches the shader as 0.15.
    shader.setUniform1f("similarity", mSettings.similarity / 1000.0f);
    shader.setUniform1f("smoothness", mSettings.smoothness / 1000.0f);
    shader.setUniform1f("spill", mSettings.spill / 1000.0f);
}

void MultipleColorKeyEffect::drawSelf(GLTexture input, const TimeUnit& time) {
    if (input.id == 0 || !mShader) {
        return;
    }
    const Vec2i size = workingSize();
    if (size.x <= 0 || size.y <= 0) {
        return;
    }
    // KeyMatte calls the lambda before draw returns, so capturing input and time by reference is
    // enough. Without a parent there is no stack, and KeyMatte then draws the key alone.
    mMatte.draw(mQuad, size, mSettings.edgeThin, mSettings.edgeFeather,
                mParent ? mParent->frameBufferManager() : nullptr,
                [&] { drawCommon(*mShader, input, time); });
}

void MultipleColorKeyEffect::unprepare() {
    mMatte.unprepare();
    EffectFrame::unprepare();
}

}  // namespace Core
}  // namespace Orvanta
