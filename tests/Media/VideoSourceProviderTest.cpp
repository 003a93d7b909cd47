/*
 * Checks a provider that reads a single video file: its metadata against ffprobe, its frames
 * against ffmpeg's decode, its texture uploads, and its read-ahead. A typical test reads by time
 * or steps to the next frame, then takes the result as a texture, as a buffer it must free, or as
 * a time stamp. Tests that need a thread without a GL driver, or that alter the GL function table,
 * run in a forked child and report through its exit code. The read-ahead tests drive two providers
 * over the same file, one reading inline, and require identical pictures.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <future>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "GL/Driver.h"
#include "GL/GLContext.h"
#include "Media/BaseVideoSourceProvider.h"
#include "Media/VideoSourceProvider.h"
#include "MediaTestHelpers.h"
#include "ProviderFixtures.h"
#include "support/GLTestFixture.h"
#include "support/TestUtil.h"

using namespace Orvanta::Core;
using ProviderTest::decoded;
using ProviderTest::fixture;
using ProviderTest::maxDifference;

namespace {

// ffprobe writes rates as fractions: "25/1" gives 25 and "30000/1001" about 29.97. Text without a
// slash is read as a plain number.
double ratio(const std::string& text) {
    size_t slash = text.find('/');
    if (slash == std::string::npos) {
        return MediaTest::toDouble(text);
    }
    return MediaTest::toDouble(text.substr(0, slash)) / MediaTest::toDouble(text.substr(slash + 1));
}

// The provider hands over a buffer that the caller must free; this copies it into a vector and
// frees it. No frame gives an empty vector. The caller passes the size, which must not exceed the
// buffer, as the provider does not report one here.
std::vector<uint8_t> takeFrameData(BaseVideoSourceProvider& provider, size_t bytes) {
    unsigned char* data = provider.getCurrentFrameData();
    if (!data) {
        return {};
    }
    std::vector<uint8_t> copy(data, data + bytes);
    free(data);
    return copy;
}

// Runs body on a new thread of a forked child; the child exits with its result.
TestUtil::ChildResult onFreshThread(const std::function<int()>& body) {
    return TestUtil::runInChild(
        [&] {
            std::packaged_task<int()> task(body);
            // The future has to be taken before the task is moved into the thread.
            std::future<int> result = task.get_future();
            std::thread thread(std::move(task));
            // A plain join() would wait forever on a stuck provider. The bounded wait turns that
            // into a message and an abort. Returning instead would destroy a thread that is still
            // joinable, which ends the process without the message.
            if (result.wait_for(std::chrono::seconds(90)) != std::future_status::ready) {
                fprintf(stderr, "provider thread did not finish\n");
                std::abort();
            }
            thread.join();
            // Flushed here so that buffered output does not depend on how the child exits.
            fflush(stdout);
            // Also rethrows an exception that the body threw on its thread.
            return result.get();
        },
        120);
}

// A separate suite name, as gtest requires all tests of one suite to use the same fixture class
// and the VideoSourceProvider tests use none.
class VideoSourceProviderGL : public TestUtil::GLTestFixture {};

}  // namespace

TEST(VideoSourceProvider, MetadataMatchesFFprobe) {
    for (const char* name : {"a.mp4", "b.mp4", "c.mp4", "odd.mp4", "r90.mp4"}) {
        SCOPED_TRACE(name);
        const std::string& path = fixture(name);
        auto stream = MediaTest::probeStream(path, "v:0", true);
        auto format = MediaTest::probeFormat(path);
        // Metadata needs no GL context, so none is passed.
        VideoSourceProvider provider(path, nullptr);
        ASSERT_TRUE(provider.isValid());
        EXPECT_EQ(provider.getFilePath(), path);
        EXPECT_EQ(provider.outputColorFormat(), kColorFormatRGBA);
        EXPECT_FALSE(provider.ownTexture());
        const VideoSourceMetadata& meta = provider.getMetadata();
        EXPECT_TRUE(meta.valid);
        EXPECT_FALSE(meta.altValid);
        EXPECT_EQ(meta.colorFormat, kColorFormatRGBA);
        EXPECT_EQ(meta.width, std::atoi(stream["width"].c_str()));
        EXPECT_EQ(meta.height, std::atoi(stream["height"].c_str()));
        EXPECT_DOUBLE_EQ(meta.frameRate, ratio(stream["avg_frame_rate"]));
        // nb_read_frames is the number ffprobe counts while reading the stream, not a value stored
        // in the file's header.
        EXPECT_EQ(meta.frameCount, std::atoll(stream["nb_read_frames"].c_str()));
        // The expected duration is the container's, not the video stream's.
        EXPECT_NEAR(meta.duration, MediaTest::toDouble(format["duration"]), 1e-6);
        EXPECT_EQ(meta.bitRate, std::atoll(stream["bit_rate"].c_str()));
        EXPECT_FLOAT_EQ(meta.pixelAspectRatio, 1.0f);
        // ffprobe reports the display matrix counter-clockwise.
        double probed = stream.count("rotation") ? MediaTest::toDouble(stream["rotation"]) : 0;
        EXPECT_DOUBLE_EQ(meta.rotation, std::fmod(360.0 - probed, 360.0));
        // Nothing decoded yet.
        TimeUnit none = provider.getCurrentTimeStamp();
        EXPECT_EQ(none.seconds(), 0);
        EXPECT_EQ(none.fps(), TimeUnit::kDefaultFps);
        EXPECT_EQ(provider.getCurrentFrameData(), nullptr);
    }
    // A fixed number beside the computed ones, so that the direction of rotation does not rest on
    // the formula above alone.
    EXPECT_DOUBLE_EQ(VideoSourceProvider(fixture("r90.mp4"), nullptr).getMetadata().rotation, 270);
}

namespace {

// Truncates an existing target, so a second copy to the same path replaces the contents under an
// unchanged name. The replacement test below relies on that.
void copyFile(const std::string& from, const std::string& to) {
    std::ifstream in(from, std::ios::binary);
    std::ofstream out(to, std::ios::binary | std::ios::trunc);
    out << in.rdbuf();
}

// Compares doubles exactly: both sides describe the same file, so even the last bit has to agree.
void expectSameMetadata(const VideoSourceMetadata& a, const VideoSourceMetadata& b) {
    EXPECT_EQ(a.valid, b.valid);
    EXPECT_EQ(a.width, b.width);
    EXPECT_EQ(a.height, b.height);
    EXPECT_EQ(a.frameCount, b.frameCount);
    EXPECT_EQ(a.frameRate, b.frameRate);
    EXPECT_EQ(a.duration, b.duration);
    EXPECT_EQ(a.rotation, b.rotation);
    EXPECT_EQ(a.colorFormat, b.colorFormat);
    EXPECT_EQ(a.bitRate, b.bitRate);
    EXPECT_EQ(a.pixelAspectRatio, b.pixelAspectRatio);
}

}  // namespace

// A probe reports what a provider reports, also for a file probed before
// and then replaced, and for a missing file.
TEST(VideoSourceProvider, ProbeReportsTheProvidersMetadata) {
    // The process id keeps test runs that go on at the same time from sharing the file.
    const std::string path = "/tmp/orvanta-probe-" + std::to_string(getpid()) + ".mp4";
    copyFile(fixture("a.mp4"), path);
    expectSameMetadata(VideoSourceProvider::probe(path), VideoSourceProvider(path, nullptr).getMetadata());
    // The same comparison again, now for a path that has been probed before.
    expectSameMetadata(VideoSourceProvider::probe(path), VideoSourceProvider(path, nullptr).getMetadata());
    copyFile(fixture("r90.mp4"), path);
    // Same path, new contents: a result kept from a.mp4 would not show the rotation of 270.
    const VideoSourceMetadata replaced = VideoSourceProvider::probe(path);
    EXPECT_DOUBLE_EQ(replaced.rotation, 270);
    expectSameMetadata(replaced, VideoSourceProvider(path, nullptr).getMetadata());
    std::remove(path.c_str());
    EXPECT_FALSE(VideoSourceProvider::probe(path).valid);
}

// The template analysis probes without any GL: nothing may touch the
// driver, and the frame data still matches ffmpeg's decode.
TEST(VideoSourceProvider, WorksWithoutAGLContext) {
    const ProviderTest::DecodedFrames& frames = decoded("a.mp4");
    const std::string& path = fixture("a.mp4");
    // Each failing step returns a code of its own. A gtest failure recorded in the child would not
    // reach the parent's results, so the code tells which step went wrong.
    TestUtil::ChildResult child = onFreshThread([&] {
        // The premise of the test: a driver already set on this thread would make the later check
        // for one meaningless.
        if (TestUtil::threadDriver()) {
            return 10;
        }
        {
            // Created and deleted before the second provider, so that destruction without GL is
            // covered as well.
            auto* probe = new VideoSourceProvider(path, nullptr);
            bool valid = probe->isValid() && probe->getMetadata().frameRate == 10;
            delete probe;
            if (!valid) {
                return 11;
            }
        }
        VideoSourceProvider provider(path, nullptr);
        if (!provider.readFrame(nullptr, TimeUnit(0.75, 10.0))) {
            return 12;
        }
        std::vector<uint8_t> data = takeFrameData(provider, frames.frameBytes());
        if (maxDifference(data, frames.frame(frames.showing(0.75))) > 1) {
            return 13;
        }
        TimeUnit stamp = provider.getCurrentTimeStamp();
        // The stamp is that of the frame shown, which need not be the 0.75 s asked for; the rate
        // is the file's.
        if (std::fabs(stamp.seconds() - frames.times[frames.showing(0.75)]) > 1e-6 || stamp.fps() != 10) {
            return 14;
        }
        // A null texture is refused before any GL call.
        if (provider.updateTextureWithCurrentFrameData(nullptr, nullptr)) {
            return 15;
        }
        // Code 16 means that some step above left a driver on this thread.
        return TestUtil::threadDriver() ? 16 : 0;
    });
    EXPECT_TRUE(child.exited) << child.err;
    EXPECT_EQ(child.exitCode, 0) << child.out << child.err;
}

// Frames read by time and uploaded match ffmpeg's decode of the frame
// shown at that time; the first upload makes the texture, later ones
// replace its pixels.
TEST_F(VideoSourceProviderGL, FramesAtTimesUploadLikeFFmpeg) {
    auto* gl = Driver::GL();
    for (const char* name : {"a.mp4", "odd.mp4"}) {
        SCOPED_TRACE(name);
        const ProviderTest::DecodedFrames& frames = decoded(name);
        VideoSourceProvider provider(fixture(name), context());
        ASSERT_TRUE(provider.isValid());
        const VideoSourceMetadata& meta = provider.getMetadata();
        ASSERT_EQ(meta.width, frames.width);
        ASSERT_EQ(meta.height, frames.height);
        // The length of one frame in seconds, 0.1 for a.mp4. Times given as multiples of it fit
        // files of different rates.
        const double frame = 1.0 / meta.frameRate;
        GLTexture texture;
        // Forward within and across groups of pictures, back, and the end.
        const double times[] = {0.0,         frame * 0.5,  frame * 3.25,  frame * 13.5,
                                frame * 2.5, frame * 17.5, meta.duration, frame * 0.25};
        uint32_t firstId = 0;
        for (double t : times) {
            SCOPED_TRACE("t=" + std::to_string(t));
            provider.readFrame(nullptr, TimeUnit(t, meta.frameRate));
            ASSERT_TRUE(provider.updateTextureWithCurrentFrameData(nullptr, &texture));
            EXPECT_EQ(gl->glGetError(), static_cast<GLenum>(GL_NO_ERROR));
            ASSERT_NE(texture.id, 0u);
            if (firstId == 0) {
                firstId = texture.id;
            }
            EXPECT_EQ(texture.id, firstId);
            EXPECT_TRUE(texture.flip);
            // The row length is GL state that outlasts the upload. Left at another value, it would
            // change how later uploads in this context step through their rows.
            GLint rowLength = -1;
            gl->glGetIntegerv(GL_UNPACK_ROW_LENGTH, &rowLength);
            EXPECT_EQ(rowLength, 0);
            // Time stamp, texture and frame buffer are all held against the same frame index, so
            // they cannot pass while showing different frames.
            size_t want = frames.showing(t);
            EXPECT_NEAR(provider.getCurrentTimeStamp().seconds(), frames.times[want], 1e-6);
            std::vector<uint8_t> uploaded = ProviderTest::readTexture(texture.id, meta.width, meta.height);
            EXPECT_LE(maxDifference(uploaded, frames.frame(want)), 1);
            EXPECT_LE(maxDifference(takeFrameData(provider, frames.frameBytes()), frames.frame(want)), 1);
        }
        // The provider reported that it does not own the texture, so the test has to delete it.
        GLuint id = texture.id;
        gl->glDeleteTextures(1, &id);
    }
}

// In GL order the texture holds the frame bottom row first and says it is
// not flipped, with read-ahead on or off; the frame data stays top row
// first, and turning the order off again uploads top row first.
TEST_F(VideoSourceProviderGL, GLOrderUploadsBottomRowFirst) {
    const ProviderTest::DecodedFrames& frames = decoded("a.mp4");
    // Bytes in one row, at four bytes per RGBA pixel.
    const size_t row = static_cast<size_t>(frames.width) * 4;
    // Reverses the order of the rows and leaves each row as it is. With 120 rows, row 0 of the
    // result is row 119 of the input and row 119 is row 0. Applied to the uploaded texture it
    // gives back the top-first order of the reference frames.
    auto upsideDown = [&](const std::vector<uint8_t>& rows) {
        std::vector<uint8_t> turned(rows.size());
        const size_t count = rows.size() / row;
        for (size_t y = 0; y < count; ++y) {
            std::copy(rows.begin() + static_cast<std::ptrdiff_t>((count - 1 - y) * row),
                      rows.begin() + static_cast<std::ptrdiff_t>((count - y) * row),
                      turned.begin() + static_cast<std::ptrdiff_t>(y * row));
        }
        return turned;
    };
    for (bool readAhead : {false, true}) {
        SCOPED_TRACE(readAhead ? "read-ahead" : "inline");
        VideoSourceProvider provider(fixture("a.mp4"), context());
        ASSERT_TRUE(provider.isValid());
        // Both settings are made before the first read, so the first frame is already converted in
        // the order under test.
        provider.setReadAhead(readAhead);
        provider.setUploadInGLOrder(true);
        const VideoSourceMetadata& meta = provider.getMetadata();
        const double frame = 1.0 / meta.frameRate;
        GLTexture texture;
        for (int i = 0; i < 6; ++i) {
            SCOPED_TRACE(i);
            // The middle of frame i, for a.mp4 0.05 s, 0.15 s and so on, which keeps clear of the
            // frame boundaries.
            const double t = frame * (i + 0.5);
            provider.readFrame(nullptr, TimeUnit(t, meta.frameRate));
            ASSERT_TRUE(provider.updateTextureWithCurrentFrameData(nullptr, &texture));
            EXPECT_FALSE(texture.flip);
            const size_t want = frames.showing(t);
            std::vector<uint8_t> uploaded = ProviderTest::readTexture(texture.id, meta.width, meta.height);
            EXPECT_LE(maxDifference(upsideDown(uploaded), frames.frame(want)), 1);
            if (!readAhead) {
                // With read-ahead the upload already sent the reader on.
                EXPECT_LE(maxDifference(takeFrameData(provider, frames.frameBytes()), frames.frame(want)), 1);
            }
        }
        provider.setUploadInGLOrder(false);
        // A frame converted before the change may still come in GL order;
        // two frames later the order is back.
        for (int i = 6; i < 9; ++i) {
            provider.readFrame(nullptr, TimeUnit(frame * (i + 0.5), meta.frameRate));
            ASSERT_TRUE(provider.updateTextureWithCurrentFrameData(nullptr, &texture));
        }
        EXPECT_TRUE(texture.flip);
        // 8.5 frames is the time the last turn of the loop asked for, with i = 8.
        const size_t want = frames.showing(frame * 8.5);
        EXPECT_LE(maxDifference(ProviderTest::readTexture(texture.id, meta.width, meta.height), frames.frame(want)),
                  1);
        GLuint id = texture.id;
        Driver::GL()->glDeleteTextures(1, &id);
    }
}

TEST_F(VideoSourceProviderGL, NextFramesInOrder) {
    const ProviderTest::DecodedFrames& frames = decoded("b.mp4");
    VideoSourceProvider provider(fixture("b.mp4"), context());
    ASSERT_TRUE(provider.isValid());
    GLTexture texture;
    size_t count = 0;
    // The limit lets the loop go one turn too far on purpose: a provider that gives more frames
    // than the reference is caught by the assertion inside instead of looping on.
    while (count <= frames.times.size() && provider.readNextFrame(nullptr)) {
        SCOPED_TRACE(count);
        ASSERT_LT(count, frames.times.size());
        EXPECT_NEAR(provider.getCurrentTimeStamp().seconds(), frames.times[count], 1e-6);
        // Times are checked for each frame, pixels for every seventh and the last. The last one
        // also leaves the final frame in the texture.
        if (count % 7 == 0 || count + 1 == frames.times.size()) {
            ASSERT_TRUE(provider.updateTextureWithCurrentFrameData(nullptr, &texture));
            EXPECT_LE(maxDifference(ProviderTest::readTexture(texture.id, frames.width, frames.height),
                                    frames.frame(count)),
                      1);
        }
        ++count;
    }
    EXPECT_EQ(count, frames.times.size());
    // Reading on after the end keeps failing rather than starting over.
    EXPECT_FALSE(provider.readNextFrame(nullptr));
    // The last frame stays uploadable after the end.
    EXPECT_TRUE(provider.updateTextureWithCurrentFrameData(nullptr, &texture));
    // A read by time after the end seeks back.
    EXPECT_TRUE(provider.readFrame(nullptr, TimeUnit(0.5, 25.0)));
    EXPECT_TRUE(provider.readNextFrame(nullptr));
    // Stepping goes on from the frame that the read by time showed. With frames 0.04 s apart, 0.5
    // s falls in frame 12, counted from zero, so the next one is frame 13 at 0.52 s.
    EXPECT_NEAR(provider.getCurrentTimeStamp().seconds(), frames.times[frames.showing(0.5) + 1], 1e-6);
    GLuint id = texture.id;
    Driver::GL()->glDeleteTextures(1, &id);
}

namespace {

// Calls recorded by the wrapped entries of the thread's function table.
struct Recorded {
    // The original entries, which the wrappers call so that the uploads still take place.
    static PFNGLTEXIMAGE2DPROC texImage;
    static PFNGLTEXSUBIMAGE2DPROC texSubImage;
    static PFNGLPIXELSTOREIPROC pixelStore;
    // Counts calls that allocate a texture image; subImages counts those that replace pixels in an
    // existing one.
    static int images;
    static int subImages;
    // Names and values in call order. The order matters, as the test looks at the last entry.
    static std::vector<std::pair<GLenum, GLint>> stores;
};
PFNGLTEXIMAGE2DPROC Recorded::texImage = nullptr;
PFNGLTEXSUBIMAGE2DPROC Recorded::texSubImage = nullptr;
PFNGLPIXELSTOREIPROC Recorded::pixelStore = nullptr;
int Recorded::images = 0;
int Recorded::subImages = 0;
std::vector<std::pair<GLenum, GLint>> Recorded::stores;

}  // namespace

TEST(VideoSourceProvider, UploadsGoThroughTheFunctionTable) {
    const std::string& path = fixture("a.mp4");
    // Runs in a child process, so the altered table and the counters cannot affect other tests.
    TestUtil::ChildResult child = onFreshThread([&] {
        TestUtil::ScopedDriver driver(kGLDeviceDefault);
        GLContext* context = GLContextGet(64, 64, nullptr);
        if (!context || !GLContextMakeCurrent(context)) {
            return 20;
        }
        TestUtil::keepGLDriversLoaded();
        OpenGLSuite* gl = Driver::GL();
        // Saved before the entries are replaced; taken afterwards, they would be the wrappers
        // themselves and each call would recurse.
        Recorded::texImage = gl->glTexImage2D;
        Recorded::texSubImage = gl->glTexSubImage2D;
        Recorded::pixelStore = gl->glPixelStorei;
        gl->glTexImage2D = [](GLenum target, GLint level, GLint internal, GLsizei w, GLsizei h, GLint border,
                              GLenum format, GLenum type, const void* pixels) {
            ++Recorded::images;
            Recorded::texImage(target, level, internal, w, h, border, format, type, pixels);
        };
        gl->glTexSubImage2D = [](GLenum target, GLint level, GLint x, GLint y, GLsizei w, GLsizei h,
                                 GLenum format, GLenum type, const void* pixels) {
            ++Recorded::subImages;
            Recorded::texSubImage(target, level, x, y, w, h, format, type, pixels);
        };
        gl->glPixelStorei = [](GLenum name, GLint value) {
            Recorded::stores.emplace_back(name, value);
            Recorded::pixelStore(name, value);
        };
        int code = 0;
        {
            VideoSourceProvider provider(path, context);
            GLTexture texture;
            provider.readFrame(nullptr, TimeUnit(0.2, 10.0));
            bool first = provider.updateTextureWithCurrentFrameData(nullptr, &texture);
            // Read between the two uploads to tell whether the single allocation belongs to the
            // first one.
            int imagesAfterFirst = Recorded::images;
            provider.readFrame(nullptr, TimeUnit(1.2, 10.0));
            bool second = provider.updateTextureWithCurrentFrameData(nullptr, &texture);
            // The last pixel-store call has to set the row length back to 0.
            bool stores = !Recorded::stores.empty() &&
                          Recorded::stores.back().first == GL_UNPACK_ROW_LENGTH &&
                          Recorded::stores.back().second == 0;
            // At some point the row length must have been 160, the width of a.mp4 in pixels.
            // Together with the reset above this shows that it was both set and cleared.
            bool rowLength = false;
            for (const auto& store : Recorded::stores) {
                rowLength = rowLength || (store.first == GL_UNPACK_ROW_LENGTH && store.second == 160);
            }
            if (!first || !second) {
                code = 21;
            } else if (imagesAfterFirst != 1 || Recorded::images != 1 || Recorded::subImages != 1) {
                code = 22;
            } else if (!stores || !rowLength) {
                code = 23;
            }
            GLuint id = texture.id;
            gl->glDeleteTextures(1, &id);
        }
        // Waits until the pending GL work is done before the context is let go.
        gl->glFinish();
        GLContextDoneUse(context);
        return code;
    });
    EXPECT_TRUE(child.exited) << child.err;
    EXPECT_EQ(child.exitCode, 0) << child.out << child.err;
}

TEST(VideoSourceProvider, UnreadableFilesGiveInvalidProviders) {
    TestUtil::TempDir dir;
    std::string random = dir.file("random.mp4");
    // A fixed seed makes the noise the same on each run, so a failure can be repeated.
    std::mt19937 rng(77);
    std::string bytes(32 * 1024, '\0');
    for (char& b : bytes) {
        b = static_cast<char>(rng() & 0xFF);
    }
    ASSERT_TRUE(TestUtil::writeFile(random, bytes));
    // Three ways to fail: no file, a file of noise under a video's name, and a fixture from which
    // no video can be read.
    for (const std::string& path : {dir.file("missing.mp4"), random, fixture("tone.m4a")}) {
        SCOPED_TRACE(path);
        VideoSourceProvider provider(path, nullptr);
        EXPECT_FALSE(provider.isValid());
        // The path is kept even though the file could not be opened.
        EXPECT_EQ(provider.getFilePath(), path);
        const VideoSourceMetadata& meta = provider.getMetadata();
        EXPECT_FALSE(meta.valid);
        EXPECT_EQ(meta.frameRate, 0);
        EXPECT_EQ(meta.width, 0);
        EXPECT_EQ(meta.frameCount, 0);
        EXPECT_EQ(provider.outputColorFormat(), kColorFormatNone);
        EXPECT_FALSE(provider.readNextFrame(nullptr));
        EXPECT_FALSE(provider.readFrame(nullptr, TimeUnit(0.5, 30.0)));
        // No frame: nothing is uploaded and the texture is left alone.
        GLTexture texture;
        EXPECT_FALSE(provider.updateTextureWithCurrentFrameData(nullptr, &texture));
        EXPECT_EQ(texture.id, 0u);
        EXPECT_FALSE(texture.flip);
        EXPECT_EQ(provider.getCurrentFrameData(), nullptr);
        EXPECT_EQ(provider.getCurrentTimeStamp().fps(), TimeUnit::kDefaultFps);
    }
}

namespace {

// A provider that implements only what the base requires.
class MinimalProvider : public BaseVideoSourceProvider {
public:
    bool isValid() override { return true; }
    const std::string& getFilePath() override { return mPath; }
    // Returns true so that the defaults test can tell whether the base's readFrame passes this
    // result on.
    bool readNextFrame(RenderManager*) override { return true; }
    bool updateTextureWithCurrentFrameData(RenderManager*, GLTexture*) override { return false; }
    unsigned char* getCurrentFrameData() override { return nullptr; }
    ColorFormat outputColorFormat() override { return kColorFormatRGBA; }

private:
    // getFilePath() returns a reference, so the string has to live as long as the provider.
    std::string mPath = "minimal";
};

}  // namespace

TEST(BaseVideoSourceProvider, Defaults) {
    MinimalProvider minimal;
    BaseVideoSourceProvider& provider = minimal;
    // The result is false although readNextFrame would return true: the base's readFrame does not
    // fall back on stepping.
    EXPECT_FALSE(provider.readFrame(nullptr, TimeUnit(1.0, 25.0)));
    EXPECT_FALSE(provider.ownTexture());
    TimeUnit stamp = provider.getCurrentTimeStamp();
    EXPECT_EQ(stamp.seconds(), 0);
    EXPECT_EQ(stamp.fps(), 30);
    EXPECT_EQ(stamp.frame(), 0);
    const VideoSourceMetadata& meta = provider.getMetadata();
    EXPECT_EQ(meta.reserved, 0);
    EXPECT_EQ(meta.colorFormat, kColorFormatNone);
    EXPECT_FALSE(meta.valid);
    EXPECT_FALSE(meta.altValid);
    EXPECT_EQ(meta.width, 0);
    EXPECT_EQ(meta.height, 0);
    EXPECT_EQ(meta.bitRate, 0);
    EXPECT_EQ(meta.frameCount, 0);
    EXPECT_EQ(meta.frameRate, 0);
    EXPECT_EQ(meta.rotation, 0);
    EXPECT_EQ(meta.duration, 0);
    EXPECT_FLOAT_EQ(meta.pixelAspectRatio, 1.0f);
    // A provider deleted through the base runs its own destructor.
    BaseVideoSourceProvider* owned = new MinimalProvider();
    delete owned;
}

// Read-ahead decodes the next frame on its own thread: whatever the order of
// the requested times, the frames shown are those of reading inline, and in
// time order the read-ahead has the frame ready. Also run under
// ThreadSanitizer.
TEST(VideoReadAheadTsan, SameFramesAsReadingInline) {
    const std::string path = fixture("b.mp4");  // 25 fps, 3 s
    // Each provider has its own reader, so one's position cannot disturb the other's.
    VideoSourceProvider ahead(path, nullptr);
    VideoSourceProvider inlineReader(path, nullptr);
    ahead.setReadAhead(true);
    ASSERT_TRUE(ahead.isValid());
    std::vector<double> times;
    // Requests 0 to 39, from 0 to 1.56 s in steps of one frame. This is the stretch where reading
    // ahead pays off.
    for (int f = 0; f < 40; ++f) {
        times.push_back(f / 25.0);  // frame by frame
    }
    for (double t : {0.5, 0.5, 0.3, 0.34, 0.38, 2.0, 2.2, 2.4, 1.0, 1.08, 1.16, 2.96, 3.5}) {
        times.push_back(t);  // repeats, jumps back and forward, past the end
    }
    for (int f = 0; f < 30; f += 2) {
        times.push_back(f / 25.0);  // every other frame
    }
    // Declared outside the loop on purpose: when a read returns false, the picture from the last
    // successful one stays and is compared again. The deleter is free because the provider's
    // buffers must be released with it.
    std::unique_ptr<unsigned char, void (*)(void*)> shownAhead(nullptr, free);
    std::unique_ptr<unsigned char, void (*)(void*)> shownInline(nullptr, free);
    // Four bytes per pixel; the cast comes first so that the product is formed in size_t rather
    // than int.
    const size_t bytes = static_cast<size_t>(ahead.getMetadata().width) * ahead.getMetadata().height * 4;
    for (size_t i = 0; i < times.size(); ++i) {
        const TimeUnit t(times[i], 25.0);
        if (ahead.readFrame(nullptr, t)) {
            shownAhead.reset(ahead.getCurrentFrameData());
        }
        if (inlineReader.readFrame(nullptr, t)) {
            shownInline.reset(inlineReader.getCurrentFrameData());
        }
        ASSERT_TRUE(shownAhead && shownInline) << "request " << i;
        // No tolerance here, unlike the comparisons with ffmpeg: both pictures come from the same
        // provider class, so every byte has to match.
        EXPECT_EQ(std::memcmp(shownAhead.get(), shownInline.get(), bytes), 0)
            << "request " << i << " at " << times[i] << " s";
    }
    // A lower bound rather than an exact count, since jumps and repeats may be read without help
    // from the read-ahead. The 40 requests in frame order alone leave room for some misses.
    EXPECT_GE(ahead.readAheadHits(), 30);
    EXPECT_EQ(inlineReader.readAheadHits(), 0);
}

// A read-ahead asked for a time serves the first request for that time; a
// request for another time reads as without it. Also run under
// ThreadSanitizer.
TEST(VideoReadAheadTsan, ReadAheadAtAGivenTime) {
    const std::string path = fixture("b.mp4");  // 25 fps, 3 s
    struct Case {
        double ahead;
        double asked;
        long hits;
    };
    // The first two rows ask for the time read ahead and count one hit. The others ask for an
    // earlier time, 0.5 after 2.0, and a later one, 2.4 after 0.4. They count no hit but must
    // still show the right picture.
    for (const Case& c : {Case{0.0, 0.0, 1}, Case{1.24, 1.24, 1}, Case{2.0, 0.5, 0}, Case{0.4, 2.4, 0}}) {
        SCOPED_TRACE(testing::Message() << c.ahead << " s ahead, " << c.asked << " s asked");
        VideoSourceProvider ahead(path, nullptr);
        VideoSourceProvider inlineReader(path, nullptr);
        ASSERT_TRUE(ahead.isValid() && inlineReader.isValid());
        // Must come before readAheadAt(), which has no effect on the hits while read-ahead is off,
        // as the end of this test shows.
        ahead.setReadAhead(true);
        ahead.readAheadAt(TimeUnit(c.ahead, 25.0));
        const TimeUnit t(c.asked, 25.0);
        ASSERT_TRUE(ahead.readFrame(nullptr, t));
        // The inline provider gets the same request and supplies the expected picture for all
        // rows, hit or not.
        ASSERT_TRUE(inlineReader.readFrame(nullptr, t));
        std::unique_ptr<unsigned char, void (*)(void*)> shownAhead(ahead.getCurrentFrameData(), free);
        std::unique_ptr<unsigned char, void (*)(void*)> shownInline(inlineReader.getCurrentFrameData(), free);
        const size_t bytes = static_cast<size_t>(ahead.getMetadata().width) * ahead.getMetadata().height * 4;
        ASSERT_TRUE(shownAhead && shownInline);
        EXPECT_EQ(std::memcmp(shownAhead.get(), shownInline.get(), bytes), 0);
        EXPECT_EQ(ahead.readAheadHits(), c.hits);
    }
    // Without read-ahead on, nothing is read ahead.
    VideoSourceProvider off(path, nullptr);
    off.readAheadAt(TimeUnit(1.0, 25.0));
    // The same time as requested ahead, so a hit would be counted here if the call had started
    // anything.
    ASSERT_TRUE(off.readFrame(nullptr, TimeUnit(1.0, 25.0)));
    EXPECT_EQ(off.readAheadHits(), 0);
}
