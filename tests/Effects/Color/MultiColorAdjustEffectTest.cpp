/*
 * Checks a colour effect that applies a chosen set of adjustments in a shader, against the same
 * steps worked out on the CPU. The settings sit in a map, and the keys present in it, not just
 * their values, decide which steps run. Inserting or removing a key makes the shader due for a
 * rebuild, while changing the value of a key that stays does not. A draw with no setting large
 * enough to count hands on the input texture itself. The CPU reference must keep the order of its
 * steps, because most of them give another result when swapped.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>

#include "Effects/Common/ColorTestUtil.h"
#include "Composition/RenderEffectManager.h"
#include "Effects/Color/MultiColorAdjustEffect.h"
#include "support/EffectScene.h"
#include "support/GLObjectCounter.h"
#include "support/GLTestFixture.h"
#include "support/ImageUtil.h"

using namespace Orvanta::Core;
using ColorTest::Rgb;
using TestUtil::EffectScene;
using Effect = MultiColorAdjustEffect;

namespace {

class MultiColorAdjustEffectTest : public TestUtil::GLTestFixture {};

using Values = std::map<Effect::Settings, double>;

// A missing setting reads as 0. The joint step for highlights and shadows relies on this, since it
// runs when just one of the two is present.
double valueOf(const Values& values, Effect::Settings setting) {
    auto found = values.find(setting);
    return found == values.end() ? 0.0 : found->second;
}

// Gives the colour to multiply by for temperature t, each channel as m0 / (t + m1) + m2 cut to
// 0..1. Up to and including 6500 red is 0 / t + 1 = 1 and green has its own curve; above that red
// and green both change, while blue uses the same numbers on both sides.
Rgb temperatureColor(double t) {
    const bool low = t <= 6500;
    const double m0[3] = {low ? 0 : 1745.0425298314172, low ? -2902.1955373783176 : 1216.6168361476490,
                          -8257.7997278925690};
    const double m1[3] = {low ? 0 : -2666.3474220535695, low ? 1669.5803561666639 : -2173.1012343082230,
                          2575.2827530017594};
    const double m2[3] = {low ? 1 : 0.55995389139931482, low ? 1.3302673723350029 : 0.70381203140554553,
                          1.8993753891711275};
    // Below 1000 the colour fades smoothly to white: t = 500 gives x = 0.5 and half white, and t =
    // 0 gives pure white, which changes nothing. From 1000 up x is 0.
    const double x = std::min(std::max((1000 - t) / 1000, 0.0), 1.0);
    const double white = x * x * (3 - 2 * x);
    Rgb out;
    for (int i = 0; i < 3; ++i) {
        // The curve is evaluated with t held in 1000..40000, so below 1000 it stays at its value
        // for 1000 and just the white share grows.
        const double c =
            std::min(std::max(m0[i] / (std::min(std::max(t, 1000.0), 40000.0) + m1[i]) + m2[i], 0.0), 1.0);
        out[i] = c + (1 - c) * white;
    }
    return out;
}

// The steps of the effect in their order on the CPU, rows in texture
// order, edges clamped.
std::vector<uint8_t> reference(const std::vector<uint8_t>& input, int width, int height,
                               const Values& values) {
    // Tests whether the key is there, not whether its value differs from 0, because presence is
    // what switches a step on.
    auto has = [&](Effect::Settings s) { return values.count(s) != 0; };
    auto texel = [&](int x, int y, int c) {
        // Reads beyond an edge repeat the edge texel, so the sharpness step has four neighbours
        // even in a corner.
        x = std::min(std::max(x, 0), width - 1);
        y = std::min(std::max(y, 0), height - 1);
        return input[(static_cast<size_t>(y) * width + x) * 4 + c] / 255.0;
    };
    std::vector<uint8_t> out(input.size());
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            Rgb c = {texel(x, y, 0), texel(x, y, 1), texel(x, y, 2)};
            double alpha = texel(x, y, 3);
            const Effect::Settings channels[3] = {Effect::ChannelRed, Effect::ChannelGreen,
                                                  Effect::ChannelBlue};
            for (int i = 0; i < 3; ++i) {
                if (has(channels[i])) {
                    const double p = valueOf(values, channels[i]);
                    // A positive amount moves the channel towards 1 and a negative one scales it
                    // towards 0: 0.5 becomes 0.8 with 0.6, and 0.35 with -0.3. An amount of -1
                    // gives exactly 0.
                    c[i] = p >= 0 ? c[i] + (1 - c[i]) * p : c[i] * (1 + p);
                }
            }
            if (has(Effect::Sharpness)) {
                // A setting of 0.4 gives s = 0.6, so the centre weighs 3.4 and each neighbour
                // -0.6. The weights sum to 1, which leaves flat areas as they are.
                const double s = valueOf(values, Effect::Sharpness) * 1.5;
                for (int i = 0; i < 3; ++i) {
                    const double around =
                        texel(x - 1, y, i) + texel(x + 1, y, i) + texel(x, y - 1, i) + texel(x, y + 1, i);
                    // The centre has already been through the channel step, but the neighbours are
                    // read from the unchanged input, so the two steps can't be swapped or split
                    // into passes without changing the result.
                    c[i] = c[i] * (1 + 4 * s) - s * around;
                }
                // With sharpness on, alpha is read from the row before this one, so the output
                // alpha need not equal the input's.
                alpha = texel(x, y - 1, 3);
            }
            if (has(Effect::Hue)) {
                // The range 0..1 covers a full turn: 0.5 is 180 degrees, about 3.1416 radians.
                c = ColorTest::rotateHue(c, valueOf(values, Effect::Hue) * 360 * 0.01745329238474369);
            }
            if (has(Effect::Saturation)) {
                // Shifts the setting so that 0 means unchanged: -1 becomes factor 0 and 0.8
                // becomes 1.8.
                c = ColorTest::saturate(c, valueOf(values, Effect::Saturation) + 1);
            }
            if (has(Effect::Highlights) || has(Effect::Shadows)) {
                // The pair sets the ends of the range. Highlights 0.2 alone divides by 0.8, so 0.8
                // already reaches 1; shadows 0.3 alone gives (v + 0.3) / 1.3, which lifts black to
                // about 0.23.
                const double highlights = 1 - valueOf(values, Effect::Highlights);
                const double shadows = valueOf(values, Effect::Shadows);
                for (double& v : c) {
                    // Highlights 1 without shadows makes the divisor 0, so it is held at 1e-5: 0
                    // stays 0 and any byte value above it ends up at 1.
                    v = std::min(std::max(v + shadows, 0.0) / std::max(highlights + shadows, 1e-5), 1.0);
                }
            }
            if (has(Effect::Exposure)) {
                for (double& v : c) {
                    // The factor is a power of two: 0.4 gives 2 to the 0.8, about 1.74, and -0.7
                    // about 0.38. The result isn't clamped here, so later steps may get values
                    // above 1.
                    v *= std::pow(2.0, valueOf(values, Effect::Exposure) * 2);
                }
            }
            if (has(Effect::Brightness)) {
                for (double& v : c) {
                    v += valueOf(values, Effect::Brightness);
                }
            }
            if (has(Effect::Temperature)) {
                // A setting of 0.3 asks for 4585 and -0.4 for 9170, one on each side of the change
                // at 6500.
                const Rgb k = temperatureColor((1 - valueOf(values, Effect::Temperature)) * 6550);
                const Rgb adjusted = {c[0] * k[0], c[1] * k[1], c[2] * k[2]};
                auto lum = [](const Rgb& v) { return 0.2126 * v[0] + 0.7152 * v[1] + 0.0722 * v[2]; };
                // Scales the tinted colour back to the luminance it had before, so the step shifts
                // the tint and not the brightness. The lower bound keeps black from dividing by 0.
                const double scale = lum(c) / std::max(lum(adjusted), 1e-5);
                for (int i = 0; i < 3; ++i) {
                    c[i] = adjusted[i] * scale;
                }
            }
            if (has(Effect::Contrast)) {
                for (double& v : c) {
                    // Stretches around 0.5, which stays put: 0.7 becomes 0.8 with contrast 0.5 and
                    // 0.58 with -0.6.
                    v = (v - 0.5) * (valueOf(values, Effect::Contrast) + 1) + 0.5;
                }
            }
            uint8_t* p = &out[(static_cast<size_t>(y) * width + x) * 4];
            for (int i = 0; i < 3; ++i) {
                p[i] = static_cast<uint8_t>(std::lround(std::min(1.0, std::max(0.0, c[i])) * 255));
            }
            p[3] = static_cast<uint8_t>(std::lround(std::min(1.0, std::max(0.0, alpha)) * 255));
        }
    }
    return out;
}

}  // namespace

// Draws each case with a fresh effect, so no setting carries over from the case before. The last
// two cases combine settings and so depend on the order of the steps as well.
TEST_F(MultiColorAdjustEffectTest, EachSettingAloneAndTogetherMatchTheCpu) {
    EffectScene scene(ColorTest::kWidth, ColorTest::kHeight);
    const std::vector<uint8_t> input = ColorTest::chart();
    scene.setInput(input, ColorTest::kWidth, ColorTest::kHeight);
    const std::vector<Values> cases = {
        {{Effect::Brightness, 0.2}},
        {{Effect::Contrast, 0.5}},
        {{Effect::Contrast, -0.6}},
        {{Effect::Saturation, -1}},
        {{Effect::Saturation, 0.8}},
        {{Effect::Sharpness, 0.4}},
        {{Effect::Sharpness, -0.5}},
        {{Effect::Highlights, 0.2}},
        {{Effect::Highlights, 1}},
        {{Effect::Shadows, 0.3}},
        {{Effect::Exposure, 0.4}},
        {{Effect::Exposure, -0.7}},
        {{Effect::Hue, 0.5}},
        {{Effect::Hue, 0.1}},
        {{Effect::Temperature, 0.3}},
        {{Effect::Temperature, -0.4}},
        {{Effect::Temperature, 0.01}},
        {{Effect::Temperature, -0.01}},
        {{Effect::ChannelRed, 0.6}},
        {{Effect::ChannelGreen, -1}},
        {{Effect::ChannelBlue, -0.3}},
        {{Effect::Hue, 0.2}, {Effect::Contrast, 0.3}, {Effect::ChannelRed, -0.5}},
        {{Effect::Sharpness, 0.3}, {Effect::Highlights, 0.1}, {Effect::Shadows, 0.2}},
    };
    for (const Values& values : cases) {
        std::unique_ptr<RenderEffect> created =
            scene.create("{\"name\": \"DN_Multi_Color_Adjust\", \"data\": [1]}");
        auto* effect = dynamic_cast<Effect*>(created.get());
        ASSERT_NE(effect, nullptr);
        std::string what;
        for (const auto& v : values) {
            effect->setValueForSetting(v.first, static_cast<float>(v.second));
            // Collects number=value pairs, so a failure names the settings of its case.
            what += std::to_string(v.first) + "=" + std::to_string(v.second) + " ";
        }
        const std::vector<uint8_t> output = scene.draw(effect);
        EXPECT_LE(
            TestUtil::maxDifference(output, reference(input, ColorTest::kWidth, ColorTest::kHeight, values)),
            2)
            << what;
        // Sharpness is left out because reference then takes alpha from a neighbouring row.
        if (!values.count(Effect::Sharpness)) {
            EXPECT_TRUE(ColorTest::sameAlpha(output, input)) << what;
        }
    }
    // Channel green -1: green 0, the others untouched; highlights 0.2: a
    // division by 0.8.
    Effect green(scene.layer());
    green.setValueForSetting(Effect::ChannelGreen, -1);
    const std::vector<uint8_t> output = scene.draw(&green);
    for (size_t i = 0; i < output.size(); i += 4) {
        // Green must be exactly 0 with no tolerance, since it is multiplied by 1 + -1.
        ASSERT_EQ(output[i + 1], 0);
        ASSERT_NEAR(output[i], input[i], 1);
        ASSERT_NEAR(output[i + 2], input[i + 2], 1);
    }
    // The two temperatures on either side of 6500 take different matrices.
    EXPECT_FLOAT_EQ(Effect::targetTemperature(0.01f), 6484.5f);
    EXPECT_FLOAT_EQ(Effect::targetTemperature(-0.01f), 6615.5f);
    // Green is compared because its numbers differ between the two sides. Both results lie near
    // 0.975, inside 0..1, so no clamp hides which set was used.
    EXPECT_NEAR(temperatureColor(6484.5)[1],
                -2902.1955373783176 / (6484.5 + 1669.5803561666639) + 1.3302673723350029, 1e-12);
    EXPECT_NEAR(temperatureColor(6615.5)[1],
                1216.6168361476490 / (6615.5 - 2173.1012343082230) + 0.70381203140554553, 1e-12);
}

TEST_F(MultiColorAdjustEffectTest, ClampingRemovalAndValidSettings) {
    EffectScene scene(8, 8);
    Effect effect(scene.layer());
    EXPECT_TRUE(effect.shaderDirty());
    EXPECT_EQ(effect.activeSettings(), 0);
    struct Case {
        Effect::Settings setting;
        float value;
        float stored;
    };
    // Values are cut to the range of their setting, so brightness -0.5 is stored as 0. The numbers
    // 4096 and 3 aren't settings and store nothing. Whatever ends up as 0 must leave no entry in
    // the map.
    for (const Case& c :
         {Case{Effect::Brightness, -0.5f, 0}, Case{Effect::Contrast, 3, 1}, Case{Effect::Hue, 2, 1},
          Case{Effect::Temperature, -5, -1}, Case{Effect::Shadows, 0.25f, 0.25f},
          Case{static_cast<Effect::Settings>(4096), 0.5f, 0},
          Case{static_cast<Effect::Settings>(3), 0.5f, 0}}) {
        Effect one(scene.layer());
        one.setValueForSetting(c.setting, c.value);
        EXPECT_FLOAT_EQ(one.getValueForSetting(c.setting), c.stored) << c.setting;
        EXPECT_EQ(one.settings().count(c.setting), c.stored != 0 ? 1u : 0u) << c.setting;
    }
    const std::map<Effect::Settings, Vec2> ranges = {
        {Effect::Brightness, Vec2(0, 1)},    {Effect::Contrast, Vec2(-1, 1)},
        {Effect::Saturation, Vec2(-1, 1)},   {Effect::Sharpness, Vec2(-1, 1)},
        {Effect::Highlights, Vec2(0, 1)},    {Effect::Shadows, Vec2(0, 1)},
        {Effect::Exposure, Vec2(-1, 1)},     {Effect::Hue, Vec2(0, 1)},
        {Effect::Temperature, Vec2(-1, 1)},  {Effect::ChannelRed, Vec2(-1, 1)},
        {Effect::ChannelGreen, Vec2(-1, 1)}, {Effect::ChannelBlue, Vec2(-1, 1)}};
    // The whole map is compared, so a setting added, dropped or given another range must be
    // changed here as well.
    EXPECT_EQ(Effect::kSettingValueRanges, ranges);
    // An unknown setting has the range 0..0, which fits the stored 0 of the unknown ones above.
    EXPECT_EQ(Effect::GetValueRangeForSetting(static_cast<Effect::Settings>(5)), Vec2(0, 0));

    // Insert, overwrite, remove; 5e-7 marks dirty but does not count.
    effect.setValueForSetting(Effect::Saturation, 0.5f);
    // A new key is inserted even with this tiny value, so settings holds two entries while
    // validSettings reports just saturation.
    effect.setValueForSetting(Effect::Exposure, 0.0000005f);
    EXPECT_TRUE(effect.shaderDirty());
    EXPECT_EQ(effect.settings().size(), 2u);
    EXPECT_EQ(effect.validSettings(), Effect::Saturation);
    // Building clears the dirty mark and records the keys the shader was made for, including the
    // tiny exposure that validSettings ignores.
    effect.buildShader();
    EXPECT_FALSE(effect.shaderDirty());
    EXPECT_EQ(effect.activeSettings(), Effect::Saturation | Effect::Exposure);
    effect.setValueForSetting(Effect::Saturation, -0.25f);
    EXPECT_FALSE(effect.shaderDirty());
    // On a key already present the same tiny value removes the entry and marks the shader dirty,
    // unlike the insertion above. Exposure is still in the map afterwards, yet validSettings is 0
    // because its value doesn't count.
    effect.setValueForSetting(Effect::Saturation, 0.0000005f);
    EXPECT_TRUE(effect.shaderDirty());
    EXPECT_EQ(effect.settings().count(Effect::Saturation), 0u);
    EXPECT_EQ(effect.validSettings(), 0);
    EXPECT_EQ(effect.matchName(), "DN_Multi_Color_Adjust");
    EXPECT_FALSE(effect.hasAnimation());
}

TEST_F(MultiColorAdjustEffectTest, PassThroughRebuildsAndClones) {
    EffectScene scene(ColorTest::kWidth, ColorTest::kHeight);
    const std::vector<uint8_t> input = ColorTest::chart();
    scene.setInput(input, ColorTest::kWidth, ColorTest::kHeight);
    Effect effect(scene.layer());
    // The destination is made on the first draw.
    effect.draw(scene.input(), scene.time(0));
    {
        // Starts after the first draw, so the objects made for the destination aren't counted.
        TestUtil::GLObjectCounter counter;
        effect.draw(scene.input(), scene.time(0));
        EXPECT_EQ(effect.getOutputTexture().id, scene.input().id);
        // The insertion makes the shader due for a rebuild, but as no setting counts the draw
        // passes the input on and builds nothing.
        effect.setValueForSetting(Effect::Hue, 0.0000005f);
        effect.draw(scene.input(), scene.time(0));
        EXPECT_EQ(effect.getOutputTexture().id, scene.input().id);
        EXPECT_EQ(effect.shader(), nullptr);
        EXPECT_EQ(counter.count(), 0);
    }
    // Takes the tiny hue out again, so that brightness is the one key the next shader is built
    // for.
    effect.setValueForSetting(Effect::Hue, 0);
    effect.setValueForSetting(Effect::Brightness, 0.1f);
    scene.draw(&effect);
    const GLShader* first = effect.shader();
    ASSERT_NE(first, nullptr);
    {
        // A value change makes no GL object; an insertion a new program.
        TestUtil::GLObjectCounter counter;
        effect.setValueForSetting(Effect::Brightness, 0.3f);
        effect.draw(scene.input(), scene.time(0));
        EXPECT_EQ(counter.count(), 0);
        EXPECT_EQ(effect.shader(), first);
        effect.setValueForSetting(Effect::Contrast, 0.2f);
        effect.draw(scene.input(), scene.time(0));
        EXPECT_GT(counter.count(), 0);
        // Removing the key must create objects once more: the draw builds a new program and
        // doesn't go back to the earlier one for brightness alone.
        const int afterInsert = counter.count();
        effect.setValueForSetting(Effect::Contrast, 0);
        effect.draw(scene.input(), scene.time(0));
        EXPECT_GT(counter.count(), afterInsert);
    }
    // Reads what the last draw left, which after the insertion and removal of contrast must show
    // brightness 0.3 and nothing else.
    EXPECT_LE(TestUtil::maxDifference(
                  scene.readOutput(&effect),
                  reference(input, ColorTest::kWidth, ColorTest::kHeight, {{Effect::Brightness, 0.3}})),
              2);
    effect.setValueForSetting(Effect::Sharpness, 0.5f);
    effect.setValueForSetting(Effect::Temperature, -0.2f);
    const std::vector<uint8_t> drawn = scene.draw(&effect);
    // The clone takes over the settings but no GL state: it has no shader, is dirty and has no
    // active settings. Its first draw builds its own shader and must match the original byte for
    // byte.
    std::unique_ptr<RenderEffect> copy(RenderEffectManager::cloneEffect(&effect, scene.layer()));
    auto* copied = dynamic_cast<Effect*>(copy.get());
    ASSERT_NE(copied, nullptr);
    EXPECT_EQ(copied->settings(), effect.settings());
    EXPECT_EQ(copied->shader(), nullptr);
    EXPECT_TRUE(copied->shaderDirty());
    EXPECT_EQ(copied->activeSettings(), 0);
    EXPECT_EQ(scene.draw(copy.get()), drawn);

    // Made for a render manager: its own size.
    Effect standalone(scene.manager(), true);
    EXPECT_TRUE(standalone.usesOwnSize());
}
