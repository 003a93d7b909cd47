// Probing of file sources against ffprobe, failures and their log lines,
// clip clamps and rotation.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <string>
#include <vector>

#include "AVSourceScene.h"
#include "Base/TimeUnit.h"
#include "Media/AVSource.h"
#include "Media/VideoSequenceData.h"
#include "Media/VideoSequenceDelegate.h"

using namespace Orvanta::Core;
using SourceTest::fixture;
using SourceTest::kEmptyTexture;
using SourceTest::Scene;

namespace {

// Looking up a key that ffprobe did not report yields an empty string from the temporary map, and
// std::stoi then throws. A missing field therefore fails the test instead of being compared as 0.
int probedInt(const std::string& path, const char* key) {
    return std::stoi(SourceTest::probeVideo(path)[key]);
}

}  // namespace

// The table holds only the file type and whether the media is timed. Sizes, rates and lengths are
// probed from the same file at run time, so a changed fixture needs no new numbers here.
TEST(AVSourceProbe, FilesGiveTheSizeRateAndDurationOfFfprobe) {
    struct Case {
        const char* file;
        int fileType;
        bool timed;
    } cases[] = {
        {"ten.mp4", kAVFileTypeVideo, true},    {"clip.mp4", kAVFileTypeVideo, true},
        {"anim.gif", kAVFileTypeGif, true},     {"still.png", kAVFileTypeImage, false},
        {"still.jpg", kAVFileTypeImage, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string& path = fixture(c.file);
        Scene scene(25);
        AVSource* source = new AVSource("k", scene.manager(), path, 0.0);
        // The constructor registers the source with the manager under its key, and the manager
        // deletes it together with the scene. That is why these tests call new without a matching
        // delete.
        ASSERT_EQ(scene.manager()->source("k"), source);
        auto stream = SourceTest::probeVideo(path);
        EXPECT_TRUE(source->isValid());
        EXPECT_EQ(source->sourceType(), AVSource::kSourceTypeFile);
        EXPECT_EQ(source->fileType(), c.fileType);
        EXPECT_EQ(source->mainFile(), path);
        EXPECT_EQ(source->width(false), std::stoi(stream["width"]));
        EXPECT_EQ(source->height(false), std::stoi(stream["height"]));
        EXPECT_FLOAT_EQ(source->pixelAspectRatio(), 1.0f);
        EXPECT_EQ(source->hasAnimatedSource(), c.timed);
        const TimeUnit duration = source->sourceDuration();
        if (c.timed) {
            const double fps = SourceTest::rate(stream["r_frame_rate"]);
            EXPECT_NEAR(source->originalFrameRate(), fps, 1e-6);
            EXPECT_NEAR(duration.fps(), fps, 1e-6);
            EXPECT_NEAR(duration.seconds(), SourceTest::probeDuration(path), 1e-3);
            // A forced rate conforms the content; the length stays.
            source->setFrameRate(30.0);
            // Only the rate may change here. clip.mp4 has 15 frames at 10 fps and stays 1.5 s long
            // at 30 fps; keeping the frame count instead would shorten it to 0.5 s.
            EXPECT_DOUBLE_EQ(source->sourceDuration().fps(), 30.0);
            EXPECT_NEAR(source->sourceDuration().seconds(), SourceTest::probeDuration(path), 1e-3);
        } else {
            // One frame at the template rate, even with a rate of its own.
            EXPECT_EQ(duration.frame(), 1);
            EXPECT_DOUBLE_EQ(duration.fps(), 25.0);
            source->setFrameRate(30.0);
            // For stills the forced rate is ignored by both the duration and the original rate, so
            // the 25 of the scene comes back and not 30.
            EXPECT_DOUBLE_EQ(source->sourceDuration().fps(), 25.0);
            EXPECT_DOUBLE_EQ(source->originalFrameRate(), 25.0);
        }
    }
}

TEST(AVSourceProbe, SizesFollowTheResolutionRatio) {
    // The second argument is a percentage. At 50 the 48x32 clip reads 24x16 when the flag is true,
    // while false still gives the size of the media itself.
    Scene scene(25, 50);
    AVSource* source = new AVSource("k", scene.manager(), fixture("clip.mp4"), 0.0);
    EXPECT_EQ(source->width(false), 48);
    EXPECT_EQ(source->height(false), 32);
    EXPECT_EQ(source->width(true), 24);
    EXPECT_EQ(source->height(true), 16);
}

TEST(AVSourceProbe, ImageSequenceInItsNumbering) {
    const std::vector<std::string> files = {fixture("seq_0.png"), fixture("seq_1.png"), fixture("seq_2.png")};
    Scene scene(25);
    // The last argument is the forced frame rate. Three files at 10 fps last 3 / 10 = 0.3 s,
    // although the scene runs at 25.
    AVSource* source = new AVSource("seq", scene.manager(), files, 10.0);
    EXPECT_TRUE(source->isValid());
    EXPECT_EQ(source->fileType(), kAVFileTypeImageSequence);
    EXPECT_EQ(source->mainFile(), files[0]);
    EXPECT_EQ(source->imageSequenceFiles(), files);
    EXPECT_EQ(source->width(false), probedInt(files[0], "width"));
    EXPECT_EQ(source->height(false), probedInt(files[0], "height"));
    EXPECT_TRUE(source->hasAnimatedSource());
    // File count frames at the forced rate, else at the template rate.
    EXPECT_EQ(source->sourceDuration().frame(), 3);
    EXPECT_NEAR(source->sourceDuration().seconds(), 0.3, 1e-9);
    // Zero means that no rate is forced, so the template rate applies again and the same three
    // frames last 3 / 25 = 0.12 s.
    source->setFrameRate(0.0);
    EXPECT_NEAR(source->sourceDuration().seconds(), 3.0 / 25.0, 1e-9);
    EXPECT_DOUBLE_EQ(source->originalFrameRate(), 25.0);

    // Indices outside the list are clamped to its ends instead of failing: 3 and 99 give the last
    // file, files[2], and -1 gives files[0].
    struct PathCase {
        long index;
        size_t file;
    } paths[] = {{0, 0}, {1, 1}, {2, 2}, {3, 2}, {99, 2}, {-1, 0}};
    for (const PathCase& c : paths) {
        EXPECT_EQ(source->getFullFilePath(c.index), files[c.file]) << c.index;
    }

    // An empty list, or a list for a source that is no sequence, changes
    // nothing.
    source->setImageSequenceFiles({});
    EXPECT_EQ(source->imageSequenceFiles().size(), 3u);
    AVSource* video = new AVSource("video", scene.manager(), fixture("clip.mp4"), 0.0);
    // The type of a source is not changed by handing it a sequence list. The video keeps its main
    // file and its type, and the list stays empty.
    video->setImageSequenceFiles(files);
    EXPECT_TRUE(video->imageSequenceFiles().empty());
    EXPECT_EQ(video->mainFile(), fixture("clip.mp4"));
    EXPECT_EQ(video->fileType(), kAVFileTypeVideo);

    // A one-file sequence is not animated.
    source->setImageSequenceFiles({files[2]});
    EXPECT_EQ(source->mainFile(), files[2]);
    EXPECT_EQ(source->fileType(), kAVFileTypeImageSequence);
    EXPECT_FALSE(source->hasAnimatedSource());
    // Clamping follows the current list, so with one file left the index 5 resolves to that file.
    EXPECT_EQ(source->getFullFilePath(5), files[2]);
    // The list is used in the order given and is not sorted by name: seq_1 comes first here, so
    // index 1 must give seq_0.
    source->setImageSequenceFiles({files[1], files[0]});
    EXPECT_TRUE(source->hasAnimatedSource());
    EXPECT_EQ(source->getFullFilePath(1), files[0]);
}

namespace {

// Keeps no state and accepts each file. It serves as a non-null delegate whose address can be
// compared with the one the source hands back.
class CountingDelegate : public VideoSequenceDelegate {
public:
    bool fileUsed(const std::string&, double) override { return true; }
    void fileUnused(const std::string&) override {}
    void unusedAll() override {}
};

}  // namespace

TEST(AVSourceProbe, VideoSequenceTakesItsSizeFromTheFirstFile) {
    VideoSequenceData data;
    data.list = {{fixture("clip.mp4"), 1.5}, {fixture("ten.mp4"), 10.0}};
    // Declared before the scene so that it is destroyed after it. The source holds this pointer
    // until the scene deletes its manager.
    CountingDelegate delegate;
    Scene scene(25);
    AVSource* source = new AVSource("vs", scene.manager(), data, &delegate);
    EXPECT_TRUE(source->isValid());
    EXPECT_EQ(source->fileType(), kAVFileTypeVideoSequence);
    EXPECT_EQ(source->videoSequenceDelegate(), &delegate);
    ASSERT_NE(source->videoSequenceData(), nullptr);
    EXPECT_EQ(source->videoSequenceData()->list.size(), 2u);
    // The two segments differ in size and rate (48x32 at 10 fps, 32x24 at 5 fps), so matching the
    // probe of clip.mp4 shows that the first entry decides.
    auto stream = SourceTest::probeVideo(fixture("clip.mp4"));
    EXPECT_EQ(source->width(false), std::stoi(stream["width"]));
    EXPECT_EQ(source->height(false), std::stoi(stream["height"]));
    const double fps = SourceTest::rate(stream["r_frame_rate"]);
    EXPECT_NEAR(source->originalFrameRate(), fps, 1e-6);
    EXPECT_NEAR(source->sourceDuration().fps(), fps, 1e-6);
    // The length is the sum of the durations given in the list, 1.5 + 10.0.
    EXPECT_NEAR(source->sourceDuration().seconds(), 11.5, 1e-9);
    EXPECT_TRUE(source->hasAnimatedSource());

    // Given sizes are kept; a quarter turn swaps them.
    VideoSequenceData turned;
    turned.width = 60;
    turned.height = 20;
    turned.fps = 12;
    turned.rotate = 90;
    // The segment does not exist, yet the source is valid: with width, height and rate all given,
    // nothing has to be read from the first file. The 90 degree turn makes 60x20 read as 20x60.
    turned.list = {{"/no/such/segment.mp4", 2.0}};
    AVSource* rotated = new AVSource("turned", scene.manager(), turned, nullptr);
    EXPECT_TRUE(rotated->isValid());
    EXPECT_EQ(rotated->width(false), 20);
    EXPECT_EQ(rotated->height(false), 60);
    EXPECT_NEAR(rotated->sourceDuration().seconds(), 2.0, 1e-9);
    EXPECT_DOUBLE_EQ(rotated->sourceDuration().fps(), 12.0);
}

// Each case runs in a child process, so its log can be captured apart from the rest. A gtest
// expectation failing there would not reach the parent's result, hence the plain boolean and the
// exit status.
TEST(AVSourceProbe, FailuresLogTheirLineOnceAndLeaveTheSourceInvalid) {
    struct Case {
        std::string path;
        std::string message;
    } cases[] = {
        {"/no/such/folder/clip.mp4", "File not found: /no/such/folder/clip.mp4"},
        {"", "File not found: "},
        {fixture("text.mp4"), "Unsupported file:" + fixture("text.mp4")},
        {fixture("broken.gif"), "Gif(" + fixture("broken.gif") + ") not valid"},
        {fixture("broken.png"), "Could not open file: " + fixture("broken.png")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        auto errors = SourceTest::childErrors([&] {
            Scene scene(25);
            AVSource* source = new AVSource("k", scene.manager(), c.path, 0.0);
            // Results are reported through the exit status of the child.
            const TimeUnit duration = source->sourceDuration();
            const bool ok = !source->isValid() && duration.seconds() == 0 && duration.fps() == 6000 &&
                            source->originalFrameRate() == 0 && source->glTexture().id == kEmptyTexture &&
                            source->width(false) == 0 && source->height(false) == 0;
            if (!ok) {
                // Leaves the child at once, without running the scene's destructor. childErrors
                // expects status 0, so 3 shows up as a failure in the parent.
                _exit(3);
            }
        });
        int count = 0;
        for (const std::string& line : errors) {
            // Only whole-line matches count. Other error lines may appear beside the expected one,
            // but the message itself must occur exactly once.
            count += line == c.message ? 1 : 0;
        }
        EXPECT_EQ(count, 1) << testing::PrintToString(errors);
    }

    auto errors = SourceTest::childErrors([] {
        Scene scene(25);
        VideoSequenceData empty;
        new AVSource("a", scene.manager(), empty, nullptr);
        VideoSequenceData missing;
        missing.list = {{"/no/such/first.mp4", 1.0}, {"/no/such/second.mp4", 1.0}};
        AVSource* source = new AVSource("b", scene.manager(), missing, nullptr);
        if (source->isValid() || source->sourceDuration().seconds() != 0) {
            _exit(3);
        }
    });
    // The whole list is compared, so each source logs one line, in order of creation. The empty
    // list leaves the path blank, and for the missing files only the first path is named.
    EXPECT_EQ(errors, (std::vector<std::string>{"Video sequence invalid :",
                                                "Video sequence invalid :/no/such/first.mp4"}));
}

TEST(AVSourceProbe, AnInvalidSourceKeepsItsLastSize) {
    Scene scene(25);
    AVSource* source = new AVSource("k", scene.manager(), fixture("still.png"), 0.0);
    ASSERT_TRUE(source->isValid());
    // A failed load still replaces the main file name, but the 40x30 of the still remains. This
    // differs from a source that never loaded, whose size is 0x0.
    source->setMainMediaFile("/no/such/file.png");
    EXPECT_FALSE(source->isValid());
    EXPECT_EQ(source->mainFile(), "/no/such/file.png");
    EXPECT_EQ(source->width(false), 40);
    EXPECT_EQ(source->height(false), 30);
    source->setMainMediaFile(fixture("clip.mp4"));
    EXPECT_TRUE(source->isValid());
    EXPECT_EQ(source->fileType(), kAVFileTypeVideo);
    EXPECT_EQ(source->width(false), 48);
}

TEST(AVSourceProbe, ClipRangesAreClampedToTheMedia) {
    // A bound of -1 is unset. With ten.mp4 (10 s), start 2 and no end become 2 to 10, leaving 8 s;
    // start 12 is pulled back to 10, leaving 0 s; end 4 alone gets start 0. A start or end of only
    // 0.0005 puts no range in force: the values stay as given and the full 10 s remain.
    struct Case {
        const char* file;
        double start, end;
        double wantStart, wantEnd;
        double wantSeconds;
    } cases[] = {
        {"ten.mp4", 2.0, -1.0, 2.0, 10.0, 8.0},        {"ten.mp4", 12.0, -1.0, 10.0, 10.0, 0.0},
        {"ten.mp4", 0.0005, -1.0, 0.0005, -1.0, 10.0},  // no clip range in force
        {"ten.mp4", -1.0, 4.0, 0.0, 4.0, 4.0},         {"ten.mp4", 3.0, 20.0, 3.0, 10.0, 7.0},
        {"ten.mp4", 0.0, 0.0005, 0.0, 0.0005, 10.0},   {"anim.gif", 0.5, -1.0, 0.5, 1.0, 0.5},
        {"anim.gif", 0.25, 7.0, 0.25, 1.0, 0.75},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " " + std::to_string(c.start) + " " + std::to_string(c.end));
        const std::string& path = fixture(c.file);
        // The lengths in the table are those that ffprobe reports.
        EXPECT_NEAR(SourceTest::probeDuration(path), std::string(c.file) == "ten.mp4" ? 10.0 : 1.0, 1e-3);
        Scene scene(25);
        AVSource* source = new AVSource("k", scene.manager(), path, 0.0);
        DnReplaceableAssetInfo info;
        // Path, loop and volume take no part in clamping and must come back unchanged; only the
        // two clip bounds may be rewritten.
        info.path = "/replacement/path.mp4";
        info.loop = 1;
        info.volume = 0.5f;
        info.clipStart = c.start;
        info.clipEnd = c.end;
        source->setSourceExtraAttribute(info);
        const DnReplaceableAssetInfo& got = source->sourceExtraAttribute();
        EXPECT_EQ(got.path, info.path);
        EXPECT_EQ(got.loop, 1);
        EXPECT_FLOAT_EQ(got.volume, 0.5f);
        EXPECT_NEAR(got.clipStart, c.wantStart, 1e-3);
        // For the row with start 0.0005 this is the telling check: the end must still be -1,
        // whereas a range in force would have set it to 10.
        EXPECT_NEAR(got.clipEnd, c.wantEnd, 1e-3);
        EXPECT_NEAR(source->sourceDuration().seconds(), c.wantSeconds, 1e-3);

        // A copy keeps the clamped range.
        AVSource* copy = new AVSource(*source);
        EXPECT_NEAR(copy->sourceExtraAttribute().clipStart, got.clipStart, 1e-9);
        EXPECT_NEAR(copy->sourceExtraAttribute().clipEnd, got.clipEnd, 1e-9);
    }

    // Stills, and sources that are not valid, keep the range as given.
    Scene scene(25);
    DnReplaceableAssetInfo info;
    // Only the start is set. On ten.mp4 this same start would turn the end into 10, so an end
    // still at -1 shows that no clamping took place.
    info.clipStart = 2.0;
    AVSource* still = new AVSource("still", scene.manager(), fixture("still.png"), 0.0);
    still->setSourceExtraAttribute(info);
    EXPECT_DOUBLE_EQ(still->sourceExtraAttribute().clipEnd, -1.0);
    AVSource* missing = new AVSource("missing", scene.manager(), std::string("/no/such/video.mp4"), 0.0);
    missing->setSourceExtraAttribute(info);
    EXPECT_DOUBLE_EQ(missing->sourceExtraAttribute().clipEnd, -1.0);

    // A new media file starts with a fresh record.
    AVSource* video = new AVSource("video", scene.manager(), fixture("ten.mp4"), 0.0);
    video->setSourceExtraAttribute(info);
    // The old start of 2.0 would lie beyond the 1.5 s of the new clip; the reset returns both
    // bounds to the unset value -1.
    video->setMainMediaFile(fixture("clip.mp4"));
    EXPECT_DOUBLE_EQ(video->sourceExtraAttribute().clipStart, -1.0);
    EXPECT_DOUBLE_EQ(video->sourceExtraAttribute().clipEnd, -1.0);
    EXPECT_EQ(video->sourceExtraAttribute().loop, 0);
    EXPECT_FLOAT_EQ(video->sourceExtraAttribute().volume, 0.0f);
}

TEST(AVSourceProbe, NewSourcesTakeTheLoopFlagOfTheSettings) {
    // Only the loop flag follows the settings. The other fields start as an empty path, zero
    // volume and unset bounds in both rounds.
    for (bool loop : {false, true}) {
        Scene scene(25, 100, loop);
        AVSource* source = new AVSource("k", scene.manager(), fixture("clip.mp4"), 0.0);
        const DnReplaceableAssetInfo& info = source->sourceExtraAttribute();
        EXPECT_EQ(info.loop, loop ? 1 : 0);
        EXPECT_TRUE(info.path.empty());
        EXPECT_FLOAT_EQ(info.volume, 0.0f);
        EXPECT_DOUBLE_EQ(info.clipStart, -1.0);
        EXPECT_DOUBLE_EQ(info.clipEnd, -1.0);
    }
}

TEST(AVSourceProbe, QuarterTurnsOfRotatedVideosSwapTheSize) {
    struct Case {
        const char* file;
        bool swapped;
        bool pass;
    } cases[] = {{"clip.mp4", false, false},
                 {"r90.mp4", true, true},
                 {"r180.mp4", false, true},
                 {"r270.mp4", true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string& path = fixture(c.file);
        // The rotated files are stream copies of clip.mp4 with a tag added, so the probed width
        // and height are those before turning. The swap is expected from the source alone.
        auto stream = SourceTest::probeVideo(path);
        const int w = std::stoi(stream["width"]);
        const int h = std::stoi(stream["height"]);
        Scene scene(25);
        AVSource* source = new AVSource("k", scene.manager(), path, 0.0);
        EXPECT_TRUE(source->isValid());
        EXPECT_EQ(source->width(false), c.swapped ? h : w);
        EXPECT_EQ(source->height(false), c.swapped ? w : h);
        // With a rotation pass layers see its output (none before drawing).
        EXPECT_EQ(source->glTexture().id, c.pass ? 0u : kEmptyTexture);
    }
}

TEST(AVSourceProbe, RotationAnglesOfAProvider) {
    // Angles are cut to whole degrees and brought into one turn: 45.9 acts as 45, 450 as 90, -90
    // as 270. Then 46 to 135 and 226 to 315 swap the size, 136 to 225 turn without a swap, and the
    // rest need no pass. The limits are not symmetric: 45 gives no pass, but -45 becomes 315 and
    // does.
    struct Case {
        double degrees;
        bool pass;
        bool swapped;
    } cases[] = {
        {0, false, false}, {45, false, false}, {45.9, false, false}, {46, true, true},   {90, true, true},
        {135, true, true}, {136, true, false}, {180, true, false},   {225, true, false}, {226, true, true},
        {270, true, true}, {315, true, true},  {316, false, false},  {-90, true, true},  {-270, true, true},
        {450, true, true}, {-45, true, true},  {720, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.degrees);
        VideoSourceMetadata metadata;
        metadata.valid = true;
        // Width and height differ so that a swap is visible in the checks below.
        metadata.width = 64;
        metadata.height = 16;
        metadata.frameRate = 10;
        metadata.duration = 1;
        metadata.rotation = c.degrees;
        // Lives on the stack and is declared before the scene, so it outlasts the source that was
        // given its address.
        SourceTest::FixedProvider provider(metadata);
        Scene scene(25);
        AVSource* source = new AVSource("k", scene.manager(), &provider, 0.0);
        EXPECT_TRUE(source->isValid());
        EXPECT_EQ(source->width(false), c.swapped ? 16 : 64);
        EXPECT_EQ(source->height(false), c.swapped ? 64 : 16);
        EXPECT_EQ(source->glTexture().id, c.pass ? 0u : kEmptyTexture);
        // A second request makes no second pass and swaps nothing.
        EXPECT_FALSE(source->prepareRotatePass(metadata));
    }
}
