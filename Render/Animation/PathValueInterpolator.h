// The segment-path easing curve (id 32): the path is read as a graph y(x)
// from its first point to its last; t picks x on the chord between them
// and the curve gives the height there as a fraction of the rise.
#pragma once

#include "Animation/ProgressInterpolator.h"
#include "Base/Vec2.h"
#include "Common.h"

namespace Orvanta {
namespace Core {

class Path;

class PathValueInterpolator : public ProgressInterpolator {
public:
    // Takes ownership of path and reads its first and last points.
    explicit PathValueInterpolator(Path* path);
    ~PathValueInterpolator() override;
    DN_DISALLOW_COPY(PathValueInterpolator);

    // 0 where the path does not span x, and for a path without rise.
    // Evaluation rebuilds the path's lookup tables: one thread at a time.
    float interpolate(float t) override;

    const Path* getPath() const { return mPath; }

private:
    Path* mPath;
    Vec2 mFirstPoint;
    Vec2 mLastPoint;
};

}  // namespace Core
}  // namespace Orvanta
