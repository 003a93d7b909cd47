// A closed polygon of float points that measures itself, smooths itself
// into a shape, takes its outline from a flattened shape, and grows,
// shrinks or splits its outline through Clipper, which works on the points
// scaled by 100 and truncated to integers.
#pragma once

#include <vector>

#include <polyclipping/clipper.hpp>

#include "Base/Vec2.h"

namespace Orvanta {
namespace Core {

class Shape;

class Polygon {
public:
    // Scale between the float and the integer points.
    static constexpr float kScale = 100.0f;

    Polygon();
    explicit Polygon(const std::vector<Vec2>& points);
    virtual ~Polygon();

    const std::vector<Vec2>& points() const { return mPoints; }
    const ClipperLib::Path& privateScaledPoints() const { return mScaledPoints; }
    int getPointCount() const { return static_cast<int>(mPoints.size()); }

    void clear();
    void addPoint(const Vec2& p);
    void addPoint(float x, float y);

    // Shoelace area, whatever the winding.
    float getArea() const;
    // Even-odd rule.
    bool isPointInside(const Vec2& p) const;
    // An open smoothed curve through the points; owned by the caller.
    Shape* smoothToShape(float tolerance) const;
    // Replaces the points by the flattened outline of every path of the shape.
    void flatFromShape(Shape* shape, float precision);
    // Appends the outlines offset by delta (positive grows); the new
    // polygons belong to the caller.
    void expandPolygon(std::vector<Polygon*>& out, float delta) const;
    // Appends the simple pieces of a self-overlapping outline; the new
    // polygons belong to the caller.
    void splitOverlapPolygon(std::vector<Polygon*>& out) const;

private:
    static Polygon* fromScaled(const ClipperLib::Path& path);

    std::vector<Vec2> mPoints;
    ClipperLib::Path mScaledPoints;
};

}  // namespace Core
}  // namespace Orvanta
