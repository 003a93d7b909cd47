/*
 * Keeps a time as seconds plus a frame index derived from them, or the reverse when it is set from
 * a frame. Arithmetic and rate conversion work on the seconds, so operands of different rates can
 * be mixed.
 */
#include "Base/TimeUnit.h"

#include "Base/DnTime.h"

namespace Orvanta {
namespace Core {

TimeUnit::TimeUnit() : mFrame(0), mFps(kDefaultFps), mSeconds(0) {}

TimeUnit::TimeUnit(long frame, double fps)
    : mFrame(frame), mFps(fps), mSeconds(DnSecondsFromFrames(frame, fps)) {}

TimeUnit::TimeUnit(double seconds, double fps)
    : mFrame(DnSeconds2Frames(seconds, fps, false)), mFps(fps), mSeconds(seconds) {}

void TimeUnit::set(long frame, double fps) {
    mFrame = frame;
    mFps = fps;
    mSeconds = frame / fps;
}

void TimeUnit::setTime(double seconds) {
    mSeconds = seconds;
    mFrame = DnSeconds2Frames(seconds, mFps, false);
}

long TimeUnit::frame(bool roundUp) const {
    if (roundUp) {
        // Recomputed from the seconds, because mFrame was not rounded up.
        return DnSeconds2Frames(mSeconds, mFps, true);
    }
    return mFrame;
}

long TimeUnit::convertFrameByFps(double otherFps) const {
    return DnSeconds2Frames(mSeconds, otherFps, false);
}

bool TimeUnit::isZero() const {
    // Judged by frame, not by seconds: 0.01 s at 30 fps is frame 0 and counts as zero.
    return mFrame == 0 || mFps == 0;
}

TimeUnit& TimeUnit::operator+=(const TimeUnit& other) {
    // 30 frames at 30 fps plus 12 frames at 24 fps give 1.5 s, frame 45.
    setTime(mSeconds + other.mSeconds);
    return *this;
}

TimeUnit& TimeUnit::operator-=(const TimeUnit& other) {
    setTime(mSeconds - other.mSeconds);
    return *this;
}

TimeUnit TimeUnit::operator+(const TimeUnit& other) const {
    return TimeUnit(mSeconds + other.mSeconds, mFps);
}

TimeUnit TimeUnit::operator-(const TimeUnit& other) const {
    return TimeUnit(mSeconds - other.mSeconds, mFps);
}

}  // namespace Core
}  // namespace Orvanta
