/*
 * Draws a test picture through CCRadialBlur and holds the bytes against a double-precision loop on
 * the CPU. Settings travel as a Blur value: block() turns it into effect JSON for the scene, and
 * reference() runs the same value over the same picture. Zoom kinds 1 to 3 sample along the line
 * to the centre, spin kinds 5 to 7 along an arc around it, and other kinds must leave the picture
 * as it is. Further tests cover when the shader is dropped and rebuilt, what a clone carries over,
 * and that extreme settings still finish.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "Composition/RenderEffectManager.h"
#include "Effects/Blur/CCRadialBlur.h"
#include "Effects/Common/EffectsTestUtil.h"
#include "GL/GLShader.h"
#include "support/EffectScene.h"
#include "support/GLTestFixture.h"
#include "support/ImageUtil.h"

using namespace Orvanta::Core;
using TestUtil::EffectScene;
using TestUtil::FloatImage;

namespace {

class CCRadialBlurTest : public TestUtil::GLTestFixture {};

constexpr int kSide = 64;

// Stripes, a ring and a transparent corner.
std::vector<uint8_t> pattern() {
    std::vector<uint8_t> out(kSide * kSide * 4);
    for (int y = 0; y < kSide; ++y) {
        for (int x = 0; x < kSide; ++x) {
            uint8_t* p = &out[(static_cast<size_t>(y) * kSide + x) * 4];
            // The ring sits off-centre, so a mirrored or upside-down result can't match by chance.
            const double r = std::hypot(x - 40.0, y - 22.0);
            p[0] = static_cast<uint8_t>((x / 4) % 2 ? 230 : 30);
            // The ramp peaks at 4 * 63 = 252, so it doesn't wrap in a byte.
            p[1] = static_cast<uint8_t>(r < 12 && r > 7 ? 250 : 4 * y);
            p[2] = static_cast<uint8_t>((y / 6) % 2 ? 200 : 60);
            // Alpha falls from 255 at the left to 129 at x = 63. Outside the corner it is never
            // near zero, so colour can be compared there.
            p[3] = static_cast<uint8_t>(x < 12 && y > 50 ? 0 : 255 - 2 * x);
        }
    }
    return out;
}

// Settings of one case: amount is a zoom strength or an angle in degrees, quality is a percentage,
// and the centre is in pixels with y counted down from v = 1.
struct Blur {
    int kind;
    double amount;
    double quality;
    double cx, cy;
};

// The loop on the CPU, with bilinear reads (clamped edges) and inside();
// rows of the image are texture rows (v up).
std::vector<uint8_t> reference(const std::vector<uint8_t>& rgba, const Blur& s) {
    const FloatImage image = FloatImage::fromBytes(rgba, kSide, kSide);
    auto read = [&](double u, double v) {
        std::array<double, 4> c{0, 0, 0, 0};
        // Samples outside the picture come back as zero, yet add() still counts their weight in
        // aw, so alpha fades towards the borders.
        if (u >= 0 && u < 1 && v >= 0 && v < 1) {
            c = image.bilinear(u, v);
        }
        return c;
    };
    // The sign matters to kinds 5 and 7, which turn one way. The zoom kinds take the absolute
    // value and kind 6 samples both ways.
    const double blur = -s.amount;
    const double quality = s.quality / 100;
    FloatImage out(kSide, kSide);
    for (int y = 0; y < kSide; ++y) {
        for (int x = 0; x < kSide; ++x) {
            const double u = (x + 0.5) / kSide, v = (y + 0.5) / kSide;
            const auto c = read(u, v);
            // Any other kind copies the texel. The read is at the pixel centre, so no neighbour
            // mixes in.
            if (s.kind != 1 && s.kind != 2 && s.kind != 3 && s.kind != 5 && s.kind != 6 && s.kind != 7) {
                for (int k = 0; k < 4; ++k) {
                    out.at(x, y, k) = c[static_cast<size_t>(k)];
                }
                continue;
            }
            const double px = u * kSide, py = (1 - v) * kSide;
            // Lower quality means wider steps: 100 gives 1 pixel, 60 gives about 2.15 and 10 gives
            // about 31.6.
            double step = 1 / std::pow(quality, 1.5);
            double cs[3] = {c[0] * c[3], c[1] * c[3], c[2] * c[3]};
            // The pixel itself enters with weight 1. cw gathers weight times alpha to divide the
            // colour, aw gathers the bare weight to divide alpha.
            double as = c[3], cw = c[3], aw = 1;
            auto add = [&](double qx, double qy, double w) {
                const auto t = read(qx / kSide, 1 - qy / kSide);
                for (int k = 0; k < 3; ++k) {
                    cs[k] += t[static_cast<size_t>(k)] * t[3] * w;
                }
                as += t[3] * w;
                cw += t[3] * w;
                aw += w;
            };
            const bool zoom = s.kind <= 3;
            // Kind 3 reaches half as far because it samples on both sides: amount 50 gives 0.125,
            // where kinds 1 and 2 would give 0.25.
            const double strength = std::fabs(blur) / (s.kind == 3 ? 400 : 200);
            const double dx = px - s.cx, dy = py - s.cy;
            const double radial = blur * 0.017453292519943;
            // Length of the sampled path in pixels: a share of the distance to the centre for
            // zoom, the arc length for spin.
            const double len = zoom ? std::hypot(dx, dy) * strength : std::fabs(std::hypot(dx, dy) * radial);
            // At the centre both len and step are 0. The loop below starts at 1 and so doesn't
            // run, which avoids an endless loop and the division by len.
            step = std::min(step, len);
            const bool inclusive = s.kind != 5 && s.kind != 7;
            for (double i = 1; inclusive ? i <= len : i < len; i += step) {
                // Kinds 2 and 7 fade linearly, down to weight 0 at the far end of the path.
                const double w = (s.kind == 2 || s.kind == 7) ? 1 - i / len : 1;
                if (zoom) {
                    // f grows to strength at i = len, so the sample moves from the pixel towards
                    // the centre; kind 3 adds its mirror image outwards.
                    const double f = i / len * strength;
                    add(px - f * dx, py - f * dy, w);
                    if (s.kind == 3) {
                        add(px + f * dx, py + f * dy, w);
                    }
                } else {
                    for (double sign : {1.0, -1.0}) {
                        const double a = sign * radial * i / len;
                        // Columns (cos, -sin) and (sin, cos).
                        add(s.cx + std::cos(a) * dx + std::sin(a) * dy, s.cy - std::sin(a) * dx + std::cos(a) * dy,
                            w);
                        // Kinds 5 and 7 stop after the positive sign; kind 6 goes on to the
                        // opposite turn.
                        if (s.kind != 6) {
                            break;
                        }
                    }
                }
            }
            for (int k = 0; k < 3; ++k) {
                // Dividing by the alpha-weighted sum undoes the premultiplication. Where every
                // sample is transparent the colour is set to 0 instead of dividing by zero.
                out.at(x, y, k) = cw > 0 ? cs[k] / cw : 0;
            }
            out.at(x, y, 3) = as / aw;
        }
    }
    return out.toBytes();
}

// Writes the settings as one-frame parameters, indices 1 to 3 as single numbers and index 4 as the
// centre's x, y pair.
std::string block(const Blur& s) {
    return "{\"name\": \"CC Radial Blur\", \"data\": ["
           "{\"param_index\": 1, \"type\": 5, \"frames\": 1, \"value\": " + std::to_string(s.kind) + "},"
           "{\"param_index\": 2, \"type\": 5, \"frames\": 1, \"value\": " + std::to_string(s.amount) + "},"
           "{\"param_index\": 3, \"type\": 5, \"frames\": 1, \"value\": " + std::to_string(s.quality) + "},"
           "{\"param_index\": 4, \"type\": 3, \"frames\": 1, \"value\": [" + std::to_string(s.cx) + ", " +
           std::to_string(s.cy) + "]}]}";
}

}  // namespace

TEST_F(CCRadialBlurTest, KindsMatchTheCpuLoop) {
    EffectScene scene(kSide, kSide);
    const std::vector<uint8_t> picture = pattern();
    // The last case has a step of about 31.6 while its longest arc is under 17 pixels, so each
    // pixel gets at most one pair of samples.
    for (const Blur& s : {Blur{1, 30, 100, 20, 30}, Blur{2, 40, 60, 32, 32}, Blur{3, 50, 100, 10, 50},
                           Blur{5, 25, 100, 30, 28}, Blur{6, -15, 70, 40, 20}, Blur{7, 30, 100, 32, 32},
                           Blur{6, 20, 10, 30, 30}}) {
        for (bool flip : {false, true}) {
            SCOPED_TRACE(std::to_string(s.kind) + " " + std::to_string(s.amount) + " q " +
                         std::to_string(s.quality) + (flip ? " flipped" : ""));
            // The flipped input holds the rows upside down and says so in its flag. The output
            // must still match the reference made from the upright picture.
            scene.setInput(flip ? TestUtil::flipRows(picture, kSide, kSide, 4) : picture, kSide, kSide, flip);
            std::unique_ptr<RenderEffect> effect = scene.create(block(s));
            ASSERT_NE(dynamic_cast<CCRadialBlur*>(effect.get()), nullptr);
            const std::vector<uint8_t> out = scene.draw(effect.get());
            const std::vector<uint8_t> expected = reference(picture, s);
            ASSERT_EQ(out.size(), expected.size());
            EXPECT_LE(TestUtil::maxDifference(out, expected), 3);
            // The blur changes the picture.
            EXPECT_GT(TestUtil::maxDifference(out, picture), 20);
        }
    }
}

// Covers both ways to do nothing: amount 0 with a valid kind, and kinds outside 1, 2, 3, 5, 6 and
// 7, a negative one included.
TEST_F(CCRadialBlurTest, NoAmountAndOtherKindsHandThePictureOn) {
    EffectScene scene(kSide, kSide);
    const std::vector<uint8_t> picture = pattern();
    scene.setInput(picture, kSide, kSide);
    std::vector<uint8_t> masked = picture;
    for (const Blur& s : {Blur{1, 0, 100, 20, 20}, Blur{6, 0, 10, 0, 0}, Blur{0, 50, 100, 20, 20},
                           Blur{4, 50, 100, 20, 20}, Blur{9, 50, 100, 20, 20}, Blur{-3, 50, 100, 20, 20}}) {
        SCOPED_TRACE(s.kind);
        std::unique_ptr<RenderEffect> effect = scene.create(block(s));
        const std::vector<uint8_t> out = scene.draw(effect.get());
        // Colour is compared where the picture shows.
        for (size_t i = 0; i < out.size(); i += 4) {
            // Alpha in the pattern is either 0 or at least 129, so this limit singles out the
            // transparent corner, where just alpha is checked.
            if (picture[i + 3] > 8) {
                ASSERT_TRUE(TestUtil::near({out[i], out[i + 1], out[i + 2], out[i + 3]},
                                           {picture[i], picture[i + 1], picture[i + 2], picture[i + 3]}, 1))
                    << i / 4;
            } else {
                ASSERT_LE(std::abs(out[i + 3] - picture[i + 3]), 1);
            }
        }
    }
    // Without parameters: kind 6, amount 0, quality 10.
    std::unique_ptr<RenderEffect> plain = scene.create("{\"name\": \"CC Radial Blur\"}");
    auto* radial = static_cast<CCRadialBlur*>(plain.get());
    radial->prepareForFrame(scene.time(0));
    EXPECT_EQ(radial->kind(), 6);
    EXPECT_EQ(radial->amount(), 0.0f);
    EXPECT_EQ(radial->quality(), 10.0f);
}

// Kinds per frame are 1, 1, 5.7 and 5. The fraction is cut off, so frames 2 and 3 are both kind 5
// and must share one program.
TEST_F(CCRadialBlurTest, AKindChangeBuildsOneProgram) {
    EffectScene scene(kSide, kSide);
    scene.setInput(pattern(), kSide, kSide);
    const std::string text =
        "{\"name\": \"CC Radial Blur\", \"data\": [{\"param_index\": 1, \"type\": 5, \"frames\": 4, "
        "\"start_frame\": 0, \"value\": [1, 1, 5.7, 5]}, {\"param_index\": 2, \"type\": 5, \"frames\": 1, "
        "\"value\": 10}]}";
    std::unique_ptr<RenderEffect> effect = scene.create(text);
    auto* radial = static_cast<CCRadialBlur*>(effect.get());
    scene.draw(effect.get(), 0);
    const GLShader* first = radial->shader();
    ASSERT_NE(first, nullptr);
    scene.draw(effect.get(), 1);
    EXPECT_EQ(radial->shader(), first);
    // Preparing the frame with a new kind already drops the old shader; the next draw builds the
    // new one.
    radial->prepareForFrame(scene.time(2));
    EXPECT_EQ(radial->kind(), 5);
    EXPECT_EQ(radial->shader(), nullptr);
    scene.draw(effect.get(), 2);
    const GLShader* second = radial->shader();
    ASSERT_NE(second, nullptr);
    scene.draw(effect.get(), 3);
    EXPECT_EQ(radial->shader(), second);
    // The clone keeps the current kind but no shader, since it has to build its own. The centre is
    // (0, 0) because the block has no parameter 4.
    std::unique_ptr<RenderEffect> copy(RenderEffectManager::cloneEffect(effect.get(), scene.layer()));
    auto* c = static_cast<CCRadialBlur*>(copy.get());
    EXPECT_EQ(c->kind(), 5);
    EXPECT_EQ(c->shader(), nullptr);
    EXPECT_EQ(c->center(), Vec2(0, 0));
}

TEST_F(CCRadialBlurTest, AHugeAmountFinishes) {
    EffectScene scene(kSide, kSide);
    scene.setInput(pattern(), kSide, kSide);
    for (int kind : {1, 3, 6}) {
        // Quality 1e4 percent makes the step 0.001 pixel, and for kind 1 the path reaches about
        // 449000 pixels. Unbounded, that is some 450 million samples for the far corner, so
        // returning a full-size picture is the whole check.
        std::unique_ptr<RenderEffect> effect = scene.create(block(Blur{kind, 1e6, 1e4, 0, 0}));
        const std::vector<uint8_t> out = scene.draw(effect.get());
        EXPECT_EQ(out.size(), static_cast<size_t>(kSide) * kSide * 4);
    }
}
