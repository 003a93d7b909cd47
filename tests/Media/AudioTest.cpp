/*
 * Checks the audio writer and reader against files on disk, with ffmpeg's own probe and decoder as
 * the reference. On the writer side a generated sine goes through writeTone, and the finished file
 * is then inspected for its header bytes, stream properties and packet count. On the reader side
 * the media comes from ffmpeg, and the decoded frames are flattened by appendInterleaved so they
 * can be compared sample by sample. Further tests pin down durations, clip windows and the answers
 * given for failed or absent input. Files live in a temporary directory owned by the test, and a
 * writer must be closed before its file is read.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>

#include "Log/corelog.h"
#include "Media/FFAudioReader.h"
#include "Media/FFAudioWriter.h"
#include "MediaTestHelpers.h"
#include "support/TestUtil.h"

extern "C" {
#include <libavutil/channel_layout.h>
}

using namespace Orvanta::Core;

namespace {

// Writes `frames` blocks of 1024 planar float samples of a stereo sine.
int writeTone(FFAudioWriter& writer, int frames) {
    // EXPECT is used throughout because the ASSERT macros return without a value and cannot be
    // used in a function that returns int.
    EXPECT_TRUE(writer.addAudioInput(128000, 44100, 2, AVRational{1, 44100}, AV_SAMPLE_FMT_FLTP));
    // If the start fails no frame has been allocated yet, so closing is the only cleanup, and its
    // result is what the caller compares with zero.
    if (!writer.start()) {
        return writer.close();
    }
    AVFrame* frame = av_frame_alloc();
    frame->format = AV_SAMPLE_FMT_FLTP;
    frame->sample_rate = 44100;
    frame->nb_samples = 1024;
    // Format, rate, sample count and layout must all be set before av_frame_get_buffer, which
    // sizes the planes from them: here two planes of at least 1024 * 4 = 4096 bytes.
    av_channel_layout_default(&frame->ch_layout, 2);
    EXPECT_EQ(av_frame_get_buffer(frame, 0), 0);
    for (int i = 0; i < frames; ++i) {
        // The encoder may still hold a reference to the previous block. This call gives the frame
        // its own buffer in that case, so refilling it does not alter samples already handed over.
        EXPECT_EQ(av_frame_make_writable(frame), 0);
        for (int c = 0; c < 2; ++c) {
            auto* data = reinterpret_cast<float*>(frame->data[c]);
            // The phase counts samples from the start of the tone, so blocks join without a jump:
            // block 1 begins at sample 1024, not at 0 again.
            for (int s = 0; s < 1024; ++s)
                data[s] = 0.4f * std::sin(2 * M_PI * 440 * (i * 1024 + s) / 44100.0);
        }
        // The time base is 1/44100, so pts counts samples: block 2 gets 2048, about 46.4 ms.
        frame->pts = i * 1024;
        int got = 0;
        writer.writeAudioFrame(frame, i, &got);
    }
    av_frame_free(&frame);
    return writer.close();
}

// One decoded frame as interleaved floats.
void appendInterleaved(const AVFrame* frame, int channels, std::vector<float>& out) {
    auto format = static_cast<AVSampleFormat>(frame->format);
    bool planar = av_sample_fmt_is_planar(format);
    // Reducing the format to its packed twin lets one switch serve both layouts; FLTP and FLT both
    // reach the FLT case, and only base and index differ.
    AVSampleFormat packed = av_get_packed_sample_fmt(format);
    for (int s = 0; s < frame->nb_samples; ++s) {
        for (int c = 0; c < channels; ++c) {
            const uint8_t* base = planar ? frame->extended_data[c] : frame->extended_data[0];
            // A planar frame has one plane per channel. A packed one keeps everything in plane 0,
            // where sample 3 of the right stereo channel sits at 3 * 2 + 1 = 7.
            int index = planar ? s : s * channels + c;
            float v = 0;
            switch (packed) {
                case AV_SAMPLE_FMT_S16:
                    // Integer samples are scaled to the range from -1 up to just below 1: -32768
                    // becomes -1.0 and 16384 becomes 0.5.
                    v = reinterpret_cast<const int16_t*>(base)[index] / 32768.0f;
                    break;
                case AV_SAMPLE_FMT_S32:
                    // The division is done in double because a float cannot hold every 32-bit
                    // integer; rounding then happens once, in the final cast.
                    v = static_cast<float>(reinterpret_cast<const int32_t*>(base)[index] / 2147483648.0);
                    break;
                case AV_SAMPLE_FMT_FLT:
                    v = reinterpret_cast<const float*>(base)[index];
                    break;
                case AV_SAMPLE_FMT_DBL:
                    v = static_cast<float>(reinterpret_cast<const double*>(base)[index]);
                    break;
                default:
                    // This leaves the whole function, so samples already appended stay in out and
                    // the rest of the frame is dropped.
                    ADD_FAILURE() << "sample format " << format;
                    return;
            }
            out.push_back(v);
        }
    }
}

}  // namespace

TEST(FFAudioWriter, AdtsAacStereo) {
    TestUtil::TempDir dir;
    std::string path = dir.file("out.mp4.aac");
    int packets = 0;
    {
        // The inner scope destroys the writer before the file is read back, which is why the
        // packet count is copied out first.
        FFAudioWriter writer(path.c_str());
        // Without an input a write must be refused with -1, even with a null frame and a null
        // result pointer.
        EXPECT_EQ(writer.writeAudioFrame(nullptr, 0, nullptr), -1);
        ASSERT_EQ(writeTone(writer, 100), 0);
        AVCodecContext* ctx = writer.audioCodecContext();
        ASSERT_NE(ctx, nullptr);
        EXPECT_EQ(ctx->sample_fmt, AV_SAMPLE_FMT_FLTP);
        EXPECT_EQ(ctx->bit_rate, 128000);
        packets = writer.packetCount();
    }
    std::string data = TestUtil::readFile(path);
    // An ADTS header takes at least 7 bytes; the check also guards the indexing below.
    ASSERT_GE(data.size(), 7u);
    EXPECT_EQ(static_cast<uint8_t>(data[0]), 0xFF);
    // The mask keeps the last four sync bits and the two layer bits, which must be zero. It
    // ignores the MPEG version bit and the CRC bit, so 0xF1 and 0xF9 both give 0xF0.
    EXPECT_EQ(static_cast<uint8_t>(data[1]) & 0xF6, 0xF0);

    auto format = MediaTest::probeFormat(path);
    EXPECT_EQ(format["format_name"], "aac");
    auto stream = MediaTest::probeStream(path, "a:0", true);
    EXPECT_EQ(stream["codec_name"], "aac");
    EXPECT_EQ(stream["profile"], "LC");
    EXPECT_EQ(stream["sample_rate"], "44100");
    EXPECT_EQ(stream["channels"], "2");
    EXPECT_EQ(stream["channel_layout"], "stereo");
    // Every packet written, the flushed ones included.
    EXPECT_GE(packets, 100);
    EXPECT_EQ(stream["nb_read_packets"], std::to_string(packets));
}

TEST(FFAudioWriter, FdkPathFailsWithItsMessage) {
    TestUtil::TempDir dir;
    std::string path = dir.file("fdk.aac");
    // The child's output is captured, so the log message can be checked. The two return values
    // come back combined in the exit code.
    TestUtil::ChildResult child = TestUtil::runInChild([&]() {
        setLoggerLevel(1);
        FFAudioWriter writer(path.c_str());
        bool added = writer.addAudioInput(128000, 44100, 2, AVRational{1, 44100}, AV_SAMPLE_FMT_S16);
        int write = writer.writeAudioFrame(nullptr, 0, nullptr);
        return (!added && write == -1) ? 0 : 1;
    });
    EXPECT_TRUE(child.exited);
    EXPECT_EQ(child.exitCode, 0);
    EXPECT_NE(child.out.find("Could not find encoder: libfdk_aac "), std::string::npos) << child.out;
}

TEST(FFAudioWriter, FailedWriteMakesCloseFail) {
    if (access("/dev/full", W_OK) != 0)
        GTEST_SKIP() << "/dev/full not available";
    TestUtil::TempDir dir;
    std::string path = dir.file("full.aac");
    // Every write to /dev/full fails with "no space left". The link gives the device a name with
    // the .aac extension.
    ASSERT_EQ(symlink("/dev/full", path.c_str()), 0);
    FFAudioWriter writer(path.c_str());
    EXPECT_NE(writeTone(writer, 100), 0);
}

TEST(FFAudioReader, SamplesMatchFFmpeg) {
    struct Case {
        const char* name;
        std::vector<std::string> codec;
        AVCodecID id;
        // Largest absolute difference allowed for one sample. Both values used lie below one
        // 16-bit step, 1/32768 or about 3.05e-5.
        float tolerance;
    } cases[] = {
        {"tone.wav", {"-c:a", "pcm_s16le"}, AV_CODEC_ID_PCM_S16LE, 1e-6f},
        {"tone.mp3", {"-c:a", "libmp3lame", "-b:a", "128k"}, AV_CODEC_ID_MP3, 1e-5f},
        {"tone.aac", {"-c:a", "aac", "-b:a", "128k"}, AV_CODEC_ID_AAC, 1e-5f},
    };
    TestUtil::TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = dir.file(c.name);
        MediaTest::makeTone(path, 2.0, c.codec);
        std::vector<float> reference = MediaTest::decodeF32(path, 2);

        FFAudioReader reader(path.c_str());
        ASSERT_TRUE(reader.hasAudio());
        EXPECT_EQ(reader.getCodecID(), c.id);
        EXPECT_EQ(reader.getSampleRate(), 44100);
        EXPECT_EQ(reader.getChannelCount(), 2);
        EXPECT_EQ(reader.getChannelLayout(), static_cast<int64_t>(AV_CH_LAYOUT_STEREO));
        EXPECT_EQ(reader.getSampleSize(), av_get_bytes_per_sample(reader.getSampleFormat()));
        EXPECT_NEAR(reader.getDurationSeconds(), 2.0, 0.1);

        std::vector<float> samples;
        // Starting below zero lets a first frame at time 0 pass the strict comparison; from then
        // on the times must rise with each frame.
        double lastTime = -1;
        while (reader.readNextAudioFrame()) {
            FFAudioReader::DecodeResult* result = reader.getDecodeResult();
            ASSERT_TRUE(result->valid);
            EXPECT_GT(result->time, lastTime);
            lastTime = result->time;
            // The samples are copied out before the next read, so the comparison does not depend
            // on how long the frame stays valid.
            appendInterleaved(result->frame, 2, samples);
        }
        EXPECT_FALSE(reader.getDecodeResult()->valid);
        // Equal sizes are required before the loop indexes both vectors, and they also show that
        // no samples were lost or added at either end.
        ASSERT_EQ(samples.size(), reference.size());
        float worst = 0;
        for (size_t i = 0; i < samples.size(); ++i)
            worst = std::max(worst, std::fabs(samples[i] - reference[i]));
        EXPECT_LE(worst, c.tolerance);
    }
}

TEST(FFAudioReader, Durations) {
    TestUtil::TempDir dir;
    // Raw ADTS: the frame count decides, 1024 samples of 23,220 us each.
    std::string aac = dir.file("ten.aac");
    MediaTest::makeTone(aac, 10.0, {"-c:a", "aac"});
    auto stream = MediaTest::probeStream(aac, "a:0", true);
    long frames = std::atol(stream["nb_read_packets"].c_str());
    // Ten seconds at 44100 Hz make about 431 frames of 1024 samples. An empty probe result parses
    // as 0 and stops the test here.
    ASSERT_GT(frames, 400);
    {
        FFAudioReader reader(aac.c_str());
        ASSERT_TRUE(reader.hasAudio());
        EXPECT_EQ(reader.getFrameSize(), 1024);
        // Multiplying before dividing keeps the microseconds until the end: 431 frames give
        // 10,007,820 us, so 10007 ms.
        EXPECT_EQ(reader.getDurationMilliSeconds(), frames * 23220 / 1000);
        EXPECT_EQ(FFAudioReader::getAdtsFrameLength(nullptr, 0, nullptr), 0);
        // Measuring left the reader at the start.
        ASSERT_TRUE(reader.readNextAudioFrame());
        EXPECT_NEAR(reader.getDecodeResult()->time, 0.0, 1e-9);
    }
    // AAC in MP4: the container's duration less its start time.
    std::string m4a = dir.file("ten.m4a");
    MediaTest::makeTone(m4a, 10.0, {"-c:a", "aac"});
    auto format = MediaTest::probeFormat(m4a);
    // A negative start time counts as 0, so it does not lengthen the expected duration.
    double expected =
        (MediaTest::toDouble(format["duration"]) - std::max(0.0, MediaTest::toDouble(format["start_time"]))) *
        1000;
    {
        FFAudioReader reader(m4a.c_str());
        ASSERT_TRUE(reader.hasAudio());
        EXPECT_NEAR(static_cast<double>(reader.getDurationMilliSeconds()), expected, 1.5);
    }
    // A file that is not there has no audio.
    FFAudioReader missing(dir.file("none.mp3").c_str());
    EXPECT_FALSE(missing.hasAudio());
    EXPECT_EQ(missing.getDurationMilliSeconds(), 0);
    EXPECT_FALSE(missing.readNextAudioFrame());
    EXPECT_EQ(missing.getCodecID(), AV_CODEC_ID_FIRST_UNKNOWN);
}

TEST(FFAudioReader, ClipWindow) {
    TestUtil::TempDir dir;
    std::string wav = dir.file("ten.wav");
    MediaTest::makeTone(wav, 10.0, {"-c:a", "pcm_s16le"});
    // Times are in milliseconds, except firstTime in seconds. A negative start skips into the file
    // and shifts the end: -1500 and 4000 give the window 1500 to 5500. A positive start becomes 0,
    // a start of -20000 is limited to the file's 10000, and an end of 20000 + 1000 is cut to
    // 10000.
    struct Case {
        long start;
        long end;
        int64_t clipStart, clipEnd;
        double firstTime;
    } cases[] = {
        {-1500, 4000, -1500, 5500, 1.5},
        {2000, 4000, 0, 4000, 0.0},
        {-20000, 0, -10000, 10000, 10.0},
        {-1000, 20000, -1000, 10000, 1.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.start);
        FFAudioReader reader(wav.c_str());
        ASSERT_TRUE(reader.hasAudio());
        ASSERT_EQ(reader.getDurationMilliSeconds(), 10000);
        reader.setClipStart(c.start);
        reader.setClipEnd(c.end);
        EXPECT_EQ(reader.clipStart(), c.clipStart);
        EXPECT_EQ(reader.clipEnd(), c.clipEnd);
        // Here the window starts where the file ends, so the very first read must fail.
        if (c.firstTime >= 10.0) {
            EXPECT_FALSE(reader.readNextAudioFrame());
            continue;
        }
        ASSERT_TRUE(reader.readNextAudioFrame());
        EXPECT_NEAR(reader.getDecodeResult()->time, c.firstTime, 0.05);
        double last = 0;
        while (reader.readNextAudioFrame())
            last = reader.getDecodeResult()->time;
        if (c.clipEnd > 0) {
            EXPECT_LE(last * 1000, static_cast<double>(c.clipEnd));
            // The last frame must also start close to the end: for a clip end of 5500 it lies
            // above 5300 and at most at 5500.
            EXPECT_GT(last * 1000, static_cast<double>(c.clipEnd) - 200);
        }
    }
}
