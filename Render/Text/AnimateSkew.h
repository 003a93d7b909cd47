// Skew of each character: the skew angle and the angle of the axis it acts
// along, both in degrees, from two baked series that may start at different
// frames and have different lengths.
#pragma once

#include <rapidjson/fwd.h>

#include <cstdint>
#include <vector>

#include "Base/Vec2.h"
#include "Text/BaseAnimation.h"

namespace Orvanta {
namespace Core {

namespace BakedSeries {
struct Frame;
}

class AnimateSkew final : public BaseAnimation {
public:
    // skew: the animator's "skew" object; skewAxis: its "skew_axis" value,
    // or null. An axis that is not an object counts as none (axis 0).
    AnimateSkew(const rapidjson::Value& skew, const rapidjson::Value* skewAxis);
    ~AnimateSkew() override;

    bool changed() const override { return mChanged; }
    void prepareForFrame(long frame) override;
    void prepareForFloatFrame(double frame) override;

    // Clears the changed flag; (skew angle, axis angle).
    Vec2 readValue() {
        mChanged = false;
        return mCurrent;
    }

private:
    void parse(const rapidjson::Value& skew, const rapidjson::Value* skewAxis);
    void moveTo(const BakedSeries::Frame& frame);

    bool mChanged;
    int32_t mSkewIndex;
    std::vector<float> mSkewValues;
    int32_t mAxisIndex;
    std::vector<float> mAxisValues;
    Vec2 mCurrent;
};

}  // namespace Core
}  // namespace Orvanta
