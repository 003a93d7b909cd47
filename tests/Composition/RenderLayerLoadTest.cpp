/*
 * Loads layers from short JSON texts and checks the state they end up with: times, identity,
 * transforms, time remapping and effects. The tests often load the same layer several times, and a
 * later load changes only what it validly gives, so expectations can rest on values from an
 * earlier load and the order of the loads matters. The last two tests work on the effect list
 * directly and on the copy constructor, which clones what a layer owns instead of sharing it.
 */
#include <gtest/gtest.h>

#include <rapidjson/document.h>

#include "Base/TimeRemapper.h"
#include "CompositionScene.h"
#include "TestEffects.h"

using namespace Orvanta::Core;
using CompositionTest::RecordingEffect;
using CompositionTest::Scene;

namespace {

using CompositionTest::parse;
using CompositionTest::load;

}  // namespace

TEST(RenderLayerLoadTest, Range) {
    Scene scene;
    RenderLayer* layer = scene.addLayer();
    // Two elements are the start and the duration in frames, and the in point follows the start.
    // At the scene's 25 frames per second, frame 10 is 0.4 s and 50 frames are 2 s.
    load(layer, R"({"range": [10, 50]})", scene.config());
    EXPECT_EQ(layer->layerStartTime().frame(), 10);
    EXPECT_DOUBLE_EQ(layer->layerStartTime().seconds(), 0.4);
    EXPECT_DOUBLE_EQ(layer->layerInPoint().seconds(), 0.4);
    EXPECT_EQ(layer->layerDuration().frame(), 50);
    EXPECT_DOUBLE_EQ(layer->layerDuration().seconds(), 2);

    // With three elements the in point is given separately, between the start and the duration.
    load(layer, R"({"range": [0, 10, 50]})", scene.config());
    EXPECT_DOUBLE_EQ(layer->layerStartTime().seconds(), 0);
    EXPECT_EQ(layer->layerInPoint().frame(), 10);
    EXPECT_EQ(layer->layerDuration().frame(), 50);

    // Malformed arrays leave the times alone.
    for (const char* json : {R"({"range": [5]})", R"({"range": [5, 1.5]})", R"({"range": [5, "6", 7]})",
                             R"({"range": "0 10"})"}) {
        // One bad element rejects the whole array, so the in point 10 and duration 50 of the
        // previous load must survive each of these texts.
        load(layer, json, scene.config());
        EXPECT_EQ(layer->layerInPoint().frame(), 10) << json;
        EXPECT_EQ(layer->layerDuration().frame(), 50) << json;
    }

    // Neither the composition nor the manager has a rate: the fourth
    // element gives it.
    Scene rateless(64, 64, 0, 100);
    EXPECT_EQ(rateless.manager()->frameRate(), 0);
    RenderLayer* other = rateless.addLayer();
    load(other, R"({"range": [0, 10, 50, 30]})", rateless.config());
    // The rate of 30 is stored with the times, so frame 10 becomes 10/30 s, not a value based on
    // the scene's missing rate.
    EXPECT_EQ(other->layerInPoint().fps(), 30);
    EXPECT_DOUBLE_EQ(other->layerInPoint().seconds(), 10.0 / 30);
    EXPECT_DOUBLE_EQ(other->layerDuration().seconds(), 50.0 / 30);
}

TEST(RenderLayerLoadTest, IdentityFlagsAndLinks) {
    Scene scene;
    RenderLayer* layer = scene.addLayer();
    load(layer,
         R"({"uuid": "u-1", "ui_key": "photo", "ui_extra": "{}", "resample": 2, "parent": "u-0",
             "stretch": -2, "enabled": 0})",
         scene.config());
    EXPECT_EQ(layer->layerID(), "u-1");
    EXPECT_EQ(layer->uiKey(), "photo");
    EXPECT_EQ(layer->extraData(), "{}");
    EXPECT_EQ(layer->resampleMode(), 2);
    EXPECT_EQ(layer->linkedLayerID(), "u-0");
    EXPECT_DOUBLE_EQ(layer->stretch(), -2);
    // The number 0 is not a JSON boolean, so "enabled": 0 leaves the layer enabled; only the real
    // false in the next load turns it off.
    EXPECT_TRUE(layer->enabled());
    // Values of the wrong type are skipped one by one: the numeric uuid and the resample value,
    // which rapidjson parses as a double, keep their old settings while "enabled" is still
    // applied.
    load(layer, R"({"enabled": false, "uuid": 7, "resample": 1e12})", scene.config());
    EXPECT_FALSE(layer->enabled());
    EXPECT_EQ(layer->layerID(), "u-1");
    EXPECT_EQ(layer->resampleMode(), 2);
    // Not an object: only the anchor clean-up, which has nothing to do.
    load(layer, "[1, 2]", scene.config());
    EXPECT_EQ(layer->layerID(), "u-1");
}

TEST(RenderLayerLoadTest, AnchorOffset) {
    struct Case {
        const char* json;
        Vec3 offset;
    };
    // Components that are not given count as 0, and those after the third are ignored, so [5]
    // means (5, 0, 0) and [1, 2, 3, 4] means (1, 2, 3).
    for (const Case& c : {Case{R"([5])", Vec3(5, 0, 0)}, Case{R"([1, 2, 3, 4])", Vec3(1, 2, 3)},
                          Case{R"([1.5, 2])", Vec3(1.5f, 2, 0)}}) {
        SCOPED_TRACE(c.json);
        // A new scene and layer for each case keep one offset from adding to the next.
        Scene scene;
        RenderLayer* layer = scene.addLayer();
        load(layer, std::string(R"({"transform": {"a": [10, 20, 30]}, "anchor_offset": )") + c.json + "}",
             scene.config());
        // Every record's anchor loses the offset; the matrix adds it back.
        EXPECT_EQ(layer->getAnchor(0), Vec3(10, 20, 30) - c.offset);
        // For [1, 2, 3, 4] the anchor (10, 20, 30) becomes (9, 18, 27) and the matrix translates
        // by (-1, -2, -3). On x, -9 and -1 add up to the -10 of the full anchor, so both halves
        // have to change together.
        Mat4 expected(true);
        expected.setTranslate(c.offset.negate());
        EXPECT_EQ(layer->transformManager().anchorOffset(), expected);
    }
}

TEST(RenderLayerLoadTest, TransformInlineAndFromADataFile) {
    Scene scene;
    RenderLayer* layer = scene.addLayer();
    load(layer, R"({"transform": {"p": [10, 20], "t": 0.5}})", scene.config());
    // A single inline record serves any frame, so frame 99 reads it too. The z left out of "p" is
    // 0.
    EXPECT_EQ(layer->getPosition(99), Vec3(10, 20, 0));
    EXPECT_FLOAT_EQ(layer->getAlpha(0), 0.5f);

    scene.writeData("t.json", R"([{"p": [1, 1]}, {"p": [2, 2]}, {"p": [3, 3]}])");
    load(layer, R"({"transform": "t.json"})", scene.config());
    EXPECT_EQ(layer->transformManager().transforms().size(), 3u);
    // The file holds one record per frame, counted from 0, so frame 1 reads the second record.
    EXPECT_EQ(layer->getPosition(1), Vec3(2, 2, 0));
    EXPECT_TRUE(layer->hasAnimation());
    // A name leaving the template folder reads nothing.
    load(layer, R"({"transform": "../t.json"})", scene.config());
    // The three records of the earlier load are still there; a refused name does not clear the
    // transform.
    EXPECT_EQ(layer->transformManager().transforms().size(), 3u);
}

TEST(RenderLayerLoadTest, Local) {
    Scene scene(640, 360);
    RenderLayer* layer = scene.addLayer();
    // Fifteen numbers do not make a 4x4 matrix, so the array is ignored and the identity remains.
    load(layer, R"({"local": [1,0,0,0, 0,1,0,0, 0,0,1,0, 10,20,0]})", scene.config());
    EXPECT_EQ(layer->getLayerLocalAETransform(), Mat4(true));
    // With sixteen elements the matrix is taken, and elements 12 to 14 are the translation.
    load(layer, R"({"local": [1,0,0,0, 0,1,0,0, 0,0,1,0, 10,20,0,1]})", scene.config());
    Mat4 expected(true);
    expected.setTranslate(10, 20, 0);
    EXPECT_EQ(layer->getLayerLocalAETransform(), expected);
    // This getter returns the matrix with y mirrored: the origin moves to (10, -20), where the
    // matrix as loaded would give y = 20.
    Vec3 p = layer->getLayerLocalTransform().mult(Vec3(0, 0, 0));
    EXPECT_FLOAT_EQ(p.x, 10);
    EXPECT_FLOAT_EQ(p.y, -20);
}

TEST(RenderLayerLoadTest, Remap) {
    Scene scene;
    RenderLayer* layer = scene.addLayer();
    // A plain number freezes the source time. It becomes a table that answers 2.5 s for any layer
    // time, including times before 0 and far past the end.
    load(layer, R"({"remap": 2.5})", scene.config());
    ASSERT_NE(layer->getTimeRemapper(), nullptr);
    EXPECT_EQ(layer->getTimeRemapper()->getRemapType(), TimeRemapper::RemapTable);
    for (double t : {-3.0, 0.0, 1.0, 40.0}) {
        EXPECT_DOUBLE_EQ(layer->localTimeToSourceTime(TimeUnit(t, 25.0)).seconds(), 2.5) << t;
    }

    // A document clipped to the layer's span, forwards and backwards.
    scene.writeData("remap.json", R"({"index": 5, "value": [0, 0.1, 0.2, 0.3]})");
    // The span of 100 frames from frame 0 contains the document's frames 5 to 8, so no value is
    // clipped.
    load(layer, R"({"range": [0, 0, 100], "remap": "remap.json"})", scene.config());
    TimeRemapper* remapper = layer->getTimeRemapper();
    ASSERT_NE(remapper, nullptr);
    EXPECT_EQ(remapper->getStartFrame(), 5);
    EXPECT_EQ(remapper->getTable(), (std::vector<double>{0, 0.1, 0.2, 0.3}));
    // The duration counts from frame 0, not from the first value: start frame 5 plus 4 values
    // makes 9 frames, or 0.36 s at 25 frames per second.
    EXPECT_DOUBLE_EQ(remapper->getDuration(), 9.0 / 25);
    // The long argument is a frame number. Frame 6 minus start frame 5 is table index 1, which
    // holds 0.1.
    EXPECT_DOUBLE_EQ(layer->localTimeToSourceTime(TimeUnit(6L, 25.0)).seconds(), 0.1);

    // A negative stretch mirrors the table around frame 0: frames 5 to 8 become -8 to -5 and the
    // values reverse, so the new start is -(5 + 4 - 1) = -8.
    load(layer, R"({"stretch": -1, "remap": "remap.json"})", scene.config());
    // The pointer is fetched again after each load of a document, not assumed to outlive it.
    remapper = layer->getTimeRemapper();
    EXPECT_EQ(remapper->getStartFrame(), -8);
    EXPECT_EQ(remapper->getTable(), (std::vector<double>{0.3, 0.2, 0.1, 0}));

    // Only part of the values lie in the span [20, 22].
    scene.writeData("long.json", R"({"index": 18, "value": [1, 2, 3, 4, 5, 6, 7]})");
    // The stretch goes back to 1 because -1 would otherwise persist. The values cover frames 18 to
    // 24, and the span includes both ends, so frames 20, 21 and 22 take indexes 2 to 4, which are
    // 3, 4 and 5.
    load(layer, R"({"stretch": 1, "range": [0, 20, 2], "remap": "long.json"})", scene.config());
    remapper = layer->getTimeRemapper();
    EXPECT_EQ(remapper->getStartFrame(), 20);
    EXPECT_EQ(remapper->getTable(), (std::vector<double>{3, 4, 5}));

    // Unreadable or unparsable files keep the remapper.
    scene.writeData("broken.json", "{\"index\": ");
    // This is valid JSON but not an object, so it parses and is still refused.
    scene.writeData("array.json", "[1, 2]");
    for (const char* json : {R"({"remap": "broken.json"})", R"({"remap": "array.json"})",
                             R"({"remap": "missing.json"})", R"({"remap": true})"}) {
        load(layer, json, scene.config());
        // Comparing the pointers shows that the remapper object itself was kept, not replaced by
        // an equal one.
        EXPECT_EQ(layer->getTimeRemapper(), remapper) << json;
    }
}

TEST(RenderLayerLoadTest, EffectsOfKnownNamesOnly) {
    Scene scene;
    RenderLayer* layer = scene.addLayer();
    // Of the five elements only the second gives an effect. The others have an unregistered name,
    // no name, no object at all, or a name that is not a string, and none of them stops the loop.
    load(layer,
         R"({"effects": [{"name": "TEST_No_Such_Effect"}, {"name": "TEST_Recording", "grow": [4, 2, 2, 1]},
                         {"nameless": 1}, 7, {"name": 3}]})",
         scene.config());
    ASSERT_EQ(layer->numEffects(), 1u);
    auto* effect = dynamic_cast<RecordingEffect*>(layer->getEffectByIndex(0));
    ASSERT_NE(effect, nullptr);
    EXPECT_TRUE(effect->loaded);
    EXPECT_EQ(effect->parent(), layer);
    EXPECT_EQ(layer->getEffectByName("TEST_Recording"), effect);
    EXPECT_EQ(layer->getEffectByName("TEST_No_Such_Effect"), nullptr);
    EXPECT_EQ(layer->getEffectByIndex(1), nullptr);
}

TEST(RenderLayerLoadTest, TheEffectList) {
    Scene scene;
    RenderLayer* layer = scene.addLayer();
    // Passing the layer to the constructor sets the parent only. An effect joins the list through
    // addEffect or insertEffectAt.
    auto* a = new RecordingEffect(layer);
    auto* b = new RecordingEffect(layer);
    auto* c = new RecordingEffect(layer);
    auto* d = new RecordingEffect(layer);
    // The flag is cleared so that the next check sees only what addEffect does.
    scene.manager()->markContentDirty(false);
    layer->addEffect(a);
    EXPECT_TRUE(scene.manager()->isContentDirty());
    layer->addEffect(b);
    // Adding an effect that is already listed is ignored, which keeps one pointer from being held
    // twice.
    layer->addEffect(a);
    EXPECT_EQ(layer->numEffects(), 2u);
    // An index past the end appends, so the order is now a, b, c.
    layer->insertEffectAt(c, 99);
    EXPECT_EQ(layer->getEffectByIndex(2), c);
    layer->insertEffectAt(d, 0);
    EXPECT_EQ(layer->getEffectByIndex(0), d);
    scene.manager()->markContentDirty(false);
    // The effect is already listed, so it is neither moved to the front nor does the call mark the
    // content dirty.
    layer->insertEffectAt(a, 0);
    EXPECT_FALSE(scene.manager()->isContentDirty());
    EXPECT_EQ(layer->getEffectByIndex(1), a);

    // With false the effect is only unlinked, and the caller owns it from here on.
    layer->removeEffect(d, false);
    EXPECT_TRUE(scene.manager()->isContentDirty());
    EXPECT_EQ(layer->numEffects(), 3u);
    // Not in the list: nothing happens to it.
    layer->removeEffect(d, true);
    // Reading the name needs a living object: removing an unlisted effect must not delete it, even
    // with true passed.
    EXPECT_EQ(d->matchName(), "TEST_Recording");
    delete d;
    // With true the layer also deletes the effect, so c must not be used after this call.
    layer->removeEffect(c, true);
    EXPECT_EQ(layer->numEffects(), 2u);

    // Effects decide the animation first.
    EXPECT_FALSE(layer->hasAnimation());
    b->animated = true;
    EXPECT_TRUE(layer->hasAnimation());
    // With this layer type the layer collapses while it has effects, and no longer does once the
    // list is cleared.
    layer->setLayerType(0x20001, false);
    EXPECT_TRUE(layer->shouldCollapse());
    layer->clearEffects();
    EXPECT_EQ(layer->numEffects(), 0u);
    EXPECT_FALSE(layer->shouldCollapse());
}

TEST(RenderLayerLoadTest, CopiesKeepTheIDAndCloneTheRest) {
    Scene scene;
    RenderLayer* layer = scene.addLayer(0x10001);
    load(layer,
         R"({"uuid": "orig", "ui_key": "k", "range": [5, 20], "stretch": 2, "parent": "p",
             "transform": {"p": [3, 4]}, "remap": 1.5, "local": [1,0,0,0, 0,1,0,0, 0,0,1,0, 7,8,0,1],
             "effects": [{"name": "TEST_Recording"}]})",
         scene.config());
    // Its reported name has no registry entry, so cloneEffect has no function to call for it and
    // returns null.
    auto* unclonable = new RecordingEffect(layer);
    unclonable->setName("TEST_Not_Registered");
    layer->addEffect(unclonable);
    layer->setCollapseID("Main", "shower");
    // A size that is not zero is set here so that the zero in the copy shows this data starts
    // afresh instead of being carried over.
    layer->layerSizeExtendData().contentSize.set(10, 10);

    RenderLayer copy(*layer);
    EXPECT_EQ(copy.layerID(), "orig");
    EXPECT_EQ(copy.uiKey(), "k");
    EXPECT_EQ(copy.layerStartTime().frame(), 5);
    EXPECT_EQ(copy.layerDuration().frame(), 20);
    EXPECT_DOUBLE_EQ(copy.stretch(), 2);
    EXPECT_EQ(copy.linkedLayerID(), "p");
    EXPECT_EQ(copy.collapseCompName(), "Main");
    EXPECT_EQ(copy.collapseCompLayerID(), "shower");
    EXPECT_EQ(copy.parentComp(), scene.manager());
    EXPECT_EQ(copy.layerType(), 0x10001);
    EXPECT_EQ(copy.getLayerLocalAETransform(), layer->getLayerLocalAETransform());
    EXPECT_TRUE(copy.layerSizeExtendData().contentSize.isZero());
    EXPECT_EQ(copy.getPosition(0), Vec3(3, 4, 0));
    // Each layer has its own transform manager and remapper, so changing or destroying one layer
    // leaves the other intact.
    EXPECT_NE(&copy.transformManager(), &layer->transformManager());
    ASSERT_NE(copy.getTimeRemapper(), nullptr);
    EXPECT_NE(copy.getTimeRemapper(), layer->getTimeRemapper());
    EXPECT_DOUBLE_EQ(copy.localTimeToSourceTime(TimeUnit(0L, 25.0)).seconds(), 1.5);
    // The effect without a clone function is left out.
    ASSERT_EQ(copy.numEffects(), 1u);
    EXPECT_NE(copy.getEffectByIndex(0), layer->getEffectByIndex(0));
    // A cloned effect must belong to the copy. Keeping the source's parent would tie it to a layer
    // that may be destroyed first.
    EXPECT_EQ(copy.getEffectByIndex(0)->parent(), &copy);
}
