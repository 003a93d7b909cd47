// Public four-component float vector.
#pragma once

namespace QKEdit {

struct QKDNVec4 {
    float x;
    float y;
    float z;
    float w;

    QKDNVec4() : x(0), y(0), z(0), w(0) {}
    QKDNVec4(float xv, float yv, float zv, float wv) : x(xv), y(yv), z(zv), w(wv) {}
};

}  // namespace QKEdit
