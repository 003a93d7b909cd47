/*
 * Implements the straight segment, which is also the base of the curved ones. Its state is the
 * point list, the cached box and length, and the range mT1 to mT2. getBbox and length call
 * updateCache before they read what cache stored, so the methods here that move points end with
 * markDirty. split hands out new segments with their share of the range, and subline is built from
 * two splits.
 */
#include "Base/Line.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "Base/Bezier.h"

namespace Orvanta {
namespace Core {

Line::Line() : mOrder(1), mT1(0), mT2(1), mArcLength(0) {}

Line::Line(float x1, float y1, float x2, float y2) : Line(Vec2(x1, y1), Vec2(x2, y2)) {}

Line::Line(Vec2 a, Vec2 b) : mPoints{a, b}, mOrder(1), mT1(0), mT2(1), mArcLength(0) {}

Line::Line(std::vector<Vec2>* points) : mOrder(1), mT1(0), mT2(1), mArcLength(0) {
    if (!points) {
        throw std::out_of_range("Line: no points");
    }
    Vec2 a = points->at(0);
    Vec2 b = points->at(1);
    mPoints = {a, b};
}

void Line::cache() {
    // A default-constructed line holds no points, so its box and length are empty instead of read
    // from missing elements.
    if (mPoints.size() < 2) {
        mBbox = Rect();
        mArcLength = 0;
        return;
    }
    const Vec2& a = mPoints[0];
    const Vec2& b = mPoints[1];
    float minX = std::min(a.x, b.x);
    float minY = std::min(a.y, b.y);
    mBbox = Rect(minX, minY, std::max(a.x, b.x) - minX, std::max(a.y, b.y) - minY);
    mArcLength = a.distance(mPoints.back());
}

Rect Line::getBbox() {
    updateCache();
    return mBbox;
}

float Line::length() {
    updateCache();
    return mArcLength;
}

Vec2 Line::get(float t) {
    if (t == 0) {
        return point(0);
    }
    if (t == 1) {
        return point(mOrder);
    }
    return point(0) * (1 - t) + point(1) * t;
}

Vec2 Line::point(int i) {
    if (i < 0 || static_cast<size_t>(i) >= mPoints.size()) {
        return Vec2();
    }
    return mPoints[i];
}

Line* Line::duplicate() {
    return new Line(*this);
}

// The distances to the two ends add up to the length only on the segment itself. For (0,0)-(10,0)
// and p = (5,1) the sum is about 10.198, so p is accepted only when error is above about 0.0392.
bool Line::on(Vec2 p, float* t, float error) {
    float d0 = p.distance(startPoint());
    float d1 = p.distance(lastPoint());
    float len = length();
    if (!(std::sqrt(error) > std::fabs(d0 + d1 - len))) {
        return false;
    }
    if (t) {
        *t = d0 / len;
    }
    return true;
}

Vec2 Line::project(Vec2 p, float* t, float* distance) {
    Vec2 first = startPoint();
    Vec2 dir = lastPoint() - first;
    Vec2 v = p - first;
    // Fraction of the segment at which the foot lies; it falls below 0 or above 1 when p is beyond
    // an end. The two end points must differ, as the divisor is the squared length.
    float s = dir.dot(v) / dir.dot(dir);
    Vec2 along = dir * s;
    if (t) {
        *t = s;
    }
    if (distance) {
        *distance = (v - along).length();
    }
    return first + along;
}

Vec2 Line::normal(float t) {
    (void)t;
    return (lastPoint() - startPoint()).perpindicularLeft();
}

bool Line::overlaps(Line* other) {
    if (!other) {
        return false;
    }
    Rect a = getBbox();
    Rect b = other->getBbox();
    return b.x + b.width > a.x && b.y + b.height > a.y && a.x + a.width > b.x && a.y + a.height > b.y;
}

LinePair Line::split(float t) {
    Vec2 m = get(t);
    Line* first = new Line(startPoint(), m);
    Line* second = new Line(m, lastPoint());
    float d = mT2 - mT1;
    first->mT1 = mT1;
    first->mT2 = mT1 + d * t;
    second->mT1 = mT1 + d * t;
    second->mT2 = mT2;
    return LinePair(first, second);
}

Line* Line::subline(float from, float to) {
    LinePair ab = split(from);
    // The second piece runs from 0 to 1 again, so the end has to be rescaled: for 0.25 to 0.75
    // this splits at 0.5 / 0.75 = 2/3. The first half of that is the result, and the three other
    // pieces are deleted here.
    LinePair ce = ab.second->split((to - from) / (1 - from));
    delete ab.first;
    delete ab.second;
    delete ce.second;
    return ce.first;
}

void Line::transform(Affine a) {
    for (Vec2& p : mPoints) {
        a.transform(p);
    }
    markDirty();
}

void Line::offset(Vec2 d) {
    // Leaving early when nothing moves keeps the cached box and length valid; rotate and scale do
    // the same.
    if (d.isZero()) {
        return;
    }
    for (Vec2& p : mPoints) {
        p += d;
    }
    markDirty();
}

void Line::rotate(Vec2 centre, float degrees) {
    if (degrees == 0) {
        return;
    }
    for (Vec2& p : mPoints) {
        p.rotateAround(degrees, centre);
    }
    markDirty();
}

void Line::scale(float s) {
    if (s == 1) {
        return;
    }
    for (Vec2& p : mPoints) {
        p *= s;
    }
    markDirty();
}

float Line::getTForX(float x, int steps) {
    (void)steps;
    float a = startPoint().x;
    float b = lastPoint().x;
    float u;
    if (a <= b) {
        if (x < a) {
            return -1;
        }
        if (x > b) {
            return 2;
        }
        u = (x - a) / (b - a);
    } else {
        if (x < b) {
            return -1;
        }
        if (x > a) {
            return 2;
        }
        u = (x - b) / (a - b);
    }
    if (u < 0) {
        u = 0;
    } else if (u > 1) {
        u = 1;
    }
    float s = (3 - 2 * u) * u * u;
    // For a segment that runs right to left, u was measured from its last point, so the result is
    // mirrored. From x = 10 to 0 at x = 2.5, u is 0.25, s is 0.15625 and the result 0.84375.
    return a <= b ? s : 1 - s;
}

void Line::intersects(Line* other, std::vector<Vec2>* out) {
    if (!other || !out) {
        return;
    }
    if (other->getOrder() != 1) {
        if (Bezier* curve = dynamic_cast<Bezier*>(other)) {
            curve->lineCurveIntersects(startPoint(), lastPoint(), out);
        }
        return;
    }
    Vec2 first = startPoint();
    Vec2 r = lastPoint() - first;
    Vec2 s = other->point(1) - other->point(0);
    Vec2 w = other->point(0) - first;
    float denom = r.cross(s);
    // Parallel segments add nothing, even when they lie on top of each other.
    if (denom == 0) {
        return;
    }
    float t = w.cross(s) / denom;
    float u = w.cross(r) / denom;
    // Both ends count, so segments that only touch at an end point also report it. For
    // (0,0)-(10,0) and (5,-5)-(5,5), t and u are both 0.5 and the point is (5,0).
    if (t >= 0 && t <= 1 && u >= 0 && u <= 1) {
        out->push_back(first + r * t);
    }
}

Vec2 Line::startPoint() const {
    return mPoints.empty() ? Vec2() : mPoints.front();
}

Vec2 Line::lastPoint() const {
    return mPoints.empty() ? Vec2() : mPoints.back();
}

}  // namespace Core
}  // namespace Orvanta
