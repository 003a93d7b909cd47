// A source brought to a layer's time: the media position of clips (loop,
// clip window, reverse, forced rate), image-sequence indices, uploads that
// happen once, and the source times a frame needs. Expected values are
// worked out here from the timing rules; media come from the ffmpeg
// command.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Base/Color.h"
#include "Composition/RenderAVLayer.h"
#include "Composition/RenderComp.h"
#include "CompositionScene.h"
#include "DrawingFixtures.h"
#include "GL/Driver.h"
#include "GL/GLFrameBufferManager.h"
#include "Manager/RenderManager.h"
#include "Media/AVSource.h"
#include "Media/SourceManager.h"
#include "Media/VideoSourceMetadata.h"
#include "Template/DnReplaceableAssetInfo.h"
#include "support/GLTestFixture.h"
#include "support/TestUtil.h"

using namespace Orvanta::Core;
using CompositionTest::Rgba;

namespace {

// The frame rate of the scene and of most layer times below. Where a test needs another media rate
// it passes its own.
constexpr double kFps = 25;

class SourceUpdate : public TestUtil::GLTestFixture {
protected:
    void SetUp() override {
        TestUtil::GLTestFixture::SetUp();
        // The scene is created after the base fixture is up and, in TearDown, destroyed before the
        // base goes down, so it exists only while the fixture does. Each test gets a fresh
        // manager, which lets source names repeat between tests.
        scene.reset(new CompositionTest::Scene(64, 64, kFps, 250));
    }
    void TearDown() override {
        scene.reset();
        TestUtil::GLTestFixture::TearDown();
    }

    RenderManager* root() { return scene->manager(); }

    // Binds the source to a new layer, which also makes that layer a user of the source. The layer
    // lasts 100 s, longer than the latest time asked for here (40 s), so the layer's own length
    // does not cut a case short. A negative stretch makes the layer run backwards.
    RenderAVLayer* layerShowing(AVSource* source, double stretch = 1) {
        RenderAVLayer* layer = scene->addAVLayer();
        layer->setAVSource(source);
        layer->setLayerDuration(TimeUnit(100.0, kFps));
        layer->setStretch(stretch);
        return layer;
    }

    // The colour in the middle of what the source shows.
    Rgba shown(AVSource* source) {
        const GLTexture texture = source->glTexture();
        const int w = source->width(true);
        const int h = source->height(true);
        // Reads the texture back from GL, so a test sees what was really uploaded or drawn and not
        // what the source reports about itself.
        const std::vector<uint8_t> pixels = CompositionTest::readTexture(texture.id, w, h);
        return CompositionTest::pixelAt(pixels, w, h, w / 2, h / 2);
    }

    // A start and end of -1 mean no window, so the whole media is used: the reverseWhole case
    // mirrors 2.5 s in 10 s to 7.5 s.
    static void setClip(AVSource* source, int loop, double clipStart, double clipEnd) {
        DnReplaceableAssetInfo info;
        info.loop = loop;
        info.clipStart = clipStart;
        info.clipEnd = clipEnd;
        source->setSourceExtraAttribute(info);
    }

    TestUtil::TempDir dir{"orvanta-source-update"};
    std::unique_ptr<CompositionTest::Scene> scene;
};

// Metadata filled in by hand, so that mediaTime can be tested for a length and rate without a
// media file. The frame count follows from the other two, 60 fps for 10 s giving 600, and the cast
// drops a fraction of a frame.
VideoSourceMetadata media(double fps, double seconds) {
    VideoSourceMetadata metadata;
    metadata.valid = true;
    metadata.width = 16;
    metadata.height = 16;
    metadata.frameRate = fps;
    metadata.duration = seconds;
    metadata.frameCount = static_cast<long>(fps * seconds);
    return metadata;
}

// Checks the timing arithmetic alone: mediaTime is handed the source time in seconds and the
// metadata, so a plain colour source is enough and nothing is decoded.
TEST_F(SourceUpdate, MediaTimeOfClips) {
    // A forcedRate of 0 means no forced rate. The times sourceSeconds and want are both in
    // seconds, the first on the source's clock and the second inside the 10 s media.
    struct Case {
        const char* name;
        int loop;
        double clipStart, clipEnd;
        bool reverse;
        double forcedRate;
        double mediaFps;
        double stretch;
        double sourceSeconds;
        double want;
    };
    // Some rows worked out: loopClip has 7 mod 3 = 1, added to the start 2 gives 3. clampClip
    // stops at 2 + 3 = 5. forcedLoopWraps runs at 30/60 speed, so 24 s becomes 12 s and wraps in
    // 10 s to 2. backwardsLoopAtZero steps to just below 0, which wraps to just below the end.
    const std::vector<Case> cases = {
        // A 10 s clip cut to 2..5 s: looping wraps the 3 s window.
        {"loopClip", 1, 2, 5, false, 0, 25, 1, 7, 2 + 1},
        {"loopClipStart", 1, 2, 5, false, 0, 25, 1, 0, 2},
        // Without looping the window is held at its end.
        {"clampClip", 0, 2, 5, false, 0, 25, 1, 4, 5},
        {"clampClipLate", 0, 2, 5, false, 0, 25, 1, 40, 5},
        {"clampInside", 0, 2, 5, false, 0, 25, 1, 1.5, 3.5},
        // Reverse mirrors the position inside the window.
        {"reverseStart", 0, 2, 5, true, 0, 25, 1, 0, 5},
        {"reverseEnd", 0, 2, 5, true, 0, 25, 1, 3, 2},
        {"reverseWhole", 0, -1, -1, true, 0, 25, 1, 2.5, 7.5},
        // A forced 30 fps on 60 fps media plays one media frame per
        // frame: half speed.
        {"forcedLoop", 1, -1, -1, false, 30, 60, 1, 2, 1},
        {"forcedLoopWraps", 1, -1, -1, false, 30, 60, 1, 24, 2},
        // Without looping the source time itself is clamped.
        {"forcedClamp", 0, -1, -1, false, 30, 60, 1, 2, 2},
        // A backwards layer reads just before the time.
        {"backwards", 0, -1, -1, false, 0, 25, -1, 4, 4 - 1e-5},
        {"backwardsLoopAtZero", 1, -1, -1, false, 0, 25, -1, 0, 10 - 1e-5},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The index gives each source a key of its own, because all of them belong to the same
        // manager for the length of the test.
        AVSource* source = new AVSource("clip" + std::to_string(index++), root(), Color(1, 0, 0, 1), 16, 16);
        setClip(source, c.loop, c.clipStart, c.clipEnd);
        source->setPlayback(c.reverse);
        source->setFrameRate(c.forcedRate);
        RenderAVLayer* layer = layerShowing(source, c.stretch);
        const TimeUnit t = source->mediaTime(layer, c.sourceSeconds, media(c.mediaFps, 10));
        // The tolerance is ten times finer than the 1e-5 step of the backwards rows, so a missing
        // step would fail them.
        EXPECT_NEAR(t.seconds(), c.want, 1e-6);
        // The result counts in the media's rate and not in the scene's or the forced one: the
        // forced rows expect 60, not 30.
        EXPECT_DOUBLE_EQ(t.fps(), c.mediaFps);
    }
}

// Two seconds at 10 fps: red, then blue.
std::string redThenBlue(const std::string& folder) {
    const std::string path = folder + "/redblue.mp4";
    // The concat filter joins the two one-second colours, 10 frames each. With "-g 1" each frame
    // is a key frame, so a seek to any time does not depend on earlier frames.
    TestUtil::ChildResult r = TestUtil::runCommand(
        {"ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i", "color=c=red:s=16x16:r=10:d=1", "-f",
         "lavfi", "-i", "color=c=blue:s=16x16:r=10:d=1", "-filter_complex", "[0][1]concat=n=2:v=1", "-c:v",
         "libx264", "-pix_fmt", "yuv420p", "-g", "1", path});
    // These are EXPECT checks because the ASSERT macros return without a value and cannot be used
    // in a function that returns a string.
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return path;
}

// The limits are wide because H.264 in yuv420p is lossy: pure red does not come back as exactly
// 255, 0, 0.
bool reddish(const Rgba& c) {
    return c[0] > 200 && c[2] < 60;
}
bool bluish(const Rgba& c) {
    return c[2] > 200 && c[0] < 60;
}

// Goes the whole way from a layer time to the pixels of the decoded frame, first without and then
// with the source cache.
TEST_F(SourceUpdate, VideoShowsTheFrameOfItsMediaTime) {
    const std::string path = redThenBlue(dir.path());
    struct Case {
        const char* name;
        bool cache;
        int loop;
        bool reverse;
        double forcedRate;
        double seconds;
        bool red;
    };
    // The red half is media time 0 to 1 s, the blue half 1 to 2 s. Looped: 2.5 mod 2 = 0.5, red.
    // Reversed: 2 - 0.5 = 1.5, blue. Forced: 20 fps on 10 fps media doubles the speed, so 0.75
    // becomes 1.5, blue. cachedLooped: 3.5 mod 2 = 1.5, blue. cachedReversed: 2 - 1.5 = 0.5, red.
    const std::vector<Case> cases = {
        {"first", false, 0, false, 0, 0.5, true},
        {"second", false, 0, false, 0, 1.5, false},
        {"held", false, 0, false, 0, 7, false},
        {"looped", false, 1, false, 0, 2.5, true},
        {"reversed", false, 0, true, 0, 0.5, false},
        {"forced", false, 1, false, 20, 0.75, false},
        {"cachedFirst", true, 0, false, 0, 0.5, true},
        {"cachedLooped", true, 1, false, 0, 3.5, false},
        {"cachedReversed", true, 0, true, 0, 1.5, true},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The source manager is made once, at the first cached row, and stays for the rest of the
        // test. Rows without the cache must therefore come before the cached ones.
        if (c.cache && !root()->sourceManager()) {
            root()->renderSettings().enableSourceCache(true);
            root()->createSourceManager();
            ASSERT_NE(root()->sourceManager(), nullptr);
        }
        AVSource* source = new AVSource("video" + std::to_string(index++), root(), path, 0.0);
        ASSERT_TRUE(source->isValid());
        ASSERT_EQ(source->fileType(), kAVFileTypeVideo);
        if (c.cache) {
            // Shows that the source is known to the cache before it is updated; without this a
            // cached row could pass by the uncached way.
            ASSERT_NE(root()->sourceManager()->sourceData(source->key()), nullptr);
        }
        setClip(source, c.loop, -1, -1);
        source->setPlayback(c.reverse);
        source->setFrameRate(c.forcedRate);
        RenderAVLayer* layer = layerShowing(source);
        source->update(layer, TimeUnit(c.seconds, kFps), true);
        const Rgba colour = shown(source);
        // A colour that is neither clearly red nor clearly blue fails both kinds of row.
        EXPECT_TRUE(c.red ? reddish(colour) : bluish(colour)) << colour[0] << "," << colour[1] << "," << colour[2];
    }
}

TEST_F(SourceUpdate, ImageSequenceIndices) {
    // Ten files whose red channel names their index.
    std::vector<std::string> files;
    // Red runs from 0 to 9 * 25 = 225, which fits a byte, and PNG is lossless, so the index can be
    // read back from a pixel.
    for (int i = 0; i < 10; ++i) {
        files.push_back(dir.file("seq" + std::to_string(i) + ".png"));
        CompositionTest::writePng(files.back(), 8, 8, CompositionTest::solidPixels(8, 8, {i * 25, 0, 0, 255}));
    }
    // The rows worked out: looped has 1.5 mod 1 = 0.5 s, file 5. loopedReversed has 0.25 s,
    // mirrored to 0.75 s, file 7. middle has floor(10 * 0.42) = 4. backwardsLoopAtZero falls just
    // before 0 and wraps to the last file, 9.
    struct Case {
        const char* name;
        int loop;
        bool reverse;
        double stretch;
        double seconds;
        long want;
    };
    // 10 files at 10 fps: a window of 1 s.
    const std::vector<Case> cases = {
        {"start", 0, false, 1, 0, 0},
        {"last", 0, false, 1, 0.95, 9},
        {"lastReversed", 0, true, 1, 0.95, 0},
        {"heldAtEnd", 0, false, 1, 1.5, 9},
        {"looped", 1, false, 1, 1.5, 5},
        {"loopedReversed", 1, true, 1, 1.25, 7},
        {"middle", 0, false, 1, 0.42, 4},
        // Backwards: floor(10 * (0.5 - 1e-5) + 1e-5) = 4.
        {"backwards", 0, false, -1, 0.5, 4},
        {"backwardsLoopAtZero", 1, false, -1, 0, 9},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AVSource* source = new AVSource("seq" + std::to_string(index++), root(), files, 10.0);
        ASSERT_TRUE(source->isValid());
        ASSERT_EQ(source->fileType(), kAVFileTypeImageSequence);
        setClip(source, c.loop, -1, -1);
        source->setPlayback(c.reverse);
        RenderAVLayer* layer = layerShowing(source, c.stretch);
        // The same index is checked in three ways: as the computed number, as the red value of the
        // picture after an update, and as the source time the frame asks for.
        EXPECT_EQ(source->imageSequenceIndex(layer, TimeUnit(c.seconds, kFps)), c.want);
        source->update(layer, TimeUnit(c.seconds, kFps), true);
        EXPECT_NEAR(shown(source)[0], c.want * 25, 1);

        std::map<std::string, std::vector<double>> times;
        source->generateSourceTime(layer, TimeUnit(c.seconds, kFps), times);
        // Indexing the map adds an empty list for a missing key, so a source that reported nothing
        // fails here, before its first element is read.
        ASSERT_EQ(times[source->key()].size(), 1u);
        // For an image sequence the source time is the index of the file, not a time in seconds.
        EXPECT_EQ(times[source->key()][0], static_cast<double>(c.want));
    }
}

TEST_F(SourceUpdate, UpdatesWithinAMillisecondAreSkipped) {
    std::vector<std::string> files;
    for (int i = 0; i < 4; ++i) {
        files.push_back(dir.file("skip" + std::to_string(i) + ".png"));
        // The reds are 0, 80, 160 and 240, far enough apart to tell the images from each other
        // within the tolerance of 1.
        CompositionTest::writePng(files.back(), 8, 8, CompositionTest::solidPixels(8, 8, {i * 80, 0, 0, 255}));
    }
    // 4 files at 4000 fps, looping: one image every 0.25 ms.
    AVSource* source = new AVSource("skip", root(), files, 4000.0);
    setClip(source, 1, -1, -1);
    RenderAVLayer* layer = layerShowing(source);
    source->update(layer, TimeUnit(0.0, kFps), true);
    EXPECT_NEAR(shown(source)[0], 0, 1);
    // Image 2, but within 1 ms of the last update.
    source->update(layer, TimeUnit(0.0005, 4000.0), true);
    // Image 2 would read 160. A red of 0 shows that the texture of the first update was kept.
    EXPECT_NEAR(shown(source)[0], 0, 1);
    // 2.25 ms: 0.25 ms into the third loop, image 1.
    source->update(layer, TimeUnit(0.00225, 4000.0), true);
    // 0.00225 * 4000 = 9 and 9 mod 4 = 1, hence 80. The time is more than 1 ms from both earlier
    // calls, so it does not matter which of them counts as the last update.
    EXPECT_NEAR(shown(source)[0], 80, 1);
}

TEST_F(SourceUpdate, SolidIsDrawnOnce) {
    AVSource* source = new AVSource("solidOnce", root(), Color(0, 1, 0, 1), 20, 10);
    RenderAVLayer* layer = layerShowing(source);
    source->update(layer, TimeUnit(0.0, kFps), true);
    const unsigned int first = source->glTexture().id;
    ASSERT_NE(first, 0u);
    // The source must own a texture by now; the manager's empty texture stands in only while a
    // source has none.
    EXPECT_NE(first, root()->mEmptyTexture.id);
    EXPECT_TRUE(CompositionTest::near(shown(source), {0, 255, 0, 255}, 0));

    // Paint the texture over: a second update must not clear it again.
    {
        // Wraps the solid's own texture as a render target, so the clear below paints straight
        // into it. The target is popped before the block ends, because the manager is given a
        // pointer to this local object.
        GLRenderDestination destination(20, 10, static_cast<int>(first), false, -1);
        root()->frameBufferManager()->pushDestination(&destination);
        Driver::GL()->glClearColor(1, 0, 0, 1);
        Driver::GL()->glClear(GL_COLOR_BUFFER_BIT);
        root()->frameBufferManager()->popDestination(false);
    }
    // A whole second later, so the skip for updates within 1 ms cannot be what keeps the red.
    source->update(layer, TimeUnit(1.0, kFps), true);
    EXPECT_EQ(source->glTexture().id, first);
    EXPECT_TRUE(CompositionTest::near(shown(source), {255, 0, 0, 255}, 0));
}

TEST_F(SourceUpdate, SourcesWithoutUsersOrInvalidAreNotUpdated) {
    AVSource* unused = new AVSource("unusedSolid", root(), Color(0, 1, 0, 1), 8, 8);
    // The layer is never given the source. It is passed to update, but the source has no user, so
    // no green texture is made.
    RenderAVLayer* layer = scene->addAVLayer();
    unused->update(layer, TimeUnit(0.0, kFps), true);
    // The default texture: 10 x 10, transparent.
    const GLTexture texture = unused->glTexture();
    EXPECT_EQ(texture.id, root()->mEmptyTexture.id);
    // The size read is that of the default texture, not the 8 x 8 of the source.
    const std::vector<uint8_t> pixels = CompositionTest::readTexture(texture.id, 10, 10);
    for (uint8_t v : pixels) {
        ASSERT_EQ(v, 0);
    }
}

// Asking a nested composition which source times it needs must not move its current time, which is
// what it would be drawn at.
TEST_F(SourceUpdate, CompositionSourceTimesLeaveItsClockAlone) {
    std::vector<std::string> files;
    for (int i = 0; i < 3; ++i) {
        files.push_back(dir.file("nested" + std::to_string(i) + ".png"));
        // All the images are black, because this test looks at indices and never at pixels.
        CompositionTest::writePng(files.back(), 8, 8, CompositionTest::solidPixels(8, 8, {0, 0, 0, 255}));
    }
    RenderComp* inner = new RenderComp(root(), 64, 64, 100, "timesInner");
    AVSource* sequence = new AVSource("nestedSeq", root(), files, 0.0);
    RenderAVLayer* innerLayer = scene->addAVLayer(inner);
    innerLayer->setAVSource(sequence);
    innerLayer->setLayerDuration(TimeUnit(4.0, kFps));
    AVSource* compSource = new AVSource("timesComp", root(), inner);
    RenderAVLayer* outer = layerShowing(compSource, 2);
    // The long argument is a frame number. Frame 3 differs from the frame 2 that both queries
    // below ask for, so a clock moved by a query would show.
    inner->setCurrentCompTime(TimeUnit(3L, kFps));

    std::map<std::string, std::vector<double>> times;
    // The time given to a source is already source time, so the layer's stretch of 2 is not
    // applied: 0.08 * 25 = frame 2.
    compSource->generateSourceTime(outer, TimeUnit(0.08, kFps), times);
    EXPECT_EQ(inner->currentLocalTime().frame(false), 3);
    // A composition source passes the question on to its layers and adds no entry under its own
    // key.
    EXPECT_EQ(times.count(compSource->key()), 0u);
    // The nested composition at 0.08 s shows frame 2 of the sequence at
    // the nested frame rate (25 fps).
    ASSERT_EQ(times["nestedSeq"].size(), 1u);
    EXPECT_EQ(times["nestedSeq"][0], 2.0);

    // Through the layer: its source time is half the composition time.
    times.clear();
    // Here the layer applies its stretch: 0.16 / 2 = 0.08 s, again frame 2. The map was cleared so
    // that the count covers this query alone.
    outer->generateSourceTime(TimeUnit(0.16, kFps), times);
    ASSERT_EQ(times["nestedSeq"].size(), 1u);
    EXPECT_EQ(times["nestedSeq"][0], 2.0);
    EXPECT_EQ(inner->currentLocalTime().frame(false), 3);
}

}  // namespace
