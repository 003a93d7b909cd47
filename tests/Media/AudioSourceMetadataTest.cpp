/*
 * Compares the metadata read from audio files with what ffprobe reports for the same files, and
 * checks what is left when a file has no audio. The first test builds an AudioSourceMetadata per
 * fixture and matches its fields one by one. The second works in a child process, whose exit code
 * carries the field checks and whose output carries the warning.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "Log/corelog.h"
#include "Media/AudioSourceMetadata.h"
#include "MediaTestHelpers.h"
#include "ProviderFixtures.h"
#include "support/TestUtil.h"

extern "C" {
#include <libavutil/samplefmt.h>
}

using namespace Orvanta::Core;
using ProviderTest::fixture;

TEST(AudioSourceMetadata, MatchesFFprobe) {
    for (const char* name : {"tone.wav", "tone.m4a"}) {
        SCOPED_TRACE(name);
        const std::string& path = fixture(name);
        auto stream = MediaTest::probeStream(path, "a:0");
        auto format = MediaTest::probeFormat(path);
        AudioSourceMetadata meta(path.c_str());
        ASSERT_TRUE(meta.hasAudio());
        EXPECT_EQ(meta.path, path);
        EXPECT_EQ(meta.sampleRate, std::atoi(stream["sample_rate"].c_str()));
        EXPECT_EQ(meta.channelCount, std::atoi(stream["channels"].c_str()));
        EXPECT_EQ(meta.bitRate, std::atoi(stream["bit_rate"].c_str()));
        EXPECT_EQ(meta.sampleSize, av_get_bytes_per_sample(av_get_sample_fmt(stream["sample_fmt"].c_str())));
        // A negative start time, as encoder delay can cause, counts as zero. With a start of -0.02
        // s the duration would otherwise come out 20 ms too long.
        double start = std::max(0.0, MediaTest::toDouble(format["start_time"]));
        double durationMs = (MediaTest::toDouble(format["duration"]) - start) * 1000;
        // The metadata holds whole milliseconds, so rounding has to be allowed for.
        EXPECT_NEAR(static_cast<double>(meta.durationMs), durationMs, 1.5);
        EXPECT_EQ(meta.duration(), meta.durationMs);
        EXPECT_FLOAT_EQ(meta.durationInSeconds(), static_cast<float>(meta.durationMs) / 1000.0f);
    }
    EXPECT_EQ(AudioSourceMetadata(fixture("tone.wav").c_str()).durationMs, 1500);
    // AAC frames hold 1024 samples.
    EXPECT_EQ(AudioSourceMetadata(fixture("tone.m4a").c_str()).frameSize, 1024);
}

TEST(AudioSourceMetadata, FilesWithoutAudioWarn) {
    TestUtil::TempDir dir;
    for (const std::string& path : {fixture("a.mp4"), dir.file("missing.wav")}) {
        SCOPED_TRACE(path);
        TestUtil::ChildResult child = TestUtil::runInChild(
            [&] {
                // The level is set inside the child, so the logger of the test process keeps its
                // own.
                setLoggerLevel(1);
                AudioSourceMetadata meta(path.c_str());
                bool empty = !meta.hasAudio() && meta.durationMs == 0 && meta.duration() == 0 &&
                             meta.durationInSeconds() == 0 && meta.path.empty() && meta.sampleRate == 0 &&
                             meta.channelCount == 0 && meta.bitRate == 0 && meta.frameSize == 0 &&
                             meta.sampleSize == 0;
                // The child's memory is lost when it ends, so the result travels back as the exit
                // code.
                return empty ? 0 : 1;
            },
            60);
        EXPECT_TRUE(child.exited) << child.err;
        EXPECT_EQ(child.exitCode, 0);
        int warned = 0;
        for (const std::string& line : TestUtil::splitLines(child.out)) {
            // The path goes into the pattern unescaped, so its dots match any character. Spaces
            // may follow it on the line.
            warned += TestUtil::matchesRegex(line, ".*\\[WARNING\\].* : invalid music file " + path + " *");
        }
        EXPECT_EQ(warned, 1) << child.out;
    }
}
