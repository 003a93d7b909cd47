/*
 * Tests LevelAdjustment, which maps an input range to an output range through a gamma curve,
 * separately for red, green and blue. The expected pixels come from the level function on the CPU,
 * or from ffmpeg's colorlevels filter where the curve is linear. Values reach the effect through
 * its setters; a JSON block creates the effect but leaves it at the identity. The remaining tests
 * cover an empty input range, clones and the set of exported symbols.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>

#include "Effects/Common/ColorTestUtil.h"
#include "Composition/RenderEffectManager.h"
#include "Effects/Color/LevelAdjustment.h"
#include "support/EffectScene.h"
#include "support/GLTestFixture.h"
#include "support/ImageUtil.h"

using namespace Orvanta::Core;
using ColorTest::Rgb;
using TestUtil::EffectScene;

namespace {

class LevelAdjustmentTest : public TestUtil::GLTestFixture {};

// The fields follow the argument order of the setters, with gamma between the two input bounds.
// The tests fill them by position, so reordering them would silently change the expected pictures.
struct Levels {
    double inMin, gamma, inMax, outMin, outMax;
};

// Gamma enters as 1 / gamma, so values above 1 brighten. For c = 0.25, range 0..1 and gamma 2, x
// stays 0.25 and the result is 0.5. The floor of 1e-5 avoids a division by zero when the input
// bounds are equal or reversed, and clamping x at 0 keeps pow away from negative bases.
double level(double c, const Levels& l) {
    const double x = std::min(std::max(c - l.inMin, 0.0) / std::max(l.inMax - l.inMin, 1e-5), 1.0);
    return l.outMin + (l.outMax - l.outMin) * std::pow(x, 1 / l.gamma);
}

std::vector<uint8_t> cpuLevels(const std::vector<uint8_t>& input, const Levels& r, const Levels& g,
                               const Levels& b) {
    return ColorTest::mapColors(input, [&](const Rgb& c) {
        return Rgb{level(c[0], r), level(c[1], g), level(c[2], b)};
    });
}

}  // namespace

TEST_F(LevelAdjustmentTest, SettersMatchTheCpu) {
    EffectScene scene(ColorTest::kWidth, ColorTest::kHeight);
    const std::vector<uint8_t> input = ColorTest::chart();
    scene.setInput(input, ColorTest::kWidth, ColorTest::kHeight);
    const Levels identity{0, 1, 1, 0, 1};
    struct Case {
        // Pairs the setter calls in apply with the levels that each channel should end up with.
        // The setter overloads with three arguments leave the output range at 0..1.
        const char* what;
        std::function<void(LevelAdjustment&)> apply;
        Levels r, g, b;
    };
    const Levels narrow{0.2, 1, 0.8, 0, 1};
    // Equal output bounds make the interpolation constant, so each input colour becomes 0.5.
    const Levels grey{0, 1, 1, 0.5, 0.5};
    const std::vector<Case> cases = {
        {"identity", [](LevelAdjustment&) {}, identity, identity, identity},
        {"set(0.2, 1, 0.8)", [](LevelAdjustment& e) { e.set(0.2f, 1, 0.8f); }, narrow, narrow, narrow},
        {"setRed(0, 2, 1)", [](LevelAdjustment& e) { e.setRed(0, 2, 1); }, Levels{0, 2, 1, 0, 1}, identity,
         identity},
        {"set(0, 1, 1, 0.5, 0.5)", [](LevelAdjustment& e) { e.set(0, 1, 1, 0.5f, 0.5f); }, grey, grey, grey},
        {"gammas",
         [](LevelAdjustment& e) {
             e.setRed(0.1f, 0.5f, 0.9f, 0.1f, 0.9f);
             e.setGreen(0, 2.2f, 0.7f);
             e.setBlue(0.3f, 1.4f, 1, 0.2f, 1);
         },
         Levels{0.1, 0.5, 0.9, 0.1, 0.9}, Levels{0, 2.2, 0.7, 0, 1}, Levels{0.3, 1.4, 1, 0.2, 1}},
    };
    for (const Case& c : cases) {
        // A new effect per case keeps the setters of one case from carrying over into the next,
        // and channels that a case does not set stay at the identity.
        LevelAdjustment effect(scene.layer());
        c.apply(effect);
        const std::vector<uint8_t> output = scene.draw(&effect);
        EXPECT_LE(TestUtil::maxDifference(output, cpuLevels(input, c.r, c.g, c.b)), 1) << c.what;
        EXPECT_TRUE(ColorTest::sameAlpha(output, input)) << c.what;
    }
    // 0.25 becomes 0.5 on red only.
    EffectScene solid(8, 8);
    solid.setInput(TestUtil::solidPixels(8, 8, {64, 64, 64, 200}), 8, 8);
    LevelAdjustment red(solid.layer());
    // 64 / 255 is about 0.251, its square root about 0.501, and that times 255 rounds to 128.
    red.setRed(0, 2, 1);
    const TestUtil::Rgba pixel = TestUtil::pixelAt(solid.draw(&red), 8, 8, 3, 3);
    EXPECT_TRUE(TestUtil::near(pixel, {128, 64, 64, 200}, 1)) << pixel[0];
}

TEST_F(LevelAdjustmentTest, LinearLevelsMatchFfmpegColorLevels) {
    EffectScene scene(ColorTest::kWidth, ColorTest::kHeight);
    const std::vector<uint8_t> input = ColorTest::chart();
    scene.setInput(input, ColorTest::kWidth, ColorTest::kHeight);
    LevelAdjustment effect(scene.layer());
    // ffmpeg extends the line below the input minimum and above its
    // maximum: output ranges are chosen so that both clip the same way.
    effect.setRed(0.2f, 1, 0.8f);
    // Green uses the full input range, so no pixel lies outside it. With a higher input minimum,
    // ffmpeg would fall below the output minimum of 0.2 while the effect stays at it. Blue may
    // start at 0.25 because its output minimum is 0, where the extended line clips as well.
    effect.setGreen(0, 1, 1, 0.2f, 0.7f);
    effect.setBlue(0.25f, 1, 1, 0, 0.6f);
    const std::vector<uint8_t> expected = TestUtil::filterRGBA(
        input, ColorTest::kWidth, ColorTest::kHeight,
        "colorlevels=rimin=0.2:rimax=0.8:romin=0:romax=1:gimin=0:gimax=1:gomin=0.2:gomax=0.7:"
        "bimin=0.25:bimax=1:bomin=0:bomax=0.6");
    EXPECT_LE(TestUtil::maxDifference(scene.draw(&effect), expected), 1);
}

TEST_F(LevelAdjustmentTest, EmptyRangeIsAStepAndTemplatesOnlyClamp) {
    EffectScene scene(ColorTest::kWidth, ColorTest::kHeight);
    const std::vector<uint8_t> input = ColorTest::chart();
    scene.setInput(input, ColorTest::kWidth, ColorTest::kHeight);
    LevelAdjustment effect(scene.layer());
    effect.set(0.5f, 1, 0.5f);
    // This has to follow set, which writes the blue channel too. The maximum below the minimum
    // must act like the empty range of red and green, with the step at the minimum of 0.5.
    effect.setBlue(0.5f, 1, 0.25f);
    const std::vector<uint8_t> output = scene.draw(&effect);
    for (size_t i = 0; i < output.size(); i += 4) {
        for (size_t c = 0; c < 3; ++c) {
            // No byte equals 0.5 exactly: 127 / 255 is about 0.498 and gives 0, while 128 / 255 is
            // about 0.502 and is far enough above for the 1e-5 range to saturate at 1. The
            // comparison can therefore be exact.
            ASSERT_EQ(output[i + c], input[i + c] / 255.0 > 0.5 ? 255 : 0) << i << " " << c;
        }
    }
    EXPECT_TRUE(ColorTest::sameAlpha(output, input));

    // Whatever the block holds, the identity levels.
    std::unique_ptr<RenderEffect> entry =
        scene.create("{\"name\": \"DN_Level_Adjustment\", \"data\": [0.2, 1, 0.8, 0, 1]}");
    auto* levels = dynamic_cast<LevelAdjustment*>(entry.get());
    ASSERT_NE(levels, nullptr);
    EXPECT_EQ(entry->matchName(), "DN_Level_Adjustment");
    EXPECT_FALSE(entry->hasAnimation());
    EXPECT_EQ(levels->inputMinimum(), Vec3(0, 0, 0));
    EXPECT_EQ(levels->gamma(), Vec3(1, 1, 1));
    EXPECT_EQ(levels->outputMaximum(), Vec3(1, 1, 1));
    EXPECT_LE(TestUtil::maxDifference(scene.draw(entry.get()), input), 1);
}

TEST_F(LevelAdjustmentTest, ClonesAndExports) {
    EffectScene scene(ColorTest::kWidth, ColorTest::kHeight);
    scene.setInput(ColorTest::chart(), ColorTest::kWidth, ColorTest::kHeight);
    std::unique_ptr<RenderEffect> effect = scene.create("{\"name\": \"DN_Level_Adjustment\"}");
    auto* levels = static_cast<LevelAdjustment*>(effect.get());
    levels->setRed(0.1f, 0.7f, 0.9f, 0.1f, 1);
    levels->setGreen(0.2f, 1.5f, 1);
    // The clone is made after the setters ran, so it must take over the current levels and not the
    // identity from the block. Blue was never set and stays at the identity in both.
    std::unique_ptr<RenderEffect> copy(RenderEffectManager::cloneEffect(effect.get(), scene.layer()));
    auto* copied = dynamic_cast<LevelAdjustment*>(copy.get());
    ASSERT_NE(copied, nullptr);
    EXPECT_EQ(copied->inputMinimum(), levels->inputMinimum());
    EXPECT_EQ(copied->outputMinimum(), levels->outputMinimum());
    // Only two of the level vectors are compared directly; equal pixels cover the gammas and the
    // other bounds.
    EXPECT_EQ(scene.draw(copy.get()), scene.draw(effect.get()));

    const std::set<std::string> symbols = ColorTest::exportedSymbols();
    // The overloads with three and five arguments are separate symbols, so each is listed;
    // replacing a pair by one function with default arguments would remove a symbol that callers
    // link against.
    for (const char* name : {"Orvanta::Core::LevelAdjustment::setRed(float, float, float)",
                             "Orvanta::Core::LevelAdjustment::setRed(float, float, float, float, float)",
                             "Orvanta::Core::LevelAdjustment::setGreen(float, float, float)",
                             "Orvanta::Core::LevelAdjustment::setGreen(float, float, float, float, float)",
                             "Orvanta::Core::LevelAdjustment::setBlue(float, float, float)",
                             "Orvanta::Core::LevelAdjustment::setBlue(float, float, float, float, float)",
                             "Orvanta::Core::LevelAdjustment::set(float, float, float)",
                             "Orvanta::Core::LevelAdjustment::set(float, float, float, float, float)"}) {
        EXPECT_TRUE(symbols.count(name)) << name;
    }
    // setChannel and loadFromJson must stay out of the exports of this class, whatever their
    // parameters, since just the name is searched for.
    for (const std::string& symbol : symbols) {
        EXPECT_EQ(symbol.find("LevelAdjustment::setChannel"), std::string::npos) << symbol;
        EXPECT_EQ(symbol.find("LevelAdjustment::loadFromJson"), std::string::npos) << symbol;
    }
}
