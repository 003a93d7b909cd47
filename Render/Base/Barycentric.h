// Barycentric weights of a point with respect to a triangle (a, b, c),
// and interpolation of values given at the three vertices.
#pragma once

#include "Base/Color.h"
#include "Base/Vec2.h"
#include "Base/Vec3.h"
#include "Base/Vec4.h"

namespace Orvanta {
namespace Core {

class Barycentric {
public:
    float u;  // weight of a
    float v;  // weight of b
    float w;  // weight of c

    Barycentric(float uv, float vv, float wv) : u(uv), v(vv), w(wv) {}
    // Weights of p, or of its orthogonal projection onto the triangle's
    // plane. A degenerate triangle gives (1, 0, 0). A colour counts as the
    // 4-vector (r, g, b, a).
    Barycentric(const Vec2& a, const Vec2& b, const Vec2& c, const Vec2& p);
    Barycentric(const Vec3& a, const Vec3& b, const Vec3& c, const Vec3& p);
    Barycentric(const Vec4& a, const Vec4& b, const Vec4& c, const Vec4& p);
    Barycentric(const Color& a, const Color& b, const Color& c, const Color& p);

    // Edges included.
    bool isInside() const { return u >= 0 && u <= 1 && v >= 0 && v <= 1 && w >= 0; }

    // a*u + b*v + c*w; colours on all four channels.
    Vec2 interpolate(const Vec2& a, const Vec2& b, const Vec2& c) const;
    Vec3 interpolate(const Vec3& a, const Vec3& b, const Vec3& c) const;
    Vec4 interpolate(const Vec4& a, const Vec4& b, const Vec4& c) const;
    Color interpolate(const Color& a, const Color& b, const Color& c) const;

private:
    void compute(const Vec4& a, const Vec4& b, const Vec4& c, const Vec4& p);
};

}  // namespace Core
}  // namespace Orvanta
