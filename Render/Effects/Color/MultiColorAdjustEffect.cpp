/*
 * Generates a shader that holds just the colour steps in use and draws the input through it once.
 * setValueForSetting keeps the values in mSettings and marks the shader dirty when the set of keys
 * changes. drawSelf hands the input on if no value matters; otherwise it calls buildShader, which
 * turns the keys into a bit mask and the mask into both shader texts. The mask is kept in
 * mActiveSettings, and setUniforms follows it, so the uniforms sent fit the shader that was built.
 * Changing a stored value therefore costs a uniform, not a new shader.
 */
#include "Effects/Color/MultiColorAdjustEffect.h"

#include <cmath>

#include "Composition/RenderEffectManager.h"
#include "Effects/Color/ColorShaderText.h"
#include "GL/GLShader.h"

namespace Orvanta {
namespace Core {

namespace {

// Values this close to 0 count as unset, both when a stored setting is updated and in
// validSettings.
constexpr float kStoredLimit = 0.000001f;
// Degrees to radians with pi / 180 rounded to a float.
constexpr float kRadiansPerDegree = 0.01745329238474369f;

// Tints the colour by a temperature, then restores its luminance. t = 0 aims at 6550, t = 0.5 at
// 3275 and t = -1 at 13100; the two coefficient sets meet at 6500. The tinted colour is scaled by
// old luminance over new, so the step shifts the tint and not the brightness. The 1e-5 floor keeps
// a black pixel from dividing by zero.
const char* const kTemperatureFunctions =
    "highp vec3 colorTemperatureToRGB(highp float temperature) {\n"
    "    highp mat3 m = (temperature <= 6500.0)\n"
    "        ? mat3(vec3(0.0, -2902.1955373783176, -8257.7997278925690),\n"
    "               vec3(0.0, 1669.5803561666639, 2575.2827530017594),\n"
    "               vec3(1.0, 1.3302673723350029, 1.8993753891711275))\n"
    "        : mat3(vec3(1745.0425298314172, 1216.6168361476490, -8257.7997278925690),\n"
    "               vec3(-2666.3474220535695, -2173.1012343082230, 2575.2827530017594),\n"
    "               vec3(0.55995389139931482, 0.70381203140554553, 1.8993753891711275));\n"
    "    highp vec3 color = clamp(m[0] / (vec3(clamp(temperature, 1000.0, 40000.0)) + m[1]) + m[2],\n"
    "                             vec3(0.0), vec3(1.0));\n"
    "    return mix(color, vec3(1.0), 1.0 - smoothstep(0.0, 1000.0, temperature));\n"
    "}\n"
    "highp vec4 adjustTemperature(highp vec4 color, highp float t) {\n"
    "    const highp vec3 weights = vec3(0.2126, 0.7152, 0.0722);\n"
    "    highp vec3 adjusted = color.rgb * colorTemperatureToRGB((1.0 - t) * 6550.0);\n"
    "    adjusted *= dot(color.rgb, weights) / max(dot(adjusted, weights), 1e-5);\n"
    "    return vec4(adjusted, color.a);\n"
    "}\n";

// Shared by both stages, because varyings must be declared alike in the vertex and the fragment
// shader.
const char* const kSharpenVaryings =
    "varying highp vec2 leftTextureCoordinate;\n"
    "varying highp vec2 rightTextureCoordinate;\n"
    "varying highp vec2 topTextureCoordinate;\n"
    "varying highp vec2 bottomTextureCoordinate;\n"
    "varying highp float centerMultiplier;\n"
    "varying highp float edgeMultiplier;\n";

// True when at least one of the bits is set, not only when all are; the combined tests for
// highlights with shadows and for the three channels rely on this.
bool has(int64_t mask, int64_t bits) {
    return (mask & bits) != 0;
}

}  // namespace

// 0 is the neutral value of each setting and lies inside each range. Settings whose range starts
// at 0 work in one direction only.
const std::map<MultiColorAdjustEffect::Settings, Vec2> MultiColorAdjustEffect::kSettingValueRanges = {
    {Brightness, Vec2(0, 1)},  {Contrast, Vec2(-1, 1)},     {Saturation, Vec2(-1, 1)},
    {Sharpness, Vec2(-1, 1)},  {Highlights, Vec2(0, 1)},    {Shadows, Vec2(0, 1)},
    {Exposure, Vec2(-1, 1)},   {Hue, Vec2(0, 1)},           {Temperature, Vec2(-1, 1)},
    {ChannelRed, Vec2(-1, 1)}, {ChannelGreen, Vec2(-1, 1)}, {ChannelBlue, Vec2(-1, 1)},
};

MultiColorAdjustEffect::MultiColorAdjustEffect(RenderLayer* layer) : EffectFrame(layer) {}

MultiColorAdjustEffect::MultiColorAdjustEffect(RenderManager* manager, bool useNewDestination)
    : EffectFrame(manager, useNewDestination) {}

// mShaderDirty and mActiveSettings are not copied: they start as true and 0, so the copy generates
// its own shader at its first draw that has something to adjust.
MultiColorAdjustEffect::MultiColorAdjustEffect(const MultiColorAdjustEffect& other)
    : EffectFrame(other), mSettings(other.mSettings) {
    deleteShader();
}

MultiColorAdjustEffect::~MultiColorAdjustEffect() = default;

void MultiColorAdjustEffect::loadFromJson(const rapidjson::Value&, Config*) {}

void MultiColorAdjustEffect::prepareForFrame(const TimeUnit& time) {
    EffectFrame::prepareForFrame(time);
}

Vec2 MultiColorAdjustEffect::GetValueRangeForSetting(Settings setting) {
    auto range = kSettingValueRanges.find(setting);
    return range == kSettingValueRanges.end() ? Vec2(0, 0) : range->second;
}

// Keeps the rule that mShaderDirty is set whenever the keys of mSettings change, since the shader
// text depends on the keys alone.
void MultiColorAdjustEffect::setValueForSetting(Settings setting, float value) {
    const Vec2 range = GetValueRangeForSetting(setting);
    // Contrast 3 is stored as 1 and Brightness -0.5 becomes 0. An unknown setting has the range
    // (0, 0), so its value becomes 0 and is not stored. fmin ignores a NaN, which therefore ends
    // up as the maximum.
    value = range.x > value ? range.x : std::fmin(range.y, value);
    auto stored = mSettings.find(setting);
    if (stored != mSettings.end()) {
        if (std::fabs(value) <= kStoredLimit) {
            mSettings.erase(stored);
            mShaderDirty = true;
        } else {
            // The step is already in the shader, so the new value only needs to reach its uniform.
            stored->second = value;
        }
    } else if (value != 0.0f) {
        mSettings[setting] = value;
        mShaderDirty = true;
    }
}

float MultiColorAdjustEffect::getValueForSetting(Settings setting) const {
    auto stored = mSettings.find(setting);
    return stored == mSettings.end() ? 0.0f : stored->second;
}

// Not the same as asking whether mSettings is empty: a first value of 0.0000005 is stored, yet
// gives no bit here.
int64_t MultiColorAdjustEffect::validSettings() const {
    int64_t mask = 0;
    for (const auto& setting : mSettings) {
        if (std::fabs(setting.second) > kStoredLimit) {
            mask |= setting.first;
        }
    }
    return mask;
}

// The varyings and neighbour coordinates are added for Sharpness only. The mask must be the one
// given to fragmentShader, or the varyings of the two stages would not match.
std::string MultiColorAdjustEffect::vertexShader(int64_t mask) {
    const bool sharpen = has(mask, Sharpness);
    std::string text =
        "attribute vec2 position;\n"
        "attribute vec2 inCoords;\n"
        "varying highp vec2 textureCoords;\n"
        "uniform highp float imageWidthFactor;\n"
        "uniform highp float imageHeightFactor;\n"
        "uniform highp float sharpness;\n"
        "uniform lowp float flip;\n";
    if (sharpen) {
        text += kSharpenVaryings;
    }
    text +=
        "void main() {\n"
        "    gl_Position = vec4(position, 0.0, 1.0);\n"
        "    textureCoords = vec2(inCoords.x, inCoords.y * sign(flip) + step(flip, 0.0));\n";
    if (sharpen) {
        // Finds the four neighbours one texel away. The centre weight 1 + 4s and four edge weights
        // of -s add up to 1, so sharpening does not change the overall level: with s = 0.6 that is
        // 3.4 - 2.4.
        text +=
            "    highp vec2 widthStep = vec2(imageWidthFactor * sign(flip), 0.0);\n"
            "    highp vec2 heightStep = vec2(0.0, imageHeightFactor * sign(flip));\n"
            "    leftTextureCoordinate = textureCoords - widthStep;\n"
            "    rightTextureCoordinate = textureCoords + widthStep;\n"
            "    topTextureCoordinate = textureCoords + heightStep;\n"
            "    bottomTextureCoordinate = textureCoords - heightStep;\n"
            "    centerMultiplier = 1.0 + 4.0 * sharpness;\n"
            "    edgeMultiplier = sharpness;\n";
    }
    return text + "}\n";
}

// The helper functions and uniforms are declared for each mask; only the calls in main depend on
// the bits. The steps run in the order they are appended, each on the result of the one before, so
// moving a block changes the picture whenever two settings are active.
std::string MultiColorAdjustEffect::fragmentShader(int64_t mask) {
    std::string text =
        "varying highp vec2 textureCoords;\n"
        "uniform sampler2D texture_d1n;\n"
        "uniform highp float brightness;\n"
        "uniform highp float contrast;\n"
        "uniform highp float saturation;\n"
        "uniform highp float sharpness;\n"
        "uniform highp float highlights;\n"
        "uniform highp float shadows;\n"
        "uniform highp float exposure;\n"
        "uniform highp float hueAdjust;\n"
        "uniform highp float cct;\n"
        "uniform highp vec3 channel;\n";
    text += ColorShaderText::kYiqHue;
    text += ColorShaderText::kLuminance;
    text += ColorShaderText::kLevels;
    text +=
        "highp vec4 highlightShadow(highp vec4 color, highp float shadows, highp float highlights) {\n"
        "    return vec4(LevelsControl(color.rgb, vec3(-shadows), vec3(1.0), vec3(highlights), vec3(0.0),\n"
        "                              vec3(1.0)), color.a);\n"
        "}\n";
    text += ColorShaderText::kChannelPush;
    if (has(mask, Sharpness)) {
        text += kSharpenVaryings;
    }
    text += kTemperatureFunctions;
    text +=
        "void main() {\n"
        "    highp vec4 color = texture2D(texture_d1n, textureCoords);\n";
    const char* const channels[3][2] = {{"r", "x"}, {"g", "y"}, {"b", "z"}};
    const Settings channelBits[3] = {ChannelRed, ChannelGreen, ChannelBlue};
    // Writes one line for each active channel, such as color.g = pushChannel(color.g, channel.y),
    // so a channel without a setting is not touched.
    for (int i = 0; i < 3; ++i) {
        if (has(mask, channelBits[i])) {
            text += std::string("    color.") + channels[i][0] + " = pushChannel(color." + channels[i][0] +
                    ", channel." + channels[i][1] + ");\n";
        }
    }
    if (has(mask, Sharpness)) {
        text +=
            "    highp vec3 around = texture2D(texture_d1n, leftTextureCoordinate).rgb\n"
            "        + texture2D(texture_d1n, rightTextureCoordinate).rgb\n"
            "        + texture2D(texture_d1n, topTextureCoordinate).rgb\n"
            "        + texture2D(texture_d1n, bottomTextureCoordinate).rgb;\n"
            "    color = vec4(color.rgb * centerMultiplier - edgeMultiplier * around,\n"
            "                 texture2D(texture_d1n, bottomTextureCoordinate).a);\n";
    }
    if (has(mask, Hue)) {
        text += "    color = adjustHue(color, hueAdjust);\n";
    }
    // Blends between grey and the colour: a factor of 0 gives grey, 1 leaves the colour as it is
    // and 2 doubles its distance from grey.
    if (has(mask, Saturation)) {
        text += "    color.rgb = mix(vec3(dot(color.rgb, luminanceWeighting)), color.rgb, saturation);\n";
    }
    if (has(mask, Highlights | Shadows)) {
        text += "    color = highlightShadow(color, shadows, highlights);\n";
    }
    if (has(mask, Exposure)) {
        text += "    color.rgb = color.rgb * pow(2.0, exposure);\n";
    }
    if (has(mask, Brightness)) {
        text += "    color.rgb = color.rgb + brightness;\n";
    }
    if (has(mask, Temperature)) {
        text += "    color = adjustTemperature(color, cct);\n";
    }
    // Scales the distance from mid grey: with a factor of 1.5, 0.7 becomes 0.8 and 0.5 stays.
    if (has(mask, Contrast)) {
        text += "    color.rgb = (color.rgb - 0.5) * contrast + 0.5;\n";
    }
    return text +
           "    gl_FragColor = color;\n"
           "}\n";
}

// The mask takes all stored keys, even those with values too small for validSettings. Such a value
// can grow later without marking the shader dirty, so its step has to be in the shader already.
void MultiColorAdjustEffect::buildShader() {
    if (!mShaderDirty) {
        return;
    }
    int64_t mask = 0;
    for (const auto& setting : mSettings) {
        mask |= setting.first;
    }
    setShader(fragmentShader(mask), vertexShader(mask));
    mActiveSettings = mask;
    mShaderDirty = false;
}

void MultiColorAdjustEffect::drawSelf(GLTexture input, const TimeUnit& time) {
    // Comes before the shader is built, so an effect with nothing to adjust never compiles one.
    if (validSettings() == 0) {
        passThrough(input);
        return;
    }
    if (input.id == 0) {
        return;
    }
    // Must come before mShader is used: on the first draw this call creates it, and later it
    // brings it in line with the settings.
    buildShader();
    const Vec2i size = workingSize();
    // These hold the size in pixels, and setUniforms takes the reciprocals; the fallback to 1
    // keeps an empty size from dividing by zero.
    mTexelWidth = size.x > 0 ? size.x : 1;
    mTexelHeight = size.y > 0 ? size.y : 1;
    drawCommon(*mShader, input, time);
}

// Turns the stored values into the ranges the shader works with, and sets only the uniforms that
// its steps read.
void MultiColorAdjustEffect::setUniforms(GLShader& shader, const TimeUnit&) {
    const int64_t active = mActiveSettings;
    if (has(active, ChannelRed | ChannelGreen | ChannelBlue)) {
        // The three channels share one vector. One that is not stored is sent as 0, and the shader
        // has no line that reads it.
        shader.setUniform3f("channel", getValueForSetting(ChannelRed), getValueForSetting(ChannelGreen),
                            getValueForSetting(ChannelBlue));
    }
    if (has(active, Brightness)) {
        shader.setUniform1f("brightness", getValueForSetting(Brightness));
    }
    if (has(active, Contrast)) {
        // The shift by 1 makes 0 the neutral factor of 1: contrast -1 gives 0, flat grey, and 1
        // gives 2. Saturation below works the same way.
        shader.setUniform1f("contrast", getValueForSetting(Contrast) + 1.0f);
    }
    if (has(active, Saturation)) {
        shader.setUniform1f("saturation", getValueForSetting(Saturation) + 1.0f);
    }
    if (has(active, Sharpness)) {
        shader.setUniform1f("imageWidthFactor", static_cast<float>(1.0 / mTexelWidth));
        shader.setUniform1f("imageHeightFactor", static_cast<float>(1.0 / mTexelHeight));
        // Stretches the range to -1.5 to 1.5; negative values soften, since the neighbours are
        // then added instead of subtracted.
        shader.setUniform1f("sharpness", getValueForSetting(Sharpness) * 1.5f);
    }
    // One step uses both: an absent one reads as value 0.
    if (has(active, Highlights | Shadows)) {
        // The two values move the ends of the input range: highlights 0.3 puts the upper end at
        // 0.7, and shadows 0.3 puts the lower end at -0.3.
        shader.setUniform1f("highlights", 1.0f - getValueForSetting(Highlights));
        shader.setUniform1f("shadows", getValueForSetting(Shadows));
    }
    if (has(active, Exposure)) {
        // In stops: the value 0.5 becomes 1 and doubles the colour, and the full range runs from a
        // quarter to four times.
        shader.setUniform1f("exposure", getValueForSetting(Exposure) * 2.0f);
    }
    if (has(active, Hue)) {
        // A fraction of a full turn: 0.25 is 90 degrees, about 1.571 radians.
        shader.setUniform1f("hueAdjust", getValueForSetting(Hue) * 360.0f * kRadiansPerDegree);
    }
    if (has(active, Temperature)) {
        shader.setUniform1f("cct", getValueForSetting(Temperature));
    }
}

}  // namespace Core
}  // namespace Orvanta

// Has to stay the same text as the one matchName returns.
DN_REGISTER_EFFECT(MultiColorAdjustEffectHelper, "DN_Multi_Color_Adjust",
                   Orvanta::Core::MultiColorAdjustEffect)
