/*
 * Checks the face beauty effects by drawing them with GL and comparing the pixels with the same
 * arithmetic done on the CPU. The cpu helpers chain like the effect: grade, shrink and blur, high
 * pass, second blur, then a mix of the graded picture towards its blur. Results pass through 8-bit
 * rounding between stages, so the reference loses the same precision as the working textures and a
 * tolerance of one or two levels is enough. Single filters are tested against one helper each, the
 * full effect against cpuBeauty. Further tests follow when textures are made, resized, dropped and
 * cloned.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "Composition/LayerSizeExtendData.h"
#include "Composition/RenderEffectManager.h"
#include "Effects/Common/EffectsTestUtil.h"
#include "Effects/Face/BeautyAdjustFilter.h"
#include "Effects/Face/BeautyComplexionFilter.h"
#include "Effects/Face/BeautyComplexionImages.h"
#include "Effects/Face/BeautyHighPassFilter.h"
#include "Effects/Face/FaceBeauty.h"
#include "Effects/Face/FastBlurLowQuality.h"
#include "GL/Driver.h"
#include "GL/GLBase.h"
#include "support/EffectScene.h"
#include "support/GLTestFixture.h"
#include "support/ImageUtil.h"
#include "support/TestUtil.h"

using namespace Orvanta::Core;
using TestUtil::EffectScene;
using TestUtil::FloatImage;

namespace {

class FaceBeautyTest : public TestUtil::GLTestFixture {};

// An embedded image decoded by the base64 and ffmpeg commands (RGBA, top
// row first).
FloatImage decodeEmbedded(const char* text, int width, int height) {
    // The picture goes through files and outside commands, so the result does not depend on the
    // filter's own decoding. The EXPECT checks record a failure but do not stop, so fromBytes runs
    // even when the byte count is wrong.
    TestUtil::TempDir dir("orvanta-beauty");
    EXPECT_TRUE(TestUtil::writeFile(dir.file("image.b64"), text));
    TestUtil::ChildResult decoded = TestUtil::runCommand({"base64", "-d", dir.file("image.b64")});
    EXPECT_TRUE(decoded.exited && decoded.exitCode == 0) << decoded.err;
    EXPECT_TRUE(TestUtil::writeFile(dir.file("image.png"), decoded.out));
    const std::vector<uint8_t> rgba = TestUtil::decodeRGBA(dir.file("image.png"));
    EXPECT_EQ(rgba.size(), static_cast<size_t>(width) * height * 4);
    return FloatImage::fromBytes(rgba, width, height);
}

// As an 8-bit texture stores it.
FloatImage stored(const FloatImage& image) {
    // The round trip through bytes turns each value into a multiple of 1/255. Without it the CPU
    // stages would carry more precision forward than the GL passes can.
    return FloatImage::fromBytes(image.toBytes(), image.width, image.height);
}

double clamp01(double v) {
    return std::min(1.0, std::max(0.0, v));
}

// The complexion grade on the CPU: levels, the curve read linearly along
// its row, the table read bilinearly in the two tiles of the blue level.
FloatImage cpuComplexion(const FloatImage& in, double intensity) {
    // Decoding starts child processes, so both images are decoded on the first call and kept for
    // the rest of the run.
    static const FloatImage curve = decodeEmbedded(BeautyComplexionImages::kToneCurve, 256, 1);
    static const FloatImage table = decodeEmbedded(BeautyComplexionImages::kLookupTable, 64, 64);
    FloatImage out = in;
    for (int y = 0; y < in.height; ++y) {
        for (int x = 0; x < in.width; ++x) {
            double c[3];
            for (int i = 0; i < 3; ++i) {
                // The offset is 5/255 and the factor 255/245, so byte 5 maps to 0 and byte 250 to
                // 1. Values outside that range are clamped, which also keeps the table lookups
                // below in bounds.
                const double level = clamp01((in.at(x, y, i) - 0.01960784) * 1.040816);
                // Each colour channel is looked up in the same channel of the curve. The 0.5 is
                // the centre of the image's single row.
                c[i] = curve.bilinear(level, 0.5)[static_cast<size_t>(i)];
            }
            // The 64 x 64 table holds 4 x 4 tiles of 16 x 16 texels, one tile per blue level, so
            // blue is scaled to 0..15.
            const double b15 = c[2] * 15;
            auto look = [&](double level) {
                // Tiles run left to right, then down: level 6 gives tx 2 and ty 1, the third tile
                // of the second row.
                const double tx = std::fmod(level, 4.0), ty = std::floor(level / 4.0);
                // The half texel offset and the shortened span keep reads between the centres of a
                // tile's first and last texels. With red at 1 in tile 0, u is 15.5/64, the centre
                // of texel 15, so the linear read does not mix in the next tile.
                const double u = tx * 0.25 + 0.5 / 64 + (0.25 - 1.0 / 64) * c[0];
                const double v = ty * 0.25 + 0.5 / 64 + (0.25 - 1.0 / 64) * c[1];
                // v is measured from the top of the table image.
                return table.bilinear(u, v);
            };
            // Blue 0.5 gives b15 7.5, so tiles 7 and 8 count half each. On a whole level both
            // reads take the same tile and f is 0. The clamp above keeps b15 at 15 or less, so
            // ceil does not run past the last tile.
            const auto first = look(std::floor(b15));
            const auto second = look(std::ceil(b15));
            const double f = b15 - std::floor(b15);
            for (int i = 0; i < 3; ++i) {
                const double graded =
                    first[static_cast<size_t>(i)] * (1 - f) + second[static_cast<size_t>(i)] * f;
                // The mix starts from the colour after levels and curve, not from the input.
                // Intensity 0 would therefore still change the picture, which is why cpuBeauty
                // skips this function for 0. Alpha keeps the value copied from the input.
                out.at(x, y, i) = c[i] + (graded - c[i]) * intensity;
            }
        }
    }
    return out;
}

// One pass of the box blur at the size, reading src linearly around the
// pixel centres (opaque pictures).
FloatImage cpuBoxPass(const FloatImage& src, int width, int height, int steps, double step, bool vertical) {
    FloatImage out(width, height);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // Coordinates are normalised, so src may be larger than the output and the pass
            // shrinks it as it blurs. The step is counted in output pixels: from a 64 wide source
            // to a 32 wide output, one step moves two source texels.
            const double u = (x + 0.5) / width, v = (y + 0.5) / height;
            std::array<double, 4> sum{};
            for (int k = -steps; k <= steps; ++k) {
                const auto t =
                    vertical ? src.bilinear(u, v + k * step / height) : src.bilinear(u + k * step / width, v);
                for (size_t c = 0; c < 4; ++c) {
                    sum[c] += t[c];
                }
            }
            for (int c = 0; c < 4; ++c) {
                // The taps run from -steps to +steps with equal weight, so 5 steps divide by 11.
                out.at(x, y, c) = sum[static_cast<size_t>(c)] / (2 * steps + 1);
            }
        }
    }
    return out;
}

// The vertical pass runs first and also resamples src to the target size; the horizontal pass then
// reads a picture already that size. Each pass is rounded to 8 bits, because the order and the
// rounding both affect the last level.
FloatImage cpuBox(const FloatImage& src, int width, int height, int steps, double step = 1) {
    return stored(cpuBoxPass(stored(cpuBoxPass(src, width, height, steps, step, true)), width, height, steps,
                             step, false));
}

// Squares the difference between source and blur, so bright and dark detail count alike. The
// output has the blur's size and the source is sampled at its pixel centres. At intensity 24 a
// difference of 0.1 gives 2 * 0.01 * 24 = 0.48, and one of about 0.145 or more saturates at 1.
FloatImage cpuHighPass(const FloatImage& src, const FloatImage& blur, double intensity) {
    FloatImage out(blur.width, blur.height);
    for (int y = 0; y < blur.height; ++y) {
        for (int x = 0; x < blur.width; ++x) {
            const auto s = src.bilinear((x + 0.5) / blur.width, (y + 0.5) / blur.height);
            for (int c = 0; c < 3; ++c) {
                const double d = s[static_cast<size_t>(c)] - blur.at(x, y, c);
                out.at(x, y, c) = clamp01(2 * d * d * intensity);
            }
            // Alpha comes from the source sample and takes no part in the difference.
            out.at(x, y, 3) = s[3];
        }
    }
    return out;
}

// Moves each source pixel towards the blur by a weight k that falls where there is detail. The
// blur and the detail map may be smaller than the source; the normalised reads enlarge them. Alpha
// is copied from the source.
FloatImage cpuAdjust(const FloatImage& src, const FloatImage& blur, const FloatImage& highPass,
                     double intensity) {
    FloatImage out = src;
    for (int y = 0; y < src.height; ++y) {
        for (int x = 0; x < src.width; ++x) {
            const double u = (x + 0.5) / src.width, v = (y + 0.5) / src.height;
            const auto b = blur.bilinear(u, v);
            const auto h = highPass.bilinear(u, v);
            // The lower of the two blue values decides how much smoothing is let through: none up
            // to 0.2, half at 0.3, full from 0.4.
            const double lift = clamp01((std::min(src.at(x, y, 2), b[2]) - 0.2) * 5);
            const double m = std::max(h[0], std::max(h[1], h[2]));
            // The strongest detail channel holds the smoothing back. With m at 0 the factor is 1,
            // with m at 0.2 it is 0.5, and with m at 1 it is still about 0.17, so detail weakens
            // the smoothing without stopping it.
            const double k = (1 - m / (m + 0.2)) * lift * intensity;
            for (int c = 0; c < 3; ++c) {
                out.at(x, y, c) = src.at(x, y, c) + (b[static_cast<size_t>(c)] - src.at(x, y, c)) * k;
            }
        }
    }
    return out;
}

// The whole pipeline at width x height (the reduced size is half of it,
// truncated), every working texture stored in 8 bits.
std::vector<uint8_t> cpuBeauty(const std::vector<uint8_t>& input, int width, int height, unsigned complexion,
                               unsigned adjust) {
    const FloatImage in = FloatImage::fromBytes(input, width, height);
    // The graded picture, not the input, feeds the blur, the high pass and the final mix below.
    // Complexion 0 leaves out the grade completely.
    const FloatImage graded = complexion ? stored(cpuComplexion(in, complexion / 100.0)) : in;
    if (adjust == 0) {
        return graded.toBytes();
    }
    const int w = width / 2, h = height / 2;
    const FloatImage blur = cpuBox(graded, w, h, 5);
    // 24 is the default intensity that the high pass filter reports in its own test below.
    const FloatImage highPass = stored(cpuHighPass(graded, blur, 24));
    // The detail map gets a narrower blur, 2 steps or 5 taps, so that the smoothing weight changes
    // gradually around edges.
    const FloatImage highPassBlur = cpuBox(highPass, w, h, 2);
    return cpuAdjust(graded, blur, highPassBlur, adjust / 100.0).toBytes();
}

// GL_TEXTURE_WIDTH and GL_TEXTURE_HEIGHT (GLES 3.1).
constexpr GLenum kTextureWidth = 0x1000;
constexpr GLenum kTextureHeight = 0x1001;

// Asks GL for the size of level 0, so tests see what was really allocated rather than what the
// effect reports. The 2D binding of the active texture unit is left at 0 afterwards.
Vec2i textureSize(unsigned int texture) {
    OpenGLSuite* gl = Driver::GL();
    GLint w = 0, h = 0;
    gl->glBindTexture(GL_TEXTURE_2D, texture);
    gl->glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, kTextureWidth, &w);
    gl->glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, kTextureHeight, &h);
    gl->glBindTexture(GL_TEXTURE_2D, 0);
    return Vec2i(w, h);
}

// A picture with skin-like regions, edges and fine detail.
std::vector<uint8_t> beautyPicture(int width, int height) {
    std::vector<uint8_t> out = EffectsTest::testPicture(width, height);
    for (int y = 0; y < height; ++y) {
        // The left third keeps the test picture, which leaves a hard edge at width / 3.
        for (int x = width / 3; x < width; ++x) {
            uint8_t* p = &out[(static_cast<size_t>(y) * width + x) * 4];
            // The noise lies in -5..5. With the slopes added, the channels peak at 205, 174 and
            // 134, so the casts to a byte do not wrap. Blue stays at 115 or more, above the 0.4 at
            // which cpuAdjust smooths at full weight.
            const int noise = ((x * 7 + y * 13) % 11) - 5;
            p[0] = static_cast<uint8_t>(200 + noise);
            p[1] = static_cast<uint8_t>(150 + noise + (y * 20) / height);
            p[2] = static_cast<uint8_t>(120 + noise + (x * 10) / width);
        }
    }
    return out;
}

// Sets the layer's own size and its size records together, so the layer looks like one that no
// earlier effect has grown.
void resizeLayer(EffectScene& scene, int width, int height) {
    scene.layer()->setWidth(width);
    scene.layer()->setHeight(height);
    LayerSizeExtendData& size = scene.layer()->layerSizeExtendData();
    size.finalSize.set(width, height);
    size.previousSize.set(width, height);
    size.contentSize.set(width, height);
}

}  // namespace

// The images are decoded on the first prepareForFrame, so the texture ids are 0 before it and 0
// again after unprepare.
TEST_F(FaceBeautyTest, TheEmbeddedImagesDecodeToTheirSizes) {
    EffectScene scene(16, 16);
    BeautyComplexionFilter filter(scene.manager(), false);
    EXPECT_EQ(filter.matchName(), "DN_Beauty_Complex");
    EXPECT_EQ(filter.curveTexture().id, 0u);
    filter.prepareForFrame(scene.time(0));
    // These are ASSERTs because the size queries below need real textures.
    ASSERT_NE(filter.curveTexture().id, 0u);
    ASSERT_NE(filter.lookupTexture().id, 0u);
    EXPECT_EQ(filter.curveSize(), Vec2i(256, 1));
    EXPECT_EQ(filter.lookupSize(), Vec2i(64, 64));
    EXPECT_EQ(textureSize(filter.curveTexture().id), Vec2i(256, 1));
    EXPECT_EQ(textureSize(filter.lookupTexture().id), Vec2i(64, 64));
    // As ffmpeg decodes them: the curve lifts the midtones and keeps the
    // ends; the table is near the identity.
    const FloatImage curve = decodeEmbedded(BeautyComplexionImages::kToneCurve, 256, 1);
    EXPECT_NEAR(curve.at(0, 0, 0), 0, 1e-9);
    EXPECT_NEAR(curve.at(255, 0, 0), 1, 1e-9);
    // Column 128 would give about 0.502 on a straight line; the green curve must lie above 0.542.
    EXPECT_GT(curve.at(128, 0, 1), 128 / 255.0 + 0.04);
    const FloatImage table = decodeEmbedded(BeautyComplexionImages::kLookupTable, 64, 64);
    // The last texel belongs to the tile of the highest blue level at full red and green, the
    // first texel to the tile of blue 0.
    EXPECT_NEAR(table.at(63, 63, 0), 1, 1e-9);
    EXPECT_NEAR(table.at(0, 0, 2), 0, 1e-9);
    // Every image decodes the same way again after unprepare.
    filter.unprepare();
    EXPECT_EQ(filter.curveTexture().id, 0u);
    filter.prepareForFrame(scene.time(1));
    EXPECT_EQ(filter.lookupSize(), Vec2i(64, 64));
}

// With nothing to do the effect allocates no working texture and returns the source itself. The
// second draw raises one intensity on the same object, which must then switch to a texture of its
// own.
TEST_F(FaceBeautyTest, BothIntensitiesZeroHandOnTheSource) {
    constexpr int kW = 32, kH = 24;
    EffectScene scene(kW, kH);
    scene.setInput(beautyPicture(kW, kH), kW, kH, true);
    FaceBeauty beauty(scene.layer());
    EXPECT_EQ(beauty.complexionIntensity(), 50u);
    EXPECT_EQ(beauty.adjustIntensity(), 50u);
    beauty.setComplexionIntensity(0);
    beauty.setAdjustIntensity(0);
    beauty.draw(scene.input(), scene.time(0));
    EXPECT_EQ(beauty.getOutputTexture().id, scene.input().id);
    // The flag travels with the source texture. Once the effect draws for itself, the result is
    // upright and the flag is false, as the last check shows.
    EXPECT_TRUE(beauty.getOutputTexture().flip);
    EXPECT_EQ(beauty.blurTexture(), 0u);
    beauty.setAdjustIntensity(10);
    beauty.draw(scene.input(), scene.time(1));
    EXPECT_NE(beauty.getOutputTexture().id, scene.input().id);
    EXPECT_FALSE(beauty.getOutputTexture().flip);
}

// The same picture is supplied in both row orders and compared with one reference, so a source
// marked as flipped must come out upright.
TEST_F(FaceBeautyTest, ComplexionAloneGradesThroughTheCurveAndTable) {
    constexpr int kW = 64, kH = 48;
    EffectScene scene(kW, kH);
    const std::vector<uint8_t> input = beautyPicture(kW, kH);
    for (bool flip : {false, true}) {
        scene.setInput(flip ? TestUtil::flipRows(input, kW, kH, 4) : input, kW, kH, flip);
        FaceBeauty beauty(scene.layer());
        beauty.setComplexionIntensity(70);
        beauty.setAdjustIntensity(0);
        const std::vector<uint8_t> output = scene.draw(&beauty);
        EXPECT_EQ(TestUtil::EffectScene::destinationSize(&beauty), Vec2i(kW, kH));
        EXPECT_LE(TestUtil::maxDifference(output, cpuBeauty(input, kW, kH, 70, 0)), 2) << flip;
        // Guards against an effect that just passes the input on: the grade has to move some value
        // by more than 10 levels.
        EXPECT_GT(TestUtil::maxDifference(output, input), 10) << flip;
        // No working texture is needed.
        EXPECT_EQ(beauty.blurTexture(), 0u);
    }
}

// Two independent references check the blur: ffmpeg's average blur and cpuBox. The layer is not
// shrunk here, so the taps fall on texel centres.
TEST_F(FaceBeautyTest, TheLowQualityBlurIsABoxOfTwoNPlusOneTaps) {
    constexpr int kW = 40, kH = 30;
    EffectScene scene(kW, kH);
    const std::vector<uint8_t> input = EffectsTest::testPicture(kW, kH);
    scene.setInput(input, kW, kH);
    for (unsigned int steps : {5u, 2u}) {
        FastBlurLowQuality blur(scene.layer());
        EXPECT_EQ(blur.matchName(), "DN_Fast_Blur_Low_Quality");
        blur.setBlurStepCount(steps);
        blur.setBlurStep(1);
        const std::vector<uint8_t> output = scene.draw(&blur);
        const std::string size = std::to_string(steps);
        const std::vector<uint8_t> ffmpeg =
            TestUtil::filterRGBA(input, kW, kH, "avgblur=sizeX=" + size + ":sizeY=" + size);
        EXPECT_LE(TestUtil::maxDifference(output, ffmpeg), 2) << steps;
        EXPECT_LE(
            TestUtil::maxDifference(
                output,
                cpuBox(FloatImage::fromBytes(input, kW, kH), kW, kH, static_cast<int>(steps)).toBytes()),
            1)
            << steps;
        // A flipped source is read upright.
        scene.setInput(TestUtil::flipRows(input, kW, kH, 4), kW, kH, true);
        EXPECT_LE(TestUtil::maxDifference(scene.draw(&blur), output), 1) << steps;
        // Puts the upright input back, since the next step count starts from it.
        scene.setInput(input, kW, kH);
        // A copy keeps the step and count.
        FastBlurLowQuality copy(blur);
        EXPECT_EQ(copy.blurStepCount(), steps);
        // The scratch texture is not shared with the copy; it starts without one.
        EXPECT_EQ(copy.tempTexture(), 0u);
    }
    // Two texels a step.
    FastBlurLowQuality wide(scene.layer());
    // Three steps of two texels read offsets -6, -4, -2, 0, 2, 4 and 6, seven taps with gaps
    // between them.
    wide.setBlurStepCount(3);
    wide.setBlurStep(2);
    EXPECT_LE(TestUtil::maxDifference(scene.draw(&wide),
                                      cpuBox(FloatImage::fromBytes(input, kW, kH), kW, kH, 3, 2).toBytes()),
              1);
    // Nothing to do passes the input through.
    wide.setBlurStep(0);
    wide.draw(scene.input(), scene.time(0));
    // The same texture id means that no pass was drawn.
    EXPECT_EQ(wide.getOutputTexture().id, scene.input().id);
}

// setBlurSize divides the size by the current step count and rounds up, so the count has to be set
// first.
TEST(FastBlurLowQualitySettersTest, BlurSizeSetsTheStep) {
    struct Case {
        unsigned int count;
        unsigned int size;
        unsigned int step;
        unsigned int countAfter;
    };
    // Size 7 over 2 steps gives a step of 4, and size 1 over 5 steps gives 1. Size 0 sets the
    // count to 0, and a count of 0 is kept with the step at 1, so there is no division by zero.
    for (const Case& c : {Case{5, 10, 2, 5}, Case{2, 7, 4, 2}, Case{5, 1, 1, 5}, Case{2, 5, 3, 2},
                          Case{5, 0, 1, 0}, Case{0, 8, 1, 0}}) {
        // The setters work without a layer or a GL context. The cast gives the null pointer a
        // type, so that the constructor taking a layer is chosen.
        FastBlurLowQuality blur(static_cast<RenderLayer*>(nullptr));
        EXPECT_EQ(blur.blurStep(), 1u);
        EXPECT_EQ(blur.blurStepCount(), 2u);
        blur.setBlurStepCount(c.count);
        blur.setBlurSize(c.size);
        EXPECT_EQ(blur.blurStep(), c.step) << c.count << " " << c.size;
        EXPECT_EQ(blur.blurStepCount(), c.countAfter) << c.count << " " << c.size;
    }
    FastBlurLowQuality blur(static_cast<RenderLayer*>(nullptr));
    EXPECT_TRUE(blur.needsRebuild());
    const std::string vertex = FastBlurLowQuality::vertexShader(5);
    EXPECT_NE(vertex.find("varying highp vec4 blurShiftCoordinates[5];"), std::string::npos);
    // The array counts from 0 and the offsets from 1, so the last of five entries, index 4, holds
    // offset 5.
    EXPECT_NE(vertex.find("blurShiftCoordinates[4] = vec4(textureCoordinate - float(5) * singleStepOffset"),
              std::string::npos);
    EXPECT_NE(FastBlurLowQuality::fragmentShader(2).find("sum /= float(5);"), std::string::npos);
}

// Each filter gets hand-made input textures here, so an error in one formula cannot be hidden or
// caused by an earlier pass. The textures have the layer's size, which keeps the reads on texel
// centres.
TEST_F(FaceBeautyTest, HighPassAndAdjustFollowTheirFormulas) {
    constexpr int kW = 32, kH = 24;
    EffectScene scene(kW, kH);
    const std::vector<uint8_t> source = beautyPicture(kW, kH);
    // A "blurred" copy close to the source, and a detail map.
    std::vector<uint8_t> blurred = source, detail = source;
    for (size_t i = 0; i < source.size(); ++i) {
        // Every fourth byte is alpha and stays as in the source. The other bytes of the blurred
        // copy move by -11..11 and are clamped; the detail bytes stay below 90, so the detail term
        // never shuts off the smoothing.
        if (i % 4 != 3) {
            blurred[i] =
                static_cast<uint8_t>(std::min(255, std::max(0, source[i] + static_cast<int>(i % 23) - 11)));
            detail[i] = static_cast<uint8_t>((i * 37) % 90);
        }
    }
    // The test owns both textures, only lends their ids to the filters, and deletes them at the
    // end.
    const unsigned int blurTexture = CreateTexture(kW, kH, true, blurred.data());
    const unsigned int detailTexture = CreateTexture(kW, kH, true, detail.data());
    const FloatImage src = FloatImage::fromBytes(source, kW, kH);
    const FloatImage blur = FloatImage::fromBytes(blurred, kW, kH);
    const FloatImage highPass = FloatImage::fromBytes(detail, kW, kH);
    for (bool flip : {false, true}) {
        scene.setInput(flip ? TestUtil::flipRows(source, kW, kH, 4) : source, kW, kH, flip);
        BeautyHighPassFilter high(scene.layer());
        EXPECT_EQ(high.matchName(), "DN_HIGH_PASS_FILTER");
        EXPECT_EQ(high.highPassIntensity(), 24u);
        high.setBlurTexture(blurTexture);
        EXPECT_LE(TestUtil::maxDifference(scene.draw(&high), cpuHighPass(src, blur, 24).toBytes()), 2)
            << flip;
        for (unsigned int intensity : {50u, 100u}) {
            BeautyAdjustFilter adjust(scene.layer());
            EXPECT_EQ(adjust.matchName(), "DN_BEAUTY_ADJUST_FILTER");
            adjust.setAdjustIntensity(intensity);
            adjust.setBlurTexture(blurTexture);
            adjust.setHighPassBlurTexture(detailTexture);
            const std::vector<uint8_t> output = scene.draw(&adjust);
            EXPECT_LE(
                TestUtil::maxDifference(output, cpuAdjust(src, blur, highPass, intensity / 100.0).toBytes()),
                2)
                << flip << " " << intensity;
            // Makes sure the mix had a visible effect, since an unchanged picture could otherwise
            // come close to the reference.
            EXPECT_GT(TestUtil::maxDifference(output, source), 2) << flip << " " << intensity;
        }
    }
    for (unsigned int texture : {blurTexture, detailTexture}) {
        Driver::GL()->glDeleteTextures(1, &texture);
    }
}

// Runs the effect with and without the grade and with both row orders, then repeats the draw
// through a clone and after unprepare.
TEST_F(FaceBeautyTest, ThePipelineMatchesTheCpuPasses) {
    constexpr int kW = 64, kH = 48;
    EffectScene scene(kW, kH);
    const std::vector<uint8_t> input = beautyPicture(kW, kH);
    struct Case {
        unsigned int complexion;
        unsigned int adjust;
        bool flip;
    };
    for (const Case& c : {Case{0, 50, false}, Case{50, 50, false}, Case{80, 100, true}, Case{0, 100, true}}) {
        scene.setInput(c.flip ? TestUtil::flipRows(input, kW, kH, 4) : input, kW, kH, c.flip);
        // Created by name, so the test also covers the registration; the cast proves which class
        // the name gives.
        std::unique_ptr<RenderEffect> effect = scene.create("{\"name\": \"DN_Face_Beauty\"}");
        auto* beauty = dynamic_cast<FaceBeauty*>(effect.get());
        ASSERT_NE(beauty, nullptr);
        beauty->setComplexionIntensity(c.complexion);
        beauty->setAdjustIntensity(c.adjust);
        const std::vector<uint8_t> output = scene.draw(beauty);
        EXPECT_LE(TestUtil::maxDifference(output, cpuBeauty(input, kW, kH, c.complexion, c.adjust)), 2)
            << c.complexion << " " << c.adjust << " " << c.flip;
        EXPECT_EQ(beauty->reducedSize(), Vec2i(kW / 2, kH / 2));
        // A clone takes the intensities and draws the same.
        std::unique_ptr<RenderEffect> copy(RenderEffectManager::cloneEffect(beauty, scene.layer()));
        auto* clone = dynamic_cast<FaceBeauty*>(copy.get());
        ASSERT_NE(clone, nullptr);
        // Cloning copies the settings but not the inner filters, which are made when the clone
        // first draws.
        EXPECT_EQ(clone->complexionFilter(), nullptr);
        EXPECT_EQ(clone->complexionIntensity(), c.complexion);
        EXPECT_EQ(clone->adjustIntensity(), c.adjust);
        // Exact equality holds because the clone runs the same passes on the same input, with no
        // CPU reference in between.
        EXPECT_EQ(scene.draw(clone), output);
        // After unprepare everything is made again.
        beauty->unprepare();
        EXPECT_EQ(beauty->blurTexture(), 0u);
        EXPECT_EQ(beauty->complexionFilter(), nullptr);
        EXPECT_EQ(scene.draw(beauty), output);
    }
}

// The intensities stay at their default of 50, so the grade and the smoothing both run and all the
// working textures exist.
TEST_F(FaceBeautyTest, APortraitLayerGetsHalfSizeWorkingTextures) {
    constexpr int kW = 1080, kH = 1920;
    EffectScene scene(kW, kH);
    scene.setInput(TestUtil::solidPixels(kW, kH, {200, 150, 120, 255}), kW, kH);
    FaceBeauty beauty(scene.layer());
    beauty.draw(scene.input(), scene.time(0));
    EXPECT_EQ(textureSize(beauty.complexionTexture()), Vec2i(1080, 1920));
    for (unsigned int texture : {beauty.blurTexture(), beauty.highPassTexture(), beauty.scratchTexture()}) {
        EXPECT_EQ(textureSize(texture), Vec2i(540, 960));
    }
    EXPECT_EQ(beauty.firstBlur()->blurStepCount(), 5u);
    EXPECT_EQ(beauty.secondBlur()->blurStepCount(), 2u);
    for (FastBlurLowQuality* blur : {beauty.firstBlur(), beauty.secondBlur()}) {
        EXPECT_EQ(blur->texelSize(), Vec2i(540, 960));
        // Both blurs use one scratch texture for their first pass. That works because the second
        // blur starts after the first has finished: its input, the high pass, is computed from the
        // first blur's result.
        EXPECT_EQ(blur->tempTexture(), beauty.scratchTexture());
    }
    EXPECT_EQ(beauty.highPassFilter()->width(false), 540);
    EXPECT_EQ(beauty.highPassFilter()->height(false), 960);
    // A flat picture: the blur changes nothing, the grade is the only change.
    const std::vector<uint8_t> corner = TestUtil::readTextureRGBA(beauty.getOutputTexture().id, 1, 1);
    // The reference is a single pixel with adjust 0, because halving a 1 x 1 size would give 0 and
    // smoothing a flat colour changes nothing.
    const std::vector<uint8_t> expected = cpuBeauty(std::vector<uint8_t>{200, 150, 120, 255}, 1, 1, 50, 0);
    EXPECT_LE(TestUtil::maxDifference(corner, expected), 2);
}

// One effect object lives through all sizes, first shrinking and then growing, so textures kept
// from the previous frame would show up as a wrong size or wrong pixels.
TEST_F(FaceBeautyTest, ALayerResizedBetweenFramesIsDrawnAtItsNewSize) {
    EffectScene scene(64, 48);
    FaceBeauty beauty(scene.layer());
    beauty.setComplexionIntensity(60);
    beauty.setAdjustIntensity(80);
    struct Size {
        int width, height;
    };
    for (const Size& s : {Size{64, 48}, Size{40, 30}, Size{50, 34}}) {
        // The layer changes before the input is set and drawn, so the effect meets the new size in
        // that draw.
        resizeLayer(scene, s.width, s.height);
        const std::vector<uint8_t> input = beautyPicture(s.width, s.height);
        scene.setInput(input, s.width, s.height);
        const std::vector<uint8_t> output = scene.draw(&beauty);
        EXPECT_EQ(beauty.fullSize(), Vec2i(s.width, s.height));
        EXPECT_EQ(beauty.reducedSize(), Vec2i(s.width / 2, s.height / 2));
        EXPECT_EQ(textureSize(beauty.blurTexture()), Vec2i(s.width / 2, s.height / 2));
        EXPECT_LE(TestUtil::maxDifference(output, cpuBeauty(input, s.width, s.height, 60, 80)), 2)
            << s.width << "x" << s.height;
    }
}

// The blur offsets must follow the reduced texture, 16 x 12, and not the layer's 64 x 48; a texel
// size taken from the layer would make the box narrower than the reference.
TEST_F(FaceBeautyTest, AtHalfResolutionTheBlursStepOneReducedTexel) {
    // A 64 x 48 layer at ratio 50 draws at 32 x 24 with 16 x 12 working
    // textures.
    EffectScene scene(64, 48, 50);
    const std::vector<uint8_t> input = beautyPicture(32, 24);
    scene.setInput(input, 32, 24);
    FaceBeauty beauty(scene.layer());
    beauty.setAdjustIntensity(100);
    const std::vector<uint8_t> output = scene.draw(&beauty);
    EXPECT_EQ(TestUtil::EffectScene::destinationSize(&beauty), Vec2i(32, 24));
    EXPECT_EQ(beauty.reducedSize(), Vec2i(16, 12));
    EXPECT_EQ(beauty.firstBlur()->texelSize(), Vec2i(16, 12));
    // The complexion was not set, so the reference uses its default of 50.
    EXPECT_LE(TestUtil::maxDifference(output, cpuBeauty(input, 32, 24, 50, 100)), 2);
}
