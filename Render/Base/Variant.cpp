/*
 * Holds one value of a tagged set of types: strings in mString, the rest as raw bytes in mValue. A
 * constructor zeroes the bytes, stores the value and sets the tag. The numeric getters switch on
 * that tag to convert, while the vector, quaternion, color and affine getters reinterpret the
 * bytes without looking at it. A caller of those must therefore check the type first.
 */
#include "Base/Variant.h"

#include <cmath>
#include <cstring>
#include <type_traits>

namespace Orvanta {
namespace Core {

namespace {

static_assert(std::is_trivially_copyable<Vec2>::value && std::is_trivially_copyable<Vec3>::value &&
                  std::is_trivially_copyable<Vec4>::value && std::is_trivially_copyable<Quaternion>::value &&
                  std::is_trivially_copyable<Color>::value && std::is_trivially_copyable<Affine>::value,
              "variant values are copied as bytes");
static_assert(sizeof(Affine) >= sizeof(Vec4) && sizeof(Affine) >= sizeof(Quaternion) &&
                  sizeof(Affine) >= sizeof(Color) && sizeof(Affine) >= sizeof(uint64_t),
              "the affine is the largest value");

// Truncation towards zero that saturates instead of overflowing; NaN gives 0.
int64_t truncToInt64(double v) {
    if (std::isnan(v)) {
        return 0;
    }
    // The bound is 2^63, which a double holds exactly, while INT64_MAX would round up to it.
    // Converting a double outside the range is undefined, hence the tests before the cast.
    if (v >= 9223372036854775808.0) {
        return INT64_MAX;
    }
    if (v <= -9223372036854775808.0) {
        return INT64_MIN;
    }
    return static_cast<int64_t>(v);
}

int32_t truncToInt32(double v) {
    if (std::isnan(v)) {
        return 0;
    }
    // INT32_MAX is exact in a double, so 2147483647.5 ends here with the same result truncation
    // would give.
    if (v >= 2147483647.0) {
        return INT32_MAX;
    }
    if (v <= -2147483648.0) {
        return INT32_MIN;
    }
    return static_cast<int32_t>(v);
}

// Non-negative values saturate at the largest value; negative values wrap
// as the signed conversion does.
uint64_t truncToUInt64(double v) {
    if (std::isnan(v)) {
        return 0;
    }
    if (v >= 18446744073709551616.0) {
        return UINT64_MAX;
    }
    if (v >= 0) {
        return static_cast<uint64_t>(v);
    }
    // -1.0 becomes -1 and then 2^64 - 1; -0.5 truncates to 0. Values below -2^63 stop at INT64_MIN
    // first and give 2^63.
    return static_cast<uint64_t>(truncToInt64(v));
}

}  // namespace

template <typename T>
void Variant::store(const T& v) {
    static_assert(sizeof(T) <= sizeof(mValue), "value fits the storage");
    // Bytes beyond sizeof(T) keep the zeros from the constructor, so reading a wider type later
    // sees defined contents.
    std::memcpy(mValue, &v, sizeof(T));
}

template <typename T>
T Variant::load() const {
    static_assert(sizeof(T) <= sizeof(mValue), "value fits the storage");
    typename std::remove_cv<T>::type v;
    // Copying the bytes out avoids the alignment and aliasing trouble of casting mValue to a T
    // pointer. The tag is not checked here.
    std::memcpy(&v, mValue, sizeof(T));
    return v;
}

// Affine is created through its bool constructor instead of the default one used above, then fully
// overwritten. The specialization has to stand before getAffine, the first use that would
// otherwise instantiate the general template.
template <>
Affine Variant::load<Affine>() const {
    Affine v(false);
    std::memcpy(&v, mValue, sizeof(Affine));
    return v;
}

Variant::Variant() : mValue(), mType(kNull) {}
Variant::Variant(bool v) : mValue(), mType(kBool) {
    store(v);
}
Variant::Variant(float v) : mValue(), mType(kFloat) {
    store(v);
}
Variant::Variant(double v) : mValue(), mType(kDouble) {
    store(v);
}
Variant::Variant(int v) : mValue(), mType(kInt) {
    store(static_cast<int32_t>(v));
}
Variant::Variant(unsigned int v) : mValue(), mType(kUInt) {
    store(static_cast<uint32_t>(v));
}
Variant::Variant(long v) : mValue(), mType(kInt64) {
    // Widened to 64 bits because long has 32 on some platforms and the getters read eight bytes
    // for kInt64.
    store(static_cast<int64_t>(v));
}
Variant::Variant(unsigned long v) : mValue(), mType(kUInt64) {
    store(static_cast<uint64_t>(v));
}
// A null pointer gives an empty string of type kString, not a null variant. mValue stays zero for
// strings, so numeric getters return 0 without parsing the text.
Variant::Variant(const char* v) : mValue(), mString(v ? v : ""), mType(kString) {}
Variant::Variant(const std::string& v) : mValue(), mString(v), mType(kString) {}
Variant::Variant(const Vec2& v) : mValue(), mType(kVec2) {
    store(v);
}
Variant::Variant(const Vec3& v) : mValue(), mType(kVec3) {
    store(v);
}
Variant::Variant(const Vec4& v) : mValue(), mType(kVec4) {
    store(v);
}
Variant::Variant(const Quaternion& v) : mValue(), mType(kQuaternion) {
    store(v);
}
Variant::Variant(const Color& v) : mValue(), mType(kColor) {
    store(v);
}
Variant::Variant(const Affine& v) : mValue(), mType(kAffine) {
    store(v);
}

bool Variant::operator==(const Variant& o) const {
    // No conversion takes place between types: an int 1 and a long 1 are different.
    if (mType != o.mType) {
        return false;
    }
    switch (mType) {
        case kBool:
            return load<bool>() == o.load<bool>();
        case kFloat:
            // The tolerance is absolute. NaN is unequal even to itself, and so are infinities of
            // the same sign, because their difference is NaN.
            return std::fabs(load<float>() - o.load<float>()) <= 1e-6f;
        case kDouble:
            // From 8 upwards neighbouring doubles are more than 1e-15 apart, so there only
            // identical values match.
            return std::fabs(load<double>() - o.load<double>()) <= 1e-15;
        case kInt:
        case kUInt:
            // The tags already agree, so comparing bit patterns is exact for signed and unsigned
            // values alike.
            return load<uint32_t>() == o.load<uint32_t>();
        case kInt64:
        case kUInt64:
            return load<uint64_t>() == o.load<uint64_t>();
        case kString:
            return mString == o.mString;
        case kVec2:
            return getVec2() == o.getVec2();
        case kVec3:
            return getVec3() == o.getVec3();
        case kVec4:
            return getVec4() == o.getVec4();
        case kQuaternion:
            return getQuaternion() == o.getQuaternion();
        case kColor:
            return getColor() == o.getColor();
        case kAffine:
            return getAffine() == o.getAffine();
        default:
            // Null variants are never equal.
            return false;
    }
}

bool Variant::isNumber() const {
    switch (mType) {
        // A bool counts as a number here, though isInteger refuses it.
        case kBool:
        case kFloat:
        case kDouble:
        case kInt:
        case kUInt:
        case kInt64:
        case kUInt64:
            return true;
        default:
            return false;
    }
}

bool Variant::isInteger() const {
    return mType == kInt || mType == kUInt || mType == kInt64 || mType == kUInt64;
}

int Variant::getInt() const {
    switch (mType) {
        case kBool:
            return load<bool>() ? 1 : 0;
        case kFloat:
            // Floating values saturate, unlike the 64-bit integers below: 3e9 gives INT32_MAX.
            return truncToInt32(load<float>());
        case kDouble:
            return truncToInt32(load<double>());
        case kInt:
            return load<int32_t>();
        case kUInt:
            return static_cast<int32_t>(load<uint32_t>());
        case kInt64:
        case kUInt64:
            // Keeps the low 32 bits, so 4294967297 gives 1.
            return static_cast<int32_t>(static_cast<uint32_t>(load<uint64_t>()));
        default:
            // Null and strings read as 0; vectors, colors and the like give the raw bits of their
            // first four bytes.
            return load<int32_t>();
    }
}

unsigned int Variant::getUInt() const {
    switch (mType) {
        case kBool:
            return load<bool>() ? 1u : 0u;
        case kFloat:
            // Passing through int64_t lets negative and large values wrap to 32 bits: -1.0 gives
            // 4294967295 and 5e9 gives 705032704.
            return static_cast<uint32_t>(truncToInt64(load<float>()));
        case kDouble:
            return static_cast<uint32_t>(truncToInt64(load<double>()));
        case kInt:
        case kUInt:
            return load<uint32_t>();
        case kInt64:
        case kUInt64:
            return static_cast<uint32_t>(load<uint64_t>());
        default:
            return load<uint32_t>();
    }
}

int64_t Variant::getInt64() const {
    switch (mType) {
        case kBool:
            return load<bool>() ? 1 : 0;
        case kFloat:
            return truncToInt64(load<float>());
        case kDouble:
            return truncToInt64(load<double>());
        case kInt:
            // Sign-extended, so -1 stays -1; the unsigned case below is zero-extended and keeps
            // 4294967295 positive.
            return load<int32_t>();
        case kUInt:
            return load<uint32_t>();
        case kInt64:
            return load<int64_t>();
        case kUInt64:
            // Values above INT64_MAX come out negative.
            return static_cast<int64_t>(load<uint64_t>());
        default:
            return load<int64_t>();
    }
}

uint64_t Variant::getUInt64() const {
    switch (mType) {
        case kBool:
            return load<bool>() ? 1 : 0;
        case kFloat:
            return truncToUInt64(load<float>());
        case kDouble:
            return truncToUInt64(load<double>());
        case kInt:
            // The sign is extended before the change to unsigned: -1 gives 2^64 - 1, not
            // 4294967295.
            return static_cast<uint64_t>(static_cast<int64_t>(load<int32_t>()));
        case kUInt:
            return load<uint32_t>();
        case kInt64:
        case kUInt64:
            return load<uint64_t>();
        default:
            return load<uint64_t>();
    }
}

float Variant::getFloat() const {
    switch (mType) {
        case kBool:
            return load<bool>() ? 1.0f : 0.0f;
        case kFloat:
            return load<float>();
        case kDouble:
            return static_cast<float>(load<double>());
        case kInt:
            // A float has 24 significant bits, so larger integers may be rounded: 16777217 becomes
            // 16777216.
            return static_cast<float>(load<int32_t>());
        case kUInt:
            return static_cast<float>(load<uint32_t>());
        case kInt64:
            return static_cast<float>(load<int64_t>());
        case kUInt64:
            return static_cast<float>(load<uint64_t>());
        default:
            return load<float>();
    }
}

double Variant::getDouble() const {
    switch (mType) {
        case kBool:
            return load<bool>() ? 1.0 : 0.0;
        case kFloat:
            return load<float>();
        case kDouble:
            return load<double>();
        case kInt:
            return load<int32_t>();
        case kUInt:
            return load<uint32_t>();
        case kInt64:
            // Exact up to 2^53 in magnitude; beyond that the nearest double is returned.
            return static_cast<double>(load<int64_t>());
        case kUInt64:
            return static_cast<double>(load<uint64_t>());
        default:
            return load<double>();
    }
}

Vec2 Variant::getVec2() const {
    // Neither here nor in the getters below is a number converted: a null or string variant gives
    // all-zero bytes, and a smaller stored value gives its own bytes followed by zeros.
    return load<Vec2>();
}

Vec3 Variant::getVec3() const {
    return load<Vec3>();
}

Vec4 Variant::getVec4() const {
    return load<Vec4>();
}

Quaternion Variant::getQuaternion() const {
    return load<Quaternion>();
}

Color Variant::getColor() const {
    return load<Color>();
}

Affine Variant::getAffine() const {
    return load<Affine>();
}

}  // namespace Core
}  // namespace Orvanta
