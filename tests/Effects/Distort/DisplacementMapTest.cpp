/*
 * Draws the displacement effect through GL and checks the pixels against a CPU model, a known
 * picture or an earlier draw. Effects are built from JSON parameter strings by an EffectScene. For
 * the layer mode the scene's layer becomes its own map, so its uniform alpha predicts the whole
 * shift. The pattern mode is drawn as the bare map, which lets seeds and fallbacks be compared
 * directly. The last test counts GL objects while the mode changes over time, then compares a
 * clone with the effect it came from.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <memory>

#include "Composition/RenderEffectManager.h"
#include "Effects/Common/StylizeTestUtil.h"
#include "Effects/Distort/DisplacementMap.h"
#include "support/EffectScene.h"
#include "support/GLObjectCounter.h"
#include "support/GLTestFixture.h"
#include "support/ImageUtil.h"

using namespace Orvanta::Core;
using namespace StylizeTest;
using TestUtil::EffectScene;
using TestUtil::FloatImage;

namespace {

class DisplacementMapTest : public TestUtil::GLTestFixture {};

constexpr int kW = 64;
constexpr int kH = 48;
constexpr uint8_t kMapAlpha = 191;

// Colour across and down; alpha 0.75 everywhere (the map).
std::vector<uint8_t> picture() {
    // No channel wraps at this size: red ends at 20 + 63 * 3 = 209, green at 30 + 47 * 4 = 218,
    // and blue falls no lower than 220 - 126 - 47 = 47. A larger kW or kH could overflow the casts
    // and put jumps into the ramps.
    std::vector<uint8_t> pixels;
    for (int y = 0; y < kH; ++y) {
        for (int x = 0; x < kW; ++x) {
            pixels.push_back(static_cast<uint8_t>(20 + x * 3));
            pixels.push_back(static_cast<uint8_t>(30 + y * 4));
            pixels.push_back(static_cast<uint8_t>(220 - x * 2 - y));
            pixels.push_back(kMapAlpha);
        }
    }
    return pixels;
}

// The layer is an adjustment layer, shown for 40 s, so it is its own map.
std::vector<std::string> layerMode(EffectScene& scene, std::vector<std::string> extra) {
    scene.layer()->setLayerType(RenderLayer::kLayerTypeAdjustment, true);
    scene.layer()->setLayerDuration(TimeUnit(1000L, 25));
    // Slots 0 and 1 must stay the map mode and the map layer id, because tests overwrite params[0]
    // and params[1] by position. The extras are appended, which keeps those positions fixed.
    std::vector<std::string> params = {number(2, 2),    text(16, scene.layer()->layerID()),
                                       number(17, 5),   number(24, 0),
                                       number(29, 100), number(30, 100)};
    params.insert(params.end(), extra.begin(), extra.end());
    return params;
}

double edgeCoordinate(double c, int edge) {
    switch (edge) {
        case 2:
            return c - std::floor(c);
        case 3: {
            const double f = c - std::floor(c);
            // The remainder of a negative odd number is -1 in C++, so this compares with 0 rather
            // than with 1.
            return static_cast<long>(std::floor(c)) % 2 != 0 ? 1 - f : f;
        }
        default:
            return c;
    }
}

// The input read shifted right by t * 10 % of the width per channel (red,
// green and alpha, blue), with the edge treatment.
std::vector<uint8_t> cpuShift(const std::vector<uint8_t>& input, const double t[3], int edge) {
    // With t = 191 / 255 the shift is 0.0749 of the width, about 4.8 pixels, so output columns 0
    // to 4 read from beyond the left border and show the edge treatment. Rows are not shifted.
    const FloatImage source = FloatImage::fromBytes(input, kW, kH);
    FloatImage out(kW, kH);
    for (int y = 0; y < kH; ++y) {
        const double v = (y + 0.5) / kH;
        for (int x = 0; x < kW; ++x) {
            const double u = (x + 0.5) / kW;
            for (int c = 0; c < 4; ++c) {
                const double shift = 0.1 * t[c == 0 ? 0 : (c == 2 ? 2 : 1)];
                const double cu = u - shift;
                const double value = source.bilinear(edgeCoordinate(cu, edge), v)[static_cast<size_t>(c)];
                const bool outside = cu < 0 || cu >= 1;
                // Edge type 1 clears alpha only; the colour channels keep what the sampler
                // returned. Alpha shares green's shift, so the cut follows t[1].
                out.at(x, y, c) = c == 3 && edge == 1 && outside ? 0 : value;
            }
        }
    }
    return out.toBytes();
}

// Pearson correlation of the red channels alone, which is enough for grey pictures. Both inputs
// need the same size, and neither may be flat, since a variance of 0 makes the divisor 0.
double correlation(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    double sa = 0, sb = 0, saa = 0, sbb = 0, sab = 0;
    const double n = static_cast<double>(a.size() / 4);
    for (size_t i = 0; i < a.size(); i += 4) {
        sa += a[i];
        sb += b[i];
        saa += a[i] * a[i];
        sbb += b[i] * b[i];
        sab += a[i] * b[i];
    }
    const double cov = sab / n - sa / n * sb / n;
    return cov / std::sqrt((saa / n - sa / n * sa / n) * (sbb / n - sb / n * sb / n));
}

}  // namespace

TEST_F(DisplacementMapTest, LayerMapShiftsByTheOffsetWithEachEdgeType) {
    EffectScene scene(kW, kH);
    const std::vector<uint8_t> input = picture();
    scene.setInput(input, kW, kH);
    const double a = kMapAlpha / 255.0;
    const double same[3] = {a, a, a};
    for (int edge : {1, 2, 3, 4, 0, 9}) {
        std::unique_ptr<RenderEffect> effect =
            scene.create(block("DN_Displacement_Map", layerMode(scene, {number(25, 10), number(33, edge)})));
        auto* map = dynamic_cast<DisplacementMap*>(effect.get());
        ASSERT_NE(map, nullptr);
        const std::vector<uint8_t> output = scene.draw(effect.get());
        EXPECT_EQ(map->mapMode(), DisplacementMap::kLayer);
        // Edge types outside 1 to 4 are transparent.
        const int used = edge >= 1 && edge <= 4 ? edge : 1;
        // The accessor counts from 0 and the parameter from 1: parameter 4 reads back as 3, while
        // 0 and 9 both read back as 0.
        EXPECT_EQ(map->edgeType(), used - 1);
        EXPECT_LE(TestUtil::maxDifference(output, cpuShift(input, same, used)), 2) << edge;
    }
    // Colour fringes: red and blue move by 0.01 less and more.
    std::unique_ptr<RenderEffect> fringes = scene.create(
        block("DN_Displacement_Map", layerMode(scene, {number(25, 10), number(33, 4), number(34, 10)})));
    // The split is in map units, before the 10 % offset scales it: red moves by 0.0739 of the
    // width and blue by 0.0759.
    const double split[3] = {a - 0.01, a, a + 0.01};
    EXPECT_LE(TestUtil::maxDifference(scene.draw(fringes.get()), cpuShift(input, split, 4)), 2);
    // Show map: the grey map at alpha 1.
    std::unique_ptr<RenderEffect> shown =
        scene.create(block("DN_Displacement_Map", layerMode(scene, {number(25, 10), number(21, 1)})));
    // The picture's colours vary, yet the expected map is a flat 191, so the map value is the
    // layer's alpha.
    EXPECT_LE(TestUtil::maxDifference(scene.draw(shown.get()),
                                      TestUtil::solidPixels(kW, kH, {kMapAlpha, kMapAlpha, kMapAlpha, 255})),
              1);
    // A layer id that names no layer maps 0 everywhere: no displacement.
    std::vector<std::string> params = layerMode(scene, {number(25, 10)});
    params[1] = text(16, "no-such-layer");
    std::unique_ptr<RenderEffect> missing = scene.create(block("DN_Displacement_Map", params));
    EXPECT_LE(TestUtil::maxDifference(scene.draw(missing.get()), input), 1);
    std::map<std::string, std::vector<double>> times;
    missing->generateSourceTime(scene.time(0), times);
    fringes->generateSourceTime(scene.time(0), times);
    EXPECT_TRUE(times.empty());
}

TEST_F(DisplacementMapTest, PatternsFollowTheirSeeds) {
    EffectScene scene(kW, kW);
    scene.setInput(TestUtil::solidPixels(kW, kW, {100, 100, 100, 255}), kW, kW);
    // Parameter 21 draws the map in place of the displaced picture, so the returned pixels are the
    // pattern itself.
    auto pattern = [&](int patternSeed, int colourSeed) {
        std::unique_ptr<RenderEffect> effect = scene.create(
            block("DN_Displacement_Map",
                  {number(2, 1), number(4, 4), number(5, 4), number(9, 30), number(10, 100), number(11, 100),
                   number(12, patternSeed), number(13, colourSeed), number(21, 1)}));
        // A fatal ASSERT returns without a value and so can't be used in a lambda that returns
        // pixels.
        EXPECT_NE(effect, nullptr);
        return scene.draw(effect.get());
    };
    const std::vector<uint8_t> first = pattern(1234, 77);
    EXPECT_EQ(pattern(1234, 77), first);
    const std::vector<uint8_t> other = pattern(98765, 4321);
    EXPECT_LT(correlation(first, other), 0.5);
    // The map is grey, opaque and not flat.
    int lowest = 255, highest = 0;
    for (size_t i = 0; i < first.size(); i += 4) {
        ASSERT_EQ(first[i], first[i + 1]);
        ASSERT_EQ(first[i + 3], 255);
        lowest = std::min<int>(lowest, first[i]);
        highest = std::max<int>(highest, first[i]);
    }
    EXPECT_GT(highest - lowest, 60);
    // Unknown modes are the pattern.
    std::unique_ptr<RenderEffect> unknown = scene.create(block(
        "DN_Displacement_Map", {number(2, 7), number(4, 4), number(5, 4), number(9, 30), number(10, 100),
                                number(11, 100), number(12, 1234), number(13, 77), number(21, 1)}));
    // Only the mode differs from the first pattern, so the bytes must match exactly.
    EXPECT_EQ(scene.draw(unknown.get()), first);
}

TEST_F(DisplacementMapTest, OneBuildPerMapMode) {
    EffectScene scene(kW, kH);
    scene.setInput(picture(), kW, kH);
    std::vector<std::string> params = layerMode(scene, {number(25, 10)});
    // Frames 0 to 2 use the pattern and frame 3 the layer map; later frames are expected to hold
    // the last value.
    params[0] = "{\"param_index\": 2, \"type\": 5, \"frames\": 4, \"value\": [1, 1, 1, 2]}";
    std::unique_ptr<RenderEffect> effect = scene.create(block("DN_Displacement_Map", params));
    ASSERT_NE(effect, nullptr);
    // This draw builds the pattern program before the counter exists, so the next three frames
    // must add nothing.
    effect->draw(scene.input(), scene.time(0));
    TestUtil::GLObjectCounter counter;
    for (long frame = 0; frame < 3; ++frame) {
        effect->draw(scene.input(), scene.time(frame));
    }
    EXPECT_EQ(counter.count(), 0);
    for (long frame = 3; frame < 10; ++frame) {
        effect->draw(scene.input(), scene.time(frame));
    }
    // One program of two stages for the layer mode.
    EXPECT_EQ(counter.count(), 3);
    EXPECT_EQ(static_cast<DisplacementMap*>(effect.get())->builtMode(), DisplacementMap::kLayer);

    std::unique_ptr<RenderEffect> copy(RenderEffectManager::cloneEffect(effect.get(), scene.layer()));
    ASSERT_NE(dynamic_cast<DisplacementMap*>(copy.get()), nullptr);
    EXPECT_EQ(copy->matchName(), "DN_Displacement_Map");
    // Frame 1 is in pattern mode and frame 5 in layer mode, so the clone is compared in both, and
    // the original must switch back from the layer mode.
    for (long frame : {1L, 5L}) {
        EXPECT_EQ(scene.draw(copy.get(), frame), scene.draw(effect.get(), frame)) << frame;
    }
}
