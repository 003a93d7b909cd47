/*
 * Compares HueAndSaturationEffect with a CPU reference that rotates the hue and then scales the
 * saturation. The block helper wraps a piece of JSON into an effect description, EffectScene turns
 * that into an effect and draws the colour chart, and the result is compared within a small
 * tolerance. The second test covers unusable records, which fall back to the identity with one
 * warning, as well as files with several records and clones.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "Effects/Common/ColorTestUtil.h"
#include "Composition/RenderEffectManager.h"
#include "Effects/Color/HueAndSaturationEffect.h"
#include "Effects/Common/EffectsTestUtil.h"
#include "support/EffectScene.h"
#include "support/GLTestFixture.h"
#include "support/ImageUtil.h"

using namespace Orvanta::Core;
using ColorTest::Rgb;
using TestUtil::EffectScene;

namespace {

class HueAndSaturationEffectTest : public TestUtil::GLTestFixture {};

// fmod keeps the sign of its first argument, so 370 becomes 10 and -390 becomes -30 degrees before
// the change to radians. The rotation comes before the saturation.
std::vector<uint8_t> cpuHue(const std::vector<uint8_t>& input, double degrees, double saturation) {
    const double radians = std::fmod(degrees, 360.0) * M_PI / 180.0;
    return ColorTest::mapColors(input, [&](const Rgb& c) {
        return ColorTest::saturate(ColorTest::rotateHue(c, radians), saturation);
    });
}

// The data goes in as raw JSON, so a file name has to bring its own quotes, as in
// block("\"one.json\"").
std::string block(const std::string& data) {
    return "{\"name\": \"DN_Hue_And_Saturation\", \"data\": " + data + "}";
}

}  // namespace

TEST_F(HueAndSaturationEffectTest, MatchesTheYiqReference) {
    EffectScene scene(ColorTest::kWidth, ColorTest::kHeight);
    const std::vector<uint8_t> input = ColorTest::chart();
    scene.setInput(input, ColorTest::kWidth, ColorTest::kHeight);
    struct Case {
        double hue, saturation;
    };
    for (const Case& c : {Case{0, 1}, Case{30, 1}, Case{-30, 1}, Case{370, 1}, Case{360, 1}, Case{0, 0},
                          Case{0, 2}, Case{45, 0.5}, Case{-200, 1.5}}) {
        std::unique_ptr<RenderEffect> effect =
            scene.create(block("[" + std::to_string(c.hue) + ", " + std::to_string(c.saturation) + "]"));
        ASSERT_NE(dynamic_cast<HueAndSaturationEffect*>(effect.get()), nullptr);
        const std::vector<uint8_t> output = scene.draw(effect.get());
        EXPECT_LE(TestUtil::maxDifference(output, cpuHue(input, c.hue, c.saturation)), 2)
            << c.hue << " " << c.saturation;
        EXPECT_TRUE(ColorTest::sameAlpha(output, input));
    }
    // 370 is 10, 360 is 0, and 0 is the picture up to the round trip.
    auto drawn = [&](const char* data) {
        std::unique_ptr<RenderEffect> effect = scene.create(block(data));
        return scene.draw(effect.get());
    };
    EXPECT_LE(TestUtil::maxDifference(drawn("[370, 1]"), drawn("[10, 1]")), 1);
    EXPECT_LE(TestUtil::maxDifference(drawn("[360, 1]"), drawn("[0, 1]")), 1);
    EXPECT_LE(TestUtil::maxDifference(drawn("[0, 1]"), input), 2);
    // Opposite turns must differ clearly; an effect that dropped the sign of the angle would pass
    // the wrap-around checks above but fail here.
    EXPECT_GT(TestUtil::maxDifference(drawn("[30, 1]"), drawn("[-30, 1]")), 10);
    EXPECT_FLOAT_EQ(HueAndSaturationEffect::hueAdjust(-390), static_cast<float>(-30 * M_PI / 180));
}

TEST_F(HueAndSaturationEffectTest, RecordsDefaultsAndWarnings) {
    EffectScene scene(ColorTest::kWidth, ColorTest::kHeight);
    const std::vector<uint8_t> input = ColorTest::chart();
    scene.setInput(input, ColorTest::kWidth, ColorTest::kHeight);
    // Without records the identity (not a turn of 1 degree).
    for (const char* data : {"\"none.json\"", "[5]", "7"}) {
        std::unique_ptr<RenderEffect> effect = scene.create(block(data));
        auto* hue = static_cast<HueAndSaturationEffect*>(effect.get());
        EXPECT_EQ(hue->hueFrames().size(), 0u);
        EXPECT_FLOAT_EQ(hue->hue(), 0);
        EXPECT_LE(TestUtil::maxDifference(scene.draw(effect.get()), input), 2) << data;
        // The effect is created a second time because the first creation ran outside the capture.
        EXPECT_EQ(EffectsTest::warningsOf([&] { scene.create(block(data)); }).size(), 1u) << data;
    }
    scene.writeData("one.json", "[[20, 1]]");
    EXPECT_FALSE(scene.create(block("\"one.json\""))->hasAnimation());
    // "x" and [1] are dropped, and the surplus 9 is ignored, which leaves the hues 20 and -60. The
    // two dropped entries still count as one warning.
    scene.writeData("two.json", "[[20, 1], \"x\", [-60, 0.5, 9], [1]]");
    std::unique_ptr<RenderEffect> effect = scene.create(block("\"two.json\""));
    EXPECT_TRUE(effect->hasAnimation());
    EXPECT_EQ(static_cast<HueAndSaturationEffect*>(effect.get())->hueFrames(), (std::vector<float>{20, -60}));
    EXPECT_LE(TestUtil::maxDifference(scene.draw(effect.get(), 0), cpuHue(input, 20, 1)), 2);
    // Frame 4 is past the two records, so the last one applies.
    EXPECT_LE(TestUtil::maxDifference(scene.draw(effect.get(), 4), cpuHue(input, -60, 0.5)), 2);
    EXPECT_EQ(EffectsTest::warningsOf([&] { scene.create(block("\"two.json\"")); }).size(), 1u);

    std::unique_ptr<RenderEffect> copy(RenderEffectManager::cloneEffect(effect.get(), scene.layer()));
    ASSERT_NE(dynamic_cast<HueAndSaturationEffect*>(copy.get()), nullptr);
    for (long frame : {1L, 0L, 3L}) {
        EXPECT_EQ(scene.draw(copy.get(), frame), scene.draw(effect.get(), frame)) << frame;
    }
}
