// Vector shape: an ordered list of owned contours plus a current path that
// the canvas-style drawing verbs extend. Caches the total length, each
// path's length and share of it, and the bounding box. Layer pixels,
// origin top-left, y down.
#pragma once

#include <cstddef>
#include <utility>
#include <vector>

#include <rapidjson/fwd.h>

#include "Base/Affine.h"
#include "Base/CacheableObject.h"
#include "Base/Path.h"
#include "Base/Rect.h"
#include "Base/Vec2.h"

namespace Orvanta {
namespace Core {

class Mat4;
class Shape;

// Corners of roundRect that are rounded; clear bits stay square.
enum RoundRectType {
    RoundRectNone = 0,
    RoundRectTopLeft = 1,      // (x, y)
    RoundRectTopRight = 2,     // (x + w, y)
    RoundRectBottomLeft = 4,   // (x, y + h)
    RoundRectBottomRight = 8,  // (x + w, y + h)
    RoundRectAll = 15,
};

// Pieces of a split, owned by the caller.
typedef std::pair<Shape*, Shape*> ShapePair;

class Shape : public CacheableObject {
public:
    Shape();
    // Deep copy; the copy is dirty and its current path is its last path.
    Shape(const Shape& other);
    Shape& operator=(const Shape& other);
    ~Shape() override;

    // New shapes owned by the caller.
    static Shape* create();
    static Shape* createRect(Rect r);
    static Shape* createRect(float x, float y, float w, float h);
    static Shape* createRoundRect(float x, float y, float w, float h, float r, RoundRectType type);
    static Shape* createArc(float cx, float cy, float r, float a0, float a1, int dir);
    static Shape* createCircle(Vec2 centre, float r);
    static Shape* createCircle(float cx, float cy, float r);
    static Shape* createEllipse(Vec2 centre, float rx, float ry);
    static Shape* createEllipse(float cx, float cy, float rx, float ry);
    static Shape* createSegmentCircle(Vec2 centre, float radius, int segments);
    static Shape* createLine(const Vec2& a, const Vec2& b);
    static Shape* createLine(float x0, float y0, float x1, float y1);

    Shape* duplicate() const;
    // Paths duplicated from other, caches copied.
    void copy(Shape* other);
    void clear();

    void cache() override;

    void moveTo(Vec2 p);
    void moveTo(float x, float y) { moveTo(Vec2(x, y)); }
    void lineTo(Vec2 p);
    void lineTo(float x, float y) { lineTo(Vec2(x, y)); }
    void bezierTo(Vec2 c1, Vec2 c2, Vec2 p);
    void bezierTo(float c1x, float c1y, float c2x, float c2y, float x, float y);
    void quadTo(Vec2 c, Vec2 p);
    void quadTo(float cx, float cy, float x, float y);
    void closePath();
    // Takes ownership; a null path is logged and ignored.
    void appendPath(Path* path);
    void lineStrip(const std::vector<Vec2>& points);
    void smoothLineStrip(const std::vector<Vec2>& points, bool closed, float tolerance);
    void segmentCircle(Vec2 centre, float radius, int segments);
    void rect(float x, float y, float w, float h);
    void rect(const Rect& r) { rect(r.x, r.y, r.width, r.height); }
    void roundRect(float x, float y, float w, float h, float r, RoundRectType type);
    void roundRect(const Rect& rc, float r, RoundRectType type) {
        roundRect(rc.x, rc.y, rc.width, rc.height, r, type);
    }
    void ellipse(float cx, float cy, float rx, float ry);
    void ellipse(Vec2 c, float rx, float ry) { ellipse(c.x, c.y, rx, ry); }
    void circle(float cx, float cy, float r) { ellipse(cx, cy, r, r); }
    void circle(Vec2 c, float r) { ellipse(c.x, c.y, r, r); }
    // Angles in radians; dir 2 sweeps with increasing angle, other values
    // with decreasing angle.
    void arc(float cx, float cy, float r, float a0, float a1, int dir);
    void arc(Vec2 c, float r, float a0, float a1, int dir) { arc(c.x, c.y, r, a0, a1, dir); }
    // Line towards the corner (x1, y1) turning into an arc of radius r
    // tangent to both legs.
    void arcTo(float x1, float y1, float x2, float y2, float r);
    void arcTo(Vec2 corner, Vec2 end, float r) { arcTo(corner.x, corner.y, end.x, end.y, r); }

    Path2Direction getBackPathDirection() const;
    void setBackPathDirection();
    void setBackPathDirection(Path2Direction d);
    void setPathDirection(Path2Direction d, unsigned index);

    void rotate(float degrees);
    void translate(float tx, float ty);
    void scale(float fx, float fy);
    void applyMatrix(Mat4* m);
    void transform(Affine a);
    void markShapeDirty();
    void markShapePathDirty(size_t index);
    bool commitShape() { return updateCache(); }

    Rect getBbox();
    float getLength();
    const std::vector<Path*>& getPaths() const { return mPaths; }

    ShapePair split(float t);
    Shape* split(float t0, float t1);

    // Appends the contours of a mask shape array: objects with "lines"
    // (segments of 2 or 4 [x, y] points), "open" and "hole". A value that
    // breaks the format adds nothing and is logged.
    void addPathFromJson(const rapidjson::Value& value);

private:
    Path* backPath() const;
    void applyAffine(const Affine& a);

    std::vector<Path*> mPaths;
    std::vector<float> mPathLengths;
    std::vector<float> mPathFractions;
    float mTotalLength;
    Rect mBbox;
    Path* mCurrentPath;
};

// Squared distance from P to the segment AB.
float DeDistPtSegS(float px, float py, float ax, float ay, float bx, float by);

}  // namespace Core
}  // namespace Orvanta
