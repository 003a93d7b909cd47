/*
 * Stores min/max pairs in a growing vector and answers peak and range queries, keeping the peak
 * until the next write.
 */
#include "Audio/ThumbData.h"

#include <algorithm>

namespace Orvanta {
namespace Audio {

MinMaxValue* ThumbData::getData(int32_t index) {
    if (index < 0 || index >= getSize()) {
        return nullptr;
    }
    // The pointer is invalidated when ensureSize or write grows the vector.
    return &mData[static_cast<size_t>(index)];
}

void ThumbData::ensureSize(int32_t n) {
    if (n > getSize()) {
        mData.resize(static_cast<size_t>(n));
    }
}

void ThumbData::write(const MinMaxValue* values, int32_t startIndex, int32_t count) {
    mPeakCache = -1;
    if (startIndex < 0 || count <= 0) {
        return;
    }
    ensureSize(startIndex + count);
    std::copy(values, values + count, mData.begin() + startIndex);
}

int32_t ThumbData::getPeak() {
    // -1 marks the cache as stale; a computed peak starts from 0 and so is never negative.
    if (mPeakCache < 0) {
        int32_t peak = 0;
        for (const MinMaxValue& value : mData) {
            peak = std::max(peak, value.getPeak());
        }
        mPeakCache = peak;
    }
    return mPeakCache;
}

void ThumbData::getMinMax(int32_t startIndex, int32_t endIndex, MinMaxValue& result) const {
    endIndex = std::min(endIndex, getSize() - 1);
    if (startIndex >= 0 && endIndex >= startIndex) {
        // Start values are inverted so that the first pair replaces both.
        int8_t low = 127;
        int8_t high = -128;
        for (int32_t i = startIndex; i <= endIndex; ++i) {
            low = std::min(low, mData[static_cast<size_t>(i)].minValue);
            high = std::max(high, mData[static_cast<size_t>(i)].maxValue);
        }
        // Equal bounds count as no level: a range holding only {5, 5} yields {1, 0}, as does an
        // empty one.
        if (low < high) {
            result.set(low, high);
            return;
        }
    }
    result.set(1, 0);
}

}  // namespace Audio
}  // namespace Orvanta
