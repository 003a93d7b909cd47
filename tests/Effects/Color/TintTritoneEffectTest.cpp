/*
 * Compares what the tint and tritone effects draw with double-precision models worked out on the
 * CPU, and the grey tint also with a channel mixer filter. The tests load the colour chart into a
 * scene, create an effect from a JSON block, draw it and compare the bytes, allowing about one
 * step for rounding while alpha must match exactly. The last test turns to record files: which
 * entries survive a load, which record a frame picks, whether a clone draws the same and how many
 * warnings a load gives.
 */
#include <gtest/gtest.h>

#include <array>
#include <memory>

#include "Effects/Common/ColorTestUtil.h"
#include "Composition/RenderEffectManager.h"
#include "Effects/Color/TintEffect.h"
#include "Effects/Color/TritoneEffect.h"
#include "Effects/Common/EffectsTestUtil.h"
#include "support/EffectScene.h"
#include "support/GLTestFixture.h"
#include "support/ImageUtil.h"

using namespace Orvanta::Core;
using ColorTest::Rgb;
using TestUtil::EffectScene;

namespace {

class TintTritoneEffectTest : public TestUtil::GLTestFixture {};

// The weights sum to 1, so a grey pixel keeps its own value: (0.5, 0.5, 0.5) gives 0.5 and white
// gives 1.
double luminance(const Rgb& c) {
    return 0.2125 * c[0] + 0.7154 * c[1] + 0.0721 * c[2];
}

// Linear from a at t = 0 to b at t = 1. t is not clamped here; mapColors clamps the final colour
// instead.
Rgb mixRgb(const Rgb& a, const Rgb& b, double t) {
    return {a[0] + (b[0] - a[0]) * t, a[1] + (b[1] - a[1]) * t, a[2] + (b[2] - a[2]) * t};
}

// Luminance picks a point between black and white, and factor is the share of that tint. With
// black (0.1, 0.5, 0.2), white (0.8, 0.2, 1) and factor 0.5, a white pixel is tinted to (0.8, 0.2,
// 1) and ends halfway at (0.9, 0.6, 1).
std::vector<uint8_t> cpuTint(const std::vector<uint8_t>& input, const Rgb& black, const Rgb& white,
                             double factor) {
    return ColorTest::mapColors(
        input, [&](const Rgb& c) { return mixRgb(c, mixRgb(black, white, luminance(c)), factor); });
}

// Here factor runs the opposite way to cpuTint: 0 is the full tritone and 1 gives the input back,
// hence the swapped arguments of the last mix.
std::vector<uint8_t> cpuTritone(const std::vector<uint8_t>& input, const Rgb& black, const Rgb& middle,
                                const Rgb& white, double factor) {
    return ColorTest::mapColors(input, [&](const Rgb& c) {
        const double l = luminance(c);
        // Both halves are stretched to 0..1 and meet at middle, so there is no jump at 0.5.
        // Luminance 0.75 lands halfway between middle and white, 0.25 halfway between black and
        // middle.
        const Rgb tint = l >= 0.5 ? mixRgb(middle, white, (l - 0.5) / 0.5) : mixRgb(black, middle, l / 0.5);
        return mixRgb(tint, c, factor);
    });
}

// Builds a JSON array. The size test skips the comma before the first value, when the text holds
// only the bracket; {0.5, 1} becomes [0.500000, 1.000000].
std::string numbers(std::initializer_list<double> values) {
    std::string text = "[";
    for (double v : values) {
        text += (text.size() > 1 ? ", " : "") + std::to_string(v);
    }
    return text + "]";
}

// All three output rows carry the weights of luminance, so red, green and blue come out equal.
const char* const kGreyMixer =
    "colorchannelmixer=rr=0.2125:rg=0.7154:rb=0.0721:gr=0.2125:gg=0.7154:gb=0.0721:br=0.2125:bg=0.7154:bb=0."
    "0721";

}  // namespace

TEST_F(TintTritoneEffectTest, TintMatchesFfmpegGreyAndTheCpu) {
    EffectScene scene(ColorTest::kWidth, ColorTest::kHeight);
    const std::vector<uint8_t> input = ColorTest::chart();
    scene.setInput(input, ColorTest::kWidth, ColorTest::kHeight);
    const std::vector<uint8_t> grey =
        TestUtil::filterRGBA(input, ColorTest::kWidth, ColorTest::kHeight, kGreyMixer);
    // Without records, and with black to white at factor 1: grey.
    for (const char* block :
         {"{\"name\": \"ADBE Tint\"}", "{\"name\": \"ADBE Tint\", \"data\": [0, 0, 0, 1, 1, 1, 1, 1, 1]}"}) {
        std::unique_ptr<RenderEffect> effect = scene.create(block);
        // An assertion rather than an expectation, since the lines below dereference the effect. A
        // null effect also fails the cast.
        ASSERT_NE(dynamic_cast<TintEffect*>(effect.get()), nullptr);
        EXPECT_EQ(effect->matchName(), "ADBE Tint");
        const std::vector<uint8_t> output = scene.draw(effect.get());
        EXPECT_LE(TestUtil::maxDifference(output, grey), 1) << block;
        EXPECT_TRUE(ColorTest::sameAlpha(output, input));
    }
    struct Case {
        Rgb black, white;
        double factor;
    };
    for (const Case& c : {Case{{0.2, 0, 0.4}, {1, 0.9, 0.3}, 0}, Case{{0.2, 0, 0.4}, {1, 0.9, 0.3}, 1},
                          Case{{0.1, 0.5, 0.2}, {0.8, 0.2, 1}, 0.5}}) {
        // The record is three numbers of black, a fourth value, three of white, another fourth
        // value, then the factor. cpuTint is not given the 0.3 and 0.7, so a match also shows that
        // these do not affect the drawn colours.
        std::unique_ptr<RenderEffect> effect =
            scene.create("{\"name\": \"ADBE Tint\", \"data\": " +
                         numbers({c.black[0], c.black[1], c.black[2], 0.3, c.white[0], c.white[1], c.white[2],
                                  0.7, c.factor}) +
                         "}");
        const std::vector<uint8_t> output = scene.draw(effect.get());
        EXPECT_LE(TestUtil::maxDifference(output, cpuTint(input, c.black, c.white, c.factor)), 1) << c.factor;
        EXPECT_TRUE(ColorTest::sameAlpha(output, input));
        // Checks the zero factor against the input directly, so this case does not depend on the
        // CPU model.
        if (c.factor == 0) {
            EXPECT_LE(TestUtil::maxDifference(output, input), 1);
        }
    }
}

TEST_F(TintTritoneEffectTest, TritoneMatchesTheCpu) {
    EffectScene scene(ColorTest::kWidth, ColorTest::kHeight);
    const std::vector<uint8_t> input = ColorTest::chart();
    scene.setInput(input, ColorTest::kWidth, ColorTest::kHeight);
    std::unique_ptr<RenderEffect> plain = scene.create("{\"name\": \"ADBE Tritone\"}");
    ASSERT_NE(dynamic_cast<TritoneEffect*>(plain.get()), nullptr);
    EXPECT_EQ(plain->matchName(), "ADBE Tritone");
    // Without data a tritone leaves the picture as it is, unlike a tint without data, which turns
    // it grey.
    EXPECT_LE(TestUtil::maxDifference(scene.draw(plain.get()), input), 1);
    const Rgb black{0.1, 0, 0.3}, middle{0.9, 0.4, 0.1}, white{0.7, 1, 0.95};
    for (double factor : {0.0, 0.4, 1.0}) {
        std::unique_ptr<RenderEffect> effect =
            scene.create("{\"name\": \"ADBE Tritone\", \"data\": " +
                         numbers({black[0], black[1], black[2], 1, middle[0], middle[1], middle[2], 1,
                                  white[0], white[1], white[2], 1, factor}) +
                         "}");
        const std::vector<uint8_t> output = scene.draw(effect.get());
        EXPECT_LE(TestUtil::maxDifference(output, cpuTritone(input, black, middle, white, factor)), 1)
            << factor;
        EXPECT_TRUE(ColorTest::sameAlpha(output, input));
    }
    // At factor 0: black, white and luminance 0.5 give the three colours.
    std::vector<uint8_t> points;
    // Grey 128 has luminance 0.50196, just inside the upper half, and so has (127, 128, 128) with
    // about 0.5011. The alphas differ so that a mixed-up pixel would show.
    for (const TestUtil::Rgba& p : {TestUtil::Rgba{0, 0, 0, 255}, TestUtil::Rgba{255, 255, 255, 90},
                                    TestUtil::Rgba{128, 128, 128, 200}, TestUtil::Rgba{127, 128, 128, 10}}) {
        points.insert(points.end(), p.begin(), p.end());
    }
    EffectScene small(4, 1);
    small.setInput(points, 4, 1);
    std::unique_ptr<RenderEffect> effect = small.create(
        "{\"name\": \"ADBE Tritone\", \"data\": [0.1, 0, 0.3, 1, 0.9, 0.4, 0.1, 1, 0.7, 1, 0.95, 1, 0]}");
    const std::vector<uint8_t> output = small.draw(effect.get());
    const std::array<Rgb, 4> expected = {black, white, middle, middle};
    for (int i = 0; i < 4; ++i) {
        for (int c = 0; c < 3; ++c) {
            // Grey 128 lies 0.0039 of the way from middle to white, which moves blue by up to 0.85
            // of a step (0.1 to 0.95). With half a step of rounding that stays below 1.5.
            EXPECT_NEAR(output[i * 4 + c], expected[i][c] * 255, 1.5) << i << " " << c;
        }
        EXPECT_EQ(output[i * 4 + 3], points[i * 4 + 3]);
    }
}

TEST_F(TintTritoneEffectTest, RecordsWarningsAndClones) {
    EffectScene scene(ColorTest::kWidth, ColorTest::kHeight);
    const std::vector<uint8_t> input = ColorTest::chart();
    scene.setInput(input, ColorTest::kWidth, ColorTest::kHeight);
    // Five entries, of which three are usable: the fourth has eight numbers and so lacks the
    // factor, and the fifth is not an array.
    scene.writeData(
        "tint.json",
        "[[0, 0, 0, 1, 1, 1, 1, 1, 0], [0, 0, 0, 1, 1, 1, 1, 1, 1], [1, 0, 0, 1, 0, 0, 1, 1, 0.5],"
        " [0, 0, 0, 1, 1, 1, 1, 1], 3]");
    std::unique_ptr<RenderEffect> tint = scene.create("{\"name\": \"ADBE Tint\", \"data\": \"tint.json\"}");
    ASSERT_EQ(static_cast<TintEffect*>(tint.get())->frames().size(), 3u);
    EXPECT_TRUE(tint->hasAnimation());
    struct Case {
        long frame;
        Rgb black, white;
        double factor;
    };
    // Frame 8 lies past the three records and holds the last one.
    for (const Case& c : {Case{0, {0, 0, 0}, {1, 1, 1}, 0}, Case{1, {0, 0, 0}, {1, 1, 1}, 1},
                          Case{2, {1, 0, 0}, {0, 0, 1}, 0.5}, Case{8, {1, 0, 0}, {0, 0, 1}, 0.5}}) {
        EXPECT_LE(TestUtil::maxDifference(scene.draw(tint.get(), c.frame),
                                          cpuTint(input, c.black, c.white, c.factor)),
                  1)
            << c.frame;
    }
    std::unique_ptr<RenderEffect> tintCopy(RenderEffectManager::cloneEffect(tint.get(), scene.layer()));
    ASSERT_NE(dynamic_cast<TintEffect*>(tintCopy.get()), nullptr);
    // The frames run out of order, so the clone must pick its record from the time it is given and
    // not by counting draws.
    for (long frame : {2L, 0L, 1L}) {
        EXPECT_EQ(scene.draw(tintCopy.get(), frame), scene.draw(tint.get(), frame)) << frame;
    }
    // Two bad entries in the file still give a single warning for the load.
    EXPECT_EQ(EffectsTest::warningsOf([&] {
                  scene.create("{\"name\": \"ADBE Tint\", \"data\": \"tint.json\"}");
              }).size(),
              1u);
    EXPECT_EQ(EffectsTest::warningsOf([&] {
                  scene.create("{\"name\": \"ADBE Tint\", \"data\": [0, 0, 0, 1, 1, 1, 1, 1]}");
              }).size(),
              1u);

    const char* const tritoneBlock =
        "{\"name\": \"ADBE Tritone\", \"data\": [0.1, 0, 0.3, 1, 0.9, 0.4, 0.1, 1, 0.7, 1, 0.95, 1, 0.25]}";
    std::unique_ptr<RenderEffect> tritone = scene.create(tritoneBlock);
    // One inline record does not count as animation.
    EXPECT_FALSE(tritone->hasAnimation());
    std::unique_ptr<RenderEffect> tritoneCopy(RenderEffectManager::cloneEffect(tritone.get(), scene.layer()));
    ASSERT_NE(dynamic_cast<TritoneEffect*>(tritoneCopy.get()), nullptr);
    EXPECT_EQ(scene.draw(tritoneCopy.get()), scene.draw(tritone.get()));
    // Twelve numbers cover the three colours but leave out the factor, so the record is dropped
    // and no frames remain.
    EXPECT_EQ(EffectsTest::warningsOf([&] {
                  std::unique_ptr<RenderEffect> shortOne = scene.create(
                      "{\"name\": \"ADBE Tritone\", \"data\": [0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1]}");
                  EXPECT_EQ(static_cast<TritoneEffect*>(shortOne.get())->frames().size(), 0u);
              }).size(),
              1u);
    EXPECT_TRUE(EffectsTest::warningsOf([&] { scene.create(tritoneBlock); }).empty());
}
