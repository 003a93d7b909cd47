/*
 * Rotates hue and then scales saturation for each pixel. Records of two numbers are split into
 * parallel lists, prepareForFrame takes the entries for the current time, and setUniforms converts
 * the hue from degrees to radians before passing both to the shader.
 */
#include "Effects/Color/HueAndSaturationEffect.h"

#include <cmath>

#include "Composition/RenderEffectManager.h"
#include "Effects/Color/ColorShaderText.h"
#include "Effects/Common/EffectLoadLog.h"
#include "Effects/Common/FloatRecords.h"
#include "GL/GLShader.h"

namespace Orvanta {
namespace Core {

// Built once on the first call and shared by every instance. Luminance is measured on the rotated
// colour, so saturation 0 shows the grey of the new hue, not of the input.
const std::string& HueAndSaturationEffect::fragmentShader() {
    static const std::string text =
        std::string(
            "varying highp vec2 textureCoords;\n"
            "uniform sampler2D texture_d1n;\n"
            "uniform highp float hueAdjust;\n"
            "uniform highp float saturation;\n") +
        ColorShaderText::kLuminance + ColorShaderText::kYiqHue +
        "void main() {\n"
        "    highp vec4 color = adjustHue(texture2D(texture_d1n, textureCoords), hueAdjust);\n"
        "    highp float luminance = dot(color.rgb, luminanceWeighting);\n"
        "    gl_FragColor = vec4(mix(vec3(luminance), color.rgb, saturation), color.a);\n"
        "}\n";
    return text;
}

HueAndSaturationEffect::HueAndSaturationEffect(RenderLayer* layer) : EffectFrame(layer) {
    setShader(fragmentShader());
}

HueAndSaturationEffect::HueAndSaturationEffect(const HueAndSaturationEffect& other)
    : EffectFrame(other),
      mHueFrames(other.mHueFrames),
      mSaturationFrames(other.mSaturationFrames),
      mHue(other.mHue),
      mSaturation(other.mSaturation) {}

HueAndSaturationEffect::~HueAndSaturationEffect() = default;

void HueAndSaturationEffect::loadFromJson(const rapidjson::Value& json, Config* config) {
    EffectLoadLog log(matchName());
    std::vector<float> numbers;
    const size_t records = FloatRecords::read(json, config, log, 2, numbers);
    // Each record adds one entry to both lists, hue in degrees first, so index i means the same
    // record in each.
    for (size_t i = 0; i < records; ++i) {
        mHueFrames.push_back(numbers[i * 2]);
        mSaturationFrames.push_back(numbers[i * 2 + 1]);
    }
}

void HueAndSaturationEffect::prepareForFrame(const TimeUnit& time) {
    if (!mHueFrames.empty()) {
        mHue = mHueFrames[recordIndex(time, mHueFrames.size())];
    }
    if (!mSaturationFrames.empty()) {
        mSaturation = mSaturationFrames[recordIndex(time, mSaturationFrames.size())];
    }
    EffectFrame::prepareForFrame(time);
}

// Whole turns are dropped before the conversion, which keeps the angle small for the shader's sine
// and cosine. fmod keeps the sign: 450 becomes 90 degrees, about 1.571 radians, and -450 becomes
// about -1.571. An infinite or NaN input gives NaN.
float HueAndSaturationEffect::hueAdjust(float degrees) {
    return std::fmod(degrees, 360.0f) * static_cast<float>(M_PI / 180.0);
}

void HueAndSaturationEffect::setUniforms(GLShader& shader, const TimeUnit&) {
    shader.setUniform1f("hueAdjust", hueAdjust(mHue));
    shader.setUniform1f("saturation", mSaturation);
}

}  // namespace Core
}  // namespace Orvanta

DN_REGISTER_EFFECT(HueAndSaturationEffectHelper, "DN_Hue_And_Saturation",
                   Orvanta::Core::HueAndSaturationEffect)
