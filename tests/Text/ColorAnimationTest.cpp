// The fill and stroke colour properties, against the worked colours and a
// double-precision reference of the RGB <-> HSV conversion.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "Text/AnimateFillColor.h"
#include "Text/AnimateStrokeColor.h"
#include "Text/AnimationTestUtil.h"

using AnimationTestUtil::make;
using Orvanta::Core::AnimateFillColor;
using Orvanta::Core::AnimateStrokeColor;
using Orvanta::Core::Color;

namespace {

void expectColor(const Color& c, float r, float g, float b, float a, const std::string& what,
                 float tol = 1e-5f) {
    EXPECT_NEAR(c.r(), r, tol) << what;
    EXPECT_NEAR(c.g(), g, tol) << what;
    EXPECT_NEAR(c.b(), b, tol) << what;
    EXPECT_NEAR(c.a(), a, tol) << what;
}

// One colour worked by hand from the rules: a property, a base, an amount.
struct ColorCase {
    const char* json;
    Color base;
    float amount;
    Color expected;
};

TEST(ColorAnimation, WorkedColours) {
    const Color red(1, 0, 0, 1);
    const Color white(1, 1, 1, 1);
    const std::vector<ColorCase> cases = {
        // A colour series alone: the missing opacity counts as 1.
        {R"({"color": {"index": 10, "value": ["#FF0000"]}})", Color(0, 0, 1, 0.2f), 1, Color(1, 0, 0, 1)},
        {R"({"color": {"index": 10, "value": ["#FF0000"]}})", Color(0, 0, 1, 0.2f), 0, Color(0, 0, 1, 0.2f)},
        {R"({"color": {"value": ["#FF0000"]}})", Color(1, 1, 1, 0.5f), 0.5f, Color(1, 0.5f, 0.5f, 0.75f)},
        // Alpha first in the colour text; the colour's alpha takes no part.
        {R"({"color": {"value": ["#20FF0000"]}})", Color(1, 1, 1, 0.5f), 0.5f, Color(1, 0.5f, 0.5f, 0.75f)},
        {R"({"opacity": {"value": [50]}})", Color(0.3f, 0.6f, 0.9f, 0), 1, Color(0.3f, 0.6f, 0.9f, 0.5f)},
        {R"({"opacity": {"value": [50]}})", Color(0.3f, 0.6f, 0.9f, 1), 0.5f, Color(0.3f, 0.6f, 0.9f, 0.75f)},
        // Hue, saturation and brightness shift the base itself.
        {R"({"hue": {"value": [120]}})", red, 1, Color(0, 1, 0, 1)},
        {R"({"hue": {"value": [-30]}})", red, 1, Color(1, 0, 0.5f, 1)},
        {R"({"hue": {"value": [30]}})", red, -1, Color(1, 0, 0.5f, 1)},
        {R"({"hue": {"value": [240]}})", red, 1, Color(0, 0, 1, 1)},
        {R"({"saturation": {"value": [50]}})", Color(0.5f, 0.5f, 0.5f, 1), 1, Color(0.5f, 0.25f, 0.25f, 1)},
        {R"({"saturation": {"value": [50]}})", white, 1, Color(1, 0.5f, 0.5f, 1)},
        {R"({"saturation": {"value": [-100]}})", red, 1, Color(1, 1, 1, 1)},
        {R"({"brightness": {"value": [50]}})", Color(0, 0, 0, 1), 1, Color(0.5f, 0.5f, 0.5f, 1)},
        {R"({"brightness": {"value": [-150]}})", white, 1, Color(0, 0, 0, 1)},
        {R"({"brightness": {"value": [150]}})", Color(0, 0, 0, 1), 1, Color(1, 1, 1, 1)},
        // A non-zero offset quantises even at amount 0.
        {R"({"hue": {"value": [10]}})", Color(0.2f, 0.4f, 0.6f, 1), 0, Color(0.204f, 0.402f, 0.6f, 1)},
        {R"({"brightness": {"value": [1]}})", Color(1 / 3.0f, 1 / 3.0f, 1 / 3.0f, 1), 0,
         Color(0.33f, 0.33f, 0.33f, 1)},
        // Zero offsets leave the colour as it is.
        {R"({"hue": {"value": [0]}, "saturation": {"value": [0]}})", Color(0.2f, 0.4f, 0.6f, 1), 1,
         Color(0.2f, 0.4f, 0.6f, 1)},
        // Colour blend, then the shift; the alpha is that of the blend rule in the HSB path too.
        {R"({"color": {"value": ["#0000FF"]}, "hue": {"value": [120]}, "opacity": {"value": [0]}})", red,
         0.5f,
         // (0.5, 0, 0.5): hue 300 + 60 = 0, saturation 100, brightness 50.
         Color(0.5f, 0, 0, 0.5f)},
        // Amounts outside 0..1 extrapolate the blends.
        {R"({"color": {"value": ["#000000"]}, "opacity": {"value": [100]}})", Color(0.25f, 0.5f, 0.75f, 0.5f),
         -1, Color(0.5f, 1, 1.5f, 0)},
    };
    for (const ColorCase& c : cases) {
        const std::string what = std::string(c.json) + " amount " + std::to_string(c.amount);
        auto fill = make<AnimateFillColor>(c.json);
        Color f = fill.readValue(c.base, c.amount);
        expectColor(f, c.expected.r(), c.expected.g(), c.expected.b(), c.expected.a(), "fill " + what);
        auto stroke = make<AnimateStrokeColor>(c.json);
        Color s = stroke.readValue(c.base, c.amount);
        expectColor(s, c.expected.r(), c.expected.g(), c.expected.b(), c.expected.a(), "stroke " + what);
    }
}

TEST(ColorAnimation, HueIsKeptWithinATurn) {
    // Blending a stored hue with 0 halves it: 370 is kept as 10, -400 as -40.
    struct Case {
        const char* json;
        Color expected;
    };
    const std::vector<Case> cases = {
        {R"({"hue": {"value": [370, 0]}})", Color(1, 1 / 12.0f, 0, 1)},  // hue 5
        {R"({"hue": {"value": [-30, 0]}})", Color(1, 0, 0.25f, 1)},      // hue 345
        {R"({"hue": {"value": [-400, 0]}})", Color(1, 0, 1 / 3.0f, 1)},  // hue 340
        {R"({"hue": {"value": [720.5, 0]}})", Color(1, 0, 0, 1)},        // hue 0.25
    };
    for (const Case& c : cases) {
        auto p = make<AnimateFillColor>(c.json);
        p.prepareForFloatFrame(0.5);
        Color v = p.readValue(Color(1, 0, 0, 1), 1);
        expectColor(v, c.expected.r(), c.expected.g(), c.expected.b(), 1, c.json);
    }
}

TEST(ColorAnimation, ParseRules) {
    struct Case {
        const char* json;
        long frame;
        Color base;
        float amount;
        Color expected;
    };
    const Color grey(0.5f, 0.5f, 0.5f, 0);
    const std::vector<Case> cases = {
        // "index" takes only 32-bit integers.
        {R"({"opacity": {"index": 2.5, "value": [0, 100]}})", 1, grey, 1, Color(0.5f, 0.5f, 0.5f, 1)},
        {R"({"opacity": {"index": "2", "value": [0, 100]}})", 1, grey, 1, Color(0.5f, 0.5f, 0.5f, 1)},
        {R"({"opacity": {"index": 2, "value": [0, 100]}})", 1, grey, 1, Color(0.5f, 0.5f, 0.5f, 0)},
        // A number in the colour series and a string in a number series are skipped.
        {R"({"color": {"value": [5, "#00FF00"]}})", 0, grey, 1, Color(0, 1, 0, 1)},
        {R"({"opacity": {"value": ["50", 20]}})", 0, grey, 1, Color(0.5f, 0.5f, 0.5f, 0.2f)},
        // A series key whose value is not an object is ignored; other keys too.
        {R"({"opacity": [50], "Opacity": {"value": [50]}, "alpha": {"value": [50]}})", 0, grey, 1,
         Color(0.5f, 0.5f, 0.5f, 1)},
        // A second object under one key appends to the series.
        {R"({"opacity": {"value": [10]}, "opacity": {"value": [20]}})", 1, grey, 1,
         Color(0.5f, 0.5f, 0.5f, 0.2f)},
        // Colour texts read as Color(std::string) reads them.
        {R"({"color": {"value": ["#F00", "#8F00"]}})", 1, grey, 1, Color(1, 0, 0, 1)},
        {R"({"color": {"value": ["red"]}})", 0, grey, 1, Color(1, 1, 1, 1)},
        {R"({"color": {"value": ["#"]}})", 0, grey, 1, Color(1, 1, 1, 1)},
        {R"({"color": {"value": ["#XYZ"]}})", 0, grey, 1, Color(1, 1, 1, 1)},
        {R"({"color": {"value": ["#12345"]}})", 0, grey, 1, Color(1, 1, 1, 1)},
        // Without any series the base keeps its colour and moves toward opaque.
        {"{}", 0, grey, 0.5f, Color(0.5f, 0.5f, 0.5f, 0.5f)},
        {"[1]", 0, grey, 1, Color(0.5f, 0.5f, 0.5f, 1)},
    };
    for (const Case& c : cases) {
        auto p = make<AnimateFillColor>(c.json);
        p.prepareForFrame(c.frame);
        Color v = p.readValue(c.base, c.amount);
        expectColor(v, c.expected.r(), c.expected.g(), c.expected.b(), c.expected.a(),
                    std::string(c.json) + " frame " + std::to_string(c.frame));
    }
}

TEST(ColorAnimation, SeriesMoveOnTheirOwnStartIndices) {
    auto p = make<AnimateFillColor>(R"({
        "color": {"index": 10, "value": ["#FF0000", "#0000FF"]},
        "opacity": {"index": -2, "value": [0, 50, 100]},
        "brightness": {"index": 5, "value": [0]}})");
    const Color base(0, 0, 0, 1);
    struct Step {
        double frame;
        bool fractional;
        Color expected;
    };
    const std::vector<Step> steps = {
        {0, false, Color(1, 0, 0, 1)},       {-2, false, Color(1, 0, 0, 0)},
        {-1.5, true, Color(1, 0, 0, 0.25f)}, {10.5, true, Color(0.5f, 0, 0.5f, 1)},
        {11, false, Color(0, 0, 1, 1)},      {9.99, true, Color(1, 0, 0, 1)},
    };
    for (const Step& s : steps) {
        if (s.fractional) {
            p.prepareForFloatFrame(s.frame);
        } else {
            p.prepareForFrame(static_cast<long>(s.frame));
        }
        Color v = p.readValue(base, 1);
        expectColor(v, s.expected.r(), s.expected.g(), s.expected.b(), s.expected.a(),
                    "frame " + std::to_string(s.frame));
    }
}

TEST(ColorAnimation, BlendedColourHasAlphaOne) {
    // Same red, different alphas: whole frames take the stored alpha and
    // blends set it to 1, which decides what counts as a change.
    auto p = make<AnimateFillColor>(R"({"color": {"value": ["#80FF0000", "#40FF0000"]}})");
    p.readValue(Color(), 1);
    p.prepareForFrame(1);
    EXPECT_TRUE(p.changed());
    p.readValue(Color(), 1);
    p.prepareForFloatFrame(0.5);
    EXPECT_TRUE(p.changed());
    p.readValue(Color(), 1);
    p.prepareForFloatFrame(0.25);
    EXPECT_FALSE(p.changed());
    p.prepareForFrame(0);
    EXPECT_TRUE(p.changed());
}

TEST(ColorAnimation, UnanimatedSeriesNeverMove) {
    auto still = make<AnimateFillColor>(
        R"({"color": {"value": ["#FF0000"]}, "opacity": {"value": [50]}, "hue": {"value": [120]}})");
    EXPECT_TRUE(still.changed());
    Color first = still.readValue(Color(0, 0, 1, 1), 1);
    for (double f : {-3.0, 0.0, 0.5, 7.0}) {
        still.prepareForFrame(static_cast<long>(f));
        still.prepareForFloatFrame(f);
        EXPECT_FALSE(still.changed()) << f;
    }
    Color again = still.readValue(Color(0, 0, 1, 1), 1);
    expectColor(again, first.r(), first.g(), first.b(), first.a(), "still", 0);
    expectColor(first, 0, 1, 0, 0.5f, "still");

    // One moving series animates the property; the single-value ones stay.
    auto moving = make<AnimateFillColor>(
        R"({"color": {"value": ["#FF0000"]}, "opacity": {"value": [50]}, "hue": {"value": [0, 120]}})");
    moving.readValue(Color(), 1);
    moving.prepareForFrame(1);
    EXPECT_TRUE(moving.changed());
    expectColor(moving.readValue(Color(0, 0, 1, 1), 1), 0, 1, 0, 0.5f, "moving");
    moving.prepareForFrame(1);
    EXPECT_FALSE(moving.changed());
}

TEST(ColorAnimation, InfiniteOffsetsGiveDefinedColours) {
    // 1e39 overflows float: the hue turns NaN within a turn, and 0 times an
    // infinite offset is NaN too; a NaN hue counts as 0 degrees and a NaN
    // saturation or brightness as below the range.
    const std::vector<ColorCase> cases = {
        {R"({"hue": {"value": [1e39]}})", Color(1, 0, 0, 1), 1, Color(1, 0, 0, 1)},
        {R"({"saturation": {"value": [1e39]}})", Color(1, 0, 0, 1), 0, Color(1, 1, 1, 1)},
        {R"({"brightness": {"value": [-1e39]}})", Color(1, 0, 0, 1), 0, Color(0, 0, 0, 1)},
        {R"({"saturation": {"value": [1e39]}})", Color(0.5f, 0.5f, 0.5f, 1), 1, Color(0.5f, 0, 0, 1)},
    };
    for (const ColorCase& c : cases) {
        auto p = make<AnimateFillColor>(c.json);
        Color v = p.readValue(c.base, c.amount);
        expectColor(v, c.expected.r(), c.expected.g(), c.expected.b(), c.expected.a(), c.json);
    }
}

TEST(ColorAnimation, ChangeProtocol) {
    auto p = make<AnimateStrokeColor>(R"({"saturation": {"value": [0, 10]}})");
    EXPECT_TRUE(p.changed());
    EXPECT_TRUE(p.changed());
    p.readValue(Color(), 1);
    EXPECT_FALSE(p.changed());
    p.prepareForFloatFrame(0.5);
    EXPECT_TRUE(p.changed());
    EXPECT_TRUE(p.changed());
    p.readValue(Color(), 0.5f);
    EXPECT_FALSE(p.changed());
    p.prepareForFloatFrame(0.5);
    EXPECT_FALSE(p.changed());
    p.prepareForFloatFrame(std::nan(""));
    EXPECT_FALSE(p.changed());
}

// The RGB <-> HSV conversion as Python's colorsys states it, in double.
void rgbToHsv(double r, double g, double b, double& h, double& s, double& v) {
    const double maxc = std::max(r, std::max(g, b));
    const double minc = std::min(r, std::min(g, b));
    v = maxc;
    if (minc == maxc) {
        h = s = 0;
        return;
    }
    s = (maxc - minc) / maxc;
    const double rc = (maxc - r) / (maxc - minc);
    const double gc = (maxc - g) / (maxc - minc);
    const double bc = (maxc - b) / (maxc - minc);
    if (r == maxc) {
        h = bc - gc;
    } else if (g == maxc) {
        h = 2.0 + rc - bc;
    } else {
        h = 4.0 + gc - rc;
    }
    h = h / 6.0;
    h -= std::floor(h);  // Python's h % 1.0
}

void hsvToRgb(double h, double s, double v, double& r, double& g, double& b) {
    if (s == 0) {
        r = g = b = v;
        return;
    }
    const int i = static_cast<int>(h * 6.0);
    const double f = h * 6.0 - i;
    const double p = v * (1.0 - s);
    const double q = v * (1.0 - s * f);
    const double t = v * (1.0 - s * (1.0 - f));
    switch (i % 6) {
        case 0:
            r = v, g = t, b = p;
            break;
        case 1:
            r = q, g = v, b = p;
            break;
        case 2:
            r = p, g = v, b = t;
            break;
        case 3:
            r = p, g = q, b = v;
            break;
        case 4:
            r = t, g = p, b = v;
            break;
        default:
            r = v, g = p, b = q;
            break;
    }
}

// readValue's colour by the reference: the blends, then the shift with
// saturation and brightness clamped and cut to whole percent and the hue cut
// to whole degrees.
Color reference(const Color& base, bool withColor, const Color& target, double opacity, double hue,
                double sat, double bri, double amount) {
    const double alpha = (1 - amount) * base.a() + amount * opacity;
    double r = base.r(), g = base.g(), b = base.b();
    if (withColor) {
        r = r * (1 - amount) + target.r() * amount;
        g = g * (1 - amount) + target.g() * amount;
        b = b * (1 - amount) + target.b() * amount;
    }
    double h, s, v;
    rgbToHsv(r, g, b, h, s, v);
    double h2 = std::fmod(h * 360 + amount * hue, 360);
    if (h2 < 0) {
        h2 += 360;
    }
    const double s2 = std::min(100.0, std::max(0.0, s * 100 + amount * sat));
    const double b2 = v * 100 + amount * bri;
    const double vq = b2 < 0 ? 0 : (b2 > 100 ? 1 : std::trunc(b2) / 100);
    hsvToRgb(std::trunc(h2) / 360, std::trunc(s2) / 100, vq, r, g, b);
    return Color(static_cast<float>(r), static_cast<float>(g), static_cast<float>(b),
                 static_cast<float>(alpha));
}

TEST(ColorAnimation, RandomColoursAgainstTheHsvReference) {
    std::mt19937 rng(20240607);
    std::uniform_real_distribution<double> unit(0, 1);
    std::uniform_int_distribution<int> byte(0, 255);
    // Offsets in eighths, exact in float and double alike.
    auto eighths = [&](int lo, int hi) {
        return std::uniform_int_distribution<int>(lo * 8, hi * 8)(rng) / 8.0;
    };
    const float tol = 3 / 255.0f;
    for (int n = 0; n < 500; ++n) {
        const Color base(static_cast<float>(unit(rng)), static_cast<float>(unit(rng)),
                         static_cast<float>(unit(rng)), static_cast<float>(unit(rng)));
        const bool withColor = n % 2 == 0;
        const int tr = byte(rng), tg = byte(rng), tb = byte(rng);
        const Color target(tr / 255.0f, tg / 255.0f, tb / 255.0f, 1);
        const int opacity = std::uniform_int_distribution<int>(0, 100)(rng);
        const double hue = eighths(-359, 359);
        const double sat = eighths(-100, 100);
        const double bri = eighths(-100, 100);
        const float amount = static_cast<float>(unit(rng));

        char json[512];
        std::snprintf(json, sizeof json,
                      R"("opacity": {"value": [%d]}, "hue": {"value": [%.3f]},)"
                      R"( "saturation": {"value": [%.3f]}, "brightness": {"value": [%.3f]}})",
                      opacity, hue, sat, bri);
        std::string text = "{";
        if (withColor) {
            char color[64];
            std::snprintf(color, sizeof color, R"("color": {"value": ["#%02X%02X%02X"]}, )", tr, tg, tb);
            text += color;
        }
        text += json;
        auto p = make<AnimateFillColor>(text);
        const Color got = p.readValue(base, amount);
        const Color want = reference(base, withColor, target, opacity / 100.0, hue, sat, bri, amount);
        const std::string what = text + " base " + std::to_string(base.r()) + "," + std::to_string(base.g()) +
                                 "," + std::to_string(base.b()) + " amount " + std::to_string(amount);
        expectColor(got, want.r(), want.g(), want.b(), want.a(), what, tol);
    }
}

}  // namespace
