/*
 * Checks how TimeRemapper maps playback time to source time in each of its modes: identity, frame
 * table, freezes and speed curve. Tables come from vectors, JSON documents or a sampled speed
 * curve, and the same queries (map2Seconds, getTable, getDuration, getStartFrame) then show the
 * result. Most tests use 25 fps, so one table entry covers 0.04 seconds. The rest cover deep
 * copies, resizing by setDuration and the refusal of curves that would need too many frames.
 */
#include <gtest/gtest.h>


#include <memory>

#include <rapidjson/document.h>

#include "Base/Path.h"
#include "Base/TimeRemapper.h"
#include "Template/TemplateLimits.h"
#include "support/TestUtil.h"

using namespace Orvanta::Core;

namespace {

// y = speed over x in [0, width], one straight segment.
Path* flatCurve(float speed, float width = 10) {
    // The path is allocated and the caller owns it; the tests hold it in a unique_ptr.
    return Path::line(Vec2(0, speed), Vec2(width, speed));
}

}  // namespace

TEST(TimeRemapperTest, ANewRemapperMapsTimeToItself) {
    TimeRemapper remapper(25);
    EXPECT_EQ(remapper.getRemapType(), TimeRemapper::RemapNone);
    EXPECT_DOUBLE_EQ(remapper.getFps(), 25);
    EXPECT_EQ(remapper.getSpeedCurve(), nullptr);
    for (double t : {-1.0, 0.0, 3.3}) {
        EXPECT_DOUBLE_EQ(remapper.map2Seconds(t), t);
    }
}

TEST(TimeRemapperTest, ATableInterpolatesBetweenFramesAndClampsAtItsEnds) {
    TimeRemapper remapper(25);
    std::vector<double> table{1.0, 1.4, 2.0};
    // The table starts at frame 10, which is 0.4 seconds. The duration counts these leading frames
    // too: 10 + 3 entries = 13 frames.
    remapper.updateAnimationData(table, 10);
    EXPECT_EQ(remapper.getRemapType(), TimeRemapper::RemapTable);
    EXPECT_DOUBLE_EQ(remapper.getDuration(), 13.0 / 25);
    struct Case {
        double t;
        double source;
    };
    // At 0.42 seconds the position is frame 10.5, halfway between 1.0 and 1.4, hence 1.2. Before
    // frame 10 the first entry would hold, and from frame 12 on the last one does.
    for (const Case& c : {Case{0.0, 1.0}, Case{0.4, 1.0}, Case{0.42, 1.2}, Case{0.44, 1.4}, Case{0.46, 1.7},
                          Case{0.5, 2.0}, Case{0.52, 2.0}, Case{0.6, 2.0}}) {
        EXPECT_NEAR(remapper.map2Seconds(c.t), c.source, 1e-9) << c.t;
    }
    // Source time 1.2 at 25 fps is frame 30.
    EXPECT_EQ(remapper.map2Frame(0.42), 30);

    // An empty table maps every time to itself.
    std::vector<double> none;
    remapper.updateAnimationData(none, 0);
    EXPECT_EQ(remapper.getRemapType(), TimeRemapper::RemapTable);
    EXPECT_DOUBLE_EQ(remapper.map2Seconds(1.5), 1.5);
}

TEST(TimeRemapperTest, FreezeKinds) {
    TimeRemapper remapper(25);
    remapper.freezeFrame(2);
    EXPECT_DOUBLE_EQ(remapper.map2Seconds(0), 2);
    EXPECT_DOUBLE_EQ(remapper.map2Seconds(9), 2);
    remapper.freezeBeginning(2);
    // A time within the tolerance of the freeze point is returned as it is. Times clearly before 2
    // become 2, and later ones pass through.
    EXPECT_DOUBLE_EQ(remapper.map2Seconds(1.9999995), 1.9999995);
    EXPECT_DOUBLE_EQ(remapper.map2Seconds(1), 2);
    EXPECT_DOUBLE_EQ(remapper.map2Seconds(3), 3);
    remapper.freezeEnd(2);
    // The mirror of freezeBeginning: times clearly after 2 are held at 2, earlier ones pass
    // through.
    EXPECT_DOUBLE_EQ(remapper.map2Seconds(2.0000005), 2.0000005);
    EXPECT_DOUBLE_EQ(remapper.map2Seconds(3), 2);
    EXPECT_DOUBLE_EQ(remapper.map2Seconds(1), 1);
}

TEST(TimeRemapperTest, RemapDocumentsWithoutALayer) {
    struct Case {
        const char* json;
        long start;
        std::vector<double> table;
    };
    // An index written as 5.0 is parsed as a double, not an integer, and leaves the start at 0. A
    // missing value list, or a document that isn't an object, gives an empty table.
    const Case cases[] = {
        {R"({"index": 5, "value": [0, 0.1, 0.2]})", 5, {0, 0.1, 0.2}},
        {R"({"index": 5.0, "value": [1, 2]})", 0, {1, 2}},
        {R"({"index": 3})", 3, {}},
        {R"({"value": [7]})", 0, {7}},
        {R"([1, 2])", 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        rapidjson::Document doc;
        doc.Parse(c.json);
        TimeRemapper remapper(25);
        // Freezing first shows that even a document without usable content replaces the earlier
        // mode.
        remapper.freezeFrame(4);
        remapper.updateAnimationData(doc, nullptr);
        EXPECT_EQ(remapper.getRemapType(), TimeRemapper::RemapTable);
        EXPECT_EQ(remapper.getStartFrame(), c.start);
        EXPECT_EQ(remapper.getTable(), c.table);
        // The start frame adds to the length: index 5 with three values lasts 8 / 25 = 0.32
        // seconds.
        EXPECT_DOUBLE_EQ(remapper.getDuration(), (c.table.size() + c.start) / 25.0);
    }
}

TEST(TimeRemapperTest, AFlatSpeedCurvePlaysAtItsSpeed) {
    std::unique_ptr<Path> curve(flatCurve(1));
    EXPECT_NEAR(TimeRemapper::MapDurationWithStretchCurve(curve.get(), 1.0, 2.0, 25), 2.0, 1e-9);
    EXPECT_NEAR(TimeRemapper::MapDurationWithStretchCurve(curve.get(), 2.0, 25), 2.0, 1e-9);

    TimeRemapper remapper(25);
    // Two seconds at 25 fps make 50 entries. The offset 0.5 is both the first source time and the
    // start position, 12.5 frames cut to 12. The duration stays 2.0 and doesn't include the
    // offset, unlike that of a plain table.
    remapper.updateTimeStretchCurve(*curve, 1.0, 2.0, 0.5, 100.0);
    EXPECT_EQ(remapper.getRemapType(), TimeRemapper::RemapSpeedCurve);
    ASSERT_NE(remapper.getSpeedCurve(), nullptr);
    // The remapper keeps its own copy of the curve, so the caller's path remains the caller's to
    // free.
    EXPECT_NE(remapper.getSpeedCurve(), curve.get());
    EXPECT_DOUBLE_EQ(remapper.getDuration(), 2.0);
    EXPECT_EQ(remapper.getStartFrame(), 12);
    ASSERT_EQ(remapper.getTable().size(), 50u);
    for (size_t i = 0; i < 50; ++i) {
        EXPECT_NEAR(remapper.getTable()[i], 0.5 + 0.04 * static_cast<double>(i), 1e-6) << i;
    }

    TimeRemapper plain(25);
    plain.updateTimeStretchCurve(*curve, 2.0);
    ASSERT_EQ(plain.getTable().size(), 50u);
    EXPECT_EQ(plain.getStartFrame(), 0);
    // Entry 49 is 49 * 0.04 = 1.96, one frame short of the full two seconds.
    EXPECT_NEAR(plain.getTable()[49], 1.96, 1e-6);

    // The table ends at the source's length.
    TimeRemapper limited(25);
    // Starting at 0.5 and adding 0.04 per frame, the times would pass 1.0 after entry 12; the
    // source length given last holds them there.
    limited.updateTimeStretchCurve(*curve, 1.0, 2.0, 0.5, 1.0);
    EXPECT_DOUBLE_EQ(limited.getTable().back(), 1.0);

    // A curve without segments changes nothing.
    Path empty;
    limited.updateTimeStretchCurve(empty, 1.0, 2.0, 0.0, 9.0);
    EXPECT_DOUBLE_EQ(limited.getTable().back(), 1.0);
}

TEST(TimeRemapperTest, TheRatioScalesFastSpeedsTowardsOne) {
    std::unique_ptr<Path> fast(flatCurve(2));
    std::unique_ptr<Path> slow(flatCurve(0.5f));
    // Speed 2 at ratio 0.5 plays as 1.5; speeds up to 1 are kept.
    EXPECT_NEAR(TimeRemapper::MapDurationWithStretchCurve(fast.get(), 0.5, 3.0, 25), 2.0, 1e-9);
    EXPECT_NEAR(TimeRemapper::MapDurationWithStretchCurve(fast.get(), 1.0, 3.0, 25), 1.5, 1e-9);
    // At speed 0.5 one source second takes two seconds to play. The ratio 0.5 has no effect
    // because the speed is below 1.
    EXPECT_NEAR(TimeRemapper::MapDurationWithStretchCurve(slow.get(), 0.5, 1.0, 25), 2.0, 1e-9);

    TimeRemapper remapper(25);
    // Three source seconds at the effective speed 1.5 take 2 seconds, which is 50 frames, and each
    // frame advances the source by 1.5 / 25 = 0.06.
    remapper.updateTimeStretchCurve(*fast, 0.5, 3.0, 0.0, 100.0);
    ASSERT_EQ(remapper.getTable().size(), 50u);
    for (size_t i = 0; i < 50; ++i) {
        EXPECT_NEAR(remapper.getTable()[i], 0.06 * static_cast<double>(i), 1e-6) << i;
    }
}

TEST(TimeRemapperTest, SamplesACurvedSpeedCurve) {
    // A cubic from speed 1 to speed 3, sampled inside its width.
    std::unique_ptr<Path> curve(Path::bezier(Vec2(0, 1), Vec2(1, 1), Vec2(2, 3), Vec2(3, 3)));
    std::vector<float> samples = TimeRemapper::computeYForPath(curve.get(), 30);
    ASSERT_EQ(samples.size(), 30u);
    EXPECT_NEAR(samples.front(), 1, 1e-3f);
    for (size_t i = 1; i < samples.size(); ++i) {
        // The speed rises along the whole curve, so samples may not fall; the small allowance
        // covers float rounding.
        EXPECT_GE(samples[i], samples[i - 1] - 1e-4f) << i;
    }
    EXPECT_GT(samples.back(), 2.8f);
    EXPECT_LE(samples.back(), 3.0f + 1e-4f);
    EXPECT_TRUE(TimeRemapper::computeYForPath(curve.get(), 0).empty());
    EXPECT_TRUE(TimeRemapper::computeYForPath(nullptr, 5).empty());
}

TEST(TimeRemapperTest, CopiesAreDeep) {
    std::unique_ptr<Path> curve(flatCurve(1));
    TimeRemapper withCurve(25);
    withCurve.updateTimeStretchCurve(*curve, 2.0);
    TimeRemapper copy(withCurve);
    ASSERT_NE(copy.getSpeedCurve(), nullptr);
    // Equal pointers would mean that both remappers refer to one curve, so the copy must have its
    // own.
    EXPECT_NE(copy.getSpeedCurve(), withCurve.getSpeedCurve());
    EXPECT_EQ(copy.getTable(), withCurve.getTable());

    TimeRemapper plain(30);
    // Assignment from a remapper without a curve must also drop the old curve and table, not just
    // take over the frame rate.
    copy = plain;
    EXPECT_EQ(copy.getSpeedCurve(), nullptr);
    EXPECT_DOUBLE_EQ(copy.getFps(), 30);
    EXPECT_TRUE(copy.getTable().empty());
    copy = copy;
    EXPECT_DOUBLE_EQ(copy.getFps(), 30);
}

TEST(TimeRemapperTest, SetDurationFitsTheTable) {
    TimeRemapper remapper(25);
    std::vector<double> table{0.0, 0.5, 1.0};
    remapper.updateAnimationData(table, 2);
    // The duration covers the start offset: 0.24 seconds is 6 frames, less 2 leading ones leaves 4
    // entries, and the last value is repeated to fill them.
    remapper.setDuration(0.24);
    EXPECT_EQ(remapper.getTable(), (std::vector<double>{0.0, 0.5, 1.0, 1.0}));
    // Three frames less the 2 leading ones leave a single entry.
    remapper.setDuration(0.12);
    EXPECT_EQ(remapper.getTable(), (std::vector<double>{0.0}));
    EXPECT_EQ(remapper.getStartFrame(), 2);
    // One frame is shorter than the offset itself, so the start moves to 0 and one entry stays.
    remapper.setDuration(0.04);
    EXPECT_EQ(remapper.getTable(), (std::vector<double>{0.0}));
    EXPECT_EQ(remapper.getStartFrame(), 0);

    std::unique_ptr<Path> curve(flatCurve(1));
    TimeRemapper speed(25);
    speed.updateTimeStretchCurve(*curve, 2.0);
    // With a speed curve the length follows from the curve, so setDuration leaves table and
    // duration alone.
    speed.setDuration(5.0);
    EXPECT_EQ(speed.getTable().size(), 50u);
    EXPECT_DOUBLE_EQ(speed.getDuration(), 2.0);
    ASSERT_NE(speed.getSpeedCurve(), nullptr);
}

// A speed curve over 2^32 seconds (in a document read from outside) holds no
// table of its frames: it is refused at once, within a 1 GB address space,
// and time maps to itself. The frame limit itself is still sampled.
TEST(TimeRemapperTest, SpeedCurvesLongerThanTheFrameLimitAreRefused) {
    std::unique_ptr<Path> curve(flatCurve(1));
    TestUtil::ChildResult result = TestUtil::runInChild(
        [&] {
            if (!TestUtil::limitAddressSpace(1000000ull * 1024)) {
                return 10;
            }
            // At 25 fps this is about 107 billion frames, or some 859 GB of doubles, far beyond
            // the limit set above.
            const double duration = 4294967296.0;
            int code = 0;
            // Each failed check sets its own bit, so one exit code can report several: 5 means
            // checks 1 and 4.
            if (!TimeRemapper::computeYForPath(curve.get(), TemplateLimits::kMaxFrames + 1).empty())
                code |= 1;
            if (TimeRemapper::MapDurationWithStretchCurve(curve.get(), 1.0, duration, 25) != 0)
                code |= 2;
            if (TimeRemapper::MapDurationWithStretchCurve(curve.get(), duration, 25) != 0)
                code |= 4;
            TimeRemapper withRatio(25);
            withRatio.updateTimeStretchCurve(*curve, 1.0, duration, 0.0, duration);
            TimeRemapper plain(25);
            plain.updateTimeStretchCurve(*curve, duration);
            if (!withRatio.getTable().empty() || !plain.getTable().empty())
                code |= 8;
            if (withRatio.map2Seconds(7.5) != 7.5 || plain.map2Seconds(7.5) != 7.5)
                code |= 16;
            // The limit is inclusive: kMaxFrames samples are produced, while one more was refused
            // above.
            if (TimeRemapper::computeYForPath(curve.get(), TemplateLimits::kMaxFrames).size() !=
                static_cast<size_t>(TemplateLimits::kMaxFrames)) {
                code |= 32;
            }
            // Writes out text still buffered in stdout before the lambda returns, as the parent
            // searches the captured output for the refusal message.
            fflush(stdout);
            return code;
        },
        120);
    // A child killed by a signal has no exit code of its own, so this is checked before the code
    // is read.
    EXPECT_TRUE(result.exited) << "signal " << result.signal;
    EXPECT_EQ(result.exitCode, 0) << result.out.substr(0, 2000);
    EXPECT_NE(result.out.find("Speed curve of"), std::string::npos) << result.out.substr(0, 2000);
}
