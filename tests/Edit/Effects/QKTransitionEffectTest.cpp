// Transitions on llvmpipe: a cross-fade template between two tracks of a
// group drawn by the composite over the last seconds of the first track,
// against straight-alpha "over"; the window, a duration of 0 and the last
// track of a group; the stretch to the composite; removal, errors and JSON.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "Composition/RenderAVLayer.h"
#include "Composition/RenderComp.h"
#include "Composition/TransformManager.h"
#include "Edit/Base/QKJsonUtil.h"
#include "Edit/Effects/QKTransitionEffectImpl.h"
#include "GL/GLBase.h"
#include "Edit/PackageEffectFixtures.h"
#include "QKDNResource.h"
#include "QKDNTrackGroup.h"

using namespace QKEdit;
using namespace Orvanta::Core;
using namespace EditFixtures;
using TestUtil::PackageSpec;

namespace {

constexpr Rgba kRed = {255, 0, 0, 255};
constexpr Rgba kBlue = {0, 0, 255, 255};

class QKTransitionEffectTest : public PackageEffectTest {
protected:
    void SetUp() override {
        PackageEffectTest::SetUp();
        mEdit->setDurationInFrame(900);
    }
    QKDNResource crossFade(const std::string& name, int width = kSize, int height = kSize) {
        return QKDNResource(QKDNResourceTypeTransition, TestUtil::crossFadePackage(mDir, name, width, height));
    }
    // Red for [0, 10) and blue for [8, 18) in one group.
    void twoTracks() {
        QKDNTrackGroup* group = mInternal->addGroupAtIndex(-1);
        mRed = addTrack(kSize, kSize, kRed);
        mRed->setDuration(10);
        group->addTrack(mRed, 0);
        mBlue = addTrack(kSize, kSize, kBlue);
        mBlue->setDuration(10);
        group->addTrack(mBlue, 8);
    }
    std::vector<uint8_t> drawnAt(double t) {
        mInternal->setCurrentTime(t);
        return drawn();
    }
    static std::string json(QKTransitionEffectImpl* transition) {
        rapidjson::StringBuffer buffer;
        QKJsonWriter writer(buffer);
        transition->toJson(writer);
        return buffer.GetString();
    }

    TestRenderTrack* mRed = nullptr;
    TestRenderTrack* mBlue = nullptr;
};

}  // namespace

TEST_F(QKTransitionEffectTest, ACrossFadeOverTheLastSecondsOfTheTrack) {
    twoTracks();
    QKDN_ERROR_CODE error = -1;
    ASSERT_TRUE(mRed->setTransition(crossFade("fade"), 2, &error));
    EXPECT_EQ(error, 0);
    ASSERT_TRUE(mRed->hasTransition());
    EXPECT_DOUBLE_EQ(mRed->transitionDuration(), 2);
    // Before the window: red alone (blue does not show yet).
    EXPECT_EQ(firstOther(drawnAt(7.9), kSize, of(kRed)), "");
    // Template time (1 - (10 - t) / 2) x 1 s: 0.5 at 9 s, 0.75 at 9.5 s.
    EXPECT_EQ(firstOther(drawnAt(9.0), kSize, over(of(kRed, 0.5), of(kBlue))), "");
    EXPECT_EQ(firstOther(drawnAt(9.5), kSize, over(of(kRed, 0.25), of(kBlue))), "");
    // The start of the window shows the template's time 0.
    EXPECT_EQ(firstOther(drawnAt(8.0), kSize, of(kRed)), "");
    // After the first track only the second shows.
    EXPECT_EQ(firstOther(drawnAt(10.5), kSize, of(kBlue)), "");
}

// Between two opaque tracks the fade blends in place; where the outgoing or
// the incoming track is see-through it stays straight-alpha "over".
class QKTransitionSeeThroughTest : public QKTransitionEffectTest, public ::testing::WithParamInterface<bool> {};

TEST_P(QKTransitionSeeThroughTest, ACrossFadeWithASeeThroughTrack) {
    const bool outgoingSeeThrough = GetParam();
    const Rgba halfRed = {255, 0, 0, 128};
    const Rgba first = outgoingSeeThrough ? halfRed : kBlue;
    const Rgba second = outgoingSeeThrough ? kBlue : halfRed;
    QKDNTrackGroup* group = mInternal->addGroupAtIndex(-1);
    TestRenderTrack* outgoing = addTrack(kSize, kSize, first);
    outgoing->setDuration(10);
    group->addTrack(outgoing, 0);
    TestRenderTrack* incoming = addTrack(kSize, kSize, second);
    incoming->setDuration(10);
    group->addTrack(incoming, 8);
    ASSERT_TRUE(outgoing->setTransition(crossFade("fade"), 2, nullptr));
    // The edit's black background is under both.
    const Colour below = over(of(second), of({0, 0, 0, 255}));
    EXPECT_EQ(firstOther(drawnAt(9.0), kSize, over(of(first, 0.5), below)), "");
    EXPECT_EQ(firstOther(drawnAt(9.5), kSize, over(of(first, 0.25), below)), "");
    EXPECT_EQ(firstOther(drawnAt(10.5), kSize, below), "");
}

INSTANTIATE_TEST_SUITE_P(OutgoingOrIncoming, QKTransitionSeeThroughTest, ::testing::Bool());

TEST_F(QKTransitionEffectTest, ADurationOfZeroAndTheLastTrackNeverDrawIt) {
    twoTracks();
    ASSERT_TRUE(mRed->setTransition(crossFade("fade"), 0, nullptr));
    EXPECT_TRUE(mRed->hasTransition());
    // Both tracks as they are: the later one above.
    EXPECT_EQ(firstOther(drawnAt(9.0), kSize, of(kBlue)), "");
    // No window to map into: nothing, and no failure.
    std::map<std::string, std::vector<double>> times;
    mRed->transitionEffect()->generateSourceTime(TimeUnit(9.0, 30.0), times);
    EXPECT_TRUE(times.empty());
    mRed->removeTransition();
    ASSERT_TRUE(mBlue->setTransition(crossFade("last"), 2, nullptr));
    EXPECT_EQ(firstOther(drawnAt(17.0), kSize, of(kBlue)), "");
}

TEST_F(QKTransitionEffectTest, TheTemplateIsStretchedOverTheComposite) {
    auto* tall = static_cast<QKCompositeImpl*>(mEdit->createComposite(1080, 1920, 300, nullptr));
    TestRenderTrack* track = addTrack(1080, 1920, kRed, tall);
    track->setDuration(10);
    ASSERT_TRUE(track->setTransition(crossFade("wide", 1920, 1080), 2, nullptr));
    QKTransitionEffectImpl* transition = track->transitionEffect();
    RenderComp* node = tall->renderComp();
    ASSERT_TRUE(node->layers().empty());
    // What a frame does first: the track's layer takes its times.
    track->applyTiming();
    transition->draw(TimeUnit(9.0, node->frameRate()), node);
    ASSERT_EQ(node->layers().size(), 1u);
    auto* layer = dynamic_cast<RenderAVLayer*>(node->layers().front());
    ASSERT_NE(layer, nullptr);
    const TransformManager& t = layer->transformManager();
    EXPECT_FLOAT_EQ(t.scale(0).x, 0.5625f);
    EXPECT_FLOAT_EQ(t.scale(0).y, 1.7777778f);
    EXPECT_FLOAT_EQ(t.scale(0).z, 1.0f);
    EXPECT_FLOAT_EQ(t.anchor(0).x, 960);
    EXPECT_FLOAT_EQ(t.anchor(0).y, 540);
    EXPECT_FLOAT_EQ(t.position(0).x, 540);
    EXPECT_FLOAT_EQ(t.position(0).y, 960);
    // Start time and in point t - (1 - (out - t) / D) x C.
    EXPECT_NEAR(layer->layerStartTime().seconds(), 8.5, 1e-6);
    EXPECT_NEAR(layer->layerInPoint().seconds(), 8.5, 1e-6);
    EXPECT_NEAR(layer->layerDuration().seconds(), 1.0, 1e-6);
    node->clearLayer();
}

TEST_F(QKTransitionEffectTest, RemovalErrorsAndJson) {
    twoTracks();
    const QKDNResource fade = crossFade("fade");
    ASSERT_TRUE(mRed->setTransition(fade, 2, nullptr));
    QKTransitionEffectImpl* transition = mRed->transitionEffect();
    QKPackage* package = transition->package();
    // A resource of another type: -202, the package kept.
    const QKDNResource filter(QKDNResourceTypeFilter, TestUtil::solidFilterPackage(mDir, "filter", "#FFFF0000"));
    ASSERT_TRUE(filter.isValid());
    QKDN_ERROR_CODE error = 0;
    EXPECT_FALSE(mRed->setTransition(filter, 1, &error));
    EXPECT_EQ(error, -202);
    EXPECT_EQ(transition->package(), package);
    EXPECT_DOUBLE_EQ(mRed->transitionDuration(), 2);
    EXPECT_FALSE(mRed->setTransition(QKDNResource(), 1, &error));
    EXPECT_EQ(error, -201);

    rapidjson::Document doc;
    ASSERT_TRUE(parseJsonText(json(transition), doc));
    ASSERT_TRUE(doc["tran"]["pack"].IsString());
    EXPECT_EQ(doc["base"]["type"].GetInt(), 0);
    EXPECT_EQ(doc["base"]["fo_type"].GetInt(), 2);
    QKTransitionEffectImpl back(mBlue, doc);
    EXPECT_NE(back.package(), nullptr);
    EXPECT_EQ(back.uuid(), transition->uuid());
    EXPECT_DOUBLE_EQ(back.duration(), 2);
    QKTransitionEffectImpl copy(mBlue, transition);
    EXPECT_NE(copy.package(), nullptr);
    EXPECT_NE(copy.getCurrentRender(), transition->getCurrentRender());
    EXPECT_TRUE(mBlue->setTransitionFromJson(doc));
    EXPECT_TRUE(mBlue->hasTransition());

    // Removal is at once; the object stays.
    mRed->removeTransition();
    EXPECT_FALSE(mRed->hasTransition());
    EXPECT_DOUBLE_EQ(mRed->transitionDuration(), 0);
    EXPECT_EQ(mRed->transitionResource(), nullptr);
    EXPECT_EQ(mRed->transitionEffect(), transition);
    EXPECT_EQ(json(transition).find("\"pack\""), std::string::npos);
    EXPECT_EQ(firstOther(drawnAt(9.0), kSize, of(kBlue)), "");
    // A later resource reuses the object.
    ASSERT_TRUE(mRed->setTransition(fade, 2, nullptr));
    EXPECT_EQ(mRed->transitionEffect(), transition);
    EXPECT_EQ(firstOther(drawnAt(9.0), kSize, over(of(kRed, 0.5), of(kBlue))), "");

    ASSERT_TRUE(parseJsonText(R"({"tran":{}})", doc));
    TestRenderTrack* fresh = addTrack(kSize, kSize, kRed);
    EXPECT_FALSE(fresh->setTransitionFromJson(doc));
    EXPECT_NE(fresh->transitionEffect(), nullptr);
    EXPECT_FALSE(fresh->hasTransition());
}

TEST_F(QKTransitionEffectTest, TheTrackDocumentCarriesItsPackageEffects) {
    twoTracks();
    ASSERT_TRUE(mRed->setTransition(crossFade("fade"), 2, nullptr));
    PackageSpec anim;
    anim.moduleType = 4;
    anim.extra = R"(,"videoanim":{"asset":"ph"})";
    PackageSpec video = anim;
    video.moduleType = 3;
    video.extra = R"(,"videoeff":{"asset":"ph"})";
    QKDN_ERROR_CODE error = -1;
    ASSERT_NE(mRed->addAnimation(QKDNResource(QKDNResourceTypeAnimation, TestUtil::writePackage(mDir, "a", anim)),
                                 1, -1, &error),
              nullptr);
    ASSERT_NE(mRed->addVideoEffect(QKDNResource(QKDNResourceTypeVideoEffect, TestUtil::writePackage(mDir, "v", video)),
                                   1, -1, &error),
              nullptr);
    rapidjson::StringBuffer buffer;
    QKJsonWriter writer(buffer);
    writer.StartObject();
    mRed->toJson(writer);
    writer.EndObject();
    rapidjson::Document doc;
    ASSERT_TRUE(parseJsonText(buffer.GetString(), doc));
    const rapidjson::Value& base = doc["base"];
    ASSERT_TRUE(base.HasMember("tran"));
    ASSERT_EQ(base["va_eff"]["anims"].Size(), 1u);
    ASSERT_EQ(base["v_eff"]["v_effs"].Size(), 1u);
    TestRenderTrack* back = addTrack(kSize, kSize, kRed);
    back->loadTrackFromJson(doc);
    EXPECT_TRUE(back->hasTransition());
    EXPECT_DOUBLE_EQ(back->transitionDuration(), 2);
    EXPECT_EQ(back->numAnimations(), 1);
    EXPECT_EQ(back->numVideoEffects(), 1);
    // Without a package the track writes no "tran"; empty managers write
    // neither key.
    TestRenderTrack* plain = addTrack(kSize, kSize, kRed);
    plain->setTransitionFromJson(rapidjson::Value(rapidjson::kObjectType));
    rapidjson::StringBuffer plainBuffer;
    QKJsonWriter plainWriter(plainBuffer);
    plainWriter.StartObject();
    plain->toJson(plainWriter);
    plainWriter.EndObject();
    const std::string text = plainBuffer.GetString();
    EXPECT_EQ(text.find("\"tran\""), std::string::npos);
    EXPECT_EQ(text.find("\"va_eff\""), std::string::npos);
    EXPECT_EQ(text.find("\"v_eff\""), std::string::npos);
}
