// One level pair of a thumbnail: the minimum and maximum sample of a block,
// each as a signed byte (full scale 127).
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace Orvanta {
namespace Audio {

struct MinMaxValue {
    int8_t minValue = 0;
    int8_t maxValue = 0;

    void set(int8_t newMin, int8_t newMax) {
        minValue = newMin;
        maxValue = newMax;
    }

    // Scaled by 127, rounded and clamped; a stored pair always has
    // maximum > minimum. NaN stores as 0.
    void setFloat(float newMin, float newMax) {
        minValue = toByte(newMin);
        maxValue = toByte(newMax);
        if (maxValue == minValue) {
            if (maxValue == 127) {
                minValue = static_cast<int8_t>(minValue - 1);
            } else {
                maxValue = static_cast<int8_t>(maxValue + 1);
            }
        }
    }

    // A pair that holds a level (maximum above minimum).
    bool isNonZero() const { return maxValue > minValue; }
    int32_t getPeak() const { return std::max(std::abs(int32_t{minValue}), std::abs(int32_t{maxValue})); }

private:
    static int8_t toByte(float value) {
        if (std::isnan(value)) {
            return 0;
        }
        const float scaled = std::round(value * 127.0f);
        return static_cast<int8_t>(std::min(127.0f, std::max(-128.0f, scaled)));
    }
};

}  // namespace Audio
}  // namespace Orvanta
