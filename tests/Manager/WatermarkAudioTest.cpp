// Watermark layers on top of the root, and the audio mix: the template's
// extra tracks and the sound of the videos the root shows.
#include <gtest/gtest.h>

#include <cstdio>
#include <list>
#include <string>
#include <vector>

#include "Audio/AudioTrack.h"
#include "Audio/AudioTrackManager.h"
#include "Composition/RenderAVLayer.h"
#include "Composition/RenderComp.h"
#include "ManagerFixtures.h"
#include "support/GLTestFixture.h"
#include "Manager/RenderManager.h"
#include "Media/AVSource.h"
#include "Template/AudioTrackInfo.h"
#include "Template/Config.h"

using namespace Orvanta::Core;
using ManagerTest::media;
using ManagerTest::plainConfig;
using Orvanta::Audio::AudioTrack;

namespace {

// Puts watermarks and sounding videos into a RenderManager and checks the layers and audio tracks
// that come out. Sources are created in the manager under a key, and layers refer to them by that
// key with start, in point and length in seconds. Watermark tests find the new layer through the
// returned key and check its order, placement and time range; audio tests let the manager turn
// configured tracks and visible videos into entries of its track list. A video counts for the mix
// only with a volume above the template's 0, so the tests set one first.
RenderAVLayer* showSource(RenderComp* comp, const std::string& key, double start, double in, double length) {
    auto* layer = new RenderAVLayer(comp);
    comp->addLayer(layer, false, GroupLayers);
    layer->setSourceID(key, true);
    const double fps = comp->frameRate();
    layer->setLayerStartTime(TimeUnit(start, fps));
    layer->setLayerInPoint(TimeUnit(in, fps));
    layer->setLayerDuration(TimeUnit(length, fps));
    return layer;
}

// Returns the first layer bound to the key by name, or null. The cast skips layers of other kinds,
// which have no source.
RenderAVLayer* layerShowing(RenderManager& manager, const std::string& key) {
    for (RenderLayer* layer : manager.layers()) {
        auto* av = dynamic_cast<RenderAVLayer*>(layer);
        if (av && av->sourceID() == key) {
            return av;
        }
    }
    return nullptr;
}

// ffprobe prints one line for each audio stream, so the number of lines is the number of streams,
// and no output means 0.
int audioStreams(const std::string& path) {
    TestUtil::ChildResult r = TestUtil::runCommand({"ffprobe", "-v", "error", "-select_streams", "a",
                                                    "-show_entries", "stream=index", "-of", "csv=p=0", path});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return static_cast<int>(TestUtil::splitLines(r.out).size());
}

// Reads the attributes, changes the volume alone and writes them back, so that loop, path and clip
// range keep their values.
void giveVolume(AVSource* source, float volume) {
    DnReplaceableAssetInfo info = source->sourceExtraAttribute();
    info.volume = volume;
    source->setSourceExtraAttribute(info);
}

}  // namespace

namespace {

class Watermarks : public TestUtil::GLTestFixture {};
class AudioMix : public TestUtil::GLTestFixture {};

}  // namespace

TEST_F(Watermarks, LaidOverEverythingInTheOrderAdded) {
    auto config = plainConfig(64, 48, 10, 50);
    RenderManager manager(config.get(), context(), false, 0, -1);
    manager.createSolidSource(Color(), 4, 4, "content", "");
    RenderAVLayer* content = showSource(&manager, "content", 0, 0, 5);
    auto* sticker = new RenderAVLayer(&manager);
    manager.addLayer(sticker, false, GroupStickers);

    // An empty file list is refused before anything is made: the key is empty and the count stays
    // at the two layers added above.
    EXPECT_EQ(manager.addWatermark(std::vector<std::string>{}, Vec2(), Vec2(), Vec2(1, 1)), "");
    EXPECT_EQ(manager.layerCount(), 2u);

    const std::string first =
        manager.addWatermark(media("dot.png"), Vec2(10, 20), Vec2(1, 2), Vec2(0.5f, 0.25f));
    // The arguments are files, position, time range and scale. Two files make one image sequence
    // source on one layer, not two watermarks.
    const std::string second =
        manager.addWatermark({media("dot.png"), media("dot.png")}, Vec2(3, 4), Vec2(2, 0), Vec2(2, 3));
    ASSERT_FALSE(first.empty());
    ASSERT_FALSE(second.empty());
    EXPECT_NE(first, second);
    EXPECT_EQ(manager.source(first)->fileType(), kAVFileTypeImage);
    EXPECT_EQ(manager.source(second)->fileType(), kAVFileTypeImageSequence);
    EXPECT_TRUE(manager.source(first)->getConfigJson().empty());

    RenderAVLayer* one = layerShowing(manager, first);
    RenderAVLayer* two = layerShowing(manager, second);
    ASSERT_NE(one, nullptr);
    ASSERT_NE(two, nullptr);
    // The watermarks form the last group, above content and sticker, and keep the order in which
    // they were added. With two layers below them their half-open range is 2 to 4.
    EXPECT_EQ(manager.layers(), (std::vector<RenderLayer*>{content, sticker, one, two}));
    EXPECT_EQ(manager.groupRange(GroupWatermark), (std::vector<int32_t>{2, 4}));
    EXPECT_EQ(one->boundSource(), manager.source(first));

    EXPECT_EQ(one->getScale(0), Vec3(0.5f, 0.25f, 1));
    EXPECT_EQ(one->getPosition(0), Vec3(10, 20, 0));
    EXPECT_EQ(two->getScale(0), Vec3(2, 3, 1));
    EXPECT_EQ(two->getPosition(0), Vec3(3, 4, 0));

    manager.removeWatermark("not-a-watermark");
    EXPECT_EQ(manager.layerCount(), 4u);
    // Removal by key takes away both the source and the layer that shows it, while the other
    // watermark keeps its own. An unknown key, as above, changes nothing.
    manager.removeWatermark(first);
    EXPECT_EQ(manager.source(first), nullptr);
    EXPECT_EQ(manager.layers(), (std::vector<RenderLayer*>{content, sticker, two}));
    EXPECT_NE(manager.source(second), nullptr);
}

TEST_F(Watermarks, TimeRows) {
    // time holds the start in x and the duration in y. Without a usable duration the start is
    // dropped as well and the watermark runs for the whole composition: (2, 0) gives 0 and 5. The
    // same goes for 0.001 s, a hundredth of a frame at 10 frames per second. A negative start
    // becomes 0 and the duration stays, so (-1, 3) gives 0 and 3.
    struct Row {
        Vec2 time;
        double inPoint;
        double duration;
    };
    // 50 frames at 10 fps: the whole composition is 5 s.
    const Row rows[] = {{Vec2(1, 2), 1, 2},
                        {Vec2(2, 0), 0, 5},
                        {Vec2(-1, 3), 0, 3},
                        {Vec2(3, 0.001f), 0, 5},
                        {Vec2(0.5f, 0.3f), 0.5, 0.3}};
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.time.x) + ", " + std::to_string(row.time.y));
        auto config = plainConfig(64, 48, 10, 50);
        RenderManager manager(config.get(), context(), false, 0, -1);
        const std::string key = manager.addWatermark(media("dot.png"), Vec2(), row.time, Vec2(1, 1));
        RenderAVLayer* layer = layerShowing(manager, key);
        ASSERT_NE(layer, nullptr);
        EXPECT_NEAR(layer->layerInPoint().seconds(), row.inPoint, 1e-9);
        // The looser tolerance is needed because the duration arrives as a float: 0.3f differs
        // from 0.3 by about 1.2e-8, more than the 1e-9 used for the in points, which are exact in
        // binary.
        EXPECT_NEAR(layer->layerDuration().seconds(), row.duration, 1e-6);
    }
}

TEST_F(Watermarks, AnInvalidManagerStillAddsTheLayer) {
    auto config = plainConfig(0, 48, 10, 50);
    RenderManager manager(config.get(), context(), false, 0, -1);
    // The width of 0 makes the manager invalid. The empty key does not mean that nothing was
    // added: unlike the call with no files, this one leaves a layer behind, with no source bound
    // to it.
    EXPECT_EQ(manager.addWatermark(media("dot.png"), Vec2(), Vec2(), Vec2(1, 1)), "");
    ASSERT_EQ(manager.layerCount(), 1u);
    EXPECT_EQ(dynamic_cast<RenderAVLayer*>(manager.layers().front())->boundSource(), nullptr);
}

TEST_F(AudioMix, MadeOnceAndOnlyWithAudioEnabled) {
    auto config = plainConfig(64, 48, 10, 40);
    RenderManager manager(config.get(), context(), false, 0, -1);
    Orvanta::Audio::AudioTrackManager* mix = manager.audioManager();
    ASSERT_NE(mix, nullptr);
    EXPECT_EQ(manager.audioManager(), mix);

    auto silentConfig = plainConfig(64, 48, 10, 40);
    // Only the setting keeps the mix away here, since the track, the video and its volume of 1
    // would all give sound. Both audio calls then do nothing: no audio manager is made and the
    // list of ids is left as it was.
    silentConfig->getSettings()->enableAudio(false);
    Orvanta::Public::AudioTrackInfo track;
    track.path = media("tone.m4a");
    silentConfig->addAudioTrack(track);
    RenderManager silent(silentConfig.get(), context(), false, 0, -1);
    silent.createAVFileSource(media("tone.mp4"), "v", 0, "");
    giveVolume(silent.source("v"), 1);
    showSource(&silent, "v", 0, 0, 1);
    silent.pushAudioTrackToAudioManager();
    std::vector<std::string> ids{"kept"};
    silent.addAudiosOfVideo(ids);
    EXPECT_EQ(silent.audioManager(), nullptr);
    EXPECT_EQ(ids, std::vector<std::string>{"kept"});
}

TEST(AudioTracks, ExtraTracksOfTheConfig) {
    ASSERT_EQ(audioStreams(media("tone.m4a")), 1);
    auto config = plainConfig(64, 48, 10, 40);
    Orvanta::Public::AudioTrackInfo timed;
    timed.id = "timed";
    timed.path = media("tone.m4a");
    timed.start = 1.0f;
    timed.duration = 0.5f;
    timed.clipStart = 0.25f;
    timed.clipEnd = 1.25f;
    timed.loop = true;
    timed.volume = 0.5f;
    timed.fadeIn = 0.1f;
    timed.fadeOut = 0.2f;
    config->addAudioTrack(timed);
    Orvanta::Public::AudioTrackInfo broken;
    broken.path = "/no/such/audio.m4a";
    config->addAudioTrack(broken);
    Orvanta::Public::AudioTrackInfo open;
    open.path = media("tone.m4a");
    open.start = 2.0f;
    // No id is set on this track, so the returned one is kept to recognise the track and its log
    // line later.
    const std::string openId = config->addAudioTrack(open);

    // Runs in a child process so that its log output can be captured. Test assertions made there
    // would not reach this process, so the result travels as the exit code: 1 for a wrong number
    // of tracks, 2 for wrong values.
    TestUtil::ChildResult child = TestUtil::runInChild([&] {
        RenderManager manager(config.get(), false, 0, -1);
        manager.pushAudioTrackToAudioManager();
        std::list<AudioTrack>& tracks = manager.audioManager()->allTracks();
        if (tracks.size() != 2) {
            return 1;
        }
        const AudioTrack& first = tracks.front();
        const AudioTrack& last = tracks.back();
        // The in point is the start, and the out point is start plus duration, 1.0 + 0.5 = 1.5.
        // The clip range is passed on apart from these and does not shorten them.
        const bool firstOk = first.id == "timed" && first.path == timed.path && first.start == 1.0f &&
                             first.inPoint == 1.0f && first.outPoint == 1.5f && first.clipStart == 0.25f &&
                             first.clipEnd == 1.25f && first.loop && first.volume == 0.5f &&
                             first.fadeIn == 0.1f && first.fadeOut == 0.2f && first.speed == 1.0f &&
                             first.pitch == 1.0f;
        // No duration: no out point.
        const bool lastOk = last.id == openId && last.start == 2.0f && last.inPoint == 2.0f &&
                            last.outPoint == 0.0f && !last.loop && last.volume == 1.0f;
        return firstOk && lastOk ? 0 : 2;
    });
    ASSERT_TRUE(child.exited) << child.err;
    EXPECT_EQ(child.exitCode, 0) << child.out;

    char added[512];
    std::snprintf(added, sizeof(added),
                  "INFO Add audio track OK, id: timed, path : %s, inPoint: %f, outPoint: %f, start: %f, "
                  "clipStart: %f, clipEnd: %f, volume: %f, loop : %d, fadeIn: %f, fadeout: %f",
                  timed.path.c_str(), 1.0, 1.5, 1.0, 0.25, 1.25, 0.5, 1, static_cast<double>(0.1f),
                  static_cast<double>(0.2f));
    std::vector<std::string> expected{added, "ERROR Invalid audio track file : /no/such/audio.m4a"};
    std::vector<std::string> logged;
    // The child logs other things too; only the messages about audio tracks are compared. The
    // broken track's error stands between the two successes, in the order of the configuration.
    for (const std::string& message : ManagerTest::logMessages(child.out)) {
        if (message.find("audio track") != std::string::npos) {
            logged.push_back(message);
        }
    }
    ASSERT_EQ(logged.size(), 3u) << child.out;
    EXPECT_EQ(logged[0], expected[0]);
    EXPECT_EQ(logged[1], expected[1]);
    // rfind with position 0 can match only at the start, so this compares the prefix and leaves
    // the rest of the line open.
    EXPECT_EQ(logged[2].rfind("INFO Add audio track OK, id: " + openId + ", ", 0), 0u) << logged[2];
}

TEST_F(AudioMix, SoundOfTheVideosShownOncePerDistinctRange) {
    // The fixtures, as ffprobe sees them: one with sound, one without.
    ASSERT_EQ(audioStreams(media("tone.mp4")), 1);
    ASSERT_EQ(audioStreams(media("mute.mp4")), 0);

    auto config = plainConfig(64, 48, 10, 40);
    RenderManager manager(config.get(), context(), false, 0, -1);
    manager.createAVFileSource(media("tone.mp4"), "tone", 0, "");
    manager.createAVFileSource(media("mute.mp4"), "mute", 0, "");
    manager.createAVFileSource(media("tone.mp4"), "silenced", 0, "");
    manager.createAVFileSource(media("dot.png"), "image", 0, "");
    // Each of the others lacks just one thing: "mute" has volume but no audio stream, "image" has
    // volume but is no video, and "silenced" has a stream but no volume.
    giveVolume(manager.source("tone"), 0.75f);
    giveVolume(manager.source("mute"), 1);
    giveVolume(manager.source("image"), 1);
    // "silenced" keeps the volume 0 of a template video.

    showSource(&manager, "tone", 0.5, 1.0, 1.0);
    showSource(&manager, "tone", 0.5, 1.0, 1.0);  // the same range again
    showSource(&manager, "tone", 0.5, 2.0, 1.0);  // another in point
    showSource(&manager, "mute", 0, 0, 2);
    showSource(&manager, "silenced", 0, 0, 2);
    showSource(&manager, "image", 0, 0, 2);
    // A nested composition placed at 3 s shows the video from its start.
    auto* nested = new RenderComp(&manager, 64, 48, 10ul, "Nested");
    showSource(nested, "tone", 0, 0, 1);
    manager.createCompSource(nested, "nestedSrc", "");
    // Times inside the nested composition are moved by its start in the root: the video begins at
    // 0 in there, so its track starts at 3 s and runs from 3 to 4.
    showSource(&manager, "nestedSrc", 3.0, 3.0, 1.0);

    std::vector<std::string> ids{"earlier"};
    // New ids are appended behind those already in the list, so track i belongs to ids[i + 1].
    manager.addAudiosOfVideo(ids);
    std::list<AudioTrack>& tracks = manager.audioManager()->allTracks();
    ASSERT_EQ(tracks.size(), 3u);
    ASSERT_EQ(ids.size(), 4u);
    EXPECT_EQ(ids[0], "earlier");

    struct Expected {
        float start;
        float inPoint;
        float outPoint;
    };
    // Six layers in the root and one in the nested composition leave three tracks. The two equal
    // ranges share one, and the third layer differs only in its in point: with a length of 1 it
    // gives 2 to 3 where the first gives 1 to 2.
    const Expected expected[] = {{0.5f, 1.0f, 2.0f}, {0.5f, 2.0f, 3.0f}, {3.0f, 3.0f, 4.0f}};
    size_t i = 0;
    for (const AudioTrack& track : tracks) {
        SCOPED_TRACE(i);
        EXPECT_EQ(track.id, ids[i + 1]);
        EXPECT_EQ(track.path, media("tone.mp4"));
        EXPECT_NEAR(track.start, expected[i].start, 1e-4);
        EXPECT_NEAR(track.inPoint, expected[i].inPoint, 1e-4);
        EXPECT_NEAR(track.outPoint, expected[i].outPoint, 1e-4);
        EXPECT_FLOAT_EQ(track.volume, 0.75f);
        EXPECT_FALSE(track.loop);
        EXPECT_FLOAT_EQ(track.clipStart, -1.0f);
        EXPECT_FLOAT_EQ(track.clipEnd, -1.0f);
        EXPECT_FLOAT_EQ(track.fadeIn, 0.0f);
        EXPECT_FLOAT_EQ(track.fadeOut, 0.0f);
        ++i;
    }
}
