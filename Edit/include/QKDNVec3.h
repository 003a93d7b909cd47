// Public three-component float vector.
#pragma once

namespace QKEdit {

struct QKDNVec3 {
    float x;
    float y;
    float z;

    QKDNVec3() : x(0), y(0), z(0) {}
    QKDNVec3(float xv, float yv, float zv) : x(xv), y(yv), z(zv) {}
};

}  // namespace QKEdit
