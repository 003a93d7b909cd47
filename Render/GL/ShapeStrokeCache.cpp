/*
 * Builds the triangle strips for a shape's outline and writes them into the vertex store the shape
 * shares between its caches. cacheShape drives it all: it settles the widths, flattens the path,
 * computes the joins, reserves an upper bound of vertices, then walks each contour through the
 * join and cap writers. The running index v is absolute in the store, while the offsets saved in
 * each path are relative to the range's first vertex. The writers neither reserve nor check space,
 * so their vertex counts and the reservation formula have to change together.
 */
#include "GL/ShapeStrokeCache.h"

#include <algorithm>
#include <cmath>

#include "Base/Shape.h"
#include "GL/DrawableShape.h"

namespace Orvanta {
namespace Core {

namespace {

constexpr float kPi = 3.1415927f;
constexpr float kTwoPi = 6.2831855f;
constexpr float kMaxStrokeWidth = 200.0f;
constexpr int kMaxCurveDivs = 4096;

}  // namespace

ShapeStrokeCache::ShapeStrokeCache(DrawableShape* owner) : ShapeCache(owner) {}

ShapeStrokeCache::~ShapeStrokeCache() = default;

int ShapeStrokeCache::hvCurveDivsS(float r, float arc, float tol) {
    // A segment spanning angle da strays from the arc by about tol. For r = 5, tol = 0.25 and a
    // half circle, acos(5 / 5.25) is about 0.31, da about 0.62, and 3.14 / 0.62 rounds up to 6
    // pieces.
    float da = std::acos(r / (r + tol)) * 2.0f;
    float divs = std::ceil(arc / da);
    // A zero tolerance or a degenerate radius would ask for endless pieces.
    if (!(divs <= static_cast<float>(kMaxCurveDivs))) {
        return kMaxCurveDivs;
    }
    // At least 2, because the arc loops divide by the number of steps minus one.
    return std::max(2, static_cast<int>(divs));
}

bool ShapeStrokeCache::cacheShape(bool force) {
    const float inverseScale = mOwner->getInverseScale();
    // The width is limited to 0 to 200 first and raised to the fringe width afterwards, so a
    // stroke of width 0 still comes out one fringe wide. Both widths are refreshed even when
    // nothing is rebuilt.
    mStrokeWidth = std::min(std::max(mOwner->getStrokeWidth(), 0.0f), kMaxStrokeWidth);
    mFringeWidth = inverseScale * mInitFringeWidth;
    if (mStrokeWidth < mFringeWidth) {
        mStrokeWidth = mFringeWidth;
    }
    if (!flattenContentShape(force, inverseScale)) {
        return false;
    }
    ShapeVertexBuffer& buffer = mOwner->getVertexBuffer();

    // w is the distance from the centre line to the outer edge: a width of 10 with a fringe of 1
    // gives 5.5 with anti-aliasing and 5 without. The arc tolerance scales with the inverse scale,
    // so curves get finer as the shape is enlarged.
    const float w = mOwner->isAntiAlias() ? 0.5f * mStrokeWidth + 0.5f * mFringeWidth : 0.5f * mStrokeWidth;
    const int ncap = hvCurveDivsS(w, kPi, 0.25f * inverseScale);
    const DrawableShapeJoinStyle join = mOwner->getLineJoin();
    const DrawableShapeCapStyle cap = mOwner->getLineCap();
    std::vector<PathCache>& paths = *mCachedPaths;
    std::vector<PathFlattenPoint>& points = *mCachedPoints;
    // Joins come before the count because the total reads nbevel, and the strips read the points'
    // flags and offsets.
    calculateJoins(&paths, &points, w, join, mOwner->getMiterLimit());

    int total = 0;
    for (const PathCache& path : paths) {
        // A pair for each point plus a closing pair, then extra room for bevelled corners and
        // caps. Four plain corners in a closed contour need 2 * 4 + 2 = 10. The 18 covers the
        // larger case, square caps with 8 + 10 vertices; butt caps use 8. Unused vertices stay
        // zeroed at the end of the range.
        total += 2 * path.count + 2;
        total += join == DrawableShapeJoinRound ? 2 * (ncap + 2) * path.nbevel : 10 * path.nbevel;
        if (!path.closed) {
            total += cap == DrawableShapeCapRound ? 4 * ncap + 4 : 18;
        }
    }
    mRange.second = total;
    buffer.allocShaderVertices(&mRange);
    const int base = mRange.first;
    int v = base;

    // Appends the strip part for corner p1 and advances v, which is captured by reference; p0 is
    // the point before it. A corner without bevel flags needs just one pair, offset by w times
    // (dmx, dmy) to both sides.
    auto joinAt = [&](PathFlattenPoint& p0, PathFlattenPoint& p1) {
        if (p1.flags & (kPointBevel | kPointInnerBevel)) {
            if (join == DrawableShapeJoinRound) {
                v = roundJoinS(v, &p0, &p1, w, w, 0, 1, ncap, mFringeWidth);
            } else {
                v = bevelJoins(v, &p0, &p1, w, w, 0, 1, mFringeWidth);
            }
        } else {
            setVertex(v++, p1.x + p1.dmx * w, p1.y + p1.dmy * w, 0, 1);
            setVertex(v++, p1.x - p1.dmx * w, p1.y - p1.dmy * w, 1, 1);
        }
    };

    for (PathCache& path : paths) {
        path.strokeOffset = v - base;
        // These paths carry no fill, so the painter's vertex count reflects the stroke alone.
        path.fillOffset = 0;
        path.fillCount = 0;
        if (path.closed) {
            const int start = v;
            for (int i = 0; i < path.count; ++i) {
                PathFlattenPoint& p1 = points.at(path.first + i);
                // The first corner's predecessor is the contour's last point.
                PathFlattenPoint& p0 = points.at(path.first + (i == 0 ? path.count - 1 : i - 1));
                joinAt(p0, p1);
            }
            // The strip closes by repeating its first two vertices. A contour without points
            // writes a pair at the origin instead, which is too short to form a triangle.
            float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
            if (v > start) {
                const ShapeBufferVertex& a = getCachedVertices()->at(static_cast<size_t>(start));
                const ShapeBufferVertex& b = getCachedVertices()->at(static_cast<size_t>(start + 1));
                x0 = a.x;
                y0 = a.y;
                x1 = b.x;
                y1 = b.y;
            }
            setVertex(v++, x0, y0, 0, 1);
            setVertex(v++, x1, y1, 1, 1);
        } else if (path.count >= 2) {
            // A direction needs two points, so an open contour with fewer writes nothing and gets
            // a strokeCount of 0.
            PathFlattenPoint& first = points.at(path.first);
            PathFlattenPoint& second = points.at(path.first + 1);
            float dx = second.x - first.x;
            float dy = second.y - first.y;
            Vec2::normalize(&dx, &dy);
            if (cap == DrawableShapeCapButt) {
                v = buttCapStartS(v, &first, dx, dy, w, 0, mFringeWidth);
            } else if (cap == DrawableShapeCapSquare) {
                // Passing w for both d and aa centres the cap on the end point and extends it by
                // half the stroke width.
                v = squareCapStartS(v, &first, dx, dy, w, w, w);
            } else if (cap == DrawableShapeCapRound) {
                v = roundCapStartS(v, &first, dx, dy, w, ncap, mFringeWidth);
            }
            // The two end points are left out; their caps supply the vertex pairs there.
            for (int i = 1; i < path.count - 1; ++i) {
                joinAt(points.at(path.first + i - 1), points.at(path.first + i));
            }
            PathFlattenPoint& last = points.at(path.first + path.count - 1);
            PathFlattenPoint& before = points.at(path.first + path.count - 2);
            dx = last.x - before.x;
            dy = last.y - before.y;
            Vec2::normalize(&dx, &dy);
            if (cap == DrawableShapeCapButt) {
                v = buttCapEndS(v, &last, dx, dy, w, 0, mFringeWidth);
            } else if (cap == DrawableShapeCapSquare) {
                v = squareCapEndS(v, &last, dx, dy, w, w, w);
            } else if (cap == DrawableShapeCapRound) {
                v = roundCapEndS(v, &last, dx, dy, w, ncap, mFringeWidth);
            }
        }
        path.strokeCount = v - base - path.strokeOffset;
    }

    // Stays -1 when the first contour wrote no vertices. The bounds end at v rather than at the
    // end of the range, because the zeroed surplus would pull (0, 0) into the box.
    int start = -1;
    if (!paths.empty() && paths[0].strokeCount > 0) {
        start = base + paths[0].strokeOffset;
    }
    mBoundingBox = verticesBounds(base, v, start);
    return true;
}

int ShapeStrokeCache::roundJoinS(int dst, PathFlattenPoint* p0, PathFlattenPoint* p1, float lw, float rw,
                                 float lu, float ru, int ncap, float) {
    // (dy, -dx) is the segment's direction turned a quarter, giving the side offsets before and
    // after the corner.
    const float dlx0 = p0->dy;
    const float dly0 = -p0->dx;
    const float dlx1 = p1->dy;
    const float dly1 = -p1->dx;
    const bool innerBevel = (p1->flags & kPointInnerBevel) != 0;
    int v = dst;
    int n = 2;
    if (p1->flags & kPointLeft) {
        float lx0, ly0, lx1, ly1;
        chooseBevel(innerBevel, p0, p1, lw, &lx0, &ly0, &lx1, &ly1);
        float a0 = std::atan2(-dly0, -dlx0);
        float a1 = std::atan2(-dly1, -dlx1);
        // atan2 jumps at half a turn, so the end angle is unwrapped to keep the sweep in one
        // direction: from -3 to 3 becomes -3 to -3.28, a sweep of 0.28 instead of almost a full
        // circle.
        if (a1 > a0) {
            a1 -= kTwoPi;
        }
        setVertex(v++, lx0, ly0, lu, 1);
        setVertex(v++, p1->x - dlx0 * rw, p1->y - dly0 * rw, ru, 1);
        // The sweep's share of a half circle sets the steps: a right angle with ncap = 5 gives
        // 2.5, rounded up to 3. The lower limit of 2 keeps n - 1 above zero, and the upper one
        // keeps the join within its reserved room.
        n = std::min(std::max(static_cast<int>(std::ceil((a0 - a1) / kPi * ncap)), 2), std::max(ncap, 2));
        for (int i = 0; i < n; ++i) {
            float u = i / static_cast<float>(n - 1);
            float a = a0 + u * (a1 - a0);
            // Returning to the corner point between rim vertices makes the strip behave like a fan
            // around it.
            setVertex(v++, p1->x, p1->y, 0.5f, 1);
            setVertex(v++, p1->x + std::cos(a) * rw, p1->y + std::sin(a) * rw, ru, 1);
        }
        setVertex(v++, lx1, ly1, lu, 1);
        setVertex(v++, p1->x - dlx1 * rw, p1->y - dly1 * rw, ru, 1);
    } else {
        // Mirror case: the arc lies on the other side and its angle increases, so the unwrapping
        // adds a full turn.
        float rx0, ry0, rx1, ry1;
        chooseBevel(innerBevel, p0, p1, -rw, &rx0, &ry0, &rx1, &ry1);
        float a0 = std::atan2(dly0, dlx0);
        float a1 = std::atan2(dly1, dlx1);
        if (a1 < a0) {
            a1 += kTwoPi;
        }
        setVertex(v++, p1->x + dlx0 * rw, p1->y + dly0 * rw, lu, 1);
        setVertex(v++, rx0, ry0, ru, 1);
        n = std::min(std::max(static_cast<int>(std::ceil((a1 - a0) / kPi * ncap)), 2), std::max(ncap, 2));
        for (int i = 0; i < n; ++i) {
            float u = i / static_cast<float>(n - 1);
            float a = a0 + u * (a1 - a0);
            setVertex(v++, p1->x + std::cos(a) * lw, p1->y + std::sin(a) * lw, lu, 1);
            setVertex(v++, p1->x, p1->y, 0.5f, 1);
        }
        setVertex(v++, p1->x + dlx1 * rw, p1->y + dly1 * rw, lu, 1);
        setVertex(v++, rx1, ry1, ru, 1);
    }
    // One pair before the arc, n pairs in it and one after. With ncap = 6, n is at most 6, giving
    // 16 vertices, exactly the 2 * (ncap + 2) reserved per bevel.
    return dst + 4 + 2 * n;
}

int ShapeStrokeCache::buttCapStartS(int dst, PathFlattenPoint* p, float dx, float dy, float w, float d,
                                    float aa) {
    const float px = p->x - dx * d;
    const float py = p->y - dy * d;
    const float dlx = dy;
    const float dly = -dx;
    int v = dst;
    // The outer pair has v = 0 and the next v = 1, so coverage ramps over the length aa. For p =
    // (0, 0), direction (1, 0), w = 5 and aa = 1, the pairs lie at x = -1 and x = 0, with y = -5
    // and 5.
    setVertex(v++, px + dlx * w - dx * aa, py + dly * w - dy * aa, 0, 0);
    setVertex(v++, px - dlx * w - dx * aa, py - dly * w - dy * aa, 1, 0);
    setVertex(v++, px + dlx * w, py + dly * w, 0, 1);
    setVertex(v++, px - dlx * w, py - dly * w, 1, 1);
    return v;
}

int ShapeStrokeCache::buttCapEndS(int dst, PathFlattenPoint* p, float dx, float dy, float w, float d,
                                  float aa) {
    const float px = p->x + dx * d;
    const float py = p->y + dy * d;
    const float dlx = dy;
    const float dly = -dx;
    int v = dst;
    // Reverse order of the start cap: the full-coverage pair continues the body's strip and the
    // faded pair ends it.
    setVertex(v++, px + dlx * w, py + dly * w, 0, 1);
    setVertex(v++, px - dlx * w, py - dly * w, 1, 1);
    setVertex(v++, px + dlx * w + dx * aa, py + dly * w + dy * aa, 0, 0);
    setVertex(v++, px - dlx * w + dx * aa, py - dly * w + dy * aa, 1, 0);
    return v;
}

int ShapeStrokeCache::squareCapStartS(int dst, PathFlattenPoint* p, float dx, float dy, float w, float d,
                                      float aa) {
    const float cx = p->x + dx * (d - aa);
    const float cy = p->y + dy * (d - aa);
    const float dlx = dy;
    const float dly = -dx;
    // The centre's across-edge value; with d equal to w, as cacheShape passes it, this is 0.5.
    const float m = 0.5f * d / w;
    int v = dst;
    // Walks the outline and returns to the centre after each corner, so all three outer sides run
    // from u = 0 to the centre value. For p = (0, 0), direction (1, 0) and w = d = aa = 5, the
    // corners are (0, 5), (-5, 5), (-5, -5) and (0, -5). The last two vertices form the pair that
    // the body continues from.
    setVertex(v++, cx - dlx * w, cy - dly * w, 0, 1);
    setVertex(v++, cx, cy, m, 1);
    setVertex(v++, cx - dlx * w - dx * aa, cy - dly * w - dy * aa, 0, 1);
    setVertex(v++, cx, cy, m, 1);
    setVertex(v++, cx + dlx * w - dx * aa, cy + dly * w - dy * aa, 0, 1);
    setVertex(v++, cx, cy, m, 1);
    setVertex(v++, cx + dlx * w, cy + dly * w, 0, 1);
    setVertex(v++, cx - dlx * w, cy - dly * w, 1, 1);
    return v;
}

int ShapeStrokeCache::squareCapEndS(int dst, PathFlattenPoint* p, float dx, float dy, float w, float d,
                                    float aa) {
    const float cx = p->x - dx * (d - aa);
    const float cy = p->y - dy * (d - aa);
    const float dlx = dy;
    const float dly = -dx;
    const float m = 0.5f * d / w;
    int v = dst;
    // The body's pair comes first here and the fan follows, ending on the centre and the first
    // side again; that takes 10 vertices against the start cap's 8.
    setVertex(v++, cx + dlx * w, cy + dly * w, 0, 1);
    setVertex(v++, cx - dlx * w, cy - dly * w, 1, 1);
    setVertex(v++, cx, cy, m, 1);
    setVertex(v++, cx - dlx * w, cy - dly * w, 0, 1);
    setVertex(v++, cx, cy, m, 1);
    setVertex(v++, cx - dlx * w + dx * aa, cy - dly * w + dy * aa, 0, 1);
    setVertex(v++, cx, cy, m, 1);
    setVertex(v++, cx + dlx * w + dx * aa, cy + dly * w + dy * aa, 0, 1);
    setVertex(v++, cx, cy, m, 1);
    setVertex(v++, cx + dlx * w, cy + dly * w, 0, 1);
    return v;
}

int ShapeStrokeCache::roundCapStartS(int dst, PathFlattenPoint* p, float dx, float dy, float w, int ncap,
                                     float) {
    const float px = p->x;
    const float py = p->y;
    const float dlx = dy;
    const float dly = -dx;
    int v = dst;
    // The rim runs from one side (a = 0) around behind the end point to the other (a = pi), each
    // rim vertex paired with the centre. Together with the closing pair this writes 2 * ncap + 2
    // vertices, 14 for ncap = 6.
    for (int i = 0; i < ncap; ++i) {
        float a = ncap > 1 ? i / static_cast<float>(ncap - 1) * kPi : 0.0f;
        float ax = std::cos(a) * w;
        float ay = std::sin(a) * w;
        setVertex(v++, px - dlx * ax - dx * ay, py - dly * ax - dy * ay, 0, 1);
        setVertex(v++, px, py, 0.5f, 1);
    }
    setVertex(v++, px + dlx * w, py + dly * w, 0, 1);
    setVertex(v++, px - dlx * w, py - dly * w, 1, 1);
    return v;
}

int ShapeStrokeCache::roundCapEndS(int dst, PathFlattenPoint* p, float dx, float dy, float w, int ncap,
                                   float) {
    const float px = p->x;
    const float py = p->y;
    const float dlx = dy;
    const float dly = -dx;
    int v = dst;
    setVertex(v++, px + dlx * w, py + dly * w, 0, 1);
    setVertex(v++, px - dlx * w, py - dly * w, 1, 1);
    for (int i = 0; i < ncap; ++i) {
        float a = ncap > 1 ? i / static_cast<float>(ncap - 1) * kPi : 0.0f;
        float ax = std::cos(a) * w;
        float ay = std::sin(a) * w;
        // The centre precedes the rim vertex here, and the sine term is added so the arc bulges
        // forward. Both caps together use the 4 * ncap + 4 vertices reserved.
        setVertex(v++, px, py, 0.5f, 1);
        setVertex(v++, px - dlx * ax + dx * ay, py - dly * ax + dy * ay, 0, 1);
    }
    return v;
}

}  // namespace Core
}  // namespace Orvanta
