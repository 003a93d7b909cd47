/*
 * Checks an effect that recolours its input through a table stored as tiles in another layer's
 * texture. One colour function fills both a tile image and a Hald CLUT with the same entries.
 * ffmpeg's haldclut gives the expected picture from the CLUT, and a CPU copy of the sampling is
 * held against that picture before it serves as reference for partial intensity and for the
 * smaller table. Each test sets the scene's input and adds its table layers before it creates
 * effects on them, because an index in the effect's data is resolved among the scene's layers. The
 * rest covers fallbacks, defaults, intensity lists, clones and requests for source times.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>

#include "Effects/Common/ColorTestUtil.h"
#include "Composition/RenderAVLayer.h"
#include "Composition/RenderEffectManager.h"
#include "Effects/Color/LookUpImageEffect.h"
#include "Effects/Common/EffectsTestUtil.h"
#include "GL/Driver.h"
#include "GL/GLBase.h"
#include "Media/AVSource.h"
#include "support/EffectScene.h"
#include "support/GLTestFixture.h"
#include "support/ImageUtil.h"
#include "support/TestUtil.h"

using namespace Orvanta::Core;
using ColorTest::Rgb;
using TestUtil::EffectScene;

namespace {

class LookUpImageEffectTest : public TestUtil::GLTestFixture {};

using TableFunction = std::function<Rgb(const Rgb&)>;

// Each output channel depends on more than one input channel, so a table read with its axes
// swapped gives visibly wrong colours. Blue can pass 1: (1, 1, 0) gives 1.2, which byteOf cuts to
// 255.
Rgb curved(const Rgb& c) {
    return {0.8 * c[0] * c[0] + 0.2 * c[2], 0.9 * std::sqrt(c[1]) + 0.1 * c[0],
            1 - 0.7 * c[2] + 0.2 * c[0] * c[1]};
}

// Clamps before scaling, because a value such as 1.2 would become 306 and wrap in the cast. Halves
// round away from zero: 0.5 is 127.5 and becomes 128.
uint8_t byteOf(double v) {
    return static_cast<uint8_t>(std::lround(std::min(1.0, std::max(0.0, v)) * 255));
}

// The table in tiles (tiles x tiles of levels x levels), top row first: tile
// b at row b / tiles, column b % tiles; red across, green down a tile.
std::vector<uint8_t> tileImage(int levels, int tiles, const TableFunction& f) {
    // The image is square: 64 levels in 8 x 8 tiles make 512 pixels a side, 16 levels in 4 x 4
    // make 64. tiles * tiles must be at least levels, or the last tiles would be written past the
    // end, and levels must exceed 1 for the divisions below.
    const int size = levels * tiles;
    std::vector<uint8_t> image(static_cast<size_t>(size) * size * 4);
    for (int b = 0; b < levels; ++b) {
        for (int g = 0; g < levels; ++g) {
            for (int r = 0; r < levels; ++r) {
                const Rgb out = f({r / double(levels - 1), g / double(levels - 1), b / double(levels - 1)});
                // With 64 levels and 8 tiles, b = 10 lies in tile row 1, column 2, so its entries
                // start at x = 128, y = 64.
                const int x = (b % tiles) * levels + r;
                const int y = (b / tiles) * levels + g;
                uint8_t* p = &image[(static_cast<size_t>(y) * size + x) * 4];
                p[0] = byteOf(out[0]);
                p[1] = byteOf(out[1]);
                p[2] = byteOf(out[2]);
                p[3] = 255;
            }
        }
    }
    return image;
}

// The same entries as a Hald CLUT of level 8: entry r + 64 g + 4096 b in
// rows of 512.
std::vector<uint8_t> haldImage(const TableFunction& f) {
    // 512 * 512 is 262144, exactly 64 * 64 * 64, so the entries fill the image with no padding.
    std::vector<uint8_t> image(512 * 512 * 4);
    for (int i = 0; i < 64 * 64 * 64; ++i) {
        // The divisions inside the brackets are integer ones: i = 4161 is 4096 + 64 + 1 and gives
        // step 1 on all three axes.
        const Rgb out = f({(i % 64) / 63.0, (i / 64 % 64) / 63.0, (i / 4096) / 63.0});
        image[i * 4] = byteOf(out[0]);
        image[i * 4 + 1] = byteOf(out[1]);
        image[i * 4 + 2] = byteOf(out[2]);
        image[i * 4 + 3] = 255;
    }
    return image;
}

// Runs ffmpeg on two raw files and returns the RGBA bytes it writes to its standard output. The
// EXPECT checks don't stop the function, so after a failure the result may be short or empty;
// sameRgb then reports the size mismatch as a difference.
std::vector<uint8_t> ffmpegHaldClut(const std::vector<uint8_t>& input, int width, int height,
                                    const std::vector<uint8_t>& hald) {
    TestUtil::TempDir dir("orvanta-hald");
    EXPECT_TRUE(TestUtil::writeFile(dir.file("in.rgba"), std::string(input.begin(), input.end())));
    EXPECT_TRUE(TestUtil::writeFile(dir.file("hald.rgba"), std::string(hald.begin(), hald.end())));
    // Raw video has no header, so pixel format and size are given for each input. Trilinear is
    // asked for by name because haldclut otherwise interpolates tetrahedrally, which blends the
    // entries differently from the bilinear tiles mixed by blue in cpuLookUp.
    TestUtil::ChildResult r = TestUtil::runCommand({"ffmpeg",
                                                    "-nostdin",
                                                    "-v",
                                                    "error",
                                                    "-f",
                                                    "rawvideo",
                                                    "-pix_fmt",
                                                    "rgba",
                                                    "-s",
                                                    std::to_string(width) + "x" + std::to_string(height),
                                                    "-i",
                                                    dir.file("in.rgba"),
                                                    "-f",
                                                    "rawvideo",
                                                    "-pix_fmt",
                                                    "rgba",
                                                    "-s",
                                                    "512x512",
                                                    "-i",
                                                    dir.file("hald.rgba"),
                                                    "-filter_complex",
                                                    "[0:v][1:v]haldclut=interp=trilinear",
                                                    "-frames:v",
                                                    "1",
                                                    "-f",
                                                    "rawvideo",
                                                    "-pix_fmt",
                                                    "rgba",
                                                    "-"},
                                                   60);
    EXPECT_TRUE(r.exited && r.exitCode == 0) << r.err;
    return std::vector<uint8_t>(r.out.begin(), r.out.end());
}

// The effect's sampling on the CPU: red and green bilinear inside the two
// tiles blue picks, mixed by the fraction of blue, then by intensity.
std::vector<uint8_t> cpuLookUp(const std::vector<uint8_t>& input, const std::vector<uint8_t>& table,
                               int levels, int tiles, double intensity) {
    const int size = levels * tiles;
    auto texel = [&](int x, int y, int c) {
        return table[(static_cast<size_t>(y) * size + x) * 4 + c] / 255.0;
    };
    return ColorTest::mapColors(input, [&](const Rgb& c) {
        // Blue in steps of the table: 0.5 with 16 levels is 7.5, which picks tiles 7 and 8 and
        // later mixes them half and half.
        const double blue = c[2] * (levels - 1);
        Rgb tileColor[2];
        // When blue falls exactly on a level, floor and ceil pick the same tile and the fraction
        // is 0. At blue = 1 both are levels - 1, so no tile past the last is read.
        const int picks[2] = {static_cast<int>(std::floor(blue)), static_cast<int>(std::ceil(blue))};
        for (int t = 0; t < 2; ++t) {
            const double fx = c[0] * (levels - 1);
            const double fy = c[1] * (levels - 1);
            const int x0 = static_cast<int>(std::floor(fx));
            const int y0 = static_cast<int>(std::floor(fy));
            // The neighbour stays inside the tile. At red = 1 with 64 levels x0 is 63, and x0 + 1
            // would read the first column of the next tile, which belongs to another blue.
            const int x1 = std::min(x0 + 1, levels - 1);
            const int y1 = std::min(y0 + 1, levels - 1);
            // The corner of the picked tile: tile 7 of a 4 x 4 table with 16 levels is column 3,
            // row 1, so it starts at (48, 16).
            const int ox = (picks[t] % tiles) * levels;
            const int oy = (picks[t] / tiles) * levels;
            for (int k = 0; k < 3; ++k) {
                const double top =
                    texel(ox + x0, oy + y0, k) * (1 - (fx - x0)) + texel(ox + x1, oy + y0, k) * (fx - x0);
                const double bottom =
                    texel(ox + x0, oy + y1, k) * (1 - (fx - x0)) + texel(ox + x1, oy + y1, k) * (fx - x0);
                tileColor[t][k] = top * (1 - (fy - y0)) + bottom * (fy - y0);
            }
        }
        const double f = blue - std::floor(blue);
        Rgb out;
        for (int k = 0; k < 3; ++k) {
            const double n = tileColor[0][k] * (1 - f) + tileColor[1][k] * f;
            // Intensity moves from the input colour towards the looked-up one: 0 keeps the input,
            // 1 takes the table's colour whole.
            out[k] = c[k] + (n - c[k]) * intensity;
        }
        return out;
    });
}

// Compares red, green and blue and skips every fourth byte, the alpha. The bytes are promoted to
// int before the subtraction, so a negative difference doesn't wrap.
bool sameRgb(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, int tolerance) {
    if (a.size() != b.size()) {
        return false;
    }
    for (size_t i = 0; i < a.size(); ++i) {
        if (i % 4 != 3 && std::abs(a[i] - b[i]) > tolerance) {
            return false;
        }
    }
    return true;
}

// A layer of the scene's composition showing a texture made from RGBA bytes.
class TableLayer {
public:
    // rgba holds size * size * 4 bytes, top row first. The same picture is uploaded either as it
    // is with the flip flag set, or with its rows turned over and the flag clear, so both forms
    // must look the same to the effect.
    TableLayer(EffectScene& scene, const std::vector<uint8_t>& rgba, int size, bool topRowFirst,
               const std::string& key = "table") {
        std::vector<uint8_t> bytes = topRowFirst ? rgba : TestUtil::flipRows(rgba, size, size, 4);
        mTexture.id = CreateTexture(size, size, true, bytes.data());
        mTexture.flip = topRowFirst;
        layer = new RenderAVLayer(scene.manager());
        scene.manager()->addLayer(layer, false, GroupLayers);
        layer->setAVSource(new AVSource(key, scene.manager(), mTexture, kColorFormatRGBA, size, size));
    }
    // Frees the texture but not the layer, so the layer must not be drawn once this object is
    // gone. The tests declare it after the scene, so it is destroyed first.
    ~TableLayer() {
        GLuint name = mTexture.id;
        Driver::GL()->glDeleteTextures(1, &name);
    }
    RenderAVLayer* layer = nullptr;

private:
    GLTexture mTexture;
};

// The data goes into the JSON unchanged, so callers pass any JSON value, valid for the effect or
// not, and quote strings themselves.
std::string block(const std::string& data) {
    return "{\"name\": \"DN_Look_Up_Image\", \"data\": " + data + "}";
}

// Records the source-time requests it gets.
class RecordingLayer : public RenderAVLayer {
public:
    using RenderAVLayer::RenderAVLayer;
    // Counts the call without passing it on to the base class, so the times map stays untouched.
    void generateSourceTime(const TimeUnit&, std::map<std::string, std::vector<double>>&) override {
        ++calls;
    }
    int calls = 0;
};

}  // namespace

// Type 1 reads a table of 64 levels in 8 x 8 tiles. Both row orders of the texture must give the
// picture haldclut makes from the same entries.
TEST_F(LookUpImageEffectTest, EightByEightTilesMatchFfmpegHaldClut) {
    EffectScene scene(ColorTest::kWidth, ColorTest::kHeight);
    const std::vector<uint8_t> input = ColorTest::chart();
    scene.setInput(input, ColorTest::kWidth, ColorTest::kHeight);
    const std::vector<uint8_t> tiles = tileImage(64, 8, curved);
    const std::vector<uint8_t> expected =
        ffmpegHaldClut(input, ColorTest::kWidth, ColorTest::kHeight, haldImage(curved));
    // The formula on the CPU agrees with haldclut too.
    EXPECT_TRUE(sameRgb(cpuLookUp(input, tiles, 64, 8, 1), expected, 1));
    for (bool topRowFirst : {true, false}) {
        TableLayer table(scene, tiles, 512, topRowFirst, topRowFirst ? "table" : "table-flipped");
        // Index 0 is the layer added last, here the table, as the getLayer check confirms.
        std::unique_ptr<RenderEffect> effect =
            scene.create(block("{\"layer\": 0, \"type\": 1, \"intensity\": 100}"));
        auto* lut = dynamic_cast<LookUpImageEffect*>(effect.get());
        ASSERT_NE(lut, nullptr);
        EXPECT_EQ(lut->getLayer(), table.layer);
        const std::vector<uint8_t> output = scene.draw(effect.get());
        EXPECT_TRUE(sameRgb(output, expected, 2)) << TestUtil::maxDifference(output, expected);
        // Alpha comes from the input and not from the table, whose alpha is 255 throughout.
        EXPECT_TRUE(ColorTest::sameAlpha(output, input));
        // Half intensity goes half the way.
        std::unique_ptr<RenderEffect> half = scene.create(block("{\"layer\": 0, \"intensity\": 50}"));
        EXPECT_LE(TestUtil::maxDifference(scene.draw(half.get()), cpuLookUp(input, tiles, 64, 8, 0.5)), 2);
        // The layer leaves the manager before it is deleted, so the manager keeps no pointer to
        // freed memory and the second pass adds its table to the same set of layers.
        scene.manager()->removeLayer(table.layer);
        delete table.layer;
    }
}

TEST_F(LookUpImageEffectTest, IdentityFourByFourIntensityAndLayerChoice) {
    EffectScene scene(ColorTest::kWidth, ColorTest::kHeight);
    const std::vector<uint8_t> input = ColorTest::chart();
    scene.setInput(input, ColorTest::kWidth, ColorTest::kHeight);
    // With 16 levels the identity entries are multiples of 17 (255 / 15), so they are exact in
    // bytes and interpolation between them gives the input back to within rounding.
    TableLayer table(scene, tileImage(16, 4, [](const Rgb& c) { return c; }), 64, true);
    const std::vector<uint8_t> curvedTiles = tileImage(16, 4, curved);
    TableLayer other(scene, curvedTiles, 64, true, "other");
    // Layers: the effect's, the identity table, the curved table (last).
    const std::string id = table.layer->layerID();
    // The same layer is named once by its id, as a JSON string, and once by its index. Indices
    // count back from the layer added last, so the identity table is 1 and the curved one 0.
    for (const std::string& choice : {"\"" + id + "\"", std::string("1")}) {
        std::unique_ptr<RenderEffect> effect =
            scene.create(block("{\"layer\": " + choice + ", \"type\": 2}"));
        EXPECT_EQ(static_cast<LookUpImageEffect*>(effect.get())->getLayer(), table.layer);
        const std::vector<uint8_t> output = scene.draw(effect.get());
        EXPECT_LE(TestUtil::maxDifference(output, input), 1) << choice;
    }
    for (int intensity : {0, 50, 100}) {
        std::unique_ptr<RenderEffect> effect = scene.create(
            block("{\"layer\": 0, \"type\": 2, \"intensity\": " + std::to_string(intensity) + "}"));
        const std::vector<uint8_t> output = scene.draw(effect.get());
        EXPECT_LE(TestUtil::maxDifference(output, cpuLookUp(input, curvedTiles, 16, 4, intensity / 100.0)), 2)
            << intensity;
        // At intensity 0 the curved table is still bound but must leave no trace in the picture.
        if (intensity == 0) {
            EXPECT_LE(TestUtil::maxDifference(output, input), 1);
        }
    }
    // No table (index = count, an unknown id, no key) or another type:
    // the input texture itself is the output.
    for (const char* data : {"{\"layer\": 3}", "{\"layer\": -1}", "{\"layer\": \"nobody\"}", "{}",
                             "{\"layer\": 0, \"type\": 3}", "{\"layer\": 0, \"type\": 0}", "5"}) {
        // The scene has three layers, so 3 is the first index past the end, and -1 is also what a
        // missing key leaves.
        std::unique_ptr<RenderEffect> effect = scene.create(block(data));
        effect->draw(scene.input(), scene.time(0));
        EXPECT_EQ(effect->getOutputTexture().id, scene.input().id) << data;
    }
    std::unique_ptr<RenderEffect> defaults = scene.create(block("{}"));
    auto* lut = static_cast<LookUpImageEffect*>(defaults.get());
    EXPECT_EQ(lut->layerIndex(), -1);
    EXPECT_EQ(lut->type(), 1);
    EXPECT_FLOAT_EQ(lut->intensity(), 100);
    EXPECT_EQ(lut->getLayer(), nullptr);
    // Texture 0 draws nothing into the cleared destination.
    std::unique_ptr<RenderEffect> effect = scene.create(block("{\"layer\": 0, \"type\": 2}"));
    effect->draw(GLTexture(), scene.time(0));
    EXPECT_EQ(scene.readOutput(effect.get()),
              std::vector<uint8_t>(ColorTest::kWidth * ColorTest::kHeight * 4, 0));
    EXPECT_EQ(EffectsTest::warningsOf([&] { scene.create(block("5")); }).size(), 1u);
    // Two keys of the wrong kind still give one warning for the block, not one each.
    EXPECT_EQ(
        EffectsTest::warningsOf([&] { scene.create(block("{\"layer\": [1], \"type\": \"x\"}")); }).size(),
        1u);
    // Leaving out type and intensity is no error: the defaults apply without a warning.
    EXPECT_TRUE(EffectsTest::warningsOf([&] { scene.create(block("{\"layer\": 0}")); }).empty());
}

TEST_F(LookUpImageEffectTest, IntensityRecordsAnimationClonesAndSourceTimes) {
    EffectScene scene(ColorTest::kWidth, ColorTest::kHeight);
    const std::vector<uint8_t> input = ColorTest::chart();
    scene.setInput(input, ColorTest::kWidth, ColorTest::kHeight);
    const std::vector<uint8_t> tiles = tileImage(16, 4, curved);
    TableLayer table(scene, tiles, 64, true);
    // The entry that isn't a number is dropped and the later ones move up, so the list becomes 0,
    // 50, 100 and frame 1 uses 50, not 100.
    scene.writeData("intensity.json", "[0, \"x\", 50, 100]");
    std::unique_ptr<RenderEffect> effect =
        scene.create(block("{\"layer\": 0, \"type\": 2, \"intensity\": \"intensity.json\"}"));
    auto* lut = static_cast<LookUpImageEffect*>(effect.get());
    EXPECT_EQ(lut->intensityFrames(), (std::vector<float>{0, 50, 100}));
    EXPECT_TRUE(effect->hasAnimation());
    for (long frame : {0L, 1L, 2L, 7L}) {
        // The list is read by frame and holds its last value: frame 7 is past the three entries
        // and still uses 100.
        const double intensity = frame == 0 ? 0 : frame == 1 ? 0.5 : 1;
        EXPECT_LE(TestUtil::maxDifference(scene.draw(effect.get(), frame),
                                          cpuLookUp(input, tiles, 16, 4, intensity)),
                  2)
            << frame;
    }
    std::unique_ptr<RenderEffect> copy(RenderEffectManager::cloneEffect(effect.get(), scene.layer()));
    ASSERT_NE(dynamic_cast<LookUpImageEffect*>(copy.get()), nullptr);
    // The frames are drawn out of order, so the copy must work out its intensity from the frame
    // asked for and not from the one drawn before.
    for (long frame : {1L, 0L, 3L}) {
        EXPECT_EQ(scene.draw(copy.get(), frame), scene.draw(effect.get(), frame)) << frame;
    }
    std::unique_ptr<RenderEffect> still =
        scene.create(block("{\"layer\": 0, \"type\": 2, \"intensity\": 70}"));
    // With a fixed intensity the effect is animated just when its table layer is.
    EXPECT_EQ(still->hasAnimation(), table.layer->hasAnimation());
    EXPECT_EQ(EffectsTest::warningsOf([&] {
                  scene.create(block("{\"layer\": 0, \"type\": 2, \"intensity\": \"intensity.json\"}"));
              }).size(),
              1u);

    // The table layer is asked for its source times while it shows, and
    // not when it is the effect's own layer.
    auto* recording = new RecordingLayer(scene.manager());
    scene.manager()->addLayer(recording, false, GroupLayers);
    recording->setLayerInPoint(scene.time(0));
    recording->setLayerDuration(scene.time(10));
    std::map<std::string, std::vector<double>> times;
    std::unique_ptr<RenderEffect> asking = scene.create(block("{\"layer\": 0}"));
    asking->generateSourceTime(scene.time(2), times);
    EXPECT_EQ(recording->calls, 1);
    asking->generateSourceTime(scene.time(20), times);
    EXPECT_EQ(recording->calls, 1);
    // This effect belongs to the recording layer, so index 0 now means its own layer, and the
    // count must stay at 1 although time(2) is inside the layer's span.
    LookUpImageEffect own(recording);
    scene.load(&own, block("{\"layer\": 0}"));
    own.generateSourceTime(scene.time(2), times);
    EXPECT_EQ(recording->calls, 1);
}
