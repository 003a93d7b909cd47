// Recolouring of the characters an animator covers, shared by the fill and
// the stroke colour properties. Five baked series, each {"index", "value"}
// under its own key: "color" (colour texts), "opacity" (percent), "hue"
// (degrees, kept within a turn), "saturation" and "brightness" (percentage
// points). They move together under one changed flag and are applied to a
// character's colour with its selector weight, the amount.
#pragma once

#include <rapidjson/fwd.h>

#include <cstdint>
#include <vector>

#include "Base/Color.h"
#include "Base/Vec3.h"
#include "Text/BaseAnimation.h"

namespace Orvanta {
namespace Core {

namespace BakedSeries {
struct Frame;
}

class ColorAnimation : public BaseAnimation {
public:
    bool changed() const override { return mChanged; }
    void prepareForFrame(long frame) override;
    void prepareForFloatFrame(double frame) override;

protected:
    ColorAnimation(AnimationType type, const rapidjson::Value& object);
    ~ColorAnimation() override;

    // Clears the changed flag. The alpha moves from the base's toward the
    // current opacity (1 without an opacity series), the colour toward the
    // current colour when there is a colour series; then any non-zero
    // offset shifts it in HSB, quantised to whole percent and degrees.
    Color apply(const Color& base, float amount);

private:
    void parse(const rapidjson::Value& object);
    void moveTo(const BakedSeries::Frame& frame);

    bool mChanged;
    int32_t mColorIndex;
    std::vector<Color> mColorValues;
    int32_t mOpacityIndex;
    std::vector<float> mOpacityValues;
    int32_t mHueIndex;
    std::vector<float> mHueValues;
    int32_t mSaturationIndex;
    std::vector<float> mSaturationValues;
    int32_t mBrightnessIndex;
    std::vector<float> mBrightnessValues;
    Color mCurrentColor;
    float mCurrentOpacity;
    // Hue, saturation and brightness offsets.
    Vec3 mCurrentOffsets;
};

}  // namespace Core
}  // namespace Orvanta
