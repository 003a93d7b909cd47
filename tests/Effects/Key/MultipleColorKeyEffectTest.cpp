/*
 * Checks a chroma key effect that holds up to three key colours, from how its setters limit their
 * values to the picture it draws. The effect is constructed directly on the scene's layer, since
 * the registry neither creates nor clones it. For the picture tests its stored settings are handed
 * to a CPU reference, which keys the same input, and the two results are compared byte by byte.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Composition/RenderEffectManager.h"
#include "Effects/Key/KeyChroma.h"
#include "Effects/Key/MultipleColorKeyEffect.h"
#include "GL/GLFrameBufferManager.h"
#include "Effects/Common/KeyReference.h"
#include "support/EffectScene.h"
#include "support/GLTestFixture.h"

using namespace Orvanta::Core;
using TestUtil::EffectScene;

namespace {

class MultipleColorKeyEffectTest : public TestUtil::GLTestFixture {};

constexpr int kSize = 64;

// The values are read back from the effect, after its setters have limited them, so call this once
// the effect is configured. The settings count in thousandths: a similarity of 150 reaches the
// reference as 0.15.
KeyTest::KeyValues valuesOf(const MultipleColorKeyEffect& effect) {
    KeyTest::KeyValues values;
    for (const Color& c : effect.keyColors()) {
        values.keys.push_back(KeyTest::chromaOf(c.r(), c.g(), c.b()));
    }
    values.similarity = effect.settings().similarity / 1000.0;
    values.smoothness = effect.settings().smoothness / 1000.0;
    values.spill = effect.settings().spill / 1000.0;
    values.box = false;
    return values;
}

const Color kGreen(0, 1, 0, 1);
const Color kSkin(0.88f, 0.67f, 0.55f, 1);
const Color kHalfGreen(0.25f, 0.85f, 0.2f, 1);

}  // namespace

TEST_F(MultipleColorKeyEffectTest, KeepsAtMostThreeKeys) {
    EffectScene scene(kSize, kSize);
    MultipleColorKeyEffect effect(scene.layer());
    EXPECT_EQ(effect.matchName(), "DN_MULTIPLE_COLOR_KEY");
    EXPECT_FALSE(effect.hasAnimation());
    // A new effect already holds one key, green, before setKeyColor is called.
    ASSERT_EQ(effect.keyColors().size(), 1u);
    EXPECT_EQ(effect.keyColors()[0], kGreen);
    EXPECT_EQ(effect.keyChromas()[0], KeyChroma::of(kGreen));
    struct Case {
        std::vector<Color> colours;
        size_t kept;
    };
    const Color blue(0, 0, 1, 1);
    // The list of four loses its last colour, and the first three stay in order. The empty list
    // comes first and has to remove the default green.
    for (const Case& c : {Case{{}, 0}, Case{{kSkin}, 1}, Case{{kGreen, blue, kSkin}, 3},
                          Case{{kGreen, blue, kSkin, kHalfGreen}, 3}}) {
        SCOPED_TRACE(c.colours.size());
        effect.setKeyColor(c.colours);
        ASSERT_EQ(effect.keyColors().size(), c.kept);
        // The loop covers the unused slots as well: keyChromas has a fixed length, and a slot
        // without a key must hold (9, 9) instead of the chroma of an earlier key.
        for (size_t i = 0; i < MultipleColorKeyEffect::kMaxKeys; ++i) {
            const Vec2 expected = i < c.kept ? KeyChroma::of(c.colours[i]) : Vec2(9, 9);
            EXPECT_EQ(effect.keyChromas()[i], expected) << i;
            if (i < c.kept) {
                EXPECT_EQ(effect.keyColors()[i], c.colours[i]);
            }
        }
    }
    // Values out of range are moved to the nearest limit, not refused: similarity 0 becomes 1,
    // spill 5000 becomes 1000, edge thinning -3 becomes 0 and feather 25 becomes 10.
    effect.setSimilarity(0);
    effect.setSpillReduce(5000);
    effect.setEdgeThin(-3);
    effect.setEdgeFeather(25);
    EXPECT_EQ(effect.settings().similarity, 1.0f);
    EXPECT_EQ(effect.settings().spill, 1000.0f);
    EXPECT_EQ(effect.settings().edgeThin, 0.0f);
    EXPECT_EQ(effect.settings().edgeFeather, 10.0f);
}

TEST_F(MultipleColorKeyEffectTest, TheNearestKeyMatchesTheCpuReference) {
    EffectScene scene(kSize, kSize);
    const std::vector<uint8_t> picture = KeyTest::patches(kSize, kSize);
    scene.setInput(picture, kSize, kSize);
    struct Case {
        std::vector<Color> colours;
        float similarity, smoothness, spill;
    };
    for (const Case& c : {Case{{kGreen}, 150, 70, 300}, Case{{kGreen, kSkin}, 100, 90, 300},
                          Case{{kHalfGreen, kSkin, Color(0.5f, 0.5f, 0.5f, 1)}, 30, 200, 500}}) {
        SCOPED_TRACE(c.colours.size());
        // A new effect for each case keeps settings from leaking from one case into the next.
        MultipleColorKeyEffect effect(scene.layer());
        effect.setKeyColor(c.colours);
        effect.setSimilarity(c.similarity);
        effect.setSmoothness(c.smoothness);
        effect.setSpillReduce(c.spill);
        const std::vector<uint8_t> output = scene.draw(&effect);
        EXPECT_LE(
            TestUtil::maxDifference(output, KeyTest::keyPicture(picture, kSize, kSize, valuesOf(effect))), 2);
    }
}

TEST_F(MultipleColorKeyEffectTest, EmptyEqualAndExactKeys) {
    EffectScene scene(kSize, kSize);
    const std::vector<uint8_t> picture = KeyTest::patches(kSize, kSize);
    scene.setInput(picture, kSize, kSize);
    MultipleColorKeyEffect effect(scene.layer());
    // No key: the picture passes unchanged.
    effect.setKeyColor({});
    EXPECT_LE(TestUtil::maxDifference(scene.draw(&effect), picture), 1);
    // Two equal keys act as one.
    effect.setKeyColor({kSkin});
    const std::vector<uint8_t> one = scene.draw(&effect);
    effect.setKeyColor({kSkin, kSkin});
    // The comparison is exact: a repeated key may not shift even one byte.
    EXPECT_EQ(scene.draw(&effect), one);
    // A pixel at a key's chroma is transparent.
    const TestUtil::Rgba pink = {200, 90, 160, 255};
    scene.setInput(TestUtil::solidPixels(kSize, kSize, pink), kSize, kSize);
    // The second key is built from the pixel's own bytes divided by 255, so their chromas agree,
    // while green in the first slot does not match. The pixel must therefore be tested against
    // more than the first key.
    effect.setKeyColor({kGreen, Color(200 / 255.0f, 90 / 255.0f, 160 / 255.0f, 1)});
    // 1 is the lowest similarity the setter accepts, so even the narrowest key has to catch an
    // exact match.
    effect.setSimilarity(1);
    const std::vector<uint8_t> keyed = scene.draw(&effect);
    for (size_t i = 3; i < keyed.size(); i += 4) {
        ASSERT_EQ(keyed[i], 0) << i;
    }
}

TEST_F(MultipleColorKeyEffectTest, EdgesAsSetAndNoClone) {
    // At a ratio of 50 the 64 pixel layer is drawn at 32, so the picture is made at 32 and
    // compares pixel for pixel.
    EffectScene half(kSize, kSize, 50);
    const int small = kSize / 2;
    const std::vector<uint8_t> picture = KeyTest::patches(small, small);
    half.setInput(picture, small, small);
    MultipleColorKeyEffect effect(half.layer());
    effect.setEdgeThin(2);
    effect.setEdgeFeather(3);
    // The widths are used as set, without the resolution ratio.
    const std::vector<uint8_t> output = half.draw(&effect);
    std::vector<uint8_t> expected = KeyTest::keyPicture(picture, small, small, valuesOf(effect));
    // The order matters: the alpha is eroded by 2 first and the result is then feathered by 3.
    // Feathering first would erode an already softened edge and give different alphas.
    expected = KeyTest::featherAlpha(KeyTest::erode(expected, small, small, 2), small, small, 3);
    EXPECT_LE(TestUtil::maxDifference(output, expected), 2);
    ASSERT_NE(effect.matte().blurRender(), nullptr);
    // A sigma scaled by the ratio would be 1.5 here.
    EXPECT_EQ(effect.matte().blurRender()->sigma(), 3.0f);
    ASSERT_NE(effect.matte().edgeDestination(), nullptr);
    EXPECT_EQ(effect.matte().edgeDestination()->width(), small);
    // Unprepare must let go of the key destination that drawing created.
    effect.unprepare();
    EXPECT_EQ(effect.matte().keyDestination(), nullptr);
    // Not in the registry: nothing creates or clones it.
    EXPECT_EQ(RenderEffectManager::createEffect("DN_MULTIPLE_COLOR_KEY", half.layer()), nullptr);
    EXPECT_EQ(RenderEffectManager::cloneEffect(&effect, half.layer()), nullptr);
}
