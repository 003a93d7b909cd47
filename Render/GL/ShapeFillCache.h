// Fill geometry of a drawable shape: per contour a fan of fill vertices,
// with anti-aliasing a fringe strip around it, then a cover quad over the
// bounds for stencil filling.
#pragma once

#include "GL/ShapeCache.h"

namespace Orvanta {
namespace Core {

class ShapeFillCache : public ShapeCache {
public:
    explicit ShapeFillCache(DrawableShape* owner);
    ~ShapeFillCache() override;

    // Rebuilds when forced or when the owner's store is empty; true when it
    // rebuilt.
    bool cacheShape(bool force) override;
};

}  // namespace Core
}  // namespace Orvanta
