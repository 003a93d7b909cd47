// The range selector: the text is cut into units (characters, characters
// excluding spaces, words or lines) laid side by side on a scale from 0 to
// 1; the stretch between start and end, both moved by offset, is turned
// into one weight per unit by a shape, then eased, scaled by the amount and
// optionally shuffled in a seeded order. Every parameter is baked per frame.
// Percentages are written 0 to 100.
#pragma once

#include <rapidjson/fwd.h>

#include <cstdint>
#include <vector>

#include "Text/BaseSelector.h"

namespace Orvanta {
namespace Core {

class SelectorRange final : public BaseSelector {
public:
    // json: one element of an animator's "selector" array.
    explicit SelectorRange(const rapidjson::Value& json);
    ~SelectorRange() override;

    void prepareForFrame(long frame) override;
    void prepareForFloatFrame(double frame) override;
    bool changed() const override { return mChanged; }
    MixMode getMixMode() const override { return mMode; }
    // Clears the changed flag. Bases 1 to 4 give one weight per character
    // (at most one per layout record); other bases and shapes give none.
    std::vector<float> readValue(unsigned int count,
                                 const std::vector<TextBuilder::LayoutData>& layout) override;

private:
    template <typename T>
    struct Series {
        int32_t index = 0;
        std::vector<T> values;
    };

    void parse(const rapidjson::Value& json);
    void parseOptions(const rapidjson::Value& options);
    template <typename T>
    void take(const T& value, T& current);

    bool mAnimated;
    bool mChanged;
    int32_t mUnit;
    int32_t mBasis;
    int32_t mShape;
    bool mRandom;

    Series<float> mSmoothnessSeries;
    Series<float> mStartSeries;
    Series<float> mEndSeries;
    Series<float> mEaseHighSeries;
    Series<float> mEaseLowSeries;
    Series<float> mOffsetSeries;
    Series<MixMode> mModeSeries;
    Series<float> mAmountSeries;
    Series<int32_t> mRandomSeedSeries;

    float mSmoothness;
    float mEaseHigh;
    float mEaseLow;
    float mStart;
    float mEnd;
    float mOffset;
    MixMode mMode;
    float mAmount;
    int32_t mRandomSeed;
};

}  // namespace Core
}  // namespace Orvanta
