/*
 * Checks the audio readers against outside references: ffmpeg's own decode, ffprobe's packet
 * counts, and generated ramps whose values reveal their position. The tests begin with
 * AudioFFmpegReader, its decoding, length and open failures, then cover the generic read() rules,
 * and end with the two readers that build on others, one showing a window of a source and one
 * joining files. Expected values are mostly exact, so an offset of a single sample is noticed.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>

#include "Audio/AudioBuffer.h"
#include "Audio/AudioFFmpegReader.h"
#include "Audio/AudioSequenceReader.h"
#include "Audio/AudioSubsectionReader.h"
#include "Media/LocalMediaInput.h"
#include "AudioFixtures.h"
#include "support/TestUtil.h"

using namespace Orvanta::Audio;
using AudioFixtures::Decoded;

namespace {

// The channels differ in frequency and level, so swapped or doubled channels cannot pass.
const std::vector<std::string> kStereoTone = {"0.5*sin(2*PI*440*t)", "0.4*sin(2*PI*660*t)"};

// Reads a whole reader sequentially in blocks of blockSize.
AudioBuffer<float> readAll(AudioReader& reader, int64_t frames, int blockSize) {
    AudioBuffer<float> all(2, static_cast<int32_t>(frames));
    AudioBuffer<float> block(2, blockSize);
    for (int64_t position = 0; position < frames; position += blockSize) {
        // The last block may be shorter: 44100 frames in blocks of 1000 end with 100. Reading past
        // that would also make copyFrom overrun the result.
        const int n = static_cast<int>(std::min<int64_t>(blockSize, frames - position));
        reader.read(&block, 0, n, position, true, true);
        for (int c = 0; c < 2; ++c) {
            all.copyFrom(c, static_cast<int32_t>(position), block, c, 0, n);
        }
    }
    return all;
}

}  // namespace

// The reader's samples equal those of the ffmpeg command's decode. An AAC
// decoder's frame at time 0 is dropped, so the AAC reader starts one frame
// (1024 samples) into the command's output.
TEST(AudioFFmpegReader, MatchesFfmpegDecodes) {
    TestUtil::TempDir dir("audio-reader");
    struct Case {
        const char* name;
        std::vector<std::string> codec;
        int64_t skip;
        float tolerance;
    } cases[] = {
        {"tone.wav", {"-c:a", "pcm_s16le"}, 0, 0.0f},
        {"tone.mp3", {"-c:a", "libmp3lame", "-b:a", "128k"}, 0, 0.0f},
        {"tone.aac", {"-c:a", "aac", "-b:a", "128k", "-f", "adts"}, 1024, 0.0f},
        {"tone.m4a", {"-c:a", "aac", "-b:a", "128k"}, 1024, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.file(c.name);
        ASSERT_TRUE(AudioFixtures::makeTone(path, kStereoTone, 44100, 1.0, c.codec));
        Decoded reference = AudioFixtures::decodeWithFfmpeg(path, 2);
        // decodeWithFfmpeg returns no frames on failure; without this check the comparison loop
        // would run zero times and pass.
        ASSERT_GT(reference.frames(), 40000);

        AudioFFmpegReader reader(path.c_str());
        ASSERT_TRUE(reader.valid());
        EXPECT_EQ(reader.sampleRate(), 44100.0);
        EXPECT_EQ(reader.channelCount(), 2);
        // The reader's frame i is the reference's frame i + skip, so the comparison has to stop
        // skip frames earlier.
        const int64_t frames = reference.frames() - c.skip;
        AudioBuffer<float> all = readAll(reader, frames, 1000);
        int64_t mismatches = 0;
        for (int64_t i = 0; i < frames; ++i) {
            for (int ch = 0; ch < 2; ++ch) {
                if (std::fabs(all.getReadPointer(ch)[i] - reference.at(i + c.skip, ch)) > c.tolerance) {
                    // Every mismatch is counted but just the first three are printed, which keeps
                    // a shifted decode from flooding the log.
                    if (mismatches++ < 3) {
                        ADD_FAILURE() << "frame " << i << " channel " << ch << ": "
                                      << all.getReadPointer(ch)[i] << " vs " << reference.at(i + c.skip, ch);
                    }
                }
            }
        }
        EXPECT_EQ(mismatches, 0);
    }
}

// Frames decoded whole may be longer than the stream's frame size; the
// reader's block grows with them.
TEST(AudioFFmpegReader, FramesLongerThanTheBlock) {
    TestUtil::TempDir dir("audio-reader");
    const std::string path = dir.file("long-frames.mka");
    // asetnsamples regroups the tone into frames of 20000 samples, far longer than the blocks of
    // 4096 read below.
    ASSERT_TRUE(AudioFixtures::makeTone(path, kStereoTone, 44100, 1.0,
                                        {"-af", "asetnsamples=n=20000", "-c:a", "pcm_s16le"}));
    Decoded reference = AudioFixtures::decodeWithFfmpeg(path, 2);
    // A lower bound and not an equality, because the filter can pad the last frame with silence.
    ASSERT_GE(reference.frames(), 44100);
    AudioFFmpegReader reader(path.c_str());
    ASSERT_TRUE(reader.valid());
    AudioBuffer<float> all = readAll(reader, reference.frames(), 4096);
    // 97 shares no factor with 4096 or 20000, so the samples checked fall at changing places
    // within blocks and frames.
    for (int64_t i = 0; i < reference.frames(); i += 97) {
        ASSERT_EQ(all.getReadPointer(0)[i], reference.at(i, 0)) << i;
        ASSERT_EQ(all.getReadPointer(1)[i], reference.at(i, 1)) << i;
    }
}

TEST(AudioFFmpegReader, AdtsLengthCountsFrames) {
    TestUtil::TempDir dir("audio-reader");
    const std::string path = dir.file("tone.aac");
    ASSERT_TRUE(
        AudioFixtures::makeTone(path, {"0.5*sin(2*PI*440*t)"}, 44100, 2.3, {"-c:a", "aac", "-f", "adts"}));
    // Packets are counted by ffprobe, independently of the reader. 2.3 seconds make about 100 of
    // them, so the bound below catches a truncated file.
    const long packets = std::stol(AudioFixtures::probe(path, "stream=nb_read_packets", true));
    ASSERT_GT(packets, 90);
    AudioFFmpegReader reader(path.c_str());
    ASSERT_TRUE(reader.valid());
    // An AAC frame holds 1024 samples.
    EXPECT_EQ(reader.length(), packets * 1024);
    double durationMs = 0;
    EXPECT_EQ(reader.countAdtsFrames(&durationMs), packets);
    // The time of one frame is rounded up to whole microseconds before it is multiplied: 23219.95
    // becomes 23220, so a frame counts as 23.22 ms.
    EXPECT_DOUBLE_EQ(durationMs, packets * std::ceil(1024000000.0 / 44100) / 1000);

    // One broken header: the length comes from the container's estimate.
    std::string bytes = TestUtil::readFile(path);
    // The ADTS header stores the frame length in 13 bits: the low two bits of byte 3, all of byte
    // 4 and the top three bits of byte 5. The casts keep a signed char from spreading its sign
    // into the result.
    const int firstLength = ((bytes[3] & 3) << 11) | (static_cast<uint8_t>(bytes[4]) << 3) |
                            (static_cast<uint8_t>(bytes[5]) >> 5);
    // The first frame's length is the offset of the second, so this wipes the start of the second
    // header's sync word while the first frame stays intact.
    bytes[static_cast<size_t>(firstLength)] = 0;
    const std::string broken = dir.file("broken.aac");
    ASSERT_TRUE(TestUtil::writeFile(broken, bytes));
    std::string seconds = AudioFixtures::probe(broken, "stream=duration");
    // When ffprobe reports no duration for the stream, the one for the whole container is used.
    if (seconds.empty() || seconds == "N/A") {
        seconds = TestUtil::splitLines(TestUtil::runCommand({"ffprobe", "-v", "error", "-show_entries",
                                                             "format=duration", "-of", "csv=p=0", broken})
                                           .out)
                      .at(0);
    }
    // Follows the estimate through its units: seconds are rounded to microseconds, then turned
    // into samples and cut to a whole number. 2.5 seconds would give 110250.
    const double expected = std::trunc(std::round(std::stod(seconds) * 1e6) * 44100 / 1e6);
    AudioFFmpegReader brokenReader(broken.c_str());
    ASSERT_TRUE(brokenReader.valid());
    // The count of frames must no longer be the source of the length.
    EXPECT_NE(brokenReader.length(), packets * 1024);
    EXPECT_NEAR(static_cast<double>(brokenReader.length()), expected, 1.0);
}

TEST(AudioFFmpegReader, OpenFailuresLeaveTheReaderInvalid) {
    TestUtil::TempDir dir("audio-reader");
    const std::string text = dir.file("text.wav");
    ASSERT_TRUE(TestUtil::writeFile(text, "not audio at all"));
    const std::string video = dir.file("video.nut");
    ASSERT_TRUE(AudioFixtures::makeFile("testsrc=size=32x32:duration=0.2", {"-c:v", "rawvideo"}, video));
    // The cases stop at different stages: no file, a file that is not media, and a valid file with
    // pictures but no sound.
    struct Case {
        std::string path;
        std::string message;
    } cases[] = {
        {dir.file("missing.wav"),
         "Could not open audio input file '" + dir.file("missing.wav") + "' (error '"},
        {text, "Could not open audio input file"},
        {video, "Could not find audio stream (error '"},
    };
    for (const Case& c : cases) {
        // The reader runs in a child process so that its message can be captured. The exit code
        // carries valid(), with 0 meaning invalid as expected.
        TestUtil::ChildResult result = TestUtil::runInChild([&] {
            AudioFFmpegReader reader(c.path.c_str());
            return reader.valid() ? 1 : 0;
        });
        EXPECT_EQ(result.exitCode, 0) << c.path;
        // Only the fixed beginning of the message is matched; the error text after the quote is
        // left open.
        EXPECT_NE(result.out.find(c.message), std::string::npos) << result.out;
    }
}

// A file whose header lists every stream, none of them sound, is known to
// have no sound without decoding its pictures; one whose demuxer finds its
// streams while reading (MPEG-TS) or that has sound is searched as before.
TEST(AudioFFmpegReader, FilesWhoseHeaderListsNoSoundNeedNoStreamSearch) {
    TestUtil::TempDir dir("audio-reader");
    const std::string picture = "testsrc=size=32x32:rate=10:duration=0.5";
    const std::string tone = "sine=frequency=440:sample_rate=44100:duration=0.5";
    TestUtil::ffmpeg({"-f", "lavfi", "-i", picture, "-c:v", "libx264", dir.file("video.mp4")});
    TestUtil::ffmpeg({"-f", "lavfi", "-i", picture, "-c:v", "libx264", dir.file("video.ts")});
    TestUtil::ffmpeg({"-f", "lavfi", "-i", picture, "-f", "lavfi", "-i", tone, "-c:v", "libx264", "-c:a",
                      "aac", dir.file("both.mp4")});
    TestUtil::ffmpeg({"-f", "lavfi", "-i", tone, "-c:a", "pcm_s16le", dir.file("tone.wav")});
    struct Case {
        const char* file;
        bool declaresNoAudio;
        bool readable;
    };
    // The two flags are independent: video.ts has no sound either, but its header cannot say so,
    // so it is unreadable without being declared silent.
    for (const Case& c : {Case{"video.mp4", true, false}, Case{"video.ts", false, false},
                          Case{"both.mp4", false, true}, Case{"tone.wav", false, true}}) {
        SCOPED_TRACE(c.file);
        const std::string path = dir.file(c.file);
        AVFormatContext* format = nullptr;
        ASSERT_GE(Orvanta::Core::LocalMediaInput::open(&format, path), 0);
        // A failed EXPECT lets the test go on, so the context opened above is still closed.
        EXPECT_EQ(Orvanta::Core::LocalMediaInput::declaresNoAudio(format), c.declaresNoAudio);
        avformat_close_input(&format);
        TestUtil::ChildResult result = TestUtil::runInChild([&] {
            AudioFFmpegReader reader(path.c_str());
            return reader.valid() ? 1 : 0;
        });
        // Here the child returns 1 for a valid reader.
        EXPECT_EQ(result.exitCode, c.readable ? 1 : 0);
        if (!c.readable) {
            EXPECT_NE(result.out.find("Could not find audio stream (error '"), std::string::npos)
                << result.out;
        }
    }
    // A null context declares nothing, so the answer is false.
    EXPECT_FALSE(Orvanta::Core::LocalMediaInput::declaresNoAudio(nullptr));
}

// Reads at a negative position give silence first; a mono file fills both
// channels of a stereo buffer; one side can be picked.
TEST(AudioReader, GenericReads) {
    TestUtil::TempDir dir("audio-reader");
    const std::string ramp = dir.file("ramp.wav");
    ASSERT_TRUE(AudioFixtures::makeRamp(ramp, 44100, 20000));
    AudioFFmpegReader reader(ramp.c_str());
    ASSERT_TRUE(reader.valid());
    ASSERT_EQ(reader.channelCount(), 1);
    ASSERT_EQ(reader.length(), 20000);

    AudioBuffer<float> buffer(2, 300);
    reader.read(&buffer, 0, 300, -100, true, true);
    for (int i = 0; i < 300; ++i) {
        // Reading starts 100 samples before the file, so buffer index 100 holds file sample 0 and
        // index 299 holds 199 / 32768.
        const float expected = i < 100 ? 0.0f : static_cast<float>(i - 100) / 32768;
        ASSERT_EQ(buffer.getReadPointer(0)[i], expected) << i;
        ASSERT_EQ(buffer.getReadPointer(1)[i], expected) << i;
    }

    const std::string stereo = dir.file("stereo.wav");
    ASSERT_TRUE(AudioFixtures::makeFile("aevalsrc=0.25|-0.5:s=44100:d=0.1", {"-c:a", "pcm_s16le"}, stereo));
    AudioFFmpegReader stereoReader(stereo.c_str());
    struct Case {
        // With both flags each side gets its own channel; with one flag the chosen channel fills
        // both outputs, such as -0.5 twice for the right.
        bool left, right;
        float first, second;
    } cases[] = {{true, true, 0.25f, -0.5f}, {true, false, 0.25f, 0.25f}, {false, true, -0.5f, -0.5f}};
    for (const Case& c : cases) {
        AudioBuffer<float> out(2, 64);
        stereoReader.read(&out, 0, 64, 100, c.left, c.right);
        EXPECT_EQ(out.getReadPointer(0)[10], c.first);
        EXPECT_EQ(out.getReadPointer(1)[10], c.second);
        // A read has to take back the cleared flag, or later operations would treat the buffer as
        // silent.
        EXPECT_FALSE(out.hasBeenCleared());
    }

    Range<float> levels[1];
    reader.readMaxLevels(10000, 5000, levels, 1);
    // The ramp rises throughout this stretch, so the lowest level is its first sample, 10000, and
    // the highest its last, 10000 + 5000 - 1.
    EXPECT_EQ(levels[0].start, 10000.0f / 32768);
    EXPECT_EQ(levels[0].end, 14999.0f / 32768);
}

TEST(AudioSubsectionReader, ZerosPastTheRange) {
    TestUtil::TempDir dir("audio-reader");
    const std::string ramp = dir.file("ramp.wav");
    ASSERT_TRUE(AudioFixtures::makeRamp(ramp, 44100, 20000));
    AudioSubsectionReader subsection(new AudioFFmpegReader(ramp.c_str()), 5000, 1000, true);
    EXPECT_TRUE(subsection.valid());
    EXPECT_EQ(subsection.length(), 1000);
    AudioBuffer<float> buffer(2, 300);
    subsection.read(&buffer, 0, 300, 900, true, true);
    for (int i = 0; i < 300; ++i) {
        // The window covers source samples 5000 to 5999. A read at 900 finds 100 of them, 5900 to
        // 5999. The source goes on with non-zero samples after that, so the zeros prove that the
        // window cuts it off.
        const float expected = i < 100 ? static_cast<float>(5900 + i) / 32768 : 0.0f;
        ASSERT_EQ(buffer.getReadPointer(0)[i], expected) << i;
        ASSERT_EQ(buffer.getReadPointer(1)[i], expected) << i;
    }
    // The range never reaches past the source.
    subsection.setStartSampleAndLength(19500, 1000);
    // 19500 + 1000 passes the source's 20000 samples, so 500 remain. A start beyond the end leaves
    // an empty range.
    EXPECT_EQ(subsection.length(), 500);
    subsection.setStartSampleAndLength(30000, 1000);
    EXPECT_EQ(subsection.length(), 0);
}

TEST(AudioSequenceReader, PlaysEntriesEndToEnd) {
    TestUtil::TempDir dir("audio-reader");
    ASSERT_TRUE(AudioFixtures::makeConstant(dir.file("a.wav"), 0.25, 44100, 2.0));
    ASSERT_TRUE(AudioFixtures::makeConstant(dir.file("b.wav"), 0.5, 44100, 1.0));
    ASSERT_TRUE(AudioFixtures::makeConstant(dir.file("c.wav"), 0.75, 44100, 1.5));
    AudioSequenceData data;
    // The middle entry lasts 0 seconds and gets no place in the start table, which therefore holds
    // two entries for three files.
    data.entries = {{2.0, dir.file("a.wav")}, {0.0, dir.file("b.wav")}, {1.5, dir.file("c.wav")}};
    ASSERT_TRUE(data.isValid());
    // The test sets neither field; both are looked at after isValid() has run, and the reader is
    // built from the data in that state.
    EXPECT_EQ(data.sampleRate, 44100);
    EXPECT_EQ(data.channelCount, 1);

    AudioSequenceReader reader(data);
    ASSERT_TRUE(reader.valid());
    // 2.0 + 0.0 + 1.5 seconds at 44100 Hz.
    EXPECT_EQ(reader.length(), 154350);
    ASSERT_EQ(reader.startTable().size(), 2u);
    EXPECT_EQ(reader.startTable().begin()->first, 0);
    // c.wav starts where the two seconds of a.wav end, 2 * 44100.
    EXPECT_EQ(reader.startTable().rbegin()->first, 88200);
    EXPECT_EQ(reader.startTable().rbegin()->second, dir.file("c.wav"));

    // The block size is part of the expected result. Block 86 starts at 86 * 1024 = 88064, still
    // inside a.wav, and runs to 89088; a.wav has no samples from 88200 on, so the rest of the
    // block is silent. c.wav is first heard in the next block, and another block size would move
    // that gap.
    AudioBuffer<float> all = readAll(reader, reader.length(), 1024);
    const float* samples = all.getReadPointer(0);
    for (int64_t i = 0; i < reader.length(); ++i) {
        float expected = 0.75f;
        if (i < 88200) {
            expected = 0.25f;
        } else if (i < 89088) {
            expected = 0.0f;  // the block that starts at 88,064 is served by a.wav
        }
        ASSERT_EQ(samples[i], expected) << i;
    }

    // Missing rate and channels come from the first file; a sum of zero
    // durations is not valid.
    AudioSequenceData zero;
    zero.entries = {{0.0, dir.file("a.wav")}};
    EXPECT_FALSE(zero.isValid());
    AudioSequenceData given;
    given.sampleRate = 48000;
    given.channelCount = 2;
    given.entries = {{1.0, dir.file("missing.wav")}};
    // With the rate, the channels and a positive duration given, the data passes although the file
    // does not exist. The failure appears on reading, as the false result below.
    EXPECT_TRUE(given.isValid());
    AudioSequenceReader missing(given);
    AudioBuffer<float> buffer(2, 16);
    EXPECT_FALSE(missing.read(buffer.getArrayOfWritePointers(), 2, 0, 16));
}
