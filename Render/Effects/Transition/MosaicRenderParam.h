// The settings a super mosaic program is generated from: cell shape,
// transition kind and whether the transition front is feathered.
#pragma once

#include <cstdint>

namespace Orvanta {
namespace Core {

struct MosaicRenderParam {
    // 1 square, 2 triangle; other values draw no cells.
    int32_t shapeType = 1;
    // 1 linear, 2 radial in, 3 radial out; other values none.
    int32_t transitionType = 1;
    bool featherEnabled = false;

    bool operator==(const MosaicRenderParam& other) const {
        return shapeType == other.shapeType && transitionType == other.transitionType &&
               featherEnabled == other.featherEnabled;
    }
    bool operator!=(const MosaicRenderParam& other) const { return !(*this == other); }
};

}  // namespace Core
}  // namespace Orvanta
