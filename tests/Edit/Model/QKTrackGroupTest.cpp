// Track groups over test tracks: the lane's order, moves between groups,
// durations, arranging with transition overlaps and splitting; and the
// composite's track rows that go through groups.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Edit/EditAudioFixtures.h"
#include "Edit/EditMediaFixtures.h"
#include "Edit/EditTestTracks.h"
#include "QKDNTrackGroup.h"

using namespace QKEdit;
using EditFixtures::EditTrackTest;
using EditFixtures::Rgba;
using EditFixtures::TestRenderTrack;

namespace {

constexpr Rgba kRed = {255, 0, 0, 255};

// Track ids in the group's own list order, which is what the tests compare as the lane. It need
// not follow display times.
std::vector<std::string> ids(QKDNTrackGroup* group) {
    std::vector<std::string> out;
    for (QKDNTrack* t : group->tracks()) {
        out.push_back(t->trackId());
    }
    return out;
}

// Adds a helper for tracks that differ only in when and how long they are shown. The tracks are
// registered in the composite but belong to no group until a test adds them to one.
class QKTrackGroupTest : public EditTrackTest {
protected:
    // A track shown from display for duration seconds, offset 0.
    TestRenderTrack* placed(double display, double duration) {
        TestRenderTrack* t = addTrack(16, 16, kRed);
        t->setDuration(duration);
        t->moveToTime(display);
        return t;
    }
};

}  // namespace

TEST_F(QKTrackGroupTest, AddingListsOnceAndMovesBetweenGroups) {
    QKDNTrackGroup* a = mInternal->addGroupAtIndex(-1);
    QKDNTrackGroup* b = mInternal->addGroupAtIndex(-1);
    TestRenderTrack* t1 = placed(0, 2);
    TestRenderTrack* t2 = placed(0, 2);
    EXPECT_TRUE(a->addTrack(t1, 1.0));
    // The overload taking an id looks the track up in the composite and moves it to the given
    // time, here from 0 to 4.
    EXPECT_TRUE(a->addTrack(t2->trackId(), 4.0));
    EXPECT_EQ(t1->groupId(), a->uuid());
    EXPECT_DOUBLE_EQ(t2->trackDisplayTime(), 4.0);
    // Already listed: only moved.
    EXPECT_TRUE(a->addTrack(t1, 6.0));
    // Adding a listed track again changes its time but not its place: t1 stays first although it
    // now starts at 6, after t2 at 4.
    EXPECT_EQ(ids(a), (std::vector<std::string>{t1->trackId(), t2->trackId()}));
    EXPECT_DOUBLE_EQ(t1->trackDisplayTime(), 6.0);
    // Into another group: out of the first one.
    EXPECT_TRUE(b->addTrack(t1, 0.5));
    // A track is in one group at most, so joining b has to take it out of a's list as well as
    // change its group id.
    EXPECT_EQ(ids(a), (std::vector<std::string>{t2->trackId()}));
    EXPECT_EQ(ids(b), (std::vector<std::string>{t1->trackId()}));
    EXPECT_EQ(t1->groupId(), b->uuid());
    // Unknown ids and tracks of other composites are refused.
    EXPECT_FALSE(a->addTrack("track_none", 0));
    QKDNComposite* sub = mEdit->createComposite(kSize, kSize, 30, nullptr);
    // This track lives in a nested composite, so a group of the root composite may not take it,
    // and the refusal must leave its group id empty.
    TestRenderTrack* foreign = addTrack(8, 8, kRed, static_cast<QKCompositeImpl*>(sub));
    EXPECT_FALSE(a->addTrack(foreign, 0));
    EXPECT_EQ(foreign->groupId(), "");
    EXPECT_FALSE(a->addTrack(static_cast<QKDNTrack*>(nullptr), 0));
    // Removal leaves the track in the composite, in no group, where it was.
    EXPECT_TRUE(b->removeTrack(t1->trackId()));
    // The second removal finds nothing and reports false.
    EXPECT_FALSE(b->removeTrack(t1->trackId()));
    EXPECT_EQ(t1->groupId(), "");
    EXPECT_DOUBLE_EQ(t1->trackDisplayTime(), 0.5);
    EXPECT_EQ(mInternal->track(t1->trackId()), t1);
    // Deleting a group clears its members' group ids.
    mInternal->deleteGroup(a->uuid());
    EXPECT_EQ(t2->groupId(), "");
}

TEST_F(QKTrackGroupTest, MovesInTheLaneAndNeighbours) {
    QKDNTrackGroup* g = mInternal->addGroupAtIndex(-1);
    std::vector<TestRenderTrack*> t;
    for (int i = 0; i < 4; ++i) {
        t.push_back(placed(i, 1));
        ASSERT_TRUE(g->addTrack(t.back(), i));
    }
    const std::string A = t[0]->trackId(), B = t[1]->trackId(), C = t[2]->trackId(), D = t[3]->trackId();
    // Each row starts from the lane the previous row left. The index is the place in the finished
    // lane: D to 2 in B, D, C, A first leaves B, C, A and then gives B, C, D, A. An index of -1 or
    // one past the end means last, and an unknown id changes nothing.
    struct Row {
        std::string id;
        int index;
        bool result;
        std::vector<std::string> lane;
    } rows[] = {
        {C, 0, true, {C, A, B, D}}, {C, -1, true, {A, B, D, C}}, {A, 3, true, {B, D, C, A}},
        {A, 100, true, {B, D, C, A}}, {D, 2, true, {B, C, D, A}}, {"none", 0, false, {B, C, D, A}},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(g->moveTrackTo(r.id, r.index), r.result) << r.index;
        EXPECT_EQ(ids(g), r.lane) << r.index;
    }
    // The lane is now B, C, D, A, so B has nothing before it and A nothing after it. Neighbours
    // follow the lane and not the clock: A is last although it is shown first, at 0.
    EXPECT_EQ(g->findPreviousTrack(B), nullptr);
    EXPECT_EQ(g->findNextTrack(A), nullptr);
    EXPECT_EQ(g->findNextTrack(B), t[2]);
    EXPECT_EQ(g->findPreviousTrack(A), t[3]);
    EXPECT_EQ(g->findNextTrack("none"), nullptr);
    EXPECT_EQ(g->track(C), t[2]);
    // Times did not change.
    for (int i = 0; i < 4; ++i) {
        EXPECT_DOUBLE_EQ(t[static_cast<size_t>(i)]->trackDisplayTime(), i);
    }
    // Clearing must also reset the members' group ids, or they would still name a group that no
    // longer lists them.
    g->clearTracks();
    EXPECT_TRUE(g->tracks().empty());
    EXPECT_EQ(t[0]->groupId(), "");
}

TEST_F(QKTrackGroupTest, ArrangesVisualTracksEndToEnd) {
    {
        // B, A, C at 0, 3, 5.
        QKDNTrackGroup* g = mInternal->addGroupAtIndex(-1);
        TestRenderTrack* a = placed(5, 2);
        TestRenderTrack* b = placed(1, 3);
        TestRenderTrack* c = placed(9, 4);
        // Added as a, b, c with starts 5, 1 and 9, so the lane order differs from the time order
        // and arranging has to sort.
        for (TestRenderTrack* x : {a, b, c}) {
            g->addTrack(x, x->trackDisplayTime());
        }
        g->arrangeTracks(false);
        // The lane itself is reordered by start time, and then each track starts where the one
        // before it ends: 0, 0 + 3 = 3, 3 + 2 = 5.
        EXPECT_EQ(ids(g), (std::vector<std::string>{b->trackId(), a->trackId(), c->trackId()}));
        EXPECT_DOUBLE_EQ(b->trackDisplayTime(), 0);
        EXPECT_DOUBLE_EQ(a->trackDisplayTime(), 3);
        EXPECT_DOUBLE_EQ(c->trackDisplayTime(), 5);
    }
    struct Row {
        // A transition pulls the next track forward by its length. In the first row the second
        // track starts at 4 - 1 = 3 and the third at 3 + 4 = 7. In the second row the 6 s
        // transition is cut to the 2 s of the shorter track, giving 4 - 2 = 2.
        std::vector<double> durations;
        // Transition of each track, -1 for none.
        std::vector<double> transitions;
        std::vector<double> displays;
    } rows[] = {
        {{4, 4, 4}, {1, -1, -1}, {0, 3, 7}},
        // The shorter track bounds the overlap.
        {{4, 2}, {6, -1}, {0, 2}},
        // A zero transition overlaps nothing; the last track's subtracts nothing.
        {{4, 4}, {0, 3}, {0, 4}},
    };
    for (const Row& r : rows) {
        QKDNTrackGroup* g = mInternal->addGroupAtIndex(-1);
        std::vector<TestRenderTrack*> lane;
        for (size_t i = 0; i < r.durations.size(); ++i) {
            // Starts of 10, 20 and 30 keep the time order equal to the order of the row, so
            // durations, transitions and displays line up by index.
            lane.push_back(placed(10.0 * static_cast<double>(i + 1), r.durations[i]));
            lane.back()->fakeTransition(r.transitions[i]);
            g->addTrack(lane.back(), lane.back()->trackDisplayTime());
        }
        g->arrangeTracks(true);
        for (size_t i = 0; i < lane.size(); ++i) {
            EXPECT_DOUBLE_EQ(lane[i]->trackDisplayTime(), r.displays[i]) << i;
        }
        // Without transitions they only touch.
        g->arrangeTracks(false);
        // The last start is the sum of the durations before it: 4 + 4 = 8 with three tracks, 4
        // with two.
        EXPECT_DOUBLE_EQ(lane.back()->trackDisplayTime(), r.durations.size() == 3 ? 8 : 4);
    }
}

TEST_F(QKTrackGroupTest, SplitsInsideTheTrackOnly) {
    QKDNTrackGroup* g = mInternal->addGroupAtIndex(-1);
    TestRenderTrack* other = placed(20, 1);
    TestRenderTrack* t = addTrack(16, 16, kRed);
    t->setDuration(4);
    t->setOffsetTime(2);
    ASSERT_TRUE(g->addTrack(other, 20));
    ASSERT_TRUE(g->addTrack(t, 10));
    // Counted before the refused splits, to prove that none of them leaves a stray copy in the
    // composite.
    const size_t tracks = mInternal->tracks().size();
    // The split time counts from the track's own start, not from the composite's. It must lie
    // strictly between 0 and the duration of 4, since either end would give an empty half.
    for (double at : {0.0, -1.0, 4.0, 5.0}) {
        EXPECT_EQ(g->splitTrack(t->trackId(), at), nullptr) << at;
    }
    EXPECT_EQ(g->splitTrack("none", 1), nullptr);
    EXPECT_EQ(mInternal->tracks().size(), tracks);
    EXPECT_DOUBLE_EQ(t->trackDuration(), 4);

    // The original keeps its start and offset and is cut to 1.5 s. The copy takes the rest:
    // display 10 + 1.5 = 11.5, duration 4 - 1.5 = 2.5, offset 2 + 1.5 = 3.5, so the content runs
    // on without a jump.
    QKDNTrack* copy = g->splitTrack(t->trackId(), 1.5);
    ASSERT_NE(copy, nullptr);
    EXPECT_DOUBLE_EQ(t->trackDisplayTime(), 10);
    EXPECT_DOUBLE_EQ(t->trackDuration(), 1.5);
    EXPECT_DOUBLE_EQ(t->trackOffsetTime(), 2);
    EXPECT_DOUBLE_EQ(copy->trackDisplayTime(), 11.5);
    EXPECT_DOUBLE_EQ(copy->trackDuration(), 2.5);
    EXPECT_DOUBLE_EQ(copy->trackOffsetTime(), 3.5);
    EXPECT_NE(copy->trackId(), t->trackId());
    EXPECT_EQ(copy->groupId(), g->uuid());
    EXPECT_EQ(mInternal->track(copy->trackId()), copy);
    // The copy goes directly before the original in the lane, although it is shown after it.
    EXPECT_EQ(ids(g), (std::vector<std::string>{other->trackId(), copy->trackId(), t->trackId()}));
}

// Durations with audio, audio kept in place by arranging.
class QKTrackGroupAudioTest : public EditFixtures::AudioEditTest {};

TEST_F(QKTrackGroupAudioTest, AudioCountsAndStaysInPlace) {
    const std::string wav = EditFixtures::toneWav();
    QKDNTrackGroup* g = mInternal->addGroupAtIndex(-1);
    auto* a = new TestRenderTrack(mInternal, 16, 16, kRed);
    // In this fixture addTrack makes audio tracks, so the render tracks are entered in the
    // composite's map by hand under their own ids.
    mInternal->tracks()[a->trackId()] = a;
    auto* b = new TestRenderTrack(mInternal, 16, 16, kRed);
    mInternal->tracks()[b->trackId()] = b;
    a->setDuration(3);
    b->setDuration(2.5);
    QKAudioTrackImpl* sound = addTrack(wav, nullptr, 0, false);
    ASSERT_NE(sound, nullptr);
    sound->setDuration(1);
    ASSERT_TRUE(g->addTrack(a, 0));
    ASSERT_TRUE(g->addTrack(sound, 8));
    ASSERT_TRUE(g->addTrack(b, 5));
    // In a group the audio track takes part in the mix.
    EXPECT_EQ(sound->groupId(), g->uuid());
    // True leaves audio out, so the end is b's at 5 + 2.5 = 7.5. False counts the sound too, which
    // ends at 8 + 1 = 9. The composite's contentMaxTime below reads its flag the same way.
    EXPECT_DOUBLE_EQ(g->duration(true), 7.5);
    EXPECT_DOUBLE_EQ(g->duration(false), 9);
    EXPECT_DOUBLE_EQ(mInternal->contentMaxTime(false), 9);
    EXPECT_DOUBLE_EQ(mInternal->contentMaxTime(true), 7.5);
    g->arrangeTracks(true);
    EXPECT_DOUBLE_EQ(a->trackDisplayTime(), 0);
    // Only the render tracks close up, b to the end of a at 3, while the sound stays at 8.
    EXPECT_DOUBLE_EQ(b->trackDisplayTime(), 3);
    EXPECT_DOUBLE_EQ(sound->trackDisplayTime(), 8);
    EXPECT_TRUE(g->removeTrack(sound->trackId()));
    EXPECT_EQ(sound->groupId(), "");
}

// The composite's rows over grouped test tracks.
TEST_F(QKTrackGroupTest, HitTestsTopmostFirst) {
    QKDNTrackGroup* low = mInternal->addGroupAtIndex(-1);
    // The group added later lies above the earlier one, and within a group the later track lies
    // above. That gives the order sticker, b, a expected below.
    QKDNTrackGroup* high = mInternal->addGroupAtIndex(-1);
    TestRenderTrack* a = placed(0, 10);
    TestRenderTrack* b = placed(0, 10);
    TestRenderTrack* sticker = addTrack(16, 16, kRed, nullptr, QKDNTrackTypeSticker);
    sticker->setDuration(10);
    TestRenderTrack* late = placed(5, 1);
    low->addTrack(a, 0);
    low->addTrack(b, 0);
    high->addTrack(sticker, 0);
    // Shown from 5 to 6 s only, so a hit test at time 0 must pass over it although it is last in
    // the upper group.
    high->addTrack(late, 5);
    // All 16 x 16 at the centre (32, 32); the edit is at time 0.
    EXPECT_EQ(mInternal->hitTest(32, 32), sticker);
    EXPECT_EQ(mInternal->hitTestEx(32, 32), (std::vector<QKDNTrack*>{sticker, b, a}));
    EXPECT_EQ(mInternal->hitTest(32, 32, QKDNTrackTypeMedia), b);
    EXPECT_EQ(mInternal->hitTestEx(32, 32, QKDNTrackTypeSticker), (std::vector<QKDNTrack*>{sticker}));
    EXPECT_TRUE(mInternal->hitTestEx(32, 32, QKDNTrackTypeAudio).empty());
    // The tracks cover 24 to 40 on both axes, so this point misses them all.
    EXPECT_EQ(mInternal->hitTest(2, 2), nullptr);
    // A disabled track cannot be hit, which leaves a as the only media track at the centre.
    b->setEnable(false);
    EXPECT_EQ(mInternal->hitTestEx(32, 32, QKDNTrackTypeMedia), (std::vector<QKDNTrack*>{a}));
    // contentMaxTime over the groups.
    EXPECT_DOUBLE_EQ(mInternal->contentMaxTime(false), 10);
}

TEST_F(QKTrackGroupTest, DeletedAndClonedTracks) {
    QKDNTrackGroup* g = mInternal->addGroupAtIndex(-1);
    TestRenderTrack* a = placed(1, 2);
    a->setTrackRotation(30);
    a->fakeTransition(-1);
    g->addTrack(a, 1);
    // The clone takes over rotation and display time but gets its own id and joins no group, even
    // though its source is in one.
    QKDNTrack* copy = mInternal->cloneTrack(a->trackId());
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->groupId(), "");
    EXPECT_NE(copy->trackId(), a->trackId());
    EXPECT_EQ(mInternal->track(copy->trackId()), copy);
    EXPECT_FLOAT_EQ(static_cast<QKDNRenderTrack*>(copy)->trackRotation(), 30);
    EXPECT_DOUBLE_EQ(copy->trackDisplayTime(), 1);
    EXPECT_EQ(mInternal->cloneTrack("none"), nullptr);
    // Out of the group and the map at once; destroyed by the next draw.
    const std::string id = a->trackId();
    mInternal->deleteTrack(id);
    EXPECT_EQ(mInternal->track(id), nullptr);
    EXPECT_TRUE(g->tracks().empty());
    // The object must still be readable after deletion, because destroying it waits for the draw.
    EXPECT_EQ(a->trackId(), id);
    // The counter is static and shared by all test tracks, so only its change over the draw is
    // compared.
    const int destroyed = TestRenderTrack::destroyed();
    mEdit->draw();
    EXPECT_EQ(TestRenderTrack::destroyed(), destroyed + 1);
}
