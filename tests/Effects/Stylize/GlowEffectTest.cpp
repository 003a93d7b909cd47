/*
 * Checks the glow effect stage by stage and then as a whole, mainly by comparing pixels read back
 * from GL with values worked out on the CPU. The stage tests cover level weights, pyramid sizes,
 * the weighted merge and the blend pass. drawInto runs a draw callback on a cleared target and
 * returns its bytes, while blendPass models the blend for a single pixel. The disc test chains
 * key, blur, merge and blend on the CPU and holds the effect's output against the result. The last
 * test covers parameters, defaults, a layer too small for levels, and cloning.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "Effects/Common/BlurPassReference.h"
#include "Composition/RenderEffectManager.h"
#include "Effects/Blur/GaussianBlurPyramid.h"
#include "Effects/Common/GaussianKernel.h"
#include "Effects/Stylize/BlendRender.h"
#include "Effects/Stylize/GlowEffect.h"
#include "Effects/Stylize/MergeRender.h"
#include "GL/Driver.h"
#include "GL/GLBase.h"
#include "GL/GLFrameBufferManager.h"
#include "Effects/Common/LayerStyleTestUtil.h"
#include "support/BlendReference.h"
#include "support/EffectScene.h"
#include "support/GLTestFixture.h"
#include "support/ImageUtil.h"

using namespace Orvanta::Core;
using StyleTest::Texture;
using TestUtil::EffectScene;
using TestUtil::FloatImage;

namespace {

class GlowEffectTest : public TestUtil::GLTestFixture {};

// Draws into a cleared destination of the size and reads it back.
template <class Draw>
std::vector<uint8_t> drawInto(int width, int height, Draw draw) {
    GLRenderDestination target(width, height);
    // The target must be bound before the viewport and the clear, or they would act on whichever
    // framebuffer was current. Clearing to zero also lets a draw that writes nothing read back as
    // transparent black.
    target.bindDestination();
    Driver::GL()->glViewport(0, 0, width, height);
    Driver::GL()->glClearColor(0, 0, 0, 0);
    Driver::GL()->glClear(GL_COLOR_BUFFER_BIT);
    draw();
    // GL state outlives this call, so blending is switched off here in case the callback left it
    // on and would affect a later pass.
    Driver::GL()->glDisable(GL_BLEND);
    return TestUtil::readTextureRGBA(target.texture(), width, height);
}

using Rgba = BlendReference::Rgba;

// The composite of the blend pass for a base (straight alpha) and a glow
// (premultiplied), with the blend of the mode on straight colours; straight
// alpha out.
Rgba blendPass(int mode, const Rgba& base, const Rgba& glow) {
    // A glow with almost no alpha returns the base as it is, which also keeps the divisions by
    // glow[3] below away from zero.
    if (glow[3] < 0.0001) {
        return base;
    }
    const Rgba origin{base[0] * base[3], base[1] * base[3], base[2] * base[3], base[3]};
    const Rgba src{glow[0] / glow[3], glow[1] / glow[3], glow[2] / glow[3], glow[3]};
    // The base alpha is capped at the glow alpha for the inner blend. With base alpha 1 and glow
    // alpha 0.7, prev gets 0.7 and a becomes 0.7 + 0.7 * 0.3 = 0.91.
    const Rgba prev{base[0], base[1], base[2], std::min(base[3], src[3])};
    const double a = src[3] + prev[3] * (1 - src[3]);
    const BlendReference::Rgb b =
        BlendReference::blend(mode, {prev[0], prev[1], prev[2]}, {src[0], src[1], src[2]});
    Rgba blended{0, 0, 0, src[3]};
    for (int k = 0; k < 3; ++k) {
        // Where prev is thin the plain glow colour shows, and where it is dense the blended colour
        // does. With alphas 0.7 and a = 0.91 this is 0.231 * prev + 0.769 * (0.3 * src + 0.7 * b).
        blended[k] = (1 - src[3] / a) * prev[k] + (src[3] / a) * ((1 - prev[3]) * src[k] + prev[3] * b[k]);
    }
    // The full base alpha comes back here through origin, so an opaque base stays opaque: 1 * 0.3
    // + 0.7 = 1. The result is at least the glow alpha, so dividing by outA is defined.
    const double outA = origin[3] * (1 - blended[3]) + blended[3];
    Rgba out{0, 0, 0, outA};
    for (int k = 0; k < 3; ++k) {
        // Mixes the premultiplied base towards the blended colour by the glow alpha, then divides
        // by the output alpha to return to straight colour.
        out[k] = (origin[k] + (blended[k] - origin[k]) * blended[3]) / outA;
    }
    return out;
}

// Builds an effect description whose parameters are addressed by index and hold one constant
// value. The first flag keeps a comma from appearing before the first entry.
std::string glowBlock(std::initializer_list<std::pair<int, double>> params) {
    std::string text = "{\"name\": \"DN_Glow\", \"data\": [";
    bool first = true;
    for (const auto& p : params) {
        text += std::string(first ? "" : ", ") + "{\"param_index\": " + std::to_string(p.first) +
                ", \"type\": 5, \"frames\": 1, \"value\": " + std::to_string(p.second) + "}";
        first = false;
    }
    return text + "]}";
}

}  // namespace

TEST(GlowWeights, ComputedPerLevel) {
    std::vector<float> weights;
    GlowEffect::ComputeWeights(weights, 5, 0.5f, 0.5f);
    ASSERT_EQ(weights.size(), 10u);
    // These values fit 0.5 * ((1 - i/5) * 0.5 + (i/5) * (i + 1)/5). For i = 3 that is 0.5 * (0.2 +
    // 0.48) = 0.34.
    const float expected[5] = {0.25f, 0.24f, 0.27f, 0.34f, 0.45f};
    for (int i = 0; i < 5; ++i) {
        EXPECT_NEAR(weights[2 * i], expected[i], 1e-6) << i;
        // Weights come in pairs, a multiplier at 2i and an addend at 2i + 1. The addends are
        // exactly zero, so no tolerance is needed.
        EXPECT_EQ(weights[2 * i + 1], 0.0f);
    }
    GlowEffect::ComputeWeights(weights, 3, 0.8f, 0.2f);
    EXPECT_NEAR(weights[0], 0.2 * 0.8, 1e-6);
    EXPECT_NEAR(weights[4], ((1 - 1.0 / 3) + 0.2 / 3) * 0.8, 1e-6);
    // The vector still holds the pairs of the three-level call, so this shows that zero levels
    // empties it.
    GlowEffect::ComputeWeights(weights, 0, 0.5f, 0.5f);
    EXPECT_TRUE(weights.empty());
    std::vector<MergeData> out(2);
    // Three textures would need six floats, but two are given. The mismatch must leave the output
    // at its two entries.
    MergeData::Alloc({1, 2, 3}, {0.1f, 0.2f}, out);
    EXPECT_EQ(out.size(), 2u);
    // With two floats per texture, entry 1 takes its multiplier from position 2 and its addend
    // from position 3.
    MergeData::Alloc({7, 8}, {0.1f, 0.2f, 0.3f, 0.4f}, out);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[1].texture, 8u);
    EXPECT_FLOAT_EQ(out[1].multiplier, 0.3f);
    EXPECT_FLOAT_EQ(out[1].addend, 0.4f);
}

TEST_F(GlowEffectTest, PyramidLevelsByLayerSize) {
    EffectScene scene(32, 32);
    GlowEffect glow(scene.layer());
    struct Case {
        int width, height, levels;
        Vec2i last;
    };
    // The first level has the layer's own size and later ones halve it, rounding up: 1080, 540,
    // 270, 135, 68. A 24 pixel side gives 24, 12, 6, 3, while 16 stops at 4, and 2 x 2 gets no
    // level.
    for (const Case& c : {Case{1920, 1080, 5, Vec2i(120, 68)}, Case{24, 24, 4, Vec2i(3, 3)},
                          Case{16, 16, 3, Vec2i(4, 4)}, Case{2, 2, 0, Vec2i()}}) {
        SCOPED_TRACE(c.width);
        GaussianBlurPyramid* pyramid = glow.getPyramid(c.width, c.height);
        EXPECT_EQ(pyramid->numLayer(), c.levels);
        // With zero levels there is no last size to look at, and back() on an empty container is
        // undefined.
        if (c.levels > 0) {
            EXPECT_EQ(pyramid->levelSizes().back(), c.last);
        }
        // Asking again for the same size must return the same object, not a rebuilt pyramid.
        EXPECT_EQ(glow.getPyramid(c.width, c.height), pyramid);
    }
}

TEST_F(GlowEffectTest, MergeSumsWeightedLevels) {
    const std::array<std::array<int, 4>, 5> colours{
        {{200, 10, 40, 255}, {0, 255, 128, 200}, {90, 90, 90, 90}, {255, 255, 0, 30}, {10, 60, 250, 255}}};
    // names carries bare texture ids, so the Texture objects are held here to outlast the draws in
    // the loop below.
    std::vector<std::unique_ptr<Texture>> textures;
    std::vector<unsigned int> names;
    for (const auto& c : colours) {
        textures.emplace_back(new Texture(TestUtil::solidPixels(8, 8, {c[0], c[1], c[2], c[3]}), 8, 8));
        names.push_back(textures.back()->get().id);
    }
    struct Case {
        size_t count;
        std::vector<float> weights;
    };
    // The last case gives three weights for two textures, where four are needed. Its expected
    // colour stays at zero, so the target must look untouched.
    for (const Case& c : {Case{5, {0.25f, 0, 0.24f, 0, 0.27f, 0, 0.34f, 0, 0.45f, 0}},
                          Case{3, {0.3f, 0.05f, 0.2f, 0, 0.4f, 0}}, Case{2, {0.5f, 0, 0.5f}}}) {
        SCOPED_TRACE(c.count);
        MergeRender merge;
        const std::vector<unsigned int> used(names.begin(), names.begin() + static_cast<long>(c.count));
        const std::vector<uint8_t> out = drawInto(8, 8, [&] { merge.draw(used, c.weights); });
        const bool valid = c.weights.size() == 2 * c.count;
        std::array<double, 4> expected{0, 0, 0, 0};
        for (size_t k = 0; valid && k < c.count; ++k) {
            for (int ch = 0; ch < 4; ++ch) {
                // For the second case the red channel is 200/255 * 0.3 + 0.05 + 0 + 90/255 * 0.4 =
                // 0.427, which rounds to 109.
                expected[ch] += colours[k][ch] / 255.0 * c.weights[2 * k] + c.weights[2 * k + 1];
            }
        }
        TestUtil::Rgba e;
        for (int ch = 0; ch < 4; ++ch) {
            // The sum can pass 1, so it is clamped as an 8-bit target would do. The alpha of the
            // first case adds up to about 1.02 and becomes 255.
            e[ch] = static_cast<int>(std::lround(255 * std::min(1.0, expected[ch])));
        }
        EXPECT_TRUE(TestUtil::near(TestUtil::pixelAt(out, 8, 8, 3, 3), e, 1));
    }
}

TEST_F(GlowEffectTest, BlendModesOnFlatColours) {
    struct Colours {
        Rgba base, glow;
    };
    // Glow colours are premultiplied, so they don't exceed their alpha: 0.42 at alpha 0.7 is a
    // straight 0.6. The last row has an empty glow and takes the early return of blendPass.
    const std::vector<Colours> table{{{0.2, 0.5, 0.8, 1}, {0.42, 0.21, 0.07, 0.7}},
                                     {{0.9, 0.3, 0.6, 0.6}, {0.3, 0.5, 0.1, 0.5}},
                                     {{0.1, 0.7, 0.4, 1}, {0.0, 0.0, 0.0, 0.0}}};
    struct Mode {
        int glow;
        int blend;
    };
    // Pairs a glow mode with the number BlendReference uses for the same blend. Modes 1 and 6 both
    // map to 5.
    for (const Mode& m : {Mode{0, 3}, Mode{1, 5}, Mode{2, 1}, Mode{3, 10}, Mode{4, 11}, Mode{6, 5}}) {
        EXPECT_EQ(BlendRender::getBlendModeFromGlow(m.glow), m.blend);
        BlendRender pass;
        for (const Colours& c : table) {
            SCOPED_TRACE(std::to_string(m.glow) + " " + std::to_string(c.base[3]));
            auto bytes = [](const Rgba& v) {
                return TestUtil::Rgba{static_cast<int>(std::lround(v[0] * 255)), static_cast<int>(std::lround(v[1] * 255)),
                                      static_cast<int>(std::lround(v[2] * 255)), static_cast<int>(std::lround(v[3] * 255))};
            };
            // The reference starts from the rounded bytes that are uploaded, so rounding of the
            // inputs doesn't count towards the tolerance of 2.
            const TestUtil::Rgba baseBytes = bytes(c.base), glowBytes = bytes(c.glow);
            Texture base(TestUtil::solidPixels(4, 4, baseBytes), 4, 4);
            Texture glow(TestUtil::solidPixels(4, 4, glowBytes), 4, 4);
            const std::vector<uint8_t> out = drawInto(
                4, 4, [&] { pass.draw(base.get(), glow.get().id, static_cast<GlowBlendMode>(m.glow)); });
            auto unit = [](const TestUtil::Rgba& b) { return Rgba{b[0] / 255.0, b[1] / 255.0, b[2] / 255.0, b[3] / 255.0}; };
            const Rgba expected = blendPass(m.blend, unit(baseBytes), unit(glowBytes));
            EXPECT_TRUE(TestUtil::near(TestUtil::pixelAt(out, 4, 4, 1, 1), bytes(expected), 2))
                << expected[0] << " " << expected[1] << " " << expected[2] << " " << expected[3];
        }
    }
}

TEST_F(GlowEffectTest, WhiteDiscMatchesTheCpuPipeline) {
    constexpr int kSize = 64;
    EffectScene scene(kSize, kSize);
    std::vector<uint8_t> picture = StyleTest::disc(kSize, kSize, 30, 36, 12, {255, 255, 255});
    // Makes the whole picture opaque, so the surroundings are solid too and alpha can't tell the
    // disc apart; the threshold has to do that by colour.
    for (size_t i = 3; i < picture.size(); i += 4) {
        picture[i] = 255;
    }
    // Matches the 50 given as parameter 1 below, which the effect reads as a percentage.
    const double threshold = 0.5;
    // The CPU pipeline: keyed, premultiplied, blurred levels, their
    // weighted sum stored in 8 bits, then the add blend.
    std::vector<uint8_t> previous = picture;
    int pw = kSize, ph = kSize;
    std::vector<FloatImage> levels;
    int size = kSize;
    for (int i = 0; i < 5; ++i) {
        // Sigma grows from 3 to 7 as the levels shrink through 64, 32, 16, 8 and 4.
        const double sigma = 3 + i;
        const int radius = static_cast<int>(GaussianKernel::sampleRadius(static_cast<float>(sigma)));
        std::vector<uint8_t> level =
            EffectsTest::referencePass(previous, pw, ph, size, size, sigma, radius, i == 0, threshold, i != 0);
        levels.push_back(FloatImage::fromBytes(level, size, size));
        previous = level;
        // The source size must take this level's size before size is halved. The second pass then
        // reads 64 pixels and writes 32.
        pw = ph = size;
        size = (size + 1) / 2;
    }
    std::vector<float> weights;
    // The effect below is given just its threshold, so its default near weight and intensity have
    // to agree with these two 0.5 values.
    GlowEffect::ComputeWeights(weights, 5, 0.5f, 0.5f);
    FloatImage merged(kSize, kSize);
    for (int y = 0; y < kSize; ++y) {
        for (int x = 0; x < kSize; ++x) {
            for (size_t k = 0; k < levels.size(); ++k) {
                // Dividing the pixel centre by the full size gives coordinates that fit a level of
                // any size. For x = 10 it is 0.164, or 0.656 pixels into the 4 pixel level.
                const auto t = levels[k].bilinear((x + 0.5) / kSize, (y + 0.5) / kSize);
                for (int c = 0; c < 4; ++c) {
                    merged.at(x, y, c) += t[static_cast<size_t>(c)] * weights[2 * k];
                }
            }
        }
    }
    const FloatImage glow = FloatImage::fromBytes(merged.toBytes(), kSize, kSize);
    FloatImage expected(kSize, kSize);
    const FloatImage base = FloatImage::fromBytes(picture, kSize, kSize);
    for (int y = 0; y < kSize; ++y) {
        for (int x = 0; x < kSize; ++x) {
            // Blend 5 belongs to glow mode 1, the mode used when no mode parameter is given.
            const Rgba r = blendPass(5, {base.at(x, y, 0), base.at(x, y, 1), base.at(x, y, 2), base.at(x, y, 3)},
                                     {glow.at(x, y, 0), glow.at(x, y, 1), glow.at(x, y, 2), glow.at(x, y, 3)});
            for (int c = 0; c < 4; ++c) {
                expected.at(x, y, c) = r[static_cast<size_t>(c)];
            }
        }
    }
    const std::vector<uint8_t> reference = expected.toBytes();
    // The second round feeds the rows reversed and marks the input as flipped, so both rounds must
    // match the same reference.
    for (bool flip : {false, true}) {
        SCOPED_TRACE(flip);
        std::unique_ptr<RenderEffect> effect = scene.create(glowBlock({{1, 50}}));
        ASSERT_NE(dynamic_cast<GlowEffect*>(effect.get()), nullptr);
        scene.setInput(flip ? TestUtil::flipRows(picture, kSize, kSize, 4) : picture, kSize, kSize, flip);
        const std::vector<uint8_t> out = scene.draw(effect.get());
        // 40 dB corresponds to a root mean square error of about 2.55 byte steps.
        EXPECT_GE(TestUtil::psnrRgb(out.data(), reference.data(), kSize, kSize), 40.0);
        // The glow reaches past the disc.
        EXPECT_GT(TestUtil::pixelAt(out, kSize, kSize, 30, 36 - 16)[0], 5);
        EXPECT_EQ(static_cast<GlowEffect*>(effect.get())->pyramid()->numLayer(), 5);
        // The pyramid exists after a draw and is gone after unprepare, so it is inspected before
        // this call.
        effect->unprepare();
        EXPECT_EQ(static_cast<GlowEffect*>(effect.get())->pyramid(), nullptr);
    }
}

TEST_F(GlowEffectTest, ParametersAndATinyLayer) {
    EffectScene scene(2, 2);
    struct Case {
        double mode;
        int32_t expected;
    };
    // The mode parameter counts from 1 while the stored value counts from 0.
    for (const Case& c : {Case{1, 0}, Case{2, 1}, Case{5, 4}, Case{7, 6}}) {
        std::unique_ptr<RenderEffect> effect = scene.create(glowBlock({{1, 100}, {2, 30}, {3, 70}, {4, c.mode}}));
        auto* glow = static_cast<GlowEffect*>(effect.get());
        // The parameter values are checked after this call, which evaluates them for the given
        // time.
        glow->prepareForFrame(scene.time(0));
        EXPECT_EQ(glow->glowBlendMode(), c.expected);
        EXPECT_FLOAT_EQ(glow->threshold(), 1.0f);
        EXPECT_FLOAT_EQ(glow->nearWeight(), 0.3f);
        EXPECT_FLOAT_EQ(glow->intensity(), 0.7f);
    }
    // Without parameters: the defaults. A 2 x 2 layer has no levels: the
    // output is the source, its straight colour kept.
    std::unique_ptr<RenderEffect> plain = scene.create("{\"name\": \"DN_Glow\"}");
    // Half alpha shows whether the colour stays straight: a premultiplied red would come out near
    // 100 instead of 200.
    const std::vector<uint8_t> input = TestUtil::solidPixels(2, 2, {200, 100, 50, 128});
    scene.setInput(input, 2, 2);
    const std::vector<uint8_t> out = scene.draw(plain.get());
    auto* glow = static_cast<GlowEffect*>(plain.get());
    EXPECT_EQ(glow->glowBlendMode(), 1);
    EXPECT_FLOAT_EQ(glow->threshold(), 0.8f);
    EXPECT_EQ(glow->pyramid()->numLayer(), 0);
    EXPECT_TRUE(TestUtil::near(TestUtil::pixelAt(out, 2, 2, 0, 0), {200, 100, 50, 128}, 1));
    // cloneEffect hands back a bare pointer, which the unique_ptr takes over and deletes.
    std::unique_ptr<RenderEffect> copy(RenderEffectManager::cloneEffect(plain.get(), scene.layer()));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->matchName(), "DN_Glow");
}
