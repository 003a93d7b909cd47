// A stopwatch on the system clock.
#pragma once

#include <cstdint>

#include "Common.h"

namespace Orvanta {
namespace Core {

class TimeDuration {
public:
    TimeDuration();
    void restart();
    int64_t getMicroDuration() const;
    int64_t getMillDuration() const;

    static int64_t getMicroNow();
    static int64_t getMillNow();

private:
    static int64_t nowNanos();
    int64_t mStart;
};

}  // namespace Core
}  // namespace Orvanta
