// Euler angles in radians with the order in which their rotations combine.
#pragma once

#include <cstdint>

namespace Orvanta {
namespace Core {

class Mat4;
class Quaternion;

class Euler {
public:
    static constexpr float kTolerance = 1e-6f;

    // The rotation matrix of each order; the rightmost factor acts first on
    // a column vector. 0, where an order is passed to a setter, keeps the
    // current order.
    enum RotationOrder : int32_t {
        XYZ = 1,  // Rx * Ry * Rz
        YZX = 2,  // Ry * Rz * Rx
        ZXY = 3,  // Rz * Rx * Ry
        XZY = 4,  // Rx * Rz * Ry
        YXZ = 5,  // Ry * Rx * Rz
        ZYX = 6,  // Rz * Ry * Rx
    };

    float x;
    float y;
    float z;
    RotationOrder order;

    Euler() : x(0), y(0), z(0), order(XYZ) {}
    // The order is stored as passed.
    Euler(float xv, float yv, float zv, RotationOrder o) : x(xv), y(yv), z(zv), order(o) {}
    Euler(const Euler& o) = default;
    Euler& operator=(const Euler& o) = default;

    void set(float xv, float yv, float zv, RotationOrder o);
    bool operator==(const Euler& o) const;
    bool operator!=(const Euler& o) const { return !(*this == o); }

    // Angles of the rotation part of m, which must be a pure rotation.
    void setWithMat4(const Mat4& m, RotationOrder o);
    void setWithQuaternion(const Quaternion& q, RotationOrder o);
};

}  // namespace Core
}  // namespace Orvanta
