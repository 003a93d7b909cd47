// Where a composition's time lies in the finished video, in seconds.
#pragma once

namespace Orvanta {
namespace Core {

struct RangeData {
    // Video time of the composition's time 0.
    double offset = 0;
    // The visible window; start is after end when time runs backwards.
    double start = 0;
    double end = 0;
    // Video seconds per composition second; negative for reversed time.
    double scale = 1.0;
};

}  // namespace Core
}  // namespace Orvanta
