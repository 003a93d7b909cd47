#include "Base/Vec3.h"

namespace Orvanta {
namespace Core {

float cyclicDifference(float a, float b, float period) {
    float d = a - b;
    float half = period / 2;
    if (d > half) {
        return d - period;
    }
    if (d < -half) {
        return d + period;
    }
    return d;
}

int Vec3::largestAbsComponent() const {
    float ax = std::fabs(x);
    float ay = std::fabs(y);
    float az = std::fabs(z);
    if (ax > ay && ax > az) {
        return 0;
    }
    if (ay > az) {
        return 1;
    }
    return 2;
}

void Vec3::setLength(float len) {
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
    double dx = x, dy = y, dz = z;
    double f = len / std::sqrt(dx * dx + dy * dy + dz * dz);
    set(static_cast<float>(dx * f), static_cast<float>(dy * f), static_cast<float>(dz * f));
}

float Vec3::angleBetween(const Vec3& o) const {
    double c = dot(o) / (length() * o.length());
    // Rounding can push the cosine of (anti)parallel vectors just past 1.
    if (c > 1) {
        c = 1;
    } else if (c < -1) {
        c = -1;
    }
    return static_cast<float>(std::acos(c));
}

void Vec3::getMin(Vec3 o) {
    set(std::fmin(x, o.x), std::fmin(y, o.y), std::fmin(z, o.z));
}

void Vec3::getMax(Vec3 o) {
    set(std::fmax(x, o.x), std::fmax(y, o.y), std::fmax(z, o.z));
}

void Vec3::clamp(Vec3 lo, Vec3 hi) {
    x = lo.x > x ? lo.x : (hi.x < x ? hi.x : x);
    y = lo.y > y ? lo.y : (hi.y < y ? hi.y : y);
    z = lo.z > z ? lo.z : (hi.z < z ? hi.z : z);
}

void Vec3::ortho(const Vec3& v) {
    int k = largestAbsComponent();
    int aux = k == 0 ? 2 : k - 1;
    setZero();
    set(aux, 1.0f);
    Vec3 c = v.cross(*this);
    if (c.isZero() && aux == 0 && !v.isZero()) {
        // v lies along x: the fallback (1, 0, 0) would be parallel to it.
        c = v.cross(Vec3(0, 1, 0));
    }
    *this = c;
    normalize();
}

Vec3 Vec3::rotationalDifference(const Vec3& o) const {
    return Vec3(cyclicDifference(x, o.x, kRotationPeriod), cyclicDifference(y, o.y, kRotationPeriod),
                cyclicDifference(z, o.z, kRotationPeriod));
}

}  // namespace Core
}  // namespace Orvanta
