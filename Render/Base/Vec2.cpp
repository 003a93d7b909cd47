/*
 * Implements the longer Vec2 operations, from tolerance tests and rescaling to rotation, line
 * projection and segment intersection. Methods returning void, among them getMin, getMax and
 * clamp, change the vector in place, while project and rotateRound return a new one. The line
 * queries share lineProjection, so distanceToLine and lineProjectionLength measure to the same
 * foot point. Angles are converted between degrees and radians around the trigonometric calls.
 */
#include "Base/Vec2.h"

namespace Orvanta {
namespace Core {

namespace {

int signOf(float v) {
    return (v > 0) - (v < 0);
}

}  // namespace

bool Vec2::equalWithTolerance(float x1, float y1, float x2, float y2, float tol) {
    float dx = x2 - x1;
    float dy = y2 - y1;
    // Comparing squares avoids the root. The test is strict, so a tolerance of 0 rejects even
    // identical points.
    return tol * tol > dx * dx + dy * dy;
}

bool Vec2::equalWithTolerance(Vec2 a, Vec2 b, float tol) {
    return equalWithTolerance(a.x, a.y, b.x, b.y, tol);
}

bool Vec2::isCollinear(const Vec2& o) const {
    // The cross product grows with both lengths, so the limit is scaled by them and bounds the
    // sine of the angle. Opposite directions pass, and so does a zero vector, as 0 <= 0.
    return std::fabs(x * o.y - y * o.x) <= kTolerance * std::sqrt(lengthSquare() * o.lengthSquare());
}

bool Vec2::isOrthogonal(const Vec2& o) const {
    return std::fabs(x * o.x + y * o.y) <= kTolerance * std::sqrt(lengthSquare() * o.lengthSquare());
}

void Vec2::setLength(float len) {
    if (isZero()) {
        // A zero vector has no direction and is laid along x, so normalize() turns it into (1, 0).
        x = len;
        return;
    }
    float l = length();
    // A nonzero vector can still fail here: components of 1e-30 square to 0 and those of 1e30 to
    // infinity.
    if (l > 0 && std::isfinite(l)) {
        float f = len / l;
        x *= f;
        y *= f;
        return;
    }
    // The squared length under- or overflowed single precision: scale in
    // double so that tiny and huge vectors keep their direction.
    double f = len / std::hypot(static_cast<double>(x), static_cast<double>(y));
    x = static_cast<float>(x * f);
    y = static_cast<float>(y * f);
}

float Vec2::normalize(float* px, float* py) {
    if (!px || !py) {
        return 0;
    }
    float l = std::sqrt(*px * *px + *py * *py);
    // Shorter vectors stay as they are, unlike in the member normalize(); the returned length
    // tells the caller which case applied.
    if (l > kTolerance) {
        float inv = 1 / l;
        *px *= inv;
        *py *= inv;
    }
    return l;
}

Vec2 Vec2::project(const Vec2& o) const {
    if (o.isZero()) {
        return Vec2();
    }
    // Dividing by o.dot(o) means o need not be a unit vector: (3, 4) onto (2, 0) gives 6 / 4 = 1.5
    // and so (3, 0).
    return o * (dot(o) / o.dot(o));
}

void Vec2::getMin(const Vec2& o) {
    x = std::fmin(x, o.x);
    y = std::fmin(y, o.y);
}

void Vec2::getMax(const Vec2& o) {
    x = std::fmax(x, o.x);
    y = std::fmax(y, o.y);
}

void Vec2::clamp(const Vec2& lo, const Vec2& hi) {
    // The lower bound is tested first and wins if the bounds are swapped; a NaN component fails
    // both tests and stays.
    x = lo.x > x ? lo.x : (hi.x < x ? hi.x : x);
    y = lo.y > y ? lo.y : (hi.y < y ? hi.y : y);
}

void Vec2::followSigns(const Vec2& o) {
    // Zero counts as not positive, so x = 3 against o.x = 0 becomes -3.
    if ((x > 0) != (o.x > 0)) {
        x = -x;
    }
    if ((y > 0) != (o.y > 0)) {
        y = -y;
    }
}

bool Vec2::isDuplicate(const Vec2& a, const Vec2& b) {
    return std::fabs(b.x - a.x) < 0.25f && std::fabs(b.y - a.y) < 0.25f;
}

float Vec2::signedArea(const Vec2& a, const Vec2& b, const Vec2& c) {
    // Twice the triangle's area, positive when a, b, c turn from the x axis towards the y axis:
    // (0, 0), (1, 0), (0, 1) gives 1.
    return (b.x - a.x) * (c.y - a.y) - (c.x - a.x) * (b.y - a.y);
}

bool Vec2::intersecting(const Vec2& a, const Vec2& b, const Vec2& c, const Vec2& d) {
    // Tests whether c and d lie on different sides of the infinite line through a and b; a point
    // on that line counts with the negative side.
    return (signedArea(a, b, c) > 0) != (signedArea(a, b, d) > 0);
}

float Vec2::getAngle() const {
    if (isZero()) {
        return 0;
    }
    return std::atan2(y, x) * kRadToDeg;
}

void Vec2::setAngle(float deg) {
    float l = length();
    float r = deg * kDegToRad;
    x = l * std::cos(r);
    y = l * std::sin(r);
}

float Vec2::angleBetween(const Vec2& o) const {
    // Both arguments carry the same factor, the product of the lengths, so neither vector needs
    // normalising. The sign gives the turn from this vector to o: (1, 0) to (0, 1) is 90.
    return std::atan2(cross(o), dot(o)) * kRadToDeg;
}

void Vec2::rotate(float deg) {
    if (deg == 0) {
        return;
    }
    float r = deg * kDegToRad;
    float c = std::cos(r);
    float s = std::sin(r);
    // Both results need the old x and y, so neither is stored until both are known.
    float nx = c * x - s * y;
    float ny = s * x + c * y;
    x = nx;
    y = ny;
}

Vec2 Vec2::rotateRound(float deg, const Vec2& centre) const {
    Vec2 v(*this);
    v.rotateAround(deg, centre);
    return v;
}

void Vec2::rotateAround(float deg, const Vec2& centre) {
    if (deg == 0) {
        return;
    }
    *this -= centre;
    // rotate() turns about the origin, so the centre must be subtracted before it and added back
    // after.
    rotate(deg);
    *this += centre;
}

int Vec2::getQuadrant() const {
    // Written so that a NaN component takes the negative branch.
    bool xPos = x >= 0;
    bool yPos = y >= 0;
    if (yPos) {
        return xPos ? 1 : 2;
    }
    return xPos ? 4 : 3;
}

bool Vec2::oppositeQuadrant(const Vec2& a, const Vec2& b) {
    int ax = signOf(a.x), bx = signOf(b.x);
    int ay = signOf(a.y), by = signOf(b.y);
    // With equal x signs only two points on the y axis, on different sides by sign of y, can
    // qualify. Otherwise the y signs must differ or both be 0: (1, 0) and (-1, 0) qualify, (1, 1)
    // and (-1, 1) do not.
    if (ax == bx) {
        return ay != by && ax == 0;
    }
    return ay != by || ay == 0;
}

Vec2 Vec2::lineProjection(const Vec2& a, const Vec2& b) const {
    Vec2 d = b - a;
    float dd = d.dot(d);
    if (dd == 0) {
        // A degenerate line is the point a.
        return a;
    }
    // t is 0 at a and 1 at b and is not clamped, so the foot may lie beyond the segment: (6, 3) on
    // (0, 0)-(4, 0) gives t = 24 / 16 = 1.5 and the foot (6, 0).
    float t = (*this - a).dot(d) / dd;
    return a + d * t;
}

float Vec2::distanceToLine(const Vec2& a, const Vec2& b) const {
    return distance(lineProjection(a, b));
}

float Vec2::lineProjectionLength(const Vec2& a, const Vec2& b) const {
    return a.distance(lineProjection(a, b));
}

bool Vec2::anchorOutwardD(const Vec2& v, const Vec2& a, const Vec2& b) {
    return ((v.x * a.x - v.x * b.x) + v.y * a.y) - v.y * b.y > 0;
}

bool Vec2::anchorOutward(Vec2& v, const Vec2& a, const Vec2& b, bool inward) {
    // anchorOutwardD tells whether v points along a - b. v is flipped in place when that answer
    // equals inward, and the return value reports the flip.
    if (anchorOutwardD(v, a, b) != inward) {
        return false;
    }
    v = v.negate();
    return true;
}

Vec2 Vec2::centerToTopLefetPoint(const Vec2& p, const Vec2& size) {
    // The y axis flips as the origin moves: with size (200, 100), (0, 0) maps to (100, 50) and
    // (-100, 50) to (0, 0).
    return Vec2(p.x + 0.5f * size.x, 0.5f * size.y - p.y);
}

Vec2 Vec2::topLeftToCenterPoint(const Vec2& p, const Vec2& size) {
    return Vec2(p.x - 0.5f * size.x, 0.5f * size.y - p.y);
}

int Vec2::intersect(const Vec2& a1, const Vec2& a2, const Vec2& b1, const Vec2& b2, Vec2& out, double* ta,
                    double* tb) {
    Vec2 dA = a2 - a1;
    Vec2 dB = b2 - b1;
    Vec2 e = a1 - b1;
    // Cross product of the two directions, zero for parallel segments. For (0, 0)-(4, 0) and (1,
    // -1)-(1, 1), den = 8, numA = 2 and numB = 4, so sa = 0.25, sb = 0.5 and out = (1, 0).
    float den = dB.y * dA.x - dB.x * dA.y;
    float numA = dB.x * e.y - dB.y * e.x;
    float numB = dA.x * e.y - dA.y * e.x;
    // Must precede the parallel test, which would also catch this case. Segments on one line count
    // even if they do not overlap. Neither early return writes ta or tb.
    if (negligible(numA) && negligible(numB) && negligible(den)) {
        out = (a1 + a2) * 0.5f;
        return 2;
    }
    if (negligible(den)) {
        out.setZero();
        return 0;
    }
    float sa = numA / den;
    float sb = numB / den;
    if (ta) {
        *ta = sa;
    }
    if (tb) {
        *tb = sb;
    }
    out = a1 + (a2 - a1) * sa;
    // End points count as inside, so segments that touch at an end are reported as crossing.
    bool inA = sa >= 0 && sa <= 1;
    bool inB = sb >= 0 && sb <= 1;
    if (inA && inB) {
        return 1;
    }
    if (inB) {
        return 3;
    }
    if (inA) {
        return 4;
    }
    return 5;
}

}  // namespace Core
}  // namespace Orvanta
