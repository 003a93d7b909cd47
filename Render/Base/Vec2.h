// Two-component float vector: points, sizes, anchors and offsets in 2D.
// Arithmetic is single precision; angles are in degrees.
#pragma once

#include <cmath>

namespace Orvanta {
namespace Core {

class Vec2 {
public:
    static constexpr float kDegToRad = 0.017453292f;
    static constexpr float kRadToDeg = 57.29578f;
    static constexpr float kTolerance = 1e-6f;

    float x;
    float y;

    Vec2() : x(0), y(0) {}
    Vec2(float xv, float yv) : x(xv), y(yv) {}
    Vec2(const Vec2& o) = default;
    Vec2& operator=(const Vec2& o) = default;

    void set(float xv, float yv) {
        x = xv;
        y = yv;
    }
    void set(const Vec2& o) { *this = o; }
    void setZero() { x = y = 0; }
    void fromArray(float* a, int i) {
        if (a) {
            x = a[i];
            y = a[i + 1];
        }
    }

    float getX() const { return x; }
    void setX(float v) { x = v; }
    float getY() const { return y; }
    void setY(float v) { y = v; }

    bool isZero() const { return x == 0 && y == 0; }
    bool equal(const Vec2& o, float tol) const { return std::fabs(o.x - x) <= tol && std::fabs(o.y - y) <= tol; }
    bool operator==(const Vec2& o) const { return equal(o, kTolerance); }
    bool operator!=(const Vec2& o) const { return !equal(o, kTolerance); }
    static bool equalWithTolerance(float x1, float y1, float x2, float y2, float tol);
    static bool equalWithTolerance(Vec2 a, Vec2 b, float tol);
    bool isCollinear(const Vec2& o) const;
    bool isOrthogonal(const Vec2& o) const;
    static bool negligible(float v) { return v > -kTolerance && v < kTolerance; }
    bool negligible() const { return negligible(x) && negligible(y); }
    bool nonNegligible() const { return !negligible(); }

    Vec2 operator+(const Vec2& o) const { return Vec2(x + o.x, y + o.y); }
    Vec2 operator+(float v) const { return Vec2(x + v, y + v); }
    void operator+=(const Vec2& o) {
        x += o.x;
        y += o.y;
    }
    void operator+=(float v) {
        x += v;
        y += v;
    }
    void add(const Vec2& o) { *this += o; }
    void add(float v) { *this += v; }

    Vec2 operator-(const Vec2& o) const { return Vec2(x - o.x, y - o.y); }
    Vec2 operator-(float v) const { return Vec2(x - v, y - v); }
    void operator-=(const Vec2& o) {
        x -= o.x;
        y -= o.y;
    }
    void operator-=(float v) {
        x -= v;
        y -= v;
    }
    void sub(const Vec2& o) { *this -= o; }
    void sub(float v) { *this -= v; }

    // Component-wise product, not the scalar dot product.
    Vec2 operator*(const Vec2& o) const { return Vec2(x * o.x, y * o.y); }
    Vec2 dotProduction(const Vec2& o) const { return *this * o; }
    Vec2 operator*(float v) const { return Vec2(x * v, y * v); }
    void operator*=(const Vec2& o) {
        x *= o.x;
        y *= o.y;
    }
    void operator*=(float v) {
        x *= v;
        y *= v;
    }
    void mult(const Vec2& o) { *this *= o; }
    void mult(float v) { *this *= v; }

    Vec2 operator/(const Vec2& o) const { return Vec2(x / o.x, y / o.y); }
    Vec2 operator/(float v) const { return Vec2(x / v, y / v); }
    void operator/=(const Vec2& o) {
        x /= o.x;
        y /= o.y;
    }
    void operator/=(float v) {
        x /= v;
        y /= v;
    }
    void divide(const Vec2& o) { *this /= o; }
    void divide(float v) { *this /= v; }

    // Remainder with the sign of the dividend.
    Vec2 operator%(const Vec2& o) const { return Vec2(std::fmod(x, o.x), std::fmod(y, o.y)); }
    Vec2 modulo(const Vec2& o) const { return *this % o; }

    Vec2 negate() const { return Vec2(-x, -y); }
    float dot(const Vec2& o) const { return x * o.x + y * o.y; }
    float cross(const Vec2& o) const { return x * o.y - y * o.x; }
    // Cross product of (a, b) and (c, d).
    static float cross(float a, float b, float c, float d) { return a * d - c * b; }
    float lengthSquare() const { return x * x + y * y; }
    float length() const { return std::sqrt(lengthSquare()); }
    float distance(const Vec2& o) const { return (*this - o).length(); }
    static float distanceSquared(const Vec2& a, const Vec2& b) {
        float dx = a.x - b.x;
        float dy = a.y - b.y;
        return dx * dx + dy * dy;
    }
    void setLength(float len);
    void normalize() { setLength(1); }
    static float normalize(float* px, float* py);
    Vec2 project(const Vec2& o) const;
    static Vec2 lerp(Vec2 a, Vec2 b, float t) { return a * (1 - t) + b * t; }
    void getMin(const Vec2& o);
    void getMax(const Vec2& o);
    void clamp(const Vec2& lo, const Vec2& hi);

    Vec2 perpindicularLeft() const { return Vec2(-y, x); }
    Vec2 normal() const { return Vec2(-y, x); }
    Vec2 perpindicularRight() const { return Vec2(y, -x); }
    void prepen() { set(-y, x); }
    // IEEE division: infinite for x = 0, NaN for the zero vector.
    float slope() const { return y / x; }
    void followSigns(const Vec2& o);

    static bool isDuplicate(const Vec2& a, const Vec2& b);
    static float signedArea(const Vec2& a, const Vec2& b, const Vec2& c);
    static bool intersecting(const Vec2& a, const Vec2& b, const Vec2& c, const Vec2& d);

    float getAngle() const;
    void setAngle(float deg);
    float angleBetween(const Vec2& o) const;
    void rotate(float deg);
    Vec2 rotateRound(float deg, const Vec2& centre) const;
    void rotateAround(float deg, const Vec2& centre);
    int getQuadrant() const;
    static bool oppositeQuadrant(const Vec2& a, const Vec2& b);

    // When a and b coincide the line is the point a.
    float distanceToLine(const Vec2& a, const Vec2& b) const;
    float lineProjectionLength(const Vec2& a, const Vec2& b) const;
    static bool anchorOutwardD(const Vec2& v, const Vec2& a, const Vec2& b);
    static bool anchorOutward(Vec2& v, const Vec2& a, const Vec2& b, bool inward);
    static bool anchorInward(Vec2& v, const Vec2& a, const Vec2& b) { return anchorOutward(v, a, b, true); }
    static Vec2 centerToTopLefetPoint(const Vec2& p, const Vec2& size);
    static Vec2 topLeftToCenterPoint(const Vec2& p, const Vec2& size);

    // Segment a1-a2 against segment b1-b2. Returns 0 parallel, 1 crossing
    // inside both, 2 on one line (out is the midpoint of a1-a2), 3 crossing
    // inside b only, 4 inside a only, 5 inside neither. ta and tb receive
    // the parameters along a and b when a crossing point exists.
    static int intersect(const Vec2& a1, const Vec2& a2, const Vec2& b1, const Vec2& b2, Vec2& out,
                         double* ta = nullptr, double* tb = nullptr);

private:
    // Point on the line through a and b closest to this point.
    Vec2 lineProjection(const Vec2& a, const Vec2& b) const;
};

}  // namespace Core
}  // namespace Orvanta
