/*
 * Checks a video provider that plays several files as one timeline, mapping a sequence time to a
 * file and a local time inside it. The tests read at chosen times and then compare what a
 * recording delegate heard, the time of the frame the current file decoded, and the pixels in the
 * texture or the frame buffer. Expected pixels come from the shared decoded fixtures. The delegate
 * is declared before the provider, because destroying the provider still calls it. Draining the
 * recorded calls after a step limits the next comparison to what followed that step.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "GL/Driver.h"
#include "Media/VideoSequenceData.h"
#include "Media/VideoSequenceDelegate.h"
#include "Media/VideoSequenceProvider.h"
#include "Media/VideoSourceProvider.h"
#include "ProviderFixtures.h"
#include "support/GLTestFixture.h"
#include "support/TestUtil.h"

using namespace Orvanta::Core;
using ProviderTest::decoded;
using ProviderTest::fixture;
using ProviderTest::maxDifference;

namespace {

// Records the calls as "used a.mp4 0.5", "unused a.mp4", "all"; refuses
// the files named in `refused`.
class RecordingDelegate : public VideoSequenceDelegate {
public:
    // The call is recorded before the answer is worked out, so a refused file leaves a "used"
    // entry too. The stream prints the time in its default format, which is why expected strings
    // read "0" and "0.5" rather than "0.000000".
    bool fileUsed(const std::string& path, double localTime) override {
        std::ostringstream text;
        text << "used " << name(path) << " " << localTime;
        calls.push_back(text.str());
        return refused.count(name(path)) == 0;
    }
    void fileUnused(const std::string& path) override { calls.push_back("unused " + name(path)); }
    void unusedAll() override { calls.push_back("all"); }

    // Swapping with an empty vector hands over the calls and clears the record in one step, so the
    // next take() returns just what came after this one.
    std::vector<std::string> take() {
        std::vector<std::string> taken;
        taken.swap(calls);
        return taken;
    }

    std::vector<std::string> calls;
    // Holds bare file names without a directory, matching what name() returns. Tests may change it
    // between reads to turn a refusal on or off.
    std::set<std::string> refused;

private:
    // Without a slash rfind gives npos, and npos + 1 wraps to 0, so the whole path is returned.
    static std::string name(const std::string& path) { return path.substr(path.rfind('/') + 1); }
};

using Calls = std::vector<std::string>;

// a.mp4 (2 s at 10 fps), b.mp4 (3 s at 25 fps), c.mp4 (4 s at 15 fps).
VideoSequenceData threeClips() {
    // End to end the segments start at 0, 2 and 5 s and the sequence ends at 9 s. The expected
    // times in the tests below rest on these numbers.
    VideoSequenceData data;
    data.list = {{fixture("a.mp4"), 2.0}, {fixture("b.mp4"), 3.0}, {fixture("c.mp4"), 4.0}};
    return data;
}

// An empty path, which the provider returns while no file is open, gives an empty name.
std::string fileName(const std::string& path) {
    return path.substr(path.rfind('/') + 1);
}

// The current file's decoded frame time, in its own seconds.
double fileTime(VideoSequenceProvider& provider) {
    // Asks the file's own reader rather than the provider, whose currentTime() is the requested
    // sequence time. The result is -1 while no file is open.
    VideoSourceProvider* file = provider.currentProvider();
    return file ? file->reader()->getDecodeFrameContext()->time : -1;
}

// A suite name of its own is needed because gtest does not let TEST and TEST_F share one suite;
// the tests named VideoSequenceProvider run without the GL fixture.
class VideoSequenceProviderGL : public TestUtil::GLTestFixture {};

}  // namespace

TEST(VideoSequenceData, DurationAndValidity) {
    TestUtil::TempDir dir;
    // With no files the duration is 0, and the missing size and rate cannot be probed from
    // anything.
    VideoSequenceData empty;
    EXPECT_EQ(empty.duration(), 0);
    EXPECT_FALSE(empty.isVideoValid());
    EXPECT_DOUBLE_EQ(threeClips().duration(), 9.0);

    // Size and rate given: valid without looking at any file.
    VideoSequenceData given;
    given.width = 320;
    given.height = 240;
    given.fps = 30;
    given.rotate = 90;
    given.list = {{dir.file("missing.mp4"), 1.5}};
    EXPECT_TRUE(given.isVideoValid());
    EXPECT_EQ(given.width, 320);
    EXPECT_EQ(given.height, 240);
    EXPECT_EQ(given.fps, 30);
    EXPECT_EQ(given.rotate, 90);

    // A missing rate probes the first file: what was given stays, what is
    // missing is taken, and the rotation always comes from the file.
    VideoSequenceData probed;
    probed.width = 320;
    probed.rotate = 45;
    // The second file does not exist and the sequence is still valid, so the probe of the first
    // file decides.
    probed.list = {{fixture("r90.mp4"), 2.0}, {dir.file("missing.mp4"), 1.0}};
    EXPECT_TRUE(probed.isVideoValid());
    EXPECT_EQ(probed.width, 320);
    EXPECT_EQ(probed.height, 120);
    EXPECT_EQ(probed.fps, 10);
    EXPECT_EQ(probed.rotate, 270);

    struct Case {
        std::string first;
        int width, height;
        double fps;
    };
    // Each row lacks at least one of width, height and rate, which forces a probe of the first
    // file, and that probe fails. The readable a.mp4 in second place does not rescue the sequence.
    const Case invalid[] = {{dir.file("missing.mp4"), 0, 0, 0},
                            {dir.file("missing.mp4"), 160, 120, 0},
                            {dir.file("missing.mp4"), 0, 120, 25},
                            {fixture("tone.m4a"), 0, 0, 0}};
    for (const Case& c : invalid) {
        SCOPED_TRACE(c.first + " " + std::to_string(c.width) + "x" + std::to_string(c.height));
        VideoSequenceData data;
        data.width = c.width;
        data.height = c.height;
        data.fps = c.fps;
        data.list = {{c.first, 1.0}, {fixture("a.mp4"), 2.0}};
        EXPECT_FALSE(data.isVideoValid());
    }
}

TEST(VideoSequenceProvider, SegmentTableAndMetadata) {
    // Outlives the inner block, so the call made by the provider's destructor can be checked after
    // it.
    RecordingDelegate delegate;
    {
        // Without a size and rate the first file describes the sequence.
        VideoSequenceProvider provider(threeClips(), nullptr, &delegate);
        ASSERT_TRUE(provider.isValid());
        // Each start is the sum of the durations before it: 0, then 0 + 2 = 2, then 2 + 3 = 5.
        const std::map<double, std::string> starts = {
            {0.0, fixture("a.mp4")}, {2.0, fixture("b.mp4")}, {5.0, fixture("c.mp4")}};
        EXPECT_EQ(provider.segmentStarts(), starts);
        // Opened separately to supply the expected rate and frame count. Both describe the first
        // file alone, while the duration below covers the whole sequence.
        VideoSourceProvider first(fixture("a.mp4"), nullptr);
        const VideoSourceMetadata& meta = provider.getMetadata();
        EXPECT_TRUE(meta.valid);
        EXPECT_EQ(meta.width, 160);
        EXPECT_EQ(meta.height, 120);
        EXPECT_EQ(meta.frameRate, first.getMetadata().frameRate);
        EXPECT_EQ(meta.frameCount, first.getMetadata().frameCount);
        EXPECT_DOUBLE_EQ(meta.duration, 9.0);
        EXPECT_TRUE(provider.ownTexture());
        EXPECT_EQ(provider.outputColorFormat(), kColorFormatRGBA);
        EXPECT_EQ(provider.getFilePath(), "");
        EXPECT_EQ(provider.getCurrentFrameData(), nullptr);
        // Before the first read the stamp is one second before the start, at the sequence's rate
        // of 10.
        TimeUnit stamp = provider.getCurrentTimeStamp();
        EXPECT_EQ(stamp.seconds(), -1.0);
        EXPECT_EQ(stamp.fps(), 10);
        // Nothing is opened before the first read.
        EXPECT_EQ(provider.currentProvider(), nullptr);
        EXPECT_TRUE(delegate.calls.empty());
    }
    // The destructor reports "all" even though no file was used.
    EXPECT_EQ(delegate.take(), Calls{"all"});

    // Given size and rate: taken as they are, no file is touched.
    TestUtil::TempDir dir;
    VideoSequenceData given;
    given.width = 64;
    given.height = 48;
    given.fps = 24;
    given.rotate = 180;
    given.list = {{dir.file("one.mp4"), 1.25}, {dir.file("two.mp4"), 0.0}, {dir.file("three.mp4"), 2.0}};
    VideoSequenceProvider provider(given, nullptr, &delegate);
    ASSERT_TRUE(provider.isValid());
    const VideoSourceMetadata& meta = provider.getMetadata();
    EXPECT_EQ(meta.width, 64);
    EXPECT_EQ(meta.height, 48);
    EXPECT_EQ(meta.frameRate, 24);
    EXPECT_EQ(meta.rotation, 180);
    // 1.25 + 0 + 2 = 3.25; the zero-length segment adds nothing.
    EXPECT_DOUBLE_EQ(meta.duration, 3.25);
    // A zero-length segment shares its start with the next one; only the
    // first of the two is entered.
    const std::map<double, std::string> starts = {{0.0, dir.file("one.mp4")}, {1.25, dir.file("two.mp4")}};
    EXPECT_EQ(provider.segmentStarts(), starts);
    // Missing files are skipped: the read succeeds without a frame.
    EXPECT_TRUE(provider.readFrame(nullptr, TimeUnit(0.5, 24.0)));
    EXPECT_EQ(provider.currentProvider(), nullptr);
    EXPECT_EQ(provider.getFilePath(), "");
    // The position moves to the requested time although no frame came of it.
    EXPECT_EQ(provider.currentTime(), 0.5);
    EXPECT_EQ(provider.getCurrentFrameData(), nullptr);
    GLTexture texture;
    EXPECT_FALSE(provider.updateTextureWithCurrentFrameData(nullptr, &texture));
    EXPECT_EQ(texture.id, 0u);
    // The delegate is asked about a file before it turns out to be missing. There is no "all" yet,
    // as this provider is still alive.
    EXPECT_EQ(delegate.take(), Calls{"used one.mp4 0.5"});
}

TEST(VideoSequenceProvider, InvalidSequences) {
    TestUtil::TempDir dir;
    // Fully described but without files: size and rate alone do not make a sequence valid.
    VideoSequenceData empty;
    empty.width = 160;
    empty.height = 120;
    empty.fps = 25;
    VideoSequenceData missingFirst;
    missingFirst.list = {{dir.file("missing.mp4"), 1.0}, {fixture("a.mp4"), 2.0}};
    VideoSequenceData unreadableFirst;
    // A height alone is not enough to skip the probe, so the unreadable first file is still looked
    // at.
    unreadableFirst.height = 120;
    unreadableFirst.list = {{fixture("tone.m4a"), 1.0}, {fixture("a.mp4"), 2.0}};
    for (const VideoSequenceData& data : {empty, missingFirst, unreadableFirst}) {
        RecordingDelegate delegate;
        {
            VideoSequenceProvider provider(data, nullptr, &delegate);
            EXPECT_FALSE(provider.isValid());
            EXPECT_TRUE(provider.segmentStarts().empty());
            // An invalid sequence fails its reads. That differs from a valid one with a missing
            // file, where the read returns true without a frame.
            EXPECT_FALSE(provider.readFrame(nullptr, TimeUnit(0.5, 25.0)));
            EXPECT_FALSE(provider.readNextFrame(nullptr));
            GLTexture texture;
            EXPECT_FALSE(provider.updateTextureWithCurrentFrameData(nullptr, &texture));
            EXPECT_EQ(provider.getCurrentFrameData(), nullptr);
        }
        EXPECT_EQ(delegate.take(), Calls{"all"});
    }
}

// Each time lands in the segment that holds it, at the right local time,
// and the delegate hears every switch.
TEST_F(VideoSequenceProviderGL, ReadsLandInTheirSegments) {
    RecordingDelegate delegate;
    // On the heap so that the test can delete it while the GL context is still there and then ask
    // GL about the texture.
    auto* provider = new VideoSequenceProvider(threeClips(), context(), &delegate);
    ASSERT_TRUE(provider->isValid());
    struct Case {
        double t;
        const char* file;
        double local;
        Calls calls;
    };
    // The order of the rows matters, because the expected calls depend on the file the row before
    // left open. 4.5 s stays in b.mp4 at 4.5 - 2 = 2.5 with no call, and 10 s lands in c.mp4 at 10
    // - 5 = 5. A time before the start is clamped to local time 0 of the first file.
    const Case cases[] = {
        {0.0, "a.mp4", 0.0, {"used a.mp4 0"}},
        {2.0, "b.mp4", 0.0, {"unused a.mp4", "used b.mp4 0"}},
        {4.5, "b.mp4", 2.5, {}},
        // Past the end of the last file: the file's reader keeps its last frame.
        {10.0, "c.mp4", 5.0, {"unused b.mp4", "used c.mp4 5"}},
        {-1.0, "a.mp4", 0.0, {"unused c.mp4", "used a.mp4 0"}},
        {1.45, "a.mp4", 1.45, {}},
    };
    GLTexture texture;
    uint32_t sequenceTexture = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE("t=" + std::to_string(c.t));
        provider->readFrame(nullptr, TimeUnit(c.t, 10.0));
        EXPECT_EQ(fileName(provider->getFilePath()), c.file);
        EXPECT_EQ(provider->currentTime(), c.t);
        EXPECT_EQ(delegate.take(), c.calls);
        const ProviderTest::DecodedFrames& frames = decoded(c.file);
        // Clamped to the last frame's time for the row past the end: a local time of 5 s exceeds
        // the 4 s of c.mp4, so its last frame is expected.
        size_t want = frames.showing(std::min(c.local, frames.times.back()));
        EXPECT_NEAR(fileTime(*provider), frames.times[want], 1e-6);

        ASSERT_TRUE(provider->updateTextureWithCurrentFrameData(nullptr, &texture));
        EXPECT_EQ(Driver::GL()->glGetError(), static_cast<GLenum>(GL_NO_ERROR));
        // Zero means no upload has been seen yet; the first id becomes the reference for the later
        // files.
        if (sequenceTexture == 0) {
            sequenceTexture = texture.id;
        }
        // One texture of the sequence serves every file.
        EXPECT_EQ(texture.id, sequenceTexture);
        EXPECT_TRUE(texture.flip);
        EXPECT_LE(maxDifference(ProviderTest::readTexture(texture.id, 160, 120), frames.frame(want)), 1);
        // The caller owns this buffer and has to release it with free(). The comparison below
        // works on a copy.
        unsigned char* data = provider->getCurrentFrameData();
        ASSERT_NE(data, nullptr);
        EXPECT_LE(maxDifference(std::vector<uint8_t>(data, data + frames.frameBytes()), frames.frame(want)),
                  1);
        free(data);
    }
    ASSERT_NE(sequenceTexture, 0u);
    // Checked before the delete as well, so that the false result afterwards can be put down to
    // the destructor.
    EXPECT_TRUE(Driver::GL()->glIsTexture(sequenceTexture));
    delete provider;
    // The sequence deletes its texture and lets go of every file.
    EXPECT_FALSE(Driver::GL()->glIsTexture(sequenceTexture));
    EXPECT_EQ(delegate.take(), Calls{"all"});
}

TEST(VideoSequenceProvider, DelegateHearsEachFileOnce) {
    RecordingDelegate delegate;
    {
        VideoSequenceProvider provider(threeClips(), nullptr, &delegate);
        // Two reads in one segment give one call, which carries the local time of the first read.
        provider.readFrame(nullptr, TimeUnit(1.0, 10.0));
        provider.readFrame(nullptr, TimeUnit(1.5, 10.0));
        EXPECT_EQ(delegate.take(), Calls{"used a.mp4 1"});
        provider.readFrame(nullptr, TimeUnit(2.5, 10.0));
        EXPECT_EQ(delegate.take(), (Calls{"unused a.mp4", "used b.mp4 0.5"}));
        EXPECT_EQ(fileName(provider.getFilePath()), "b.mp4");
        // The switch to c.mp4 happens while nobody listens. Setting the delegate again does not
        // replay it, so the destructor's "all" is the one call left to hear.
        provider.setDelegate(nullptr);
        provider.readFrame(nullptr, TimeUnit(6.0, 10.0));
        EXPECT_EQ(fileName(provider.getFilePath()), "c.mp4");
        provider.setDelegate(&delegate);
    }
    // Switches without a delegate are not heard; the end is.
    EXPECT_EQ(delegate.take(), Calls{"all"});
}

TEST_F(VideoSequenceProviderGL, RefusedFileKeepsThePicture) {
    RecordingDelegate delegate;
    delegate.refused = {"b.mp4"};
    VideoSequenceProvider provider(threeClips(), context(), &delegate);
    GLTexture texture;
    ASSERT_TRUE(provider.readFrame(nullptr, TimeUnit(1.0, 10.0)));
    ASSERT_TRUE(provider.updateTextureWithCurrentFrameData(nullptr, &texture));
    // Kept as the reference for the refused read below, where the texture must stay identical byte
    // for byte.
    std::vector<uint8_t> shown = ProviderTest::readTexture(texture.id, 160, 120);
    EXPECT_LE(maxDifference(shown, decoded("a.mp4").frame(decoded("a.mp4").showing(1.0))), 1);
    delegate.take();

    // Refused: nothing read, nothing to upload, the picture stays.
    EXPECT_TRUE(provider.readFrame(nullptr, TimeUnit(2.5, 10.0)));
    EXPECT_EQ(delegate.take(), (Calls{"unused a.mp4", "used b.mp4 0.5"}));
    EXPECT_EQ(provider.getFilePath(), "");
    EXPECT_EQ(provider.currentProvider(), nullptr);
    EXPECT_EQ(provider.currentTime(), 2.5);
    EXPECT_FALSE(provider.updateTextureWithCurrentFrameData(nullptr, &texture));
    EXPECT_EQ(ProviderTest::readTexture(texture.id, 160, 120), shown);

    // The next read of that segment asks again.
    EXPECT_TRUE(provider.readFrame(nullptr, TimeUnit(3.0, 10.0)));
    // The local time is 3 - 2 = 1. No "unused" comes first, because the refusal left no file open.
    EXPECT_EQ(delegate.take(), Calls{"used b.mp4 1"});
    delegate.refused.clear();
    // The same time as the refused read: a refusal is not remembered, and this time the file
    // opens.
    provider.readFrame(nullptr, TimeUnit(3.0, 10.0));
    EXPECT_EQ(delegate.take(), Calls{"used b.mp4 1"});
    ASSERT_TRUE(provider.updateTextureWithCurrentFrameData(nullptr, &texture));
    EXPECT_LE(maxDifference(ProviderTest::readTexture(texture.id, 160, 120),
                            decoded("b.mp4").frame(decoded("b.mp4").showing(1.0))),
              1);
}

TEST(VideoSequenceProvider, ReadNextFrameStepsAtTheSequenceRate) {
    VideoSequenceData data = threeClips();
    data.width = 160;
    data.height = 120;
    // Twice the 10 fps of a.mp4, so that a step by the file's own rate would show up as 0.1 s
    // instead of 0.05 s.
    data.fps = 20;
    RecordingDelegate delegate;
    VideoSequenceProvider provider(data, nullptr, &delegate);
    ASSERT_TRUE(provider.isValid());
    // From the start (-1 s) one frame on is still before the first segment.
    provider.readNextFrame(nullptr);
    EXPECT_DOUBLE_EQ(provider.currentTime(), -1.0 + 0.05);
    EXPECT_EQ(delegate.take(), Calls{"used a.mp4 0"});
    provider.readFrame(nullptr, TimeUnit(1.0, 20.0));
    // Steps through 1.05, 1.10, 1.15 and 1.20 s. Two steps fit into one frame of the file, so the
    // decoded time does not change at each step while the sequence time does.
    for (int i = 1; i <= 4; ++i) {
        provider.readNextFrame(nullptr);
        EXPECT_NEAR(provider.currentTime(), 1.0 + i * 0.05, 1e-12);
        // Local times go to the file at the sequence's rate.
        EXPECT_NEAR(fileTime(provider), decoded("a.mp4").times[decoded("a.mp4").showing(1.0 + i * 0.05)],
                    1e-6);
    }
    TimeUnit stamp = provider.getCurrentTimeStamp();
    EXPECT_NEAR(stamp.seconds(), 1.2, 1e-12);
    EXPECT_EQ(stamp.fps(), 20);
    // Stepping over the end of a segment opens the next file.
    provider.readFrame(nullptr, TimeUnit(4.98, 20.0));
    EXPECT_EQ(fileName(provider.getFilePath()), "b.mp4");
    provider.readNextFrame(nullptr);
    EXPECT_EQ(fileName(provider.getFilePath()), "c.mp4");
    // Only the ten characters of "used c.mp4" are compared, since the local time after them is a
    // rounded remainder near 0.03.
    EXPECT_EQ(delegate.take().back().substr(0, 10), "used c.mp4");
}
