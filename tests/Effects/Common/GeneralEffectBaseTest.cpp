/*
 * Covers how the JSON block of an effect becomes a list of parameters and how a frame's value is
 * read from one. The first tests build single parameters from text and read them with
 * LoadParamValueForFrame; the later ones load whole blocks into a TestGeneralEffect on a scene's
 * layer, then look parameters up, clone the effect and find other layers. The read returns whether
 * the output changed, so the value an output holds beforehand decides the expected result.
 * Warnings are counted by doing the load in a child process.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

#include "Composition/RenderEffectManager.h"
#include "Composition/RenderLayer.h"
#include "EffectsTestUtil.h"
#include "Effects/Common/GeneralEffectBase.h"
#include "Template/TemplateLimits.h"
#include "support/EffectScene.h"

using namespace Orvanta::Core;
using EffectsTest::TestGeneralEffect;
using EffectsTest::warningsOf;
using TestUtil::EffectScene;

namespace {

using Param = GeneralEffectParam1;

// The parsed document is gone when this returns, so the tests read values that the parameter has
// to hold without the JSON behind it.
std::unique_ptr<Param> param(const std::string& text) {
    rapidjson::Document doc = EffectScene::parse(text);
    return std::make_unique<Param>(doc);
}

// The caller owns the effect, but its layer comes from the scene, so the scene should be kept
// alive longer than the effect.
std::unique_ptr<TestGeneralEffect> loaded(const EffectScene& scene, const std::string& block) {
    auto effect = std::make_unique<TestGeneralEffect>(scene.layer());
    scene.load(effect.get(), block);
    return effect;
}

}  // namespace

TEST(GeneralEffectBaseTest, ValuesOfFrames) {
    auto three = param("{\"param_index\": 1, \"type\": 5, \"frames\": 3, \"start_frame\": 10, \"value\": [1, 2, 3]}");
    auto one = param("{\"param_index\": 2, \"type\": 5, \"frames\": 1, \"start_frame\": 40, \"value\": 7}");
    struct Case {
        const Param* p;
        long frame;
        float value;
    };
    // The index is the frame less start_frame, held to the stored values. With a start of 10,
    // frame 11 reads index 1 and gives 2, frame 50 would be index 40 and gives the last value, and
    // frames 0 and -5 come before the start and give the first.
    for (const Case& c : {Case{three.get(), 0, 1}, Case{three.get(), 10, 1}, Case{three.get(), 11, 2},
                          Case{three.get(), 12, 3}, Case{three.get(), 50, 3}, Case{three.get(), -5, 1},
                          Case{one.get(), 0, 7}, Case{one.get(), 40, 7}, Case{one.get(), 99, 7}}) {
        // Starts at a number that is none of the expected values, so a correct read is also a
        // change and returns true.
        float out = -1;
        EXPECT_TRUE(Param::LoadParamValueForFrame(c.p, c.frame, &out));
        EXPECT_FLOAT_EQ(out, c.value) << c.frame;
    }
    // An array longer than "frames" keeps every value.
    auto longer = param("{\"type\": 5, \"frames\": 2, \"value\": [1, 2, 3, 4]}");
    EXPECT_EQ(longer->values().size(), 4u);
    // Past the limit the values are ignored, with one warning: later frames
    // read the last value kept.
    const long limit = TemplateLimits::kMaxParameterValues;
    std::string values;
    // Entry i holds the number i, so a value read back tells which entry it came from.
    for (long i = 0; i < limit + 5; ++i) {
        values += (i == 0 ? "" : ",") + std::to_string(i);
    }
    const std::string text =
        "{\"type\": 5, \"frames\": " + std::to_string(limit + 5) + ", \"value\": [" + values + "]}";
    const std::vector<std::string> warnings = warningsOf([&] { param(text); });
    EXPECT_EQ(warnings.size(), 1u) << ::testing::PrintToString(warnings);
    // Built again because the parameter made while counting warnings existed only in the child
    // process.
    auto cut = param(text);
    ASSERT_EQ(cut->values().size(), static_cast<size_t>(limit));
    // The first of these frames is the last index kept; the other two point at ignored entries and
    // have to fall back to it.
    for (long frame : {limit - 1, limit, limit + 4}) {
        float out = -1;
        Param::LoadParamValueForFrame(cut.get(), frame, &out);
        EXPECT_FLOAT_EQ(out, static_cast<float>(limit - 1)) << frame;
    }
}

// Missing, zero or negative "frames", an empty array and a missing "value" all lead to no stored
// values. A read then still succeeds and writes a default for the output's type, which differs
// from a null parameter, where the output is left alone. The outputs start away from their
// defaults, so the reads return true.
TEST(GeneralEffectBaseTest, ParametersWithoutValues) {
    for (const char* text : {"{\"param_index\": 1, \"type\": 5, \"value\": 3}",
                             "{\"param_index\": 1, \"type\": 5, \"frames\": 0, \"value\": 3}",
                             "{\"param_index\": 1, \"type\": 5, \"frames\": 2, \"value\": []}",
                             "{\"param_index\": 1, \"type\": 5, \"frames\": -4, \"value\": 3}",
                             "{\"param_index\": 1, \"type\": 5, \"frames\": 1}"}) {
        SCOPED_TRACE(text);
        auto p = param(text);
        EXPECT_TRUE(p->values().empty());
        int32_t integer = 5;
        // The last argument subtracts one from an integer, and this applies to the default as
        // well: 0 becomes -1.
        EXPECT_TRUE(Param::LoadParamValueForFrame(p.get(), 0, &integer, true));
        EXPECT_EQ(integer, -1);
        float number = 5;
        // For a float the same argument divides by 100, which leaves the default of 0 as it is.
        EXPECT_TRUE(Param::LoadParamValueForFrame(p.get(), 0, &number, true));
        EXPECT_FLOAT_EQ(number, 0);
        // The colour default is opaque white, not zero like the others, hence the transparent
        // black to start from.
        Color color(0, 0, 0, 0);
        EXPECT_TRUE(Param::LoadParamValueForFrame(p.get(), 0, &color));
        EXPECT_EQ(color, Color(1, 1, 1, 1));
        std::string text2 = "x";
        EXPECT_TRUE(Param::LoadParamValueForFrame(p.get(), 0, &text2));
        EXPECT_EQ(text2, "");
        bool flag = true;
        EXPECT_TRUE(Param::LoadParamValueForFrame(p.get(), 0, &flag));
        EXPECT_FALSE(flag);
        Vec2 v2(1, 1);
        EXPECT_TRUE(Param::LoadParamValueForFrame(p.get(), 0, &v2));
        EXPECT_EQ(v2, Vec2(0, 0));
        Vec3 v3(1, 1, 1);
        EXPECT_TRUE(Param::LoadParamValueForFrame(p.get(), 0, &v3));
        EXPECT_EQ(v3, Vec3(0, 0, 0));
    }
}

TEST(GeneralEffectBaseTest, ConversionsAndChanges) {
    struct IntCase {
        const char* value;
        bool subtract;
        int32_t expected;
    };
    // A number is cut toward zero, held to the int32 range and only then lowered by one: -2.9
    // becomes -2 and then -3. 1e20 is held at the maximum and ends one below it, while -1e20 is
    // held at the minimum and stays there, since lowering it would overflow.
    for (const IntCase& c : {IntCase{"2.9", false, 2}, IntCase{"2.9", true, 1}, IntCase{"-2.9", false, -2},
                             IntCase{"-2.9", true, -3}, IntCase{"1e20", false, std::numeric_limits<int32_t>::max()},
                             IntCase{"1e20", true, std::numeric_limits<int32_t>::max() - 1},
                             IntCase{"-1e20", true, std::numeric_limits<int32_t>::min()}}) {
        auto p = param(std::string("{\"type\": 5, \"frames\": 1, \"value\": ") + c.value + "}");
        int32_t out = 12345;
        Param::LoadParamValueForFrame(p.get(), 0, &out, c.subtract);
        EXPECT_EQ(out, c.expected) << c.value << " " << c.subtract;
    }
    // Mask ids are stored as integers.
    auto mask = param("{\"type\": 10, \"frames\": 1, \"value\": 3}");
    int32_t id = 0;
    EXPECT_TRUE(Param::LoadParamValueForFrame(mask.get(), 0, &id, true));
    EXPECT_EQ(id, 2);
    // Frame 9 falls back to the only value, which gives the 2 already in id, so nothing changed
    // and the read returns false.
    EXPECT_FALSE(Param::LoadParamValueForFrame(mask.get(), 9, &id, true));

    auto percent = param("{\"type\": 5, \"frames\": 1, \"value\": 50}");
    float number = 0;
    // With the flag set a float is divided by 100, so 50 percent is read as 0.5.
    EXPECT_TRUE(Param::LoadParamValueForFrame(percent.get(), 0, &number, true));
    EXPECT_FLOAT_EQ(number, 0.5f);
    // The output already holds 0.5, so the second read reports no change. A null parameter also
    // returns false, but without writing.
    EXPECT_FALSE(Param::LoadParamValueForFrame(percent.get(), 0, &number, true));
    EXPECT_FALSE(Param::LoadParamValueForFrame(nullptr, 0, &number, true));
    EXPECT_FLOAT_EQ(number, 0.5f);
    Color unchanged(0.1f, 0.2f, 0.3f, 0.4f);
    EXPECT_FALSE(Param::LoadParamValueForFrame(nullptr, 0, &unchanged));
    EXPECT_EQ(unchanged, Color(0.1f, 0.2f, 0.3f, 0.4f));

    // NaN: an integer of 0, a flag that is set, a float that always changes.
    rapidjson::Document doc = EffectScene::parse("{\"type\": 5, \"frames\": 1, \"value\": 0}");
    // JSON text has no way to write NaN, so it is put into the document after parsing.
    doc["value"].SetDouble(std::numeric_limits<double>::quiet_NaN());
    Param nan(doc);
    int32_t integer = 7;
    EXPECT_TRUE(Param::LoadParamValueForFrame(&nan, 0, &integer));
    EXPECT_EQ(integer, 0);
    bool flag = false;
    EXPECT_TRUE(Param::LoadParamValueForFrame(&nan, 0, &flag));
    // NaN compares unequal to zero, which fits a flag that is set for it.
    EXPECT_TRUE(flag);
    float value = 0;
    EXPECT_TRUE(Param::LoadParamValueForFrame(&nan, 0, &value));
    EXPECT_TRUE(std::isnan(value));
    // The output is NaN already, yet NaN is unequal even to itself, so the comparison sees a
    // change on each read. Callers cannot count on a false result here.
    EXPECT_TRUE(Param::LoadParamValueForFrame(&nan, 0, &value));

    auto big = param("{\"type\": 5, \"frames\": 1, \"value\": 1e20}");
    // The value fits a float, so it is not held to the integer range as in the cases above.
    EXPECT_TRUE(Param::LoadParamValueForFrame(big.get(), 0, &value));
    EXPECT_FLOAT_EQ(value, 1e20f);
    auto zero = param("{\"type\": 5, \"frames\": 1, \"value\": 0}");
    // Set again so that reading zero is a change; from false the read would return false.
    flag = true;
    EXPECT_TRUE(Param::LoadParamValueForFrame(zero.get(), 0, &flag));
    EXPECT_FALSE(flag);
}

TEST(GeneralEffectBaseTest, TypesAndTheirForms) {
    struct Case {
        const char* text;
        float floats[4];
    };
    // The four floats are what the stored value must give at indices 0 to 3, with 0 where the type
    // has no component. Surplus numbers are dropped: type 2 takes three of [1.5, 2, 3, 9] and type
    // 4 two of [4, 5, 6]. One bad element spoils the whole value, so [1, "2", 3] gives zeros and
    // not 1, 0, 3.
    const Case cases[] = {
        {"{\"type\": 1, \"frames\": 1, \"value\": [1, 2, 3]}", {1, 2, 3, 0}},
        {"{\"type\": 2, \"frames\": 1, \"value\": [1.5, 2, 3, 9]}", {1.5f, 2, 3, 0}},
        {"{\"type\": 3, \"frames\": 1, \"value\": [4, 5]}", {4, 5, 0, 0}},
        {"{\"type\": 4, \"frames\": 1, \"value\": [4, 5, 6]}", {4, 5, 0, 0}},
        {"{\"type\": 6, \"frames\": 1, \"value\": [0.25, 0.5, 0.75, 1]}", {0.25f, 0.5f, 0.75f, 1}},
        // Wrong forms stay zero.
        {"{\"type\": 3, \"frames\": 1, \"value\": 4}", {0, 0, 0, 0}},
        {"{\"type\": 6, \"frames\": 1, \"value\": [1, 2]}", {0, 0, 0, 0}},
        {"{\"type\": 5, \"frames\": 1, \"value\": \"4\"}", {0, 0, 0, 0}},
        {"{\"type\": 1, \"frames\": 1, \"value\": [1, \"2\", 3]}", {0, 0, 0, 0}},
        // Codes that store nothing.
        {"{\"type\": 0, \"frames\": 1, \"value\": 4}", {0, 0, 0, 0}},
        {"{\"type\": 7, \"frames\": 1, \"value\": [1, 2]}", {0, 0, 0, 0}},
        {"{\"type\": 8, \"frames\": 1, \"value\": 4}", {0, 0, 0, 0}},
        {"{\"type\": 11, \"frames\": 1, \"value\": 4}", {0, 0, 0, 0}},
        {"{\"type\": -3, \"frames\": 1, \"value\": 4}", {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        auto p = param(c.text);
        // A wrong form or a code that stores nothing still takes up one entry, unlike a parameter
        // without values. The assertion has to come first, as the loop reads entry 0.
        ASSERT_EQ(p->values().size(), 1u) << c.text;
        for (size_t i = 0; i < 4; ++i) {
            EXPECT_FLOAT_EQ(p->values()[0].floatAt(i), c.floats[i]) << c.text << " " << i;
        }
    }
    // The rows are picked by position here and below: 0, 2 and 4 are the three-part vector, the
    // two-part vector and the colour. New rows belong after them.
    auto v3 = param(cases[0].text);
    Vec3 vector;
    EXPECT_TRUE(Param::LoadParamValueForFrame(v3.get(), 0, &vector));
    EXPECT_EQ(vector, Vec3(1, 2, 3));
    auto v2 = param(cases[2].text);
    Vec2 point;
    EXPECT_TRUE(Param::LoadParamValueForFrame(v2.get(), 0, &point));
    EXPECT_EQ(point, Vec2(4, 5));
    auto colour = param(cases[4].text);
    Color c;
    EXPECT_TRUE(Param::LoadParamValueForFrame(colour.get(), 0, &c));
    EXPECT_EQ(c, Color(0.25f, 0.5f, 0.75f, 1));

    // Texts of at most 511 bytes, never cut inside a character.
    const std::string longText(510, 'a');
    // The 510 letters and the first two-byte character make 512 bytes. The limit of 511 falls
    // between that character's two bytes, so it is dropped whole and 510 bytes remain.
    auto text = param("{\"type\": 9, \"frames\": 1, \"value\": \"" + longText + "\xc3\xa9\xc3\xa9\"}");
    std::string out;
    EXPECT_TRUE(Param::LoadParamValueForFrame(text.get(), 0, &out));
    EXPECT_EQ(out, longText);
    auto id = param("{\"type\": 9, \"frames\": 1, \"value\": \"layer-7\"}");
    EXPECT_TRUE(Param::LoadParamValueForFrame(id.get(), 0, &out));
    EXPECT_EQ(out, "layer-7");
    // Frame 3 falls back to the only text, which the output already holds, so the read returns
    // false.
    EXPECT_FALSE(Param::LoadParamValueForFrame(id.get(), 3, &out));
}

TEST(GeneralEffectBaseTest, TheBlockAndLookUps) {
    EffectScene scene(32, 32);
    // Puts the list in a data file, which the block names by a string; other tests give the list
    // inline. The entries "Speed" and "Twice" share index 1 on purpose, to show which of them a
    // look-up finds.
    scene.writeData("params.json",
                    "[{\"name\": \"Speed\", \"param_index\": 1, \"type\": 5, \"frames\": 1, \"value\": 3},"
                    " {\"name\": \"Tint\", \"param_index\": 2, \"type\": 6, \"frames\": 1, \"value\": [1, 0, 0, 1]},"
                    " {\"name\": \"Twice\", \"param_index\": 1, \"type\": 5, \"frames\": 1, \"value\": 9}]");
    auto effect = loaded(scene,
                         "{\"name\": \"TEST_General\", \"define_version\": 2.5, \"original_size\": [1920, 1080],"
                         " \"data\": \"params.json\"}");
    EXPECT_FLOAT_EQ(effect->defineVersion(), 2.5f);
    EXPECT_EQ(effect->originalSize(), Vec2i(1920, 1080));
    EXPECT_EQ(effect->matchName(), "TEST_General");
    ASSERT_EQ(effect->params().size(), 3u);
    // True although each entry has a single frame, while the block below with three frames in one
    // entry gives false.
    EXPECT_TRUE(effect->hasAnimation());
    // Look-up goes by param_index and not by position, and the first entry with that index wins:
    // "Speed" is found and "Twice" is not.
    EXPECT_EQ(effect->paramForIndex(1), effect->params()[0]);
    EXPECT_EQ(effect->paramForIndex(3), nullptr);
    EXPECT_EQ(effect->paramForName("Tint"), effect->params()[1]);
    // Names are compared with case, so "tint" does not find "Tint".
    EXPECT_EQ(effect->paramForName("tint"), nullptr);
    EXPECT_EQ(effect->first, effect->params()[0]);
    EXPECT_EQ(effect->second, effect->params()[1]);

    // One parameter with a value per frame is no animation.
    auto single = loaded(scene, "{\"data\": [{\"param_index\": 1, \"type\": 5, \"frames\": 3, \"value\": [1, 2, 3]}]}");
    EXPECT_FALSE(single->hasAnimation());
    // A parameter that the block lacks is bound as null, so an effect has to check the pointer or
    // pass it to a read that accepts null.
    EXPECT_EQ(single->second, nullptr);
    // The block's name wins; without one the registered name.
    EXPECT_EQ(loaded(scene, "{\"name\": \"Other\"}")->matchName(), "Other");
    EXPECT_EQ(TestGeneralEffect(scene.layer()).matchName(), "TEST_General");
    // Short sizes and unreadable data leave the defaults.
    for (const char* block : {"{\"original_size\": [5]}", "{\"original_size\": [5, \"x\"]}",
                              "{\"data\": \"missing.json\"}", "{\"data\": 5}"}) {
        auto e = loaded(scene, block);
        EXPECT_EQ(e->originalSize(), Vec2i(0, 0)) << block;
        EXPECT_TRUE(e->params().empty()) << block;
    }
}

// Clones an effect and then the clone, for a full block and for one without a name, version or
// size. Both copies are compared with the source, so a field dropped by either step shows up.
TEST(GeneralEffectBaseTest, CopiesKeepTheBlockAndCloneAgain) {
    EffectScene scene(32, 32);
    RenderLayer* target = new RenderLayer(scene.manager(), RenderLayer::kLayerTypeAudioVisual, false);
    scene.manager()->addLayer(target, false, GroupLayers);
    for (const char* block :
         {"{\"name\": \"TEST_General\", \"define_version\": 3, \"original_size\": [640, 360],"
          " \"data\": [{\"name\": \"A\", \"param_index\": 1, \"type\": 5, \"frames\": 2, \"start_frame\": 4,"
          " \"value\": [1, 2]}, {\"param_index\": 2, \"type\": 9, \"frames\": 1, \"value\": \"id\"}]}",
          "{\"data\": [{\"param_index\": 2, \"type\": 6, \"frames\": 1, \"value\": [0, 1, 0, 1]}]}"}) {
        SCOPED_TRACE(block);
        std::unique_ptr<TestGeneralEffect> effect = loaded(scene, block);
        auto* source = dynamic_cast<TestGeneralEffect*>(effect.get());
        ASSERT_NE(source, nullptr);
        // The clone comes back as a raw pointer that the caller has to delete, so it goes straight
        // into a unique_ptr.
        std::unique_ptr<RenderEffect> copy(RenderEffectManager::cloneEffect(source, target));
        ASSERT_NE(copy, nullptr);
        // Copied from the first copy and not from the source, so whatever the first step lost
        // would be missing here too.
        std::unique_ptr<RenderEffect> copyOfCopy(RenderEffectManager::cloneEffect(copy.get(), scene.layer()));
        ASSERT_NE(copyOfCopy, nullptr);
        for (RenderEffect* e : {copy.get(), copyOfCopy.get()}) {
            auto* c = dynamic_cast<TestGeneralEffect*>(e);
            ASSERT_NE(c, nullptr);
            EXPECT_EQ(c->matchName(), source->matchName());
            EXPECT_EQ(c->defineVersion(), source->defineVersion());
            EXPECT_EQ(c->originalSize(), source->originalSize());
            ASSERT_EQ(c->params().size(), source->params().size());
            for (size_t i = 0; i < c->params().size(); ++i) {
                // The parameters must be separate objects with equal contents; a copy that shared
                // them would depend on the life of its source.
                EXPECT_NE(c->params()[i], source->params()[i]);
                EXPECT_EQ(c->params()[i]->name(), source->params()[i]->name());
                EXPECT_EQ(c->params()[i]->startFrame(), source->params()[i]->startFrame());
                EXPECT_EQ(c->params()[i]->values().size(), source->params()[i]->values().size());
            }
            // Bound again on the copy's own list.
            EXPECT_EQ(c->first, c->paramForIndex(1));
            // The copy constructor of TestGeneralEffect calls loadParams itself, because a virtual
            // call inside the base constructor would not reach the derived override. Without it
            // the pointers would not be bound to the copy's own list.
            EXPECT_EQ(c->second, c->paramForIndex(2));
            // Both blocks hold parameter 2, so it has to be bound. The second block has no
            // parameter 1, which is why first gets no such check.
            EXPECT_NE(c->second, nullptr);
        }
        // The parent is the layer handed to the clone call, not the one the source belongs to.
        EXPECT_EQ(copy->parent(), target);
        EXPECT_EQ(copyOfCopy->parent(), scene.layer());
    }
}

TEST(GeneralEffectBaseTest, LayersNamedByParameters) {
    EffectScene scene(32, 32, 100, 25, 100);
    RenderLayer* shown = new RenderLayer(scene.manager(), RenderLayer::kLayerTypeAudioVisual, false);
    scene.manager()->addLayer(shown, false, GroupLayers);
    rapidjson::Document doc = EffectScene::parse("{\"uuid\": \"shown\", \"range\": [10, 20]}");
    shown->loadFromJson(doc, scene.config());
    ASSERT_EQ(shown->layerID(), "shown");
    TestGeneralEffect effect(scene.layer());
    // The range [10, 20] is a start and a length, so the layer is found from frame 10 up to and
    // including 29. Frame 29 would fail if 20 were the end, and frame 30 is the first one past it.
    EXPECT_EQ(effect.getLayerFromParam("shown", scene.time(12)), shown);
    EXPECT_EQ(effect.getLayerFromParam("shown", scene.time(5)), nullptr);
    EXPECT_EQ(effect.getLayerFromParam("shown", scene.time(29)), shown);
    EXPECT_EQ(effect.getLayerFromParam("shown", scene.time(30)), nullptr);
    EXPECT_EQ(effect.getLayerFromParam("", scene.time(12)), nullptr);
    EXPECT_EQ(effect.getLayerFromParam("nobody", scene.time(12)), nullptr);
    // An effect without a layer has no way to reach the other layers, so the look-up has to return
    // null instead of following the null pointer.
    TestGeneralEffect orphan(nullptr);
    EXPECT_EQ(orphan.getLayerFromParam("shown", scene.time(12)), nullptr);
}

TEST(GeneralEffectBaseTest, MalformedListsLoadWithOneWarningEach) {
    EffectScene scene(32, 32);
    scene.writeData("object.json", "{\"param_index\": 1}");
    scene.writeData("broken.json", "[{\"param_index\": 1,");
    scene.writeData("mixed.json", "[1, null, {\"param_index\": 1, \"type\": 5, \"frames\": 1, \"value\": 2}]");
    // Each block goes wrong in its own way, from entries that are not objects to a file that
    // breaks off. Rows 4, 6 and 9 are used again by position below, so a new row belongs at the
    // end.
    const char* blocks[] = {
        "{\"data\": [1, \"x\", [], null, {\"param_index\": 2}]}",
        "{\"data\": {\"param_index\": 1}}",
        "{\"data\": \"object.json\"}",
        "{\"data\": \"broken.json\"}",
        "{\"data\": \"mixed.json\"}",
        "{\"data\": \"../../etc/passwd\"}",
        "{\"data\": [{\"param_index\": 1, \"start_frame\": -5, \"type\": 5, \"frames\": 2, \"value\": [1, 2]}]}",
        "{\"data\": [{\"param_index\": \"one\", \"type\": [5], \"name\": 7, \"frames\": \"2\", \"value\": 1}]}",
        "{\"data\": [{\"param_index\": 1, \"type\": 3, \"frames\": 3, \"value\": 4}]}",
        "{\"data\": [{\"param_index\": 1, \"type\": 3, \"frames\": 2, \"value\": [[1, 2], 3, \"x\"]}]}",
        "{\"define_version\": \"2\", \"original_size\": 4, \"name\": 9}",
        "[1, 2]",
        // Parameter 2 is missing: noted in the same warning.
        "{\"data\": [{\"param_index\": 1, \"type\": 5, \"frames\": 1, \"value\": 1}]}",
    };
    for (const char* block : blocks) {
        SCOPED_TRACE(block);
        auto effect = loaded(scene, block);
        for (const GeneralEffectParam1* p : effect->params()) {
            float value = 0;
            // The result is not checked: the read only has to come back, also for parameters with
            // no values or with values of the wrong form.
            Param::LoadParamValueForFrame(p, 3, &value);
            EXPECT_TRUE(p->startFrame() == 0 || p->startFrame() == 4);
        }
        // One warning covers a whole load however much is wrong with it: the first block has four
        // entries that are not objects and also lacks parameter 1.
        const std::vector<std::string> warnings = warningsOf([&] { loaded(scene, block); });
        EXPECT_EQ(warnings.size(), 1u) << ::testing::PrintToString(warnings);
    }
    auto negative = loaded(scene, blocks[6]);
    ASSERT_EQ(negative->params().size(), 1u);
    // A negative start is held at 0, so frame 0 reads the first value.
    EXPECT_EQ(negative->params()[0]->startFrame(), 0u);
    auto mixed = loaded(scene, blocks[4]);
    // The number and the null are skipped and the valid object after them is kept, so one bad
    // entry does not cost the rest of the list.
    EXPECT_EQ(mixed->params().size(), 1u);
    auto wrong = loaded(scene, blocks[9]);
    ASSERT_EQ(wrong->params().size(), 1u);
    // Unlike a bad entry in the list, a bad element among the values keeps its place as a zero, so
    // later values stay on their frames. All three elements are stored although "frames" says 2.
    ASSERT_EQ(wrong->params()[0]->values().size(), 3u);
    EXPECT_EQ(wrong->params()[0]->values()[1].vec2(), Vec2(0, 0));
    // A complete block logs nothing.
    EXPECT_TRUE(warningsOf([&] {
                    // Both parameters that TestGeneralEffect binds have to be there for silence;
                    // with parameter 1 alone the load warns, as in the last row above.
                    loaded(scene,
                           "{\"data\": [{\"param_index\": 1, \"type\": 5, \"frames\": 1, \"value\": 1},"
                           " {\"param_index\": 2, \"type\": 6, \"frames\": 1, \"value\": [1, 1, 1, 1]}]}");
                }).empty());
}
