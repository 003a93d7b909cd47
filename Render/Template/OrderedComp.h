// One composition placed on the timeline of a dynamic template, in play order.
#pragma once

#include <cstdint>

namespace Orvanta {
namespace Core {

struct CompData;

struct OrderedComp {
    CompData* comp = nullptr;  // not owned
    double startFrame = 0;     // frame of the finished video
    // The replacement file of which this is one piece of a spread video;
    // -1 for an ordinary placement.
    int32_t fileIndex = -1;
    // Frames at the template rate: where in the video the piece starts and,
    // for the last piece, how much of the video is left to show.
    double sourceStart = 0;
    double sourceDuration = 0;
};

}  // namespace Core
}  // namespace Orvanta
