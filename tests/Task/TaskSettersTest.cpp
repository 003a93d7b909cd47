/*
 * Checks what RenderTask's setters, lists and writer choice leave behind, read through its
 * getters; no test here starts a render. The constructor used decides whether a configuration
 * exists, and with it whether a setter reaches the configuration's settings or just the task.
 * Temporary files are reserved before the writer is chosen, and stickers need the context that a
 * commit on a real template provides.
 */
#include <gtest/gtest.h>

#include <set>

#include "Manager/RenderContext.h"
#include "Manager/StickerManager.h"
#include "Media/MediaWriter.h"
#include "Task/RenderTask.h"
#include "TaskFixtures.h"
#include "support/TestUtil.h"
#include "Template/Config.h"

using namespace Orvanta::Core;

// The template folder does not exist, which shows that the filter and watermark lists work without
// a valid configuration.
TEST(RenderBaseTaskLists, FiltersAndWatermarksKeepTheirOwnIds) {
    RenderTask task("/nonexistent-template/", "/tmp/out.mp4", nullptr);
    const std::string a = task.addFilter("filter/");
    const std::string b = task.addFilter("filter/");
    // The same path added twice gives two ids, so an id names one entry and not a path.
    EXPECT_NE(a, b);
    ASSERT_EQ(task.filters().size(), 2u);
    task.removeFilter(a);
    ASSERT_EQ(task.filters().size(), 1u);
    EXPECT_EQ(task.filters()[0].second, b);
    // An id the task never gave out is ignored.
    task.removeFilter("never-returned");
    EXPECT_EQ(task.filters().size(), 1u);
    task.removeAllFilter();
    EXPECT_TRUE(task.filters().empty());

    Watermark mark;
    mark.files = {"mark.png"};
    const std::string w = task.addWatermark(mark);
    task.addWatermark(mark);
    task.removeWatermark("never-returned");
    EXPECT_EQ(task.watermarks().size(), 2u);
    task.removeWatermark(w);
    ASSERT_EQ(task.watermarks().size(), 1u);
    // The entry left is the second one, although both marks had the same content.
    EXPECT_NE(task.watermarks()[0].second, w);
    task.removeAllWatermark();
    EXPECT_TRUE(task.watermarks().empty());
    // Stickers need the render context.
    EXPECT_EQ(task.addSticker("sticker/"), "");
}

TEST(RenderTaskSettings, ConstructorsAndTextModes) {
    // This constructor makes a configuration object even when the folder cannot be loaded; mValid,
    // not a null pointer, tells that it failed.
    RenderTask fromFolder("/nonexistent-template/", "/tmp/a.mp4", nullptr);
    EXPECT_EQ(fromFolder.configMode(), 0);
    EXPECT_FLOAT_EQ(fromFolder.bitrateControl(), 0.25f);
    ASSERT_NE(fromFolder.renderConfig(), nullptr);
    EXPECT_FALSE(fromFolder.renderConfig()->mValid);
    EXPECT_TRUE(fromFolder.useHardwareEncoder());
    EXPECT_TRUE(fromFolder.loopAsset());
    EXPECT_EQ(fromFolder.drawTextMode(), 1);

    fromFolder.setDrawTextMode(1);
    // Setting the directory resets the text mode from 1 to 0, so a caller who wants mode 1 has to
    // set it afterwards. Doing so keeps the directory.
    fromFolder.setInkveldDir("/tools/");
    EXPECT_EQ(fromFolder.drawTextMode(), 0);
    fromFolder.setDrawTextMode(1);
    EXPECT_EQ(fromFolder.drawTextMode(), 1);
    EXPECT_EQ(fromFolder.inkveldDir(), "/tools/");

    RenderTask outputOnly("/tmp/b.mp4", nullptr);
    EXPECT_EQ(outputOnly.configMode(), 1);
    EXPECT_FLOAT_EQ(outputOnly.bitrateControl(), 0.1f);
    EXPECT_EQ(outputOnly.renderConfig(), nullptr);
    // Without a configuration the configuration setters change nothing.
    outputOnly.setLoopAsset(false);
    outputOnly.setAdaptVideo(true);
    outputOnly.setOutputRatio(50);
    outputOnly.enableSourceManager(1024);
    Orvanta::Public::AudioTrackInfo track;
    // Without a configuration the two calls answer differently: adding a track succeeds, replacing
    // the json fails.
    EXPECT_TRUE(outputOnly.addAudioTrack(track));
    EXPECT_FALSE(outputOnly.setReplaceableConfigJson("[]", true));
    // The task keeps these two values itself, so they read back without a configuration.
    EXPECT_TRUE(outputOnly.adaptVideo());
    EXPECT_FALSE(outputOnly.loopAsset());
    EXPECT_FLOAT_EQ(outputOnly.videoDuration(), 0.0f);
    EXPECT_EQ(outputOnly.context(), nullptr);

    // Also mode 1, but a size, rate and length make the task build a configuration of its own,
    // which the setters below then change.
    RenderTask sized("/tmp/c.mp4", 64, 48, 25.0f, 10, nullptr);
    EXPECT_EQ(sized.configMode(), 1);
    ASSERT_NE(sized.renderConfig(), nullptr);
    EXPECT_EQ(sized.renderConfig()->mainCompName(), "context");
    EXPECT_EQ(sized.renderConfig()->templateType(), 32u);
    // The ratio is a percentage: 64 * 50 / 100 = 32.
    sized.setOutputRatio(50);
    EXPECT_EQ(sized.renderConfig()->outputWidth(), 32);
    sized.setLoopAsset(false);
    EXPECT_FALSE(sized.renderConfig()->getSettings()->loopAsset());
    sized.enableSourceManager(4096);
    EXPECT_TRUE(sized.renderConfig()->getSettings()->sourceCacheEnabled());
    EXPECT_EQ(sized.renderConfig()->getSettings()->sourceCacheSize(), 4096);

    // Snapshot frames are taken once each.
    sized.setSnapFrames({0, 5, 5});
    // Frame 5 is listed twice, so it is granted twice and refused the third time.
    EXPECT_TRUE(sized.shouldSnapThisFrame(5, true));
    EXPECT_TRUE(sized.shouldSnapThisFrame(5, true));
    EXPECT_FALSE(sized.shouldSnapThisFrame(5, true));
    // With false the entry is looked up but not used up, so frame 0 is still granted once more
    // with true.
    EXPECT_TRUE(sized.shouldSnapThisFrame(0, false));
    EXPECT_TRUE(sized.shouldSnapThisFrame(0, true));
    EXPECT_FALSE(sized.shouldSnapThisFrame(0, true));
    // Not rendering: cancel does nothing.
    sized.cancel();
    // The early cancel must leave no stop request behind.
    EXPECT_FALSE(sized.shouldStop());
}

// In these cases .mov and .webm take the transparent writer, .mov even with hardware encoding on.
// For .mp4 the hardware flag decides, and the hardware writer's temporary file is .h264 instead of
// .mp4. An output without a suffix is treated as .mp4, and the suffix is matched without regard to
// case.
TEST(RenderTaskSettings, WriterFollowsTheOutputSuffix) {
    struct Case {
        const char* output;
        bool hardware;
        const char* suffix;
        MediaWriterType type;
    };
    const std::vector<Case> cases = {
        {"a.mov", true, ".mov", FF_TRANSPARENT_VIDEO_WRITER},
        {"a.WEBM", false, ".webm", FF_TRANSPARENT_VIDEO_WRITER},
        {"a.mp4", true, ".h264", NV_MEDIA_WRITER},
        {"a.mp4", false, ".mp4", FFMPEG_MEDIA_WRITER},
        {"noext", false, ".mp4", FFMPEG_MEDIA_WRITER},
    };
    const std::string folder = TaskTest::scratchDir();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.output);
        const std::string output = folder + c.output;
        RenderTask task(output.c_str(), nullptr);
        task.setUseHardwareEncoder(c.hardware);
        ASSERT_TRUE(task.reserveTemporaryFiles());
        EXPECT_TRUE(task.selectWriter());
        ASSERT_NE(task.writer(), nullptr);
        EXPECT_EQ(task.writer()->type(), c.type);
        // New files beside the output, under names of their own.
        const std::string video = task.tempVideoFile();
        const std::string sound = task.mixedSoundFile();
        // The closing backslash escapes the dot that starts the suffix. For a.WEBM a fitting name
        // is a.WEBM.Ab3xY9.webm: the whole output name, six characters, then the suffix in lower
        // case.
        EXPECT_TRUE(TestUtil::matchesRegex(video, output + "\\.[A-Za-z0-9]{6}\\" + c.suffix)) << video;
        EXPECT_TRUE(TestUtil::matchesRegex(sound, output + "\\.[A-Za-z0-9]{6}\\.m4a")) << sound;
        // Both files exist although nothing was rendered, so their names are already taken on
        // disk.
        EXPECT_TRUE(TaskTest::fileExists(video));
        EXPECT_TRUE(TaskTest::fileExists(sound));
        task.removeTemporaryFiles(false);
        EXPECT_FALSE(TaskTest::fileExists(video));
        EXPECT_FALSE(TaskTest::fileExists(sound));
    }
}

TEST(RenderBaseTaskLists, StickersGoToTheContextsStickerManager) {
    // The extra text is spliced in between "main" and "assets", so it must be empty or a full
    // member ending with a comma.
    auto text = [](int type, const std::string& extra) {
        return R"({"version": "2.0.0", "type": )" + std::to_string(type) + R"(, "fps": 25, "main": "Main",)" + extra +
               R"( "assets": [{"type": 4, "key": "solid", "name": "#FFFF0000", "size": [16, 12]}],
                  "comps": [{"name": "Main", "size": [16, 12], "duration": 10,
                             "layers": [{"type": 1, "uuid": "s", "source": "solid", "range": [0, 10]}]}]})";
    };
    const std::string host = TaskTest::writeTemplate("sticker-host", text(1, ""));
    const std::string sticker = TaskTest::writeTemplate("sticker", text(0x80, R"( "sticker": {"loop": true},)"));
    RenderTask task(host.c_str(), "/tmp/out.mp4", nullptr);
    // The commit creates the context without a render; before it, addSticker would return an empty
    // key.
    task.commit();
    ASSERT_NE(task.context(), nullptr);
    const std::string key = task.addSticker(sticker);
    ASSERT_FALSE(key.empty());
    StickerManager* stickers = task.context()->stickerManager();
    ASSERT_EQ(stickers->stickers.count(key), 1u);
    task.removeSticker(key);
    // Run before looking at the map, so the test does not rely on removeSticker alone taking the
    // entry out.
    stickers->clearRemovedSticker(false);
    EXPECT_TRUE(stickers->stickers.empty());
    // The host is a valid template but of type 1, not 0x80, so it is refused as a sticker with an
    // empty key.
    EXPECT_EQ(task.addSticker(host), "");
}
