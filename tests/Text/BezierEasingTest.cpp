// The cubic Bezier easing against the CSS timing curves.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "SelectorTestUtil.h"
#include "Text/BezierEasing.h"

using Orvanta::Core::BezierEasing;
using SelectorTestUtil::cubicBezierReference;

namespace {

// The two inner control points of a curve, whose ends are (0, 0) and (1, 1), and the error allowed
// for it; the two extreme curves get ten times the tolerance of the others.
struct Curve {
    const char* name;
    float x1, y1, x2, y2;
    double tolerance;
};

TEST(BezierEasing, FollowsTheCssCurves) {
    const std::vector<Curve> curves = {
        {"ease", 0.25f, 0.1f, 0.25f, 1.0f, 1e-4},
        {"ease-in", 0.42f, 0.0f, 1.0f, 1.0f, 1e-4},
        {"ease-out", 0.0f, 0.0f, 0.58f, 1.0f, 1e-4},
        {"ease-in-out", 0.42f, 0.0f, 0.58f, 1.0f, 1e-4},
        // The selector's curve for easeHigh and easeLow 100: flat in the
        // middle, where the Newton steps give way to bisection.
        {"selector 100/100", 1.0f, 0.0f, 0.0f, 1.0f, 1e-3},
        {"steep start", 0.0f, 1.0f, 0.0f, 1.0f, 1e-3},
    };
    for (const Curve& c : curves) {
        BezierEasing easing;
        easing.setPoints({c.x1, c.y1, c.x2, c.y2});
        // Samples 0.05 to 0.95 only; the ends are checked below, where the result must be exact.
        for (int i = 1; i <= 19; ++i) {
            const double x = i * 0.05;
            EXPECT_NEAR(easing.ease(static_cast<float>(x)), cubicBezierReference(c.x1, c.y1, c.x2, c.y2, x),
                        c.tolerance)
                << c.name << " at " << x;
        }
        EXPECT_EQ(easing.ease(0.0f), 0.0f) << c.name;
        EXPECT_EQ(easing.ease(1.0f), 1.0f) << c.name;
    }
}

// With x equal to y in both points, or with fewer than four numbers, the input must come back
// exactly. That includes -0.5 and 1.5, so a linear easing does not clamp to 0..1.
TEST(BezierEasing, ControlPointsOnTheDiagonalAreLinear) {
    for (const std::vector<float>& points :
         {std::vector<float>{0.3f, 0.3f, 0.7f, 0.7f}, {0, 0, 1, 1}, {0, 0}, {}}) {
        BezierEasing easing;
        easing.setPoints(points);
        for (float x : {-0.5f, 0.0f, 0.2f, 0.77f, 1.0f, 1.5f}) {
            EXPECT_EQ(easing.ease(x), x) << points.size() << " points at " << x;
        }
    }
}

}  // namespace
