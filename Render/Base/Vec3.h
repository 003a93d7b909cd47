// Three-component float vector: 3D positions, anchors, scales, angle
// triples and three-channel parameters. Single precision.
#pragma once

#include <cmath>

#include "Base/Vec2.h"

namespace Orvanta {
namespace Core {

class Mat4;
class Quaternion;

// a - b brought into (-period/2, period/2] by at most one wrap.
float cyclicDifference(float a, float b, float period);

class Vec3 {
public:
    static constexpr float kTolerance = 1e-6f;
    // Rotation triples are held in degrees, so rotationalDifference wraps
    // at a full turn.
    static constexpr float kRotationPeriod = 360.0f;

    float x;
    float y;
    float z;

    Vec3() : x(0), y(0), z(0) {}
    explicit Vec3(float v) : x(v), y(v), z(v) {}
    Vec3(Vec2 xy, float zv) : x(xy.x), y(xy.y), z(zv) {}
    Vec3(float xv, float yv, float zv) : x(xv), y(yv), z(zv) {}
    Vec3(const Vec3& o) = default;
    Vec3& operator=(const Vec3& o) = default;

    void set(const Vec2& xy, float zv) {
        x = xy.x;
        y = xy.y;
        z = zv;
    }
    void set(float xv, float yv, float zv) {
        x = xv;
        y = yv;
        z = zv;
    }
    // Index 0 sets x, 1 sets y, any other value z.
    void set(int index, float v) {
        if (index == 0) {
            x = v;
        } else if (index == 1) {
            y = v;
        } else {
            z = v;
        }
    }
    void setZero() { x = y = z = 0; }

    bool equal(const Vec3& o, float tol) const {
        return std::fabs(o.x - x) <= tol && std::fabs(o.y - y) <= tol && std::fabs(o.z - z) <= tol;
    }
    bool operator==(const Vec3& o) const { return equal(o, kTolerance); }
    bool operator!=(const Vec3& o) const { return !equal(o, kTolerance); }
    bool isZero() const { return x == 0 && y == 0 && z == 0; }
    // 0, 1 or 2; ties go to the later component.
    int largestAbsComponent() const;
    Vec2 getVec2() const { return Vec2(x, y); }

    Vec3 operator+(const Vec3& o) const { return Vec3(x + o.x, y + o.y, z + o.z); }
    Vec3 operator+(float v) const { return Vec3(x + v, y + v, z + v); }
    void operator+=(const Vec3& o) { *this = *this + o; }
    void operator+=(float v) { *this = *this + v; }
    void add(const Vec3& o) { *this += o; }
    void add(float v) { *this += v; }

    Vec3 operator-(const Vec3& o) const { return Vec3(x - o.x, y - o.y, z - o.z); }
    Vec3 operator-(float v) const { return Vec3(x - v, y - v, z - v); }
    void operator-=(const Vec3& o) { *this = *this - o; }
    void operator-=(float v) { *this = *this - v; }
    void sub(const Vec3& o) { *this -= o; }
    void sub(float v) { *this -= v; }

    Vec3 operator*(const Vec3& o) const { return Vec3(x * o.x, y * o.y, z * o.z); }
    Vec3 operator*(float v) const { return Vec3(x * v, y * v, z * v); }
    void operator*=(const Vec3& o) { *this = *this * o; }
    void operator*=(float v) { *this = *this * v; }
    void mult(const Vec3& o) { *this *= o; }
    void mult(float v) { *this *= v; }

    Vec3 operator/(const Vec3& o) const { return Vec3(x / o.x, y / o.y, z / o.z); }
    Vec3 operator/(float v) const { return Vec3(x / v, y / v, z / v); }
    void operator/=(const Vec3& o) { *this = *this / o; }
    void operator/=(float v) { *this = *this / v; }
    void divide(const Vec3& o) { *this /= o; }
    void divide(float v) { *this /= v; }

    Vec3 negate() const { return Vec3(-x, -y, -z); }
    void setNegate() { *this = negate(); }
    Vec3 invert() const { return Vec3(1 / x, 1 / y, 1 / z); }
    void setInvert() { *this = invert(); }

    float dot(const Vec3& o) const { return x * o.x + y * o.y + z * o.z; }
    Vec3 cross(const Vec3& o) const { return Vec3(y * o.z - z * o.y, z * o.x - x * o.z, x * o.y - y * o.x); }
    float lengthSquare() const { return x * x + y * y + z * z; }
    float length() const { return std::sqrt(lengthSquare()); }
    float distanceSquare(const Vec3& o) const { return (*this - o).lengthSquare(); }
    float distance(const Vec3& o) const { return (*this - o).length(); }
    void setLength(float len);
    void normalize() { setLength(1); }
    // Radians, between 0 and pi.
    float angleBetween(const Vec3& o) const;
    static Vec3 lerp(Vec3 a, Vec3 b, float t) { return a * (1 - t) + b * t; }
    void getMin(Vec3 o);
    void getMax(Vec3 o);
    void clamp(Vec3 lo, Vec3 hi);
    Vec3 floor() const { return Vec3(std::floor(x), std::floor(y), std::floor(z)); }
    void fromArray(const float* a, int i) {
        x = a[i];
        y = a[i + 1];
        z = a[i + 2];
    }
    void toArray(float* a, int i) const {
        a[i] = x;
        a[i + 1] = y;
        a[i + 2] = z;
    }

    // Becomes a unit vector orthogonal to v.
    void ortho(const Vec3& v);
    // Component-wise cyclicDifference with kRotationPeriod.
    Vec3 rotationalDifference(const Vec3& o) const;

    // In place: m * (x, y, z, 1) without division by w.
    void applyMatrix4(const Mat4& m);
    // In place: m * (x, y, z, 1) divided by its w.
    void applyProjection(const Mat4& m);
    // In place: m * (x, y, z, 0), normalised.
    void transformDirection(const Mat4& m);
    // Rows 0..2 of column c of m; a column outside 0..3 changes nothing.
    void setFromMatrixColumn(const Mat4& m, int c);
    // The translation of m.
    void setFromMatrixPosition(const Mat4& m);
    // In place: rotated by q as q * v * q^-1.
    void applyQuaternion(const Quaternion& q);
};

}  // namespace Core
}  // namespace Orvanta
