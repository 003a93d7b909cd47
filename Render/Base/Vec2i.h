// Two-component 32-bit integer vector: texture and framebuffer sizes.
#pragma once

#include "Base/Vec2.h"

namespace Orvanta {
namespace Core {

// Plain value type whose arithmetic rests on the private static helpers. Forms such as += and add
// forward to the binary operators, so overflow and zero-divisor rules are kept in the helpers
// alone.
class Vec2i {
public:
    int x;
    int y;

    Vec2i() : x(0), y(0) {}
    Vec2i(int xv, int yv) : x(xv), y(yv) {}
    Vec2i(const Vec2i& o) = default;
    Vec2i& operator=(const Vec2i& o) = default;

    void set(int xv, int yv) {
        x = xv;
        y = yv;
    }
    void set(const Vec2i& o) { *this = o; }
    void setZero() { x = y = 0; }
    // i counts ints, not vectors, and a[i] and a[i + 1] must both exist. A null array leaves the
    // vector unchanged.
    void fromArray(int* a, int i) {
        if (a) {
            x = a[i];
            y = a[i + 1];
        }
    }

    bool isZero() const { return x == 0 && y == 0; }
    // Exact comparison, unlike the tolerance used by Vec2.
    bool equal(const Vec2i& o) const { return x == o.x && y == o.y; }
    bool operator==(const Vec2i& o) const { return equal(o); }
    bool operator!=(const Vec2i& o) const { return !equal(o); }

    // Sums, differences and products wrap around in 32 bits.
    Vec2i operator+(const Vec2i& o) const { return Vec2i(wrapAdd(x, o.x), wrapAdd(y, o.y)); }
    Vec2i operator+(int v) const { return Vec2i(wrapAdd(x, v), wrapAdd(y, v)); }
    void operator+=(const Vec2i& o) { *this = *this + o; }
    void operator+=(int v) { *this = *this + v; }
    void add(const Vec2i& o) { *this += o; }
    void add(int v) { *this += v; }

    Vec2i operator-(const Vec2i& o) const { return Vec2i(wrapSub(x, o.x), wrapSub(y, o.y)); }
    Vec2i operator-(int v) const { return Vec2i(wrapSub(x, v), wrapSub(y, v)); }
    void operator-=(const Vec2i& o) { *this = *this - o; }
    void operator-=(int v) { *this = *this - v; }
    void sub(const Vec2i& o) { *this -= o; }
    void sub(int v) { *this -= v; }

    Vec2i operator*(const Vec2i& o) const { return Vec2i(wrapMul(x, o.x), wrapMul(y, o.y)); }
    void operator*=(const Vec2i& o) { *this = *this * o; }
    void mult(const Vec2i& o) { *this *= o; }
    // Stays in integers, whereas v * 3 picks the float operator. For x = 16777217, mult(1) keeps
    // the value but * 1.0f gives 16777216, as a float holds 24 significant bits.
    void mult(int v) { *this = Vec2i(wrapMul(x, v), wrapMul(y, v)); }
    // Scaled in single precision and truncated towards zero.
    Vec2i operator*(float v) const { return Vec2i(truncate(x * v), truncate(y * v)); }
    void operator*=(float v) { *this = *this * v; }

    // Integer division truncating towards zero and its remainder.
    Vec2i operator/(const Vec2i& o) const { return Vec2i(quotient(x, o.x), quotient(y, o.y)); }
    Vec2i operator/(int v) const { return Vec2i(quotient(x, v), quotient(y, v)); }
    void operator/=(const Vec2i& o) { *this = *this / o; }
    void operator/=(int v) { *this = *this / v; }
    void divide(const Vec2i& o) { *this /= o; }
    void divide(int v) { *this /= v; }
    // The remainder takes the sign of the dividend, so -7 % 3 is -1.
    Vec2i operator%(const Vec2i& o) const { return Vec2i(remainder(x, o.x), remainder(y, o.y)); }
    Vec2i modulo(const Vec2i& o) const { return *this % o; }

    // Cannot wrap while both components stay within -32767..32767, since 2 * 32767 * 32767 =
    // 2147352578 is below INT_MAX.
    int lengthSquare() const { return wrapAdd(wrapMul(x, x), wrapMul(y, y)); }
    // Built on the 32-bit sum, so the range given for lengthSquare applies here and to distance.
    float length() const { return std::sqrt(static_cast<float>(lengthSquare())); }
    float distance(const Vec2i& o) const { return (*this - o).length(); }
    // Exact for components up to 16777216 in magnitude; larger ones may be rounded.
    Vec2 toVec2() const { return Vec2(static_cast<float>(x), static_cast<float>(y)); }

private:
    static int wrapAdd(int a, int b);
    static int wrapSub(int a, int b);
    static int wrapMul(int a, int b);
    // Out-of-range values saturate, NaN gives 0.
    static int truncate(float v);
    // A zero divisor gives 0.
    static int quotient(int a, int b);
    // Divisors 0 and -1 both give 0.
    static int remainder(int a, int b);
};

}  // namespace Core
}  // namespace Orvanta
