/*
 * Checks how a render pass finds its size, prepares its destination and leaves GL state behind.
 * Most tests build a scene, draw a recording pass once or more, and compare what the pass saw
 * during the draw with what it reports afterwards. The destination is made by a draw and kept
 * until the pass is unprepared, so the tests draw before they look at it. The last test turns from
 * passes to layer times, layer types and nested compositions.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "Composition/RenderComp.h"
#include "GL/Driver.h"
#include "GL/GLFrameBufferManager.h"
#include "PassTestScene.h"
#include "support/GLTestFixture.h"

using namespace Orvanta::Core;
using PassTest::RecordingPass;
using PassTest::Scene;

namespace {

class RenderPassTest : public TestUtil::GLTestFixture {};

}  // namespace

TEST_F(RenderPassTest, SizesComeFromTheParentLayerUpToTheManager) {
    Scene scene(200, 100);
    EXPECT_EQ(scene.manager()->manager(), scene.manager());
    EXPECT_EQ(scene.layer()->manager(), scene.manager());
    EXPECT_EQ(scene.layer()->parentComp(), scene.manager());
    EXPECT_EQ(scene.layer()->frameBufferManager(), scene.manager()->frameBufferManager());

    // A size of 0 by 0 means none of its own. The layer has none either, so the pass ends up with
    // the manager's 200 by 100.
    RecordingPass pass(scene.layer(), true, 0, 0);
    EXPECT_EQ(pass.width(true), 200);
    EXPECT_EQ(pass.height(true), 100);
    pass.draw(GLTexture(), TimeUnit());
    ASSERT_NE(pass.getDestination(), nullptr);
    EXPECT_EQ(pass.getDestination()->width(), 200);
    EXPECT_EQ(pass.getDestination()->height(), 100);
}

TEST_F(RenderPassTest, OwnSizesFollowTheManagersResolutionRatio) {
    struct Case {
        int ratio;
        bool parented;
        int width;
        int height;
    };
    // With a layer, the manager's ratio scales the pass: 50 percent of 100 by 50 is 50 by 25.
    // Without a parent no manager can be reached, so the ratio of 50 has no effect.
    const Case cases[] = {
        {50, true, 50, 25},
        {100, true, 100, 50},
        {50, false, 100, 50},
        {33, true, 33, 16},  // 33.0 and 16.5 round down
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ratio);
        Scene scene(64, 64, c.ratio);
        RecordingPass pass(c.parented ? scene.layer() : nullptr, true, 100, 50);
        // With false the size comes back as it was set; with true it is the scaled size, which the
        // destination has too.
        EXPECT_EQ(pass.width(false), 100);
        EXPECT_EQ(pass.height(false), 50);
        pass.draw(GLTexture(), TimeUnit());
        ASSERT_NE(pass.getDestination(), nullptr);
        EXPECT_EQ(pass.getDestination()->width(), c.width);
        EXPECT_EQ(pass.getDestination()->height(), c.height);
        EXPECT_EQ(pass.width(true), c.width);
        EXPECT_EQ(pass.height(true), c.height);
    }
}

TEST_F(RenderPassTest, ALayerSizeOverridesTheCompositionsForItsPasses) {
    Scene scene(64, 64, 50);
    scene.layer()->setWidth(40);
    scene.layer()->setHeight(20);
    RecordingPass pass(scene.layer(), false, 0, 0);
    // The layer's 40 by 20 at 50 percent gives 20 by 10; the composition's own 64 by 64 would have
    // given 32 by 32.
    EXPECT_EQ(pass.width(true), 20);
    EXPECT_EQ(pass.height(true), 10);
    EXPECT_EQ(pass.width(false), 40);
    // The manager's own size is the unscaled template size.
    EXPECT_EQ(scene.manager()->width(false), 64);
    EXPECT_EQ(scene.manager()->width(true), 32);
}

TEST_F(RenderPassTest, DrawPreparesThenDrawsInsideItsClearedDestination) {
    Scene scene(64, 64);
    GLFrameBufferManager* manager = scene.manager()->frameBufferManager();
    GLRenderDestination caller(64, 64);
    // Stands for a destination that someone was drawing into before the pass; the end of the test
    // checks that it is current again.
    manager->pushDestination(&caller);

    RecordingPass pass(scene.layer(), true, 16, 8);
    GLTexture input;
    // Just a number to recognise: RecordingPass never samples its input, so no such texture has to
    // exist.
    input.id = 1234;
    input.flip = true;
    // Leave paint in the destination; the next draw must clear it.
    pass.onDraw = [] {
        Driver::GL()->glClearColor(1, 0, 0, 1);
        Driver::GL()->glClear(GL_COLOR_BUFFER_BIT);
    };
    pass.draw(input, TimeUnit());
    // Drops the calls of the first draw, so the record below belongs to the second one and shows
    // that a pass is prepared anew for each draw.
    pass.calls.clear();
    pass.draw(input, TimeUnit());

    EXPECT_EQ(pass.calls, (std::vector<char>{'p', 'd'}));
    EXPECT_EQ(pass.inputSeen.id, 1234u);
    EXPECT_TRUE(pass.inputSeen.flip);
    ASSERT_NE(pass.getDestination(), nullptr);
    EXPECT_EQ(pass.framebufferSeen, static_cast<int>(pass.getDestination()->framebuffer()));
    EXPECT_EQ(pass.viewportSeen[2], 16);
    EXPECT_EQ(pass.viewportSeen[3], 8);
    // The first draw left red, which would read 255, 0, 0, 255. Since onDraw runs after this pixel
    // is recorded, the zeros prove a clear before drawSelf.
    EXPECT_EQ(pass.firstPixelSeen, (std::vector<uint8_t>{0, 0, 0, 0}));
    EXPECT_EQ(pass.outputSeen.id, pass.getDestination()->texture());

    // The caller's destination is bound again and the source forgotten.
    EXPECT_EQ(manager->currentDestination(), &caller);
    EXPECT_EQ(PassTest::integer(GL_FRAMEBUFFER_BINDING), static_cast<int>(caller.framebuffer()));
    // The source lasts as long as the draw, while the output stays available, as it belongs to the
    // pass's own destination.
    EXPECT_EQ(pass.getSourceTexture().id, 0u);
    EXPECT_EQ(pass.getOutputTexture().id, pass.getDestination()->texture());
    // The stack refers to a local object, so it is popped before that object goes out of scope.
    manager->popDestination(false);
}

TEST_F(RenderPassTest, NewSizeTakesEffectAfterUnprepare) {
    Scene scene(64, 64);
    RecordingPass pass(scene.layer(), true, 16, 16);
    pass.draw(GLTexture(), TimeUnit());
    // A new width alone does not replace a destination that exists: the next draw still uses the
    // one 16 wide. Once unprepare has dropped it, the following draw makes one 32 wide.
    pass.setWidth(32);
    pass.draw(GLTexture(), TimeUnit());
    ASSERT_NE(pass.getDestination(), nullptr);
    EXPECT_EQ(pass.getDestination()->width(), 16);
    pass.unprepare();
    EXPECT_EQ(pass.getDestination(), nullptr);
    EXPECT_EQ(pass.getOutputTexture().id, 0u);
    pass.draw(GLTexture(), TimeUnit());
    ASSERT_NE(pass.getDestination(), nullptr);
    EXPECT_EQ(pass.getDestination()->width(), 32);
}

TEST_F(RenderPassTest, WithoutOwnDestinationTheOutputIsTheInputOfTheDrawInProgress) {
    Scene scene(64, 64);
    RecordingPass pass(scene.layer(), false, 0, 0);
    GLTexture input;
    input.id = 77;
    pass.draw(input, TimeUnit());
    // Without a destination of its own the pass reports its source as output. That source is
    // forgotten when the draw ends, hence the 0 afterwards.
    EXPECT_EQ(pass.outputSeen.id, 77u);
    EXPECT_EQ(pass.getOutputTexture().id, 0u);
    EXPECT_EQ(pass.getDestination(), nullptr);
}

TEST_F(RenderPassTest, APassOutsideAnyCompositionRestoresTheCallersBinding) {
    // A layer without a composition reaches no framebuffer stack.
    RenderLayer lonely(nullptr, 0x1, false);
    EXPECT_EQ(lonely.frameBufferManager(), nullptr);
    EXPECT_EQ(lonely.manager(), nullptr);
    RecordingPass pass(&lonely, true, 8, 4);

    GLRenderDestination caller(64, 64);
    // Bound directly, not pushed on a stack: this pass reaches no framebuffer manager, so it has
    // to put back the caller's binding and viewport without one.
    caller.bindDestination();
    pass.draw(GLTexture(), TimeUnit());
    ASSERT_NE(pass.getDestination(), nullptr);
    EXPECT_EQ(pass.framebufferSeen, static_cast<int>(pass.getDestination()->framebuffer()));
    EXPECT_EQ(PassTest::integer(GL_FRAMEBUFFER_BINDING), static_cast<int>(caller.framebuffer()));
    GLint viewport[4] = {0, 0, 0, 0};
    Driver::GL()->glGetIntegerv(GL_VIEWPORT, viewport);
    // The pass drew with a destination of 8 by 4; a viewport left at that size would clip whatever
    // the caller draws next.
    EXPECT_EQ(viewport[2], 64);
    EXPECT_EQ(viewport[3], 64);
    Driver::GL()->glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

TEST_F(RenderPassTest, CopiesKeepSizeParentAndFlagButNoDestination) {
    Scene scene(64, 64);
    RecordingPass pass(scene.layer(), true, 12, 6);
    // Drawn first so that the original has a destination; otherwise the null check on the copy
    // would prove nothing.
    pass.draw(GLTexture(), TimeUnit());
    RecordingPass copy(pass);
    EXPECT_EQ(copy.parent(), scene.layer());
    EXPECT_TRUE(copy.useNewDestination());
    EXPECT_EQ(copy.width(false), 12);
    EXPECT_EQ(copy.height(false), 6);
    EXPECT_EQ(copy.getDestination(), nullptr);
    EXPECT_FALSE(copy.hasAnimation());
}

TEST_F(RenderPassTest, LayerTimesAndKinds) {
    Scene scene(64, 64);
    RenderLayer layer(scene.manager(), 0x400, false);
    EXPECT_EQ(scene.manager()->frameRate(), 25.0);
    EXPECT_EQ(layer.layerInPoint().fps(), 25.0);
    // The times are given at 30 frames per second, but the layer reports them at the manager's 25.
    // The seconds are kept, 2 + 3 = 5, and the frame is 5 * 25 = 125, not 150.
    layer.setLayerInPoint(TimeUnit(2.0, 30.0));
    layer.setLayerDuration(TimeUnit(3.0, 30.0));
    EXPECT_DOUBLE_EQ(layer.layerOutPoint().seconds(), 5.0);
    EXPECT_EQ(layer.layerOutPoint().fps(), 25.0);
    EXPECT_EQ(layer.layerOutPoint().frame(), 125);

    EXPECT_FALSE(layer.is3D());
    // With true the bits are added to those already set: 0x400 and 0x10000 make 0x10400.
    layer.setLayerType(0x10000, true);
    EXPECT_EQ(layer.layerType(), 0x10400);
    EXPECT_TRUE(layer.is3D());
    // With false the type is set anew; had the bits been added, 0x10000 would remain and the layer
    // would still be 3D.
    layer.setLayerType(0x201, false);
    EXPECT_TRUE(layer.isAdjustmentLayer());
    EXPECT_FALSE(layer.is3D());

    // A composition without a rate of its own uses the manager's; the
    // manager owns the compositions registered with it.
    RenderComp* nested = new RenderComp(scene.manager(), "nested");
    EXPECT_EQ(scene.manager()->comp("nested"), nested);
    EXPECT_EQ(nested->frameRate(), 25.0);
    EXPECT_EQ(nested->manager(), scene.manager());
    // The 100 frames, like the rate of 25, come from the configuration that Scene builds.
    EXPECT_EQ(scene.manager()->durationFrame(), 100);
    EXPECT_TRUE(scene.manager()->isMainComp());
    EXPECT_FALSE(nested->isMainComp());
}
