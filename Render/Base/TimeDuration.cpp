/*
 * Reads the system clock in nanoseconds and reports the difference from a stored start, so a clock
 * adjustment in between shifts the result, even below zero.
 */
#include "Base/TimeDuration.h"

#include <chrono>

namespace Orvanta {
namespace Core {

int64_t TimeDuration::nowNanos() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

TimeDuration::TimeDuration() : mStart(nowNanos()) {}

void TimeDuration::restart() {
    mStart = nowNanos();
}

int64_t TimeDuration::getMicroDuration() const {
    return (nowNanos() - mStart) / 1000;
}

int64_t TimeDuration::getMillDuration() const {
    // Both divisions truncate: 1999999 ns gives 1999 us, then 1 ms.
    return getMicroDuration() / 1000;
}

int64_t TimeDuration::getMicroNow() {
    return nowNanos() / 1000;
}

int64_t TimeDuration::getMillNow() {
    return nowNanos() / 1000000;
}

}  // namespace Core
}  // namespace Orvanta
