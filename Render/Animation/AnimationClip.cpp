/*
 * Plays owned tracks against one clock. tick() first asks shouldTick(), which settles jump, pause,
 * delay and state; then it folds the elapsed time into one pass of the duration, updates the
 * tracks and moves the clock on. Track bounds feed the duration, and the duration feeds the total,
 * so they are refreshed in that order.
 */
#include "Animation/AnimationClip.h"

#include <algorithm>
#include <cmath>

#include "Animation/AnimationTrack.h"

namespace Orvanta {
namespace Core {

AnimationClip::AnimationClip(const std::string& name)
    : mJumpPending(false),
      mDurationFixed(false),
      mDuration(0),
      mTotalDuration(0),
      mStartTime(0),
      mEndTime(0),
      mElapsedTime(0),
      mRemainingDelay(0),
      mRepeatCount(1),
      mDelayTime(0),
      mTimeScale(1),
      mPaused(false),
      mState(StateIdle),
      mName(name) {}

AnimationClip::~AnimationClip() {
    for (AnimationTrack* track : mTracks) {
        delete track;
    }
}

AnimationClip* AnimationClip::create(const std::string& name) { return new AnimationClip(name); }

bool AnimationClip::hasTrack(const AnimationTrack* track) const {
    return std::find(mTracks.begin(), mTracks.end(), track) != mTracks.end();
}

bool AnimationClip::addTrack(AnimationTrack* track) {
    if (!track || mState == StatePlaying || hasTrack(track)) {
        return false;
    }
    float start = track->getStartTime();
    float end = start + track->getDuration();
    // The first track sets the bounds outright, since min against the initial 0 would pull a start
    // of 2 down to 0. With 2..5 held, a track at 4 lasting 6 widens them to 2..10, a duration of
    // 8.
    if (mTracks.empty()) {
        mStartTime = start;
        mEndTime = end;
    } else {
        mStartTime = std::min(mStartTime, start);
        mEndTime = std::max(mEndTime, end);
    }
    mTracks.push_back(track);
    if (!mDurationFixed) {
        mDuration = mEndTime - mStartTime;
    }
    calculateTotalDuration();
    return true;
}

bool AnimationClip::removeTrack(AnimationTrack* track, bool deleteTrack) {
    if (!track || mState == StatePlaying) {
        return false;
    }
    auto it = std::find(mTracks.begin(), mTracks.end(), track);
    if (it == mTracks.end()) {
        return false;
    }
    // Without deleteTrack the caller owns the track again, as the destructor frees only held ones.
    mTracks.erase(it);
    if (deleteTrack) {
        delete track;
    }
    calculateTimes();
    calculateTotalDuration();
    return true;
}

void AnimationClip::play() {
    mPaused = false;
    // The state turns to playing at the first passed tick check, so tracks can still be added
    // until then.
    mElapsedTime = 0;
    mRemainingDelay = mDelayTime;
    mState = StateIdle;
}

void AnimationClip::stop() { mState = StateIdle; }

void AnimationClip::pause() { mPaused = true; }

void AnimationClip::resume() { mPaused = false; }

void AnimationClip::gotoTime(unsigned int time) {
    mElapsedTime = static_cast<float>(time);
    mJumpPending = true;
}

void AnimationClip::setTimeScale(float scale) { mTimeScale = scale; }

void AnimationClip::setDelayTime(int delay) { mDelayTime = static_cast<float>(delay); }

void AnimationClip::setRepeatCount(unsigned int count) {
    mRepeatCount = count;
    calculateTotalDuration();
}

void AnimationClip::setDuration(float duration) {
    mDuration = duration;
    mDurationFixed = true;
    calculateTotalDuration();
}

bool AnimationClip::shouldTick(float dt) {
    (void)dt;
    if (mTracks.empty()) {
        return false;
    }
    if (mJumpPending) {
        mJumpPending = false;
    } else if (mPaused) {
        return false;
    }
    // Counts calls, not dt: a delay of 2 swallows two checks and the third plays. A pause returns
    // earlier, which freezes the count.
    if (mRemainingDelay > 0) {
        mRemainingDelay -= 1;
        return false;
    }
    float e = mElapsedTime;
    float s = mTimeScale;
    if (e >= 0 && s > 0) {
        // The bound is inclusive so the exact end still gets an update; a total of 0 has no end.
        if (mTotalDuration == 0 || e <= mTotalDuration) {
            mState = StatePlaying;
            return true;
        }
        mState = StateFinished;
        return false;
    }
    if (s < 0) {
        if (mTotalDuration == 0 || e >= 0) {
            mState = StatePlaying;
            return true;
        }
        mState = StateFinished;
        return false;
    }
    return mState == StatePlaying;
}

void AnimationClip::tick(float dt) {
    if (!shouldTick(dt)) {
        return;
    }
    // A clip without length plays its tracks at 0 instead of wrapping by 0.
    float local = 0;
    if (mDuration != 0) {
        // The inner fmod keeps the sign, so adding the duration lifts negative times: with a
        // duration of 10, -3 becomes 7 and 23 becomes 3.
        local = std::fmod(mDuration + std::fmod(mElapsedTime, mDuration), mDuration);
    }
    // Wrapping would turn the exact end, say 20 after two passes of 10, into 0.
    if (mTotalDuration > 0 && mElapsedTime == mTotalDuration) {
        local = mEndTime;
    }
    for (AnimationTrack* track : mTracks) {
        track->update(local);
    }
    // After a jump while paused, the tracks show the new time but the clock stays there.
    if (!mPaused) {
        mElapsedTime += dt * mTimeScale;
    }
}

void AnimationClip::calculateTimes() {
    if (mTracks.empty()) {
        return;
    }
    mStartTime = mTracks.front()->getStartTime();
    mEndTime = mStartTime + mTracks.front()->getDuration();
    for (const AnimationTrack* track : mTracks) {
        mStartTime = std::min(mStartTime, track->getStartTime());
        mEndTime = std::max(mEndTime, track->getStartTime() + track->getDuration());
    }
}

void AnimationClip::calculateTotalDuration() {
    mTotalDuration = mRepeatCount == 0 ? 0 : static_cast<float>(mRepeatCount) * mDuration;
}

}  // namespace Core
}  // namespace Orvanta
