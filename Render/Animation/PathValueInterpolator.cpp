/*
 * Caches the path's end points at construction, then turns each ratio into an x, looks up the
 * height there and scales it by the rise.
 */
#include "Animation/PathValueInterpolator.h"

#include "Base/Path.h"

namespace Orvanta {
namespace Core {

namespace {
// Lookup steps per segment when solving for x.
constexpr int kPathPrecision = 200;
}  // namespace

PathValueInterpolator::PathValueInterpolator(Path* path) : mPath(path) {
    if (mPath) {
        mFirstPoint = mPath->getFirstPoint();
        mLastPoint = mPath->getLastPoint();
    }
}

PathValueInterpolator::~PathValueInterpolator() { delete mPath; }

float PathValueInterpolator::interpolate(float t) {
    if (!mPath) {
        return 0;
    }
    float x = Vec2::lerp(mFirstPoint, mLastPoint, t).x;
    float y = 0;
    if (!mPath->getYForX(x, &y, kPathPrecision)) {
        return 0;
    }
    float rise = mLastPoint.y - mFirstPoint.y;
    if (rise == 0) {
        return 0;
    }
    // End heights 10 and 30 with y = 15 give 5 / 20 = 0.25.
    return (y - mFirstPoint.y) / rise;
}

}  // namespace Core
}  // namespace Orvanta
