/*
 * Checks the layer style registry and how layers use it. The fixture puts TestStyle functions
 * under three style names, so the real loading, cloning and ordering code runs on simple objects
 * that record what they were given. Loading goes from a JSON array through a lookup by name to at
 * most one style per kind, sorted by ascending kind. The first tests call RenderLayerStyleManager
 * directly, and the last two go through RenderAVLayer's loading and copying.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <rapidjson/document.h>

#include "CompositionScene.h"
#include "Composition/RenderLayerStyle.h"
#include "Composition/RenderLayerStyleManager.h"
#include "support/TestUtil.h"

using namespace Orvanta::Core;
using CompositionTest::Scene;

namespace {

using CompositionTest::parse;

// A style of the tests: its kind and name, a setting read from "value" and
// per-frame records from "data".
class TestStyle : public RenderLayerStyle {
public:
    // The kind goes to the base, which the loaded styles are sorted by, and the name stays here as
    // the key that cloning looks up.
    TestStyle(RenderAVLayer* layer, uint32_t kind, std::string name)
        : RenderLayerStyle(layer, kind), mName(std::move(name)) {}
    // Written by hand so that loads starts at 0 in a copy. A new field has to be added to this
    // list, or copies will silently get its default.
    TestStyle(const TestStyle& other)
        : RenderLayerStyle(other), value(other.value), records(other.records), mName(other.mName) {}

    std::string matchName() const override { return mName; }
    // The call is counted before the type check, so a load from something that is not an object
    // counts too. Records are appended, not replaced: loading [1, 2] twice leaves four of them.
    void loadFromJson(const rapidjson::Value& json, Config*) override {
        ++loads;
        if (!json.IsObject()) {
            return;
        }
        auto v = json.FindMember("value");
        // A value that is not an integer, such as 1.5 or a string, leaves the previous setting in
        // place.
        if (v != json.MemberEnd() && v->value.IsInt()) {
            value = v->value.GetInt();
        }
        auto data = json.FindMember("data");
        if (data != json.MemberEnd() && data->value.IsArray()) {
            for (const rapidjson::Value& r : data->value.GetArray()) {
                // An element that is not a number becomes 0 instead of being dropped, so the later
                // records keep their index.
                records.push_back(r.IsNumber() ? r.GetFloat() : 0.0f);
            }
        }
    }

    int value = 0;
    // Lets a test prove that each style was loaded once, from its own element.
    int loads = 0;
    std::vector<float> records;

private:
    std::string mName;
};

// The kind is a template argument because the registered functions receive only a layer or a style
// and have no other way to know it. Using a kind without a name() specialization below fails to
// link.
template <uint32_t Kind>
struct TestStyleFunctions {
    static const char* name();
    static RenderLayerStyle* create(RenderAVLayer* layer) { return new TestStyle(layer, Kind, name()); }
    // The cast relies on the entry being used only for TestStyle objects, since cloning picks the
    // function by name alone.
    static RenderLayerStyle* clone(RenderLayerStyle* style, RenderAVLayer* layer) {
        TestStyle* copy = new TestStyle(*static_cast<TestStyle*>(style));
        // The copy constructor has taken over the source's parent, so the new layer must be set
        // here; otherwise the copy would still point to the old one.
        copy->RenderPass::setParent(layer);
        return copy;
    }
};
// The specializations have to come before the fixture, whose use of the functions would otherwise
// instantiate the general template first.
template <>
const char* TestStyleFunctions<2>::name() {
    return "solidFill/enabled";
}
template <>
const char* TestStyleFunctions<8>::name() {
    return "dropShadow/enabled";
}
template <>
const char* TestStyleFunctions<9>::name() {
    return "frameFX/enabled";
}

// Registers the test styles under the three style names and puts back what
// was registered before.
class LayerStyleRegistryTest : public ::testing::Test {
protected:
    // The old entries are saved before the test styles go in. In the other order the fixture would
    // save its own functions and TearDown would leave them registered.
    void SetUp() override {
        for (const char* name :
             {"solidFill/enabled", "dropShadow/enabled", "frameFX/enabled", "TEST/style"}) {
            Saved s;
            s.name = name;
            // These are references to the live maps, not copies, so a lookup with [] can change
            // the registry.
            auto& create = RenderLayerStyleManager::constructors();
            auto& clone = RenderLayerStyleManager::copyConstructors();
            // The name is counted first because [] on an absent name would insert a null entry,
            // and the registry would no longer look the way it did.
            s.hadCreate = create.count(name) != 0;
            s.hadClone = clone.count(name) != 0;
            s.create = s.hadCreate ? create[name] : nullptr;
            s.clone = s.hadClone ? clone[name] : nullptr;
            mSaved.push_back(s);
        }
        // The kinds are registered as 9, 8, 2, and the names sort as 8, 9, 2. An ascending result
        // in the tests therefore cannot come from either order by accident.
        RenderLayerStyleManager::registerLayerStyle("frameFX/enabled", &TestStyleFunctions<9>::create,
                                                    &TestStyleFunctions<9>::clone);
        RenderLayerStyleManager::registerLayerStyle("dropShadow/enabled", &TestStyleFunctions<8>::create,
                                                    &TestStyleFunctions<8>::clone);
        RenderLayerStyleManager::registerLayerStyle("solidFill/enabled", &TestStyleFunctions<2>::create,
                                                    &TestStyleFunctions<2>::clone);
    }
    // Puts each saved name back on its own map, also "TEST/style", which only some of the tests
    // register.
    void TearDown() override {
        auto& create = RenderLayerStyleManager::constructors();
        auto& clone = RenderLayerStyleManager::copyConstructors();
        for (const Saved& s : mSaved) {
            if (s.hadCreate) {
                create[s.name] = s.create;
            } else {
                // A name that was absent is erased, not set to null, since a null entry would
                // still count as registered.
                create.erase(s.name);
            }
            if (s.hadClone) {
                clone[s.name] = s.clone;
            } else {
                clone.erase(s.name);
            }
        }
    }

    // The flags are kept apart from the pointers because a name can be registered with a null
    // function, so null alone does not mean that the name was absent.
    struct Saved {
        std::string name;
        bool hadCreate;
        bool hadClone;
        RenderLayerStyleManager::CreateFunc create;
        RenderLayerStyleManager::CloneFunc clone;
    };
    std::vector<Saved> mSaved;
};

// Takes ownership of the raw pointers the manager returns. The parsed document is destroyed on
// return, so a style must copy what it needs out of the JSON while loading, as TestStyle does.
std::vector<std::unique_ptr<RenderLayerStyle>> loadStyles(const std::string& text, RenderAVLayer* layer,
                                                          Config* config) {
    rapidjson::Document doc = parse(text);
    std::vector<std::unique_ptr<RenderLayerStyle>> out;
    for (RenderLayerStyle* s : RenderLayerStyleManager::loadLayerStyles(doc, layer, config)) {
        out.emplace_back(s);
    }
    return out;
}

}  // namespace

TEST_F(LayerStyleRegistryTest, CreatesByExactName) {
    Scene scene;
    RenderAVLayer* layer = scene.addAVLayer();
    struct Case {
        const char* name;
        uint32_t kind;
    };
    for (const Case& c :
         {Case{"dropShadow/enabled", 8}, Case{"frameFX/enabled", 9}, Case{"solidFill/enabled", 2}}) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<RenderLayerStyle> style(RenderLayerStyleManager::createLayerStyle(c.name, layer));
        ASSERT_NE(style, nullptr);
        EXPECT_EQ(style->styleKind(), c.kind);
        EXPECT_EQ(style->matchName(), c.name);
        EXPECT_EQ(style->parent(), layer);
        // No destination of its own; the layer's size.
        EXPECT_FALSE(style->useNewDestination());
        EXPECT_EQ(style->width(false), layer->width(false));
        // Both textures have id 0 until setLayerTexture is called.
        EXPECT_EQ(style->layerTexture().id, 0u);
        EXPECT_EQ(style->previousTexture().id, 0u);
    }
    // The names differ from the registered ones in case, in a trailing space or in a cut-off
    // ending; the last two are the empty name and one that has not been registered yet.
    for (const char* name : {"DropShadow/enabled", "dropshadow/enabled", "dropShadow/enabled ", "dropShadow",
                             "", "TEST/style"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(RenderLayerStyleManager::createLayerStyle(name, layer), nullptr);
    }
    // A name registered with no function creates nothing.
    RenderLayerStyleManager::registerLayerStyle("TEST/style", nullptr, nullptr);
    // The entry now exists but holds null, so creation has to check the function as well as the
    // name before calling it.
    EXPECT_EQ(RenderLayerStyleManager::createLayerStyle("TEST/style", layer), nullptr);
}

TEST_F(LayerStyleRegistryTest, ALaterRegistrationReplacesBothFunctions) {
    Scene scene;
    RenderAVLayer* layer = scene.addAVLayer();
    RenderLayerStyleManager::registerLayerStyle("TEST/style", &TestStyleFunctions<9>::create,
                                                &TestStyleFunctions<9>::clone);
    RenderLayerStyleManager::registerLayerStyle("TEST/style", &TestStyleFunctions<2>::create,
                                                &TestStyleFunctions<2>::clone);
    EXPECT_EQ(RenderLayerStyleManager::constructors().at("TEST/style"), &TestStyleFunctions<2>::create);
    EXPECT_EQ(RenderLayerStyleManager::copyConstructors().at("TEST/style"), &TestStyleFunctions<2>::clone);
    std::unique_ptr<RenderLayerStyle> style(RenderLayerStyleManager::createLayerStyle("TEST/style", layer));
    ASSERT_NE(style, nullptr);
    // The kind tells the two registrations apart: 9 would mean that the first create function was
    // still in use.
    EXPECT_EQ(style->styleKind(), 2u);
}

TEST_F(LayerStyleRegistryTest, ClonesByTheStylesMatchName) {
    Scene scene;
    RenderAVLayer* layer = scene.addAVLayer();
    RenderAVLayer* other = scene.addAVLayer();
    std::unique_ptr<RenderLayerStyle> stroke(
        RenderLayerStyleManager::createLayerStyle("frameFX/enabled", layer));
    ASSERT_NE(stroke, nullptr);
    auto* source = static_cast<TestStyle*>(stroke.get());
    // The settings are loaded first so that the copy has something other than defaults to show.
    source->loadFromJson(parse("{\"value\": 7, \"data\": [1.5, 2.5]}"), scene.config());
    GLTexture picture, below;
    picture.id = 11;
    below.id = 12;
    // Only the lower texture is flipped, so a copy that swaps the two or drops the flag is
    // noticed.
    below.flip = true;
    stroke->setLayerTexture(picture, below);
    EXPECT_EQ(stroke->layerTexture().id, 11u);
    EXPECT_TRUE(stroke->previousTexture().flip);

    std::unique_ptr<RenderLayerStyle> copy(RenderLayerStyleManager::cloneLayerStyle(stroke.get(), other));
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy.get(), stroke.get());
    EXPECT_EQ(copy->styleKind(), 9u);
    EXPECT_EQ(copy->matchName(), "frameFX/enabled");
    EXPECT_EQ(copy->parent(), other);
    // Setting the parent on the copy must leave the source with its own layer.
    EXPECT_EQ(stroke->parent(), layer);
    auto* c = static_cast<TestStyle*>(copy.get());
    EXPECT_EQ(c->value, 7);
    EXPECT_EQ(c->records, (std::vector<float>{1.5f, 2.5f}));
    // The base copies both textures.
    EXPECT_EQ(copy->layerTexture().id, 11u);
    EXPECT_EQ(copy->previousTexture().id, 12u);
    EXPECT_TRUE(copy->previousTexture().flip);

    // A style whose name is not registered is not cloned.
    TestStyle stray(layer, 9, "frameFX/Enabled");
    // The stray style has the same kind as the registered stroke, but its name has a capital E.
    // Null here shows that the lookup uses the exact name and never the kind.
    EXPECT_EQ(RenderLayerStyleManager::cloneLayerStyle(&stray, other), nullptr);
    EXPECT_EQ(RenderLayerStyleManager::cloneLayerStyle(nullptr, other), nullptr);
}

TEST_F(LayerStyleRegistryTest, LoadedStylesAreOnePerKindInAscendingKind) {
    Scene scene;
    RenderAVLayer* layer = scene.addAVLayer();
    struct Case {
        const char* json;
        std::vector<uint32_t> kinds;
        std::vector<int> values;
    };
    // Each case gives the expected kinds and, at the same index, the values that show which
    // element was kept. In the third one the second dropShadow has no value and would load as 0,
    // so the expected 4 proves that the first one stayed.
    const std::vector<Case> cases = {
        {"[{\"name\": \"frameFX/enabled\", \"value\": 1}, {\"name\": \"solidFill/enabled\", \"value\": 2},"
         " {\"name\": \"dropShadow/enabled\", \"value\": 3}]",
         {2, 8, 9},
         {2, 3, 1}},
        // The first of a kind stays.
        {"[{\"name\": \"frameFX/enabled\", \"value\": 1}, {\"name\": \"frameFX/enabled\", \"value\": 2}]",
         {9},
         {1}},
        {"[{\"name\": \"dropShadow/enabled\", \"value\": 4}, {\"name\": \"Nope\"}, {\"value\": 5}, 17,"
         " {\"name\": 3}, {\"name\": \"solidFill/enabled\", \"value\": 6}, {\"name\": "
         "\"dropShadow/enabled\"}]",
         {2, 8},
         {6, 4}},
        {"[]", {}, {}},
        {"{\"name\": \"frameFX/enabled\"}", {}, {}},
        {"\"frameFX/enabled\"", {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        auto styles = loadStyles(c.json, layer, scene.config());
        // This has to stop the test on a mismatch, because the loop below indexes the expected
        // lists by the number of styles.
        ASSERT_EQ(styles.size(), c.kinds.size());
        for (size_t i = 0; i < styles.size(); ++i) {
            EXPECT_EQ(styles[i]->styleKind(), c.kinds[i]);
            auto* s = static_cast<TestStyle*>(styles[i].get());
            EXPECT_EQ(s->value, c.values[i]);
            // Each style read its own element once.
            EXPECT_EQ(s->loads, 1);
            EXPECT_EQ(s->parent(), layer);
        }
    }
}

TEST_F(LayerStyleRegistryTest, UnknownNamesAreLogged) {
    Scene scene;
    RenderAVLayer* layer = scene.addAVLayer();
    // The child's output is captured for the checks on the log, while its exit code reports
    // whether exactly one style was loaded.
    auto result = TestUtil::runInChild([&] {
        auto styles = loadStyles(
            "[{\"name\": \"Nope/enabled\"}, {\"value\": 1}, {\"name\": \"frameFX/enabled\"}, {\"name\": "
            "\"frameFX/enabled\"}]",
            layer, scene.config());
        // Without the flush, log text still in the buffer might not reach the captured output.
        fflush(stdout);
        return styles.size() == 1 ? 0 : 1;
    });
    ASSERT_TRUE(result.exited);
    EXPECT_EQ(result.exitCode, 0);
    // Checks the full text once, with the name; the loop below only counts lines by the fixed part
    // of the message.
    EXPECT_NE(result.out.find("Can not find layer style named Nope/enabled"), std::string::npos)
        << result.out;
    // A missing name is logged empty; a second style of a kind is not logged.
    const auto lines = TestUtil::splitLines(result.out);
    const std::string message = "Can not find layer style named";
    int unknown = 0;
    int empty = 0;
    for (const std::string& line : lines) {
        size_t at = line.find(message);
        if (at == std::string::npos) {
            continue;
        }
        ++unknown;
        // Only blanks after the message mean that an empty name was logged. "Nope/enabled" gives a
        // hit at its N and adds 0, while the element without a name reaches the end of the line
        // and adds 1.
        empty += line.find_first_not_of(' ', at + message.size()) == std::string::npos ? 1 : 0;
    }
    // Four elements give two messages: the known name loads quietly and its duplicate is dropped
    // without one.
    EXPECT_EQ(unknown, 2) << result.out;
    EXPECT_EQ(empty, 1) << result.out;
}

// Needs no fixture, because the style is built and copied directly without going through the
// registry.
TEST(LayerStyleTest, TheBaseCopiesPassSettingsKindAndTextures) {
    Scene scene(640, 360);
    RenderAVLayer* layer = scene.addAVLayer();
    TestStyle style(layer, 8, "dropShadow/enabled");
    // Only the width is set, so the copy must show 100 for it and still take the height of 360
    // from the layer.
    style.setWidth(100);
    GLTexture picture, below;
    picture.id = 3;
    picture.flip = true;
    below.id = 4;
    style.setLayerTexture(picture, below);
    TestStyle copy(style);
    EXPECT_EQ(copy.parent(), layer);
    EXPECT_EQ(copy.width(false), 100);
    EXPECT_EQ(copy.height(false), 360);
    EXPECT_FALSE(copy.useNewDestination());
    EXPECT_EQ(copy.styleKind(), 8u);
    EXPECT_EQ(copy.layerTexture().id, 3u);
    EXPECT_TRUE(copy.layerTexture().flip);
    EXPECT_EQ(copy.previousTexture().id, 4u);
    // The output texture has id 0 although both input textures are set: those are kept apart from
    // the pass's own result.
    EXPECT_EQ(copy.getOutputTexture().id, 0u);
    // The kinds order the styles of a layer.
    EXPECT_LT(RenderLayerStyle::kKindColorOverlay, RenderLayerStyle::kKindDropShadow);
    EXPECT_LT(RenderLayerStyle::kKindDropShadow, RenderLayerStyle::kKindStroke);
}

// Repeats the ordering and duplicate rules through RenderAVLayer::loadFromJson, which reads the
// array from the "layerStyles" key. A single object under that key is not treated as a list of
// one.
TEST_F(LayerStyleRegistryTest, TheLayerReadsOneStylePerKindInAscendingKind) {
    Scene scene;
    struct Case {
        const char* json;
        std::vector<uint32_t> kinds;
        std::vector<int> values;
    };
    const std::vector<Case> cases = {
        {R"({"layerStyles": [{"name": "frameFX/enabled", "value": 1}, {"name": "solidFill/enabled", "value": 2},
                             {"name": "dropShadow/enabled", "value": 3}]})",
         {2, 8, 9},
         {2, 3, 1}},
        {R"({"layerStyles": [{"name": "frameFX/enabled", "value": 1}, {"name": "frameFX/enabled", "value": 2}]})",
         {9},
         {1}},
        {R"({"layerStyles": [{"name": "Nope"}, {"value": 5}, {"name": "dropShadow/enabled", "value": 4}]})",
         {8},
         {4}},
        {R"({"layerStyles": {"name": "frameFX/enabled"}})", {}, {}},
        {R"({"layerStyles": []})", {}, {}},
        // Not an object: nothing is read.
        {R"([{"layerStyles": [{"name": "frameFX/enabled"}]}])", {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        // Each case gets a fresh layer, so the styles of the previous case cannot add to the
        // count.
        RenderAVLayer* layer = scene.addAVLayer();
        rapidjson::Document doc = parse(c.json);
        layer->loadFromJson(doc, scene.config());
        ASSERT_EQ(layer->numberLayerStyle(), c.kinds.size());
        for (size_t i = 0; i < c.kinds.size(); ++i) {
            // The layer owns its styles, so they are used here as plain pointers and not deleted.
            RenderLayerStyle* style = layer->layerStyles()[i];
            EXPECT_EQ(style->styleKind(), c.kinds[i]);
            EXPECT_EQ(static_cast<TestStyle*>(style)->value, c.values[i]);
            EXPECT_EQ(style->parent(), layer);
        }
        // Styles break a run of 3D layers.
        EXPECT_EQ(layer->break3DDepthTest(), !c.kinds.empty());
    }
}

TEST_F(LayerStyleRegistryTest, ACopiedLayerClonesItsStyles) {
    Scene scene;
    RenderAVLayer* layer = scene.addAVLayer();
    // The elements are in descending kind, so after loading index 0 is the solid fill with value 2
    // and index 1 the stroke with value 9 and two records.
    rapidjson::Document doc = parse(
        R"({"layerStyles": [{"name": "frameFX/enabled", "value": 9, "data": [1, 2]},
                            {"name": "solidFill/enabled", "value": 2}]})");
    layer->loadFromJson(doc, scene.config());
    ASSERT_EQ(layer->numberLayerStyle(), 2u);
    for (bool sharing : {false, true}) {
        SCOPED_TRACE(sharing);
        // The two constructors differ only in taking a pointer or a reference. Both must clone the
        // styles, since two layers holding the same style objects would each treat them as their
        // own.
        std::unique_ptr<RenderAVLayer> copy(sharing ? new RenderAVLayer(layer) : new RenderAVLayer(*layer));
        ASSERT_EQ(copy->numberLayerStyle(), 2u);
        for (size_t i = 0; i < 2; ++i) {
            auto* original = static_cast<TestStyle*>(layer->layerStyles()[i]);
            auto* cloned = static_cast<TestStyle*>(copy->layerStyles()[i]);
            EXPECT_NE(cloned, original);
            EXPECT_EQ(cloned->styleKind(), original->styleKind());
            EXPECT_EQ(cloned->value, original->value);
            EXPECT_EQ(cloned->records, original->records);
            // The clone has to name the new layer as its parent, as its size would otherwise be
            // taken from the original.
            EXPECT_EQ(cloned->parent(), copy.get());
        }
    }
}
