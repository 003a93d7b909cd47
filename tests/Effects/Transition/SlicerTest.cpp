// The slicer on an effect scene: one slice shows one of the two pictures,
// slices shift along themselves by one constant each, about half of many
// slices show the second layer (chosen by the seed), a transparent second
// layer leaves the own picture; the count rule and copies.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "Composition/RenderEffectManager.h"
#include "Effects/Common/PictureLayer.h"
#include "Effects/Common/StylizeTestUtil.h"
#include "Effects/Transition/Slicer.h"
#include "support/EffectScene.h"
#include "support/GLTestFixture.h"
#include "support/ImageUtil.h"

using namespace Orvanta::Core;
using EffectsTest::PictureLayer;
using StylizeTest::block;
using StylizeTest::number;
using StylizeTest::text;
using TestUtil::EffectScene;

namespace {

// Adds nothing to GLTestFixture. The tests build a block from numbered parameters, let an
// EffectScene create the effect from it, and compare the pixels with known pictures, mostly after
// drawTopFirst has brought them into the row order of ramp.
class SlicerTest : public TestUtil::GLTestFixture {};

constexpr int kW = 96;
constexpr int kH = 48;

// Red rises down the picture, green across it.
std::vector<uint8_t> ramp(int w, int h) {
    std::vector<uint8_t> pixels;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            // A pixel's colour tells where it came from. Both ramps must stay below 256 to be
            // unambiguous, which limits the height to 72 and the width to 118; at 96 x 48 the
            // largest values are 181 and 210.
            pixels.push_back(static_cast<uint8_t>(40 + 3 * y));
            pixels.push_back(static_cast<uint8_t>(20 + 2 * x));
            pixels.push_back(90);
            pixels.push_back(255);
        }
    }
    return pixels;
}

std::vector<uint8_t> drawTopFirst(EffectScene& scene, RenderEffect* effect) {
    // The scene returns its rows from the bottom, so they are flipped to make row 0 the top one.
    return TestUtil::flipRows(scene.draw(effect), scene.width(), scene.height(), 4);
}

// Slices at angle 0 are columns: slice k holds the columns whose centres
// lie in its span.
std::string slicer(const std::vector<std::string>& params) {
    return block("DN_Slicer", params);
}

}  // namespace

TEST_F(SlicerTest, OneSliceShowsOneOfTheTwoPictures) {
    EffectScene scene(kW, kH);
    const std::vector<uint8_t> own = TestUtil::solidPixels(kW, kH, {200, 40, 40, 255});
    const std::vector<uint8_t> other = ramp(kW, kH);
    scene.setInput(own, kW, kH, true);
    PictureLayer second(scene, "second", other, kW, kH);
    std::set<int> shown;
    // Counts of 0 and below must behave like a single slice.
    for (int count : {1, 0, -4}) {
        for (int seed : {0, 1, 2, 3, 5, 8, 13, 21}) {
            std::unique_ptr<RenderEffect> effect = scene.create(
                slicer({number(1, count), number(5, 0), text(8, "second"), number(9, 100), number(10, seed)}));
            ASSERT_TRUE(effect);
            const std::vector<uint8_t> got = drawTopFirst(scene, effect.get());
            const bool isOwn = TestUtil::maxDifference(got, own) <= 1;
            const bool isOther = TestUtil::maxDifference(got, other) <= 1;
            // Exactly one of the two must match, so a mixture of both pictures fails, and so would
            // two pictures too alike to tell apart.
            EXPECT_TRUE(isOwn != isOther) << count << " " << seed;
            shown.insert(isOther ? 1 : 0);
        }
    }
    // Both outcomes must turn up among the seeds; an effect that kept to one picture would pass
    // the loop but fail here.
    EXPECT_EQ(shown.size(), 2u);
}

TEST_F(SlicerTest, EachSliceShiftsAlongItselfByOneConstant) {
    EffectScene scene(kW, kH);
    const std::vector<uint8_t> picture = ramp(kW, kH);
    scene.setInput(picture, kW, kH, true);
    constexpr int kCount = 6;
    constexpr double kAmount = 0.2;
    const double M = kW;
    std::unique_ptr<RenderEffect> effect =
        scene.create(slicer({number(1, kCount), number(5, kAmount * 100), number(6, 37), number(7, 0)}));
    const std::vector<uint8_t> got = drawTopFirst(scene, effect.get());
    // 96 / 6 gives slices of 16 whole columns, so no column belongs to two slices.
    const int slice = kW / kCount;
    std::set<long> shifts;
    for (int k = 0; k < kCount; ++k) {
        SCOPED_TRACE(k);
        // The shift from the red of the top row, in pixels down.
        const size_t top = (static_cast<size_t>(k * slice)) * 4;
        // Inverts the red ramp: a red of 70 in the top row means (70 - 40) / 3 = 10 rows. This
        // works because shifts stay below 0.2 * 96 = 19.2, so the top row cannot have wrapped in a
        // picture 48 high.
        const double s = (got[top] - 40) / 3.0;
        EXPECT_GE(s, -0.5);
        EXPECT_LT(s, kAmount * M + 0.5);
        // Kept in tenths of a pixel, so that shifts can be compared as whole numbers.
        shifts.insert(std::lround(s * 10));
        // Rows that do not wrap show the picture moved up by s.
        for (int y = 0; y + s + 1 < kH; ++y) {
            for (int x = k * slice; x < (k + 1) * slice; ++x) {
                const size_t i = (static_cast<size_t>(y) * kW + x) * 4;
                // s was read from an 8-bit red and is rounded to thirds of a row, hence the wider
                // tolerance. Green must not move, as the shift runs along the slice and not across
                // it.
                ASSERT_NEAR(got[i], 40 + 3 * (y + s), 2) << x << "," << y;
                ASSERT_NEAR(got[i + 1], 20 + 2 * x, 1) << x << "," << y;
                ASSERT_EQ(got[i + 2], 90);
            }
        }
    }
    // Two of the six slices may happen to get nearly the same shift, so four different ones are
    // enough.
    EXPECT_GE(shifts.size(), 4u);
}

TEST_F(SlicerTest, AboutHalfOfManySlicesShowTheSecondLayerBySeed) {
    constexpr int kWide = 200;
    constexpr int kCount = 100;
    EffectScene scene(kWide, 8);
    const std::vector<uint8_t> own = TestUtil::solidPixels(kWide, 8, {200, 40, 40, 255});
    scene.setInput(own, kWide, 8, true);
    PictureLayer second(scene, "second", TestUtil::solidPixels(kWide, 8, {30, 60, 220, 255}), kWide, 8);
    // Both pictures are plain colours, so the shift that parameter 5 causes cannot be seen and a
    // pixel tells just which picture its slice shows.
    auto choice = [&](int layerSeed, int otherSeeds, double alpha) {
        std::unique_ptr<RenderEffect> effect = scene.create(
            slicer({number(1, kCount), number(5, 30), number(6, otherSeeds), text(8, "second"), number(9, alpha),
                    number(10, layerSeed)}));
        const std::vector<uint8_t> got = drawTopFirst(scene, effect.get());
        std::vector<int> shows;
        for (int k = 0; k < kCount; ++k) {
            const size_t i = static_cast<size_t>(k * 2) * 4;
            // Blue is 40 in the own picture and 220 in the second, so 120 separates them.
            shows.push_back(got[i + 2] > 120 ? 1 : 0);
            // Each slice is 200 / 100 = 2 columns wide, and both must show the same picture.
            EXPECT_EQ(got[i + 2], got[i + 4 + 2]) << k;
        }
        return shows;
    };
    const std::vector<int> first = choice(7, 3, 100);
    int second_ = 0;
    for (int v : first) {
        second_ += v;
    }
    // For 100 even choices the standard deviation is 5, so these limits lie three deviations from
    // 50.
    EXPECT_GE(second_, 35);
    EXPECT_LE(second_, 65);
    EXPECT_EQ(choice(7, 3, 100), first);
    // The offsets do not change the choice; another layer seed does.
    EXPECT_EQ(choice(7, 11, 100), first);
    EXPECT_NE(choice(8, 3, 100), first);
    // A transparent second layer leaves the own picture everywhere.
    for (int v : choice(7, 3, 0)) {
        // The same seed that picks the second layer for about half of the slices at alpha 100 must
        // show none of it at 0.
        EXPECT_EQ(v, 0);
    }
}

TEST_F(SlicerTest, OwnAdjustmentLayerIsTheSecondPictureAndCopiesDrawTheSame) {
    EffectScene scene(kW, kH);
    const std::vector<uint8_t> picture = ramp(kW, kH);
    scene.setInput(picture, kW, kH, true);
    scene.layer()->setLayerType(RenderLayer::kLayerTypeAdjustment, true);
    scene.layer()->setLayerDuration(TimeUnit(1000L, 25));
    // The second layer is the effect's own layer, so whichever picture the one slice picks, the
    // result must be the input.
    std::unique_ptr<RenderEffect> effect =
        scene.create(slicer({number(1, 1), number(5, 0), text(8, scene.layer()->layerID()), number(9, 100)}));
    EXPECT_LE(TestUtil::maxDifference(drawTopFirst(scene, effect.get()), picture), 1);
    std::unique_ptr<RenderEffect> shifted =
        scene.create(slicer({number(1, 5), number(2, 30), number(5, 15), number(6, 4), number(7, 1), number(3, 40),
                             number(11, 3)}));
    std::unique_ptr<RenderEffect> copy(RenderEffectManager::cloneEffect(shifted.get(), scene.layer()));
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->matchName(), "DN_Slicer");
    // Compared byte for byte, without a tolerance, as both effects have the same parameters and
    // input.
    EXPECT_EQ(scene.draw(copy.get()), scene.draw(shifted.get()));
    // Makes sure that the copied effect changes the picture at all; otherwise the equality above
    // would prove little.
    EXPECT_GT(TestUtil::maxDifference(scene.draw(shifted.get()), scene.draw(effect.get())), 20);
}
