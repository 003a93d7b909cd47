// Easing ids of keyframes: 0 to 31 the fixed curves (the engine's ids), 32
// a curve that follows a segment path.
#pragma once

#include <cstdint>

namespace QKEdit {

// Names the easing of one keyframe by number, and the numbers are what count: ids 0 to 31 are
// passed on as engine ids, so renumbering an entry would select another curve. From 2 to 31 the
// ids run in threes, in, out and in-out; 17 is 2 + 3 * 5, so it opens the sixth family, with 18
// and 19 after it. Id 32 means little alone and needs a path beside it.
enum QKDNProgressInterpolatorType : int32_t {
    QKDNInterpolatorHold = 0,
    QKDNInterpolatorLinear = 1,
    QKDNInterpolatorQuadraticEaseIn = 2,
    QKDNInterpolatorQuadraticEaseOut = 3,
    QKDNInterpolatorQuadraticEaseInOut = 4,
    QKDNInterpolatorCubicIn = 5,
    QKDNInterpolatorCubicOut = 6,
    QKDNInterpolatorCubicInOut = 7,
    QKDNInterpolatorQuarticIn = 8,
    QKDNInterpolatorQuarticOut = 9,
    QKDNInterpolatorQuarticInOut = 10,
    QKDNInterpolatorQuinticIn = 11,
    QKDNInterpolatorQuinticOut = 12,
    QKDNInterpolatorQuinticInOut = 13,
    QKDNInterpolatorSineIn = 14,
    QKDNInterpolatorSineOut = 15,
    QKDNInterpolatorSineInOut = 16,
    QKDNInterpolatorCircualIn = 17,
    QKDNInterpolatorCircualOut = 18,
    QKDNInterpolatorCircualInOut = 19,
    QKDNInterpolatorExponentialIn = 20,
    QKDNInterpolatorExponentialOut = 21,
    QKDNInterpolatorExponentialInOut = 22,
    QKDNInterpolatorElasticIn = 23,
    QKDNInterpolatorElasticOut = 24,
    QKDNInterpolatorElasticInOut = 25,
    QKDNInterpolatorBackEaseIn = 26,
    QKDNInterpolatorBackEaseOut = 27,
    QKDNInterpolatorBackEaseInOut = 28,
    QKDNInterpolatorBounceIn = 29,
    QKDNInterpolatorBounceOut = 30,
    QKDNInterpolatorBounceInOut = 31,
    QKDNInterpolatorSegmentPath = 32,
};

}  // namespace QKEdit
