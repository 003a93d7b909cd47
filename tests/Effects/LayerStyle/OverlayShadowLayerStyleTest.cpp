/*
 * Draws the colour overlay and drop shadow layer styles and compares the results with a W3C blend
 * reference, a CPU Gaussian convolution and expected offsets. A StyleScene creates the style from
 * a JSON block and draws it with two pictures: the one drawn so far, which goes over a shadow, and
 * the layer's picture, from which the shadow takes its shape. Passing a fully transparent picture
 * as the first leaves the shadow alone in the output. Record files change blend mode, blur and
 * offset from frame to frame, and clones must take them over.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "Effects/Common/ColorTestUtil.h"
#include "Composition/RenderLayerStyleManager.h"
#include "Effects/Blur/GaussianBlurEffect.h"
#include "Effects/Common/EffectsTestUtil.h"
#include "Effects/Common/GaussianKernel.h"
#include "Effects/Common/LayerStyleTestUtil.h"
#include "Effects/LayerStyle/ColorOverlayLayerStyle.h"
#include "Effects/LayerStyle/DropShadowLayerStyle.h"
#include "support/BlendReference.h"
#include "support/GLTestFixture.h"
#include "support/ImageUtil.h"

using namespace Orvanta::Core;
using StyleTest::StyleScene;
using StyleTest::Texture;

namespace {

class OverlayShadowLayerStyleTest : public TestUtil::GLTestFixture {};

// Builds a JSON array in which a separator is added once the text is longer than its opening
// bracket. std::to_string writes six decimals, so {3, 0.8} becomes "[3.000000, 0.800000]".
std::string numbers(std::initializer_list<double> values) {
    std::string text = "[";
    for (double v : values) {
        text += (text.size() > 1 ? ", " : "") + std::to_string(v);
    }
    return text + "]";
}

// Works on its own copy, so the caller's picture keeps its alpha.
std::vector<uint8_t> opaque(std::vector<uint8_t> rgba) {
    for (size_t i = 3; i < rgba.size(); i += 4) {
        rgba[i] = 255;
    }
    return rgba;
}

// The overlay on an opaque picture: W3C source-over of the colour (alpha
// ca) with the mode, over the picture.
std::vector<uint8_t> referenceOverlay(const std::vector<uint8_t>& rgba, int mode,
                                      const std::array<double, 4>& colour) {
    std::vector<uint8_t> out(rgba.size());
    for (size_t i = 0; i < rgba.size(); i += 4) {
        // The backdrop's alpha is fixed at 1 whatever the picture holds, so the result is valid
        // for opaque pictures; callers run theirs through opaque() first.
        const BlendReference::Rgba backdrop{rgba[i] / 255.0, rgba[i + 1] / 255.0, rgba[i + 2] / 255.0, 1};
        const BlendReference::Rgba r = BlendReference::composite(mode, backdrop, colour);
        for (int k = 0; k < 3; ++k) {
            // Clamping before the conversion keeps a blend result slightly outside 0 to 1 from
            // wrapping round in the byte.
            out[i + k] = static_cast<uint8_t>(std::lround(255 * std::min(1.0, std::max(0.0, r[k]))));
        }
        out[i + 3] = rgba[i + 3];
    }
    return out;
}

// The alpha-weighted centre of the alpha channel.
std::pair<double, double> alphaCentroid(const std::vector<uint8_t>& rgba, int width, int height) {
    // Some pixel must have alpha above 0: on an empty picture the final division would be 0 / 0
    // and give no centre.
    double sum = 0, sx = 0, sy = 0;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const double a = rgba[(static_cast<size_t>(y) * width + x) * 4 + 3];
            sum += a;
            // Pixel centres are used, so a single opaque pixel in column 0 has its centre at 0.5.
            sx += a * (x + 0.5);
            sy += a * (y + 0.5);
        }
    }
    return {sx / sum, sy / sum};
}

}  // namespace

TEST_F(OverlayShadowLayerStyleTest, OverlayFollowsTheW3CFormulaAndKeepsTheLayersAlpha) {
    const int w = ColorTest::kWidth, h = ColorTest::kHeight;
    StyleScene scene(w, h);
    const std::vector<uint8_t> chart = ColorTest::chart(w, h);
    Texture withAlpha(chart, w, h);
    // Normal at alpha 1: the colour wherever the layer shows, its alpha
    // kept; transparent pixels stay as they are.
    std::unique_ptr<RenderLayerStyle> normal(
        scene.create("{\"name\": \"solidFill/enabled\", \"data\": [0, 0.2, 0.6, 1, 1]}"));
    ASSERT_NE(dynamic_cast<ColorOverlayLayerStyle*>(normal.get()), nullptr);
    EXPECT_EQ(normal->styleKind(), 2u);
    const std::vector<uint8_t> out = scene.draw(normal.get(), withAlpha.get(), withAlpha.get(), GLTexture());
    EXPECT_TRUE(ColorTest::sameAlpha(out, chart));
    // The data reads mode, red, green, blue, alpha, so 0.2, 0.6 and 1 become 51, 153 and 255.
    // Clear pixels are checked for alpha alone. In the call to near both alphas are set to 0,
    // which takes them out of the comparison.
    for (size_t i = 0; i < out.size(); i += 4) {
        if (chart[i + 3] == 0) {
            ASSERT_EQ(out[i + 3], 0);
        } else {
            ASSERT_TRUE(TestUtil::near({out[i], out[i + 1], out[i + 2], 0}, {51, 153, 255, 0}, 1)) << i / 4;
        }
    }
    const std::vector<uint8_t> flat = opaque(chart);
    Texture flatTexture(flat, w, h);
    for (int mode : {3, 10, 11}) {
        // At 0.6 the blended colour is mixed with the picture behind it, which a style that
        // ignored the colour's alpha would get wrong.
        for (double alpha : {1.0, 0.6}) {
            SCOPED_TRACE(std::to_string(mode) + " " + std::to_string(alpha));
            const std::array<double, 4> colour{0.8, 0.3, 0.55, alpha};
            std::unique_ptr<RenderLayerStyle> style(scene.create(
                "{\"name\": \"solidFill/enabled\", \"data\": " + numbers({double(mode), 0.8, 0.3, 0.55, alpha}) +
                "}"));
            EXPECT_LE(TestUtil::maxDifference(scene.draw(style.get(), flatTexture.get(), flatTexture.get(),
                                                         GLTexture()),
                                              referenceOverlay(flat, mode, colour)),
                      2);
        }
    }
}

TEST_F(OverlayShadowLayerStyleTest, AnOverlayModeChangeBetweenFramesShows) {
    const int w = ColorTest::kWidth, h = ColorTest::kHeight;
    StyleScene scene(w, h);
    const std::vector<uint8_t> flat = opaque(ColorTest::chart(w, h));
    Texture texture(flat, w, h);
    // The two records differ in nothing but the mode, so a difference between the frames can come
    // from the mode alone.
    scene.scene().writeData("overlay.json", "[[3, 0.8, 0.3, 0.55, 1], [10, 0.8, 0.3, 0.55, 1]]");
    std::unique_ptr<RenderLayerStyle> style(
        scene.create("{\"name\": \"solidFill/enabled\", \"data\": \"overlay.json\"}"));
    EXPECT_TRUE(style->hasAnimation());
    // Returning to frame 0 shows that the first mode is set again, not just replaced once.
    for (int frame : {0, 1, 0}) {
        const int mode = frame == 0 ? 3 : 10;
        EXPECT_LE(TestUtil::maxDifference(scene.draw(style.get(), texture.get(), texture.get(), GLTexture(), frame),
                                          referenceOverlay(flat, mode, {0.8, 0.3, 0.55, 1})),
                  2)
            << frame;
    }
    // Without records: normal blend, opaque white.
    std::unique_ptr<RenderLayerStyle> plain(scene.create("{\"name\": \"solidFill/enabled\"}"));
    EXPECT_LE(TestUtil::maxDifference(scene.draw(plain.get(), texture.get(), texture.get(), GLTexture()),
                                      referenceOverlay(flat, 0, {1, 1, 1, 1})),
              1);
}

TEST_F(OverlayShadowLayerStyleTest, ShadowMovesByAngleAndDistance) {
    // A shape that is not symmetric, so that a flip would show.
    auto silhouette = [](int size, double scale) {
        std::vector<uint8_t> out = StyleTest::disc(size, size, 50 * scale, 60 * scale, 14 * scale, {255, 255, 255});
        for (int y = static_cast<int>(30 * scale); y < static_cast<int>(40 * scale); ++y) {
            for (int x = static_cast<int>(70 * scale); x < static_cast<int>(100 * scale); ++x) {
                uint8_t* p = &out[(static_cast<size_t>(y) * size + x) * 4];
                p[0] = p[1] = p[2] = p[3] = 255;
            }
        }
        return out;
    };
    struct Case {
        int ratio;
        double dx;
    };
    // The distance of 10 in the data is scaled by the ratio, giving 10 pixels at 100 and 5 at 50.
    // Angle 0 moves the shadow towards lower x.
    for (const Case& c : {Case{100, -10}, Case{50, -5}}) {
        SCOPED_TRACE(c.ratio);
        StyleScene scene(128, 128, c.ratio);
        // Taken from the scene because the ratio shrinks it: 128 at 100 and 64 at 50.
        const int size = scene.width();
        const std::vector<uint8_t> shape = silhouette(size, size / 128.0);
        Texture picture(shape, size, size);
        const std::vector<uint8_t> empty(static_cast<size_t>(size) * size * 4, 0);
        Texture nothing(empty, size, size);
        std::unique_ptr<RenderLayerStyle> style(scene.create(
            "{\"name\": \"dropShadow/enabled\", \"data\": [0, 0.1, 0.2, 0.3, 1, 0, 10, 4]}"));
        ASSERT_NE(dynamic_cast<DropShadowLayerStyle*>(style.get()), nullptr);
        // With nothing drawn yet over it, the output is the shadow alone.
        const std::vector<uint8_t> shadow = scene.draw(style.get(), nothing.get(), picture.get(), GLTexture());
        // A symmetric blur does not move the centre of the alpha, so the distance between the two
        // centres is the offset itself. This holds as long as the shadow stays inside the picture,
        // which the shape's margins allow.
        const auto before = alphaCentroid(shape, size, size);
        const auto after = alphaCentroid(shadow, size, size);
        EXPECT_NEAR(after.first - before.first, c.dx, 0.5);
        EXPECT_NEAR(after.second - before.second, 0, 0.5);
        const auto* s = static_cast<DropShadowLayerStyle*>(style.get());
        // The stored offset is already scaled, and it is read after the draw that sets it up.
        EXPECT_NEAR(s->offsetTransform().tx, c.dx, 1e-4);
        EXPECT_NEAR(s->offsetTransform().ty, 0, 1e-4);
    }
}

TEST_F(OverlayShadowLayerStyleTest, ShadowRowsEqualACpuConvolutionAndACloneDrawsTheSame) {
    const int size = 96;
    StyleScene scene(size, size);
    std::vector<uint8_t> shape(static_cast<size_t>(size) * size * 4, 0);
    for (int y = 30; y < 60; ++y) {
        // A row's right end moves out by one per row: row 30 covers columns 40 to 55 and row 59
        // columns 40 to 84. A mirrored or flipped shadow would not match.
        for (int x = 40; x < 56 + (y - 30); ++x) {
            uint8_t* p = &shape[(static_cast<size_t>(y) * size + x) * 4];
            // The layer's colour is far from the shadow's, so colour leaking from the layer into
            // the shadow would show.
            p[0] = 200, p[1] = 20, p[2] = 90, p[3] = 255;
        }
    }
    Texture picture(shape, size, size);
    const std::vector<uint8_t> empty(static_cast<size_t>(size) * size * 4, 0);
    Texture nothing(empty, size, size);
    const double sigma = 3;
    std::unique_ptr<RenderLayerStyle> style(scene.create(
        "{\"name\": \"dropShadow/enabled\", \"data\": [0, 0.1, 0.2, 0.3, 0.8, 0, 10, " + std::to_string(sigma) +
        "]}"));
    const std::vector<uint8_t> shadow = scene.draw(style.get(), nothing.get(), picture.get(), GLTexture());
    // The radius comes from the code that the blur uses, so both kernels are cut off at the same
    // distance.
    const int radius = static_cast<int>(GaussianKernel::sampleRadius(static_cast<float>(sigma)));
    const std::vector<double> kernel = EffectsTest::gaussianWeights(sigma, radius);
    // A Gaussian separates, so one pass along each axis equals the full two-dimensional blur.
    const TestUtil::FloatImage blurred =
        TestUtil::FloatImage::fromBytes(shape, size, size).convolved(kernel, false).convolved(kernel, true);
    // Rows 28 and 62 lie just outside the shape, which spans 30 to 59, so they see nothing but the
    // blur's spread; rows 40 and 55 cross it.
    for (int y : {28, 40, 55, 62}) {
        for (int x = 0; x < size; ++x) {
            const int from = std::min(size - 1, x + 10);
            // The shadow lies 10 to the left, so column x shows what was blurred at x + 10. From
            // column 86 on that would be past the right edge, where nothing casts a shadow and 0
            // is expected.
            const double a = x + 10 < size ? blurred.at(from, y, 3) : 0;
            const uint8_t* p = &shadow[(static_cast<size_t>(y) * size + x) * 4];
            // The shadow's own alpha scales the blurred one: where the blur is fully opaque, 255 *
            // 0.8 = 204 is expected.
            ASSERT_NEAR(p[3], 255 * a * 0.8, 3) << x << "," << y;
            // Faint pixels are left out of the colour check. Elsewhere 0.1, 0.2 and 0.3 must come
            // out as 26, 51 and 77, not darkened by alpha.
            if (p[3] > 40) {
                ASSERT_TRUE(TestUtil::near({p[0], p[1], p[2], 0}, {26, 51, 77, 0}, 3)) << x << "," << y;
            }
        }
    }
    std::unique_ptr<RenderLayerStyle> clone(RenderLayerStyleManager::cloneLayerStyle(style.get(), scene.layer()));
    ASSERT_NE(clone, nullptr);
    EXPECT_LE(TestUtil::maxDifference(scene.draw(clone.get(), nothing.get(), picture.get(), GLTexture()), shadow),
              1);
    // The layer's picture is drawn over its shadow.
    const std::vector<uint8_t> both = scene.draw(style.get(), picture.get(), picture.get(), GLTexture());
    for (size_t i = 0; i < both.size(); i += 4) {
        // Where the layer is opaque nothing of the shadow may show through. Other pixels hold
        // shadow and are not compared here.
        if (shape[i + 3] == 255) {
            ASSERT_TRUE(TestUtil::near({both[i], both[i + 1], both[i + 2], both[i + 3]},
                                       {shape[i], shape[i + 1], shape[i + 2], 255}, 1));
        }
    }
}

TEST_F(OverlayShadowLayerStyleTest, ShadowRecordsKeepOrRecomputeTheOffset) {
    StyleScene scene(64, 64);
    scene.scene().writeData("shadow.json",
                            "[[0, 0, 0, 0, 1, 0, 10, 2], [3, 0, 0, 0, 1, 0, 10, 5], [0, 0, 0, 0, 1, 90, 10, 5],"
                            " [0, 0, 0, 0, 1, 90, 4]]");
    std::unique_ptr<RenderLayerStyle> style(
        scene.create("{\"name\": \"dropShadow/enabled\", \"data\": \"shadow.json\"}"));
    auto* s = static_cast<DropShadowLayerStyle*>(style.get());
    // The fourth entry has seven values instead of eight and is dropped, so three records and
    // three blur sizes remain.
    ASSERT_EQ(s->records().size(), 3u);
    EXPECT_EQ(s->blur()->sizes(), (std::vector<float>{2, 5, 5}));
    // Preparing a frame is enough to update the offset and mode; nothing has to be drawn.
    s->prepareForFrame(scene.scene().time(0));
    EXPECT_NEAR(s->offsetTransform().tx, -10, 1e-4);
    s->prepareForFrame(scene.scene().time(1));
    // Record 1 changes the mode and blur but neither angle nor distance, so the offset stays at
    // -10 while the mode becomes multiply.
    EXPECT_EQ(s->blendMode(), kBlendModeMultiply);
    EXPECT_NEAR(s->offsetTransform().tx, -10, 1e-4);
    // The angle turns from 0 to 90, so the same distance of 10 now acts along y and x falls back
    // to 0.
    s->prepareForFrame(scene.scene().time(2));
    EXPECT_NEAR(s->offsetTransform().tx, 0, 1e-4);
    EXPECT_NEAR(s->offsetTransform().ty, -10, 1e-4);
    std::unique_ptr<RenderLayerStyle> clone(RenderLayerStyleManager::cloneLayerStyle(style.get(), scene.layer()));
    auto* c = static_cast<DropShadowLayerStyle*>(clone.get());
    // The clone is checked without preparing a frame of its own, so it must copy the blur sizes
    // and also the offset of the frame the original prepared last.
    EXPECT_EQ(c->blur()->sizes(), s->blur()->sizes());
    EXPECT_NEAR(c->offsetTransform().ty, -10, 1e-4);
}
