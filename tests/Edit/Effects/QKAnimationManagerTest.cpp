// The animation manager of a track on llvmpipe: of the visible animations
// only the last in list order is drawn over the composite, the others are
// unprepared; outside every window the track shows unchanged; the average
// speed, removal by pointer, copies and the JSON array.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Composition/RenderComp.h"
#include "Edit/Effects/QKAnimationEffectImpl.h"
#include "Edit/Effects/QKAnimationManager.h"
#include "Edit/Base/QKJsonUtil.h"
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

// Fixes the average speed at 0.5, so one display second covers half a source second. A speed other
// than 1 is what tells the two time scales apart in the visibility case.
class HalfSpeedTrack : public TestRenderTrack {
public:
    using TestRenderTrack::TestRenderTrack;
    double averageSpeed() override { return 0.5; }
};

class QKAnimationManagerTest : public PackageEffectTest {
protected:
    // A solid of the colour with the placeholder at half size in its centre.
    QKDNResource nested(const std::string& name, const std::string& colour) {
        // The solid fills the frame and the second layer shows the asset that "videoanim" names,
        // so the track's picture lands in the slot with the solid as its frame.
        PackageSpec spec;
        spec.moduleType = 4;
        spec.assets = "[" + TestUtil::solidAsset("bg", colour, kSize, kSize) + "," +
                      TestUtil::solidAsset("ph", "#FFFFFFFF", kSize, kSize) + "]";
        // Anchor and position are the same point, so scaling by 0.5 keeps the centre in place: on
        // a 64 pixel frame an edge at 0 moves to 32 - 16 = 16 and one at 64 moves to 48, the
        // square that framing() checks.
        const std::string half = R"({"a":[32,32,0],"p":[32,32,0],"s":[0.5,0.5,1]})";
        spec.layers = "[" + TestUtil::assetLayer("fill", "bg", 50) + "," +
                      TestUtil::assetLayer("slot", "ph", 50, half) + "]";
        spec.extra = R"(,"videoanim":{"asset":"ph"})";
        return QKDNResource(QKDNResourceTypeAnimation, TestUtil::writePackage(mDir, name, spec));
    }
    QKAnimationEffectImpl* add(QKRenderTrackImpl* track, const QKDNResource& resource, double start,
                               double duration) {
        // Starts at a value other than 0, so the check below also fails if addAnimation never
        // writes the code.
        QKDN_ERROR_CODE error = -1;
        // Gives null when nothing was added or the result is another kind. The helper only records
        // failures, so callers must check the pointer before using it.
        auto* a = dynamic_cast<QKAnimationEffectImpl*>(track->addAnimation(resource, duration, -1, &error));
        EXPECT_EQ(error, 0);
        if (a) {
            a->setStartTime(start);
        }
        return a;
    }
    std::vector<uint8_t> drawnAt(double t) {
        mEdit->setDurationInFrame(300);
        mInternal->setCurrentTime(t);
        return drawn();
    }
    static std::function<Colour(int, int)> framing(Rgba outside, Rgba inside) {
        return [outside, inside](int x, int y) {
            // Half-open on each side: for a size of 64 the inside runs from 16 to 47.
            const bool in = x >= kSize / 4 && x < kSize * 3 / 4 && y >= kSize / 4 && y < kSize * 3 / 4;
            return in ? of(inside) : of(outside);
        };
    }
    static std::string json(QKAnimationManager* manager) {
        rapidjson::StringBuffer buffer;
        QKJsonWriter writer(buffer);
        manager->toJson(writer);
        // Copies the text out, since the buffer ends with this call.
        return buffer.GetString();
    }
};

}  // namespace

TEST_F(QKAnimationManagerTest, OnlyTheLastVisibleAnimationIsDrawn) {
    TestRenderTrack* track = groupedTrack(kBlue);
    QKAnimationEffectImpl* a = add(track, nested("a", "#FF00FF00"), 0, 3);
    // Added second, so it comes after A in the list; their windows are [0, 3) and [0, 1).
    QKAnimationEffectImpl* b = add(track, nested("b", "#FFFF0000"), 0, 1);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    // Both windows hold 0.5 s. Red around blue shows that B took the track's own picture: had A
    // been drawn as well, green would be visible inside the red frame.
    EXPECT_EQ(firstOther(drawnAt(0.5), kSize, framing(kRed, kBlue)), "");
    // Only A shows at 2 s.
    EXPECT_EQ(firstOther(drawnAt(2), kSize, framing(kGreen, kBlue)), "");
    // Outside every window the track is unchanged.
    EXPECT_FALSE(track->hasVideoAnimationAtTime(4));
    EXPECT_EQ(firstOther(drawnAt(4), kSize, of(kBlue)), "");
}

TEST_F(QKAnimationManagerTest, VisibilityFollowsTheAverageSpeed) {
    auto* track = new HalfSpeedTrack(mInternal, kSize, kSize, kBlue);
    // The track is built by hand because groupedTrack() makes the plain type, so it has to be
    // entered under its id here.
    mInternal->tracks()[track->trackId()] = track;
    track->setDuration(10);
    // Display 4 s for 2 s: source [2, 3).
    QKAnimationEffectImpl* a = add(track, nested("a", "#FF00FF00"), 4, 2);
    ASSERT_NE(a, nullptr);
    // 4 display seconds times 0.5.
    EXPECT_DOUBLE_EQ(a->rawStartTime(), 2);
    QKAnimationManager* manager = track->animationManager();
    // The argument is in display seconds: 4 becomes source 2 and 5.9 becomes 2.95, both in [2, 3).
    // Below, 2.5 becomes 1.25 and 6 becomes 3, both outside; without the conversion 2.5 would
    // count as visible.
    EXPECT_TRUE(manager->visibleAtTime(4));
    EXPECT_TRUE(manager->visibleAtTime(5.9));
    EXPECT_FALSE(manager->visibleAtTime(2.5));
    EXPECT_FALSE(manager->visibleAtTime(6));
    std::map<std::string, std::vector<double>> times;
    // Display 2 s is source 1 s, before the window, so no entry is made in the map.
    manager->generateSourceTime(TimeUnit(2.0, 30.0), times);
    EXPECT_TRUE(times.empty());
}

TEST_F(QKAnimationManagerTest, RemovalByPointerTakesTheFirstWithItsUuid) {
    TestRenderTrack* track = groupedTrack(kBlue);
    QKAnimationEffectImpl* a = add(track, nested("a", "#FF00FF00"), 0, 1);
    ASSERT_NE(a, nullptr);
    QKAnimationManager* manager = track->animationManager();
    rapidjson::StringBuffer buffer;
    QKJsonWriter writer(buffer);
    a->toJson(writer);
    rapidjson::Document doc;
    ASSERT_TRUE(parseJsonText(buffer.GetString(), doc));
    // The uuid is read from the document and not made anew, which leaves two entries in the list
    // that share one uuid.
    QKAnimationEffectImpl* twin = manager->addAnimationFromJson(doc, -1);
    ASSERT_NE(twin, nullptr);
    EXPECT_EQ(twin->uuid(), a->uuid());
    // The pointer only supplies the uuid to look for. A stands first in the list, so it goes and
    // the twin stays; A is not touched after this.
    EXPECT_TRUE(manager->removeAnimation(twin));
    std::vector<QKAnimationEffectImpl*> left;
    manager->getAnimations(left);
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0], twin);
    // The cast names the overload that takes a pointer, apart from the one used below that takes a
    // uuid.
    EXPECT_FALSE(manager->removeAnimation(static_cast<QKAnimationEffectImpl*>(nullptr)));
    EXPECT_TRUE(manager->removeAnimation(twin->uuid()));
    EXPECT_EQ(manager->numAnimations(), 0);
}

TEST_F(QKAnimationManagerTest, JsonCopiesAndInsertion) {
    TestRenderTrack* track = groupedTrack(kBlue);
    QKAnimationEffectImpl* a = add(track, nested("a", "#FF00FF00"), 0, 1);
    QKAnimationEffectImpl* b = add(track, nested("b", "#FFFF0000"), 0, 1);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    QKAnimationManager* manager = track->animationManager();
    // Index 0 puts it in front of both, giving the order C, A, B.
    QKAnimationEffectImpl* first = manager->addAnimation(nested("c", "#FFFF0000"), 0);
    ASSERT_NE(first, nullptr);
    std::vector<QKAnimationEffectImpl*> list;
    manager->getAnimations(list);
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0], first);
    EXPECT_EQ(manager->addAnimation(QKDNResource(), -1), nullptr);
    EXPECT_EQ(manager->addAnimationByCopy(nullptr, -1), nullptr);
    EXPECT_NE(manager->addAnimationByCopy(a, 1), nullptr);
    // Three plus the one copy: the two refused calls above added nothing.
    EXPECT_EQ(manager->numAnimations(), 4);

    rapidjson::Document doc;
    ASSERT_TRUE(parseJsonText(json(manager), doc));
    ASSERT_EQ(doc["anims"].Size(), 4u);
    QKAnimationManager loaded(track);
    loaded.loadFromJson(doc);
    ASSERT_EQ(loaded.numAnimations(), 4);
    std::vector<QKAnimationEffectImpl*> back;
    loaded.getAnimations(back);
    // The vector still holds three pointers from before. The comparison by index works because
    // getAnimations replaces the contents and does not append.
    manager->getAnimations(list);
    for (size_t i = 0; i < back.size(); ++i) {
        EXPECT_EQ(back[i]->uuid(), list[i]->uuid());
    }
    ASSERT_TRUE(parseJsonText(R"({"anims":[]})", doc));
    loaded.loadFromJson(doc);
    // Reading adds to the list and does not clear it first, so an empty array leaves the four in
    // place.
    EXPECT_EQ(loaded.numAnimations(), 4);
    QKAnimationManager copied(track, manager);
    EXPECT_EQ(copied.numAnimations(), 4);
    std::vector<QKAnimationEffectImpl*> copies;
    copied.getAnimations(copies);
    // Unlike reading from JSON, copying gives each effect a uuid of its own, while the package
    // still comes along.
    EXPECT_NE(copies[0]->uuid(), list[0]->uuid());
    EXPECT_NE(copies[0]->package(), nullptr);
}
