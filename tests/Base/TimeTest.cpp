/*
 * Checks the time helpers from plain seconds up to the wall clock: conversion between seconds and
 * frames, comparisons with a tolerance, the TimeUnit type, local time and elapsed time. TimeUnit
 * pairs a time with a frame rate, and its frame follows from the two. Local time is compared with
 * the C library as reference. Tests that change the TZ variable run in a child process, so the
 * time zone of the test process stays as it was.
 */
#include <gtest/gtest.h>
#include <sys/time.h>

#include <cmath>
#include <cstdlib>

#include "Base/DnTime.h"
#include "Base/TimeDuration.h"
#include "Base/TimeUnit.h"
#include "Base/dntime.h"
#include "Base/localtime.h"
#include "support/TestUtil.h"

using namespace Orvanta::Core;

TEST(Seconds, FrameRounding) {
    // Frames are cut down, or raised when up is set, but a value very near a whole frame snaps to
    // it. 2.999 frames become 3 and 50.00025 stays 50 even with up, while 0.9975 falls to 0 and
    // 51.25 rises to 52.
    struct Case {
        double t, fps;
        bool up;
        long frame;
    } cases[] = {
        {1.0 / 3, 30, false, 10}, {2.999, 1, false, 3},    {2.0, 25, true, 50},
        {2.00001, 25, true, 50},  {2.05, 25, true, 52},    {0.0, 25, false, 0},
        {0.0399, 25, false, 0},   {0.03999999, 25, false, 1}, {-0.5, 10, false, -5},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DnSeconds2Frames(c.t, c.fps, c.up), c.frame) << c.t << " @" << c.fps << " up=" << c.up;
    }
    EXPECT_DOUBLE_EQ(DnSecondsFromFrames(50, 25), 2.0);
    EXPECT_DOUBLE_EQ(DnSecondsFromMilli(1500), 1.5);
    EXPECT_EQ(DnSeconds2Milli(1.0005), 1001);
    // Halves round away from zero: -1.5 milliseconds becomes -2, as 1000.5 became 1001.
    EXPECT_EQ(DnSeconds2Milli(-0.0015), -2);
}

TEST(Seconds, ToleranceComparisons) {
    // The tolerance is the float 1e-6 widened to double, which differs slightly from the double
    // literal 1e-6.
    EXPECT_EQ(kDnSecondsTolerance, static_cast<double>(1e-6f));
    EXPECT_TRUE(DnSecondsEqual(1.0, 1.0000005, true));
    EXPECT_FALSE(DnSecondsEqual(1.0, 1.0000005, false));
    // A difference exactly at the tolerance is not within it.
    EXPECT_FALSE(DnSecondsEqual(kDnSecondsTolerance, 0.0, true));
    // A number as third argument sets the tolerance itself, where a bool switches the default one
    // on or off.
    EXPECT_TRUE(DnSecondsEqual(1.0, 1.05, 0.1));
    EXPECT_FALSE(DnSecondsEqual(1.0, 1.1, 0.1 - 1e-12));

    // With the tolerance, nearly equal times count as equal, so the strict comparisons turn false
    // and the inclusive ones true.
    EXPECT_FALSE(DnSecondsGreaterThan(1.0000005, 1.0, true));
    EXPECT_TRUE(DnSecondsGreaterThan(1.0000005, 1.0, false));
    EXPECT_TRUE(DnSecondsGEqualThan(1.0, 1.0000005, true));
    EXPECT_FALSE(DnSecondsGEqualThan(1.0, 1.0000005, false));
    EXPECT_TRUE(DnSecondsGEqualThan(1.0, 1.0, false));
    EXPECT_TRUE(DnSecondsLEqualThan(1.0, 1.0, false));
    EXPECT_FALSE(DnSecondsLessThan(1.0, 1.0000005, true));
    EXPECT_TRUE(DnSecondsLessThan(1.0, 1.0000005, false));
    EXPECT_TRUE(DnSecondsLEqualThan(1.0000005, 1.0, true));

    EXPECT_EQ(DnSecondsCompare(1.0, 1.0 + 5e-7), 0);
    EXPECT_EQ(DnSecondsCompare(2.0, 1.0), 1);
    EXPECT_EQ(DnSecondsCompare(1.0, 2.0), -1);
    // A NaN is neither equal nor greater, and the comparison reports -1 for it.
    EXPECT_EQ(DnSecondsCompare(NAN, 1.0), -1);

    EXPECT_TRUE(DnSecondsIsZero(5e-7, true));
    EXPECT_FALSE(DnSecondsIsZero(5e-7, false));
    EXPECT_FALSE(DnSecondsIsValid(NAN));
    // Infinity counts as valid although NaN doesn't.
    EXPECT_TRUE(DnSecondsIsValid(INFINITY));
    EXPECT_TRUE(DnSecondsIsMax(1.7976931348623157e308));
    EXPECT_TRUE(DnSecondsIsMin(-1.7976931348623157e308));
    EXPECT_FALSE(DnSecondsIsMax(1e308));
}

TEST(Seconds, ClampAndModulo) {
    EXPECT_EQ(DnSecondsClamp(5, 0, 3), 3);
    EXPECT_EQ(DnSecondsClamp(-1, 0, 3), 0);
    // With the limits crossed, the upper one wins.
    EXPECT_EQ(DnSecondsClamp(1, 4, 3), 3);
    EXPECT_EQ(DnSecondsGetMax(1, 2), 2);
    EXPECT_EQ(DnSecondsGetMin(1, 2), 1);

    // With the flag set, negative times wrap into the range: -0.5 + 2 = 1.5. Results within the
    // tolerance of a multiple become exactly 0, so neither 1.9999999 nor a tiny remainder comes
    // back. Without it the sign is kept.
    EXPECT_DOUBLE_EQ(DnSecondsMod(-0.5, 2, true), 1.5);
    EXPECT_EQ(DnSecondsMod(1.9999999, 2, true), 0);
    EXPECT_EQ(DnSecondsMod(4.0000001, 2, true), 0);
    EXPECT_DOUBLE_EQ(DnSecondsMod(-0.5, 2, false), -0.5);
    EXPECT_DOUBLE_EQ(DnSecondsMod(5.5, 2, true), 1.5);
}

TEST(TimeUnitTest, ConstructionAndInvariant) {
    TimeUnit def;
    EXPECT_EQ(def.frame(), 0);
    EXPECT_EQ(def.fps(), 6000);
    EXPECT_EQ(def.seconds(), 0);

    // The type of the first argument picks the constructor: a long is a frame, a double is
    // seconds. Dropping the L or the decimal point could change the meaning.
    TimeUnit fromFrame(75L, 25.0);
    EXPECT_DOUBLE_EQ(fromFrame.seconds(), 3.0);
    TimeUnit fromSeconds(1.0 / 3, 30.0);
    EXPECT_EQ(fromSeconds.frame(), 10);

    // 1.999 seconds is 49.975 frames: 49 cut down, 50 rounded up. At 100 fps it is 199.9, hence
    // 199, and asking for that leaves the stored frame at 49.
    TimeUnit t(1.999, 25.0);
    EXPECT_EQ(t.frame(false), 49);
    EXPECT_EQ(t.frame(true), 50);
    EXPECT_EQ(t.convertFrameByFps(100), 199);
    EXPECT_EQ(t.frame(), 49);

    t.set(10, 50);
    EXPECT_DOUBLE_EQ(t.seconds(), 0.2);
    // setTime keeps the frame rate, so 0.5 seconds at 50 fps is frame 25.
    t.setTime(0.5);
    EXPECT_EQ(t.frame(), 25);
    EXPECT_EQ(t.fps(), 50);
}

TEST(TimeUnitTest, Arithmetic) {
    // The sum is formed in seconds and takes the left operand's rate: 1.5 * 25 = 37.5, cut to 37.
    TimeUnit sum = TimeUnit(1.0, 25) + TimeUnit(0.5, 30);
    EXPECT_EQ(sum.fps(), 25);
    EXPECT_DOUBLE_EQ(sum.seconds(), 1.5);
    EXPECT_EQ(sum.frame(), 37);

    TimeUnit diff = TimeUnit(0.5, 30) - TimeUnit(1.0, 25);
    EXPECT_EQ(diff.fps(), 30);
    EXPECT_DOUBLE_EQ(diff.seconds(), -0.5);
    EXPECT_EQ(diff.frame(), -15);

    TimeUnit acc;
    // The default rate of 6000 stays in force: 0.5 seconds adds 3000 frames, whatever the rate of
    // the right side.
    acc += TimeUnit(0.5, 30.0);
    EXPECT_EQ(acc.frame(), 3000);
    EXPECT_EQ(acc.fps(), 6000);
    acc -= TimeUnit(0.25, 30.0);
    EXPECT_EQ(acc.frame(), 1500);
}

TEST(TimeUnitTest, IsZero) {
    EXPECT_TRUE(TimeUnit(0, 30).isZero());
    // The frame decides, not the seconds: 0.0001 * 6000 = 0.6 is frame 0, so this non-zero time
    // counts as zero.
    TimeUnit tiny(0.0001, 6000.0);
    EXPECT_EQ(tiny.frame(), 0);
    EXPECT_TRUE(tiny.isZero());
    EXPECT_FALSE(TimeUnit(0.5, 30.0).isZero());
    // A frame rate of 0 makes the unit zero even with frame 5.
    EXPECT_TRUE(TimeUnit(5L, 0.0).isZero());
}

TEST(Clock, NolocksLocaltimeFixedCases) {
    struct tm out = {};
    // The arguments after the time are the seconds west of UTC and the daylight flag. The C struct
    // counts years from 1900 and months from 0; weekday 4 is Thursday.
    nolocks_localtime(&out, 0, 0, 0);
    EXPECT_EQ(out.tm_year, 70);
    EXPECT_EQ(out.tm_mon, 0);
    EXPECT_EQ(out.tm_mday, 1);
    EXPECT_EQ(out.tm_hour, 0);
    EXPECT_EQ(out.tm_wday, 4);
    EXPECT_EQ(out.tm_yday, 0);

    // 2000-02-29 00:00:00 UTC
    nolocks_localtime(&out, 951782400, 0, 0);
    EXPECT_EQ(out.tm_year, 100);
    EXPECT_EQ(out.tm_mon, 1);
    EXPECT_EQ(out.tm_mday, 29);
    // Days of the year count from 0: 31 in January plus 28 before the 29th of February make 59.
    EXPECT_EQ(out.tm_yday, 59);

    // 23:30 UTC one hour east is 00:30 of the next day; dst adds one hour.
    time_t lateEvening = 951782400 - 1800;
    nolocks_localtime(&out, lateEvening, -3600, 0);
    EXPECT_EQ(out.tm_mday, 29);
    EXPECT_EQ(out.tm_hour, 0);
    EXPECT_EQ(out.tm_min, 30);
    nolocks_localtime(&out, lateEvening, 0, 1);
    EXPECT_EQ(out.tm_hour, 0);
    EXPECT_EQ(out.tm_min, 30);
    EXPECT_EQ(out.tm_isdst, 1);
}

// Agrees with the C library over a sweep of instants, in two zones without
// daylight saving changes inside the sweep's seasons.
TEST(Clock, NolocksLocaltimeMatchesCLibrary) {
    // Kolkata and Adelaide have half-hour offsets, and New York and Adelaide switch to daylight
    // time in opposite halves of the year.
    for (const char* zone : {"UTC", "Asia/Kolkata", "America/New_York", "Australia/Adelaide"}) {
        auto result = TestUtil::runInChild([zone] {
            setenv("TZ", zone, 1);
            tzset();
            int mismatches = 0;
            // The odd step of 37 days and 3671 seconds shifts date and time of day on each pass,
            // up to the start of 2100.
            for (time_t t = 86400 * 365; t < 4102444800; t += 86400 * 37 + 3671) {
                struct tm ref;
                localtime_r(&t, &ref);
                struct tm mine = {};
                // The offset in force at that instant, as the cache would hold it.
                nolocks_localtime(&mine, t, -ref.tm_gmtoff + 3600L * (ref.tm_isdst > 0), ref.tm_isdst > 0);
                if (mine.tm_year != ref.tm_year || mine.tm_mon != ref.tm_mon || mine.tm_mday != ref.tm_mday ||
                    mine.tm_hour != ref.tm_hour || mine.tm_min != ref.tm_min || mine.tm_sec != ref.tm_sec ||
                    mine.tm_wday != ref.tm_wday || mine.tm_yday != ref.tm_yday) {
                    mismatches++;
                }
            }
            // An exit status keeps only 8 bits, so 256 mismatches would look like 0 without the
            // cap.
            return mismatches > 100 ? 100 : mismatches;
        });
        EXPECT_EQ(result.exitCode, 0) << zone;
    }
}

TEST(Clock, EngineTimeAndTimeText) {
    auto result = TestUtil::runInChild([] {
        setenv("TZ", "Asia/Kolkata", 1);
        updateEngineTime();
        // Kolkata is 5.5 hours east, or 19800 seconds, and the offset is negative towards the
        // east. Each failure returns its own code, which names the failed step.
        if (engineTime.timezoneOffset != -19800 || engineTime.daylight != 0) return 1;
        time_t now = time(nullptr);
        struct tm mine = {}, ref;
        dn_localtime_r(&now, &mine);
        localtime_r(&now, &ref);
        if (mine.tm_hour != ref.tm_hour || mine.tm_min != ref.tm_min || mine.tm_mday != ref.tm_mday) return 2;
        std::string text = getTime();
        if (!TestUtil::matchesRegex(text, R"([0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2},[0-9]{3})")) return 3;
        return 0;
    });
    EXPECT_EQ(result.exitCode, 0);
    // Read first, so the second reading can't be smaller unless the clock is set back; the two
    // functions must share unit and epoch.
    long before = TimeDuration::getMillNow();
    long now = getCurrentTime();
    EXPECT_LE(before, now);
    EXPECT_LT(now - before, 1000);
}

TEST(Clock, TimeDurationCounts) {
    TimeDuration d;
    // usleep waits at least the given 20000 microseconds, so both lower bounds hold from the
    // construction of d.
    usleep(20000);
    EXPECT_GE(d.getMillDuration(), 20);
    EXPECT_GE(d.getMicroDuration(), 20000);
    d.restart();
    EXPECT_LT(d.getMillDuration(), 20);
    // Two separate clock readings, brought to milliseconds, may differ a little; 5 is the
    // allowance.
    EXPECT_NEAR(static_cast<double>(TimeDuration::getMicroNow() / 1000), static_cast<double>(TimeDuration::getMillNow()), 5);
}
