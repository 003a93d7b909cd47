/*
 * Checks the GIF provider against small GIFs built byte by byte and against ffmpeg's own decode. A
 * test describes a GIF as a GifSpec, writes it to a temporary folder, opens it with the provider,
 * moves by time or by index, and compares the composited canvas with a palette colour or a
 * reference frame. The provider's current frame carries over between calls, and a read is expected
 * to return true when it moves to another frame and false when it stays, so the order of the rows
 * in the read tables matters. Further tests cover texture uploads, header-only opening, and files
 * that cannot be decoded.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "GL/Driver.h"
#include "GifFixtures.h"
#include "Log/corelog.h"
#include "Media/GifSourceProvider.h"
#include "MediaTestHelpers.h"
#include "ProviderFixtures.h"
#include "support/GLTestFixture.h"
#include "support/TestUtil.h"

using namespace Orvanta::Core;
using namespace GifTest;

namespace {

using TimeMap = std::map<uint64_t, int32_t>;

std::string writeGif(const TestUtil::TempDir& dir, const std::string& name, const GifSpec& spec) {
    std::string path = dir.file(name);
    // EXPECT rather than ASSERT, because ASSERT returns without a value and so cannot be used in a
    // function that returns a string. After a failed write the test goes on and fails later on
    // opening the file.
    EXPECT_TRUE(TestUtil::writeFile(path, buildGif(spec)));
    return path;
}

// Full-canvas frames of one colour each (red, green, blue, white, ...) with
// the given delays in hundredths of a second.
GifSpec coloured(const std::vector<int>& delaysCs, int loop = -1) {
    GifSpec spec;
    spec.loop = loop;
    for (size_t i = 0; i < delaysCs.size(); ++i) {
        // The colour index repeats after four frames, so shownColour can tell frames apart by
        // number only in GIFs of up to four frames. Each frame covers the default 4 x 4 canvas and
        // thus hides the one before it.
        GifFrame f = frame(0, 0, 4, 4, static_cast<uint8_t>(i % 4));
        f.delayCs = delaysCs[i];
        spec.frames.push_back(f);
    }
    return spec;
}

// Palette index that fills the current canvas; -1 when it is not uniform.
int shownColour(GifSourceProvider& provider) {
    // The provider hands over a malloc'd copy that the caller must free. It is null as long as no
    // frame can be shown, which also ends up as -1 here.
    unsigned char* data = provider.getCurrentFrameData();
    if (!data) {
        return -1;
    }
    int found = -1;
    // Tries the palette colours in turn and stops at the first that matches. A green canvas fails
    // for c = 0 and gives found = 1. The 16 pixels below are a fixed 4 x 4 canvas, so this helper
    // must not be used with a smaller GIF.
    for (int c = 0; c < 4 && found < 0; ++c) {
        bool all = true;
        for (int i = 0; i < 16; ++i) {
            const unsigned char* p = data + i * 4;
            all =
                all && p[0] == kPalette[c].r && p[1] == kPalette[c].g && p[2] == kPalette[c].b && p[3] == 255;
        }
        found = all ? c : -1;
    }
    free(data);
    return found;
}

std::vector<uint8_t> canvas(GifSourceProvider& provider) {
    const VideoSourceMetadata& meta = provider.getMetadata();
    // The buffer carries no size of its own, so its length is taken from the metadata: width x
    // height x 4 bytes. An empty result stands for no frame and differs from any reference canvas.
    unsigned char* data = provider.getCurrentFrameData();
    if (!data) {
        return {};
    }
    std::vector<uint8_t> copy(data, data + static_cast<size_t>(meta.width) * meta.height * 4);
    free(data);
    return copy;
}

// ffmpeg's decoded canvases of a GIF as RGBA bytes.
std::vector<std::vector<uint8_t>> ffmpegCanvases(const std::string& path, int width, int height) {
    std::vector<uint8_t> bytes = MediaTest::decodeRgba(path);
    // The decoder returns the frames as one run of bytes without separators, so the caller has to
    // pass the right canvas size to cut it. For 4 x 4 that is 64 bytes a frame, and six frames
    // make 384 bytes. Both sizes must be above zero, as the loop advances by one canvas at a time.
    size_t size = static_cast<size_t>(width) * height * 4;
    std::vector<std::vector<uint8_t>> frames;
    // An incomplete canvas at the end is dropped, so a short decode shows up as a lower frame
    // count, which the callers assert before they index the result.
    for (size_t at = 0; at + size <= bytes.size(); at += size) {
        frames.emplace_back(bytes.begin() + at, bytes.begin() + at + size);
    }
    return frames;
}

// Gives the upload test the GL fixture; the other tests here need no GL calls and use plain TEST.
class GifSourceProviderGL : public TestUtil::GLTestFixture {};

}  // namespace

// Delays of 5, 5 and 10 hundredths start the frames at 0, 50 and 100 ms and end the pass at 200
// ms, so the rate is 3 / 0.2 = 15. The time map describes one pass whatever the loop count, while
// frame count and duration cover all passes: with loop 3 they are 3 x 4 = 12 frames and 0.8 s. A
// single frame lasts 0.1 s even though its delay says 0.4 s, and loop 0 is counted as one pass.
TEST(GifSourceProvider, TimeMapAndPasses) {
    TestUtil::TempDir dir;
    struct Case {
        const char* name;
        GifSpec spec;
        TimeMap map;
        uint32_t passes;
        int64_t frames;
        double duration;
        double fps;
    };
    const Case cases[] = {
        {"50-50-100", coloured({5, 5, 10}), {{0, 0}, {50, 1}, {100, 2}}, 1, 3, 0.2, 15},
        // A delay of 0 counts as 100 ms.
        {"zero delay", coloured({0, 20}), {{0, 0}, {100, 1}}, 1, 2, 0.3, 2 / 0.3},
        {"single frame", coloured({40}), {{0, 0}}, 1, 1, 0.1, 10},
        // Loop count 3: four passes.
        {"loop 3", coloured({5, 5, 10}, 3), {{0, 0}, {50, 1}, {100, 2}}, 4, 12, 0.8, 15},
        {"loop 0", coloured({5, 5, 10}, 0), {{0, 0}, {50, 1}, {100, 2}}, 1, 3, 0.2, 15},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = writeGif(dir, "timed.gif", c.spec);
        GifSourceProvider provider(path, true);
        ASSERT_TRUE(provider.isValid());
        EXPECT_TRUE(provider.initParams());
        EXPECT_EQ(provider.getFilePath(), path);
        EXPECT_EQ(provider.outputColorFormat(), kColorFormatRGBA);
        EXPECT_FALSE(provider.ownTexture());
        EXPECT_EQ(provider.getTimeMap(), c.map);
        EXPECT_EQ(provider.passCount(), c.passes);
        // Adding 0.5 before the cast rounds to the nearest millisecond, so a product that falls
        // just short of a whole number is not cut down.
        EXPECT_EQ(provider.totalDurationMs(), static_cast<int64_t>(c.duration * 1000 + 0.5));
        const VideoSourceMetadata& meta = provider.getMetadata();
        EXPECT_TRUE(meta.valid);
        EXPECT_EQ(meta.colorFormat, kColorFormatRGBA);
        EXPECT_EQ(meta.width, 4);
        EXPECT_EQ(meta.height, 4);
        EXPECT_EQ(meta.frameCount, c.frames);
        EXPECT_NEAR(meta.duration, c.duration, 1e-12);
        EXPECT_NEAR(meta.frameRate, c.fps, 1e-9);
        // Opening decodes the file but selects no frame; -1 lasts until the first successful read.
        EXPECT_EQ(provider.currentFrame(), -1);
    }
}

// Time is given in microseconds, and a frame holds from its start up to the start of the next:
// 49999 still belongs to frame 0 and 50000 begins frame 1. With four passes of 200 ms, 250000 is
// 50 ms into the second pass and gives frame 1, and 400000 starts the third pass with frame 0. The
// total length, 800000, is past the end and keeps the last frame instead of wrapping to 0. Times
// below zero give frame 0.
TEST(GifSourceProvider, ReadsByTime) {
    TestUtil::TempDir dir;
    struct Read {
        long us;
        int frame;  // -1: nothing new
    };
    struct Case {
        const char* name;
        GifSpec spec;
        std::vector<Read> reads;
    };
    const Case cases[] = {
        {"one pass",
         coloured({5, 5, 10}),
         {{0, 0},
          {49999, -1},
          {50000, 1},
          {99999, -1},
          {100000, 2},
          {199000, -1},
          {25000, 0},
          {5000000, 2},
          {-300000, 0}}},
        // Every pass plays at the GIF's own speed; the end shows the last frame.
        {"four passes",
         coloured({5, 5, 10}, 3),
         {{0, 0},
          {250000, 1},
          {310000, 2},
          {400000, 0},
          {799000, 2},
          {800000, -1},
          {650000, 1},
          {9000000, 2}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GifSourceProvider provider(writeGif(dir, "timed.gif", c.spec), true);
        int shown = -1;
        for (const Read& read : c.reads) {
            SCOPED_TRACE(read.us);
            EXPECT_EQ(provider.seekToMicroseconds(read.us), read.frame >= 0);
            // A read that brings nothing new must leave the earlier frame in place, so the
            // expected colour carries over from the last row that changed it.
            if (read.frame >= 0) {
                shown = read.frame;
            }
            EXPECT_EQ(provider.currentFrame(), shown);
            EXPECT_EQ(shownColour(provider), shown);
        }
        // Reads through the provider interface take seconds.
        EXPECT_TRUE(provider.readFrame(nullptr, TimeUnit(0.0501, 15.0)));
        // Both tables end on a frame other than 1, so this read has to report a change.
        EXPECT_EQ(provider.currentFrame(), 1);
        EXPECT_FALSE(provider.readFrame(nullptr, TimeUnit(0.0999, 15.0)));
        // The stamp is the start of the shown frame, 0.05 s, not the 0.0999 s asked for. Its rate
        // is the provider's 3 frames in 0.2 s.
        TimeUnit stamp = provider.getCurrentTimeStamp();
        EXPECT_DOUBLE_EQ(stamp.seconds(), 0.05);
        EXPECT_TRUE(provider.readFrame(nullptr, TimeUnit(-2.0, 15.0)));
        EXPECT_EQ(provider.currentFrame(), 0);
        // Ten million seconds is 1e13 microseconds, which does not fit in 32 bits, and must still
        // land on the last frame.
        EXPECT_TRUE(provider.readFrame(nullptr, TimeUnit(1e7, 15.0)));
        EXPECT_EQ(provider.currentFrame(), 2);
        EXPECT_EQ(stamp.fps(), 15);
    }
}

TEST(GifSourceProvider, ReadsByIndex) {
    TestUtil::TempDir dir;
    // Frames drawn over part of the canvas, so that compositing matters.
    GifSpec spec;
    // Loop count 1 means two passes, so the six frames count as twelve and indices 6 to 11 address
    // the second pass.
    spec.loop = 1;
    spec.frames = {frame(0, 0, 4, 4, R), frame(0, 0, 2, 2, G), frame(2, 0, 2, 2, B),
                   frame(0, 2, 2, 2, W), frame(2, 2, 2, 2, G), frame(1, 1, 2, 2, B)};
    std::string path = writeGif(dir, "parts.gif", spec);
    auto reference = ffmpegCanvases(path, 4, 4);
    // ffmpeg decodes a single pass here. The size is asserted first because the tables below index
    // into the reference.
    ASSERT_EQ(reference.size(), 6u);
    GifSourceProvider provider(path, true);
    ASSERT_EQ(provider.getMetadata().frameCount, 12);
    struct Read {
        long index;
        bool drawn;
        int frame;
    };
    const Read reads[] = {
        {5, true, 5},
        {2, true, 2},
        {2, false, 2},
        {3, true, 3},
        {0, true, 0},
        // Past one pass: wrapped; past all passes or below 0: clamped.
        {7, true, 1},
        {11, true, 5},
        {400, false, 5},
        {-3, true, 0},
        {6, false, 0},
    };
    for (const Read& read : reads) {
        SCOPED_TRACE(read.index);
        // An index is first clamped to 0..11 and then taken modulo 6: 7 gives frame 1, and 400
        // becomes 11 and then 5, which is already shown and so returns false. Going back, as from
        // 5 to 2, must give the same composited canvas as playing forward, without traces of later
        // frames.
        EXPECT_EQ(provider.readNextFrame(read.index), read.drawn);
        EXPECT_EQ(provider.currentFrame(), read.frame);
        EXPECT_EQ(canvas(provider), reference[read.frame]);
    }
    // The next frame after the current one, through the provider interface.
    for (int expected : {1, 2, 3, 4, 5}) {
        // The table above ends on frame 0, so stepping starts at 1. The default delay of 10
        // hundredths puts frame n at n x 0.1 s.
        EXPECT_TRUE(provider.readNextFrame(nullptr));
        EXPECT_EQ(provider.currentFrame(), expected);
        EXPECT_EQ(canvas(provider), reference[expected]);
        EXPECT_DOUBLE_EQ(provider.getCurrentTimeStamp().seconds(), expected * 0.1);
    }
    // After the last frame of a pass the index clamps and wraps back to 0.
    EXPECT_TRUE(provider.readNextFrame(nullptr));
    EXPECT_EQ(provider.currentFrame(), 0);
}

// An ffmpeg-written GIF (sub-rectangles and transparency between frames):
// metadata as ffprobe reports it, uploads equal to ffmpeg's decode.
TEST_F(GifSourceProviderGL, UploadedCanvasesMatchFFmpeg) {
    TestUtil::TempDir dir;
    std::string path = dir.file("clip.gif");
    // Ten frames a second for 1.2 s makes 12 frames, and loop count 2 makes three passes. ffmpeg
    // and ffprobe report one pass, hence the factors of 3 below.
    MediaTest::run({"ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                    "testsrc=size=64x48:rate=10:duration=1.2", "-loop", "2", path});
    auto stream = MediaTest::probeStream(path, "v:0", true);
    auto format = MediaTest::probeFormat(path);
    auto reference = ffmpegCanvases(path, 64, 48);
    const int frames = std::atoi(stream["nb_read_frames"].c_str());
    ASSERT_EQ(static_cast<int>(reference.size()), frames);

    GifSourceProvider provider(path, true);
    ASSERT_TRUE(provider.isValid());
    const VideoSourceMetadata& meta = provider.getMetadata();
    EXPECT_EQ(meta.width, std::atoi(stream["width"].c_str()));
    EXPECT_EQ(meta.height, std::atoi(stream["height"].c_str()));
    EXPECT_EQ(provider.passCount(), 3u);
    EXPECT_EQ(meta.frameCount, frames * 3);
    EXPECT_NEAR(meta.duration, 3 * MediaTest::toDouble(format["duration"]), 1e-6);
    EXPECT_NEAR(meta.frameRate, 10, 1e-9);

    auto* gl = Driver::GL();
    GLTexture texture;
    // Before the first read there is no canvas to upload, so the call must fail and create no
    // texture.
    EXPECT_FALSE(provider.updateTextureWithCurrentFrameData(nullptr, &texture));
    EXPECT_EQ(texture.id, 0u);
    uint32_t id = 0;
    // Requires the same texture name after the first upload, so a texture created anew for a later
    // frame would fail here. The ASSERT leaves only this lambda; the test itself goes on with the
    // next frame.
    auto check = [&](int expected) {
        SCOPED_TRACE(expected);
        EXPECT_EQ(provider.currentFrame(), expected);
        ASSERT_TRUE(provider.updateTextureWithCurrentFrameData(nullptr, &texture));
        EXPECT_EQ(gl->glGetError(), static_cast<GLenum>(GL_NO_ERROR));
        EXPECT_TRUE(texture.flip);
        if (id == 0) {
            id = texture.id;
        }
        EXPECT_EQ(texture.id, id);
        EXPECT_EQ(ProviderTest::readTexture(texture.id, 64, 48), reference[expected]);
    };
    for (int i = 0; i < frames; ++i) {
        ASSERT_TRUE(provider.readNextFrame(nullptr));
        check(i);
    }
    // By time, forward and back, in later passes too.
    const struct {
        double seconds;
        int frame;
    } times[] = {{0.55, 5}, {0.15, 1}, {1.75, 5}, {2.45, 0}, {3.6, frames - 1}};
    // One pass lasts 1.2 s, so 1.75 is 0.55 s into the second pass and gives frame 5, and 2.45 is
    // 0.05 s into the third and gives frame 0. The final 3.6 equals the whole length and holds the
    // last frame. Neighbouring rows differ in frame, which is why every read can be asserted to
    // return true.
    for (const auto& t : times) {
        ASSERT_TRUE(provider.readFrame(nullptr, TimeUnit(t.seconds, 10.0)));
        check(t.frame);
    }
    GLuint name = texture.id;
    gl->glDeleteTextures(1, &name);
}

TEST(GifSourceProvider, HeaderOnlyProbe) {
    TestUtil::TempDir dir;
    GifSpec spec = coloured({5, 5, 10}, 2);
    // The screen size differs from the 4 x 4 frames on purpose: 7 x 3 can only come from the file
    // header.
    spec.width = 7;
    spec.height = 3;
    std::string path = writeGif(dir, "probe.gif", spec);
    GifSourceProvider probe(path, false);
    EXPECT_TRUE(probe.isValid());
    EXPECT_EQ(probe.getFilePath(), path);
    EXPECT_EQ(probe.outputColorFormat(), kColorFormatRGBA);
    const VideoSourceMetadata& meta = probe.getMetadata();
    EXPECT_EQ(meta.width, 7);
    EXPECT_EQ(meta.height, 3);
    EXPECT_EQ(meta.frameCount, 0);
    EXPECT_EQ(meta.duration, 0);
    EXPECT_EQ(meta.frameRate, 0);
    EXPECT_TRUE(probe.getTimeMap().empty());
    EXPECT_FALSE(probe.readFrame(nullptr, TimeUnit(0.1, 10.0)));
    EXPECT_FALSE(probe.readNextFrame(nullptr));
    // 0L picks the overload that takes an index, and nullptr the one that steps forward.
    EXPECT_FALSE(probe.readNextFrame(0L));
    EXPECT_EQ(probe.getCurrentFrameData(), nullptr);
    GLTexture texture;
    EXPECT_FALSE(probe.updateTextureWithCurrentFrameData(nullptr, &texture));
    EXPECT_EQ(texture.id, 0u);
    EXPECT_EQ(probe.getCurrentTimeStamp().fps(), TimeUnit::kDefaultFps);
}

TEST(GifSourceProvider, UnreadableFilesAreInvalid) {
    TestUtil::TempDir dir;
    std::string text = dir.file("text.gif");
    ASSERT_TRUE(TestUtil::writeFile(text, "not a picture at all"));
    std::string whole = buildGif(coloured({5, 5, 10}));
    std::string cut = dir.file("cut.gif");
    // Removing the last 30 bytes leaves the header whole and damages the frame data, so opening
    // works and the failure comes from decoding the frames, with its own message.
    ASSERT_TRUE(TestUtil::writeFile(cut, whole.substr(0, whole.size() - 30)));
    struct Case {
        std::string path;
        bool decodeAll;
        const char* message;
    };
    const Case cases[] = {{dir.file("missing.gif"), true, "Gif load failed"},
                          {text, false, "Gif load failed"},
                          {cut, true, "Gif slurp failed"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        // Runs in a child process so that its log output can be captured and counted. The exit
        // code carries the verdict: 0 when every accessor behaves as for an empty provider, 1
        // otherwise.
        TestUtil::ChildResult child = TestUtil::runInChild(
            [&] {
                setLoggerLevel(1);
                GifSourceProvider provider(c.path, c.decodeAll);
                GLTexture texture;
                bool quiet = !provider.isValid() && !provider.getMetadata().valid &&
                             !provider.getMetadata().altValid && provider.getFilePath().empty() &&
                             provider.outputColorFormat() == kColorFormatNone &&
                             !provider.readFrame(nullptr, TimeUnit(0.0, 10.0)) &&
                             !provider.readNextFrame(nullptr) && !provider.readNextFrame(2L) &&
                             provider.getCurrentFrameData() == nullptr &&
                             !provider.updateTextureWithCurrentFrameData(nullptr, &texture) &&
                             texture.id == 0 && provider.getTimeMap().empty();
                return quiet ? 0 : 1;
            },
            60);
        EXPECT_TRUE(child.exited) << child.err;
        EXPECT_EQ(child.exitCode, 0);
        int logged = 0;
        for (const std::string& line : TestUtil::splitLines(child.out)) {
            logged += TestUtil::matchesRegex(line, std::string(".*\\[ERROR\\].* : ") + c.message + " *");
        }
        // The error is expected once, from the constructor; the reads that follow on the invalid
        // provider must not log it again.
        EXPECT_EQ(logged, 1) << child.out;
    }
    // The cut file still has a readable header.
    EXPECT_TRUE(GifSourceProvider(cut, false).isValid());
}

// giflib refuses a GIF without any frame; the provider is invalid, has no
// length and no rate, and reads nothing.
TEST(GifSourceProvider, NoFrames) {
    TestUtil::TempDir dir;
    GifSpec spec;
    // The default spec has an empty frame list, so the file has a valid screen description but
    // nothing to decode.
    std::string path = writeGif(dir, "empty.gif", spec);
    GifSourceProvider provider(path, true);
    EXPECT_FALSE(provider.isValid());
    const VideoSourceMetadata& meta = provider.getMetadata();
    EXPECT_EQ(meta.frameCount, 0);
    EXPECT_EQ(meta.duration, 0);
    EXPECT_EQ(meta.frameRate, 0);
    EXPECT_TRUE(provider.getTimeMap().empty());
    EXPECT_FALSE(provider.readFrame(nullptr, TimeUnit(0.0, 10.0)));
    EXPECT_FALSE(provider.readNextFrame(nullptr));
    EXPECT_FALSE(provider.readNextFrame(0L));
    EXPECT_EQ(provider.getCurrentFrameData(), nullptr);
    // The header alone is readable.
    EXPECT_TRUE(GifSourceProvider(path, false).isValid());
}
