// Helpers of the stylize effect tests: parameter lists of indexed effects
// written from code, and small CPU shader functions.
#pragma once

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace StylizeTest {

// One parameter object with one value: a number, or an array of numbers
// (a point, a colour) with the stream type.
std::string number(int index, double value);
std::string point(int index, double x, double y);
std::string color(int index, double r, double g, double b, double a);
std::string text(int index, const std::string& value);
// A block of the effect with the parameters.
std::string block(const std::string& name, const std::vector<std::string>& params);

inline double smoothstep(double e0, double e1, double x) {
    const double t = std::min(1.0, std::max(0.0, (x - e0) / (e1 - e0)));
    return t * t * (3 - 2 * t);
}
inline double mix(double a, double b, double t) {
    return a + (b - a) * t;
}
inline double fract(double x) {
    return x - std::floor(x);
}

}  // namespace StylizeTest
