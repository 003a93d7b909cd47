/*
 * Undoes the blend of a picture with a matte colour in one shader pass. loadFromJson collects one
 * colour per record, prepareForFrame picks the one for the frame's time and setUniforms hands it
 * to the shader, so the colour has to be chosen before the draw.
 */
#include "Effects/Key/RemoveColorMatteEffect.h"

#include "Composition/RenderEffectManager.h"
#include "Effects/Common/EffectLoadLog.h"
#include "Effects/Common/FloatRecords.h"
#include "GL/GLShader.h"

namespace Orvanta {
namespace Core {

const std::string& RemoveColorMatteEffect::fragmentShader() {
    // With alpha 0.5, a channel of 0.6 and a matte of 0.2, the result is (0.6 - 0.5 * 0.2) / 0.5 =
    // 1.0. The test on alpha avoids a division by zero.
    static const std::string text =
        "varying highp vec2 textureCoords;\n"
        "uniform sampler2D texture_d1n;\n"
        "uniform highp vec4 color;\n"
        "void main() {\n"
        "    highp vec4 c = texture2D(texture_d1n, textureCoords);\n"
        "    if (c.a > 0.0) {\n"
        "        c.rgb = (c.rgb - (1.0 - c.a) * color.rgb) / c.a;\n"
        "    }\n"
        "    gl_FragColor = c;\n"
        "}\n";
    return text;
}

RemoveColorMatteEffect::RemoveColorMatteEffect(RenderLayer* layer) : EffectFrame(layer) {
    setShader(fragmentShader());
}

RemoveColorMatteEffect::RemoveColorMatteEffect(const RemoveColorMatteEffect& other)
    : EffectFrame(other), mColorFrames(other.mColorFrames), mColor(other.mColor) {}

RemoveColorMatteEffect::~RemoveColorMatteEffect() = default;

void RemoveColorMatteEffect::loadFromJson(const rapidjson::Value& json, Config* config) {
    EffectLoadLog log(matchName());
    std::vector<float> numbers;
    const size_t records = FloatRecords::read(json, config, log, 4, numbers);
    for (size_t i = 0; i < records; ++i) {
        // Records lie back to back in fours, so record 2 starts at number 8.
        const float* n = numbers.data() + i * 4;
        mColorFrames.emplace_back(n[0], n[1], n[2], n[3]);
    }
}

void RemoveColorMatteEffect::prepareForFrame(const TimeUnit& time) {
    // Without records mColor keeps its value, black by default, and the shader then just divides
    // the colour by alpha.
    if (!mColorFrames.empty()) {
        mColor = mColorFrames[recordIndex(time, mColorFrames.size())];
    }
    EffectFrame::prepareForFrame(time);
}

void RemoveColorMatteEffect::setUniforms(GLShader& shader, const TimeUnit&) {
    shader.setUniform4f("color", mColor);
}

}  // namespace Core
}  // namespace Orvanta

// This stands outside the namespaces, so the class is given by its full name.
DN_REGISTER_EFFECT(RemoveColorMatteEffectHelper, "ADBE Remove Color Matting",
                   Orvanta::Core::RemoveColorMatteEffect)
