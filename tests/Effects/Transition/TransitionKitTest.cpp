// The transition kit: placed between two layers of a template (the ends,
// ffmpeg's xfade fade), and on an effect scene against CPU references of
// the slide, the lens (ffmpeg's lenscorrection), the hue turn and the
// layer modes; the action curves, the wiggle and its digit table.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Composition/LayerSizeExtendData.h"
#include "Composition/RenderEffectManager.h"
#include "Effects/Common/PictureLayer.h"
#include "Effects/Common/StylizeTestUtil.h"
#include "Effects/Transition/TransitionKit.h"
#include "WipeScene.h"
#include "support/EffectScene.h"
#include "support/GLTestFixture.h"
#include "support/ImageUtil.h"

using namespace Orvanta::Core;
using EffectsTest::PictureLayer;
using StylizeTest::block;
using StylizeTest::number;
using StylizeTest::point;
using StylizeTest::text;
using TestUtil::EffectScene;
using TestUtil::FloatImage;

namespace {

// Checks the DN_Transition_Kit effect in two settings. placedKit puts it between the two layers of
// a template, where the ends and the cross-fade are compared with the layer pictures and ffmpeg
// frames. On an effect scene, one motion at a time is compared with a CPU or ffmpeg reference;
// selfNamed makes both inputs the same picture there, so the cross-fade drops out and the motion
// remains. The curves, the wiggle and its digit table are called directly, without drawing.
class TransitionKitTest : public TestUtil::GLTestFixture {};

constexpr int kW = 64;
constexpr int kH = 48;

// Colour across and down, opaque.
std::vector<uint8_t> previousPicture(int w = kW, int h = kH) {
    std::vector<uint8_t> pixels;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            pixels.push_back(static_cast<uint8_t>(20 + x * 3));
            pixels.push_back(static_cast<uint8_t>(40 + y * 3));
            pixels.push_back(static_cast<uint8_t>(((x / 8 + y / 8) % 2) ? 210 : 70));
            pixels.push_back(255);
        }
    }
    return pixels;
}

// Runs its gradients the other way, with red falling down the rows and green in 5 px stripes, so a
// pixel taken from the wrong picture stands out.
std::vector<uint8_t> nextPicture() {
    std::vector<uint8_t> pixels;
    for (int y = 0; y < kH; ++y) {
        for (int x = 0; x < kW; ++x) {
            pixels.push_back(static_cast<uint8_t>(230 - y * 3));
            pixels.push_back(static_cast<uint8_t>((x / 5) % 2 ? 190 : 30));
            pixels.push_back(static_cast<uint8_t>(30 + x * 2));
            pixels.push_back(255);
        }
    }
    return pixels;
}

// The effect's output, top row first (the inputs are given top row first).
std::vector<uint8_t> drawTopFirst(EffectScene& scene, RenderEffect* effect, long frame = 0) {
    // Flips the scene's texture order. The effect is passed in rather than created here, so a test
    // can draw the same one at several frames.
    return TestUtil::flipRows(scene.draw(effect, frame), scene.width(), scene.height(), 4);
}

// The scene layer becomes an adjustment layer naming itself: both pictures
// are the input.
std::vector<std::string> selfNamed(EffectScene& scene, std::vector<std::string> params) {
    // The type and duration are set before the layer's own ID goes in as parameter 1, the layer to
    // change to.
    scene.layer()->setLayerType(RenderLayer::kLayerTypeAdjustment, true);
    scene.layer()->setLayerDuration(TimeUnit(1000L, 25));
    params.push_back(text(1, scene.layer()->layerID()));
    return params;
}

// Writes one parameter entry. The value goes in as raw JSON, so a string must bring its own quotes
// and a point its brackets.
std::string typed(const std::string& name, int index, int type, const std::string& value) {
    return "{\"name\": \"" + name + "\", \"param_index\": " + std::to_string(index) +
           ", \"type\": " + std::to_string(type) + ", \"frames\": 1, \"value\": " + value + "}";
}

// The kit between the template's two layers, the progress 0..100 over the
// overlap, the anchor at the centre, with more parameters.
std::string placedKit(const std::string& extra) {
    return "[{\"name\": \"DN_Transition_Kit\", \"data\": [" + typed("Layer", 1, 9, "\"incoming\"") + ", " +
           WipeTest::parameter("Progress", 3, WipeTest::overlapCompletion()) + ", " +
           typed("Anchor", 5, 3,
                 "[" + std::to_string(WipeTest::kWidth / 2) + ", " + std::to_string(WipeTest::kHeight / 2) + "]") +
           extra + "]}]";
}

// Computes decimal digits of pi with whole numbers only, by a spigot, so the table is checked
// against an independent source. The result has no decimal point. It can come out shorter than
// asked, because nines still waiting at the end are not written.
std::string spigotPi(int digits) {
    // The spigot needs about 10 / 3 cells per digit. Each starts at 2, which is pi written in its
    // mixed base.
    const int length = digits * 10 / 3 + 1;
    std::vector<long> a(static_cast<size_t>(length), 2);
    std::string out;
    int nines = 0;
    int predigit = 0;
    for (int j = 1; j <= digits; ++j) {
        long q = 0;
        // Multiplies the number by ten and carries from the last cell to the first. With digits =
        // 1 there are four cells and q runs through 2, 5, 10 and 30.
        for (int i = length; i > 0; --i) {
            const long x = 10 * a[static_cast<size_t>(i - 1)] + q * i;
            a[static_cast<size_t>(i - 1)] = x % (2 * i - 1);
            q = x / (2 * i - 1);
        }
        a[0] = q % 10;
        // What is left is the new digit, 30 / 10 = 3 in that example, while the remainder stays in
        // the first cell.
        q /= 10;
        // A nine cannot be written yet, since a later carry may still turn it into a zero.
        if (q == 9) {
            ++nines;
        } else if (q == 10) {
            // The carry has arrived: the waiting digit goes up by one and the nines behind it
            // become zeros.
            out += static_cast<char>('0' + predigit + 1);
            out.append(static_cast<size_t>(nines), '0');
            predigit = 0;
            nines = 0;
        } else {
            // On the first round no digit is waiting yet, and writing the initial 0 would shift
            // the whole string.
            if (j > 1) {
                out += static_cast<char>('0' + predigit);
            }
            predigit = static_cast<int>(q);
            out.append(static_cast<size_t>(nines), '9');
            nines = 0;
        }
    }
    // The last digit is still waiting when the loop ends.
    out += static_cast<char>('0' + predigit);
    return out;
}

// The YIQ turn of the colour process with no tint, saturation, brightness
// or contrast change.
std::array<double, 3> hueTurned(double r, double g, double b, double turn) {
    const double Y = 0.299 * r + 0.587 * g + 0.114 * b;
    const double I = 0.595716 * r - 0.274453 * g - 0.321263 * b;
    const double Q = 0.211456 * r - 0.522591 * g + 0.31135 * b;
    const double hue = (I == 0 ? 0 : std::atan2(Q, I)) - turn;
    const double chroma = std::hypot(I, Q);
    const double i = chroma * std::cos(hue);
    const double q = chroma * std::sin(hue);
    // Back to RGB without clamping, so a strong turn may leave the range 0 to 1 here.
    return {Y + 0.9563 * i + 0.6210 * q, Y - 0.2721 * i - 0.6474 * q, Y - 1.1070 * i + 1.7046 * q};
}

// Folds a coordinate back into the picture: mode 0 leaves it alone, 1 repeats and 2 mirrors every
// other tile. For c = 1.3 the tile g is 1 and f is 0.3, which gives 0.3 in mode 1 and 0.7 in mode
// 2.
double layerModeCoordinate(double c, int mode) {
    if (mode == 0) {
        return c;
    }
    const double g = std::floor(c);
    const double f = std::fabs(c - g);
    // The tile number modulo the mode, with floor so that it also holds left of the picture. For c
    // = -0.25 in mode 2, g is -1 and m is 1, so f = 0.75 becomes 0.25.
    const double m = g - mode * std::floor(g / mode);
    return f + (1 - 2 * f) * m;
}

}  // namespace

TEST_F(TransitionKitTest, ActionCurvesAndTheWiggleSteps) {
    const struct {
        float p;
        int mode;
        float expected;
    } curves[] = {{0.25f, 0, 0.5f}, {0.5f, 0, 1.0f}, {0.75f, 0, 0.5f}, {0, 0, 0},        {1, 0, 0},
                  {0.25f, 1, 0.25f}, {0.5f, 1, 0.5f}, {0.75f, 1, 0.75f}, {0.3f, 7, 0.3f}};
    // Mode 0 climbs to 1 at the middle and returns, so 0.25 and 0.75 both give 0.5. Mode 1 passes
    // the progress through, and so does the unknown mode 7.
    for (const auto& c : curves) {
        EXPECT_NEAR(TransitionKit::ActionProgress(c.p, c.mode), c.expected, 1e-6) << c.p << " " << c.mode;
    }
    // Frequency 0 stays on step 0: the digits 314159.
    for (float amplitude : {1.0f, 20.0f, -3.0f}) {
        float value = 0;
        TransitionKit::GetResultForFrame(2.7, &value, 1, amplitude, 0);
        // The six digits are read as 0.314159 and moved to the range -1 to 1: (0.314159 - 0.5) * 2
        // = -0.371682, times the amplitude.
        EXPECT_NEAR(value, -0.371682f * amplitude, 1e-5f * std::fabs(amplitude));
        float negative = 0;
        TransitionKit::GetResultForFrame(2.7, &negative, 1, amplitude, -4);
        // A negative frequency behaves like 0 and does not run the steps backwards.
        EXPECT_EQ(negative, value);
    }
    // Between two steps the values are interpolated.
    float a[2], b[2], mid[2];
    TransitionKit::GetDstValueForIndex(3, a, 2, 5);
    TransitionKit::GetDstValueForIndex(4, b, 2, 5);
    // 1.75 at frequency 2 is position 3.5, halfway between steps 3 and 4, hence the equal weights
    // below.
    TransitionKit::GetResultForFrame(1.75, mid, 2, 5, 2);
    for (int k = 0; k < 2; ++k) {
        EXPECT_NEAR(mid[k], 0.5f * a[k] + 0.5f * b[k], 1e-5f);
        // Digits from 000000 to 999999 map to a range that includes the lower limit but not the
        // upper one.
        EXPECT_GE(a[k], -5.0f);
        EXPECT_LT(a[k], 5.0f);
    }
}

TEST_F(TransitionKitTest, DigitTableEqualsASpigotAndFeedsTheSteps) {
    // Twelve digits more than the table holds, to make up for nines the spigot may leave
    // unwritten. The assertion below confirms that enough came out.
    const std::string pi = spigotPi(static_cast<int>(TransitionKit::kPiDigitCount) + 12);
    ASSERT_GE(pi.size(), TransitionKit::kPiDigitCount);
    EXPECT_EQ(std::string(TransitionKit::piDigits()), pi.substr(0, TransitionKit::kPiDigitCount));
    // Each step reads six digits at trunc(sin(n degrees) x 10000), 0 for
    // negative sines.
    for (uint32_t n : {0u, 1u, 45u, 89u, 90u, 91u, 200u, 359u, 3600u + 90u}) {
        float value = 0;
        TransitionKit::GetDstValueForIndex(n, &value, 1, 1);
        // Worked out in float on purpose, because the truncation below depends on the rounding. 45
        // degrees gives about 7071.07 and so the digits from place 7071.
        const float s = std::sin(static_cast<float>(n) * 0.017453292f) * 10000.0f;
        // At 200 degrees the sine is negative and the digits start at place 0, giving 314159
        // again. 90 degrees is the far end, at about place 10000.
        const size_t c = s > 0 ? static_cast<size_t>(s) : 0;
        const double number = std::stod(pi.substr(c, 6));
        // The same mapping as for step 0 above, with amplitude 1.
        EXPECT_NEAR(value, (number / 1e6 - 0.5) * 2, 1e-6) << n;
    }
}

TEST_F(TransitionKitTest, PlacedBetweenTwoLayersItRestsAtBothEnds) {
    // Sets movement, scale, lens and colour parameters together, so that any of them left standing
    // at an end would spoil the match with the untouched layer.
    const std::string moves = ", " + number(6, 30) + ", " + number(7, -20) + ", " + number(9, 40) + ", " +
                              number(10, -30) + ", " + number(12, 25) + ", " + number(23, 15) + ", " +
                              number(24, 5) + ", " + number(29, 60) + ", " + number(30, 20) + ", " +
                              number(31, 50) + ", " + number(32, 10) + ", " + number(33, 20);
    // Mode 1 goes out and back, mode 2 runs from one end to the other. Both must come to rest,
    // though by different curves.
    for (int mode : {1, 2}) {
        SCOPED_TRACE(mode);
        const std::string modes = ", " + number(8, mode) + ", " + number(11, mode) + ", " + number(13, mode) +
                                  ", " + number(25, mode);
        WipeTest::WipeTemplate wipe(placedKit(moves + modes), context());
        EXPECT_LE(TestUtil::maxDifference(wipe.frame(WipeTest::kFirstOverlap), WipeTest::outgoingPicture()), 1);
        EXPECT_LE(TestUtil::maxDifference(wipe.frame(WipeTest::kLastOverlap), WipeTest::incomingPicture()), 1);
        // Something moves in between.
        EXPECT_GT(TestUtil::maxDifference(wipe.frame(WipeTest::kFirstOverlap + 2),
                                          WipeTest::outgoingPicture()),
                  20);
    }
}

TEST_F(TransitionKitTest, WithoutMotionItEqualsTheXfadeFade) {
    WipeTest::WipeTemplate wipe(placedKit(""), context());
    const std::vector<std::vector<uint8_t>> reference = WipeTest::xfadeFrames("fade");
    // Stops here on a missing frame, as the loop below indexes up to 4.
    ASSERT_EQ(reference.size(), 5u);
    // The start, middle and end of the five overlap frames.
    for (int k : {0, 2, 4}) {
        EXPECT_LE(TestUtil::maxDifference(wipe.frame(WipeTest::kFirstOverlap + k), reference[k]), 2) << k;
    }
}

TEST_F(TransitionKitTest, LinearSlideEqualsTranslatedCrossFade) {
    EffectScene scene(kW, kH);
    scene.setInput(previousPicture(), kW, kH, true);
    PictureLayer next(scene, "next", nextPicture(), kW, kH);
    const FloatImage a = FloatImage::fromBytes(previousPicture(), kW, kH);
    const FloatImage b = FloatImage::fromBytes(nextPicture(), kW, kH);
    for (double p : {0.25, 0.5, 0.75}) {
        SCOPED_TRACE(p);
        std::unique_ptr<RenderEffect> effect = scene.create(
            block("DN_Transition_Kit", {text(1, "next"), number(3, p * 100), point(5, kW / 2, kH / 2),
                                        number(6, -100), number(8, 2)}));
        ASSERT_TRUE(effect);
        const std::vector<uint8_t> got = drawTopFirst(scene, effect.get());
        FloatImage expected(kW, kH);
        // Parameter 6 at -100 moves by a whole width over the transition. At p = 0.25 the shift is
        // 16, so the outgoing picture has moved 16 px to the left.
        const int shift = static_cast<int>(std::lround(kW * p));
        for (int y = 0; y < kH; ++y) {
            for (int x = 0; x < kW; ++x) {
                const int xa = x + shift;
                // The incoming picture follows directly behind: with a shift of 16 its first
                // column stands at x = 48, just where the outgoing one ends.
                const int xb = x - (kW - shift);
                // Mixed with weights by alpha, straight colours out.
                const double aa = xa < kW ? a.at(xa, y, 3) : 0;
                const double ab = xb >= 0 ? b.at(xb, y, 3) : 0;
                // Only one picture covers each pixel, so at p = 0.25 the alpha is 0.75 for x below
                // 48 and 0.25 from there on.
                const double alpha = aa * (1 - p) + ab * p;
                for (int c = 0; c < 3; ++c) {
                    const double va = xa < kW ? a.at(xa, y, c) * aa : 0;
                    const double vb = xb >= 0 ? b.at(xb, y, c) * ab : 0;
                    // Dividing by the alpha takes the weights out of the colour again. The fade
                    // then shows in the alpha alone, not as darker colours.
                    expected.at(x, y, c) = alpha > 0 ? (va * (1 - p) + vb * p) / alpha : 0;
                }
                expected.at(x, y, 3) = alpha;
            }
        }
        EXPECT_LE(TestUtil::maxDifference(got, expected.toBytes()), 2);
    }
}

TEST_F(TransitionKitTest, LensEqualsLenscorrectionOnASquareFrame) {
    constexpr int kSide = 64;
    EffectScene scene(kSide, kSide);
    // A smooth picture: the filter's pixel grid differs by fractions of a
    // pixel.
    std::vector<uint8_t> picture = previousPicture(kSide, kSide);
    for (int y = 0; y < kSide; ++y) {
        for (int x = 0; x < kSide; ++x) {
            // Replaces the blue checks with a wave between about 28 and 228, as hard edges would
            // turn tiny sampling differences into large errors.
            picture[(static_cast<size_t>(y) * kSide + x) * 4 + 2] =
                static_cast<uint8_t>(128 + 100 * std::sin(x * 0.12) * std::cos(y * 0.09));
        }
    }
    scene.setInput(picture, kSide, kSide, true);
    // Lenses that pull inwards, so that no sample leaves the picture.
    for (double k : {-0.2, -0.1}) {
        SCOPED_TRACE(k);
        // Out and back at the middle: both pictures bent by -lens.
        std::unique_ptr<RenderEffect> effect = scene.create(block(
            "DN_Transition_Kit", selfNamed(scene, {number(3, 50), point(5, kSide / 2, kSide / 2),
                                                   number(23, -k * 100), number(25, 1)})));
        ASSERT_TRUE(effect);
        const std::vector<uint8_t> got = drawTopFirst(scene, effect.get());
        char filter[128];
        // The filter gets half of k: for k = -0.2 the effect's parameter 23 is 20 and k1 is -0.1.
        std::snprintf(filter, sizeof(filter), "lenscorrection=k1=%g:k2=0:i=bilinear:fc=black@0", k / 2);
        const std::vector<uint8_t> reference = TestUtil::filterRGBA(picture, kSide, kSide, filter);
        ASSERT_EQ(reference.size(), got.size());
        // Leaves out a border of one pixel, where the two ways of sampling the edge may differ,
        // and judges the rest by PSNR instead of a per-pixel limit.
        EXPECT_GE(TestUtil::psnrRgbRegion(got, reference, kSide, 1, 1, kSide - 1, kSide - 1), 35.0);
    }
}

TEST_F(TransitionKitTest, HueShiftEqualsAYiqTurn) {
    EffectScene scene(kW, kH);
    const std::vector<uint8_t> picture = previousPicture();
    scene.setInput(picture, kW, kH, true);
    // Percent of a full turn: 25 is a quarter turn of 90 degrees and -40 is -144 degrees, so both
    // directions are covered.
    for (double hue : {25.0, -40.0}) {
        SCOPED_TRACE(hue);
        std::unique_ptr<RenderEffect> effect = scene.create(
            block("DN_Transition_Kit", selfNamed(scene, {number(3, 50), point(5, kW / 2, kH / 2), number(30, hue)})));
        const std::vector<uint8_t> got = drawTopFirst(scene, effect.get());
        FloatImage expected = FloatImage::fromBytes(picture, kW, kH);
        for (int y = 0; y < kH; ++y) {
            for (int x = 0; x < kW; ++x) {
                // The expected image starts as a copy of the source and is changed in place. All
                // three channels go into the turn before the loop below overwrites any of them.
                const std::array<double, 3> rgb = hueTurned(expected.at(x, y, 0), expected.at(x, y, 1),
                                                            expected.at(x, y, 2), hue / 100 * 2 * M_PI);
                for (int c = 0; c < 3; ++c) {
                    expected.at(x, y, c) = rgb[c];
                }
            }
        }
        EXPECT_LE(TestUtil::maxDifference(got, expected.toBytes()), 3);
    }
}

TEST_F(TransitionKitTest, LayerModesAroundAScaledDownPicture) {
    EffectScene scene(kW, kH);
    const std::vector<uint8_t> picture = previousPicture();
    scene.setInput(picture, kW, kH, true);
    const FloatImage source = FloatImage::fromBytes(picture, kW, kH);
    // Scale 0.4 about the centre: samples fall on texel centres.
    const double s = 0.4;
    for (int mode : {0, 1, 2}) {
        SCOPED_TRACE(mode);
        std::unique_ptr<RenderEffect> effect = scene.create(
            block("DN_Transition_Kit", selfNamed(scene, {number(2, mode + 1), number(3, 50), point(5, kW / 2, kH / 2),
                                                         number(9, -60), number(10, -60), number(11, 1)})));
        const std::vector<uint8_t> got = drawTopFirst(scene, effect.get());
        FloatImage expected(kW, kH);
        for (int y = 0; y < kH; ++y) {
            for (int x = 0; x < kW; ++x) {
                // Maps an output pixel back into the source by undoing the scale. x = 0 gives 32 -
                // 31.5 / 0.4 = -46.75, so u is about -0.73: transparent in mode 0, 0.27 when
                // repeated and 0.73 when mirrored.
                const double qx = kW / 2.0 + (x + 0.5 - kW / 2.0) / s;
                const double qy = kH / 2.0 + (y + 0.5 - kH / 2.0) / s;
                const double u = layerModeCoordinate(qx / kW, mode);
                // Folded with v counted from the bottom, then turned back for the reference, whose
                // rows start at the top.
                const double v = layerModeCoordinate(1 - qy / kH, mode);
                const bool inside = u >= 0 && u < 1 && v >= 0 && v < 1;
                const std::array<double, 4> texel = source.bilinear(u, 1 - v);
                for (int c = 0; c < 4; ++c) {
                    // Only mode 0 leaves the area around the picture empty. The other two have
                    // already been folded into it, so the sample is used as it is.
                    expected.at(x, y, c) = mode == 0 && !inside ? 0 : texel[c];
                }
            }
        }
        EXPECT_LE(TestUtil::maxDifference(got, expected.toBytes()), 2);
    }
}

TEST_F(TransitionKitTest, AnchorAndWiggleByTheReferenceSize) {
    EffectScene scene(kW, kH);
    scene.setInput(previousPicture(), kW, kH, true);
    const struct {
        const char* size;
        Vec2i content;
        float anchorX;
        float wiggle;
    } cases[] = {
        {"", Vec2i(kW, kH), 0.25f, 0.5f},
        {"\"original_size\": [32, 24], ", Vec2i(kW, kH), 0.5f, 1.0f},
        {"", Vec2i(0, 0), 0.0f, 0.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        // Set before the effect is prepared, because without an original size the anchor and
        // wiggle are divided by this content size.
        scene.layer()->layerSizeExtendData().contentSize = c.content;
        std::unique_ptr<RenderEffect> effect = scene.create(
            std::string("{\"name\": \"DN_Transition_Kit\", ") + c.size + "\"data\": [" + point(5, 16, 12) + ", " +
            number(16, 32) + "]}");
        auto* kit = dynamic_cast<TransitionKit*>(effect.get());
        ASSERT_TRUE(kit);
        kit->prepareForFrame(scene.time(0));
        // The anchor (16, 12) over 64 x 48 is 0.25 on both axes, and over the original size 32 x
        // 24 it is 0.5. A content size of zero gives 0 instead of a division by zero.
        EXPECT_FLOAT_EQ(kit->anchor().x, c.anchorX);
        EXPECT_FLOAT_EQ(kit->anchor().y, c.anchorX);
        // The amplitude of 32 is divided by the reference width: 32 / 64 = 0.5, or 32 / 32 = 1
        // with the original size.
        EXPECT_FLOAT_EQ(kit->wigglePositionAmplitude(), c.wiggle);
    }
}

TEST_F(TransitionKitTest, CopiesDrawTheSame) {
    EffectScene scene(kW, kH);
    scene.setInput(previousPicture(), kW, kH, true);
    PictureLayer next(scene, "next", nextPicture(), kW, kH);
    std::unique_ptr<RenderEffect> effect = scene.create(
        block("DN_Transition_Kit", {text(1, "next"), number(3, 40), point(5, 10, 30), number(12, 30), number(2, 3),
                                    number(19, 3), number(16, 4), number(17, 5)}));
    std::unique_ptr<RenderEffect> copy(RenderEffectManager::cloneEffect(effect.get(), scene.layer()));
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->matchName(), "DN_Transition_Kit");
    // The second frame is there for the wiggle, which depends on time; a clone that lost those
    // settings could still match at a single frame.
    for (long frame : {0L, 7L}) {
        EXPECT_EQ(scene.draw(copy.get(), frame), scene.draw(effect.get(), frame)) << frame;
    }
    std::map<std::string, std::vector<double>> times;
    // Nothing is asserted on the times; the call just has to run through for an effect that names
    // another layer.
    effect->generateSourceTime(scene.time(0), times);
}

// A cross-fade into a transparent layer over a white or black backdrop is
// the outgoing picture at falling opacity, straight colours "over" the
// backdrop: no darker or lighter wash in between.
TEST_F(TransitionKitTest, CrossFadeIntoTransparencyOverABackdrop) {
    for (const char* backdrop : {"#FFFFFFFF", "#FF000000"}) {
        SCOPED_TRACE(backdrop);
        // The colours are written alpha first, so character 3 is the first digit of red: F for the
        // white backdrop, 0 for the black one.
        const double below = backdrop[3] == 'F' ? 255.0 : 0.0;
        WipeTest::WipeTemplate wipe(placedKit(""), context(), {}, 100, backdrop, "#00000000");
        const std::vector<uint8_t> outgoing = WipeTest::outgoingPicture();
        for (int k = 0; k <= 4; ++k) {
            SCOPED_TRACE(k);
            // Five frames give opacities of 1, 0.75, 0.5, 0.25 and 0.
            const double opacity = 1.0 - k / 4.0;
            const std::vector<uint8_t> frame = wipe.frame(WipeTest::kFirstOverlap + k);
            ASSERT_EQ(frame.size(), outgoing.size());
            int worst = 0;
            for (size_t i = 0; i < frame.size(); i += 4) {
                for (int c = 0; c < 3; ++c) {
                    // A byte of 200 at half opacity should come out as 227.5 over white and 100
                    // over black. Weighting the colour by its opacity twice would give a darker
                    // value.
                    const double over = outgoing[i + c] * opacity + below * (1.0 - opacity);
                    // Adding a half before the cast rounds the difference to the nearest step
                    // instead of cutting it off.
                    worst = std::max(worst, static_cast<int>(std::fabs(frame[i + c] - over) + 0.5));
                }
            }
            EXPECT_LE(worst, 2);
        }
    }
}
