/*
 * Computes eased ratios with closed formulas, one class per curve, and builds the curve for an id.
 * Most in-out curves run the in shape at double speed and half height up to 0.5, then the out
 * shape over the rest, so both halves must meet at 0.5. The bounce classes share the free
 * functions here and pass their rebound scale through. create() and typeName() both depend on the
 * enum's values and must change together with it.
 */
#include "Animation/ProgressInterpolator.h"

#include <cmath>

namespace Orvanta {
namespace Core {

namespace {

// Single-precision constants: H is one unit in the last place below the
// float nearest to pi/2, E is 13 * H.
constexpr float kHalfPi = 1.5707963f;
constexpr float kPi = 3.1415927f;
constexpr float kElastic = 20.420351f;
constexpr float kReboundScale = 1.70158f;

float pow2(float e) { return std::pow(2.0f, e); }

// The overshooting part of the back curves.
float backIn(float f) { return f * f * f - f * std::sin(f * kPi); }

}  // namespace

float easeOutBounceHelper_(float t, float b, float c) {
    // Returns b exactly at the end, where the last arc would only reach it within rounding.
    if (t == 1.0f) {
        return b;
    }
    // The first arc ends at 4/11, where 7.5625 * (4/11)^2 is 1, so it arrives at b.
    if (t < 0.36363637f) {
        return 7.5625f * t * t * b;
    }
    float v;
    if (t < 0.72727275f) {
        // f is the distance from the arc's lowest point, 6/11, where v is 0.75. With b = 1 and c =
        // 1.70158 the result there is 1 - 1.70158 * 0.25, about 0.575.
        float f = t - 0.54545456f;
        v = 7.5625f * f * f + 0.75f;
    } else if (t < 0.90909094f) {
        float f = t - 0.8181818f;
        v = 7.5625f * f * f + 0.9375f;
    } else {
        float f = t - 0.95454544f;
        v = 7.5625f * f * f + 0.984375f;
    }
    // With b = 1, a c of 1 gives v itself; a larger c deepens the dips but leaves the contacts at
    // v = 1 in place.
    return b - c * (1.0f - v);
}

float easeOutBounce(float t, float a) { return easeOutBounceHelper_(t, 1.0f, a); }

// The out curve turned in both axes: t = 0 reads its end and gives 0, t = 1 reads its start and
// gives 1.
float easeInBounce(float t, float a) { return 1.0f - easeOutBounceHelper_(1.0f - t, 1.0f, a); }

float easeInOutBounce(float t, float a) {
    if (t < 0.5f) {
        return 0.5f * easeInBounce(2.0f * t, a);
    }
    if (t == 1.0f) {
        return 1.0f;
    }
    return 0.5f * easeOutBounce(2.0f * t - 1.0f, a) + 0.5f;
}

// A step: 0.999 still gives 0, and 1 gives 1.
float HoldInterpolator::interpolate(float t) { return t < 1.0f ? 0.0f : 1.0f; }

float QuadraticEaseInInterpolator::interpolate(float t) { return t * t; }

float QuadraticEaseOutInterpolator::interpolate(float t) { return -((t - 2.0f) * t); }

float QuadraticEaseInOutInterpolator::interpolate(float t) {
    if (t < 0.5f) {
        return 2.0f * t * t;
    }
    // Meets the first half at 0.5: -0.5 + 2 - 1 = 0.5.
    return -2.0f * t * t + 4.0f * t - 1.0f;
}

float CubicInInterpolator::interpolate(float t) { return t * t * t; }

float CubicOutInterpolator::interpolate(float t) {
    // f runs from -1 to 0 and the odd power keeps its sign, so t = 0.5 gives -0.125 + 1 = 0.875.
    float f = t - 1.0f;
    return f * f * f + 1.0f;
}

float CubicInOutInterpolator::interpolate(float t) {
    if (t < 0.5f) {
        return 4.0f * t * t * t;
    }
    float f = 2.0f * t - 2.0f;
    return 0.5f * f * f * f + 1.0f;
}

float QuarticInInterpolator::interpolate(float t) { return t * t * t * t; }

float QuarticOutInterpolator::interpolate(float t) {
    float f = t - 1.0f;
    // An even power would lose the sign of f, so the last factor is 1 - t: at 0.5 this is -0.125 *
    // 0.5 + 1 = 0.9375.
    return f * f * f * (1.0f - t) + 1.0f;
}

float QuarticInOutInterpolator::interpolate(float t) {
    if (t < 0.5f) {
        return 8.0f * t * t * t * t;
    }
    float f = t - 1.0f;
    // The minus stands in for the sign lost to the even power; at 0.5 it gives -8 * 0.0625 + 1 =
    // 0.5, matching the first half.
    return -8.0f * f * f * f * f + 1.0f;
}

float QuinticInInterpolator::interpolate(float t) { return t * t * t * t * t; }

float QuinticOutInterpolator::interpolate(float t) {
    float f = t - 1.0f;
    return f * f * f * f * f + 1.0f;
}

float QuinticInOutInterpolator::interpolate(float t) {
    if (t < 0.5f) {
        return 16.0f * t * t * t * t * t;
    }
    // f runs from -1 at the middle to 0 at the end, so the result goes from 0.5 to 1.
    float f = 2.0f * t - 2.0f;
    return 0.5f * f * f * f * f * f + 1.0f;
}

// Uses the quarter wave from -pi/2 to 0, lifted by 1 to run from 0 to 1.
float SineInInterpolator::interpolate(float t) { return std::sin((t - 1.0f) * kHalfPi) + 1.0f; }

float SineOutInterpolator::interpolate(float t) { return std::sin(t * kHalfPi); }

float SineInOutInterpolator::interpolate(float t) { return 0.5f * (1.0f - std::cos(t * kPi)); }

// A quarter circle: 0.6 gives 1 - 0.8 = 0.2. The root is real only for t in -1..1.
float CircualInInterpolator::interpolate(float t) { return 1.0f - std::sqrt(1.0f - t * t); }

float CircualOutInterpolator::interpolate(float t) { return std::sqrt((2.0f - t) * t); }

float CircualInOutInterpolator::interpolate(float t) {
    if (t < 0.5f) {
        return 0.5f * (1.0f - std::sqrt(1.0f - 4.0f * t * t));
    }
    // The product under the root is 0 at t = 0.5 and 1 at t = 1, giving 0.5 and 1.
    return 0.5f * (std::sqrt(-(2.0f * t - 3.0f) * (2.0f * t - 1.0f)) + 1.0f);
}

// The end tests are exact and return the input itself, so -0 stays -0.
float ExponentialInInterpolator::interpolate(float t) {
    // The power alone would give 2^-10, about 0.001, at 0, so the start is tested for.
    if (t == 0.0f) {
        return t;
    }
    return pow2(10.0f * (t - 1.0f));
}

float ExponentialOutInterpolator::interpolate(float t) {
    // Without this test the end would be 1 - 2^-10, about 0.999.
    if (t == 1.0f) {
        return t;
    }
    return 1.0f - pow2(-10.0f * t);
}

float ExponentialInOutInterpolator::interpolate(float t) {
    if (t == 0.0f || t == 1.0f) {
        return t;
    }
    if (t < 0.5f) {
        // At 0.25 this is 0.5 * 2^-5 = 0.015625; the exponent reaches 0 at the middle, where both
        // halves give 0.5.
        return 0.5f * pow2(20.0f * t - 10.0f);
    }
    return 1.0f - 0.5f * pow2(-20.0f * t + 10.0f);
}

float ElasticInInterpolator::interpolate(float t) {
    // kElastic is three full turns and a quarter, so the sine is about 1 at t = 1 while the power
    // has grown to 1.
    return std::sin(kElastic * t) * pow2(10.0f * (t - 1.0f));
}

float ElasticOutInterpolator::interpolate(float t) {
    // At t = 0 the sine is about -1 and cancels the added 1; later the power damps the swing
    // around 1.
    return std::sin(-kElastic * (t + 1.0f)) * pow2(-10.0f * t) + 1.0f;
}

float ElasticInOutInterpolator::interpolate(float t) {
    if (t < 0.5f) {
        return 0.5f * std::sin(kElastic * (2.0f * t)) * pow2(10.0f * (2.0f * t - 1.0f));
    }
    return 0.5f * (std::sin(-kElastic * (2.0f * t)) * pow2(-10.0f * (2.0f * t - 1.0f)) + 2.0f);
}

float BackEaseInInterpolator::interpolate(float t) { return backIn(t); }

// backIn(0.5) is 0.125 - 0.5 = -0.375, so the in curve dips below 0 and this one overshoots to
// 1.375.
float BackEaseOutInterpolator::interpolate(float t) { return 1.0f - backIn(1.0f - t); }

float BackEaseInOutInterpolator::interpolate(float t) {
    if (t < 0.5f) {
        return 0.5f * backIn(2.0f * t);
    }
    return 0.5f * (1.0f - backIn(1.0f - (2.0f * t - 1.0f))) + 0.5f;
}

// The path curve's id falls to the default because its constructor needs a path, which an id
// cannot supply. Callers must handle null.
ProgressInterpolator* ProgressInterpolator::create(ProgressInterpolatorType id) {
    switch (id) {
        case ProgressInterpolatorHold: return new HoldInterpolator();
        case ProgressInterpolatorLinear: return new ProgressInterpolator();
        case ProgressInterpolatorQuadraticEaseIn: return new QuadraticEaseInInterpolator();
        case ProgressInterpolatorQuadraticEaseOut: return new QuadraticEaseOutInterpolator();
        case ProgressInterpolatorQuadraticEaseInOut: return new QuadraticEaseInOutInterpolator();
        case ProgressInterpolatorCubicIn: return new CubicInInterpolator();
        case ProgressInterpolatorCubicOut: return new CubicOutInterpolator();
        case ProgressInterpolatorCubicInOut: return new CubicInOutInterpolator();
        case ProgressInterpolatorQuarticIn: return new QuarticInInterpolator();
        case ProgressInterpolatorQuarticOut: return new QuarticOutInterpolator();
        case ProgressInterpolatorQuarticInOut: return new QuarticInOutInterpolator();
        case ProgressInterpolatorQuinticIn: return new QuinticInInterpolator();
        case ProgressInterpolatorQuinticOut: return new QuinticOutInterpolator();
        case ProgressInterpolatorQuinticInOut: return new QuinticInOutInterpolator();
        case ProgressInterpolatorSineIn: return new SineInInterpolator();
        case ProgressInterpolatorSineOut: return new SineOutInterpolator();
        case ProgressInterpolatorSineInOut: return new SineInOutInterpolator();
        case ProgressInterpolatorCircualIn: return new CircualInInterpolator();
        case ProgressInterpolatorCircualOut: return new CircualOutInterpolator();
        case ProgressInterpolatorCircualInOut: return new CircualInOutInterpolator();
        case ProgressInterpolatorExponentialIn: return new ExponentialInInterpolator();
        case ProgressInterpolatorExponentialOut: return new ExponentialOutInterpolator();
        case ProgressInterpolatorExponentialInOut: return new ExponentialInOutInterpolator();
        case ProgressInterpolatorElasticIn: return new ElasticInInterpolator();
        case ProgressInterpolatorElasticOut: return new ElasticOutInterpolator();
        case ProgressInterpolatorElasticInOut: return new ElasticInOutInterpolator();
        case ProgressInterpolatorBackEaseIn: return new BackEaseInInterpolator();
        case ProgressInterpolatorBackEaseOut: return new BackEaseOutInterpolator();
        case ProgressInterpolatorBackEaseInOut: return new BackEaseInOutInterpolator();
        case ProgressInterpolatorBounceIn: return new BounceInInterpolator(kReboundScale);
        case ProgressInterpolatorBounceOut: return new BounceOutInterpolator(kReboundScale);
        case ProgressInterpolatorBounceInOut: return new BounceInOutInterpolator(kReboundScale);
        default: return nullptr;
    }
}

std::string ProgressInterpolator::typeName(ProgressInterpolatorType id) {
    // Indexed by the enum value, so an entry's position must equal its id; a new name inserted out
    // of order would shift those after it.
    static const char* const kNames[] = {
        "Hold",          "Linear",          "QuadraticEaseIn",  "QuadraticEaseOut", "QuadraticEaseInOut",
        "CubicIn",       "CubicOut",        "CubicInOut",       "QuarticIn",        "QuarticOut",
        "QuarticInOut",  "QuinticIn",       "QuinticOut",       "QuinticInOut",     "SineIn",
        "SineOut",       "SineInOut",       "CircualIn",        "CircualOut",       "CircualInOut",
        "ExponentialIn", "ExponentialOut",  "ExponentialInOut", "ElasticIn",        "ElasticOut",
        "ElasticInOut",  "BackEaseIn",      "BackEaseOut",      "BackEaseInOut",    "BounceIn",
        "BounceOut",     "BounceInOut",
    };
    int index = static_cast<int>(id);
    // The limit follows the table's size, so id 32 gives an empty string instead of a read past
    // the end.
    if (index < 0 || index >= static_cast<int>(sizeof(kNames) / sizeof(kNames[0]))) {
        return std::string();
    }
    return kNames[index];
}

}  // namespace Core
}  // namespace Orvanta
