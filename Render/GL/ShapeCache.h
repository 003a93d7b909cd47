// The base of the fill and stroke geometry of a drawable shape: owns the
// flattener, reserves a range of the drawable's vertex store and computes
// the per-point data both kinds of geometry need (edge directions,
// extrusion vectors, turn and bevel flags) and the vertices of bevelled and
// mitred joins.
#pragma once

#include <vector>

#include "Base/Range.h"
#include "Base/Rect.h"
#include "GL/FlattenShape.h"
#include "GL/ShapeVertexBuffer.h"

namespace Orvanta {
namespace Core {

class DrawableShape;
class Shape;

enum DrawableShapeJoinStyle {
    DrawableShapeJoinRound = 0,
    DrawableShapeJoinBevel = 1,
    DrawableShapeJoinMiter = 2,
};

enum DrawableShapeCapStyle {
    DrawableShapeCapRound = 0,
    DrawableShapeCapSquare = 1,
    DrawableShapeCapButt = 2,
};

class ShapeCache {
public:
    // Anti-aliasing fringe in output pixels.
    static float mInitFringeWidth;

    explicit ShapeCache(DrawableShape* owner);
    // Releases the range in the owner's vertex store.
    virtual ~ShapeCache();
    ShapeCache(const ShapeCache&) = delete;
    ShapeCache& operator=(const ShapeCache&) = delete;

    // Rebuilds the geometry; true when it did. The base does nothing.
    virtual bool cacheShape(bool force);

    std::vector<PathFlattenPoint>* getCachedPoints() { return mCachedPoints; }
    std::vector<PathCache>* getCachedPaths() { return mCachedPaths; }
    std::vector<ShapeBufferVertex>* getCachedVertices();

    // Closes contours whose ends meet and gives every point the direction
    // and length of the edge to its successor.
    void calculateCachedPathLengths();
    // Extrusion vectors, turn and bevel flags, bevel counts and convexity.
    void calculateJoins(std::vector<PathCache>* paths, std::vector<PathFlattenPoint>* points, float w,
                        DrawableShapeJoinStyle join, float miterLimit);
    void chooseBevel(int bevel, PathFlattenPoint* p0, PathFlattenPoint* p1, float w, float* x0, float* y0,
                     float* x1, float* y1);
    // Writes one join from store index dst; returns the next free index.
    int bevelJoins(int dst, PathFlattenPoint* p0, PathFlattenPoint* p1, float lw, float rw, float lu,
                   float ru, float fringe);

    Shape* getShape() const { return mShape; }
    DrawableShape* getOwner() const { return mOwner; }
    float getFringeWidth() const { return mFringeWidth; }
    float getStrokeWidth() const { return mStrokeWidth; }
    FlattenShape* getFlattener() const { return mFlattener; }
    Range& getRange() { return mRange; }
    Rect getBoundingBox() const { return mBoundingBox; }
    void setBoundingBox(const Rect& box) { mBoundingBox = box; }

protected:
    // Takes the owner's current shape; when the vertices must be rebuilt
    // (forced, or none yet), flattens it, measures its edges and frees the
    // old range of the store. False when the cached vertices still stand.
    bool flattenContentShape(bool force, float inverseScale);
    // Writes a vertex at store index i (bounds-checked).
    void setVertex(int i, float x, float y, float u, float v);
    // Bounds of the store's vertices from..to-1: starting at the vertex
    // start (size 0) when start >= 0, else at the empty rectangle at (0, 0).
    Rect verticesBounds(int from, int to, int start);

    Shape* mShape;
    DrawableShape* mOwner;
    float mFringeWidth;
    float mStrokeWidth;
    FlattenShape* mFlattener;
    Range mRange;
    Rect mBoundingBox;
    std::vector<PathFlattenPoint>* mCachedPoints;
    std::vector<PathCache>* mCachedPaths;
};

}  // namespace Core
}  // namespace Orvanta
