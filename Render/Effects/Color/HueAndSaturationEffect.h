// "DN_Hue_And_Saturation": rotates the hue in YIQ, then scales saturation
// around luminance; alpha kept. A record is [hue in degrees, saturation];
// without records it draws the identity.
#pragma once

#include <string>
#include <vector>

#include "Effects/Common/EffectFrame.h"

namespace Orvanta {
namespace Core {

class HueAndSaturationEffect : public EffectFrame {
public:
    explicit HueAndSaturationEffect(RenderLayer* layer);
    // The records and the current values; its own shader, no vertex buffer.
    HueAndSaturationEffect(const HueAndSaturationEffect& other);
    ~HueAndSaturationEffect() override;

    void loadFromJson(const rapidjson::Value& json, Config* config) override;
    void prepareForFrame(const TimeUnit& time) override;
    // Each output pixel reads the input pixel under it alone.
    bool localReach(long, float& pixels) override {
        pixels = 0;
        return true;
    }
    bool hasAnimation() override { return mHueFrames.size() > 1 || mSaturationFrames.size() > 1; }
    std::string matchName() const override { return "DN_Hue_And_Saturation"; }

    const std::vector<float>& hueFrames() const { return mHueFrames; }
    const std::vector<float>& saturationFrames() const { return mSaturationFrames; }
    float hue() const { return mHue; }
    float saturation() const { return mSaturation; }
    // fmod(hue, 360) in radians, as the shader gets it.
    static float hueAdjust(float degrees);

    static const std::string& fragmentShader();

protected:
    void setUniforms(GLShader& shader, const TimeUnit& time) override;

private:
    std::vector<float> mHueFrames;
    std::vector<float> mSaturationFrames;
    float mHue = 0.0f;
    float mSaturation = 1.0f;
};

}  // namespace Core
}  // namespace Orvanta
