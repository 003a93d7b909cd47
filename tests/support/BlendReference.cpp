/*
 * Works out in double precision the colour a numbered blend mode should give, on channels from 0
 * to 1. blend() treats modes 25 to 28 as whole colours in HSL and passes other modes to channel()
 * one channel at a time. composite() puts alpha around that result and returns a colour that is
 * not premultiplied. In the formulas cb is the backdrop and cs the source, and the order matters
 * because many modes are not symmetric.
 */
#include "support/BlendReference.h"

#include <algorithm>
#include <cmath>

namespace BlendReference {

namespace {

// W3C separable modes.
double multiply(double cb, double cs) {
    return cb * cs;
}

double screen(double cb, double cs) {
    return cb + cs - cb * cs;
}

// The branches meet at cs = 0.5, where both give cb: multiply by 1, or screen with 0.
double hardLight(double cb, double cs) {
    if (cs <= 0.5) {
        return multiply(cb, 2 * cs);
    }
    return screen(cb, 2 * cs - 1);
}

double overlay(double cb, double cs) {
    return hardLight(cs, cb);
}

// W3C color-dodge, except that a source of exactly 1 gives 1 even over a
// backdrop of 0 (the engine tests the source first).
double colorDodge(double cb, double cs) {
    if (cs == 1) {
        return 1;
    }
    if (cb == 0) {
        return 0;
    }
    // The test for cs == 1 above also keeps this from dividing by zero. A backdrop of 0.3 under a
    // source of 0.5 gives 0.6; under 0.8 it would give 1.5 and is cut to 1.
    return std::min(1.0, cb / (1 - cs));
}

// W3C color-burn, except that a source of exactly 0 gives 0 even over a
// backdrop of 1 (the engine tests the source first).
double colorBurn(double cb, double cs) {
    if (cs == 0) {
        return 0;
    }
    if (cb == 1) {
        return 1;
    }
    return 1 - std::min(1.0, (1 - cb) / cs);
}

// W3C soft-light with D(Cb) = sqrt(Cb) for every backdrop (W3C uses a
// polynomial below 0.25; the engine keeps the square root).
double softLight(double cb, double cs) {
    // A source of 0.5 leaves the backdrop unchanged in both branches; a source of 0 squares it, so
    // 0.5 becomes 0.25.
    if (cs <= 0.5) {
        return cb - (1 - 2 * cs) * cb * (1 - cb);
    }
    return cb + (2 * cs - 1) * (std::sqrt(cb) - cb);
}

// The engine's other separable modes.
double linearBurn(double cb, double cs) {
    return std::max(cb + cs - 1, 0.0);
}

double linearDodge(double cb, double cs) {
    return std::min(cb + cs, 1.0);
}

// Each half of the source range is stretched to 0 to 1: 0.25 burns with 0.5 and 0.75 dodges with
// 0.5. At 0.5 the dodge by 0 returns cb.
double vividLight(double cb, double cs) {
    return cs < 0.5 ? colorBurn(cb, 2 * cs) : colorDodge(cb, 2 * (cs - 0.5));
}

double reflect(double cb, double cs) {
    return cs == 1 ? 1 : std::min(cb * cb / (1 - cs), 1.0);
}

// The numbers 5 and 16 share a formula, as do 6 and 17. A number without a case gives 0.
double channel(int mode, double cb, double cs) {
    switch (mode) {
        case 0:
            return cs;
        case 1:
            return std::max(cb, cs);
        case 2:
            return std::min(cb, cs);
        case 3:
            return multiply(cb, cs);
        case 4:
            return (cb + cs) / 2;
        case 5:
        case 16:
            return linearDodge(cb, cs);
        case 6:
        case 17:
            return linearBurn(cb, cs);
        case 7:
            return std::fabs(cb - cs);
        case 8:
            return 1 - std::fabs(1 - cb - cs);
        case 9:
            return cb + cs - 2 * cb * cs;
        case 10:
            return screen(cb, cs);
        case 11:
            return overlay(cb, cs);
        case 12:
            return softLight(cb, cs);
        case 13:
            return hardLight(cb, cs);
        case 14:
            return colorDodge(cb, cs);
        case 15:
            return colorBurn(cb, cs);
        case 18:
            // Both halves amount to cb + 2 * cs - 1, cut to 0 to 1: with cb = 0.7, a source of
            // 0.25 gives 0.2 and one of 0.75 gives 1.
            return cs < 0.5 ? linearBurn(cb, 2 * cs) : linearDodge(cb, 2 * (cs - 0.5));
        case 19:
            return vividLight(cb, cs);
        case 20:
            return cs < 0.5 ? std::min(cb, 2 * cs) : std::max(cb, 2 * (cs - 0.5));
        case 21:
            // A vivid light result of exactly 0.5 goes to 1.
            return vividLight(cb, cs) < 0.5 ? 0 : 1;
        case 22:
            return reflect(cb, cs);
        case 23:
            // The same formula as mode 22 with backdrop and source swapped.
            return reflect(cs, cb);
        case 24:
            return 1 - std::fabs(cb - cs);
        default:
            return 0;
    }
}

// The engine's non-separable modes work in HSL (hue as a fraction of a
// turn), not in W3C's luminosity model.
struct Hsl {
    double h;
    double s;
    double l;
};

Hsl toHsl(const Rgb& c) {
    double lo = std::min({c[0], c[1], c[2]});
    double hi = std::max({c[0], c[1], c[2]});
    double delta = hi - lo;
    Hsl out{0, 0, (hi + lo) / 2};
    // Grey has no hue; returning here leaves hue and saturation at 0 and avoids dividing by delta.
    if (delta == 0) {
        return out;
    }
    // For (0.2, 0.4, 0.6) delta is 0.4 and l is 0.4, so s = 0.4 / 0.8 = 0.5 and h = (4 - 0.5) / 6,
    // about 0.583.
    out.s = out.l < 0.5 ? delta / (hi + lo) : delta / (2 - hi - lo);
    // Hue from the sector of the largest channel.
    double h;
    if (c[0] == hi) {
        h = (c[1] - c[2]) / delta;
    } else if (c[1] == hi) {
        h = 2 + (c[2] - c[0]) / delta;
    } else {
        h = 4 + (c[0] - c[1]) / delta;
    }
    h /= 6;
    // Red largest with more blue than green gives a negative hue: (1, 0, 0.5) yields -0.083, which
    // wraps to 0.917.
    if (h < 0) {
        h += 1;
    }
    out.h = h;
    return out;
}

// One channel as a function of hue: it rises from p to q in the first sixth of a turn, stays at q
// up to a half, falls back by two thirds and then stays at p. One wrap is enough because the
// callers shift a hue by at most a third of a turn.
double hueChannel(double p, double q, double t) {
    if (t < 0) {
        t += 1;
    } else if (t > 1) {
        t -= 1;
    }
    if (6 * t < 1) {
        return p + (q - p) * 6 * t;
    }
    if (2 * t < 1) {
        return q;
    }
    if (3 * t < 2) {
        return p + (q - p) * (2.0 / 3 - t) * 6;
    }
    return p;
}

Rgb fromHsl(const Hsl& c) {
    if (c.s == 0) {
        return {c.l, c.l, c.l};
    }
    // q and p are the largest and smallest channel of the result. With l = 0.4 and s = 0.5 they
    // are 0.6 and 0.2, the extremes of the (0.2, 0.4, 0.6) that toHsl() started from.
    double q = c.l < 0.5 ? c.l * (1 + c.s) : c.l + c.s - c.l * c.s;
    double p = 2 * c.l - q;
    return {hueChannel(p, q, c.h + 1.0 / 3), hueChannel(p, q, c.h), hueChannel(p, q, c.h - 1.0 / 3)};
}

double sign(double v) {
    return v > 0 ? 1 : (v < 0 ? -1 : 0);
}

}  // namespace

Rgb blend(int mode, const Rgb& cb, const Rgb& cs) {
    if (mode >= 25 && mode <= 28) {
        Hsl b = toHsl(cb);
        Hsl s = toHsl(cs);
        switch (mode) {
            case 25:
                // A grey or black source has s = 0, so the sign factors set the saturation to 0
                // and the result is grey. Without them its placeholder hue of 0 would tint the
                // backdrop red.
                return fromHsl({s.h, b.s * sign(s.s) * sign(s.l), b.l});
            case 26:
                return fromHsl({b.h, s.s, b.l});
            case 27:
                return fromHsl({s.h, s.s, b.l});
            default:
                return fromHsl({b.h, b.s, s.l});
        }
    }
    return {channel(mode, cb[0], cs[0]), channel(mode, cb[1], cs[1]), channel(mode, cb[2], cs[2])};
}

Rgba composite(int mode, const Rgba& backdrop, const Rgba& source) {
    const double ab = backdrop[3];
    const double as = source[3];
    const double ao = as + ab * (1 - as);
    Rgb cb{backdrop[0], backdrop[1], backdrop[2]};
    Rgb cs{source[0], source[1], source[2]};
    Rgb b = blend(mode, cb, cs);
    Rgba out{0, 0, 0, ao};
    // Both layers are fully transparent here, and the division by ao below would be undefined.
    if (ao <= 0) {
        return out;
    }
    for (int i = 0; i < 3; ++i) {
        // The blend counts only as far as the backdrop is opaque; over a clear backdrop the source
        // colour stays as it is. In mode 3 with cb = 0.5, cs = 0.4 and both alphas 0.5, the blend
        // is 0.2, mixed is 0.3, co is 0.15 + 0.125 = 0.275, and dividing by ao = 0.75 gives about
        // 0.367.
        double mixed = (1 - ab) * cs[i] + ab * b[i];
        double co = as * mixed + (1 - as) * ab * cb[i];
        out[i] = co / ao;
    }
    return out;
}

}  // namespace BlendReference
