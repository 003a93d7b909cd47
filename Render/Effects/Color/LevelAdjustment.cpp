/*
 * Applies a levels curve to red, green and blue separately in one fragment shader pass. The state
 * is five vectors, one for each levels parameter, whose x, y and z hold the red, green and blue
 * values. The public setters all end in setChannel, which writes one component of each vector, and
 * setUniforms hands the vectors to the shader. No value depends on the time, so the frame has no
 * influence on the curve.
 */
#include "Effects/Color/LevelAdjustment.h"

#include "Composition/RenderEffectManager.h"
#include "Effects/Color/ColorShaderText.h"
#include "GL/GLShader.h"

namespace Orvanta {
namespace Core {

namespace {

// An index other than 0 or 1 lands in z, so callers have to keep to 0, 1 and 2.
void setComponent(Vec3& vector, int channel, float value) {
    (channel == 0 ? vector.x : channel == 1 ? vector.y : vector.z) = value;
}

}  // namespace

const std::string& LevelAdjustment::fragmentShader() {
    // A local static: the text is joined on the first call, and the returned reference stays valid
    // for later callers.
    static const std::string text =
        std::string(
            "varying highp vec2 textureCoords;\n"
            "uniform sampler2D texture_d1n;\n"
            "uniform highp vec3 levelMinimum;\n"
            "uniform highp vec3 levelMiddle;\n"
            "uniform highp vec3 levelMaximum;\n"
            "uniform highp vec3 minOutput;\n"
            "uniform highp vec3 maxOutput;\n") +
        ColorShaderText::kLevels +
        "void main() {\n"
        "    highp vec4 color = texture2D(texture_d1n, textureCoords);\n"
        "    gl_FragColor = vec4(LevelsControl(color.rgb, levelMinimum, levelMiddle,\n"
        "                                      levelMaximum, minOutput, maxOutput),\n"
        "                        color.a);\n"
        "}\n";
    return text;
}

// The three-argument set fills all five vectors, output range included, so no component depends on
// what Vec3 starts with.
LevelAdjustment::LevelAdjustment(RenderLayer* layer) : EffectFrame(layer) {
    setShader(fragmentShader());
    set(0, 1, 1);
}

LevelAdjustment::LevelAdjustment(const LevelAdjustment& other)
    : EffectFrame(other),
      mInputMinimum(other.mInputMinimum),
      mGamma(other.mGamma),
      mInputMaximum(other.mInputMaximum),
      mOutputMinimum(other.mOutputMinimum),
      mOutputMaximum(other.mOutputMaximum) {}

LevelAdjustment::~LevelAdjustment() = default;

void LevelAdjustment::loadFromJson(const rapidjson::Value&, Config*) {}

void LevelAdjustment::prepareForFrame(const TimeUnit& time) {
    EffectFrame::prepareForFrame(time);
}

// Leaves the other two channels alone. Values are stored as given, without clamping or comparing
// inMin with inMax.
void LevelAdjustment::setChannel(int channel, float inMin, float gamma, float inMax, float outMin,
                                 float outMax) {
    setComponent(mInputMinimum, channel, inMin);
    setComponent(mGamma, channel, gamma);
    setComponent(mInputMaximum, channel, inMax);
    setComponent(mOutputMinimum, channel, outMin);
    setComponent(mOutputMaximum, channel, outMax);
}

void LevelAdjustment::setRed(float inMin, float gamma, float inMax, float outMin, float outMax) {
    setChannel(0, inMin, gamma, inMax, outMin, outMax);
}

void LevelAdjustment::setGreen(float inMin, float gamma, float inMax, float outMin, float outMax) {
    setChannel(1, inMin, gamma, inMax, outMin, outMax);
}

void LevelAdjustment::setBlue(float inMin, float gamma, float inMax, float outMin, float outMax) {
    setChannel(2, inMin, gamma, inMax, outMin, outMax);
}

// Passes the full output range on, so it also resets an output range that an earlier five-argument
// call gave this channel.
void LevelAdjustment::setRed(float inMin, float gamma, float inMax) {
    setRed(inMin, gamma, inMax, 0, 1);
}

void LevelAdjustment::setGreen(float inMin, float gamma, float inMax) {
    setGreen(inMin, gamma, inMax, 0, 1);
}

void LevelAdjustment::setBlue(float inMin, float gamma, float inMax) {
    setBlue(inMin, gamma, inMax, 0, 1);
}

// Overwrites whatever the single-channel setters stored, so a change meant for one channel has to
// come after this call.
void LevelAdjustment::set(float inMin, float gamma, float inMax, float outMin, float outMax) {
    setRed(inMin, gamma, inMax, outMin, outMax);
    setGreen(inMin, gamma, inMax, outMin, outMax);
    setBlue(inMin, gamma, inMax, outMin, outMax);
}

void LevelAdjustment::set(float inMin, float gamma, float inMax) {
    set(inMin, gamma, inMax, 0, 1);
}

// The names must match the uniforms declared in fragmentShader; the gamma travels as levelMiddle.
void LevelAdjustment::setUniforms(GLShader& shader, const TimeUnit&) {
    shader.setUniform3f("levelMinimum", mInputMinimum);
    shader.setUniform3f("levelMiddle", mGamma);
    shader.setUniform3f("levelMaximum", mInputMaximum);
    shader.setUniform3f("minOutput", mOutputMinimum);
    shader.setUniform3f("maxOutput", mOutputMaximum);
}

}  // namespace Core
}  // namespace Orvanta

// The name is the same text that matchName returns; change the two together.
DN_REGISTER_EFFECT(LevelAdjustmentHelper, "DN_Level_Adjustment", Orvanta::Core::LevelAdjustment)
