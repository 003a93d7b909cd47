// Published easing equations (Penner's forms) in double precision, as a
// reference independent of the single-precision curves. Elastic uses the
// curves' own rounded constant 13 * 1.5707963f for its frequency (its error
// is amplified by 2^(10t)); the bounce arcs use exact fractions of 11 and
// the rebound scale.
#pragma once

#include <cmath>

namespace EasingRef {

constexpr double kPi = 3.14159265358979323846;
// The f suffix matters: the value is rounded to float first and then widened, so the reference
// shares the rounding of a single-precision curve. The same goes for the rebound scale.
constexpr double kElastic = static_cast<double>(20.420351f);
constexpr double kRebound = static_cast<double>(1.70158f);

// Dips below 0 on the way: at 0.5 it gives 0.125 - 0.5 = -0.375.
inline double backIn(double f) { return f * f * f - f * std::sin(f * kPi); }

// The arcs meet where v is 1, at 4/11, 8/11, 10/11 and 1, and there the result is b. c only sets
// how deep the dips between them go: at 6/11 v is 0.75, so b = 1 and c = 1.70158 give about
// 0.5746.
inline double bounceHelper(double t, double b, double c) {
    if (t == 1) {
        return b;
    }
    // The .0 keeps the division in floating point; 4 / 11 in integers would be 0.
    if (t < 4.0 / 11) {
        return 7.5625 * t * t * b;
    }
    double v;
    if (t < 8.0 / 11) {
        v = 7.5625 * std::pow(t - 6.0 / 11, 2) + 0.75;
    } else if (t < 10.0 / 11) {
        v = 7.5625 * std::pow(t - 9.0 / 11, 2) + 0.9375;
    } else {
        v = 7.5625 * std::pow(t - 21.0 / 22, 2) + 0.984375;
    }
    return b - c * (1 - v);
}

inline double bounceOut(double t) { return bounceHelper(t, 1, kRebound); }
// The out curve turned around both axes. At t = 0 the helper gets exactly 1 and returns b, so the
// result is exactly 0.
inline double bounceIn(double t) { return 1 - bounceHelper(1 - t, 1, kRebound); }

// The curve of easing id 0..31 at t.
inline double ease(int id, double t) {
    switch (id) {
        case 0: return t < 1 ? 0 : 1;
        case 1: return t;
        case 2: return t * t;
        case 3: return -(t * (t - 2));
        case 4: return t < 0.5 ? 2 * t * t : -2 * t * t + 4 * t - 1;
        case 5: return std::pow(t, 3);
        case 6: return std::pow(t - 1, 3) + 1;
        case 7: return t < 0.5 ? 4 * std::pow(t, 3) : 0.5 * std::pow(2 * t - 2, 3) + 1;
        case 8: return std::pow(t, 4);
        // The same as 1 - (t - 1)^4.
        case 9: return std::pow(t - 1, 3) * (1 - t) + 1;
        case 10: return t < 0.5 ? 8 * std::pow(t, 4) : -8 * std::pow(t - 1, 4) + 1;
        case 11: return std::pow(t, 5);
        case 12: return std::pow(t - 1, 5) + 1;
        case 13: return t < 0.5 ? 16 * std::pow(t, 5) : 0.5 * std::pow(2 * t - 2, 5) + 1;
        case 14: return std::sin((t - 1) * kPi / 2) + 1;
        case 15: return std::sin(t * kPi / 2);
        case 16: return 0.5 * (1 - std::cos(t * kPi));
        case 17: return 1 - std::sqrt(1 - t * t);
        case 18: return std::sqrt((2 - t) * t);
        case 19:
            return t < 0.5 ? 0.5 * (1 - std::sqrt(1 - 4 * t * t))
                           : 0.5 * (std::sqrt(-((2 * t) - 3) * ((2 * t) - 1)) + 1);
        // The bare formula would give 2^-10, about 0.001, at t = 0, so the end is set apart; the
        // next two curves do likewise at their ends.
        case 20: return t == 0 ? t : std::pow(2, 10 * (t - 1));
        case 21: return t == 1 ? t : 1 - std::pow(2, -10 * t);
        case 22:
            if (t == 0 || t == 1) {
                return t;
            }
            return t < 0.5 ? 0.5 * std::pow(2, 20 * t - 10) : -0.5 * std::pow(2, -20 * t + 10) + 1;
        case 23: return std::sin(kElastic * t) * std::pow(2, 10 * (t - 1));
        case 24: return std::sin(-kElastic * (t + 1)) * std::pow(2, -10 * t) + 1;
        case 25:
            return t < 0.5 ? 0.5 * std::sin(kElastic * (2 * t)) * std::pow(2, 10 * ((2 * t) - 1))
                           : 0.5 * (std::sin(-kElastic * ((2 * t - 1) + 1)) * std::pow(2, -10 * (2 * t - 1)) + 2);
        case 26: return backIn(t);
        case 27: return 1 - backIn(1 - t);
        // Both halves meet at 0.5, as backIn(1) is 1 up to rounding.
        case 28: return t < 0.5 ? 0.5 * backIn(2 * t) : 0.5 * (1 - backIn(1 - (2 * t - 1))) + 0.5;
        case 29: return bounceIn(t);
        case 30: return bounceOut(t);
        case 31:
            if (t < 0.5) {
                return 0.5 * bounceIn(t * 2);
            }
            return t == 1 ? 1 : 0.5 * bounceOut(t * 2 - 1) + 0.5;
        // NaN equals nothing and fails a tolerance check, so an unknown id cannot pass as a match.
        default: return NAN;
    }
}

}  // namespace EasingRef
