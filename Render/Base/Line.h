// One segment of a contour. Order 1 is a straight segment between two
// points; Bezier derives from it for quadratic (order 2) and cubic
// (order 3) curves and overrides every geometric operation. Contours hold
// their segments as Line* and dispatch through the virtual operations.
#pragma once

#include <utility>
#include <vector>

#include "Base/Affine.h"
#include "Base/CacheableObject.h"
#include "Base/Rect.h"
#include "Base/Vec2.h"

namespace Orvanta {
namespace Core {

class Line;

// The pieces of a split, before and after the parameter; owned by the caller.
typedef std::pair<Line*, Line*> LinePair;

class Line : public CacheableObject {
public:
    Line();
    Line(float x1, float y1, float x2, float y2);
    Line(Vec2 a, Vec2 b);
    // The first two points; fewer throw std::out_of_range.
    explicit Line(std::vector<Vec2>* points);
    Line(const Line& o) = default;
    Line& operator=(const Line& o) = default;
    ~Line() override = default;

    void cache() override;
    virtual Rect getBbox();
    // t = 0 and t = 1 give the stored end points; other values extrapolate.
    virtual Vec2 get(float t);
    // Control point i, 0 to order; (0, 0) outside.
    virtual Vec2 point(int i);
    // New segment owned by the caller.
    virtual Line* duplicate();
    // The tolerance is squared: p is on the segment when
    // sqrt(error) > |d0 + d1 - length|.
    virtual bool on(Vec2 p, float* t, float error);
    // Foot of the perpendicular on the segment's line (not clamped).
    virtual Vec2 project(Vec2 p, float* t, float* distance);
    // Left perpendicular of the direction, not normalised.
    virtual Vec2 normal(float t);
    // Strict overlap of the bounding boxes.
    virtual bool overlaps(Line* other);
    virtual float length();
    virtual LinePair split(float t);
    virtual void transform(Affine a);
    virtual void offset(Vec2 d);
    virtual void rotate(Vec2 centre, float degrees);
    virtual void scale(float s);
    // Smoothstep of the chord fraction at abscissa x; -1 left of the
    // segment's x range, 2 right of it.
    virtual float getTForX(float x, int steps);
    // Straight pairs append crossing points; a curve appends parameter pairs.
    virtual void intersects(Line* other, std::vector<Vec2>* out);
    virtual bool isBezier() { return false; }

    Vec2 startPoint() const;
    Vec2 lastPoint() const;
    std::vector<Vec2>& getPoints() { return mPoints; }
    const std::vector<Vec2>& getPoints() const { return mPoints; }
    int getOrder() const { return mOrder; }
    float getT1() const { return mT1; }
    void setT1(float t) { mT1 = t; }
    float getT2() const { return mT2; }
    void setT2(float t) { mT2 = t; }
    // New segment covering [from, to] of this one; from must be below 1.
    Line* subline(float from, float to);

protected:
    std::vector<Vec2> mPoints;
    int mOrder;
    float mT1;
    float mT2;
    Rect mBbox;
    float mArcLength;
};

}  // namespace Core
}  // namespace Orvanta
