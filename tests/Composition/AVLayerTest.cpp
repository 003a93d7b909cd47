// The audio-visual layer: source binding and kind bits, its JSON, track
// mattes, content and depth-test rules, masks, copies and source times.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include <rapidjson/document.h>

#include "Base/Affine.h"
#include "Base/Shape.h"
#include "CompositionScene.h"
#include "Composition/MaskRender.h"
#include "Composition/RenderAdjustmentLayer.h"
#include "Composition/RenderAVLayer.h"
#include "Composition/RenderCameraLayer.h"
#include "Composition/RenderNullLayer.h"
#include "GL/DrawableShape.h"
#include "Media/AVSource.h"
#include "Media/BaseVideoSourceProvider.h"
#include "TemplateFixture.h"
#include "TestEffects.h"
#include "support/GLTestFixture.h"

using namespace Orvanta::Core;
using CompositionTest::mediaFile;
using CompositionTest::Scene;

namespace {

using CompositionTest::parse;
using CompositionTest::load;

// A provider that reports a fixed record and reads nothing.
class FixedProvider : public BaseVideoSourceProvider {
public:
    // The record goes into the inherited mMetadata, and isValid() answers from its valid flag, so
    // a record without that flag makes an invalid provider.
    explicit FixedProvider(const VideoSourceMetadata& metadata) { mMetadata = metadata; }
    bool isValid() override { return mMetadata.valid; }
    const std::string& getFilePath() override { return mPath; }
    // No frame, texture or pixel data is ever delivered, so this provider suits tests that bind a
    // source and ask for its size or duration, not ones that draw it.
    bool readNextFrame(RenderManager*) override { return false; }
    bool updateTextureWithCurrentFrameData(RenderManager*, GLTexture*) override { return false; }
    unsigned char* getCurrentFrameData() override { return nullptr; }
    ColorFormat outputColorFormat() override { return kColorFormatRGBA; }

private:
    // Stays empty. It is a member because getFilePath() returns a reference, which must outlive
    // the call.
    std::string mPath;
};

// The figures agree with each other: 30 frames at 12 frames per second last 2.5 s. Change them
// together.
VideoSourceMetadata providerMetadata() {
    VideoSourceMetadata m;
    m.valid = true;
    m.width = 40;
    m.height = 20;
    m.frameRate = 12;
    m.duration = 2.5;
    m.frameCount = 30;
    return m;
}

// Records the times it is asked for, under its layer's ID.
class TimesEffect : public RenderEffect {
public:
    // The ID is read once, here, so the layer must have its final ID before the effect is made.
    explicit TimesEffect(RenderLayer* layer) : RenderEffect(layer), mLayerID(layer->layerID()) {}
    // A copied effect keeps the ID of the layer it was first made for, not that of a new owner.
    TimesEffect(const TimesEffect& other) : RenderEffect(other), mLayerID(other.mLayerID) {}
    std::string matchName() const override { return "TEST_Times"; }
    // Appends instead of overwriting, so a second request for the same layer shows up as a second
    // entry. Tests clear the map between calls for this reason.
    void generateSourceTime(const TimeUnit& t, std::map<std::string, std::vector<double>>& times) override {
        times["effect of " + mLayerID].push_back(t.seconds());
    }

private:
    std::string mLayerID;
};

// Adds a layer and gives it its ID through the JSON loader. The ID is pasted in unescaped, so it
// must not contain quotes or backslashes.
RenderAVLayer* avLayer(Scene& scene, const std::string& id, RenderComp* comp = nullptr) {
    RenderAVLayer* layer = scene.addAVLayer(comp);
    load(layer, "{\"uuid\": \"" + id + "\"}", scene.config());
    return layer;
}

}  // namespace

TEST(AVLayer, BindingOrsTheBitsOfTheSourceKind) {
    Scene scene(320, 240, 25, 250);
    RenderManager* root = scene.manager();
    FixedProvider provider(providerMetadata());
    RenderComp* comp = scene.addComp("Nested");
    comp->setCompSize(100, 80);
    comp->setCompDuration(50ul);
    const std::string still = mediaFile("still.png");
    AVSource* image = new AVSource("image", root, still, 0.0);
    AVSource* video = new AVSource("video", root, mediaFile("clip.mp4"), 0.0);
    AVSource* sequence = new AVSource("sequence", root, std::vector<std::string>{still, still}, 0.0);
    AVSource* gif = new AVSource("gif", root, mediaFile("anim.gif"), 0.0);
    AVSource* texture = new AVSource("texture", root, GLTexture(), kColorFormatRGBA, 16, 8);
    AVSource* nested = new AVSource("comp", root, comp);
    AVSource* solid = new AVSource("solid", root, Color(0.5f, 0.5f, 0.5f, 1), 30, 20);
    AVSource* custom = new AVSource("custom", root, &provider, 0.0);
    AVSource* text = new AVSource("text", root, std::string("text.json"), false);
    struct Case {
        AVSource* source;
        long bits;
    };
    // Expected bits are the 0x1 each new layer starts with, ORed with those of the source kind: an
    // image adds 0x80, giving 0x81, and a solid adds 0x40, giving 0x41. The custom provider counts
    // as video (0x8000), while the gif, the texture and the null source add nothing.
    const std::vector<Case> cases = {
        {image, 0x81},    {video, 0x8001}, {sequence, 0x4001}, {gif, 0x1},  {texture, 0x1},
        {nested, 0x1001}, {solid, 0x41},   {custom, 0x8001},   {text, 0x9}, {nullptr, 0x1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source ? c.source->key() : std::string("none"));
        // Needs a fresh layer per case, because bits from an earlier binding would stay and spoil
        // the comparison.
        RenderAVLayer* layer = scene.addAVLayer();
        EXPECT_EQ(layer->layerType(), 0x1);
        layer->setAVSource(c.source);
        EXPECT_EQ(layer->layerType(), c.bits);
        EXPECT_EQ(layer->boundSource(), c.source);
        // The checks further down read from the source, so the null case has to end here.
        if (!c.source) {
            EXPECT_EQ(layer->sourceID(), "");
            continue;
        }
        EXPECT_EQ(layer->sourceID(), c.source->key());
        EXPECT_EQ(c.source->passesUseThisSource().count(layer), 1u);
        // A source may report no width; the layer's own size is then not compared. The content
        // size below is compared in either case.
        if (c.source->width(false) > 0) {
            EXPECT_EQ(layer->width(false), c.source->width(false));
            EXPECT_EQ(layer->height(false), c.source->height(false));
        }
        EXPECT_EQ(layer->layerSizeExtendData().contentSize,
                  Vec2i(c.source->width(false), c.source->height(false)));
        // A layer without a duration takes the source's.
        EXPECT_DOUBLE_EQ(layer->layerDuration().seconds(), c.source->sourceDuration().seconds());
    }

    // Bits stay set: an image after a video keeps the video bit.
    RenderAVLayer* both = scene.addAVLayer();
    both->setAVSource(video);
    both->setAVSource(image);
    // 0x1 from the layer, 0x8000 from the video and 0x80 from the image.
    EXPECT_EQ(both->layerType(), 0x8081);
    // The previous source lets go of the layer.
    EXPECT_EQ(video->passesUseThisSource().count(both), 0u);
    EXPECT_EQ(image->passesUseThisSource().count(both), 1u);
    // A duration of its own stays; the clip lasts 2 s.
    RenderAVLayer* timed = scene.addAVLayer();
    // Set before binding, since binding fills in the duration only when the layer has none.
    timed->setLayerDuration(TimeUnit(1.0, 25.0));
    timed->setAVSource(video);
    EXPECT_DOUBLE_EQ(timed->layerDuration().seconds(), 1.0);
    RenderAVLayer* untimed = scene.addAVLayer();
    untimed->setAVSource(video);
    // The tolerance is a little more than one frame at 25 frames per second, which is 0.04 s.
    EXPECT_NEAR(untimed->layerDuration().seconds(), 2.0, 0.05);
}

TEST(AVLayer, ACollapsedCompositionTakesTheParentsSizeAndCollapseIDs) {
    Scene scene(320, 240, 25, 250);
    RenderComp* comp = scene.addComp("Nested");
    comp->setCompSize(100, 80);
    RenderLayer* a = scene.addLayer(0x1, comp);
    RenderLayer* b = scene.addLayer(0x400, comp);
    AVSource* source = new AVSource("comp", scene.manager(), comp);
    RenderAVLayer* layer = avLayer(scene, "showing");
    // The collapse bit has to be in place before the source is bound, because binding is the step
    // that resizes the nested composition and marks its layers.
    layer->setLayerType(RenderLayer::kLayerTypeCollapse, true);
    layer->setAVSource(source);
    // 0x1 from the layer, 0x1000 from the composition source and 0x20000 for collapse.
    EXPECT_EQ(layer->layerType(), 0x21001);
    EXPECT_EQ(comp->width(false), 320);
    EXPECT_EQ(comp->height(false), 240);
    // Both inner layers point back to the layer that shows them, whatever their own type bits are.
    // The name is that of the outer composition, not of the nested one.
    for (RenderLayer* inner : {a, b}) {
        EXPECT_EQ(inner->collapseCompName(), scene.manager()->name());
        EXPECT_EQ(inner->collapseCompLayerID(), "showing");
        EXPECT_EQ(inner->collapseCompLayer(), layer);
    }
    // Not collapsed: the composition keeps its size.
    comp->setCompSize(100, 80);
    RenderAVLayer* plain = avLayer(scene, "plain");
    plain->setAVSource(source);
    EXPECT_EQ(comp->width(false), 100);
    EXPECT_EQ(plain->width(false), source->width(false));
}

// A layer holds a source ID and a bound source separately, and the two may differ for a while. The
// steps below move them apart and check that contentLoaded() brings them together again.
TEST(AVLayer, SourceIDsBindNowOrAtContentLoaded) {
    Scene scene;
    RenderManager* root = scene.manager();
    AVSource* first = new AVSource("first", root, Color(), 10, 10);
    AVSource* second = new AVSource("second", root, Color(), 20, 20);
    RenderAVLayer* layer = scene.addAVLayer();
    // With bind set, the key is looked up in the manager at once, so the source must already exist
    // under it.
    layer->setSourceID("first", true);
    EXPECT_EQ(layer->boundSource(), first);
    EXPECT_EQ(layer->layerType(), 0x41);

    // Without bind only the ID changes.
    layer->setSourceID("second", false);
    EXPECT_EQ(layer->sourceID(), "second");
    EXPECT_EQ(layer->boundSource(), first);
    // The layer's source follows the ID without binding it.
    EXPECT_EQ(layer->layerSource(), second);
    EXPECT_EQ(layer->boundSource(), first);
    EXPECT_EQ(second->passesUseThisSource().count(layer), 0u);
    // Binds the pending ID. The layer has to leave the user set of the old source as well as enter
    // that of the new one.
    layer->contentLoaded();
    EXPECT_EQ(layer->boundSource(), second);
    EXPECT_EQ(first->passesUseThisSource().count(layer), 0u);
    EXPECT_EQ(second->passesUseThisSource().count(layer), 1u);
    EXPECT_EQ(layer->layerSource(), second);

    // An ID the manager does not hold clears itself.
    layer->setSourceID("unknown", false);
    EXPECT_EQ(layer->layerSource(), nullptr);
    layer->contentLoaded();
    EXPECT_EQ(layer->boundSource(), nullptr);
    EXPECT_EQ(layer->sourceID(), "");
    EXPECT_EQ(second->passesUseThisSource().count(layer), 0u);

    layer->setSourceID("first", true);
    layer->removeSource();
    EXPECT_EQ(layer->boundSource(), nullptr);
    EXPECT_EQ(layer->sourceID(), "");
    EXPECT_TRUE(first->noneUseThisSource());
    // Kind bits stay.
    EXPECT_EQ(layer->layerType(), 0x41);

    // Binding marks the composition dirty; so does unbinding.
    root->markContentDirty(false);
    layer->setAVSource(first);
    EXPECT_TRUE(root->isContentDirty());
    root->markContentDirty(false);
    // Unbinds through the composition this time, not through the layer as above.
    root->clearLayerSource();
    EXPECT_EQ(layer->boundSource(), nullptr);
    EXPECT_TRUE(root->isContentDirty());
}

TEST(AVLayer, JsonKeysAreReadOnlyWithTheirTypes) {
    Scene scene;
    struct Case {
        const char* json;
        const char* id;  // null: the constructor's ID stays
        const char* source;
        int blend;
        int matte;
    };
    // A key with a wrong type is skipped on its own, and the rest of the object still loads: the
    // second row keeps its ID but drops the numeric source. Accepted blend modes run from 0 to 28
    // and matte types from 0 to 4; a value outside leaves the default 0.
    const std::vector<Case> cases = {
        {R"({"uuid": "a", "source": "key", "blend": 3, "matte": 2})", "a", "key", 3, 2},
        {R"({"uuid": "b", "source": 5, "blend": "3", "matte": 1.5})", "b", "", 0, 0},
        {R"({"uuid": "c", "blend": 28, "matte": 4})", "c", "", 28, 4},
        // Modes without a shader are not taken.
        {R"({"uuid": "d", "blend": 29, "matte": 5})", "d", "", 0, 0},
        {R"({"uuid": "e", "blend": -1, "matte": -1})", "e", "", 0, 0},
        // Anything but an object loads nothing, not even the base keys.
        {R"([{"uuid": "f", "source": "key"}])", nullptr, "", 0, 0},
        {R"("source")", nullptr, "", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        RenderAVLayer* layer = scene.addAVLayer();
        // Remembered because the rows that are not objects must leave this ID untouched.
        const std::string before = layer->layerID();
        load(layer, c.json, scene.config());
        EXPECT_EQ(layer->layerID(), c.id ? std::string(c.id) : before);
        EXPECT_EQ(layer->sourceID(), c.source);
        // Only the ID is read; binding waits for contentLoaded.
        EXPECT_EQ(layer->boundSource(), nullptr);
        EXPECT_EQ(layer->blendMode(), c.blend);
        EXPECT_EQ(layer->matteType(), c.matte);
        // The composite pass holds its own blend mode and matte type, so loading has to reach it
        // as well as the layer.
        EXPECT_EQ(layer->compositeRenderPass()->blendMode(), c.blend);
        EXPECT_EQ(layer->compositeRenderPass()->matteType(), c.matte);
        EXPECT_EQ(layer->getMaskRender(), nullptr);
    }
}

TEST(AVLayer, MasksComeFromArraysAndDataFiles) {
    Scene scene(200, 100);
    // One shape is itself an array of contours, here a single closed triangle of three lines, each
    // given by its start and end point. A mask is an array of such shapes, hence the extra
    // brackets in the cases below.
    const std::string shape = R"([{"lines": [[[0, 0], [10, 0]], [[10, 0], [10, 10]], [[10, 10], [0, 0]]],
                                   "open": false, "hole": false}])";
    scene.writeData("mask.json", "{\"index\": 2, \"data\": [" + shape + ", " + shape + "]}");
    struct Case {
        std::string mask;
        bool created;
        size_t shapes;
    };
    // An entry that is no shape still takes a slot, so two shapes and a 7 give three. Only an
    // array with entries or a file name makes a mask; an object or a plain number makes none.
    const std::vector<Case> cases = {
        {"[]", false, 0},
        {"[" + shape + "]", true, 1},
        {"[" + shape + ", " + shape + ", 7]", true, 3},
        {"\"mask.json\"", true, 2},
        // A file that cannot be read still makes an (empty) mask.
        {"\"missing.json\"", true, 0},
        {"{}", false, 0},
        {"5", false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mask);
        RenderAVLayer* layer = scene.addAVLayer();
        load(layer, "{\"mask\": " + c.mask + "}", scene.config());
        MaskRender* mask = layer->getMaskRender();
        ASSERT_EQ(mask != nullptr, c.created);
        if (!mask) {
            EXPECT_FALSE(layer->hasMask());
            continue;
        }
        EXPECT_EQ(mask->shapeData().size(), c.shapes);
        EXPECT_EQ(mask->parent(), layer);
        // Holds for the unreadable file too, whose mask has no shapes. A loaded mask is switched
        // on when it is made, unlike one emptied through setMaskShapeData().
        EXPECT_TRUE(layer->hasMask());
    }
    // The mask of an adjustment layer draws for its composition.
    RenderAdjustmentLayer* adjustment = new RenderAdjustmentLayer(scene.manager());
    scene.manager()->addLayer(adjustment, false, GroupLayers);
    load(adjustment, "{\"mask\": [" + shape + "]}", scene.config());
    ASSERT_NE(adjustment->getMaskRender(), nullptr);
    EXPECT_EQ(adjustment->getMaskRender()->parent(), scene.manager());
    // Empty data switches the mask off but keeps the object, so having a mask render and having a
    // mask are separate questions.
    adjustment->setMaskShapeData({}, false);
    EXPECT_FALSE(adjustment->hasMask());
    EXPECT_NE(adjustment->getMaskRender(), nullptr);
}

TEST(AVLayer, SetMaskShapeDataEnablesWhileThereAreShapes) {
    Scene scene;
    RenderAVLayer* layer = scene.addAVLayer();
    // With no mask present, empty data does not create one.
    layer->setMaskShapeData({}, false);
    EXPECT_EQ(layer->getMaskRender(), nullptr);
    // These two calls must be harmless while there is no mask. They are repeated further down,
    // where a mask exists to take the values.
    layer->setMaskShapeInverse(true);
    layer->setMaskShapeTransform(Affine(true));

    std::unique_ptr<Shape> kept(Shape::create());
    // False makes the mask copy the shape, so the test still owns and frees its own. The stored
    // pointer must therefore differ.
    layer->setMaskShapeData({kept.get()}, false);
    ASSERT_NE(layer->getMaskRender(), nullptr);
    EXPECT_TRUE(layer->hasMask());
    ASSERT_EQ(layer->getMaskRender()->shapeData().size(), 1u);
    EXPECT_NE(layer->getMaskRender()->shapeData()[0], kept.get());
    // Passed with true, the shape is taken over as it is: the mask stores this very pointer, and
    // the test must not delete it.
    Shape* given = Shape::create();
    layer->setMaskShapeData({given}, true);
    EXPECT_EQ(layer->getMaskRender()->shapeData()[0], given);

    layer->setMaskShapeInverse(true);
    EXPECT_TRUE(layer->getMaskRender()->isShapeInverse());
    Affine shift(true);
    shift.setTranslate(5, 7);
    layer->setMaskShapeTransform(shift);
    // A second drawable given the same shift serves as the yardstick, so the test need not spell
    // out how an Affine becomes a matrix.
    std::unique_ptr<DrawableShape> reference(DrawableShape::create(layer, false));
    reference->setLocalTransform(shift);
    EXPECT_EQ(layer->getMaskRender()->getDrawableShape()->getLocalTransform(),
              reference->getLocalTransform());
    // Makes sure that the shift had an effect; two identity matrices would also have compared
    // equal.
    EXPECT_FALSE(reference->getLocalTransform() == Mat4(true));

    layer->setMaskShapeData({}, false);
    EXPECT_NE(layer->getMaskRender(), nullptr);
    EXPECT_FALSE(layer->hasMask());
    layer->removeMaskRender();
    EXPECT_EQ(layer->getMaskRender(), nullptr);
}

// Layers added later lie above earlier ones, so the order of the calls below decides which layer
// can serve as matte.
TEST(AVLayer, TheMatteLayerIsTheOneAbove) {
    Scene scene;
    RenderComp* root = scene.manager();
    RenderAVLayer* below = avLayer(scene, "below");
    RenderAVLayer* above = avLayer(scene, "above");
    // There is a layer above, but without a matte type it is not used.
    EXPECT_EQ(below->matteLayer(), nullptr);
    below->setMatteType(kTrackMatteAlpha);
    EXPECT_EQ(below->matteLayer(), above);
    above->setMatteType(kTrackMatteLuma);
    // At this point the layer is the topmost one, so a matte type alone finds nothing.
    EXPECT_EQ(above->matteLayer(), nullptr);

    // A camera above supplies no matte; a null layer does.
    RenderCameraLayer* camera = new RenderCameraLayer(root);
    root->addLayer(camera, false, GroupLayers);
    EXPECT_EQ(above->matteLayer(), nullptr);
    RenderAVLayer* top = avLayer(scene, "top");
    RenderNullLayer* null = new RenderNullLayer(root);
    root->addLayer(null, false, GroupLayers);
    top->setMatteType(kTrackMatteAlphaInverted);
    EXPECT_EQ(top->matteLayer(), null);
    // Without a composition there is none.
    RenderAVLayer loose(static_cast<RenderComp*>(nullptr));
    loose.setMatteType(kTrackMatteAlpha);
    EXPECT_EQ(loose.matteLayer(), nullptr);
}

TEST(AVLayer, ContentAnimationAndDepthTestFollowTheKind) {
    Scene scene;
    RenderManager* root = scene.manager();
    AVSource* image = new AVSource("image", root, mediaFile("still.png"), 0.0);
    AVSource* video = new AVSource("video", root, mediaFile("clip.mp4"), 0.0);
    // The file does not exist, so the source can be bound but is not valid. The assertion below
    // confirms this before the test relies on it.
    AVSource* broken = new AVSource("broken", root, std::string("/nonexistent/clip.mp4"), 0.0);
    RenderComp* comp = scene.addComp("Nested");
    AVSource* nested = new AVSource("nested", root, comp);
    ASSERT_FALSE(broken->isValid());

    RenderAVLayer* none = scene.addAVLayer();
    EXPECT_FALSE(none->layerHasContent());
    EXPECT_FALSE(none->hasAnimation());
    EXPECT_FALSE(none->break3DDepthTest());

    RenderAVLayer* still = scene.addAVLayer();
    still->setAVSource(image);
    EXPECT_TRUE(still->layerHasContent());
    EXPECT_FALSE(still->hasAnimation());
    // Two keyframes animate any layer.
    still->setPositionAtTime(Vec3(1, 2, 0), 0.0);
    still->setPositionAtTime(Vec3(3, 4, 0), 5);
    EXPECT_TRUE(still->hasAnimation());
    // Null bits take the content away.
    still->setLayerType(RenderLayer::kLayerTypeNull, true);
    EXPECT_FALSE(still->layerHasContent());

    RenderAVLayer* clip = scene.addAVLayer();
    clip->setAVSource(video);
    // A video counts as animated by itself, without keyframes.
    EXPECT_TRUE(clip->hasAnimation());
    RenderAVLayer* invalid = scene.addAVLayer();
    invalid->setAVSource(broken);
    EXPECT_FALSE(invalid->layerHasContent());

    RenderAdjustmentLayer* adjustment = new RenderAdjustmentLayer(root);
    root->addLayer(adjustment, false, GroupLayers);
    // The adjustment bit 0x200 is there from construction, next to the usual 0x1.
    EXPECT_EQ(adjustment->layerType(), 0x201);
    EXPECT_FALSE(adjustment->layerHasContent());
    EXPECT_TRUE(adjustment->break3DDepthTest());
    // An adjustment layer has no picture of its own, so an effect is what gives it content. It
    // breaks a 3D run even before that.
    adjustment->addEffect(new CompositionTest::RecordingEffect(adjustment));
    EXPECT_TRUE(adjustment->layerHasContent());

    // A collapsed composition breaks a 3D run only with a mask or effects.
    RenderAVLayer* collapsed = scene.addAVLayer();
    collapsed->setLayerType(RenderLayer::kLayerTypeCollapse, true);
    collapsed->setAVSource(nested);
    EXPECT_FALSE(collapsed->break3DDepthTest());
    std::unique_ptr<Shape> shape(Shape::create());
    collapsed->setMaskShapeData({shape.get()}, false);
    EXPECT_TRUE(collapsed->break3DDepthTest());
    // The mask object still exists after this, so the rule must depend on whether the mask is
    // switched on and not on whether there is one.
    collapsed->setMaskShapeData({}, false);
    EXPECT_FALSE(collapsed->break3DDepthTest());
    collapsed->addEffect(new CompositionTest::RecordingEffect(collapsed));
    EXPECT_TRUE(collapsed->break3DDepthTest());
    // Effects alone do not break it for other layers.
    clip->addEffect(new CompositionTest::RecordingEffect(clip));
    EXPECT_FALSE(clip->break3DDepthTest());
    EXPECT_FALSE(clip->isBareLayer());
}

TEST(AVLayer, UsabilityFollowsTimedSources) {
    Scene scene;
    RenderManager* root = scene.manager();
    AVSource* image = new AVSource("image", root, mediaFile("still.png"), 0.0);
    AVSource* video = new AVSource("video", root, mediaFile("clip.mp4"), 0.0);
    RenderAVLayer* still = scene.addAVLayer();
    still->setAVSource(image);
    RenderAVLayer* clip = scene.addAVLayer();
    clip->setAVSource(video);
    const double length = video->sourceDuration().seconds();
    // One time before the start, two inside the clip, which lasts about 2 s, and one past its end.
    for (double t : {-1.0, 0.0, 1.0, length + 1}) {
        SCOPED_TRACE(t);
        EXPECT_TRUE(still->usableAt(TimeUnit(t, 25.0)));
        // The still has no length of its own and is usable at all four times. The clip is usable
        // from 0 up to, but not including, its length.
        EXPECT_EQ(clip->usableAt(TimeUnit(t, 25.0)), t >= 0 && t < length);
    }
    // Reversed, the material lies before the start.
    clip->setStretch(-1);
    EXPECT_TRUE(clip->usableAt(TimeUnit(-length / 2, 25.0)));
    EXPECT_FALSE(clip->usableAt(TimeUnit(length / 2, 25.0)));
}

// The two constructors differ on purpose here: copying from a reference duplicates the source,
// while copying from a pointer shares it. Blend mode, matte type and mask are checked after the
// first kind, and the mask's shapes after both.
TEST(AVLayer, CopiesDuplicateOrShareTheSource) {
    Scene scene;
    RenderManager* root = scene.manager();
    AVSource* video = new AVSource("video", root, mediaFile("clip.mp4"), 0.0);
    RenderAVLayer* layer = avLayer(scene, "original");
    layer->setAVSource(video);
    layer->setBlendMode(kBlendModeScreen);
    layer->setMatteType(kTrackMatteLuma);
    std::unique_ptr<Shape> shape(Shape::create());
    // The same shape may be passed twice, since with false the mask makes its own copies.
    layer->setMaskShapeData({shape.get(), shape.get()}, false);

    std::unique_ptr<RenderAVLayer> own(new RenderAVLayer(*layer));
    ASSERT_NE(own->boundSource(), nullptr);
    EXPECT_NE(own->boundSource(), video);
    // The duplicate is registered with the manager under a new key, and the copy's source ID has
    // to name that key, or a later contentLoaded() would bind the original again.
    EXPECT_NE(own->sourceID(), "video");
    EXPECT_EQ(root->source(own->sourceID()), own->boundSource());
    EXPECT_EQ(own->boundSource()->mainFile(), video->mainFile());
    EXPECT_EQ(own->boundSource()->passesUseThisSource().count(own.get()), 1u);
    EXPECT_EQ(video->passesUseThisSource().count(own.get()), 0u);
    // The layer ID is copied unchanged, so original and copy cannot be told apart by it.
    EXPECT_EQ(own->layerID(), "original");
    EXPECT_EQ(own->layerType(), layer->layerType());
    EXPECT_EQ(own->blendMode(), kBlendModeScreen);
    EXPECT_EQ(own->matteType(), kTrackMatteLuma);
    EXPECT_NE(own->compositeRenderPass(), layer->compositeRenderPass());
    EXPECT_EQ(own->compositeRenderPass()->blendMode(), kBlendModeScreen);
    EXPECT_EQ(own->compositeRenderPass()->matteType(), kTrackMatteLuma);
    ASSERT_NE(own->getMaskRender(), nullptr);
    EXPECT_NE(own->getMaskRender(), layer->getMaskRender());
    EXPECT_EQ(own->getMaskRender()->shapeData().size(), 2u);
    // The copied mask must belong to the copy. Were it still tied to the original, it would refer
    // to a layer that can be deleted separately.
    EXPECT_EQ(own->getMaskRender()->parent(), own.get());

    std::unique_ptr<RenderAVLayer> shared(new RenderAVLayer(layer));
    EXPECT_EQ(shared->boundSource(), video);
    EXPECT_EQ(shared->sourceID(), "video");
    // The users are the original and the sharing copy; the first copy uses its own duplicate.
    EXPECT_EQ(video->passesUseThisSource().size(), 2u);
    EXPECT_EQ(shared->getMaskRender()->shapeData().size(), 2u);

    // The copies let go of their sources when they are deleted.
    AVSource* duplicate = own->boundSource();
    own.reset();
    shared.reset();
    EXPECT_TRUE(duplicate->noneUseThisSource());
    EXPECT_EQ(video->passesUseThisSource().size(), 1u);

    // A layer without a source copies without one.
    RenderAVLayer* empty = scene.addAVLayer();
    std::unique_ptr<RenderAVLayer> copy(new RenderAVLayer(*empty));
    EXPECT_EQ(copy->boundSource(), nullptr);
    EXPECT_EQ(copy->sourceID(), "");
}

TEST(AVLayer, MarkDirtyReachesTheCompositionsOfTheUsers) {
    Scene scene;
    RenderManager* root = scene.manager();
    RenderComp* a = scene.addComp("A");
    RenderComp* b = scene.addComp("B");
    RenderComp* c = scene.addComp("C");
    AVSource* solid = new AVSource("solid", root, Color(), 4, 4);
    // One source is used from two compositions. The third gets a layer without a source, to show
    // that only users are reached.
    scene.addAVLayer(a)->setAVSource(solid);
    scene.addAVLayer(b)->setAVSource(solid);
    scene.addAVLayer(c);
    // Adding layers and binding sources may have set these flags already, so they are cleared
    // before the source is marked.
    for (RenderComp* comp : {a, b, c}) {
        comp->markContentDirty(false);
    }
    solid->markDirty(true);
    EXPECT_TRUE(a->isContentDirty());
    EXPECT_TRUE(b->isContentDirty());
    EXPECT_FALSE(c->isContentDirty());
    // Clearing travels the same way as marking, from the source through its users to their
    // compositions.
    solid->markDirty(false);
    EXPECT_FALSE(a->isContentDirty());
    EXPECT_FALSE(b->isContentDirty());
}

TEST(AVLayer, SourceTimesComeFromTheMatteAndTheEffects) {
    Scene scene(320, 240, 25, 250);
    RenderManager* root = scene.manager();
    AVSource* solid = new AVSource("solid", root, Color(), 4, 4);
    RenderAVLayer* layer = avLayer(scene, "layer");
    RenderAVLayer* matte = avLayer(scene, "matte");
    // Both layers last 4 s, so they are visible at 1 s and not at 5 s. The matte was added second
    // and so lies above the layer.
    for (RenderAVLayer* l : {layer, matte}) {
        l->setLayerDuration(TimeUnit(4.0, 25.0));
        l->setAVSource(solid);
        l->addEffect(new TimesEffect(l));
    }
    const TimeUnit t(1.0, 25.0);
    std::map<std::string, std::vector<double>> times;
    layer->generateSourceTime(t, times);
    // Without a matte type only the layer's own effects.
    EXPECT_EQ(times, (std::map<std::string, std::vector<double>>{{"effect of layer", {1.0}}}));

    // The call now goes on to the layer above, whose effects are asked for the same time.
    layer->setMatteType(kTrackMatteAlpha);
    times.clear();
    layer->generateSourceTime(t, times);
    EXPECT_EQ(times, (std::map<std::string, std::vector<double>>{{"effect of layer", {1.0}},
                                                                 {"effect of matte", {1.0}}}));
    // A matte that is not visible at the time adds nothing.
    times.clear();
    // At 5 s the layer itself is past its end too, yet its own effect is still recorded. Asked
    // directly, a layer checks only its matte for visibility.
    layer->generateSourceTime(TimeUnit(5.0, 25.0), times);
    EXPECT_EQ(times, (std::map<std::string, std::vector<double>>{{"effect of layer", {5.0}}}));

    // The composition asks its enabled, visible layers with content.
    layer->setMatteType(kTrackMatteNone);
    times.clear();
    root->generateSourceTime(t, times);
    EXPECT_EQ(times, (std::map<std::string, std::vector<double>>{{"effect of layer", {1.0}},
                                                                 {"effect of matte", {1.0}}}));
    matte->setEnabled(false);
    times.clear();
    root->generateSourceTime(t, times);
    EXPECT_EQ(times, (std::map<std::string, std::vector<double>>{{"effect of layer", {1.0}}}));
    // Without a source an ordinary layer has no content, even though its effect is still attached,
    // so the composition skips it.
    layer->removeSource();
    times.clear();
    root->generateSourceTime(t, times);
    EXPECT_TRUE(times.empty());
}

TEST(AVLayer, AnAdjustmentLayerWithoutSourceHasItsCompositionsSize) {
    Scene scene(1920, 1080);
    RenderComp* small = scene.addComp("Small");
    small->setCompSize(100, 50);
    RenderAdjustmentLayer* adjustment = new RenderAdjustmentLayer(small);
    small->addLayer(adjustment, false, GroupLayers);
    EXPECT_EQ(adjustment->width(false), 100);
    // Moving it sets the new composition's size.
    scene.manager()->addLayer(adjustment, false, GroupLayers);
    EXPECT_EQ(adjustment->parentComp(), scene.manager());
    EXPECT_EQ(adjustment->width(false), 1920);
    EXPECT_EQ(adjustment->height(false), 1080);
    // Resizing the composition is followed by contentLoaded(), the step at which the layer takes
    // the size again.
    scene.manager()->setCompSize(640, 360);
    adjustment->contentLoaded();
    EXPECT_EQ(adjustment->width(false), 640);
    EXPECT_EQ(adjustment->height(false), 360);
    // With a source it has the source's size.
    new AVSource("solid", scene.manager(), Color(), 30, 20);
    adjustment->setSourceID("solid", false);
    adjustment->contentLoaded();
    EXPECT_EQ(adjustment->width(false), 30);
    // 0x201 of the adjustment layer with 0x40 of the solid.
    EXPECT_EQ(adjustment->layerType(), 0x241);

    // Its copy is an adjustment layer too.
    RenderAdjustmentLayer copy(*adjustment);
    // Only the adjustment bits are compared, as the copy may carry the bits of a source as well.
    EXPECT_EQ(copy.layerType() & 0x201, 0x201);
    EXPECT_TRUE(copy.isAdjustmentLayer());
}

namespace {

// Supplies the GL setup for the test that prepares a mask for frames; the tests above use plain
// cases.
class AVLayerMaskTest : public TestUtil::GLTestFixture {};

}  // namespace

TEST_F(AVLayerMaskTest, TheLayersMaskPicksTheShapeOfTheFrame) {
    Scene scene(64, 64, 25, 250);
    const std::string shape = R"([{"lines": [[[1, 1], [30, 1]], [[30, 1], [30, 30]], [[30, 30], [1, 1]]],
                                   "open": false, "hole": false}])";
    // Index is the frame of the first shape, so the three shapes belong to frames 10, 11 and 12.
    scene.writeData("mask.json", "{\"index\": 10, \"data\": [" + shape + ", " + shape + ", " + shape + "]}");
    RenderAVLayer* layer = scene.addAVLayer();
    load(layer, R"({"mask": "mask.json"})", scene.config());
    MaskRender* mask = layer->getMaskRender();
    ASSERT_NE(mask, nullptr);
    ASSERT_EQ(mask->shapeData().size(), 3u);
    // Pairs of frame and expected shape. The pick is the frame minus 10, held between 0 and 2:
    // frame 11 gives 1, frame -5 gives the first shape and frame 400 the last.
    const std::vector<std::pair<long, int>> picks = {{-5, 0}, {0, 0},  {10, 0}, {11, 1},
                                                     {12, 2}, {13, 2}, {400, 2}};
    for (const auto& pick : picks) {
        SCOPED_TRACE(pick.first);
        // A long is taken as a frame number, while a double, as in the tests above, means seconds.
        mask->prepareForFrame(TimeUnit(pick.first, 25.0));
        EXPECT_EQ(mask->getDrawableShape()->getContentShape(), mask->shapeData()[pick.second]);
    }
    // The layer's copy keeps the shapes and their start frame.
    RenderAVLayer copy(layer);
    ASSERT_NE(copy.getMaskRender(), nullptr);
    // Frame 11 tells whether the start frame was copied: with a start of 0 it would pick the last
    // shape, not the second.
    copy.getMaskRender()->prepareForFrame(TimeUnit(11L, 25.0));
    EXPECT_EQ(copy.getMaskRender()->getDrawableShape()->getContentShape(),
              copy.getMaskRender()->shapeData()[1]);
    // Done while the copy is still alive, since its mask goes away with it at the end of the test.
    copy.getMaskRender()->unprepare();
    mask->unprepare();
}
