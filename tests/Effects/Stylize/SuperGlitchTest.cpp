/*
 * Draws the glitch effect through an EffectScene and compares the read-back pixels with CPU
 * predictions. Flat pictures isolate what the effect does to colour, because a shift cannot show
 * on them, while a horizontal ramp turns a shift into a level change that can be measured. The
 * effect picks its slices by random numbers, so the slice test checks each row's shape for some
 * frames and then compares an average over many frames with a simulation of the formula. The
 * remaining tests cover time, key frames, cloning and the defaults kept for bad data.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>

#include "Composition/RenderEffectManager.h"
#include "Effects/Common/EffectsTestUtil.h"
#include "Effects/Stylize/SuperGlitch.h"
#include "support/EffectScene.h"
#include "support/GLObjectCounter.h"
#include "support/GLTestFixture.h"
#include "support/ImageUtil.h"

using namespace Orvanta::Core;
using TestUtil::EffectScene;
using TestUtil::FloatImage;

namespace {

class SuperGlitchTest : public TestUtil::GLTestFixture {};

constexpr int kPictureWidth = 64;
constexpr int kPictureHeight = 48;
// Levels per pixel of the ramp. The largest value is 20 + 3 * 63 = 209, so the ramp never wraps in
// a byte, and a change of one level stands for a third of a pixel.
constexpr int kSlope = 3;

// The same ramp across on every row and channel, opaque.
std::vector<uint8_t> ramp() {
    std::vector<uint8_t> pixels;
    for (int y = 0; y < kPictureHeight; ++y) {
        for (int x = 0; x < kPictureWidth; ++x) {
            const auto v = static_cast<uint8_t>(20 + kSlope * x);
            pixels.insert(pixels.end(), {v, v, v, 255});
        }
    }
    return pixels;
}

// The data text is pasted into the JSON unquoted, so a caller can pass an array such as [1, 1.0]
// or a file name that carries its own quotes.
std::unique_ptr<RenderEffect> glitch(const EffectScene& scene, const std::string& data) {
    std::unique_ptr<RenderEffect> effect =
        scene.create("{\"name\": \"DN_Super_Glitch\", \"data\": " + data + "}");
    // ASSERT macros need a function returning void, so a wrong type is recorded here and the
    // pointer still goes back. Tests that use it further check for null themselves.
    EXPECT_NE(dynamic_cast<SuperGlitch*>(effect.get()), nullptr);
    return effect;
}

// The largest error of one channel of an output row against the input row
// read shifted by d pixels (linear, edges clamped).
double rowError(const std::vector<uint8_t>& output, const FloatImage& input, int row, int channel, double d) {
    double worst = 0;
    for (int x = 0; x < kPictureWidth; ++x) {
        const double expected =
            input.bilinear((x + 0.5 + d) / kPictureWidth, (row + 0.5) / kPictureHeight)[channel] * 255;
        worst = std::max(
            worst, std::abs(output[(static_cast<size_t>(row) * kPictureWidth + x) * 4 + channel] - expected));
    }
    return worst;
}

// The mean change of a ramp row read shifted by d pixels, edges clamped.
double meanRowChange(double d) {
    // Ramp level at position p, less the constant 20 that cancels in the difference. Positions are
    // held between the first and last pixel centres: for d = 1, 63 pixels change by 3 and the last
    // by 0, a mean of 189 / 64 = 2.95.
    auto value = [](double p) { return kSlope * (std::min(kPictureWidth - 0.5, std::max(0.5, p)) - 0.5); };
    double sum = 0;
    for (int x = 0; x < kPictureWidth; ++x) {
        sum += std::abs(value(x + 0.5 + d) - value(x + 0.5));
    }
    return sum / kPictureWidth;
}

}  // namespace

TEST_F(SuperGlitchTest, FlatPictures) {
    EffectScene scene(kPictureWidth, kPictureHeight);
    const TestUtil::Rgba colour = {200, 120, 60, 180};
    const std::vector<uint8_t> flat = TestUtil::solidPixels(kPictureWidth, kPictureHeight, colour);
    scene.setInput(flat, kPictureWidth, kPictureHeight);
    std::unique_ptr<RenderEffect> slices = glitch(scene, "[1, 1.0]");
    ASSERT_NE(slices, nullptr);
    EXPECT_FALSE(slices->hasAnimation());
    EXPECT_EQ(slices->matchName(), "DN_Super_Glitch");
    std::unique_ptr<RenderEffect> lines = glitch(scene, "[0, 1.0]");
    // Expected colour for type 0 on a flat picture: 1.5 times the square, capped at 1. For 200
    // that is 1.5 * 0.615 = 0.923, or 235; for 120 it gives 85 and for 60 it gives 21.
    auto squared = [](int c) {
        const double v = c / 255.0;
        return static_cast<int>(std::lround(std::min(1.0, 1.5 * v * v) * 255));
    };
    // Alpha is scaled by 1.5 without squaring, so 180 reaches 1.06 and is capped to 255.
    const std::vector<uint8_t> jitter =
        TestUtil::solidPixels(kPictureWidth, kPictureHeight,
                              {squared(colour[0]), squared(colour[1]), squared(colour[2]),
                               static_cast<int>(std::lround(std::min(1.0, 1.5 * colour[3] / 255.0) * 255))});
    // Several times are drawn because the random values change with time, yet a flat picture must
    // come out the same at each of them.
    for (long frame : {0L, 7L, 33L}) {
        EXPECT_LE(TestUtil::maxDifference(scene.draw(slices.get(), frame), flat), 2) << frame;
        EXPECT_LE(TestUtil::maxDifference(scene.draw(lines.get(), frame), jitter), 2) << frame;
    }
    EXPECT_EQ(static_cast<SuperGlitch*>(lines.get())->glitchType(), 0);
}

TEST_F(SuperGlitchTest, SliceRowsAreShiftedWholeAndShareFollowsTheFormula) {
    EffectScene scene(kPictureWidth, kPictureHeight, 100, 1, 400);
    const std::vector<uint8_t> input = ramp();
    scene.setInput(input, kPictureWidth, kPictureHeight);
    const FloatImage source = FloatImage::fromBytes(input, kPictureWidth, kPictureHeight);
    std::unique_ptr<RenderEffect> effect = glitch(scene, "[1, 1.0]");
    ASSERT_NE(effect, nullptr);
    const int steps = 200;
    double shiftedShare = 0;
    for (long frame = 0; frame < steps; ++frame) {
        const std::vector<uint8_t> output = scene.draw(effect.get(), frame);
        int shifted = 0;
        // The fit tries up to 226 shifts per channel, so it runs for the first 20 frames; the
        // share below uses all 200.
        for (int row = 0; row < kPictureHeight && frame < 20; ++row) {
            // Each channel that fits a shift of one constant; the replaced
            // channel may not, the other two must, with the same shift.
            std::vector<double> fits;
            for (int c = 0; c < 3; ++c) {
                // No shift is tried first, so an untouched row skips the scan.
                double best = rowError(output, source, row, c, 0), bestD = 0;
                // Steps of 1/16 pixel over -7 to 7, which covers the largest shift of 0.1 * 64 =
                // 6.4 pixels. The scan ends at the first shift within 2 levels, so channels with
                // equal content stop at the same step and can be compared closely.
                for (int i = -7 * 16; i <= 7 * 16 && best > 2; ++i) {
                    const double e = rowError(output, source, row, c, i / 16.0);
                    if (e < best) {
                        best = e;
                        bestD = i / 16.0;
                    }
                }
                if (best <= 2) {
                    fits.push_back(bestD);
                }
            }
            ASSERT_GE(fits.size(), 2u) << "frame " << frame << " row " << row;
            std::sort(fits.begin(), fits.end());
            // After sorting, two channels with the same shift are neighbours, so comparing
            // adjacent pairs is enough.
            const bool agree = fits[1] - fits[0] <= 0.25 || (fits.size() == 3 && fits[2] - fits[1] <= 0.25);
            ASSERT_TRUE(agree) << "frame " << frame << " row " << row;
            // Takes a member of the agreeing pair: {-3, 2, 2} gives fits[1] = 2, and {2, 2, 5}
            // gives fits[0] = 2, leaving out the replaced channel.
            const double d = fits.size() == 3 && fits[2] - fits[1] <= 0.25 ? fits[1] : fits[0];
            EXPECT_LE(std::abs(d), 0.1 * kPictureWidth + 0.1);
        }
        for (int row = 0; row < kPictureHeight; ++row) {
            // A sub-pixel shift stays within the byte noise; the
            // simulation below counts the same way.
            int differing = 0;
            for (int c = 0; c < 3; ++c) {
                double sum = 0;
                for (int x = 0; x < kPictureWidth; ++x) {
                    const size_t i = (static_cast<size_t>(row) * kPictureWidth + x) * 4 + c;
                    sum += std::abs(output[i] - input[i]);
                }
                differing += sum / kPictureWidth > 1.0;
            }
            // Two channels must move, so a row where just one channel was replaced does not count
            // as shifted.
            shifted += differing >= 2;
        }
        shiftedShare += static_cast<double>(shifted) / kPictureHeight;
    }
    shiftedShare /= steps;

    // The formula with uniform random numbers: two slices [y0, fract(y0 + h))
    // shifting by dx (the later one wins), a row counted when it moves by
    // more than a third of a pixel.
    std::mt19937 random(12345);
    std::uniform_real_distribution<double> uniform(0.0, 1.0);
    const int trials = 200000;
    double sum = 0, sumSquares = 0;
    for (int k = 0; k < trials; ++k) {
        // Start, height and shift of each slice as fractions of the picture: heights below 0.25,
        // shifts from -0.1 to 0.1.
        double y0[2], h[2], dx[2];
        for (int i = 0; i < 2; ++i) {
            y0[i] = uniform(random);
            h[i] = uniform(random) * 0.25;
            dx[i] = -0.1 + uniform(random) * 0.2;
        }
        int shifted = 0;
        for (int row = 0; row < kPictureHeight; ++row) {
            const double v = (row + 0.5) / kPictureHeight;
            double shift = 0;
            for (int i = 0; i < 2; ++i) {
                // The end wraps but the test below does not: y0 = 0.9 and h = 0.2 give an end of
                // 0.1, and no row satisfies both conditions. Such slices lower the expected share
                // and must stay in the simulation.
                const double end = y0[i] + h[i] - std::floor(y0[i] + h[i]);
                if (y0[i] <= v && v < end) {
                    shift = dx[i];
                }
            }
            // Same threshold as for the drawn rows. A shift of 0.005 is 0.32 pixels and changes
            // the ramp by less than 0.96 levels, so it is not counted; 0.006 is counted.
            shifted += meanRowChange(shift * kPictureWidth) > 1.0;
        }
        const double share = static_cast<double>(shifted) / kPictureHeight;
        sum += share;
        sumSquares += share * share;
    }
    const double mean = sum / trials;
    // Spread of the share of a single frame. An average over 200 frames spreads by sigma /
    // sqrt(200), about 0.07 sigma, and the check allows three times that.
    const double sigma = std::sqrt(sumSquares / trials - mean * mean);
    EXPECT_NEAR(shiftedShare, mean, 3 * sigma / std::sqrt(static_cast<double>(steps)))
        << "mean " << mean << " sigma " << sigma;
}

TEST_F(SuperGlitchTest, TimeAndSpeed) {
    EffectScene scene(kPictureWidth, kPictureHeight, 100, 1, 400);
    scene.setInput(ramp(), kPictureWidth, kPictureHeight);
    for (const char* type : {"1", "3"}) {
        std::unique_ptr<RenderEffect> slow = glitch(scene, std::string("[") + type + ", 1.0]");
        std::unique_ptr<RenderEffect> fast = glitch(scene, std::string("[") + type + ", 2.0]");
        // Equal times give equal frames; speed 2 at 1 s is speed 1 at 2 s.
        EXPECT_EQ(scene.draw(slow.get(), 5), scene.draw(slow.get(), 5)) << type;
        EXPECT_EQ(scene.draw(fast.get(), 1), scene.draw(slow.get(), 2)) << type;
        // Guards the two equalities above, which an effect that ignored time and speed would also
        // pass.
        EXPECT_NE(scene.draw(fast.get(), 1), scene.draw(slow.get(), 1)) << type;
    }
}

TEST_F(SuperGlitchTest, KeyFramesRebuildOnceAndSpeedSeries) {
    EffectScene scene(kPictureWidth, kPictureHeight, 100, 25, 100);
    scene.setInput(ramp(), kPictureWidth, kPictureHeight);
    // Frame 50 is listed twice with different types; the first entry is the one kept, as the
    // checks on typeFrames() show.
    scene.writeData("glitch.json",
                    "{\"type\": {\"value\": [{\"index\": 0, \"value\": 1}, {\"index\": 50, \"value\": 2}, "
                    "{\"index\": 50, \"value\": 1}]}, \"speed\": {\"index\": 3, \"value\": [1, 2, 4]}}");
    std::unique_ptr<RenderEffect> effect = glitch(scene, "\"glitch.json\"");
    ASSERT_NE(effect, nullptr);
    auto* g = static_cast<SuperGlitch*>(effect.get());
    EXPECT_TRUE(effect->hasAnimation());
    EXPECT_EQ(g->typeFrames().size(), 2u);
    EXPECT_EQ(g->typeFrames().at(50), 2);
    // Drawn without reading back (a read makes a framebuffer).
    effect->draw(scene.input(), scene.time(0));
    {
        // Counting starts after frame 0 has been drawn, so the first program build is left out and
        // frames 1 to 49 must add nothing.
        TestUtil::GLObjectCounter counter;
        for (long frame = 1; frame < 50; ++frame) {
            effect->draw(scene.input(), scene.time(frame));
        }
        EXPECT_EQ(counter.count(), 0);
        effect->draw(scene.input(), scene.time(50));
        // One program of two stages.
        EXPECT_EQ(counter.count(), 3);
        for (long frame = 51; frame < 60; ++frame) {
            effect->draw(scene.input(), scene.time(frame));
        }
        EXPECT_EQ(counter.count(), 3);
    }
    EXPECT_EQ(g->glitchType(), 2);
    struct Case {
        long frame;
        float speed;
    };
    // The series starts at frame 3, so frame f reads entry f - 3, held at both ends: frame 0 gives
    // 1, frame 4 gives 2 and frame 90 gives 4.
    for (const Case& c : {Case{0, 1}, Case{3, 1}, Case{4, 2}, Case{5, 4}, Case{90, 4}}) {
        effect->prepareForFrame(scene.time(c.frame));
        EXPECT_FLOAT_EQ(g->speed(), c.speed) << c.frame;
    }
    // A clone animates the same and builds its own program.
    std::unique_ptr<RenderEffect> copy(RenderEffectManager::cloneEffect(effect.get(), scene.layer()));
    ASSERT_NE(dynamic_cast<SuperGlitch*>(copy.get()), nullptr);
    EXPECT_EQ(static_cast<SuperGlitch*>(copy.get())->shader(), nullptr);
    // One frame on each side of the type change at 50, so the clone has to carry both key frames.
    for (long frame : {10L, 55L}) {
        EXPECT_EQ(scene.draw(copy.get(), frame), scene.draw(effect.get(), frame)) << frame;
    }
    // A one-entry speed series sets the speed once.
    scene.writeData("one.json", "{\"speed\": {\"value\": [3]}}");
    std::unique_ptr<RenderEffect> once = glitch(scene, "\"one.json\"");
    once->prepareForFrame(scene.time(40));
    EXPECT_FLOAT_EQ(static_cast<SuperGlitch*>(once.get())->speed(), 3);
}

TEST_F(SuperGlitchTest, ShortOrWrongDataKeepsTheDefaults) {
    // Too few entries, an empty array, a wrong entry type, a file that does not exist and a bare
    // number. Each must give exactly one warning. With [2] the type also stays 1, so a short array
    // is not applied in part.
    for (const char* data : {"[2]", "[]", "[\"a\", 1]", "\"missing.json\"", "7"}) {
        const std::vector<std::string> warnings = EffectsTest::warningsOf([&] {
            EffectScene scene(kPictureWidth, kPictureHeight);
            SuperGlitch effect(scene.layer());
            scene.load(&effect, std::string("{\"data\": ") + data + "}");
            EXPECT_EQ(effect.glitchType(), 1);
            EXPECT_FLOAT_EQ(effect.speed(), 1);
            EXPECT_FALSE(effect.hasAnimation());
        });
        EXPECT_EQ(warnings.size(), 1u) << data;
    }
}
