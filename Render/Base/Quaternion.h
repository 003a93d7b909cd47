// Rotation quaternion (x, y, z, w), (x, y, z) being the vector part.
// Angles are in radians except getRotationAngle, which gives degrees.
#pragma once

#include "Base/Vec3.h"

namespace Orvanta {
namespace Core {

class Euler;
class Mat4;

class Quaternion {
public:
    static constexpr float kRadToDeg = 57.29578f;

    float x;
    float y;
    float z;
    float w;

    // The identity rotation (0, 0, 0, 1).
    Quaternion() : x(0), y(0), z(0), w(1) {}
    // (x, y, z, 1), not normalised.
    Quaternion(float xv, float yv, float zv) : x(xv), y(yv), z(zv), w(1) {}
    Quaternion(float xv, float yv, float zv, float wv) : x(xv), y(yv), z(zv), w(wv) {}
    // Rotation by angle about axis; the axis is used as given.
    Quaternion(const Vec3& axis, float angle);
    // Shortest arc from one unit direction to another.
    Quaternion(const Vec3& from, const Vec3& to);
    Quaternion(const Quaternion& o) = default;
    Quaternion& operator=(const Quaternion& o) = default;

    // Exact comparison.
    bool operator==(const Quaternion& o) const { return x == o.x && y == o.y && z == o.z && w == o.w; }
    bool operator!=(const Quaternion& o) const { return !(*this == o); }

    void set(float xv, float yv, float zv) {
        x = xv;
        y = yv;
        z = zv;
    }
    void set(float xv, float yv, float zv, float wv) {
        x = xv;
        y = yv;
        z = zv;
        w = wv;
    }
    // Rotation by angle about the normalised axis.
    void set(const Vec3& axis, float angle);
    void setWithArray(float* a, int i);
    void toArray(float* a, int i) const;

    void setWithEuler(const Euler& e);
    // m must hold a pure rotation in its upper 3x3.
    void setWithMat4(const Mat4& m);

    // Degrees.
    float getRotationAngle() const;
    Vec3 getRotationAxis() const;

    void conjugate() {
        x = -x;
        y = -y;
        z = -z;
    }
    void setInverse() {
        conjugate();
        normalize();
    }
    float dot(const Quaternion& q) const { return x * q.x + y * q.y + z * q.z + w * q.w; }
    float lengthSq() const { return x * x + y * y + z * z + w * w; }
    float length() const;
    // A zero quaternion becomes the identity.
    void normalize();

    void setWithDirection(const Vec3& from, const Vec3& to);
    // this = a * b; a or b may be this quaternion.
    void multiplyQuaternions(const Quaternion& a, const Quaternion& b);
    // this = this * q.
    void multiply(const Quaternion& q) { multiplyQuaternions(*this, q); }
    // this = q * this.
    void premultiply(const Quaternion& q) { multiplyQuaternions(q, *this); }

    // v rotated by q.
    static Vec3 quaternionMulVec3(const Quaternion& q, const Vec3& v);

    // In place, spherically towards q along the shorter arc; not normalised.
    void slerp(const Quaternion& q, float t);
    static Quaternion lerp(const Quaternion& a, const Quaternion& b, float t);
};

}  // namespace Core
}  // namespace Orvanta
