// A small timeline player over owned animation tracks: every tick hands
// each track the clip-local time. Delay counts tick checks; a repeat count
// of 0 never ends; a negative time scale runs backwards.
#pragma once

#include <string>
#include <vector>

#include "Common.h"

namespace Orvanta {
namespace Core {

class AnimationTrack;

class AnimationClip {
public:
    enum State { StateIdle = 0, StatePlaying = 1, StateFinished = 2 };

    explicit AnimationClip(const std::string& name);
    ~AnimationClip();
    DN_DISALLOW_COPY(AnimationClip);

    // A new clip owned by the caller.
    static AnimationClip* create(const std::string& name);

    // Refused (false) for null, while playing, or a track already held;
    // otherwise the clip owns the track.
    bool addTrack(AnimationTrack* track);
    // Refused for null, while playing, or a track not held; the duration
    // is kept.
    bool removeTrack(AnimationTrack* track, bool deleteTrack);
    const std::vector<AnimationTrack*>& getTracks() const { return mTracks; }

    void play();
    void stop();
    void pause();
    void resume();
    // Jumps; the next tick check runs even when paused.
    void gotoTime(unsigned int time);

    void setTimeScale(float scale);
    void setDelayTime(int delay);
    void setRepeatCount(unsigned int count);
    // Fixes the duration: tracks added later no longer change it.
    void setDuration(float duration);

    void setName(const std::string& name) { mName = name; }
    const std::string& getName() const { return mName; }
    int getState() const { return mState; }
    float getStartTime() const { return mStartTime; }
    float getEndTime() const { return mEndTime; }
    float getElapsedTime() const { return mElapsedTime; }
    float getDuration() const { return mDuration; }
    float getRepeatCount() const { return static_cast<float>(mRepeatCount); }

    bool shouldTick(float dt);
    void tick(float dt);

    void calculateTimes();
    void calculateTotalDuration();

private:
    bool hasTrack(const AnimationTrack* track) const;

    bool mJumpPending;
    bool mDurationFixed;
    float mDuration;
    float mTotalDuration;
    float mStartTime;
    float mEndTime;
    float mElapsedTime;
    float mRemainingDelay;
    unsigned int mRepeatCount;
    float mDelayTime;
    float mTimeScale;
    bool mPaused;
    int mState;
    std::string mName;
    std::vector<AnimationTrack*> mTracks;
};

}  // namespace Core
}  // namespace Orvanta
