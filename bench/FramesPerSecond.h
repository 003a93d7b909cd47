// Frames per second of a GL drawing: one warm-up frame, then frames timed
// between two glFinish calls.
#pragma once

#include <chrono>

#include "GL/Driver.h"

template <typename Draw>
double framesPerSecond(int frames, Draw draw) {
    using Clock = std::chrono::steady_clock;
    draw(0);
    Orvanta::Core::Driver::GL()->glFinish();
    const auto start = Clock::now();
    for (int f = 1; f <= frames; ++f) {
        draw(f);
    }
    Orvanta::Core::Driver::GL()->glFinish();
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    return frames / seconds;
}
