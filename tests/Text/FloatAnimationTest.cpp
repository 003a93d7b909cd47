// The properties with one baked series of floats: rotation and opacity.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "Text/AnimateOpacity.h"
#include "Text/AnimateRotation.h"
#include "Text/AnimationTestUtil.h"

using AnimationTestUtil::expectSteps;
using AnimationTestUtil::make;
using Orvanta::Core::AnimateOpacity;
using Orvanta::Core::AnimateRotation;

namespace {

// The three values belong to frames 10, 11 and 12, and frames outside hold the nearest end. A
// fractional frame blends its two neighbours: 10.5 gives 0 + 0.5 * 90 = 45 and 11.25 gives 90 +
// 0.25 * 90 = 112.5. The infinities need the same hold, as converting them to an integer is
// undefined.
TEST(FloatAnimation, RotationPicksWholeAndBlendsFractionalFrames) {
    auto r = make<AnimateRotation>(R"({"index": 10, "value": [0, 90, 180]})");
    expectSteps(r,
                {{9, false, 0},
                 {10, false, 0},
                 {11, false, 90},
                 {12, false, 180},
                 {13, false, 180},
                 {10.5, true, 45},
                 {11.25, true, 112.5},
                 {9.99, true, 0},
                 {12.0, true, 180},
                 {-1e12, true, 0},
                 {1e12, true, 180},
                 {-std::numeric_limits<double>::infinity(), true, 0},
                 {std::numeric_limits<double>::infinity(), true, 180}},
                "rotation");
}

// The whole part is cut toward zero, so -0.5 counts as frame 0 with a fraction of -0.5, giving 0 -
// 0.5 * 90 = -45. At -1.5 the whole part is -1, before the first frame, and the first value holds.
TEST(FloatAnimation, FractionalFramesBetweenMinusOneAndZeroExtrapolate) {
    auto r = make<AnimateRotation>(R"({"value": [0, 90]})");
    expectSteps(r, {{-0.5, true, -45}, {-1.5, true, 0}, {0.25, true, 22.5}}, "rotation");
}

// Each number is divided by 100 on the way in: 150 becomes 1.5 and -20 becomes -0.2, and neither
// is forced into 0 to 1. The steps run out of order, so no result may depend on the frame before.
TEST(FloatAnimation, OpacityIsReadInPercentAndNotClamped) {
    auto o = make<AnimateOpacity>(R"({"value": [50, 100, 150, -20]})");
    expectSteps(o, {{0, false, 0.5}, {0.5, true, 0.75}, {5, false, -0.2f}, {2, false, 1.5}, {1, false, 1}},
                "opacity");
    // With two values there is a single pair to blend, and frame 5 holds the second.
    auto one = make<AnimateOpacity>(R"({"value": [50, 100]})");
    expectSteps(one, {{0.5, true, 0.75}, {5, false, 1}}, "opacity");
}

// When no number is found, the properties keep their starting values, 0 for rotation and 1 for
// opacity. Prepare calls then neither set nor clear the flag: it survives the loop from
// construction, and once read it stays clear.
TEST(FloatAnimation, ConstructionValuesWithoutUsableValues) {
    for (const char* json : {"{}", R"({"index": 4})", R"({"value": []})", R"({"value": {"0": 5}})",
                             R"({"value": "5"})", R"({"value": ["x", null, [1], {}]})", "[1, 2]"}) {
        auto r = make<AnimateRotation>(json);
        auto o = make<AnimateOpacity>(json);
        for (double f : {-1.0, 0.0, 0.5, 3.0}) {
            r.prepareForFrame(static_cast<long>(f));
            o.prepareForFloatFrame(f);
        }
        EXPECT_TRUE(r.changed()) << json;
        EXPECT_TRUE(o.changed()) << json;
        EXPECT_EQ(r.readValue(), 0) << json;
        EXPECT_EQ(o.readValue(), 1) << json;
        r.prepareForFrame(2);
        o.prepareForFloatFrame(2.5);
        EXPECT_FALSE(r.changed()) << json;
        EXPECT_FALSE(o.changed()) << json;
    }
}

// One value leaves nothing to blend with, so even 3.5 holds 0.4, and the start index 3 has no
// effect on frames before it.
TEST(FloatAnimation, OneValueNeverMoves) {
    auto o = make<AnimateOpacity>(R"({"index": 3, "value": [40]})");
    EXPECT_TRUE(o.changed());
    EXPECT_TRUE(o.changed());
    EXPECT_FLOAT_EQ(o.readValue(), 0.4f);
    for (double f : {-4.0, 3.0, 3.5, 9.0}) {
        o.prepareForFrame(static_cast<long>(f));
        o.prepareForFloatFrame(f);
        EXPECT_FALSE(o.changed()) << f;
    }
    EXPECT_FLOAT_EQ(o.readValue(), 0.4f);
}

TEST(FloatAnimation, ParseRules) {
    struct Case {
        const char* json;
        std::vector<float> values;  // at frames 0, 1, 2, ...
    };
    // An index of the wrong type or range leaves the start at 0. With 9 and then 2, the start is
    // 2: frames 0 and 1 hold the first value, frame 2 is that value itself and frame 3 gives 1.
    const std::vector<Case> cases = {
        // Non-numbers are skipped; the numbers after them take the earlier frames.
        {R"({"value": [10, "x", 30]})", {10, 30, 30}},
        {R"({"value": [10, null, true, [5], {"v": 5}, 30]})", {10, 30}},
        // A second "value" appends.
        {R"({"value": [1, 2], "value": [3]})", {1, 2, 3}},
        // Every number width, narrowed to float.
        {R"({"value": [-2147483649, 4294967295, 1e-3, 18446744073709551615]})",
         {-2147483649.0f, 4294967295.0f, 0.001f, 18446744073709551615.0f}},
        // "index" takes only 32-bit integers; the last one wins.
        {R"({"index": 2.0, "value": [0, 1]})", {0, 1}},
        {R"({"index": "2", "value": [0, 1]})", {0, 1}},
        {R"({"index": -3000000000, "value": [0, 1]})", {0, 1}},
        {R"({"index": 9, "value": [0, 1], "index": 2})", {0, 0, 0, 1}},
    };
    for (const Case& c : cases) {
        auto r = make<AnimateRotation>(c.json);
        // The position in the list is the frame number. Where the list is longer than the series,
        // the extra entries check the hold: 10, "x", 30 leaves two values, so frame 2 repeats 30.
        for (size_t f = 0; f < c.values.size(); ++f) {
            r.prepareForFrame(static_cast<long>(f));
            EXPECT_EQ(r.readValue(), c.values[f]) << c.json << " frame " << f;
        }
    }
}

// Cutting toward zero shows here as well. Frame -4.5 counts as -4 with a fraction of -0.5, so 10 -
// 0.5 * 10 = 5. Frame -3.5 counts as -3, the last value's frame, and so gives 20.
TEST(FloatAnimation, NegativeStartIndex) {
    auto r = make<AnimateRotation>(R"({"index": -5, "value": [0, 10, 20]})");
    expectSteps(r, {{-6, false, 0}, {-4, false, 10}, {-3, false, 20}, {-4.5, true, 5}, {-3.5, true, 20}},
                "rotation");
}

TEST(FloatAnimation, StartAtTheLargestFrameDoesNotOverflow) {
    auto r = make<AnimateRotation>(R"({"index": 2147483647, "value": [0, 10]})");
    // Kept as a double, so that max + 1 does not overflow and max + 0.25 is exact. The second
    // value's frame, 2147483648, no longer fits 32 bits, so positions need wider arithmetic.
    const double max = std::numeric_limits<int32_t>::max();
    expectSteps(r,
                {{max, false, 0},
                 {max + 1, false, 10},
                 {9e18, false, 10},
                 {-9e18, false, 0},
                 {max - 0.5, true, 0},
                 {max + 0.5, true, 5},
                 {max + 0.25, true, 2.5}},
                "rotation");
}

TEST(FloatAnimation, ChangesAreExact) {
    // No tolerance: a move of 1e-7 counts.
    auto r = make<AnimateRotation>(R"({"value": [0, 1e-7]})");
    // Clears the flag left by construction; otherwise the check below would pass without any move.
    r.readValue();
    r.prepareForFrame(1);
    EXPECT_TRUE(r.changed());
    EXPECT_EQ(r.readValue(), 1e-7f);
    // Frame 2 lies past the end and holds the value just read, so there is no change.
    r.prepareForFrame(2);
    EXPECT_FALSE(r.changed());
}

TEST(FloatAnimation, BlendIsComparedBeforeRounding) {
    // The second value is the float after 1; a quarter of the way the blend
    // rounds back to 1, yet it differs from 1 and so sets the flag.
    auto r = make<AnimateRotation>(R"({"value": [1, 1.00000011920928955078125]})");
    ASSERT_EQ(r.readValue(), 1.0f);
    // A quarter of the step is about 3e-8, less than half the distance to the next float, so it is
    // lost once stored as a float. The flag is set because the comparison uses the unrounded
    // blend.
    r.prepareForFloatFrame(0.25);
    EXPECT_TRUE(r.changed());
    EXPECT_EQ(r.readValue(), 1.0f);
    // At a whole frame the same float is no change.
    r.prepareForFrame(0);
    EXPECT_FALSE(r.changed());
    r.prepareForFrame(1);
    EXPECT_TRUE(r.changed());
    EXPECT_EQ(r.readValue(), std::nextafter(1.0f, 2.0f));
}

TEST(FloatAnimation, NaNAlwaysDiffers) {
    // Both numbers overflow float; their midpoint is inf - inf, a NaN.
    auto r = make<AnimateRotation>(R"({"value": [1e39, -1e39]})");
    r.readValue();
    r.prepareForFloatFrame(0.5);
    EXPECT_TRUE(r.changed());
    EXPECT_TRUE(std::isnan(r.readValue()));
    // The same frame again still sets the flag, because a NaN is unequal even to itself.
    r.prepareForFloatFrame(0.5);
    EXPECT_TRUE(r.changed());
    r.readValue();
    // A NaN frame changes nothing.
    r.prepareForFloatFrame(std::numeric_limits<double>::quiet_NaN());
    // The stored value is still a NaN, which would differ from anything. The clear flag shows that
    // a NaN frame is turned away before any comparison.
    EXPECT_FALSE(r.changed());
    // A whole frame takes its value directly, without a blend, so the result is minus infinity and
    // not another NaN.
    r.prepareForFrame(1);
    EXPECT_TRUE(r.changed());
    EXPECT_EQ(r.readValue(), -std::numeric_limits<float>::infinity());
}

TEST(FloatAnimation, ChangeProtocol) {
    auto o = make<AnimateOpacity>(R"({"value": [0, 100]})");
    EXPECT_TRUE(o.changed());
    EXPECT_TRUE(o.changed());
    EXPECT_EQ(o.readValue(), 0);
    EXPECT_FALSE(o.changed());
    o.prepareForFloatFrame(0.5);
    EXPECT_TRUE(o.changed());
    EXPECT_TRUE(o.changed());
    EXPECT_FLOAT_EQ(o.readValue(), 0.5);
    EXPECT_FALSE(o.changed());
    // Preparing the frame that was just read gives an equal value and leaves the flag clear.
    o.prepareForFloatFrame(0.5);
    EXPECT_FALSE(o.changed());
    // The first call sets the flag and the second finds an equal value. It must leave the unread
    // change standing, as only a read clears the flag.
    o.prepareForFrame(1);
    o.prepareForFrame(1);
    EXPECT_TRUE(o.changed());
}

}  // namespace
