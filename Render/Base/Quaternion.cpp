/*
 * Builds, combines and applies rotations held as (x, y, z, w), where a unit quaternion carries the
 * axis times the sine of half the angle, and the cosine of half the angle in w. The setters
 * overwrite the object from an axis, two directions, Euler angles, a matrix or an array. Reading
 * an angle or axis and rotating a vector assume unit length, which the product and the
 * interpolation do not restore, so callers normalise after long chains.
 */
#include "Base/Quaternion.h"

#include <cmath>

#include "Base/Euler.h"
#include "Base/Mat4.h"

namespace Orvanta {
namespace Core {

Quaternion::Quaternion(const Vec3& axis, float angle) {
    float s = std::sin(angle / 2);
    x = axis.x * s;
    y = axis.y * s;
    z = axis.z * s;
    w = std::cos(angle / 2);
}

Quaternion::Quaternion(const Vec3& from, const Vec3& to) : x(0), y(0), z(0), w(1) {
    setWithDirection(from, to);
}

// Normalises a copy, since the constructor it assigns from scales the axis as given and a longer
// axis would give a quaternion that is not of unit length.
void Quaternion::set(const Vec3& axis, float angle) {
    Vec3 n(axis);
    n.normalize();
    *this = Quaternion(n, angle);
}

// Reads x, y, z, w in that order, as toArray writes them; the array needs at least i + 4 elements,
// which is not checked.
void Quaternion::setWithArray(float* a, int i) {
    set(a[i], a[i + 1], a[i + 2], a[i + 3]);
}

void Quaternion::toArray(float* a, int i) const {
    a[i] = x;
    a[i + 1] = y;
    a[i + 2] = z;
    a[i + 3] = w;
}

// Works from half angles in radians. The orders share the same products and differ only in their
// signs, so with a single non-zero angle they agree: x at 90 degrees gives (0.707, 0, 0, 0.707)
// for each named order.
void Quaternion::setWithEuler(const Euler& e) {
    float c1 = std::cos(e.x / 2), s1 = std::sin(e.x / 2);
    float c2 = std::cos(e.y / 2), s2 = std::sin(e.y / 2);
    float c3 = std::cos(e.z / 2), s3 = std::sin(e.z / 2);
    switch (static_cast<int>(e.order)) {
        case 0:
            set(0, 0, 0, 0);
            break;
        case Euler::XYZ:
            set(s1 * c2 * c3 + c1 * s2 * s3, c1 * s2 * c3 - s1 * c2 * s3, c1 * c2 * s3 + s1 * s2 * c3,
                c1 * c2 * c3 - s1 * s2 * s3);
            break;
        case Euler::YZX:
            set(s1 * c2 * c3 + c1 * s2 * s3, c1 * s2 * c3 + s1 * c2 * s3, c1 * c2 * s3 - s1 * s2 * c3,
                c1 * c2 * c3 - s1 * s2 * s3);
            break;
        case Euler::ZXY:
            set(s1 * c2 * c3 - c1 * s2 * s3, c1 * s2 * c3 + s1 * c2 * s3, c1 * c2 * s3 + s1 * s2 * c3,
                c1 * c2 * c3 - s1 * s2 * s3);
            break;
        case Euler::XZY:
            set(s1 * c2 * c3 - c1 * s2 * s3, c1 * s2 * c3 - s1 * c2 * s3, c1 * c2 * s3 + s1 * s2 * c3,
                c1 * c2 * c3 + s1 * s2 * s3);
            break;
        case Euler::YXZ:
            set(s1 * c2 * c3 + c1 * s2 * s3, c1 * s2 * c3 - s1 * c2 * s3, c1 * c2 * s3 - s1 * s2 * c3,
                c1 * c2 * c3 + s1 * s2 * s3);
            break;
        case Euler::ZYX:
            set(s1 * c2 * c3 - c1 * s2 * s3, c1 * s2 * c3 + s1 * c2 * s3, c1 * c2 * s3 - s1 * s2 * c3,
                c1 * c2 * c3 + s1 * s2 * s3);
            break;
        default:
            // An unknown order leaves the quaternion unchanged.
            break;
    }
}

// Elements are stored by columns, so e[4] is row 1, column 2. Sums and differences of mirrored
// elements give the other components once one is known from the diagonal.
void Quaternion::setWithMat4(const Mat4& m) {
    const float* e = m.m;
    float m11 = e[0], m12 = e[4], m13 = e[8];
    float m21 = e[1], m22 = e[5], m23 = e[9];
    float m31 = e[2], m32 = e[6], m33 = e[10];
    float trace = m11 + m22 + m33;
    // The branch taken always has the largest diagonal term, so every
    // square root below sees a value of at least 1 for finite input.
    if (trace > 0) {
        // For a unit quaternion trace + 1 equals 4 * w * w, so s is 1 / (4w). The identity has
        // trace 3, giving s = 0.25 and w = 1.
        float s = 0.5f / std::sqrt(trace + 1.0f);
        w = 0.25f / s;
        x = (m32 - m23) * s;
        y = (m13 - m31) * s;
        z = (m21 - m12) * s;
    } else if (m11 > m22 && m11 > m33) {
        // Here s is 4x. A half turn about x has the diagonal (1, -1, -1), so s = 4, x = 1 and w =
        // 0, a case where dividing by w would fail.
        float s = 2.0f * std::sqrt(1.0f + m11 - m22 - m33);
        w = (m32 - m23) / s;
        x = 0.25f * s;
        y = (m12 + m21) / s;
        z = (m13 + m31) / s;
    } else if (m22 > m33) {
        float s = 2.0f * std::sqrt(1.0f + m22 - m11 - m33);
        w = (m13 - m31) / s;
        x = (m12 + m21) / s;
        y = 0.25f * s;
        z = (m23 + m32) / s;
    } else {
        float s = 2.0f * std::sqrt(1.0f + m33 - m11 - m22);
        w = (m21 - m12) / s;
        x = (m13 + m31) / s;
        y = (m23 + m32) / s;
        z = 0.25f * s;
    }
}

float Quaternion::getRotationAngle() const {
    // Rounding may leave |w| just above 1 for a unit quaternion.
    float cw = w > 1.0f ? 1.0f : (w < -1.0f ? -1.0f : w);
    return 2.0f * std::acos(cw) * kRadToDeg;
}

// 1 - w * w is the squared sine of half the angle. Near no rotation, or when rounding pushes w
// past 1, it is too small or negative to divide by its root, and z is returned as an arbitrary
// unit axis.
Vec3 Quaternion::getRotationAxis() const {
    float r = 1.0f - w * w;
    if (r < 1e-6f) {
        return Vec3(0, 0, 1);
    }
    float s = std::sqrt(r);
    return Vec3(x / s, y / s, z / s);
}

float Quaternion::length() const {
    return std::sqrt(lengthSq());
}

void Quaternion::normalize() {
    float l = length();
    if (l == 0) {
        set(0, 0, 0, 1);
        return;
    }
    float k = 1.0f / l;
    set(x * k, y * k, z * k, w * k);
}

void Quaternion::setWithDirection(const Vec3& from, const Vec3& to) {
    // The cross product with 1 + cosine as w points along the half-angle quaternion, so
    // normalising is enough and no trigonometry is needed. From x to y gives (0, 0, 1, 1), then
    // (0, 0, 0.707, 0.707), 90 degrees about z.
    float r = from.dot(to) + 1.0f;
    Vec3 axis;
    if (r < 1e-6f) {
        r = 0;
        // Opposite directions have a zero cross product, so an axis perpendicular to from is built
        // from its larger components; with w = 0 this is a half turn.
        if (std::fabs(from.x) > std::fabs(from.z)) {
            axis.set(-from.y, from.x, 0);
        } else {
            axis.set(0, -from.z, from.y);
        }
    } else {
        axis = from.cross(to);
    }
    set(axis.x, axis.y, axis.z, r);
    normalize();
}

void Quaternion::multiplyQuaternions(const Quaternion& a, const Quaternion& b) {
    // Both operands are read before set writes, because multiply and premultiply pass this object
    // as one of them.
    float ax = a.x, ay = a.y, az = a.z, aw = a.w;
    float bx = b.x, by = b.y, bz = b.z, bw = b.w;
    set(ax * bw + aw * bx + ay * bz - az * by, ay * bw + aw * by + az * bx - ax * bz,
        az * bw + aw * bz + ax * by - ay * bx, aw * bw - ax * bx - ay * by - az * bz);
}

// Two cross products replace the full q * v * conjugate(q); this holds only for a unit q.
Vec3 Quaternion::quaternionMulVec3(const Quaternion& q, const Vec3& v) {
    Vec3 u(q.x, q.y, q.z);
    Vec3 t = u.cross(v);
    Vec3 s = u.cross(t);
    return v + (t * q.w + s) * 2.0f;
}

void Quaternion::slerp(const Quaternion& q, float t) {
    if (t == 1.0f) {
        *this = q;
        return;
    }
    if (t == 0.0f) {
        return;
    }
    const Quaternion qa(*this);
    float c = qa.dot(q);
    // q and -q are the same rotation, so a negative dot product means the negated target is
    // nearer.
    if (c < 0) {
        set(-q.x, -q.y, -q.z, -q.w);
        c = -c;
    } else {
        *this = q;
    }
    if (c >= 1.0f) {
        *this = qa;
        return;
    }
    float s = std::sqrt(1.0f - c * c);
    if (std::fabs(static_cast<double>(s)) < 0.001) {
        set(0.5f * (qa.x + x), 0.5f * (qa.y + y), 0.5f * (qa.z + z), 0.5f * (qa.w + w));
        return;
    }
    // h is the angle between the two quaternions, half the rotation between them. Halfway from the
    // identity to 90 degrees about z, both weights are 0.541, giving z = 0.383 and w = 0.924,
    // which is 45 degrees.
    float h = std::atan2(s, c);
    float ra = std::sin((1.0f - t) * h) / s;
    float rb = std::sin(t * h) / s;
    set(qa.x * ra + x * rb, qa.y * ra + y * rb, qa.z * ra + z * rb, qa.w * ra + w * rb);
}

Quaternion Quaternion::lerp(const Quaternion& a, const Quaternion& b, float t) {
    if (a == b) {
        return a;
    }
    Quaternion r(a);
    r.slerp(b, t);
    return r;
}

}  // namespace Core
}  // namespace Orvanta
