// RGBA colour with float channels in 0..1 (not clamped). Any negative
// channel makes the colour nil: no colour set.
#pragma once

#include <string>

namespace Orvanta {
namespace Core {

class Color {
public:
    static constexpr float kTolerance = 1e-6f;

    // Opaque white.
    Color() : mR(1), mG(1), mB(1), mA(1) {}
    Color(float r, float g, float b, float a) : mR(r), mG(g), mB(b), mA(a) {}
    // 0xAARRGGBB.
    explicit Color(unsigned int argb);
    // "#RGB", "#ARGB", "#RRGGBB" or "#AARRGGBB"; anything else is white.
    explicit Color(const std::string& text);
    Color(const Color& o) = default;
    Color& operator=(const Color& o) = default;

    float r() const { return mR; }
    float g() const { return mG; }
    float b() const { return mB; }
    float a() const { return mA; }
    void set(float r, float g, float b, float a) {
        mR = r;
        mG = g;
        mB = b;
        mA = a;
    }
    void setNil() { mR = mG = mB = mA = -1; }
    bool isNil() const { return mR < 0 || mG < 0 || mB < 0 || mA < 0; }

    // Two nil colours are equal; otherwise channel by channel.
    bool equal(const Color& o) const;
    bool operator==(const Color& o) const { return equal(o); }
    bool operator!=(const Color& o) const { return !equal(o); }

    Color operator+(const Color& o) const { return Color(mR + o.mR, mG + o.mG, mB + o.mB, mA + o.mA); }
    Color operator-(const Color& o) const { return Color(mR - o.mR, mG - o.mG, mB - o.mB, mA - o.mA); }
    Color operator*(const Color& o) const { return Color(mR * o.mR, mG * o.mG, mB * o.mB, mA * o.mA); }
    Color operator*(const float& s) const { return Color(mR * s, mG * s, mB * s, mA * s); }

    // t is clamped to 0..1.
    static Color lerp(const Color& a, const Color& b, float t);

    // "#AARRGGBB" (alpha first) or "#RRGGBB", upper case.
    std::string toHexString(bool withAlpha) const;

private:
    float mR;
    float mG;
    float mB;
    float mA;
};

}  // namespace Core
}  // namespace Orvanta
