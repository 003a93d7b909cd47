/*
 * Draws a colour chart through ColorChannelAdjustment and ContrastEffect and compares the pixels
 * with pictures computed on the CPU or by an ffmpeg filter. The tests share one path: an
 * EffectScene gets the chart as input, an effect is built from a JSON block or directly on the
 * scene's layer, and the RGBA bytes it draws are held against the reference. The helper functions
 * are those reference formulas, so a change to an effect's maths has to be made here as well.
 * Later tests cover records read from files, the record picked for a frame, warnings, clones and
 * exported symbols.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "Effects/Common/ColorTestUtil.h"
#include "Composition/RenderEffectManager.h"
#include "Effects/Color/ColorChannelAdjustment.h"
#include "Effects/Color/ContrastEffect.h"
#include "Effects/Common/EffectsTestUtil.h"
#include "support/EffectScene.h"
#include "support/GLTestFixture.h"
#include "support/ImageUtil.h"

using namespace Orvanta::Core;
using ColorTest::Rgb;
using TestUtil::EffectScene;

namespace {

// Adds nothing to GLTestFixture; TEST_F needs a fixture class of this name to group the tests.
class ColorChannelAdjustmentTest : public TestUtil::GLTestFixture {};

// Positive k moves c that fraction of the way to 1, negative k the same way towards 0, so a c in
// 0..1 stays there for k in -1..1. With c = 0.4, k = 0.5 gives 0.7 and k = -0.5 gives 0.2.
double push(double c, double k) {
    return k >= 0 ? c + (1 - c) * k : c * (1 - std::fabs(k));
}

// The channel pushes come first and the luminance is taken from the pushed colour, so swapping the
// two steps changes the result. The weights add up to 1, which keeps greys unchanged at any
// saturation. s = 0 leaves only the luminance, s = 1 the pushed colour, and s above 1 moves away
// from grey and can leave 0..1.
std::vector<uint8_t> cpuChannel(const std::vector<uint8_t>& input, double r, double g, double b, double s) {
    return ColorTest::mapColors(input, [&](const Rgb& c) {
        const Rgb pushed = {push(c[0], r), push(c[1], g), push(c[2], b)};
        const double l = 0.2125 * pushed[0] + 0.7154 * pushed[1] + 0.0721 * pushed[2];
        return Rgb{l + (pushed[0] - l) * s, l + (pushed[1] - l) * s, l + (pushed[2] - l) * s};
    });
}

// Contrast scales the distance from 0.5 and brightness is added afterwards, unscaled. For c = 0.7,
// contrast 1.5 and brightness 0.1 this is 0.2 * 1.5 + 0.5 + 0.1 = 0.9.
std::vector<uint8_t> cpuContrast(const std::vector<uint8_t>& input, double contrast, double brightness) {
    return ColorTest::mapColors(input, [&](const Rgb& c) {
        Rgb out;
        for (int i = 0; i < 3; ++i) {
            out[i] = (c[i] - 0.5) * contrast + 0.5 + brightness;
        }
        return out;
    });
}

}  // namespace

TEST_F(ColorChannelAdjustmentTest, InlineRecordsMatchTheCpu) {
    EffectScene scene(ColorTest::kWidth, ColorTest::kHeight);
    const std::vector<uint8_t> input = ColorTest::chart();
    scene.setInput(input, ColorTest::kWidth, ColorTest::kHeight);
    struct Case {
        const char* data;
        double r, g, b, s;
    };
    // The last case has a fifth number, 99, yet expects the same picture as [0, 0, 0, 1]: surplus
    // values in a record are ignored.
    for (const Case& c :
         {Case{"[0, 0, 0, 1]", 0, 0, 0, 1}, Case{"[1, 1, 1, 1]", 1, 1, 1, 1},
          Case{"[-1, 0, 0, 1]", -1, 0, 0, 1}, Case{"[0, 0, 0, 0]", 0, 0, 0, 0},
          Case{"[0.2, 0, -0.5, 1.2]", 0.2, 0, -0.5, 1.2}, Case{"[0.5, -0.25, 1, 3]", 0.5, -0.25, 1, 3},
          Case{"[0, 0, 0, 1, 99]", 0, 0, 0, 1}}) {
        std::unique_ptr<RenderEffect> effect = scene.create(
            std::string("{\"name\": \"DN_Color_Channel_Adjustment\", \"data\": ") + c.data + "}");
        ASSERT_NE(dynamic_cast<ColorChannelAdjustment*>(effect.get()), nullptr);
        EXPECT_EQ(effect->matchName(), "DN_Color_Channel_Adjustment");
        EXPECT_FALSE(effect->hasAnimation());
        const std::vector<uint8_t> output = scene.draw(effect.get());
        // One level of 255 is allowed for rounding differences between the GPU and the CPU
        // formula.
        EXPECT_LE(TestUtil::maxDifference(output, cpuChannel(input, c.r, c.g, c.b, c.s)), 1) << c.data;
        EXPECT_TRUE(ColorTest::sameAlpha(output, input)) << c.data;
    }
    // White keeps the source alpha; no red is red 0.
    std::unique_ptr<RenderEffect> white =
        scene.create("{\"name\": \"DN_Color_Channel_Adjustment\", \"data\": [1, 1, 1, 1]}");
    const std::vector<uint8_t> output = scene.draw(white.get());
    // A push of 1 gives c + (1 - c) = 1 whatever the source colour, so red and blue must be
    // exactly 255 here, without a tolerance.
    for (size_t i = 0; i < output.size(); i += 4) {
        ASSERT_EQ(output[i], 255);
        ASSERT_EQ(output[i + 2], 255);
    }
}

TEST_F(ColorChannelAdjustmentTest, SaturationMatchesFfmpegChannelMixer) {
    EffectScene scene(ColorTest::kWidth, ColorTest::kHeight);
    const std::vector<uint8_t> input = ColorTest::chart();
    scene.setInput(input, ColorTest::kWidth, ColorTest::kHeight);
    for (double s : {0.0, 0.4, 1.6}) {
        ColorChannelAdjustment effect(scene.layer());
        effect.setSaturation(static_cast<float>(s));
        // The blend l + (c - l) * s equals s * c + t * l, which is a 3x3 matrix: each output
        // channel takes t times the luminance weights, plus s on its own input. For s = 0.4 the
        // red row is 0.5275, 0.42924, 0.04326, which adds up to 1. For s = 1.6 t is -0.6, so the
        // terms off the diagonal turn negative.
        const double t = 1 - s;
        char filter[512];
        snprintf(filter, sizeof(filter),
                 "colorchannelmixer=rr=%.6f:rg=%.6f:rb=%.6f:gr=%.6f:gg=%.6f:gb=%.6f:br=%.6f:bg=%.6f:bb=%.6f",
                 s + t * 0.2125, t * 0.7154, t * 0.0721, t * 0.2125, s + t * 0.7154, t * 0.0721, t * 0.2125,
                 t * 0.7154, s + t * 0.0721);
        const std::vector<uint8_t> expected =
            TestUtil::filterRGBA(input, ColorTest::kWidth, ColorTest::kHeight, filter);
        const std::vector<uint8_t> output = scene.draw(&effect);
        EXPECT_LE(TestUtil::maxDifference(output, expected), 2) << s;
        EXPECT_TRUE(ColorTest::sameAlpha(output, input));
    }
}

TEST_F(ColorChannelAdjustmentTest, ContrastRowsMatchTheCpu) {
    EffectScene scene(ColorTest::kWidth, ColorTest::kHeight);
    const std::vector<uint8_t> input = ColorTest::chart();
    scene.setInput(input, ColorTest::kWidth, ColorTest::kHeight);
    struct Case {
        const char* data;
        double contrast, brightness;
    };
    // A single number gives no record: contrast 1, brightness 0.
    for (const Case& c : {Case{"[1, 0]", 1, 0}, Case{"[0, 0]", 0, 0}, Case{"[1.5, 0.1]", 1.5, 0.1},
                          Case{"[0.5, -0.2]", 0.5, -0.2}, Case{"3", 1, 0}, Case{"[2]", 1, 0}}) {
        std::unique_ptr<RenderEffect> effect =
            scene.create(std::string("{\"name\": \"DN_Contrast\", \"data\": ") + c.data + "}");
        ASSERT_NE(dynamic_cast<ContrastEffect*>(effect.get()), nullptr);
        EXPECT_EQ(effect->matchName(), "DN_Contrast");
        const std::vector<uint8_t> output = scene.draw(effect.get());
        EXPECT_LE(TestUtil::maxDifference(output, cpuContrast(input, c.contrast, c.brightness)), 1) << c.data;
        EXPECT_TRUE(ColorTest::sameAlpha(output, input)) << c.data;
    }
    // Contrast 0 is mid-grey.
    std::unique_ptr<RenderEffect> grey = scene.create("{\"name\": \"DN_Contrast\", \"data\": [0, 0]}");
    const std::vector<uint8_t> output = scene.draw(grey.get());
    for (size_t i = 0; i < output.size(); i += 4) {
        // 0.5 * 255 is 127.5, so both 127 and 128 are valid roundings.
        ASSERT_NEAR(output[i], 128, 1);
    }
    // Without records (a missing file too) the picture passes unchanged.
    for (const char* block :
         {"{\"name\": \"DN_Contrast\"}", "{\"name\": \"DN_Contrast\", \"data\": \"none.json\"}"}) {
        std::unique_ptr<RenderEffect> plain = scene.create(block);
        EXPECT_LE(TestUtil::maxDifference(scene.draw(plain.get()), input), 1) << block;
    }
}

TEST_F(ColorChannelAdjustmentTest, FileRecordsShortEntriesAndWarnings) {
    EffectScene scene(ColorTest::kWidth, ColorTest::kHeight);
    // The entries 5 and [3] are not usable contrast and brightness pairs, which leaves two
    // records.
    scene.writeData("contrast.json", "[[1, 0], 5, [2, 0.1], [3]]");
    scene.writeData("channel.json", "[[0, 0, 0, 1], [0.5, 0, 0, 1], [0, 0, -1, 0.5], [1, 1]]");
    const std::vector<uint8_t> input = ColorTest::chart();
    scene.setInput(input, ColorTest::kWidth, ColorTest::kHeight);

    std::unique_ptr<RenderEffect> contrast =
        scene.create("{\"name\": \"DN_Contrast\", \"data\": \"contrast.json\"}");
    auto* c = static_cast<ContrastEffect*>(contrast.get());
    // Rejected entries take up no frame: the record after the 5 moves up to index 1. Contrasts and
    // brightnesses are parallel lists, so an entry has to be dropped from both or the pairs drift
    // apart.
    EXPECT_EQ(c->contrasts(), (std::vector<float>{1, 2}));
    EXPECT_EQ(c->brightnesses(), (std::vector<float>{0, 0.1f}));
    EXPECT_TRUE(contrast->hasAnimation());
    EXPECT_LE(TestUtil::maxDifference(scene.draw(contrast.get(), 0), cpuContrast(input, 1, 0)), 1);
    // Frame 5 lies past the two records and shows the last one.
    EXPECT_LE(TestUtil::maxDifference(scene.draw(contrast.get(), 5), cpuContrast(input, 2, 0.1)), 1);

    std::unique_ptr<RenderEffect> channel =
        scene.create("{\"name\": \"DN_Color_Channel_Adjustment\", \"data\": \"channel.json\"}");
    auto* ch = static_cast<ColorChannelAdjustment*>(channel.get());
    // [1, 1] is too short for three channels and a saturation, so three of the four entries
    // remain. The size is asserted before the frames are drawn because the cases below depend on
    // it.
    ASSERT_EQ(ch->channels().size(), 3u);
    EXPECT_TRUE(channel->hasAnimation());
    struct Case {
        long frame;
        double r, b, s;
    };
    // Frames outside the list use the last record on both sides: -2 shows the same picture as 10,
    // not the first record. Green is 0 in the three valid records, so the cases leave it out.
    for (const Case& k : {Case{0, 0, 0, 1}, Case{1, 0.5, 0, 1}, Case{10, 0, -1, 0.5}, Case{-2, 0, -1, 0.5}}) {
        EXPECT_LE(
            TestUtil::maxDifference(scene.draw(channel.get(), k.frame), cpuChannel(input, k.r, 0, k.b, k.s)),
            1)
            << k.frame;
    }
    // A single-record file does not animate.
    scene.writeData("one.json", "[[0.1, 0.2, 0.3, 1]]");
    EXPECT_FALSE(
        scene.create("{\"name\": \"DN_Color_Channel_Adjustment\", \"data\": \"one.json\"}")->hasAnimation());

    // The short records make one warning per load; good data none.
    for (const char* block : {"{\"name\": \"DN_Contrast\", \"data\": \"contrast.json\"}",
                              "{\"name\": \"DN_Color_Channel_Adjustment\", \"data\": \"channel.json\"}",
                              "{\"name\": \"DN_Color_Channel_Adjustment\", \"data\": [1, 2, 3]}"}) {
        // Creation and five prepared frames run inside the capture, so a warning repeated per
        // frame would raise the count. The contrast file has two bad entries and still gives one
        // warning, so the count is per load and not per entry.
        const std::vector<std::string> warnings = EffectsTest::warningsOf([&] {
            std::unique_ptr<RenderEffect> effect = scene.create(block);
            for (long frame = 0; frame < 5; ++frame) {
                effect->prepareForFrame(scene.time(frame));
            }
        });
        EXPECT_EQ(warnings.size(), 1u) << block;
    }
    EXPECT_TRUE(EffectsTest::warningsOf([&] {
                    scene.create("{\"name\": \"DN_Contrast\", \"data\": [1, 0]}");
                }).empty());
}

TEST_F(ColorChannelAdjustmentTest, SettersExportsAndClones) {
    EffectScene scene(ColorTest::kWidth, ColorTest::kHeight);
    const std::vector<uint8_t> input = ColorTest::chart();
    scene.setInput(input, ColorTest::kWidth, ColorTest::kHeight);
    ColorChannelAdjustment effect(scene.layer());
    effect.setChannel(Vec3(0.25f, -0.5f, 0));
    effect.setSaturation(0.5f);
    EXPECT_LE(TestUtil::maxDifference(scene.draw(&effect), cpuChannel(input, 0.25, -0.5, 0, 0.5)), 1);
    // A clone keeps the setter values.
    std::unique_ptr<RenderEffect> copy(RenderEffectManager::cloneEffect(&effect, scene.layer()));
    ASSERT_NE(dynamic_cast<ColorChannelAdjustment*>(copy.get()), nullptr);
    EXPECT_EQ(scene.draw(copy.get()), scene.draw(&effect));

    scene.writeData("contrast.json", "[[1, 0], [2, 0.1], [0.5, -0.1]]");
    std::unique_ptr<RenderEffect> contrast =
        scene.create("{\"name\": \"DN_Contrast\", \"data\": \"contrast.json\"}");
    std::unique_ptr<RenderEffect> contrastCopy(
        RenderEffectManager::cloneEffect(contrast.get(), scene.layer()));
    ASSERT_NE(dynamic_cast<ContrastEffect*>(contrastCopy.get()), nullptr);
    // The frames go backwards and past the end, so the clone has to pick its record from the frame
    // it is given and not from the order of the calls. The pictures must be equal byte for byte.
    for (long frame : {1L, 0L, 2L, 9L}) {
        EXPECT_EQ(scene.draw(contrastCopy.get(), frame), scene.draw(contrast.get(), frame)) << frame;
    }

    const std::set<std::string> symbols = ColorTest::exportedSymbols();
    // The names are matched as whole demangled signatures, so changing a parameter type fails here
    // even if callers still compile.
    for (const char* name : {"Orvanta::Core::ColorChannelAdjustment::setChannel(Orvanta::Core::Vec3 const&)",
                             "Orvanta::Core::ColorChannelAdjustment::setSaturation(float)"}) {
        EXPECT_TRUE(symbols.count(name)) << name;
    }
    // These are substring searches, so any exported symbol that mentions ContrastEffect fails,
    // including one that only has it as a parameter type.
    for (const std::string& symbol : symbols) {
        EXPECT_EQ(symbol.find("ContrastEffect"), std::string::npos) << symbol;
        EXPECT_EQ(symbol.find("ColorChannelAdjustment::loadFromJson"), std::string::npos) << symbol;
    }
}
