/*
 * Implements the longer Vec3 operations: rescaling, component limits, angle differences, an
 * orthogonal vector and transforms by Mat4 and Quaternion. Matrices are read column by column, so
 * e[12] to e[14] hold the translation and e[3], e[7], e[11] and e[15] the bottom row that yields
 * w. The transforms work in place and compute all new components before storing them, because each
 * depends on the old ones.
 */
#include "Base/Vec3.h"

#include "Base/Mat4.h"
#include "Base/Quaternion.h"

namespace Orvanta {
namespace Core {

// Takes the shorter way round: 350 and 10 with period 360 differ by 340, which becomes -20. Only
// one period is removed, so 720 against 0 still gives 360.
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
        // As in Vec2, a zero vector is laid along x, so normalize() gives (1, 0, 0).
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
    // Both vectors need a nonzero length, as the cosine divides by their product.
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
    // Picks an axis other than that of the largest component, so the cross product does not
    // vanish: v = (0, 0, 5) gives k = 2, aux = 1 and the result (-1, 0, 0).
    int aux = k == 0 ? 2 : k - 1;
    setZero();
    set(aux, 1.0f);
    Vec3 c = v.cross(*this);
    if (c.isZero() && aux == 0 && !v.isZero()) {
        // v lies along x: the fallback (1, 0, 0) would be parallel to it.
        c = v.cross(Vec3(0, 1, 0));
    }
    *this = c;
    // For a zero v the cross product is zero too, and this yields (1, 0, 0).
    normalize();
}

Vec3 Vec3::rotationalDifference(const Vec3& o) const {
    return Vec3(cyclicDifference(x, o.x, kRotationPeriod), cyclicDifference(y, o.y, kRotationPeriod),
                cyclicDifference(z, o.z, kRotationPeriod));
}

void Vec3::applyMatrix4(const Mat4& m) {
    const float* e = m.m;
    float nx = e[0] * x + e[4] * y + e[8] * z + e[12];
    float ny = e[1] * x + e[5] * y + e[9] * z + e[13];
    float nz = e[2] * x + e[6] * y + e[10] * z + e[14];
    set(nx, ny, nz);
}

void Vec3::applyProjection(const Mat4& m) {
    const float* e = m.m;
    // w needs the original x, y and z, so it is computed before applyMatrix4 overwrites them.
    float w = e[3] * x + e[7] * y + e[11] * z + e[15];
    applyMatrix4(m);
    *this /= w;
}

void Vec3::transformDirection(const Mat4& m) {
    const float* e = m.m;
    // The translation is left out because a direction has no position; normalize() then removes
    // any scale.
    float nx = e[0] * x + e[4] * y + e[8] * z;
    float ny = e[1] * x + e[5] * y + e[9] * z;
    float nz = e[2] * x + e[6] * y + e[10] * z;
    set(nx, ny, nz);
    normalize();
}

void Vec3::setFromMatrixColumn(const Mat4& m, int c) {
    // A column outside 0..3 leaves the vector unchanged.
    if (c < 0 || c > 3) {
        return;
    }
    // Column c starts at element 4 * c; its fourth element is not read.
    fromArray(m.m, 4 * c);
}

void Vec3::setFromMatrixPosition(const Mat4& m) {
    fromArray(m.m, 12);
}

void Vec3::applyQuaternion(const Quaternion& q) {
    // First half of the product, q * (v, 0); the set call multiplies it by the conjugate of q.
    // That equals the inverse only for a unit q; otherwise the result is scaled by the squared
    // length of q.
    float ix = q.w * x + q.y * z - q.z * y;
    float iy = q.w * y + q.z * x - q.x * z;
    float iz = q.w * z + q.x * y - q.y * x;
    float iw = -q.x * x - q.y * y - q.z * z;
    set(ix * q.w - iw * q.x - iy * q.z + iz * q.y, iy * q.w - iw * q.y - iz * q.x + ix * q.z,
        iz * q.w - iw * q.z - ix * q.y + iy * q.x);
}

}  // namespace Core
}  // namespace Orvanta
