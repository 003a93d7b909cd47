// Reference helpers of the geometry tests, in double precision and
// independent of the code under test.
#pragma once

#include <cmath>
#include <vector>

#include "Base/Vec2.h"

namespace GeometryRef {

struct P {
    double x;
    double y;
};

// de Casteljau on the control points.
inline P bezierAt(const std::vector<Orvanta::Core::Vec2>& c, double t) {
    std::vector<P> v;
    for (const auto& p : c) {
        v.push_back({p.x, p.y});
    }
    for (size_t n = v.size(); n > 1; n--) {
        for (size_t j = 0; j + 1 < n; j++) {
            v[j] = {v[j].x * (1 - t) + v[j + 1].x * t, v[j].y * (1 - t) + v[j + 1].y * t};
        }
    }
    return v[0];
}

inline double dist(P a, P b) {
    return std::hypot(a.x - b.x, a.y - b.y);
}

inline double dist(P a, const Orvanta::Core::Vec2& b) {
    return std::hypot(a.x - b.x, a.y - b.y);
}

// Length of a fine polyline through the curve.
inline double polylineLength(const std::vector<Orvanta::Core::Vec2>& c, int steps) {
    double sum = 0;
    P prev = bezierAt(c, 0);
    for (int i = 1; i <= steps; i++) {
        P p = bezierAt(c, static_cast<double>(i) / steps);
        sum += dist(prev, p);
        prev = p;
    }
    return sum;
}

inline double smoothstep(double u) {
    return (3 - 2 * u) * u * u;
}

}  // namespace GeometryRef
