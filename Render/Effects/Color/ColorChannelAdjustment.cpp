/*
 * Tints a layer by channel and scales its saturation. Loading splits flat records of four numbers
 * into two parallel lists, prepareForFrame picks the current pair by time, and setUniforms hands
 * that pair to the shader when the effect is drawn. Values given through the setters last until a
 * frame finds records to replace them.
 */
#include "Effects/Color/ColorChannelAdjustment.h"

#include "Composition/RenderEffectManager.h"
#include "Effects/Color/ColorShaderText.h"
#include "Effects/Common/EffectLoadLog.h"
#include "Effects/Common/FloatRecords.h"
#include "GL/GLShader.h"

namespace Orvanta {
namespace Core {

// The text is joined once, on the first call, and the reference stays valid afterwards. The shared
// pieces come before main because GLSL needs them declared first. Luminance is taken after the
// push, so saturation 0 gives the grey of the tinted colour, 1 keeps that colour and more than 1
// moves it further from grey.
const std::string& ColorChannelAdjustment::fragmentShader() {
    static const std::string text =
        std::string(
            "varying highp vec2 textureCoords;\n"
            "uniform sampler2D texture_d1n;\n"
            "uniform highp vec3 channel;\n"
            "uniform highp float saturation;\n") +
        ColorShaderText::kLuminance + ColorShaderText::kChannelPush +
        "void main() {\n"
        "    highp vec4 color = texture2D(texture_d1n, textureCoords);\n"
        "    highp vec3 rgb = vec3(pushChannel(color.r, channel.r),\n"
        "                          pushChannel(color.g, channel.g),\n"
        "                          pushChannel(color.b, channel.b));\n"
        "    highp float luminance = dot(rgb, luminanceWeighting);\n"
        "    gl_FragColor = vec4(mix(vec3(luminance), rgb, saturation), color.a);\n"
        "}\n";
    return text;
}

ColorChannelAdjustment::ColorChannelAdjustment(RenderLayer* layer) : EffectFrame(layer) {
    setShader(fragmentShader());
}

ColorChannelAdjustment::ColorChannelAdjustment(const ColorChannelAdjustment& other)
    : EffectFrame(other),
      mChannels(other.mChannels),
      mSaturations(other.mSaturations),
      mChannel(other.mChannel),
      mSaturation(other.mSaturation) {}

ColorChannelAdjustment::~ColorChannelAdjustment() = default;

void ColorChannelAdjustment::loadFromJson(const rapidjson::Value& json, Config* config) {
    EffectLoadLog log(matchName());
    std::vector<float> numbers;
    const size_t records = FloatRecords::read(json, config, log, 4, numbers);
    // Record i starts at number i * 4, so the second record is numbers 4 to 7. Both lists grow by
    // one per record and keep equal lengths; loading again appends.
    for (size_t i = 0; i < records; ++i) {
        const float* record = numbers.data() + i * 4;
        mChannels.emplace_back(record[0], record[1], record[2]);
        mSaturations.push_back(record[3]);
    }
}

void ColorChannelAdjustment::prepareForFrame(const TimeUnit& time) {
    // With equal lengths, both lookups use the same time and count and so land on the same record.
    // An empty list leaves the value as it was set.
    if (!mChannels.empty()) {
        mChannel = mChannels[recordIndex(time, mChannels.size())];
    }
    if (!mSaturations.empty()) {
        mSaturation = mSaturations[recordIndex(time, mSaturations.size())];
    }
    EffectFrame::prepareForFrame(time);
}

void ColorChannelAdjustment::setChannel(const Vec3& amounts) {
    mChannel = amounts;
}

void ColorChannelAdjustment::setSaturation(float saturation) {
    mSaturation = saturation;
}

void ColorChannelAdjustment::setUniforms(GLShader& shader, const TimeUnit&) {
    shader.setUniform3f("channel", mChannel);
    shader.setUniform1f("saturation", mSaturation);
}

}  // namespace Core
}  // namespace Orvanta

// The name here is also the one matchName() returns, so a rename has to change both.
DN_REGISTER_EFFECT(ColorChannelAdjustmentHelper, "DN_Color_Channel_Adjustment",
                   Orvanta::Core::ColorChannelAdjustment)
