/*
 * Tests the face touch effect both by searching its generated shader text and by drawing it and
 * comparing pixels with a reference. The references are a bilateral filter and colour stages
 * computed on the CPU, applied in that order, and two subclasses that draw the same effect with a
 * differently written kernel. Inputs are mostly patches of seeded noise in one hue, so runs repeat
 * and the hue test can be predicted. Limits of one or two byte levels absorb rounding, while
 * checks that a result differs from its input keep a kernel that does nothing from passing.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <locale>
#include <sstream>
#include <string>

#include "Composition/RenderEffectManager.h"
#include "Effects/Common/EffectsTestUtil.h"
#include "Effects/Common/PreviousBilateralShaders.h"
#include "Effects/Face/FaceTouch.h"
#include "GL/Driver.h"
#include "GL/GLShader.h"
#include "support/EffectScene.h"
#include "support/GLTestFixture.h"
#include "support/ImageUtil.h"

using namespace Orvanta::Core;
using TestUtil::EffectScene;
using TestUtil::FloatImage;

namespace {

// Only the tests that draw or build a program use this fixture; the shader text tests work on
// strings alone.
class FaceTouchTest : public TestUtil::GLTestFixture {};

// The search resumes one character after each match, so overlapping matches count too: "aa" is
// found twice in "aaa". The part must not be empty.
size_t count(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++n;
    }
    return n;
}

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// The normal density, with 0.39894 for 1 / sqrt(2 * pi). At x = 0 and sigma = 0.1 it is 3.9894, so
// values above one are normal here.
double density(double x, double sigma) {
    return 0.39894 * std::exp(-0.5 * x * x / (sigma * sigma)) / sigma;
}

// Hue in 0..1 by the hexcone formula.
double hexconeHue(double r, double g, double b) {
    const double max = std::max(r, std::max(g, b));
    const double min = std::min(r, std::min(g, b));
    const double d = max - min;
    // A grey has no hue; returning zero also avoids the division by d below.
    if (d <= 0) {
        return 0;
    }
    double h;
    if (max == r) {
        // Adding 6 before fmod keeps the hue positive when blue exceeds green. For (0.8, 0.5,
        // 0.59), (g - b) / d is -0.3, which becomes 5.7 and then 5.7 / 6 = 0.95.
        h = std::fmod((g - b) / d + 6.0, 6.0);
    } else if (max == g) {
        h = (b - r) / d + 2.0;
    } else {
        h = (r - g) / d + 4.0;
    }
    return h / 6.0;
}

// Whether the pixel is smoothed: the hue distance, increased by one when
// above one half, against the range.
bool smoothed(double r, double g, double b, double skinHue, double range) {
    double dist = hexconeHue(r, g, b) - skinHue;
    // This moves a far hue further away instead of wrapping it round the circle: 0.95 against a
    // skin hue of 0.05 gives 0.9 and then 1.9, so t is 3.8 and exceeds any range up to 1.
    if (std::fabs(dist) > 0.5) {
        dist += dist > 0 ? 1 : -1;
    }
    const double t = std::fabs(dist) / 0.5;
    const double lo = range - 0.01;
    // A smoothstep over the last 0.01 of the range. With a range of 0.1, t up to 0.09 gives s = 0
    // and t from 0.1 gives s = 1; since t is the distance over 0.5, the outer limit is a hue
    // distance of 0.05.
    double s = t <= lo ? 0 : t >= range ? 1 : (t - lo) / 0.01;
    s = s * s * (3 - 2 * s);
    // A pixel inside the soft edge counts as smoothed in full; only one with s = 1 is left out.
    return 1 - s > 0;
}

// The bilateral filter of the effect on the CPU (texture order, edges
// clamped) for pixels whose hue passes; others keep their colour.
std::vector<uint8_t> cpuFaceTouch(const std::vector<uint8_t>& input, int width, int height, int blur,
                                  double skinHue, double range) {
    const FloatImage image = FloatImage::fromBytes(input, width, height);
    // Results go to a copy, so that each mean is taken from original pixels and not from
    // neighbours already smoothed.
    FloatImage out = image;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            if (blur < 1 ||
                !smoothed(image.at(x, y, 0), image.at(x, y, 1), image.at(x, y, 2), skinHue, range)) {
                continue;
            }
            // The last argument is the half width of the kernel: 9 gives 4, 16 gives 7, and both 1
            // and 2 give 0, where the pixel is averaged with itself.
            const std::array<double, 3> mean = EffectsTest::bilateralPixel(image, x, y, (blur - 1) / 2);
            for (int c = 0; c < 3; ++c) {
                out.at(x, y, c) = mean[static_cast<size_t>(c)];
            }
        }
    }
    return out.toBytes();
}

// Amounts in percent, 0 to 100, in the order the stages are applied. The zero defaults leave a
// stage off.
struct Stages {
    double whiten = 0;
    double redden = 0;
    double pinking = 0;
};

// The weights add up to 1, so a grey keeps its value.
double luma(const double* c) {
    return 0.299 * c[0] + 0.587 * c[1] + 0.114 * c[2];
}

// The weight is not limited to 0..1: redden passes 1 + red to push a colour away from its luma.
double mixd(double a, double b, double t) {
    return a + (b - a) * t;
}

double clamp01(double v) {
    return std::min(1.0, std::max(0.0, v));
}

// The colour stages on the CPU, values in percent (a stage below 1 is off).
std::vector<uint8_t> cpuStages(const std::vector<uint8_t>& input, const Stages& s) {
    // Starting from a copy carries alpha through, because only the three colour bytes are written
    // back.
    std::vector<uint8_t> out = input;
    for (size_t p = 0; p < input.size(); p += 4) {
        double c[3] = {input[p] / 255.0, input[p + 1] / 255.0, input[p + 2] / 255.0};
        if (s.whiten >= 1) {
            // The weight is taken before the loop changes c, so all channels share the luma of the
            // unwhitened colour. A grey of 0.5 at 100 percent has w = 0.5 and a target of 0.75,
            // and ends at 0.625.
            const double w = s.whiten / 100 * luma(c);
            for (double& v : c) {
                v = clamp01(mixd(v, 1 - (1 - v) * (1 - v), w));
            }
        }
        if (s.redden >= 1) {
            const double red = s.redden / 100;
            double r[3], t3[3], t4[3];
            for (int i = 0; i < 3; ++i) {
                // A faint brightening first: even at 100 percent only a fifth of the way to the
                // brighter curve.
                r[i] = mixd(c[i], 1 - (1 - c[i]) * (1 - c[i]), 0.2 * red);
            }
            const double lr = luma(r);
            for (int i = 0; i < 3; ++i) {
                // A factor above 1 extrapolates from the luma and so raises saturation; at 40
                // percent each channel moves to 1.4 times its distance from lr.
                t3[i] = mixd(lr, r[i], 1 + red);
            }
            // Green stands in for blue here, so the half mix below moves blue halfway to green and
            // leaves red and green as they were.
            const double swizzle[3] = {t3[0], t3[1], t3[1]};
            for (int i = 0; i < 3; ++i) {
                t4[i] = mixd(swizzle[i], t3[i], 0.5);
            }
            const double t5 = luma(t4);
            for (int i = 0; i < 3; ++i) {
                // The luma t5 is used twice, once to choose how much of the square root
                // brightening enters and once to scale the whole change, so dark pixels are
                // altered least.
                c[i] = clamp01(mixd(t3[i], mixd(t4[i], std::sqrt(t4[i]), t5), red * t5));
            }
        }
        if (s.pinking >= 1) {
            // Each pair of weights adds up to 1, so 0 and 1 stay fixed and only the values between
            // them rise. Blue has the largest square root share and is lifted most.
            const double pk[3] = {0.41 * std::sqrt(c[0]) + 0.59 * c[0],
                                  0.568 * std::sqrt(c[1]) + 0.432 * c[1],
                                  0.7640001 * std::sqrt(c[2]) + 0.2359999 * c[2]};
            // This luma is that of the colour left by the earlier stages, so the order of the
            // three blocks affects the result.
            const double t = s.pinking / 100 * luma(c);
            for (int i = 0; i < 3; ++i) {
                c[i] = clamp01(mixd(c[i], pk[i], t));
            }
        }
        for (int i = 0; i < 3; ++i) {
            out[p + i] = static_cast<uint8_t>(std::lround(c[i] * 255));
        }
    }
    return out;
}

// A noisy patch of one hue: the same noise on every channel keeps the hue,
// a little per channel moves it slightly. Rows darken toward the bottom so
// that the picture is not symmetric.
std::vector<uint8_t> noisyPatch(int width, int height, double r, double g, double b) {
    std::vector<uint8_t> out(static_cast<size_t>(width) * height * 4);
    // A fixed seed gives the same patch on every run, which lets a test build its input once and
    // compare several draws with it.
    uint32_t seed = 12345;
    auto next = [&seed] {
        // Unsigned arithmetic wraps modulo 2^32, which the generator relies on.
        seed = seed * 1664525u + 1013904223u;
        // The top 24 bits divided by 2^24 give a value from 0 up to but not including 1.
        return static_cast<double>(seed >> 8) / 16777216.0;
    };
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // Drawn once a pixel and added to all channels, so the differences between channels,
            // and with them the hue, hold. It ranges from -0.16 at the lowest rows to just under
            // 0.08.
            const double common = (next() - 0.5) * 0.16 - 0.08 * y / height;
            const double c[3] = {r, g, b};
            for (int i = 0; i < 3; ++i) {
                // The separate noise is at most 0.005 either way, so the hue of (0.8, 0.6, 0.5)
                // stays near 0.056.
                const double v = c[i] + common + (next() - 0.5) * 0.01;
                out[(static_cast<size_t>(y) * width + x) * 4 + i] =
                    static_cast<uint8_t>(std::lround(clamp01(v) * 255));
            }
            out[(static_cast<size_t>(y) * width + x) * 4 + 3] = 255;
        }
    }
    return out;
}

// Builds one entry of an effect's data array. std::to_string writes six decimals, so 0.5 goes in
// as 0.500000 and finer digits are lost.
std::string numberParam(int index, double value) {
    return "{\"param_index\": " + std::to_string(index) +
           ", \"type\": 5, \"frames\": 1, \"value\": " + std::to_string(value) + "}";
}

float uniformValue(GLShader* shader, const char* name) {
    // NaN compares unequal to everything, so a missing shader or a uniform that is not in the
    // program makes the caller's comparison fail instead of reading as zero.
    float value = std::numeric_limits<float>::quiet_NaN();
    if (shader && shader->program() != 0) {
        const int location = Driver::GL()->glGetUniformLocation(shader->program(), name);
        Driver::GL()->glGetUniformfv(shader->program(), location, &value);
    }
    return value;
}

// The kernel written out tap by tap, as the effect once generated it: the
// reference the loop is held to.
std::string unrolledShader(int blurWholePart, bool whiten, bool redden, bool pinking) {
    // A blur of 0 yields a shader whose bilateralBlur only returns its colour. That function is
    // swapped for the unrolled one, so everything else in the text is shared with the effect under
    // test.
    std::string text = FaceTouch::fragmentShader(0, whiten, redden, pinking);
    const std::string trivial = "vec3 bilateralBlur(vec4 colour) {\n    return colour.rgb;\n}\n";
    const int k = (blurWholePart - 1) / 2;
    std::ostringstream out;
    // The classic locale keeps a point as the decimal sign in the generated numbers whatever the
    // global locale is.
    out.imbue(std::locale::classic());
    out.precision(9);
    out << "float normpdf3(vec3 v) {\n"
           "    return 0.39894 * exp(-0.5 * dot(v, v) / 0.01) / 0.1;\n"
           "}\n"
           "vec3 bilateralBlur(vec4 colour) {\n"
           "    vec3 sum = vec3(0.0);\n"
           "    float Z = 0.0;\n"
           "    vec3 cc;\n"
           "    float factor;\n";
    // Writes (2k + 1)^2 taps: 9 for a blur of 3, 25 for 5 and 49 for 7. The text grows with the
    // area, so the tests use this shader for small kernels only.
    for (int i = -k; i <= k; ++i) {
        for (int j = -k; j <= k; ++j) {
            // The constant factors in the weight do not affect the result, since the sum is
            // divided by Z, which carries the same factors.
            const double weight = density(i, 10) * density(j, 10) / density(0, 0.1);
            // With flip at 1 the row is read at y; with flip at -1 the sign and step terms turn it
            // into 1 - y, which reads a flipped source upright.
            out << "    cc = texture2D(videoTexture, vec2(textureCoords.x + " << i << ".0 / viewSize.x, "
                << "(textureCoords.y + " << j << ".0 / viewSize.y) * sign(flip) + step(flip, 0.0))).rgb;\n"
                << "    factor = normpdf3(cc - colourOut.rgb) * " << std::fixed << weight << ";\n"
                << "    Z += factor;\n"
                   "    sum += factor * cc;\n";
            out.unsetf(std::ios::fixed);
        }
    }
    out << "    return sum / Z;\n"
           "}\n";
    const size_t at = text.find(trivial);
    // If the placeholder is not found the result is empty, not the text without a kernel, which
    // could otherwise stand as a reference that smooths nothing.
    return at == std::string::npos ? "" : text.replace(at, trivial.size(), out.str());
}

// Face touch drawn with the unrolled kernel of its blur amount.
class UnrolledFaceTouch : public FaceTouch {
public:
    using FaceTouch::FaceTouch;
    // The shader is set when none exists yet, from the amounts at that moment, so the setters have
    // to be called before the first draw. Calling GeneralEffectBase directly goes past FaceTouch's
    // own drawSelf, so this kernel is the one drawn.
    void drawSelf(GLTexture input, const TimeUnit& time) override {
        if (!shader()) {
            setShader(unrolledShader(static_cast<int>(getBlurAmount()), getWhiten() >= 1, getRedden() >= 1,
                                     getPinking() >= 1),
                      kVertexShader);
        }
        GeneralEffectBase::drawSelf(input, time);
    }
};

// Face touch drawn with the previous loop over the whole square.
class SquareLoopFaceTouch : public FaceTouch {
public:
    using FaceTouch::FaceTouch;
    // Works like the unrolled class, but its text depends on the blur amount alone. The tests that
    // use it therefore switch on whitening and leave redden and pinking at their zero defaults.
    void drawSelf(GLTexture input, const TimeUnit& time) override {
        if (!shader()) {
            setShader(EffectsTest::previousFaceTouchShader(static_cast<int>(getBlurAmount())), kVertexShader);
        }
        GeneralEffectBase::drawSelf(input, time);
    }
};

}  // namespace

// The half width is (whole part - 1) / 2, so 29 and 30 share 14, while an amount below 1 has no
// kernel at all. The size limit further down allows 300 characters for each of the 26 extra reads:
// amount 30 has 29 rows and amount 3 has 3.
TEST(FaceTouchShaderTest, TheKernelIsALoopOverTheColumns) {
    struct Case {
        float amount;
        int k;  // -1: no kernel
    };
    for (const Case& c : {Case{9, 4}, Case{29, 14}, Case{30, 14}, Case{0.5f, -1}, Case{0, -1}, Case{1, 0},
                          Case{2, 0}, Case{3, 1}, Case{9.7f, 4}, Case{10, 4}, Case{11, 5}}) {
        const std::string text = FaceTouch::fragmentShader(static_cast<int>(c.amount), true, false, false);
        const std::string k = std::to_string(c.k);
        // One read a row of the column.
        EXPECT_EQ(count(text, "texture2D(videoTexture, vec2(x, origin.y + "),
                  c.k >= 0 ? static_cast<size_t>(2 * c.k + 1) : 0u)
            << c.amount;
        // For the cases without a kernel k is "-1", so the loop header searched for has a double
        // minus and must be absent.
        EXPECT_EQ(contains(text, "for (int i = -" + k + "; i <= " + k + "; ++i)"), c.k >= 0) << c.amount;
        EXPECT_EQ(contains(text, "    return colour.rgb;\n"), c.k < 0) << c.amount;
        // The outermost rows on both sides are looked for by name, because the count alone would
        // not show that the kernel is centred.
        if (c.k > 0) {
            EXPECT_TRUE(contains(text, "vec2(x, origin.y + -" + k + ".0 * texel.y)")) << c.amount;
            EXPECT_TRUE(contains(text, "vec2(x, origin.y + " + k + ".0 * texel.y)")) << c.amount;
        }
    }
    // The text grows with the kernel's side, not its area.
    EXPECT_LE(FaceTouch::fragmentShader(30, true, true, true).size(),
              FaceTouch::fragmentShader(3, true, true, true).size() + 26 * 300);
    // A tap's weight: 2^(dot(d, d) * -0.5 log2(e) / 0.1^2 + (i^2 + j^2) * -0.5 log2(e) / 10^2).
    const std::string nine = FaceTouch::fragmentShader(9, false, false, false);
    // Half of log2(e) is about 0.721348; over 10^2 it gives 0.00721348 and over 0.1^2 it gives
    // 72.1348.
    EXPECT_TRUE(contains(nine, "float column = float(i * i) * -0.00721348;"));
    EXPECT_TRUE(contains(nine, "float factor = exp2(dot(d, d) * -72.134"));
    // The constant of the rows two away from the centre: 4 * -0.00721348 = -0.0288539. The
    // column's share is worked out once and added to each row's constant.
    EXPECT_TRUE(contains(nine, " + (column + -0.0288539));"));
    EXPECT_TRUE(contains(nine, "highp float x = origin.x + float(i) * texel.x;"));
    EXPECT_TRUE(contains(nine, "texel = vec2(1.0 / viewSize.x, sign(flip) / viewSize.y);"));
}

TEST(FaceTouchShaderTest, OnlyTheStagesThatAreOnAreWritten) {
    // The three low bits of the mask switch the stages, so 0 to 7 covers all eight combinations.
    for (int mask = 0; mask < 8; ++mask) {
        const bool whiten = mask & 1, redden = mask & 2, pinking = mask & 4;
        const std::string text = FaceTouch::fragmentShader(3, whiten, redden, pinking);
        EXPECT_EQ(contains(text, "whitening * dot(lumaFactor, c)"), whiten) << mask;
        EXPECT_EQ(contains(text, "0.2 * redden"), redden) << mask;
        EXPECT_EQ(contains(text, "pinking * dot(lumaFactor, c)"), pinking) << mask;
        // The uniforms are declared whatever is on.
        EXPECT_TRUE(contains(text, "uniform float whitening;\nuniform float pinking;\n")) << mask;
        EXPECT_LT(text.find("vec4 colorAdjust"), text.find("vec3 rgb2hsv")) << mask;
        // GLSL needs a function declared before it is called, so the order of these pieces in the
        // text matters.
        EXPECT_LT(text.find("float skinTest"), text.find("vec3 bilateralBlur")) << mask;
        EXPECT_LT(text.find("vec3 bilateralBlur"), text.find("void main()")) << mask;
    }
}

TEST_F(FaceTouchTest, SettersClampAndMarkTheShaderForRebuilding) {
    EffectScene scene(8, 8);
    FaceTouch touch(scene.layer());
    EXPECT_EQ(touch.matchName(), "DN_Face_Touch");
    EXPECT_FLOAT_EQ(touch.getBlurAmount(), 9);
    EXPECT_FLOAT_EQ(touch.getSkinColorRange(), 10);
    EXPECT_FLOAT_EQ(touch.getWhiten(), 30);
    EXPECT_FLOAT_EQ(touch.getRedden(), 0);
    EXPECT_FLOAT_EQ(touch.getPinking(), 0);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        void (FaceTouch::*set)(float);
        float (FaceTouch::*get)() const;
        float value;
        float stored;
    };
    // The cases run one after another on the same object. They cover values above and below the
    // limits, NaN, which the range setter stores as 0, and fractions, which are kept.
    const Case cases[] = {
        {&FaceTouch::setWhiten, &FaceTouch::getWhiten, 150, 100},
        {&FaceTouch::setWhiten, &FaceTouch::getWhiten, -3, 0},
        {&FaceTouch::setWhiten, &FaceTouch::getWhiten, 0.5f, 0.5f},
        {&FaceTouch::setSkinColorRange, &FaceTouch::getSkinColorRange, 150, 100},
        {&FaceTouch::setSkinColorRange, &FaceTouch::getSkinColorRange, nan, 0},
        {&FaceTouch::setBlurAmount, &FaceTouch::getBlurAmount, 31, 30},
        {&FaceTouch::setBlurAmount, &FaceTouch::getBlurAmount, -1, 0},
        {&FaceTouch::setBlurAmount, &FaceTouch::getBlurAmount, 9.7f, 9.7f},
        {&FaceTouch::setRedden, &FaceTouch::getRedden, 250, 100},
        {&FaceTouch::setPinking, &FaceTouch::getPinking, 100.5f, 100},
        {&FaceTouch::setPinking, &FaceTouch::getPinking, 42, 42},
    };
    for (const Case& c : cases) {
        (touch.*c.set)(c.value);
        EXPECT_FLOAT_EQ((touch.*c.get)(), c.stored) << c.value;
    }

    FaceTouch fresh(scene.layer());
    // The first build makes the default text, with blur 9 and whiten 30, the starting point for
    // the steps below.
    fresh.buildShader();
    EXPECT_EQ(fresh.shaderBuilds(), 1);
    struct Step {
        void (FaceTouch::*set)(float);
        float value;
        bool rebuild;
    };
    // Each step is judged against the state left by the one before. A rebuild is due when the
    // whole part of the blur changes, as from 9.2 to 10, or when a stage crosses 1, as whiten does
    // from 80 to 0.5; range and hue leave the text alone.
    const Step steps[] = {
        {&FaceTouch::setBlurAmount, 9.7f, false},   {&FaceTouch::setBlurAmount, 9.2f, false},
        {&FaceTouch::setBlurAmount, 10, true},      {&FaceTouch::setBlurAmount, 10.9f, false},
        {&FaceTouch::setWhiten, 80, false},         {&FaceTouch::setWhiten, 0.5f, true},
        {&FaceTouch::setWhiten, 0.9f, false},       {&FaceTouch::setWhiten, 1, true},
        {&FaceTouch::setRedden, 0.99f, false},      {&FaceTouch::setRedden, 5, true},
        {&FaceTouch::setPinking, 1, true},          {&FaceTouch::setPinking, 0, true},
        {&FaceTouch::setSkinColorRange, 50, false}, {&FaceTouch::setSkinHue, 0.3f, false},
    };
    int builds = 1;
    for (const Step& s : steps) {
        (fresh.*s.set)(s.value);
        // The flag has to be read before buildShader. That call is made at every step, so the
        // count also shows that it builds nothing when nothing is due; it ends at 7, the first
        // build and six rebuilds.
        EXPECT_EQ(fresh.needsRebuild(), s.rebuild) << s.value;
        fresh.buildShader();
        builds += s.rebuild ? 1 : 0;
        EXPECT_EQ(fresh.shaderBuilds(), builds) << s.value;
    }
    // No build follows this setter, so the two text checks show that shaderText goes by the
    // current amounts. Redden is still 5 from the steps above.
    fresh.setWhiten(0.5f);
    EXPECT_FLOAT_EQ(fresh.getWhiten(), 0.5f);
    EXPECT_FALSE(contains(fresh.shaderText(), "whitening * dot"));
    EXPECT_TRUE(contains(fresh.shaderText(), "0.2 * redden"));
}

TEST_F(FaceTouchTest, TheProgramIsKeptWithinOneKernelSize) {
    constexpr int kW = 16, kH = 16;
    EffectScene scene(kW, kH);
    scene.setInput(noisyPatch(kW, kH, 0.8, 0.6, 0.5), kW, kH);
    FaceTouch touch(scene.layer());
    touch.setBlurAmount(9.7f);
    scene.draw(&touch);
    GLShader* first = touch.shader();
    ASSERT_NE(first, nullptr);
    const unsigned int program = first->program();
    EXPECT_NE(program, 0u);
    // 9.7 and 9.2 both have the whole part 9, so the shader object, its program and the build
    // count must all stay.
    touch.setBlurAmount(9.2f);
    scene.draw(&touch);
    EXPECT_EQ(touch.shader(), first);
    EXPECT_EQ(touch.shader()->program(), program);
    EXPECT_EQ(touch.shaderBuilds(), 1);
    touch.setBlurAmount(10);
    scene.draw(&touch);
    // The build count proves the rebuild. The old program name is not compared, since GL may hand
    // out a freed name again.
    EXPECT_EQ(touch.shaderBuilds(), 2);
    EXPECT_NE(touch.shader()->program(), 0u);
}

TEST_F(FaceTouchTest, ParametersAreAppliedEveryFrame) {
    constexpr int kW = 16, kH = 16;
    EffectScene scene(kW, kH);
    scene.setInput(noisyPatch(kW, kH, 0.8, 0.6, 0.5), kW, kH);
    // Parameters 1, 2, 3 and 5 end up in blur, range, whiten and pinking, as the checks after the
    // draw show. Index 4 is left out on purpose for the redden check.
    std::unique_ptr<RenderEffect> effect =
        scene.create("{\"name\": \"DN_Face_Touch\", \"data\": [" + numberParam(1, 5) + ", " +
                     numberParam(2, 150) + ", " + numberParam(3, 150) + ", " + numberParam(5, 0.5) + "]}");
    auto* touch = dynamic_cast<FaceTouch*>(effect.get());
    ASSERT_NE(touch, nullptr);
    // Set before the draw so that parameter 3 has something to replace: 20 gives way to 150, which
    // is clamped to 100.
    touch->setWhiten(20);
    touch->setRedden(40);
    scene.draw(touch);
    EXPECT_FLOAT_EQ(touch->getBlurAmount(), 5);
    // The parameter path stores the range as it is; the setter clamps.
    EXPECT_FLOAT_EQ(touch->getSkinColorRange(), 150);
    // The uniform is the percentage over 100, so the unclamped 150 arrives as 1.5.
    EXPECT_FLOAT_EQ(uniformValue(touch->shader(), "skinColorRange"), 1.5f);
    EXPECT_FLOAT_EQ(touch->getWhiten(), 100);
    EXPECT_FLOAT_EQ(uniformValue(touch->shader(), "whitening"), 1.0f);
    // No parameter 4: the setter's value stays.
    EXPECT_FLOAT_EQ(touch->getRedden(), 40);
    EXPECT_FLOAT_EQ(uniformValue(touch->shader(), "redden"), 0.4f);
    EXPECT_FLOAT_EQ(touch->getPinking(), 0.5f);
    EXPECT_FALSE(contains(touch->shaderText(), "pinking * dot"));
    touch->setSkinColorRange(150);
    EXPECT_FLOAT_EQ(touch->getSkinColorRange(), 100);
    EXPECT_EQ(touch->matchName(), "DN_Face_Touch");
}

TEST_F(FaceTouchTest, SkinIsSmoothedLikeTheCpuBilateralFilter) {
    constexpr int kW = 32, kH = 32;
    EffectScene scene(kW, kH);
    const std::vector<uint8_t> input = noisyPatch(kW, kH, 0.8, 0.6, 0.5);
    scene.setInput(input, kW, kH);
    // 16 is an even amount and uses the same half width as 15, which is 7. At 29 the half width is
    // 14, so on a picture of 32 pixels most kernels reach past an edge and test the clamping.
    for (float blur : {3.0f, 5.0f, 9.0f, 16.0f, 29.0f}) {
        FaceTouch touch(scene.layer());
        touch.setBlurAmount(blur);
        // Whitening is on by default at 30, and would hide the filter in a comparison with the CPU
        // result.
        touch.setWhiten(0);
        const std::vector<uint8_t> output = scene.draw(&touch);
        const std::vector<uint8_t> expected = cpuFaceTouch(input, kW, kH, static_cast<int>(blur), 0.05, 0.1);
        EXPECT_LE(TestUtil::maxDifference(output, expected), 2) << blur;
        EXPECT_GT(TestUtil::maxDifference(output, input), 8) << blur;
    }
    // Every pixel of the patch is skin.
    const FloatImage image = FloatImage::fromBytes(input, kW, kH);
    // A pixel that failed the hue test would be copied by both sides and compare equal without any
    // filtering, so the patch itself is checked.
    for (int y = 0; y < kH; ++y) {
        for (int x = 0; x < kW; ++x) {
            ASSERT_TRUE(smoothed(image.at(x, y, 0), image.at(x, y, 1), image.at(x, y, 2), 0.05, 0.1));
        }
    }
}

TEST_F(FaceTouchTest, TheLoopDrawsWhatTheUnrolledKernelDrew) {
    constexpr int kW = 24, kH = 20;
    EffectScene scene(kW, kH);
    const std::vector<uint8_t> input = noisyPatch(kW, kH, 0.8, 0.6, 0.5);
    struct Case {
        float blur;
        bool flipped;
        Stages stages;
    };
    // The blur amounts give half widths of 1, 2 and 3, and between them the cases switch on each
    // stage alone or all three together.
    for (const Case& c : {Case{3, false, {30, 0, 0}}, Case{5, true, {0, 40, 0}}, Case{7, false, {20, 10, 60}}}) {
        if (c.flipped) {
            // Reversing the rows and setting the flag cancel out, so the effect still sees the
            // same upright picture.
            scene.setInput(TestUtil::flipRows(input, kW, kH, 4), kW, kH, true);
        } else {
            scene.setInput(input, kW, kH);
        }
        FaceTouch touch(scene.layer());
        UnrolledFaceTouch unrolled(scene.layer());
        // The cast gives both list elements the type FaceTouch*, which the braced list needs to
        // deduce one type.
        for (FaceTouch* t : {&touch, static_cast<FaceTouch*>(&unrolled)}) {
            t->setBlurAmount(c.blur);
            t->setWhiten(static_cast<float>(c.stages.whiten));
            t->setRedden(static_cast<float>(c.stages.redden));
            t->setPinking(static_cast<float>(c.stages.pinking));
        }
        const std::vector<uint8_t> reference = scene.draw(&unrolled);
        ASSERT_NE(unrolled.shader(), nullptr);
        if (!c.flipped) {
            EXPECT_GT(TestUtil::maxDifference(reference, input), 8) << c.blur;
        }
        EXPECT_LE(TestUtil::maxDifference(scene.draw(&touch), reference), 1) << c.blur;
    }
}

TEST_F(FaceTouchTest, HuesBeyondHalfAWayAreLeftAlone) {
    constexpr int kW = 24, kH = 24;
    EffectScene scene(kW, kH);
    struct Case {
        double r, g, b;
        bool smooth;
    };
    // Hue 0.95 (distance 0.9 from 0.05, taken as 1.9) and hue about 0.06.
    for (const Case& c : {Case{0.8, 0.5, 0.59, false}, Case{0.8, 0.6, 0.5, true}}) {
        const std::vector<uint8_t> input = noisyPatch(kW, kH, c.r, c.g, c.b);
        // Confirms the base hues before drawing: (0.6 - 0.5) / 0.3 / 6 is 0.0556, and the other
        // colour lies at 0.95.
        ASSERT_NEAR(hexconeHue(c.r, c.g, c.b), c.smooth ? 0.0556 : 0.95, 1e-3);
        scene.setInput(input, kW, kH);
        FaceTouch touch(scene.layer());
        touch.setWhiten(0);
        // A range of 0.5 admits hue distances up to 0.25. Round the circle 0.95 is only 0.1 from
        // 0.05 and would pass, so this setting tells the two ways of measuring apart.
        touch.setSkinColorRange(50);
        const std::vector<uint8_t> output = scene.draw(&touch);
        if (c.smooth) {
            EXPECT_GT(TestUtil::maxDifference(output, input), 8);
            // The blur amount is not set here, so the CPU side uses the default of 9.
            EXPECT_LE(TestUtil::maxDifference(output, cpuFaceTouch(input, kW, kH, 9, 0.05, 0.5)), 2);
        } else {
            EXPECT_LE(TestUtil::maxDifference(output, input), 1);
        }
    }
}

TEST_F(FaceTouchTest, ColourStagesFollowTheirFormulas) {
    constexpr int kW = 48, kH = 32;
    EffectScene scene(kW, kH);
    const std::vector<uint8_t> input = EffectsTest::testPicture(kW, kH);
    scene.setInput(input, kW, kH);
    for (const Stages& s : {Stages{60, 0, 0}, Stages{0, 40, 0}, Stages{0, 0, 70}, Stages{100, 100, 100},
                            Stages{80, 30, 50}, Stages{0.5, 0.5, 0.5}}) {
        FaceTouch touch(scene.layer());
        // An amount below 1 leaves the kernel out, so only the colour stages act on the picture.
        touch.setBlurAmount(0.5f);
        touch.setWhiten(static_cast<float>(s.whiten));
        touch.setRedden(static_cast<float>(s.redden));
        touch.setPinking(static_cast<float>(s.pinking));
        const std::vector<uint8_t> output = scene.draw(&touch);
        // In the last case every stage is at 0.5 percent and counts as off, so the expected
        // picture is the input itself.
        EXPECT_LE(TestUtil::maxDifference(output, cpuStages(input, s)), 2)
            << s.whiten << " " << s.redden << " " << s.pinking;
    }
}

TEST_F(FaceTouchTest, AFlippedSourceIsReadUpright) {
    constexpr int kW = 32, kH = 24;
    EffectScene scene(kW, kH);
    const std::vector<uint8_t> input = noisyPatch(kW, kH, 0.8, 0.6, 0.5);
    FaceTouch touch(scene.layer());
    touch.setWhiten(40);
    scene.setInput(input, kW, kH);
    const std::vector<uint8_t> upright = scene.draw(&touch);
    scene.setInput(TestUtil::flipRows(input, kW, kH, 4), kW, kH, true);
    // The same effect object draws both inputs, so the flag has to take effect on a later draw and
    // not only on the first.
    const std::vector<uint8_t> flipped = scene.draw(&touch);
    EXPECT_LE(TestUtil::maxDifference(flipped, upright), 1);
    const std::vector<uint8_t> smooth = cpuFaceTouch(input, kW, kH, 9, 0.05, 0.1);
    // The CPU filter rounds to bytes before the colour stages run, which is one source of the two
    // levels allowed here.
    EXPECT_LE(TestUtil::maxDifference(flipped, cpuStages(smooth, Stages{40, 0, 0})), 2);
}

TEST_F(FaceTouchTest, AClonedEffectKeepsTheSetterValues) {
    constexpr int kW = 24, kH = 24;
    EffectScene scene(kW, kH);
    const std::vector<uint8_t> input = noisyPatch(kW, kH, 0.8, 0.6, 0.5);
    scene.setInput(input, kW, kH);
    // Every value set below differs from its default, so a clone that fell back to a default would
    // fail the getter checks.
    FaceTouch touch(scene.layer());
    touch.setBlurAmount(5);
    touch.setWhiten(10);
    touch.setRedden(35);
    touch.setPinking(20);
    touch.setSkinColorRange(30);
    touch.setSkinHue(0.07f);
    const std::vector<uint8_t> output = scene.draw(&touch);
    std::unique_ptr<RenderEffect> copy(RenderEffectManager::cloneEffect(&touch, scene.layer()));
    auto* clone = dynamic_cast<FaceTouch*>(copy.get());
    ASSERT_NE(clone, nullptr);
    // The clone must start without GL objects of its own making or the source's; it gets them when
    // it is drawn.
    EXPECT_EQ(clone->shader(), nullptr);
    EXPECT_EQ(clone->vertexBuffer(), 0u);
    EXPECT_EQ(clone->matchName(), "DN_Face_Touch");
    EXPECT_FLOAT_EQ(clone->getBlurAmount(), 5);
    EXPECT_FLOAT_EQ(clone->getWhiten(), 10);
    EXPECT_FLOAT_EQ(clone->getRedden(), 35);
    EXPECT_FLOAT_EQ(clone->getPinking(), 20);
    EXPECT_FLOAT_EQ(clone->getSkinColorRange(), 30);
    // Both draws use the same input and the same amounts, so the bytes are required to match
    // exactly, with no tolerance.
    EXPECT_EQ(scene.draw(clone), output);
    const std::vector<uint8_t> expected =
        cpuStages(cpuFaceTouch(input, kW, kH, 5, 0.07, 0.3), Stages{10, 35, 20});
    EXPECT_LE(TestUtil::maxDifference(output, expected), 2);
    // A source of name 0 leaves the output transparent.
    const std::vector<uint8_t> empty(static_cast<size_t>(kW) * kH * 4, 0);
    // The clone has just drawn a picture, so this also shows that nothing of the earlier output
    // remains.
    clone->draw(GLTexture(), scene.time(0));
    EXPECT_EQ(scene.readOutput(clone), empty);
}

TEST_F(FaceTouchTest, LargeKernelsDrawWhatTheSquareLoopDrew) {
    constexpr int kW = 40, kH = 36;
    EffectScene scene(kW, kH);
    const std::vector<uint8_t> input = noisyPatch(kW, kH, 0.8, 0.6, 0.5);
    // 29 and 30 are the top of the amount's range and both have a half width of 14, a square of
    // 841 taps in the loop used as reference.
    for (float blur : {9.0f, 29.0f, 30.0f}) {
        scene.setInput(input, kW, kH);
        FaceTouch touch(scene.layer());
        SquareLoopFaceTouch previous(scene.layer());
        for (FaceTouch* t : {&touch, static_cast<FaceTouch*>(&previous)}) {
            t->setBlurAmount(blur);
            t->setWhiten(30);
        }
        const std::vector<uint8_t> reference = scene.draw(&previous);
        ASSERT_NE(previous.shader(), nullptr);
        // Makes sure that the reference really smooths; otherwise two shaders that both left the
        // patch alone would agree.
        EXPECT_GT(TestUtil::maxDifference(reference, input), 8) << blur;
        EXPECT_LE(TestUtil::maxDifference(scene.draw(&touch), reference), 1) << blur;
    }
}

namespace {

// The largest difference of the face touch from the square loop on a noisy
// patch of the size (upside down when flipped).
int differenceFromTheSquareLoop(EffectScene& scene, int width, int height, bool flipped, float blur,
                                float whiten) {
    const std::vector<uint8_t> input = noisyPatch(width, height, 0.8, 0.6, 0.5);
    scene.setInput(flipped ? TestUtil::flipRows(input, width, height, 4) : input, width, height, flipped);
    FaceTouch touch(scene.layer());
    SquareLoopFaceTouch previous(scene.layer());
    for (FaceTouch* t : {&touch, static_cast<FaceTouch*>(&previous)}) {
        t->setBlurAmount(blur);
        t->setWhiten(whiten);
    }
    const std::vector<uint8_t> reference = scene.draw(&previous);
    // A reference without a shader, or one that changed nothing, proves nothing. 255 is the
    // largest difference a byte can have, so the caller's limit of 1 fails.
    if (!previous.shader() || TestUtil::maxDifference(reference, input) == 0) {
        return 255;
    }
    return TestUtil::maxDifference(scene.draw(&touch), reference);
}

}  // namespace

TEST_F(FaceTouchTest, InputsOfAnotherSizeDrawWhatTheSquareLoopDrew) {
    constexpr int kW = 40, kH = 36;
    EffectScene scene(kW, kH);
    struct Case {
        int width, height;
        bool flipped;
    };
    // The inputs are smaller than the scene, larger than it, and equal to it but flipped, so the
    // step between taps is tested with and without scaling.
    for (const Case& c : {Case{20, 18, false}, Case{57, 50, true}, Case{kW, kH, true}}) {
        EXPECT_LE(differenceFromTheSquareLoop(scene, c.width, c.height, c.flipped, 11, 20), 1) << c.width;
    }
}

TEST_F(FaceTouchTest, OddAndWideSizesDrawWhatTheSquareLoopDrew) {
    struct Case {
        int width, height;
        bool flipped;
        float blur;
    };
    // A single pixel is its own average, so there only the whitening of 25 sets the reference
    // apart from the input. In the last case the kernel is 7 rows tall on a picture of 5, so each
    // pixel reads past an edge. Its columns are 1/2100 apart, finer than the 1/2048 step of a
    // 16-bit float between 0.5 and 1, so a column position of that precision would miss its texel.
    for (const Case& c : {Case{37, 23, false, 9}, Case{37, 23, true, 12}, Case{1, 1, false, 5},
                          Case{2100, 5, true, 7}}) {
        // Each case gets its own scene, so here the input and the layer have the same size.
        EffectScene scene(c.width, c.height);
        EXPECT_LE(differenceFromTheSquareLoop(scene, c.width, c.height, c.flipped, c.blur, 25), 1)
            << c.width << "x" << c.height;
    }
}
