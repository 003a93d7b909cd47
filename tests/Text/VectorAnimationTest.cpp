// The properties with one baked series of Vec2: position, anchor, scale and
// line spacing.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "Text/AnimateAnchor.h"
#include "Text/AnimateLineSpace.h"
#include "Text/AnimatePosition.h"
#include "Text/AnimateScale.h"
#include "Text/AnimationTestUtil.h"

using AnimationTestUtil::expectSteps;
using Step = AnimationTestUtil::Step<Orvanta::Core::Vec2>;
using AnimationTestUtil::make;
using Orvanta::Core::AnimateAnchor;
using Orvanta::Core::AnimateLineSpace;
using Orvanta::Core::AnimatePosition;
using Orvanta::Core::AnimateScale;
using Orvanta::Core::Vec2;

namespace {

// "index" gives the frame of the first value, so these three values belong to frames 10, 11 and
// 12.
const char* const kPosition = R"({"index": 10, "value": [[0, 0], [10, 20], [20, 40]]})";

// The flag marks the steps that take a fractional frame. Frame 10.25 lies a quarter of the way
// from (0, 0) to (10, 20) and gives (2.5, 5); 11.5 lies halfway from (10, 20) to (20, 40) and
// gives (15, 30). Frames before 10 hold the first value and frames after 12 the last, even where
// the number is far too large for an integer frame.
const std::vector<Step> kPositionSteps = {
    {9, false, {0, 0}},     {10, false, {0, 0}},     {11, false, {10, 20}},  {12, false, {20, 40}},
    {13, false, {20, 40}},  {10.25, true, {2.5, 5}}, {11.5, true, {15, 30}}, {9.99, true, {0, 0}},
    {12.0, true, {20, 40}}, {12.75, true, {20, 40}}, {-1e12, true, {0, 0}},  {1e12, true, {20, 40}},
    {-1e300, true, {0, 0}}, {1e300, true, {20, 40}}, {-5e9, false, {0, 0}},  {5e9, false, {20, 40}},
};

TEST(VectorAnimation, PositionPicksWholeAndBlendsFractionalFrames) {
    auto p = make<AnimatePosition>(kPosition);
    expectSteps(p, kPositionSteps, "position");
}

// Sharing the position steps pins down that these two take the numbers as they are, without the
// percent scaling that scale applies.
TEST(VectorAnimation, AnchorAndLineSpacingFollowTheSameSeries) {
    auto anchor = make<AnimateAnchor>(kPosition);
    expectSteps(anchor, kPositionSteps, "anchor");
    auto lines = make<AnimateLineSpace>(kPosition);
    expectSteps(lines, kPositionSteps, "line spacing");
}

TEST(VectorAnimation, FractionalFramesBetweenMinusOneAndZeroExtrapolate) {
    // i = 0 and t = -0.5.
    auto p = make<AnimatePosition>(R"({"value": [[0, 0], [10, 10]]})");
    // The blend does not clamp t, so the result leaves the range of the series: 0 + (10 - 0) *
    // -0.5 = -5. Frame -1.5 truncates to -1, which lies before the first value, and holds (0, 0)
    // instead.
    expectSteps(p, {{-0.5, true, {-5, -5}}, {-1.5, true, {0, 0}}}, "position");
}

TEST(VectorAnimation, ScaleIsReadInPercent) {
    auto s = make<AnimateScale>(R"({"value": [[100, 50], [200, 100]]})");
    // 100 percent reads as 1, so [100, 50] becomes (1, 0.5). Frame 0.5 is the midpoint of (1, 0.5)
    // and (2, 1).
    expectSteps(s, {{0, false, {1, 0.5}}, {1, false, {2, 1}}, {0.5, true, {1.5, 0.75}}}, "scale");
}

TEST(VectorAnimation, LineSpacingBlendsAndHolds) {
    auto p = make<AnimateLineSpace>(R"({"value": [[0, 0], [4, 10]]})");
    expectSteps(p, {{0.5, true, {2, 5}}, {7, false, {4, 10}}}, "line spacing");
}

// The value of frame 11 is read first, which clears its pending change; changed() then reflects
// the NaN call alone, and the value must still be the one of frame 11.
TEST(VectorAnimation, NaNFrameChangesNothing) {
    auto p = make<AnimatePosition>(kPosition);
    p.prepareForFrame(11);
    p.readValue();
    p.prepareForFloatFrame(std::numeric_limits<double>::quiet_NaN());
    EXPECT_FALSE(p.changed());
    Vec2 v = p.readValue();
    EXPECT_EQ(v.x, 10);
    EXPECT_EQ(v.y, 20);
}

// Series read from one JSON text: the values at frames 0, 1, 2, ... and
// whether frames move the property.
struct SeriesCase {
    const char* json;
    // Entry f is the value expected at whole frame f.
    std::vector<Vec2> values;
};

TEST(VectorAnimation, ParseRules) {
    const std::vector<SeriesCase> cases = {
        // One working vector per array: a short element keeps the rest.
        {R"({"value": [[1, 2], [5], [], [7, 8, 9]]})", {{1, 2}, {5, 2}, {5, 2}, {7, 8}}},
        // Elements that are not arrays and entries that are not numbers are skipped.
        {R"({"value": [[1, 2], 7, "x", {"a": 1}, ["a", 5], [6, null]]})", {{1, 2}, {1, 5}, {6, 5}}},
        // Every number width.
        {R"({"value": [[1e3, -2.5], [4294967296, -9007199254740993], [18446744073709551615, 0]]})",
         {{1000, -2.5f}, {4294967296.0f, -9007199254740992.0f}, {18446744073709551615.0f, 0}}},
        // A second "value" appends; its working vector starts again at (0, 0).
        {R"({"value": [[1, 1]], "value": [[2]]})", {{1, 1}, {2, 0}}},
        // A "value" that is not an array is ignored.
        {R"({"value": {"0": [1, 1]}, "value": [[3, 3], [4, 4]]})", {{3, 3}, {4, 4}}},
        // "index" takes only 32-bit integers; the last one wins.
        {R"({"index": 2.0, "value": [[0, 0], [1, 1]]})", {{0, 0}, {1, 1}}},
        {R"({"index": "2", "value": [[0, 0], [1, 1]]})", {{0, 0}, {1, 1}}},
        {R"({"index": 3000000000, "value": [[0, 0], [1, 1]]})", {{0, 0}, {1, 1}}},
        {R"({"index": 7, "value": [[0, 0], [1, 1]], "index": 1})", {{0, 0}, {0, 0}, {1, 1}}},
        {R"({"Index": 1, "value ": [[9, 9]], "value": [[0, 0], [1, 1]]})", {{0, 0}, {1, 1}}},
    };
    // Series whose "index" is rejected start at frame 0, so frame 1 already shows their second
    // value. Where the last "index" is 1, frame 0 comes before the series and holds the first
    // value, which is why that case lists (0, 0) twice.
    for (const SeriesCase& c : cases) {
        auto p = make<AnimatePosition>(c.json);
        for (size_t f = 0; f < c.values.size(); ++f) {
            p.prepareForFrame(static_cast<long>(f));
            Vec2 v = p.readValue();
            // The comparison is exact: large integers must arrive as the float nearest to them,
            // such as -9007199254740992 for -9007199254740993.
            EXPECT_EQ(v.x, c.values[f].x) << c.json << " frame " << f;
            EXPECT_EQ(v.y, c.values[f].y) << c.json << " frame " << f;
        }
    }
}

TEST(VectorAnimation, NegativeStartIndex) {
    // Negative fractional frames truncate toward zero too: -4.5 blends
    // frames -4 and -3 with t = -0.5.
    auto p = make<AnimatePosition>(R"({"index": -5, "value": [[0, 0], [1, 1], [2, 2]]})");
    // The values sit at frames -5, -4 and -3. Frame -4.5 gives 1 + (2 - 1) * -0.5 = 0.5, and -5.5
    // truncates to -5 and gives 0 + (1 - 0) * -0.5 = -0.5. Frame -6.5 truncates to -6, before the
    // series, and -3.5 to -3, the last value, so neither of them blends.
    expectSteps(p,
                {{-5, false, {0, 0}},
                 {-4, false, {1, 1}},
                 {-6, false, {0, 0}},
                 {-2, false, {2, 2}},
                 {-4.5, true, {0.5, 0.5}},
                 {-5.5, true, {-0.5, -0.5}},
                 {-6.5, true, {0, 0}},
                 {-3.5, true, {2, 2}}},
                "position");
}

TEST(VectorAnimation, StartNearTheEndOfTheFrameRange) {
    // The last value stands for frame 2^31, beyond the 32-bit frames.
    auto p = make<AnimatePosition>(R"({"index": 2147483647, "value": [[0, 0], [10, 10]]})");
    // A double holds this limit, the next integer and the halves around it exactly, so the sums
    // below do not round.
    const double max = std::numeric_limits<int32_t>::max();
    // Frame max + 0.5 blends towards the value at 2^31, while max - 0.5 truncates to max - 1 and
    // holds the first value. The fractional frame 1e300 is expected to give the first value too,
    // although the whole frame 9e18 gives the last.
    expectSteps(p,
                {{max, false, {0, 0}},
                 {max + 1, false, {10, 10}},
                 {max - 1, false, {0, 0}},
                 {max + 0.5, true, {5, 5}},
                 {max - 0.5, true, {0, 0}},
                 {1e300, true, {0, 0}},
                 {9e18, false, {10, 10}}},
                "position");
}

// A new property reports a change until its first read, even with no values to move between.
// Asking twice shows that changed() does not clear the report itself.
TEST(VectorAnimation, WithoutValuesTheValueIsZero) {
    for (const char* json : {"{}", R"({"index": 3})", R"({"value": []})", R"({"value": [7, "x"]})"}) {
        // Scale without values reads as 0, not as 1 for 100 percent.
        auto s = make<AnimateScale>(json);
        EXPECT_TRUE(s.changed()) << json;
        EXPECT_TRUE(s.changed()) << json;
        for (double f : {-3.0, 0.0, 0.5, 1.0, 10.0}) {
            s.prepareForFloatFrame(f);
            s.prepareForFrame(static_cast<long>(f));
        }
        // Preparing frames must not clear the first report either; only the read below does.
        EXPECT_TRUE(s.changed()) << json;
        Vec2 v = s.readValue();
        EXPECT_EQ(v.x, 0) << json;
        EXPECT_EQ(v.y, 0) << json;
        s.prepareForFrame(1);
        s.prepareForFloatFrame(0.5);
        EXPECT_FALSE(s.changed()) << json;
    }
}

// The top level has to be an object: a bare array of pairs is not taken for a series, nor is the
// string "value" for a key.
TEST(VectorAnimation, NonObjectValueMakesAnEmptyProperty) {
    for (const char* json : {"[[1, 2], [3, 4]]", "5", "null", "\"value\""}) {
        auto p = make<AnimatePosition>(json);
        Vec2 v = p.readValue();
        EXPECT_EQ(v.x, 0) << json;
        EXPECT_EQ(v.y, 0) << json;
        p.prepareForFrame(1);
        EXPECT_FALSE(p.changed()) << json;
    }
}

// The first report is cleared by the read, and after that no frame before, at or after the value's
// own frame may raise another.
TEST(VectorAnimation, OneValueNeverMoves) {
    auto p = make<AnimatePosition>(R"({"index": 4, "value": [[3, 4]]})");
    EXPECT_TRUE(p.changed());
    Vec2 v = p.readValue();
    EXPECT_EQ(v.x, 3);
    EXPECT_EQ(v.y, 4);
    EXPECT_FALSE(p.changed());
    for (double f : {-10.0, 4.0, 4.5, 100.0}) {
        p.prepareForFrame(static_cast<long>(f));
        p.prepareForFloatFrame(f);
        EXPECT_FALSE(p.changed()) << f;
    }
}

// Differences of 0.000001 are dropped and differences of 0.001 count, on either axis and in either
// direction.
TEST(VectorAnimation, MovesWithinTheToleranceAreIgnored) {
    struct Case {
        const char* json;
        bool moves;
        Vec2 afterFrame1;
    };
    const std::vector<Case> cases = {
        {R"({"value": [[0, 0], [0.000001, -0.000001]]})", false, {0, 0}},
        {R"({"value": [[1, 1], [1.000001, 1]]})", false, {1, 1}},
        {R"({"value": [[0, 0], [0.001, 0]]})", true, {0.001f, 0}},
        {R"({"value": [[0, 0], [0, -0.001]]})", true, {0, -0.001f}},
    };
    for (const Case& c : cases) {
        auto p = make<AnimatePosition>(c.json);
        // This clears the first report, so that changed() below speaks of the move to frame 1
        // alone.
        p.readValue();
        p.prepareForFrame(1);
        EXPECT_EQ(p.changed(), c.moves) << c.json;
        // An ignored move leaves the old value exactly as it was; it does not creep towards the
        // new one.
        Vec2 v = p.readValue();
        EXPECT_EQ(v.x, c.afterFrame1.x) << c.json;
        EXPECT_EQ(v.y, c.afterFrame1.y) << c.json;
        // A blend within the tolerance keeps the old value as well.
        p.prepareForFrame(0);
        p.readValue();
        // Halfway the distance is 0.0005 in the moving cases, which must still count as a move, so
        // the tolerance has to lie below that.
        p.prepareForFloatFrame(0.5);
        EXPECT_EQ(p.changed(), c.moves) << c.json;
    }
}

// A change is reported from construction or a move until readValue(), however often changed() is
// asked in between.
TEST(VectorAnimation, ChangeProtocol) {
    auto p = make<AnimatePosition>(kPosition);
    EXPECT_TRUE(p.changed());
    EXPECT_TRUE(p.changed());
    p.readValue();
    EXPECT_FALSE(p.changed());
    p.prepareForFrame(11);
    EXPECT_TRUE(p.changed());
    EXPECT_TRUE(p.changed());
    Vec2 v = p.readValue();
    EXPECT_EQ(v.x, 10);
    EXPECT_FALSE(p.changed());
    p.prepareForFrame(11);
    EXPECT_FALSE(p.changed());
    // Frame 11.0 takes the fractional path but lands on the value already read, so it is no
    // change.
    p.prepareForFloatFrame(11.0);
    EXPECT_FALSE(p.changed());
    // A move that is not read yet stays reported through frames that do not move.
    p.prepareForFrame(12);
    // Frame 13 holds the same (20, 40) as frame 12. It brings no move of its own and must not wipe
    // out the report of the unread one.
    p.prepareForFrame(13);
    EXPECT_TRUE(p.changed());
}

}  // namespace
