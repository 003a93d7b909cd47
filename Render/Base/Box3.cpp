/*
 * Builds, grows, tests and clips a box directly on its two corners, with no other state. Growing
 * starts from the inverted box of makeEmpty(): the first point added becomes both corners, and
 * later points can only move a corner outwards. intersects() falls back to the same inverted box
 * when nothing overlaps, so its result can go on into a union.
 */
#include "Base/Box3.h"

#include <cfloat>

namespace Orvanta {
namespace Core {

void Box3::makeEmpty() {
    min.set(FLT_MAX, FLT_MAX, FLT_MAX);
    max.set(-FLT_MAX, -FLT_MAX, -FLT_MAX);
}

void Box3::setFromArray(float* p, int count) {
    makeEmpty();
    if (!p) {
        return;
    }
    for (int i = 0; i + 2 < count; i += 3) {
        expandByPoint(Vec3(p[i], p[i + 1], p[i + 2]));
    }
}

void Box3::setFromPoints(Vec3* p, int n) {
    makeEmpty();
    if (!p || n <= 0) {
        return;
    }
    min = max = p[0];
    for (int i = 1; i < n; ++i) {
        expandByPoint(p[i]);
    }
}

void Box3::setFromCenterAndSize(Vec3 c, Vec3 s) {
    Vec3 half = s * 0.5f;
    min = c - half;
    max = c + half;
}

bool Box3::isEmpty() const {
    if (min.x > max.x || min.y > max.y || min.z > max.z) {
        return true;
    }
    return min.isZero() && max.isZero();
}

void Box3::expandByPoint(Vec3 p) {
    min.getMin(p);
    max.getMax(p);
}

void Box3::expandByVector(Vec3 v) {
    min -= v;
    max += v;
}

void Box3::expandByScalar(float s) {
    min -= s;
    max += s;
}

bool Box3::containsPoint(const Vec3& p) const {
    return min.x <= p.x && p.x <= max.x && min.y <= p.y && p.y <= max.y && min.z <= p.z && p.z <= max.z;
}

// A box from makeEmpty() counts as contained in any box with finite corners.
bool Box3::containsBox(const Box3& o) const {
    return min.x <= o.min.x && o.max.x <= max.x && min.y <= o.min.y && o.max.y <= max.y && min.z <= o.min.z &&
           o.max.z <= max.z;
}

bool Box3::intersectsBox(const Box3& o) const {
    // Strict tests, so boxes that share just a face, edge or corner still intersect.
    if (min.x > o.max.x || o.min.x > max.x) {
        return false;
    }
    if (min.y > o.max.y || o.min.y > max.y) {
        return false;
    }
    if (min.z > o.max.z || o.min.z > max.z) {
        return false;
    }
    return true;
}

void Box3::intersects(Box3 o) {
    min.getMax(o.min);
    max.getMin(o.max);
    // Ranges 0..1 and 3..4 on x leave min 3 and max 1; without the reset a later union would take
    // those as real bounds.
    if (isEmpty()) {
        makeEmpty();
    }
}

void Box3::unionBox(Box3 o) {
    min.getMin(o.min);
    max.getMax(o.max);
}

Vec3 Box3::clampPoint(Vec3 p) const {
    p.clamp(min, max);
    return p;
}

void Box3::translate(Vec3 v) {
    min += v;
    max += v;
}

}  // namespace Core
}  // namespace Orvanta
