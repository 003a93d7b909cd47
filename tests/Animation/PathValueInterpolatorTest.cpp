/*
 * Checks that a path used as a value curve reads its progress as the share of the x span covered
 * and returns the share of the y rise reached there. Cubic finds the reference value by bisection,
 * apart from the class under test, and pathOf turns the same control points into the Path that is
 * handed over. The other tests pin the zero result for inputs off the path, for empty paths and
 * for flat ones.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "Animation/PathValueInterpolator.h"
#include "Base/Path.h"

using namespace Orvanta::Core;

namespace {

struct Cubic {
    double x[4];
    double y[4];
    double at(const double* c, double s) const {
        double u = 1 - s;
        return u * u * u * c[0] + 3 * u * u * s * c[1] + 3 * u * s * s * c[2] + s * s * s * c[3];
    }
    // y where the curve reaches x, by bisection on the monotonic x(s).
    double yForX(double target) const {
        // x(s) must not decrease over 0..1, or the halving can settle on the wrong crossing. A
        // hundred halvings shrink the interval past double precision.
        double lo = 0;
        double hi = 1;
        for (int i = 0; i < 100; i++) {
            double mid = 0.5 * (lo + hi);
            if (at(x, mid) < target) {
                lo = mid;
            } else {
                hi = mid;
            }
        }
        return at(y, 0.5 * (lo + hi));
    }
};

Path* pathOf(const Cubic& c) {
    Path* p = new Path();
    p->moveTo(Vec2(c.x[0], c.y[0]));
    p->bezierTo(Vec2(c.x[1], c.y[1]), Vec2(c.x[2], c.y[2]), Vec2(c.x[3], c.y[3]));
    return p;
}

}  // namespace

TEST(PathValueInterpolatorTest, SShapedSegmentFollowsItsBezierGraph) {
    // x is monotonic in the curve parameter; the rise runs from 20 to 220.
    const Cubic s = {{10, 90, 30, 110}, {20, 20, 220, 220}};
    PathValueInterpolator curve(pathOf(s));
    for (int i = 0; i <= 20; i++) {
        double t = i / 20.0;
        double x = 10 + 100 * t;
        // The path's own range is scaled to 0..1: t = 0.5 gives x = 60, where y is 120, so (120 -
        // 20) / 200 = 0.5.
        double expected = (s.yForX(x) - 20) / 200;
        EXPECT_NEAR(curve.interpolate(static_cast<float>(t)), expected, 1e-3) << t;
    }
    EXPECT_NEAR(curve.interpolate(0), 0, 1e-6);
    EXPECT_NEAR(curve.interpolate(1), 1, 1e-6);
}

TEST(PathValueInterpolatorTest, AbscissaOutsideThePathGivesZero) {
    const Cubic s = {{0, 0.8, 0.2, 1}, {0, 0, 1, 1}};
    PathValueInterpolator curve(pathOf(s));
    EXPECT_EQ(curve.interpolate(1.5f), 0.0f);
    EXPECT_EQ(curve.interpolate(-0.5f), 0.0f);

    // A path without segments spans nothing.
    Path* point = new Path();
    point->moveTo(Vec2(0, 0));
    PathValueInterpolator empty(point);
    EXPECT_EQ(empty.interpolate(0.5f), 0.0f);
}

TEST(PathValueInterpolatorTest, PathWithoutRiseGivesZero) {
    // y leaves 5 and comes back to 5, so the rise is 0 and dividing by it would give NaN or
    // infinity.
    const Cubic flat = {{0, 0.3, 0.6, 1}, {5, 9, 1, 5}};
    PathValueInterpolator curve(pathOf(flat));
    for (float t : {0.0f, 0.3f, 0.5f, 1.0f}) {
        float v = curve.interpolate(t);
        EXPECT_FALSE(std::isnan(v)) << t;
        EXPECT_EQ(v, 0.0f) << t;
    }
}

TEST(PathValueInterpolatorTest, OwnsItsPath) {
    // A straight cubic with evenly spaced controls: y = 2x.
    Path* p = Path::bezier(Vec2(0, 0), Vec2(2 / 3.0f, 4 / 3.0f), Vec2(4 / 3.0f, 8 / 3.0f), Vec2(2, 4));
    PathValueInterpolator curve(p);
    EXPECT_EQ(curve.getPath(), p);
    // t = 0.25 is x = 0.5, where y is 1 out of 4.
    EXPECT_NEAR(curve.interpolate(0.25f), 0.25f, 1e-3);
}
