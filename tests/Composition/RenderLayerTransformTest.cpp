/*
 * Checks the matrices a layer reports, from its own keyframes up through linked parents and, for
 * nested compositions, on through the layer that shows them. Expected values are computed
 * separately with glm and compared element by element. Most tests set keyframes at frame 0, link
 * layers by ID and then compare the AE form, with y down, or the GL form, centred with y up. The
 * Internal members are used for the plain products, the others where the resolution ratio matters.
 * The last test covers loops in the parent links, which loading has to break.
 */
#include <gtest/gtest.h>

#include "Base/GlmRef.h"
#include "CompositionScene.h"
#include "Composition/TransformManager.h"

using namespace Orvanta::Core;
using CompositionTest::Scene;

namespace {

void expectMatEq(const Mat4& a, const Mat4& b, float tolerance = 1e-3f) {
    for (int i = 0; i < 16; ++i) {
        EXPECT_NEAR(a.m[i], b.m[i], tolerance) << "element " << i;
    }
}

// A camera layer as the camera kinds build it.
class CameraDouble : public RenderLayer {
public:
    explicit CameraDouble(RenderComp* comp) : RenderLayer(comp, 0x404, false) { mIsCamera = true; }
};

void keyframe(RenderLayer* layer, Vec3 anchor, Vec3 position, Vec3 rotation, Vec3 scale, long frame = 0) {
    layer->setTransformAtTime(anchor, position, rotation, scale, frame);
}

// Maps AE coordinates to the centred GL frame: (x, y, z) becomes (x - width / 2, height / 2 - y,
// -z). The arguments are listed column by column, as glm stores them. For 640 by 360 the centre
// (320, 180, 0) lands on the origin.
glm::mat4 conversion(float width, float height) {
    return glm::mat4(1, 0, 0, 0, 0, -1, 0, 0, 0, 0, -1, 0, -width / 2, height / 2, 0, 1);
}

}  // namespace

TEST(RenderLayerTransformTest, WithoutParentsTheWorldIsTheLocalMatrix) {
    Scene scene(640, 360);
    RenderLayer* layer = scene.addLayer(0x10001);
    keyframe(layer, Vec3(5, 6, 0), Vec3(100, 50, 10), Vec3(10, 20, 30), Vec3(2, 1, 1));
    // The members for the current time read the clock of the composition, so it must stand at
    // frame 0 to match those that are given a time.
    scene.manager()->setCurrentCompTime(TimeUnit(0L, 25.0));
    for (bool offset : {false, true}) {
        expectMatEq(layer->getWorldTransformNoCollapseInternal(0, offset),
                    layer->getTransformInternal(0, offset));
        expectMatEq(layer->getWorldTransformNoCollapse2dInternal(0, offset),
                    layer->getTransform2dInternal(0, offset));
        expectMatEq(layer->getWorldAETransformNoCollapseInternal(0, offset),
                    layer->getAETransformInternal(0, offset));
        expectMatEq(layer->getWorldAETransformNoCollapse2dInternal(0, offset),
                    layer->getAETransform2dInternal(0, offset));
        expectMatEq(layer->getCurrentWorldTransformInternal(offset), layer->getTransformInternal(0, offset));
        expectMatEq(layer->getCurrentWorldAETransform2dInternal(offset),
                    layer->getAETransform2dInternal(0, offset));
    }
    // The GL matrix is the AE matrix in the centred frame of the composition.
    GlmRef::expectMat(layer->getTransform(0, false),
                      conversion(640, 360) * GlmRef::toGlm(layer->getAETransform(0, false)) *
                          glm::inverse(conversion(640, 360)),
                      1e-3f);
    // At full resolution the scaled results are the same.
    expectMatEq(layer->getCurrentWorldTransform(true), layer->getCurrentWorldTransform(false), 0);
    expectMatEq(layer->getWorldAETransformNoCollapse(0, true), layer->getWorldAETransformNoCollapse(0, false),
                0);
}

TEST(RenderLayerTransformTest, LinkedLayersChainTheirMatrices) {
    Scene scene(640, 360);
    RenderLayer* parent = scene.addLayer(0x10001);
    RenderLayer* child = scene.addLayer(0x10001);
    // The tilt of 30 about x makes the parent's 3D and 2D matrices differ, which the kind checks
    // below need.
    keyframe(parent, Vec3(0, 0, 0), Vec3(200, 100, 0), Vec3(30, 0, 45), Vec3(2, 2, 1));
    keyframe(child, Vec3(10, 10, 0), Vec3(20, 0, 5), Vec3(0, 0, 10), Vec3(1, 1, 1));
    // The parent's anchor offset never enters the child's matrix.
    parent->transformManager().setAnchorOffset(Vec3(7, 7, 0));
    child->setLinkedLayerID(parent->layerID());
    EXPECT_EQ(child->linkedLayer(), parent);

    glm::mat4 p = GlmRef::toGlm(parent->getAETransformInternal(0, false));
    glm::mat4 c = GlmRef::toGlm(child->getAETransformInternal(0, true));
    // The parent stands on the left, so a point passes through the child's matrix first.
    GlmRef::expectMat(child->getWorldAETransformNoCollapseInternal(0, true), p * c, 1e-3f);
    glm::mat4 pg = GlmRef::toGlm(parent->getTransformInternal(0, false));
    glm::mat4 cg = GlmRef::toGlm(child->getTransformInternal(0, true));
    GlmRef::expectMat(child->getWorldTransformNoCollapseInternal(0, true), pg * cg, 1e-3f);

    // A 2D child of a 3D parent takes the parent's 2D matrix; a 3D child
    // its 3D matrix.
    child->setLayerType(0x1, false);
    glm::mat4 p2 = GlmRef::toGlm(parent->getAETransform2dInternal(0, false));
    GlmRef::expectMat(child->getWorldAETransformNoCollapseInternal(0, true), p2 * c, 1e-3f);
    // Guards the checks around it: if both parent matrices had the same z column, a wrong choice
    // could go unnoticed.
    EXPECT_GT(glm::length(glm::vec4(p2[2]) - glm::vec4(p[2])), 1e-3f);
    // With the kinds swapped, the child's kind still makes the choice: a 2D parent hands its 3D
    // matrix to a 3D child.
    parent->setLayerType(0x1, false);
    child->setLayerType(0x10001, false);
    GlmRef::expectMat(child->getWorldAETransformNoCollapseInternal(0, true), p * c, 1e-3f);
    // The 2D members always use the parent's 2D member.
    glm::mat4 c2 = GlmRef::toGlm(child->getAETransform2dInternal(0, true));
    GlmRef::expectMat(child->getWorldAETransformNoCollapse2dInternal(0, true), p2 * c2, 1e-3f);

    // A point goes to the composition and back.
    for (CoordinateSystemMode mode : {CoordinateSystemAE, CoordinateSystemGL}) {
        Vec3 point(3, -4, 2);
        Vec3 back = child->compPointToLocalPoint(child->localPointToCompPoint(point, mode, 0), mode, 0);
        EXPECT_NEAR(back.x, point.x, 1e-3f);
        EXPECT_NEAR(back.y, point.y, 1e-3f);
        EXPECT_NEAR(back.z, point.z, 1e-3f);
    }
    // A mode that is neither AE nor GL leaves the point unchanged in both directions.
    const Vec3 same = child->localPointToCompPoint(Vec3(1, 2, 3), static_cast<CoordinateSystemMode>(2), 0);
    EXPECT_EQ(same, Vec3(1, 2, 3));
    EXPECT_EQ(child->compPointToLocalPoint(Vec3(1, 2, 3), static_cast<CoordinateSystemMode>(2), 0),
              Vec3(1, 2, 3));

    // An ID of a layer in another composition is no parent.
    RenderComp* other = scene.addComp("other");
    RenderLayer* stranger = scene.addLayer(0x1, other);
    // The layer exists, but not in the child's composition, so the child counts as unparented and
    // its world matrix is its local one.
    child->setLinkedLayerID(stranger->layerID());
    EXPECT_EQ(child->linkedLayer(), nullptr);
    expectMatEq(child->getWorldAETransformNoCollapseInternal(0, true),
                child->getAETransformInternal(0, true));
}

TEST(RenderLayerTransformTest, CollapseLinkContinuesAtTheTopOfTheChain) {
    Scene scene(640, 360);
    RenderLayer* showing = scene.addLayer();
    keyframe(showing, Vec3(), Vec3(300, 200, 0), Vec3(), Vec3(0.5f, 0.5f, 1));
    showing->setAlphaAtTime(0.5f, 0);
    RenderComp* nested = scene.addComp("nested");
    RenderLayer* top = scene.addLayer(0x1, nested);
    RenderLayer* inner = scene.addLayer(0x1, nested);
    keyframe(top, Vec3(), Vec3(10, 0, 0), Vec3(), Vec3(1));
    keyframe(inner, Vec3(), Vec3(0, 20, 0), Vec3(), Vec3(1));
    inner->setAlphaAtTime(0.5f, 0);
    inner->setLinkedLayerID(top->layerID());
    // Both nested layers name the same showing layer, yet its matrix must enter the product once,
    // after the chain has reached top.
    inner->setCollapseID(scene.manager()->name(), showing->layerID());
    top->setCollapseID(scene.manager()->name(), showing->layerID());
    EXPECT_EQ(inner->collapseCompLayer(), showing);

    glm::mat4 s = GlmRef::toGlm(showing->getAETransformInternal(0, false));
    glm::mat4 t = GlmRef::toGlm(top->getAETransformInternal(0, false));
    glm::mat4 i = GlmRef::toGlm(inner->getAETransformInternal(0, true));
    // The origin of inner goes to (0, 20) by its own matrix, to (10, 20) by top, and is then
    // halved and moved by showing to (305, 210).
    GlmRef::expectMat(inner->getCurrentWorldAETransformInternal(true), s * t * i, 1e-3f);
    // Without the time of the nested composition the no-collapse members
    // stop at the top of the chain.
    GlmRef::expectMat(inner->getWorldAETransformNoCollapseInternal(0, true), t * i, 1e-3f);
    // This is 0.5 of inner times 0.5 of showing; top has no alpha key and changes nothing here.
    EXPECT_FLOAT_EQ(inner->getCurrentAlpha(), 0.25f);
    EXPECT_FLOAT_EQ(top->getCurrentAlpha(), 0.5f);

    // A collapse link through a registered composition name.
    RenderLayer* outer = scene.addLayer(0x1, nested);
    RenderComp* deeper = scene.addComp("deeper");
    RenderLayer* deep = scene.addLayer(0x1, deeper);
    // The name selects the composition and the ID the layer in it, so an unknown name gives null
    // even though the ID exists.
    deep->setCollapseID("nested", outer->layerID());
    EXPECT_EQ(deep->collapseCompLayer(), outer);
    deep->setCollapseID("missing", outer->layerID());
    EXPECT_EQ(deep->collapseCompLayer(), nullptr);
}

TEST(RenderLayerTransformTest, AnIdentityCameraIsATranslationInTheCentredFrame) {
    Scene scene(1920, 1080);
    CameraDouble* camera = new CameraDouble(scene.manager());
    scene.manager()->addLayer(camera, false, GroupLayers);
    // An ordinary layer with an identity AE matrix would come out as identity, because the frame
    // change and its inverse cancel. The camera keeps the shift of half the size, -1920 / 2 and
    // 1080 / 2.
    Mat4 expected(true);
    expected.setTranslate(-960, 540, 0);
    expectMatEq(camera->getWorldTransformNoCollapse(0, false), expected, 1e-4f);
    expectMatEq(camera->getCurrentWorldTransform(false), expected, 1e-4f);
    expectMatEq(camera->getCurrentWorldTransform2dInternal(true), expected, 1e-4f);
}

TEST(RenderLayerTransformTest, ResolutionRatioScalesTheTranslation) {
    // The final 50 halves the output, so the position (100, 60) becomes (50, 30) while the
    // rotation part stays as it is.
    Scene scene(640, 360, 25, 250, 50);
    RenderLayer* layer = scene.addLayer();
    keyframe(layer, Vec3(), Vec3(100, 60, 0), Vec3(0, 0, 30), Vec3(1));
    Mat4 ae = layer->getAETransform(0, false);
    Mat4 scaled = layer->getAETransform(0, true);
    EXPECT_FLOAT_EQ(scaled.m[12], ae.m[12] * 0.5f);
    EXPECT_FLOAT_EQ(scaled.m[13], ae.m[13] * 0.5f);
    EXPECT_FLOAT_EQ(scaled.m[0], ae.m[0]);
    // The GL form is the AE form at half size re-expressed in the centred
    // frame of the half-size output.
    glm::mat4 half = GlmRef::toGlm(scaled);
    // The frame change has to use the halved size, 320 by 180: the layer's origin at (50, 30) is
    // then (50 - 160, 90 - 30) = (-110, 60) in the centred frame.
    GlmRef::expectMat(layer->getTransform(0, true),
                      conversion(320, 180) * half * glm::inverse(conversion(320, 180)), 1e-3f);
}

TEST(RenderLayerTransformTest, LocalMatricesFollowTheWorld) {
    Scene scene(640, 360);
    RenderLayer* layer = scene.addLayer();
    keyframe(layer, Vec3(), Vec3(100, 60, 0), Vec3(), Vec3(1));
    Mat4 local(true);
    local.setTranslate(10, 20, 0);
    // Clears what building the scene may have set, so the next check depends on the local matrix
    // alone.
    scene.manager()->markContentDirty(false);
    layer->setLayerLocalAETransform(local);
    EXPECT_TRUE(scene.manager()->isContentDirty());
    expectMatEq(layer->getLayerLocalTransform(),
                TransformManager::ConvertCoordinateFrom2DTo3D(local, 640, 360), 0);
    // The local matrix sits on the right and so acts before the world matrix: the shift of (10,
    // 20) happens in the layer's own space.
    GlmRef::expectMat(layer->getCurrentWorldAETransformWithLocal(false),
                      GlmRef::toGlm(layer->getCurrentWorldAETransform(false)) * GlmRef::toGlm(local), 1e-4f);
    GlmRef::expectMat(layer->getCurrentWorldTransformWithLocal(false),
                      GlmRef::toGlm(layer->getCurrentWorldTransform(false)) *
                          GlmRef::toGlm(layer->getLayerLocalTransform()),
                      1e-4f);
}

TEST(RenderLayerTransformTest, KeyframeSettersMarkTheCompositionDirty) {
    Scene scene;
    RenderLayer* layer = scene.addLayer();
    layer->setAlphaAtTime(0.3f, 4);
    layer->setTransformAtTime(Vec3(1, 2, 3), Vec3(4, 5, 6), Vec3(0, 0, 90), Vec3(2, 2, 2), 4);
    EXPECT_FLOAT_EQ(layer->getAlpha(4), 0.3f);
    EXPECT_EQ(layer->getAnchor(4), Vec3(1, 2, 3));
    EXPECT_EQ(layer->getPosition(4), Vec3(4, 5, 6));
    EXPECT_NEAR(layer->getRotation(4).z, 90, 1e-4f);
    EXPECT_EQ(layer->getScale(4), Vec3(2, 2, 2));
    // Keys at a single frame do not count as animation; the second position key, at frame 8, makes
    // the difference.
    EXPECT_FALSE(layer->hasAnimation());
    scene.manager()->markContentDirty(false);
    layer->setPositionAtTime(Vec3(9, 9, 9), 8);
    EXPECT_TRUE(scene.manager()->isContentDirty());
    EXPECT_TRUE(layer->hasAnimation());
}

TEST(RenderLayerTransformTest, AParentCycleIsRefusedAtLoad) {
    Scene scene;
    RenderLayer* a = scene.addLayer();
    RenderLayer* b = scene.addLayer();
    RenderLayer* c = scene.addLayer();
    RenderLayer* free = scene.addLayer();
    a->setLinkedLayerID(b->layerID());
    b->setLinkedLayerID(c->layerID());
    c->setLinkedLayerID(a->layerID());
    // This layer is not part of the loop, but its chain runs into it, so it is reported as well.
    free->setLinkedLayerID(a->layerID());
    EXPECT_TRUE(a->hasParentCycle());
    EXPECT_TRUE(free->hasParentCycle());
    // The matrices stay finite even before the load check.
    Mat4 m = free->getWorldAETransformNoCollapse(0, false);
    EXPECT_TRUE(std::isfinite(m.m[0]));
    // The config must be valid beforehand, or finding it invalid after loading would prove
    // nothing.
    ASSERT_TRUE(scene.config()->mValid);

    // Loading marks the config invalid and also breaks the loop, so none of the four layers still
    // reaches a cycle.
    scene.manager()->contentLoaded();
    EXPECT_FALSE(scene.config()->mValid);
    for (RenderLayer* layer : {a, b, c, free}) {
        EXPECT_FALSE(layer->hasParentCycle());
    }

    Scene selfish;
    RenderLayer* self = selfish.addLayer();
    self->setLinkedLayerID(self->layerID());
    EXPECT_TRUE(self->hasParentCycle());
    // The shortest loop is one layer linked to itself. Its own load step finds it and clears the
    // link.
    self->contentLoaded();
    EXPECT_FALSE(selfish.config()->mValid);
    EXPECT_TRUE(self->linkedLayerID().empty());

    // Counterpart without a loop: loading must keep both the valid flag and the link.
    Scene fine;
    RenderLayer* x = fine.addLayer();
    RenderLayer* y = fine.addLayer();
    y->setLinkedLayerID(x->layerID());
    fine.manager()->contentLoaded();
    EXPECT_TRUE(fine.config()->mValid);
    EXPECT_EQ(y->linkedLayer(), x);
}
