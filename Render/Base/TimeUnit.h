// A time held as frame index, frame rate and seconds kept in step.
#pragma once

#include "Common.h"

namespace Orvanta {
namespace Core {

class TimeUnit {
public:
    static constexpr double kDefaultFps = 6000;

    TimeUnit();
    TimeUnit(long frame, double fps);
    // Integer literals are frame indices.
    TimeUnit(int frame, double fps) : TimeUnit(static_cast<long>(frame), fps) {}
    TimeUnit(double seconds, double fps);

    void set(long frame, double fps);
    void setTime(double seconds);

    double fps() const { return mFps; }
    double seconds() const { return mSeconds; }
    long frame(bool roundUp = false) const;
    long convertFrameByFps(double otherFps) const;
    bool isZero() const;

    TimeUnit& operator+=(const TimeUnit& other);
    TimeUnit& operator-=(const TimeUnit& other);
    // The left operand's rate wins.
    TimeUnit operator+(const TimeUnit& other) const;
    TimeUnit operator-(const TimeUnit& other) const;

private:
    long mFrame;
    double mFps;
    double mSeconds;
};

}  // namespace Core
}  // namespace Orvanta
