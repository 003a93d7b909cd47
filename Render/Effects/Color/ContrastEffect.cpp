/*
 * Applies a linear contrast and brightness change to each pixel. Loading fills two parallel lists
 * from pairs of numbers, prepareForFrame selects the pair for the current time, and setUniforms
 * passes it to the shader.
 */
#include "Effects/Color/ContrastEffect.h"

#include "Composition/RenderEffectManager.h"
#include "Effects/Common/EffectLoadLog.h"
#include "Effects/Common/FloatRecords.h"
#include "GL/GLShader.h"

namespace Orvanta {
namespace Core {

// 0.5 is the fixed point of the contrast step. Brightness is added afterwards and is not scaled by
// it: with contrast 2 and brightness 0.1, 0.6 becomes 0.7 and then 0.8.
const char* const ContrastEffect::kFragmentShader =
    "varying highp vec2 textureCoords;\n"
    "uniform sampler2D texture_d1n;\n"
    "uniform highp float contrast;\n"
    "uniform highp float brightness;\n"
    "void main() {\n"
    "    highp vec4 color = texture2D(texture_d1n, textureCoords);\n"
    "    highp vec3 rgb = (color.rgb - 0.5) * contrast + 0.5;\n"
    "    gl_FragColor = vec4(rgb + brightness, color.a);\n"
    "}\n";

ContrastEffect::ContrastEffect(RenderLayer* layer) : EffectFrame(layer) {
    setShader(kFragmentShader);
}

ContrastEffect::ContrastEffect(const ContrastEffect& other)
    : EffectFrame(other),
      mContrasts(other.mContrasts),
      mBrightnesses(other.mBrightnesses),
      mContrast(other.mContrast),
      mBrightness(other.mBrightness) {}

ContrastEffect::~ContrastEffect() = default;

void ContrastEffect::loadFromJson(const rapidjson::Value& json, Config* config) {
    EffectLoadLog log(matchName());
    std::vector<float> numbers;
    const size_t records = FloatRecords::read(json, config, log, 2, numbers);
    // Numbers 1.5, 0.1, 2, 0 give contrasts 1.5 and 2 with brightnesses 0.1 and 0. Both lists grow
    // together, so one index fits both.
    for (size_t i = 0; i < records; ++i) {
        mContrasts.push_back(numbers[i * 2]);
        mBrightnesses.push_back(numbers[i * 2 + 1]);
    }
}

void ContrastEffect::prepareForFrame(const TimeUnit& time) {
    // The check keeps the current value when no record was loaded, and recordIndex is not asked
    // for an index into an empty list.
    if (!mContrasts.empty()) {
        mContrast = mContrasts[recordIndex(time, mContrasts.size())];
    }
    if (!mBrightnesses.empty()) {
        mBrightness = mBrightnesses[recordIndex(time, mBrightnesses.size())];
    }
    EffectFrame::prepareForFrame(time);
}

void ContrastEffect::setUniforms(GLShader& shader, const TimeUnit&) {
    shader.setUniform1f("contrast", mContrast);
    shader.setUniform1f("brightness", mBrightness);
}

}  // namespace Core
}  // namespace Orvanta

DN_REGISTER_EFFECT(ContrastEffectHelper, "DN_Contrast", Orvanta::Core::ContrastEffect)
