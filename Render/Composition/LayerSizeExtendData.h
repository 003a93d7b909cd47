// Sizes and offsets through which effects that need room enlarge a layer
// while its content stays in place. One record per layer, shared with its
// effects.
#pragma once

#include "Base/Vec2.h"
#include "Base/Vec2i.h"

namespace Orvanta {
namespace Core {

struct LayerSizeExtendData {
    // Size after the effects run so far; the pass size after the chain.
    Vec2i finalSize;
    // Sum of the offsets the effects introduced in the last run.
    Vec2 totalOffset;
    // Size before the effect being run.
    Vec2i previousSize;
    // Size of the layer's own content.
    Vec2i contentSize;
    // How far the effect being run moved the content inside its area.
    Vec2 stepOffset;
};

}  // namespace Core
}  // namespace Orvanta
