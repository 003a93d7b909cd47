/*
 * Checks the bezier warp effect against geometry computed separately in double precision. A frame
 * of 24 numbers is printed into a JSON block, an EffectScene turns the block into an effect, and
 * the result is judged by its size record, its mesh state or the pixels it draws. The same frame
 * feeds patchPoint and denseOutline, which say where a point of the picture and the border of the
 * patch should land. The size record carries state between steps, so it is reset before
 * willExtendLayerSize is called directly, and the expected build counts depend on the order in
 * which frames are drawn.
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
#include "Effects/Distort/BezierWarpEffect.h"
#include "WarpReference.h"
#include "support/EffectScene.h"

using namespace Orvanta::Core;
using TestUtil::EffectScene;
using WarpTest::bernstein;
using WarpTest::drawFresh;
using WarpTest::Point;
using WarpTest::resetRecord;
using WarpTest::setPicture;

namespace {

class BezierWarpEffectTest : public TestUtil::GLTestFixture {};

constexpr int kWarpWidth = 128;
constexpr int kWarpHeight = 72;

using Frame = std::array<double, 24>;

// Every tangent point a third of the way along its side.
Frame identityFrame(double w, double h) {
    // Twelve x, y pairs clockwise from the top left: a corner, two tangents, the next corner, and
    // so on. The bottom side therefore runs right to left and the left side bottom to top, so
    // points 7 and 8 lie below points 2 and 1.
    return {0, 0, w / 3,     0, 2 * w / 3, 0, w, 0, w, h / 3,     w, 2 * h / 3,
            w, h, 2 * w / 3, h, w / 3,     h, 0, h, 0, 2 * h / 3, 0, h / 3};
}

// Left tangents pulled in, right ones pushed out, top up, bottom down.
Frame curvedFrame() {
    // A cubic whose two middle points are both off by d, with its ends in place, bulges by 3/4 of
    // d. The top thus reaches y = -6, the bottom 78 and the right side x = 134, while the left
    // side bends inward and leaves x = 0 at its corners as the minimum. That gives the 134 x 84
    // output and the (0, 6) offset expected further down.
    return {0, 0, 43, -8, 85, -8, 128, 0, 136, 24, 136, 48, 128, 72, 85, 80, 43, 80, 0, 72, 6, 48, 6, 24};
}

std::string numbers(const Frame& f) {
    std::string text = "[";
    for (size_t i = 0; i < f.size(); ++i) {
        char buffer[32];
        // Six significant digits keep whole pixel values of this size exact and round the thirds,
        // so 128 / 3 is written as 42.6667.
        snprintf(buffer, sizeof(buffer), "%s%.6g", i ? ", " : "", f[i]);
        text += buffer;
    }
    return text + "]";
}

std::string warpBlock(const Frame& f) {
    return "{\"name\": \"DN_Bezier_Warp\", \"data\": {\"corner\": " + numbers(f) + "}}";
}

Point pointOf(const Frame& f, int k) {
    return {f[2 * k], f[2 * k + 1]};
}

Point bezier(const Point& a, const Point& b, const Point& c, const Point& d, double t) {
    return {bernstein(a.x, b.x, c.x, d.x, t), bernstein(a.y, b.y, c.y, d.y, t)};
}

// The patch point at (s across, t down) in double.
Point patchPoint(const Frame& f, double s, double t) {
    const Point tl = pointOf(f, 0), tt1 = pointOf(f, 1), tt2 = pointOf(f, 2), tr = pointOf(f, 3);
    const Point rt1 = pointOf(f, 4), rt2 = pointOf(f, 5), br = pointOf(f, 6), bt1 = pointOf(f, 7);
    const Point bt2 = pointOf(f, 8), bl = pointOf(f, 9), lt1 = pointOf(f, 10), lt2 = pointOf(f, 11);
    // The left side is stored bottom to top, so its tangents are taken as lt2, lt1 to make t run
    // downward as it does on the right side.
    const Point left = bezier(tl, lt2, lt1, bl, t);
    const Point right = bezier(tr, rt1, rt2, br, t);
    // The inner control points blend the top and bottom tangents linearly. Tangent 1 of the top
    // pairs with tangent 2 of the bottom, because the bottom is stored right to left. At t = 0 the
    // final curve is the top side itself, at t = 1 the bottom side read left to right.
    const Point k1{tt1.x * (1 - t) + bt2.x * t, tt1.y * (1 - t) + bt2.y * t};
    const Point k2{tt2.x * (1 - t) + bt1.x * t, tt2.y * (1 - t) + bt1.y * t};
    return bezier(left, k1, k2, right, s);
}

// The four sides, densely sampled, clockwise.
std::vector<Point> denseOutline(const Frame& f, int perSide) {
    std::vector<Point> out;
    const int sides[4][4] = {{0, 1, 2, 3}, {3, 4, 5, 6}, {6, 7, 8, 9}, {9, 10, 11, 0}};
    for (const auto& side : sides) {
        // Stops short of t = 1, because that point is the start of the next side. With 400 steps
        // per side the polygon has 1600 points and no corner twice in a row.
        for (int n = 0; n < perSide; ++n) {
            out.push_back(bezier(pointOf(f, side[0]), pointOf(f, side[1]), pointOf(f, side[2]),
                                 pointOf(f, side[3]), static_cast<double>(n) / perSide));
        }
    }
    return out;
}

}  // namespace

TEST_F(BezierWarpEffectTest, BezierPointIsTheBernsteinForm) {
    std::mt19937 rng(1215);
    std::uniform_real_distribution<double> value(-500, 500);
    std::uniform_real_distribution<double> at(0, 1);
    double worst = 0;
    for (int n = 0; n < 1000; ++n) {
        // Rounded to float before use, so that the reference and bezierPoint start from the same
        // inputs and the difference is arithmetic error alone.
        const float p[4] = {static_cast<float>(value(rng)), static_cast<float>(value(rng)),
                            static_cast<float>(value(rng)), static_cast<float>(value(rng))};
        // The first two rounds set t to exactly 0 and 1, the ends of the curve, which a random
        // draw would hardly hit.
        const float t = n < 2 ? static_cast<float>(n) : static_cast<float>(at(rng));
        const double expected = bernstein(p[0], p[1], p[2], p[3], t);
        const double got = bezierPoint(p[0], p[1], p[2], p[3], t);
        // Scaled by the range of the inputs: a limit of 1e-5 allows an error of 0.005.
        worst = std::max(worst, std::fabs(got - expected) / 500.0);
    }
    EXPECT_LT(worst, 1e-5);
}

TEST_F(BezierWarpEffectTest, GrowthOfTheFullHdRows) {
    EffectScene scene(1920, 1080);
    BezierWarpEffect identity(scene.layer());
    scene.load(&identity, warpBlock(identityFrame(1920, 1080)));
    LayerSizeExtendData record;
    resetRecord(record, 1920, 1080);
    EXPECT_FALSE(identity.willExtendLayerSize(record, 0));
    EXPECT_EQ(record.finalSize, Vec2i(1920, 1080));
    EXPECT_EQ(identity.bounds(), Rect(0, 0, 1920, 1080));
    // Every grid point maps to itself.
    double worst = 0;
    for (int i = 0; i <= BezierWarpEffect::kColumns; ++i) {
        for (int j = 0; j <= BezierWarpEffect::kRows; ++j) {
            const Vec2& p = identity.grid()[i][j];
            worst = std::max({worst, std::fabs(p.x - 1920.0 * i / 20), std::fabs(p.y - 1080.0 * j / 20)});
        }
    }
    EXPECT_LT(worst, 1e-3);

    Frame raised = identityFrame(1920, 1080);
    // Entries 3 and 5 are the y values of the two top tangents. Raising both by 50 lifts the
    // middle of the curve by 3/4 of that, so the bounds start at -37.5 and are 1117.5 high.
    raised[3] = -50;
    raised[5] = -50;
    BezierWarpEffect top(scene.layer());
    scene.load(&top, warpBlock(raised));
    resetRecord(record, 1920, 1080);
    EXPECT_TRUE(top.willExtendLayerSize(record, 0));
    EXPECT_FLOAT_EQ(top.bounds().y, -37.5f);
    EXPECT_FLOAT_EQ(top.bounds().height, 1117.5f);
    EXPECT_EQ(record.totalOffset, Vec2(0, 37.5f));
    EXPECT_EQ(record.stepOffset, Vec2(0, 37.5f));
    // The size is cut to whole pixels, 1117.5 to 1117, while the offset keeps its fraction.
    EXPECT_EQ(record.finalSize, Vec2i(1920, 1117));
    // The step is taken from the earlier offset.
    resetRecord(record, 1920, 1080);
    // Stands for an offset left by an earlier effect. The total is replaced by (0, 37.5), not
    // added to, and the step is the difference: 0 - 4 and 37.5 - 10.
    record.totalOffset.set(4, 10);
    EXPECT_TRUE(top.willExtendLayerSize(record, 0));
    EXPECT_EQ(record.totalOffset, Vec2(0, 37.5f));
    EXPECT_EQ(record.stepOffset, Vec2(-4, 27.5f));

    // Adjustment and collapsed layers keep their size.
    for (long kind : {RenderLayer::kLayerTypeAdjustment, RenderLayer::kLayerTypeCollapse}) {
        EffectScene other(1920, 1080);
        other.layer()->setLayerType(kind, true);
        BezierWarpEffect warp(other.layer());
        other.load(&warp, warpBlock(raised));
        resetRecord(record, 1920, 1080);
        EXPECT_FALSE(warp.willExtendLayerSize(record, 0)) << kind;
        EXPECT_EQ(record.finalSize, Vec2i(1920, 1080)) << kind;
        // The bounds are still computed for these layers; it is the size record that stays as it
        // was.
        EXPECT_FLOAT_EQ(warp.bounds().y, -37.5f) << kind;
    }
}

TEST_F(BezierWarpEffectTest, FramesOfADataFileAndRebuilds) {
    EffectScene scene(kWarpWidth, kWarpHeight);
    Frame second = identityFrame(kWarpWidth, kWarpHeight);
    // Moves the top left corner to x = -10, which widens the patch to 138. In the third frame,
    // entry 13 lowers the bottom right corner from y = 72 to 90.
    second[0] = -10;
    Frame third = identityFrame(kWarpWidth, kWarpHeight);
    third[13] = 90;
    scene.writeData("frames.json", "[" + numbers(identityFrame(kWarpWidth, kWarpHeight)) + ", " +
                                       numbers(second) + ", " + numbers(third) + "]");
    std::unique_ptr<RenderEffect> effect =
        scene.create("{\"name\": \"DN_Bezier_Warp\", \"data\": {\"corner\": \"frames.json\"}}");
    auto* warp = dynamic_cast<BezierWarpEffect*>(effect.get());
    ASSERT_NE(warp, nullptr);
    ASSERT_EQ(warp->frames().size(), 3u);
    EXPECT_TRUE(warp->hasAnimation());
    setPicture(scene, EffectsTest::testPicture(kWarpWidth, kWarpHeight), kWarpWidth, kWarpHeight);
    struct Case {
        long frame;
        size_t chosen;
        int builds;
        Vec2i size;
    };
    // The build count is cumulative, so the order of the cases matters. Drawing the chosen frame
    // again must not build, and frame 7, past the end, takes the last of the three. Frame -1
    // expects that same frame without a build. The return to frame 0 builds a fourth time, since
    // its first mesh has been replaced by then.
    for (const Case& c :
         {Case{0, 0, 1, Vec2i(128, 72)}, Case{0, 0, 1, Vec2i(128, 72)}, Case{1, 1, 2, Vec2i(138, 72)},
          Case{1, 1, 2, Vec2i(138, 72)}, Case{7, 2, 3, Vec2i(128, 90)}, Case{-1, 2, 3, Vec2i(128, 90)},
          Case{2, 2, 3, Vec2i(128, 90)}, Case{0, 0, 4, Vec2i(128, 72)}}) {
        drawFresh(scene, warp, c.frame);
        // Compares addresses: currentFrame points at an element of the vector that frames returns.
        EXPECT_EQ(warp->currentFrame(), &warp->frames()[c.chosen]) << c.frame;
        EXPECT_EQ(warp->meshBuilds(), c.builds) << c.frame;
        EXPECT_EQ(EffectScene::destinationSize(warp), c.size) << c.frame;
        // 20 x 20 cells of 36 values are 14400, and the outline has 20 steps on each of the four
        // sides. Neither count depends on the frame.
        EXPECT_EQ(warp->meshVertices().size(), 20u * 20u * 36u);
        EXPECT_EQ(warp->outline().size(), 80u);
    }
    // unprepare keeps the mesh and the chosen frame.
    warp->unprepare();
    EXPECT_EQ(warp->currentFrame(), &warp->frames()[0]);
    EXPECT_NE(warp->vertexBuffer(), 0u);
    drawFresh(scene, warp, 0);
    EXPECT_EQ(warp->meshBuilds(), 4);
}

TEST_F(BezierWarpEffectTest, IdentityFrameKeepsThePicture) {
    EffectScene scene(kWarpWidth, kWarpHeight);
    const std::vector<uint8_t> picture = EffectsTest::testPicture(kWarpWidth, kWarpHeight);
    setPicture(scene, picture, kWarpWidth, kWarpHeight);
    std::unique_ptr<RenderEffect> effect = scene.create(warpBlock(identityFrame(kWarpWidth, kWarpHeight)));
    ASSERT_NE(effect, nullptr);
    const std::vector<uint8_t> output = drawFresh(scene, effect.get());
    ASSERT_EQ(EffectScene::destinationSize(effect.get()), Vec2i(kWarpWidth, kWarpHeight));
    // Leaves out a border of one pixel, where the faded edge would pull the value down.
    EXPECT_GE(TestUtil::psnrRgbRegion(output, picture, kWarpWidth, 1, 1, kWarpWidth - 1, kWarpHeight - 1),
              40.0);
    // The band fades the outline's alpha only.
    const TestUtil::Rgba corner = TestUtil::pixelAt(TestUtil::flipRows(output, kWarpWidth, kWarpHeight, 4),
                                                    kWarpWidth, kWarpHeight, 0, 0);
    EXPECT_LT(corner[3], 255);
    // The alpha is compared with itself, so this checks colour alone.
    EXPECT_TRUE(TestUtil::near(corner, {picture[0], picture[1], picture[2], corner[3]}, 2));
}

TEST_F(BezierWarpEffectTest, CurvedPatchPlacesGridPointsAndCoversTheOutline) {
    EffectScene scene(kWarpWidth, kWarpHeight);
    // Opaque grey with white 2 x 2 markers centred on grid points.
    std::vector<uint8_t> picture = TestUtil::solidPixels(kWarpWidth, kWarpHeight, {40, 40, 40, 255});
    const int marks[3] = {1, 2, 3};
    for (int mx : marks) {
        for (int my : marks) {
            // The first marker fills columns 31 and 32 and rows 17 and 18, which meet in the point
            // (32, 18). That is a quarter of the width and of the height, hence the patch
            // parameters mx / 4 and my / 4 below.
            for (int y = 18 * my - 1; y <= 18 * my; ++y) {
                for (int x = 32 * mx - 1; x <= 32 * mx; ++x) {
                    std::fill_n(&picture[(static_cast<size_t>(y) * kWarpWidth + x) * 4], 3, 255);
                }
            }
        }
    }
    setPicture(scene, picture, kWarpWidth, kWarpHeight);
    const Frame frame = curvedFrame();
    std::unique_ptr<RenderEffect> effect = scene.create(warpBlock(frame));
    ASSERT_NE(effect, nullptr);
    const std::vector<uint8_t> output = drawFresh(scene, effect.get());
    const Vec2i size = EffectScene::destinationSize(effect.get());
    ASSERT_EQ(size, Vec2i(134, 84));
    const Vec2 offset = scene.layer()->layerSizeExtendData().totalOffset;
    EXPECT_EQ(offset, Vec2(0, 6));

    for (int mx : marks) {
        for (int my : marks) {
            // The parameters name the marker's place in the picture, and the offset moves the
            // patch point into the output. The middle marker has the patch point (65.3125, 36) and
            // is expected at (65.3125, 42).
            const Point p = patchPoint(frame, mx / 4.0, my / 4.0);
            const double ex = p.x + offset.x;
            const double ey = p.y + offset.y;
            double sum = 0, cx = 0, cy = 0;
            for (int y = static_cast<int>(ey) - 4; y <= static_cast<int>(ey) + 4; ++y) {
                for (int x = static_cast<int>(ex) - 4; x <= static_cast<int>(ex) + 4; ++x) {
                    // Brightness above the grey level of 40 is the weight, so grey and transparent
                    // pixels count for nothing. The weighted mean of the pixel centres then gives
                    // the marker's position to a fraction of a pixel.
                    const double wgt = std::max(0, output[(static_cast<size_t>(y) * size.x + x) * 4] - 40);
                    sum += wgt;
                    cx += wgt * (x + 0.5);
                    cy += wgt * (y + 0.5);
                }
            }
            // Without a bright pixel in the window the division below would be 0 / 0, so the test
            // has to stop here.
            ASSERT_GT(sum, 0) << mx << "," << my;
            EXPECT_LT(std::hypot(cx / sum - ex, cy / sum - ey), 1.0) << mx << "," << my;
        }
    }

    const std::vector<Point> outline = denseOutline(frame, 400);
    int both = 0, either = 0;
    for (int y = 0; y < size.y; ++y) {
        for (int x = 0; x < size.x; ++x) {
            const bool drawn = output[(static_cast<size_t>(y) * size.x + x) * 4 + 3] > 127;
            // Takes the centre of the output pixel back into layer coordinates, where the outline
            // was sampled.
            const bool inside = WarpTest::insidePolygon(outline, {x + 0.5 - offset.x, y + 0.5 - offset.y});
            both += drawn && inside ? 1 : 0;
            either += drawn || inside ? 1 : 0;
        }
    }
    ASSERT_GT(either, 0);
    // The shared area over the joint area, so missing and surplus pixels both lower the ratio.
    EXPECT_GE(static_cast<double>(both) / either, 0.99);

    // At ratio 50 the patch and the output are halved.
    EffectScene half(kWarpWidth, kWarpHeight, 50);
    setPicture(half, picture, kWarpWidth, kWarpHeight);
    std::unique_ptr<RenderEffect> small = half.create(warpBlock(frame));
    drawFresh(half, small.get());
    EXPECT_EQ(EffectScene::destinationSize(small.get()), Vec2i(67, 42));
    // The last grid point is the bottom right corner, given as (128, 72). Frames are written in
    // full size units and the ratio is applied by the effect.
    const Vec2& corner = static_cast<BezierWarpEffect*>(small.get())->grid()[20][20];
    EXPECT_FLOAT_EQ(corner.x, 64);
    EXPECT_FLOAT_EQ(corner.y, 36);
}

TEST_F(BezierWarpEffectTest, BadDataAndInertEffects) {
    EffectScene scene(kWarpWidth, kWarpHeight);
    const Frame good = identityFrame(kWarpWidth, kWarpHeight);
    scene.writeData("mixed.json", "[" + numbers(good) + ", [1, 2, 3], 7, " + numbers(curvedFrame()) + "]");
    scene.writeData("broken.json", "[1, 2");
    struct Case {
        std::string block;
        size_t frames;
        size_t warnings;
    };
    const std::string name = "{\"name\": \"DN_Bezier_Warp\"";
    // Bad entries in a file are dropped and the good ones kept, with one warning for the file:
    // mixed.json yields two frames despite a short array and a bare number. The block with 25
    // numbers shows that a surplus value gets the frame refused, not cut to 24. A block with no
    // data at all raises no warning.
    const Case cases[] = {
        {warpBlock(good), 1, 0},
        {name + ", \"data\": {\"corner\": \"mixed.json\"}}", 2, 1},
        {name + ", \"data\": {\"corner\": [1, 2, 3]}}", 0, 1},
        {name + ", \"data\": {\"corner\": " + numbers(good).substr(0, numbers(good).size() - 1) + ", 5]}}", 0,
         1},
        {name + ", \"data\": {\"corner\": \"missing.json\"}}", 0, 1},
        {name + ", \"data\": {\"corner\": \"broken.json\"}}", 0, 1},
        {name + ", \"data\": {\"corner\": 3}}", 0, 1},
        {name + ", \"data\": {}}", 0, 1},
        {name + ", \"data\": " + numbers(good) + "}", 0, 1},
        {name + "}", 0, 0},
    };
    for (const Case& c : cases) {
        std::unique_ptr<RenderEffect> effect = scene.create(c.block);
        ASSERT_NE(effect, nullptr);
        EXPECT_EQ(static_cast<BezierWarpEffect*>(effect.get())->frames().size(), c.frames) << c.block;
        // Creates the effect a second time, because warnings are collected while the callback
        // runs.
        EXPECT_EQ(EffectsTest::warningsOf([&] { scene.create(c.block); }).size(), c.warnings) << c.block;
    }

    // No frames: no size change and a transparent output.
    setPicture(scene, EffectsTest::testPicture(kWarpWidth, kWarpHeight), kWarpWidth, kWarpHeight);
    std::unique_ptr<RenderEffect> inert = scene.create(name + ", \"data\": {\"corner\": \"missing.json\"}}");
    LayerSizeExtendData record;
    resetRecord(record, kWarpWidth, kWarpHeight);
    EXPECT_FALSE(inert->willExtendLayerSize(record, 0));
    EXPECT_EQ(record.finalSize, Vec2i(kWarpWidth, kWarpHeight));
    EXPECT_EQ(drawFresh(scene, inert.get()), std::vector<uint8_t>(kWarpWidth * kWarpHeight * 4, 0));
}

TEST_F(BezierWarpEffectTest, BothNamesAndClones) {
    EffectScene scene(kWarpWidth, kWarpHeight);
    setPicture(scene, EffectsTest::testPicture(kWarpWidth, kWarpHeight), kWarpWidth, kWarpHeight);
    // Either name creates the same class, and matchName reports the DN_ name whichever was asked
    // for.
    for (const char* name : {"ADBE BEZMESH", "DN_Bezier_Warp"}) {
        std::unique_ptr<RenderEffect> effect(RenderEffectManager::createEffect(name, scene.layer()));
        ASSERT_NE(dynamic_cast<BezierWarpEffect*>(effect.get()), nullptr) << name;
        EXPECT_EQ(effect->matchName(), "DN_Bezier_Warp");
        scene.load(effect.get(), "{\"data\": {\"corner\": " + numbers(curvedFrame()) + "}}");
        const std::vector<uint8_t> first = drawFresh(scene, effect.get());
        std::unique_ptr<RenderEffect> copy(RenderEffectManager::cloneEffect(effect.get(), scene.layer()));
        auto* warp = dynamic_cast<BezierWarpEffect*>(copy.get());
        ASSERT_NE(warp, nullptr) << name;
        EXPECT_EQ(copy->matchName(), "DN_Bezier_Warp");
        EXPECT_EQ(warp->frames().size(), 1u);
        // A clone takes over the frames but no chosen one: that pointer refers to an element of
        // the source's vector. It also starts without a buffer and with a shader of its own, so it
        // has to build its mesh before its output can equal the source's.
        EXPECT_EQ(warp->currentFrame(), nullptr);
        EXPECT_TRUE(warp->needsRebuild());
        EXPECT_EQ(warp->vertexBuffer(), 0u);
        EXPECT_EQ(warp->grid().size(), 21u);
        EXPECT_EQ(warp->outline().size(), 80u);
        EXPECT_NE(warp->shader(), static_cast<BezierWarpEffect*>(effect.get())->shader());
        EXPECT_EQ(drawFresh(scene, copy.get()), first) << name;
    }
}
