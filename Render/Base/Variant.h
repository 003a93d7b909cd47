// Tagged value: nothing, or one value of one of fourteen types.
#pragma once

#include <cstdint>
#include <string>

#include "Base/Affine.h"
#include "Base/Color.h"
#include "Base/Quaternion.h"
#include "Base/Vec2.h"
#include "Base/Vec3.h"
#include "Base/Vec4.h"

namespace Orvanta {
namespace Core {

class Variant {
public:
    // Type codes, one bit each.
    enum Type : uint32_t {
        kNull = 0,
        kBool = 1,
        kFloat = 2,
        kDouble = 4,
        kInt = 8,
        kUInt = 16,
        kInt64 = 32,
        kUInt64 = 64,
        kString = 128,
        kVec2 = 256,
        kVec3 = 512,
        kVec4 = 1024,
        kQuaternion = 2048,
        kColor = 4096,
        kAffine = 8192,
    };

    Variant();
    Variant(bool v);
    Variant(float v);
    Variant(double v);
    Variant(int v);
    Variant(unsigned int v);
    Variant(long v);
    Variant(unsigned long v);
    // A null pointer gives an empty string.
    Variant(const char* v);
    Variant(const std::string& v);
    Variant(const Vec2& v);
    Variant(const Vec3& v);
    Variant(const Vec4& v);
    Variant(const Quaternion& v);
    Variant(const Color& v);
    Variant(const Affine& v);
    Variant(const Variant& o) = default;
    Variant& operator=(const Variant& o) = default;

    // Different codes are unequal, and so are two null variants.
    bool operator==(const Variant& o) const;
    bool operator!=(const Variant& o) const { return !(*this == o); }

    uint32_t type() const { return mType; }
    bool isNull() const { return mType == kNull; }
    bool isBool() const { return mType == kBool; }
    bool isFloat() const { return mType == kFloat; }
    bool isDouble() const { return mType == kDouble; }
    bool isInt() const { return mType == kInt; }
    bool isUInt() const { return mType == kUInt; }
    bool isInt64() const { return mType == kInt64; }
    bool isUInt64() const { return mType == kUInt64; }
    bool isString() const { return mType == kString; }
    bool isVec2() const { return mType == kVec2; }
    bool isVec3() const { return mType == kVec3; }
    bool isVec4() const { return mType == kVec4; }
    bool isQuaternion() const { return mType == kQuaternion; }
    bool isColor() const { return mType == kColor; }
    bool isAffine() const { return mType == kAffine; }
    // Codes 1 to 64; bool counts as a number.
    bool isNumber() const;
    // Codes 8, 16, 32 and 64.
    bool isInteger() const;

    // Conversions from whichever number is held; floating-point values
    // truncate towards zero and saturate where they do not fit. Other
    // types read the first bytes of the value storage.
    bool getBool() const { return getInt() != 0; }
    int getInt() const;
    unsigned int getUInt() const;
    int64_t getInt64() const;
    uint64_t getUInt64() const;
    float getFloat() const;
    double getDouble() const;
    // Empty unless the variant holds text.
    std::string getString() const { return mString; }
    // Meaningful only when the type matches.
    Vec2 getVec2() const;
    Vec3 getVec3() const;
    Vec4 getVec4() const;
    Quaternion getQuaternion() const;
    Color getColor() const;
    Affine getAffine() const;

private:
    template <typename T>
    void store(const T& v);
    template <typename T>
    T load() const;

    alignas(8) unsigned char mValue[sizeof(Affine)];
    std::string mString;
    uint32_t mType;
};

}  // namespace Core
}  // namespace Orvanta
