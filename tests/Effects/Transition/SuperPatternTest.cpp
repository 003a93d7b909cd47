// The super pattern on an effect scene: plain circles at progress 0
// against analytic circles, the dissolve (share, seed), the sweep against
// its formula on the CPU, the layer picture stretched into the cells, the
// grid (count rules, stagger wrap) and the program pieces.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Composition/RenderEffectManager.h"
#include "Effects/Common/EffectsTestUtil.h"
#include "Effects/Common/PictureLayer.h"
#include "Effects/Common/StylizeTestUtil.h"
#include "Effects/Transition/SuperPattern.h"
#include "Effects/Transition/WipeCorner.h"
#include "support/EffectScene.h"
#include "support/GLTestFixture.h"
#include "support/ImageUtil.h"

using namespace Orvanta::Core;
using EffectsTest::PictureLayer;
using StylizeTest::block;
using StylizeTest::number;
using StylizeTest::text;
using TestUtil::EffectScene;
using TestUtil::FloatImage;

namespace {

// Draws the DN_Super_Pattern effect and compares it with shapes, cell choices and pictures
// computed on the CPU. The pattern helper writes a parameter block for a grid, drawTopFirst
// creates, draws and flips it, and goneCells reduces the picture to one flag per cell. The
// dissolve and sweep tests work on those flags, others on whole pictures. The grid test skips
// drawing and reads the cell vertices, which needs prepareForFrame before buildGrid.
class SuperPatternTest : public TestUtil::GLTestFixture {};

// Sets the columns (1), rows (2), shape 1 (3) and fit 3 (6), then appends the extra parameters. An
// extra with one of these indices does not replace the entry but follows it, as in the copy test,
// which passes index 3 again.
std::string pattern(int columns, int rows, std::vector<std::string> extra) {
    std::vector<std::string> params = {number(1, columns), number(2, rows), number(3, 1), number(6, 3)};
    params.insert(params.end(), extra.begin(), extra.end());
    return block("DN_Super_Pattern", params);
}

std::vector<uint8_t> drawTopFirst(EffectScene& scene, const std::string& text, long frame = 0) {
    std::unique_ptr<RenderEffect> effect = scene.create(text);
    EXPECT_TRUE(effect);
    // The expectation above does not stop the helper, so this return keeps a failed creation from
    // being dereferenced.
    if (!effect) {
        return {};
    }
    // The scene returns rows in texture order. Flipping them lets the tests index from the top,
    // the same way they give their inputs.
    return TestUtil::flipRows(scene.draw(effect.get(), frame), scene.width(), scene.height(), 4);
}

uint8_t alphaAt(const std::vector<uint8_t>& rgba, int width, int x, int y) {
    return rgba[(static_cast<size_t>(y) * width + x) * 4 + 3];
}

// Which of the columns x rows cells of a w x h frame are gone (alpha 0 at
// their centre), row by row.
std::vector<int> goneCells(const std::vector<uint8_t>& rgba, int w, int h, int columns, int rows) {
    std::vector<int> gone;
    // Whole-number division, so the frame should be a multiple of the grid. 160 px over 20 columns
    // gives 8 px cells, sampled at pixel 4 of each.
    const int cw = w / columns;
    const int ch = h / rows;
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < columns; ++c) {
            // Only an alpha of exactly 0 counts as gone; a cell that is merely faded still counts
            // as present.
            gone.push_back(alphaAt(rgba, w, c * cw + cw / 2, r * ch + ch / 2) == 0 ? 1 : 0);
        }
    }
    return gone;
}

// Distance of (px, py) from the line through (x0, y0) along (ox, oy). The direction must have
// length 1, otherwise the result is scaled by its length.
double lineDistance(double px, double py, double x0, double y0, double ox, double oy) {
    return std::fabs((px - x0) * oy - (py - y0) * ox);
}

}  // namespace

TEST_F(SuperPatternTest, ProgressZeroDrawsThePlainCircles) {
    constexpr int kSide = 128;
    constexpr int kCells = 4;
    EffectScene scene(kSide, kSide);
    scene.setInput(TestUtil::solidPixels(kSide, kSide, {10, 10, 10, 255}), kSide, kSide, true);
    // Progress 0 has to leave the shapes untouched under the sweep (1) as well as the dissolve
    // (2).
    for (int transition : {1, 2}) {
        SCOPED_TRACE(transition);
        const std::vector<uint8_t> got =
            drawTopFirst(scene, pattern(kCells, kCells,
                                        {number(10, transition), number(11, 30), number(12, 0), number(33, 100),
                                         StylizeTest::color(4, 1, 0.5, 0, 1)}));
        const int cell = kSide / kCells;
        int both = 0;
        int either = 0;
        for (int y = 0; y < kSide; ++y) {
            for (int x = 0; x < kSide; ++x) {
                // The division drops the remainder to find the cell: with 32 px cells x = 40 gives
                // 1 * 32 + 16 = 48.
                const double cx = (x / cell) * cell + cell / 2.0;
                const double cy = (y / cell) * cell + cell / 2.0;
                // The middle of the shape's edge of one cell pixel (1 / 32).
                const bool circle = std::hypot(x + 0.5 - cx, y + 0.5 - cy) < cell / 2.0 - 0.5;
                // Coverage of about a half counts as drawn, which places the soft edge of the
                // circle in its middle.
                const bool drawn = alphaAt(got, kSide, x, y) >= 127;
                // Together with the next line this counts the overlap and the union of the drawn
                // and the ideal circles.
                both += circle && drawn;
                either += circle || drawn;
                if (drawn) {
                    const size_t i = (static_cast<size_t>(y) * kSide + x) * 4;
                    // The fill colour is 1, 0.5, 0. Green lies between two byte values, so it may
                    // differ by one, while the dark input of 10 must not show through.
                    ASSERT_EQ(got[i], 255);
                    ASSERT_NEAR(got[i + 1], 128, 1);
                    ASSERT_EQ(got[i + 2], 0);
                }
            }
        }
        // Overlap divided by union, which drops for missing pixels and for surplus ones alike. A
        // plain count could hide one behind the other.
        EXPECT_GE(static_cast<double>(both) / either, 0.98);
    }
}

TEST_F(SuperPatternTest, DissolveAffectsItsShareOfCellsBySeed) {
    constexpr int kSide = 160;
    constexpr int kCells = 20;
    EffectScene scene(kSide, kSide);
    scene.setInput(TestUtil::solidPixels(kSide, kSide, {10, 10, 10, 255}), kSide, kSide, true);
    // Gives one flag per cell for a progress and a seed. Transition 2 picks cells by seed, and the
    // 100 for parameter 33 makes a picked cell vanish completely, so that goneCells can see it.
    auto dissolve = [&](double progress, int seed) {
        return goneCells(drawTopFirst(scene, pattern(kCells, kCells, {number(10, 2), number(12, progress),
                                                                       number(14, seed), number(33, 100)})),
                         kSide, kSide, kCells, kCells);
    };
    auto count = [](const std::vector<int>& v) {
        int n = 0;
        for (int x : v) {
            n += x;
        }
        return n;
    };
    // The two ends leave nothing to chance: all 400 cells at 100 and none at 0, whatever the seed.
    EXPECT_EQ(count(dissolve(100, 3)), kCells * kCells);
    EXPECT_EQ(count(dissolve(0, 3)), 0);
    const std::vector<int> half = dissolve(50, 3);
    // Binomial: 200 +- 3 standard errors of 10.
    EXPECT_NEAR(count(half), 200, 30);
    // Vectors are compared cell by cell, so the same seed must pick the same cells and a new seed
    // other ones, not merely a similar number.
    EXPECT_EQ(dissolve(50, 3), half);
    EXPECT_NE(dissolve(50, 4), half);
    // Fully affected with full opacity: nothing is left.
    const std::vector<uint8_t> none =
        drawTopFirst(scene, pattern(kCells, kCells, {number(10, 2), number(12, 100), number(33, 100)}));
    // Looks at the alpha of every pixel, since goneCells would miss remains away from the cell
    // centres. Dividing the index by 4 reports the pixel.
    for (size_t i = 3; i < none.size(); i += 4) {
        ASSERT_EQ(none[i], 0) << i / 4;
    }
}

TEST_F(SuperPatternTest, SweepAffectsTheCellsItsFormulaPicks) {
    constexpr int kW = 160;
    constexpr int kH = 120;
    constexpr int kColumns = 16;
    constexpr int kRows = 12;
    EffectScene scene(kW, kH);
    scene.setInput(TestUtil::solidPixels(kW, kH, {10, 10, 10, 255}), kW, kH, true);
    // One angle from each of three different quadrants, so that the choice of start corner is
    // exercised and not just the slope.
    for (double angle : {30.0, 135.0, 250.0}) {
        SCOPED_TRACE(angle);
        const std::vector<int> gone = goneCells(
            drawTopFirst(scene, pattern(kColumns, kRows, {number(10, 1), number(11, angle), number(12, 50),
                                                          number(13, 0), number(33, 100)})),
            kW, kH, kColumns, kRows);
        // Unlike in the mosaic's reference the angle is not negated, and the cells are counted
        // from the top row.
        const WipeCorner::Result corner =
            WipeCorner::compute(static_cast<float>(angle), Vec2(kW, kH), WipeCorner::kFromOrigin);
        const double a = angle * M_PI / 180;
        // rotate(-a) applied to (0, 1).
        const double ox = -std::sin(a);
        const double oy = std::cos(a);
        // The whole path of the sweep, made of the distances of both corner points from the
        // origin. Dividing by it turns a cell's distance from the start into its share of the
        // progress.
        const double M = lineDistance(corner.corner.x, corner.corner.y, 0, 0, ox, oy) +
                         lineDistance(corner.corner.z, corner.corner.w, 0, 0, ox, oy);
        int affected = 0;
        int compared = 0;
        for (int r = 0; r < kRows; ++r) {
            for (int c = 0; c < kColumns; ++c) {
                const double cx = c * (kW / kColumns) + kW / kColumns / 2.0;
                const double cy = r * (kH / kRows) + kH / kRows / 2.0;
                const double share = lineDistance(cx, cy, corner.start.x, corner.start.y, ox, oy) / M;
                // A centre almost exactly on the front could fall to either side by rounding, so
                // it is left out.
                if (std::fabs(share - 0.5) < 1e-3) {
                    continue;
                }
                // At progress 50 a cell whose share of the path is below 0.5 has been passed and
                // must be gone.
                EXPECT_EQ(gone[static_cast<size_t>(r * kColumns + c)], share < 0.5 ? 1 : 0) << c << "," << r;
                affected += share < 0.5;
                ++compared;
            }
        }
        // Shows that the front really divides the grid. With all 192 cells compared, between 39
        // and 152 must be affected.
        EXPECT_GT(affected, compared / 5);
        EXPECT_LT(affected, compared * 4 / 5);
    }
}

TEST_F(SuperPatternTest, LayerPictureIsStretchedIntoEachCell) {
    constexpr int kW = 96;
    constexpr int kH = 64;
    constexpr int kPw = 40;
    constexpr int kPh = 30;
    EffectScene scene(kW, kH);
    scene.setInput(TestUtil::solidPixels(kW, kH, {10, 10, 10, 255}), kW, kH, true);
    std::vector<uint8_t> picture;
    for (int y = 0; y < kPh; ++y) {
        for (int x = 0; x < kPw; ++x) {
            // Red grows with x and green with y, up to 215 and 204, so a mirrored or turned
            // picture would differ. The blue checks of 10 px make a shifted one visible.
            picture.push_back(static_cast<uint8_t>(20 + 5 * x));
            picture.push_back(static_cast<uint8_t>(30 + 6 * y));
            picture.push_back(static_cast<uint8_t>((x / 10 + y / 10) % 2 ? 200 : 60));
            picture.push_back(255);
        }
    }
    // Registers the picture in the scene under the name that parameter 5 refers to. It stays in
    // scope until the draw is done.
    PictureLayer layer(scene, "picture", picture, kPw, kPh);
    const FloatImage source = FloatImage::fromBytes(picture, kPw, kPh);
    const std::vector<uint8_t> got =
        drawTopFirst(scene, block("DN_Super_Pattern", {number(1, 2), number(2, 2), number(3, 11),
                                                        text(5, "picture"), number(6, 3)}));
    FloatImage expected(kW, kH);
    const int cw = kW / 2;
    const int ch = kH / 2;
    for (int y = 0; y < kH; ++y) {
        for (int x = 0; x < kW; ++x) {
            const std::array<double, 4> texel =
                source.bilinear((x % cw + 0.5) / cw, (y % ch + 0.5) / ch);
            // The picture coordinate restarts in each 48 x 32 cell. Pixel x = 50 is number 2 of
            // its cell, so it samples at 2.5 / 48, about 2.1 px into the 40 px wide picture.
            for (int c = 0; c < 4; ++c) {
                expected.at(x, y, c) = texel[c];
            }
        }
    }
    EXPECT_LE(TestUtil::maxDifference(got, expected.toBytes()), 2);
}

TEST_F(SuperPatternTest, CountsShapesAndFitsOutsideTheirRangesFallBack) {
    constexpr int kW = 96;
    constexpr int kH = 64;
    EffectScene scene(kW, kH);
    scene.setInput(TestUtil::solidPixels(kW, kH, {10, 10, 10, 255}), kW, kH, true);
    // The reference for the count rule: zero or negative columns must draw just like one column.
    const std::vector<uint8_t> one = drawTopFirst(scene, pattern(1, 3, {}));
    EXPECT_EQ(drawTopFirst(scene, pattern(0, 3, {})), one);
    EXPECT_EQ(drawTopFirst(scene, pattern(-5, 3, {})), one);
    EXPECT_EQ(drawTopFirst(scene, pattern(3, 1, {})), drawTopFirst(scene, pattern(3, 0, {})));
    // Shows that the column count does change the picture, without which the equalities above
    // would prove nothing.
    EXPECT_NE(drawTopFirst(scene, pattern(2, 3, {})), one);
    const std::string circles = block("DN_Super_Pattern", {number(1, 3), number(2, 2), number(3, 1), number(6, 3)});
    const std::vector<uint8_t> expected = drawTopFirst(scene, circles);
    // Shape 40 does not exist and falls back to shape 1; below, fit 0 falls back to fit 3.
    EXPECT_EQ(drawTopFirst(scene, block("DN_Super_Pattern", {number(1, 3), number(2, 2), number(3, 40), number(6, 3)})),
              expected);
    EXPECT_EQ(drawTopFirst(scene, block("DN_Super_Pattern", {number(1, 3), number(2, 2), number(3, 1), number(6, 0)})),
              expected);
    // Every shape and fit builds a program that draws something.
    std::vector<std::pair<int, int>> pieces = {{1, 1}, {1, 2}, {1, 4}};
    // Shape 1 with fit 3 was drawn above, and shape 11 is left out because it takes its picture
    // from a layer.
    for (int shape = 2; shape <= 10; ++shape) {
        pieces.emplace_back(shape, 3);
    }
    for (const auto& piece : pieces) {
        const int shape = piece.first;
        const int fit = piece.second;
        SCOPED_TRACE(std::to_string(shape) + " " + std::to_string(fit));
        const std::vector<uint8_t> got = drawTopFirst(
            scene, block("DN_Super_Pattern", {number(1, 3), number(2, 2), number(3, shape), number(6, fit)}));
        int drawn = 0;
        for (size_t i = 3; i < got.size(); i += 4) {
            drawn += got[i] > 128;
        }
        // Asks for more than a twentieth of the frame, 6144 / 20 = 307 pixels. That is enough to
        // tell a working program from an empty result without describing each shape.
        EXPECT_GT(drawn, kW * kH / 20);
    }
    // Above 512 columns the count is clamped, with one error line.
    std::unique_ptr<RenderEffect> wide = scene.create(pattern(100000, 1, {}));
    auto* grid = dynamic_cast<SuperPattern*>(wide.get());
    ASSERT_TRUE(grid);
    // Two frames are prepared inside the capture, so a single line shows that the clamp is
    // reported once and not again per frame.
    const std::vector<std::string> errors = EffectsTest::errorsOf([&] {
        grid->prepareForFrame(scene.time(0));
        grid->prepareForFrame(scene.time(1));
    });
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("clamped"), std::string::npos) << errors[0];
    grid->prepareForFrame(scene.time(0));
    EXPECT_EQ(grid->columns(), SuperPattern::kMaxCells);
}

// Mirror modes outside 1 to 4, up to the 32-bit limits, draw as the
// default, unmirrored (without overflow in the sanitizer build).
TEST_F(SuperPatternTest, MirrorModesOutsideTheirRangeDrawAsTheDefault) {
    constexpr int kW = 96;
    constexpr int kH = 64;
    EffectScene scene(kW, kH);
    scene.setInput(TestUtil::solidPixels(kW, kH, {10, 10, 10, 255}), kW, kH, true);
    // Drawn at progress 40 and without parameter 8, so it shows the default mirroring while the
    // transition is under way.
    const std::vector<uint8_t> plain = drawTopFirst(scene, pattern(3, 2, {number(12, 40)}));
    // The list is of doubles because a float could not hold 2147483647 exactly.
    for (double mirror : {-2147483648.0, 0.0, 5.0, 2147483647.0}) {
        SCOPED_TRACE(mirror);
        EXPECT_EQ(drawTopFirst(scene, pattern(3, 2, {number(12, 40), number(8, mirror)})), plain);
    }
}

TEST_F(SuperPatternTest, GridStaggersAndWrapsRows) {
    EffectScene scene(200, 100);
    std::unique_ptr<RenderEffect> effect =
        scene.create(pattern(4, 2, {number(39, 1), number(40, 60), number(45, 0), number(46, 0)}));
    auto* grid = dynamic_cast<SuperPattern*>(effect.get());
    ASSERT_TRUE(grid);
    // Comes before buildGrid, since the parameters of the frame, such as the column count, are
    // taken up here.
    grid->prepareForFrame(scene.time(0));
    grid->buildGrid(200, 100);
    ASSERT_EQ(grid->cells().size(), 8u);
    // Origins of the cells: row 0 at x = 0, 50, 100, 150; row 1 moved by 60,
    // its last cell (210, past the wrap width 200) back at 10.
    const float expected[8][3] = {{0, 0, 0},    {50, 0, 1},  {100, 0, 2}, {150, 0, 3},
                                  {60, 50, 0},  {110, 50, 1}, {160, 50, 2}, {10, 50, 3}};
    for (size_t i = 0; i < 8; ++i) {
        // Each vertex takes six floats: position in 0 and 1, column number in 2, and the origin of
        // its cell in 4 and 5. The second vertex therefore starts at 6 and the third at 12.
        const float* v = grid->cells()[i].vertices;
        EXPECT_FLOAT_EQ(v[4], expected[i][0]) << i;
        EXPECT_FLOAT_EQ(v[5], expected[i][1]) << i;
        EXPECT_FLOAT_EQ(v[2], expected[i][2]) << i;
        // The six corners of the cell.
        EXPECT_FLOAT_EQ(v[0], expected[i][0]);
        // The cells are 200 / 4 = 50 wide and 100 / 2 = 50 high, so the second vertex lies 50
        // below the origin's y and the third 50 along x.
        EXPECT_FLOAT_EQ(v[6 + 1], expected[i][1] + 50);
        EXPECT_FLOAT_EQ(v[12], expected[i][0] + 50);
    }
    // Columns last to first.
    std::unique_ptr<RenderEffect> reversed = scene.create(pattern(4, 1, {number(43, 1)}));
    auto* back = dynamic_cast<SuperPattern*>(reversed.get());
    back->prepareForFrame(scene.time(0));
    back->buildGrid(200, 100);
    // With the order reversed the first cell in the list is column 3, whose origin is 3 * 50 =
    // 150.
    EXPECT_FLOAT_EQ(back->cells()[0].vertices[2], 3);
    EXPECT_FLOAT_EQ(back->cells()[0].vertices[4], 150);
}

TEST_F(SuperPatternTest, CopiesDrawTheSame) {
    EffectScene scene(96, 64);
    scene.setInput(TestUtil::solidPixels(96, 64, {10, 10, 10, 255}), 96, 64, true);
    // Moves many parameters off their defaults at once, so that one the clone fails to carry over
    // is likely to change the picture.
    std::unique_ptr<RenderEffect> effect = scene.create(
        pattern(6, 4, {number(3, 3), number(8, 4), number(10, 2), number(12, 60), number(16, 5), number(23, 30),
                       number(28, -20), number(33, 50), number(14, 9)}));
    std::unique_ptr<RenderEffect> copy(RenderEffectManager::cloneEffect(effect.get(), scene.layer()));
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->matchName(), "DN_Super_Pattern");
    // Both are drawn on the same scene at the same frame, so the bytes must match exactly, with no
    // tolerance.
    EXPECT_EQ(scene.draw(copy.get()), scene.draw(effect.get()));
}
