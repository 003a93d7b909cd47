// Turns the contours of a shape into polylines: curves subdivided to a
// tolerance, repeated points dropped, closed contours detected and each
// contour's orientation forced to the direction its path asks for.
#pragma once

#include <cstdint>
#include <vector>

#include "Base/Vec2.h"

namespace Orvanta {
namespace Core {

class Shape;

// Point flags.
enum PathFlattenPointFlags : uint32_t {
    kPointCorner = 1,
    kPointLeft = 2,
    kPointBevel = 4,
    kPointInnerBevel = 8,
};

// One point of a flattened contour; everything but the position and the
// corner flag is filled in by the fill and stroke geometry.
struct PathFlattenPoint {
    float x = 0;
    float y = 0;
    // Unit direction and distance to the next point of the contour.
    float dx = 0;
    float dy = 0;
    float len = 0;
    // Extrusion vector.
    float dmx = 0;
    float dmy = 0;
    uint32_t flags = 0;
};

// One flattened contour: a run of points in the shared point list.
struct PathCache {
    int32_t first = 0;
    int32_t count = 0;
    bool closed = false;
    int32_t nbevel = 0;
    // Offsets are relative to the owning cache's first vertex.
    int32_t fillOffset = 0;
    int32_t fillCount = 0;
    int32_t strokeOffset = 0;
    int32_t strokeCount = 0;
    // 1 counter-clockwise on screen, 2 (holes) clockwise.
    int32_t winding = 1;
    bool convex = false;
};

class FlattenShape {
public:
    FlattenShape();
    virtual ~FlattenShape();

    // Squared flatness tolerance of the curve subdivision.
    void setFlattenPercision(float tolerance) { mTolerance = tolerance; }
    float flattenPercision() const { return mTolerance; }

    std::vector<PathFlattenPoint>& getPoints() { return mPoints; }
    std::vector<PathCache>& getPaths() { return mPaths; }

    // Empties both lists, keeping their capacity.
    void clear();
    void addPath();
    // A point within 1e-6 of the last stored one only merges its flags.
    void addPoint(Vec2 p, int flags);
    void closePath();
    void pathWinding(int w);
    // Positive for a contour running counter-clockwise on screen (y down).
    float polyAreaS(int first, int count);
    void polyReverseS(int first, int count);
    void tesselateBezierS(Vec2 p1, Vec2 p2, Vec2 p3, Vec2 p4, int level, int type, float scale);
    void tesselateBezierS(Vec2 p1, Vec2 p2, Vec2 p3, int level, int type, float scale);
    // Appends the contours of the shape; scale multiplies the tolerance.
    void flattenPath(Shape* shape, float scale);
    void flatten(Shape* shape, float scale) { flattenPath(shape, scale); }

private:
    float mTolerance;
    std::vector<PathFlattenPoint> mPoints;
    std::vector<PathCache> mPaths;
};

}  // namespace Core
}  // namespace Orvanta
