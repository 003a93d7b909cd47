#include "Base/Vec4.h"

namespace Orvanta {
namespace Core {

void Vec4::setLength(float len) {
    if (isZero()) {
        x = len;
        return;
    }
    float l = length();
    if (l > 0 && std::isfinite(l)) {
        *this *= len / l;
        return;
    }
    // The squared length under- or overflowed single precision: scale in
    // double so that tiny and huge vectors keep their direction.
    double dx = x, dy = y, dz = z, dw = w;
    double f = len / std::sqrt(dx * dx + dy * dy + dz * dz + dw * dw);
    set(static_cast<float>(dx * f), static_cast<float>(dy * f), static_cast<float>(dz * f),
        static_cast<float>(dw * f));
}

Vec4 Vec4::lerp(Vec4 a, Vec4 b, float t) {
    if (t == 0) {
        return a;
    }
    if (t == 1) {
        return b;
    }
    float c = a.dot(b) / (b.length() * a.length());
    if (c < 0) {
        return lerp(a, b.negate(), t);
    }
    float wa;
    float wb;
    if (1.0 - static_cast<double>(c) < static_cast<double>(0.01f)) {
        wa = 1 - t;
        wb = t;
    } else {
        float theta = std::acos(c);
        float s = 1 / std::sin(theta);
        wa = std::sin((1 - t) * theta) * s;
        wb = std::sin(t * theta) * s;
    }
    Vec4 r = a * wa + b * wb;
    r.normalize();
    return r;
}

}  // namespace Core
}  // namespace Orvanta
