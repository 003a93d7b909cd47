// Axis-aligned float rectangle: top-left point and size, spanning x to
// x + width and y to y + height.
#pragma once

#include "Base/Vec2.h"
#include "Base/Vec4.h"

namespace Orvanta {
namespace Core {

class Rect {
public:
    static constexpr float kTolerance = 1e-6f;

    // Laid out like a Vec4 (x, y, z = width, w = height).
    float x;
    float y;
    float width;
    float height;

    Rect() : x(0), y(0), width(0), height(0) {}
    Rect(Vec2 point, Vec2 size) : x(point.x), y(point.y), width(size.x), height(size.y) {}
    Rect(float xv, float yv, float w, float h) : x(xv), y(yv), width(w), height(h) {}
    Rect(const Rect& o) = default;
    Rect& operator=(const Rect& o) = default;

    // Each value within the tolerance, inclusive.
    bool operator==(const Rect& o) const;
    bool operator!=(const Rect& o) const { return !(*this == o); }

    void setPoint(Vec2 p) {
        x = p.x;
        y = p.y;
    }
    Vec2 getPoint() const { return Vec2(x, y); }
    Vec2 getTopLeft() const { return Vec2(x, y); }
    void setSize(Vec2 s) {
        width = s.x;
        height = s.y;
    }
    Vec2 getSize() const { return Vec2(width, height); }

    float getLeft() const { return x; }
    void setLeft(float v) { x = v; }
    float getTop() const { return y; }
    void setTop(float v) { y = v; }
    float getRight() const { return x + width; }
    float getBottom() const { return y + height; }
    // The left and top edges stay.
    void setRight(float r) { width = r - x; }
    void setBottom(float b) { height = b - y; }

    float getCenterX() const { return x + width / 2; }
    float getCenterY() const { return y + height / 2; }
    Vec2 getCenter() const { return Vec2(getCenterX(), getCenterY()); }
    // The size stays.
    void setCenterX(float cx) { x = cx - width / 2; }
    void setCenterY(float cy) { y = cy - height / 2; }
    void setCenter(Vec2 c) {
        setCenterX(c.x);
        setCenterY(c.y);
    }

    Vec2 getTopRight() const { return Vec2(getRight(), y); }
    Vec2 getBottomLeft() const { return Vec2(x, getBottom()); }
    Vec2 getBottomRight() const { return Vec2(getRight(), getBottom()); }
    float getArea() const { return width * height; }
    bool isEmpty() const { return width <= 0 || height <= 0; }

    // Edges included.
    bool containsRect(Rect o) const;
    bool containsPoint(Vec2 p) const;
    // Strict: rectangles sharing only an edge do not intersect.
    bool intersects(Rect o) const;
    // Sharing an edge counts.
    bool touches(Rect o) const;
    // The overlap; width and height are negative for disjoint rectangles.
    Rect intersect(Rect o) const;
    Rect unite(Rect o) const;
    void include(Vec2 p);
    Rect getInclude(Vec2 p) const;
    Rect expand(Vec2 d) const { return Rect(x - d.x, y - d.y, width + 2 * d.x, height + 2 * d.y); }
    Rect expand(float d) const { return expand(Vec2(d, d)); }
    // Each side moves out by (factor - 1) times the size: the width
    // becomes width * (2 * fx - 1).
    Rect scale(float fx, float fy) const;
};

}  // namespace Core
}  // namespace Orvanta
