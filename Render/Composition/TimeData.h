// One range in render time during which a source is heard, with the
// source's replaceable-asset settings.
#pragma once

namespace Orvanta {
namespace Core {

struct TimeData {
    // Render seconds at which the range starts and ends.
    double inPoint = 0;
    double outPoint = 0;
    // Source seconds at inPoint.
    double offset = 0;
    // The asset's clip range; -1 when none.
    double clipStart = -1;
    double clipEnd = -1;
    bool loop = false;
    // The asset's volume at normal speed, else 0.
    float volume = 0;
};

}  // namespace Core
}  // namespace Orvanta
