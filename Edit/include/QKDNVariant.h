// The editing model's tagged value over one owned engine variant. Type
// codes are single bits: 0 null, 1 bool, 2 float, 4 double, 8 int,
// 16 unsigned int, 32 64-bit int, 64 unsigned 64-bit int, 128 string,
// 256/512/1024 vectors of two, three and four floats, 4096 colour,
// 8192 affine.
#pragma once

#include <cstdint>
#include <string>

#include "orvanta/OrvantaExport.h"
#include "QKDNAffine.h"
#include "QKDNColor.h"
#include "QKDNVec2.h"
#include "QKDNVec3.h"
#include "QKDNVec4.h"

namespace Orvanta {
namespace Core {
class Variant;
}  // namespace Core
}  // namespace Orvanta

namespace QKEdit {

class DN_EXPORT QKDNVariant {
public:
    QKDNVariant();
    QKDNVariant(bool v);
    QKDNVariant(float v);
    QKDNVariant(double v);
    QKDNVariant(int v);
    QKDNVariant(unsigned int v);
    QKDNVariant(long v);
    QKDNVariant(unsigned long v);
    // A null pointer gives an empty string.
    QKDNVariant(const char* v);
    QKDNVariant(const std::string& v);
    QKDNVariant(const QKDNVec2& v);
    QKDNVariant(const QKDNVec3& v);
    QKDNVariant(const QKDNVec4& v);
    QKDNVariant(const QKDNColor& v);
    QKDNVariant(const QKDNAffine& v);
    QKDNVariant(const QKDNVariant& other);
    QKDNVariant& operator=(const QKDNVariant& other);
    ~QKDNVariant();

    // The engine's equality: kinds and values; two null variants differ.
    bool operator==(const QKDNVariant& other) const;
    bool operator!=(const QKDNVariant& other) const;

    int type() const;
    bool isNull() const;
    bool isBool() const;
    bool isInt() const;
    bool isUInt() const;
    bool isInt64() const;
    bool isUInt64() const;
    bool isFloat() const;
    bool isDouble() const;
    bool isString() const;
    bool isVec2() const;
    bool isVec3() const;
    bool isVec4() const;
    bool isColor() const;
    bool isAffine() const;
    // Codes 1 to 64.
    bool isNumber() const;
    // Codes 8 to 64.
    bool isInteger() const;

    // Numeric getters convert between the numeric kinds; the others are
    // meaningful for their own kind.
    bool getBool() const;
    int getInt() const;
    unsigned int getUInt() const;
    int64_t getInt64() const;
    uint64_t getUInt64() const;
    float getFloat() const;
    double getDouble() const;
    std::string getString() const;
    QKDNVec2 getVec2() const;
    QKDNVec3 getVec3() const;
    QKDNVec4 getVec4() const;
    QKDNColor getColor() const;
    QKDNAffine getAffine() const;

    // Compact {"type":code,"value":...}; integers as signed 64-bit values,
    // float and double as doubles, vectors, colours and affines as arrays.
    // A number that is not finite is written as 0.0, with a warning.
    std::string toJsonString() const;
    // Replaces the value with the one the text describes. Integers read back
    // as 64-bit ints, float and double as float, arrays at float precision.
    // The variant is left unchanged for text that is not one JSON object,
    // a "type" that is not an integer, a missing "value", a value that fits
    // no rule, and an array with an element that is not a number.
    void setFromJsonString(const std::string& text);

private:
    Orvanta::Core::Variant* mVariant;
};

}  // namespace QKEdit
