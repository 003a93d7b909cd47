/*
 * Turns the lines and curves of a shape into polylines for later geometry building. All points lie
 * in one array, and each path record marks its run by first index and count, so points always go
 * to the newest record. flattenPath first appends the points of each path, then goes over the
 * records to drop doubled closing points and to turn runs to their wanted direction. It does not
 * empty the lists itself, so clear comes first when a new shape should replace the old one.
 */
#include "GL/FlattenShape.h"

#include <cmath>
#include <utility>

#include "Base/Line.h"
#include "Base/Path.h"
#include "Base/Shape.h"

namespace Orvanta {
namespace Core {

namespace {

// Compared with a squared distance, so points closer than 1e-6 count as one.
constexpr float kSamePointDistanceSquared = 1e-12f;
// Levels run from 0 to 10, which limits one curve to 2^10 = 1024 points.
constexpr int kMaxLevel = 10;

bool samePoint(float x0, float y0, float x1, float y1) {
    float dx = x1 - x0;
    float dy = y1 - y0;
    return dx * dx + dy * dy < kSamePointDistanceSquared;
}

}  // namespace

FlattenShape::FlattenShape() : mTolerance(0.25f) {}

FlattenShape::~FlattenShape() = default;

void FlattenShape::clear() {
    mPoints.clear();
    mPaths.clear();
}

void FlattenShape::addPath() {
    PathCache path;
    path.first = static_cast<int32_t>(mPoints.size());
    mPaths.push_back(path);
}

// Needs a record made by addPath, since at() throws without one. A point that coincides with the
// last one is not stored again; its flags are merged, so a corner mark is kept.
void FlattenShape::addPoint(Vec2 p, int flags) {
    if (!mPaths.empty() && !mPoints.empty()) {
        PathFlattenPoint& last = mPoints.back();
        if (samePoint(last.x, last.y, p.x, p.y)) {
            last.flags |= static_cast<uint32_t>(flags);
            return;
        }
    }
    PathFlattenPoint point;
    point.x = p.x;
    point.y = p.y;
    point.flags = static_cast<uint32_t>(flags);
    mPoints.push_back(point);
    mPaths.at(mPaths.size() - 1).count += 1;
}

void FlattenShape::closePath() {
    if (!mPaths.empty()) {
        mPaths.back().closed = true;
    }
}

void FlattenShape::pathWinding(int w) {
    if (!mPaths.empty()) {
        mPaths.back().winding = w;
    }
}

// Sums a fan of triangles around the first point; the sign tells the direction. The square (0,0),
// (1,0), (1,1), (0,1) adds -1 twice and gives -1 after halving; the opposite order gives +1.
float FlattenShape::polyAreaS(int first, int count) {
    if (count < 3) {
        return 0;
    }
    const PathFlattenPoint& a = mPoints.at(first);
    float area = 0;
    for (int k = 1; k <= count - 2; ++k) {
        const PathFlattenPoint& b = mPoints.at(first + k);
        const PathFlattenPoint& c = mPoints.at(first + k + 1);
        area += (b.y - a.y) * (c.x - a.x) - (b.x - a.x) * (c.y - a.y);
    }
    return area * 0.5f;
}

void FlattenShape::polyReverseS(int first, int count) {
    for (int i = 0, j = count - 1; i < j; ++i, --j) {
        std::swap(mPoints.at(first + i), mPoints.at(first + j));
    }
}

void FlattenShape::tesselateBezierS(Vec2 p1, Vec2 p2, Vec2 p3, Vec2 p4, int level, int type, float scale) {
    if (level > kMaxLevel) {
        return;
    }
    float dx = p4.x - p1.x;
    float dy = p4.y - p1.y;
    // d2 and d3 are the control points' distances from the chord times its length, so the test
    // below needs no square root or division. With scale 1 and tolerance 0.25 the distances must
    // sum to less than 0.5. For (0,0), (3,1), (7,1), (10,0) it compares 100 * 0.25 = 25 with 20 *
    // 20 = 400 and splits. A chord of zero length never passes, so a loop is split too.
    float d2 = std::fabs((p2.x - p4.x) * dy - (p2.y - p4.y) * dx);
    float d3 = std::fabs((p3.x - p4.x) * dy - (p3.y - p4.y) * dx);
    if ((dx * dx + dy * dy) * (scale * mTolerance) > (d2 + d3) * (d2 + d3)) {
        addPoint(p4, type);
        return;
    }
    Vec2 p12 = (p1 + p2) * 0.5f;
    Vec2 p23 = (p2 + p3) * 0.5f;
    Vec2 p34 = (p3 + p4) * 0.5f;
    Vec2 p123 = (p12 + p23) * 0.5f;
    Vec2 p234 = (p23 + p34) * 0.5f;
    Vec2 p1234 = (p123 + p234) * 0.5f;
    // The halves are visited in order so that points come out along the curve. The first half
    // passes 0, so only the curve's true end carries the caller's flags.
    tesselateBezierS(p1, p12, p123, p1234, level + 1, 0, scale);
    tesselateBezierS(p1234, p234, p34, p4, level + 1, type, scale);
}

void FlattenShape::tesselateBezierS(Vec2 p1, Vec2 p2, Vec2 p3, int level, int type, float scale) {
    if (level > kMaxLevel) {
        return;
    }
    float dx = p3.x - p1.x;
    float dy = p3.y - p1.y;
    // No absolute value is needed with a single control point, because the distance is squared in
    // the test.
    float d = (p2.x - p3.x) * dy - (p2.y - p3.y) * dx;
    if ((dx * dx + dy * dy) * (scale * mTolerance) > d * d) {
        addPoint(p3, type);
        return;
    }
    Vec2 p12 = (p1 + p2) * 0.5f;
    Vec2 p23 = (p2 + p3) * 0.5f;
    Vec2 p123 = (p12 + p23) * 0.5f;
    tesselateBezierS(p1, p12, p123, level + 1, 0, scale);
    tesselateBezierS(p123, p23, p3, level + 1, type, scale);
}

void FlattenShape::flattenPath(Shape* shape, float scale) {
    if (!shape) {
        return;
    }
    for (Path* path : shape->getPaths()) {
        const std::vector<Line*>& segments = path->getSegments();
        if (segments.empty()) {
            continue;
        }
        addPath();
        addPoint(segments.front()->startPoint(), kPointCorner);
        for (Line* segment : segments) {
            switch (segment->getOrder()) {
                case 1:
                    addPoint(segment->lastPoint(), kPointCorner);
                    break;
                case 2:
                    tesselateBezierS(segment->point(0), segment->point(1), segment->point(2), 0, kPointCorner,
                                     scale);
                    break;
                default:
                    tesselateBezierS(segment->point(0), segment->point(1), segment->point(2),
                                     segment->point(3), 0, kPointCorner, scale);
                    break;
            }
        }
        pathWinding(static_cast<int>(path->getDirection()));
        if (path->isClosed()) {
            closePath();
        }
    }
    for (PathCache& record : mPaths) {
        if (record.count <= 0) {
            continue;
        }
        const PathFlattenPoint& p0 = mPoints.at(record.first);
        const PathFlattenPoint& p1 = mPoints.at(record.first + record.count - 1);
        // The repeated closing point leaves the count but stays in the array, so the first index
        // of later records remains valid. A square stored as five points ends with a count of 4.
        if (samePoint(p0.x, p0.y, p1.x, p1.y)) {
            record.closed = true;
            record.count -= 1;
        }
        if (record.count > 2) {
            float area = polyAreaS(record.first, record.count);
            // Winding 1 wants a positive area and winding 2 a negative one; other values keep
            // their order. A run of area -1 with winding 1 is reversed.
            if ((record.winding == 1 && area < 0) || (record.winding == 2 && area > 0)) {
                polyReverseS(record.first, record.count);
            }
        }
    }
}

}  // namespace Core
}  // namespace Orvanta
