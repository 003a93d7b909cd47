/*
 * Implements a 2D affine transform held as six single-precision fields. The set functions
 * overwrite the whole transform, while translate, scale, skewX, skewY and rotate build a temporary
 * step with the matching set function and compose it through premultiply, so the step added last
 * acts on a point first. Composition ends in product, where the argument order decides which
 * transform acts first. The transform overloads end in the one that changes two floats in place.
 */
#include "Base/Affine.h"

#include <cmath>

namespace Orvanta {
namespace Core {

namespace {

// The single-precision tolerance widened to double.
constexpr double kSingularLimit = static_cast<double>(Affine::kTolerance);

// p * q for the row-stored 2x3 matrices p and q (q acts first).
Affine product(const Affine& p, const Affine& q) {
    // The last two arguments send q's translation through p before adding p's own. With p a scale
    // by 2 and q a move by (3, 0), tx is 2 * 3 = 6; with the two swapped it is 3.
    return Affine(p.a * q.a + p.c * q.b, p.b * q.a + p.d * q.b, p.a * q.c + p.c * q.d, p.b * q.c + p.d * q.d,
                  p.a * q.tx + p.c * q.ty + p.tx, p.b * q.tx + p.d * q.ty + p.ty);
}

}  // namespace

Affine::Affine(bool identity)
    : a(identity ? 1.0f : 0.0f), c(0), tx(0), b(0), d(identity ? 1.0f : 0.0f), ty(0) {}

// The tolerance is absolute and applies to each field alone, so equality is not transitive, and a
// NaN field makes a transform unequal even to itself.
bool Affine::operator==(const Affine& o) const {
    return std::fabs(a - o.a) <= kTolerance && std::fabs(b - o.b) <= kTolerance &&
           std::fabs(c - o.c) <= kTolerance && std::fabs(d - o.d) <= kTolerance &&
           std::fabs(tx - o.tx) <= kTolerance && std::fabs(ty - o.ty) <= kTolerance;
}

void Affine::set(float av, float bv, float cv, float dv, float txv, float tyv) {
    a = av;
    b = bv;
    c = cv;
    d = dv;
    tx = txv;
    ty = tyv;
}

void Affine::setTranslate(float x, float y) {
    set(1, 0, 0, 1, x, y);
}

void Affine::setScale(float kx, float ky) {
    set(kx, 0, 0, ky, 0, 0);
}

void Affine::setSkewX(float deg) {
    set(1, 0, std::tan(deg * kDegToRad), 1, 0, 0);
}

void Affine::setSkewY(float deg) {
    set(1, std::tan(deg * kDegToRad), 0, 1, 0, 0);
}

void Affine::setRotate(float deg) {
    float r = deg * kDegToRad;
    float cs = std::cos(r);
    float sn = std::sin(r);
    set(cs, sn, -sn, cs, 0, 0);
}

void Affine::multiply(const Affine& o) {
    *this = product(o, *this);
}

void Affine::premultiply(const Affine& o) {
    *this = product(*this, o);
}

void Affine::translate(float x, float y) {
    Affine t(true);
    t.setTranslate(x, y);
    premultiply(t);
}

void Affine::scale(float kx, float ky) {
    Affine t(true);
    t.setScale(kx, ky);
    premultiply(t);
}

void Affine::skewX(float deg) {
    Affine t(true);
    t.setSkewX(deg);
    premultiply(t);
}

void Affine::skewY(float deg) {
    Affine t(true);
    t.setSkewY(deg);
    premultiply(t);
}

void Affine::rotate(float deg) {
    Affine t(true);
    t.setRotate(deg);
    premultiply(t);
}

void Affine::set(Vec2 anchor, Vec2 position, Vec2 scale, float deg) {
    float r = deg * kDegToRad;
    float c0 = std::cos(r);
    float s0 = std::sin(r);
    set(c0 * scale.x, s0 * scale.x, -s0 * scale.y, c0 * scale.y, position.x, position.y);
    // Must come after the set above, because translate puts its move before the stored scale and
    // rotation. With anchor (10, 0), position (50, 50), scale 2 and 0 degrees, tx becomes 2 * -10
    // + 50 = 30, so the anchor lands on x = 20 + 30 = 50.
    translate(-anchor.x, -anchor.y);
}

bool Affine::inverse(Affine& out) const {
    // Working from double copies keeps the products precise and lets out be this same object.
    double da = a, db = b, dc = c, dd = d, dtx = tx, dty = ty;
    double det = da * dd - dc * db;
    // The limit applies to the determinant, not to the scale: a uniform scale of 0.0005 gives
    // 2.5e-7 and counts as singular.
    if (det > -kSingularLimit && det < kSingularLimit) {
        return false;
    }
    double k = 1.0 / det;
    out.set(static_cast<float>(dd * k), static_cast<float>(-db * k), static_cast<float>(-dc * k),
            static_cast<float>(da * k), static_cast<float>((dc * dty - dd * dtx) * k),
            static_cast<float>((db * dtx - da * dty) * k));
    return true;
}

Affine Affine::getInverse() const {
    Affine out(true);
    inverse(out);
    return out;
}

float Affine::averageScale() const {
    // For setScale(2, 4) the rows have lengths 2 and 4, and the result is 3.
    float rows = std::sqrt(a * a + c * c) + std::sqrt(b * b + d * d);
    return std::round(rows * 0.5f * 10000.0f) / 10000.0f;
}

void Affine::transform(Vec2& p) const {
    transform(p.x, p.y);
}

Vec2 Affine::getTransform(const Vec2& p) const {
    Vec2 r(p);
    transform(r.x, r.y);
    return r;
}

void Affine::transform(float x, float y, float* outX, float* outY) const {
    transform(x, y);
    if (outX) {
        *outX = x;
    }
    if (outY) {
        *outY = y;
    }
}

void Affine::transform(float& x, float& y) const {
    // Both results are computed before either is stored, since ny still needs the old x.
    float nx = a * x + c * y + tx;
    float ny = b * x + d * y + ty;
    x = nx;
    y = ny;
}

}  // namespace Core
}  // namespace Orvanta
