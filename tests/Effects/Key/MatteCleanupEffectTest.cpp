/*
 * Draws small pictures through an effect that removes a matte colour and one that chokes alpha
 * edges, and checks the resulting bytes against ffmpeg, hand-solved pixels or a CPU model of the
 * choker. An EffectScene takes the input first, creates the effect from a JSON block and then
 * renders it, at a given frame where records matter. The CPU model repeats the choker's sampling
 * in floating point, so the choker tests depend on both keeping the same margin order and radius
 * unit. Clones are drawn beside their originals to show that records and settings carry over.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "Effects/Common/ColorTestUtil.h"
#include "Composition/RenderEffectManager.h"
#include "Effects/Common/EffectsTestUtil.h"
#include "Effects/Key/EdgeChokerEffect.h"
#include "Effects/Key/RemoveColorMatteEffect.h"
#include "support/EffectScene.h"
#include "support/GLTestFixture.h"
#include "support/ImageUtil.h"

using namespace Orvanta::Core;
using TestUtil::EffectScene;

namespace {

class MatteCleanupEffectTest : public TestUtil::GLTestFixture {};

constexpr double kPi = 3.14159265359;

// An opaque white disc on transparent black, hard edged.
std::vector<uint8_t> disc(int size, double radius) {
    // The zero fill supplies the transparent black outside the disc, so the loop writes the inside
    // pixels alone.
    std::vector<uint8_t> pixels(static_cast<size_t>(size) * size * 4, 0);
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            // Distances run from pixel centres to the picture's centre: for size 64, x = 50 gives
            // dx = 50.5 - 32 = 18.5, which a radius of 20 still covers.
            const double dx = x + 0.5 - size / 2.0, dy = y + 0.5 - size / 2.0;
            if (dx * dx + dy * dy <= radius * radius) {
                uint8_t* p = &pixels[(static_cast<size_t>(y) * size + x) * 4];
                p[0] = p[1] = p[2] = p[3] = 255;
            }
        }
    }
    return pixels;
}

// The choker on the CPU: the lowest of the pixel's alpha and 64 bilinear
// reads on the circle, times the pixel's alpha; zero outside the margins.
std::vector<uint8_t> cpuChoker(const std::vector<uint8_t>& input, int width, int height, double radius,
                               const std::array<double, 4>& clip) {
    const TestUtil::FloatImage image = TestUtil::FloatImage::fromBytes(input, width, height);
    // The copy brings the input's colours along; the loop below rewrites nothing but alpha.
    TestUtil::FloatImage out = image;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const double u = (x + 0.5) / width, v = (y + 0.5) / height;
            // Starting from the pixel's own alpha means a width of 0 yields alpha squared: 128/255
            // is about 0.502, its square 0.252, so the byte becomes 64.
            double limit = image.at(x, y, 3);
            // The clip order is low v, high v, low u, high u, as fractions of the picture. The
            // test concerns the pixel's own centre alone: a kept pixel may still read beyond a
            // margin, where it sees the unclipped input, so a margin does not choke the pixels
            // next to it. With clip[2] = 0.25 and width 64, column 15 (0.242) is cleared and
            // column 16 (0.258) is kept.
            if (u >= clip[2] && u <= 1 - clip[3] && v >= clip[0] && v <= 1 - clip[1]) {
                // With a radius of 0 the condition fails at once and no circle is read.
                for (int i = 1; radius > 0 && i <= 64; ++i) {
                    // 64 steps of pi/32 go round the circle exactly once.
                    const double angle = i * kPi / 32;
                    // The radius is in pixels, so it is divided by the width for u and by the
                    // height for v; this keeps the circle round on pictures that are not square.
                    // Clamping makes a read past the border land on the border.
                    const double qu = std::min(1.0, std::max(0.0, u + radius * std::cos(angle) / width));
                    const double qv = std::min(1.0, std::max(0.0, v + radius * std::sin(angle) / height));
                    limit = std::min(limit, image.bilinear(qu, qv)[3]);
                }
            } else {
                limit = 0;
            }
            out.at(x, y, 3) = image.at(x, y, 3) * limit;
        }
    }
    return out.toBytes();
}

}  // namespace

TEST_F(MatteCleanupEffectTest, RemovingABlackMatteUnpremultipliesLikeFfmpeg) {
    EffectScene scene(ColorTest::kWidth, ColorTest::kHeight);
    // Premultiplied colour, as a layer blended over black holds.
    std::vector<uint8_t> input = ColorTest::chart();
    for (size_t i = 0; i < input.size(); i += 4) {
        for (size_t c = 0; c < 3; ++c) {
            // Rounds to the nearest byte: colour 200 at alpha 128 becomes 200 * 128 / 255 = 100.4,
            // stored as 100.
            input[i + c] = static_cast<uint8_t>(std::lround(input[i + c] * input[i + 3] / 255.0));
        }
    }
    scene.setInput(input, ColorTest::kWidth, ColorTest::kHeight);
    // In 16 bits: ffmpeg's 8-bit path divides by alpha + 1 and truncates.
    const std::vector<uint8_t> expected = TestUtil::filterRGBA(input, ColorTest::kWidth, ColorTest::kHeight,
                                                               "format=gbrap16le,unpremultiply=inplace=1");
    ASSERT_EQ(expected.size(), input.size());
    // A block without data and one with explicit opaque black must give the same result, so black
    // is the default matte.
    for (const char* block : {"{\"name\": \"ADBE Remove Color Matting\"}",
                              "{\"name\": \"ADBE Remove Color Matting\", \"data\": [0, 0, 0, 1]}"}) {
        std::unique_ptr<RenderEffect> effect = scene.create(block);
        ASSERT_NE(dynamic_cast<RemoveColorMatteEffect*>(effect.get()), nullptr);
        EXPECT_EQ(effect->matchName(), "ADBE Remove Color Matting");
        EXPECT_FALSE(effect->hasAnimation());
        const std::vector<uint8_t> output = scene.draw(effect.get());
        int worst = 0;
        for (size_t i = 0; i < input.size(); i += 4) {
            // Unpremultiplying divides by alpha, which enlarges small differences in precision: at
            // alpha 15 the factor is 255 / 15 = 17. These pixels are left out of the colour
            // comparison, but sameAlpha still covers their alpha.
            if (input[i + 3] < 16) {
                continue;
            }
            for (size_t c = 0; c < 4; ++c) {
                worst = std::max(worst, std::abs(output[i + c] - expected[i + c]));
            }
        }
        EXPECT_LE(worst, 2) << block;
        EXPECT_TRUE(ColorTest::sameAlpha(output, input));
    }
}

TEST_F(MatteCleanupEffectTest, RemovingAMatteColourSolvesEachPixel) {
    struct Case {
        const char* data;
        TestUtil::Rgba in, out;
    };
    // The expected bytes follow from out = (in - (1 - a) * matte) / a. For the white matte, (191 -
    // 127) / 0.502 is about 128. For the last row a is 0.4: red gives (150 - 153) / 0.4, which is
    // negative and clamps to 0, while green gives 60 / 0.4 = 150 and blue 30 / 0.4 = 75. That
    // row's matte has alpha 0 and still counts in full. Opaque pixels come back unchanged, and so
    // do those at alpha 0, where the division has no answer.
    const Case cases[] = {
        {"[0, 0, 0, 1]", {64, 64, 64, 128}, {128, 128, 128, 128}},
        {"[1, 1, 1, 1]", {191, 191, 191, 128}, {128, 128, 128, 128}},
        {"[0.3, 0.6, 0.9, 1]", {10, 200, 90, 255}, {10, 200, 90, 255}},
        {"[0.3, 0.6, 0.9, 1]", {10, 200, 90, 0}, {10, 200, 90, 0}},
        {"[1, 0, 0, 0]", {150, 60, 30, 102}, {0, 150, 75, 102}},
    };
    EffectScene scene(1, 1);
    for (const Case& c : cases) {
        scene.setInput(std::vector<uint8_t>(c.in.begin(), c.in.end()), 1, 1);
        std::unique_ptr<RenderEffect> effect =
            scene.create(std::string("{\"name\": \"ADBE Remove Color Matting\", \"data\": ") + c.data + "}");
        const std::vector<uint8_t> output = scene.draw(effect.get());
        for (int i = 0; i < 4; ++i) {
            EXPECT_NEAR(output[i], c.out[i], 1) << c.data << " " << i;
        }
    }
}

TEST_F(MatteCleanupEffectTest, RemovingAMatteFollowsItsRecordsAndClones) {
    EffectScene scene(1, 1);
    const std::vector<uint8_t> pixel = {191, 64, 64, 128};
    scene.setInput(pixel, 1, 1);
    // Two of the four entries are unusable, a string and an array that is too short. They are
    // dropped, so the second usable record moves up to index 1, and loading raises one warning in
    // total.
    scene.writeData("matte.json", "[[0, 0, 0, 1], \"skip\", [1, 1, 1, 1], [1, 1]]");
    // The effect made in here exists to count warnings and records; the one that is drawn is
    // created again below.
    std::vector<std::string> warnings = EffectsTest::warningsOf([&] {
        std::unique_ptr<RenderEffect> effect =
            scene.create("{\"name\": \"ADBE Remove Color Matting\", \"data\": \"matte.json\"}");
        EXPECT_EQ(static_cast<RemoveColorMatteEffect*>(effect.get())->colorFrames().size(), 2u);
    });
    EXPECT_EQ(warnings.size(), 1u);
    std::unique_ptr<RenderEffect> effect =
        scene.create("{\"name\": \"ADBE Remove Color Matting\", \"data\": \"matte.json\"}");
    EXPECT_TRUE(effect->hasAnimation());
    struct Case {
        long frame;
        TestUtil::Rgba out;
    };
    // Frame 0 removes black: 191 / 0.502 exceeds 255 and clamps, and 64 / 0.502 is about 128.
    // Frame 1 removes white: (191 - 127) / 0.502 is about 127, and 64 - 127 is negative, so 0.
    // Frame 7 lies past the two records and holds the last one.
    for (const Case& c :
         {Case{0, {255, 128, 128, 128}}, Case{1, {127, 0, 0, 128}}, Case{7, {127, 0, 0, 128}}}) {
        const std::vector<uint8_t> output = scene.draw(effect.get(), c.frame);
        for (int i = 0; i < 4; ++i) {
            EXPECT_NEAR(output[i], c.out[i], 1) << c.frame << " " << i;
        }
    }
    std::unique_ptr<RenderEffect> copy(RenderEffectManager::cloneEffect(effect.get(), scene.layer()));
    ASSERT_NE(dynamic_cast<RemoveColorMatteEffect*>(copy.get()), nullptr);
    // Going from frame 1 back to 0 shows that the clone looks up its record by frame and carries
    // the whole list.
    for (long frame : {1L, 0L}) {
        EXPECT_EQ(scene.draw(copy.get(), frame), scene.draw(effect.get(), frame)) << frame;
    }
}

TEST_F(MatteCleanupEffectTest, TheChokerMatchesTheCpuOnADisc) {
    constexpr int kSize = 64;
    EffectScene scene(kSize, kSize);
    const std::vector<uint8_t> input = disc(kSize, 20);
    scene.setInput(input, kSize, kSize);
    std::unique_ptr<RenderEffect> effect = scene.create("{\"name\": \"DN_EdgeChokerEffect\"}");
    auto* choker = dynamic_cast<EdgeChokerEffect*>(effect.get());
    ASSERT_NE(choker, nullptr);
    EXPECT_EQ(effect->matchName(), "DN_EdgeChokerEffect");
    // The choker reports animation although its block holds no records.
    EXPECT_TRUE(effect->hasAnimation());
    // Width 0 changes nothing on an opaque or transparent picture.
    EXPECT_LE(TestUtil::maxDifference(scene.draw(effect.get()), input), 0);
    choker->setEdgeWidth(3);
    const std::vector<uint8_t> output = scene.draw(effect.get());
    // The model gets the same width, 3, and no margins; the tolerance of 2 leaves room for the
    // GPU's filtering and rounding.
    EXPECT_LE(TestUtil::maxDifference(output, cpuChoker(input, kSize, kSize, 3, {0, 0, 0, 0})), 2);
    // The disc shrinks: opaque 3 pixels inside its edge, clear beyond.
    EXPECT_EQ(TestUtil::pixelAt(output, kSize, kSize, 32 + 13, 32)[3], 255);
    EXPECT_EQ(TestUtil::pixelAt(output, kSize, kSize, 32 + 18, 32)[3], 0);
    EXPECT_EQ(TestUtil::pixelAt(input, kSize, kSize, 32 + 18, 32)[3], 255);
    std::unique_ptr<RenderEffect> copy(RenderEffectManager::cloneEffect(effect.get(), scene.layer()));
    ASSERT_NE(dynamic_cast<EdgeChokerEffect*>(copy.get()), nullptr);
    EXPECT_EQ(static_cast<EdgeChokerEffect*>(copy.get())->edgeWidth(), 3);
    EXPECT_EQ(scene.draw(copy.get()), output);
}

TEST_F(MatteCleanupEffectTest, TheChokerKeepsBordersSquaresAlphaAndClips) {
    constexpr int kWidthPx = 64, kHeightPx = 32;
    EffectScene scene(kWidthPx, kHeightPx);
    struct Case {
        TestUtil::Rgba colour;
        float width;
        std::array<double, 4> clip;
    };
    // The last row combines three margins: rows 8 to 15 and columns 0 to 55 of the 64 by 32
    // picture remain, the rest is cleared.
    const Case cases[] = {
        {{200, 100, 50, 255}, 3, {0, 0, 0, 0}},     // clamped reads keep the border
        {{200, 100, 50, 128}, 0, {0, 0, 0, 0}},     // alpha squared at width 0
        {{200, 100, 50, 255}, 3, {0, 0, 0.25, 0}},  // left quarter cleared
        {{90, 30, 250, 255}, 2, {0.25, 0.5, 0, 0.125}},
    };
    for (const Case& c : cases) {
        const std::vector<uint8_t> input = TestUtil::solidPixels(kWidthPx, kHeightPx, c.colour);
        scene.setInput(input, kWidthPx, kHeightPx);
        std::unique_ptr<RenderEffect> effect = scene.create("{\"name\": \"DN_EdgeChokerEffect\"}");
        auto* choker = static_cast<EdgeChokerEffect*>(effect.get());
        choker->setEdgeWidth(c.width);
        // The arguments go in the order that cpuChoker reads them from the array; swapping two
        // would clear a different side.
        choker->setClip(static_cast<float>(c.clip[0]), static_cast<float>(c.clip[1]),
                        static_cast<float>(c.clip[2]), static_cast<float>(c.clip[3]));
        const std::vector<uint8_t> output = scene.draw(effect.get());
        EXPECT_LE(TestUtil::maxDifference(output, cpuChoker(input, kWidthPx, kHeightPx, c.width, c.clip)), 1)
            << c.width << " " << c.clip[2];
    }
    // At a resolution ratio of 50 the margins are halved too.
    EffectScene half(kWidthPx, kHeightPx, 50);
    const std::vector<uint8_t> input = TestUtil::solidPixels(kWidthPx, kHeightPx, {255, 255, 255, 255});
    half.setInput(input, kWidthPx, kHeightPx);
    std::unique_ptr<RenderEffect> effect = half.create("{\"name\": \"DN_EdgeChokerEffect\"}");
    // The left margin of 0.5 acts as 0.25 here. The output is 32 wide, so column 7 (7.5 / 32 =
    // 0.234) is cleared and column 8 (0.266) is kept. An unscaled margin would clear column 8 too.
    static_cast<EdgeChokerEffect*>(effect.get())->setClip(0, 0, 0.5, 0);
    const std::vector<uint8_t> output = half.draw(effect.get());
    ASSERT_EQ(output.size(), static_cast<size_t>(32 * 16 * 4));
    EXPECT_EQ(TestUtil::pixelAt(output, 32, 16, 7, 8)[3], 0);
    EXPECT_EQ(TestUtil::pixelAt(output, 32, 16, 8, 8)[3], 255);
}
