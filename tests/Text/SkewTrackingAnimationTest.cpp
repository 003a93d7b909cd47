// The two-series properties: skew with its axis, tracking with its type.
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "Text/AnimateSkew.h"
#include "Text/AnimateTracking.h"
#include "Text/AnimationTestUtil.h"

using AnimationTestUtil::expectSteps;
using Step = AnimationTestUtil::Step<Orvanta::Core::Vec2>;
using AnimationTestUtil::parse;
using Orvanta::Core::AnimateSkew;
using Orvanta::Core::AnimateTracking;
using Orvanta::Core::Vec2;

namespace {

// A skew made like the animator makes it: "skew" and, when present, "skew_axis".
AnimateSkew makeSkew(const std::string& animator) {
    rapidjson::Document doc = parse(animator);
    auto axis = doc.FindMember("skew_axis");
    return AnimateSkew(doc["skew"], axis == doc.MemberEnd() ? nullptr : &axis->value);
}

AnimateTracking makeTracking(const std::string& textTrack) {
    return AnimateTracking(parse(textTrack));
}

struct Case {
    const char* json;
    std::vector<Step> steps;
};

TEST(SkewAnimation, Series) {
    const std::vector<Case> cases = {
        // Without an axis the axis half is 0.
        {R"({"skew": {"index": 0, "value": [0, 10, 20]}})",
         {{1, false, {10, 0}}, {1.5, true, {15, 0}}, {7, false, {20, 0}}, {-3.5, true, {0, 0}}}},
        // One skew value with a moving axis is animated.
        {R"({"skew": {"value": [30]}, "skew_axis": {"index": 5, "value": [0, 90]}})",
         {{5, false, {30, 0}}, {-2, false, {30, 0}}, {6, false, {30, 90}}, {5.5, true, {30, 45}}}},
        {R"({"skew": {"index": 10, "value": [0, 4]}, "skew_axis": {"value": [30]}})",
         {{10.25, true, {1, 30}}, {11, false, {4, 30}}}},
        // No skew value: constant (0, 0), whatever the axis holds.
        {R"({"skew": {"value": []}, "skew_axis": {"value": [0, 45]}})",
         {{0, false, {0, 0}}, {1, false, {0, 0}}, {0.5, true, {0, 0}}}},
        {R"({"skew": {"value": ["x"]}, "skew_axis": {"value": [10, 45]}})", {{1, false, {0, 0}}}},
        // An axis without numbers: the axis half is 0 and stays.
        {R"({"skew": {"value": [5, 6]}, "skew_axis": {"value": ["x", null]}})",
         {{0, false, {5, 0}}, {1, false, {6, 0}}, {0.5, true, {5.5, 0}}}},
        // An axis that is not an object counts as none.
        {R"({"skew": {"value": [5, 6]}, "skew_axis": [10, 20]})",
         {{1, false, {6, 0}}, {0.5, true, {5.5, 0}}}},
        {R"({"skew": {"value": [5, 6]}, "skew_axis": null})", {{1, false, {6, 0}}}},
        // Any JSON number; the index rules of every series.
        {R"({"skew": {"index": 1.0, "value": [1.5, 4294967296]}, "skew_axis": {"index": -2, "value": [7, 8]}})",
         {{0, false, {1.5, 8}}, {1, false, {4294967296.0f, 8}}, {-2, false, {1.5, 7}}}},
        // A NaN frame changes nothing.
        {R"({"skew": {"value": [0, 10]}})",
         {{1, false, {10, 0}}, {std::numeric_limits<double>::quiet_NaN(), true, {10, 0}}}},
    };
    for (const Case& c : cases) {
        AnimateSkew s = makeSkew(c.json);
        expectSteps(s, c.steps, c.json);
    }
}

TEST(SkewAnimation, ChangeProtocolAndExactChanges) {
    AnimateSkew s = makeSkew(R"({"skew": {"value": [0, 1e-7]}, "skew_axis": {"value": [0, 0, 1]}})");
    EXPECT_TRUE(s.changed());
    EXPECT_TRUE(s.changed());
    s.readValue();
    EXPECT_FALSE(s.changed());
    s.prepareForFrame(0);
    EXPECT_FALSE(s.changed());
    // 1e-7 is a change for the float halves.
    s.prepareForFrame(1);
    EXPECT_TRUE(s.changed());
    EXPECT_EQ(s.readValue().x, 1e-7f);
    s.prepareForFrame(1);
    EXPECT_FALSE(s.changed());
    s.prepareForFrame(2);
    EXPECT_TRUE(s.changed());
    EXPECT_EQ(s.readValue().y, 1);

    AnimateSkew still = makeSkew(R"({"skew": {"value": []}})");
    EXPECT_TRUE(still.changed());
    still.readValue();
    still.prepareForFrame(3);
    EXPECT_FALSE(still.changed());
}

TEST(TrackingAnimation, Series) {
    const std::vector<Case> cases = {
        // Type 1 by default: half before, half after.
        {R"({"amount": {"index": 0, "value": [0, 10, 20]}})",
         {{1, false, {5, 5}}, {1.5, true, {7.5, 7.5}}, {9, false, {10, 10}}}},
        // The type is picked at the truncated frame, never blended.
        {R"({"amount": {"index": 0, "value": [0, 10, 20]}, "track_type": {"value": [2, 2, 3]}})",
         {{2, false, {0, 20}}, {1.5, true, {15, 0}}, {0, false, {0, 0}}, {0.5, true, {5, 0}}}},
        // Floating numbers in "amount" are skipped, 2.0 and 2.5 alike.
        {R"({"amount": {"value": [10, 20.5, 30]}})", {{0, false, {5, 5}}, {1, false, {15, 15}}}},
        {R"({"amount": {"value": [10.0]}})", {{0, false, {0, 0}}}},
        {R"({"amount": {"value": [2147483648, 4]}})", {{0, false, {2, 2}}}},
        // Without an amount: constant (0, 0).
        {R"({"track_type": {"value": [2, 3]}})", {{0, false, {0, 0}}, {1, false, {0, 0}}}},
        // A negative start index; the type series follows the same rule.
        {R"({"amount": {"index": -3, "value": [1, 2]}, "track_type": {"index": -3, "value": [2, 3]}})",
         {{-3, false, {1, 0}}, {-2, false, {0, 2}}, {0, false, {0, 2}}, {-4, false, {1, 0}}}},
        // "amount" or "track_type" that is not an object counts as absent.
        {R"({"amount": [1, 2]})", {{1, false, {0, 0}}}},
        {R"({"amount": {"value": [4, 8]}, "track_type": 3})", {{1, false, {4, 4}}}},
        // Only the first member of each name is read.
        {R"({"amount": {"value": [4]}, "amount": {"value": [6, 8]}})",
         {{0, false, {2, 2}}, {1, false, {2, 2}}}},
    };
    for (const Case& c : cases) {
        AnimateTracking t = makeTracking(c.json);
        expectSteps(t, c.steps, c.json);
    }
}

TEST(TrackingAnimation, OtherTypesKeepThePair) {
    AnimateTracking t =
        makeTracking(R"({"amount": {"value": [10, 20, 30, 40]}, "track_type": {"value": [3, 0, 4, 2]}})");
    expectSteps(t, {{0, false, {0, 10}}}, "start");
    // Type 0, then 4: the type changes and sets the flag, the pair stays.
    t.prepareForFrame(1);
    EXPECT_TRUE(t.changed());
    Vec2 v = t.readValue();
    EXPECT_EQ(v.x, 0);
    EXPECT_EQ(v.y, 10);
    t.prepareForFrame(2);
    EXPECT_TRUE(t.changed());
    v = t.readValue();
    EXPECT_EQ(v.x, 0);
    EXPECT_EQ(v.y, 10);
    expectSteps(t, {{3, false, {40, 0}}}, "type 2");

    // A type that is never 1, 2 or 3 leaves the pair unformed.
    AnimateTracking none = makeTracking(R"({"amount": {"value": [10, 20]}, "track_type": {"value": [0]}})");
    expectSteps(none, {{0, false, {0, 0}}, {1, false, {0, 0}}}, "type 0");
}

TEST(TrackingAnimation, TypeChangeAloneReformsThePair) {
    AnimateTracking t = makeTracking(R"({"amount": {"value": [8]}, "track_type": {"value": [1, 3]}})");
    Vec2 v = t.readValue();
    EXPECT_EQ(v.x, 4);
    EXPECT_EQ(v.y, 4);
    t.prepareForFloatFrame(1.25);
    EXPECT_TRUE(t.changed());
    v = t.readValue();
    EXPECT_EQ(v.x, 0);
    EXPECT_EQ(v.y, 8);
    t.prepareForFloatFrame(1.75);
    EXPECT_FALSE(t.changed());
    t.prepareForFloatFrame(std::numeric_limits<double>::quiet_NaN());
    EXPECT_FALSE(t.changed());
}

TEST(TrackingAnimation, ChangeProtocol) {
    AnimateTracking t = makeTracking(R"({"amount": {"value": [0, 10]}})");
    EXPECT_TRUE(t.changed());
    EXPECT_TRUE(t.changed());
    t.readValue();
    EXPECT_FALSE(t.changed());
    t.prepareForFrame(1);
    EXPECT_TRUE(t.changed());
    EXPECT_TRUE(t.changed());
    t.readValue();
    EXPECT_FALSE(t.changed());
    t.prepareForFrame(1);
    EXPECT_FALSE(t.changed());
}

}  // namespace
