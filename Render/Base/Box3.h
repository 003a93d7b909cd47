// Axis-aligned 3D box given by its two corners. A box is empty when a
// component of min exceeds that of max.
#pragma once

#include "Base/Vec3.h"

namespace Orvanta {
namespace Core {

class Box3 {
public:
    Vec3 min;
    Vec3 max;

    Box3() { makeEmpty(); }
    Box3(Vec3 minCorner, Vec3 maxCorner) : min(minCorner), max(maxCorner) {}
    Box3(const Box3& o) = default;
    Box3& operator=(const Box3& o) = default;

    bool operator==(const Box3& o) const { return min == o.min && max == o.max; }

    void set(Vec3 minCorner, Vec3 maxCorner) {
        min = minCorner;
        max = maxCorner;
    }
    // min at the largest finite float, max at the lowest.
    void makeEmpty();
    // count floats, three per point; a trailing partial point is ignored.
    void setFromArray(float* p, int count);
    void setFromPoints(Vec3* p, int n);
    void setFromCenterAndSize(Vec3 c, Vec3 s);
    // Also true when both corners are exactly the zero vector.
    bool isEmpty() const;
    Vec3 getCenter() const { return (min + max) * 0.5f; }
    Vec3 getSize() const { return max - min; }
    void expandByPoint(Vec3 p);
    void expandByVector(Vec3 v);
    void expandByScalar(float s);
    bool containsPoint(const Vec3& p) const;
    bool containsBox(const Box3& o) const;
    // Position of p relative to the box, 0 at min and 1 at max per axis.
    Vec3 getParameter(const Vec3& p) const { return (p - min) / (max - min); }
    bool intersectsBox(const Box3& o) const;
    // In place: the overlap, or the empty box.
    void intersects(Box3 o);
    void unionBox(Box3 o);
    Vec3 clampPoint(Vec3 p) const;
    float distanceToPoint(Vec3 p) const { return (clampPoint(p) - p).length(); }
    void translate(Vec3 v);
};

}  // namespace Core
}  // namespace Orvanta
