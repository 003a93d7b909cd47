/*
 * Checks how a layer turns composition time into local and source time, and how start, in point,
 * duration and stretch decide whether it is visible or has source material. Each test builds its
 * own scene, sets values through the setters and then queries the same layer. Times are given in
 * seconds at 25 frames per second, so an edge case can lie between two frames. Further checks
 * cover the kind bits and the dirty flag of the composition.
 */
#include <gtest/gtest.h>

#include "Base/TimeRemapper.h"
#include "CompositionScene.h"

using namespace Orvanta::Core;
using CompositionTest::Scene;

namespace {

TimeUnit at(double seconds) {
    return TimeUnit(seconds, 25.0);
}

void place(RenderLayer* layer, double start, double in, double duration) {
    layer->setLayerStartTime(at(start));
    layer->setLayerInPoint(at(in));
    layer->setLayerDuration(at(duration));
}

// A media layer whose source lasts the given seconds when it is timed.
class TimedLayer : public RenderLayer {
public:
    TimedLayer(RenderComp* comp, bool timed, double seconds)
        : RenderLayer(comp, 0x1, false), mTimed(timed), mSeconds(seconds) {}

protected:
    // Fills in seconds even when the source is untimed, so a test can show that the number is then
    // ignored.
    bool timedSourceDuration(double& seconds) const override {
        seconds = mSeconds;
        return mTimed;
    }

private:
    bool mTimed;
    double mSeconds;
};

}  // namespace

TEST(RenderLayerTimeTest, ANewLayerHasItsIdentityAndNoSpan) {
    Scene scene;
    RenderLayer* a = scene.addLayer();
    RenderLayer* b = scene.addLayer();
    EXPECT_EQ(a->layerID().rfind("add_new_layer_", 0), 0u);
    EXPECT_NE(a->layerID(), b->layerID());
    EXPECT_TRUE(a->enabled());
    EXPECT_DOUBLE_EQ(a->stretch(), 1.0);
    EXPECT_EQ(a->layerInPoint().fps(), 25.0);
    EXPECT_EQ(a->layerStartTime().frame(), 0);
    for (double t : {-1.0, 0.0, 0.5, 10.0}) {
        EXPECT_FALSE(a->visibleAt(at(t))) << t;
    }
    // Without a composition there is no rate to take over, so the layer falls back to the default
    // one, and the link lookups yield null.
    RenderLayer lonely(nullptr, 0x400, false);
    EXPECT_EQ(lonely.layerInPoint().fps(), TimeUnit::kDefaultFps);
    EXPECT_FALSE(lonely.layerHasContent());
    EXPECT_EQ(lonely.linkedLayer(), nullptr);
    EXPECT_EQ(lonely.collapseCompLayer(), nullptr);
    EXPECT_EQ(lonely.getTimeRemapper(), nullptr);
}

TEST(RenderLayerTimeTest, VisibilityAtTheEdges) {
    Scene scene;
    RenderLayer* layer = scene.addLayer();
    struct Case {
        double in;
        double duration;
        double stretch;
        double t;
        bool visible;
    };
    // The span is half-open and both edges sit slightly early: for in 2 and duration 3, 1.9999995
    // is already inside and 4.9999995 already outside, while 0.000002 before an edge still counts
    // as before it. A negative duration runs back from the in point, so 5 and -3 cover 2 up to 5.
    // A negative stretch does not hide the layer, but one of 0 or of size 0.0000001 does.
    const Case cases[] = {
        {2, 3, 1, 2, true},         {2, 3, 1, 4.99, true},   {2, 3, 1, 1.9999995, true},
        {2, 3, 1, 1.999998, false}, {2, 3, 1, 5, false},     {2, 3, 1, 4.9999995, false},
        {2, 3, 1, 4.999998, true},  {5, -3, 1, 2, true},     {5, -3, 1, 4.99, true},
        {5, -3, 1, 5, false},       {5, -3, 1, 1.99, false}, {2, 3, -1, 3, true},
        {2, 3, 2, 3, true},         {2, 3, 1e-7, 3, false},  {2, 3, 0, 3, false},
        {2, 3, -1e-7, 3, false},
    };
    for (const Case& c : cases) {
        layer->setLayerInPoint(at(c.in));
        layer->setLayerDuration(at(c.duration));
        layer->setStretch(c.stretch);
        EXPECT_EQ(layer->visibleAt(at(c.t)), c.visible)
            << "in " << c.in << " duration " << c.duration << " stretch " << c.stretch << " at " << c.t;
    }
}

TEST(RenderLayerTimeTest, ConvertsBetweenCompositionLocalAndSourceTime) {
    Scene scene;
    RenderLayer* layer = scene.addLayer();
    struct Case {
        double start;
        double stretch;
        double parent;
        double local;
        double source;
    };
    // The sign of the stretch acts in the step to local time, its size in the step to source time.
    // With start 10 and stretch -1, parent 4 gives (4 - 10) * -1 = 6; with start 1 and stretch
    // 0.5, parent 3 gives local 2 and source 2 / 0.5 = 4.
    const Case cases[] = {
        {10, -1, 4, 6, 6}, {10, 1, 4, -6, -6}, {0, 2, 4, 4, 2}, {0, -2, 4, -4, -2}, {1, 0.5, 3, 2, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "start " << c.start << " stretch " << c.stretch);
        layer->setLayerStartTime(at(c.start));
        layer->setStretch(c.stretch);
        TimeUnit local = layer->parentTimeToLocalTime(at(c.parent));
        EXPECT_DOUBLE_EQ(local.seconds(), c.local);
        EXPECT_EQ(local.fps(), 25.0);
        EXPECT_DOUBLE_EQ(layer->localTimeToParentTime(local).seconds(), c.parent);
        EXPECT_DOUBLE_EQ(layer->localTimeToSourceTime(local).seconds(), c.source);
        EXPECT_DOUBLE_EQ(layer->parentTimeToSourceTime(at(c.parent)).seconds(), c.source);
    }

    // With a remapper the stretch does not enter the source time.
    layer->setLayerStartTime(at(0));
    layer->setStretch(2);
    TimeRemapper remapper(25);
    remapper.freezeFrame(1.5);
    layer->setTimeReMapper(&remapper);
    ASSERT_NE(layer->getTimeRemapper(), nullptr);
    EXPECT_NE(layer->getTimeRemapper(), &remapper);
    EXPECT_DOUBLE_EQ(layer->localTimeToSourceTime(at(4)).seconds(), 1.5);
    TimeRemapper* own = layer->getTimeRemapper();
    // Passing the layer its own remapper must leave that object in place; freeing the old one
    // before copying would read freed memory.
    layer->setTimeReMapper(own);
    EXPECT_EQ(layer->getTimeRemapper(), own);
    layer->setTimeReMapper(nullptr);
    EXPECT_EQ(layer->getTimeRemapper(), nullptr);
    EXPECT_DOUBLE_EQ(layer->localTimeToSourceTime(at(4)).seconds(), 2);
}

TEST(RenderLayerTimeTest, CurrentTimeComesFromTheComposition) {
    Scene scene;
    RenderLayer* layer = scene.addLayer();
    // Start 1 turns composition time 2 into local time 1. The span ends at 1 + 2 = 3, where the
    // layer is already gone.
    place(layer, 1, 1, 2);
    EXPECT_TRUE(scene.manager()->setCurrentCompTime(at(2)));
    EXPECT_DOUBLE_EQ(layer->currentLocalTime().seconds(), 1);
    EXPECT_TRUE(layer->visibleAtCurrentTime());
    EXPECT_TRUE(scene.manager()->setCurrentCompTime(at(3)));
    EXPECT_FALSE(layer->visibleAtCurrentTime());
    // The composition clamps its clock.
    EXPECT_FALSE(scene.manager()->setCurrentCompTime(at(-0.1)));
    EXPECT_EQ(scene.manager()->currentLocalTime().frame(), 0);
    // Frame 250 is cut back to 249, and false reports that the time was not taken as given.
    EXPECT_FALSE(scene.manager()->setCurrentCompTime(TimeUnit(250L, 25.0)));
    EXPECT_EQ(scene.manager()->currentLocalTime().frame(), 249);
}

TEST(RenderLayerTimeTest, SettersKeepTheLayersRate) {
    Scene scene;
    RenderLayer* layer = scene.addLayer();
    // Seconds survive the change of rate while the frame is recomputed: 1.01 * 25 = 25.25, which
    // gives frame 25.
    layer->setLayerStartTime(TimeUnit(1.01, 30.0));
    EXPECT_EQ(layer->layerStartTime().fps(), 25.0);
    EXPECT_EQ(layer->layerStartTime().frame(), 25);
    EXPECT_DOUBLE_EQ(layer->layerStartTime().seconds(), 1.01);

    place(layer, 1, 2, 3);
    // The shift moves start and in point together and leaves the duration, so the out point
    // follows: 3 + 3 = 6.
    layer->offsetLayerTime(at(1));
    EXPECT_DOUBLE_EQ(layer->layerStartTime().seconds(), 2);
    EXPECT_DOUBLE_EQ(layer->layerInPoint().seconds(), 3);
    EXPECT_DOUBLE_EQ(layer->layerDuration().seconds(), 3);
    EXPECT_DOUBLE_EQ(layer->layerOutPoint().seconds(), 6);
}

TEST(RenderLayerTimeTest, KindBits) {
    Scene scene;
    RenderLayer* null = scene.addLayer(0x400);
    // Passing true adds the bits to the present kind, 0x400 | 0x10000 = 0x10400; passing false, as
    // below, replaces the whole value.
    null->setLayerType(0x10000, true);
    EXPECT_EQ(null->layerType(), 0x10400);
    EXPECT_TRUE(null->is3D());
    EXPECT_FALSE(null->layerHasContent());
    null->setLayerType(1, false);
    EXPECT_EQ(null->layerType(), 1);
    EXPECT_TRUE(null->layerHasContent());
    null->setLayerType(0x20201, false);
    EXPECT_TRUE(null->isCollapse());
    EXPECT_TRUE(null->isAdjustmentLayer());
    EXPECT_FALSE(null->shouldCollapse());
}

TEST(RenderLayerTimeTest, UsableOnlyWhileATimedSourceHasMaterial) {
    Scene scene;
    TimedLayer still(scene.manager(), false, 3);
    for (double t : {-10.0, 0.0, 100.0}) {
        EXPECT_TRUE(still.usableAt(at(t)));
    }
    TimedLayer video(scene.manager(), true, 3);
    video.setStretch(-1);
    struct Case {
        double t;
        bool usable;
    };
    // Played in reverse, the 3 second source covers composition times from -3 up to 0. The edges
    // are slightly early here too: -3.0000005 is inside, -0.0000005 outside.
    for (const Case& c : {Case{-3, true}, Case{-1.5, true}, Case{-0.0000005, false}, Case{0, false},
                          Case{-3.0000005, true}, Case{-3.1, false}}) {
        EXPECT_EQ(video.usableAt(at(c.t)), c.usable) << c.t;
    }
    video.setStretch(1);
    EXPECT_TRUE(video.usableAt(at(0)));
    EXPECT_FALSE(video.usableAt(at(3)));
    // With this kind the source length no longer limits the layer: time 3 was refused just above.
    video.setLayerType(0x8000, false);
    EXPECT_TRUE(video.usableAt(at(3)));
}

TEST(RenderLayerTimeTest, EnablingAndParentingMarkTheCompositionDirty) {
    Scene scene;
    RenderLayer* layer = scene.addLayer();
    // Cleared first, so that the flag seen below can come only from setEnabled.
    scene.manager()->markContentDirty(false);
    layer->setEnabled(false);
    EXPECT_FALSE(layer->enabled());
    EXPECT_TRUE(scene.manager()->isContentDirty());

    RenderComp* other = scene.addComp("other");
    other->markContentDirty(false);
    layer->setParentComp(other);
    EXPECT_EQ(layer->parentComp(), other);
    EXPECT_EQ(layer->parent(), other);
    EXPECT_TRUE(other->isContentDirty());
    layer->setParentComp(scene.manager());
}
