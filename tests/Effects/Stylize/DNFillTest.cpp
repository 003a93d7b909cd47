/*
 * Checks the solid, linear, radial and angular fills of the `DN_Fill` effect, its blend modes and
 * its colour stops against the same formulas on the CPU. stopParams() turns stops into numbered
 * parameters, mixStops() gives the gradient's colour at s, and cpuFill() applies it to each pixel
 * through the s function of a fill type. Types and blend modes count from 1 in the parameters but
 * from 0 in fillType() and blendMode(). Parameters reach the effect's getters when a frame is
 * drawn, so the tests draw before they check parsed values.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <memory>

#include "Effects/Common/ColorTestUtil.h"
#include "Composition/RenderEffectManager.h"
#include "Effects/Common/StylizeTestUtil.h"
#include "Effects/Stylize/DNFill.h"
#include "support/EffectScene.h"
#include "support/GLTestFixture.h"
#include "support/ImageUtil.h"

using namespace Orvanta::Core;
using namespace StylizeTest;
using TestUtil::EffectScene;
using TestUtil::FloatImage;

namespace {

class DNFillTest : public TestUtil::GLTestFixture {};

constexpr int kSize = 64;

struct Stop {
    double position;
    std::array<double, 4> colour;
};

std::vector<std::string> stopParams(const std::vector<Stop>& stops) {
    // Parameter 11 is the number of stops less one. It has to stay the first entry, because a
    // later test overwrites it by its index in the joined list.
    std::vector<std::string> params = {number(11, static_cast<double>(stops.size()) - 1)};
    for (size_t k = 0; k < stops.size(); ++k) {
        // Stop k uses three parameters from 13 + 5k on: colour, opacity in percent, position in
        // percent. Stop 2 therefore takes 23, 24 and 25. The colour's own alpha is fixed at 1
        // since the opacity travels separately.
        const int base = 13 + 5 * static_cast<int>(k);
        const Stop& s = stops[k];
        params.push_back(color(base, s.colour[0], s.colour[1], s.colour[2], 1));
        params.push_back(number(base + 1, s.colour[3] * 100));
        params.push_back(number(base + 2, s.position * 100));
    }
    return params;
}

std::array<double, 4> mixStops(const std::vector<Stop>& stops, double s) {
    std::array<double, 4> c = stops[0].colour;
    // Starts from the first colour and mixes in the later stops one by one. Past a stop t is 1 and
    // replaces what came before; ahead of its interval t is 0 and changes nothing. This needs at
    // least one stop and rising positions. With stops at 0, 0.4 and 1, s = 0.2 gives t = 0.5 and
    // then 0, halfway between the first two colours.
    for (size_t i = 1; i < stops.size(); ++i) {
        const double t = smoothstep(stops[i - 1].position, stops[i].position, s);
        for (int k = 0; k < 4; ++k) {
            c[k] = mix(c[k], stops[i].colour[k], t);
        }
    }
    return c;
}

// The fill of every pixel over an opaque picture in replace mode; rows in
// texture order (row r has y = size - r - 0.5 from the top).
std::vector<uint8_t> cpuFill(const std::function<double(double, double)>& s, const std::vector<Stop>& stops) {
    FloatImage out(kSize, kSize);
    for (int r = 0; r < kSize; ++r) {
        for (int x = 0; x < kSize; ++x) {
            // Fill coordinates count y from the top while row 0 is the bottom one, so row 0 is
            // evaluated at y = 63.5 and row 63 at y = 0.5.
            const std::array<double, 4> c = mixStops(stops, s(x + 0.5, kSize - r - 0.5));
            for (int k = 0; k < 4; ++k) {
                out.at(x, r, k) = c[k];
            }
        }
    }
    return out.toBytes();
}

std::vector<std::string> join(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

double blendOne(int mode, double b, double s) {
    switch (mode) {
        case 1:
            return b * s;
        case 2:
            return std::min(1.0, b + s);
        case 3:
            return b + s - b * s;
        case 4:
            // The backdrop b picks the branch: b 0.25 with s 0.8 gives 0.4, and b 0.75 gives 0.9.
            // At b = 0.5 both branches come to s, so there is no jump.
            return b <= 0.5 ? 2 * b * s : 1 - 2 * (1 - b) * (1 - s);
        default:
            return s;
    }
}

}  // namespace

TEST_F(DNFillTest, EachTypeMatchesTheCpu) {
    EffectScene scene(kSize, kSize);
    scene.setInput(TestUtil::solidPixels(kSize, kSize, {90, 90, 90, 255}), kSize, kSize);
    const std::vector<Stop> stops = {{0, {1, 0, 0, 1}}, {0.4, {0, 1, 0, 0.5}}, {1, {0, 0, 1, 1}}};
    struct Case {
        std::vector<std::string> params;
        std::function<double(double, double)> s;
    };
    // The focal point sits 40 percent of the radius from the centre, at 30 degrees: h = 10 puts it
    // near (38.66, 29). The sine is subtracted because y grows downwards. No pixel centre falls on
    // that point, so the division by len below is never 0 / 0.
    const double cx = 30, cy = 34, radius = 25, angle = 30 * M_PI / 180, h = radius * 0.4;
    const double fx = cx + h * std::cos(angle), fy = cy - h * std::sin(angle);
    const std::vector<Case> cases = {
        {{number(1, 2), point(3, 10, 5), point(4, 50, 60)},
         [](double x, double y) {
             // Projects the pixel onto the line between the two points. Both vectors run
             // backwards, so their signs cancel: s is 0 at (10, 5) and (1600 + 3025) / 4625 = 1 at
             // (50, 60). Values outside 0 to 1 end up on the first or last stop through
             // smoothstep.
             const double rx = 10 - 50, ry = 5 - 60;
             return ((10 - x) * rx + (5 - y) * ry) / (rx * rx + ry * ry);
         }},
        {{number(1, 3), number(5, radius), point(6, cx, cy), number(7, 30), number(8, 40)},
         [&](double x, double y) {
             // Where the ray from the focal point through the pixel meets the circle.
             const double dx = x - fx, dy = y - fy, len = std::hypot(dx, dy);
             const double ux = dx / len, uy = dy / len;
             // Solves |o + t * u| = radius for the distance t along the unit vector u. The focal
             // point is inside the circle, so the root is real and t is positive. Looking straight
             // out from the centre, b = 10 and t = -10 + sqrt(100 + 525) = 15, the 25 - 10 left to
             // the circle.
             const double ox = fx - cx, oy = fy - cy;
             const double b = ox * ux + oy * uy;
             const double t = -b + std::sqrt(b * b - (ox * ox + oy * oy - radius * radius));
             return std::min(1.0, len / t);
         }},
        {{number(1, 4), point(9, 32, 20)},
         [](double x, double y) { return fract(std::atan2(y - 20, x - 32) / (2 * M_PI)); }},
    };
    for (const Case& c : cases) {
        // Parameter 10 = 6 selects replace mode, so over the opaque input the output is the
        // gradient's own colour and alpha, with no grey mixed in.
        std::unique_ptr<RenderEffect> effect =
            scene.create(block("DN_Fill", join(join(c.params, {number(10, 6)}), stopParams(stops))));
        ASSERT_NE(dynamic_cast<DNFill*>(effect.get()), nullptr);
        const std::vector<uint8_t> output = scene.draw(effect.get());
        const std::vector<uint8_t> expected = cpuFill(c.s, stops);
        // The angular seam at s = 0/1 is one pixel wide either way.
        int bad = 0;
        // Counts bytes, not pixels, so one wrong pixel can add up to four.
        for (size_t i = 0; i < output.size(); ++i) {
            bad += std::abs(output[i] - expected[i]) > 2;
        }
        // fillType() 3 is the angular fill. Its seam runs from (32, 20) to the right edge, 32
        // pixels of 4 bytes each, which makes the allowance of 128; the other types get none.
        EXPECT_LE(bad, static_cast<DNFill*>(effect.get())->fillType() == 3 ? 2 * kSize : 0) << c.params[0];
        EXPECT_EQ(static_cast<DNFill*>(effect.get())->stops().size(), 3u);
    }
    // Solid: the colour of parameter 2.
    std::unique_ptr<RenderEffect> solid =
        scene.create(block("DN_Fill", {number(1, 1), color(2, 0.2, 0.4, 0.6, 1), number(10, 6)}));
    EXPECT_LE(TestUtil::maxDifference(scene.draw(solid.get()),
                                      TestUtil::solidPixels(kSize, kSize, {51, 102, 153, 255})),
              1);
}

TEST_F(DNFillTest, BlackToWhiteIsMidGreyHalfWay) {
    EffectScene scene(kSize, kSize);
    scene.setInput(TestUtil::solidPixels(kSize, kSize, {200, 10, 30, 255}), kSize, kSize);
    std::unique_ptr<RenderEffect> effect =
        scene.create(block("DN_Fill", join({number(1, 2), point(3, 0, 0), point(4, 100, 0), number(10, 1)},
                                           stopParams({{0, {0, 0, 0, 1}}, {1, {1, 1, 1, 1}}}))));
    ASSERT_NE(effect, nullptr);
    const std::vector<uint8_t> output = scene.draw(effect.get());
    for (int y = 0; y < kSize; ++y) {
        const TestUtil::Rgba p = TestUtil::pixelAt(output, kSize, kSize, 50, y);
        // The gradient is 100 px long although the picture is 64 wide. Column 50 has its centre at
        // 50.5, so s = 0.505, and smoothstep gives 0.5075 or level 129. The check below on
        // `expected` itself ties that figure to mid-grey.
        const int expected = static_cast<int>(std::lround(smoothstep(0, 1, 0.505) * 255));
        EXPECT_TRUE(TestUtil::near(p, {expected, expected, expected, 255}, 2)) << y;
        EXPECT_NEAR(expected, 128, 2);
    }
}

TEST_F(DNFillTest, BlendModesMatchW3cCompositing) {
    EffectScene scene(ColorTest::kWidth, ColorTest::kHeight);
    const std::vector<uint8_t> input = ColorTest::chart();
    scene.setInput(input, ColorTest::kWidth, ColorTest::kHeight);
    const double fill[4] = {0.8, 0.3, 0.6, 0.7};
    for (int mode = 0; mode <= 5; ++mode) {
        std::unique_ptr<RenderEffect> effect = scene.create(block(
            "DN_Fill", {number(1, 1), color(2, fill[0], fill[1], fill[2], fill[3]), number(10, mode + 1)}));
        ASSERT_NE(effect, nullptr);
        // The parameter is not yet applied after create(), so the mode still reads 0; drawing the
        // frame brings in the real one.
        EXPECT_EQ(static_cast<DNFill*>(effect.get())->blendMode(), 0);
        const std::vector<uint8_t> output = scene.draw(effect.get());
        EXPECT_EQ(static_cast<DNFill*>(effect.get())->blendMode(), mode);
        std::vector<uint8_t> expected(input.size());
        for (size_t i = 0; i < input.size(); i += 4) {
            const double ab = input[i + 3] / 255.0;
            // The fill's alpha is scaled by the picture's, so the fill stays within the picture's
            // shape and a clear pixel stays clear.
            const double as = fill[3] * ab;
            const double ao = as + ab * (1 - as);
            for (int c = 0; c < 3; ++c) {
                const double cb = input[i + c] / 255.0;
                double value = fill[c];
                if (mode != 5) {
                    // Divides by the result's alpha because colours are stored unpremultiplied,
                    // with 0 where that alpha is 0. Multiply with fill 0.8 over an opaque 0.5
                    // gives as = 0.7, ao = 1 and 0.3 * 0.5 + 0.7 * 0.4 = 0.43, level 110.
                    value = ao <= 0 ? 0
                                    : ((1 - as) * ab * cb +
                                       as * ((1 - ab) * fill[c] + ab * blendOne(mode, cb, fill[c]))) /
                                          ao;
                }
                expected[i + c] = static_cast<uint8_t>(std::lround(std::min(1.0, value) * 255));
            }
            // Replace mode discards the backdrop: alpha is `as` alone, and the fill's colour is
            // kept even where that alpha is 0.
            expected[i + 3] = static_cast<uint8_t>(std::lround((mode == 5 ? as : ao) * 255));
            if (mode != 5 && ao <= 0) {
                expected[i] = expected[i + 1] = expected[i + 2] = 0;
            }
        }
        EXPECT_LE(TestUtil::maxDifference(output, expected), 2) << mode;
    }
}

TEST_F(DNFillTest, OutOfRangeSettingsAndStops) {
    EffectScene scene(kSize, kSize);
    scene.setInput(TestUtil::solidPixels(kSize, kSize, {90, 90, 90, 255}), kSize, kSize);
    // Missing or unknown types draw solid (white when parameter 2 is absent),
    // unknown blend modes blend normally.
    for (const std::vector<std::string>& params :
         {std::vector<std::string>{}, {number(1, 9), number(10, -3)}, {number(1, 0), number(10, 7)}}) {
        std::unique_ptr<RenderEffect> effect = scene.create(block("DN_Fill", params));
        ASSERT_NE(effect, nullptr);
        const std::vector<uint8_t> output = scene.draw(effect.get());
        // Parameter values 0 and 9 both come back as type 0, and blend values -3 and 7 as mode 0,
        // so neither end of the range selects a neighbouring type or mode.
        EXPECT_EQ(static_cast<DNFill*>(effect.get())->fillType(), 0);
        EXPECT_EQ(static_cast<DNFill*>(effect.get())->blendMode(), 0);
        EXPECT_LE(TestUtil::maxDifference(output, TestUtil::solidPixels(kSize, kSize, {255, 255, 255, 255})),
                  1);
    }
    // Parameter 11 = 20 builds eleven stops; a count below 1 builds one.
    std::vector<Stop> many;
    for (int k = 0; k < 11; ++k) {
        many.push_back({k / 10.0, {k / 10.0, 0, 1 - k / 10.0, 1}});
    }
    std::vector<std::string> params =
        join({number(1, 2), point(3, 0, 0), point(4, 64, 0), number(10, 6)}, stopParams(many));
    // Four entries come before the stop list, so index 4 is its parameter 11. The value 20 would
    // mean 21 stops, but the result is held to eleven, and those must match the stops given.
    params[4] = number(11, 20);
    std::unique_ptr<RenderEffect> effect = scene.create(block("DN_Fill", params));
    const std::vector<uint8_t> output = scene.draw(effect.get());
    EXPECT_EQ(static_cast<DNFill*>(effect.get())->stops().size(), 11u);
    // The gradient runs from x = 0 to x = 64, so s is just x / 64.
    EXPECT_LE(TestUtil::maxDifference(output, cpuFill([](double x, double) { return x / 64; }, many)), 2);
    params[4] = number(11, -4);
    effect = scene.create(block("DN_Fill", params));
    // The stops are rebuilt from the parameters during the draw, so it is needed before their
    // number is read, even though the pixels are ignored.
    scene.draw(effect.get());
    EXPECT_EQ(static_cast<DNFill*>(effect.get())->stops().size(), 1u);
    // A radius of 0 fills with the last stop.
    effect = scene.create(block("DN_Fill", join({number(1, 3), number(5, 0), point(6, 5, 5), number(10, 6)},
                                                stopParams({{0, {1, 0, 0, 1}}, {1, {0, 0, 1, 1}}}))));
    // With no radius every pixel lies beyond the circle, where s is held at 1, so the blue stop is
    // expected throughout.
    EXPECT_LE(TestUtil::maxDifference(scene.draw(effect.get()),
                                      TestUtil::solidPixels(kSize, kSize, {0, 0, 255, 255})),
              1);
}

TEST_F(DNFillTest, StopsProgramAndClone) {
    EffectScene scene(kSize, kSize);
    scene.setInput(TestUtil::solidPixels(kSize, kSize, {90, 90, 90, 255}), kSize, kSize);
    DNFill fill(scene.layer());
    // Records are kept sorted by position, and a second one at the same position replaces the
    // first: 0.5, 0.2, 0.5 leaves green at 0.2 and blue at 0.5.
    fill.insertColorRecord(0.5f, Color(1, 0, 0, 1));
    fill.insertColorRecord(0.2f, Color(0, 1, 0, 1));
    fill.insertColorRecord(0.5f, Color(0, 0, 1, 1));
    ASSERT_EQ(fill.stops().size(), 2u);
    EXPECT_FLOAT_EQ(fill.stops()[0].first, 0.2f);
    EXPECT_EQ(fill.stops()[1].second, Color(0, 0, 1, 1));

    // Blend mode 1 for frames 0-1, 2 from frame 2: one rebuild.
    const std::string blend =
        "{\"param_index\": 10, \"type\": 5, \"frames\": 3, \"start_frame\": 0, \"value\": [1, 1, 2]}";
    std::unique_ptr<RenderEffect> effect =
        scene.create(block("DN_Fill", {number(1, 1), color(2, 1, 0, 0, 0.5), blend}));
    auto* dn = static_cast<DNFill*>(effect.get());
    scene.draw(effect.get(), 0);
    // The shader's address serves as its identity: an unchanged pointer after frame 1 means that
    // an equal blend value caused no rebuild.
    const GLShader* first = dn->shader();
    ASSERT_NE(first, nullptr);
    scene.draw(effect.get(), 1);
    EXPECT_EQ(dn->shader(), first);
    // The new blend mode drops the shader while the frame is prepared, and the next draw builds
    // another. Between the two shader() is null.
    effect->prepareForFrame(scene.time(2));
    EXPECT_EQ(dn->shader(), nullptr);
    const std::vector<uint8_t> multiplied = scene.draw(effect.get(), 2);
    EXPECT_NE(dn->shader(), nullptr);
    // Half-transparent red multiplied over grey 90: 90 * (1 - 0.5) + 90 * 0.5 * (1, 0, 0).
    EXPECT_TRUE(TestUtil::near(TestUtil::pixelAt(multiplied, kSize, kSize, 3, 3), {90, 45, 45, 255}, 2));

    std::unique_ptr<RenderEffect> copy(RenderEffectManager::cloneEffect(effect.get(), scene.layer()));
    ASSERT_NE(dynamic_cast<DNFill*>(copy.get()), nullptr);
    EXPECT_EQ(copy->matchName(), "DN_Fill");
    // A clone doesn't take over the shader; it builds its own at its first draw.
    EXPECT_EQ(static_cast<DNFill*>(copy.get())->shader(), nullptr);
    // The clone was made while the effect stood at frame 2. Matching it at frame 0 as well shows
    // that the whole list of blend values was copied, not just the current one.
    for (long frame : {0L, 2L}) {
        EXPECT_EQ(scene.draw(copy.get(), frame), scene.draw(effect.get(), frame)) << frame;
    }
}
