// One baked series of an animated text property: a start index (the frame
// of the first value), one value per frame from there on, and the current
// value the frames move. Whole frames pick a value; fractional frames pick
// or blend two neighbours, by the value's kind:
// - float blends in double and compares exactly before rounding, so a NaN
//   always differs and a blend that rounds to the current value still counts;
// - Vec2 blends in float with the two weights rounded separately and moves
//   only beyond the Vec2 tolerance;
// - Color blends all four channels like Vec2, then sets alpha 1;
// - anything else (types, texts) is only ever picked.
#pragma once

#include <rapidjson/document.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "Base/Color.h"
#include "Base/Vec2.h"

namespace Orvanta {
namespace Core {
namespace BakedSeries {

static_assert(std::numeric_limits<float>::is_iec559, "JSON numbers narrow to float by IEEE rules");

// A fractional frame truncated toward zero to a 32-bit frame; a frame whose
// truncation does not fit counts as the nearest end of the range, with no
// fraction. False for NaN.
inline bool truncateFrame(double x, int32_t& frame, double& fraction) {
    if (std::isnan(x)) {
        return false;
    }
    if (x >= 2147483648.0) {
        frame = std::numeric_limits<int32_t>::max();
        fraction = 0;
    } else if (x <= -2147483649.0) {
        frame = std::numeric_limits<int32_t>::min();
        fraction = 0;
    } else {
        frame = static_cast<int32_t>(x);
        fraction = x - frame;
    }
    return true;
}

// The value a whole frame shows: the first up to the start index, the last
// from the start index plus the count on.
inline size_t wholeFrameIndex(int32_t start, size_t count, int64_t frame) {
    const int64_t s = start;
    const int64_t n = static_cast<int64_t>(count);
    if (frame <= s) {
        return 0;
    }
    if (frame >= s + n) {
        return count - 1;
    }
    return static_cast<size_t>(frame - s);
}

// Replaces current when the value differs by the kind's own equality.
template <typename T>
bool take(const T& value, T& current) {
    if (current == value) {
        return false;
    }
    current = value;
    return true;
}

inline bool blend(float a, float b, double t, float& current) {
    const double v = static_cast<double>(a) * (1.0 - t) + static_cast<double>(b) * t;
    if (v == static_cast<double>(current)) {
        return false;
    }
    current = static_cast<float>(v);
    return true;
}

inline bool blend(const Vec2& a, const Vec2& b, double t, Vec2& current) {
    const float wb = static_cast<float>(t);
    const float wa = static_cast<float>(1.0 - t);
    return take(a * wa + b * wb, current);
}

inline bool blend(const Color& a, const Color& b, double t, Color& current) {
    const float wb = static_cast<float>(t);
    const float wa = static_cast<float>(1.0 - t);
    Color v = a * wa + b * wb;
    v.set(v.r(), v.g(), v.b(), 1.0f);
    return take(v, current);
}

// Moves current to a whole frame; true when it moved.
template <typename T>
bool pickFrame(int32_t start, const std::vector<T>& values, int64_t frame, T& current) {
    if (values.empty()) {
        return false;
    }
    return take(values[wholeFrameIndex(start, values.size(), frame)], current);
}

// Moves current to the whole frame below a fractional frame (kinds that are
// never blended).
template <typename T>
bool pickTruncatedFrame(int32_t start, const std::vector<T>& values, double x, T& current) {
    int32_t i;
    double t;
    if (!truncateFrame(x, i, t)) {
        return false;
    }
    return pickFrame(start, values, i, current);
}

// Moves current to a fractional frame, blending the two values around it;
// before the start and from the last value on the end values are taken.
template <typename T>
bool pickFloatFrame(int32_t start, const std::vector<T>& values, double x, T& current) {
    int32_t i;
    double t;
    if (values.empty() || !truncateFrame(x, i, t)) {
        return false;
    }
    const int64_t s = start;
    const int64_t n = static_cast<int64_t>(values.size());
    if (i < s) {
        return take(values.front(), current);
    }
    if (i >= s + n - 1) {
        return take(values.back(), current);
    }
    const size_t k = static_cast<size_t>(i - s);
    return blend(values[k], values[k + 1], t, current);
}

// A frame a property moves to: a whole frame, or a fractional one.
struct Frame {
    bool fractional;
    int64_t whole;
    double x;

    static Frame at(long frame) { return {false, frame, 0}; }
    static Frame atFloat(double frame) { return {true, 0, frame}; }
};

// Picks at a whole frame; picks or blends at a fractional one.
template <typename T>
bool move(int32_t start, const std::vector<T>& values, const Frame& f, T& current) {
    return f.fractional ? pickFloatFrame(start, values, f.x, current)
                        : pickFrame(start, values, f.whole, current);
}

// Picks at a whole frame and at the truncation of a fractional one.
template <typename T>
bool moveUnblended(int32_t start, const std::vector<T>& values, const Frame& f, T& current) {
    return f.fractional ? pickTruncatedFrame(start, values, f.x, current)
                        : pickFrame(start, values, f.whole, current);
}

inline bool nameIs(const rapidjson::Value& name, const char* text) {
    const size_t n = std::strlen(text);
    return name.GetStringLength() == n && std::memcmp(name.GetString(), text, n) == 0;
}

// Walks a series object {"index": first frame, "value": [...]} in member
// order: an "index" that is a 32-bit integer sets the start (a later one
// wins), and every "value" array is handed to readArray, so a second one
// appends. Anything else, and a value that is not an object, is ignored.
template <typename ReadArray>
void readSeriesObject(const rapidjson::Value& object, int32_t& start, ReadArray&& readArray) {
    if (!object.IsObject()) {
        return;
    }
    for (auto m = object.MemberBegin(); m != object.MemberEnd(); ++m) {
        if (nameIs(m->name, "index")) {
            if (m->value.IsInt()) {
                start = m->value.GetInt();
            }
        } else if (nameIs(m->name, "value")) {
            if (m->value.IsArray()) {
                readArray(m->value);
            }
        }
    }
}

// Elements that are numbers of any kind, read as double, narrowed to float
// and then passed through convert; other elements are skipped.
template <typename Convert>
void readNumbers(const rapidjson::Value& array, std::vector<float>& values, Convert&& convert) {
    for (const auto& e : array.GetArray()) {
        if (e.IsNumber()) {
            values.push_back(convert(static_cast<float>(e.GetDouble())));
        }
    }
}

inline void readNumbers(const rapidjson::Value& array, std::vector<float>& values) {
    readNumbers(array, values, [](float v) { return v; });
}

// Elements that are integers fitting 32 bits, as T; other elements (2.0 and
// 2.5 alike) are skipped.
template <typename T>
void readIntegers(const rapidjson::Value& array, std::vector<T>& values) {
    for (const auto& e : array.GetArray()) {
        if (e.IsInt()) {
            values.push_back(static_cast<T>(e.GetInt()));
        }
    }
}

// Elements [x, y]: one working vector, (0, 0) at the start of the array,
// takes each numeric entry in place, so a short element keeps the rest of
// the one before it; entries after the second are ignored. Elements that
// are not arrays, and entries that are not numbers, are skipped. Each number
// is narrowed to float and then divided by divisor in float.
inline void readVectors(const rapidjson::Value& array, std::vector<Vec2>& values, float divisor) {
    Vec2 v;
    for (const auto& e : array.GetArray()) {
        if (!e.IsArray()) {
            continue;
        }
        const rapidjson::SizeType n = e.Size();
        if (n > 0 && e[0].IsNumber()) {
            v.x = static_cast<float>(e[0].GetDouble()) / divisor;
        }
        if (n > 1 && e[1].IsNumber()) {
            v.y = static_cast<float>(e[1].GetDouble()) / divisor;
        }
        values.push_back(v);
    }
}

// Elements that are colour texts, as Color(std::string) reads them; other
// elements are skipped.
inline void readColors(const rapidjson::Value& array, std::vector<Color>& values) {
    for (const auto& e : array.GetArray()) {
        if (e.IsString()) {
            values.emplace_back(std::string(e.GetString(), e.GetStringLength()));
        }
    }
}

}  // namespace BakedSeries
}  // namespace Core
}  // namespace Orvanta
