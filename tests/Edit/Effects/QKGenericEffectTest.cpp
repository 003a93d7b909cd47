// Generic effects on a track on llvmpipe: the attribute tables and how they
// reach the engine effects, the JSON form, pictures against CPU references
// of the engine formulas, the chain through the effect composition, and the
// manager's list.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include <rapidjson/document.h>

#include "Composition/RenderComp.h"
#include "Edit/Effects/QKGenericEffectImpl.h"
#include "Edit/Effects/QKGenericEffectManager.h"
#include "Effects/Key/ChromaKeyEffect.h"
#include "Effects/Face/FaceTouch.h"
#include "Effects/Blur/FastBlur.h"
#include "Effects/Blur/GaussianBlurEffect.h"
#include "Effects/Common/KeyReference.h"
#include "Effects/Color/MultiColorAdjustEffect.h"
#include "Effects/Key/MultipleColorKeyEffect.h"
#include "Effects/Key/TrackMatteEffect.h"
#include "GL/Driver.h"
#include "GL/GLBase.h"
#include "Manager/RenderManager.h"
#include "Media/AVSource.h"
#include "Edit/PackageEffectFixtures.h"
#include "QKDNTrackGroup.h"
#include "support/ImageUtil.h"

using namespace QKEdit;
using namespace Orvanta::Core;
using namespace EditFixtures;

namespace {

// Opaque blue for the tracks that groupedTrack and addTrack make here. run feeds its own picture
// to the chain, so this colour matters in the edit's own draws and not in what run returns.
constexpr Rgba kBlue = {0, 0, 255, 255};

// A picture of kSize x kSize whose pixel (x, y) is f(x, y).
template <class F>
std::vector<uint8_t> picture(int size, F f) {
    // Four bytes per pixel. The size is widened to size_t before the multiplication, so the
    // product is not computed in int.
    std::vector<uint8_t> pixels(static_cast<size_t>(size) * size * 4);
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            const Rgba c = f(x, y);
            // Rows are packed without padding, so pixel (x, y) starts at byte (y * size + x) * 4.
            // With size 4, pixel (2, 1) starts at byte 24. The order of the four bytes is the
            // order of the Rgba.
            std::copy(c.begin(), c.end(), pixels.begin() + (static_cast<size_t>(y) * size + x) * 4);
        }
    }
    return pixels;
}

// Lets the effect write itself through a writer of its own. The text is copied into the returned
// string, because GetString points into the local buffer, which is gone when the function returns.
std::string jsonOf(QKGenericEffectImpl* effect) {
    rapidjson::StringBuffer buffer;
    QKJsonWriter writer(buffer);
    effect->toJson(writer);
    return buffer.GetString();
}

// A track whose average speed a test sets directly through mSpeed, without giving it media or a
// speed curve. The value can be changed after the track has joined the edit.
class SpeedTrack : public TestRenderTrack {
public:
    using TestRenderTrack::TestRenderTrack;
    double averageSpeed() override { return mSpeed; }
    double mSpeed = 1;
};

// Fixture for tests that work on the effect chain itself. track gives a track that the edit has
// already drawn, add puts a typed effect on it, and run drives the track's generic effect manager
// by hand with a picture of the test's choosing. Effects added in one test accumulate on that
// track, so run shows the result of the whole chain and not of the last effect alone.
class QKGenericEffectTest : public PackageEffectTest {
protected:
    // A grouped track, drawn once so that it sits in the edit's node.
    TestRenderTrack* track() {
        TestRenderTrack* t = groupedTrack(kBlue);
        mEdit->draw();
        return t;
    }
    template <class Kind>
    Kind* add(TestRenderTrack* t, QKDNGenericEffectType type, double duration = 10, int index = -1) {
        // Starts as a failure value, so the check for 0 also proves that the call wrote the code.
        // The cast gives null when the effect is not of the class Kind, which is why callers
        // assert on the result before relying on it.
        QKDN_ERROR_CODE error = -1;
        auto* effect = dynamic_cast<Kind*>(t->addGenericEffect(type, duration, index, &error));
        EXPECT_EQ(error, 0);
        return effect;
    }
    // The chain's output for an input picture at track-local time at.
    std::vector<uint8_t> run(TestRenderTrack* t, std::vector<uint8_t> pixels, double at = 0.5) {
        // An input texture owned by this function and marked as not flipped. The source has to be
        // set before draw, and the output is asked for after it.
        const GLTexture input{CreateTexture(kSize, kSize, true, pixels.data()), false};
        QKGenericEffectManager* manager = t->genericEffectManager();
        manager->setSourceTexture(input);
        manager->draw(TimeUnit(at, 30.0));
        // The pixels are read back before the input is deleted. When no effect is visible, the
        // manager hands the source texture itself on as its output, so deleting first would leave
        // nothing to read.
        std::vector<uint8_t> out = TestUtil::readTextureRGBA(manager->getOutputTexture().id, kSize, kSize);
        GLuint name = input.id;
        Driver::GL()->glDeleteTextures(1, &name);
        return out;
    }
};

template <class Core>
Core* coreOf(QKGenericEffectImpl* effect) {
    // Null when the engine effect behind the wrapper is not a Core. The tests use it to look past
    // the attribute table at what really arrived in the engine.
    return dynamic_cast<Core*>(effect->internalEffect());
}

}  // namespace

// An attribute lives in two places: the table keeps the value as it was given, and the engine
// effect gets a converted one. The thresholds are multiplied by 1000 on the way, so the default
// similarity of 0.15 must arrive as 150, and the spill of 0.3 as 300.
TEST_F(QKGenericEffectTest, ChromaKeyDefaultsAndTheThousandFactor) {
    TestRenderTrack* t = track();
    auto* key = add<QKChromaKeyEffect>(t, QKDNGenericEffectChromaKey);
    ASSERT_NE(key, nullptr);
    EXPECT_EQ(key->type(), QKDNEffectTypeGeneric);
    EXPECT_EQ(key->genericEffectType(), QKDNGenericEffectChromaKey);
    EXPECT_EQ(key->package(), nullptr);
    QKDNVariant v;
    ASSERT_TRUE(key->attribute("color", v));
    ASSERT_TRUE(v.isColor());
    // The default key colour is opaque green.
    EXPECT_EQ(v.getColor().r, 0);
    EXPECT_EQ(v.getColor().g, 1);
    EXPECT_EQ(v.getColor().a, 1);
    const std::vector<std::pair<std::string, double>> doubles = {
        {"similarity", 0.15}, {"smoothness", 0.07}, {"spill_reduce", 0.3}};
    for (const auto& d : doubles) {
        ASSERT_TRUE(key->attribute(d.first, v)) << d.first;
        EXPECT_TRUE(v.isDouble()) << d.first;
        EXPECT_DOUBLE_EQ(v.getDouble(), d.second) << d.first;
    }
    for (const char* name : {"edge_thin", "edge_feather"}) {
        ASSERT_TRUE(key->attribute(name, v));
        EXPECT_TRUE(v.isInt());
        EXPECT_EQ(v.getInt(), 0);
    }
    EXPECT_EQ(key->getAttributes().size(), 6u);
    auto* core = coreOf<ChromaKeyEffect>(key);
    ASSERT_NE(core, nullptr);
    EXPECT_FALSE(core->useNewDestination());
    // Compared with a tolerance because a decimal such as 0.15 is not exact in binary, so the
    // scaled value may miss 150 by a rounding error.
    EXPECT_NEAR(core->settings().similarity, 150, 1e-3);
    EXPECT_NEAR(core->settings().smoothness, 70, 1e-3);
    EXPECT_NEAR(core->settings().spill, 300, 1e-3);

    // Stored as given, clamped only by the engine.
    EXPECT_TRUE(key->setAttributeFloat("similarity", 0.0005f));
    ASSERT_TRUE(key->attribute("similarity", v));
    EXPECT_TRUE(v.isFloat());
    EXPECT_FLOAT_EQ(v.getFloat(), 0.0005f);
    EXPECT_EQ(core->settings().similarity, 1);
    // Integers are passed on without the factor: 25 is cut to 10 by the engine's upper bound and
    // would look the same there if it had been 25000, so the small edge values elsewhere are what
    // tell the two apart.
    EXPECT_TRUE(key->setAttribute("edge_thin", QKDNVariant(25)));
    EXPECT_EQ(core->settings().edgeThin, 10);

    // Unknown names change nothing.
    QKDNVariant untouched(7);
    EXPECT_FALSE(key->setAttribute("radius", QKDNVariant(3.0f)));
    EXPECT_FALSE(key->setAttributeColor("radius", "#FF0000"));
    EXPECT_FALSE(key->attribute("radius", untouched));
    EXPECT_EQ(untouched.getInt(), 7);
    // The failed calls must not have created an entry either, as a lookup that inserts missing
    // names would.
    EXPECT_EQ(key->getAttributes().count("radius"), 0u);
    // The same name is accepted by a kind that has it, so the refusals above come from the chroma
    // key's own table and not from a list shared by the kinds.
    auto* blur = add<QKGaussianBlurEffect>(t, QKDNGenericEffectGaussianBlur);
    ASSERT_NE(blur, nullptr);
    EXPECT_TRUE(blur->setAttribute("radius", QKDNVariant(3.0f)));
}

TEST_F(QKGenericEffectTest, ColourTextsAreAlphaFirstHex) {
    TestRenderTrack* t = track();
    auto* key = add<QKChromaKeyEffect>(t, QKDNGenericEffectChromaKey);
    ASSERT_NE(key, nullptr);
    struct Case {
        const char* text;
        float r, g, b, a;
    };
    // With eight or four digits the first is alpha: "#80FF0000" is red at 128/255, and "#F00F"
    // reads as alpha F, red 0, green 0, blue F, hence opaque blue. Six digits carry no alpha and
    // are opaque. A text without the hash, of another length or empty becomes opaque white.
    const std::vector<Case> cases = {
        {"#80FF0000", 1, 0, 0, 128 / 255.0f},
        {"#FF0000", 1, 0, 0, 1},
        {"#F00F", 0, 0, 1, 1},
        {"red", 1, 1, 1, 1},
        {"#12345", 1, 1, 1, 1},
        {"", 1, 1, 1, 1},
    };
    for (const Case& c : cases) {
        // True for the unreadable texts too: they count as a change to white, not as a refused
        // call, so the previous colour does not survive.
        EXPECT_TRUE(key->setAttributeColor("color", c.text)) << c.text;
        QKDNVariant v;
        ASSERT_TRUE(key->attribute("color", v));
        ASSERT_TRUE(v.isColor()) << c.text;
        const QKDNColor got = v.getColor();
        EXPECT_FLOAT_EQ(got.r, c.r) << c.text;
        EXPECT_FLOAT_EQ(got.g, c.g) << c.text;
        EXPECT_FLOAT_EQ(got.b, c.b) << c.text;
        EXPECT_FLOAT_EQ(got.a, c.a) << c.text;
        // The engine's copy is compared as well, since a correct table entry does not prove that
        // the colour was passed on.
        const Color& core = coreOf<ChromaKeyEffect>(key)->keyColor();
        EXPECT_FLOAT_EQ(core.r(), c.r) << c.text;
        EXPECT_FLOAT_EQ(core.a(), c.a) << c.text;
    }
}

TEST_F(QKGenericEffectTest, ColorsStrIsCutAtEverySeparator) {
    struct Case {
        std::string text;
        std::vector<std::array<float, 4>> colours;
    };
    const std::array<float, 4> white = {1, 1, 1, 1};
    const std::array<float, 4> red = {1, 0, 0, 1};
    const std::array<float, 4> blue = {0, 0, 1, 1};
    // n separators always give n + 1 colours, and an empty or unreadable piece becomes white
    // instead of being dropped. So ";;;" gives four whites, a trailing separator adds one white,
    // and the empty text still gives one.
    const std::vector<Case> cases = {
        {"#FF0000;#0000FF", {red, blue}},
        {"#FF0000;", {red, white}},
        {";;;", {white, white, white, white}},
        {"#FF0000", {red}},
        {"", {white}},
        {"#FF0000;;#0000FF", {red, white, blue}},
        {"lime;#0000FF", {white, blue}},
    };
    TestRenderTrack* t = track();
    auto* key = add<QKMultipleColorKeyEffect>(t, QKDNGenericEffectMultipleColorKey);
    ASSERT_NE(key, nullptr);
    auto* core = coreOf<MultipleColorKeyEffect>(key);
    ASSERT_NE(core, nullptr);
    // Before any text is set there is one key colour, with green at full.
    ASSERT_EQ(core->keyColors().size(), 1u);
    EXPECT_EQ(core->keyColors()[0].g(), 1);
    for (const Case& c : cases) {
        const std::vector<Color> split = splitKeyColors(c.text);
        ASSERT_EQ(split.size(), c.colours.size()) << c.text;
        for (size_t i = 0; i < split.size(); ++i) {
            EXPECT_EQ(split[i].r(), c.colours[i][0]) << c.text << " " << i;
            EXPECT_EQ(split[i].g(), c.colours[i][1]) << c.text << " " << i;
            EXPECT_EQ(split[i].b(), c.colours[i][2]) << c.text << " " << i;
        }
        EXPECT_TRUE(key->setAttribute("colors_str", QKDNVariant(c.text)));
        // The split itself has no limit, but the engine effect keeps at most three colours: the
        // four whites of ";;;" arrive as three.
        EXPECT_EQ(core->keyColors().size(), std::min<size_t>(3, c.colours.size())) << c.text;
    }
    // Not a string: stored, not applied.
    key->setAttribute("colors_str", QKDNVariant("#FF0000;#0000FF"));
    EXPECT_TRUE(key->setAttribute("colors_str", QKDNVariant(5)));
    QKDNVariant v;
    ASSERT_TRUE(key->attribute("colors_str", v));
    EXPECT_TRUE(v.isInt());
    // Still the two colours of the text set before the integer, which shows that the engine was
    // left as it was while the table took the new value.
    EXPECT_EQ(core->keyColors().size(), 2u);
    // Float thresholds times 1000.
    ASSERT_TRUE(key->attribute("similarity", v));
    // These thresholds default to floats, while the chroma key's are doubles. Code that reads an
    // attribute has to look at its kind and cannot go by the name.
    EXPECT_TRUE(v.isFloat());
    EXPECT_NEAR(core->settings().similarity, 10, 1e-3);
    EXPECT_EQ(core->settings().smoothness, 1);
    // 0.25 times 1000 gives 250 in the engine.
    EXPECT_TRUE(key->setAttributeFloat("spill_reduce", 0.25f));
    EXPECT_NEAR(core->settings().spill, 250, 1e-3);
}

// Adds one effect of each listed kind and compares the complete set of attribute names, so a name
// added to or dropped from a kind must be changed here too. The second half then looks into some
// engine effects to see that the defaults got there without any call to setAttribute.
TEST_F(QKGenericEffectTest, DefaultsOfEveryKindAreApplied) {
    TestRenderTrack* t = track();
    struct Case {
        QKDNGenericEffectType type;
        std::vector<std::string> names;
    };
    const std::vector<Case> cases = {
        {QKDNGenericEffectColorAdjustment,
         {"brightness", "contrast", "exposure", "highlight", "hue", "saturation", "shadow", "sharpen"}},
        {QKDNGenericEffectChromaKey,
         {"color", "edge_feather", "edge_thin", "similarity", "smoothness", "spill_reduce"}},
        {QKDNGenericEffectGaussianBlur, {"radius"}},
        {QKDNGenericEffectFaceBeauty, {"blur", "pinking", "redden", "skin_hue", "skin_range", "whiten"}},
        {QKDNGenericEffectMultipleColorKey,
         {"colors_str", "edge_feather", "edge_thin", "similarity", "smoothness", "spill_reduce"}},
        {QKDNGenericEffectTrackMatte, {"path", "type"}},
        {QKDNGenericEffectFastBlur, {"radius", "strength"}},
    };
    // The expected names are sorted because getAttributes iterates in name order; the vectors are
    // compared element by element.
    for (const Case& c : cases) {
        QKDNGenericEffect* effect = t->addGenericEffect(c.type, 1, -1, nullptr);
        ASSERT_NE(effect, nullptr) << c.type;
        std::vector<std::string> names;
        for (const auto& entry : effect->getAttributes()) {
            names.push_back(entry.first);
        }
        EXPECT_EQ(names, c.names) << c.type;
        EXPECT_TRUE(effect->isValid());
    }
    auto* fast = add<QKFastBlurEffect>(t, QKDNGenericEffectFastBlur);
    QKDNVariant v;
    ASSERT_TRUE(fast->attribute("strength", v));
    EXPECT_EQ(v.getInt(), 2);
    ASSERT_TRUE(fast->attribute("radius", v));
    EXPECT_EQ(v.getFloat(), 8);
    // The defaults have already reached the engine at this point, as they do for an effect made by
    // addGenericEffect. An effect read from JSON behaves differently, as the JSON test shows.
    EXPECT_EQ(coreOf<FastBlur>(fast)->blurStrength(), 2);
    EXPECT_EQ(coreOf<FastBlur>(fast)->blurRadius(), 8);
    auto* beauty = t->addGenericEffect(QKDNGenericEffectFaceBeauty, 1, -1, nullptr);
    auto* touch = dynamic_cast<FaceTouch*>(dynamic_cast<QKGenericEffectImpl*>(beauty)->internalEffect());
    ASSERT_NE(touch, nullptr);
    EXPECT_EQ(touch->getBlurAmount(), 3);
    EXPECT_EQ(touch->getWhiten(), 30);
    // 50 is beyond the engine's range and arrives as 30. These amounts are handed over without the
    // factor of 1000 that the key thresholds get.
    EXPECT_TRUE(beauty->setAttributeFloat("blur", 50));
    EXPECT_EQ(touch->getBlurAmount(), 30);
    auto* matte = add<QKTrackMatteEffect>(t, QKDNGenericEffectTrackMatte);
    EXPECT_TRUE(matte->setAttribute("type", QKDNVariant(3)));
    EXPECT_EQ(coreOf<TrackMatteEffect>(matte)->matteType(), 3);
}

TEST_F(QKGenericEffectTest, FastBlurStrengthIsBounded) {
    TestRenderTrack* t = track();
    auto* fast = add<QKFastBlurEffect>(t, QKDNGenericEffectFastBlur);
    ASSERT_NE(fast, nullptr);
    struct Case {
        int strength;
        int applied;
        bool error;
    };
    // Strengths are brought into 1 to 64 for the engine. Values below 0 or above 64 also report
    // one error each, whereas 0 is raised to 1 silently. So -1 gives 1 with an error, and 1000
    // gives 64 with an error.
    for (const Case& c : {Case{-1, 1, true}, Case{1000, 64, true}, Case{0, 1, false}, Case{64, 64, false},
                          Case{5, 5, false}}) {
        const std::vector<std::string> errors =
            TestUtil::errorsIn([&] { fast->setAttribute("strength", QKDNVariant(c.strength)); });
        EXPECT_EQ(coreOf<FastBlur>(fast)->blurStrength(), c.applied) << c.strength;
        EXPECT_EQ(errors.size(), c.error ? 1u : 0u) << c.strength;
        QKDNVariant v;
        fast->attribute("strength", v);
        // The table keeps the number that was asked for, so reading the attribute back does not
        // tell what strength is in use.
        EXPECT_EQ(v.getInt(), c.strength);
    }
    // A flat picture stays flat at any strength, -1 included.
    const std::vector<uint8_t> flat = picture(kSize, [](int, int) { return Rgba{90, 160, 40, 255}; });
    // Blurring equal pixels gives the same pixel whatever the weights, provided they sum to 1, so
    // a change of colour here would point to lost or doubled weight or to a bad pass count.
    for (int strength : {-1, 2, 64}) {
        fast->setAttribute("strength", QKDNVariant(strength));
        EXPECT_EQ(firstOther(run(t, flat), kSize, of({90, 160, 40, 255})), "") << strength;
    }
}

TEST_F(QKGenericEffectTest, ResetAppliesEveryDefaultInNameOrder) {
    // Records each name on its way into the real setter. It works because setAttribute is virtual
    // and resetAttributes goes through it; a reset that wrote the table directly would leave the
    // list empty.
    class Spy : public QKColorAdjustmentEffect {
    public:
        using QKColorAdjustmentEffect::QKColorAdjustmentEffect;
        bool setAttribute(const std::string& name, QKDNVariant value) override {
            names.push_back(name);
            return QKColorAdjustmentEffect::setAttribute(name, value);
        }
        std::vector<std::string> names;
    };
    TestRenderTrack* t = track();
    // Built straight on the track and kept on the stack, so it never joins the track's effect list
    // and the manager neither draws nor deletes it.
    Spy spy(t);
    auto* core = coreOf<MultiColorAdjustEffect>(&spy);
    ASSERT_NE(core, nullptr);
    // The defaults leave no entry in the engine's settings, so an untouched colour adjustment has
    // nothing to apply.
    EXPECT_TRUE(core->settings().empty());
    spy.setAttributeFloat("brightness", 0.5f);
    spy.setAttributeFloat("hue", 0.25f);
    EXPECT_EQ(core->settings().size(), 2u);
    // Emptied so that the comparison sees the names set by the reset alone.
    spy.names.clear();
    spy.resetAttributes();
    EXPECT_EQ(spy.names, std::vector<std::string>({"brightness", "contrast", "exposure", "highlight", "hue",
                                                   "saturation", "shadow", "sharpen"}));
    // Writing a default removes the setting again: two entries before the reset, none after it.
    EXPECT_TRUE(core->settings().empty());
    QKDNVariant v;
    spy.attribute("brightness", v);
    EXPECT_EQ(v.getFloat(), 0);
}

// Covers both directions of the JSON form. Writing puts out the whole table with a kind number per
// value; reading goes through the manager, which picks the class from "g_type" and then applies
// the attributes present in the text.
TEST_F(QKGenericEffectTest, JsonWritesAttributesInNameOrderAndReadsWhatItHolds) {
    TestRenderTrack* t = track();
    auto* adjust = add<QKColorAdjustmentEffect>(t, QKDNGenericEffectColorAdjustment);
    adjust->setAttributeFloat("contrast", 0.5f);
    rapidjson::Document doc;
    doc.Parse(jsonOf(adjust).c_str());
    ASSERT_TRUE(doc.IsObject());
    ASSERT_TRUE(doc.HasMember("base"));
    EXPECT_EQ(doc.MemberBegin()->name.GetString(), std::string("base"));
    EXPECT_EQ(doc["gen"]["g_type"].GetInt(), 0);
    std::vector<std::string> names;
    for (const auto& m : doc["gen"]["attr"].GetObject()) {
        names.push_back(m.name.GetString());
        // Each value carries a number for its kind, which the reader needs because JSON has one
        // number type. The checks here fix 2 for a float, 4 for a double, 8 for an integer and
        // 4096 for a colour.
        EXPECT_EQ(m.value["type"].GetInt(), 2);
        EXPECT_TRUE(m.value["value"].IsDouble());
    }
    EXPECT_EQ(names, std::vector<std::string>({"brightness", "contrast", "exposure", "highlight", "hue",
                                               "saturation", "shadow", "sharpen"}));
    // 0.5 is exact as a float, so it survives the widening to double and can be compared strictly.
    // A value such as 0.2 would need a tolerance.
    EXPECT_DOUBLE_EQ(doc["gen"]["attr"]["contrast"]["value"].GetDouble(), 0.5);

    // The chroma key's kinds: colour array, doubles, ints.
    auto* key = add<QKChromaKeyEffect>(t, QKDNGenericEffectChromaKey);
    key->setAttributeColor("color", "#800000FF");
    key->setAttribute("edge_feather", QKDNVariant(4));
    doc.Parse(jsonOf(key).c_str());
    // A reference into doc, valid until doc is parsed again further down.
    const rapidjson::Value& attr = doc["gen"]["attr"];
    EXPECT_EQ(attr["color"]["type"].GetInt(), 4096);
    ASSERT_EQ(attr["color"]["value"].Size(), 4u);
    // Colours are written as red, green, blue, alpha, although the text form puts alpha first:
    // "#800000FF" has its blue at index 2 and its 128/255 at index 3.
    EXPECT_EQ(attr["color"]["value"][2].GetDouble(), 1.0);
    EXPECT_NEAR(attr["color"]["value"][3].GetDouble(), 128 / 255.0, 1e-6);
    EXPECT_EQ(attr["similarity"]["type"].GetInt(), 4);
    EXPECT_EQ(attr["edge_feather"]["type"].GetInt(), 8);
    EXPECT_EQ(attr["edge_feather"]["value"].GetInt64(), 4);
    // Read back through the manager: same attributes, new object.
    QKGenericEffectImpl* copy = t->genericEffectManager()->addGenericEffectFromJson(doc, -1);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->genericEffectType(), QKDNGenericEffectChromaKey);
    // Reading keeps the stored uuid, so the track now holds two effects with the same one. Cloning
    // a track, in contrast, gives its effects new uuids.
    EXPECT_EQ(copy->uuid(), key->uuid());
    EXPECT_EQ(coreOf<ChromaKeyEffect>(copy)->settings().edgeFeather, 4);
    EXPECT_NEAR(coreOf<ChromaKeyEffect>(copy)->keyColor().a(), 128 / 255.0, 1e-6);

    // A read applies only what it holds.
    const char* blurJson = R"({"base":{},"gen":{"g_type":2,"attr":{"radius":{"type":2,"value":3.0},
                                                              "strength":{"type":8,"value":9}}}})";
    // Type 2 is the Gaussian blur, which has a "radius" but no "strength". The radius of 3 is
    // applied and the foreign name is dropped, leaving one attribute.
    doc.Parse(blurJson);
    auto* blur =
        dynamic_cast<QKGaussianBlurEffect*>(t->genericEffectManager()->addGenericEffectFromJson(doc, -1));
    ASSERT_NE(blur, nullptr);
    EXPECT_EQ(coreOf<GaussianBlurEffect>(blur)->size(), 3);
    EXPECT_EQ(blur->getAttributes().size(), 1u);
    // A fast blur without an "attr" object is still created. Its table answers the default
    // strength of 2, but reading does not push defaults into the engine effect, which therefore
    // stays at its own starting value of 1.
    doc.Parse(R"({"gen":{"g_type":6}})");
    auto* fast = t->genericEffectManager()->addGenericEffectFromJson(doc, -1);
    ASSERT_NE(fast, nullptr);
    QKDNVariant v;
    ASSERT_TRUE(fast->attribute("strength", v));
    EXPECT_EQ(v.getInt(), 2);
    EXPECT_EQ(coreOf<FastBlur>(fast)->blurStrength(), 1);
    // No usable type: nothing added.
    const int count = t->numGenericEffects();
    // An unknown number, a number given as text, a missing type and a root that is not an object.
    // Each must give null and leave the track's list as long as it was.
    for (const char* bad : {R"({"gen":{"g_type":9}})", R"({"gen":{"g_type":"1"}})", R"({"gen":{}})", "[]"}) {
        doc.Parse(bad);
        EXPECT_EQ(t->genericEffectManager()->addGenericEffectFromJson(doc, -1), nullptr) << bad;
    }
    EXPECT_EQ(t->numGenericEffects(), count);
}

TEST_F(QKGenericEffectTest, ManagerJsonOfTheTrack) {
    TestRenderTrack* t = track();
    // A second manager on the same track with a list of its own, so the counts below are not mixed
    // with the track's effects.
    QKGenericEffectManager manager(t);
    rapidjson::StringBuffer buffer;
    QKJsonWriter writer(buffer);
    manager.toJson(writer);
    EXPECT_EQ(std::string(buffer.GetString()), R"({"gens":[]})");
    rapidjson::Document doc;
    // The first entry has an unknown type and is skipped without ending the load; the two after it
    // are kept in their order, with or without an "attr" object.
    doc.Parse(R"({"gens":[{"gen":{"g_type":9}},{"gen":{"g_type":4,"attr":{}}},{"gen":{"g_type":0}}]})");
    manager.loadFromJson(doc);
    std::vector<QKGenericEffectImpl*> list;
    manager.getGenericEffects(list);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0]->genericEffectType(), QKDNGenericEffectMultipleColorKey);
    EXPECT_EQ(list[1]->genericEffectType(), QKDNGenericEffectColorAdjustment);
    // Loading again appends.
    manager.loadFromJson(doc);
    EXPECT_EQ(manager.numGenericEffects(), 4);
}

TEST_F(QKGenericEffectTest, BrightnessOnAGreyRamp) {
    TestRenderTrack* t = track();
    auto* adjust = add<QKColorAdjustmentEffect>(t, QKDNGenericEffectColorAdjustment);
    const auto ramp = [](int x, int) {
        // Four levels per column, which fits a byte up to column 63.
        const uint8_t g = static_cast<uint8_t>(x * 4);
        return Rgba{g, g, g, 255};
    };
    for (float b : {0.25f, 0.6f, 1.5f}) {
        adjust->setAttributeFloat("brightness", b);
        // The engine limits brightness to 1, so 1.5 is expected to act as 1 and turn the whole
        // ramp white. For 0.25, column 32 goes from 128/255, about 0.502, to about 0.752.
        const float applied = std::min(b, 1.0f);
        EXPECT_EQ(firstOther(run(t, picture(kSize, ramp)), kSize,
                             [&](int x, int) {
                                 const double v = std::min(1.0, x * 4 / 255.0 + applied);
                                 return Colour{v, v, v, 1};
                             }),
                  "")
            << b;
    }
}

TEST_F(QKGenericEffectTest, GaussianBlurOfAOnePixelLine) {
    TestRenderTrack* t = track();
    auto* blur = add<QKGaussianBlurEffect>(t, QKDNGenericEffectGaussianBlur);
    const auto line = [](int x, int) { return x == 32 ? Rgba{255, 255, 255, 255} : Rgba{0, 0, 0, 255}; };
    // Radius 0 draws the picture unchanged.
    EXPECT_EQ(firstOther(
                  run(t, picture(kSize, line)), kSize,
                  [](int x, int) {
                      // Compared with a last argument of 0, that is, without tolerance: at radius
                      // 0 the pixels must come through bit for bit.
                      return x == 32 ? Colour{1, 1, 1, 1} : Colour{0, 0, 0, 1};
                  },
                  0),
              "");
    // The radius attribute acts as the sigma of the curve; the number of pixels reached on each
    // side is derived from it below.
    for (float sigma : {1.0f, 3.0f}) {
        blur->setAttributeFloat("radius", sigma);
        // The weights of the radius rule, normalised over both sides.
        const float r0 = std::floor(
            std::sqrt(-2 * sigma * sigma * std::log(std::sqrt(6.2831855f * sigma * sigma) / 256.0f)));
        // The reach ends where the curve's weight falls to about 1/256, and an odd reach is
        // rounded up to even. Sigma 1 gives 3.04, so 3 and then 4; sigma 3 gives 7.97, so 7 and
        // then 8.
        int r = static_cast<int>(r0);
        r += r % 2;
        std::vector<double> w(r + 1);
        double sum = 0;
        for (int i = 0; i <= r; ++i) {
            w[i] = std::exp(-i * i / (2.0 * sigma * sigma));
            // Weights other than the centre count twice because they act on the left and the
            // right. For sigma 1 the sum is about 2.507, so the centre keeps about 0.399 and its
            // neighbours get about 0.242.
            sum += i == 0 ? w[i] : 2 * w[i];
        }
        EXPECT_EQ(firstOther(run(t, picture(kSize, line)), kSize,
                             [&](int x, int) {
                                 const int d = std::abs(x - 32);
                                 // One white column on black makes the output a picture of the
                                 // weights themselves. The line covers all rows, so the expected
                                 // value depends on the distance in x alone.
                                 const double v = d <= r ? w[d] / sum : 0;
                                 return Colour{v, v, v, 1};
                             }),
                  "")
            << sigma;
    }
}

TEST_F(QKGenericEffectTest, MultipleColourKeyOnStripes) {
    TestRenderTrack* t = track();
    auto* key = add<QKMultipleColorKeyEffect>(t, QKDNGenericEffectMultipleColorKey);
    // Replaces the default key colour instead of adding to it. The default is green, so the green
    // stripe surviving below depends on that.
    ASSERT_TRUE(key->setAttribute("colors_str", QKDNVariant("#FF0000;#0000FF")));
    const auto stripes = [](int x, int) {
        return x < 21 ? Rgba{255, 0, 0, 255} : x < 42 ? Rgba{0, 255, 0, 255} : Rgba{0, 0, 255, 255};
    };
    EXPECT_EQ(firstOther(run(t, picture(kSize, stripes)), kSize,
                         [](int x, int) {
                             // Keyed pixels are expected as zero in all four channels, colour
                             // included, and the green stripe keeps its exact colour and full
                             // alpha. The stripes have hard edges at 21 and 42, which must stay
                             // hard.
                             return x >= 21 && x < 42 ? Colour{0, 1, 0, 1} : Colour{0, 0, 0, 0};
                         }),
              "");
}

TEST_F(QKGenericEffectTest, TrackMatteLumaThroughAGreyImage) {
    TestRenderTrack* t = track();
    auto* matte = add<QKTrackMatteEffect>(t, QKDNGenericEffectTrackMatte);
    // Columns of eight greys, each with its own tint.
    const auto greys = [](int x, int) {
        // Red, green and blue differ in each band, so a matte taken from one channel or from a
        // plain average would not match. Band 3 is (96, 195, 27): its luma is 146.2 of 255, and
        // inverted 108.8.
        const int band = x / 8;
        return Rgba{static_cast<uint8_t>(band * 32), static_cast<uint8_t>(255 - band * 20),
                    static_cast<uint8_t>(band * 9), 255};
    };
    const std::string path = mDir.path() + "/matte.png";
    // The matte has the size of the input, so each of its pixels falls on one output pixel and no
    // scaling blurs the bands.
    TestUtil::writePng(path, kSize, kSize, picture(kSize, greys));
    ASSERT_TRUE(matte->setAttribute("path", QKDNVariant(path)));
    const Rgba colour = {200, 100, 50, 255};
    const std::vector<uint8_t> input = picture(kSize, [&](int, int) { return colour; });
    // Type 0 takes the luma as alpha and type 1 its inverse. Setting the type again on the same
    // effect must take hold in the next draw.
    for (int type : {0, 1}) {
        matte->setAttribute("type", QKDNVariant(type));
        const std::vector<uint8_t> out = run(t, input);
        ASSERT_EQ(out.size(), input.size());
        int worst = 0;
        for (int x = 0; x < kSize; ++x) {
            const Rgba m = greys(x, 0);
            double luma = (0.299 * m[0] + 0.587 * m[1] + 0.114 * m[2]) / 255.0;
            if (type == 1) {
                luma = 1 - luma;
            }
            for (int y = 0; y < kSize; ++y) {
                const uint8_t* p = &out[(static_cast<size_t>(y) * kSize + x) * 4];
                worst = std::max(worst, static_cast<int>(std::abs(p[3] - luma * 255)));
                // The colour has to stay near 200 however low the alpha is, so the output is not
                // multiplied by its alpha. Nearly transparent pixels are left out of the
                // comparison.
                if (p[3] > 8) {
                    EXPECT_NEAR(p[0], colour[0], 2) << x;
                }
            }
        }
        EXPECT_LE(worst, 1) << type;
    }
}

// Computes both orders of brightness and key on the CPU, then builds both chains and checks each
// against its own reference. Effects run in list order, each on the output of the one before.
TEST_F(QKGenericEffectTest, ChainOrderMattersAsTheCpuSays) {
    const auto halves = [](int x, int) { return x < 32 ? Rgba{0, 255, 0, 255} : Rgba{40, 180, 60, 255}; };
    const std::vector<uint8_t> pixels = picture(kSize, halves);
    const float brightness = 0.2f;
    auto brighten = [&](std::vector<uint8_t> p) {
        for (size_t i = 0; i < p.size(); ++i) {
            // Alpha, the fourth byte, is left alone. The others gain 0.2 * 255 = 51 and stop at
            // 255, so pure green (0, 255, 0) becomes (51, 255, 51), which is no longer the key
            // colour.
            if (i % 4 != 3) {
                p[i] = static_cast<uint8_t>(std::lround(std::min(255.0, p[i] + brightness * 255.0)));
            }
        }
        return p;
    };
    KeyTest::KeyValues values;
    values.keys = {KeyTest::chromaOf(0, 1, 0)};
    const std::vector<uint8_t> adjustThenKey = KeyTest::keyPicture(brighten(pixels), kSize, kSize, values);
    const std::vector<uint8_t> keyThenAdjust = brighten(KeyTest::keyPicture(pixels, kSize, kSize, values));
    // Makes sure the two references really differ; if they were close, a chain in the wrong order
    // could pass.
    ASSERT_GT(TestUtil::maxDifference(adjustThenKey, keyThenAdjust), 50);

    for (bool adjustFirst : {true, false}) {
        TestRenderTrack* t = track();
        QKDNGenericEffect* adjust = t->addGenericEffect(QKDNGenericEffectColorAdjustment, 10, -1, nullptr);
        adjust->setAttributeFloat("brightness", brightness);
        // -1 appends the key behind the adjustment, 0 puts it in front.
        t->addGenericEffect(QKDNGenericEffectChromaKey, 10, adjustFirst ? -1 : 0, nullptr);
        const std::vector<uint8_t> out = run(t, pixels);
        const std::vector<uint8_t>& want = adjustFirst ? adjustThenKey : keyThenAdjust;
        int worstAlpha = 0;
        int worstColour = 0;
        for (size_t i = 0; i < out.size(); i += 4) {
            worstAlpha = std::max(worstAlpha, std::abs(out[i + 3] - want[i + 3]));
            // Colours are compared where the reference is opaque; elsewhere only the alpha has to
            // agree.
            if (want[i + 3] == 255) {
                for (size_t c = 0; c < 3; ++c) {
                    worstColour = std::max(worstColour, std::abs(out[i + c] - want[i + c]));
                }
            }
        }
        EXPECT_LE(worstAlpha, 2) << adjustFirst;
        EXPECT_LE(worstColour, 2) << adjustFirst;
        // Each pass makes a new track in the same edit, so the finished one is switched off before
        // the next is added and drawn.
        t->setEnable(false);
    }
}

TEST_F(QKGenericEffectTest, NothingVisiblePassesTheSourceOnUntouched) {
    TestRenderTrack* t = track();
    auto* fast = add<QKFastBlurEffect>(t, QKDNGenericEffectFastBlur, 1);
    RenderComp* comp = t->getEffectComp();
    ASSERT_NE(comp, nullptr);
    QKGenericEffectManager* manager = t->genericEffectManager();
    // Drawn inside its window: the blur holds its passes.
    run(t, picture(kSize, [](int x, int) { return Rgba{static_cast<uint8_t>(x * 4), 0, 0, 255}; }), 0.5);
    // Shows that the draw inside the window created the blur's texture, without which the check
    // for 0 below would prove nothing.
    EXPECT_NE(coreOf<FastBlur>(fast)->mipmapTexture(), 0u);
    // The names of the composition's two textures are noted to see that draws without a visible
    // effect neither swap nor recreate them.
    const unsigned int read = comp->readTexture();
    const unsigned int write = comp->writeTexture();
    // 1234 is a made-up name, which works because nothing samples it when no effect is visible.
    // The flip mark is set so that the test can see it being passed on with the name.
    const GLTexture source{1234, true};
    // The effect lasts from 0 to 1: two times lie after its end and one before its start.
    for (double at : {1.5, 5.0, -0.5}) {
        manager->setSourceTexture(source);
        manager->draw(TimeUnit(at, 30.0));
        EXPECT_EQ(manager->getOutputTexture().id, source.id) << at;
        EXPECT_TRUE(manager->getOutputTexture().flip) << at;
        EXPECT_EQ(comp->readTexture(), read);
        EXPECT_EQ(comp->writeTexture(), write);
        // Outside its window its passes are released.
        EXPECT_EQ(coreOf<FastBlur>(fast)->mipmapTexture(), 0u);
    }
    // Duration 0 is never shown.
    fast->setDuration(0);
    manager->setSourceTexture(source);
    manager->draw(TimeUnit(0.0, 30.0));
    EXPECT_EQ(manager->getOutputTexture().id, source.id);
    std::map<std::string, std::vector<double>> times;
    auto* matte = add<QKTrackMatteEffect>(t, QKDNGenericEffectTrackMatte, 0);
    matte->setAttribute("path", QKDNVariant(mDir.path() + "/none.png"));
    // The matte is on the track but has a duration of 0, so the manager must not ask it for source
    // times and the map stays empty.
    manager->generateSourceTime(TimeUnit(0.0, 30.0), times);
    EXPECT_TRUE(times.empty());
}

TEST_F(QKGenericEffectTest, SourceTimeAtTheTracksAverageSpeed) {
    // The fixture's helpers make plain tracks, so this one is entered by hand: registered under
    // its id, given a duration and put into a group before the first draw.
    auto* t = new SpeedTrack(mInternal, kSize, kSize, kBlue);
    mInternal->tracks()[t->trackId()] = t;
    t->setDuration(10);
    mInternal->addGroupAtIndex(-1)->addTrack(t, 0);
    mEdit->draw();
    // Set before the start time, because the conversion below reads the speed: a start of 1.45 on
    // the track becomes 2.9 in source time.
    t->mSpeed = 2;
    auto* adjust = add<QKColorAdjustmentEffect>(t, QKDNGenericEffectColorAdjustment);
    adjust->setEffectFollowType(QKDNEffectTimeFollowAbsolute);
    adjust->setStartTime(1.45);
    adjust->setDuration(0.1);
    ASSERT_DOUBLE_EQ(adjust->rawStartTime(), 2.9);
    adjust->setAttributeFloat("brightness", 0.5f);
    const std::vector<uint8_t> black = picture(kSize, [](int, int) { return Rgba{0, 0, 0, 255}; });
    struct Case {
        double local;
        double want;
    };
    // Track time is doubled before it is compared with the window that starts at 2.9. Local 1.5
    // becomes 3.0 and is shown, 1.0 becomes 2.0 and is too early, 3.0 becomes 6.0 and is too late.
    // Comparing local time unscaled would miss the first case.
    for (const Case& c : {Case{1.5, 0.5}, Case{1.0, 0.0}, Case{3.0, 0.0}}) {
        EXPECT_EQ(firstOther(run(t, black, c.local), kSize, Colour{c.want, c.want, c.want, 1}), "")
            << c.local;
    }
}

TEST_F(QKGenericEffectTest, ListInsertionRemovalAndCopies) {
    TestRenderTrack* t = track();
    auto name = [](QKDNGenericEffect* e) { return e ? e->uuid() : std::string(); };
    QKDNGenericEffect* first = t->addGenericEffect(QKDNGenericEffectChromaKey, 1, 0, nullptr);
    QKDNGenericEffect* second = t->addGenericEffect(QKDNGenericEffectGaussianBlur, 1, 1, nullptr);
    QKDNGenericEffect* third = t->addGenericEffect(QKDNGenericEffectFastBlur, 1, -1, nullptr);
    // Inserted at 1, it pushes the second and third effects back. Index 4 then equals the count
    // and appends, as do -1 and 99, which is beyond the end.
    QKDNGenericEffect* between = t->addGenericEffect(QKDNGenericEffectColorAdjustment, 1, 1, nullptr);
    QKDNGenericEffect* atCount = t->addGenericEffect(QKDNGenericEffectTrackMatte, 1, 4, nullptr);
    QKDNGenericEffect* beyond = t->addGenericEffect(QKDNGenericEffectFaceBeauty, 1, 99, nullptr);
    std::vector<QKDNGenericEffect*> list;
    t->getGenericEffects(list);
    std::vector<std::string> got, want;
    for (QKDNGenericEffect* e : list) {
        got.push_back(name(e));
    }
    for (QKDNGenericEffect* e : {first, between, second, third, atCount, beyond}) {
        want.push_back(name(e));
    }
    EXPECT_EQ(got, want);
    QKDN_ERROR_CODE error = 0;
    EXPECT_EQ(t->addGenericEffect(static_cast<QKDNGenericEffectType>(7), 1, -1, &error), nullptr);
    // The variable started at 0, so -1 was written by the refused call. 7 is not the number of a
    // kind, and the list stays at six.
    EXPECT_EQ(error, -1);
    EXPECT_EQ(t->numGenericEffects(), 6);
    EXPECT_EQ(first->duration(), 1);

    // A copied track holds copies, in order, with new uuids and equal values.
    first->setAttributeFloat("similarity", 0.4f);
    // The caller owns the clone, and the clone owns its effects, so the pointers in copies end
    // with the reset below.
    std::unique_ptr<QKRenderTrackImpl> copy(t->clone());
    std::vector<QKDNGenericEffect*> copies;
    copy->getGenericEffects(copies);
    ASSERT_EQ(copies.size(), list.size());
    for (size_t i = 0; i < list.size(); ++i) {
        auto* a = dynamic_cast<QKGenericEffectImpl*>(list[i]);
        auto* b = dynamic_cast<QKGenericEffectImpl*>(copies[i]);
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(a->genericEffectType(), b->genericEffectType());
        EXPECT_NE(a->uuid(), b->uuid());
        EXPECT_EQ(a->getAttributes(), b->getAttributes()) << i;
        // Each copy needs an engine effect of its own; with a shared one, a change or a release on
        // one track would reach the other.
        EXPECT_NE(a->internalEffect(), b->internalEffect());
    }
    // Equal tables are not enough: the 0.4 must also have been applied to the copy's engine
    // effect, as 400.
    EXPECT_NEAR(coreOf<ChromaKeyEffect>(dynamic_cast<QKGenericEffectImpl*>(copies[0]))->settings().similarity,
                400, 1e-3);
    copy.reset();

    // Removal: gone at once, deleted by the next edit draw.
    const std::string id = second->uuid();
    EXPECT_TRUE(t->removeGenericEffect(id));
    EXPECT_FALSE(t->removeGenericEffect(id));
    EXPECT_EQ(t->getGenericEffect(id), nullptr);
    EXPECT_EQ(t->numGenericEffects(), 5);
    // The pointer may still be passed because no draw has happened since the removal; the manager
    // no longer lists the effect and answers false.
    EXPECT_FALSE(t->genericEffectManager()->removeGenericEffect(dynamic_cast<QKGenericEffectImpl*>(second)));
    EXPECT_TRUE(t->genericEffectManager()->removeGenericEffect(dynamic_cast<QKGenericEffectImpl*>(third)));
    EXPECT_EQ(t->numGenericEffects(), 4);
    // Frees the removed effects, after which second and third must not be used.
    mEdit->draw();
    EXPECT_EQ(t->numGenericEffects(), 4);
}

TEST_F(QKGenericEffectTest, ARemovedEffectLivesUntilTheNextDraw) {
    TestRenderTrack* t = track();
    auto* matte = add<QKTrackMatteEffect>(t, QKDNGenericEffectTrackMatte);
    const std::string path = mDir.path() + "/grey.png";
    TestUtil::writePng(path, kSize, kSize, picture(kSize, [](int, int) { return Rgba{128, 128, 128, 255}; }));
    matte->setAttribute("path", QKDNVariant(path));
    // This draw loads the matte and registers it with the render manager under the key read below.
    mEdit->draw();
    auto* core = coreOf<TrackMatteEffect>(matte);
    // A copy of the key, not a reference, because the last check needs it after the effect is
    // gone.
    const std::string key = core->matteKey();
    ASSERT_FALSE(key.empty());
    ASSERT_NE(t->manager()->source(key), nullptr);
    const std::string uuid = matte->uuid();
    EXPECT_TRUE(t->removeGenericEffect(uuid));
    EXPECT_EQ(t->getGenericEffect(uuid), nullptr);
    EXPECT_EQ(t->numGenericEffects(), 0);
    // Still alive, its matte still registered.
    EXPECT_EQ(matte->uuid(), uuid);
    EXPECT_EQ(core->matteKey(), key);
    EXPECT_NE(t->manager()->source(key), nullptr);
    mEdit->draw();
    // Freeing the effect also takes its matte out of the render manager. matte and core are
    // dangling by now, so the check goes through the copied key.
    EXPECT_EQ(t->manager()->source(key), nullptr);
}

// The same key seen through a full edit draw rather than through run: the green track covers the
// red one until its green is keyed out.
TEST_F(QKGenericEffectTest, ChromaKeyedTrackOverABackground) {
    TestRenderTrack* background = groupedTrack({255, 0, 0, 255});
    TestRenderTrack* keyed = addTrack(kSize, kSize, {0, 255, 0, 255});
    keyed->setDuration(10);
    // Added as the last group, which puts it above the red track's group, as the first comparison
    // confirms.
    mInternal->addGroupAtIndex(-1)->addTrack(keyed, 0);
    (void)background;
    EXPECT_EQ(firstOther(drawn(), kSize, of({0, 255, 0, 255})), "");
    ASSERT_NE(keyed->addGenericEffect(QKDNGenericEffectChromaKey, 10, -1, nullptr), nullptr);
    EXPECT_EQ(firstOther(drawn(), kSize, of({255, 0, 0, 255})), "");
    // Its JSON holds the effect under "g_eff".
    rapidjson::StringBuffer buffer;
    QKJsonWriter writer(buffer);
    keyed->genericEffectManager()->toJson(writer);
    rapidjson::Document doc;
    doc.Parse(buffer.GetString());
    ASSERT_TRUE(doc["gens"].IsArray());
    EXPECT_EQ(doc["gens"].Size(), 1u);
}

// Takes two effects with changed values through the track's own JSON into a second track, and
// checks the engine effects as well as the tables, since values read from JSON have to be applied
// again.
TEST_F(QKGenericEffectTest, TheTrackKeepsItsEffectsUnderGEff) {
    TestRenderTrack* t = track();
    QKDNGenericEffect* key = t->addGenericEffect(QKDNGenericEffectChromaKey, 2, -1, nullptr);
    // Alpha comes first, so this is opaque blue, not a transparent red. The engine's blue is
    // checked after the load.
    key->setAttributeColor("color", "#FF0000FF");
    key->setAttributeFloat("smoothness", 0.2f);
    QKDNGenericEffect* fast = t->addGenericEffect(QKDNGenericEffectFastBlur, 3, -1, nullptr);
    fast->setAttribute("strength", QKDNVariant(5));
    rapidjson::StringBuffer buffer;
    QKJsonWriter writer(buffer);
    // The track writes its members into the caller's object.
    writer.StartObject();
    t->toJson(writer);
    writer.EndObject();
    rapidjson::Document doc;
    doc.Parse(buffer.GetString());
    ASSERT_TRUE(doc.IsObject());
    ASSERT_TRUE(doc["base"].HasMember("g_eff"));
    ASSERT_EQ(doc["base"]["g_eff"]["gens"].Size(), 2u);

    TestRenderTrack* other = addTrack(kSize, kSize, kBlue);
    ASSERT_TRUE(other->loadTrackFromJson(doc));
    std::vector<QKDNGenericEffect*> read;
    other->getGenericEffects(read);
    ASSERT_EQ(read.size(), 2u);
    // Loading keeps the uuids and the order, so effects can be found again by uuid after a saved
    // track is opened.
    EXPECT_EQ(read[0]->uuid(), key->uuid());
    EXPECT_EQ(read[1]->uuid(), fast->uuid());
    EXPECT_DOUBLE_EQ(read[1]->duration(), 3);
    QKDNVariant v;
    ASSERT_TRUE(read[0]->attribute("smoothness", v));
    EXPECT_FLOAT_EQ(v.getFloat(), 0.2f);
    auto* readKey = dynamic_cast<QKGenericEffectImpl*>(read[0]);
    // The 0.2 read from the text passes the same factor of 1000 as a value set by a call.
    EXPECT_NEAR(coreOf<ChromaKeyEffect>(readKey)->settings().smoothness, 200, 1e-3);
    EXPECT_EQ(coreOf<ChromaKeyEffect>(readKey)->keyColor().b(), 1);
    EXPECT_EQ(coreOf<FastBlur>(dynamic_cast<QKGenericEffectImpl*>(read[1]))->blurStrength(), 5);
    // A track without generic effects writes no "g_eff".
    rapidjson::StringBuffer plain;
    QKJsonWriter plainWriter(plain);
    plainWriter.StartObject();
    addTrack(kSize, kSize, kBlue)->toJson(plainWriter);
    plainWriter.EndObject();
    doc.Parse(plain.GetString());
    EXPECT_FALSE(doc["base"].HasMember("g_eff"));
}
