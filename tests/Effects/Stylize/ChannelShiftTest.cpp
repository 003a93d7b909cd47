/*
 * Runs the `DN_Channel_Shift` effect on a small ffmpeg test picture and compares the pixels with
 * ffmpeg's rgbashift filter or with cpuShift(), a per-pixel model of the same formula.
 * shiftEffect() wraps a `data` value in the effect's JSON, and EffectScene holds the input and
 * draws. As an array, the data is order, angle, distance, three scales and three lightnesses, the
 * last six in percent for red, green and blue. Other tests read the composed transforms directly,
 * switch values by frame from a data file, and feed data that must leave the picture alone.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "Composition/RenderEffectManager.h"
#include "Effects/Common/EffectsTestUtil.h"
#include "Effects/Stylize/ChannelShift.h"
#include "support/EffectScene.h"
#include "support/GLTestFixture.h"
#include "support/ImageUtil.h"
#include "support/TestUtil.h"

using namespace Orvanta::Core;
using TestUtil::EffectScene;
using TestUtil::FloatImage;

namespace {

class ChannelShiftTest : public TestUtil::GLTestFixture {};

constexpr int kPictureWidth = 64;
constexpr int kPictureHeight = 48;

// ffmpeg's testsrc with an alpha ramp across, so that a moved alpha shows.
std::vector<uint8_t> picture() {
    TestUtil::ChildResult result = TestUtil::runCommand(
        {"ffmpeg", "-nostdin", "-v", "error", "-f", "lavfi", "-i",
         "testsrc=size=" + std::to_string(kPictureWidth) + "x" + std::to_string(kPictureHeight) + ":rate=1",
         "-frames:v", "1", "-f", "rawvideo", "-pix_fmt", "rgba", "-"},
        60);
    EXPECT_TRUE(result.exited && result.exitCode == 0) << result.err;
    std::vector<uint8_t> pixels(result.out.begin(), result.out.end());
    EXPECT_EQ(pixels.size(), static_cast<size_t>(kPictureWidth) * kPictureHeight * 4);
    for (size_t i = 3; i < pixels.size(); i += 4) {
        // i / 4 is the pixel's index and the modulo its column, so alpha runs from 80 in column 0
        // to 206 in column 63 and fits a byte.
        pixels[i] = static_cast<uint8_t>(80 + (i / 4) % kPictureWidth * 2);
    }
    return pixels;
}

// The formula on the CPU: each channel read through p -> (p - m) * zoom + m
// + shift (wrapping), then lightened; alpha unmoved.
std::vector<uint8_t> cpuShift(const std::vector<uint8_t>& input, const double shift[3][2],
                              const double zoom[3], const double light[3]) {
    const FloatImage source = FloatImage::fromBytes(input, kPictureWidth, kPictureHeight);
    FloatImage out(kPictureWidth, kPictureHeight);
    for (int y = 0; y < kPictureHeight; ++y) {
        for (int x = 0; x < kPictureWidth; ++x) {
            for (int c = 0; c < 3; ++c) {
                // Positions are in pixels, taken at pixel centres. A zoom of 0.5 reads at half the
                // distance from the middle, so the channel looks twice as large. The shift says
                // where the channel is read from, so its content moves the opposite way.
                const double px =
                    (x + 0.5 - kPictureWidth / 2.0) * zoom[c] + kPictureWidth / 2.0 + shift[c][0];
                const double py =
                    (y + 0.5 - kPictureHeight / 2.0) * zoom[c] + kPictureHeight / 2.0 + shift[c][1];
                // Subtracting the floor wraps negative positions as well: px = -9.5 gives -0.148 +
                // 1 = 0.852 of the width, the centre of column 54.
                const double u = px / kPictureWidth - std::floor(px / kPictureWidth);
                const double v = py / kPictureHeight - std::floor(py / kPictureHeight);
                double value = source.bilinear(u, v)[static_cast<size_t>(c)];
                // Positive lightness moves the value towards white and negative lightness towards
                // black. A value of 0.4 becomes 0.7 at 0.5 and 0.3 at -0.25.
                value = light[c] >= 0 ? value + (1 - value) * light[c] : value * (1 + light[c]);
                out.at(x, y, c) = value;
            }
            out.at(x, y, 3) = source.at(x, y, 3);
        }
    }
    return out.toBytes();
}

std::unique_ptr<RenderEffect> shiftEffect(EffectScene& scene, const std::string& data) {
    std::unique_ptr<RenderEffect> effect =
        scene.create("{\"name\": \"DN_Channel_Shift\", \"data\": " + data + "}");
    // A fatal ASSERT can't be used in a function that returns a value, so this check is a plain
    // EXPECT and stopping on a null effect is left to the tests.
    EXPECT_NE(dynamic_cast<ChannelShift*>(effect.get()), nullptr);
    return effect;
}

}  // namespace

TEST_F(ChannelShiftTest, OrdersMatchFfmpegRgbashift) {
    EffectScene scene(kPictureWidth, kPictureHeight);
    const std::vector<uint8_t> input = picture();
    scene.setInput(input, kPictureWidth, kPictureHeight);
    struct Case {
        int order;
        const char* filter;
    };
    // rgbashift moves a channel's content by the given pixels, so rh=10 shows red 10 px further
    // right. Order 1 sends red right and blue left, 4 and 5 pair other channels, and 0 and 7 both
    // move the three channels left together.
    for (const Case& c :
         {Case{1, "rh=10:bh=-10"}, Case{7, "rh=-10:gh=-10:bh=-10"}, Case{0, "rh=-10:gh=-10:bh=-10"},
          Case{4, "rh=-10:gh=10"}, Case{5, "gh=-10:bh=10"}}) {
        std::unique_ptr<RenderEffect> effect =
            shiftEffect(scene, "[" + std::to_string(c.order) + ", 0, 10, 100, 100, 100, 0, 0, 0]");
        ASSERT_NE(effect, nullptr);
        EXPECT_EQ(effect->matchName(), "DN_Channel_Shift");
        EXPECT_FALSE(effect->hasAnimation());
        // The filter runs on planar RGB with alpha, so the picture is converted to gbrap and back.
        // edge=wrap brings pixels that leave one side in at the other, as the effect does.
        const std::vector<uint8_t> expected = TestUtil::filterRGBA(
            input, kPictureWidth, kPictureHeight,
            std::string("format=gbrap,rgbashift=") + c.filter + ":edge=wrap,format=rgba");
        const std::vector<uint8_t> output = scene.draw(effect.get());
        EXPECT_LE(TestUtil::maxDifference(output, expected), 1) << c.order;
        // Alpha never moves.
        for (size_t i = 3; i < output.size(); i += 4) {
            ASSERT_EQ(output[i], input[i]) << c.order;
        }
    }
}

TEST_F(ChannelShiftTest, ScaleAndLightnessMatchTheCpu) {
    EffectScene scene(kPictureWidth, kPictureHeight);
    const std::vector<uint8_t> input = picture();
    scene.setInput(input, kPictureWidth, kPictureHeight);
    const double none[3][2] = {{0, 0}, {0, 0}, {0, 0}};
    struct Case {
        const char* data;
        double zoom[3];
        double light[3];
        int tolerance;
    };
    // Zoom is 100 / scale, so scale 200 gives 0.5 and 50 gives 2; light is the percentage over
    // 100. Cases that resample a channel may differ by 2 levels, the one that just recolours by 1.
    for (const Case& c : {Case{"[1, 0, 0, 200, 100, 100, 0, 0, 0]", {0.5, 1, 1}, {0, 0, 0}, 2},
                          Case{"[1, 0, 0, 100, 100, 100, 100, 0, -100]", {1, 1, 1}, {1, 0, -1}, 1},
                          Case{"[1, 0, 0, 100, 50, 100, 50, -25, 0]", {1, 2, 1}, {0.5, -0.25, 0}, 2}}) {
        std::unique_ptr<RenderEffect> effect = shiftEffect(scene, c.data);
        ASSERT_NE(effect, nullptr);
        EXPECT_LE(TestUtil::maxDifference(scene.draw(effect.get()), cpuShift(input, none, c.zoom, c.light)),
                  c.tolerance)
            << c.data;
    }
    // Lightness 100, 0, -100 makes red white and blue black.
    std::unique_ptr<RenderEffect> effect = shiftEffect(scene, "[1, 0, 0, 100, 100, 100, 100, 0, -100]");
    const std::vector<uint8_t> output = scene.draw(effect.get());
    // Exact values hold for red and blue whatever the input is: v + (1 - v) * 1 = 1 and v * (1 -
    // 1) = 0. Green has lightness 0 and scale 100 and must come through untouched.
    for (size_t i = 0; i < output.size(); i += 4) {
        ASSERT_EQ(output[i], 255);
        ASSERT_EQ(output[i + 1], input[i + 1]);
        ASSERT_EQ(output[i + 2], 0);
    }
}

TEST_F(ChannelShiftTest, TransformsFollowOrderAngleAndRatio) {
    EffectScene half(kPictureWidth, kPictureHeight, 50);
    ChannelShift effect(half.layer());
    half.load(&effect, "{\"data\": [1, 90, 10, 100, 100, 200, 0, 0, 0]}");
    // At a ratio of 50 the 64 x 48 picture is drawn at 32 x 24, and the distance of 10 becomes 5.
    // The transforms are composed for that size, so this call comes before they are read.
    effect.composeTransform(Vec2i(32, 24));
    // Red is read 5 output pixels along -(0, 10) turned by 90 degrees, with y
    // pointing the other way; blue is zoomed.
    Vec2 red = effect.redTransform().getTransform(Vec2(3, 4));
    EXPECT_NEAR(red.x, 3, 1e-4);
    EXPECT_NEAR(red.y, 4 + 5, 1e-4);
    // (16, 12) is the middle of the output and the fixed point of the zoom, so the shift shows
    // alone: 12 - 5 = 7. In order 1 blue is read on the opposite side from red. The factor a is
    // 100 / 200.
    Vec2 blue = effect.blueTransform().getTransform(Vec2(16, 12));
    EXPECT_NEAR(blue.x, 16, 1e-4);
    EXPECT_NEAR(blue.y, 12 - 5, 1e-4);
    EXPECT_NEAR(effect.blueTransform().a, 0.5, 1e-6);
    // One factor for red, green and blue each; 0 leaves a channel in place. The order -2 gives 1
    // for the three of them.
    EXPECT_EQ(ChannelShift::orderFactors(3), Vec3(0, -1, 1));
    EXPECT_EQ(ChannelShift::orderFactors(6), Vec3(1, 0, -1));
    EXPECT_EQ(ChannelShift::orderFactors(-2), Vec3(1, 1, 1));
    // A zero scale reads one point for the whole channel.
    ChannelShift flat(half.layer());
    half.load(&flat, "{\"data\": [1, 0, 0, 0, 100, 100, 0, 0, 0]}");
    flat.composeTransform(Vec2i(32, 24));
    // 100 / 0 has no finite value, so scale 0 needs a result of its own: two points far apart must
    // map to exactly the same place.
    EXPECT_EQ(flat.redTransform().getTransform(Vec2(1, 1)), flat.redTransform().getTransform(Vec2(30, 20)));
}

TEST_F(ChannelShiftTest, DataFileListsSwitchByFrame) {
    EffectScene scene(kPictureWidth, kPictureHeight);
    const std::vector<uint8_t> input = picture();
    scene.setInput(input, kPictureWidth, kPictureHeight);
    // The angle keeps its first value through frame 10, takes the second at frame 11 and still
    // holds it at frame 40. The distance has a single value that serves the frames drawn here.
    // Scales are absent and stay at 1, and the string in the lightness list must not disturb the
    // picture.
    scene.writeData(
        "shift.json",
        "{\"order\": 1, \"angle\": {\"index\": 10, \"value\": [0, 90]}, "
        "\"distance\": {\"index\": 0, \"value\": [10]}, \"lightness\": {\"value\": [[0, 0, 0], \"x\"]}}");
    std::unique_ptr<RenderEffect> effect = shiftEffect(scene, "\"shift.json\"");
    ASSERT_NE(effect, nullptr);
    EXPECT_TRUE(effect->hasAnimation());
    const double zoom[3] = {1, 1, 1};
    const double light[3] = {0, 0, 0};
    // Pixel offsets at which red, green and blue are read, for angles 0 and 90. Turning by 90
    // degrees takes red from (-10, 0) to (0, 10), with y growing along the rows.
    const double across[3][2] = {{-10, 0}, {0, 0}, {10, 0}};
    const double down[3][2] = {{0, 10}, {0, 0}, {0, -10}};
    struct Case {
        long frame;
        const double (*shift)[2];
    };
    for (const Case& c : {Case{0, across}, Case{10, across}, Case{11, down}, Case{40, down}}) {
        EXPECT_LE(
            TestUtil::maxDifference(scene.draw(effect.get(), c.frame), cpuShift(input, c.shift, zoom, light)),
            1)
            << c.frame;
    }
    auto* shift = static_cast<ChannelShift*>(effect.get());
    EXPECT_EQ(shift->scale(), Vec3(1, 1, 1));
    // A clone keeps the lists.
    std::unique_ptr<RenderEffect> copy(RenderEffectManager::cloneEffect(effect.get(), scene.layer()));
    ASSERT_NE(dynamic_cast<ChannelShift*>(copy.get()), nullptr);
    EXPECT_TRUE(copy->hasAnimation());
    // Frame 11 needs the second angle, so a clone that had kept just the first value would draw a
    // different picture.
    EXPECT_EQ(scene.draw(copy.get(), 11), scene.draw(effect.get(), 11));
}

TEST_F(ChannelShiftTest, ShortOrWrongDataChangesNothing) {
    EffectScene scene(kPictureWidth, kPictureHeight);
    const std::vector<uint8_t> input = picture();
    scene.setInput(input, kPictureWidth, kPictureHeight);
    for (const char* data : {"[7, 0, 10]", "[]", "{\"x\": 1}", "\"missing.json\"", "12"}) {
        // The effect is built and loaded inside the callback so that its warnings are caught. Bad
        // data gives one warning in total, not one for each field it lacks.
        std::vector<std::string> warnings = EffectsTest::warningsOf([&] {
            EffectScene inner(kPictureWidth, kPictureHeight);
            ChannelShift effect(inner.layer());
            inner.load(&effect, std::string("{\"data\": ") + data + "}");
        });
        EXPECT_EQ(warnings.size(), 1u) << data;
        std::unique_ptr<RenderEffect> effect = shiftEffect(scene, data);
        ASSERT_NE(effect, nullptr);
        auto* shift = static_cast<ChannelShift*>(effect.get());
        // [7, 0, 10] asks for order 7 and distance 10, yet order 1 and distance 0 remain: a short
        // array is rejected as a whole, not applied as far as it goes.
        EXPECT_EQ(shift->order(), 1);
        EXPECT_EQ(shift->distance(), 0.0f);
        EXPECT_LE(TestUtil::maxDifference(scene.draw(effect.get()), input), 1) << data;
    }
}
