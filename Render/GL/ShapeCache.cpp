/*
 * Turns the owner's shape into flattened points and prepares what subclasses need to write
 * triangles. flattenContentShape fetches and flattens the shape and measures its edges; a subclass
 * then runs calculateJoins, allocates mRange in the owner's vertex store and writes through
 * setVertex and bevelJoins. Points and paths belong to the flattener, while vertices live in the
 * owner's store, so the owner must outlive this object. Joins depend on the edge directions, so
 * the order of these steps matters.
 */
#include "GL/ShapeCache.h"

#include <algorithm>

#include "Base/Shape.h"
#include "GL/DrawableShape.h"

namespace Orvanta {
namespace Core {

float ShapeCache::mInitFringeWidth = 1.0f;

namespace {

bool samePoint(const PathFlattenPoint& a, const PathFlattenPoint& b) {
    float dx = b.x - a.x;
    float dy = b.y - a.y;
    // The squared distance is compared, so points closer than 1e-6 count as equal.
    return dx * dx + dy * dy < 1e-12f;
}

}  // namespace

// Members are initialised in the order the class declares them, so mFlattener must stay declared
// before the two cached pointers that are taken from it.
ShapeCache::ShapeCache(DrawableShape* owner)
    : mShape(nullptr),
      mOwner(owner),
      mFringeWidth(0),
      mStrokeWidth(0),
      mFlattener(new FlattenShape()),
      mRange(0, 0),
      mBoundingBox(),
      mCachedPoints(&mFlattener->getPoints()),
      mCachedPaths(&mFlattener->getPaths()) {}

ShapeCache::~ShapeCache() {
    if (mOwner) {
        mOwner->getVertexBuffer().removeShaderVertices(&mRange);
    }
    delete mFlattener;
}

bool ShapeCache::cacheShape(bool) {
    return false;
}

std::vector<ShapeBufferVertex>* ShapeCache::getCachedVertices() {
    return &mOwner->getVertexBuffer().getShaderVertices();
}

void ShapeCache::calculateCachedPathLengths() {
    std::vector<PathFlattenPoint>& points = *mCachedPoints;
    for (PathCache& path : *mCachedPaths) {
        if (path.count <= 0) {
            continue;
        }
        // A square given as five points, the last repeating the first, drops to four and is marked
        // closed; otherwise the edge between the twin points would have no length and no
        // direction. A path of a single point matches itself and ends with count 0.
        if (samePoint(points.at(path.first), points.at(path.first + path.count - 1))) {
            path.closed = true;
            path.count -= 1;
        }
        for (int i = 0; i < path.count; ++i) {
            PathFlattenPoint& q = points.at(path.first + i);
            // Starting with the last point as predecessor of the first measures the wrap-around
            // edge too, even for a path that is not closed. Each pass fills in the predecessor:
            // from (0, 0) to (3, 0) it gets direction (1, 0) and length 3.
            PathFlattenPoint& p = points.at(path.first + (i == 0 ? path.count - 1 : i - 1));
            p.dx = q.x - p.x;
            p.dy = q.y - p.y;
            p.len = Vec2::normalize(&p.dx, &p.dy);
        }
    }
}

void ShapeCache::calculateJoins(std::vector<PathCache>* paths, std::vector<PathFlattenPoint>* points, float w,
                                DrawableShapeJoinStyle join, float miterLimit) {
    float iw = w > 0 ? 1.0f / w : 0.0f;
    for (PathCache& path : *paths) {
        path.nbevel = 0;
        int left = 0;
        for (int i = 0; i < path.count; ++i) {
            PathFlattenPoint& p1 = points->at(path.first + i);
            PathFlattenPoint& p0 = points->at(path.first + (i == 0 ? path.count - 1 : i - 1));
            float dlx0 = p0.dy;
            float dly0 = -p0.dx;
            float dlx1 = p1.dy;
            float dly1 = -p1.dx;
            // Averages the normals (dy, -dx) of the two edges. Dividing by the squared length
            // makes a shift of w along the result lie w away from both edges: directions (1, 0)
            // and (0, 1) average to (0.5, -0.5), dmr2 is 0.5, and the vector becomes (1, -1). Near
            // a full reversal the average almost vanishes, hence the cap of 600 and the threshold.
            p1.dmx = (dlx0 + dlx1) * 0.5f;
            p1.dmy = (dly0 + dly1) * 0.5f;
            float dmr2 = p1.dmx * p1.dmx + p1.dmy * p1.dmy;
            if (dmr2 > 1e-6f) {
                float s = std::min(1.0f / dmr2, 600.0f);
                p1.dmx *= s;
                p1.dmy *= s;
            }
            // Only the corner flag survives from flattening; the others are worked out afresh, so
            // a repeated call leaves no stale bits.
            p1.flags &= kPointCorner;
            // Positive for direction (1, 0) followed by (0, -1). Collinear points give 0 and do
            // not count as left, so one of them is enough to make the contour non-convex.
            float cross = p1.dx * p0.dy - p0.dx * p1.dy;
            if (cross > 0) {
                p1.flags |= kPointLeft;
                ++left;
            }
            // Flags an inner mitre longer than the shorter edge, measured in units of w. At a
            // right angle dmr2 is 0.5: with w 1 and a shorter edge of 10 the product is 50 and the
            // mitre stays, with an edge of 1 it is about 0.51 and the inner side is bevelled.
            float limit = std::max(1.01f, std::min(p0.len, p1.len) * iw);
            if (dmr2 * limit * limit < 1.0f) {
                p1.flags |= kPointInnerBevel;
            }
            if (p1.flags & kPointCorner) {
                // The comparison with the bevel style also catches the round style, whose value is
                // lower, so corners of both are flagged whatever their angle.
                if (dmr2 * miterLimit * miterLimit < 1.0f || join <= DrawableShapeJoinBevel) {
                    p1.flags |= kPointBevel;
                }
            }
            // A point with both flags counts once, because bevelJoins is called once for it; the
            // vertex reservation relies on this count.
            if (p1.flags & (kPointBevel | kPointInnerBevel)) {
                path.nbevel += 1;
            }
        }
        path.convex = (left == path.count);
    }
}

void ShapeCache::chooseBevel(int bevel, PathFlattenPoint* p0, PathFlattenPoint* p1, float w, float* x0,
                             float* y0, float* x1, float* y1) {
    // A bevel yields two points, one on the normal of each edge; otherwise both outputs are the
    // same mitre tip. A negative w gives the opposite side.
    if (bevel) {
        *x0 = p1->x + p0->dy * w;
        *y0 = p1->y - p0->dx * w;
        *x1 = p1->x + p1->dy * w;
        *y1 = p1->y - p1->dx * w;
    } else {
        *x0 = p1->x + p1->dmx * w;
        *y0 = p1->y + p1->dmy * w;
        *x1 = p1->x + p1->dmx * w;
        *y1 = p1->y + p1->dmy * w;
    }
}

bool ShapeCache::flattenContentShape(bool force, float inverseScale) {
    mShape = mOwner->getContentShape();
    if (mShape) {
        mShape->commitShape();
    }
    ShapeVertexBuffer& buffer = mOwner->getVertexBuffer();
    // Looks at the owner's whole store, not just at mRange. The shape above is refreshed either
    // way, so getShape is current even when nothing is rebuilt.
    if (!force && !buffer.getShaderVertices().empty()) {
        return false;
    }
    mFlattener->clear();
    mFlattener->flatten(mShape, inverseScale);
    calculateCachedPathLengths();
    buffer.removeShaderVertices(&mRange);
    return true;
}

// The index counts from the start of the whole store, so callers must add mRange.first.
void ShapeCache::setVertex(int i, float x, float y, float u, float v) {
    ShapeBufferVertex::SetVertex(&getCachedVertices()->at(static_cast<size_t>(i)), x, y, u, v);
}

int ShapeCache::bevelJoins(int dst, PathFlattenPoint* p0, PathFlattenPoint* p1, float lw, float rw, float lu,
                           float ru, float) {
    float dlx0 = p0->dy;
    float dly0 = -p0->dx;
    float dlx1 = p1->dy;
    float dly1 = -p1->dx;
    int v = dst;
    const bool innerBevel = (p1->flags & kPointInnerBevel) != 0;
    const bool bevel = (p1->flags & kPointBevel) != 0;
    // Vertices go out as left and right pairs of a triangle strip. A left turn has its inner side
    // on the left, so that side goes through chooseBevel while the right side is bevelled or
    // brought to a mitre tip. Repeated vertices make zero-area triangles that keep the strip
    // connected. A join takes 8 vertices with kPointBevel and 10 without.
    if (p1->flags & kPointLeft) {
        float lx0, ly0, lx1, ly1;
        chooseBevel(innerBevel, p0, p1, lw, &lx0, &ly0, &lx1, &ly1);
        setVertex(v++, lx0, ly0, lu, 1);
        setVertex(v++, p1->x - dlx0 * rw, p1->y - dly0 * rw, ru, 1);
        if (bevel) {
            setVertex(v++, lx0, ly0, lu, 1);
            setVertex(v++, p1->x - dlx0 * rw, p1->y - dly0 * rw, ru, 1);
            setVertex(v++, lx1, ly1, lu, 1);
            setVertex(v++, p1->x - dlx1 * rw, p1->y - dly1 * rw, ru, 1);
        } else {
            float rx0 = p1->x - p1->dmx * rw;
            float ry0 = p1->y - p1->dmy * rw;
            setVertex(v++, p1->x, p1->y, 0.5f, 1);
            setVertex(v++, p1->x - dlx0 * rw, p1->y - dly0 * rw, ru, 1);
            setVertex(v++, rx0, ry0, ru, 1);
            setVertex(v++, rx0, ry0, ru, 1);
            setVertex(v++, p1->x, p1->y, 0.5f, 1);
            setVertex(v++, p1->x - dlx1 * rw, p1->y - dly1 * rw, ru, 1);
        }
        setVertex(v++, lx1, ly1, lu, 1);
        setVertex(v++, p1->x - dlx1 * rw, p1->y - dly1 * rw, ru, 1);
    } else {
        float rx0, ry0, rx1, ry1;
        // The right side lies against the normals, hence the negated width.
        chooseBevel(innerBevel, p0, p1, -rw, &rx0, &ry0, &rx1, &ry1);
        setVertex(v++, p1->x + dlx0 * lw, p1->y + dly0 * lw, lu, 1);
        setVertex(v++, rx0, ry0, ru, 1);
        if (bevel) {
            setVertex(v++, p1->x + dlx0 * lw, p1->y + dly0 * lw, lu, 1);
            setVertex(v++, rx0, ry0, ru, 1);
            setVertex(v++, p1->x + dlx1 * lw, p1->y + dly1 * lw, lu, 1);
            setVertex(v++, rx1, ry1, ru, 1);
        } else {
            float lx0 = p1->x + p1->dmx * lw;
            float ly0 = p1->y + p1->dmy * lw;
            setVertex(v++, p1->x + dlx0 * lw, p1->y + dly0 * lw, lu, 1);
            setVertex(v++, p1->x, p1->y, 0.5f, 1);
            setVertex(v++, lx0, ly0, lu, 1);
            setVertex(v++, lx0, ly0, lu, 1);
            setVertex(v++, p1->x + dlx1 * lw, p1->y + dly1 * lw, lu, 1);
            setVertex(v++, p1->x, p1->y, 0.5f, 1);
        }
        setVertex(v++, p1->x + dlx1 * lw, p1->y + dly1 * lw, lu, 1);
        setVertex(v++, rx1, ry1, ru, 1);
    }
    return v;
}

Rect ShapeCache::verticesBounds(int from, int to, int start) {
    std::vector<ShapeBufferVertex>& store = *getCachedVertices();
    Rect box;
    // The seed lets the box grow from a real vertex instead of from (0, 0).
    if (start >= 0) {
        const ShapeBufferVertex& s = store.at(static_cast<size_t>(start));
        box = Rect(s.x, s.y, 0, 0);
    }
    for (int i = from; i < to; ++i) {
        const ShapeBufferVertex& p = store.at(static_cast<size_t>(i));
        box.include(Vec2(p.x, p.y));
    }
    return box;
}

}  // namespace Core
}  // namespace Orvanta
