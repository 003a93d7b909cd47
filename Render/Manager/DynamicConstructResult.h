// Where one user file of a dynamic template was placed: a copy of the
// file's record, every block that shows it and, for each block, the layer
// that shows the file's slot (null when the slot was not filled).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Orvanta {
namespace Core {

class DynamicSegmentComp;
class RenderAVLayer;

struct DynamicConstructResult {
    std::string path;
    int32_t loop = 0;
    float volume = 1.0f;
    double clipStart = -1;
    double clipEnd = -1;
    // Owned by the render manager's registry and by their compositions.
    std::vector<DynamicSegmentComp*> segments;
    std::vector<RenderAVLayer*> layers;
};

}  // namespace Core
}  // namespace Orvanta
