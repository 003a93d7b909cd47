// Four-component float vector: rectangle storage and four-value
// parameters. Single precision.
#pragma once

#include <cmath>

#include "Base/Vec3.h"

namespace Orvanta {
namespace Core {

// Holds four public floats and the arithmetic on them. The value-returning operators do the work
// component by component; the compound operators store that result back into this object, and the
// named forms add, sub, mult and divide forward to the compound operators. Lengths, distances and
// tolerant equality rest on lengthSquare, so they treat w as a full fourth dimension.
class Vec4 {
public:
    // Must stay above 0: equal compares strictly, so with a tolerance of 0 even two identical
    // vectors would count as different.
    static constexpr float kTolerance = 1e-6f;

    float x;
    float y;
    float z;
    float w;

    Vec4() : x(0), y(0), z(0), w(0) {}
    Vec4(float xv, float yv, float zv, float wv) : x(xv), y(yv), z(zv), w(wv) {}
    Vec4(const Vec3& v, float wv) : x(v.x), y(v.y), z(v.z), w(wv) {}
    Vec4(const Vec4& o) = default;
    Vec4& operator=(const Vec4& o) = default;

    void set(float xv, float yv, float zv, float wv) {
        x = xv;
        y = yv;
        z = zv;
        w = wv;
    }
    void setZero() { x = y = z = w = 0; }
    Vec3 getVec3() const { return Vec3(x, y, z); }
    // An exact test, unlike operator==: a vector of length 1e-7 equals the zero vector there but
    // is not zero here.
    bool isZero() const { return x == 0 && y == 0 && z == 0 && w == 0; }
    // The squared distance is below tol squared.
    bool equal(const Vec4& o, float tol) const { return (*this - o).lengthSquare() < tol * tol; }
    // Not transitive, since small differences add up: a may equal b and b equal c while a differs
    // from c. Different floats above 16 lie at least 1.9e-6 apart, so components that large have
    // to match exactly.
    bool operator==(const Vec4& o) const { return equal(o, kTolerance); }
    bool operator!=(const Vec4& o) const { return !equal(o, kTolerance); }

    Vec4 operator+(const Vec4& o) const { return Vec4(x + o.x, y + o.y, z + o.z, w + o.w); }
    Vec4 operator+(float v) const { return Vec4(x + v, y + v, z + v, w + v); }
    // The sum is complete before it is assigned, so v += v doubles each component correctly.
    void operator+=(const Vec4& o) { *this = *this + o; }
    void operator+=(float v) { *this = *this + v; }
    void add(const Vec4& o) { *this += o; }
    void add(float v) { *this += v; }

    Vec4 operator-(const Vec4& o) const { return Vec4(x - o.x, y - o.y, z - o.z, w - o.w); }
    Vec4 operator-(float v) const { return Vec4(x - v, y - v, z - v, w - v); }
    void operator-=(const Vec4& o) { *this = *this - o; }
    void operator-=(float v) { *this = *this - v; }
    void sub(const Vec4& o) { *this -= o; }
    void sub(float v) { *this -= v; }

    Vec4 operator*(const Vec4& o) const { return Vec4(x * o.x, y * o.y, z * o.z, w * o.w); }
    Vec4 operator*(float v) const { return Vec4(x * v, y * v, z * v, w * v); }
    void operator*=(const Vec4& o) { *this = *this * o; }
    void operator*=(float v) { *this = *this * v; }
    void mult(const Vec4& o) { *this *= o; }
    void mult(float v) { *this *= v; }

    Vec4 operator/(const Vec4& o) const { return Vec4(x / o.x, y / o.y, z / o.z, w / o.w); }
    Vec4 operator/(float v) const { return Vec4(x / v, y / v, z / v, w / v); }
    void operator/=(const Vec4& o) { *this = *this / o; }
    void operator/=(float v) { *this = *this / v; }
    void divide(const Vec4& o) { *this /= o; }
    void divide(float v) { *this /= v; }

    Vec4 negate() const { return Vec4(-x, -y, -z, -w); }
    // Reciprocal of each component, not a change of direction; negate does that. (2, 4, 5, 10)
    // gives (0.5, 0.25, 0.2, 0.1).
    Vec4 invert() const { return Vec4(1 / x, 1 / y, 1 / z, 1 / w); }
    float dot(const Vec4& o) const { return x * o.x + y * o.y + z * o.z + w * o.w; }
    // Needs no square root, which is why equal squares its tolerance instead of calling length.
    float lengthSquare() const { return x * x + y * y + z * z + w * w; }
    float length() const { return std::sqrt(lengthSquare()); }
    float lengthManhattan() const { return std::fabs(x) + std::fabs(y) + std::fabs(z) + std::fabs(w); }
    float distance(const Vec4& o) const { return (*this - o).length(); }
    void setLength(float len);
    void normalize() { setLength(1); }

    // Spherical interpolation of unit 4-vectors along the shorter arc.
    static Vec4 lerp(Vec4 a, Vec4 b, float t);
};

}  // namespace Core
}  // namespace Orvanta
