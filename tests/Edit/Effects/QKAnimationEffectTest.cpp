// Overlay animations: the track picture in place of the template's
// placeholder, laid over the composite during the effect's window as the
// animation manager draws it; stretching to the composite; errors, the
// hand-over of renders, copies and JSON.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Composition/RenderAVLayer.h"
#include "Composition/RenderComp.h"
#include "Edit/Effects/QKAnimationEffectImpl.h"
#include "Edit/Base/QKJsonUtil.h"
#include "GL/Driver.h"
#include "GL/GLBase.h"
#include "Manager/RenderManager.h"
#include "Edit/PackageEffectFixtures.h"
#include "QKDNResource.h"

using namespace QKEdit;
using namespace Orvanta::Core;
using namespace EditFixtures;
using TestUtil::PackageSpec;

namespace {

constexpr Rgba kGreen = {0, 255, 0, 255};
constexpr Rgba kBlue = {0, 0, 255, 255};

// Keeps one sub-composite and the animations made on its tracks. A test adds a track to sub(),
// hands it to animation(), and then draws it with drawAt() or inspects the layer. The pointers
// these helpers return are borrowed.
class QKAnimationEffectTest : public PackageEffectTest {
protected:
    void TearDown() override {
        // The animations refer to their tracks, so they go before the base class takes the edit
        // down.
        mAnimations.clear();
        PackageEffectTest::TearDown();
    }
    QKCompositeImpl* sub(int width = kSize, int height = kSize) {
        // Only the first call in a test sets the size; later arguments are ignored, so a test that
        // needs another size passes it first.
        if (!mSub) {
            mSub = static_cast<QKCompositeImpl*>(mEdit->createComposite(width, height, 300, nullptr));
        }
        return mSub;
    }
    // A template of the given size: a green solid with the placeholder at
    // half size in its centre.
    QKDNResource nested(const std::string& name, int width = kSize, int height = kSize) {
        PackageSpec spec;
        spec.moduleType = 4;
        spec.width = width;
        spec.height = height;
        // The placeholder is white, a colour no test here expects, so it would be noticed if the
        // track picture did not replace it.
        spec.assets = "[" + TestUtil::solidAsset("bg", "#FF00FF00", width, height) + "," +
                      TestUtil::solidAsset("ph", "#FFFFFFFF", width, height) + "]";
        // Anchor and position are both the centre, so the half scale shrinks about it: at 64 x 64
        // the placeholder covers 16 to 47 on both axes.
        const std::string half = "{\"a\":[" + std::to_string(width / 2) + "," + std::to_string(height / 2) +
                                 ",0],\"p\":[" + std::to_string(width / 2) + "," +
                                 std::to_string(height / 2) + ",0],\"s\":[0.5,0.5,1]}";
        spec.layers = "[" + TestUtil::assetLayer("fill", "bg", 50) + "," +
                      TestUtil::assetLayer("slot", "ph", 50, half) + "]";
        spec.extra = R"(,"videoanim":{"asset":"ph"})";
        return QKDNResource(QKDNResourceTypeAnimation, TestUtil::writePackage(mDir, name, spec));
    }
    QKAnimationEffectImpl* animation(QKRenderTrackImpl* track, const QKDNResource& resource,
                                     double duration = 1) {
        // Held by unique_ptr, an effect keeps its address when the vector grows, so pointers
        // returned earlier stay valid.
        mAnimations.emplace_back(new QKAnimationEffectImpl(track));
        QKAnimationEffectImpl* a = mAnimations.back().get();
        QKDN_ERROR_CODE error = -1;
        EXPECT_TRUE(a->setResource(resource, &error));
        EXPECT_EQ(error, 0);
        a->setDuration(duration);
        return a;
    }
    // What the animation manager does for a track at t: the visible
    // animation over the track's picture, else the track alone.
    std::vector<uint8_t> drawAt(TestRenderTrack* track, QKAnimationEffectImpl* a, unsigned int picture,
                                double t) {
        RenderComp* node = sub()->renderComp();
        const double fps = node->frameRate();
        if (a->package() && a->duration() > 0 && a->visibleAtTime(t)) {
            // The picture is set before prepare, and the layer is fetched after it, because
            // prepare may swap in a pending render with another layer.
            a->setSourceTexture(GLTexture{picture, false});
            a->prepare();
            RenderAVLayer* layer = a->getRenderLayer();
            EXPECT_NE(layer, nullptr);
            if (layer) {
                QKPackageEffectRender::placeOverlay(layer, a, fps);
                node->addLayer(layer, false, GroupLayers);
            }
        } else {
            a->unprepare();
            track->addToCompToRendering(node);
        }
        const TimeUnit at(t, fps);
        node->setCurrentCompTime(at);
        // The qualified name skips virtual dispatch, so no override of draw runs and the layers
        // added above are what is drawn.
        node->RenderComp::draw(GLTexture(), at);
        // Leaves the node empty for the next call; the drawn pixels stay in its texture for the
        // read below.
        node->clearLayer();
        return TestUtil::readTextureRGBA(node->readTexture(), kSize, kSize);
    }

    QKCompositeImpl* mSub = nullptr;
    std::vector<std::unique_ptr<QKAnimationEffectImpl>> mAnimations;
};

unsigned int solidTexture(Rgba c, int size) {
    std::vector<uint8_t> pixels(static_cast<size_t>(size) * size * 4);
    for (size_t i = 0; i < pixels.size(); i += 4) {
        for (size_t k = 0; k < 4; ++k) {
            pixels[i + k] = c[k];
        }
    }
    return CreateTexture(size, size, true, pixels.data());
}

}  // namespace

TEST_F(QKAnimationEffectTest, ReplacesTheTrackOnlyInsideItsWindow) {
    TestRenderTrack* track = addTrack(kSize, kSize, kBlue, sub());
    track->setDuration(10);
    QKAnimationEffectImpl* a = animation(track, nested("nested"));
    // With a duration of 1 the window runs from 0.5 to 1.5: 0.6 and 1.2 fall inside, 0.2 and 1.6
    // outside. The edges themselves are not tested.
    a->setStartTime(0.5);
    const unsigned int picture = solidTexture(kBlue, kSize);
    // Inside: green with the track picture as the inner half square.
    auto nestedSquares = [](int x, int y) {
        const bool inner = x >= kSize / 4 && x < kSize * 3 / 4 && y >= kSize / 4 && y < kSize * 3 / 4;
        return inner ? of(kBlue) : of(kGreen);
    };
    for (double t : {0.6, 1.2}) {
        EXPECT_EQ(firstOther(drawAt(track, a, picture, t), kSize, nestedSquares), "") << t;
    }
    for (double t : {0.2, 1.6}) {
        EXPECT_EQ(firstOther(drawAt(track, a, picture, t), kSize, of(kBlue)), "") << t;
    }
    GLuint name = picture;
    Driver::GL()->glDeleteTextures(1, &name);
}

TEST_F(QKAnimationEffectTest, APortraitPackageIsStretchedOverTheComposite) {
    QKCompositeImpl* wide = sub(1920, 1080);
    TestRenderTrack* track = addTrack(1920, 1080, kBlue, wide);
    QKAnimationEffectImpl* a = animation(track, nested("tall", 1080, 1920));
    RenderAVLayer* layer = a->getRenderLayer();
    ASSERT_NE(layer, nullptr);
    // Each axis is scaled on its own, without keeping the aspect ratio: 1920 / 1080 = 1.7777778
    // and 1080 / 1920 = 0.5625.
    const Vec3 scale = layer->transformManager().scale(0);
    EXPECT_FLOAT_EQ(scale.x, 1.7777778f);
    EXPECT_FLOAT_EQ(scale.y, 0.5625f);
    EXPECT_FLOAT_EQ(scale.z, 1.0f);
    // The template's centre (540, 960) lands on the composite's centre (960, 540), so the
    // stretched layer covers it exactly.
    EXPECT_FLOAT_EQ(layer->transformManager().anchor(0).x, 540);
    EXPECT_FLOAT_EQ(layer->transformManager().anchor(0).y, 960);
    EXPECT_FLOAT_EQ(layer->transformManager().position(0).x, 960);
    EXPECT_FLOAT_EQ(layer->transformManager().position(0).y, 540);
    a->prepare();
    EXPECT_EQ(layer->parentComp(), wide->renderComp());
}

TEST_F(QKAnimationEffectTest, ErrorsAndTheHandOverOfRenders) {
    TestRenderTrack* track = addTrack(kSize, kSize, kBlue, sub());
    QKAnimationEffectImpl* a = animation(track, nested("one"));
    a->prepare();
    QKPackage* package = a->package();
    RenderAVLayer* layer = a->getRenderLayer();
    QKDN_ERROR_CODE error = 0;
    // An empty resource and one of the wrong type have codes of their own, and neither replaces
    // what is loaded, even after another prepare.
    EXPECT_FALSE(a->setResource(QKDNResource(), &error));
    EXPECT_EQ(error, -201);
    const QKDNResource filter(QKDNResourceTypeFilter,
                              TestUtil::solidFilterPackage(mDir, "filter", "#FFFF0000"));
    // The filter has to be valid, so that -202 stems from its type and not from a broken package.
    ASSERT_TRUE(filter.isValid());
    EXPECT_FALSE(a->setResource(filter, &error));
    EXPECT_EQ(error, -202);
    a->prepare();
    EXPECT_EQ(a->package(), package);
    EXPECT_EQ(a->getRenderLayer(), layer);

    // Two resources before one prepare: the first pending render goes at
    // the prepare, the second is swapped in.
    RenderManager* render = track->manager();
    // Names are kept instead of pointers because prepare destroys renders; comp(name) gives null
    // for one that is gone.
    const std::string current = a->getCurrentRender()->name();
    ASSERT_TRUE(a->setResource(nested("two"), nullptr));
    // getCurrentRender gives the pending render as soon as setResource returns, before any
    // prepare.
    const std::string first = a->getCurrentRender()->name();
    ASSERT_TRUE(a->setResource(nested("three"), nullptr));
    const std::string second = a->getCurrentRender()->name();
    EXPECT_NE(render->comp(first), nullptr);
    a->prepare();
    EXPECT_EQ(render->comp(current), nullptr);
    EXPECT_EQ(render->comp(first), nullptr);
    EXPECT_NE(render->comp(second), nullptr);

    // An invalid template: logged, no render, the package kept.
    PackageSpec broken;
    broken.moduleType = 4;
    // A frame rate of 0 breaks the template. If isValid already refuses it, the block below is
    // skipped; otherwise setResource still has to report success, as animation() checks, and the
    // failure shows only in the log and the null layer.
    broken.fps = 0;
    const QKDNResource bad(QKDNResourceTypeAnimation, TestUtil::writePackage(mDir, "bad", broken));
    if (bad.isValid()) {
        QKAnimationEffectImpl* b = nullptr;
        const std::vector<std::string> errors = errorsIn([&] { b = animation(track, bad); });
        EXPECT_NE(std::find(errors.begin(), errors.end(), "ERROR animation template error"), errors.end());
        EXPECT_NE(b->package(), nullptr);
        EXPECT_EQ(b->getRenderLayer(), nullptr);
    }
}

TEST_F(QKAnimationEffectTest, CopyAndJson) {
    TestRenderTrack* track = addTrack(kSize, kSize, kBlue, sub());
    QKAnimationEffectImpl* a = animation(track, nested("one"), 2);
    // The copy has the package in a render of its own and takes a new uuid, whereas the JSON round
    // trip below keeps the uuid.
    QKAnimationEffectImpl copy(track, a);
    EXPECT_NE(copy.package(), nullptr);
    EXPECT_NE(copy.uuid(), a->uuid());
    EXPECT_DOUBLE_EQ(copy.duration(), 2);
    EXPECT_NE(copy.getCurrentRender(), a->getCurrentRender());
    QKAnimationEffectImpl empty(track);
    // Copying an effect that has no package must work and give another invalid one.
    QKAnimationEffectImpl emptyCopy(track, &empty);
    EXPECT_FALSE(emptyCopy.isValid());

    rapidjson::StringBuffer buffer;
    QKJsonWriter writer(buffer);
    a->toJson(writer);
    rapidjson::Document doc;
    ASSERT_TRUE(parseJsonText(buffer.GetString(), doc));
    ASSERT_TRUE(doc["anim"]["pack"].IsString());
    QKAnimationEffectImpl back(track, doc);
    EXPECT_NE(back.package(), nullptr);
    EXPECT_EQ(back.uuid(), a->uuid());

    rapidjson::StringBuffer emptyBuffer;
    QKJsonWriter emptyWriter(emptyBuffer);
    // Without a package the "anim" object is still written but left empty, and reading that form
    // back gives an effect with no package.
    empty.toJson(emptyWriter);
    EXPECT_NE(std::string(emptyBuffer.GetString()).find("\"anim\":{}"), std::string::npos);
    rapidjson::Document noPack;
    ASSERT_TRUE(parseJsonText(R"({"anim":{}})", noPack));
    QKAnimationEffectImpl without(track, noPack);
    EXPECT_EQ(without.package(), nullptr);
}
