/*
 * Keeps a ring of points in two forms, floats for area and hit tests and scaled integers for the
 * Clipper library. addPoint writes both, so the two lists match index by index. Offsetting and
 * splitting run on the integer ring, and fromScaled turns each resulting path back into a new
 * Polygon. The ring is implicitly closed: the last point joins the first.
 */
#include "GL/Polygon.h"

#include <cmath>

#include "Base/Shape.h"
#include "GL/FlattenShape.h"

namespace Orvanta {
namespace Core {

namespace {

// A mitred corner reaching further than 2 times the offset distance is squared off.
constexpr double kMiterLimit = 2.0;
constexpr double kArcTolerance = 0.25;
// Scaled coordinates are kept well inside the range Clipper accepts.
constexpr float kMaxScaled = 1e15f;

ClipperLib::cInt toScaled(float v) {
    float s = v * Polygon::kScale;
    // NaN and huge values are dealt with before the cast, since converting a float that the
    // integer type cannot hold is undefined.
    if (std::isnan(s)) {
        return 0;
    }
    if (s > kMaxScaled) {
        s = kMaxScaled;
    } else if (s < -kMaxScaled) {
        s = -kMaxScaled;
    }
    return static_cast<ClipperLib::cInt>(s);
}

}  // namespace

Polygon::Polygon() = default;

Polygon::Polygon(const std::vector<Vec2>& points) {
    for (const Vec2& p : points) {
        addPoint(p);
    }
}

Polygon::~Polygon() = default;

void Polygon::clear() {
    mPoints.clear();
    mScaledPoints.clear();
}

void Polygon::addPoint(const Vec2& p) {
    mPoints.push_back(p);
    mScaledPoints.emplace_back(toScaled(p.x), toScaled(p.y));
}

void Polygon::addPoint(float x, float y) {
    addPoint(Vec2(x, y));
}

float Polygon::getArea() const {
    const size_t n = mPoints.size();
    if (n == 0) {
        return 0;
    }
    float sum = 0;
    for (size_t i = 0; i < n; ++i) {
        const Vec2& a = mPoints[i];
        const Vec2& b = mPoints[(i + 1) % n];
        // Shoelace formula: the square (0,0), (1,0), (1,1), (0,1) gives 0 + 1 + 1 + 0 = 2, halved
        // to 1. The sign depends on winding, so fabs drops it.
        sum += a.x * b.y - b.x * a.y;
    }
    return std::fabs(sum * 0.5f);
}

bool Polygon::isPointInside(const Vec2& p) const {
    const size_t n = mPoints.size();
    bool inside = false;
    if (n == 0) {
        return false;
    }
    for (size_t i = 0, j = n - 1; i < n; j = i++) {
        const Vec2& a = mPoints[j];
        const Vec2& b = mPoints[i];
        // Counts edges crossed by a ray towards larger x. Using >= for both ends counts a shared
        // vertex once and skips horizontal edges, so the division below never has a zero divisor.
        if ((b.y >= p.y) != (a.y >= p.y)) {
            float x = (a.x - b.x) * (p.y - b.y) / (a.y - b.y) + b.x;
            if (x >= p.x) {
                inside = !inside;
            }
        }
    }
    return inside;
}

Shape* Polygon::smoothToShape(float tolerance) const {
    Shape* shape = Shape::create();
    shape->smoothLineStrip(mPoints, false, tolerance);
    return shape;
}

void Polygon::flatFromShape(Shape* shape, float precision) {
    FlattenShape flattener;
    flattener.setFlattenPercision(precision);
    flattener.flatten(shape, 1.0f);
    clear();
    const std::vector<PathFlattenPoint>& points = flattener.getPoints();
    for (const PathCache& path : flattener.getPaths()) {
        // Points of all paths go into one ring; the breaks between paths are not kept.
        for (int i = 0; i < path.count; ++i) {
            const PathFlattenPoint& p = points.at(static_cast<size_t>(path.first + i));
            addPoint(p.x, p.y);
        }
    }
}

Polygon* Polygon::fromScaled(const ClipperLib::Path& path) {
    // Allocated with new; the polygons appended to out belong to the caller.
    Polygon* polygon = new Polygon();
    for (const ClipperLib::IntPoint& p : path) {
        polygon->addPoint(static_cast<float>(static_cast<double>(p.X) / kScale),
                          static_cast<float>(static_cast<double>(p.Y) / kScale));
    }
    return polygon;
}

void Polygon::expandPolygon(std::vector<Polygon*>& out, float delta) const {
    ClipperLib::ClipperOffset offset(kMiterLimit, kArcTolerance);
    offset.AddPath(mScaledPoints, ClipperLib::jtMiter, ClipperLib::etClosedPolygon);
    ClipperLib::Paths solution;
    // delta is scaled like the points. The result may hold no path, for example after shrinking
    // too far, or several.
    offset.Execute(solution, static_cast<double>(delta) * kScale);
    for (const ClipperLib::Path& path : solution) {
        out.push_back(fromScaled(path));
    }
}

void Polygon::splitOverlapPolygon(std::vector<Polygon*>& out) const {
    ClipperLib::Clipper clipper;
    clipper.StrictlySimple(true);
    clipper.AddPath(mScaledPoints, ClipperLib::ptSubject, true);
    ClipperLib::Paths solution;
    // A figure eight comes out as two polygons, since both loops have a non-zero winding number.
    clipper.Execute(ClipperLib::ctUnion, solution, ClipperLib::pftNonZero, ClipperLib::pftNonZero);
    for (const ClipperLib::Path& path : solution) {
        out.push_back(fromScaled(path));
    }
}

}  // namespace Core
}  // namespace Orvanta
