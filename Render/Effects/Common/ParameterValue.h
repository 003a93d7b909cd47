// One value of an indexed effect parameter: the bytes of a union of a Vec3,
// a Vec2, a float, a Color, a 32-bit integer and a text of 512 bytes (at
// most 511 bytes and a zero), zero-filled before it is set. The accessors
// read the same bytes the way the union would.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "Base/Color.h"
#include "Base/Vec2.h"
#include "Base/Vec3.h"

namespace Orvanta {
namespace Core {

// How each value of a parameter is written in JSON and stored.
enum DN_AEGP_StreamType : int32_t {
    DN_AEGP_StreamType_NO_DATA = 0,
    DN_AEGP_StreamType_ThreeD_SPATIAL = 1,
    DN_AEGP_StreamType_ThreeD = 2,
    DN_AEGP_StreamType_TwoD_SPATIAL = 3,
    DN_AEGP_StreamType_TwoD = 4,
    DN_AEGP_StreamType_OneD = 5,
    DN_AEGP_StreamType_COLOR = 6,
    DN_AEGP_StreamType_ARB = 7,
    DN_AEGP_StreamType_MARKER = 8,
    DN_AEGP_StreamType_LAYER_ID = 9,
    DN_AEGP_StreamType_MASK_ID = 10,
};

struct ParameterValue {
    static constexpr size_t kSize = 512;
    static constexpr size_t kTextLimit = kSize - 1;

    unsigned char bytes[kSize] = {};

    void clear() { std::memset(bytes, 0, kSize); }

    float floatAt(size_t index) const {
        float value = 0;
        std::memcpy(&value, bytes + index * sizeof(float), sizeof(float));
        return value;
    }
    void setFloats(const float* values, size_t count) {
        clear();
        std::memcpy(bytes, values, count * sizeof(float));
    }
    int32_t integer() const {
        int32_t value = 0;
        std::memcpy(&value, bytes, sizeof(value));
        return value;
    }
    void setInteger(int32_t value) {
        clear();
        std::memcpy(bytes, &value, sizeof(value));
    }
    // Up to the first zero byte.
    std::string text() const {
        return std::string(reinterpret_cast<const char*>(bytes), strnlen(reinterpret_cast<const char*>(bytes), kSize));
    }
    // At most 511 bytes, cut before a partial UTF-8 sequence; false when
    // the text was cut.
    bool setText(const std::string& text) {
        clear();
        size_t length = text.size();
        if (length > kTextLimit) {
            length = kTextLimit;
            while (length > 0 && (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80) {
                --length;
            }
        }
        std::memcpy(bytes, text.data(), length);
        return length == text.size();
    }

    float value() const { return floatAt(0); }
    Vec2 vec2() const { return Vec2(floatAt(0), floatAt(1)); }
    Vec3 vec3() const { return Vec3(floatAt(0), floatAt(1), floatAt(2)); }
    Color color() const { return Color(floatAt(0), floatAt(1), floatAt(2), floatAt(3)); }
};

}  // namespace Core
}  // namespace Orvanta
