/*
 * Pins down how effect data is read from JSON: single values, per-frame files, keyed tracks and
 * number conversion, together with the warnings that bad input causes. The gamma effect serves as
 * the sample for whole loads, and the helpers behind it are then called directly. Problems met in
 * one load are collected in an EffectLoadLog and come out as one warning, so the tests count
 * either the warnings of a load or the problems in a log.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "EffectsTestUtil.h"
#include "Effects/Color/GammaEffect.h"
#include "Effects/Common/EffectData.h"
#include "Effects/Common/EffectLoadLog.h"
#include "Effects/Common/KeyedTrack.h"
#include "support/EffectScene.h"

using namespace Orvanta::Core;
using EffectsTest::warningsOf;
using TestUtil::EffectScene;

namespace {

// The per-frame data files of the gamma cases.
void writeGammaFiles(const EffectScene& scene) {
    scene.writeData("ramp.json", "[1.0, 1.5, 2.0]");
    scene.writeData("mixed.json", "[1.0, \"x\", 2.0]");
    scene.writeData("empty.json", "");
    scene.writeData("object.json", "{\"data\": [1.0]}");
    scene.writeData("trailing.json", "[1.0] [2.0]");
    scene.writeData("whole.json", "[2, 3]");
}

}  // namespace

TEST(EffectDataTest, GammaDataTable) {
    struct Case {
        const char* data;
        std::vector<float> entries;
        int warnings;
    };
    // An inline number or a file holding an array gives entries. One bad element is dropped with a
    // warning and its neighbours stay, whereas a document of the wrong shape, an inline array or a
    // file that cannot be read gives nothing and one warning. A block without data is silent.
    const Case cases[] = {
        {"2.2", {2.2f}, 0},
        {"\"ramp.json\"", {1.0f, 1.5f, 2.0f}, 0},
        {"\"mixed.json\"", {1.0f, 2.0f}, 1},
        {"\"whole.json\"", {2.0f, 3.0f}, 0},
        {"[1.0, 2.0]", {}, 1},
        {"\"missing.json\"", {}, 1},
        {"\"empty.json\"", {}, 1},
        {"\"object.json\"", {}, 1},
        {"\"trailing.json\"", {}, 1},
        {"\"../x\"", {}, 1},
        {"\"/etc/passwd\"", {}, 1},
        {"true", {}, 1},
        {nullptr, {}, 0},
    };
    EffectScene scene(16, 16);
    writeGammaFiles(scene);
    for (const Case& c : cases) {
        // The null row leaves the data member out altogether, which is not the same as giving it a
        // wrong type.
        const std::string block = c.data ? std::string("{\"name\": \"DN_Gamma\", \"data\": ") + c.data + "}"
                                         : std::string("{\"name\": \"DN_Gamma\"}");
        SCOPED_TRACE(block);
        GammaEffect effect(scene.layer());
        scene.load(&effect, block);
        EXPECT_EQ(effect.gammas(), c.entries);
        // A single entry is a constant; animation needs at least two.
        EXPECT_EQ(effect.hasAnimation(), c.entries.size() > 1);
        // Loading fills the list but leaves the current gamma at 1, even for the constant 2.2.
        EXPECT_FLOAT_EQ(effect.gamma(), 1.0f);
        const std::vector<std::string> warnings = warningsOf([&] {
            // A fresh effect is loaded here, because a second load into the first one would append
            // to its entries.
            GammaEffect again(scene.layer());
            scene.load(&again, block);
        });
        EXPECT_EQ(static_cast<int>(warnings.size()), c.warnings) << ::testing::PrintToString(warnings);
    }
}

TEST(EffectDataTest, ANullConfigurationGivesNoEntries) {
    EffectScene scene(16, 16);
    writeGammaFiles(scene);
    GammaEffect effect(scene.layer());
    rapidjson::Document doc = EffectScene::parse("{\"data\": \"ramp.json\"}");
    // The data names a file, and without a configuration the load ends with no entries instead of
    // failing.
    effect.loadFromJson(doc, nullptr);
    EXPECT_TRUE(effect.gammas().empty());
    // A second load appends.
    effect.loadFromJson(doc, scene.config());
    effect.loadFromJson(doc, scene.config());
    // Three entries from each of the two loads that had a configuration.
    EXPECT_EQ(effect.gammas().size(), 6u);
}

TEST(EffectDataTest, RecordOfAFrame) {
    struct Case {
        long frame;
        size_t count;
        size_t index;
    };
    // A frame inside the range picks its own record, and others pick the last. That includes
    // negative frames, which do not fall back to record 0, and the smallest long.
    for (const Case& c : {Case{0, 3, 0}, Case{2, 3, 2}, Case{3, 3, 2}, Case{5, 3, 2}, Case{-1, 3, 2},
                          Case{std::numeric_limits<long>::min(), 3, 2}, Case{7, 1, 0}}) {
        EXPECT_EQ(EffectData::recordIndex(c.frame, c.count), c.index) << c.frame;
    }
}

TEST(EffectDataTest, NumbersSaturate) {
    struct Case {
        double value;
        int32_t integer;
    };
    // Fractions are cut towards zero, so -2.9 gives -2, values out of range stop at the nearest
    // limit, and NaN gives 0.
    for (const Case& c : {Case{2.9, 2}, Case{-2.9, -2}, Case{1e20, std::numeric_limits<int32_t>::max()},
                          Case{-1e20, std::numeric_limits<int32_t>::min()},
                          Case{std::numeric_limits<double>::quiet_NaN(), 0},
                          Case{std::numeric_limits<double>::infinity(), std::numeric_limits<int32_t>::max()}}) {
        EXPECT_EQ(EffectData::saturateInt(c.value), c.integer) << c.value;
    }
    rapidjson::Document doc = EffectScene::parse("[1, 2.5, 3000000000, -7, \"x\", [1]]");
    int32_t integer = 0;
    float number = 0;
    // 3000000000 is a valid number above 2147483647, so the conversion succeeds and saturates.
    EXPECT_TRUE(EffectData::toInt(doc[2], integer));
    EXPECT_EQ(integer, std::numeric_limits<int32_t>::max());
    EXPECT_TRUE(EffectData::toInt(doc[3], integer));
    EXPECT_EQ(integer, -7);
    EXPECT_FALSE(EffectData::toInt(doc[4], integer));
    // A failed conversion leaves the target alone; it still holds the -7 of the call before.
    EXPECT_EQ(integer, -7);
    EXPECT_TRUE(EffectData::toFloat(doc[1], number));
    EXPECT_FLOAT_EQ(number, 2.5f);
    EXPECT_FALSE(EffectData::toFloat(doc[5], number));
    float four[4] = {9, 9, 9, 9};
    // Six elements take in the string and the nested array, so the call fails, and the first float
    // keeps its 9.
    EXPECT_FALSE(EffectData::toFloats(doc, 6, four));
    EXPECT_EQ(four[0], 9);
    // The count may be smaller than the array; the elements after it are not looked at.
    EXPECT_TRUE(EffectData::toFloats(doc, 4, four));
    EXPECT_FLOAT_EQ(four[2], 3e9f);
    EXPECT_FLOAT_EQ(four[3], -7);
}

TEST(EffectDataTest, KeyedSeriesAndKeyFrames) {
    rapidjson::Document doc = EffectScene::parse(
        "{\"angle\": {\"index\": 10, \"value\": [0, 90]},"
        " \"three\": {\"index\": 10, \"value\": [1, 2, 3]},"
        " \"type\": {\"value\": [{\"index\": 30, \"value\": 2}, {\"index\": 0, \"value\": 1},"
        "                     {\"index\": 50, \"value\": 3}]},"
        " \"late\": {\"value\": [{\"index\": 5, \"value\": 7}]},"
        " \"once\": {\"index\": 4, \"value\": [6]},"
        " \"bad\": 3, \"none\": {\"index\": 2}, \"holes\": {\"value\": [1, \"x\", 3]}}");
    EffectLoadLog log("TEST");
    struct Case {
        const char* key;
        long frame;
        double value;
    };
    // A series holds its first value up to its index, then moves one value per frame and stays on
    // the last: "three" starts at 10, so frame 12 gives 3 and so does 50. Key frames hold the
    // latest key at or before the frame, and frames ahead of the first key take that key's value.
    // In "holes" the bad element is removed and the rest close up, so frame 1 gives 3.
    const Case cases[] = {
        {"angle", 0, 0},  {"angle", 10, 0}, {"angle", 11, 90}, {"angle", 500, 90},
        {"three", 10, 1}, {"three", 11, 2}, {"three", 12, 3},  {"three", 50, 3},
        {"type", -4, 1},  {"type", 29, 1},  {"type", 30, 2},   {"type", 49, 2},
        {"type", 50, 3},  {"late", 0, 7},   {"late", 9, 7},    {"once", 0, 6},
        {"once", 99, 6},  {"holes", 0, 1},  {"holes", 1, 3},
    };
    for (const Case& c : cases) {
        // A log of its own per case keeps the problem in "holes" out of the shared log, whose
        // count is checked below.
        EffectLoadLog scratch("TEST");
        KeyedTrack track;
        ASSERT_TRUE(track.loadMember(doc, c.key, scratch)) << c.key;
        EXPECT_DOUBLE_EQ(track.valueAt(c.frame), c.value) << c.key << " " << c.frame;
    }
    KeyedTrack type;
    type.loadMember(doc, "type", log);
    EXPECT_EQ(type.form(), KeyedTrack::kKeyFrames);
    EXPECT_EQ(type.size(), 3u);
    // The keys are listed as 30, 0, 50, so getting 1 shows that they are sorted by index on load.
    EXPECT_DOUBLE_EQ(type.first(), 1);
    KeyedTrack once;
    once.loadMember(doc, "once", log);
    EXPECT_EQ(once.form(), KeyedTrack::kSeries);
    EXPECT_EQ(once.startFrame(), 4);
    // Both tracks loaded into this log were well formed.
    EXPECT_EQ(log.count(), 0);
    KeyedTrack holes;
    EXPECT_TRUE(holes.loadMember(doc, "holes", log));
    EXPECT_EQ(holes.size(), 2u);
    EXPECT_EQ(log.count(), 1);
    // "bad" is not an object and "none" has no value member. Both leave the track empty, and
    // valueAt then returns the fallback passed to it.
    for (const char* key : {"bad", "none"}) {
        KeyedTrack track;
        EXPECT_FALSE(track.loadMember(doc, key, log)) << key;
        EXPECT_TRUE(track.empty());
        EXPECT_DOUBLE_EQ(track.valueAt(3, -1), -1);
    }
    KeyedTrack absent;
    EXPECT_FALSE(absent.loadMember(doc, "absent", log));
    // One problem each for "holes", "bad" and "none". An absent member makes loadMember return
    // false but is not logged.
    EXPECT_EQ(log.count(), 3);
}

TEST(EffectDataTest, KeyedSources) {
    EffectScene scene(16, 16);
    scene.writeData("keyed.json", "{\"speed\": {\"index\": 0, \"value\": [1, 2]}}");
    scene.writeData("list.json", "[1, 2]");
    struct Case {
        const char* block;
        EffectData::KeyedSource source;
        int problems;
    };
    // A list file can be parsed but is not an object with named members, so it counts as no
    // source. Missing data gives the same result without a problem.
    for (const Case& c : {Case{"{\"data\": [1, 2, 3]}", EffectData::kKeyedInline, 0},
                          Case{"{\"data\": \"keyed.json\"}", EffectData::kKeyedFile, 0},
                          Case{"{\"data\": \"list.json\"}", EffectData::kKeyedNone, 1},
                          Case{"{\"data\": \"gone.json\"}", EffectData::kKeyedNone, 1},
                          Case{"{\"data\": 4}", EffectData::kKeyedNone, 1}, Case{"{}", EffectData::kKeyedNone, 0}}) {
        SCOPED_TRACE(c.block);
        rapidjson::Document block = EffectScene::parse(c.block);
        rapidjson::Document document;
        const rapidjson::Value* values = nullptr;
        EffectLoadLog log("TEST");
        EXPECT_EQ(EffectData::readKeyed(block, scene.config(), document, values, log), c.source);
        EXPECT_EQ(log.count(), c.problems);
        // The pointer is set only for inline values. Those of a file are found in document, where
        // the track is loaded from below.
        EXPECT_EQ(values != nullptr, c.source == EffectData::kKeyedInline);
        if (c.source == EffectData::kKeyedFile) {
            KeyedTrack speed;
            EXPECT_TRUE(speed.loadMember(document, "speed", log));
            EXPECT_DOUBLE_EQ(speed.valueAt(1), 2);
        }
    }
}

TEST(EffectDataTest, ALoadLogsOneWarningForAllItsProblems) {
    // The log lives inside the lambda, so it has ended before the warnings are counted. The total
    // of 3 can only be known once the last note is in.
    const std::vector<std::string> warnings = warningsOf([] {
        EffectLoadLog log("TEST_Effect");
        log.note("first problem");
        log.note("second problem");
        log.note("third problem");
    });
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_NE(warnings[0].find("TEST_Effect: 3 problem(s)"), std::string::npos) << warnings[0];
    EXPECT_NE(warnings[0].find("first problem"), std::string::npos) << warnings[0];
    // A log without notes stays silent.
    EXPECT_TRUE(warningsOf([] { EffectLoadLog log("TEST_Quiet"); }).empty());
}
