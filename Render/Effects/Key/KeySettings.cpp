/*
 * Holds the range limits for the values of a key.
 */
#include "Effects/Key/KeySettings.h"

namespace Orvanta {
namespace Core {

namespace {

float clampTo(float value, float low, float high) {
    // The negated test is also true for NaN, which therefore becomes the low bound instead of
    // passing through.
    if (!(value >= low)) {
        return low;
    }
    return value > high ? high : value;
}

}  // namespace

float KeySettings::clampThousandths(float value) {
    return clampTo(value, 1.0f, 1000.0f);
}

float KeySettings::clampEdgeWidth(float pixels) {
    return clampTo(pixels, 0.0f, 10.0f);
}

}  // namespace Core
}  // namespace Orvanta
