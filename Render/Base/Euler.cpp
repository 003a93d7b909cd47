/*
 * Recovers three angles from a rotation matrix for six rotation orders. A quaternion is first
 * turned into a matrix, so the extraction and its handling of gimbal lock exist once, in
 * setWithMat4(). There the middle letter of the order comes from one entry through asin and lies
 * within -pi/2..pi/2, while the outer two come from atan2 of entry pairs.
 */
#include "Base/Euler.h"

#include <cmath>

#include "Base/Mat4.h"
#include "Base/Quaternion.h"

namespace Orvanta {
namespace Core {

namespace {

// Below this the middle angle is clear of gimbal lock.
constexpr float kGimbalLimit = 0.999999f;

// Rounding can push an entry of a rotation matrix to 1.0000001, for which asin would return NaN.
float clampedAsin(float v) {
    if (v < -1.0f) {
        v = -1.0f;
    } else if (v > 1.0f) {
        v = 1.0f;
    }
    return std::asin(v);
}

}  // namespace

void Euler::set(float xv, float yv, float zv, RotationOrder o) {
    x = xv;
    y = yv;
    z = zv;
    if (o != 0) {
        order = o;
    }
}

// Angles aren't wrapped: 0 and a full turn compare as different.
bool Euler::operator==(const Euler& o) const {
    return std::fabs(x - o.x) <= kTolerance && std::fabs(y - o.y) <= kTolerance &&
           std::fabs(z - o.z) <= kTolerance && order == o.order;
}

void Euler::setWithMat4(const Mat4& m, RotationOrder o) {
    // Must come before the switch, which reads the member.
    if (o != 0) {
        order = o;
    }
    // mRC: row R, column C (1-based) of the upper 3x3.
    const float* e = m.m;
    float m11 = e[0], m12 = e[4], m13 = e[8];
    float m21 = e[1], m22 = e[5], m23 = e[9];
    float m31 = e[2], m32 = e[6], m33 = e[10];

    switch (order) {
        case XYZ:
            y = clampedAsin(m13);
            // Near 90 degrees either way the cosine of the middle angle shrinks both atan2
            // arguments towards 0, leaving noise. Only a combined turn is then defined, so each
            // order sets its last letter to 0 and gives the first the rest: here x = 30, y = 90, z
            // = 20 degrees come back as x = 50, z = 0.
            if (std::fabs(m13) < kGimbalLimit) {
                x = std::atan2(-m23, m33);
                z = std::atan2(-m12, m11);
            } else {
                x = std::atan2(m32, m22);
                z = 0;
            }
            break;
        case YZX:
            z = clampedAsin(m21);
            if (std::fabs(m21) < kGimbalLimit) {
                x = std::atan2(-m23, m22);
                y = std::atan2(-m31, m11);
            } else {
                x = 0;
                y = std::atan2(m13, m33);
            }
            break;
        case ZXY:
            x = clampedAsin(m32);
            if (std::fabs(m32) < kGimbalLimit) {
                y = std::atan2(-m31, m33);
                z = std::atan2(-m12, m22);
            } else {
                y = 0;
                z = std::atan2(m21, m11);
            }
            break;
        case XZY:
            // This order and the two below hold the middle sine negated in the matrix, here m12 =
            // -sin(z), hence the sign.
            z = clampedAsin(-m12);
            if (std::fabs(m12) < kGimbalLimit) {
                x = std::atan2(m32, m22);
                y = std::atan2(m13, m11);
            } else {
                x = std::atan2(-m23, m33);
                y = 0;
            }
            break;
        case YXZ:
            x = clampedAsin(-m23);
            if (std::fabs(m23) < kGimbalLimit) {
                y = std::atan2(m13, m33);
                z = std::atan2(m21, m22);
            } else {
                y = std::atan2(-m31, m11);
                z = 0;
            }
            break;
        case ZYX:
            y = clampedAsin(-m31);
            if (std::fabs(m31) < kGimbalLimit) {
                x = std::atan2(m32, m33);
                z = std::atan2(m21, m11);
            } else {
                x = 0;
                z = std::atan2(-m12, m22);
            }
            break;
        default:
            // An unknown order leaves the angles as they are.
            break;
    }
}

void Euler::setWithQuaternion(const Quaternion& q, RotationOrder o) {
    Mat4 m(true);
    m.setWithQuaternion(q);
    setWithMat4(m, o);
}

}  // namespace Core
}  // namespace Orvanta
