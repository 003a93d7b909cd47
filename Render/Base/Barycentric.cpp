/*
 * Turns a point and a triangle into three weights, then blends vertex values with them. The
 * constructors that take a point widen it to four components where needed and hand it to compute,
 * so one solution serves 2D, 3D, 4D and colour input. The interpolate overloads only read the
 * stored weights.
 */
#include "Base/Barycentric.h"

namespace Orvanta {
namespace Core {

namespace {

Vec4 asVec4(const Vec2& p) {
    // The zero padding cancels in the differences that compute takes, so it has no effect on the
    // weights.
    return Vec4(p.x, p.y, 0, 0);
}

Vec4 asVec4(const Vec3& p) {
    return Vec4(p, 0);
}

Vec4 asVec4(const Color& p) {
    return Vec4(p.r(), p.g(), p.b(), p.a());
}

}  // namespace

Barycentric::Barycentric(const Vec2& a, const Vec2& b, const Vec2& c, const Vec2& p) : u(1), v(0), w(0) {
    compute(asVec4(a), asVec4(b), asVec4(c), asVec4(p));
}

Barycentric::Barycentric(const Vec3& a, const Vec3& b, const Vec3& c, const Vec3& p) : u(1), v(0), w(0) {
    compute(asVec4(a), asVec4(b), asVec4(c), asVec4(p));
}

Barycentric::Barycentric(const Vec4& a, const Vec4& b, const Vec4& c, const Vec4& p) : u(1), v(0), w(0) {
    compute(a, b, c, p);
}

Barycentric::Barycentric(const Color& a, const Color& b, const Color& c, const Color& p) : u(1), v(0), w(0) {
    compute(asVec4(a), asVec4(b), asVec4(c), asVec4(p));
}

void Barycentric::compute(const Vec4& a, const Vec4& b, const Vec4& c, const Vec4& p) {
    // Measuring from c leaves two unknowns: u * e1 + v * e2 has to match d as closely as possible,
    // and the dot products are the coefficients of that 2x2 system. With a = (1, 0), b = (0, 1), c
    // = (0, 0) and p = (0.25, 0.5), den is 1 and the weights are 0.25, 0.5 and 0.25.
    Vec4 e1 = a - c;
    Vec4 e2 = b - c;
    Vec4 d = p - c;
    float e11 = e1.dot(e1);
    float e22 = e2.dot(e2);
    float e12 = e1.dot(e2);
    float e1d = e1.dot(d);
    float e2d = e2.dot(d);
    float den = e22 * e11 - e12 * e12;
    if (den == 0) {
        // Degenerate triangle: all weight on the first vertex.
        u = 1;
        v = 0;
        w = 0;
        return;
    }
    u = (e22 * e1d - e12 * e2d) / den;
    v = (e11 * e2d - e12 * e1d) / den;
    w = 1 - u - v;
}

Vec2 Barycentric::interpolate(const Vec2& a, const Vec2& b, const Vec2& c) const {
    return a * u + b * v + c * w;
}

Vec3 Barycentric::interpolate(const Vec3& a, const Vec3& b, const Vec3& c) const {
    return a * u + b * v + c * w;
}

Vec4 Barycentric::interpolate(const Vec4& a, const Vec4& b, const Vec4& c) const {
    return a * u + b * v + c * w;
}

Color Barycentric::interpolate(const Color& a, const Color& b, const Color& c) const {
    return a * u + b * v + c * w;
}

}  // namespace Core
}  // namespace Orvanta
