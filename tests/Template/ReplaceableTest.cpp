/*
 * Checks how a Config takes replacement media, from json records, from a plain list of paths or
 * for one asset by its ui key, and how it stores audio tracks. Each test loads its own Config from
 * one of two small templates, type 1 with four assets or type 2 with none. Json and path lists end
 * up in the same record list: json appends to it, a path list replaces it and also renames the
 * assets of a type 1 template. The template type further decides whether entries without a file
 * are kept and whether the adapt-video argument has an effect.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TemplateFixtures.h"
#include "Template/Config.h"
#include "support/TestUtil.h"

using Orvanta::Core::Config;
using Orvanta::Core::DnReplaceableAssetInfo;
using TemplateTest::TemplateFolder;

namespace {

// The assets differ on purpose: "n" has no ui and so takes no path, "t" has ui but is of type 6,
// and "a" and "b" share a ui_key so that a lookup has two candidates.
const char* const kReplaceableTemplate = R"json({
  "type": 1, "fps": 30, "main": "M", "version": "2.0.0",
  "comps": [{"name": "M", "size": [64, 64], "duration": 30}],
  "assets": [
    {"key": "a", "name": "a.png", "type": 1, "ui": {}, "ui_key": "first"},
    {"key": "n", "name": "n.png", "type": 1},
    {"key": "t", "name": "t", "type": 6, "ui": {}, "ui_key": "text"},
    {"key": "b", "name": "b.png", "type": 1, "ui": {}, "ui_key": "first"}
  ]})json";

const char* const kDynamicTemplate = R"json({"type": 2, "fps": 30, "size": [64, 64]})json";

// The folder is declared before the config because members are built in that order and the config
// needs its path; on destruction the config goes first, while the folder still exists.
struct Loaded {
    TemplateFolder folder;
    std::unique_ptr<Config> config;
    explicit Loaded(const char* text) : config(new Config(text, folder.path())) {}
};

}  // namespace

TEST(ReplaceJson, RecordsAndTheirDefaults) {
    Loaded t(kReplaceableTemplate);
    Config& config = *t.config;
    ASSERT_TRUE(config.mValid);
    const std::string json = R"([
        {"main_file": "/media/a.mp4"},
        {"volume": 0.5, "attr": {"volume": 0.8}, "main_file": "/media/b.mp4"},
        {"loop": true, "main_file": 5},
        {"loop": 1, "attr": {"loop": 2, "clip_start": 1.1, "clip_end": 3, "other": 1}},
        {"attr": {"clip_start": "1", "clip_end": 2.5, "clip_end": 4.25}},
        17
    ])";
    ASSERT_TRUE(config.setReplaceableConfig(json, true));
    EXPECT_EQ(config.replaceJson(), json);
    // The adapt-video flag is for dynamic templates only.
    EXPECT_FALSE(config.adaptVideo());
    const auto& records = config.replaceableAssetInfos();
    // In this type 1 template each of the six elements gives a record, even the bare 17, so a
    // record's index equals its position in the array.
    ASSERT_EQ(records.size(), 6u);

    EXPECT_EQ(records[0].path, "/media/a.mp4");
    EXPECT_EQ(records[0].loop, 0);
    EXPECT_FLOAT_EQ(records[0].volume, 1.0f);
    EXPECT_DOUBLE_EQ(records[0].clipStart, -1.0);
    EXPECT_DOUBLE_EQ(records[0].clipEnd, -1.0);

    // The volume inside "attr" wins over the 0.5 beside it.
    EXPECT_FLOAT_EQ(records[1].volume, 0.8f);
    // A value of the wrong type leaves the default: the boolean loop reads as 0 and the numeric
    // main_file as an empty path.
    EXPECT_EQ(records[2].loop, 0);
    EXPECT_EQ(records[2].path, "");
    EXPECT_EQ(records[3].loop, 2);
    // The clip start passes through a float, so 1.1 comes back as about 1.10000002; the exact
    // comparison pins that rounding.
    EXPECT_EQ(records[3].clipStart, static_cast<double>(1.1f));
    EXPECT_NE(records[3].clipStart, 1.1);
    EXPECT_DOUBLE_EQ(records[3].clipEnd, 3.0);
    // The string "1" is not converted, so the start stays at -1. Of the two clip_end members the
    // later one, 4.25, counts.
    EXPECT_DOUBLE_EQ(records[4].clipStart, -1.0);
    EXPECT_DOUBLE_EQ(records[4].clipEnd, 4.25);
    EXPECT_EQ(records[5].path, "");

    // A second call appends; the text is the second one.
    ASSERT_TRUE(config.setReplaceableConfig("[{\"main_file\": \"/c.png\"}]", false));
    EXPECT_EQ(config.replaceableAssetInfos().size(), 7u);
    EXPECT_EQ(config.replaceableAssetInfos()[6].path, "/c.png");
    EXPECT_EQ(config.replaceJson(), "[{\"main_file\": \"/c.png\"}]");
    // Assets are not assigned here.
    EXPECT_EQ(config.assets()[0]->name, "a.png");
}

TEST(ReplaceJson, FaultsChangeNothing) {
    Loaded t(kReplaceableTemplate);
    Config& config = *t.config;
    // A leading byte-order mark is accepted; this one record is what the refused calls below must
    // leave untouched.
    ASSERT_TRUE(config.setReplaceableConfig("\xEF\xBB\xBF[{\"main_file\": \"/x.png\"}]", false));
    // The child's output is captured to count the messages. The record count is compared inside
    // it, because changes made in the child do not reach this process.
    auto child = TestUtil::runInChild([&] {
        // An object at the root, a cut-off array and an empty text; each call has to return false
        // for the next one to run.
        bool ok = config.setReplaceableConfig("{\"main_file\": \"/y.png\"}", false) ||
                  config.setReplaceableConfig("[1,", false) || config.setReplaceableConfig("", false);
        return ok || config.replaceableAssetInfos().size() != 1 ? 1 : 0;
    });
    EXPECT_EQ(child.exitCode, 0);
    int errors = 0;
    for (const auto& line : TestUtil::splitLines(child.out)) {
        errors += line.find("[ERROR]") != std::string::npos &&
                  line.find(": ReplaceJson parse error! ") != std::string::npos;
    }
    // Empty text is refused without a message.
    EXPECT_EQ(errors, 2) << child.out;
}

TEST(ReplaceJson, DynamicTemplateSkipsElementsWithoutFile) {
    Loaded t(kDynamicTemplate);
    Config& config = *t.config;
    ASSERT_TRUE(config.mValid);
    ASSERT_TRUE(config.setReplaceableConfig(
        R"([{"volume": 0.3}, {"main_file": ""}, {"main_file": "/v1.mp4", "loop": 3}, {"main_file": "/v2.mp4"}])",
        true));
    // The element without main_file and the one with an empty path are dropped, so "/v1.mp4" moves
    // from position 2 to index 0.
    ASSERT_EQ(config.replaceableAssetInfos().size(), 2u);
    EXPECT_EQ(config.replaceableAssetInfos()[0].path, "/v1.mp4");
    EXPECT_EQ(config.replaceableAssetInfos()[0].loop, 3);
    EXPECT_TRUE(config.adaptVideo());

    // Empty paths are dropped here as well, and the two earlier records are replaced, which leaves
    // 2 and not 4. The false argument clears the flag set by the json call.
    config.setReplaceableFilePaths({"", "/a.mp4", "", "/b.mp4"}, false);
    ASSERT_EQ(config.replaceableAssetInfos().size(), 2u);
    EXPECT_EQ(config.replaceableAssetInfos()[1].path, "/b.mp4");
    EXPECT_FALSE(config.adaptVideo());
}

TEST(ReplacePaths, AssignedToReplaceableAssetsInOrder) {
    Loaded t(kReplaceableTemplate);
    Config& config = *t.config;
    config.setAdaptVideo(true);
    // "/p1.png" goes to "a", "n" is passed over, "/p2.png" is spent on "t" and "/p3.png" goes to
    // "b". "/p4.png" finds no asset but stays in the list. The false argument does not clear the
    // flag in a type 1 template.
    config.setReplaceableFilePaths({"/p1.png", "/p2.png", "/p3.png", "/p4.png"}, false);
    ASSERT_EQ(config.replaceableAssetInfos().size(), 4u);
    EXPECT_TRUE(config.adaptVideo());
    const auto& assets = config.assets();
    EXPECT_EQ(assets[0]->name, "/p1.png");
    EXPECT_EQ(assets[0]->count, 1);
    EXPECT_TRUE(assets[0]->replaced);
    EXPECT_EQ(assets[1]->name, "n.png");
    EXPECT_FALSE(assets[1]->replaced);
    // The text asset takes its path's turn without using it.
    EXPECT_EQ(assets[2]->name, "t");
    EXPECT_FALSE(assets[2]->replaced);
    EXPECT_EQ(assets[3]->name, "/p3.png");

    // The list is replaced; an empty path skips its asset.
    Loaded u(kReplaceableTemplate);
    // The empty path still uses up the turn of "a", so "/q.png" falls to "t" and "/r.png" to "b".
    // Unlike in the dynamic template, the empty entry keeps its place among the 3 records.
    u.config->setReplaceableFilePaths({"", "/q.png", "/r.png"}, true);
    EXPECT_EQ(u.config->replaceableAssetInfos().size(), 3u);
    EXPECT_EQ(u.config->assets()[0]->name, "a.png");
    EXPECT_EQ(u.config->assets()[3]->name, "/r.png");
    u.config->setReplaceableFilePaths({"/only.png"}, true);
    EXPECT_EQ(u.config->replaceableAssetInfos().size(), 1u);
}

TEST(ReplacePaths, SetFileForAssetChangesTheFirstMatch) {
    Loaded t(kReplaceableTemplate);
    Config& config = *t.config;
    EXPECT_FALSE(config.setFileForAsset("", "/x.png"));
    EXPECT_FALSE(config.setFileForAsset("nothing", "/x.png"));
    // Both "a" and "b" carry this ui_key; the search ends at the earlier asset and "b" keeps its
    // file.
    EXPECT_TRUE(config.setFileForAsset("first", "/x.png"));
    EXPECT_EQ(config.assets()[0]->name, "/x.png");
    EXPECT_EQ(config.assets()[0]->count, 1);
    EXPECT_TRUE(config.assets()[0]->replaced);
    EXPECT_EQ(config.assets()[3]->name, "b.png");
    EXPECT_FALSE(config.assets()[3]->replaced);
}

TEST(AudioTracks, IdsAreGeneratedWhenEmpty) {
    Loaded t(kReplaceableTemplate);
    Config& config = *t.config;
    Orvanta::Public::AudioTrackInfo generated;
    generated.path = "/music/a.mp3";
    generated.start = 1.5f;
    // The new id is returned and also written into the caller's struct, so the argument has to be
    // a variable that may change.
    std::string id = config.addAudioTrack(generated);
    EXPECT_FALSE(id.empty());
    EXPECT_EQ(generated.id, id);
    Orvanta::Public::AudioTrackInfo named;
    named.id = "mine";
    EXPECT_EQ(config.addAudioTrack(named), "mine");
    ASSERT_EQ(config.audioTracks().size(), 2u);
    EXPECT_EQ(config.audioTracks()[0].id, id);
    EXPECT_EQ(config.audioTracks()[0].path, "/music/a.mp3");
    EXPECT_FLOAT_EQ(config.audioTracks()[0].start, 1.5f);
    EXPECT_FLOAT_EQ(config.audioTracks()[0].clipStart, -1.0f);
    EXPECT_EQ(config.audioTracks()[1].id, "mine");
}
