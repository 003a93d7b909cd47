// A span of the finished video, in seconds; start is not after end.
#pragma once

namespace Orvanta {
namespace Core {

struct TimeRange {
    double start = 0;
    double end = 0;
};

}  // namespace Core
}  // namespace Orvanta
