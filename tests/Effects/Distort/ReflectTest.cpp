/*
 * Checks the Reflect effect by comparing its geometry and its drawn pixels with values worked out
 * on the CPU. A test builds the effect from a JSON block, which is a bare name, an inline array or
 * a reference to a data file. It then asks for the grown bounds through willExtendLayerSize, or
 * draws and reads the pixels back. Both ways write to the one size record held by the scene's
 * layer, so that record has to go back to the content size before the effect runs again on the
 * same scene. Pixel comparisons allow a difference of two or three steps per channel for rounding.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>

#include "Composition/LayerSizeExtendData.h"
#include "Effects/Common/EffectsTestUtil.h"
#include "Effects/Distort/Reflect.h"
#include "support/EffectScene.h"
#include "support/GLTestFixture.h"
#include "support/ImageUtil.h"

using namespace Orvanta::Core;
using TestUtil::EffectScene;
using TestUtil::Rgba;

namespace {

class ReflectTest : public TestUtil::GLTestFixture {};

// The record as the layer sets it before its effects run.
void resetRecord(EffectScene& scene) {
    LayerSizeExtendData& d = scene.layer()->layerSizeExtendData();
    // The effect writes finalSize and both offsets when it grows the layer. A scene that is used
    // twice would otherwise begin its second run with the enlarged record of the first.
    d.finalSize = d.previousSize = d.contentSize;
    d.totalOffset = Vec2();
    d.stepOffset = Vec2();
}

// An inline block: floor x, y, angle, distance, falloff, skew, tint, alpha,
// blur type, amount, offset, falloff, blend style.
std::string inlineBlock(float fx, float fy, float falloff, float skew, int style, float blurAmount = 0,
                        float blurFalloff = 0.5f, int blurType = 1, const char* tint = "1, 1, 1, 1") {
    // Angle 0, distance 100, alpha 100 and blur offset 0 are fixed here. The array must come to 16
    // numbers, four of them supplied by the tint string with its own commas. snprintf stops at 511
    // characters instead of overrunning the buffer, so a very long tint would yield cut-off JSON.
    char text[512];
    snprintf(text, sizeof(text),
             "{\"name\": \"VIDEOCOPILOT VCReflect\", \"data\": [%g, %g, 0, 100, %g, %g, %s, 100, %d, %g, 0, "
             "%g, %d]}",
             fx, fy, falloff, skew, tint, blurType, blurAmount, blurFalloff, style);
    return text;
}

Reflect* asReflect(const std::unique_ptr<RenderEffect>& effect) {
    // Gives null for a null pointer or an effect of another type. The result is borrowed, so the
    // unique_ptr has to outlive it.
    return dynamic_cast<Reflect*>(effect.get());
}

std::vector<uint8_t> drawFresh(EffectScene& scene, RenderEffect* effect, long frame = 0) {
    // The reset must precede the draw, because drawing grows the record. After the draw the record
    // still holds that growth, and a caller may inspect it.
    resetRecord(scene);
    return scene.draw(effect, frame);
}

int channel(double v) {
    // Clamping first keeps the value in the byte range: 300 gives 255 and -3 gives 0. Halves round
    // away from zero, so 127.5 gives 128.
    return static_cast<int>(std::lround(std::min(255.0, std::max(0.0, v))));
}

}  // namespace

TEST_F(ReflectTest, BoundsGrowToHoldTheMirror) {
    struct Case {
        const char* what;
        int width, height;
        std::string block;
        Rect bounds;
        float maxDistance;
        bool grows;
        Vec2 stepOffset;
    };
    // The unblurred rectangles are the union of the layer and its mirror. With the floor at y = 0,
    // a layer 30 high is mirrored to -30..0, so the union starts at -30 and is 60 high. With the
    // floor at 15 the mirror of 0..30 is 0..30 again and nothing grows. Blur adds a margin all
    // round: 200 on each side makes 40 + 400 = 440 wide and 400 + 400 = 800 high. maxDistance is
    // how far the layer reaches above the floor, hence 0 for the default one.
    const Case cases[] = {
        {"default floor", 40, 30, "{\"name\": \"VIDEOCOPILOT VCReflect\"}", Rect(0, -30, 40, 60), 0, true,
         Vec2(0, 30)},
        {"floor at the bottom", 40, 30, inlineBlock(0, 30, 0.5f, 0, 1), Rect(0, 0, 40, 60), 30, true,
         Vec2(0, 0)},
        {"skew 45", 40, 30, inlineBlock(0, 30, 0.5f, 45, 1), Rect(0, 0, 70, 60), 30, true, Vec2(0, 0)},
        {"blur 50 at distance 200", 40, 200, inlineBlock(0, 200, 0.5f, 0, 1, 50), Rect(-200, -200, 440, 800),
         200, true, Vec2(200, 200)},
        {"blur amount 0.01 is off", 40, 200, inlineBlock(0, 200, 0.5f, 0, 1, 0.01f), Rect(0, 0, 40, 400), 200,
         true, Vec2(0, 0)},
        {"blur falloff 0.99 is off", 40, 200, inlineBlock(0, 200, 0.5f, 0, 1, 50, 0.99f), Rect(0, 0, 40, 400),
         200, true, Vec2(0, 0)},
        {"floor at the middle", 40, 30, inlineBlock(0, 15, 0.5f, 0, 1), Rect(0, 0, 40, 30), 15, false,
         Vec2(0, 0)},
    };
    for (const Case& c : cases) {
        EffectScene scene(c.width, c.height);
        std::unique_ptr<RenderEffect> effect = scene.create(c.block);
        Reflect* reflect = asReflect(effect);
        ASSERT_NE(reflect, nullptr);
        LayerSizeExtendData& d = scene.layer()->layerSizeExtendData();
        // This call works out the frame's bounds and distance, so the getters below are read after
        // it.
        EXPECT_EQ(reflect->willExtendLayerSize(d, 0), c.grows) << c.what;
        EXPECT_EQ(reflect->bounds(), c.bounds)
            << c.what << ": " << reflect->bounds().x << " " << reflect->bounds().y << " "
            << reflect->bounds().width << " " << reflect->bounds().height;
        EXPECT_FLOAT_EQ(reflect->maxDistance(), c.maxDistance) << c.what;
        EXPECT_EQ(d.finalSize, Vec2i(static_cast<int>(c.bounds.width), static_cast<int>(c.bounds.height)))
            << c.what;
        // After a single growth both offsets agree. They tell how far the layer's origin has moved
        // inside the larger picture, for example 30 down when the bounds start at y = -30.
        EXPECT_EQ(d.stepOffset, c.stepOffset) << c.what;
        EXPECT_EQ(d.totalOffset, Vec2(-c.bounds.x, -c.bounds.y)) << c.what;

        // Collapsed and adjustment layers never grow.
        for (long type : {RenderLayer::kLayerTypeCollapse, RenderLayer::kLayerTypeAdjustment}) {
            // The growth checked above is still in the record. Without the reset finalSize could
            // not equal the content size, even if the effect declines to grow.
            resetRecord(scene);
            scene.layer()->setLayerType(type, true);
            EXPECT_FALSE(reflect->willExtendLayerSize(d, 0)) << c.what;
            EXPECT_EQ(d.finalSize, Vec2i(c.width, c.height));
            // Hands back the type without the tested bit, so that the next type is tried by
            // itself.
            scene.layer()->setLayerType(scene.layer()->layerType() & ~type, false);
        }
    }
    // Skew 45: a mirrored corner moves along the floor by its distance from it.
    EffectScene scene(40, 30);
    std::unique_ptr<RenderEffect> effect = scene.create(inlineBlock(0, 30, 0.5f, 45, 1));
    Reflect* reflect = asReflect(effect);
    reflect->willExtendLayerSize(scene.layer()->layerSizeExtendData(), 0);
    const std::vector<float>& m = reflect->reflectionVertices();
    ASSERT_EQ(m.size(), 16u);
    // A vertex has four floats, the position first. The layer's corner (0, 0) lies 30 above the
    // floor, so it is mirrored to (0, 60) and pushed 30 sideways to (30, 60). Corners on the
    // floor, such as (0, 30), have distance 0 and stay put. The last two floats must equal the
    // layer's own, so that a mirrored corner still shows the same point of the picture.
    const float expected[4][2] = {{30, 60}, {0, 30}, {40, 30}, {70, 60}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_NEAR(m[4 * i], expected[i][0], 1e-4) << i;
        EXPECT_NEAR(m[4 * i + 1], expected[i][1], 1e-4) << i;
        EXPECT_EQ(m[4 * i + 2], reflect->layerVertices()[4 * i + 2]);
        EXPECT_EQ(m[4 * i + 3], reflect->layerVertices()[4 * i + 3]);
    }
}

TEST_F(ReflectTest, StylesShowTheLayerAndItsFadingTintedMirror) {
    const int w = 32, h = 32;
    EffectScene scene(w, h);
    std::vector<uint8_t> picture = EffectsTest::testPicture(w, h);
    // The unchanged picture has to come first, since the second pass overwrites its alpha for
    // good.
    for (bool partlyTransparent : {false, true}) {
        SCOPED_TRACE(partlyTransparent);
        if (partlyTransparent) {
            // Straight colours with an alpha ramp across.
            for (size_t i = 3; i < picture.size(); i += 4) {
                // i / 4 is the pixel's index and % w its column, so alpha rises from 40 in column
                // 0 to 40 + 31 * 6 = 226 in column 31.
                picture[i] = static_cast<uint8_t>(40 + (i / 4) % w * 6);
            }
        }
        scene.setInput(picture, w, h, true);
        const double tint[3] = {1, 0.8, 0.6};
        struct Case {
            int style;
            bool layerShown;
        };
        // The floor lies at the layer's lower edge, so layer and mirror do not overlap and styles
        // 1 and 2 must give the same picture. Style 3 leaves the upper half empty.
        for (const Case& c : {Case{1, true}, Case{2, true}, Case{3, false}}) {
            std::unique_ptr<RenderEffect> effect =
                scene.create(inlineBlock(0, h, 0.5f, 0, c.style, 0, 0.5f, 1, "1, 0.8, 0.6, 1"));
            const std::vector<uint8_t> out = drawFresh(scene, effect.get());
            ASSERT_EQ(EffectScene::destinationSize(effect.get()), Vec2i(w, 2 * h));
            int worst = 0;
            for (int y = 0; y < 2 * h; ++y) {
                for (int x = 0; x < w; ++x) {
                    Rgba expected{0, 0, 0, 0};
                    if (y < h) {
                        if (c.layerShown) {
                            const uint8_t* p = &picture[(static_cast<size_t>(y) * w + x) * 4];
                            expected = {p[0], p[1], p[2], p[3]};
                        }
                    } else {
                        const int k = y - h;
                        const uint8_t* p = &picture[(static_cast<size_t>(h - 1 - k) * w + x) * 4];
                        // Row k below the floor shows layer row h - 1 - k, faded by the distance
                        // of its pixel centre: 1 - 0.5 / 32 = 0.984 in the first row and 1 - 31.5
                        // / 32 = 0.016 in the last. The fade acts on alpha alone and the tint on
                        // colour alone, because the output holds straight colours.
                        const double fade = std::max(0.0, 1 - (k + 0.5) / h);
                        expected = {channel(p[0] * tint[0]), channel(p[1] * tint[1]), channel(p[2] * tint[2]),
                                    channel(p[3] * fade)};
                    }
                    const Rgba got = TestUtil::pixelAt(out, w, 2 * h, x, y);
                    for (int k = 0; k < 4; ++k) {
                        worst = std::max(worst, std::abs(got[k] - expected[k]));
                    }
                }
            }
            EXPECT_LE(worst, 2) << "style " << c.style;
        }
    }
}

// Where the whole layer lies over its reflection it is its straight colour
// "over" the reflection alone, partly transparent pixels included.
TEST_F(ReflectTest, WholeLayerIsStraightOverItsReflection) {
    const int w = 32, h = 32;
    EffectScene scene(w, h);
    std::vector<uint8_t> picture = EffectsTest::testPicture(w, h);
    for (size_t i = 3; i < picture.size(); i += 4) {
        picture[i] = static_cast<uint8_t>(40 + (i / 4) % w * 6);
    }
    scene.setInput(picture, w, h, true);
    // With the floor at half height the mirror falls inside the layer's own rectangle. The output
    // then starts at the layer's origin, and layer pixel (x, y) can be compared with output pixel
    // (x, y) without an offset.
    std::unique_ptr<RenderEffect> alone = scene.create(inlineBlock(0, h / 2.0f, 0.5f, 0, 3));
    const std::vector<uint8_t> reflection = drawFresh(scene, alone.get());
    const Vec2i size = EffectScene::destinationSize(alone.get());
    std::unique_ptr<RenderEffect> whole = scene.create(inlineBlock(0, h / 2.0f, 0.5f, 0, 2));
    const std::vector<uint8_t> out = drawFresh(scene, whole.get());
    ASSERT_EQ(EffectScene::destinationSize(whole.get()), size);
    ASSERT_GE(size.y, h);
    int worst = 0;
    int overlapping = 0;
    for (int y = 0; y < size.y; ++y) {
        for (int x = 0; x < size.x; ++x) {
            const Rgba under = TestUtil::pixelAt(reflection, size.x, size.y, x, y);
            Rgba expected = under;
            if (y < h && x < w) {
                const uint8_t* p = &picture[(static_cast<size_t>(y) * w + x) * 4];
                const double as = p[3] / 255.0, ad = under[3] / 255.0;
                // The picture's alpha is at least 40, so a is at least 40 / 255 and the division
                // below cannot be by zero.
                const double a = as + ad * (1 - as);
                overlapping += ad > 0.1 ? 1 : 0;
                for (int k = 0; k < 3; ++k) {
                    expected[k] = channel((p[k] * as + under[k] * ad * (1 - as)) / a);
                }
                expected[3] = channel(a * 255);
            }
            const Rgba got = TestUtil::pixelAt(out, size.x, size.y, x, y);
            for (int k = 0; k < 4; ++k) {
                worst = std::max(worst, std::abs(got[k] - expected[k]));
            }
        }
    }
    // Guards against an empty proof: without enough pixels where the reflection lies under the
    // layer, the blend formula would hardly be exercised.
    EXPECT_GT(overlapping, 100);
    EXPECT_LE(worst, 2);
}

TEST_F(ReflectTest, BlurAlongTheReflectionMatchesItsFormula) {
    // An 8 x 64 layer, transparent above and opaque below its middle.
    const int w = 8, h = 64;
    EffectScene scene(w, h);
    std::vector<uint8_t> picture(static_cast<size_t>(w) * h * 4, 0);
    const Rgba colour{200, 100, 50, 255};
    for (int y = h / 2; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            std::copy(colour.begin(), colour.end(), picture.begin() + (static_cast<long>(y) * w + x) * 4);
        }
    }
    scene.setInput(picture, w, h, true);
    // Falloff 1 keeps the mirror opaque to its end; blur 12.5 grows the bounds by 16.
    std::unique_ptr<RenderEffect> effect = scene.create(inlineBlock(0, h, 1, 0, 3, 12.5f, 0.5f, 1));
    const std::vector<uint8_t> out = drawFresh(scene, effect.get());
    // The margin of 16 counts twice in both directions: 8 + 32 = 40 wide and 128 + 32 = 160 high.
    const int ow = w + 32, oh = 2 * h + 32;
    ASSERT_EQ(EffectScene::destinationSize(effect.get()), Vec2i(ow, oh));
    const double maxDistance = h;
    const double amount = 12.5 / 100 * 3;
    for (int k = 0; k < 48; ++k) {
        const double dist = k + 0.5;
        const double r = amount * 2.5 * (dist / maxDistance);
        // Here amount is 0.375, so the length comes to 0.9375 * dist, rounded down. Row 0 gives 0
        // and stays unblurred, row 1 gives 1, and row 44 gives 41, from where the limit of 40
        // samples spreads them over a longer stretch.
        const int length = static_cast<int>(std::floor(r * maxDistance));
        const int n = std::min(length, 40);
        Rgba expected{0, 0, 0, 0};
        if (n <= 0) {
            expected = k < h / 2 ? colour : Rgba{0, 0, 0, 0};
        } else {
            int opaque = 0;
            for (int i = 0; i < n; ++i) {
                // Samples run away from the floor, and mirror rows below 32 are the opaque ones.
                // For k = 20 the length is 19, so rows 20 to 38 are read, 12 of them opaque, and
                // alpha becomes 255 * 12 / 19 = 161. Transparent samples lower alpha but must not
                // darken the colour.
                opaque += (k + i * length / n) < h / 2 ? 1 : 0;
            }
            if (opaque > 0) {
                expected = {colour[0], colour[1], colour[2], channel(255.0 * opaque / n)};
            }
        }
        // Column 20 is the layer's column 4 behind the margin of 16, and 16 + h is the first row
        // below the floor.
        const Rgba got = TestUtil::pixelAt(out, ow, oh, 20, 16 + h + k);
        EXPECT_TRUE(TestUtil::near(got, expected, 3))
            << "row " << k << ": " << got[0] << " " << got[1] << " " << got[2] << " " << got[3]
            << " expected alpha " << expected[3];
    }
    // Above the floor nothing is drawn.
    EXPECT_EQ(TestUtil::pixelAt(out, ow, oh, 20, 40)[3], 0);
    // The two-sided pass along the floor leaves a horizontally uniform mirror alone.
    std::unique_ptr<RenderEffect> twice = scene.create(inlineBlock(0, h, 1, 0, 3, 12.5f, 0.5f, 2));
    // Row 1 is used because its blur length is 1, so the pass away from the floor leaves it at
    // full alpha too.
    const std::vector<uint8_t> out2 = drawFresh(scene, twice.get());
    EXPECT_TRUE(TestUtil::near(TestUtil::pixelAt(out2, ow, oh, 20, 16 + h + 1), colour, 3));
}

TEST_F(ReflectTest, SettersShortArraysAndPerFrameLists) {
    const int w = 32, h = 32;
    EffectScene scene(w, h);
    const std::vector<uint8_t> picture = EffectsTest::testPicture(w, h);
    scene.setInput(picture, w, h, true);
    std::unique_ptr<RenderEffect> effect = scene.create("{\"name\": \"VIDEOCOPILOT VCReflect\"}");
    Reflect* reflect = asReflect(effect);
    drawFresh(scene, effect.get());
    // The default floor at y = 0 puts the mirror above the layer, which moves the layer down by
    // its height.
    EXPECT_EQ(scene.layer()->layerSizeExtendData().totalOffset, Vec2(0, h));
    // A setter's value shows on the next frame.
    reflect->setFloorPosition(Vec2(0, h));
    const std::vector<uint8_t> out = drawFresh(scene, effect.get(), 1);
    EXPECT_EQ(scene.layer()->layerSizeExtendData().totalOffset, Vec2(0, 0));
    EXPECT_FLOAT_EQ(reflect->maxDistance(), h);
    // pixelAt's row 5 of the output is paired with its row 32 - 1 - 5 = 26 of the picture, whereas
    // the style test pairs output row y with the picture's stored row y. Keep these two ways of
    // counting rows apart when changing either.
    EXPECT_EQ(TestUtil::pixelAt(out, w, 2 * h, 5, 5), TestUtil::pixelAt(picture, w, h, 5, h - 1 - 5));
    EXPECT_GT(TestUtil::pixelAt(out, w, 2 * h, 5, h + 2)[3], 200);

    // A 10-number inline array, or a mistyped one, changes nothing.
    for (const char* data : {"[0, 32, 45, 50, 0.2, 10, 1, 0, 0, 1]",
                             "[0, 32, 45, 50, 0.2, 10, 1, 0, 0, 1, 100, 1, 0, 0, \"x\", 2]"}) {
        std::unique_ptr<RenderEffect> e =
            scene.create(std::string("{\"name\": \"VIDEOCOPILOT VCReflect\", \"data\": ") + data + "}");
        Reflect* r = asReflect(e);
        // The second array has the full 16 entries but a string as its blur falloff. Its valid
        // entries must not be applied either, so floor, angle and distance keep their defaults.
        EXPECT_EQ(r->floorPosition(), Vec2(0, 0)) << data;
        EXPECT_EQ(r->angle(), 0);
        EXPECT_EQ(r->distance(), 100);
        EXPECT_EQ(r->blendStyle(), Reflect::kBlendLayerAbove);
        EXPECT_FALSE(r->hasAnimation());
    }

    // Entries of the wrong kind drop out and later ones move up: the blend styles 2, 1.5, 3 act as
    // 2, 3, and the colour list loses "x". A plain number in place of an object, as for the angle,
    // is ignored, and a colour list with one number leaves green at 1.
    scene.writeData("reflect.json",
                    "{\"floor_pos\": {\"index\": 0, \"value\": [[0, 32], [0, 16], 7, []]}, \"angle\": 5, "
                    "\"color\": {\"index\": 2, \"value\": [[1, 0, 0, 1], \"x\", [0.5]]}, "
                    "\"blend_style\": {\"value\": [2, 1.5, 3]}, \"blur_falloff\": {\"index\": 1}}");
    std::unique_ptr<RenderEffect> animated =
        scene.create("{\"name\": \"VIDEOCOPILOT VCReflect\", \"data\": \"reflect.json\"}");
    Reflect* a = asReflect(animated);
    EXPECT_TRUE(a->hasAnimation());
    struct Frame {
        long frame;
        Vec2 floor;
        float red, green;
        Reflect::BlendStyle style;
    };
    // A list starts at its index and holds its ends. The colour list starts at 2, so frames 0 to 2
    // show its first entry and frame 3 the next one. Frame 9 is past the end of the lists and
    // keeps their last entries.
    for (const Frame& f : {Frame{0, Vec2(0, 32), 1, 0, Reflect::kBlendWholeLayer},
                           Frame{1, Vec2(0, 16), 1, 0, Reflect::kBlendReflectionOnly},
                           Frame{2, Vec2(0, 0), 1, 0, Reflect::kBlendReflectionOnly},
                           Frame{3, Vec2(0, 0), 0.5f, 1, Reflect::kBlendReflectionOnly},
                           Frame{9, Vec2(0, 0), 0.5f, 1, Reflect::kBlendReflectionOnly}}) {
        resetRecord(scene);
        a->willExtendLayerSize(scene.layer()->layerSizeExtendData(), f.frame);
        EXPECT_EQ(a->floorPosition(), f.floor) << f.frame;
        EXPECT_FLOAT_EQ(a->tintColor().r(), f.red) << f.frame;
        EXPECT_FLOAT_EQ(a->tintColor().g(), f.green) << f.frame;
        EXPECT_EQ(a->blendStyle(), f.style) << f.frame;
        EXPECT_EQ(a->angle(), 0);
        // The emptied list gives no value: the current one stays.
        EXPECT_EQ(a->blurFalloff(), 0.0f);
        // The distance follows the floor of the same frame: 32, then 16, then 0 once the floor
        // reaches the layer's top.
        EXPECT_FLOAT_EQ(a->maxDistance(), std::max(0.0f, f.floor.y));
    }
}
