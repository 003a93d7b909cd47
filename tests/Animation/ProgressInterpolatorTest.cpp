/*
 * Runs the easing curves with ids 0 to 31 against double-precision reference equations, then pins
 * what a tolerance would hide: signed zeros, exact end values, NaN, and which formula serves t =
 * 0.5. The helpers go through the factory by numeric id, so ids, names and reference equations
 * have to stay in the same order. The bounce functions are also called directly, because their
 * scale arguments cannot be reached through interpolate().
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <typeinfo>
#include <limits>
#include <memory>
#include <string>

#include "Animation/ProgressInterpolator.h"
#include "EasingRef.h"

using namespace Orvanta::Core;

namespace {

// The cast lets a test ask for ids the factory does not know; the null it returns then becomes an
// empty pointer.
std::unique_ptr<ProgressInterpolator> make(int id) {
    return std::unique_ptr<ProgressInterpolator>(
        ProgressInterpolator::create(static_cast<ProgressInterpolatorType>(id)));
}

// The result of make() is used unchecked, so id must be one the factory accepts.
float ease(int id, float t) { return make(id)->interpolate(t); }

// The index is the curve id, and the strings are compared with typeName() letter for letter,
// spelling included.
const char* const kNames[32] = {
    "Hold",           "Linear",           "QuadraticEaseIn", "QuadraticEaseOut", "QuadraticEaseInOut",
    "CubicIn",        "CubicOut",         "CubicInOut",      "QuarticIn",        "QuarticOut",
    "QuarticInOut",   "QuinticIn",        "QuinticOut",      "QuinticInOut",     "SineIn",
    "SineOut",        "SineInOut",        "CircualIn",       "CircualOut",       "CircualInOut",
    "ExponentialIn",  "ExponentialOut",   "ExponentialInOut", "ElasticIn",       "ElasticOut",
    "ElasticInOut",   "BackEaseIn",       "BackEaseOut",     "BackEaseInOut",    "BounceIn",
    "BounceOut",      "BounceInOut"};

}  // namespace

TEST(ProgressInterpolatorTest, EveryCurveFollowsThePublishedEquations) {
    // 0.4999 and 0.5 fall on either side of the switch in the InOut curves; -0.25 and 1.25 test
    // the formulas beyond their normal range.
    const float ts[] = {-0.25f, 0.0f, 0.1f, 0.25f, 0.4999f, 0.5f, 0.75f, 0.9f, 1.0f, 1.25f};
    for (int id = 0; id < 32; id++) {
        auto curve = make(id);
        ASSERT_NE(curve, nullptr) << id;
        for (float t : ts) {
            // Widening the float gives the reference the same rounded argument the curve sees,
            // 0.1f rather than 0.1.
            double expected = EasingRef::ease(id, static_cast<double>(t));
            float got = curve->interpolate(t);
            // NaN needs its own branch, since a comparison with NaN is false and EXPECT_NEAR would
            // fail even when both sides are NaN.
            if (std::isnan(expected)) {
                EXPECT_TRUE(std::isnan(got)) << kNames[id] << " at " << t << " gave " << got;
            } else {
                // Relative once the curve's varying term (v or 1 - v) grows
                // past 1: the overshoots outside 0..1 amplify the rounding
                // of their single-precision arguments.
                double size = std::max({1.0, std::fabs(expected), std::fabs(1 - expected)});
                // An expected value of -3 has 1 - v = 4, so the allowance becomes 8e-6.
                double tolerance = 2e-6 * size;
                EXPECT_NEAR(got, expected, tolerance) << kNames[id] << " at " << t;
            }
        }
    }
}

TEST(ProgressInterpolatorTest, NamesAndIdsOutsideTheTable) {
    for (int id = 0; id < 32; id++) {
        EXPECT_EQ(ProgressInterpolator::typeName(static_cast<ProgressInterpolatorType>(id)), kNames[id]);
    }
    for (int id : {32, 33, -1}) {
        EXPECT_EQ(make(id), nullptr) << id;
        EXPECT_EQ(ProgressInterpolator::typeName(static_cast<ProgressInterpolatorType>(id)), "") << id;
    }
    auto linear = make(1);
    // The linear curve is the base class itself, not a subclass, and hands t back unchanged even
    // outside 0..1.
    EXPECT_EQ(typeid(*linear), typeid(ProgressInterpolator));
    EXPECT_EQ(linear->interpolate(0.3f), 0.3f);
    EXPECT_EQ(linear->interpolate(-7.5f), -7.5f);
    for (int id : {29, 30, 31}) {
        auto bounce = make(id);
        auto* base = dynamic_cast<BounceInterpolatorBase*>(bounce.get());
        ASSERT_NE(base, nullptr) << id;
        EXPECT_EQ(base->reboundScale(), 1.70158f);
    }
}

TEST(ProgressInterpolatorTest, ExactValues) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    EXPECT_EQ(ease(0, 0.999f), 0.0f);
    EXPECT_EQ(ease(0, 1.0f), 1.0f);
    EXPECT_EQ(ease(0, 3.0f), 1.0f);
    // NaN ends up on the side of 1, as happens when 0 is returned just for t < 1.
    EXPECT_EQ(ease(0, nan), 1.0f);

    EXPECT_EQ(ease(20, 0.0f), 0.0f);
    EXPECT_FALSE(std::signbit(ease(20, 0.0f)));
    EXPECT_EQ(ease(20, -0.0f), 0.0f);
    // 0.0f and -0.0f compare equal, so the sign has to be checked apart from the value.
    EXPECT_TRUE(std::signbit(ease(20, -0.0f)));
    EXPECT_TRUE(std::signbit(ease(22, -0.0f)));
    EXPECT_EQ(ease(20, 1.0f), 1.0f);
    EXPECT_EQ(ease(21, 1.0f), 1.0f);
    EXPECT_EQ(ease(21, 0.0f), 0.0f);
    EXPECT_EQ(ease(22, 0.0f), 0.0f);
    EXPECT_EQ(ease(22, 1.0f), 1.0f);

    // No special case for the elastic ends: right only to rounding.
    EXPECT_NEAR(ease(23, 1.0f), 1.0f, 1e-6);
    EXPECT_NEAR(ease(24, 0.0f), 0.0f, 1e-6);

    // The curve is t^3 - t sin(pi t): 0.125 - 0.5 = -0.375. The Out form mirrors it, 1 + 0.375 =
    // 1.375.
    EXPECT_EQ(ease(26, 0.5f), -0.375f);
    EXPECT_EQ(ease(27, 0.5f), 1.375f);
    float minimum = 0;
    float at = 0;
    for (int i = 0; i <= 1000; i++) {
        float t = i / 1000.0f;
        if (ease(26, t) < minimum) {
            minimum = ease(26, t);
            at = t;
        }
    }
    EXPECT_NEAR(minimum, -0.379, 1e-3);
    EXPECT_NEAR(at, 0.53, 0.01);

    // The arcs meet at 1 (to rounding); the end is exact.
    EXPECT_FLOAT_EQ(ease(30, 4.0f / 11.0f), 1.0f);
    EXPECT_FLOAT_EQ(ease(30, 8.0f / 11.0f), 1.0f);
    EXPECT_FLOAT_EQ(ease(30, 10.0f / 11.0f), 1.0f);
    EXPECT_EQ(ease(30, 1.0f), 1.0f);
    // Middle of the second arc, where the dip is 0.25 times the rebound scale: 1 - 0.25 * 1.70158
    // = 0.5746.
    EXPECT_NEAR(ease(30, 6.0f / 11.0f), 0.5746, 1e-4);
    EXPECT_EQ(ease(29, 0.0f), 0.0f);
    EXPECT_EQ(ease(29, 1.0f), 1.0f);
    EXPECT_EQ(ease(31, 0.5f), 0.5f);
    EXPECT_EQ(ease(31, 1.0f), 1.0f);
}

// At exactly 0.5 every InOut curve gives its second-half formula, written
// here in single precision.
TEST(ProgressInterpolatorTest, InOutCurvesTakeTheSecondHalfAtOneHalf) {
    const float t = 0.5f;
    const float p = 3.1415927f;
    const float e = 20.420351f;
    auto back = [p](float f) { return f * f * f - f * std::sin(f * p); };
    struct Case {
        int id;
        float secondHalf;
    };
    float f2 = 2.0f * t - 2.0f;
    float f1 = t - 1.0f;
    // The results are compared exactly, so the order of the operations matters; an algebraically
    // equal rewrite may differ in the last bit. With f2 = -1 and f1 = -0.5, the quintic gives 0.5
    // * -1 + 1 and the quartic -8 * 0.0625 + 1, both 0.5.
    const Case cases[] = {
        {4, -2.0f * t * t + 4.0f * t - 1.0f},
        {7, 0.5f * f2 * f2 * f2 + 1.0f},
        {10, -8.0f * f1 * f1 * f1 * f1 + 1.0f},
        {13, 0.5f * f2 * f2 * f2 * f2 * f2 + 1.0f},
        {16, 0.5f * (1.0f - std::cos(t * p))},
        {19, 0.5f * (std::sqrt(-(2.0f * t - 3.0f) * (2.0f * t - 1.0f)) + 1.0f)},
        {22, 1.0f - 0.5f * std::pow(2.0f, -20.0f * t + 10.0f)},
        {25, 0.5f * (std::sin(-e * (2.0f * t)) * std::pow(2.0f, -10.0f * (2.0f * t - 1.0f)) + 2.0f)},
        {28, 0.5f * (1.0f - back(1.0f - (2.0f * t - 1.0f))) + 0.5f},
        {31, 0.5f * easeOutBounce(0.0f, 1.70158f) + 0.5f},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ease(c.id, t), c.secondHalf) << kNames[c.id];
        EXPECT_NEAR(ease(c.id, t), 0.5, 2e-7) << kNames[c.id];
    }
}

TEST(ProgressInterpolatorTest, BounceHelperScalesTheArcs) {
    // With c = 1 the later arcs fall to 0.75, 0.9375 and 0.984375 of b.
    EXPECT_FLOAT_EQ(easeOutBounceHelper_(6.0f / 11.0f, 2.0f, 1.0f), 2.0f - 0.25f);
    EXPECT_FLOAT_EQ(easeOutBounceHelper_(9.0f / 11.0f, 2.0f, 1.0f), 2.0f - 0.0625f);
    EXPECT_FLOAT_EQ(easeOutBounceHelper_(21.0f / 22.0f, 2.0f, 1.0f), 2.0f - 0.015625f);
    EXPECT_EQ(easeOutBounceHelper_(1.0f, 2.0f, 1.0f), 2.0f);
    // The first arc rises from 0 and does scale with b: 7.5625 * 0.04 * 2 = 0.605.
    EXPECT_FLOAT_EQ(easeOutBounceHelper_(0.2f, 2.0f, 1.0f), 7.5625f * 0.04f * 2.0f);
    // The rebound scale deepens the dips.
    EXPECT_NEAR(easeOutBounce(9.0f / 11.0f, 1.70158f), 0.8937, 1e-4);
    EXPECT_NEAR(easeOutBounce(21.0f / 22.0f, 1.70158f), 0.9734, 1e-4);
    // The In form is the Out form turned about the centre, in(t) = 1 - out(1 - t).
    EXPECT_FLOAT_EQ(easeInBounce(0.3f, 1.70158f), 1.0f - easeOutBounce(0.7f, 1.70158f));
}
