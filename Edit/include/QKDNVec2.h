// Public two-component float vector.
#pragma once

namespace QKEdit {

struct QKDNVec2 {
    float x;
    float y;

    QKDNVec2() : x(0), y(0) {}
    QKDNVec2(float xv, float yv) : x(xv), y(yv) {}
};

}  // namespace QKEdit
