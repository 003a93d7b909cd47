/*
 * Checks the corner pin in two ways: its projective texture coordinates against a homography
 * computed separately, and its drawn pixels against a CPU reference and ffmpeg's perspective
 * filter. The drawing tests share one path: the picture is uploaded, an effect is created from a
 * JSON block of eight numbers, drawPinned resets the layer's size record and draws, and the output
 * is turned top row first for the comparison. Corners are in pixels from the top left.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <random>
#include <string>

#include "Composition/LayerSizeExtendData.h"
#include "Composition/RenderEffectManager.h"
#include "EffectsTestUtil.h"
#include "Effects/CornerPinEffect.h"
#include "Effects/WarpViewport.h"
#include "WarpReference.h"
#include "support/EffectScene.h"

using namespace Orvanta::Core;
using TestUtil::EffectScene;
using TestUtil::FloatImage;
using WarpTest::Point;

namespace {

class CornerPinEffectTest : public TestUtil::GLTestFixture {};

constexpr int kPinWidth = 128;
constexpr int kPinHeight = 96;

// The record of a layer without earlier effects.
void resetRecord(LayerSizeExtendData& r, int width, int height) {
    // Equal sizes and zero offsets state that nothing has grown or moved the layer yet.
    r.finalSize.set(width, height);
    r.previousSize.set(width, height);
    r.contentSize.set(width, height);
    r.totalOffset.setZero();
    r.stepOffset.setZero();
}

std::string pinBlock(const std::array<float, 8>& c) {
    std::string text = "{\"name\": \"DN_Corner_Pin\", \"data\": [";
    for (size_t i = 0; i < c.size(); ++i) {
        text += (i ? ", " : "") + std::to_string(c[i]);
    }
    return text + "]}";
}

// Corners tl, tr, bl, br as the data gives them, to the quad in drawing order.
std::array<Point, 4> quadOf(const std::array<float, 8>& c) {
    // The last two corners change places so that the points go round the outline; in data order
    // the quad would cross itself. {0, 0, 128, 10, 6, 96, 128, 90} becomes (0, 0), (128, 10),
    // (128, 90), (6, 96).
    return {Point{c[0], c[1]}, Point{c[2], c[3]}, Point{c[6], c[7]}, Point{c[4], c[5]}};
}

// Draws with a fresh record; the output top row first.
std::vector<uint8_t> drawPinned(EffectScene& scene, RenderEffect* effect, long frame = 0) {
    // The record belongs to the scene's layer and outlasts a draw, so a second draw must not start
    // from what the first left there.
    resetRecord(scene.layer()->layerSizeExtendData(), scene.width(), scene.height());
    effect->draw(scene.input(), scene.time(frame));
    const Vec2i size = EffectScene::destinationSize(effect);
    return TestUtil::flipRows(scene.readOutput(effect), size.x, size.y, 4);
}

// The input uploaded so that its top row lies at v = 1.
void setPicture(EffectScene& scene, const std::vector<uint8_t>& topFirst, int width, int height) {
    scene.setInput(TestUtil::flipRows(topFirst, width, height, 4), width, height);
}

// The generator yields 32 bits, so dividing by 2^32 gives a fraction from 0 up to but not
// including 1.
double uniform(std::mt19937& rng, double lo, double hi) {
    return lo + (hi - lo) * (rng() / 4294967296.0);
}

// True when the four turns along the outline go the same way, in either direction. For (0, 0),
// (100, 0), (30, 30), (0, 100) the first two cross products are 3000 and -4000, so the quad is
// refused.
bool convex(const std::array<Vec2, 4>& p) {
    int sign = 0;
    for (int k = 0; k < 4; ++k) {
        const Vec2 a = p[(k + 1) % 4] - p[k];
        const Vec2 b = p[(k + 2) % 4] - p[(k + 1) % 4];
        const double z = static_cast<double>(a.x) * b.y - static_cast<double>(a.y) * b.x;
        // A cross product this small means nearly collinear edges or a repeated corner, where the
        // homography would be badly conditioned.
        if (std::fabs(z) < 1.0) {
            return false;
        }
        const int s = z > 0 ? 1 : -1;
        if (sign != 0 && s != sign) {
            return false;
        }
        sign = s;
    }
    return true;
}

}  // namespace

// Within a projective map, s, t and q are linear in the position, so interpolating them over a
// triangle and dividing by q must give the homography's result. Random convex quads are tried
// until 200 have been accepted.
TEST_F(CornerPinEffectTest, ProjectiveCoordinatesFollowTheHomography) {
    std::mt19937 rng(20261215);
    const std::array<Vec3, 4> uv = {Vec3(0, 1, 1), Vec3(1, 1, 1), Vec3(1, 0, 1), Vec3(0, 0, 1)};
    const std::array<Point, 4> uvPoints = {Point{0, 1}, Point{1, 1}, Point{1, 0}, Point{0, 0}};
    int quads = 0;
    double worst = 0;
    while (quads < 200) {
        std::array<Vec2, 4> p;
        for (Vec2& v : p) {
            v.set(static_cast<float>(uniform(rng, -300, 300)), static_cast<float>(uniform(rng, -300, 300)));
        }
        if (!convex(p)) {
            continue;
        }
        ++quads;
        std::array<Vec3, 4> out;
        CornerPinEffect::UpdateQuadPack(p[0], p[1], p[2], p[3], uv[0], uv[1], uv[2], uv[3], out[0], out[1], out[2],
                                        out[3]);
        WarpTest::Homography h;
        const std::array<Point, 4> points = {Point{p[0].x, p[0].y}, Point{p[1].x, p[1].y}, Point{p[2].x, p[2].y},
                                             Point{p[3].x, p[3].y}};
        ASSERT_TRUE(WarpTest::Homography::fromPoints(points, uvPoints, h));
        // Both triangles of either diagonal.
        const int triangles[4][3] = {{0, 1, 2}, {0, 2, 3}, {0, 1, 3}, {1, 2, 3}};
        // The first two triangles share the diagonal 0-2, the last two the diagonal 1-3; the
        // result must not depend on how the quad is split.
        for (const auto& tri : triangles) {
            for (int n = 0; n < 5; ++n) {
                // Weights of at least 0.05, divided by their sum, keep the point strictly inside
                // the triangle.
                double w[3] = {uniform(rng, 0.05, 1), uniform(rng, 0.05, 1), uniform(rng, 0.05, 1)};
                const double sum = w[0] + w[1] + w[2];
                Point at;
                double s = 0, t = 0, q = 0;
                for (int k = 0; k < 3; ++k) {
                    const double f = w[k] / sum;
                    at.x += f * p[tri[k]].x;
                    at.y += f * p[tri[k]].y;
                    s += f * out[tri[k]].x;
                    t += f * out[tri[k]].y;
                    q += f * out[tri[k]].z;
                }
                const Point expected = h.apply(at);
                worst = std::max({worst, std::fabs(s / q - expected.x), std::fabs(t / q - expected.y)});
            }
        }
    }
    EXPECT_LT(worst, 1e-4);

    // Concave, crossed and degenerate quads keep the outputs.
    struct Case {
        const char* what;
        std::array<Vec2, 4> p;
    };
    // In the concave quad the diagonals' lines meet at (50, 50), past the end of the one from (0,
    // 0) to (30, 30). In the crossed one they are the parallel lines x = 100 and x = 0. With a
    // corner doubled they meet right at that corner.
    const Case cases[] = {
        {"concave", {Vec2(0, 0), Vec2(100, 0), Vec2(30, 30), Vec2(0, 100)}},
        {"crossed", {Vec2(100, 0), Vec2(0, 0), Vec2(100, 100), Vec2(0, 100)}},
        {"parallel diagonals", {Vec2(0, 0), Vec2(10, 0), Vec2(20, 0), Vec2(30, 0)}},
        {"a corner twice", {Vec2(0, 0), Vec2(0, 0), Vec2(100, 100), Vec2(0, 100)}},
        {"all one point", {Vec2(5, 5), Vec2(5, 5), Vec2(5, 5), Vec2(5, 5)}},
    };
    for (const Case& c : cases) {
        // The preset 7, 8, 9 differs from the coordinates passed in, so a write to an output would
        // show.
        std::array<Vec3, 4> out = {Vec3(7, 8, 9), Vec3(7, 8, 9), Vec3(7, 8, 9), Vec3(7, 8, 9)};
        CornerPinEffect::UpdateQuadPack(c.p[0], c.p[1], c.p[2], c.p[3], uv[0], uv[1], uv[2], uv[3], out[0], out[1],
                                        out[2], out[3]);
        for (const Vec3& o : out) {
            EXPECT_EQ(o, Vec3(7, 8, 9)) << c.what;
        }
    }
}

// The quad leans on three sides, so the mapping is truly projective and not just a shift or scale.
// The filter takes its corners in the same order as the effect's data: top left, top right, bottom
// left, bottom right.
TEST_F(CornerPinEffectTest, PinnedPictureMatchesTheHomographyAndFfmpeg) {
    EffectScene scene(kPinWidth, kPinHeight);
    const std::vector<uint8_t> picture = EffectsTest::testPicture(kPinWidth, kPinHeight);
    setPicture(scene, picture, kPinWidth, kPinHeight);
    const std::array<float, 8> corners = {0, 0, 128, 10, 6, 96, 128, 90};
    std::unique_ptr<RenderEffect> effect = scene.create(pinBlock(corners));
    ASSERT_NE(effect, nullptr);
    const std::vector<uint8_t> output = drawPinned(scene, effect.get());
    ASSERT_EQ(EffectScene::destinationSize(effect.get()), Vec2i(kPinWidth, kPinHeight));

    const std::array<Point, 4> quad = quadOf(corners);
    const FloatImage source = FloatImage::fromBytes(picture, kPinWidth, kPinHeight);
    const std::vector<uint8_t> reference =
        WarpTest::pinnedPicture(source, quad, kPinWidth, kPinHeight, Point{0, 0}).toBytes();
    const std::vector<uint8_t> ffmpeg = TestUtil::filterRGBA(
        picture, kPinWidth, kPinHeight, "perspective=0:0:128:10:6:96:128:90:interpolation=linear:sense=destination");
    int worst = 0;
    std::vector<uint8_t> ours, theirs;
    for (int y = 0; y < kPinHeight; ++y) {
        for (int x = 0; x < kPinWidth; ++x) {
            // Pixels closer than 2 to an edge are left out, because the edge is faded and the
            // renderers treat it differently.
            if (!WarpTest::insideBy(quad, Point{x + 0.5, y + 0.5}, 2.0)) {
                continue;
            }
            for (int c = 0; c < 4; ++c) {
                const size_t i = (static_cast<size_t>(y) * kPinWidth + x) * 4 + c;
                worst = std::max(worst, std::abs(output[i] - reference[i]));
                ours.push_back(output[i]);
                theirs.push_back(ffmpeg[i]);
            }
        }
    }
    EXPECT_LE(worst, 3);
    const int count = static_cast<int>(ours.size() / 4);
    // The quad covers 10994 square pixels and the skipped border takes roughly 850, so a count
    // above 9000 proves that the comparison saw nearly the whole inside.
    EXPECT_GT(count, 9000);
    // The collected pixels are compared as a picture one row high, since they no longer form a
    // rectangle.
    EXPECT_GE(TestUtil::psnrRgb(ours.data(), theirs.data(), count, 1), 35.0);

    // Outside the quad the output is transparent.
    for (const auto& p : {std::array<int, 2>{127, 2}, std::array<int, 2>{127, 94}, std::array<int, 2>{0, 90}}) {
        EXPECT_EQ(output[(static_cast<size_t>(p[1]) * kPinWidth + p[0]) * 4 + 3], 0) << p[0] << "," << p[1];
    }
    // A picture uploaded top row first with the flip flag draws the same.
    scene.setInput(picture, kPinWidth, kPinHeight, true);
    EXPECT_LE(TestUtil::maxDifference(drawPinned(scene, effect.get()), output), 1);
}

// Corners placed on the layer's own corners must neither extend the layer nor alter its inside.
TEST_F(CornerPinEffectTest, IdentityPinKeepsThePicture) {
    EffectScene scene(kPinWidth, kPinHeight);
    const std::vector<uint8_t> picture = EffectsTest::testPicture(kPinWidth, kPinHeight);
    setPicture(scene, picture, kPinWidth, kPinHeight);
    std::unique_ptr<RenderEffect> effect = scene.create(pinBlock({0, 0, kPinWidth, 0, 0, kPinHeight, kPinWidth, kPinHeight}));
    ASSERT_NE(effect, nullptr);
    LayerSizeExtendData record;
    resetRecord(record, kPinWidth, kPinHeight);
    // A separate record is used here, so the question about the size does not touch the layer's
    // own.
    EXPECT_FALSE(effect->willExtendLayerSize(record, 0));
    EXPECT_EQ(record.finalSize, Vec2i(kPinWidth, kPinHeight));
    EXPECT_EQ(record.totalOffset, Vec2());
    const std::vector<uint8_t> output = drawPinned(scene, effect.get());
    ASSERT_EQ(EffectScene::destinationSize(effect.get()), Vec2i(kPinWidth, kPinHeight));
    int worst = 0;
    // The outermost ring is skipped, as its pixels are partly transparent; the checks after the
    // loop cover its first corner.
    for (int y = 1; y < kPinHeight - 1; ++y) {
        for (int x = 1; x < kPinWidth - 1; ++x) {
            for (int c = 0; c < 4; ++c) {
                const size_t i = (static_cast<size_t>(y) * kPinWidth + x) * 4 + c;
                worst = std::max(worst, std::abs(output[i] - picture[i]));
            }
        }
    }
    EXPECT_LE(worst, 1);
    // The outermost half pixel is faded by the band.
    const size_t corner = 0;
    // Both bounds matter: 255 would mean that no fade took place, 0 that the corner pixel was cut
    // away.
    EXPECT_LT(output[corner + 3], 255);
    EXPECT_GT(output[corner + 3], 0);
}
