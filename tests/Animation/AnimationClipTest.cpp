/*
 * Checks AnimationClip through a fake track that stores each time it is handed, so a test can read
 * which ticks reached the tracks and with what local time. A running tick first hands out the time
 * for the current elapsed value and only then adds the step times the time scale. The states seen
 * are 0 before the first running tick and after stop, 1 while playing and 2 when finished. The
 * clip deletes the tracks it still holds when it is destroyed.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "Animation/AnimationClip.h"
#include "Animation/AnimationTrack.h"

using namespace Orvanta::Core;

namespace {

// Records the times it is given; counts its deletions.
class RecordingTrack : public AnimationTrack {
public:
    // Both pointers are borrowed. The destructor writes through deleted, so a test declares the
    // counter before the clip that will delete the track. Start and duration go straight into the
    // base class fields from which the clip works out its span.
    RecordingTrack(float start, float duration, std::vector<float>* times, int* deleted = nullptr)
        : AnimationTrack("rec", nullptr), mTimes(times), mDeleted(deleted) {
        mStartTime = start;
        mDuration = duration;
    }
    ~RecordingTrack() override {
        if (mDeleted) {
            (*mDeleted)++;
        }
    }
    void update(float time) override { mTimes->push_back(time); }

private:
    std::vector<float>* mTimes;
    int* mDeleted;
};

}  // namespace

TEST(AnimationClipTest, DefaultsAndAClipWithoutTracks) {
    std::unique_ptr<AnimationClip> clip(AnimationClip::create("c"));
    EXPECT_EQ(clip->getName(), "c");
    EXPECT_EQ(clip->getState(), 0);
    EXPECT_EQ(clip->getRepeatCount(), 1.0f);
    EXPECT_EQ(clip->getDuration(), 0.0f);
    clip->play();
    for (int i = 0; i < 5; i++) {
        // Without a track the check refuses each time, so neither the elapsed time nor the state
        // moves, even after play.
        EXPECT_FALSE(clip->shouldTick(0.1f));
        clip->tick(0.1f);
    }
    EXPECT_EQ(clip->getElapsedTime(), 0.0f);
    EXPECT_EQ(clip->getState(), 0);
}

TEST(AnimationClipTest, RepeatWrapsTheLocalTimeAndEnds) {
    std::vector<float> times;
    AnimationClip clip("c");
    ASSERT_TRUE(clip.addTrack(new RecordingTrack(0.25f, 1.0f, &times)));
    EXPECT_EQ(clip.getStartTime(), 0.25f);
    EXPECT_EQ(clip.getEndTime(), 1.25f);
    EXPECT_EQ(clip.getDuration(), 1.0f);
    // Two rounds of a clip 1 long make a total of 2, the limit the steps below run into.
    clip.setRepeatCount(2);
    clip.play();

    struct Step {
        float dt;
        bool runs;
        float local;
        float elapsedAfter;
        int state;
    };
    // Each row's elapsed value is the one after the step was added: the first tick hands out 0 and
    // leaves 1.5, from which the second takes 1.5 - 1 = 0.5. Local times count from 0 and not from
    // the start time 0.25, except at the exact total, where the end time 1.25 is handed out.
    const Step steps[] = {
        {1.5f, true, 0.0f, 1.5f, 1},    // elapsed 0
        {0.5f, true, 0.5f, 2.0f, 1},    // elapsed 1.5 wraps to 0.5
        {0.1f, true, 1.25f, 2.1f, 1},   // elapsed exactly the total: the end time
        {0.1f, false, 0.0f, 2.1f, 2},   // past the end: finished
        {0.1f, false, 0.0f, 2.1f, 2},
    };
    for (const Step& s : steps) {
        size_t before = times.size();
        clip.tick(s.dt);
        // An assertion and not an expectation, since times.back() below needs the entry this tick
        // should have added.
        ASSERT_EQ(times.size(), before + (s.runs ? 1 : 0));
        if (s.runs) {
            EXPECT_FLOAT_EQ(times.back(), s.local);
        }
        EXPECT_FLOAT_EQ(clip.getElapsedTime(), s.elapsedAfter);
        EXPECT_EQ(clip.getState(), s.state);
    }
    // play restarts from 0.
    clip.play();
    // play goes to 0 and not to 1; the first tick that runs makes the change.
    EXPECT_EQ(clip.getState(), 0);
    EXPECT_EQ(clip.getElapsedTime(), 0.0f);
    clip.tick(0.25f);
    EXPECT_EQ(times.back(), 0.0f);
    EXPECT_EQ(clip.getState(), 1);
}

TEST(AnimationClipTest, DelayCountsTickChecks) {
    std::vector<float> times;
    AnimationClip clip("c");
    clip.addTrack(new RecordingTrack(0, 2, &times));
    // The delay is a number of refused checks, not a time: three checks are refused although each
    // passes a step of 10.
    clip.setDelayTime(3);
    clip.play();
    EXPECT_FALSE(clip.shouldTick(10));
    EXPECT_FALSE(clip.shouldTick(10));
    EXPECT_FALSE(clip.shouldTick(10));
    EXPECT_TRUE(clip.shouldTick(10));
    // play arms the delay again. Of the four ticks three are used up by it, and the fourth hands
    // out 0 and leaves 0.5.
    clip.play();
    for (int i = 0; i < 4; i++) {
        clip.tick(0.5f);
    }
    ASSERT_EQ(times.size(), 1u);
    EXPECT_EQ(times[0], 0.0f);
    EXPECT_EQ(clip.getElapsedTime(), 0.5f);
}

TEST(AnimationClipTest, PauseAndGotoTime) {
    std::vector<float> times;
    AnimationClip clip("c");
    clip.addTrack(new RecordingTrack(0, 5, &times));
    clip.play();
    clip.tick(1);
    clip.pause();
    clip.tick(1);
    clip.tick(1);
    EXPECT_EQ(times.size(), 1u);
    EXPECT_EQ(clip.getElapsedTime(), 1.0f);

    // Once after a jump, even paused; the elapsed time stays.
    clip.gotoTime(3);
    clip.tick(1);
    ASSERT_EQ(times.size(), 2u);
    EXPECT_EQ(times[1], 3.0f);
    EXPECT_EQ(clip.getElapsedTime(), 3.0f);
    clip.tick(1);
    EXPECT_EQ(times.size(), 2u);

    clip.resume();
    // Hands out 3 a second time, because the paused tick after the jump added nothing, and then
    // moves on to 4.
    clip.tick(1);
    ASSERT_EQ(times.size(), 3u);
    EXPECT_EQ(times[2], 3.0f);
    EXPECT_EQ(clip.getElapsedTime(), 4.0f);

    // stop only changes the state; the next tick goes on from the kept time.
    clip.stop();
    EXPECT_EQ(clip.getState(), 0);
    clip.tick(1);
    EXPECT_EQ(times.back(), 4.0f);
    EXPECT_EQ(clip.getState(), 1);
}

TEST(AnimationClipTest, TimeScaleAndRepeatCount) {
    struct Case {
        const char* name;
        // 0 stands for no end.
        unsigned repeat;
        float scale;
        unsigned start;
        float dt;
        std::vector<float> locals;  // times handed out, in order
        int finalState;
    };
    // The first case starts at 2 of a total of 3 and passes 2, 1.25 and 0.5; the next value,
    // -0.25, finishes it, so six ticks give three times. The second passes 1, 0.25, -0.5, -1.25,
    // -2 and -2.75, where -0.5 wraps to 0.5 and -1.25 to 0.75. The third passes 0, 0.75, 1.5,
    // 2.25, 3 and 3.75.
    const Case cases[] = {
        // Backwards while the elapsed time is at or above 0.
        {"backwards", 3, -1.0f, 2, 0.75f, {0.0f, 0.25f, 0.5f}, 2},
        // No end: a negative elapsed time wraps from the end.
        {"backwards, no end", 0, -1.0f, 1, 0.75f, {0.0f, 0.25f, 0.5f, 0.75f, 0.0f, 0.25f}, 1},
        // Repeat 0 never finishes forwards.
        {"forwards, no end", 0, 1.0f, 0, 0.75f, {0.0f, 0.75f, 0.5f, 0.25f, 0.0f, 0.75f}, 1},
    };
    for (const Case& c : cases) {
        std::vector<float> times;
        AnimationClip clip("c");
        clip.addTrack(new RecordingTrack(0, 1, &times));
        clip.setRepeatCount(c.repeat);
        clip.setTimeScale(c.scale);
        clip.play();
        // Must follow play, which would put the elapsed time back to 0.
        clip.gotoTime(c.start);
        for (int i = 0; i < 6; i++) {
            clip.tick(c.dt);
        }
        // Stops the test on a wrong count, so the loop below cannot index past the expected
        // values.
        ASSERT_EQ(times.size(), c.locals.size()) << c.name;
        for (size_t i = 0; i < times.size(); i++) {
            EXPECT_NEAR(times[i], c.locals[i], 1e-6) << c.name << " " << i;
        }
        EXPECT_EQ(clip.getState(), c.finalState) << c.name;
    }
}

TEST(AnimationClipTest, ZeroTimeScaleKeepsTheState) {
    std::vector<float> times;
    AnimationClip clip("c");
    clip.addTrack(new RecordingTrack(0, 1, &times));
    clip.setTimeScale(0);
    clip.play();
    EXPECT_FALSE(clip.shouldTick(1));
    clip.setTimeScale(1);
    // The check is no plain query: no tick runs in this test, yet the state ends at 1. With a
    // scale of 0 the answer follows the state, refused before this call and granted after it.
    EXPECT_TRUE(clip.shouldTick(1));
    clip.setTimeScale(0);
    EXPECT_TRUE(clip.shouldTick(1));
    EXPECT_EQ(clip.getState(), 1);
}

TEST(AnimationClipTest, ClipWithoutLengthTicksAtZero) {
    std::vector<float> times;
    AnimationClip clip("c");
    // A length of 0 gives nothing to wrap by. Unlike a clip without tracks this one still ticks,
    // and it hands out 0, not the track's start 2.
    clip.addTrack(new RecordingTrack(2, 0, &times));
    EXPECT_EQ(clip.getDuration(), 0.0f);
    clip.play();
    clip.tick(0.5f);
    clip.tick(0.5f);
    ASSERT_EQ(times.size(), 2u);
    for (float t : times) {
        EXPECT_EQ(t, 0.0f);
    }
}

TEST(AnimationClipTest, AddingAndRemovingTracks) {
    std::vector<float> times;
    int deleted = 0;
    AnimationClip clip("c");
    auto* a = new RecordingTrack(1, 2, &times, &deleted);
    auto* b = new RecordingTrack(0.5f, 1, &times, &deleted);
    auto* c = new RecordingTrack(2, 4, &times, &deleted);
    EXPECT_FALSE(clip.addTrack(nullptr));
    EXPECT_TRUE(clip.addTrack(a));
    EXPECT_FALSE(clip.addTrack(a));
    EXPECT_TRUE(clip.addTrack(b));
    // The span is the union of the tracks: 1 to 3 and 0.5 to 1.5 give 0.5 to 3, a duration of 2.5.
    EXPECT_EQ(clip.getStartTime(), 0.5f);
    EXPECT_EQ(clip.getEndTime(), 3.0f);
    EXPECT_EQ(clip.getDuration(), 2.5f);

    // Refused while playing.
    clip.play();
    clip.tick(0.1f);
    ASSERT_EQ(clip.getState(), 1);
    // A refused track stays with the caller, which is why c can be added after stop. The refused
    // removal likewise leaves a in place and undeleted.
    EXPECT_FALSE(clip.addTrack(c));
    EXPECT_FALSE(clip.removeTrack(a, true));
    clip.stop();

    // A fixed duration no longer follows the tracks.
    clip.setDuration(5);
    EXPECT_TRUE(clip.addTrack(c));
    // The end still follows the tracks, 2 + 4 = 6, while the duration stays at the fixed 5.
    EXPECT_EQ(clip.getEndTime(), 6.0f);
    EXPECT_EQ(clip.getDuration(), 5.0f);
    EXPECT_EQ(clip.getTracks().size(), 3u);

    EXPECT_FALSE(clip.removeTrack(nullptr, true));
    EXPECT_TRUE(clip.removeTrack(c, true));
    EXPECT_EQ(deleted, 1);
    EXPECT_FALSE(clip.removeTrack(c, true));
    EXPECT_EQ(clip.getEndTime(), 3.0f);
    // With false the track is taken out but not deleted and belongs to the test again, hence the
    // delete below.
    EXPECT_TRUE(clip.removeTrack(b, false));
    EXPECT_EQ(deleted, 1);
    EXPECT_EQ(clip.getStartTime(), 1.0f);
    EXPECT_EQ(clip.getDuration(), 5.0f);
    delete b;
    EXPECT_EQ(deleted, 2);
    // The last track leaves the times as they were.
    EXPECT_TRUE(clip.removeTrack(a, true));
    EXPECT_EQ(clip.getStartTime(), 1.0f);
    EXPECT_EQ(clip.getEndTime(), 3.0f);
    EXPECT_TRUE(clip.getTracks().empty());
}

TEST(AnimationClipTest, DurationWithoutFixingFollowsTracksAndRemovalKeepsIt) {
    std::vector<float> times;
    AnimationClip clip("c");
    auto* a = new RecordingTrack(0, 1, &times);
    auto* b = new RecordingTrack(0, 4, &times);
    clip.addTrack(a);
    clip.addTrack(b);
    EXPECT_EQ(clip.getDuration(), 4.0f);
    clip.removeTrack(b, true);
    // Removal recomputes the end, here 1, but leaves the duration at the 4 it grew to, so the two
    // need not agree afterwards.
    EXPECT_EQ(clip.getDuration(), 4.0f);
    EXPECT_EQ(clip.getEndTime(), 1.0f);
}

TEST(AnimationClipTest, DestructorDeletesTracks) {
    std::vector<float> times;
    int deleted = 0;
    {
        // The inner block ends the clip's life before the counter is read.
        AnimationClip clip("c");
        clip.addTrack(new RecordingTrack(0, 1, &times, &deleted));
        clip.addTrack(new RecordingTrack(0, 2, &times, &deleted));
    }
    EXPECT_EQ(deleted, 2);
}
