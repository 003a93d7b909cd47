// Replacement plans of dynamic templates.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "DynamicTemplateText.h"
#include "Manager/RenderSettings.h"
#include "TemplateFixtures.h"
#include "Template/Config.h"
#include "Template/ConfigUtils.h"
#include "support/TestUtil.h"

using Orvanta::Core::CompData;
using Orvanta::Core::Config;
using Orvanta::Core::ConfigUtils;
using Orvanta::Core::DnReplaceableAssetInfo;
using Orvanta::Core::DynamicPlan;
using Orvanta::Core::VideoSourceMetadata;
using TemplateTest::DynamicTemplateText;
using TemplateTest::TemplateFolder;

namespace {

// Sets the path alone. The clip range keeps its default, and tests that need one change the
// returned entries before building the plan.
std::vector<DnReplaceableAssetInfo> filesNamed(const std::vector<std::string>& paths) {
    std::vector<DnReplaceableAssetInfo> files;
    for (const std::string& path : paths) {
        DnReplaceableAssetInfo info;
        info.path = path;
        files.push_back(info);
    }
    return files;
}

// The files need not exist: these tests plan from the path alone, and a ".jpg" is not handed to
// the probe. A count of 0 gives an empty list.
std::vector<DnReplaceableAssetInfo> images(int count) {
    std::vector<std::string> paths;
    for (int i = 0; i < count; ++i) {
        paths.push_back("/photos/p" + std::to_string(i) + ".jpg");
    }
    return filesNamed(paths);
}

// "name@start" per plan entry, in play order.
std::vector<std::string> placements(const ConfigUtils& utils) {
    std::vector<std::string> out;
    for (const DynamicPlan::Entry& entry : utils.plan().entries) {
        out.push_back(entry.comp->name + "@" + std::to_string(entry.startFrame));
    }
    return out;
}

// "name:slot" per replacement file.
std::vector<std::string> fileSlots(const ConfigUtils& utils) {
    std::vector<std::string> out;
    for (const auto& slot : utils.mFileSlots) {
        // A null composition marks a file that no entry shows, printed as "-". The file keeps its
        // place in the list, so positions still equal file indices.
        out.push_back(slot.first ? slot.first->name + ":" + std::to_string(slot.second) : "-");
    }
    return out;
}

// Files handed to each plan entry.
std::vector<std::vector<int32_t>> handed(const ConfigUtils& utils) {
    std::vector<std::vector<int32_t>> out;
    for (const DynamicPlan::Entry& entry : utils.plan().entries) {
        // The numbers are indices into the list of replacement files. An entry that was placed
        // without files gives an empty list and not a missing one.
        out.push_back(entry.files);
    }
    return out;
}

// Entrance (1 slot, 60), A (2 slots, 100, -10), B (1 slot, 80), exit (1 slot, 50, -5).
std::string fourBlockTemplate() {
    return DynamicTemplateText()
        .entrance("In", 1, 60)
        .segment("A", 2, 100, -10)
        .segment("B", 1, 80)
        .exit("Out", 1, 50, -5)
        .json();
}

// A probe that reports a fixed length and counts its calls.
struct FakeProbe {
    // Length reported for every path. 0 stands for a file that cannot be measured: the result is
    // then not valid and has a rate of 0.
    double seconds = 10;
    double fps = 25;
    int calls = 0;
    ConfigUtils::MetadataProbe get() {
        // The function captures this, so the FakeProbe has to outlive every use of it. The fields
        // are read at call time, and calls shows how often the planner really asked.
        return [this](const std::string&) {
            ++calls;
            VideoSourceMetadata metadata;
            metadata.valid = seconds > 0;
            metadata.duration = seconds;
            metadata.frameRate = seconds > 0 ? fps : 0;
            metadata.frameCount = static_cast<int64_t>(seconds * fps);
            return metadata;
        };
    }
};

// Single-slot segments of 3 s (90 frames at 30 fps).
std::string threeSecondSegments(int count) {
    DynamicTemplateText text;
    for (int i = 0; i < count; ++i) {
        text.segment("S" + std::to_string(i), 1, 90);
    }
    return text.json();
}

std::vector<double> pieceStarts(const ConfigUtils& utils) {
    std::vector<double> starts;
    for (const DynamicPlan::Entry& entry : utils.plan().entries) {
        // Skips entries that show a file as a whole, so an empty result means that no video was
        // spread. The starts are seconds within the video.
        if (entry.piece) {
            starts.push_back(entry.sourceStart);
        }
    }
    return starts;
}

std::map<std::string, std::string> ffprobeFormat(const std::string& path) {
    // With nw=1 ffprobe leaves out the section lines and prints plain key=value pairs. They are
    // split at the first '=', so a value may contain that character itself.
    auto result =
        TestUtil::runCommand({"ffprobe", "-v", "error", "-show_format", "-of", "default=nw=1", path});
    // EXPECT is used because an ASSERT cannot leave a function that returns a value. After a
    // failure the map may lack keys, so callers check for a key before at().
    EXPECT_EQ(result.exitCode, 0) << result.err;
    std::map<std::string, std::string> values;
    for (const std::string& line : TestUtil::splitLines(result.out)) {
        size_t eq = line.find('=');
        if (eq != std::string::npos) {
            values[line.substr(0, eq)] = line.substr(eq + 1);
        }
    }
    return values;
}

void makeVideo(const std::string& path, double seconds, int fps) {
    auto result = TestUtil::runCommand(
        {"ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
         "testsrc=size=64x48:rate=" + std::to_string(fps) + ":duration=" + std::to_string(seconds), "-c:v",
         "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", path});
    // A failing ASSERT leaves this helper but not the test that called it, which goes on and fails
    // again at its own checks.
    ASSERT_EQ(result.exitCode, 0) << result.err;
}

}  // namespace

TEST(DynamicPlan, EntranceSegmentsAndExitWithSixImages) {
    ConfigUtils utils(fourBlockTemplate(), images(6), false);
    ASSERT_TRUE(utils.mValid);
    // Each start is the previous end plus the block's own offset: In covers 0 to 60, A starts at
    // 60 - 10 = 50 and ends at 150, B runs twice up to 310, and Out starts at 310 - 5 = 305. Its
    // 50 frames give the total of 355.
    EXPECT_EQ(placements(utils), (std::vector<std::string>{"In@0", "A@50", "B@150", "B@230", "Out@305"}));
    EXPECT_EQ(utils.mDuration, 355u);
    EXPECT_EQ(utils.plan().duration, 355);
    // Entrance and exit take one file each, which leaves four. A takes two, B one, and for the
    // last one A is too large, so B plays again.
    EXPECT_EQ(fileSlots(utils), (std::vector<std::string>{"In:0", "A:0", "A:1", "B:0", "B:0", "Out:0"}));
    EXPECT_EQ(handed(utils), (std::vector<std::vector<int32_t>>{{0}, {1, 2}, {3}, {4}, {5}}));
    // Each file is shown by exactly one entry.
    const auto& fileEntries = utils.plan().fileEntries;
    ASSERT_EQ(fileEntries.size(), 6u);
    // The index of the plan entry that shows each file. Files 1 and 2 share entry 1, since A has
    // two slots.
    const std::vector<size_t> expected = {0, 1, 1, 2, 3, 4};
    for (size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(fileEntries[i], std::vector<size_t>{expected[i]}) << i;
    }
    // The host-facing records agree.
    ASSERT_EQ(utils.mOrderedComps.size(), 5u);
    EXPECT_EQ(utils.mOrderedComps[3].startFrame, 230.0);
    // An entry that is not a piece of a spread video carries -1 here, even though it does show a
    // file.
    EXPECT_EQ(utils.mOrderedComps[3].fileIndex, -1);
    ASSERT_EQ(utils.mCompPlacements.count("B"), 1u);
    // A composition that plays more than once has a single record holding all its start frames.
    EXPECT_EQ(utils.mCompPlacements.at("B").second, (std::vector<uint64_t>{150, 230}));
    EXPECT_NEAR(utils.getDuration(), 355.0f / 30.0f, 1e-6);
}

TEST(DynamicPlan, NoFilesPlacesEntranceAndExit) {
    for (bool countConstructor : {true, false}) {
        // Both ways of building the analysis, by a file count and by a list of files, have to give
        // the same plan when there are none.
        std::unique_ptr<ConfigUtils> utils(countConstructor
                                               ? new ConfigUtils(fourBlockTemplate(), uint64_t{0})
                                               : new ConfigUtils(fourBlockTemplate(), images(0), false));
        ASSERT_TRUE(utils->mValid);
        // No segment is placed, so the exit follows the entrance directly: 60 - 5 = 55, and 55 +
        // 50 gives 105 frames.
        EXPECT_EQ(placements(*utils), (std::vector<std::string>{"In@0", "Out@55"}));
        EXPECT_EQ(utils->mDuration, 105u);
        EXPECT_TRUE(utils->mFileSlots.empty());
        for (const auto& files : handed(*utils)) {
            EXPECT_TRUE(files.empty());
        }
    }
}

TEST(DynamicPlan, LayoutsByFileCount) {
    struct Case {
        const char* label;
        std::string text;
        int files;
        std::vector<std::string> placed;
        // File indices per entry, in the order of placed; both lists have to have the same length.
        std::vector<std::vector<int32_t>> handed;
        uint64_t duration;
    };
    const std::string singles =
        DynamicTemplateText().segment("A", 1, 30).segment("B", 1, 30).segment("C", 1, 30).json();
    const std::string twoThenThree =
        DynamicTemplateText().segment("Two", 2, 40).segment("Three", 3, 50).json();
    const std::string framed =
        DynamicTemplateText().entrance("In", 1, 20).segment("S", 1, 30).exit("Out", 1, 10, -4).json();
    const std::string wide = DynamicTemplateText()
                                 .entrance("In", 1, 20)
                                 .segment("A", 3, 40)
                                 .segment("B", 1, 30)
                                 .exit("Out", 2, 10)
                                 .json();
    const std::string noSegments = DynamicTemplateText().entrance("In", 1, 20).exit("Out", 1, 10).json();
    const std::string emptySegments =
        DynamicTemplateText().entrance("In", 1, 20).segment("E", 0, 15).exit("Out", 1, 10).json();
    const std::string fewerThanExit =
        DynamicTemplateText().entrance("In", 1, 20).segment("S", 1, 30).exit("Out", 2, 10).json();
    // Files for entrance and exit are set aside first and the segments share the rest in turn.
    // With four files, Two takes two, Three would need three and is passed over, so Two plays
    // again. In the wide case, five files less one and two leave two, too few for A, so B plays
    // twice, at 20 and 50, and the exit starts at 80.
    const Case cases[] = {
        {"three single-slot segments",
         singles,
         5,
         {"A@0", "B@30", "C@60", "A@90", "B@120"},
         {{0}, {1}, {2}, {3}, {4}},
         150},
        {"a segment that fits the rest", twoThenThree, 4, {"Two@0", "Two@40"}, {{0, 1}, {2, 3}}, 80},
        {"entrance, segment and exit", framed, 3, {"In@0", "S@20", "Out@46"}, {{0}, {1}, {2}}, 56},
        {"single-slot segments take what does not fit",
         wide,
         5,
         {"In@0", "B@20", "B@50", "Out@80"},
         {{0}, {1}, {2}, {3, 4}},
         90},
        {"no segments: the entrance alone", noSegments, 3, {"In@0"}, {{0}}, 20},
        {"segments without sources: the entrance alone", emptySegments, 3, {"In@0"}, {{0}}, 20},
        // Fewer files than the exit takes: the entrance is not filled and
        // the exit is handed nothing.
        {"fewer files than the exit takes", fewerThanExit, 1, {"In@0", "Out@20"}, {{}, {}}, 30},
    };
    for (const Case& c : cases) {
        ConfigUtils utils(c.text, images(c.files), false);
        ASSERT_TRUE(utils.mValid) << c.label;
        EXPECT_EQ(placements(utils), c.placed) << c.label;
        EXPECT_EQ(handed(utils), c.handed) << c.label;
        EXPECT_EQ(utils.mDuration, c.duration) << c.label;
        // There is one element per file whether or not it was placed, so it can be indexed with
        // any valid file index.
        EXPECT_EQ(utils.plan().fileEntries.size(), static_cast<size_t>(c.files)) << c.label;
    }
}

TEST(DynamicPlan, UnplacedFilesKeepTheirIndex) {
    // Two files are left before the exit and no segment has one or two slots.
    const std::string text = DynamicTemplateText().segment("A", 3, 40).exit("Out", 1, 10).json();
    ConfigUtils utils(text, images(6), false);
    EXPECT_EQ(placements(utils), (std::vector<std::string>{"A@0", "Out@40"}));
    // The exit is handed the last file, index 5, and not the next free one, which would be 3. A
    // used 0 to 2, and files 3 and 4 stay without a place.
    EXPECT_EQ(fileSlots(utils), (std::vector<std::string>{"A:0", "A:1", "A:2", "-", "-", "Out:0"}));
    EXPECT_TRUE(utils.getRelatedAssetForFile(3).empty());
}

TEST(DynamicPlan, NormalTemplatesAndInvalidTextPlanNothing) {
    const std::string normal = R"({"type":1,"fps":30,"main":"M","comps":[{"name":"M","duration":75}]})";
    ConfigUtils utils(normal, images(3), true);
    EXPECT_TRUE(utils.mValid);
    // The files and the adapt-video flag change nothing for a normal template: the duration stays
    // that of the main composition and no plan is made.
    EXPECT_EQ(utils.mDuration, 75u);
    EXPECT_TRUE(utils.plan().entries.empty());
    ConfigUtils broken("{\"type\":2,", images(3), true);
    EXPECT_FALSE(broken.mValid);
    EXPECT_EQ(broken.mDuration, 0u);
}

TEST(DynamicPlan, TenSecondVideoOverThreeSecondSegments) {
    FakeProbe probe;
    ConfigUtils utils(threeSecondSegments(2), filesNamed({"/v/clip.mp4"}), true, probe.get());
    ASSERT_TRUE(utils.mValid);
    // The video is probed once, although it fills four entries.
    EXPECT_EQ(probe.calls, 1);
    EXPECT_EQ(placements(utils), (std::vector<std::string>{"S0@0", "S1@90", "S0@180", "S1@270"}));
    EXPECT_EQ(pieceStarts(utils), (std::vector<double>{0, 3, 6, 9}));
    // The last piece has 1 s of video left, but its segment still plays all of its 90 frames, so
    // the total is 4 * 90.
    EXPECT_EQ(utils.mDuration, 360u);
    const auto& entries = utils.plan().entries;
    for (size_t i = 0; i < entries.size(); ++i) {
        EXPECT_EQ(entries[i].files, std::vector<int32_t>{0});
        // Exactly one piece, the final one, carries this flag.
        EXPECT_EQ(entries[i].lastPiece, i + 1 == entries.size());
    }
    EXPECT_EQ(utils.plan().fileEntries[0], (std::vector<size_t>{0, 1, 2, 3}));
    // The file's slot names the composition of its first piece; the full list of pieces is in
    // fileEntries.
    EXPECT_EQ(fileSlots(utils), (std::vector<std::string>{"S0:0"}));
    EXPECT_EQ(utils.mOrderedComps[2].fileIndex, 0);
    // These records count in template frames while the plan entries count in seconds: second 6
    // becomes 6 * 30 = 180, and the remaining 10 - 9 = 1 s becomes 30.
    EXPECT_DOUBLE_EQ(utils.mOrderedComps[2].sourceStart, 6 * 30.0);
    EXPECT_DOUBLE_EQ(utils.mOrderedComps[3].sourceDuration, 1 * 30.0);

    // Without adapt-video the video is one file like any other.
    ConfigUtils plain(threeSecondSegments(2), filesNamed({"/v/clip.mp4"}), false, probe.get());
    EXPECT_EQ(plain.mDuration, 90u);
    // The count is still 1 from the first plan, so nothing is probed when videos are not adapted.
    EXPECT_EQ(probe.calls, 1);
}

TEST(DynamicPlan, VideoExtensions) {
    struct Case {
        const char* path;
        bool video;
    };
    // The extension is compared without regard to case and is taken from the file name, so the
    // folder "/v.mp4" does not turn "photo" into a video. ".webm" is not on the list and is
    // planned like an image.
    const Case cases[] = {{"/v/clip.MP4", true},   {"/v/a.mov", true},      {"/v/audio.m4a", true},
                          {"/v/b.m4v", true},      {"/v/c.AVI", true},      {"/v/d.mkv", true},
                          {"/v/photo.jpg", false}, {"/v.mp4/photo", false}, {"/v/e.webm", false}};
    for (const Case& c : cases) {
        FakeProbe probe;
        ConfigUtils utils(threeSecondSegments(1), filesNamed({c.path}), true, probe.get());
        EXPECT_EQ(probe.calls, c.video ? 1 : 0) << c.path;
        EXPECT_EQ(utils.mDuration, c.video ? 360u : 90u) << c.path;
    }
    // A non-video ends the run: the image is placed once, the video after it spread.
    FakeProbe probe;
    // A video of 5 s needs two pieces of 3 s, starting at 0 and 3, which is why files 0 and 2 each
    // appear twice below.
    probe.seconds = 5;
    ConfigUtils utils(threeSecondSegments(1), filesNamed({"/v/a.mp4", "/v/p.png", "/v/b.mov"}), true,
                      probe.get());
    EXPECT_EQ(probe.calls, 2);
    EXPECT_EQ(handed(utils), (std::vector<std::vector<int32_t>>{{0}, {0}, {1}, {2}, {2}}));
}

TEST(DynamicPlan, ClipRangesOfSpreadVideos) {
    struct Case {
        double clipStart;
        double clipEnd;
        std::vector<double> starts;
    };
    // A 12 s video over 3 s pieces. With a clip range the pieces start at
    // clipStart and the split ends once the absolute offset of the next piece
    // passes (clipEnd - clipStart) - 0.2; an unset clipEnd makes that length
    // negative, so one piece plays. A range beyond the file is limited to it.
    const Case cases[] = {
        {-1, -1, {0, 3, 6, 9}}, {2, 8, {2, 5}}, {4, 10, {4}}, {2, -1, {2}},  {-1, 8, {0, 3, 6}},
        {0, 6, {0, 3}},         {1, 10, {1, 4, 7}},  {10, 30, {10}}, {8, 2, {8}},
    };
    // With 2 to 8 the limit is 6 - 0.2 = 5.8: the piece at 5 is still placed and the one at 8 is
    // not. With 4 to 10 the limit is again 5.8, but the second piece would start at 7, so one
    // piece remains even though the range is just as long.
    for (const Case& c : cases) {
        FakeProbe probe;
        probe.seconds = 12;
        std::vector<DnReplaceableAssetInfo> files = filesNamed({"/v/clip.mp4"});
        files[0].clipStart = c.clipStart;
        files[0].clipEnd = c.clipEnd;
        ConfigUtils utils(threeSecondSegments(1), files, true, probe.get());
        EXPECT_EQ(pieceStarts(utils), c.starts) << c.clipStart << ".." << c.clipEnd;
        // Every piece occupies a full segment of 90 frames, also when less video is left for it.
        EXPECT_EQ(utils.mDuration, 90u * c.starts.size()) << c.clipStart << ".." << c.clipEnd;
    }
}

TEST(DynamicPlan, ClipRangeOfATenSecondVideoOverThreeSecondSlots) {
    // 25 fps template: a 3 s slot is 75 frames.
    struct Case {
        double clipStart;
        double clipEnd;
        uint64_t frames;
    };
    // 4 to 10 gives a limit of 5.8, which the next piece at 7 passes, so one slot of 75 frames
    // plays. An unset end behaves the same way. Without a range the 10 s need pieces at 0, 3, 6
    // and 9, which is 300 frames.
    const Case cases[] = {{4, 10, 75}, {6, -1, 75}, {-1, -1, 300}};
    // The last argument is the length of the slot's source composition. At 25 fps it has to be 75
    // frames for a piece to last 3 s.
    const std::string text = DynamicTemplateText(25).segment("S", 1, 75, 0, 75).json();
    for (const Case& c : cases) {
        FakeProbe probe;
        std::vector<DnReplaceableAssetInfo> files = filesNamed({"/v/clip.mp4"});
        files[0].clipStart = c.clipStart;
        files[0].clipEnd = c.clipEnd;
        ConfigUtils utils(text, files, true, probe.get());
        EXPECT_EQ(utils.mDuration, c.frames) << c.clipStart << ".." << c.clipEnd;
        EXPECT_DOUBLE_EQ(utils.getDuration(), c.frames / 25.0);
        EXPECT_TRUE(utils.plan().entries.back().lastPiece);
    }
}

TEST(DynamicPlan, SpreadsThatCannotAdvanceEnd) {
    // A file the probe cannot measure is planned like an image.
    FakeProbe broken;
    // Makes the probe report an invalid result. The planner asks once, then places the file in a
    // single segment of 90 frames without marking it as a piece.
    broken.seconds = 0;
    ConfigUtils unmeasured(threeSecondSegments(1), filesNamed({"/v/missing.mp4"}), true, broken.get());
    EXPECT_EQ(unmeasured.mDuration, 90u);
    EXPECT_EQ(broken.calls, 1);
    EXPECT_TRUE(pieceStarts(unmeasured).empty());

    FakeProbe probe;
    // Source compositions of no length: one piece, then the spread ends.
    ConfigUtils zero(DynamicTemplateText().segment("S", 1, 90, 0, 0).json(), filesNamed({"/v/a.mp4"}), true,
                     probe.get());
    // A piece without length would leave the cursor at 0 for good. The spread has to end after the
    // first one, which is then also flagged as the last.
    EXPECT_EQ(pieceStarts(zero), std::vector<double>{0});
    EXPECT_TRUE(zero.plan().entries.back().lastPiece);
    // Offsets that overlap more than a piece lasts: the cursor goes back.
    ConfigUtils overlapping(DynamicTemplateText().segment("S", 1, 90, -30, 15).json(),
                            filesNamed({"/v/a.mp4"}), true, probe.get());
    // A piece of 15 frames followed by an offset of -30 would move the cursor 15 frames back, so
    // the spread stops here instead of looping.
    EXPECT_EQ(pieceStarts(overlapping), std::vector<double>{0});
    // No single-slot segment can show a piece: the video is placed as a file.
    const std::string noLayer =
        R"({"type":2,"fps":30,"sources":[{"name":"Q","duration":90}],)"
        R"("segments":[{"name":"S","duration":90,"layers":[{"type":1,"source":"k"}]}],)"
        R"("assets":[{"key":"k","type":3,"name":"Q"}]})";
    // The source composition Q has no layers, so there is nothing in it that could show a piece,
    // although the probe does report a length.
    ConfigUtils unshown(noLayer, filesNamed({"/v/a.mp4"}), true, probe.get());
    EXPECT_EQ(placements(unshown), std::vector<std::string>{"S@0"});
    EXPECT_FALSE(unshown.plan().entries[0].piece);
}

TEST(DynamicPlan, SpreadAdvancesByTheSlotCountOfThePassSegment) {
    // The pass's segment would take two files; both are videos, so the first
    // is spread over the single-slot segment and the position advances by
    // two: the second video is not placed.
    const std::string text = DynamicTemplateText().segment("Pair", 2, 60).segment("One", 1, 90).json();
    FakeProbe probe;
    probe.seconds = 5;
    ConfigUtils utils(text, filesNamed({"/v/a.mp4", "/v/b.mp4"}), true, probe.get());
    EXPECT_EQ(placements(utils), (std::vector<std::string>{"One@0", "One@90"}));
    EXPECT_EQ(handed(utils), (std::vector<std::vector<int32_t>>{{0}, {0}}));
    // The second video has no slot and an empty list of entries, but it keeps its index, so
    // lookups by file stay aligned with the input.
    EXPECT_EQ(fileSlots(utils), (std::vector<std::string>{"One:0", "-"}));
    EXPECT_TRUE(utils.plan().fileEntries[1].empty());

    // 25 fps, a 2-slot and a 1-slot segment of 3 s (75 frames): only the
    // first video's pieces are placed.
    struct Case {
        double seconds;
        std::vector<std::string> files;
        uint64_t frames;
        std::vector<std::vector<int32_t>> handed;
    };
    // At 3 s per piece, 5 s give two pieces and 10 s give four, each 75 frames long. The 3 s video
    // fits in one piece; the position then jumps from file 0 to file 2, so the image is placed and
    // file 1 is not.
    const Case cases[] = {
        {5, {"/v/a.mp4", "/v/b.mp4"}, 150, {{0}, {0}}},
        {10, {"/v/a.mp4", "/v/b.mp4"}, 300, {{0}, {0}, {0}, {0}}},
        // A third file: the pass after the spread takes it with the 1-slot segment.
        {3, {"/v/a.mp4", "/v/b.mp4", "/p/c.jpg"}, 150, {{0}, {2}}},
    };
    const std::string rated = DynamicTemplateText(25).segment("Pair", 2, 75, 0, 75).segment("One", 1, 75, 0, 75).json();
    for (const Case& c : cases) {
        FakeProbe timed;
        timed.seconds = c.seconds;
        ConfigUtils plan(rated, filesNamed(c.files), true, timed.get());
        EXPECT_EQ(plan.mDuration, c.frames) << c.files.size();
        EXPECT_EQ(handed(plan), c.handed) << c.files.size();
    }
}

TEST(DynamicPlan, PieceLengthFromTheReplaceableLayer) {
    // The "_source_img_" layer wins over "_dynamic_img_"; a layer that shows
    // no source is not used.
    struct Case {
        const char* layers;
        std::vector<double> starts;
    };
    // The video lasts 6 s. A layer of 60 frames gives pieces of 2 s, and a negative length counts
    // by its size, so -60 does the same. 150 frames do not give 5 s pieces but 3 s, the 90 frames
    // of Q. The last two cases hold the same layers in opposite order: with the type 1024 layer in
    // front no piece is planned.
    const Case cases[] = {
        {R"([{"type":1,"ui_key":"_dynamic_img_","range":[0,0,90]},{"type":1,"ui_key":"_source_img_","range":[0,0,60]}])",
         {0, 2, 4}},
        {R"([{"type":1,"range":[0,0,-60]},{"type":1,"ui_key":"_dynamic_img_","range":[0,0,90]}])", {0, 3}},
        {R"([{"type":1,"range":[0,0,-60]},{"type":1,"range":[0,0,90]}])", {0, 2, 4}},
        {R"([{"type":1,"range":[0,0,150]},{"type":1024,"ui_key":"_source_img_","range":[0,0,60]}])", {0, 3}},
        {R"([{"type":1024,"ui_key":"_source_img_","range":[0,0,60]},{"type":1,"range":[0,0,150]}])", {}},
    };
    for (const Case& c : cases) {
        // The segment lasts 30 frames, less than any of the expected pieces, which shows that the
        // step through the video comes from the source composition and not from the segment's
        // duration.
        std::string text =
            std::string(R"({"type":2,"fps":30,"sources":[{"name":"Q","duration":90,"layers":)") + c.layers +
            R"(}],"segments":[{"name":"S","duration":30,"layers":[{"type":1,"source":"k"}]}],)"
            R"("assets":[{"key":"k","type":3,"name":"Q"}]})";
        FakeProbe probe;
        probe.seconds = 6;
        ConfigUtils utils(text, filesNamed({"/v/a.mp4"}), true, probe.get());
        EXPECT_EQ(pieceStarts(utils), c.starts) << c.layers;
    }
}

TEST(DynamicPlan, ReplaceJsonConstructor) {
    // The entry with an empty "main_file" and the one without that member bring no file, so five
    // entries make three files.
    const std::string json = R"([{"main_file":"/p/0.jpg"},{"main_file":""},{"volume":1},)"
                             R"({"main_file":"/p/1.jpg"},{"main_file":"/p/2.jpg"}])";
    ConfigUtils utils(fourBlockTemplate(), json, false);
    ASSERT_TRUE(utils.mValid);
    // Three files: entrance, one single-slot segment, exit.
    EXPECT_EQ(placements(utils), (std::vector<std::string>{"In@0", "B@60", "Out@135"}));

    // Run in a child so that the log output can be collected and searched. Neither "{}" nor an
    // empty text is a list of replacements, and both leave the template invalid with an empty plan
    // or a cleared flag.
    auto child = TestUtil::runInChild([] {
        ConfigUtils object(fourBlockTemplate(), std::string("{}"), false);
        ConfigUtils empty(fourBlockTemplate(), std::string(""), false);
        return !object.mValid && object.plan().entries.empty() && !empty.mValid ? 0 : 1;
    });
    EXPECT_EQ(child.exitCode, 0);
    int errors = 0;
    for (const auto& line : TestUtil::splitLines(child.out)) {
        errors += line.find("[ERROR]") != std::string::npos &&
                  line.find(": ReplaceJson parse error! ") != std::string::npos;
    }
    // Two objects were built but a single parse error is expected in the log, so one of the two
    // inputs is refused without this message.
    EXPECT_EQ(errors, 1) << child.out;
}

TEST(DynamicPlan, ConfigDurationFollowsTheReplacementFiles) {
    TemplateFolder folder;
    folder.writeConfig(fourBlockTemplate());
    Config config(folder.path());
    ASSERT_TRUE(config.mValid);
    // No files are set yet, so the plan holds entrance and exit alone: 55 + 50 = 105.
    EXPECT_EQ(config.duration(), 105u);
    ASSERT_TRUE(config.setReplaceableConfig(
        R"([{"main_file":"/p/0.jpg"},{"main_file":"/p/1.jpg"},{"main_file":"/p/2.jpg"}])", false));
    // One file is left for the segments, which B takes from 60 to 140. The exit starts at 135 and
    // ends at 185.
    EXPECT_EQ(config.duration(), 185u);
    // A second replace json adds its files to the first one's.
    ASSERT_TRUE(config.setReplaceableConfig(
        R"([{"main_file":"/p/3.jpg"},{"main_file":"/p/4.jpg"},{"main_file":"/p/5.jpg"}])", false));
    EXPECT_EQ(config.duration(), 355u);
    // Unlike the replace json, this call replaces the list. The two files go to entrance and exit,
    // which brings the duration back to 105; added to the six before, they would have made it
    // longer.
    config.setReplaceableFilePaths({"/p/0.jpg", "/p/1.jpg"}, false);
    EXPECT_EQ(config.duration(), 105u);
}

TEST(DynamicPlan, VideosProbeToTheDurationsFfprobeReports) {
    TestUtil::TempDir dir;
    struct Case {
        const char* name;
        double seconds;
        int fps;
    };
    const Case cases[] = {{"a.mp4", 2, 10}, {"b.mkv", 3.5, 25}, {"c.mov", 1.2, 30}};
    for (const Case& c : cases) {
        const std::string path = dir.file(c.name);
        makeVideo(path, c.seconds, c.fps);
        const auto format = ffprobeFormat(path);
        ASSERT_EQ(format.count("duration"), 1u) << c.name;
        const VideoSourceMetadata metadata = ConfigUtils::probeVideo(path);
        // Compared with the length that ffprobe reads from the container and not with the
        // requested seconds, because the encoded file may differ slightly from the request.
        EXPECT_NEAR(metadata.duration, std::atof(format.at("duration").c_str()), 1e-6) << c.name;
        EXPECT_NEAR(metadata.frameRate, c.fps, 1e-9) << c.name;
    }
    VideoSourceMetadata missing = ConfigUtils::probeVideo(dir.file("none.mp4"));
    // A file that does not exist gives a result with a rate of 0 instead of an exception.
    EXPECT_EQ(missing.frameRate, 0);
}

TEST(DynamicPlan, ConfigSpreadsARealVideo) {
    TestUtil::TempDir dir;
    const std::string video = dir.file("clip.mp4");
    makeVideo(video, 10, 10);
    TemplateFolder folder;
    folder.writeConfig(threeSecondSegments(2));
    Config config(folder.path());
    ASSERT_TRUE(config.mValid);
    config.setReplaceableFilePaths({video}, false);
    // The same file is set twice. Without adapt-video it fills one segment of 90 frames; with it,
    // the 10 s are spread over four, 360 frames.
    EXPECT_EQ(config.duration(), 90u);
    config.setReplaceableFilePaths({video}, true);
    EXPECT_EQ(config.duration(), 360u);
    // The length came through the settings' metadata cache.
    const VideoSourceMetadata* cached = config.getSettings()->findMetadataByName(video);
    // The lookup returns a pointer that may be null, so this has to stop the test before the
    // length is read through it.
    ASSERT_NE(cached, nullptr);
    EXPECT_NEAR(cached->duration, std::atof(ffprobeFormat(video).at("duration").c_str()), 1e-6);

    // The same files through the analysis with its own probe give the same plan.
    ConfigUtils utils(config.configContent(), config.replaceableAssetInfos(), true);
    // This analysis is given no probe and measures the file itself. It has to reach the same plan
    // as Config, which took the length from its cache.
    EXPECT_EQ(utils.mDuration, 360u);
    EXPECT_EQ(pieceStarts(utils), (std::vector<double>{0, 3, 6, 9}));
}

TEST(DynamicPlan, SelfContainingCompositionsDoNotRecurse) {
    // A segment shows "Loop", which shows itself; "Ping" and "Pong" show
    // each other.
    const std::string text =
        R"({"type":2,"fps":30,)"
        R"("others":[{"name":"Loop","duration":30,"layers":[{"type":4097,"source":"loop","ui_key":"x.1"}]},)"
        R"({"name":"Ping","layers":[{"type":4097,"source":"pong"}]},{"name":"Pong","layers":[{"type":4097,"source":"ping"}]}],)"
        R"("segments":[{"name":"S","duration":30,"layers":[{"type":4097,"source":"loop"},{"type":4097,"source":"ping"}]}],)"
        R"("assets":[{"key":"loop","type":3,"name":"Loop"},{"key":"ping","type":3,"name":"Ping"},)"
        R"({"key":"pong","type":3,"name":"Pong"}]})";
    // A child process keeps runaway recursion out of the test program. Its exit code tells the
    // stage that failed: 1 for the direct analysis, 2 for the path through Config.
    auto child = TestUtil::runInChild(
        [&] {
            ConfigUtils utils(text, images(2), false);
            // A cycle anywhere below a segment refuses the whole template: nothing is planned and
            // the duration is 0, even though S itself has 30 frames.
            if (utils.mValid || !utils.plan().entries.empty() || utils.mDuration != 0) {
                return 1;
            }
            // This lookup walks layers too and has to return on a refused template; its result
            // does not matter here.
            utils.getAssetByUIKey("x.1");
            TemplateFolder folder;
            folder.writeConfig(text);
            Config config(folder.path());
            config.setReplaceableFilePaths({"/p/a.jpg"}, false);
            return config.duration() == 0 ? 0 : 2;
        },
        30);
    EXPECT_FALSE(child.timedOut);
    EXPECT_EQ(child.exitCode, 0) << child.err;
}
