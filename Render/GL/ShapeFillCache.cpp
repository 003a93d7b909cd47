/*
 * Builds the fill triangles' vertices in one range of the owner's store: for each contour its fill
 * vertices and, with anti-aliasing, a fringe strip, then a single cover quad. cacheShape flattens,
 * computes the joins, reserves an upper bound of vertices and writes them in order, noting each
 * contour's offsets and counts in its PathCache. The quad comes last because it is sized from the
 * bounds of everything written before it.
 */
#include "GL/ShapeFillCache.h"

#include "Base/Shape.h"
#include "GL/DrawableShape.h"

namespace Orvanta {
namespace Core {

namespace {

// The miter limit of fill fringes.
constexpr float kFillMiterLimit = 2.4f;
constexpr int kCoverVertices = 6;

}  // namespace

ShapeFillCache::ShapeFillCache(DrawableShape* owner) : ShapeCache(owner) {}

ShapeFillCache::~ShapeFillCache() = default;

bool ShapeFillCache::cacheShape(bool force) {
    const float inverseScale = mOwner->getInverseScale();
    // Converts the fringe to shape units: an inverse scale of 0.5 with a fringe of 1 gives 0.5.
    mFringeWidth = inverseScale * mInitFringeWidth;
    if (!flattenContentShape(force, inverseScale)) {
        return false;
    }
    ShapeVertexBuffer& buffer = mOwner->getVertexBuffer();

    const bool antiAlias = mOwner->isAntiAlias();
    std::vector<PathCache>& paths = *mCachedPaths;
    std::vector<PathFlattenPoint>& points = *mCachedPoints;
    calculateJoins(&paths, &points, antiAlias ? mFringeWidth : 0.0f, DrawableShapeJoinMiter, kFillMiterLimit);

    int total = 0;
    for (const PathCache& path : paths) {
        // An upper bound: per point one fill and two strip vertices, two to close the strip, and
        // 12 more per bevelled point, which covers the second fill vertex and the up to 10 of
        // bevelJoins. A square without bevels needs 3 * 4 + 2 = 14. setVertex does not grow the
        // store, so a join that writes more needs a larger factor here.
        total += antiAlias ? 3 * path.count + 12 * path.nbevel + 2 : path.count;
    }
    mRange.second = total + kCoverVertices;
    buffer.allocShaderVertices(&mRange);
    // Read only after the allocation, which is given just the length in mRange.second.
    const int base = mRange.first;
    int v = base;

    const bool convex = paths.size() == 1 && paths[0].convex;
    const float woff = 0.5f * mFringeWidth;

    for (PathCache& path : paths) {
        path.fillOffset = v - base;
        for (int i = 0; i < path.count; ++i) {
            PathFlattenPoint& p1 = points.at(path.first + i);
            if (!antiAlias) {
                setVertex(v++, p1.x, p1.y, 0.5f, 1);
                continue;
            }
            PathFlattenPoint& p0 = points.at(path.first + (i == 0 ? path.count - 1 : i - 1));
            // On a turn that is not left, the left side is the outer one, so a bevelled corner
            // needs two fill vertices there; a left turn needs one.
            if ((p1.flags & kPointBevel) && !(p1.flags & kPointLeft)) {
                setVertex(v++, p1.x + p0.dy * woff, p1.y - p0.dx * woff, 0.5f, 1);
                setVertex(v++, p1.x + p1.dy * woff, p1.y - p1.dx * woff, 0.5f, 1);
            } else {
                setVertex(v++, p1.x + p1.dmx * woff, p1.y + p1.dmy * woff, 0.5f, 1);
            }
        }
        path.fillCount = v - base - path.fillOffset;

        if (antiAlias) {
            path.strokeOffset = v - base;
            // With a fringe of 1 the strip runs from 1.5 on the left (u 0) to 0.5 on the right (u
            // 1), so u is 0.5 at the fill edge, 0.5 to the left. A lone convex contour keeps only
            // the part from that edge outwards, starting at u 0.5.
            float lw = mFringeWidth + woff;
            float rw = mFringeWidth - woff;
            float lu = 0;
            const float ru = 1;
            if (convex) {
                lw = woff;
                lu = 0.5f;
            }
            const int start = v;
            for (int i = 0; i < path.count; ++i) {
                PathFlattenPoint& p1 = points.at(path.first + i);
                PathFlattenPoint& p0 = points.at(path.first + (i == 0 ? path.count - 1 : i - 1));
                if (p1.flags & (kPointBevel | kPointInnerBevel)) {
                    v = bevelJoins(v, &p0, &p1, lw, rw, lu, ru, mFringeWidth);
                } else {
                    setVertex(v++, p1.x + p1.dmx * lw, p1.y + p1.dmy * lw, lu, 1);
                    setVertex(v++, p1.x - p1.dmx * rw, p1.y - p1.dmy * rw, ru, 1);
                }
            }
            float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
            // Repeating the first pair closes the ring. A contour without points has no pair to
            // repeat and gets two vertices at (0, 0).
            if (v > start) {
                const ShapeBufferVertex& a = getCachedVertices()->at(static_cast<size_t>(start));
                const ShapeBufferVertex& b = getCachedVertices()->at(static_cast<size_t>(start + 1));
                x0 = a.x;
                y0 = a.y;
                x1 = b.x;
                y1 = b.y;
            }
            setVertex(v++, x0, y0, lu, 1);
            setVertex(v++, x1, y1, ru, 1);
            path.strokeCount = v - base - path.strokeOffset;
        } else {
            path.strokeOffset = 0;
            path.strokeCount = 0;
        }
    }

    int start = -1;
    if (!paths.empty() && paths[0].fillCount > 0) {
        start = base + paths[0].fillOffset;
    }
    mBoundingBox = verticesBounds(base, v, start);

    // The margin of 1 makes bounds of 0 to 10 a quad from -1 to 11, written as two triangles
    // sharing the diagonal from (l, b) to (r, t).
    const float l = mBoundingBox.getLeft() - 1;
    const float r = mBoundingBox.getRight() + 1;
    const float t = mBoundingBox.getTop() - 1;
    const float b = mBoundingBox.getBottom() + 1;
    setVertex(v++, l, b, 0.5f, 1);
    setVertex(v++, r, b, 0.5f, 1);
    setVertex(v++, r, t, 0.5f, 1);
    setVertex(v++, l, b, 0.5f, 1);
    setVertex(v++, r, t, 0.5f, 1);
    setVertex(v++, l, t, 0.5f, 1);
    return true;
}

}  // namespace Core
}  // namespace Orvanta
