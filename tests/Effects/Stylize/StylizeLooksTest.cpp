/*
 * Compares three picture effects, bricks, halftone dots and engraved lines, with the same looks
 * computed on the CPU in doubles. A test sets the scene's input, creates an effect from parameter
 * text, draws it and compares bytes. Hard edges can fall on either side of a pixel, so bricks and
 * lines are judged by counting the pixels that are off, with one in a hundred allowed, and dots by
 * their overlap. Parameters that leave nothing to draw with must return the input unchanged.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <memory>

#include "Composition/RenderEffectManager.h"
#include "Effects/Common/StylizeTestUtil.h"
#include "Effects/Stylize/HalfTone.h"
#include "Effects/Stylize/Lego.h"
#include "Effects/Stylize/MoneyFilter.h"
#include "support/EffectScene.h"
#include "support/GLTestFixture.h"
#include "support/ImageUtil.h"

using namespace Orvanta::Core;
using namespace StylizeTest;
using TestUtil::EffectScene;
using TestUtil::FloatImage;

namespace {

class StylizeLooksTest : public TestUtil::GLTestFixture {};

// Colour across and down, opaque.
std::vector<uint8_t> gradient(int width, int height) {
    // Scaling by the size keeps the bytes in range at the sizes used here: red stays in 30 to 229,
    // green in 40 to 219 and blue in 101 to 200.
    std::vector<uint8_t> pixels;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            pixels.push_back(static_cast<uint8_t>(30 + x * 200 / width));
            pixels.push_back(static_cast<uint8_t>(40 + y * 180 / height));
            pixels.push_back(static_cast<uint8_t>(200 - (x + y) * 100 / (width + height)));
            pixels.push_back(255);
        }
    }
    return pixels;
}

int countOff(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, int tolerance) {
    // Counts pixels, not channels: one channel beyond the tolerance is enough. Buffers of
    // different length add a million, far more than the limits used below.
    int off = 0;
    for (size_t i = 0; i < a.size() && i < b.size(); i += 4) {
        bool bad = false;
        for (size_t c = 0; c < 4; ++c) {
            bad = bad || std::abs(a[i + c] - b[i + c]) > tolerance;
        }
        off += bad;
    }
    return off + static_cast<int>(a.size() != b.size()) * 1000000;
}

// The brick shading of one pixel at cell coordinates t (-0.5..0.5) for
// P pixels a brick.
double legoShading(double tx, double ty, double P) {
    // 0.5 is neutral, since the caller multiplies the colour by twice the shading.
    double shading = 0.5;
    const double r = std::hypot(tx, ty);
    const double light = smoothstep(-0.3, 0.3, ty);
    // The circle's rim is a ring from radius 0.27 to 0.3, lit by height. P turns cell units into
    // pixels for the soft edge: at 33.3 pixels a brick the middle of the ring gives 33.3 * 0.015 =
    // 0.5, so a quarter of the light is mixed in.
    const double e = std::abs(r - 0.285);
    if (e <= 0.015) {
        shading = mix(shading, light, 0.5 * std::min(1.0, std::max(0.0, P * (0.015 - e))));
    }
    // Stopping one pixel short of the circle's sides keeps tx / 0.3 inside the range of acos.
    if (std::abs(tx) <= 0.3 - 1 / P && ty <= 0) {
        const double angle = std::acos(tx / 0.3);
        // yInt is the lower arc of the circle at this tx, -0.3 in the middle. The shade is darkest
        // at the arc and returns towards 0.5 away from it: at tx 0 and ty -0.4 it is 0.5 *
        // smoothstep(0, 0.2, 0.15) = 0.42. On the circle's side of the arc the cover fades out
        // within one pixel.
        const double yInt = -std::sin(angle) * 0.3;
        const double shade = 0.5 * smoothstep(0, 0.2, (yInt - ty) * 1.5 * std::exp(-tx * tx));
        const double cover = ty <= yInt ? 1.0 : std::min(1.0, std::max(0.0, 1 - P * std::abs(r - 0.3)));
        shading = mix(shading, shade, 0.5 * cover);
    }
    // Two strips of 3% along the cell's borders take a shading of 0.5 down to 0.44; the corner
    // they share gets both, about 0.40.
    if (0.5 - tx <= 0.03) {
        shading = mix(shading, 0.3, 0.3);
    }
    if (0.5 + ty <= 0.03) {
        shading = mix(shading, 0.3, 0.3);
    }
    return shading;
}

}  // namespace

TEST_F(StylizeLooksTest, LegoBricksMatchTheCpu) {
    const int width = 100, height = 70;
    EffectScene scene(width, height);
    const std::vector<uint8_t> input = gradient(width, height);
    scene.setInput(input, width, height);
    std::unique_ptr<RenderEffect> effect = scene.create(block("DN_Lego", {number(1, 30)}));
    auto* lego = dynamic_cast<Lego*>(effect.get());
    ASSERT_NE(lego, nullptr);
    const std::vector<uint8_t> output = scene.draw(effect.get());
    EXPECT_EQ(lego->brickSize(), 30);
    EXPECT_EQ(lego->gridRes(Vec2i(width, height)), Vec2(3, 2));
    const FloatImage source = FloatImage::fromBytes(input, width, height);
    FloatImage expected(width, height);
    // Whole cells are stretched over the picture, so a size of 30 gives bricks of 100 / 3 = 33.3
    // pixels across and 70 / 2 = 35 down.
    const double gx = 3, gy = 2, P = width / gx;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const double u = (x + 0.5) / width, v = (y + 0.5) / height;
            const double cx = std::floor(u * gx), cy = std::floor(v * gy);
            // One colour serves the whole brick, taken at the cell's low corner and not its
            // middle: the second cell across samples u = 1/3.
            const std::array<double, 4> k = source.bilinear(cx / gx, cy / gy);
            const double shading = legoShading(u * gx - cx - 0.5, v * gy - cy - 0.5, P);
            for (int c = 0; c < 3; ++c) {
                expected.at(x, y, c) = k[c] * 2 * shading;
            }
            expected.at(x, y, 3) = k[3];
        }
    }
    // Pixels on a shading edge may fall either side of it.
    EXPECT_LE(countOff(output, expected.toBytes(), 3), width * height / 100);

    // A brick that is 0 pixels, or wider than the picture, passes it through.
    for (double size : {0.0, 0.4, 200.0}) {
        std::unique_ptr<RenderEffect> plain = scene.create(block("DN_Lego", {number(1, size)}));
        EXPECT_EQ(scene.draw(plain.get()), input) << size;
    }
    Lego absent(scene.layer());
    EXPECT_EQ(scene.draw(&absent), input);
}

TEST_F(StylizeLooksTest, HalfToneDots) {
    const int size = 60;
    EffectScene scene(size, size);
    const std::vector<std::string> inks = {color(4, 0, 0, 0, 1), color(5, 1, 1, 1, 1)};
    auto params = [&](std::vector<std::string> extra) {
        extra.insert(extra.end(), inks.begin(), inks.end());
        return extra;
    };
    // Flat grey 0.5, range 100, cell 10: dots of radius 0.5 * 10 * 0.6 = 3.
    scene.setInput(TestUtil::solidPixels(size, size, {128, 128, 128, 255}), size, size);
    std::unique_ptr<RenderEffect> effect =
        scene.create(block("DN_Half_Tone", params({number(1, 10), number(7, 1), number(8, 100)})));
    ASSERT_NE(dynamic_cast<HalfTone*>(effect.get()), nullptr);
    std::vector<uint8_t> output = scene.draw(effect.get());
    const double radius = (1 - 128 / 255.0) * 10 * 0.6;
    int both = 0, either = 0;
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            const double dx = std::fmod(x + 0.5, 10.0) - 5, dy = std::fmod(y + 0.5, 10.0) - 5;
            const bool circle = std::hypot(dx, dy) < radius;
            const bool dot = output[(static_cast<size_t>(y) * size + x) * 4] < 128;
            both += circle && dot;
            either += circle || dot;
        }
    }
    // The measure is overlap over union. A dot covers 32 pixel centres, so one extra pixel in each
    // dot still passes with 32 / 33 = 0.97, while two would give 0.94. The assert keeps the
    // division from a zero divisor.
    ASSERT_GT(either, 0);
    EXPECT_GE(static_cast<double>(both) / either, 0.95);

    // Range 0, and a black picture, give no dots: all background.
    const std::vector<uint8_t> white = TestUtil::solidPixels(size, size, {255, 255, 255, 255});
    effect = scene.create(block("DN_Half_Tone", params({number(1, 10), number(7, 1), number(8, 0)})));
    EXPECT_LE(TestUtil::maxDifference(scene.draw(effect.get()), white), 1);
    scene.setInput(TestUtil::solidPixels(size, size, {0, 0, 0, 255}), size, size);
    effect = scene.create(block("DN_Half_Tone", params({number(1, 10), number(7, 1), number(8, 100)})));
    EXPECT_LE(TestUtil::maxDifference(scene.draw(effect.get()), white), 1);

    // A transparent background leaves the foreground with alpha 1 - coverage.
    scene.setInput(TestUtil::solidPixels(size, size, {128, 128, 128, 255}), size, size);
    effect = scene.create(
        block("DN_Half_Tone", params({number(1, 10), number(6, 1), number(7, 1), number(8, 100)})));
    output = scene.draw(effect.get());
    // Pixel (5, 5) touches the middle of a cell; (0, 0) is at its corner, about 6.4 pixels from
    // the middle and so outside the dot.
    EXPECT_TRUE(TestUtil::near(TestUtil::pixelAt(output, size, size, 5, 5), {0, 0, 0, 255}, 2));
    EXPECT_TRUE(TestUtil::near(TestUtil::pixelAt(output, size, size, 0, 0), {0, 0, 0, 0}, 2));

    // Cell 0 or a channel outside 1 to 4, up to the 32-bit limits, passes
    // the picture through.
    const std::vector<uint8_t> grey = TestUtil::solidPixels(size, size, {128, 128, 128, 255});
    for (const std::vector<std::string>& p :
         {std::vector<std::string>{number(1, 0), number(7, 1), number(8, 100)},
          {number(1, 10), number(7, 5), number(8, 100)},
          {number(1, 10), number(7, 2147483647), number(8, 100)},
          {number(1, 10), number(7, -2147483648.0), number(8, 100)},
          {number(1, 10), number(8, 100)}}) {
        effect = scene.create(block("DN_Half_Tone", params(p)));
        EXPECT_EQ(scene.draw(effect.get()), grey);
    }
}

TEST_F(StylizeLooksTest, EngravingMatchesTheCpu) {
    const int width = 64, height = 48;
    EffectScene scene(width, height);
    // A grey ramp across with an alpha ramp down.
    std::vector<uint8_t> input;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const auto v = static_cast<uint8_t>(std::lround(10 + x * 3.6));
            input.insert(input.end(), {v, v, v, static_cast<uint8_t>(255 - y * 2)});
        }
    }
    scene.setInput(input, width, height);
    // Threshold 0 is the background only: opaque white times the picture's alpha.
    std::unique_ptr<RenderEffect> effect = scene.create(
        block("DN_Money_Filter", {number(1, 20), number(2, 3), number(3, 0), color(4, 0, 0, 0, 1)}));
    ASSERT_NE(dynamic_cast<MoneyFilter*>(effect.get()), nullptr);
    std::vector<uint8_t> output = scene.draw(effect.get());
    for (size_t i = 0; i < output.size(); i += 4) {
        ASSERT_TRUE(TestUtil::near({output[i], output[i + 1], output[i + 2], output[i + 3]},
                                   {255, 255, 255, input[i + 3]}, 1));
    }

    struct Family {
        double angle, level, ink, thickness;
    };
    // Drawn in this order, each over the ones before. A higher level needs a darker pixel and
    // brings thicker lines, so dark areas collect several families and light ones keep few or
    // none.
    const Family families[6] = {{-M_PI / 4, 0, 0.9, 0.5}, {0, 0.3, 0.3, 1},      {0, 0.5, 0.3, 1.8},
                                {M_PI / 2, 0.6, 0.2, 3},  {M_PI / 2, 0.7, 0, 4}, {0, 0.8, 0, 5}};
    struct Case {
        double waveWidth, waveHeight, threshold;
    };
    // Thresholds away from the posterised levels (a level on a threshold
    // would fall either way).
    for (const Case& c : {Case{20, 3, 99}, Case{0, 3, 99}, Case{12, 2, 60}}) {
        effect = scene.create(
            block("DN_Money_Filter", {number(1, c.waveWidth), number(2, c.waveHeight), number(3, c.threshold),
                                      color(4, 0.1, 0.2, 0.6, 1), point(6, 3, 2)}));
        output = scene.draw(effect.get());
        FloatImage expected(width, height);
        const double t = c.threshold / 100;
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                const size_t i = (static_cast<size_t>(y) * width + x) * 4;
                const double grey = input[i] / 255.0;
                // Rounds the grey down to sixths: 100 / 255 = 0.392 becomes 2 / 6.
                const double luma = std::floor(grey * 6) / 6;
                const double px = x + 0.5 - 3, py = y + 0.5 - 2;
                const std::array<double, 4> s = {0.1, 0.2, 0.6, 1};
                const std::array<double, 4> bg = {1, 1, 1, 1};
                std::array<double, 4> o = bg;
                for (const Family& f : families) {
                    // At threshold 99 the limit for level 0.8 is 1 - (0.0101 + 0.792) = 0.198, so
                    // just the two darkest steps, 0 and 1/6, get that family. At threshold 0 the
                    // limit is -0.01 and no family is drawn, which is the background-only case
                    // above.
                    if (luma > 1 - mix(1.01, f.level, t)) {
                        continue;
                    }
                    const double qx = px * std::cos(f.angle) - py * std::sin(f.angle);
                    const double qy = px * std::sin(f.angle) + py * std::cos(f.angle);
                    const double h = f.thickness / 2;
                    // A wave width of 0 means straight lines, and must not reach the division.
                    const double bend = c.waveWidth == 0 ? 0 : std::sin(qx / c.waveWidth) * c.waveHeight;
                    // Floor keeps the remainder between 0 and 6 for negative positions too, where
                    // fmod would give a negative one and break the pattern at the origin.
                    const double m = qy - bend - 6 * std::floor((qy - bend) / 6);
                    // wave is 0 on a line and 1 between lines. The line is centred at m =
                    // thickness: for 3 it covers 1.5 to 4.5 of the 6-pixel period, with one pixel
                    // of softness at each side.
                    const double wave = smoothstep(h - 0.5, h + 0.5, std::abs(m - 2 * h));
                    for (int k = 0; k < 4; ++k) {
                        // ink is the share of background in the line colour: 0.9 gives a faint
                        // line and 0 the full colour.
                        o[k] = mix(mix(s[k], bg[k], f.ink), o[k], wave);
                    }
                }
                for (int k = 0; k < 3; ++k) {
                    expected.at(x, y, k) = o[k];
                }
                expected.at(x, y, 3) = o[3] * input[i + 3] / 255.0;
            }
        }
        EXPECT_LE(countOff(output, expected.toBytes(), 3), width * height / 100) << c.waveWidth;
    }
}

// A copy with the same parameters repeats the same drawing, so the bytes are compared without a
// tolerance.
TEST_F(StylizeLooksTest, ClonesDrawTheSame) {
    EffectScene scene(64, 48);
    scene.setInput(gradient(64, 48), 64, 48);
    for (const std::string& text :
         {block("DN_Lego", {number(1, 12)}),
          block("DN_Half_Tone", {number(1, 8), number(2, 30), number(7, 2), number(8, 80), number(9, 1)}),
          block("DN_Money_Filter",
                {number(1, 10), number(2, 2), number(3, 70), number(5, 1), number(7, 1)})}) {
        std::unique_ptr<RenderEffect> effect = scene.create(text);
        ASSERT_NE(effect, nullptr);
        std::unique_ptr<RenderEffect> copy(RenderEffectManager::cloneEffect(effect.get(), scene.layer()));
        ASSERT_NE(copy, nullptr);
        EXPECT_EQ(copy->matchName(), effect->matchName());
        EXPECT_EQ(scene.draw(copy.get()), scene.draw(effect.get())) << text;
    }
}
