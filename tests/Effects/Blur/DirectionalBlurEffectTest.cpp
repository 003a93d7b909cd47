/*
 * Checks DirectionalBlurEffect by drawing thin lines through it and comparing the result with a
 * weighted sum on the CPU. The settings are angle and length pairs, given inline or as a JSON file
 * with one pair per frame, and prepareForFrame selects the pair that the later calls use. Lengths
 * near zero must hand the input texture on untouched. Longer ones also enlarge the layer through
 * willExtendLayerSize, with a warning when the result grows past 4096.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "Composition/LayerSizeExtendData.h"
#include "Composition/RenderEffectManager.h"
#include "Effects/Blur/DirectionalBlurEffect.h"
#include "Effects/Common/EffectsTestUtil.h"
#include "support/EffectScene.h"
#include "support/GLTestFixture.h"
#include "support/ImageUtil.h"

using namespace Orvanta::Core;
using TestUtil::EffectScene;
using TestUtil::FloatImage;

namespace {

class DirectionalBlurEffectTest : public TestUtil::GLTestFixture {};

// Unequal sides, so that a mix-up of width and height changes the result.
constexpr int kPicW = 64;
constexpr int kPicH = 48;

// Lines on a faint, half-transparent ground.
std::vector<uint8_t> lines() {
    std::vector<uint8_t> out = TestUtil::solidPixels(kPicW, kPicH, {0, 0, 80, 100});
    // No bounds check: callers must stay inside the picture.
    auto set = [&](int x, int y, const TestUtil::Rgba& c) {
        uint8_t* p = &out[(static_cast<size_t>(y) * kPicW + x) * 4];
        for (int k = 0; k < 4; ++k) {
            p[k] = static_cast<uint8_t>(c[k]);
        }
    };
    for (int y = 0; y < kPicH; ++y) {
        set(20, y, {255, 200, 0, 255});
        set(21, y, {255, 200, 0, 255});
    }
    // Drawn after the columns, so the row wins where they cross at y = 30.
    for (int x = 0; x < kPicW; ++x) {
        set(x, 30, {0, 255, 120, 255});
    }
    for (int y = 8; y < 12; ++y) {
        for (int x = 44; x < 52; ++x) {
            set(x, y, {250, 250, 250, 180});
        }
    }
    return out;
}

// A factor rather than a test, so the sum can multiply by it. The ranges are half-open: 0 counts
// as inside, 1 does not.
double inside(double u, double v) {
    return (u >= 0 && u < 1 && v >= 0 && v < 1) ? 1 : 0;
}

// The blur on the CPU: both sides of the line with triangular weights;
// outside samples add no colour but count in the weights.
std::vector<uint8_t> reference(const std::vector<uint8_t>& rgba, double angle, double length) {
    const FloatImage image = FloatImage::fromBytes(rgba, kPicW, kPicH);
    // Degrees to radians, with 270 as the zero direction: 270 smears along the rows, 0 along the
    // columns.
    const double theta = (angle - 270) * 0.0174533;
    // The length is in pixels; dividing by each side turns it into texture units, which keeps the
    // slope right on a picture that isn't square.
    const double dx = length * std::cos(theta) / kPicW, dy = length * std::sin(theta) / kPicH;
    FloatImage out(kPicW, kPicH);
    for (int y = 0; y < kPicH; ++y) {
        for (int x = 0; x < kPicW; ++x) {
            const double u = (x + 0.5) / kPicW, v = (y + 0.5) / kPicH;
            auto weighted = [&](double a, double b) {
                auto s = image.bilinear(a, b);
                return std::array<double, 4>{s[0] * s[3], s[1] * s[3], s[2] * s[3], s[3]};
            };
            std::array<double, 4> total = weighted(u, v);
            // Both divisors start from the centre's own alpha, not from 1. On the ground that is
            // 100 / 255, about 0.39.
            double colourWeight = total[3], alphaWeight = total[3];
            // The positions i / length - 0.5 aren't symmetric about the pixel, so the second pass
            // mirrors them.
            for (int side : {1, -1}) {
                for (int i = 1; i <= std::floor(length); ++i) {
                    // For length 7.5, i runs from 1 to 7 and p from about -0.37 to 0.43, which
                    // gives weights of about 0.63 at the start and 0.57 at the end, with the peak
                    // near the pixel.
                    const double p = i / length - 0.5;
                    const double w = 1 - std::fabs(p);
                    const double a = u + side * dx * p, b = v + side * dy * p;
                    const auto s = weighted(a, b);
                    for (int c = 0; c < 4; ++c) {
                        total[static_cast<size_t>(c)] += s[static_cast<size_t>(c)] * inside(a, b) * w;
                    }
                    // inside() is left out here: a sample past the border adds its edge alpha to
                    // the divisor but no colour to the sum, so colours darken towards the borders.
                    colourWeight += w * s[3];
                    alphaWeight += w;
                }
            }
            for (int c = 0; c < 3; ++c) {
                // With no visible sample the divisor is 0, and black is written instead of
                // dividing.
                out.at(x, y, c) = colourWeight > 0 ? total[static_cast<size_t>(c)] / colourWeight : 0;
            }
            out.at(x, y, 3) = total[3] / alphaWeight;
        }
    }
    return out.toBytes();
}

// Here data is a plain array of angle and length, not a list of indexed parameters.
std::string block(double angle, double length) {
    return "{\"name\": \"ADBE Motion Blur\", \"data\": [" + std::to_string(angle) + ", " + std::to_string(length) +
           "]}";
}

}  // namespace

// Two angles follow the axes and two are oblique. The fractional lengths exercise the rounding
// down of the sample count, 11 for 11.3 and 7 for 7.5.
TEST_F(DirectionalBlurEffectTest, SmearsMatchTheCpuSum) {
    EffectScene scene(kPicW, kPicH);
    const std::vector<uint8_t> picture = lines();
    for (bool flip : {false, true}) {
        scene.setInput(flip ? TestUtil::flipRows(picture, kPicW, kPicH, 4) : picture, kPicW, kPicH, flip);
        // A flipped input smears in the same direction of the picture.
        for (double angle : {270.0, 0.0, 300.0, 135.0}) {
            for (double length : {11.3, 7.5}) {
                SCOPED_TRACE(std::to_string(angle) + " " + std::to_string(length) + (flip ? " flipped" : ""));
                std::unique_ptr<RenderEffect> effect = scene.create(block(angle, length));
                ASSERT_NE(dynamic_cast<DirectionalBlurEffect*>(effect.get()), nullptr);
                const std::vector<uint8_t> out = scene.draw(effect.get());
                const std::vector<uint8_t> expected = reference(picture, angle, length);
                ASSERT_EQ(out.size(), expected.size());
                EXPECT_LE(TestUtil::maxDifference(out, expected), 2);
            }
        }
    }
}

// A length of 0.1 or 0, a missing length, a data file that was not written and no data at all must
// each give the input texture itself, not a copy.
TEST_F(DirectionalBlurEffectTest, ShortLengthsHandTheInputOn) {
    EffectScene scene(kPicW, kPicH);
    // The input is marked as flipped so that the test can tell whether the flag is handed on
    // together with the id.
    const GLTexture input = scene.setInput(lines(), kPicW, kPicH, true);
    for (const char* text : {"{\"name\": \"ADBE Motion Blur\", \"data\": [270, 0.1]}",
                             "{\"name\": \"ADBE Motion Blur\", \"data\": [270, 0]}",
                             "{\"name\": \"ADBE Motion Blur\", \"data\": [270]}",
                             "{\"name\": \"ADBE Motion Blur\", \"data\": \"missing.json\"}",
                             "{\"name\": \"ADBE Motion Blur\"}"}) {
        SCOPED_TRACE(text);
        std::unique_ptr<RenderEffect> effect = scene.create(text);
        effect->draw(input, scene.time(0));
        EXPECT_EQ(effect->getOutputTexture().id, input.id);
        EXPECT_TRUE(effect->getOutputTexture().flip);
    }
}

TEST_F(DirectionalBlurEffectTest, PairsPerFrameFromAFile) {
    EffectScene scene(kPicW, kPicH);
    // The bare 5 is not a pair and gets dropped, so frames count over the three that remain: frame
    // 1 reads [0, 8.5], and frame 40 holds the last pair.
    scene.writeData("blur.json", "[[270, 4], 5, [0, 8.5], [90, 2]]");
    std::unique_ptr<RenderEffect> effect =
        scene.create("{\"name\": \"ADBE Motion Blur\", \"data\": \"blur.json\"}");
    auto* blur = static_cast<DirectionalBlurEffect*>(effect.get());
    ASSERT_EQ(blur->pairs().size(), 3u);
    EXPECT_TRUE(blur->hasAnimation());
    struct Case {
        long frame;
        float angle, length;
    };
    for (const Case& c : {Case{0, 270, 4}, Case{1, 0, 8.5f}, Case{2, 90, 2}, Case{40, 90, 2}}) {
        blur->prepareForFrame(scene.time(c.frame));
        EXPECT_EQ(blur->angle(), c.angle);
        EXPECT_EQ(blur->length(), c.length);
    }
    // A clone takes the pairs but not the current values; its length stays 0 until it is prepared
    // for a frame.
    std::unique_ptr<RenderEffect> copy(RenderEffectManager::cloneEffect(effect.get(), scene.layer()));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(static_cast<DirectionalBlurEffect*>(copy.get())->pairs(), blur->pairs());
    EXPECT_EQ(static_cast<DirectionalBlurEffect*>(copy.get())->length(), 0.0f);
}

TEST_F(DirectionalBlurEffectTest, ExtendsTheLayerSize) {
    EffectScene scene(100, 50);
    struct Case {
        float length;
        bool extends;
        int m;
    };
    for (const Case& c : {Case{20, true, 20}, Case{0.4f, false, 0}, Case{0.5f, true, 1}, Case{0, false, 0},
                          Case{7.6f, true, 8}}) {
        SCOPED_TRACE(c.length);
        std::unique_ptr<RenderEffect> effect = scene.create(block(270, c.length));
        // Needed before the size query, because the length is 0 until a frame has been prepared.
        effect->prepareForFrame(scene.time(0));
        LayerSizeExtendData data;
        data.previousSize.set(100, 50);
        data.finalSize.set(100, 50);
        // Starts away from zero to show that the margin is added to earlier offsets rather than
        // replacing them.
        data.totalOffset.set(3, 4);
        EXPECT_EQ(effect->willExtendLayerSize(data, 0), c.extends);
        if (c.extends) {
            // The margin goes on both sides, hence twice: length 20 turns 100 x 50 into 140 x 90
            // and moves the total offset from (3, 4) to (23, 24).
            EXPECT_EQ(data.finalSize, Vec2i(100 + 2 * c.m, 50 + 2 * c.m));
            EXPECT_EQ(data.stepOffset, Vec2(c.m, c.m));
            EXPECT_EQ(data.totalOffset, Vec2(3 + c.m, 4 + c.m));
        } else {
            EXPECT_EQ(data.finalSize, Vec2i(100, 50));
        }
    }
    // Not on an adjustment layer.
    RenderLayer* adjustment =
        new RenderLayer(scene.manager(), RenderLayer::kLayerTypeAudioVisual | RenderLayer::kLayerTypeAdjustment, false);
    scene.manager()->addLayer(adjustment, false, GroupLayers);
    std::unique_ptr<RenderEffect> onAdjustment(RenderEffectManager::createEffect("ADBE Motion Blur", adjustment));
    // The same length 20 extends an ordinary layer, so the refusal below comes from the layer
    // type.
    scene.load(onAdjustment.get(), block(270, 20));
    onAdjustment->prepareForFrame(scene.time(0));
    LayerSizeExtendData data;
    data.previousSize.set(100, 50);
    EXPECT_FALSE(onAdjustment->willExtendLayerSize(data, 0));
}

TEST_F(DirectionalBlurEffectTest, WarnsAboutOversizeLayers) {
    const std::vector<std::string> warnings = EffectsTest::warningsOf([] {
        EffectScene scene(4000, 4000);
        // Length 60 adds 120 to each side: 4000 becomes 4120, just past the 4096 named in the
        // warning.
        std::unique_ptr<RenderEffect> effect = scene.create(block(270, 60));
        effect->prepareForFrame(scene.time(0));
        LayerSizeExtendData data;
        data.previousSize.set(4000, 4000);
        data.finalSize.set(4000, 4000);
        if (!effect->willExtendLayerSize(data, 0)) {
            // Ends the process at once with status 3, without running destructors or exit
            // handlers.
            _exit(3);
        }
    });
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_NE(warnings[0].find("(ADBE Motion Blur extended size:[4120, 4120], Origin Size:[4000, 4000]).It is not "
                               "recommended that the material size exceed 4096."),
              std::string::npos)
        << warnings[0];
}

TEST_F(DirectionalBlurEffectTest, AHugeLengthIsBoundedAndFinishes) {
    EffectScene scene(kPicW, kPicH);
    scene.setInput(lines(), kPicW, kPicH);
    // Taken literally this would be ten million samples on each side of every pixel, so the draw
    // has to limit its sample count to finish.
    std::unique_ptr<RenderEffect> effect = scene.create(block(300, 1e7));
    const std::vector<uint8_t> out = scene.draw(effect.get());
    ASSERT_EQ(out.size(), static_cast<size_t>(kPicW) * kPicH * 4);
    // Nearly every sample falls outside: faint alpha remains.
    EXPECT_LT(TestUtil::pixelAt(out, kPicW, kPicH, 20, 20)[3], 10);
}
