// The super mosaic: cells coloured at their centres, dissolve by seed, the
// per-cell rule of the plain and feathered transition fronts, key frames
// and series of a data file, and the program cache.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "Composition/RenderEffectManager.h"
#include "Effects/Common/EffectsTestUtil.h"
#include "Effects/Transition/SuperMosaic.h"
#include "Effects/Transition/WipeCorner.h"
#include "GL/Driver.h"
#include "GL/GLShader.h"
#include "WipeScene.h"
#include "support/EffectScene.h"

using namespace Orvanta::Core;
using TestUtil::EffectScene;

namespace {

// Draws the DN_Super_Mosaic effect on small GL scenes and compares the pixels with rules worked
// out on the CPU. Settings turns one set of values into an effect block, the scene builds and
// draws the effect, and kept reads from the alpha whether a cell survived. plainRule predicts the
// same answer for the linear and radial fronts, so the plain, feathered and two-layer tests share
// one reference. Other tests read the effect's values, render parameters and program cache
// directly, after creation or after a draw at a chosen frame.
class SuperMosaicTest : public TestUtil::GLTestFixture {};

// The thirteen settings in the inline order.
struct Settings {
    // These defaults repeat the inline example of the first test: 10 px cells, no dissolve and a
    // front at progress 0. A test therefore sets just the values it is about.
    int shape = 1;
    int size = 10;
    double ratio = 1;
    double sizeRandom = 0;
    int sizeLevel = 1;
    int sizeSeed = 0;
    // A percentage, 0 to 100, in the data. The effect holds it as a fraction, so 20 is read back
    // as 0.2.
    double dissolve = 0;
    int dissolveSeed = 0;
    // 1 is the linear front, 2 closes in from the corners and 3 opens from the middle. The
    // dissolve test passes 0 so that no front removes cells.
    int transition = 1;
    // Also a percentage, while plainRule takes a fraction. Tests that use both multiply by 100
    // here.
    double progress = 0;
    int feather = 0;
    double direction = 0;
    int useAlpha = 1;

    // The data array is positional, so the arguments must stay in the order of the effect's
    // thirteen inline settings. Swapping two of them would still give valid JSON but a different
    // effect.
    std::string block() const {
        char text[512];
        // Nine significant digits are enough to carry a float through text unchanged, so printing
        // does not shift a front.
        std::snprintf(text, sizeof(text),
                      "{\"name\": \"DN_Super_Mosaic\", \"data\": [%d, %d, %.9g, %.9g, %d, %d, %.9g, %d, %d, %.9g, "
                      "%d, %.9g, %d]}",
                      shape, size, ratio, sizeRandom, sizeLevel, sizeSeed, dissolve, dissolveSeed, transition,
                      progress, feather, direction, useAlpha);
        return text;
    }
};

// Channels rise linearly and must stay below 256 to avoid a wrap. At the 64 x 48 used here the
// largest values are 63 * 3 = 189, 47 * 4 = 188 and (63 + 47) * 2 = 220.
std::vector<uint8_t> smoothPicture(int width, int height) {
    std::vector<uint8_t> pixels;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            pixels.insert(pixels.end(), {static_cast<uint8_t>(x * 3), static_cast<uint8_t>(y * 4),
                                         static_cast<uint8_t>((x + y) * 2), 255});
        }
    }
    return pixels;
}

// Whether the cell whose first pixel is (x0, y0) is still drawn (alpha of
// that pixel, rows in texture order).
bool kept(const std::vector<uint8_t>& output, int width, int x0, int y0) {
    // Offset 3 is the alpha byte of an RGBA pixel. Reading one pixel is enough because a cell is
    // removed as a whole, which the dissolve test checks at the opposite corner.
    return output[(static_cast<size_t>(y0) * width + x0) * 4 + 3] > 127;
}

// The distance is unsigned; which side of the front the cell is on is told by kept alone. Callers
// use the distance to leave out cells too close to call, or to bound the reach of a feather.
struct Front {
    // Whether the plain rule keeps the cell.
    bool kept;
    // The centre's distance from the front, in pixels.
    double distance;
};

// The plain transition rule for the cell of size s at (x0, y0) of a
// width x height frame.
Front plainRule(int transition, double progress, double direction, int width, int height, int x0, int y0, int s) {
    // The centre is held at least 1 px inside the frame. A 10 px cell starting at x0 = 60 in a 64
    // px wide frame has its centre at 65, which becomes 63; a 1 px cell at 0 has 0.5, which
    // becomes 1.
    const double cx = std::min(std::max(x0 + 0.5 * s, 1.0), width - 1.0);
    const double cy = std::min(std::max(y0 + 0.5 * s, 1.0), height - 1.0);
    Front f;
    if (transition == 1) {
        // The angle goes in negated, matching the uniform sent to the shader, which is -1.5708 for
        // direction 90.
        const WipeCorner::Result r = WipeCorner::compute(static_cast<float>(-direction), Vec2(width, height),
                                                         WipeCorner::kFromOrigin);
        const double a = direction * M_PI / 180.0;
        const double ox = std::sin(a);
        const double oy = std::cos(a);
        // Cross product with the unit vector (ox, oy), which gives the distance from the line
        // through (x, y) along that vector.
        auto distance = [&](double px, double py, double x, double y) {
            return std::fabs((px - x) * oy - (py - y) * ox);
        };
        // The full travel of the front. With the corners the direction 90 test reads back, (64, 0)
        // and (0, 48), the vector is (1, 0), so the two distances are 0 and 48 and m is 48.
        const double m = distance(r.corner.x, r.corner.y, 0, 0) + distance(r.corner.z, r.corner.w, 0, 0);
        const double d = distance(cx, cy, r.start.x, r.start.y);
        // With that travel of 48 and the start at (0, 48), progress 0.4 puts the front 19.2 px
        // from y = 48. A cell centred at y = 30 is 18 px away, 18 / 48 = 0.375, and is removed;
        // one at y = 26 gives 0.458 and is kept.
        f.kept = progress < d / m;
        f.distance = std::fabs(d - progress * m);
        return f;
    }
    // Half the diagonal, the largest radius a centre can have, so r / M stays within 0 to 1. For
    // 96 x 64 it is about 57.7.
    const double M = std::hypot(0.5 * width, 0.5 * height);
    const double r = std::hypot(cx - 0.5 * width, cy - 0.5 * height);
    if (transition == 3) {
        // Opens from the middle: a cell goes once progress reaches its share of the radius. At 0.5
        // in a 96 x 64 frame cells within about 28.8 px of the middle are gone.
        f.kept = progress < r / M;
        f.distance = std::fabs(r - progress * M);
    } else {
        // Closes in from the corners. The comparison is negated rather than turned round, so a
        // cell exactly on the front is kept here, while the other two rules remove it.
        f.kept = !((1 - progress) < r / M);
        f.distance = std::fabs(r - (1 - progress) * M);
    }
    return f;
}

// Reads a float uniform back from the program and returns its first component. The GL call writes
// the uniform's whole size whatever count says, so out needs room for all of it; count just sets
// how much is filled beforehand.
float uniform1(GLShader& shader, const char* name, int count, float* out) {
    const int location = shader.getUniformLocation(name);
    EXPECT_GE(location, 0) << name;
    for (int i = 0; i < count; ++i) {
        // A value the tests do not expect, so a uniform that is not found also fails the
        // comparisons that follow instead of passing on stale data.
        out[i] = -99;
    }
    if (location >= 0) {
        Driver::GL()->glGetUniformfv(shader.program(), location, out);
    }
    return out[0];
}

}  // namespace

TEST_F(SuperMosaicTest, TheInlineExampleGivesTenPixelCellsColouredAtTheirCentres) {
    constexpr int kW = 64;
    constexpr int kH = 48;
    EffectScene scene(kW, kH);
    const std::vector<uint8_t> input = smoothPicture(kW, kH);
    scene.setInput(input, kW, kH);
    std::unique_ptr<RenderEffect> effect =
        scene.create("{\"name\": \"DN_Super_Mosaic\", \"data\": [1, 10, 1.0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1]}");
    auto* mosaic = dynamic_cast<SuperMosaic*>(effect.get());
    ASSERT_NE(mosaic, nullptr);
    EXPECT_FALSE(mosaic->hasAnimation());
    EXPECT_EQ(mosaic->matchName(), "DN_Super_Mosaic");
    const std::vector<uint8_t> output = scene.draw(effect.get());
    const TestUtil::FloatImage source = TestUtil::FloatImage::fromBytes(input, kW, kH);
    int worst = 0;
    for (int y = 0; y < kH; ++y) {
        for (int x = 0; x < kW; ++x) {
            // The centre of the 10 px cell holding the pixel: x = 37 gives 30 + 5 = 35. The last
            // column is cut short, so x = 60 to 63 gives 65, past the width of 64, and the
            // reference is sampled beyond the edge there.
            const double cx = x - x % 10 + 5;
            const double cy = y - y % 10 + 5;
            const std::array<double, 4> expected = source.bilinear(cx / kW, cy / kH);
            for (int c = 0; c < 4; ++c) {
                const int got = output[(static_cast<size_t>(y) * kW + x) * 4 + c];
                worst = std::max(worst, static_cast<int>(std::lround(std::fabs(got - expected[c] * 255))));
            }
        }
    }
    // One step of 255 is left for rounding, as the sampling and the 8-bit output round separately
    // from the reference.
    EXPECT_LE(worst, 1);
    EXPECT_EQ(mosaic->shaderManager().size(), 1u);

    // No larger cells at size level 0, whatever the size random.
    Settings level0;
    // The size random is at its full value here, so the exact match with the first picture shows
    // that the level alone switches larger cells off.
    level0.sizeRandom = 100;
    level0.sizeLevel = 0;
    std::unique_ptr<RenderEffect> plain = scene.create(level0.block());
    EXPECT_LE(TestUtil::maxDifference(scene.draw(plain.get()), output), 0);
    // With levels and size random, some cells are larger.
    Settings random = level0;
    random.sizeLevel = 2;
    random.size = 4;
    std::unique_ptr<RenderEffect> larger = scene.create(random.block());
    const std::vector<uint8_t> mixed = scene.draw(larger.get());
    // Differs from the random settings in the size random alone, so the difference found below
    // comes from that and not from the 4 px size or the level.
    Settings small = random;
    small.sizeRandom = 0;
    std::unique_ptr<RenderEffect> uniformCells = scene.create(small.block());
    EXPECT_GT(TestUtil::maxDifference(mixed, scene.draw(uniformCells.get())), 4);
}

TEST_F(SuperMosaicTest, DissolveRemovesItsShareOfCellsBySeed) {
    // 4 px cells on 160 x 100: 40 x 25 = 1000 cells.
    constexpr int kW = 160;
    constexpr int kH = 100;
    EffectScene scene(kW, kH);
    scene.setInput(TestUtil::solidPixels(kW, kH, {200, 40, 90, 255}), kW, kH);
    // Returns the set of removed cells rather than a count, so that two runs can be compared cell
    // by cell as well as by share.
    auto removedCells = [&](double dissolve, int seed) {
        Settings s;
        s.size = 4;
        s.dissolve = dissolve;
        s.dissolveSeed = seed;
        s.transition = 0;
        std::unique_ptr<RenderEffect> effect = scene.create(s.block());
        const std::vector<uint8_t> output = scene.draw(effect.get());
        std::set<int> removed;
        for (int cy = 0; cy < kH / 4; ++cy) {
            for (int cx = 0; cx < kW / 4; ++cx) {
                const bool first = kept(output, kW, cx * 4, cy * 4);
                // The whole cell goes together.
                EXPECT_EQ(kept(output, kW, cx * 4 + 3, cy * 4 + 3), first);
                if (!first) {
                    // Row times 100 plus column is unique because there are 40 columns: row 2,
                    // column 7 is 207.
                    removed.insert(cy * 100 + cx);
                }
            }
        }
        return removed;
    };
    EXPECT_TRUE(removedCells(0, 0).empty());
    EXPECT_EQ(removedCells(100, 0).size(), 1000u);
    const std::set<int> first = removedCells(30, 3);
    // Standard error of a binomial count: sqrt(1000 * 0.3 * 0.7) is about 14.5. Three of them
    // allow roughly 257 to 343 removed cells around the expected 300.
    const double se = std::sqrt(1000 * 0.3 * 0.7);
    EXPECT_NEAR(static_cast<double>(first.size()), 300, 3 * se);
    // Repeating the seed must give the very same cells, while the other seed below must keep the
    // share but pick different ones.
    EXPECT_EQ(removedCells(30, 3), first);
    const std::set<int> other = removedCells(30, 8);
    EXPECT_NEAR(static_cast<double>(other.size()), 300, 3 * se);
    EXPECT_NE(other, first);
}

TEST_F(SuperMosaicTest, PlainFrontsRemoveTheCellsOfThePerCellRule) {
    constexpr int kW = 96;
    constexpr int kH = 64;
    constexpr int kCell = 4;
    EffectScene scene(kW, kH);
    scene.setInput(TestUtil::solidPixels(kW, kH, {20, 160, 90, 255}), kW, kH);
    struct Case {
        int transition;
        double direction;
    };
    // The direction matters for the linear front alone, so the two radial cases leave it at 0.
    for (const Case& c : {Case{1, 0}, Case{1, 30}, Case{1, 200}, Case{2, 0}, Case{3, 0}}) {
        for (double progress : {0.0, 0.5, 1.0}) {
            SCOPED_TRACE("transition " + std::to_string(c.transition) + " direction " + std::to_string(c.direction) +
                         " progress " + std::to_string(progress));
            Settings s;
            s.size = kCell;
            s.transition = c.transition;
            s.direction = c.direction;
            s.progress = progress * 100;
            std::unique_ptr<RenderEffect> effect = scene.create(s.block());
            const std::vector<uint8_t> output = scene.draw(effect.get());
            int compared = 0;
            int removed = 0;
            for (int y0 = 0; y0 < kH; y0 += kCell) {
                for (int x0 = 0; x0 < kW; x0 += kCell) {
                    const Front f = plainRule(c.transition, progress, c.direction, kW, kH, x0, y0, kCell);
                    // Half a pixel from the front the shader's float arithmetic may round to
                    // either side, so such cells are not judged.
                    if (f.distance < 0.5) {
                        continue;
                    }
                    EXPECT_EQ(kept(output, kW, x0, y0), f.kept) << x0 << "," << y0;
                    ++compared;
                    removed += !f.kept;
                }
            }
            // Guards against a test that skips nearly everything. There are 24 * 16 = 384 cells,
            // so more than 345 must have been compared.
            EXPECT_GT(compared, kW * kH / kCell / kCell * 9 / 10);
            // At the ends a front may rightly remove nothing or everything. Halfway it must do
            // neither, which a constant answer from both sides would not meet.
            if (progress == 0.5) {
                EXPECT_GT(removed, 0);
                EXPECT_LT(removed, compared);
            }
        }
    }
}

TEST_F(SuperMosaicTest, FeatheredFrontsDifferFromPlainOnesOnlyNearTheFront) {
    constexpr int kW = 96;
    constexpr int kH = 64;
    constexpr int kCell = 4;
    constexpr int kFeather = 12;
    EffectScene scene(kW, kH);
    scene.setInput(TestUtil::solidPixels(kW, kH, {20, 160, 90, 255}), kW, kH);
    for (int transition : {1, 2, 3}) {
        for (double progress : {0.3, 0.5, 0.8}) {
            SCOPED_TRACE("transition " + std::to_string(transition) + " progress " + std::to_string(progress));
            Settings s;
            s.size = kCell;
            s.transition = transition;
            s.direction = 40;
            s.progress = progress * 100;
            // The seed stays the same for both draws, so the feather width set further down is the
            // one setting that differs between them.
            s.dissolveSeed = 5;
            std::unique_ptr<RenderEffect> plainEffect = scene.create(s.block());
            const std::vector<uint8_t> plain = scene.draw(plainEffect.get());
            s.feather = kFeather;
            std::unique_ptr<RenderEffect> featherEffect = scene.create(s.block());
            auto* mosaic = static_cast<SuperMosaic*>(featherEffect.get());
            const std::vector<uint8_t> feathered = scene.draw(featherEffect.get());
            EXPECT_TRUE(mosaic->renderParam().featherEnabled);
            int differing = 0;
            for (int y0 = 0; y0 < kH; y0 += kCell) {
                for (int x0 = 0; x0 < kW; x0 += kCell) {
                    // Cells that agree need no check. Just those the feather changed are held
                    // against the front's position.
                    if (kept(plain, kW, x0, y0) == kept(feathered, kW, x0, y0)) {
                        continue;
                    }
                    ++differing;
                    const Front f = plainRule(transition, progress, 40, kW, kH, x0, y0, kCell);
                    // A changed cell may lie at most the feather width from the front, with the
                    // same half pixel of rounding: 12.5 px here.
                    EXPECT_LE(f.distance, kFeather + 0.5) << x0 << "," << y0;
                }
            }
            // Without this the test would also pass if the feather had no effect at all.
            EXPECT_GT(differing, 0);
        }
    }
}

TEST_F(SuperMosaicTest, KeyFramesAndSeriesOfADataFile) {
    EffectScene scene(64, 48);
    scene.setInput(smoothPicture(64, 48), 64, 48);
    // Mixes the two forms the file may use: a list of key frames with their own index, and a
    // series whose values run frame by frame from one index. The unknown key and the bare number
    // for ratio must be passed over without spoiling the rest.
    scene.writeData("mosaic.json",
                    "{\"shape_type\": {\"value\": [{\"index\": 0, \"value\": 1}, {\"index\": 30, \"value\": 2}]},"
                    " \"size\": {\"index\": 10, \"value\": [6, 8, 12]},"
                    " \"dissolve\": {\"index\": 0, \"value\": [20]},"
                    " \"direction\": {\"index\": 0, \"value\": [90]}, \"unknown\": {\"index\": 0, \"value\": [1]},"
                    " \"ratio\": 3}");
    std::unique_ptr<RenderEffect> effect = scene.create("{\"name\": \"DN_Super_Mosaic\", \"data\": \"mosaic.json\"}");
    auto* mosaic = dynamic_cast<SuperMosaic*>(effect.get());
    ASSERT_NE(mosaic, nullptr);
    EXPECT_TRUE(mosaic->hasAnimation());
    // Single values are set once, when the file is read.
    EXPECT_FLOAT_EQ(mosaic->values().dissolve, 0.2f);
    EXPECT_FLOAT_EQ(mosaic->values().direction, 90);
    // The bare 3 is not in the expected object form, so the default ratio of 1 stays.
    EXPECT_FLOAT_EQ(mosaic->values().ratio, 1);
    EXPECT_EQ(mosaic->values().size, 6);
    struct Case {
        long frame;
        int size;
        int shape;
    };
    // The series starts at frame 10, so 10, 11 and 12 give 6, 8 and 12. Earlier frames hold the
    // first value and later ones the last. The shape steps at frame 30 with no blend, so frame 29
    // still has shape 1.
    for (const Case& c : {Case{0, 6, 1}, Case{10, 6, 1}, Case{11, 8, 1}, Case{12, 12, 1}, Case{29, 12, 1},
                          Case{30, 12, 2}, Case{45, 12, 2}}) {
        scene.draw(effect.get(), c.frame);
        EXPECT_EQ(mosaic->values().size, c.size) << c.frame;
        EXPECT_EQ(mosaic->renderParam().shapeType, c.shape) << c.frame;
    }
    // Squares and triangles: two programs, kept while the settings change.
    EXPECT_EQ(mosaic->shaderManager().size(), 2u);
    // Going back to a frame with squares must find the program already built, so the count stays
    // at 2.
    scene.draw(effect.get(), 3);
    EXPECT_EQ(mosaic->shaderManager().size(), 2u);
    const std::vector<uint8_t> triangles = scene.draw(effect.get(), 30);
    std::unique_ptr<RenderEffect> copy(RenderEffectManager::cloneEffect(effect.get(), scene.layer()));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->matchName(), "DN_Super_Mosaic");
    // A clone takes over the settings but starts with an empty program cache; its own first draw
    // fills it.
    EXPECT_EQ(static_cast<SuperMosaic*>(copy.get())->shaderManager().size(), 0u);
    EXPECT_EQ(TestUtil::maxDifference(scene.draw(copy.get(), 30), triangles), 0);
}

TEST_F(SuperMosaicTest, DirectionNinetySendsItsAngleAndTheLastQuarterCorners) {
    EffectScene scene(64, 48);
    scene.setInput(smoothPicture(64, 48), 64, 48);
    Settings s;
    s.direction = 90;
    s.progress = 40;
    std::unique_ptr<RenderEffect> effect = scene.create(s.block());
    auto* mosaic = static_cast<SuperMosaic*>(effect.get());
    scene.draw(effect.get());
    // Asks with the parameters of the last draw, so this must be the program that draw filled with
    // uniforms. The count of 1 below confirms that no new, unset program was built.
    GLShader* shader = mosaic->shaderManager().getShader(mosaic->renderParam());
    EXPECT_EQ(mosaic->shaderManager().size(), 1u);
    shader->useProgram();
    float values[4];
    EXPECT_NEAR(uniform1(*shader, "linearTransitionAngle", 1, values), -1.5708f, 1e-4);
    uniform1(*shader, "linearTransitionStartPoint", 2, values);
    EXPECT_FLOAT_EQ(values[0], 0);
    EXPECT_FLOAT_EQ(values[1], 48);
    uniform1(*shader, "linearTransitionCorner", 4, values);
    // Two points packed into one vector: (64, 0) in the first half and (0, 48) in the second.
    EXPECT_FLOAT_EQ(values[0], 64);
    EXPECT_FLOAT_EQ(values[1], 0);
    EXPECT_FLOAT_EQ(values[2], 0);
    EXPECT_FLOAT_EQ(values[3], 48);
    // Dissolve 0 sends -0.1.
    EXPECT_FLOAT_EQ(uniform1(*shader, "fadePercent", 1, values), -0.1f);
    mosaic->shaderManager().purgeAllShaders();
    EXPECT_EQ(mosaic->shaderManager().size(), 0u);
}

TEST_F(SuperMosaicTest, ShortOrBrokenDataKeepsTheDefaults) {
    EffectScene scene(64, 48);
    scene.writeData("list.json", "[1, 2]");
    // In turn: twelve values instead of thirteen, a thirteenth that is a string, a file holding a
    // list instead of an object, and a file that does not exist. The inline ones carry shape 2,
    // size 4 and dissolve 50, so a partly applied list would show up as non-default values.
    const char* blocks[] = {
        "{\"name\": \"DN_Super_Mosaic\", \"data\": [2, 4, 1, 0, 1, 0, 50, 0, 1, 0, 0, 0]}",
        "{\"name\": \"DN_Super_Mosaic\", \"data\": [2, 4, 1, 0, 1, 0, 50, 0, 1, 0, 0, 0, \"1\"]}",
        "{\"name\": \"DN_Super_Mosaic\", \"data\": \"list.json\"}",
        "{\"name\": \"DN_Super_Mosaic\", \"data\": \"missing.json\"}",
    };
    for (const char* block : blocks) {
        SCOPED_TRACE(block);
        std::unique_ptr<RenderEffect> effect = scene.create(block);
        auto* mosaic = dynamic_cast<SuperMosaic*>(effect.get());
        ASSERT_NE(mosaic, nullptr);
        EXPECT_FALSE(mosaic->hasAnimation());
        EXPECT_EQ(mosaic->values().shapeType, 1);
        EXPECT_EQ(mosaic->values().size, 10);
        EXPECT_EQ(mosaic->values().dissolve, 0.0f);
        EXPECT_EQ(mosaic->renderParam(), MosaicRenderParam());
        // The block is created a second time inside the capture, so the count covers a single
        // creation: one warning each, not one per value.
        EXPECT_EQ(EffectsTest::warningsOf([&] { scene.create(block); }).size(), 1u);
    }
    // A size below 1 px is 1.
    Settings tiny;
    tiny.size = 0;
    std::unique_ptr<RenderEffect> effect = scene.create(tiny.block());
    EXPECT_FLOAT_EQ(static_cast<SuperMosaic*>(effect.get())->appliedSize(), 1);
}

TEST_F(SuperMosaicTest, BetweenTwoLayersTheFrontSweepsOntoTheIncomingLayer) {
    // 1 px cells show the outgoing layer itself; the linear front at 0
    // degrees sweeps from the left edge.
    const std::string data = "{\"size\": {\"index\": 0, \"value\": [1]}, \"transition_progress\": {\"index\": " +
                             std::to_string(WipeTest::kFirstOverlap) +
                             ", \"value\": [0, 25, 50, 75, 100]}, \"transition_type\": {\"value\": "
                             "[{\"index\": 0, \"value\": 1}]}, \"direction\": {\"index\": 0, \"value\": [0]}}";
    WipeTest::WipeTemplate wipe("[{\"name\": \"DN_Super_Mosaic\", \"data\": \"mosaic.json\"}]", context(),
                                {{"mosaic.json", data}});
    WipeTest::expectTransition(
        wipe,
        [](double progress, int x, int y) {
            // The cell size is 1, so each pixel is its own cell and the per-cell rule can be asked
            // for any pixel.
            const Front f = plainRule(1, progress, 0, WipeTest::kWidth, WipeTest::kHeight, x, y, 1);
            if (f.distance < 0.5) {
                // Too close to the front to say which layer shows, so the pixel is reported as
                // belonging to neither.
                return WipeTest::kNeither;
            }
            return f.kept ? WipeTest::kOutgoing : WipeTest::kIncoming;
        },
        0.9);
}
