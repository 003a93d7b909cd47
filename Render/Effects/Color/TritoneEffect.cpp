/*
 * Recolours a picture by its luminance over two joined colour ramps. Records read by loadFromJson
 * are kept in mFrames; prepareForFrame picks one by time and stores it in the current-value
 * members, which setUniforms then uploads under the names the shader text declares.
 */
#include "Effects/Color/TritoneEffect.h"

#include "Composition/RenderEffectManager.h"
#include "Effects/Color/ColorShaderText.h"
#include "Effects/Common/EffectLoadLog.h"
#include "Effects/Common/FloatRecords.h"
#include "GL/GLShader.h"

namespace Orvanta {
namespace Core {

const std::string& TritoneEffect::fragmentShader() {
    // Both ramps are computed and step picks one. Luminance 0.25 lies halfway from black to
    // middleColor; its high value lies outside that ramp and is dropped. At exactly 0.5 step
    // returns 1 and high equals middleColor, so the ramps meet without a jump. The last mix has
    // its arguments the other way round from TintEffect: here factor weighs the picture.
    static const std::string text =
        std::string(
            "varying highp vec2 textureCoords;\n"
            "uniform sampler2D texture_d1n;\n"
            "uniform highp vec4 black;\n"
            "uniform highp vec4 middleColor;\n"
            "uniform highp vec4 white;\n"
            "uniform highp float factor;\n") +
        ColorShaderText::kLuminance +
        "void main() {\n"
        "    highp vec4 color = texture2D(texture_d1n, textureCoords);\n"
        "    highp float luminance = dot(color.rgb, luminanceWeighting);\n"
        "    highp vec3 low = mix(black.rgb, middleColor.rgb, luminance / 0.5);\n"
        "    highp vec3 high = mix(middleColor.rgb, white.rgb, (luminance - 0.5) / 0.5);\n"
        "    highp vec3 tint = mix(low, high, step(0.5, luminance));\n"
        "    gl_FragColor = vec4(mix(tint, color.rgb, factor), color.a);\n"
        "}\n";
    return text;
}

TritoneEffect::TritoneEffect(RenderLayer* layer) : EffectFrame(layer) {
    setShader(fragmentShader());
}

TritoneEffect::TritoneEffect(const TritoneEffect& other)
    : EffectFrame(other),
      mFrames(other.mFrames),
      mBlack(other.mBlack),
      mMiddleColor(other.mMiddleColor),
      mWhite(other.mWhite),
      mFactor(other.mFactor) {}

TritoneEffect::~TritoneEffect() = default;

void TritoneEffect::loadFromJson(const rapidjson::Value& json, Config* config) {
    EffectLoadLog log(matchName());
    std::vector<float> numbers;
    const size_t records = FloatRecords::read(json, config, log, 13, numbers);
    for (size_t i = 0; i < records; ++i) {
        // Record i starts at float i * 13, so record 1 covers floats 13 to 25, its factor being
        // float 25.
        const float* n = numbers.data() + i * 13;
        DataPack pack;
        pack.black = Color(n[0], n[1], n[2], n[3]);
        pack.middleColor = Color(n[4], n[5], n[6], n[7]);
        pack.white = Color(n[8], n[9], n[10], n[11]);
        pack.factor = n[12];
        mFrames.push_back(pack);
    }
}

void TritoneEffect::prepareForFrame(const TimeUnit& time) {
    // Without records mFactor stays at its default of 1, so the picture passes through unchanged.
    if (!mFrames.empty()) {
        const DataPack& pack = mFrames[recordIndex(time, mFrames.size())];
        mBlack = pack.black;
        mMiddleColor = pack.middleColor;
        mWhite = pack.white;
        mFactor = pack.factor;
    }
    EffectFrame::prepareForFrame(time);
}

void TritoneEffect::setUniforms(GLShader& shader, const TimeUnit&) {
    shader.setUniform4f("black", mBlack);
    shader.setUniform4f("middleColor", mMiddleColor);
    shader.setUniform4f("white", mWhite);
    shader.setUniform1f("factor", mFactor);
}

}  // namespace Core
}  // namespace Orvanta

DN_REGISTER_EFFECT(TritoneEffectHelper, "ADBE Tritone", Orvanta::Core::TritoneEffect)
