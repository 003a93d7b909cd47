/*
 * Blends a base colour towards the current values of up to five series and shifts its hue,
 * saturation and brightness. parse() fills the series from JSON during construction and takes the
 * first entry of each as its current value. Both prepare calls turn a frame number into a position
 * for moveTo(), which updates the current values and raises the changed flag when one moved.
 * apply() then reads those values and lowers the flag, so the frame has to be prepared first, or
 * the colours of the earlier one are used.
 */
#include "Text/ColorAnimation.h"

#include <rapidjson/document.h>

#include <algorithm>
#include <cmath>

#include "Text/BakedSeries.h"

namespace Orvanta {
namespace Core {

namespace {

// Whole part of a value already limited to a small range; NaN gives 0.
int wholePart(float v) {
    // The cast drops the fraction, so 59.9 gives 59. Converting NaN to int is undefined behaviour,
    // hence the test before it.
    return std::isnan(v) ? 0 : static_cast<int>(v);
}

// c's red, green and blue shifted in HSB by offsets (degrees, percentage
// points) times amount, with saturation and brightness clamped to 0..100 and
// quantised to whole percent, the hue to whole degrees.
void shiftHsb(const Color& c, const Vec3& offsets, float amount, float& R, float& G, float& B) {
    const float mx = std::max(std::max(c.r(), c.g()), c.b());
    const float mn = std::min(std::min(c.r(), c.g()), c.b());
    float hue = 0;
    float sat = 0;
    float bri = 0;
    // Black keeps hue, saturation and brightness at 0, which also avoids dividing by a zero
    // maximum. A grey has delta 0 and keeps hue 0 for the same reason.
    if (mx != 0) {
        const float delta = mx - mn;
        sat = (delta / mx) * 100.0f;
        bri = mx * 100.0f;
        if (delta != 0) {
            float h;
            // The largest channel picks the third of the colour circle, the other two the place
            // within it. (1, 0.5, 0) gives h = 0.5 and a hue of 30 degrees; (1, 0, 0.5) gives
            // -0.5, that is -30, wrapped to 330.
            if (c.r() == mx) {
                h = (c.g() - c.b()) / delta;
            } else if (c.g() == mx) {
                h = (c.b() - c.r()) / delta + 2.0f;
            } else {
                h = (c.r() - c.g()) / delta + 4.0f;
            }
            hue = h * 60.0f;
            if (hue < 0) {
                hue += 360.0f;
            }
        }
    }

    float h2 = std::fmod(hue + amount * offsets.x, 360.0f);
    // fmod keeps the sign of its first argument: hue 30 with an offset of -90 at amount 1 gives
    // -60, which becomes 300.
    if (h2 < 0) {
        h2 += 360.0f;
    }
    float s2 = sat + amount * offsets.y;
    const float b2 = bri + amount * offsets.z;

    // NaN counts as below the range throughout.
    if (!(s2 >= 0)) {
        s2 = 0;
    } else if (s2 > 100) {
        s2 = 100;
    }
    // The complement of the saturation in whole percent: 59.9 counts as 59, so k is 41.
    const int k = 100 - wholePart(s2);
    float v255;
    if (!(b2 >= 0)) {
        v255 = 0;
    } else if (b2 > 100) {
        v255 = 255;
    } else {
        v255 = static_cast<float>(wholePart(b2)) * 2.55f;
    }
    const float v = v255 / 255.0f;

    const int hi = wholePart(h2);
    // q is the 60 degree sector of the hue and r the whole degrees into it.
    const int q = hi / 60;
    const int r = hi - 60 * q;
    // p is the level of the weakest channel, and t is how far the middle channel has moved between
    // p and v255. Hue 30 at full saturation and brightness gives p = 0, r = 30 and t = 127.5, so
    // case 0 yields (1, 0.5, 0).
    const float p = (k * v255) / 100.0f;
    const float t = (r * (v255 - p)) / 60.0f;
    switch (q) {
        case 0:
            R = v, G = (p + t) / 255.0f, B = p / 255.0f;
            break;
        case 1:
            R = (v255 - t) / 255.0f, G = v, B = p / 255.0f;
            break;
        case 2:
            R = p / 255.0f, G = v, B = (p + t) / 255.0f;
            break;
        case 3:
            R = p / 255.0f, G = (v255 - t) / 255.0f, B = v;
            break;
        case 4:
            R = (p + t) / 255.0f, G = p / 255.0f, B = v;
            break;
        default:
            R = v, G = p / 255.0f, B = (v255 - t) / 255.0f;
            break;
    }
}

}  // namespace

ColorAnimation::ColorAnimation(AnimationType type, const rapidjson::Value& object)
    : BaseAnimation(type),
      mChanged(true),
      mColorIndex(0),
      mOpacityIndex(0),
      mHueIndex(0),
      mSaturationIndex(0),
      mBrightnessIndex(0),
      mCurrentColor(0, 0, 0, 1),
      mCurrentOpacity(1) {
    // Runs after the initialisers, so a series that is absent from the JSON leaves its default in
    // place, such as opacity 1.
    parse(object);
}

ColorAnimation::~ColorAnimation() = default;

void ColorAnimation::parse(const rapidjson::Value& object) {
    using namespace BakedSeries;
    mColorValues.clear();
    mOpacityValues.clear();
    mHueValues.clear();
    mSaturationValues.clear();
    mBrightnessValues.clear();
    if (!object.IsObject()) {
        return;
    }
    for (auto m = object.MemberBegin(); m != object.MemberEnd(); ++m) {
        const rapidjson::Value& series = m->value;
        if (nameIs(m->name, "color")) {
            readSeriesObject(series, mColorIndex,
                             [this](const rapidjson::Value& a) { readColors(a, mColorValues); });
        } else if (nameIs(m->name, "opacity")) {
            readSeriesObject(series, mOpacityIndex, [this](const rapidjson::Value& a) {
                // Percent to a fraction: 50 is stored as 0.5, the range of a colour's alpha.
                readNumbers(a, mOpacityValues, [](float v) { return v / 100.0f; });
            });
        } else if (nameIs(m->name, "hue")) {
            readSeriesObject(series, mHueIndex, [this](const rapidjson::Value& a) {
                // The sign survives: -400 becomes -40, and a full turn of 360 becomes 0, no shift
                // at all.
                readNumbers(a, mHueValues, [](float v) { return std::fmod(v, 360.0f); });
            });
        } else if (nameIs(m->name, "saturation")) {
            readSeriesObject(series, mSaturationIndex,
                             [this](const rapidjson::Value& a) { readNumbers(a, mSaturationValues); });
        } else if (nameIs(m->name, "brightness")) {
            readSeriesObject(series, mBrightnessIndex,
                             [this](const rapidjson::Value& a) { readNumbers(a, mBrightnessValues); });
        }
    }

    bool any = false;
    bool moving = false;
    // An empty series changes nothing here. A single value sets the current value but does not
    // count as moving, so an object with only such series stays constant.
    auto first = [&](const auto& values, auto& current) {
        if (!values.empty()) {
            current = values.front();
            any = true;
            moving = moving || values.size() >= 2;
        }
    };
    first(mColorValues, mCurrentColor);
    first(mOpacityValues, mCurrentOpacity);
    first(mHueValues, mCurrentOffsets.x);
    first(mSaturationValues, mCurrentOffsets.y);
    first(mBrightnessValues, mCurrentOffsets.z);
    if (any) {
        mChanged = true;
        mAnimated = moving;
    }
}

void ColorAnimation::prepareForFrame(long frame) {
    moveTo(BakedSeries::Frame::at(frame));
}

void ColorAnimation::prepareForFloatFrame(double frame) {
    moveTo(BakedSeries::Frame::atFloat(frame));
}

void ColorAnimation::moveTo(const BakedSeries::Frame& frame) {
    // Constant series need no lookup: parse() has already stored their values.
    if (!mAnimated) {
        return;
    }
    using BakedSeries::move;
    bool moved = move(mColorIndex, mColorValues, frame, mCurrentColor);
    // |= evaluates its right side even when moved is already true. Joining the calls with || would
    // leave later series at their old values once an earlier one had moved.
    moved |= move(mOpacityIndex, mOpacityValues, frame, mCurrentOpacity);
    moved |= move(mHueIndex, mHueValues, frame, mCurrentOffsets.x);
    moved |= move(mSaturationIndex, mSaturationValues, frame, mCurrentOffsets.y);
    moved |= move(mBrightnessIndex, mBrightnessValues, frame, mCurrentOffsets.z);
    if (moved) {
        mChanged = true;
    }
}

Color ColorAnimation::apply(const Color& base, float amount) {
    mChanged = false;
    // The opacity replaces the base alpha in proportion to amount: base 1, opacity 0.5 and amount
    // 0.5 give 0.75. It is worked out apart from c, whose own alpha is not used.
    const float alpha = (1 - amount) * base.a() + amount * mCurrentOpacity;
    const Color c = mColorValues.empty() ? base : base * (1 - amount) + mCurrentColor * amount;
    // The HSB round trip cuts to whole percent and degrees, so even zero offsets would alter the
    // colour: a brightness of 49.9 percent would come back as 49.
    if (mCurrentOffsets.isZero()) {
        return Color(c.r(), c.g(), c.b(), alpha);
    }
    float r, g, b;
    shiftHsb(c, mCurrentOffsets, amount, r, g, b);
    Color out;
    out.set(r, g, b, alpha);
    return out;
}

}  // namespace Core
}  // namespace Orvanta
