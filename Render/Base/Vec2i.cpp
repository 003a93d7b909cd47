/*
 * Integer helpers behind the Vec2i operators, which send sums through unsigned arithmetic, check
 * the range of floats before the cast and treat the divisors 0 and -1 apart, because the plain int
 * operations are undefined in those cases.
 */
#include "Base/Vec2i.h"

#include <climits>
#include <cstdint>

namespace Orvanta {
namespace Core {

int Vec2i::wrapAdd(int a, int b) {
    return static_cast<int>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

int Vec2i::wrapSub(int a, int b) {
    return static_cast<int>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}

int Vec2i::wrapMul(int a, int b) {
    return static_cast<int>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b));
}

int Vec2i::truncate(float v) {
    if (std::isnan(v)) {
        return 0;
    }
    // 2147483648 is exactly representable; INT_MIN is too.
    if (v >= 2147483648.0f) {
        return INT_MAX;
    }
    if (v <= -2147483648.0f) {
        return INT_MIN;
    }
    return static_cast<int>(v);
}

int Vec2i::quotient(int a, int b) {
    if (b == 0) {
        return 0;
    }
    // INT_MIN / -1 does not fit in an int; the wrapping negation returns INT_MIN instead.
    if (b == -1) {
        return wrapSub(0, a);
    }
    return a / b;
}

int Vec2i::remainder(int a, int b) {
    // Any a % -1 is 0, but computing it for INT_MIN is undefined because the matching quotient
    // overflows.
    if (b == 0 || b == -1) {
        return 0;
    }
    return a % b;
}

}  // namespace Core
}  // namespace Orvanta
