// The venetian blinds: the stripe rule on the CPU, the hand-on of the input
// and of the transparent texture at the ends, the data-file tracks and the
// resolution ratio, and the blinds between two layers of a template.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "Composition/RenderEffectManager.h"
#include "Effects/Common/EffectsTestUtil.h"
#include "Effects/Transition/VenetianBlindsEffect.h"
#include "Effects/Transition/WipeCorner.h"
#include "WipeScene.h"
#include "support/EffectScene.h"

using namespace Orvanta::Core;
using TestUtil::EffectScene;

namespace {

// Draws the venetian blinds effect into small scenes and checks the pixels, texture ids and
// parameters that come out. Most pixel checks run through stripeRule, which works out on the CPU
// whether a pixel shows; expectStripes applies it to a whole frame, and the two-layer test uses it
// to tell which layer should be seen. Parameters reach an effect either as an inline array or as a
// data file written into the scene before the effect is created. Both forms give completion in
// percent, while the rule and the effect's getter use a fraction from 0 to 1.
class VenetianBlindsTest : public TestUtil::GLTestFixture {};

// Small enough that the colours of opaquePicture, which step by 2 a pixel, stay below 256: the
// largest is 95 * 2 = 190.
constexpr int kSize = 96;

// What the rule expects of one pixel: alpha is exactly 0 or 1, and nearEdge tells the caller to
// leave the pixel out of the comparison.
struct Stripe {
    double alpha;
    // Within 1 px of a stripe edge or of the middle line.
    bool nearEdge;
};

// The stripe rule at pixel (x, row) of a width x height frame, rows from the
// bottom.
Stripe stripeRule(double angle, double completion, double stripe, int width, int height, int x, int row) {
    const WipeCorner::Result r = WipeCorner::compute(static_cast<float>(angle), Vec2(width, height),
                                                     WipeCorner::kFromTopTurningRight);
    const double a = angle * M_PI / 180.0;
    // The stripes run along (sin a, cos a), so at angle 0 they stand upright and at 90 degrees
    // they lie flat.
    const double ox = std::sin(a);
    const double oy = std::cos(a);
    // Perpendicular distance from (px, py) to the line through (x0, y0) along the stripes, taken
    // as the absolute cross product with the unit direction. At angle 0 it is simply |px - x0|.
    auto distance = [&](double px, double py, double x0, double y0) {
        return std::fabs((px - x0) * oy - (py - y0) * ox);
    };
    // The middle line lies at the mean of the two corner points' distances from the parallel line
    // through the origin. Stripes are counted outwards from it on both sides, not from the start
    // corner.
    const double m = (distance(r.corner.x, r.corner.y, 0, 0) + distance(r.corner.z, r.corner.w, 0, 0)) * 0.5;
    // The added 0.5 measures from the pixel's centre.
    const double d = distance(x + 0.5, row + 0.5, r.start.x, r.start.y);
    const bool far = d >= m;
    const double local = std::fmod(std::fabs(d - m), stripe);
    // The two sides need mirrored limits because local grows away from the middle line on both.
    // With stripes of 20 at completion 0.25, the far side is clear for local 0 to 5 and shown from
    // 5 to 20; the near side is shown from 0 to 15 and clear from 15 to 20. Read in the direction
    // of growing d, each stripe is then 5 clear and 15 shown, with no break at the middle.
    const double limit = far ? stripe * completion : stripe * (1 - completion);
    const double step = local >= limit ? 1 : 0;
    Stripe s;
    s.alpha = far ? step : 1 - step;
    // Within a pixel of an edge, a small rounding difference between the drawn frame and this rule
    // could flip the result, so these pixels are only flagged, not judged.
    s.nearEdge = std::fabs(d - m) < 1 || local < 1 || local > stripe - 1 || std::fabs(local - limit) < 1;
    return s;
}

// An opaque gradient in which neighbours differ by 2 in red or green, so a shift by even one pixel
// exceeds the tolerance of 1 in expectStripes.
std::vector<uint8_t> opaquePicture(int width, int height) {
    std::vector<uint8_t> pixels;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            pixels.insert(pixels.end(), {static_cast<uint8_t>(x * 2), static_cast<uint8_t>(y * 2), 90, 255});
        }
    }
    return pixels;
}

// Compares the output (rows from the bottom) with the rule; returns the
// number of pixels compared.
int expectStripes(const std::vector<uint8_t>& output, const std::vector<uint8_t>& input, double angle,
                  double completion, double stripe, int width, int height) {
    // Counts only judged pixels, so that a caller can make sure the edge margin has not left too
    // few of them.
    int compared = 0;
    int shown = 0;
    for (int row = 0; row < height; ++row) {
        for (int x = 0; x < width; ++x) {
            const Stripe s = stripeRule(angle, completion, stripe, width, height, x, row);
            if (s.nearEdge) {
                continue;
            }
            const size_t i = (static_cast<size_t>(row) * width + x) * 4;
            EXPECT_EQ(output[i + 3], s.alpha > 0.5 ? 255 : 0) << x << "," << row;
            // Colour is compared in clear pixels too: the effect must change alpha alone and leave
            // the RGB of the input, not multiply it by alpha.
            for (int c = 0; c < 3; ++c) {
                EXPECT_NEAR(output[i + c], input[i + c], 1) << x << "," << row;
            }
            ++compared;
            shown += s.alpha > 0.5;
        }
    }
    // About 1 - completion of the frame still shows.
    EXPECT_NEAR(static_cast<double>(shown) / compared, 1 - completion, 0.15);
    return compared;
}

// The array order is completion in percent, direction in degrees, stripe width in pixels and
// feather, which is fixed at 0 so that the edges stay hard enough for exact alpha checks.
std::string inlineBlock(double completion, double direction, double width) {
    return "{\"name\": \"ADBE Venetian Blinds\", \"data\": [" + std::to_string(completion) + ", " +
           std::to_string(direction) + ", " + std::to_string(width) + ", 0]}";
}

}  // namespace

TEST_F(VenetianBlindsTest, HalfClosedStripesFollowTheRule) {
    EffectScene scene(kSize, kSize);
    const std::vector<uint8_t> input = opaquePicture(kSize, kSize);
    scene.setInput(input, kSize, kSize);
    // Covers upright stripes, a slant, a negative angle and one beyond 180 degrees.
    for (double angle : {0.0, 45.0, -30.0, 200.0}) {
        SCOPED_TRACE(angle);
        std::unique_ptr<RenderEffect> effect = scene.create(inlineBlock(50, angle, 20));
        ASSERT_NE(effect, nullptr);
        EXPECT_FALSE(effect->hasAnimation());
        const std::vector<uint8_t> output = scene.draw(effect.get());
        // With stripes of 20 half closed, the margins take about 4 of every 20 pixels, so well
        // over half the frame must remain to be compared.
        EXPECT_GT(expectStripes(output, input, angle, 0.5, 20, kSize, kSize), kSize * kSize / 2);
    }
    // A quarter closed at 45 degrees, stripes of 14.
    std::unique_ptr<RenderEffect> quarter = scene.create(inlineBlock(25, 45, 14));
    expectStripes(scene.draw(quarter.get()), input, 45, 0.25, 14, kSize, kSize);
}

TEST_F(VenetianBlindsTest, TheEndsHandOnTheInputAndTheTransparentTexture) {
    EffectScene scene(kSize, kSize);
    const GLTexture input = scene.setInput(opaquePicture(kSize, kSize), kSize, kSize);
    std::unique_ptr<RenderEffect> open = scene.create(inlineBlock(0, 30, 20));
    scene.draw(open.get());
    EXPECT_EQ(open->getOutputTexture().id, input.id);
    std::unique_ptr<RenderEffect> closed = scene.create(inlineBlock(100, 30, 20));
    scene.draw(closed.get());
    // Without this check the next comparison could pass on two ids of 0, meaning no texture at
    // all. It comes after the draw at 100 percent.
    ASSERT_NE(scene.manager()->mEmptyTexture.id, 0u);
    EXPECT_EQ(closed->getOutputTexture().id, scene.manager()->mEmptyTexture.id);
    // In between, the effect's own output.
    std::unique_ptr<RenderEffect> half = scene.create(inlineBlock(50, 30, 20));
    scene.draw(half.get());
    EXPECT_NE(half->getOutputTexture().id, input.id);
    EXPECT_NE(half->getOutputTexture().id, scene.manager()->mEmptyTexture.id);
    // The same effect moving on to another completion draws again.
    auto* blinds = static_cast<VenetianBlindsEffect*>(open.get());
    // Reuses the effect that has just handed on its input, to show that this choice is made anew
    // after a load and does not stick.
    scene.load(blinds, inlineBlock(50, 30, 20));
    scene.draw(blinds);
    EXPECT_NE(blinds->getOutputTexture().id, input.id);
}

TEST_F(VenetianBlindsTest, AtHalfResolutionAWidthOf60DrawsStripesOf30) {
    // The scene is 192 pixels a side at a ratio of 50, and the input is already 96. The width is
    // given in full-size pixels, so 60 * 0.5 = 30 is what must appear in the output.
    EffectScene scene(kSize * 2, kSize * 2, 50);
    const std::vector<uint8_t> input = opaquePicture(kSize, kSize);
    scene.setInput(input, kSize, kSize);
    std::unique_ptr<RenderEffect> effect = scene.create(inlineBlock(50, 45, 60));
    const std::vector<uint8_t> output = scene.draw(effect.get());
    EXPECT_EQ(EffectScene::destinationSize(effect.get()), Vec2i(kSize, kSize));
    EXPECT_FLOAT_EQ(static_cast<VenetianBlindsEffect*>(effect.get())->appliedWidth(), 30);
    expectStripes(output, input, 45, 0.5, 30, kSize, kSize);
}

TEST_F(VenetianBlindsTest, DataFileTracksGiveOneValueAFrame) {
    EffectScene scene(kSize, kSize);
    // The completion track starts at frame 10 and holds six values, one for each of frames 10 to
    // 15. The keys "other" and "width_x" belong to no parameter and must not disturb the reading.
    scene.writeData("blinds.json",
                    "{\"completion\": {\"index\": 10, \"value\": [0, 10, 20, 40, 80, 100]},"
                    " \"direction\": {\"index\": 0, \"value\": [45]}, \"width\": {\"index\": 0, \"value\": [60]},"
                    " \"feather\": {\"index\": 0, \"value\": [3]}, \"other\": 5, \"width_x\": {}}");
    std::unique_ptr<RenderEffect> effect =
        scene.create("{\"name\": \"ADBE Venetian Blinds\", \"data\": \"blinds.json\"}");
    auto* blinds = dynamic_cast<VenetianBlindsEffect*>(effect.get());
    ASSERT_NE(blinds, nullptr);
    EXPECT_TRUE(blinds->hasAnimation());
    // One-value tracks are set when the file is read.
    EXPECT_FLOAT_EQ(blinds->direction(), 45);
    EXPECT_FLOAT_EQ(blinds->stripeWidth(), 60);
    EXPECT_FLOAT_EQ(blinds->feather(), 3);
    EXPECT_FLOAT_EQ(blinds->completion(), 0);
    const double values[] = {0, 10, 20, 40, 80, 100};
    struct Case {
        long frame;
        double percent;
    };
    // Frames before the track, negative ones included, hold its first value, and frames from 16 on
    // hold its last.
    std::vector<Case> cases = {{0, 0}, {-5, 0}, {10, 0}, {16, 100}, {40, 100}};
    for (int k = 0; k < 6; ++k) {
        // Inside the track the index is frame minus 10: frame 13 takes values[3], 40 percent, so
        // completion is 0.4.
        cases.push_back({10 + k, values[k]});
    }
    for (const Case& c : cases) {
        blinds->prepareForFrame(scene.time(c.frame));
        EXPECT_FLOAT_EQ(blinds->completion(), static_cast<float>(c.percent / 100)) << c.frame;
        EXPECT_FLOAT_EQ(blinds->stripeWidth(), 60) << c.frame;
    }

    // A file of one-value tracks still animates; an inline array does not.
    scene.writeData("still.json", "{\"completion\": {\"index\": 0, \"value\": [50]}}");
    std::unique_ptr<RenderEffect> still =
        scene.create("{\"name\": \"ADBE Venetian Blinds\", \"data\": \"still.json\"}");
    EXPECT_TRUE(still->hasAnimation());
    EXPECT_FLOAT_EQ(static_cast<VenetianBlindsEffect*>(still.get())->completion(), 0.5f);
    EXPECT_FALSE(scene.create(inlineBlock(50, 0, 10))->hasAnimation());
}

TEST_F(VenetianBlindsTest, ShortOrBrokenDataKeepsTheDefaultsWithOneWarning) {
    EffectScene scene(kSize, kSize);
    scene.writeData("list.json", "[1, 2, 3]");
    scene.writeData("broken.json", "{\"completion\": ");
    struct Case {
        const char* block;
        size_t warnings;
    };
    // An array is taken whole or not at all: the first two cases start with a valid 50, yet
    // completion must stay 0. A string such as "30" does not count as a number. A block with no
    // data at all is accepted silently.
    const Case cases[] = {
        {"{\"name\": \"ADBE Venetian Blinds\", \"data\": [50, 30, 20]}", 1},
        {"{\"name\": \"ADBE Venetian Blinds\", \"data\": [50, \"30\", 20, 0]}", 1},
        {"{\"name\": \"ADBE Venetian Blinds\", \"data\": \"list.json\"}", 1},
        {"{\"name\": \"ADBE Venetian Blinds\", \"data\": \"broken.json\"}", 1},
        {"{\"name\": \"ADBE Venetian Blinds\", \"data\": \"../outside.json\"}", 1},
        {"{\"name\": \"ADBE Venetian Blinds\", \"data\": 7}", 1},
        {"{\"name\": \"ADBE Venetian Blinds\"}", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.block);
        std::unique_ptr<RenderEffect> effect = scene.create(c.block);
        auto* blinds = dynamic_cast<VenetianBlindsEffect*>(effect.get());
        ASSERT_NE(blinds, nullptr);
        // A data file that cannot be used does not make the effect animated, unlike one that was
        // read.
        EXPECT_FALSE(blinds->hasAnimation());
        EXPECT_EQ(blinds->completion(), 0.0f);
        EXPECT_EQ(blinds->direction(), 0.0f);
        EXPECT_EQ(blinds->stripeWidth(), 0.0f);
        // A width below 1 px draws stripes of 1 px.
        EXPECT_EQ(blinds->appliedWidth(), 1.0f);
        // Creates the effect a second time so that the warnings of exactly one creation are
        // counted.
        EXPECT_EQ(EffectsTest::warningsOf([&] { scene.create(c.block); }).size(), c.warnings);
    }
}

TEST_F(VenetianBlindsTest, ACopyDrawsTheSame) {
    EffectScene scene(kSize, kSize);
    scene.setInput(opaquePicture(kSize, kSize), kSize, kSize);
    scene.writeData("blinds.json", "{\"completion\": {\"index\": 0, \"value\": [20, 60]},"
                                   " \"direction\": {\"index\": 0, \"value\": [70]},"
                                   " \"width\": {\"index\": 0, \"value\": [16]}}");
    std::unique_ptr<RenderEffect> effect =
        scene.create("{\"name\": \"ADBE Venetian Blinds\", \"data\": \"blinds.json\"}");
    // Frame 1 is where completion reaches 60 percent, against 20 at frame 0, so a copy that lost
    // its tracks or stayed on the first value would draw differently.
    const std::vector<uint8_t> original = scene.draw(effect.get(), 1);
    // The clone is a separate object owned by this pointer, made for the same layer as the
    // original.
    std::unique_ptr<RenderEffect> copy(RenderEffectManager::cloneEffect(effect.get(), scene.layer()));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->matchName(), "ADBE Venetian Blinds");
    EXPECT_TRUE(copy->hasAnimation());
    EXPECT_EQ(TestUtil::maxDifference(scene.draw(copy.get(), 1), original), 0);
}

TEST_F(VenetianBlindsTest, BetweenTwoLayersTheBlindsOpenOntoTheIncomingLayer) {
    // Completion moves in steps of a quarter over five frames, from 0 on the first overlapping
    // frame to 100 on the fifth.
    const std::string data =
        "{\"completion\": {\"index\": " + std::to_string(WipeTest::kFirstOverlap) +
        ", \"value\": [0, 25, 50, 75, 100]}, \"direction\": {\"index\": 0, \"value\": [30]},"
        " \"width\": {\"index\": 0, \"value\": [16]}, \"feather\": {\"index\": 0, \"value\": [0]}}";
    WipeTest::WipeTemplate wipe("[{\"name\": \"ADBE Venetian Blinds\", \"data\": \"blinds.json\"}]", context(),
                                {{"blinds.json", data}});
    WipeTest::expectTransition(
        wipe,
        [](double completion, int x, int y) {
            // The callback counts y from the top while stripeRule counts rows from the bottom, so
            // y = 0 becomes row kHeight - 1.
            const Stripe s =
                stripeRule(30, completion, 16, WipeTest::kWidth, WipeTest::kHeight, x, WipeTest::kHeight - 1 - y);
            // Edge pixels are assigned to neither layer. With stripes of 16 and completion between
            // the ends, that is about 4 of every 16 pixels, a quarter of the frame.
            if (s.nearEdge) {
                return WipeTest::kNeither;
            }
            // The effect clears the outgoing layer, so the incoming one appears wherever alpha is
            // 0.
            return s.alpha > 0.5 ? WipeTest::kOutgoing : WipeTest::kIncoming;
        },
        1.0 / 3);
}
