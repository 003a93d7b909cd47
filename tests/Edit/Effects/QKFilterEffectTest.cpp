// Filters over a track on llvmpipe: the "over" of a filter template at its
// alpha, several filters in list order, the input passed on when nothing
// shows, an adjustment layer's effect on the track picture; the filter's
// errors, render hand-over, JSON, and the manager's list.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "Composition/RenderAVLayer.h"
#include "Composition/RenderComp.h"
#include "Edit/Effects/QKFilterEffectImpl.h"
#include "Edit/Effects/QKFilterManager.h"
#include "Edit/Base/QKJsonUtil.h"
#include "Edit/Effects/QKPackageEffectRender.h"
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

constexpr Rgba kRed = {255, 0, 0, 255};
constexpr Rgba kGreen = {0, 255, 0, 255};
constexpr Rgba kBlue = {0, 0, 255, 255};

class QKFilterEffectTest : public PackageEffectTest {
protected:
    // Colours are written with alpha first: "#FFFF0000" is opaque red.
    QKDNResource solidFilter(const std::string& name, const std::string& colour) {
        return QKDNResource(QKDNResourceTypeFilter, TestUtil::solidFilterPackage(mDir, name, colour));
    }
    // With the default duration the filter's window is [0, 1), which several cases rely on when
    // they pick a time outside it.
    QKFilterEffectImpl* add(TestRenderTrack* track, const QKDNResource& resource, float alpha,
                            double duration = 1) {
        // Starts at a value other than 0, so the check below also catches a code that was never
        // written.
        QKDN_ERROR_CODE error = -1;
        auto* filter = dynamic_cast<QKFilterEffectImpl*>(track->addFilter(resource, duration, -1, &error));
        EXPECT_EQ(error, 0);
        if (filter) {
            // Set after the filter is in the list; a null filter is passed on for the caller to
            // check.
            filter->setAlpha(alpha);
        }
        return filter;
    }
    static std::string json(QKFilterEffectImpl* filter) {
        rapidjson::StringBuffer buffer;
        QKJsonWriter writer(buffer);
        filter->toJson(writer);
        return buffer.GetString();
    }
};

}  // namespace

TEST_F(QKFilterEffectTest, OneFilterIsOverTheTrack) {
    TestRenderTrack* track = groupedTrack(kBlue);
    ASSERT_NE(add(track, solidFilter("red", "#FFFF0000"), 0.5f), nullptr);
    // Half red over opaque blue is (0.5, 0, 0.5).
    EXPECT_EQ(firstOther(drawn(), kSize, over(of(kRed, 0.5), of(kBlue))), "");
}

TEST_F(QKFilterEffectTest, FiltersCompositeInListOrder) {
    TestRenderTrack* track = groupedTrack(kBlue);
    QKFilterEffectImpl* red = add(track, solidFilter("red", "#FFFF0000"), 0.5f);
    ASSERT_NE(add(track, solidFilter("green", "#FF00FF00"), 0.5f), nullptr);
    // Each filter works on the result of the one before it. Red first gives (0.5, 0, 0.5), then
    // green over that gives (0.25, 0.5, 0.25), so a swapped order would be seen.
    EXPECT_EQ(firstOther(drawn(), kSize, over(of(kGreen, 0.5), over(of(kRed, 0.5), of(kBlue)))), "");
    // Red moved above green.
    ASSERT_NE(track->addFilterByCopy(red, -1, nullptr), nullptr);
    EXPECT_TRUE(track->removeFilter(red->uuid()));
    // Green over blue is (0, 0.5, 0.5), and red on top of that gives (0.5, 0.25, 0.25).
    EXPECT_EQ(firstOther(drawn(), kSize, over(of(kRed, 0.5), over(of(kGreen, 0.5), of(kBlue)))), "");
}

TEST_F(QKFilterEffectTest, NothingVisiblePassesTheInputOn) {
    TestRenderTrack* track = groupedTrack(kBlue);
    QKFilterEffectImpl* filter = add(track, solidFilter("red", "#FFFF0000"), 0.0f);
    ASSERT_NE(filter, nullptr);
    EXPECT_EQ(firstOther(drawn(), kSize, of(kBlue)), "");
    QKFilterManager* manager = track->filterManager();
    // No pixels are supplied: only the texture's id is compared, never its content.
    const GLTexture input{CreateTexture(kSize, kSize, true, nullptr), false};
    struct Case {
        float alpha;
        double seconds;
    };
    // Alpha 0 inside the window, then full alpha at two times past its end at 1 s.
    for (const Case& c : {Case{0.0f, 0.5}, Case{1.0f, 1.5}, Case{1.0f, 5.0}}) {
        filter->setAlpha(c.alpha);
        manager->setSourceTexture(input);
        manager->draw(TimeUnit(c.seconds, 30.0));
        // The same id means that the input itself was handed on, not a copy of it.
        EXPECT_EQ(manager->getOutputTexture().id, input.id) << c.alpha << " " << c.seconds;
    }
    // Inside its window it draws into another texture.
    filter->setAlpha(1.0f);
    manager->draw(TimeUnit(0.5, 30.0));
    EXPECT_NE(manager->getOutputTexture().id, input.id);
    // The texture was created here, outside the filter manager, so it is also deleted here.
    GLuint name = input.id;
    Driver::GL()->glDeleteTextures(1, &name);
}

TEST_F(QKFilterEffectTest, HueAndSaturationAdjustmentMakesGrey) {
    PackageSpec spec;
    // A single adjustment layer without a picture of its own: its effect acts on what lies below,
    // which is the track.
    spec.layers = R"([{"type":513,"uuid":"adj","range":[0,50],
                      "effects":[{"name":"DN_Hue_And_Saturation","data":[0,0]}]}])";
    const QKDNResource grey(QKDNResourceTypeFilter, TestUtil::writePackage(mDir, "grey", spec));
    for (const Rgba colour : {Rgba{200, 100, 50, 255}, Rgba{10, 240, 90, 255}, Rgba{255, 0, 0, 255}}) {
        TestRenderTrack* track = groupedTrack(colour);
        ASSERT_NE(add(track, grey, 1.0f), nullptr);
        // The expected grey is the weighted sum of the channels. For 200, 100, 50 that is 42.5 +
        // 71.54 + 3.605 = 117.645, or about 0.461 after dividing by 255.
        const double y = (0.2125 * colour[0] + 0.7154 * colour[1] + 0.0721 * colour[2]) / 255.0;
        EXPECT_EQ(firstOther(drawn(), kSize, Colour{y, y, y, 1}), "")
            << int(colour[0]) << "," << int(colour[1]);
        // The tracks of earlier rounds stay in the edit, so each is switched off to keep it out of
        // the next picture.
        track->setEnable(false);
    }
}

TEST_F(QKFilterEffectTest, ExtendTypesMapTheTemplateTime) {
    TestRenderTrack* track = groupedTrack(kBlue);
    // The window is 4 s long and the template 2 s. The difference is what makes looping,
    // stretching and stopping give different times.
    QKFilterEffectImpl* filter = add(track, solidFilter("red", "#FFFF0000"), 1.0f, 4);
    ASSERT_NE(filter, nullptr);
    RenderComp* comp = filter->getCurrentRender();
    ASSERT_NE(comp, nullptr);
    ASSERT_DOUBLE_EQ(comp->duration(), 2.0);
    // Type 1 takes the remainder by 2 s: 4.5 gives 0.5, -0.5 wraps to 1.5, and 1.9999995 is close
    // enough to the end to count as 0. Type 0 applies the speed first: 1.5 * 2 = 3, remainder 1.
    // Type 2 stretches 2 s over 4, so 3 gives 1.5. Type 3 stops on the last frame, 2 - 1/25 =
    // 1.96, and returns false.
    struct Case {
        int type;
        float speed;
        double at;
        double shows;
        bool result;
    };
    const std::vector<Case> cases = {
        {1, 1, 0.5, 0.5, true},  {1, 1, 2.0, 0.0, true}, {1, 1, 4.5, 0.5, true}, {1, 1, 1.9999995, 0.0, true},
        {1, 1, -0.5, 1.5, true}, {0, 2, 1.5, 1.0, true}, {2, 1, 3.0, 1.5, true}, {3, 1, 5.0, 1.96, false},
    };
    for (const Case& c : cases) {
        filter->setEffectExtendType(static_cast<QKDNEffectTimeExtendType>(c.type));
        filter->setSpeed(c.speed);
        EXPECT_EQ(comp->setCurrentCompTime(TimeUnit(c.at, 25.0)), c.result) << c.type << " " << c.at;
        EXPECT_NEAR(comp->currentLocalTime().seconds(), c.shows, 1e-6) << c.type << " " << c.at;
    }
    // Naming the base class calls its version directly and goes past the mapping by extend type,
    // which puts the composition at a known time.
    comp->RenderComp::setCurrentCompTime(TimeUnit(0.8, 25.0));
    filter->setEffectExtendType(static_cast<QKDNEffectTimeExtendType>(7));
    // An unknown type returns false and leaves the time where it was: 0.8 remains, and the 0.2
    // asked for is not applied.
    EXPECT_FALSE(comp->setCurrentCompTime(TimeUnit(0.2, 25.0)));
    EXPECT_NEAR(comp->currentLocalTime().seconds(), 0.8, 1e-6);
}

TEST_F(QKFilterEffectTest, APortraitPackageIsStretchedOverTheTrack) {
    TestRenderTrack* track = addTrack(1920, 1080, kBlue);
    const QKDNResource portrait(QKDNResourceTypeFilter,
                                TestUtil::solidFilterPackage(mDir, "tall", "#FFFF0000", 1080, 1920));
    QKFilterEffectImpl* filter = add(track, portrait, 1.0f);
    ASSERT_NE(filter, nullptr);
    RenderAVLayer* layer = filter->getRenderLayer();
    ASSERT_NE(layer, nullptr);
    const Vec3 scale = layer->transformManager().scale(0);
    // Each axis is fitted by itself, without keeping the proportions: 1920 / 1080 = 1.7777778
    // across and 1080 / 1920 = 0.5625 down.
    EXPECT_FLOAT_EQ(scale.x, 1.7777778f);
    EXPECT_FLOAT_EQ(scale.y, 0.5625f);
    EXPECT_FLOAT_EQ(scale.z, 1.0f);
    const Vec3 anchor = layer->transformManager().anchor(0);
    const Vec3 position = layer->transformManager().position(0);
    // The anchor is the centre of the package, (540, 960), and the position is the centre of the
    // track, (960, 540), so the two centres meet.
    EXPECT_FLOAT_EQ(anchor.x, 540);
    EXPECT_FLOAT_EQ(anchor.y, 960);
    EXPECT_FLOAT_EQ(position.x, 960);
    EXPECT_FLOAT_EQ(position.y, 540);
    // A resize refits position and scale; the anchor stays.
    track->setSize(1080, 1080);
    // The same layer is refitted, not replaced: 1080 / 1080 = 1 across, while the height did not
    // change and still gives 0.5625.
    const Vec3 refit = layer->transformManager().scale(0);
    EXPECT_FLOAT_EQ(refit.x, 1.0f);
    EXPECT_FLOAT_EQ(refit.y, 0.5625f);
    EXPECT_FLOAT_EQ(layer->transformManager().position(0).x, 540);
    EXPECT_FLOAT_EQ(layer->transformManager().anchor(0).y, 960);
}

TEST_F(QKFilterEffectTest, ErrorsKeepPackageAndRender) {
    TestRenderTrack* track = groupedTrack(kBlue);
    QKFilterEffectImpl* filter = add(track, solidFilter("red", "#FFFF0000"), 1.0f);
    ASSERT_NE(filter, nullptr);
    // Takes up the pending render first, so the pointers kept below are those of a settled filter.
    filter->prepare();
    QKPackage* package = filter->package();
    RenderAVLayer* layer = filter->getRenderLayer();
    // Starts at 0, so each code below must have been written by the call before it.
    QKDN_ERROR_CODE error = 0;
    EXPECT_FALSE(filter->setResource(QKDNResource(), &error));
    EXPECT_EQ(error, -201);
    PackageSpec anim;
    anim.moduleType = 4;
    const QKDNResource animation(QKDNResourceTypeAnimation, TestUtil::writePackage(mDir, "anim", anim));
    // The package itself is good; it is refused only because it is an animation and not a filter.
    ASSERT_TRUE(animation.isValid());
    EXPECT_FALSE(filter->setResource(animation, &error));
    EXPECT_EQ(error, -202);
    // If a refused call had left a render waiting, this would put it in place and the pointers
    // below would differ.
    filter->prepare();
    EXPECT_EQ(filter->package(), package);
    EXPECT_EQ(filter->getRenderLayer(), layer);
}

TEST_F(QKFilterEffectTest, AnInvalidTemplateIsLoggedAndHasNoRender) {
    TestRenderTrack* track = groupedTrack(kBlue);
    // Valid as a package folder, but its template has no frame rate.
    PackageSpec spec;
    spec.fps = 0;
    const QKDNResource broken(QKDNResourceTypeFilter, TestUtil::writePackage(mDir, "broken", spec));
    // Whether such a folder counts as valid is decided when the resource is made. If it is refused
    // there, the case has nothing left to examine.
    if (!broken.isValid()) {
        GTEST_SKIP() << "a template without frame rate is not a valid package";
    }
    QKFilterEffectImpl* filter = nullptr;
    // Adding still reports no error, as add() checks; the broken template shows only in the log
    // and in the missing render.
    const std::vector<std::string> errors = errorsIn([&] { filter = add(track, broken, 1.0f); });
    ASSERT_NE(filter, nullptr);
    // Looks for the complete entry, level included, not for a part of it.
    EXPECT_NE(std::find(errors.begin(), errors.end(), "ERROR filter template error"), errors.end());
    EXPECT_EQ(filter->getRenderLayer(), nullptr);
    // Visible but skipped: the track shows unchanged.
    EXPECT_EQ(firstOther(drawn(), kSize, of(kBlue)), "");
}

TEST_F(QKFilterEffectTest, WithoutMainCompositionNothingIsDrawn) {
    TestRenderTrack* track = groupedTrack(kBlue);
    PackageSpec spec;
    // The layers are sound, but the composition goes by another name, so the filter finds none to
    // render.
    spec.compName = "other";
    spec.assets = "[" + TestUtil::solidAsset("solid", "#FFFF0000", 64, 64) + "]";
    spec.layers = "[" + TestUtil::assetLayer("fill", "solid", 50) + "]";
    const QKDNResource resource(QKDNResourceTypeFilter, TestUtil::writePackage(mDir, "nomain", spec));
    if (!resource.isValid()) {
        GTEST_SKIP() << "a template without its main composition is not a valid package";
    }
    QKFilterEffectImpl* filter = add(track, resource, 1.0f);
    ASSERT_NE(filter, nullptr);
    EXPECT_EQ(filter->getCurrentRender(), nullptr);
    EXPECT_EQ(firstOther(drawn(), kSize, of(kBlue)), "");
}

TEST_F(QKFilterEffectTest, APendingRenderReplacedBeforePrepareIsFreed) {
    TestRenderTrack* track = groupedTrack(kBlue);
    QKFilterEffectImpl* filter = add(track, solidFilter("red", "#FFFF0000"), 1.0f);
    ASSERT_NE(filter, nullptr);
    // The names are kept, not the pointers, because the first composition is gone by the time it
    // is looked up again.
    const std::string first = filter->getCurrentRender()->name();
    // The caller may pass null when it does not want the error code.
    ASSERT_TRUE(filter->setResource(solidFilter("green", "#FF00FF00"), nullptr));
    const std::string second = filter->getCurrentRender()->name();
    ASSERT_NE(first, second);
    RenderManager* render = track->manager();
    // Handed over, not freed on the calling thread.
    EXPECT_NE(render->comp(first), nullptr);
    filter->prepare();
    // prepare() is the point where the replaced composition is freed. The new one, checked next,
    // must outlive that step.
    EXPECT_EQ(render->comp(first), nullptr);
    EXPECT_NE(render->comp(second), nullptr);
    EXPECT_EQ(firstOther(drawn(), kSize, of(kGreen)), "");
}

TEST_F(QKFilterEffectTest, ARemovedFilterLivesUntilTheNextDraw) {
    TestRenderTrack* track = groupedTrack(kBlue);
    QKFilterEffectImpl* filter = add(track, solidFilter("red", "#FFFF0000"), 1.0f);
    ASSERT_NE(filter, nullptr);
    // Drawn once, so the filter is in use when it is removed.
    drawn();
    // Both strings are copied now: the next draw ends the filter, and they are needed after that.
    const std::string uuid = filter->uuid();
    const std::string comp = filter->getCurrentRender()->name();
    EXPECT_TRUE(track->removeFilter(uuid));
    // The filter still exists but has left the list, so a second removal finds nothing.
    EXPECT_FALSE(track->removeFilter(uuid));
    EXPECT_EQ(track->getFilter(uuid), nullptr);
    // Still usable, and its template still registered.
    EXPECT_EQ(filter->uuid(), uuid);
    EXPECT_NE(track->manager()->comp(comp), nullptr);
    // This draw frees the removed filter along with its template, so the pointer must not be used
    // from here on.
    EXPECT_EQ(firstOther(drawn(), kSize, of(kBlue)), "");
    EXPECT_EQ(track->manager()->comp(comp), nullptr);
}

TEST_F(QKFilterEffectTest, InsertionIndexes) {
    TestRenderTrack* track = groupedTrack(kBlue);
    const QKDNResource red = solidFilter("red", "#FFFF0000");
    struct Case {
        int start;  // filters already there
        int index;
        int expected;  // position of the new one
    };
    // With three filters present, 1 goes between, 0 to the front and 3 to the end. An index past
    // the end, such as 7, and -1 both append, and 0 works on an empty list.
    for (const Case& c :
         {Case{3, 1, 1}, Case{3, 0, 0}, Case{3, 3, 3}, Case{3, 7, 3}, Case{3, -1, 3}, Case{0, 0, 0}}) {
        // A fresh manager for each case, apart from the track's own, so the counts start at 0.
        QKFilterManager manager(track);
        for (int i = 0; i < c.start; ++i) {
            ASSERT_NE(manager.addFilter(red, -1), nullptr);
        }
        std::vector<QKFilterEffectImpl*> before;
        manager.getFilters(before);
        QKFilterEffectImpl* x = manager.addFilter(red, c.index);
        ASSERT_NE(x, nullptr);
        std::vector<QKFilterEffectImpl*> after;
        manager.getFilters(after);
        // The expected order is made by placing the new pointer into the earlier list. The
        // comparison then also shows that the others kept their order.
        before.insert(before.begin() + c.expected, x);
        EXPECT_EQ(after, before) << c.start << " " << c.index;
        EXPECT_EQ(manager.numFilters(), c.start + 1);
    }
    QKFilterManager manager(track);
    EXPECT_EQ(manager.addFilter(QKDNResource(), -1), nullptr);
    // A refused resource leaves no empty entry behind.
    EXPECT_EQ(manager.numFilters(), 0);
}

TEST_F(QKFilterEffectTest, JsonOfFiltersAndManager) {
    TestRenderTrack* track = groupedTrack(kBlue);
    QKFilterEffectImpl* filter = add(track, solidFilter("red", "#FFFF0000"), 0.3f);
    ASSERT_NE(filter, nullptr);
    const std::string text = json(filter);
    rapidjson::Document doc;
    ASSERT_TRUE(parseJsonText(text, doc));
    // The float widened to a double: 0.30000001192092896.
    EXPECT_EQ(doc["filter"]["alpha"].GetDouble(), 0.30000001192092896) << text;
    EXPECT_TRUE(doc["filter"]["pack"].IsString());
    // A NaN alpha changes nothing and the document stays readable.
    filter->setAlpha(std::nanf(""));
    EXPECT_FLOAT_EQ(filter->getAlpha(), 0.3f);
    EXPECT_EQ(json(filter), text);
    // Built from the document alone: alpha, package and uuid all have to come from the text.
    QKFilterEffectImpl back(track, doc);
    EXPECT_FLOAT_EQ(back.getAlpha(), 0.3f);
    EXPECT_NE(back.package(), nullptr);
    EXPECT_EQ(back.uuid(), filter->uuid());

    struct Case {
        const char* json;
        float alpha;
    };
    // 2 is brought down to 1 and -1 up to 0. The string "0.5" is not a number, so it is passed
    // over and the default of 1 stays.
    for (const Case& c :
         {Case{R"({"filter":{"alpha":2}})", 1.0f}, Case{R"({"filter":{"alpha":"0.5"}})", 1.0f},
          Case{R"({"filter":{"alpha":-1}})", 0.0f}}) {
        rapidjson::Document d;
        ASSERT_TRUE(parseJsonText(c.json, d));
        QKFilterEffectImpl read(track, d);
        EXPECT_FLOAT_EQ(read.getAlpha(), c.alpha) << c.json;
        // None of the documents names a package, so the filter exists but is not valid.
        EXPECT_EQ(read.package(), nullptr);
        EXPECT_FALSE(read.isValid());
    }

    // The manager: a filter without "pack" is dropped; reading twice holds
    // every filter twice.
    const std::string list = "{\"filters\":[" + text + R"(,{"filter":{"alpha":0.5}}]})";
    rapidjson::Document d;
    ASSERT_TRUE(parseJsonText(list, d));
    QKFilterManager manager(track);
    // Two entries are read and one is kept. The second call adds to the list without clearing it,
    // which makes two.
    manager.loadFromJson(d);
    EXPECT_EQ(manager.numFilters(), 1);
    manager.loadFromJson(d);
    EXPECT_EQ(manager.numFilters(), 2);
    rapidjson::StringBuffer buffer;
    QKJsonWriter writer(buffer);
    manager.toJson(writer);
    rapidjson::Document written;
    ASSERT_TRUE(parseJsonText(buffer.GetString(), written));
    ASSERT_TRUE(written["filters"].IsArray());
    EXPECT_EQ(written["filters"].Size(), 2u);
    // Same uuid twice: lookup finds the first.
    std::vector<QKFilterEffectImpl*> all;
    manager.getFilters(all);
    // Both entries came from the same text, so only their place in the list tells them apart.
    EXPECT_EQ(manager.getFilter(filter->uuid()), all[0]);
}

TEST_F(QKFilterEffectTest, ACopiedTrackCopiesItsFilters) {
    TestRenderTrack* track = groupedTrack(kBlue);
    QKFilterEffectImpl* filter = add(track, solidFilter("red", "#FFFF0000"), 0.35f);
    ASSERT_NE(filter, nullptr);
    // The copying constructor is what a copied track uses for its filters; here both managers
    // share one track.
    QKFilterManager copy(track, track->filterManager());
    std::vector<QKFilterEffectImpl*> filters;
    copy.getFilters(filters);
    ASSERT_EQ(filters.size(), 1u);
    EXPECT_FLOAT_EQ(filters[0]->getAlpha(), 0.35f);
    EXPECT_NE(filters[0]->uuid(), filter->uuid());
    // The copy has a composition of its own, so setting the time of one does not move the other.
    EXPECT_NE(filters[0]->getCurrentRender(), filter->getCurrentRender());
}

TEST_F(QKFilterEffectTest, ZeroSizesAndLengthsAreGuarded) {
    TestRenderTrack* track = groupedTrack(kBlue);
    QKFilterEffectImpl* filter = add(track, solidFilter("red", "#FFFF0000"), 1.0f);
    ASSERT_NE(filter, nullptr);
    RenderAVLayer* layer = filter->getRenderLayer();
    ASSERT_NE(layer, nullptr);
    // A size of 0 would divide by zero: the fit is refused and keeps the
    // layer as it was.
    const Vec3 before = layer->transformManager().scale(0);
    for (const std::array<int, 4>& sizes :
         {std::array<int, 4>{0, 64, 64, 64}, std::array<int, 4>{64, 0, 64, 64},
          std::array<int, 4>{64, 64, 0, 64}}) {
        // Each row sets one size to 0 and leaves the rest at 64, so each refusal has a single
        // cause.
        EXPECT_FALSE(QKPackageEffectRender::fitOverlay(layer, sizes[0], sizes[1], sizes[2], sizes[3]));
    }
    EXPECT_FLOAT_EQ(layer->transformManager().scale(0).x, before.x);
    // A template of no length under the loop types takes no remainder by
    // zero: it is asked for its time 0, which an empty composition holds.
    RenderComp* comp = filter->getCurrentRender();
    // The length is taken away after the filter was set up, so the loop types meet a divisor of 0.
    comp->setCompDuration(0ul);
    for (int type : {0, 1}) {
        filter->setEffectExtendType(static_cast<QKDNEffectTimeExtendType>(type));
        // Returns false because an empty composition has no frame at any time, not even at 0.
        EXPECT_FALSE(comp->setCurrentCompTime(TimeUnit(0.7, 25.0)));
        // A floating-point remainder by zero is NaN, which this check would catch.
        EXPECT_TRUE(std::isfinite(comp->currentLocalTime().seconds())) << type;
        EXPECT_DOUBLE_EQ(comp->currentLocalTime().seconds(), 0.0) << type;
    }
}

TEST_F(QKFilterEffectTest, SourceTimesOnlyFromVisibleFiltersWithARender) {
    TestRenderTrack* track = groupedTrack(kBlue);
    QKFilterEffectImpl* filter = add(track, solidFilter("red", "#FFFF0000"), 1.0f);
    ASSERT_NE(filter, nullptr);
    PackageSpec spec;
    spec.fps = 0;
    const QKDNResource broken(QKDNResourceTypeFilter, TestUtil::writePackage(mDir, "broken", spec));
    // Null if the resource was already refused; the part about a filter without a render then
    // drops out.
    QKFilterEffectImpl* without = broken.isValid() ? add(track, broken, 1.0f) : nullptr;
    std::map<std::string, std::vector<double>> times;
    // The time lies in both windows, so the walk through the list also meets the filter that has
    // no layer and has to step over it.
    track->filterManager()->generateSourceTime(TimeUnit(0.5, 30.0), times);
    if (without) {
        EXPECT_EQ(without->getRenderLayer(), nullptr);
    }
    // Outside every window, or at alpha 0, nothing is asked for.
    std::map<std::string, std::vector<double>> none;
    // 5 s lies past both windows, which end at 1 s.
    track->filterManager()->generateSourceTime(TimeUnit(5.0, 30.0), none);
    EXPECT_TRUE(none.empty());
    // Only the good filter is turned down. The broken one keeps alpha 1 and is visible, but
    // without a render it adds nothing either.
    filter->setAlpha(0);
    track->filterManager()->generateSourceTime(TimeUnit(0.5, 30.0), none);
    EXPECT_TRUE(none.empty());
}
