// Dynamic templates through a real render context: the building blocks
// read from the configuration and the timeline laid out for the files.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Composition/RenderAVLayer.h"
#include "DynamicFixtures.h"
#include "Manager/DynamicComp.h"
#include "Manager/DynamicConstructResult.h"
#include "Manager/DynamicEntranceComp.h"
#include "Manager/DynamicExitComp.h"
#include "Manager/DynamicSegmentComp.h"
#include "Manager/DynamicSourceComp.h"
#include "Manager/RenderContext.h"
#include "Manager/ReplaceSourceManager2.h"
#include "ManagerFixtures.h"
#include "Media/AVSource.h"
#include "Template/Config.h"
#include "Text/TextDataCommon.h"
#include "support/TestUtil.h"

#include <rapidjson/document.h>

using namespace Orvanta::Core;
using ManagerTest::DynamicTemplate;
using ManagerTest::TemplateFolder;

namespace {

// The root's layers without the camera template's holder layer.
std::vector<RenderLayer*> templateLayers(const RenderContext& context) {
    // The vector is a copy, so the erase below does not touch the context's own layers.
    std::vector<RenderLayer*> out = context.layers();
    const std::vector<int32_t> camera = context.groupRange(GroupCameraTemplate);
    // The range is begin and end, with the end exclusive. The check skips a missing or empty
    // group, for which there is nothing to erase.
    if (camera.size() == 2 && camera[1] > camera[0]) {
        out.erase(out.begin() + camera[0], out.begin() + camera[1]);
    }
    return out;
}

// The template segment a placed copy was made from: copies keep the layer
// IDs, "<segment>_slot0" first.
std::string originOf(const TemplateFolder& folder, const RenderContext& context, DynamicSegmentComp* copy) {
    for (DynamicSegmentComp* segment : context.templateSegments()) {
        // Composition names carry the configuration's prefix while layer IDs do not, so the prefix
        // is cut off before "_slot0" is added.
        const std::string name = segment->name().substr(folder.config()->prefix().size());
        if (copy->layer(name + "_slot0")) {
            return name;
        }
    }
    // An unknown copy gives a name that no test uses, so the comparison fails with a readable
    // message.
    return "?";
}

std::vector<std::string> images(int count) {
    std::vector<std::string> paths;
    // The five sizes differ, so up to five paths are distinct; a sixth would repeat the first. The
    // tests rely on this when they look up a segment by its file.
    const std::vector<std::pair<int, int>> sizes = {{32, 24}, {24, 32}, {40, 20}, {20, 40}, {30, 30}};
    for (int i = 0; i < count; ++i) {
        paths.push_back(
            ManagerTest::testImage(sizes[i % sizes.size()].first, sizes[i % sizes.size()].second));
    }
    return paths;
}

}  // namespace

struct PlacementCase {
    const char* title;
    std::vector<std::pair<std::string, int>> segments;  // name, slots
    int files;
    std::vector<std::string> placed;             // template segment per used copy
    std::vector<std::vector<int>> filesPerCopy;  // file indices shown by each copy, slot order
};

// Covers how files are dealt out to segment copies, the records kept for each file, and the
// resulting timeline. One loop checks all three for every case, so a new case needs only a row in
// the table.
TEST(DynamicConstruction, PlacementsFollowTheSegmentsAndTheDurationIsTheReportedOne) {
    // Segments are used in template order and start over when files remain. One that needs more
    // files than are left is passed over: with four images "Two" takes two, "Three" cannot be
    // filled, and "Two" is used again.
    const std::vector<PlacementCase> cases = {
        {"three single-slot segments, five images",
         {{"A", 1}, {"B", 1}, {"C", 1}},
         5,
         {"A", "B", "C", "A", "B"},
         {{0}, {1}, {2}, {3}, {4}}},
        {"2- and 3-slot segments, four images",
         {{"Two", 2}, {"Three", 3}},
         4,
         {"Two", "Two"},
         {{0, 1}, {2, 3}}},
        {"3- and 2-slot segments, four images",
         {{"Three", 3}, {"Two", 2}},
         4,
         {"Three", "A"},
         {{0, 1, 2}, {3}}},
    };
    for (const PlacementCase& row : cases) {
        SCOPED_TRACE(row.title);
        DynamicTemplate text(64, 48);
        for (const auto& segment : row.segments) {
            // The length depends on the slot count: 25, 30 or 35 frames for one, two or three
            // slots. The five copies of the first case therefore add up to 125 frames, or 5
            // seconds.
            text.segment(segment.first, segment.second, 20 + 5 * segment.second);
        }
        // The extra segment is chosen by the start of the title, so rewording that title changes
        // the template. Without "A", the one file left after "Three" would have no segment it
        // could fill.
        if (std::string(row.title).rfind("3-", 0) == 0) {
            // The left-over file goes to the single-slot segment.
            text.segment("A", 1, 10);
        }
        TemplateFolder folder(text.json());
        ASSERT_TRUE(folder.config()->mValid);
        const std::vector<std::string> paths = images(row.files);
        // The setter gets a copy, which keeps paths as the untouched reference for the comparisons
        // below.
        std::vector<std::string> given = paths;
        folder.config()->setReplaceableFilePaths(given, false);
        RenderContext context(folder.config(), false, 0, -1);
        ASSERT_TRUE(context.isValid());
        // The flag is checked again because the construction can clear it, as it does when there
        // is nothing to build.
        ASSERT_TRUE(folder.config()->mValid);

        ASSERT_EQ(context.usedSegments().size(), row.placed.size());
        size_t file = 0;
        for (size_t i = 0; i < row.placed.size(); ++i) {
            // The used segments are in playing order, which lets the index i pair them with the
            // expected names and files.
            DynamicSegmentComp* copy = context.usedSegments()[i];
            EXPECT_EQ(originOf(folder, context, copy), row.placed[i]) << i;
            // A copy, never the template segment itself.
            for (DynamicSegmentComp* segment : context.templateSegments()) {
                EXPECT_NE(copy, segment);
            }
            const std::vector<DynamicSourceComp*> slots = copy->getSources();
            // A fatal check, since the loop below uses the slot index on the expected files as
            // well.
            ASSERT_EQ(slots.size(), row.filesPerCopy[i].size());
            for (size_t k = 0; k < slots.size(); ++k) {
                EXPECT_EQ(slots[k]->sourceFile(), paths[static_cast<size_t>(row.filesPerCopy[i][k])]);
                ++file;
            }
        }
        // Together with the comparisons above, the count shows that no file was left out.
        EXPECT_EQ(file, paths.size());
        // There is one record per file, in the order given and not per segment. In the second case
        // four records point at two segment copies.
        ASSERT_EQ(context.constructResults().size(), paths.size());
        for (size_t i = 0; i < paths.size(); ++i) {
            const DynamicConstructResult* record = context.dynamicConstructResult(i);
            ASSERT_NE(record, nullptr);
            EXPECT_EQ(record->path, paths[i]);
            // An image fills a single slot, so its record has one segment and one layer. A split
            // video has several, as the next test shows.
            ASSERT_EQ(record->segments.size(), 1u);
            ASSERT_EQ(record->layers.size(), 1u);
            ASSERT_NE(record->layers[0], nullptr);
            EXPECT_EQ(context.segmentThatUsesFile(paths[i]), record->segments[0]);
            EXPECT_EQ(context.segmentThatUsesFileAt(static_cast<int>(i)), record->segments[0]);
        }
        // The lookups must answer an index just past either end, and an empty path, with null.
        EXPECT_EQ(context.dynamicConstructResult(paths.size()), nullptr);
        EXPECT_EQ(context.segmentThatUsesFileAt(-1), nullptr);
        EXPECT_EQ(context.segmentThatUsesFileAt(static_cast<int>(paths.size())), nullptr);
        EXPECT_EQ(context.segmentThatUsesFile(""), nullptr);

        // Copies play one after the other; the root lasts as long as the
        // configuration says.
        const std::vector<RenderLayer*> layers = templateLayers(context);
        ASSERT_EQ(layers.size(), row.placed.size());
        // Each layer must start where the previous one ended, so a gap or an overlap fails at the
        // layer that causes it.
        double end = 0;
        for (RenderLayer* layer : layers) {
            EXPECT_NEAR(layer->layerInPoint().seconds(), end, 1e-6);
            end = layer->layerOutPoint().seconds();
        }
        // The cast is there because the context reports a signed frame count and the configuration
        // an unsigned one.
        EXPECT_EQ(static_cast<unsigned long>(context.durationFrame()), folder.config()->duration());
        EXPECT_NEAR(context.duration(), end, 1e-6);
    }
}

// The flag passed with the files turns the adaptation on. One file then yields several segments,
// unlike the images above.
TEST(DynamicConstruction, AnAdaptedVideoIsSplitOverSingleSlotSegments) {
    // 3 s segments over a 10 s video: pieces from 0, 3, 6 and 9 s; the
    // next piece would start at 12 s, past 9.8 s, so the fourth is the last.
    TemplateFolder folder(DynamicTemplate(64, 48).segment("A", 1, 75, 75).segment("B", 1, 75, 75).json());
    std::vector<std::string> paths = {ManagerTest::tenSecondVideo()};
    folder.config()->setReplaceableFilePaths(paths, true);
    RenderContext context(folder.config(), false, 0, -1);
    ASSERT_TRUE(folder.config()->mValid);
    ASSERT_EQ(context.constructResults().size(), 1u);
    const DynamicConstructResult& record = context.constructResults()[0];
    ASSERT_EQ(record.segments.size(), 4u);
    ASSERT_EQ(record.layers.size(), 4u);
    const std::vector<double> starts = {0, 3, 6, 9};
    for (size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        // The pieces take the segments in turn, so even ones come from "A" and odd ones from "B".
        EXPECT_EQ(originOf(folder, context, record.segments[i]), i % 2 ? "B" : "A");
        ASSERT_NE(record.layers[i], nullptr);
        // The clip start sits on the source of the slot's replaceable layer and not on the slot,
        // so the test has to go through both.
        RenderAVLayer* shown = record.segments[i]->getSources().at(0)->getReplaceableLayer();
        ASSERT_NE(shown, nullptr);
        ASSERT_NE(shown->layerSource(), nullptr);
        const DnReplaceableAssetInfo& info = shown->layerSource()->sourceExtraAttribute();
        EXPECT_NEAR(info.clipStart, starts[i], 1e-6);
        // The fourth piece starts at 9 s and has 1 s of video left for a 3 s segment; its loop
        // value must be 0.
        if (i == 3) {
            EXPECT_EQ(info.loop, 0);
        }
    }
    std::vector<DynamicSegmentComp*> users;
    // All users of a file are collected here, whereas segmentThatUsesFile returns a single
    // segment.
    context.segmentsThatUsesFile(paths[0], users);
    EXPECT_EQ(users.size(), 4u);
    EXPECT_EQ(static_cast<unsigned long>(context.durationFrame()), folder.config()->duration());
    // Four segments of 75 frames make 300 frames, 12 s at 25 fps, which is longer than the video
    // itself.
    EXPECT_EQ(context.durationFrame(), 300);
}

TEST(DynamicConstruction, EntranceExitOffsetsStylesAndTiling) {
    // Entrance and exit take one file each, the segment starts 10 frames
    // early, the exit lies below it, the background is tiled.
    DynamicTemplate text(64, 48);
    // With one slot in each block, three images fill the template once: the first goes to the
    // entrance, the second to "Mid" and the last to the exit.
    text.entrance("In", 1, 30)
        .segment("Mid", 1, 40)
        .exit("Out", 1, 20)
        .background("Back", 35)
        .foreground("Front", 200);
    // Offsets are keyed by block name and counted in frames. "Nowhere" matches no block and has a
    // bare number as its value; it must not disturb the others.
    text.extra(R"("offsets":{"Mid":{"time":-10},"Out":{"time":-5,"style":1},"Nowhere":3})");
    TemplateFolder folder(text.json());
    std::vector<std::string> paths = images(3);
    folder.config()->setReplaceableFilePaths(paths, false);
    RenderContext context(folder.config(), false, 0, -1);
    ASSERT_TRUE(folder.config()->mValid);
    ASSERT_NE(context.entranceComp(), nullptr);
    ASSERT_NE(context.exitComp(), nullptr);
    EXPECT_EQ(context.exitComp()->getDynamicStyle(), kDynamicStyleBelow);
    EXPECT_EQ(context.exitComp()->entranceDuration(), -5);

    ASSERT_EQ(context.constructResults().size(), 3u);
    // The records follow the files, so the entrance is found in the first one and the exit in the
    // last.
    EXPECT_EQ(context.constructResults()[0].segments[0], context.entranceComp());
    EXPECT_EQ(context.constructResults()[2].segments[0], context.exitComp());
    EXPECT_EQ(context.entranceComp()->getSources().at(0)->sourceFile(), paths[0]);
    EXPECT_EQ(context.exitComp()->getSources().at(0)->sourceFile(), paths[2]);

    // 30 + (40 - 10) + (20 - 5) = 75 frames.
    EXPECT_EQ(context.durationFrame(), 75);
    EXPECT_EQ(static_cast<unsigned long>(context.durationFrame()), folder.config()->duration());

    // Finds the root layers that show a given block by comparing composition pointers, and keeps
    // their stacking order. A tiled background gives several layers, a block used once gives one.
    auto showing = [&context](RenderComp* block) {
        std::vector<RenderLayer*> out;
        for (RenderLayer* layer : context.layers()) {
            RenderAVLayer* av = asAVLayer(layer);
            if (av && av->layerSource() && av->layerSource()->sourceComp() == block) {
                out.push_back(layer);
            }
        }
        return out;
    };
    std::vector<RenderLayer*> layers = templateLayers(context);
    // Bottom up: three background copies (each one below the earlier
    // ones: 70, 35, 0), the exit, the entrance, the segment copy, the
    // foreground.
    ASSERT_EQ(layers.size(), 7u);
    const std::vector<RenderLayer*> back = showing(context.backgroundComp());
    // A background of 35 frames needs three copies for 75 frames, and the third, from 70 to 105,
    // reaches past the end.
    ASSERT_EQ(back.size(), 3u);
    const std::vector<int> backStarts = {70, 35, 0};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(layers[i], back[i]);
        EXPECT_NEAR(back[i]->layerInPoint().seconds(), backStarts[i] / 25.0, 1e-6);
    }
    EXPECT_EQ(showing(context.exitComp()).at(0), layers[3]);
    EXPECT_EQ(showing(context.entranceComp()).at(0), layers[4]);
    // The segment would follow the entrance at frame 30 and starts 10 earlier, at 20. It ends at
    // 60, so the exit starts 5 before that, at 55, and ends at 75.
    EXPECT_NEAR(layers[5]->layerInPoint().seconds(), 20 / 25.0, 1e-6);
    EXPECT_NEAR(layers[3]->layerInPoint().seconds(), 55 / 25.0, 1e-6);
    // The foreground is 200 frames long and is shown once; it does not stretch the root beyond 75
    // frames.
    EXPECT_EQ(showing(context.foregroundComp()).at(0), layers[6]);
}

TEST(DynamicConstruction, LookupsOfTheTemplateBlocks) {
    TemplateFolder folder(
        DynamicTemplate(64, 48).segment("One", 1, 20).segment("Two", 2, 20).segment("Two2", 2, 20).json());
    std::vector<std::string> paths = images(3);
    folder.config()->setReplaceableFilePaths(paths, false);
    RenderContext context(folder.config(), false, 0, -1);
    // Names in the context carry this prefix, and a lookup without it must find nothing.
    const std::string prefix = folder.config()->prefix();
    ASSERT_EQ(context.templateSegments().size(), 3u);
    // Two segments have two slots, yet the lookup must return the first of them every time, which
    // the repeated rounds confirm.
    for (int round = 0; round < 3; ++round) {
        EXPECT_EQ(context.getRandomSegmentSupportNumOfSource(2), context.templateSegments()[1]);
    }
    EXPECT_EQ(context.getRandomSegmentSupportNumOfSource(1), context.templateSegments()[0]);
    EXPECT_EQ(context.getRandomSegmentSupportNumOfSource(3), nullptr);
    // One, two and two slots give five source compositions in template order, so "Two_src1" has
    // index 2.
    EXPECT_EQ(context.templateSourceComps().size(), 5u);
    EXPECT_EQ(context.dynamicSourceComp(prefix + "Two_src1"), context.templateSourceComps()[2]);
    EXPECT_EQ(context.dynamicSourceComp("Two_src1"), nullptr);
    // The first file goes to "One" and the other two fill "Two", which puts the third file into
    // its second slot.
    EXPECT_EQ(context.sourceCompThatUsesFile(paths[2]),
              context.segmentThatUsesFile(paths[2])->getSources()[1]);
}

TEST(DynamicConstruction, NothingToBuildMakesTheTemplateInvalid) {
    // No files, or segments without slots: the render must not show the
    // background alone as if it were the template.
    for (int slots : {1, 0}) {
        SCOPED_TRACE(slots);
        DynamicTemplate text(64, 48);
        text.segment("A", slots, 20).background("Back", 20);
        TemplateFolder folder(text.json());
        std::vector<std::string> paths;
        if (slots == 0) {
            paths = images(2);
        }
        folder.config()->setReplaceableFilePaths(paths, false);
        RenderContext context(folder.config(), false, 0, -1);
        // The verdict lies in the configuration's flag, which has to be read after the context was
        // constructed.
        EXPECT_FALSE(folder.config()->mValid);
    }
}

TEST(DynamicConstruction, MalformedBlocksAreSkipped) {
    DynamicTemplate text(64, 48);
    text.segment("A", 1, 20);
    // These members are broken in different ways: a number in place of an object, a name that is
    // no string, an array and a string where a block belongs. "Aux" stands behind the broken
    // entries and must still be read.
    text.extra(R"("others":[3,{"name":5},{"name":"Aux","size":[8,8]}],"entrance":[1],"exit":"x")");
    TemplateFolder folder(text.json());
    std::vector<std::string> paths = images(1);
    folder.config()->setReplaceableFilePaths(paths, false);
    RenderContext context(folder.config(), false, 0, -1);
    EXPECT_TRUE(folder.config()->mValid);
    EXPECT_EQ(context.entranceComp(), nullptr);
    EXPECT_EQ(context.exitComp(), nullptr);
    RenderComp* aux = context.comp(folder.config()->prefix() + "Aux");
    ASSERT_NE(aux, nullptr);
    // Compositions under "others" can be found by name but are not building blocks of the
    // timeline.
    EXPECT_FALSE(aux->isDynamic());
    // The segment "A" still takes the image, so the damaged members did not stop the construction.
    EXPECT_EQ(context.constructResults().size(), 1u);
}

TEST(DynamicReplace, SegmentEntriesReachTheNumberedLayersOfTheirFilesSegment) {
    DynamicTemplate text(64, 48);
    // The segment has three extra layers. "dtext1.1" and "dtext1.2" are reached by the position of
    // an item in "replaces", and "badge" by its own key.
    text.segment("A", 1, 20)
        .layers("A", R"({"type":1,"uuid":"caption","ui_key":"dtext1.1","source":"caption","range":[0,0,20]},)"
                     R"({"type":1,"uuid":"sticker","ui_key":"dtext1.2","source":"media","range":[0,0,20]},)"
                     R"({"type":1,"uuid":"badge","ui_key":"badge","source":"media","range":[0,0,20]})")
        .assets(R"({"key":"caption","type":6,"text_anim":"caption.json","ui":{}})");
    TemplateFolder folder(text.json());
    // The caption's description must be on disk before the render context is built and loads its
    // assets.
    TestUtil::writeFile(
        folder.path() + "/datas/caption.json",
        R"({"text_property":{"default":"AB","size":12,"fill":"#FFFFFFFF"},"fps":25,"duration":20})");
    const std::vector<std::string> paths = images(3);
    const std::string sticker = ManagerTest::testImage(20, 40);
    // The four entries cover different routes: two items for the first file, a text given twice
    // for the second, a foreign key prefix for the third, and one entry without a main file that
    // addresses layers by "d_key".
    const std::string json = R"([{"main_file":")" + paths[0] +
                             R"(","replaces":[{"type":3,"text":"first"},)"
                             R"({"type":2,"file":")" +
                             sticker +
                             R"("}]},)"
                             R"({"main_file":")" +
                             paths[1] +
                             R"(","replaces":[{"type":3,"attr":{"text":"second"},"text":"no"}]},)"
                             R"({"main_file":")" +
                             paths[2] +
                             R"(","d_key_prefix":"other","replaces":[{"type":3,"text":"x"}]},)"
                             R"({"replaces":[{"type":1,"d_key":"badge","file":")" +
                             sticker +
                             R"("},)"
                             R"({"type":1,"d_key":"nothing","file":")" +
                             sticker + R"("}]}])";
    // The same text sets the files, so the three main files become three placed copies of "A".
    ASSERT_TRUE(folder.config()->setReplaceableConfig(json, false));
    RenderContext context(folder.config(), false, 0, -1);
    ASSERT_EQ(context.constructResults().size(), 3u);

    // The manager first reports what it would replace, which is checked before anything is
    // applied. The callback answers every request with an empty string and true.
    ReplaceSourceManager2 manager(
        &context, [](const rapidjson::Value&) { return std::make_pair(std::string(), true); });
    const std::vector<ReplaceSourceManager2::ReplaceableData> records = manager.getReplacedLayers(json);
    // Two items, one, one (not found: no "other1.1" layer), two.
    ASSERT_EQ(records.size(), 6u);
    // The records keep the order of the items: 0 and 1 belong to the first file, 2 to the second,
    // 3 to the third, and 4 and 5 to the entry without a file.
    EXPECT_TRUE(records[0].enabled);
    EXPECT_EQ(records[0].type, 3);
    EXPECT_EQ(records[1].type, 1);  // a file turns a text image into media
    // When both are given, the text inside "attr" wins over the plain "text" member.
    EXPECT_EQ(records[2].text.text, "second");
    // An item whose layer is not found stays in the list but disabled, so the positions of later
    // records do not shift. The last record is disabled as well, since no layer has the key
    // "nothing".
    EXPECT_FALSE(records[3].enabled);
    EXPECT_TRUE(records[4].enabled);
    EXPECT_FALSE(records[5].enabled);
    EXPECT_EQ(records[0].comps.at(0), context.constructResults()[0].segments[0]);

    // This applies the configuration to the layers; the checks below read the results from the
    // placed copies.
    context.handleConfigReplaceJson(
        [](const rapidjson::Value&) { return std::make_pair(std::string(), true); });
    // Each step may be missing, the layer, its source or its user text, and any gap gives an empty
    // string, so a failure shows as a wrong text and not as a crash.
    auto textOf = [](DynamicSegmentComp* segment) -> std::string {
        RenderAVLayer* layer = asAVLayer(segment->layer("caption"));
        AVSource* source = layer ? layer->layerSource() : nullptr;
        return source && source->getUserTextData() ? source->getUserTextData()->getContent() : std::string();
    };
    EXPECT_EQ(textOf(context.constructResults()[0].segments[0]), "first");
    EXPECT_EQ(textOf(context.constructResults()[1].segments[0]), "second");
    // The third entry found no layer, so no user text was set, and the default "AB" from
    // caption.json is not reported as one.
    EXPECT_EQ(textOf(context.constructResults()[2].segments[0]), "");
    auto fileOf = [](DynamicSegmentComp* segment, const char* id) -> std::string {
        RenderAVLayer* layer = asAVLayer(segment->layer(id));
        AVSource* source = layer ? layer->layerSource() : nullptr;
        return source ? source->mainFile() : std::string();
    };
    EXPECT_EQ(fileOf(context.constructResults()[0].segments[0], "sticker"), sticker);
    // The file goes to the copy that belongs to the entry's main file; the same layer in the
    // second copy keeps its own source.
    EXPECT_NE(fileOf(context.constructResults()[1].segments[0], "sticker"), sticker);
    // The d_key item changes every "badge" layer of the placed copies.
    for (const DynamicConstructResult& record : context.constructResults()) {
        EXPECT_EQ(fileOf(record.segments[0], "badge"), sticker);
    }
}

// Both lengths are divisors of progress in a loop: a split that advances by 0 and a tiling that
// advances by 0 would never finish.
TEST(DynamicConstruction, SplitsWithoutProgressAndBlocksWithoutLengthEnd) {
    // Slots of no length cannot advance through the video; a background
    // of no length is shown once.
    DynamicTemplate text(64, 48);
    // The segment plays for 20 frames while its source composition has 0, so the length of the
    // slot and not of the block is what stops the split.
    text.segment("A", 1, 20, 0).background("Back", 0);
    TemplateFolder folder(text.json());
    std::vector<std::string> paths = {ManagerTest::tenSecondVideo()};
    folder.config()->setReplaceableFilePaths(paths, true);
    // The construction runs in a child process so that a loop without end fails this test and does
    // not hang the whole run. The two counts travel back in the exit code: tens for the records,
    // ones for the layers.
    TestUtil::ChildResult result = TestUtil::runInChild([&folder]() {
        RenderContext context(folder.config(), false, 0, -1);
        return static_cast<int>(context.constructResults().size() * 10 + templateLayers(context).size());
    });
    ASSERT_TRUE(result.exited) << "the construction did not end";
    // One record for the video, and two layers: the background shown once and the single segment
    // copy.
    EXPECT_EQ(result.exitCode, 1 * 10 + 2);
    const std::vector<std::string> messages = TestUtil::logMessages(result.out);
    // Both early stops must also be logged. The phrases are searched as parts of the messages, so
    // the wording around them may change.
    for (const char* text : {"has no duration and is shown once", "have no length, the split ends"}) {
        EXPECT_NE(std::find_if(messages.begin(), messages.end(),
                               [text](const std::string& m) { return m.find(text) != std::string::npos; }),
                  messages.end())
            << text;
    }
}
