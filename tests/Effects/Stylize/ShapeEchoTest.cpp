/*
 * Draws a shape echo effect on a 64 x 64 layer and checks the pixels against geometry and blending
 * worked out again on the CPU. Parameters go in as text by index, a scene turns them into an
 * effect and draws it, and the accessors are read once a draw or prepareForFrame has run. Output
 * rows run opposite to the shape coordinates, so geometry goes through topY while picture samples
 * use the row as it is. The later tests cover echo counts, absent values, shader rebuilding and
 * cloning.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <memory>

#include "Composition/RenderEffectManager.h"
#include "Effects/Common/StylizeTestUtil.h"
#include "Effects/Stylize/ShapeEcho.h"
#include "support/EffectScene.h"
#include "support/GLTestFixture.h"
#include "support/ImageUtil.h"

using namespace Orvanta::Core;
using namespace StylizeTest;
using TestUtil::EffectScene;
using TestUtil::FloatImage;

namespace {

class ShapeEchoTest : public TestUtil::GLTestFixture {};

constexpr int kSide = 64;

// Red follows x and green follows y, so a shifted or flipped picture no longer matches. At 64 a
// side red ends at 219, green at 229 and blue at 74; a side above 72 would take green past 255 and
// wrap in the cast.
std::vector<uint8_t> gradient() {
    std::vector<uint8_t> pixels;
    for (int y = 0; y < kSide; ++y) {
        for (int x = 0; x < kSide; ++x) {
            pixels.insert(pixels.end(), {static_cast<uint8_t>(30 + x * 3), static_cast<uint8_t>(40 + y * 3),
                                         static_cast<uint8_t>(200 - x - y), 255});
        }
    }
    return pixels;
}

// A point of the output picture from the top left, for a texture-order row.
double topY(int row) {
    // Row 0 gives 63.5 and row 63 gives 0.5, so the first row in memory is the bottom of the
    // picture; the half is the pixel centre.
    return kSide - row - 0.5;
}

// Ray casting against a convex regular polygon with apothem s1 whose edge
// normals point at atan2(x, y) angles k * sector - offset of o - u.
bool insidePolygon(double px, double py, double s1, double offset, double sector) {
    const int n = static_cast<int>(std::lround(2 * M_PI / sector));
    std::vector<std::array<double, 2>> vertices;
    const double r = s1 / std::cos(sector / 2);
    for (int k = 0; k < n; ++k) {
        // Half a sector past an edge normal is the corner between two edges. For the triangle of
        // apothem 12, r is 12 / cos 60 = 24, and its offset of 60 degrees puts the first corner at
        // (0, 24) in o - u, which is straight above o in the picture.
        const double phi = k * sector - offset + sector / 2;
        vertices.push_back({r * std::sin(phi), r * std::cos(phi)});
    }
    bool inside = false;
    for (int i = 0, j = n - 1; i < n; j = i++) {
        const double xi = vertices[i][0], yi = vertices[i][1], xj = vertices[j][0], yj = vertices[j][1];
        // The first test is true just when the edge crosses the height py, which also keeps yj -
        // yi from being zero. Each crossing to the right of the point flips the answer, so an odd
        // number means inside.
        if ((yi > py) != (yj > py) && px < (xj - xi) * (py - yi) / (yj - yi) + xi) {
            inside = !inside;
        }
    }
    return inside;
}

// Whether u lies inside the shape of the kind about o (P = o - u).
bool insideShape(int kind, double ux, double uy, double ox, double oy, double s1, double s2) {
    const double px = ox - ux, py = oy - uy;
    const double l = std::hypot(px, py);
    // The square |x|, |y| < s1 / 2 loses its corners where r1 and r2 both reach s1 / 2. With s1 40
    // and s2 6 the arms reach 20 and extend 14 to either side of their axis. The upright form
    // shifts one limit: with 36 and 5, x from -8 to 18 keeps the full |y| < 18, and below -8 only
    // |y| < 13 is left.
    auto crossFormula = [&](double x, double y, bool upright) {
        const double r1 = upright ? std::max(std::abs(x), std::abs(x - 2 * s2)) : std::abs(x) + s2;
        const double r2 = std::abs(y) + s2;
        return std::max(std::min(r1, r2), std::max(std::abs(x), std::abs(y))) - s1 / 2 < 0;
    };
    switch (kind) {
        case 1:
            return l < s1;
        case 2:
            return l < s1 && l > s2;
        case 3:
            return crossFormula(std::sqrt(0.5) * (px - py), std::sqrt(0.5) * (px + py), false);
        case 4:
            return insidePolygon(px, py, s1, M_PI / 3, 2 * M_PI / 3);
        case 5:
            return std::abs(ux - ox) < s1 && std::abs(uy - oy) < s2;
        case 6:
            return insidePolygon(px, py, s1, M_PI / 6, M_PI / 3);
        case 7:
            return insidePolygon(px, py, s1, M_PI / 8, M_PI / 4);
        case 8:
            return crossFormula(-py, px, true);
        default: {
            // A square of half side s1 on axes turned by 45 degrees, less the quarter where x and
            // y are both positive. That quarter is px > |py|, which lies to the left of o because
            // P runs from u to o, so the notch opens left.
            const double x = (px - py) / std::sqrt(2.0), y = (px + py) / std::sqrt(2.0);
            const double r1 = std::max(std::abs(x), std::abs(y)) - s1;
            const double r2 = std::max(std::abs(x - s1), std::abs(y - s1)) - s1;
            return std::max(r1, -r2) < 0;
        }
    }
}

// One echo, not inverted, the image hidden, a stroke of opacity 0; extra
// parameters come first, so they win over these.
std::string echoBlock(int kind, std::vector<std::string> extra) {
    for (const std::string& p :
         {number(1, kind), number(6, 0), number(7, 1), number(9, 0), number(15, 0), number(18, 1)}) {
        extra.push_back(p);
    }
    return block("DN_Shape_Echo", extra);
}

}  // namespace

// Checks coverage alone: the input is one opaque colour, the image is hidden and the stroke has no
// opacity, so alpha should be near 255 in the shape and near 0 elsewhere.
TEST_F(ShapeEchoTest, KindsAgreeWithTheirGeometry) {
    EffectScene scene(kSide, kSide);
    scene.setInput(TestUtil::solidPixels(kSide, kSide, {90, 160, 30, 255}), kSide, kSide);
    struct Case {
        int kind;
        double s1, s2;
    };
    const double ox = 30, oy = 33;
    for (const Case& c : {Case{1, 20, 0}, Case{2, 24, 12}, Case{3, 40, 6}, Case{4, 12, 0}, Case{5, 20, 11},
                          Case{6, 18, 0}, Case{7, 20, 0}, Case{8, 36, 5}, Case{9, 14, 0}}) {
        std::unique_ptr<RenderEffect> effect =
            scene.create(echoBlock(c.kind, {number(2, c.s1), number(3, c.s2), point(4, ox, oy)}));
        auto* echo = dynamic_cast<ShapeEcho*>(effect.get());
        ASSERT_NE(echo, nullptr);
        const std::vector<uint8_t> output = scene.draw(effect.get());
        ASSERT_EQ(echo->kind(), c.kind);
        int checked = 0, wrong = 0, inside = 0;
        for (int row = 0; row < kSide; ++row) {
            for (int x = 0; x < kSide; ++x) {
                const double ux = x + 0.5, uy = topY(row);
                // Only pixels farther than 1.5 px from the edge.
                const bool centre = insideShape(c.kind, ux, uy, ox, oy, c.s1, c.s2);
                bool sure = true;
                // Samples a circle of 1.5 pixels in steps of 15 degrees and stops at the first
                // point on the other side of the edge; such a pixel may be antialiased and is not
                // judged.
                for (int k = 0; k < 24 && sure; ++k) {
                    const double a = k * M_PI / 12;
                    sure = insideShape(c.kind, ux + 1.5 * std::cos(a), uy + 1.5 * std::sin(a), ox, oy, c.s1,
                                       c.s2) == centre;
                }
                if (!sure) {
                    continue;
                }
                ++checked;
                inside += centre;
                const int alpha = output[(static_cast<size_t>(row) * kSide + x) * 4 + 3];
                wrong += centre ? alpha < 250 : alpha > 5;
            }
        }
        // Without these two floors a shape that missed the layer, or a loop that skipped nearly
        // everything, would pass with no wrong pixels.
        EXPECT_GT(inside, 30) << c.kind;
        EXPECT_GT(checked, kSide * kSide / 2) << c.kind;
        EXPECT_EQ(wrong, 0) << c.kind;
    }
}

TEST_F(ShapeEchoTest, OneCircleEchoMatchesTheCpu) {
    EffectScene scene(kSide, kSide);
    const std::vector<uint8_t> input = gradient();
    scene.setInput(input, kSide, kSide);
    const double ox = 28, oy = 35, radius = 17, width = 9, opacity = 0.6;
    std::unique_ptr<RenderEffect> effect = scene.create(
        block("DN_Shape_Echo",
              {number(1, 1), number(2, radius), point(4, ox, oy), number(6, 0), number(7, 1), number(9, 1),
               number(10, width), color(11, 1, 0, 0, 1), number(12, opacity * 100), number(18, 1)}));
    ASSERT_NE(effect, nullptr);
    const std::vector<uint8_t> output = scene.draw(effect.get());
    const FloatImage source = FloatImage::fromBytes(input, kSide, kSide);
    FloatImage expected(kSide, kSide);
    for (int row = 0; row < kSide; ++row) {
        for (int x = 0; x < kSide; ++x) {
            // Signed distance to the rim, positive inside: 17 at the centre, -3 at 20 pixels from
            // it.
            const double d = -(std::hypot(x + 0.5 - ox, topY(row) - oy) - radius);
            const double a = smoothstep(0, 1, d);
            // The shadow starts where the cut-out reaches full coverage, one pixel inside the rim,
            // and fades over the next 9 pixels outwards. At d = -3, e is -4, smoothstep gives
            // 0.417, edge is 0.583 and its square times 0.6 is about 0.20.
            const double e = d - 1;
            const double edge = e >= 0 ? 0 : 1 - smoothstep(0, width, std::abs(e));
            const double shadowA = edge * edge * opacity;
            // The image cut by the shape over its shadow, over the hidden layer.
            std::array<double, 4> colour;
            const double over = source.at(x, row, 3) * a;
            for (int c = 0; c < 3; ++c) {
                colour[c] = (1 - over) * (c == 0 ? 1.0 : 0.0) + over * source.at(x, row, c);
            }
            colour[3] = over + shadowA * (1 - over);
            for (int c = 0; c < 3; ++c) {
                // Colours fall back to the source by the echo's alpha, so a fully transparent
                // pixel still holds the source colour and not black. The hidden image adds nothing
                // to alpha.
                expected.at(x, row, c) = (1 - colour[3]) * source.at(x, row, c) + colour[3] * colour[c];
            }
            expected.at(x, row, 3) = colour[3];
        }
    }
    EXPECT_LE(TestUtil::maxDifference(output, expected.toBytes()), 2);
}

TEST_F(ShapeEchoTest, CountsAndScaledAwayEchoes) {
    EffectScene scene(kSide, kSide);
    const std::vector<uint8_t> input = gradient();
    scene.setInput(input, kSide, kSide);
    // No echo: the image times bgAlpha.
    for (int hide : {0, 1}) {
        std::unique_ptr<RenderEffect> effect = scene.create(echoBlock(1, {number(18, 0), number(7, hide)}));
        std::vector<uint8_t> expected = input;
        for (size_t i = 3; i < expected.size(); i += 4) {
            expected[i] = hide ? 0 : expected[i];
        }
        EXPECT_LE(TestUtil::maxDifference(scene.draw(effect.get()), expected), 1) << hide;
    }
    // 25 echoes draw 20: small dots stepping 3 px left from x = 63.5.
    std::unique_ptr<RenderEffect> many =
        scene.create(echoBlock(1, {number(18, 25), number(2, 1.5), point(4, 63.5, 31.5), number(21, 3),
                                   number(23, 0), number(24, 0)}));
    const std::vector<uint8_t> dots = scene.draw(many.get());
    EXPECT_EQ(static_cast<ShapeEcho*>(many.get())->echoCount(), 20);
    // The 20 dots sit at x 63, 60 and on down to 6. The last two probes, x 3 and 0, are where a
    // 21st and a 22nd dot would be, so they catch a missing cap.
    for (int i = 0; i < 22; ++i) {
        const int alpha = TestUtil::pixelAt(dots, kSide, kSide, 63 - 3 * i, 31)[3];
        if (i < 20) {
            EXPECT_GT(alpha, 200) << i;
        } else {
            EXPECT_EQ(alpha, 0) << i;
        }
    }
    // Scale step 50 with three echoes: 1, 0.5 and 0; the last is not drawn.
    std::unique_ptr<RenderEffect> scaled =
        scene.create(echoBlock(1, {number(18, 3), number(2, 6), number(19, 10), point(4, 20, 32),
                                   number(21, -20), number(23, 50), number(24, 50)}));
    const std::vector<uint8_t> two = scene.draw(scaled.get());
    auto* echo = static_cast<ShapeEcho*>(scaled.get());
    // Echo indices start at 0. The scales are 1 - 0.5 * i, so index 2 has size 0 and is left out.
    EXPECT_TRUE(echo->echoDrawn(0));
    EXPECT_TRUE(echo->echoDrawn(1));
    EXPECT_FALSE(echo->echoDrawn(2));
    EXPECT_EQ(TestUtil::pixelAt(two, kSide, kSide, 20, 32)[3], 255);
    EXPECT_EQ(TestUtil::pixelAt(two, kSide, kSide, 40, 32)[3], 255);
    // Where an unscaled third echo (radius 26 about the centre) would be.
    EXPECT_EQ(TestUtil::pixelAt(two, kSide, kSide, 20, 17)[3], 0);
    EXPECT_EQ(TestUtil::pixelAt(two, kSide, kSide, 4, 32)[3], 0);
}

TEST_F(ShapeEchoTest, DefaultsKindsAndClone) {
    EffectScene scene(kSide, kSide);
    const std::vector<uint8_t> input = gradient();
    scene.setInput(input, kSide, kSide);
    // Absent switches are on; absent divided values keep the constructor's.
    std::unique_ptr<RenderEffect> plain = scene.create(block("DN_Shape_Echo", {number(2, 20)}));
    auto* echo = static_cast<ShapeEcho*>(plain.get());
    // Three frames in a row, so a default that built up from frame to frame would show in the
    // checks below.
    for (long frame : {0L, 1L, 2L}) {
        scene.draw(plain.get(), frame);
    }
    EXPECT_EQ(echo->kind(), 1);
    EXPECT_EQ(echo->echoCount(), 5);
    EXPECT_TRUE(echo->inverted());
    EXPECT_TRUE(echo->hidesImage());
    EXPECT_TRUE(echo->softShadow());
    EXPECT_FLOAT_EQ(echo->shadowOpacity(), 0.4f);
    EXPECT_FLOAT_EQ(echo->strokeOpacity(), 1.0f);
    EXPECT_EQ(echo->scaleStep(), Vec2(0.1f, 0.1f));
    EXPECT_FLOAT_EQ(echo->opacityStep(), 0.0f);
    // A switch of 0.5 is off.
    std::unique_ptr<RenderEffect> half = scene.create(block("DN_Shape_Echo", {number(6, 0.5)}));
    half->prepareForFrame(scene.time(0));
    EXPECT_FALSE(static_cast<ShapeEcho*>(half.get())->inverted());

    // A kind outside 1 to 9 passes the picture through.
    for (int kind : {0, 10, -3}) {
        std::unique_ptr<RenderEffect> effect = scene.create(echoBlock(kind, {}));
        EXPECT_EQ(scene.draw(effect.get()), input) << kind;
        EXPECT_TRUE(ShapeEcho::shapeFunc(kind).empty());
    }
    // The kind changes at frame 2: one rebuild.
    std::unique_ptr<RenderEffect> changing = scene.create(
        block("DN_Shape_Echo", {"{\"param_index\": 1, \"type\": 5, \"frames\": 3, \"value\": [1, 1, 5]}",
                                number(2, 20), number(3, 10), point(4, 32, 32)}));
    scene.draw(changing.get(), 0);
    // The first draw builds the shader. Frame 1 still has kind 1 and keeps it; preparing frame 2,
    // where the kind becomes 5, drops it, and it stays null until a draw builds the new one.
    ASSERT_NE(static_cast<ShapeEcho*>(changing.get())->shader(), nullptr);
    changing->prepareForFrame(scene.time(1));
    EXPECT_NE(static_cast<ShapeEcho*>(changing.get())->shader(), nullptr);
    changing->prepareForFrame(scene.time(2));
    EXPECT_EQ(static_cast<ShapeEcho*>(changing.get())->shader(), nullptr);
    const std::vector<uint8_t> box = scene.draw(changing.get(), 2);

    std::unique_ptr<RenderEffect> copy(RenderEffectManager::cloneEffect(changing.get(), scene.layer()));
    ASSERT_NE(dynamic_cast<ShapeEcho*>(copy.get()), nullptr);
    EXPECT_EQ(copy->matchName(), "DN_Shape_Echo");
    EXPECT_EQ(scene.draw(copy.get(), 2), box);
    // Going back to frame 0 shows that the copy carries the list of kinds and not just the one in
    // use when it was cloned.
    EXPECT_EQ(scene.draw(copy.get(), 0), scene.draw(changing.get(), 0));
}
