// "DN_Multi_Color_Adjust": up to twelve colour adjustments in one pass,
// set one by one with setValueForSetting (a template block sets nothing).
// The shader holds only the steps of the stored settings and is rebuilt
// when a setting is inserted or removed; values travel as uniforms. With
// no setting above 1e-6 the input is handed on undrawn.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "Base/Vec2.h"
#include "Effects/Common/EffectFrame.h"

namespace Orvanta {
namespace Core {

class MultiColorAdjustEffect : public EffectFrame {
public:
    enum Settings : int32_t {
        Brightness = 1,
        Contrast = 2,
        Saturation = 4,
        Sharpness = 8,
        Highlights = 16,
        Shadows = 32,
        Exposure = 64,
        Hue = 128,
        Temperature = 256,
        ChannelRed = 512,
        ChannelGreen = 1024,
        ChannelBlue = 2048,
    };

    // (minimum, maximum) of each of the twelve settings.
    static const std::map<Settings, Vec2> kSettingValueRanges;

    explicit MultiColorAdjustEffect(RenderLayer* layer);
    // useNewDestination: a destination of its own; the effect has its own
    // size.
    MultiColorAdjustEffect(RenderManager* manager, bool useNewDestination);
    // The stored settings; no shader, no vertex buffer, dirty.
    MultiColorAdjustEffect(const MultiColorAdjustEffect& other);
    ~MultiColorAdjustEffect() override;

    // Reads nothing.
    void loadFromJson(const rapidjson::Value& json, Config* config) override;
    void prepareForFrame(const TimeUnit& time) override;
    void drawSelf(GLTexture input, const TimeUnit& time) override;
    bool hasAnimation() override { return false; }
    std::string matchName() const override { return "DN_Multi_Color_Adjust"; }

    // The range of a setting; (0, 0) for a value that is not one.
    static Vec2 GetValueRangeForSetting(Settings setting);
    // Clamps to the range; a stored setting at most 1e-6 away from 0 is
    // removed, another value replaces the stored one; a setting not stored
    // is inserted unless the value is exactly 0. Inserts and removals mark
    // the shader dirty.
    void setValueForSetting(Settings setting, float value);
    // 0 when not stored.
    float getValueForSetting(Settings setting) const;
    // The bits of the stored settings whose size is above 1e-6.
    int64_t validSettings() const;
    // Generates the shader of the stored settings when dirty.
    void buildShader();

    const std::map<Settings, float>& settings() const { return mSettings; }
    bool shaderDirty() const { return mShaderDirty; }
    int64_t activeSettings() const { return mActiveSettings; }
    // The colour temperature the shader aims at for a temperature value.
    static float targetTemperature(float value) { return (1.0f - value) * 6550.0f; }
    // The texts buildShader generates for a set of bits.
    static std::string vertexShader(int64_t mask);
    static std::string fragmentShader(int64_t mask);

protected:
    void setUniforms(GLShader& shader, const TimeUnit& time) override;

private:
    bool mShaderDirty = true;
    int64_t mActiveSettings = 0;
    std::map<Settings, float> mSettings;
    double mTexelWidth = 1;
    double mTexelHeight = 1;
};

}  // namespace Core
}  // namespace Orvanta
