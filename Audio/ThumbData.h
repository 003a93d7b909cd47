// The level pairs of one thumbnail channel, with a cached peak.
#pragma once

#include <cstdint>
#include <vector>

#include "Audio/MinMaxValue.h"

namespace Orvanta {
namespace Audio {

class ThumbData {
public:
    explicit ThumbData(int32_t numEntries) { ensureSize(numEntries); }

    // Null for an index out of range.
    MinMaxValue* getData(int32_t index);
    int32_t getSize() const { return static_cast<int32_t>(mData.size()); }
    // Grows with {0, 0} pairs.
    void ensureSize(int32_t n);
    void write(const MinMaxValue* values, int32_t startIndex, int32_t count);
    // Largest magnitude over all pairs.
    int32_t getPeak();
    // Over startIndex..endIndex inclusive; {1, 0} for an empty range or
    // one without a level.
    void getMinMax(int32_t startIndex, int32_t endIndex, MinMaxValue& result) const;

private:
    std::vector<MinMaxValue> mData;
    int32_t mPeakCache = -1;
};

}  // namespace Audio
}  // namespace Orvanta
