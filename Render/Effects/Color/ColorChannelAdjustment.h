// "DN_Color_Channel_Adjustment": pushes red, green and blue towards 1 or 0
// by their own amounts, then scales saturation around luminance; alpha
// kept. A record is [red, green, blue, saturation].
#pragma once

#include <string>
#include <vector>

#include "Base/Vec3.h"
#include "Common.h"
#include "Effects/Common/EffectFrame.h"

namespace Orvanta {
namespace Core {

class ColorChannelAdjustment : public EffectFrame {
public:
    explicit ColorChannelAdjustment(RenderLayer* layer);
    // The records and the current values; its own shader, no vertex buffer.
    ColorChannelAdjustment(const ColorChannelAdjustment& other);
    ~ColorChannelAdjustment() override;

    void loadFromJson(const rapidjson::Value& json, Config* config) override;
    // The values of the frame's record when there are records, then the
    // destination's size.
    void prepareForFrame(const TimeUnit& time) override;
    // Each output pixel reads the input pixel under it alone.
    bool localReach(long, float& pixels) override {
        pixels = 0;
        return true;
    }
    bool hasAnimation() override { return mChannels.size() > 1 || mSaturations.size() > 1; }
    std::string matchName() const override { return "DN_Color_Channel_Adjustment"; }

    // The current values; the next frame with records replaces them.
    DN_EXPORT void setChannel(const Vec3& amounts);
    DN_EXPORT void setSaturation(float saturation);

    const std::vector<Vec3>& channels() const { return mChannels; }
    const std::vector<float>& saturations() const { return mSaturations; }
    const Vec3& channel() const { return mChannel; }
    float saturation() const { return mSaturation; }

    static const std::string& fragmentShader();

protected:
    void setUniforms(GLShader& shader, const TimeUnit& time) override;

private:
    std::vector<Vec3> mChannels;
    std::vector<float> mSaturations;
    Vec3 mChannel;
    float mSaturation = 1.0f;
};

}  // namespace Core
}  // namespace Orvanta
