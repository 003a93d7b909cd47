/*
 * Checks how the tile effect resizes its layer, which pixels it draws and how it reads its
 * records. Size tests call willExtendLayerSize on a hand-filled size record, while drawing tests
 * reset the record held by the scene's layer before they draw. Pixels are compared with ffmpeg
 * filters for simple rows of tiles, and with a CPU version of the tile walk once phases, mirrors
 * and scaled tiles come in. The last test feeds short, malformed and extreme records and counts
 * the warnings they cause.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "Effects/Common/ColorTestUtil.h"
#include "Composition/LayerSizeExtendData.h"
#include "Composition/RenderEffectManager.h"
#include "Effects/Common/EffectsTestUtil.h"
#include "Effects/Distort/MotionTileEffect.h"
#include "GL/Driver.h"
#include "support/EffectScene.h"
#include "support/GLTestFixture.h"
#include "support/ImageUtil.h"

using namespace Orvanta::Core;
using TestUtil::EffectScene;

namespace {

class MotionTileEffectTest : public TestUtil::GLTestFixture {};

// The data is pasted in as raw JSON, so a file name must bring its own quotes, as in
// "\"tile.json\"", while an array goes in as it is.
std::string block(const std::string& data) {
    return "{\"name\": \"ADBE Tile\", \"data\": " + data + "}";
}

// The record of a layer whose content is w x h, before any effect.
void resetSize(LayerSizeExtendData& d, int w, int h) {
    d.finalSize.set(w, h);
    d.previousSize.set(w, h);
    d.contentSize.set(w, h);
    d.totalOffset.set(0, 0);
    d.stepOffset.set(0, 0);
}

// The result takes the sign of y, unlike std::fmod: glslMod(-1, 64) is 63. The tile walk relies on
// this left of and below the centre tile, where offsets are negative.
double glslMod(double x, double y) {
    return x - y * std::floor(x / y);
}

// Numbers the tiles outwards from 0, with negative offsets starting at -1 so that tile 0 isn't
// used twice. For size 64, offsets 10 and 70 give 0 and 1, while -10 and -70 give -1 and -2. An
// exact negative multiple goes one further than a plain floor: -64 gives -2.
double tileIndex(double offset, double size) {
    const double s = offset > 0 ? 1 : (offset < 0 ? -1 : 0);
    return s * (std::floor(std::fabs(offset) / size) + (offset <= 0 ? 1 : 0));
}

// The tile walk on the CPU for an unflipped input at ratio 100: output
// rows in texture order.
std::vector<uint8_t> cpuTile(const std::vector<uint8_t>& input, int w, int h, int outW, int outH,
                             const MotionTileEffect::DataPack& pack) {
    const TestUtil::FloatImage image = TestUtil::FloatImage::fromBytes(input, w, h);
    TestUtil::FloatImage out(outW, outH);
    // The division is done in integers, so an odd difference loses its half pixel towards zero
    // before it becomes a double.
    const double ox = (outW - w) / 2, oy = (outH - h) / 2;
    const double tw = w * pack.tileWidth, th = h * pack.tileHeight;
    const double phase = MotionTileEffect::offsetPhase(pack.phase);
    for (int r = 0; r < outH; ++r) {
        for (int x = 0; x < outW; ++x) {
            // Rows are stored from the top but py is measured from the bottom: r = 0 gives outH -
            // 0.5. The flip of v below undoes this for sampling.
            const double px = x + 0.5, py = outH - (r + 0.5);
            // Adding half a tile makes tile 0 straddle the centre point. The floored modulo also
            // turns index -1 into 1, so odd tiles are recognised on both sides.
            const bool oddColumn = glslMod(tileIndex(px - ox - pack.center.x + tw / 2, tw), 2) != 0;
            const bool oddRow = glslMod(tileIndex(py - oy - pack.center.y + th / 2, th), 2) != 0;
            // The distance from the centre is divided by the tile scale to get input pixels: at
            // scale 0.5, 16 output pixels cover 32 input pixels.
            double u = (px - ox - pack.center.x) / pack.tileWidth + w * 0.5;
            double v = (py - oy - pack.center.y) / pack.tileHeight + h * 0.5;
            u = glslMod(u, w) / w;
            v = 1 - glslMod(v, h) / h;
            if (pack.horizontalPhaseShift) {
                if (oddRow) {
                    // Wrapping at 2 rather than 1 keeps track of which half of a mirrored pair the
                    // shifted point is in. Adding 2 first keeps the value positive, as the phase
                    // is below 2.
                    u = glslMod(u - phase + 2, 2);
                }
                if (pack.mirrorEdges) {
                    if (oddRow) {
                        v = 1 - v;
                    }
                    // A value above 1 has moved into the neighbouring tile, which has the opposite
                    // orientation. In an even column u = 0.25 with phase 0.5 becomes 1.75 and is
                    // mirrored to 0.25. Odd columns start out flipped, so there it is the values
                    // below 1 that are mirrored.
                    if ((!oddColumn && glslMod(u, 2) > 1) || (oddColumn && glslMod(u, 2) < 1)) {
                        u = 1 - glslMod(u, 1);
                    }
                }
            } else {
                if (oddColumn) {
                    // v runs downwards, so adding the phase here matches subtracting it from an
                    // upward coordinate, as the horizontal branch does with u.
                    v += phase;
                }
                if (pack.mirrorEdges) {
                    if (oddColumn) {
                        u = 1 - u;
                    }
                    if ((!oddRow && glslMod(v, 2) > 1) || (oddRow && glslMod(v, 2) < 1)) {
                        v = 1 - glslMod(v, 1);
                    }
                }
            }
            // Without mirroring, the shifted coordinate can still be 1 or more, so the last wrap
            // brings it back into the picture.
            const std::array<double, 4> c = image.bilinear(glslMod(u, 1), glslMod(v, 1));
            for (int k = 0; k < 4; ++k) {
                out.at(x, r, k) = c[static_cast<size_t>(k)];
            }
        }
    }
    return out.toBytes();
}

}  // namespace

TEST_F(MotionTileEffectTest, TheOutputSizeGrowsAroundTheContent) {
    EffectScene scene(64, 32);
    struct Case {
        const char* data;
        int w, h;
        bool changed;
        int newW, newH, dx, dy;
    };
    // Sizes drop their fraction and offsets are half the growth, cut towards zero. 150 % of 101 is
    // 151.5, so 151 with offset 50 / 2 = 25; 33.3 % of 30 is 9.99, so 9 with offset -21 / 2 = -10.
    const Case cases[] = {
        {"[0, 0, 100, 100, 100, 100, 0, 0, 0]", 100, 50, false, 100, 50, 0, 0},
        {"[0, 0, 100, 100, 300, 100, 0, 0, 0]", 100, 50, true, 300, 50, 100, 0},
        {"[0, 0, 100, 100, 150, 150, 0, 0, 0]", 101, 101, true, 151, 151, 25, 25},
        {"[0, 0, 100, 100, 50, 50, 0, 0, 0]", 100, 100, true, 50, 50, -25, -25},
        {"[0, 0, 100, 100, 200, 33.3, 0, 0, 0]", 64, 30, true, 128, 9, 32, -10},
    };
    for (const Case& c : cases) {
        std::unique_ptr<RenderEffect> effect = scene.create(block(c.data));
        ASSERT_NE(dynamic_cast<MotionTileEffect*>(effect.get()), nullptr);
        EXPECT_EQ(effect->matchName(), "ADBE Tile");
        LayerSizeExtendData d;
        resetSize(d, c.w, c.h);
        // A nonzero start shows that the effect adds its step to the total instead of replacing
        // it, while stepOffset holds this effect's share alone.
        d.totalOffset.set(3, 4);
        EXPECT_EQ(effect->willExtendLayerSize(d, 0), c.changed) << c.data;
        EXPECT_EQ(d.finalSize, Vec2i(c.newW, c.newH)) << c.data;
        EXPECT_EQ(d.previousSize, Vec2i(c.w, c.h)) << c.data;
        EXPECT_EQ(d.totalOffset, Vec2(3.0f + c.dx, 4.0f + c.dy)) << c.data;
        EXPECT_EQ(d.stepOffset, Vec2(static_cast<float>(c.dx), static_cast<float>(c.dy))) << c.data;
    }
    // Collapsed and adjustment layers select the frame's values but keep
    // their size.
    scene.writeData("tile.json",
                    "[[1, 2, 100, 100, 300, 100, 0, 0, 0], [5, 6, 100, 100, 300, 100, 1, 90, 1]]");
    for (long type : {RenderLayer::kLayerTypeAdjustment, RenderLayer::kLayerTypeCollapse}) {
        const long before = scene.layer()->layerType();
        scene.layer()->setLayerType(type, true);
        std::unique_ptr<RenderEffect> effect = scene.create(block("\"tile.json\""));
        auto* tile = static_cast<MotionTileEffect*>(effect.get());
        LayerSizeExtendData d;
        resetSize(d, 100, 50);
        // Frame 1 picks the second record, so the centre (5, 6) below proves the selection
        // happened although the call returned false.
        EXPECT_FALSE(effect->willExtendLayerSize(d, 1));
        EXPECT_EQ(d.finalSize, Vec2i(100, 50));
        EXPECT_EQ(tile->current().center, Vec2(5, 6));
        EXPECT_TRUE(tile->current().mirrorEdges);
        // The scene is shared by both passes, so the layer gets its earlier type back before the
        // next one.
        scene.layer()->setLayerType(before, false);
    }
}

TEST_F(MotionTileEffectTest, ThreeTilesAreFfmpegHstacks) {
    constexpr int kW = 64, kH = 32;
    EffectScene scene(kW, kH);
    const std::vector<uint8_t> input = EffectsTest::testPicture(kW, kH);
    scene.setInput(input, kW, kH);
    struct Case {
        const char* data;
        const char* filter;
    };
    // The centre (32, 16) is the middle of the content, so the middle tile lands exactly on it
    // with one copy on each side. With mirroring only the outer copies are flipped. The last case
    // gives the flags as JSON booleans.
    const Case cases[] = {
        {"[32, 16, 100, 100, 300, 100, 0, 0, 0]", "split=3[a][b][c];[a][b][c]hstack=inputs=3"},
        {"[32, 16, 100, 100, 300, 100, 1, 0, 0]",
         "split=3[a][b][c];[a]hflip[l];[c]hflip[r];[l][b][r]hstack=inputs=3"},
        {"[32, 16, 100, 100, 300, 100, true, 0, false]",
         "split=3[a][b][c];[a]hflip[l];[c]hflip[r];[l][b][r]hstack=inputs=3"},
    };
    for (const Case& c : cases) {
        std::unique_ptr<RenderEffect> effect = scene.create(block(c.data));
        // The cases share one layer, so its size record has to go back to the content size before
        // each draw.
        resetSize(scene.layer()->layerSizeExtendData(), kW, kH);
        const std::vector<uint8_t> output = scene.draw(effect.get());
        EXPECT_EQ(EffectScene::destinationSize(effect.get()), Vec2i(3 * kW, kH));
        const std::vector<uint8_t> expected = TestUtil::filterRGBA(input, kW, kH, c.filter);
        EXPECT_LE(TestUtil::maxDifference(output, expected), 1) << c.data;
    }
}

TEST_F(MotionTileEffectTest, PhasesAndMirrorsFollowTheTileWalk) {
    // The phase is degrees / 360, wrapped into 0 to 2: -90 gives -0.25 and so 1.75, and -450 gives
    // -1.25 and so 0.75.
    EXPECT_FLOAT_EQ(MotionTileEffect::offsetPhase(180), 0.5f);
    EXPECT_FLOAT_EQ(MotionTileEffect::offsetPhase(-90), 1.75f);
    EXPECT_FLOAT_EQ(MotionTileEffect::offsetPhase(720), 0.0f);
    EXPECT_FLOAT_EQ(MotionTileEffect::offsetPhase(-450), 0.75f);
    constexpr int kW = 64, kH = 32;
    EffectScene scene(kW, kH);
    const std::vector<uint8_t> input = EffectsTest::testPicture(kW, kH);
    scene.setInput(input, kW, kH);
    struct Case {
        const char* data;
        MotionTileEffect::DataPack pack;
        int outW, outH;
    };
    // Builds by hand what the JSON record should parse to: percentages become factors, so 200
    // turns into 2, while the phase stays in degrees. Each data string below must be kept in step
    // with its pack call.
    auto pack = [](float cx, float cy, float tile, bool mirror, float phase, bool horizontal) {
        MotionTileEffect::DataPack p;
        p.center.set(cx, cy);
        p.tileWidth = p.tileHeight = tile;
        p.outputWidth = p.outputHeight = 2;
        p.mirrorEdges = mirror;
        p.phase = phase;
        p.horizontalPhaseShift = horizontal;
        return p;
    };
    const Case cases[] = {
        {"[20, 10, 100, 100, 200, 200, 0, 180, 0]", pack(20, 10, 1, false, 180, false), 128, 64},
        {"[20, 10, 100, 100, 200, 200, 0, -90, 1]", pack(20, 10, 1, false, -90, true), 128, 64},
        {"[20, 10, 100, 100, 200, 200, 1, -90, 0]", pack(20, 10, 1, true, -90, false), 128, 64},
        {"[20, 10, 100, 100, 200, 200, 1, 180, 1]", pack(20, 10, 1, true, 180, true), 128, 64},
        {"[32.25, 16.25, 50, 50, 200, 200, 1, 45, 1]", pack(32.25f, 16.25f, 0.5f, true, 45, true), 128, 64},
    };
    for (const Case& c : cases) {
        std::unique_ptr<RenderEffect> effect = scene.create(block(c.data));
        resetSize(scene.layer()->layerSizeExtendData(), kW, kH);
        const std::vector<uint8_t> output = scene.draw(effect.get());
        ASSERT_EQ(EffectScene::destinationSize(effect.get()), Vec2i(c.outW, c.outH));
        EXPECT_LE(TestUtil::maxDifference(output, cpuTile(input, kW, kH, c.outW, c.outH, c.pack)), 2)
            << c.data;
        std::unique_ptr<RenderEffect> copy(RenderEffectManager::cloneEffect(effect.get(), scene.layer()));
        ASSERT_NE(dynamic_cast<MotionTileEffect*>(copy.get()), nullptr);
        // Drawing the original used the same layer record, so it is reset to let the clone start
        // from the same size.
        resetSize(scene.layer()->layerSizeExtendData(), kW, kH);
        EXPECT_EQ(scene.draw(copy.get()), output) << c.data;
    }
}

TEST_F(MotionTileEffectTest, BadRecordsAndOutOfRangeSizes) {
    constexpr int kW = 64, kH = 32;
    EffectScene scene(kW, kH);
    const std::vector<uint8_t> input = EffectsTest::testPicture(kW, kH);
    scene.setInput(input, kW, kH);
    // Without records the input passes through at its size.
    for (const char* text : {"{\"name\": \"ADBE Tile\"}", "{\"name\": \"ADBE Tile\", \"data\": [1, 2, 3]}"}) {
        std::unique_ptr<RenderEffect> effect = scene.create(text);
        resetSize(scene.layer()->layerSizeExtendData(), kW, kH);
        EXPECT_EQ(scene.draw(effect.get()), input) << text;
        // The output is the input texture itself, not a copy with equal pixels.
        EXPECT_EQ(effect->getOutputTexture().id, scene.input().id);
        EXPECT_EQ(scene.layer()->layerSizeExtendData().finalSize, Vec2i(kW, kH));
    }
    // Only the first and last entries are usable: the second has eight numbers instead of nine and
    // the third is no array. Both are dropped with a single warning, so the last entry becomes
    // frames[1]. Its 2.5 counts as true.
    scene.writeData("tile.json",
                    "[[0, 0, 100, 100, 100, 100, 0, 0, 0], [1, 2, 3, 4, 5, 6, 7, 8], 4, "
                    "[0, 0, 100, 100, 200, 100, 2.5, 0, true]]");
    std::vector<std::string> warnings = EffectsTest::warningsOf([&] {
        std::unique_ptr<RenderEffect> effect = scene.create(block("\"tile.json\""));
        const auto& frames = static_cast<MotionTileEffect*>(effect.get())->frames();
        // A failure here leaves only the lambda, which is enough to guard the access to frames[1].
        ASSERT_EQ(frames.size(), 2u);
        EXPECT_TRUE(frames[1].mirrorEdges);
        EXPECT_TRUE(frames[1].horizontalPhaseShift);
        EXPECT_TRUE(effect->hasAnimation());
    });
    EXPECT_EQ(warnings.size(), 1u);
    warnings = EffectsTest::warningsOf([&] {
        std::unique_ptr<RenderEffect> effect = scene.create(block("[0, 0, 0, 0.5, 100, 100, 0, 0, 0]"));
        const auto& frames = static_cast<MotionTileEffect*>(effect.get())->frames();
        ASSERT_EQ(frames.size(), 1u);
        // Tile sizes have a floor of 1 %, so both 0 and 0.5 % end up as 0.01, again with one
        // warning for the record. The size is a divisor in the tile walk, so it can't be 0.
        EXPECT_FLOAT_EQ(frames[0].tileWidth, 0.01f);
        EXPECT_FLOAT_EQ(frames[0].tileHeight, 0.01f);
    });
    EXPECT_EQ(warnings.size(), 1u);
    GLint largest = 0;
    // The upper size limit depends on the driver, so the expected width is read at run time.
    Driver::GL()->glGetIntegerv(GL_MAX_TEXTURE_SIZE, &largest);
    ASSERT_GT(largest, 0);
    struct Case {
        const char* data;
        Vec2i size;
    };
    // Output sizes are held between 1 and the texture limit on each axis: 0 % of 100 becomes 1,
    // 0.5 % of 50 is 0.25 and also becomes 1, and 1e9 % of 100 is cut to the limit.
    for (const Case& c : {Case{"[0, 0, 100, 100, 0, 100, 0, 0, 0]", Vec2i(1, 50)},
                          Case{"[0, 0, 100, 100, 1e9, 0.5, 0, 0, 0]", Vec2i(largest, 1)}}) {
        std::unique_ptr<RenderEffect> effect = scene.create(block(c.data));
        LayerSizeExtendData d;
        resetSize(d, 100, 50);
        EXPECT_TRUE(effect->willExtendLayerSize(d, 0));
        EXPECT_EQ(d.finalSize, c.size) << c.data;
    }
}
