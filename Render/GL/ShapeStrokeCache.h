// Stroke geometry of a drawable shape: per contour a triangle strip of
// vertex pairs on both sides of the line, with the drawable's joins at the
// corners and its caps at both ends of open contours.
#pragma once

#include "GL/ShapeCache.h"

namespace Orvanta {
namespace Core {

class ShapeStrokeCache : public ShapeCache {
public:
    explicit ShapeStrokeCache(DrawableShape* owner);
    ~ShapeStrokeCache() override;

    // Rebuilds when forced or when the owner's store is empty; true when it
    // rebuilt.
    bool cacheShape(bool force) override;

    // Pieces of a circular arc of radius r and angle arc within tol.
    static int hvCurveDivsS(float r, float arc, float tol);

    // Each writer starts at store index dst and returns the next free index.
    int roundJoinS(int dst, PathFlattenPoint* p0, PathFlattenPoint* p1, float lw, float rw, float lu,
                   float ru, int ncap, float fringe);
    int buttCapStartS(int dst, PathFlattenPoint* p, float dx, float dy, float w, float d, float aa);
    int buttCapEndS(int dst, PathFlattenPoint* p, float dx, float dy, float w, float d, float aa);
    int squareCapStartS(int dst, PathFlattenPoint* p, float dx, float dy, float w, float d, float aa);
    int squareCapEndS(int dst, PathFlattenPoint* p, float dx, float dy, float w, float d, float aa);
    int roundCapStartS(int dst, PathFlattenPoint* p, float dx, float dy, float w, int ncap, float aa);
    int roundCapEndS(int dst, PathFlattenPoint* p, float dx, float dy, float w, int ncap, float aa);
};

}  // namespace Core
}  // namespace Orvanta
