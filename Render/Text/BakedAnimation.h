// A text property with one baked series {"index", "value"} of floats or
// Vec2s. The concrete classes only choose their kind, their value before
// any frame and the divisor applied to the JSON numbers (100 for percents).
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

template <typename T>
class BakedAnimation : public BaseAnimation {
public:
    bool changed() const override { return mChanged; }
    void prepareForFrame(long frame) override;
    void prepareForFloatFrame(double frame) override;

    // Clears the changed flag and returns the current value.
    T readValue() {
        mChanged = false;
        return mCurrent;
    }

protected:
    BakedAnimation(AnimationType type, const T& initial, float divisor, const rapidjson::Value& object);
    ~BakedAnimation() override;

private:
    void parse(const rapidjson::Value& object, float divisor);
    void moveTo(const BakedSeries::Frame& frame);

    bool mChanged;
    int32_t mIndex;
    std::vector<T> mValues;
    T mCurrent;
};

extern template class BakedAnimation<float>;
extern template class BakedAnimation<Vec2>;

}  // namespace Core
}  // namespace Orvanta
