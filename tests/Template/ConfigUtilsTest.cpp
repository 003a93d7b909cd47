// Analysis of "config.json" texts without GL.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "Template/ConfigUtils.h"
#include "support/TestUtil.h"

using Orvanta::Core::CompData;
using Orvanta::Core::ConfigUtils;
using Orvanta::Core::LayerData;
using Orvanta::Core::TemplateAsset;
using Orvanta::Core::TemplateAssetTimeRange;
using Orvanta::Core::TimeRange;

namespace {

// A normal template at 30 fps, 4 s long, whose main composition shows the
// replaceable asset "photo" through the given layers.
std::string timedTemplate(const std::string& mainLayers, const std::string& extraComps = "",
                          const std::string& extraAssets = "") {
    // The arguments are pasted in as raw text. mainLayers has to be a complete JSON array, while
    // extraComps and extraAssets land in front of an existing entry, so a non-empty one has to end
    // with a comma. "photo" counts as replaceable because its "ui" is an object. The 120 frames at
    // 30 fps give the 4 s at which ranges are clipped.
    return R"({"type":1,"fps":30,"main":"Main","comps":[)" + extraComps +
           R"({"name":"Main","size":[320,240],"duration":120,"layers":)" + mainLayers + R"(}],)" +
           R"("assets":[)" + extraAssets + R"({"key":"photo","type":1,"name":"p.png","ui":{"type":1}}]})";
}

std::vector<std::pair<double, double>> spans(const std::vector<TemplateAssetTimeRange>& records,
                                             size_t index) {
    // Copies the ranges into plain pairs in their recorded order, so that a test can compare the
    // count first and then both ends with a tolerance. An index past the records makes at() throw
    // instead of reading out of bounds.
    std::vector<std::pair<double, double>> out;
    for (const TimeRange& range : records.at(index).ranges) {
        out.emplace_back(range.start, range.end);
    }
    return out;
}

}  // namespace

TEST(ConfigUtils, TextsThatAreNoTemplate) {
    // The texts fail for different reasons: nothing to parse, an array, an object behind a UTF-8
    // byte order mark, an object cut off after a comma, and a bare number. "[]" and "42" are
    // well-formed JSON, so parsing alone is not enough: the root has to be an object.
    for (const char* text : {"", "[]", "\xEF\xBB\xBF{\"type\":1}", "{\"type\":1,", "42"}) {
        ConfigUtils utils(text, uint64_t{0});
        EXPECT_FALSE(utils.mValid) << text;
        // A failed parse still leaves defined members: both versions hold their defaults and the
        // duration is 0, so reading them without checking mValid gives fixed values.
        EXPECT_EQ(utils.mVersion, "1.0.0");
        EXPECT_EQ(utils.mUiVersion, "1.0");
        EXPECT_EQ(utils.mDuration, 0u);
        EXPECT_TRUE(utils.getReplaceableAsset().empty());
    }
}

TEST(ConfigUtils, NormalTemplateMembers) {
    // The text holds competing values: a top-level duration of 50 against Main's 90, two
    // compositions called "Sub", and the number 3 where a composition object belongs.
    const std::string text =
        R"({"type":1,"uuid":"u-1","mod_type":4,"description":"d","version":"2.0.1",)"
        R"("ui_version":"3.1","fps":29.97,"duration":50,"main":"Main",)"
        R"("comps":[{"name":"Sub","duration":7},{"name":"Main","size":[1280,720],"duration":90},)"
        R"({"name":"Sub","duration":8},3]})";
    ConfigUtils utils(text, uint64_t{0});
    ASSERT_TRUE(utils.mValid);
    EXPECT_EQ(utils.mUuid, "u-1");
    EXPECT_EQ(utils.mModType, 4);
    EXPECT_EQ(utils.mDescription, "d");
    EXPECT_EQ(utils.mVersion, "2.0.1");
    EXPECT_EQ(utils.mUiVersion, "3.1");
    EXPECT_FLOAT_EQ(utils.mFps, 29.97f);
    EXPECT_EQ(utils.mWidth, 1280);
    EXPECT_EQ(utils.mHeight, 720);
    // Main's own duration wins over the top-level 50. getDuration() divides it by the rate, so the
    // check below expects 90 / 29.97, about 3.003 s.
    EXPECT_EQ(utils.mDuration, 90u);
    ASSERT_NE(utils.mMainComp, nullptr);
    EXPECT_EQ(utils.mMainComp->name, "Main");
    // The first composition of a name holds; a non-object is skipped.
    ASSERT_EQ(utils.mOtherComps.size(), 2u);
    // The two entries are "Sub" and "Main", so the main composition is listed in this map as well
    // as being reachable through mMainComp.
    EXPECT_EQ(utils.mOtherComps.at("Sub")->duration, 7);
    EXPECT_FLOAT_EQ(utils.getDuration(), static_cast<float>(90 / 29.97f));

    // Without a matching main composition: no size and the top-level duration.
    ConfigUtils noMain(
        R"({"fps":25,"duration":50,"main":"X","comps":[{"name":"M","size":[5,5],"duration":9}]})",
        uint64_t{0});
    // A "main" that names no composition does not make the text invalid; it leaves mMainComp null,
    // which callers have to check before using it.
    EXPECT_TRUE(noMain.mValid);
    // The text has no "type" member, so 1 is the default and such a text is handled as a normal
    // template.
    EXPECT_EQ(noMain.mTemplateType, 1);
    EXPECT_EQ(noMain.mMainComp, nullptr);
    EXPECT_EQ(noMain.mWidth, 0);
    EXPECT_EQ(noMain.mHeight, 0);
    // The 9 frames of "M" are not used, because "main" asks for "X" and no other composition
    // stands in for it.
    EXPECT_EQ(noMain.mDuration, 50u);

    // A negative duration is refused; a huge rate is ignored.
    ConfigUtils negative(R"({"fps":1e300,"duration":-5})", uint64_t{0});
    EXPECT_EQ(negative.mDuration, 0u);
    // 1e300 does not fit into a float, so the rate keeps its 0 instead of turning into infinity.
    EXPECT_EQ(negative.mFps, 0.0f);
}

TEST(ConfigUtils, DurationInSecondsWithoutRate) {
    // The frame count is divided by the rate even when the rate is 0. 12 / 0 gives infinity, and
    // without a duration 0 / 0 gives NaN, so code that compares or prints the seconds has to
    // expect both.
    ConfigUtils noRate(R"({"duration":12})", uint64_t{0});
    EXPECT_TRUE(std::isinf(noRate.getDuration()));
    ConfigUtils nothing(R"({})", uint64_t{0});
    EXPECT_TRUE(std::isnan(nothing.getDuration()));
}

TEST(ConfigUtils, LayersAndCompositionRates) {
    // The order of members matters here: "segments" stands before the top-level "fps" and "others"
    // after it. Moving "fps" to the front would change the rate expected for "Early".
    const std::string text =
        R"({"type":2,"segments":[{"name":"Early","layers":[{}]},{"name":"Own","fps":29.97}],)"
        R"("fps":25,"size":[720,1280],)"
        R"("others":[{"name":"Late","duration":40,"layers":[)"
        R"({"type":4097,"uuid":"a","ui_key":"k","source":"s","stretch":-2.5,"enabled":true,"range":[1.4,2.6,-3.5]},)"
        R"({"type":"1","stretch":"x","enabled":1,"range":[1,2]},)"
        R"({"range":[1,"2",3]},7]}]})";
    ConfigUtils utils(text, uint64_t{0});
    ASSERT_TRUE(utils.mValid);
    EXPECT_EQ(utils.mWidth, 720);
    EXPECT_EQ(utils.mHeight, 1280);
    ASSERT_EQ(utils.mSegments.size(), 2u);
    // "Early" has no rate of its own and was read before the top-level 25 was known, so it stays
    // at 0. "Late" comes after that member and takes over the 25.
    EXPECT_EQ(utils.mSegments[0]->fps, 0.0);
    // A composition's own rate is rounded to a whole number, here 29.97 to 30, whereas the
    // template's mFps keeps its fraction in NormalTemplateMembers.
    EXPECT_EQ(utils.mSegments[1]->fps, 30.0);
    const CompData* late = utils.mOtherComps.at("Late");
    EXPECT_EQ(late->fps, 25.0);
    EXPECT_EQ(late->duration, 40);
    // The array has four elements, but the bare 7 is no object and is dropped, so indices count
    // the accepted layers.
    ASSERT_EQ(late->layers.size(), 3u);
    const LayerData& full = *late->layers[0];
    EXPECT_EQ(full.type, 4097);
    EXPECT_EQ(full.uuid, "a");
    EXPECT_EQ(full.uiKey, "k");
    EXPECT_EQ(full.source, "s");
    EXPECT_FLOAT_EQ(full.stretch, -2.5f);
    EXPECT_TRUE(full.enabled);
    // Range values are rounded to the nearest whole frame, not cut off: 1.4 becomes 1, 2.6 becomes
    // 3 and -3.5 becomes -4. Truncation would give 2 and -3 for the last two.
    EXPECT_EQ(full.range[0], 1);
    EXPECT_EQ(full.range[1], 3);
    EXPECT_EQ(full.range[2], -4);
    EXPECT_EQ(full.owner, late);
    // These two layers carry members of the wrong kind, and each one falls back to its default: a
    // string as type gives 1024, a string as stretch gives 1, and the number 1 is not taken for
    // true. A range counts as a whole, so two elements, or one string among three, leave zeros
    // even where a number was given.
    for (size_t i = 1; i < 3; ++i) {
        const LayerData& plain = *late->layers[i];
        EXPECT_EQ(plain.type, 1024);
        EXPECT_FLOAT_EQ(plain.stretch, 1.0f);
        EXPECT_FALSE(plain.enabled);
        EXPECT_EQ(plain.range[0], 0);
        EXPECT_EQ(plain.range[2], 0);
    }
    // Layers grouped by source, also the empty one.
    ASSERT_EQ(utils.mLayersBySource.count(""), 1u);
    // The three are the empty layer of "Early" and the two layers of "Late" that name no source,
    // so the grouping spans all compositions of the text.
    EXPECT_EQ(utils.mLayersBySource.at("").size(), 3u);
    EXPECT_EQ(utils.mLayersBySource.at("s").size(), 1u);
}

TEST(ConfigUtils, Offsets) {
    const std::string text =
        R"({"type":2,"offsets":{"A":-10,"B":{"time":5,"style":2},"C":"x","A":3,"D":{"time":1.5}},)"
        R"("segments":[{"name":"A"},{"name":"B"},{"name":"C"},{"name":"D"}],)"
        R"("entrance":{"name":"B"},"exit":{"name":"Z"}})";
    ConfigUtils utils(text, uint64_t{0});
    ASSERT_EQ(utils.mSegments.size(), 4u);
    // Pairs of style and time, in segment order. A keeps the first of its two offsets, -10 and not
    // 3. B uses the object form that sets both values. C is a string and D has the fraction 1.5,
    // so both stay at 0.
    const std::pair<int, int> expected[] = {{0, -10}, {2, 5}, {0, 0}, {0, 0}};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(utils.mSegments[i]->style, expected[i].first) << i;
        EXPECT_EQ(utils.mSegments[i]->time, expected[i].second) << i;
    }
    ASSERT_NE(utils.mEntrance, nullptr);
    // Offsets are looked up by composition name, so an entrance called "B" gets the same 5 as the
    // segment "B". No offset is listed for the exit's "Z", which leaves it at 0.
    EXPECT_EQ(utils.mEntrance->time, 5);
    ASSERT_NE(utils.mExit, nullptr);
    EXPECT_EQ(utils.mExit->time, 0);
}

TEST(ConfigUtils, Assets) {
    const std::string text =
        R"({"type":1,"assets":[)"
        R"({"key":"b","ui_key":"u","name":"n.png","type":1,"size":[10,"x"],"ui":{"type":2}},)"
        R"({"key":"b","ui_key":"u2","type":6,"ui":{"type":"t"}},)"
        R"({"key":"c","type":3,"name":"Comp","ui":true},)"
        R"({"key":"d","type":"3","name":"Comp"},5]})";
    ConfigUtils utils(text, uint64_t{0});
    ASSERT_TRUE(utils.mValid);
    // Both assets with the key "b" are listed, because this result follows the array and not the
    // map by key. "c" is left out since its "ui" is true instead of an object, and "d" has none.
    std::vector<TemplateAsset> replaceable = utils.getReplaceableAsset();
    ASSERT_EQ(replaceable.size(), 2u);
    EXPECT_EQ(replaceable[0].key, "b");
    EXPECT_EQ(replaceable[0].uiKey, "u");
    EXPECT_EQ(replaceable[0].name, "n.png");
    EXPECT_EQ(replaceable[0].type, 1);
    EXPECT_EQ(replaceable[0].width, 10);
    // Width and height are read one by one, so the string in second place costs the height alone.
    // This differs from a layer's range, where one bad element voids all three.
    EXPECT_EQ(replaceable[0].height, 0);
    EXPECT_TRUE(replaceable[0].hasUI);
    EXPECT_EQ(replaceable[0].uiType, 2);
    EXPECT_EQ(replaceable[0].json,
              R"({"key":"b","ui_key":"u","name":"n.png","type":1,"size":[10,"x"],"ui":{"type":2}})");
    EXPECT_EQ(replaceable[1].uiKey, "u2");
    // The "ui" object makes the asset replaceable; a type in it that is not a number just reads as
    // 0.
    EXPECT_EQ(replaceable[1].uiType, 0);
    // The first asset of a key holds; "ui" must be an object.
    EXPECT_EQ(utils.mAssets.size(), 3u);
    EXPECT_EQ(utils.mAssets.at("b")->uiKey, "u");
    EXPECT_FALSE(utils.mAssets.at("c")->hasUI);
    // Only an integer type 3 is a composition asset.
    EXPECT_EQ(utils.mCompAssets.size(), 1u);
    EXPECT_EQ(utils.mCompAssets.count("c"), 1u);
    // A replaceable text asset marks the template.
    EXPECT_EQ(utils.mTemplateType, 1 | 0x200);

    // In a normal template the asset's own "ui_key" is compared. A key that matches nothing gives
    // an asset with empty members, so callers detect a miss by the empty key.
    EXPECT_EQ(utils.getAssetByUIKey("u").key, "b");
    EXPECT_EQ(utils.getAssetByUIKey("u").uiKey, "u");
    // "u2" belongs to the asset that lost its key to the first one.
    EXPECT_EQ(utils.getAssetByUIKey("u2").key, "");
    EXPECT_EQ(utils.getAssetByUIKey("none").json, "");
}

TEST(ConfigUtils, AssetByUIKeyOfDynamicTemplates) {
    const std::string text =
        R"({"type":2,"assets":[{"key":"m","type":1,"name":"m.png","ui_key":"asset-key"}],)"
        R"("others":[{"name":"O","layers":[{"ui_key":"first","source":"nothing"}]}],)"
        R"("segments":[{"name":"S","layers":[{"ui_key":"first","source":"m"},{"ui_key":"second","source":"m"}]}]})";
    // In a dynamic template the search goes through the layers: the layer with the UI key is found
    // first, then its source is taken as the asset key. "first" is on a layer of O and on one of
    // S, and O's, whose source is no asset, decides.
    ConfigUtils utils(text, uint64_t{0});
    // The first layer with the key decides, even when it shows no asset.
    EXPECT_EQ(utils.getAssetByUIKey("first").key, "");
    EXPECT_EQ(utils.getAssetByUIKey("second").key, "m");
    // Assets are not searched by their own UI key.
    EXPECT_EQ(utils.getAssetByUIKey("asset-key").key, "");
}

TEST(ConfigUtils, TimeRangesOfReplaceableAssets) {
    struct Case {
        const char* label;
        std::string text;
        // Expected start and end in seconds of the whole video. An empty list means that the asset
        // still has a record, but one without ranges.
        std::vector<std::pair<double, double>> ranges;
    };
    // Inner shows "photo" from its frame 15 for 30 frames, which is 0.5 s to 1.5 s at 30 fps. The
    // trailing comma is needed because timedTemplate puts this text in front of Main.
    const std::string nested =
        R"({"name":"Inner","fps":30,"duration":60,"layers":[{"type":1,"source":"photo","range":[0,15,30]}]},)";
    // The second number of a range is the first visible frame and the third the length: [0,30,60]
    // gives 30 / 30 = 1 s to 90 / 30 = 3 s. [0,90,90] would run to 6 s and is cut at 4 s. A layer
    // needs the value-1 bit to count, and entering a composition also needs 4096, hence 4097.
    const Case cases[] = {
        {"forwards", timedTemplate(R"([{"type":1,"source":"photo","range":[0,30,60]}])"), {{1.0, 3.0}}},
        {"reversed in a forward window",
         timedTemplate(R"([{"type":1,"source":"photo","range":[0,30,60],"stretch":-1}])"),
         {}},
        {"no source type", timedTemplate(R"([{"source":"photo","range":[0,30,60]}])"), {}},
        {"clipped to the template",
         timedTemplate(R"([{"type":1,"source":"photo","range":[0,90,90]}])"),
         {{3.0, 4.0}}},
        {"recorded twice, listed once",
         timedTemplate(
             R"([{"type":1,"source":"photo","range":[0,30,60]},{"type":1,"source":"photo","range":[0,30,60]},)"
             R"({"type":1,"source":"photo","range":[0,0,15]}])"),
         {{1.0, 3.0}, {0.0, 0.5}}},
        // Inner starts at second 2 of the video; its layer shows 0.5 s to 1.5 s of it.
        {"nested composition",
         timedTemplate(R"([{"type":4097,"source":"inner","range":[60,60,60]}])", nested,
                       R"({"key":"inner","type":3,"name":"Inner"},)"),
         {{2.5, 3.5}}},
        {"nested without the composition bit",
         timedTemplate(R"([{"type":1,"source":"inner","range":[60,60,60]}])", nested,
                       R"({"key":"inner","type":3,"name":"Inner"},)"),
         {}},
    };
    for (const Case& c : cases) {
        ConfigUtils utils(c.text, uint64_t{0});
        ASSERT_TRUE(utils.mValid) << c.label;
        std::vector<TemplateAssetTimeRange> records = utils.getReplaceableAssetTimeRange();
        // There is one record per replaceable asset in every case, even when no layer shows it, so
        // an absent range is told by an empty list and not by an absent record.
        ASSERT_EQ(records.size(), 1u) << c.label;
        EXPECT_EQ(records[0].key, "photo");
        EXPECT_EQ(records[0].uiType, 1);
        auto got = spans(records, 0);
        ASSERT_EQ(got.size(), c.ranges.size()) << c.label;
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_NEAR(got[i].first, c.ranges[i].first, 1e-9) << c.label;
            EXPECT_NEAR(got[i].second, c.ranges[i].second, 1e-9) << c.label;
        }
    }
    // Without the value-1 type bit there are no records.
    std::string dynamicText = timedTemplate(R"([{"type":1,"source":"photo","range":[0,30,60]}])");
    // The nine characters are the template's own type member: it opens the text, so find() meets
    // it before the type of any layer or asset. The new value 4 lacks the value-1 bit.
    dynamicText.replace(dynamicText.find("\"type\":1,"), 9, "\"type\":4,");
    EXPECT_TRUE(ConfigUtils(dynamicText, uint64_t{0}).getReplaceableAssetTimeRange().empty());
    // Without a main composition the assets come with no ranges.
    ConfigUtils noMain(R"({"assets":[{"key":"p","ui":{}}]})", uint64_t{0});
    // The type defaults to 1 here, so records are made, and an empty "ui" object is enough to make
    // the asset replaceable.
    auto records = noMain.getReplaceableAssetTimeRange();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_TRUE(records[0].ranges.empty());
}

TEST(ConfigUtils, RelatedAssetsOfNumberedUIKeys) {
    // Segment S shows one slot (source composition Q through asset "slot");
    // the slot's key is "photo", taken from the layer of Q's asset.
    const std::string text =
        R"({"type":2,"fps":30,)"
        R"("sources":[{"name":"Q","duration":30,"layers":[{"type":1,"source":"media"}]}],)"
        R"("others":[{"name":"Deep","layers":[{"ui_key":"photo.2","source":"a2"},{"ui_key":"photo.3","source":"a3"}]}],)"
        R"("segments":[{"name":"S","duration":30,"layers":[)"
        R"({"type":1,"source":"slot","ui_key":"photo"},)"
        R"({"ui_key":"photo.1","source":"a1"},{"ui_key":"photo.1","source":"a3"},{"ui_key":"photo.x","source":"a1"},)"
        R"({"ui_key":"photo.1.2","source":"a1"},{"ui_key":"photo.","source":"a1"},{"ui_key":"photo.99999999999","source":"a1"},)"
        R"({"ui_key":"other.2","source":"a2"},{"type":4096,"source":"deep"}]}],)"
        R"("assets":[{"key":"slot","type":3,"name":"Q"},{"key":"deep","type":3,"name":"Deep"},)"
        R"({"key":"a1","name":"one"},{"key":"a2","name":"two"},{"key":"a3","name":"three"}]})";
    // Two files and a single one-slot segment mean that S is played twice, once per file. The
    // lookups below by file index depend on this count.
    ConfigUtils utils(text, uint64_t{2});
    ASSERT_TRUE(utils.mValid);
    ASSERT_EQ(utils.mSegments.size(), 1u);
    // The asset "deep" is also a composition asset, but its composition stands in "others" and not
    // in "sources", so it adds no slot.
    EXPECT_EQ(utils.mSegments[0]->sources, std::vector<std::string>{"slot"});
    ASSERT_EQ(utils.mSegments[0]->relatedAssets.size(), 1u);
    std::vector<std::string> names;
    // The number behind "photo." orders the result. The second "photo.1" loses to the first, and
    // suffixes that are not one plain number in range ("x", "1.2", nothing, 99999999999) are
    // ignored, as is "other.2" with its different prefix.
    for (const TemplateAsset& asset : utils.getRelatedAssetForFile(0)) {
        names.push_back(asset.name);
    }
    // photo.1 (first of its number), then photo.2 and photo.3 from the nested composition.
    EXPECT_EQ(names, (std::vector<std::string>{"one", "two", "three"}));
    // File 1 sits in the second play of S and gets the same three assets. File index 2 equals the
    // file count and is past the end, so it gives an empty list, as -1 does.
    EXPECT_EQ(utils.getRelatedAssetForFile(1).size(), 3u);
    EXPECT_TRUE(utils.getRelatedAssetForFile(-1).empty());
    EXPECT_TRUE(utils.getRelatedAssetForFile(2).empty());
}

TEST(ConfigUtils, RelatedAssetsStopAtAGap) {
    const std::string text =
        R"({"type":2,"fps":30,"sources":[{"name":"Q","layers":[{"type":1,"source":"media"}]}],)"
        R"("segments":[{"name":"S","layers":[{"type":1,"source":"slot","ui_key":"photo"},)"
        R"({"ui_key":"photo.1","source":"a1"},{"ui_key":"photo.3","source":"a3"}]}],)"
        R"("assets":[{"key":"slot","type":3,"name":"Q"},{"key":"a1","name":"one"},{"key":"a3","name":"three"}]})";
    ConfigUtils utils(text, uint64_t{1});
    // Numbers are followed upwards from 1 and the walk ends at the first one missing: without
    // "photo.2", "photo.3" is not reached although its asset exists.
    ASSERT_EQ(utils.getRelatedAssetForFile(0).size(), 1u);
    EXPECT_EQ(utils.getRelatedAssetForFile(0)[0].name, "one");
    // A normal template has no related assets.
    ConfigUtils normal(R"({"type":1})", uint64_t{1});
    EXPECT_TRUE(normal.getRelatedAssetForFile(0).empty());
}

TEST(ConfigUtils, SlotsOfNestedAndSharedSources) {
    // Two assets show the same source composition: one slot. A nested
    // composition adds its own source.
    const std::string text =
        R"({"type":2,"fps":30,"sources":[{"name":"Q1"},{"name":"Q2"}],)"
        R"("others":[{"name":"N","layers":[{"type":1,"source":"q2"},{"type":1,"source":"q1"}]}],)"
        R"("segments":[{"name":"S","layers":[{"type":1,"source":"q1"},{"type":1,"source":"q1b"},)"
        R"({"type":1,"source":"n"},{"type":1024,"source":"q2"},{"type":1,"source":"m"}]}],)"
        R"("assets":[{"key":"q1","type":3,"name":"Q1"},{"key":"q1b","type":3,"name":"Q1"},)"
        R"({"key":"q2","type":3,"name":"Q2"},{"key":"n","type":3,"name":"N"},{"key":"m","type":1,"name":"Q2"}]})";
    ConfigUtils utils(text, uint64_t{0});
    ASSERT_EQ(utils.mSegments.size(), 1u);
    // "q1b" shows the same Q1 and is merged into "q1". "q2" is found through N; the direct layer
    // that shows it has type 1024 and does not count. "m" has the name Q2 but is no composition
    // asset.
    EXPECT_EQ(utils.mSegments[0]->sources, (std::vector<std::string>{"q1", "q2"}));
}

TEST(ConfigUtils, SelfContainingCompositionsMakeTheTemplateInvalid) {
    struct Case {
        const char* label;
        std::string text;
    };
    const Case cases[] = {
        {"main shows itself",
         timedTemplate(
             R"([{"type":4097,"source":"self","range":[0,0,60]},{"type":1,"source":"photo","range":[0,0,60]}])",
             "", R"({"key":"self","type":3,"name":"Main"},)")},
        {"two compositions show each other",
         timedTemplate(R"([{"type":4097,"source":"a","range":[0,0,60]}])",
                       R"({"name":"A","fps":30,"layers":[{"type":4097,"source":"b","range":[0,0,60]}]},)"
                       R"({"name":"B","fps":30,"layers":[{"type":4097,"source":"a","range":[0,0,60]}]},)",
                       R"({"key":"a","type":3,"name":"A"},{"key":"b","type":3,"name":"B"},)")},
        {"a source composition shows itself",
         R"({"type":2,"sources":[{"name":"Q","layers":[{"type":1,"source":"q"}]}],)"
         R"("segments":[{"name":"S","layers":[{"type":1,"source":"q"}]}],"assets":[{"key":"q","type":3,"name":"Q"}]})"},
    };
    for (const Case& c : cases) {
        // The check runs in a child process with a limit of 30, so that endless recursion would
        // show up as a timeout or a bad exit code and not take the whole test program down.
        auto child = TestUtil::runInChild(
            [&] {
                ConfigUtils utils(c.text, uint64_t{1});
                // Both calls walk layers as well, so they have to return even for a template that
                // was refused. Exit code 0 then means that mValid is false.
                utils.getReplaceableAssetTimeRange();
                utils.getAssetByUIKey("x");
                return utils.mValid ? 1 : 0;
            },
            30);
        EXPECT_FALSE(child.timedOut) << c.label;
        EXPECT_EQ(child.exitCode, 0) << c.label;
    }
    // The same nesting without the cycle is fine.
    ConfigUtils fine(
        timedTemplate(R"([{"type":4097,"source":"a","range":[0,0,60]}])",
                      R"({"name":"A","fps":30,"layers":[{"type":1,"source":"photo","range":[0,0,60]}]},)",
                      R"({"key":"a","type":3,"name":"A"},)"),
        uint64_t{0});
    EXPECT_TRUE(fine.mValid);
    auto records = fine.getReplaceableAssetTimeRange();
    ASSERT_EQ(records.size(), 1u);
    ASSERT_EQ(records[0].ranges.size(), 1u);
    // A starts at frame 0 of Main and shows "photo" for 60 frames, so the range ends at 60 / 30 =
    // 2 s.
    EXPECT_NEAR(records[0].ranges[0].end, 2.0, 1e-9);
}
