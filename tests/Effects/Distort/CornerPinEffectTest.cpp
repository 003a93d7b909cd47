/*
 * Checks the corner pin effect from its projective texture coordinates up to drawn pictures and a
 * layer with two pins. Eight corner values become a JSON block for the effect and, reordered by
 * quadOf, a quad for reference code that maps the same picture through a homography. Comparisons
 * with that reference stay a few pixels inside, because the effect fades its edge over a narrow
 * band. Other tests follow state: how the size record grows, when vertices are built again, and
 * what unprepare, cloning and unusable data leave behind. A record is reset before
 * willExtendLayerSize, since the step is measured from the offset already in it.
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
#include "Effects/Common/EffectsTestUtil.h"
#include "Effects/Distort/CornerPinEffect.h"
#include "Effects/Distort/WarpViewport.h"
#include "WarpReference.h"
#include "support/EffectScene.h"

using namespace Orvanta::Core;
using TestUtil::EffectScene;
using TestUtil::FloatImage;
using WarpTest::drawFresh;
using WarpTest::Point;
using WarpTest::resetRecord;
using WarpTest::setPicture;

namespace {

class CornerPinEffectTest : public TestUtil::GLTestFixture {};

constexpr int kPinWidth = 128;
constexpr int kPinHeight = 96;

std::string pinBlock(const std::array<float, 8>& c) {
    std::string text = "{\"name\": \"DN_Corner_Pin\", \"data\": [";
    for (size_t i = 0; i < c.size(); ++i) {
        // std::to_string prints six decimals, so the parsed corner can differ slightly from the
        // float. The growth test compares its offsets with a tolerance for that reason.
        text += (i ? ", " : "") + std::to_string(c[i]);
    }
    return text + "]}";
}

// Corners tl, tr, bl, br as the data gives them, to the quad in drawing order.
std::array<Point, 4> quadOf(const std::array<float, 8>& c) {
    // The data goes row by row, while a quad has to run round its border, so the last two corners
    // change places. Without the swap the polygon would cross itself.
    return {Point{c[0], c[1]}, Point{c[2], c[3]}, Point{c[6], c[7]}, Point{c[4], c[5]}};
}

double uniform(std::mt19937& rng, double lo, double hi) {
    // Dividing the 32 bit value by 2^32 gives a fraction from 0 up to, but not including, 1. The
    // C++ standard fixes the sequence of mt19937 but not the results of its distributions, so this
    // draws the same quads with any standard library.
    return lo + (hi - lo) * (rng() / 4294967296.0);
}

bool convex(const std::array<Vec2, 4>& p) {
    // The turns at all four corners must have the same sign, whichever way the quad winds. For (0,
    // 0), (100, 0), (30, 30), (0, 100) the first turn is 3000 and the second -4000, so the quad is
    // refused.
    int sign = 0;
    for (int k = 0; k < 4; ++k) {
        const Vec2 a = p[(k + 1) % 4] - p[k];
        const Vec2 b = p[(k + 2) % 4] - p[(k + 1) % 4];
        const double z = static_cast<double>(a.x) * b.y - static_cast<double>(a.y) * b.x;
        // Corners that are nearly straight, or edges of almost no length, are refused too. Close
        // to such shapes rounding would dominate the error being measured.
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

TEST_F(CornerPinEffectTest, ProjectiveCoordinatesFollowTheHomography) {
    std::mt19937 rng(20261215);
    // Texture corners in the quad's order, top left first, with v = 1 at the top. The third
    // component starts as 1 and is the weight that UpdateQuadPack works out for each corner.
    const std::array<Vec3, 4> uv = {Vec3(0, 1, 1), Vec3(1, 1, 1), Vec3(1, 0, 1), Vec3(0, 0, 1)};
    const std::array<Point, 4> uvPoints = {Point{0, 1}, Point{1, 1}, Point{1, 0}, Point{0, 0}};
    int quads = 0;
    double worst = 0;
    while (quads < 200) {
        std::array<Vec2, 4> p;
        for (Vec2& v : p) {
            v.set(static_cast<float>(uniform(rng, -300, 300)), static_cast<float>(uniform(rng, -300, 300)));
        }
        // Refused quads are not counted, so the loop goes on until 200 convex ones have been
        // tested.
        if (!convex(p)) {
            continue;
        }
        ++quads;
        std::array<Vec3, 4> out;
        CornerPinEffect::UpdateQuadPack(p[0], p[1], p[2], p[3], uv[0], uv[1], uv[2], uv[3], out[0], out[1],
                                        out[2], out[3]);
        WarpTest::Homography h;
        const std::array<Point, 4> points = {Point{p[0].x, p[0].y}, Point{p[1].x, p[1].y},
                                             Point{p[2].x, p[2].y}, Point{p[3].x, p[3].y}};
        ASSERT_TRUE(WarpTest::Homography::fromPoints(points, uvPoints, h));
        // Both triangles of either diagonal.
        const int triangles[4][3] = {{0, 1, 2}, {0, 2, 3}, {0, 1, 3}, {1, 2, 3}};
        for (const auto& tri : triangles) {
            for (int n = 0; n < 5; ++n) {
                // Weights of at least 0.05, scaled below to sum to 1, keep the sample inside the
                // triangle and off its edges.
                double w[3] = {uniform(rng, 0.05, 1), uniform(rng, 0.05, 1), uniform(rng, 0.05, 1)};
                const double sum = w[0] + w[1] + w[2];
                Point at;
                double s = 0, t = 0, q = 0;
                for (int k = 0; k < 3; ++k) {
                    const double f = w[k] / sum;
                    at.x += f * p[tri[k]].x;
                    at.y += f * p[tri[k]].y;
                    // The outputs are interpolated linearly, as they are across a flat triangle,
                    // and divided by q afterwards. The result must equal the homography in any of
                    // the four triangles, so it does not matter along which diagonal the quad is
                    // split.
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
    // None of these has diagonals that cross properly inside the quad. In the concave one they
    // meet at (50, 50), beyond the corner (30, 30). In the crossed one they are the parallel lines
    // x = 100 and x = 0. With a corner given twice they meet in that very corner, at distance zero
    // from it.
    const Case cases[] = {
        {"concave", {Vec2(0, 0), Vec2(100, 0), Vec2(30, 30), Vec2(0, 100)}},
        {"crossed", {Vec2(100, 0), Vec2(0, 0), Vec2(100, 100), Vec2(0, 100)}},
        {"parallel diagonals", {Vec2(0, 0), Vec2(10, 0), Vec2(20, 0), Vec2(30, 0)}},
        {"a corner twice", {Vec2(0, 0), Vec2(0, 0), Vec2(100, 100), Vec2(0, 100)}},
        {"all one point", {Vec2(5, 5), Vec2(5, 5), Vec2(5, 5), Vec2(5, 5)}},
    };
    for (const Case& c : cases) {
        // Recognisable values that the call must leave alone. A caller can therefore fill in plain
        // coordinates first and still have them when no weights can be found, as the crossed pin
        // further down shows.
        std::array<Vec3, 4> out = {Vec3(7, 8, 9), Vec3(7, 8, 9), Vec3(7, 8, 9), Vec3(7, 8, 9)};
        CornerPinEffect::UpdateQuadPack(c.p[0], c.p[1], c.p[2], c.p[3], uv[0], uv[1], uv[2], uv[3], out[0],
                                        out[1], out[2], out[3]);
        for (const Vec3& o : out) {
            EXPECT_EQ(o, Vec3(7, 8, 9)) << c.what;
        }
    }
}

TEST_F(CornerPinEffectTest, PinnedPictureMatchesTheHomographyAndFfmpeg) {
    EffectScene scene(kPinWidth, kPinHeight);
    const std::vector<uint8_t> picture = EffectsTest::testPicture(kPinWidth, kPinHeight);
    setPicture(scene, picture, kPinWidth, kPinHeight);
    const std::array<float, 8> corners = {0, 0, 128, 10, 6, 96, 128, 90};
    std::unique_ptr<RenderEffect> effect = scene.create(pinBlock(corners));
    ASSERT_NE(effect, nullptr);
    const std::vector<uint8_t> output = drawFresh(scene, effect.get());
    ASSERT_EQ(EffectScene::destinationSize(effect.get()), Vec2i(kPinWidth, kPinHeight));

    const std::array<Point, 4> quad = quadOf(corners);
    const FloatImage source = FloatImage::fromBytes(picture, kPinWidth, kPinHeight);
    const std::vector<uint8_t> reference =
        WarpTest::pinnedPicture(source, quad, kPinWidth, kPinHeight, Point{0, 0}).toBytes();
    // The filter takes the corners in the same order as the data: top left, top right, bottom
    // left, bottom right. With sense=destination they are the places the picture's corners are
    // sent to, which is what the pin does.
    const std::vector<uint8_t> ffmpeg =
        TestUtil::filterRGBA(picture, kPinWidth, kPinHeight,
                             "perspective=0:0:128:10:6:96:128:90:interpolation=linear:sense=destination");
    int worst = 0;
    std::vector<uint8_t> ours, theirs;
    for (int y = 0; y < kPinHeight; ++y) {
        for (int x = 0; x < kPinWidth; ++x) {
            // Two pixels of clearance keep the faded edge out, and with it the different ways the
            // three renderings treat the border.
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
    // Makes sure that enough pixels took part for the other limits to mean something. The quad
    // covers 10994 of the 12288 pixels before the clearance is taken off.
    EXPECT_GT(count, 9000);
    // The selected pixels no longer form a rectangle, so they are passed as a single row that is
    // count pixels wide.
    EXPECT_GE(TestUtil::psnrRgb(ours.data(), theirs.data(), count, 1), 35.0);

    // Outside the quad the output is transparent.
    for (const auto& p :
         {std::array<int, 2>{127, 2}, std::array<int, 2>{127, 94}, std::array<int, 2>{0, 90}}) {
        // Each sample lies beyond a different edge. At x = 127.5 the top edge is at y = 9.96 and
        // the bottom edge at 90.02; at y = 90.5 the left edge is at x = 5.66.
        EXPECT_EQ(output[(static_cast<size_t>(p[1]) * kPinWidth + p[0]) * 4 + 3], 0) << p[0] << "," << p[1];
    }
    // A picture uploaded top row first with the flip flag draws the same.
    scene.setInput(picture, kPinWidth, kPinHeight, true);
    EXPECT_LE(TestUtil::maxDifference(drawFresh(scene, effect.get()), output), 1);
}

TEST_F(CornerPinEffectTest, IdentityPinKeepsThePicture) {
    EffectScene scene(kPinWidth, kPinHeight);
    const std::vector<uint8_t> picture = EffectsTest::testPicture(kPinWidth, kPinHeight);
    setPicture(scene, picture, kPinWidth, kPinHeight);
    std::unique_ptr<RenderEffect> effect =
        scene.create(pinBlock({0, 0, kPinWidth, 0, 0, kPinHeight, kPinWidth, kPinHeight}));
    ASSERT_NE(effect, nullptr);
    LayerSizeExtendData record;
    resetRecord(record, kPinWidth, kPinHeight);
    // Corners equal to the layer's rectangle report no change, and the record keeps its size and
    // offset.
    EXPECT_FALSE(effect->willExtendLayerSize(record, 0));
    EXPECT_EQ(record.finalSize, Vec2i(kPinWidth, kPinHeight));
    EXPECT_EQ(record.totalOffset, Vec2());
    const std::vector<uint8_t> output = drawFresh(scene, effect.get());
    ASSERT_EQ(EffectScene::destinationSize(effect.get()), Vec2i(kPinWidth, kPinHeight));
    int worst = 0;
    // Skips the outermost pixels, where the band lowers the alpha by far more than the one step
    // allowed here.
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
    EXPECT_LT(output[corner + 3], 255);
    EXPECT_GT(output[corner + 3], 0);
}

TEST_F(CornerPinEffectTest, GrowthOfTheSizeRecord) {
    EffectScene scene(kPinWidth, kPinHeight);
    const float w = kPinWidth;
    const float h = kPinHeight;
    struct Case {
        const char* what;
        std::array<float, 8> corners;
        // The offset an earlier effect left.
        Vec2 earlier;
        bool grows;
        Vec2i size;
        Vec2 offset;
        Vec2 step;
    };
    // The size is the span of the corners cut to whole pixels, so 110.2 - 10.9 = 99.3 gives 99,
    // and the offset is the smallest corner negated. The step is the new offset minus the earlier
    // one: (100, 0) after (12, 7) gives (88, -7). The quad inside the layer reports true as well,
    // so the flag means that the rectangle changed, not that it got larger.
    const Case cases[] = {
        {"identity", {0, 0, w, 0, 0, h, w, h}, Vec2(), false, Vec2i(kPinWidth, kPinHeight), Vec2(), Vec2()},
        {"left by 100",
         {-100, 0, w, 0, 0, h, w, h},
         Vec2(),
         true,
         Vec2i(kPinWidth + 100, kPinHeight),
         Vec2(100, 0),
         Vec2(100, 0)},
        {"left by 100 after an offset",
         {-100, 0, w, 0, 0, h, w, h},
         Vec2(12, 7),
         true,
         Vec2i(kPinWidth + 100, kPinHeight),
         Vec2(100, 0),
         Vec2(88, -7)},
        {"truncated width",
         {10.9f, 0, 110.2f, 0, 10.9f, h, 110.2f, h},
         Vec2(),
         true,
         Vec2i(99, kPinHeight),
         Vec2(-10.9f, 0),
         Vec2(-10.9f, 0)},
        {"inside",
         {10, 20, 100, 20, 10, 80, 100, 80},
         Vec2(),
         true,
         Vec2i(90, 60),
         Vec2(-10, -20),
         Vec2(-10, -20)},
        {"around",
         {-5, -6, 140, -6, -5, 100, 140, 100},
         Vec2(),
         true,
         Vec2i(145, 106),
         Vec2(5, 6),
         Vec2(5, 6)},
    };
    for (const Case& c : cases) {
        std::unique_ptr<RenderEffect> effect = scene.create(pinBlock(c.corners));
        ASSERT_NE(effect, nullptr);
        LayerSizeExtendData record;
        resetRecord(record, kPinWidth, kPinHeight);
        record.totalOffset = c.earlier;
        EXPECT_EQ(effect->willExtendLayerSize(record, 0), c.grows) << c.what;
        EXPECT_EQ(record.finalSize, c.size) << c.what;
        // When nothing changes, the offset of the earlier effect has to survive.
        EXPECT_TRUE(record.totalOffset.equal(c.grows ? c.offset : c.earlier, 1e-4f)) << c.what;
        EXPECT_TRUE(record.stepOffset.equal(c.step, 1e-4f)) << c.what;
    }

    // A crossed quad (top corners swapped) has no projective weights.
    CornerPinEffect crossed(scene.layer());
    // The bounds of this quad are still the layer's rectangle, so the record does not change
    // although pin data is built.
    scene.load(&crossed, pinBlock({w, 0, 0, 0, 0, h, w, h}));
    LayerSizeExtendData record;
    resetRecord(record, kPinWidth, kPinHeight);
    EXPECT_FALSE(crossed.willExtendLayerSize(record, 0));
    ASSERT_NE(crossed.pinData(), nullptr);
    for (const Vec3& t : crossed.pinData()->textureCoords()) {
        // With a weight of 1 at each corner the division by the weight changes nothing, which
        // leaves plain linear interpolation within each triangle.
        EXPECT_FLOAT_EQ(t.z, 1.0f);
    }
    EXPECT_EQ(crossed.pinData()->ttl(), Vec3(0, 1, 1));
    EXPECT_EQ(crossed.pinData()->tbr(), Vec3(1, 0, 1));
    // Still drawn, with the corners' plain coordinates per triangle.
    setPicture(scene, EffectsTest::testPicture(kPinWidth, kPinHeight), kPinWidth, kPinHeight);
    const std::vector<uint8_t> output = drawFresh(scene, &crossed);
    size_t covered = 0;
    for (size_t i = 3; i < output.size(); i += 4) {
        covered += output[i] > 250 ? 1 : 0;
    }
    // Split along either diagonal, the two triangles take half of the rectangle each and overlap,
    // so together they cover three quarters of it. More than half of the 12288 pixels must
    // therefore be close to opaque.
    EXPECT_GT(covered, output.size() / 4 / 2);
}

TEST_F(CornerPinEffectTest, EntriesOfFramesUnprepareAndLayerKinds) {
    EffectScene scene(kPinWidth, kPinHeight);
    scene.writeData("pins.json",
                    "[[0, 0, 128, 0, 0, 96, 128, 96], [-10, 0, 128, 0, 0, 96, 128, 96],"
                    " [0, -20, 128, 0, 0, 96, 128, 96]]");
    std::unique_ptr<RenderEffect> effect =
        scene.create("{\"name\": \"DN_Corner_Pin\", \"data\": \"pins.json\"}");
    auto* pin = dynamic_cast<CornerPinEffect*>(effect.get());
    ASSERT_NE(pin, nullptr);
    ASSERT_EQ(pin->entries().size(), 3u);
    EXPECT_TRUE(pin->hasAnimation());
    struct Case {
        long frame;
        size_t entry;
        Vec2i size;
    };
    // A negative frame takes the first entry, one past the end the last.
    for (const Case& c : {Case{0, 0, Vec2i(128, 96)}, Case{1, 1, Vec2i(138, 96)}, Case{2, 2, Vec2i(128, 116)},
                          Case{9, 2, Vec2i(128, 116)}, Case{-4, 0, Vec2i(128, 96)}}) {
        LayerSizeExtendData record;
        resetRecord(record, kPinWidth, kPinHeight);
        // The return value is not checked, because it differs between entries: the first one is
        // the identity. The chosen entry and the size in the record tell the cases apart.
        pin->willExtendLayerSize(record, c.frame);
        EXPECT_EQ(pin->currentEntry(), &pin->entries()[c.entry]) << c.frame;
        EXPECT_EQ(record.finalSize, c.size) << c.frame;
    }

    // The output follows the grown size; unprepare drops the pin data and
    // the buffer, and the next frame builds them again at the new size.
    setPicture(scene, EffectsTest::testPicture(kPinWidth, kPinHeight), kPinWidth, kPinHeight);
    drawFresh(scene, pin, 1);
    EXPECT_EQ(EffectScene::destinationSize(pin), Vec2i(138, 96));
    EXPECT_NE(pin->vertexBuffer(), 0u);
    // Taken after a first draw, so the checks that follow are relative: no build for the same
    // frame, and one more once unprepare has dropped the data.
    const int builds = pin->vertexBuilds();
    drawFresh(scene, pin, 1);
    EXPECT_EQ(pin->vertexBuilds(), builds);
    pin->unprepare();
    EXPECT_EQ(pin->pinData(), nullptr);
    EXPECT_EQ(pin->currentEntry(), nullptr);
    EXPECT_EQ(pin->vertexBuffer(), 0u);
    EXPECT_EQ(pin->getDestination(), nullptr);
    drawFresh(scene, pin, 2);
    EXPECT_EQ(EffectScene::destinationSize(pin), Vec2i(128, 116));
    EXPECT_EQ(pin->vertexBuilds(), builds + 1);
    EXPECT_NE(pin->pinData(), nullptr);

    // Adjustment and collapsed layers keep their size, and the quad is drawn.
    for (long kind : {RenderLayer::kLayerTypeAdjustment, RenderLayer::kLayerTypeCollapse}) {
        EffectScene other(kPinWidth, kPinHeight);
        other.layer()->setLayerType(kind, true);
        setPicture(other, EffectsTest::testPicture(kPinWidth, kPinHeight), kPinWidth, kPinHeight);
        CornerPinEffect grown(other.layer());
        // The quad is 228 wide but the layer stays at 128, so its left part is cut off. At y = 48
        // the left edge lies at x = -50, which puts the pixel sampled below, at x = 60, well
        // inside the quad.
        other.load(&grown, pinBlock({-100, 0, 128, 0, 0, 96, 128, 96}));
        LayerSizeExtendData record;
        resetRecord(record, kPinWidth, kPinHeight);
        EXPECT_FALSE(grown.willExtendLayerSize(record, 0)) << kind;
        EXPECT_EQ(record.finalSize, Vec2i(kPinWidth, kPinHeight)) << kind;
        EXPECT_EQ(record.totalOffset, Vec2()) << kind;
        const std::vector<uint8_t> output = drawFresh(other, &grown);
        EXPECT_EQ(EffectScene::destinationSize(&grown), Vec2i(kPinWidth, kPinHeight));
        // The left part of the picture is pushed outside: the middle row
        // at x = 14 shows the input near x = 64 of the layer.
        EXPECT_GT(TestUtil::pixelAt(TestUtil::flipRows(output, kPinWidth, kPinHeight, 4), kPinWidth,
                                    kPinHeight, 60, 48)[3],
                  250)
            << kind;
    }
}

TEST_F(CornerPinEffectTest, RebuildsWhenAnEarlierEffectsGrowthChanges) {
    EffectScene scene(kPinWidth, kPinHeight);
    const std::vector<uint8_t> picture = EffectsTest::testPicture(kPinWidth, kPinHeight);
    const std::array<float, 8> corners = {0, 0, 128, 10, 6, 96, 128, 90};
    CornerPinEffect pin(scene.layer());
    scene.load(&pin, pinBlock(corners));
    // An earlier effect grew the layer by a 10 px margin, then by 20 px:
    // the input is the layer centred in a larger transparent picture, and
    // the pin keeps mapping only the layer's own rectangle.
    for (int margin : {10, 20, 0, 20}) {
        // A margin of 10 gives an input of 148 x 116, with the picture's first pixel in column 10
        // of row 10.
        const int iw = kPinWidth + 2 * margin;
        const int ih = kPinHeight + 2 * margin;
        std::vector<uint8_t> grown(static_cast<size_t>(iw) * ih * 4, 0);
        for (int y = 0; y < kPinHeight; ++y) {
            std::copy_n(&picture[static_cast<size_t>(y) * kPinWidth * 4], kPinWidth * 4,
                        &grown[(static_cast<size_t>(y + margin) * iw + margin) * 4]);
        }
        setPicture(scene, grown, iw, ih);
        // A reference to the layer's own record, which draw works with. The sizes and the offset
        // therefore have to be in place before the call, and the step can be read from it
        // afterwards.
        LayerSizeExtendData& record = scene.layer()->layerSizeExtendData();
        resetRecord(record, kPinWidth, kPinHeight);
        record.finalSize.set(iw, ih);
        record.previousSize.set(iw, ih);
        record.totalOffset.set(static_cast<float>(margin), static_cast<float>(margin));
        pin.draw(scene.input(), scene.time(0));
        // With a margin, the pin brings the offset from (margin, margin) back to zero, so the step
        // cannot be zero. Without a margin this requires nothing.
        EXPECT_FALSE(record.stepOffset.isZero() && margin != 0) << margin;
        const Vec2i size = EffectScene::destinationSize(&pin);
        ASSERT_EQ(size, Vec2i(kPinWidth, kPinHeight)) << margin;
        // readOutput returns the rows in the opposite order to picture, so they are flipped before
        // the two are compared index by index.
        const std::vector<uint8_t> output = TestUtil::flipRows(scene.readOutput(&pin), size.x, size.y, 4);
        const std::vector<uint8_t> reference =
            WarpTest::pinnedPicture(FloatImage::fromBytes(picture, kPinWidth, kPinHeight), quadOf(corners),
                                    size.x, size.y, Point{0, 0})
                .toBytes();
        int worst = 0;
        for (int y = 0; y < size.y; ++y) {
            for (int x = 0; x < size.x; ++x) {
                if (WarpTest::insideBy(quadOf(corners), Point{x + 0.5, y + 0.5}, 2.0)) {
                    for (int c = 0; c < 4; ++c) {
                        const size_t i = (static_cast<size_t>(y) * size.x + x) * 4 + c;
                        worst = std::max(worst, std::abs(output[i] - reference[i]));
                    }
                }
            }
        }
        EXPECT_LE(worst, 3) << margin;
    }
    // The corners stay the same, so these builds come from the changing margin. The second 20
    // needs a build of its own, because the vertices for the first 20 were replaced when the
    // margin went to 0.
    EXPECT_EQ(pin.vertexBuilds(), 4);
}

TEST_F(CornerPinEffectTest, RatioWorldScaleAndTheBand) {
    EffectScene scene(kPinWidth, kPinHeight);
    CornerPinEffect pin(scene.layer());
    scene.load(&pin, pinBlock({0, 0, 128, 10, 6, 96, 128, 90}));
    setPicture(scene, EffectsTest::testPicture(kPinWidth, kPinHeight), kPinWidth, kPinHeight);
    drawFresh(scene, &pin);
    ASSERT_NE(pin.pinData(), nullptr);
    // A copy, used with a vertex vector owned by the test, so the passes below do not write into
    // the effect's own pin data. The build counter they raise is still the effect's.
    CornerPinEffect::CornerPinData data = *pin.pinData();
    std::vector<float> vertices;
    struct Case {
        float scale;
        // Floats drawn: the interior, and the band of 2 x 5 vertices.
        size_t floats;
        double halfWidth;
    };
    Mat4 world(true);
    // A vertex takes 6 floats: 4 vertices for the interior and 10 for the band make 84, and 24
    // remain without a band. The half width is 0.505 divided by the world's scale, so 0.2525 at
    // scale 2, which keeps the band equally wide after scaling. At 1e-7 it would be millions of
    // units, far more than the quad, so the band is dropped and the interior is not inset.
    for (const Case& c : {Case{2, 84, 0.2525}, Case{1, 84, 0.505}, Case{1e-7f, 24, 0}}) {
        world.setIdentity();
        world.scale(c.scale, c.scale, 1);
        const int builds = pin.vertexBuilds();
        pin.drawPass(scene.input(), &vertices, &data, world);
        // A changed world forces a build, because the inset of the vertices depends on its scale.
        EXPECT_EQ(pin.vertexBuilds(), builds + 1) << c.scale;
        ASSERT_EQ(vertices.size(), c.floats) << c.scale;
        // The interior's first vertex is the top-right corner moved inward.
        const std::array<Point, 4> inner =
            WarpTest::insetQuad(quadOf({0, 0, 128, 10, 6, 96, 128, 90}), c.halfWidth);
        EXPECT_NEAR(vertices[0], inner[1].x, 1e-3) << c.scale;
        EXPECT_NEAR(vertices[1], inner[1].y, 1e-3) << c.scale;
        // The same world draws from the built vertices.
        pin.drawPass(scene.input(), &vertices, &data, world);
        EXPECT_EQ(pin.vertexBuilds(), builds + 1) << c.scale;
    }

    // At ratio 50 the corners and the output are halved.
    EffectScene half(kPinWidth, kPinHeight, 50);
    setPicture(half, EffectsTest::testPicture(kPinWidth, kPinHeight), kPinWidth, kPinHeight);
    CornerPinEffect small(half.layer());
    half.load(&small, pinBlock({-100, 0, 128, 0, 0, 96, 128, 96}));
    drawFresh(half, &small);
    // The corners span 228 x 96 in full size units, and the growth is halved together with the
    // layer.
    EXPECT_EQ(EffectScene::destinationSize(&small), Vec2i(114, 48));
    EXPECT_EQ(small.viewport().size(), Vec2i(114, 48));
    ASSERT_GE(small.vertices().size(), 24u);
    // The top-right corner (128, 0) at half size, inside by the band.
    EXPECT_NEAR(small.vertices()[0], 64 - 0.505, 1e-3);
}

TEST_F(CornerPinEffectTest, SizesBeyondTheTextureLimitAreClamped) {
    EffectScene scene(kPinWidth, kPinHeight);
    const int limit = WarpViewport::textureLimit();
    ASSERT_GT(limit, 0);
    CornerPinEffect pin(scene.layer());
    scene.load(&pin, pinBlock({0, 0, 4.0f * limit, 0, 0, 96, 128, 96}));
    LayerSizeExtendData record;
    resetRecord(record, kPinWidth, kPinHeight);
    EXPECT_TRUE(pin.willExtendLayerSize(record, 0));
    // At full ratio the size in the record is also the size of the texture, so a quad 4 * limit
    // wide is cut to the limit itself. The height is small enough to stay as it is.
    EXPECT_EQ(record.finalSize, Vec2i(limit, kPinHeight));

    EffectScene half(kPinWidth, kPinHeight, 50);
    CornerPinEffect small(half.layer());
    half.load(&small, pinBlock({0, -4.0f * limit, 128, 0, 0, 96, 128, 96}));
    resetRecord(record, kPinWidth, kPinHeight);
    EXPECT_TRUE(small.willExtendLayerSize(record, 0));
    // At ratio 50 the texture is half as large as the record says, so the record may go up to 2 *
    // limit. The quad's height of 4 * limit + 96 is beyond that and is cut, while the width is
    // untouched.
    EXPECT_EQ(record.finalSize, Vec2i(kPinWidth, 2 * limit));
}

TEST_F(CornerPinEffectTest, BadDataEmptyInputAndInertEffects) {
    EffectScene scene(kPinWidth, kPinHeight);
    scene.writeData("mixed.json",
                    "[[0, 0, 128, 0, 0, 96, 128, 96], [1, 2, 3], \"x\", [-5, 0, 128, 0, 0, 96, 128, 96, 7]]");
    scene.writeData("object.json", "{\"a\": 1}");
    struct Case {
        const char* block;
        size_t entries;
        size_t warnings;
    };
    // An entry needs exactly eight numbers: seven, nine or a string among them get it refused.
    // Three of the four entries in mixed.json are bad, yet the file gives one warning and keeps
    // the good entry. A block without data is no error and gives no warning.
    const Case cases[] = {
        {"{\"name\": \"DN_Corner_Pin\", \"data\": [0, 0, 128, 0, 0, 96, 128, 96]}", 1, 0},
        {"{\"name\": \"DN_Corner_Pin\", \"data\": \"mixed.json\"}", 1, 1},
        {"{\"name\": \"DN_Corner_Pin\", \"data\": [0, 0, 128, 0, 0, 96, 128]}", 0, 1},
        {"{\"name\": \"DN_Corner_Pin\", \"data\": [0, 0, 128, 0, 0, 96, 128, \"a\"]}", 0, 1},
        {"{\"name\": \"DN_Corner_Pin\", \"data\": \"object.json\"}", 0, 1},
        {"{\"name\": \"DN_Corner_Pin\", \"data\": \"missing.json\"}", 0, 1},
        {"{\"name\": \"DN_Corner_Pin\", \"data\": 5}", 0, 1},
        {"{\"name\": \"DN_Corner_Pin\"}", 0, 0},
    };
    for (const Case& c : cases) {
        std::unique_ptr<RenderEffect> effect = scene.create(c.block);
        ASSERT_NE(effect, nullptr);
        EXPECT_EQ(static_cast<CornerPinEffect*>(effect.get())->entries().size(), c.entries) << c.block;
        // The effect is created once more inside the callback, so that the warnings raised while
        // loading are caught.
        EXPECT_EQ(EffectsTest::warningsOf([&] { scene.create(c.block); }).size(), c.warnings) << c.block;
    }

    // Without entries: no size change and a transparent output.
    setPicture(scene, EffectsTest::testPicture(kPinWidth, kPinHeight), kPinWidth, kPinHeight);
    CornerPinEffect inert(scene.layer());
    scene.load(&inert, "{\"data\": [1, 2]}");
    LayerSizeExtendData record;
    resetRecord(record, kPinWidth, kPinHeight);
    EXPECT_FALSE(inert.willExtendLayerSize(record, 0));
    EXPECT_EQ(record.finalSize, Vec2i(kPinWidth, kPinHeight));
    EXPECT_EQ(drawFresh(scene, &inert), std::vector<uint8_t>(kPinWidth * kPinHeight * 4, 0));

    // An empty input gives no pin data, no growth and nothing drawn.
    CornerPinEffect pin(scene.layer());
    scene.load(&pin, pinBlock({-100, 0, 128, 0, 0, 96, 128, 96}));
    // A width of zero is enough for the input to count as empty, even with its height intact.
    resetRecord(record, 0, kPinHeight);
    EXPECT_FALSE(pin.willExtendLayerSize(record, 0));
    EXPECT_EQ(pin.pinData(), nullptr);
    EXPECT_EQ(record.finalSize, Vec2i(0, kPinHeight));
    // Called directly, with the size step having left no pin data, to show that drawing then
    // builds no vertices.
    pin.drawSelf(scene.input(), scene.time(0));
    EXPECT_TRUE(pin.vertices().empty());
    // The input coming back builds it again.
    resetRecord(record, kPinWidth, kPinHeight);
    EXPECT_TRUE(pin.willExtendLayerSize(record, 0));
    EXPECT_NE(pin.pinData(), nullptr);
}

TEST_F(CornerPinEffectTest, AllNamesAndClones) {
    EffectScene scene(kPinWidth, kPinHeight);
    const std::vector<uint8_t> picture = EffectsTest::testPicture(kPinWidth, kPinHeight);
    setPicture(scene, picture, kPinWidth, kPinHeight);
    for (const char* name : {"ADBE Corner Pin", "CC Power Pin", "DN_Corner_Pin"}) {
        std::unique_ptr<RenderEffect> effect(RenderEffectManager::createEffect(name, scene.layer()));
        ASSERT_NE(dynamic_cast<CornerPinEffect*>(effect.get()), nullptr) << name;
        EXPECT_EQ(effect->matchName(), "DN_Corner_Pin");
        // The corners span x from -20 to 140 and y from 0 to 100, which is the 160 x 100 output
        // checked at the end of the loop.
        scene.load(effect.get(), "{\"data\": [-20, 5, 128, 0, 0, 96, 140, 100]}");
        const std::vector<uint8_t> first = drawFresh(scene, effect.get());
        std::unique_ptr<RenderEffect> copy(RenderEffectManager::cloneEffect(effect.get(), scene.layer()));
        auto* pin = dynamic_cast<CornerPinEffect*>(copy.get());
        ASSERT_NE(pin, nullptr) << name;
        EXPECT_EQ(copy->matchName(), "DN_Corner_Pin");
        // The entries are equal by value, but what was made from them is not taken over: the clone
        // has no pin data and no buffer, and its shader is a different one. It has to build these
        // on its first draw, and the result must still match the source exactly.
        EXPECT_EQ(pin->entries(), static_cast<CornerPinEffect*>(effect.get())->entries());
        EXPECT_EQ(pin->vertexBuffer(), 0u);
        EXPECT_EQ(pin->pinData(), nullptr);
        EXPECT_TRUE(pin->needsRebuild());
        EXPECT_NE(pin->shader(), static_cast<CornerPinEffect*>(effect.get())->shader());
        EXPECT_EQ(drawFresh(scene, copy.get()), first) << name;
        EXPECT_EQ(EffectScene::destinationSize(copy.get()), Vec2i(160, 100));
    }
}

TEST_F(CornerPinEffectTest, ALayerRunsTwoPinsOfWhichTheFirstGrows) {
    EffectScene scene(kPinWidth, kPinHeight);
    const std::vector<uint8_t> picture = EffectsTest::testPicture(kPinWidth, kPinHeight);
    setPicture(scene, picture, kPinWidth, kPinHeight);
    scene.writeData("grow.json", "[[-100, 0, 128, 0, 0, 96, 128, 96], [-50, 0, 128, 0, 0, 96, 128, 96]]");
    RenderLayer* layer = scene.layer();
    auto* first = new CornerPinEffect(layer);
    scene.load(first, "{\"data\": \"grow.json\"}");
    auto* second = new CornerPinEffect(layer);
    scene.load(second, pinBlock({0, 0, 128, 0, 0, 96, 128, 96}));
    // The order matters: the second pin gets the output of the first one, with the growth already
    // in it. The layer is handed both effects, and the pointers are used further on to read each
    // output.
    layer->addEffect(first);
    layer->addEffect(second);
    const FloatImage source = FloatImage::fromBytes(picture, kPinWidth, kPinHeight);
    struct Case {
        long frame;
        float grown;
    };
    // The second pin is drawn again when the first one's growth changes.
    for (const Case& c : {Case{0, 100}, Case{1, 50}, Case{0, 100}}) {
        Mat4 matrix(true);
        // The plan covers both pins. The growth of the first is taken back by the second, whose
        // corners are the layer's own rectangle, so size and offset end where they began.
        const LayerSizeExtendData planned = layer->calculateFinalSize(scene.time(c.frame), matrix);
        EXPECT_EQ(planned.finalSize, Vec2i(kPinWidth, kPinHeight)) << c.frame;
        EXPECT_EQ(planned.totalOffset, Vec2()) << c.frame;

        layer->draw(scene.input(), scene.time(c.frame));
        EXPECT_EQ(EffectScene::destinationSize(first),
                  Vec2i(kPinWidth + static_cast<int>(c.grown), kPinHeight));
        ASSERT_EQ(EffectScene::destinationSize(second), Vec2i(kPinWidth, kPinHeight));
        const std::vector<uint8_t> output =
            TestUtil::flipRows(scene.readOutput(second), kPinWidth, kPinHeight, 4);
        // The second pin shows the layer's own rectangle of the first one's
        // output.
        const std::array<Point, 4> quad = {Point{-c.grown, 0}, Point{128, 0}, Point{128, 96}, Point{0, 96}};
        // The second pin is the identity on the layer's rectangle, so the expected picture is the
        // original mapped once through the first pin's quad.
        const std::vector<uint8_t> reference =
            WarpTest::pinnedPicture(source, quad, kPinWidth, kPinHeight, Point{0, 0}).toBytes();
        int worst = 0;
        // Leaves three pixels at the border, where the bands of both pins have faded the picture.
        for (int y = 3; y < kPinHeight - 3; ++y) {
            for (int x = 3; x < kPinWidth - 3; ++x) {
                for (int ch = 0; ch < 4; ++ch) {
                    const size_t i = (static_cast<size_t>(y) * kPinWidth + x) * 4 + ch;
                    worst = std::max(worst, std::abs(output[i] - reference[i]));
                }
            }
        }
        // One step more than for a single pin, since the picture is resampled twice on its way
        // here.
        EXPECT_LE(worst, 4) << c.frame;
    }
    // One build for each draw. The second pin's corners do not change, but the offset of its input
    // goes from 100 to 50 and back to 100.
    EXPECT_EQ(second->vertexBuilds(), 3);
}
