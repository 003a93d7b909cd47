/*
 * Converts colours between packed integers, hex text and float channels, and compares and blends
 * them. Text is parsed on top of the white set by the default constructor, so a form without alpha
 * stays opaque. Output goes through toByte(), which keeps the text at a fixed width.
 */
#include "Base/Color.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace Orvanta {
namespace Core {

namespace {

// Channel to 0..255, truncated; values outside 0..1 saturate so every
// channel prints as exactly two digits.
unsigned int toByte(float v) {
    float scaled = v * 255.0f;
    // Written as a negation so that NaN also lands here; casting it to an unsigned integer would
    // be undefined.
    if (!(scaled > 0)) {
        return 0;
    }
    if (scaled >= 255.0f) {
        return 255;
    }
    return static_cast<unsigned int>(scaled);
}

}  // namespace

Color::Color(unsigned int argb)
    : mR(static_cast<float>((argb >> 16) & 0xFF) / 255.0f),
      mG(static_cast<float>((argb >> 8) & 0xFF) / 255.0f),
      mB(static_cast<float>(argb & 0xFF) / 255.0f),
      mA(static_cast<float>((argb >> 24) & 0xFF) / 255.0f) {}

Color::Color(const std::string& text) : Color() {
    if (text.empty() || text[0] != '#') {
        return;
    }
    size_t n = text.size() - 1;
    if (n != 3 && n != 4 && n != 6 && n != 8) {
        return;
    }
    // strtoull never throws: text without leading hex digits reads
    // nothing and leaves the colour white. At most 8 characters follow
    // the sign here, so the value cannot overflow.
    const char* start = text.c_str() + 1;
    char* end = nullptr;
    unsigned long long v = std::strtoull(start, &end, 16);
    if (end == start) {
        return;
    }
    // Dividing by 15 equals doubling the digit: "#F80" reads as 0xF80, giving red 15/15, green
    // 8/15 (the same as 0x88 / 255) and blue 0.
    if (n == 3 || n == 4) {
        mR = static_cast<float>((v >> 8) & 0xF) / 15.0f;
        mG = static_cast<float>((v >> 4) & 0xF) / 15.0f;
        mB = static_cast<float>(v & 0xF) / 15.0f;
        if (n == 4) {
            mA = static_cast<float>((v >> 12) & 0xF) / 15.0f;
        }
    } else {
        mR = static_cast<float>((v >> 16) & 0xFF) / 255.0f;
        mG = static_cast<float>((v >> 8) & 0xFF) / 255.0f;
        mB = static_cast<float>(v & 0xFF) / 255.0f;
        if (n == 8) {
            mA = static_cast<float>((v >> 24) & 0xFF) / 255.0f;
        }
    }
}

bool Color::equal(const Color& o) const {
    if (isNil() && o.isNil()) {
        return true;
    }
    return std::fabs(mR - o.mR) <= kTolerance && std::fabs(mG - o.mG) <= kTolerance &&
           std::fabs(mB - o.mB) <= kTolerance && std::fabs(mA - o.mA) <= kTolerance;
}

// Nil ends are blended as plain numbers: channels -1 and 1 at t = 0.5 give 0, which is no longer
// nil.
Color Color::lerp(const Color& a, const Color& b, float t) {
    if (t < 0) {
        t = 0;
    } else if (t > 1) {
        t = 1;
    }
    return a * (1 - t) + b * t;
}

std::string Color::toHexString(bool withAlpha) const {
    // Nil can't be recovered from the text: "#00000000" parses back as transparent black.
    if (isNil()) {
        return withAlpha ? "#00000000" : "#000000";
    }
    char buf[16];
    if (withAlpha) {
        std::snprintf(buf, sizeof(buf), "#%02X%02X%02X%02X", toByte(mA), toByte(mR), toByte(mG), toByte(mB));
    } else {
        std::snprintf(buf, sizeof(buf), "#%02X%02X%02X", toByte(mR), toByte(mG), toByte(mB));
    }
    return buf;
}

}  // namespace Core
}  // namespace Orvanta
