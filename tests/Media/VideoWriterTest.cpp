/*
 * Encodes synthetic RGBA frames through the media writers, then reads the resulting files back and
 * compares them with what went in. A writer gets its inputs first, is started, takes frames and is
 * closed, and many of the tests judge it by the result of close(). The file is then examined as a
 * stream description, a box list, a packet list or decoded pixels. No input picture is stored:
 * makeFrame() builds it again from the frame number for the comparison. Other tests stop earlier
 * and check the encoder settings, the thread count or the calls that a writer refuses.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <map>

#include "Base/ProcessUtil.h"
#include "Media/FFMediaWriter.h"
#include "Media/FFOutput.h"
#include "Media/FFTransparentVideoWriter.h"
#include "MediaTestHelpers.h"
#include "support/TestUtil.h"

extern "C" {
#include <libavutil/channel_layout.h>
}

using namespace Orvanta::Core;
using MediaTest::makeFrame;

namespace {

// At 25 fps, 50 frames last 2 s and span two groups of 25 pictures, so a second key frame inside
// the stream gets tested too. Both sides are even, which lets 4:2:0 chroma cover the picture
// exactly.
constexpr int kW = 160;
constexpr int kH = 120;
constexpr int kFrames = 50;

// Writes kFrames synthetic frames at 25 fps; returns close()'s result.
int writeFrames(MediaWriter& writer, bool transparentBand) {
    // Starts at a value that is not success, so the check for 0 proves that addVideoInput() stored
    // a result.
    int error = -1;
    EXPECT_TRUE(writer.addVideoInput(kW, kH, 25.0f, &error));
    EXPECT_EQ(error, 0);
    EXPECT_TRUE(writer.start());
    for (int i = 0; i < kFrames; ++i) {
        std::vector<uint8_t> frame = makeFrame(kW, kH, i, transparentBand);
        EXPECT_GE(writer.writeVideoFrameData(frame.data(), i, 25, &error), 0) << "frame " << i;
    }
    EXPECT_EQ(error, 0);  // frames write no error code
    return writer.close();
}

// Every decoded frame keeps the picture (marker included) above 35 dB.
void expectFramesMatch(const std::vector<uint8_t>& decoded, bool transparentBand) {
    // One frame is 160 * 120 * 4 = 76800 bytes. The size check must be fatal, since the loop
    // indexes up to byte 76800 * 50 and a short decode would be read past its end.
    size_t frameBytes = static_cast<size_t>(kW) * kH * 4;
    ASSERT_EQ(decoded.size(), frameBytes * kFrames);
    for (int i = 0; i < kFrames; ++i) {
        std::vector<uint8_t> input = makeFrame(kW, kH, i, transparentBand);
        // Measured frame by frame, so that one broken picture can't hide in an average over the
        // clip. With a peak of 255, 35 dB stands for a mean squared error of about 20.6, or some
        // 4.5 levels per sample.
        EXPECT_GT(MediaTest::psnrRgb(input.data(), &decoded[frameBytes * i], kW, kH), 35.0) << "frame " << i;
    }
}

}  // namespace

TEST(FFMediaWriter, H264Mp4MatchesInput) {
    TestUtil::TempDir dir;
    std::string path = dir.file("out.mp4");
    {
        // The braces end the writer's life before the file is probed, so nothing still holds the
        // output open.
        FFMediaWriter writer(path.c_str());
        EXPECT_EQ(writer.type(), FFMPEG_MEDIA_WRITER);
        ASSERT_EQ(writeFrames(writer, false), 0);
        // Read after close(), once the encoder has given up the pictures it was holding back; one
        // packet per frame means none was dropped.
        EXPECT_EQ(writer.packetCount(), kFrames);
    }
    // ffprobe's values arrive as text, hence the to_string() calls. nb_read_frames is counted by
    // reading the stream and doesn't rest on a number in the header.
    auto stream = MediaTest::probeStream(path, "v:0", true);
    EXPECT_EQ(stream["codec_name"], "h264");
    EXPECT_EQ(stream["pix_fmt"], "yuv420p");
    EXPECT_EQ(stream["width"], std::to_string(kW));
    EXPECT_EQ(stream["height"], std::to_string(kH));
    EXPECT_EQ(stream["nb_read_frames"], std::to_string(kFrames));
    EXPECT_EQ(stream["r_frame_rate"], "25/1");

    std::vector<int> keys = MediaTest::keyFrames(path);
    ASSERT_EQ(keys.size(), static_cast<size_t>(kFrames));
    for (int i = 0; i < kFrames; ++i) {
        // Expects 1 at frames 0 and 25 and 0 at the other 48, so an extra key frame, for instance
        // at a supposed scene cut, fails as well as a missing one.
        EXPECT_EQ(keys[i], i % 25 == 0 ? 1 : 0) << "frame " << i;
    }

    // Fast start: the index precedes the media data.
    std::vector<std::string> boxes = MediaTest::topLevelBoxes(path);
    auto moov = std::find(boxes.begin(), boxes.end(), "moov");
    auto mdat = std::find(boxes.begin(), boxes.end(), "mdat");
    // Both boxes must exist before their places are compared: a missing mdat would yield the end
    // position, and any moov would then seem to precede it.
    ASSERT_NE(moov, boxes.end());
    ASSERT_NE(mdat, boxes.end());
    EXPECT_LT(moov - boxes.begin(), mdat - boxes.begin());

    expectFramesMatch(MediaTest::decodeRgba(path), false);
}

// Written for a reader that follows it, the file only grows (what was read
// of it never changes), starts with its index and holds the packets of the
// fast-start file.
TEST(FFMediaWriter, AppendOnlyFileOnlyGrowsAndHoldsTheSamePackets) {
    TestUtil::TempDir dir;
    const std::string normal = dir.file("normal.mp4");
    const std::string appended = dir.file("appended.mp4");
    {
        FFMediaWriter writer(normal.c_str());
        ASSERT_EQ(writeFrames(writer, false), 0);
    }
    std::vector<std::string> seen;
    {
        FFMediaWriter writer(appended.c_str());
        // Set before the input is added and the writer started, so the mode is known before any of
        // the file is written.
        writer.setAppendOnly(true);
        int error = -1;
        ASSERT_TRUE(writer.addVideoInput(kW, kH, 25.0f, &error));
        ASSERT_TRUE(writer.start());
        for (int i = 0; i < kFrames; ++i) {
            std::vector<uint8_t> frame = makeFrame(kW, kH, i);
            ASSERT_GE(writer.writeVideoFrameData(frame.data(), i, 25, &error), 0) << "frame " << i;
            // Takes a copy of the whole file while the writer is still open, just as a following
            // reader would find it after this frame.
            seen.push_back(TestUtil::readFile(appended));
        }
        ASSERT_EQ(writer.close(), 0);
        EXPECT_EQ(writer.packetCount(), kFrames);
    }
    const std::string whole = TestUtil::readFile(appended);
    // Each snapshot has to be a prefix of the finished file. A byte changed later, such as a
    // length patched in on closing, breaks the match; an empty early snapshot passes, so output
    // may be buffered.
    for (size_t i = 0; i < seen.size(); ++i) {
        ASSERT_LE(seen[i].size(), whole.size()) << "after frame " << i;
        ASSERT_EQ(whole.compare(0, seen[i].size(), seen[i]), 0) << "after frame " << i;
    }

    const std::vector<std::string> boxes = MediaTest::topLevelBoxes(appended);
    // Guards the two indexed reads below and leaves room for at least one box after the index.
    ASSERT_GE(boxes.size(), 3u);
    EXPECT_EQ(boxes[0], "ftyp");
    EXPECT_EQ(boxes[1], "moov");
    // A moof box marks a fragmented MP4: the moov in front describes the tracks, and each fragment
    // brings the index of its own samples, so the front never needs rewriting.
    EXPECT_NE(std::find(boxes.begin(), boxes.end(), "moof"), boxes.end());

    // Lists timing, size and flags of each video packet as CSV. The payload isn't part of it; the
    // decoded pictures are compared separately at the end.
    auto packets = [](const std::string& path) {
        return MediaTest::run({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                               "packet=pts,dts,duration,size,flags", "-of", "csv", path});
    };
    const std::string expected = packets(normal);
    // K is ffprobe's flag for a key packet. Finding one shows that the list has content, because
    // two empty lists would also be equal.
    EXPECT_NE(expected.find("K"), std::string::npos);
    EXPECT_EQ(packets(appended), expected);
    expectFramesMatch(MediaTest::decodeRgba(appended), false);
}

// The expected rate is width * height * fps * factor: 320 * 240 * 29.97 * 0.25 is about 575424,
// listed as 575000 in whole kbit/s. The time base denominator is fps * 1000, and the group length
// is the frame rate cut to an integer, so 29.97 gives 29.
TEST(FFMediaWriter, EncoderSettings) {
    struct Case {
        int w, h;
        float fps, factor;
        int tbDen, gop;
        int64_t bitRate;
    } cases[] = {
        {kW, kH, 25.0f, 0.25f, 25000, 25, 120000},
        {320, 240, 29.97f, 0.25f, 29970, 29, 575000},
        {1920, 1080, 30.0f, 0.25f, 30000, 30, 15552000},
        {kW, kH, 25.0f, 1.0f, 25000, 25, 480000},
    };
    TestUtil::TempDir dir;
    for (const auto& c : cases) {
        FFMediaWriter writer(dir.file("settings.mp4").c_str());
        writer.setBitrateControl(c.factor);
        int error = -1;
        ASSERT_TRUE(writer.addVideoInput(c.w, c.h, c.fps, &error));
        EXPECT_EQ(error, 0);
        // The settings can be read as soon as the input is added; no frame is written and the
        // writer isn't started.
        AVCodecContext* ctx = writer.videoCodecContext();
        ASSERT_NE(ctx, nullptr);
        // With 1000 over fps * 1000 one tick lasts one frame, which keeps 29.97 fps exact as
        // 1000/29970.
        EXPECT_EQ(ctx->time_base.num, 1000);
        EXPECT_EQ(ctx->time_base.den, c.tbDen);
        EXPECT_EQ(ctx->gop_size, c.gop);
        // libx264 keeps whole kbit/s.
        EXPECT_NEAR(static_cast<double>(ctx->bit_rate), static_cast<double>(c.bitRate), 1000.0);
        EXPECT_EQ(ctx->refs, 4);
        EXPECT_EQ(ctx->pix_fmt, AV_PIX_FMT_YUV420P);
        EXPECT_EQ(ctx->thread_count, FFOutput::encoderThreads(c.h));
    }
}

TEST(FFOutput, EncoderThreadsAtMostFourTheAllowedCpusAndOnePerTwoRows) {
    // 1080 rows hold far more than eight macroblock rows, so the limit of four applies, or the CPU
    // count where that is lower. Taking the minimum here lets the test pass on a machine with
    // fewer cores.
    EXPECT_EQ(FFOutput::encoderThreads(1080), std::min(4, ProcessUtil::allowedCpus()));
    EXPECT_EQ(FFOutput::encoderThreads(720), std::min(4, ProcessUtil::allowedCpus()));
    // Two macroblock rows per thread.
    EXPECT_EQ(FFOutput::encoderThreads(64), std::min(2, ProcessUtil::allowedCpus()));
    // A single macroblock row is less than a thread's share; the count still never falls to 0
    // here.
    EXPECT_EQ(FFOutput::encoderThreads(16), 1);
    EXPECT_EQ(FFOutput::encoderThreads(2), 1);
}

TEST(FFMediaWriter, RefusedCalls) {
    TestUtil::TempDir dir;
    FFMediaWriter writer(dir.file("refused.mp4").c_str());
    int error = 0;
    ASSERT_TRUE(writer.addVideoInput(kW, kH, 25.0f, &error));
    ASSERT_TRUE(writer.start());
    // The unsigned literal picks the overload that takes a number, while the cast two calls
    // further down picks the one that takes pixel memory.
    EXPECT_EQ(writer.writeVideoFrameData(7u, 0, 25), -1);
    EXPECT_EQ(writer.writeAudioFrame(nullptr, 0, nullptr), -1);
    EXPECT_EQ(writer.writeVideoFrameData(static_cast<unsigned char*>(nullptr), 0, 25, &error), -1);
    // Refused calls leave the writer usable: it closes with success although it never got a frame.
    EXPECT_EQ(writer.close(), 0);

    FFMediaWriter encoding(dir.file("audio.mp4").c_str());
    ASSERT_TRUE(encoding.addAudioInput(128000, 44100, 2, AVRational{1, 44100}, AV_SAMPLE_FMT_FLTP));
    AVPacket* packet = av_packet_alloc();
    ASSERT_TRUE(encoding.start());
    // The packet is blank, as av_packet_alloc() leaves it. Its ownership stays with the test after
    // the refusal, so it is freed here.
    EXPECT_EQ(encoding.writeAudioPacket(packet, nullptr), -1);
    av_packet_free(&packet);

    // A writer whose output cannot be created fails every step.
    FFMediaWriter bad(dir.file("no-such-format.xyz").c_str());
    // Cleared so that the code expected below can only come from this call.
    error = 0;
    EXPECT_FALSE(bad.addVideoInput(kW, kH, 25.0f, &error));
    EXPECT_EQ(error, 20020);
    EXPECT_FALSE(bad.start());
    EXPECT_NE(bad.close(), 0);
}

TEST(FFMediaWriter, VideoWithAacAudio) {
    TestUtil::TempDir dir;
    std::string path = dir.file("av.mp4");
    {
        FFMediaWriter writer(path.c_str());
        int error = -1;
        ASSERT_TRUE(writer.addVideoInput(kW, kH, 25.0f, &error));
        ASSERT_TRUE(writer.addAudioInput(128000, 44100, 2, AVRational{1, 44100}, AV_SAMPLE_FMT_FLTP));
        ASSERT_TRUE(writer.start());
        // Format, rate, sample count and channel layout must be filled in before
        // av_frame_get_buffer(), which works out the buffer sizes from them.
        AVFrame* frame = av_frame_alloc();
        frame->format = AV_SAMPLE_FMT_FLTP;
        frame->sample_rate = 44100;
        frame->nb_samples = 1024;
        av_channel_layout_default(&frame->ch_layout, 2);
        ASSERT_EQ(av_frame_get_buffer(frame, 0), 0);
        long samples = 0;
        for (int i = 0; i < kFrames; ++i) {
            std::vector<uint8_t> rgba = makeFrame(kW, kH, i);
            EXPECT_GE(writer.writeVideoFrameData(rgba.data(), i, 25, &error), 0);
            // 2 s of audio alongside 2 s of video.
            while (samples < (i + 1) * 44100L / 25) {
                // The encoder may still hold a reference to the previous block's buffer; writing
                // into it without this call could change audio already handed over.
                ASSERT_EQ(av_frame_make_writable(frame), 0);
                for (int c = 0; c < 2; ++c) {
                    auto* data = reinterpret_cast<float*>(frame->data[c]);
                    // FLTP keeps each channel in a plane of its own. Adding the running sample
                    // count carries the 440 Hz tone across block borders without a jump in phase.
                    for (int s = 0; s < 1024; ++s)
                        data[s] = 0.3f * std::sin(2 * M_PI * 440 * (samples + s) / 44100.0);
                }
                frame->pts = samples;
                EXPECT_GE(writer.writeAudioFrame(frame, samples, nullptr), 0);
                samples += 1024;
            }
        }
        av_frame_free(&frame);
        EXPECT_EQ(writer.close(), 0);
    }
    EXPECT_EQ(MediaTest::streamCount(path, "video"), 1);
    EXPECT_EQ(MediaTest::streamCount(path, "audio"), 1);
    auto audio = MediaTest::probeStream(path, "a:0");
    EXPECT_EQ(audio["codec_name"], "aac");
    EXPECT_EQ(audio["sample_rate"], "44100");
    EXPECT_EQ(audio["channels"], "2");
    // The tolerance takes in the last block, which runs past 2 s, and the padding that AAC
    // encoding adds.
    EXPECT_NEAR(MediaTest::toDouble(audio["duration"]), 2.0, 0.1);
}

TEST(FFMediaWriter, FailedWriteMakesCloseFail) {
    if (access("/dev/full", W_OK) != 0)
        GTEST_SKIP() << "/dev/full not available";
    TestUtil::TempDir dir;
    std::string path = dir.file("full.mp4");
    // /dev/full can be opened but fails writes with "no space left". The link gives it a name
    // ending in .mp4.
    ASSERT_EQ(symlink("/dev/full", path.c_str()), 0);
    FFMediaWriter writer(path.c_str());
    int error = -1;
    ASSERT_TRUE(writer.addVideoInput(kW, kH, 25.0f, &error));
    // The header may already fail; a writer that starts must fail to close.
    if (writer.start()) {
        for (int i = 0; i < kFrames; ++i) {
            std::vector<uint8_t> frame = makeFrame(kW, kH, i);
            // The result is ignored because buffering decides which call first meets the error;
            // close() is the one that must report it.
            writer.writeVideoFrameData(frame.data(), i, 25, &error);
        }
    }
    EXPECT_NE(writer.close(), 0);
}

// Only the last suffix counts, in any case: a.mov.webm is kind 2, and a.MOV is kind 4 like a.mov.
TEST(FFTransparentVideoWriter, CodecKindFromSuffix) {
    struct Case {
        const char* name;
        int kind;
    } cases[] = {{"a.mov", 4}, {"a.MOV", 4}, {"a.Mov", 4}, {"a.webm", 2}, {"a.mkv", 2}, {"a.mov.webm", 2}};
    TestUtil::TempDir dir;
    for (const auto& c : cases) {
        FFTransparentVideoWriter writer(dir.file(c.name).c_str());
        EXPECT_EQ(writer.codecKind(), c.kind) << c.name;
        EXPECT_EQ(writer.type(), FF_TRANSPARENT_VIDEO_WRITER);
    }
}

TEST(FFTransparentVideoWriter, BitRateHasNoFactor) {
    TestUtil::TempDir dir;
    for (const char* name : {"rate.mov", "rate.webm"}) {
        FFTransparentVideoWriter writer(dir.file(name).c_str());
        // A factor of 2 would double the rate if it were applied. The expected value stays 160 *
        // 120 * 25 = 480000 for both containers.
        writer.setBitrateControl(2.0f);
        int error = -1;
        ASSERT_TRUE(writer.addVideoInput(kW, kH, 25.0f, &error)) << name;
        EXPECT_EQ(writer.videoCodecContext()->bit_rate, kW * kH * 25) << name;
        EXPECT_EQ(writer.videoCodecContext()->gop_size, 25);
        EXPECT_EQ(writer.writeVideoFrameData(3u, 0, 25), -1);
    }
}

TEST(FFTransparentVideoWriter, AlphaSurvives) {
    struct Case {
        const char* name;
        const char* codec;
        const char* pixFmtPrefix;
        // Extra decoder arguments. The WebM case asks for libvpx, which returns the alpha that
        // goes with the VP8 picture.
        std::vector<std::string> decoder;
    } cases[] = {
        {"alpha.mov", "prores", "yuva444p", {}},
        {"alpha.webm", "vp8", "yuv420p", {"-c:v", "libvpx"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TestUtil::TempDir dir;
        std::string path = dir.file(c.name);
        {
            FFTransparentVideoWriter writer(path.c_str());
            ASSERT_EQ(writeFrames(writer, true), 0);
            EXPECT_EQ(writer.packetCount(), kFrames);
        }
        auto stream = MediaTest::probeStream(path, "v:0", true);
        EXPECT_EQ(stream["codec_name"], c.codec);
        // Searching backwards from position 0 is a starts-with test, so a format with a depth
        // suffix such as yuva444p12le passes for yuva444p.
        EXPECT_EQ(stream["pix_fmt"].rfind(c.pixFmtPrefix, 0), 0u) << stream["pix_fmt"];
        EXPECT_EQ(stream["width"], std::to_string(kW));
        EXPECT_EQ(stream["height"], std::to_string(kH));
        EXPECT_EQ(stream["nb_read_frames"], std::to_string(kFrames));
        if (std::string(c.codec) == "prores") {
            EXPECT_EQ(stream["profile"], "4444");
        } else {
            // VP8 carries its alpha as a side stream that the WebM muxer flags.
            EXPECT_EQ(stream["TAG:alpha_mode"], "1");
        }

        std::vector<uint8_t> decoded = MediaTest::decodeRgba(path, c.decoder);
        expectFramesMatch(decoded, true);
        size_t frameBytes = static_cast<size_t>(kW) * kH * 4;
        // Samples frames 0, 7, 14 and so on up to 49. Alpha is the fourth byte of a pixel, so row
        // 60, column 10 lies at (60 * 160 + 10) * 4 + 3 = 38443; eight levels of slack allow for
        // lossy coding.
        for (int i = 0; i < kFrames; i += 7) {
            const uint8_t* f = &decoded[frameBytes * i];
            // Transparent band, opaque background and the marker.
            EXPECT_LE(f[(60 * kW + 10) * 4 + 3], 8) << "frame " << i;
            EXPECT_GE(f[(60 * kW + 120) * 4 + 3], 247) << "frame " << i;
            int mx = 0, my = 0;
            MediaTest::markerPosition(kW, kH, i, &mx, &my);
            // Looks 8 pixels right of and below the reported position, as the marker moves from
            // frame to frame and its place must be asked for each time.
            EXPECT_GE(f[((my + 8) * kW + mx + 8) * 4 + 3], 247) << "frame " << i;
        }
    }
}
