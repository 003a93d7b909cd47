// 2D affine transform: x' = a*x + c*y + tx, y' = b*x + d*y + ty.
// Stored row by row (a, c, tx, b, d, ty); angles are in degrees.
#pragma once

#include "Base/Vec2.h"

namespace Orvanta {
namespace Core {

class Affine {
public:
    static constexpr float kDegToRad = 0.017453292f;
    static constexpr float kTolerance = 1e-6f;

    float a;
    float c;
    float tx;
    float b;
    float d;
    float ty;

    // The identity when the flag is set, all zero otherwise.
    explicit Affine(bool identity);
    Affine(float av, float bv, float cv, float dv, float txv, float tyv)
        : a(av), c(cv), tx(txv), b(bv), d(dv), ty(tyv) {}
    Affine(const Affine& o) = default;
    Affine& operator=(const Affine& o) = default;

    bool operator==(const Affine& o) const;
    bool operator!=(const Affine& o) const { return !(*this == o); }

    void set(float av, float bv, float cv, float dv, float txv, float tyv);
    void setTranslate(float x, float y);
    void setScale(float kx, float ky);
    void setSkewX(float deg);
    void setSkewY(float deg);
    void setRotate(float deg);

    // this = o * this: this transform first, then o.
    void multiply(const Affine& o);
    // this = this * o: o first, then this transform.
    void premultiply(const Affine& o);

    // Each adds a step that acts before this transform.
    void translate(float x, float y);
    void scale(float kx, float ky);
    void skewX(float deg);
    void skewY(float deg);
    void rotate(float deg);

    // Layer transform: p maps to position + R(deg) * S(scale) * (p - anchor).
    void set(Vec2 anchor, Vec2 position, Vec2 scale, float deg);

    // False, with out untouched, when |determinant| < 1e-6.
    bool inverse(Affine& out) const;
    // The inverse, or the identity for a singular transform.
    Affine getInverse() const;
    // Mean length of the two rows of the linear part, to four decimals.
    float averageScale() const;

    void transform(Vec2& p) const;
    Vec2 getTransform(const Vec2& p) const;
    void transform(float x, float y, float* outX, float* outY) const;
    void transform(float& x, float& y) const;
};

}  // namespace Core
}  // namespace Orvanta
