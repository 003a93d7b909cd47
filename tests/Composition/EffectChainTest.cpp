/*
 * Runs effect chains on a layer with recording effects that note the viewport and input id of each
 * draw, then compares those notes with the layer's size data, transforms and output texture. Some
 * tests draw the whole layer; others set the final size by hand and call prepareForFrame to look
 * at the destination alone. Input textures carry only an invented id, which is enough to follow
 * what is passed along the chain.
 */
#include <gtest/gtest.h>

#include "CompositionScene.h"
#include "GL/GLFrameBufferManager.h"
#include "TestEffects.h"
#include "support/GLTestFixture.h"

using namespace Orvanta::Core;
using CompositionTest::RecordingEffect;
using CompositionTest::Scene;

// Ties the name to the recording class; addRecording asks createEffect for the same string and
// casts the result to that class.
DN_REGISTER_EFFECT(TestRecordingEffectHelper, "TEST_Recording", CompositionTest::RecordingEffect)

namespace {

class EffectChainTest : public TestUtil::GLTestFixture {};

RecordingEffect* addRecording(RenderLayer* layer) {
    RenderEffect* effect = RenderEffectManager::createEffect("TEST_Recording", layer);
    EXPECT_NE(effect, nullptr);
    layer->addEffect(effect);
    return static_cast<RecordingEffect*>(effect);
}

Vec2i passSize(RenderLayer* layer) {
    return Vec2i(layer->width(false), layer->height(false));
}

}  // namespace

// The content is 100 by 100 and the first effect grows it by 40 and 20, giving 140 by 120. Its
// offset of 20 and 10 moves the layer's origin to -20 and -10, so the original content stays where
// it was.
TEST_F(EffectChainTest, AGrowingEffectShiftsTheLayerOnceAFrame) {
    Scene scene(256, 128);
    RenderLayer* layer = scene.addLayer();
    layer->layerSizeExtendData().contentSize.set(100, 100);
    RecordingEffect* grow = addRecording(layer);
    grow->setGrowth(40, 20, 20, 10);
    RecordingEffect* after = addRecording(layer);
    ASSERT_EQ(layer->numEffects(), 2u);

    GLTexture input;
    input.id = 77;
    // The second pass shows that growth starts again from the content size. If it built on the
    // previous result, the size would reach 180 by 140 and the shift -40.
    for (int frame = 0; frame < 2; ++frame) {
        SCOPED_TRACE(frame);
        layer->draw(input, TimeUnit(static_cast<long>(frame), 25.0));
        EXPECT_EQ(passSize(layer), Vec2i(140, 120));
        const Mat4& local = layer->getLayerLocalAETransform();
        EXPECT_FLOAT_EQ(local.m[12], -20);
        EXPECT_FLOAT_EQ(local.m[13], -10);
        // The GL copy is the same shift in the centred frame (y up).
        EXPECT_FLOAT_EQ(layer->getLayerLocalTransform().m[12], -20);
        EXPECT_FLOAT_EQ(layer->getLayerLocalTransform().m[13], 10);
        LayerSizeExtendData& d = layer->layerSizeExtendData();
        EXPECT_EQ(d.finalSize, Vec2i(140, 120));
        EXPECT_EQ(d.previousSize, Vec2i(140, 120));
        EXPECT_EQ(d.totalOffset, Vec2(20, 10));
        // Each effect drew into a destination of the grown size, the second
        // from the first's output.
        EXPECT_EQ(grow->viewports.back(), Vec2i(140, 120));
        EXPECT_EQ(after->viewports.back(), Vec2i(140, 120));
        EXPECT_EQ(grow->inputs.back(), 77u);
        EXPECT_EQ(after->inputs.back(), grow->getOutputTexture().id);
        EXPECT_NE(grow->getOutputTexture().id, 0u);
        EXPECT_EQ(layer->getOutputTexture().id, after->getOutputTexture().id);
    }

    // The size the chain would produce, without drawing.
    Mat4 matrix(true);
    // The shift goes into the matrix passed in. The layer's own transform must still read -20
    // afterwards, not -40, and its total offset must not add up either.
    LayerSizeExtendData r = layer->calculateFinalSize(TimeUnit(0L, 25.0), matrix);
    EXPECT_EQ(r.finalSize, Vec2i(140, 120));
    EXPECT_FLOAT_EQ(matrix.m[12], -20);
    EXPECT_FLOAT_EQ(matrix.m[13], -10);
    EXPECT_FLOAT_EQ(layer->getLayerLocalAETransform().m[12], -20);
    EXPECT_EQ(layer->layerSizeExtendData().totalOffset, Vec2(20, 10));
    // Unpreparing the layer reaches its effects too, which the dropped destination shows.
    layer->unprepare();
    EXPECT_EQ(grow->getDestination(), nullptr);
}

// With type 0x201 the effect draws at the composition's 256 by 128, while the layer's own width,
// height and size data stay at 160 by 96.
TEST_F(EffectChainTest, AnAdjustmentLayerRunsItsEffectsAtTheCompositionSize) {
    Scene scene(256, 128);
    RenderLayer* layer = scene.addLayer(0x201);
    layer->setWidth(160);
    layer->setHeight(96);
    RecordingEffect* effect = addRecording(layer);
    GLTexture input;
    input.id = 5;
    layer->draw(input, TimeUnit(0L, 25.0));
    EXPECT_EQ(effect->viewports.back(), Vec2i(256, 128));
    EXPECT_EQ(effect->inputs.back(), 5u);
    EXPECT_EQ(passSize(layer), Vec2i(160, 96));
    EXPECT_EQ(layer->layerSizeExtendData().finalSize, Vec2i(160, 96));
    EXPECT_EQ(layer->layerSizeExtendData().contentSize, Vec2i(160, 96));
}

// With no effect there is no output texture, yet the final and previous sizes are still brought up
// to the content size of 30 by 20.
TEST_F(EffectChainTest, ALayerWithoutEffectsDrawsNothing) {
    Scene scene(64, 64);
    RenderLayer* layer = scene.addLayer();
    layer->layerSizeExtendData().contentSize.set(30, 20);
    GLTexture input;
    input.id = 9;
    layer->draw(input, TimeUnit(0L, 25.0));
    EXPECT_EQ(layer->getOutputTexture().id, 0u);
    EXPECT_EQ(layer->layerSizeExtendData().finalSize, Vec2i(30, 20));
    EXPECT_EQ(layer->layerSizeExtendData().previousSize, Vec2i(30, 20));
}

// The ratio is a percentage applied to both sides: at 33, a final size of 1000 by 500 gives a
// destination of 330 by 165.
TEST_F(EffectChainTest, EffectDestinationsFollowTheLayerSizeAndTheRatio) {
    struct Case {
        int ratio;
        Vec2i expected;
    };
    for (const Case& c :
         {Case{100, Vec2i(1000, 500)}, Case{50, Vec2i(500, 250)}, Case{33, Vec2i(330, 165)}}) {
        SCOPED_TRACE(c.ratio);
        Scene scene(64, 64, 25, 250, c.ratio);
        RenderLayer* layer = scene.addLayer();
        RecordingEffect* effect = addRecording(layer);
        // No draw runs here, so the final size that prepareForFrame reads has to be set by hand.
        layer->layerSizeExtendData().finalSize.set(1000, 500);
        effect->prepareForFrame(TimeUnit(0L, 25.0));
        ASSERT_NE(effect->getDestination(), nullptr);
        EXPECT_EQ(effect->getDestination()->width(), c.expected.x);
        EXPECT_EQ(effect->getDestination()->height(), c.expected.y);
        // The same size keeps the very same destination.
        GLRenderDestination* first = effect->getDestination();
        effect->prepareForFrame(TimeUnit(1L, 25.0));
        EXPECT_EQ(effect->getDestination(), first);
        effect->unprepare();
        EXPECT_EQ(effect->getDestination(), nullptr);
        EXPECT_EQ(effect->getOutputTexture().id, 0u);
    }
    // A one-pixel change makes a new one.
    Scene scene(64, 64);
    RenderLayer* layer = scene.addLayer();
    RecordingEffect* effect = addRecording(layer);
    layer->layerSizeExtendData().finalSize.set(40, 30);
    effect->prepareForFrame(TimeUnit(0L, 25.0));
    layer->layerSizeExtendData().finalSize.set(41, 30);
    effect->prepareForFrame(TimeUnit(1L, 25.0));
    ASSERT_NE(effect->getDestination(), nullptr);
    EXPECT_EQ(effect->getDestination()->width(), 41);
}

// This effect belongs to the manager, with no layer to take a size from. The manager's 200 by 100
// at a ratio of 50 gives a 100 by 50 destination.
TEST_F(EffectChainTest, AManagerEffectUsesTheManagersSize) {
    Scene scene(200, 100, 25, 250, 50);
    RecordingEffect effect(scene.manager(), true);
    EXPECT_EQ(effect.manager(), scene.manager());
    EXPECT_TRUE(effect.usesOwnSize());
    effect.prepareForFrame(TimeUnit(0L, 25.0));
    ASSERT_NE(effect.getDestination(), nullptr);
    EXPECT_EQ(effect.getDestination()->width(), 100);
    EXPECT_EQ(effect.getDestination()->height(), 50);
    // A copy keeps the manager but starts without a destination or source texture, so two effects
    // never hold the same render target.
    RecordingEffect copy(effect);
    EXPECT_EQ(copy.getDestination(), nullptr);
    EXPECT_EQ(copy.getSourceTexture().id, 0u);
    EXPECT_EQ(copy.manager(), scene.manager());
}
