/*
 * Draws layers with the composite pass into a 64 x 64 destination and compares the pixels with a
 * CPU reference, with kernels written out in the tests or with values computed by hand. Fixtures
 * are pixel arrays in GL row order that the test class uploads and deletes. A typical test gets a
 * pass from makePass, sets source, transform, matte and mode, and calls draw with the texture of
 * the content below, where id 0 stands for none. Later tests swap one GL entry point for a counter
 * to tell framebuffer copies from real draws.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "Base/GlmRef.h"
#include "support/BlendReference.h"
#include "GL/CompositeRenderPass.h"
#include "GL/Driver.h"
#include "GL/GLFrameBufferManager.h"
#include "GL/GLShader.h"
#include "PassTestScene.h"
#include "support/GLTestFixture.h"

using namespace Orvanta::Core;
using BlendReference::Rgb;
using BlendReference::Rgba;
using PassTest::Scene;

namespace {

constexpr int kSize = 64;

// Spreads 0..63 over 0..255 with both ends exact, so the fixtures contain true 0 and 255 values.
// In between the division rounds down: level(32) = 8160 / 63 = 129.
uint8_t level(int i) {
    return static_cast<uint8_t>((i * 255) / 63);
}

using Pixels = std::vector<uint8_t>;

// Fixtures in GL row order; x, y run over 0..63.
Pixels makePixels(const std::function<std::array<uint8_t, 4>(int, int)>& fn) {
    Pixels p(kSize * kSize * 4);
    for (int y = 0; y < kSize; ++y) {
        for (int x = 0; x < kSize; ++x) {
            std::array<uint8_t, 4> c = fn(x, y);
            std::copy(c.begin(), c.end(), p.begin() + (y * kSize + x) * 4);
        }
    }
    return p;
}

// Colour gradients with partial alpha, grey rows, and alpha 0 and 255.
Pixels previousFixture() {
    // As x runs over a row, 3x + y modulo 64 takes each value once, so every row meets every alpha
    // level, 0 and 255 among them.
    return makePixels([](int x, int y) -> std::array<uint8_t, 4> {
        uint8_t a = level((3 * x + y) % 64);
        // Equal channels have no saturation, a special case for the hue based modes.
        if (y % 8 == 0) {
            return {level(x), level(x), level(x), a};
        }
        return {level(x), level(y), level((x + 2 * y) % 64), a};
    });
}

// Other gradients, grey columns.
Pixels sourceFixture() {
    return makePixels([](int x, int y) -> std::array<uint8_t, 4> {
        // Greys lie in columns here and in rows in the content below, so grey meets grey, grey
        // meets colour and colour meets colour. Alpha runs differently from the other fixture, so
        // the two alphas vary independently.
        uint8_t a = level((x + 5 * y) % 64);
        if (x % 8 == 0) {
            return {level(y), level(y), level(y), a};
        }
        return {level(y), level(63 - x), level((2 * x + y) % 64), a};
    });
}

Pixels matteFixture() {
    // Colour and alpha follow different patterns, so an alpha matte and a luma matte give
    // different coverage, and mixing up the kinds would show.
    return makePixels([](int x, int y) -> std::array<uint8_t, 4> {
        return {level(x), level(63 - y), level((x * y) % 64), level((x + y) % 64)};
    });
}

Pixels solid(uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
    return makePixels([=](int, int) -> std::array<uint8_t, 4> { return {r, g, b, a}; });
}

Rgba at(const Pixels& p, int x, int y) {
    const uint8_t* c = &p[(y * kSize + x) * 4];
    return {c[0] / 255.0, c[1] / 255.0, c[2] / 255.0, c[3] / 255.0};
}

// One unit is one pixel and the origin is the centre. With near -1 and far 100, a layer at z 0
// gets window depth 1 / 101, about 0.0099, on which the depth peeling test relies.
Mat4 compProjection(int w, int h) {
    Mat4 m(true);
    m.setOrtho(-w / 2.0f, w / 2.0f, h / 2.0f, -h / 2.0f, -1, 100);
    return m;
}

// With flip set, the texture's first row is the top of the picture; without it the rows are in GL
// order, bottom first.
GLTexture tex(unsigned int id, bool flip = false) {
    GLTexture t;
    t.id = id;
    t.flip = flip;
    return t;
}

// Matte factor of a kind for a matte pixel, written from the matte rules.
double matteFactor(int kind, const Rgba& m, double matteAlpha) {
    // Kinds 1 and 2 use the matte's alpha, 3 and 4 its luma times alpha. The inverted kinds
    // subtract after the matte opacity is applied, so an opaque matte at opacity 0.8 leaves 0.2 of
    // the layer, not 0. Kind 0 falls to the default, full coverage.
    double luma = 0.299 * m[0] + 0.587 * m[1] + 0.114 * m[2];
    switch (kind) {
        case 1:
            return m[3] * matteAlpha;
        case 2:
            return 1 - m[3] * matteAlpha;
        case 3:
            return luma * m[3] * matteAlpha;
        case 4:
            return 1 - luma * m[3] * matteAlpha;
        default:
            return 1;
    }
}

// Clamping keeps the nudged colour within 0..1, so a channel at 1 moves only downwards. Alpha is
// left alone, as the formulas jump in colour and not in coverage.
Rgb shifted(const Rgba& c, double d) {
    return {std::clamp(c[0] + d, 0.0, 1.0), std::clamp(c[1] + d, 0.0, 1.0), std::clamp(c[2] + d, 0.0, 1.0)};
}

// Compares a composite with the reference. At points where a mode is not
// continuous (thresholds, exact 0 and 1 tests) GPU float and CPU double
// may fall on different sides, so the colour may lie anywhere between the
// references of inputs moved by +-1e-6.
int countMismatches(const Pixels& gpu, const Pixels& previous, const Pixels& source, const Pixels& matte,
                    int mode, int matteKind, double opacity, double matteAlpha, std::string* first) {
    const double kDelta = 1e-6;
    int mismatches = 0;
    for (int y = 0; y < kSize; ++y) {
        for (int x = 0; x < kSize; ++x) {
            Rgba b = at(previous, x, y);
            Rgba s = at(source, x, y);
            // Matte and opacity act on the source alpha alone, so the reference needs no notion of
            // either.
            s[3] *= matteFactor(matteKind, at(matte, x, y), matteAlpha) * opacity;
            Rgba exact = BlendReference::composite(mode, b, s);
            // The accepted range starts at the exact result and can only widen. Color Dodge shows
            // why: with base 0, blend 1 gives 1, but with the usual formula a blend just below 1
            // gives 0, so there either end must be accepted.
            double lo[3];
            double hi[3];
            for (int i = 0; i < 3; ++i) {
                lo[i] = hi[i] = exact[i];
            }
            // Base and source are nudged in all four combinations of direction, since a threshold
            // may depend on either colour or on how the two compare.
            for (double db : {-kDelta, kDelta}) {
                for (double ds : {-kDelta, kDelta}) {
                    Rgb bs = shifted(b, db);
                    Rgb ss = shifted(s, ds);
                    Rgba r = BlendReference::composite(mode, {bs[0], bs[1], bs[2], b[3]},
                                                       {ss[0], ss[1], ss[2], s[3]});
                    for (int i = 0; i < 3; ++i) {
                        lo[i] = std::min(lo[i], r[i]);
                        hi[i] = std::max(hi[i], r[i]);
                    }
                }
            }
            const uint8_t* g = &gpu[(y * kSize + x) * 4];
            // Alpha has no thresholds, so it is compared with the exact value, two levels of
            // rounding allowed.
            bool ok = std::fabs(g[3] - exact[3] * 255) <= 2.0;
            // The colour of a transparent result is not defined.
            if (exact[3] * 255 >= 0.5) {
                for (int i = 0; i < 3; ++i) {
                    // The range is clamped first because a reference channel slightly outside 0..1
                    // can only be stored as 0 or 255.
                    ok = ok && g[i] >= std::clamp(lo[i], 0.0, 1.0) * 255 - 2.0 &&
                         g[i] <= std::clamp(hi[i], 0.0, 1.0) * 255 + 2.0;
                }
            }
            if (!ok) {
                // Only the first bad pixel is described, which keeps the report short when a whole
                // mode is wrong. Callers without interest in it may pass null.
                if (mismatches == 0 && first) {
                    std::ostringstream out;
                    out << "pixel (" << x << ", " << y << ") gpu " << int(g[0]) << " " << int(g[1]) << " "
                        << int(g[2]) << " " << int(g[3]) << " reference " << exact[0] * 255 << " "
                        << exact[1] * 255 << " " << exact[2] * 255 << " " << exact[3] * 255;
                    *first = out.str();
                }
                ++mismatches;
            }
        }
    }
    return mismatches;
}

class CompositeRenderPassTest : public TestUtil::GLTestFixture {
protected:
    void SetUp() override {
        TestUtil::GLTestFixture::SetUp();
        mScene.reset(new Scene(kSize, kSize));
        mTarget.reset(new GLRenderDestination(kSize, kSize));
    }

    void TearDown() override {
        for (unsigned int t : mTextures) {
            PassTest::deleteTexture(t);
        }
        mTarget.reset();
        mScene.reset();
        TestUtil::GLTestFixture::TearDown();
    }

    // Handles kSize x kSize pixels alone; a test that needs another size uploads it directly and
    // adds the id to mTextures itself.
    unsigned int texture(const Pixels& p, bool nearest = false) {
        unsigned int t = PassTest::makeTexture(p, kSize, kSize, nearest);
        mTextures.push_back(t);
        return t;
    }

    // A pass of the scene's layer that fills the composition.
    std::unique_ptr<CompositeRenderPass> makePass(RenderLayer* layer = nullptr) {
        // The mode and matte given here are just a starting point, changed by setters in the
        // tests. Without a layer argument the scene's own layer is used.
        std::unique_ptr<CompositeRenderPass> pass(new CompositeRenderPass(
            layer ? layer : mScene->layer(), kBlendModeNormal, kTrackMatteNone, 0, 0, false));
        pass->setProjection(compProjection(kSize, kSize));
        return pass;
    }

    // The previous texture is the content below the layer, while the colour is what the target
    // itself holds before the draw. A test that sets both can see which of the two a pixel comes
    // from.
    Pixels draw(CompositeRenderPass& pass, GLTexture previous, float r = 0, float g = 0, float b = 0,
                float a = 0) {
        return PassTest::drawInto(
            frameBuffers(), mTarget.get(), [&] { pass.draw(previous, TimeUnit()); }, r, g, b, a);
    }

    GLFrameBufferManager* frameBuffers() { return mScene->manager()->frameBufferManager(); }

    std::unique_ptr<Scene> mScene;
    std::unique_ptr<GLRenderDestination> mTarget;
    std::vector<unsigned int> mTextures;
};

// Returns a pointer into the array, so the array must outlive it; passing the result of a draw
// directly would leave it dangling.
const uint8_t* pixel(const Pixels& p, int x, int y) {
    return &p[(y * kSize + x) * 4];
}

}  // namespace

TEST_F(CompositeRenderPassTest, EveryBlendModeAndMatteKindMatchesTheReference) {
    const Pixels previous = previousFixture();
    const Pixels source = sourceFixture();
    const Pixels matte = matteFixture();
    // Nearest filtering: the sampled values are exactly the texels, so the
    // comparison sees the blending arithmetic alone.
    const unsigned int previousTexture = texture(previous, true);
    const unsigned int sourceTexture = texture(source, true);
    const unsigned int matteTexture = texture(matte, true);
    // Both factors are below 1 and differ, so leaving one out or applying it twice moves the
    // result beyond the tolerance.
    const double opacity = 0.9;
    const double matteAlpha = 0.8;

    auto pass = makePass();
    pass->setSourceTexture(tex(sourceTexture));
    pass->setAlpha(static_cast<float>(opacity));
    pass->setMatteSize(Vec2(kSize, kSize));
    pass->setMatteTransform(Mat4(true));
    for (int kind = 0; kind <= 4; ++kind) {
        pass->setMatteType(static_cast<TrackMatteType>(kind));
        // The setter returns the current matte kind, which is why the kind is set first. With kind
        // 0 the texture is handed over all the same and must have no effect.
        EXPECT_EQ(pass->setMatteTexture(tex(matteTexture)), kind);
        pass->setMatteAlpha(static_cast<float>(matteAlpha));
        // One pass goes through every mode and kind in turn, so a program kept from the settings
        // before would show up as mismatches.
        for (int mode = 0; mode < kBlendModeCount; ++mode) {
            pass->setBlendMode(static_cast<BlendMode>(mode));
            Pixels out = draw(*pass, tex(previousTexture));
            std::string first;
            int bad = countMismatches(out, previous, source, matte, mode, kind, opacity, matteAlpha, &first);
            EXPECT_EQ(bad, 0) << BlendModes::GetBlendName(static_cast<BlendMode>(mode)) << " matte " << kind
                              << ": " << first;
        }
    }
}

TEST_F(CompositeRenderPassTest, WithoutPreviousContentTheSourceIsWrittenAsIs) {
    const Pixels source = sourceFixture();
    auto pass = makePass();
    pass->setSourceTexture(tex(texture(source)));
    // Opacity scales the alpha and not the colour, as the pixels hold straight alpha. The blue
    // background must not shine through either: the source replaces it instead of being blended
    // over it.
    pass->setAlpha(0.5f);
    Pixels out = draw(*pass, GLTexture(), 0, 0, 1, 1);
    for (int y = 0; y < kSize; ++y) {
        for (int x = 0; x < kSize; ++x) {
            const uint8_t* s = pixel(source, x, y);
            const uint8_t* o = pixel(out, x, y);
            for (int i = 0; i < 3; ++i) {
                ASSERT_NEAR(o[i], s[i], 1) << x << ", " << y;
            }
            ASSERT_NEAR(o[3], s[3] * 0.5, 1) << x << ", " << y;
        }
    }
}

TEST_F(CompositeRenderPassTest, NonFinalAndAdjustmentCompositesFollowTheirAlphaRules) {
    // The engine's own alpha rules (no W3C counterpart): a non-final
    // composite keeps the source alpha and skips the opacity; an
    // adjustment layer lets the content below through by its own coverage.
    const Pixels previous = previousFixture();
    const Pixels source = sourceFixture();
    const Pixels matte = matteFixture();
    const unsigned int previousTexture = texture(previous);
    const unsigned int sourceTexture = texture(source);
    const unsigned int matteTexture = texture(matte);
    const double opacity = 0.7;
    struct Case {
        bool final;
        bool adjustment;
    };
    for (Case c : {Case{false, false}, Case{true, true}, Case{false, true}}) {
        SCOPED_TRACE(testing::Message() << "final " << c.final << " adjustment " << c.adjustment);
        // The layer type is what makes the pass treat the layer as an adjustment; the pass is set
        // up the same way in the three cases.
        RenderLayer layer(mScene->manager(), c.adjustment ? 0x201 : 0x1, false);
        auto pass = makePass(&layer);
        pass->setSourceTexture(tex(sourceTexture));
        pass->setDrawAsFinal(c.final);
        pass->setAlpha(static_cast<float>(opacity));
        pass->setMatteType(kTrackMatteAlpha);
        pass->setMatteTexture(tex(matteTexture));
        pass->setMatteSize(Vec2(kSize, kSize));
        pass->setBlendMode(kBlendModeMultiply);
        Pixels out = draw(*pass, tex(previousTexture));
        int bad = 0;
        for (int y = 0; y < kSize; ++y) {
            for (int x = 0; x < kSize; ++x) {
                Rgba b = at(previous, x, y);
                Rgba s = at(source, x, y);
                double coverage = at(matte, x, y)[3];
                // A composite that is not final leaves the opacity out.
                double alpha = c.final ? opacity : 1.0;
                double sa = s[3] * coverage * alpha;
                // An adjustment layer displaces the content below by its coverage and not by its
                // own alpha. Take source alpha 0, coverage 1, opacity 0.7 and an opaque backdrop:
                // the adjustment result has alpha 0.3, while an ordinary layer would leave it at
                // 1.
                double f = c.adjustment ? sa + b[3] * (1 - coverage * alpha) : sa + b[3] * (1 - sa);
                double outAlpha = c.final ? f : sa;
                Rgb m = BlendReference::blend(3, {b[0], b[1], b[2]}, {s[0], s[1], s[2]});
                const uint8_t* o = pixel(out, x, y);
                bool ok = std::fabs(o[3] - outAlpha * 255) <= 2;
                // With zero total alpha the ratio below would divide by zero and the colour has no
                // meaning, so only alpha is checked there.
                if (f > 0) {
                    double ratio = sa / f;
                    for (int i = 0; i < 3; ++i) {
                        // The blended colour counts as far as the backdrop covers the pixel, with
                        // the plain source colour for the rest. That mix then replaces the
                        // backdrop in the proportion the source has in the total alpha.
                        double expected = (1 - ratio) * b[i] + ratio * ((1 - b[3]) * s[i] + b[3] * m[i]);
                        ok = ok && std::fabs(o[i] - expected * 255) <= 2;
                    }
                }
                bad += ok ? 0 : 1;
            }
        }
        EXPECT_EQ(bad, 0);
    }
}

TEST_F(CompositeRenderPassTest, CollapsedMatteHidesAnAlphaMatteAndRevealsAnInvertedOne) {
    const unsigned int previousTexture = texture(solid(255, 0, 0, 255));
    const unsigned int sourceTexture = texture(solid(0, 0, 255, 255));
    const unsigned int matteTexture = texture(solid(255, 255, 255, 255));
    Mat4 flat(true);
    // A width of zero leaves the matte without area and its matrix without an inverse. The pass
    // must then treat the matte as covering nothing: factor 0 for the alpha matte, so the red
    // below stays, and 1 for the inverted one, so the blue source shows.
    flat.setScale(0, 1, 1);
    for (TrackMatteType kind : {kTrackMatteAlpha, kTrackMatteAlphaInverted}) {
        auto pass = makePass();
        pass->setMatteType(kind);
        pass->setSourceTexture(tex(sourceTexture));
        pass->setMatteTexture(tex(matteTexture));
        pass->setMatteSize(Vec2(kSize, kSize));
        pass->setMatteTransform(flat);
        EXPECT_TRUE(pass->matteCollapsed());
        Pixels out = draw(*pass, tex(previousTexture));
        const uint8_t* o = pixel(out, 20, 40);
        if (kind == kTrackMatteAlpha) {
            EXPECT_EQ(std::vector<uint8_t>(o, o + 4), (std::vector<uint8_t>{255, 0, 0, 255}));
        } else {
            EXPECT_EQ(std::vector<uint8_t>(o, o + 4), (std::vector<uint8_t>{0, 0, 255, 255}));
        }
        // The flag must follow the transform, so a matte that gets its width back counts again.
        pass->setMatteTransform(Mat4(true));
        EXPECT_FALSE(pass->matteCollapsed());
    }
}

TEST_F(CompositeRenderPassTest, MattesFollowTheMatteTransformAndAreTransparentOutside) {
    const unsigned int sourceTexture = texture(solid(255, 255, 255, 255));
    const unsigned int matteTexture = texture(solid(0, 255, 0, 255));
    auto pass = makePass();
    pass->setMatteType(kTrackMatteLuma);
    pass->setSourceTexture(tex(sourceTexture));
    pass->setMatteTexture(tex(matteTexture));
    pass->setMatteSize(Vec2(kSize, kSize));
    Mat4 moved(true);
    // The matte now starts at column 8. Columns 0 to 7 must read as transparent; repeating the
    // edge texel would give them alpha 150 as well.
    moved.setTranslate(8, 0, 0);
    pass->setMatteTransform(moved);
    Pixels out = draw(*pass, GLTexture());
    for (int x : {0, 7}) {
        EXPECT_EQ(pixel(out, x, 30)[3], 0) << x;
    }
    // Opaque green at full matte opacity: 0.587 of the coverage.
    for (int x : {8, 40, 63}) {
        EXPECT_NEAR(pixel(out, x, 30)[3], 0.587 * 255, 1) << x;
    }
}

TEST_F(CompositeRenderPassTest, AdvancedResamplingOffForcesTheGLSampler) {
    auto pass = makePass();
    mScene->manager()->setEnableAdvanceResample(false);
    pass->setResampleMode(kLayerResampleTriangle);
    EXPECT_EQ(pass->resampleMode(), kLayerResampleGL);
    mScene->manager()->setEnableAdvanceResample(true);
    // The mode is set again after the switch, so the test does not count on a refused request
    // coming back by itself.
    pass->setResampleMode(kLayerResampleTriangle);
    EXPECT_EQ(pass->resampleMode(), kLayerResampleTriangle);
    // A pass of a layer outside any composition has no manager to allow it.
    RenderLayer lonely(nullptr, 0x1, false);
    CompositeRenderPass free(&lonely, kBlendModeNormal, kTrackMatteNone, 8, 8, false);
    free.setResampleMode(kLayerResampleBell);
    EXPECT_EQ(free.resampleMode(), kLayerResampleGL);
}

namespace {

// The resampling kernels, written from their definitions; taps at texel
// centres, clamped to the edge.
double triangleWeight(double f) {
    // A tent with its peak 1 at distance 0, falling to 0 at distance 2 on both sides; at -1 it
    // gives 0.5.
    return f / 2 < 0 ? f / 2 + 1 : 1 - f / 2;
}

double bellWeight(double x) {
    // Stretches the tap distance -2..2 to the bell's own range -1.5..1.5. At distance 1, f is 0.75
    // and the weight is 0.5 * 0.75 * 0.75 = 0.28125. From 1.5 outwards the weight is 0.
    double f = (x / 2) * 1.5;
    if (f > -1.5 && f < -0.5) {
        return 0.5 * (f + 1.5) * (f + 1.5);
    }
    if (f >= -0.5 && f <= 0.5) {
        return 0.75 - f * f;
    }
    if (f > 0.5 && f < 1.5) {
        return 0.5 * (f - 1.5) * (f - 1.5);
    }
    return 0;
}

Rgba resampled(const Pixels& p, int mode, double u, double v) {
    auto texel = [&](int x, int y) {
        return at(p, std::clamp(x, 0, kSize - 1), std::clamp(y, 0, kSize - 1));
    };
    // The half texel offset that GL's linear filter applies is missing on purpose: the kernels
    // take the fraction from the texel edge. At u = 0.5, px is 32 and a is 0, so the bilinear case
    // reads texel 32 alone, where GL would mix 31 and 32.
    double px = u * kSize;
    double py = v * kSize;
    int nx = static_cast<int>(std::floor(px));
    int ny = static_cast<int>(std::floor(py));
    double a = px - nx;
    double b = py - ny;
    Rgba out{0, 0, 0, 0};
    if (mode == 1) {
        for (int i = 0; i < 4; ++i) {
            double top = texel(nx, ny)[i] * (1 - a) + texel(nx + 1, ny)[i] * a;
            double bottom = texel(nx, ny + 1)[i] * (1 - a) + texel(nx + 1, ny + 1)[i] * a;
            out[i] = top * (1 - b) + bottom * b;
        }
        return out;
    }
    double total = 0;
    for (int m = -1; m <= 2; ++m) {
        for (int n = -1; n <= 2; ++n) {
            // The minus sign in front of n - b has no effect on the value, as both kernels are
            // symmetric.
            double w = mode == 2 ? triangleWeight(m - a) * triangleWeight(-(n - b))
                                 : bellWeight(m - a) * bellWeight(-(n - b));
            Rgba t = texel(nx + m, ny + n);
            for (int i = 0; i < 4; ++i) {
                out[i] += t[i] * w;
            }
            total += w;
        }
    }
    // The weights do not add up to 1: the triangle's four taps sum to 2 along each axis, so to 4
    // over the square. Dividing by the total keeps a flat area at its own colour.
    for (double& c : out) {
        c /= total;
    }
    return out;
}

}  // namespace

TEST_F(CompositeRenderPassTest, ResamplingKernelsMatchTheirDefinitions) {
    const Pixels source = makePixels([](int x, int y) -> std::array<uint8_t, 4> {
        // The steep, wrapping patterns make neighbouring texels very different, so a wrong weight
        // or a tap one texel off changes the result by far more than the tolerance.
        return {static_cast<uint8_t>((x * 97 + y * 31) % 256), static_cast<uint8_t>((x * x + 3 * y) % 256),
                level(y), 255};
    });
    const unsigned int sourceTexture = texture(source);
    const float scale = 1.37f;
    for (LayerResampleMode mode : {kLayerResampleBilinear, kLayerResampleTriangle, kLayerResampleBell}) {
        SCOPED_TRACE(mode);
        auto pass = makePass();
        pass->setResampleMode(mode);
        // A refused mode would fall back to the GL sampler, and the comparison below would then
        // test the wrong kernel.
        ASSERT_EQ(pass->resampleMode(), mode);
        pass->setSourceTexture(tex(sourceTexture));
        Mat4 magnify(true);
        magnify.setScale(scale, scale, 1);
        pass->setTransform(magnify);
        Pixels out = draw(*pass, GLTexture());
        int bad = 0;
        for (int y = 0; y < kSize; ++y) {
            for (int x = 0; x < kSize; ++x) {
                // Pixel centre back to the layer's texture coordinate.
                double vx = (x + 0.5 - kSize / 2.0) / scale;
                // Undoes the magnification about the centre. Pixel 0 gives (0.5 - 32) / 1.37 =
                // -22.99, which is 9.01 after adding 32, so it reads around texel 9.
                double vy = (y + 0.5 - kSize / 2.0) / scale;
                Rgba expected =
                    resampled(source, mode, (vx + kSize / 2.0) / kSize, (vy + kSize / 2.0) / kSize);
                const uint8_t* o = pixel(out, x, y);
                for (int i = 0; i < 4; ++i) {
                    if (std::fabs(o[i] - expected[i] * 255) > 2) {
                        ++bad;
                        break;
                    }
                }
            }
        }
        EXPECT_EQ(bad, 0);
    }
}

TEST_F(CompositeRenderPassTest, FullScreenCheckDecidesWhetherTheContentBelowIsCopied) {
    struct Case {
        const char* name;
        Mat4 transform;
        bool covers;
    };
    auto translated = [](float x, float y) {
        Mat4 m(true);
        m.setTranslate(x, y, 0);
        return m;
    };
    auto scaled = [](float s) {
        Mat4 m(true);
        m.setScale(s, s, 1);
        return m;
    };
    Mat4 turned(true);
    turned.setZRotation(0.7853982f);
    // Doubled to 128 and turned by 45 degrees, the square still contains an upright one of side
    // 128 / 1.414 = 90, enough for the target. Without the enlargement that side is 45, although
    // the bounding box would cover the target.
    Mat4 turnedLarge = turned * scaled(2);
    // The check tolerates a quarter of a pixel. Scale 0.99 draws each side in by 64 * 0.01 / 2 =
    // 0.32 pixels, which is already too much.
    const Case cases[] = {
        {"identity", Mat4(true), true},
        {"within a quarter pixel", translated(0.2f, 0), true},
        {"beyond a quarter pixel", translated(0.3f, 0), false},
        {"four pixels right", translated(4, 0), false},
        {"shrunk", scaled(0.99f), false},
        {"enlarged", scaled(1.5f), true},
        {"turned", turned, false},
        {"turned and enlarged", turnedLarge, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto pass = makePass();
        EXPECT_FALSE(pass->checkFullScreenDraw());  // no corners yet
        pass->setTransform(c.transform);
        // Computes the corners that the check reads, without drawing anything.
        pass->updateBuffer(false);
        EXPECT_EQ(pass->checkFullScreenDraw(), c.covers);
    }

    // Moved right: the uncovered columns show the content below.
    const unsigned int previousTexture = texture(solid(255, 0, 0, 255));
    const unsigned int sourceTexture = texture(solid(0, 255, 0, 255));
    auto pass = makePass();
    pass->setSourceTexture(tex(sourceTexture));
    pass->setTransform(translated(4, 0));
    Pixels out = draw(*pass, tex(previousTexture), 0, 0, 1, 1);
    EXPECT_EQ(std::vector<uint8_t>(pixel(out, 1, 10), pixel(out, 1, 10) + 4),
              (std::vector<uint8_t>{255, 0, 0, 255}));
    EXPECT_EQ(std::vector<uint8_t>(pixel(out, 5, 10), pixel(out, 5, 10) + 4),
              (std::vector<uint8_t>{0, 255, 0, 255}));
    // Not final: nothing is copied.
    pass->setDrawAsFinal(false);
    out = draw(*pass, tex(previousTexture), 0, 0, 1, 1);
    EXPECT_EQ(std::vector<uint8_t>(pixel(out, 1, 10), pixel(out, 1, 10) + 4),
              (std::vector<uint8_t>{0, 0, 255, 255}));
}

TEST_F(CompositeRenderPassTest, SourceIsReadAtTexelCentresOnlyWhereTheyMeetPixelCentres) {
    struct Case {
        const char* name;
        Mat4 transform;
        int textureSize;
        bool meets;
    };
    auto translated = [](float x, float y) {
        Mat4 m(true);
        m.setTranslate(x, y, 0);
        return m;
    };
    auto scaled = [](float x, float y) {
        Mat4 m(true);
        m.setScale(x, y, 1);
        return m;
    };
    Mat4 turned(true);
    turned.setZRotation(0.7853982f);
    const Case cases[] = {
        {"identity", Mat4(true), kSize, true},
        {"whole pixels away", translated(3, -5), kSize, true},
        {"mirrored", scaled(-1, 1), kSize, true},
        {"half a pixel away", translated(0.5f, 0), kSize, false},
        {"enlarged", scaled(2, 2), kSize, false},
        {"turned", turned, kSize, false},
        {"texture smaller than the layer", Mat4(true), kSize / 2, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int n = c.textureSize;
        // Uploaded without the texture helper, which handles just the full size. The id goes into
        // mTextures at once so that TearDown deletes it.
        const unsigned int id = PassTest::makeTexture(Pixels(static_cast<size_t>(n) * n * 4, 200), n, n);
        mTextures.push_back(id);
        auto pass = makePass();
        pass->setSourceTexture(tex(id));
        pass->setTransform(c.transform);
        pass->updateBuffer(false);
        // Starts with the wrong answer, so the case fails if the callback is not run.
        bool meets = !c.meets;
        auto check = [&] { meets = pass->sourceTexelsMeetPixels(); };
        // Runs the check while the target is bound as destination, as it would be during a draw.
        PassTest::drawInto(frameBuffers(), mTarget.get(), check, 0, 0, 0, 0);
        EXPECT_EQ(meets, c.meets);
    }

    // Whole pixels away the texels come through unchanged; half a pixel
    // away neighbours are still mixed.
    const Pixels source = sourceFixture();
    // Linear filtering is left on. The exact match below can therefore hold only if each sample
    // falls on a texel centre.
    const unsigned int sourceTexture = texture(source);
    auto pass = makePass();
    pass->setSourceTexture(tex(sourceTexture));
    pass->setTransform(translated(3, 0));
    Pixels out = draw(*pass, GLTexture());
    int differing = 0;
    for (int y = 0; y < kSize; ++y) {
        // The first three columns lie beside the moved layer and have no source texel to compare
        // with.
        for (int x = 3; x < kSize; ++x) {
            differing += !std::equal(pixel(out, x, y), pixel(out, x, y) + 4, pixel(source, x - 3, y));
        }
    }
    EXPECT_EQ(differing, 0);
    pass->setTransform(translated(0.5f, 0));
    out = draw(*pass, GLTexture());
    int far = 0;
    for (int y = 0; y < kSize; ++y) {
        for (int x = 1; x < kSize; ++x) {
            for (int i = 0; i < 4; ++i) {
                // Half a pixel away a sample lies midway between two texels, so it must be their
                // mean. A pass that snapped to texel centres here would return one of the two.
                const double mixed = (pixel(source, x - 1, y)[i] + pixel(source, x, y)[i]) / 2.0;
                far += std::fabs(pixel(out, x, y)[i] - mixed) > 1.0;
            }
        }
    }
    EXPECT_EQ(far, 0);
}

TEST_F(CompositeRenderPassTest, RotationIsFoundInCameraTimesTransform) {
    struct Case {
        const char* name;
        Mat4 camera;
        Mat4 transform;
        bool rotated;
    };
    auto rotation = [](float angle, float x, float y, float z) {
        Mat4 m(true);
        m.setRotation(angle, x, y, z);
        return m;
    };
    Mat4 scale(true);
    scale.setScale(2, 3, 1);
    Mat4 move(true);
    move.setTranslate(5, -7, 3);
    // Uneven scale and movement must not count as rotation. The tolerance has to lie between the
    // angles 1e-7, which is ignored, and 1e-3, which is found. The last case turns the camera
    // alone, so looking at the layer's transform would not be enough.
    const Case cases[] = {
        {"identity", Mat4(true), Mat4(true), false},
        {"scale and move", move, scale, false},
        {"below the tolerance", Mat4(true), rotation(1e-7f, 0, 0, 1), false},
        {"about z", Mat4(true), rotation(1e-3f, 0, 0, 1), true},
        {"about x", Mat4(true), rotation(0.01f, 1, 0, 0), true},
        {"camera about y", rotation(0.01f, 0, 1, 0), Mat4(true), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto pass = makePass();
        pass->setCamera(c.camera);
        pass->setTransform(c.transform);
        EXPECT_EQ(pass->checkRotation(), c.rotated);
    }
}

TEST_F(CompositeRenderPassTest, ProgramIsRebuiltOnlyWhenTheContentBelowAppearsOrGoes) {
    const unsigned int sourceTexture = texture(solid(0, 0, 255, 128));
    const unsigned int red = texture(solid(255, 0, 0, 255));
    const unsigned int green = texture(solid(0, 255, 0, 255));
    auto pass = makePass();
    // Flipped: a solid in GL order would be copied without the program.
    pass->setSourceTexture(tex(sourceTexture, true));
    Pixels out = draw(*pass, GLTexture());
    EXPECT_EQ(pixel(out, 3, 3)[3], 128);  // written as is
    ASSERT_NE(pass->program(), nullptr);

    out = draw(*pass, tex(red));
    EXPECT_EQ(pixel(out, 3, 3)[3], 255);  // blended over the content below
    EXPECT_NEAR(pixel(out, 3, 3)[0], 127, 1);
    // Content below has just appeared for the first time, so this is the program that reads it.
    // Swapping red for green later must leave the same id in use.
    const unsigned int program = pass->program()->program();
    EXPECT_FALSE(pass->isDirty());

    out = draw(*pass, tex(green));
    EXPECT_EQ(pass->program()->program(), program);
    EXPECT_NEAR(pixel(out, 3, 3)[1], 127, 1);

    // Setting the mode that is already set must not mark the pass dirty, or callers that set it
    // before every draw would force a rebuild each time.
    pass->setBlendMode(kBlendModeNormal);
    EXPECT_FALSE(pass->isDirty());
    pass->setBlendMode(kBlendModeScreen);
    EXPECT_TRUE(pass->isDirty());
    // The setter returns the id it replaces, 0 at first. The ids need not name real textures, as
    // nothing is drawn after this point.
    EXPECT_EQ(pass->setOITLastDepthTexture(5), 0u);
    EXPECT_EQ(pass->setOITLastDepthTexture(6), 5u);
    // Gives up the program and marks the pass dirty, so that the next draw has to build one again.
    pass->unprepare();
    EXPECT_EQ(pass->program(), nullptr);
    EXPECT_TRUE(pass->isDirty());
}

TEST_F(CompositeRenderPassTest, RotatedLayersGetASmoothedOutline) {
    const unsigned int previousTexture = texture(solid(0, 0, 0, 255));
    const unsigned int sourceTexture = texture(solid(255, 255, 255, 255));
    const float angle = 0.5235988f;  // 30 degrees
    // A 32 x 32 layer turned about its centre, placed at the composition's.
    Mat4 centre(true);
    centre.setTranslate(16, -16, 0);
    Mat4 turn(true);
    turn.setZRotation(angle);
    for (bool smooth : {true, false}) {
        SCOPED_TRACE(smooth);
        auto pass = makePass();
        pass->setSourceTexture(tex(sourceTexture));
        pass->setSourceSize(32, 32);
        // The centring is applied first and the turn second, so the layer turns about its own
        // middle and stays in the centre of the target.
        pass->setTransform(turn * centre);
        pass->setDrawEdge(smooth);
        Pixels out = draw(*pass, tex(previousTexture));
        // The edge geometry is built only when smoothing is asked for.
        EXPECT_EQ(pass->edgeBuilder().result().empty(), !smooth);
        int checked = 0;
        int bad = 0;
        int partial = 0;
        for (int y = 0; y < kSize; ++y) {
            for (int x = 0; x < kSize; ++x) {
                // Pixel centre in the square's own frame.
                double px = x + 0.5 - kSize / 2.0;
                double py = y + 0.5 - kSize / 2.0;
                // Turns the pixel back by the layer's angle, so the distance to the outline can be
                // measured along the axes.
                double qx = std::cos(angle) * px + std::sin(angle) * py;
                double qy = -std::sin(angle) * px + std::cos(angle) * py;
                const uint8_t v = pixel(out, x, y)[0];
                EXPECT_EQ(pixel(out, x, y)[3], 255);
                partial += (v > 2 && v < 253) ? 1 : 0;
                // Near a corner the bands of two sides overlap and the coverage formula for one
                // side does not apply.
                if (std::fabs(qx) > 13 && std::fabs(qy) > 13) {
                    continue;  // corners
                }
                // The half size is 16, so this is the distance to the nearest side, positive
                // inside. A pixel at qx 15.5 and qy 3 has d = 0.5.
                double d = 16 - std::max(std::fabs(qx), std::fabs(qy));
                if (!smooth) {
                    // A pixel centre this close to the outline may fall on either side through
                    // rounding, so it is left out.
                    if (std::fabs(d) > 0.05) {
                        bad += (v == (d > 0 ? 255 : 0)) ? 0 : 1;
                    }
                    continue;
                }
                // One pixel wide band: coverage 0 half a pixel (plus 1 %)
                // outside the outline, 1 as far inside.
                double coverage = std::clamp((d + 0.505) / 1.01, 0.0, 1.0);
                // On the outline d is 0 and the coverage 0.505 / 1.01 = 0.5. It reaches 1 at d =
                // 0.505 and 0 at -0.505.
                ++checked;
                bad += std::fabs(v - coverage * 255) <= 2 ? 0 : 1;
            }
        }
        EXPECT_EQ(bad, 0);
        if (smooth) {
            // Guards against a test that passes because it skipped nearly everything or because no
            // edge pixel was smoothed at all.
            EXPECT_GT(checked, 3000);
            EXPECT_GT(partial, 100);
        } else {
            EXPECT_EQ(partial, 0);
        }
    }
}

TEST_F(CompositeRenderPassTest, ThreeDLayersArePlacedByCameraAndProjection) {
    const unsigned int previousTexture = texture(solid(0, 0, 0, 255));
    const unsigned int sourceTexture = texture(solid(255, 255, 255, 255));
    RenderLayer layer(mScene->manager(), 0x10001, false);
    ASSERT_TRUE(layer.is3D());
    auto pass = makePass(&layer);
    // Built with GLM, the outside reference of the placement.
    const float distance = 100;
    // At distance 100 the half height of the view is 32 units, so an unturned layer at z 0 would
    // fill the 64 pixels exactly, one unit to a pixel.
    glm::mat4 projection = glm::perspective(2 * std::atan(32.0f / distance), 1.0f, 1.0f, 1000.0f);
    glm::mat4 camera = glm::translate(glm::mat4(1), glm::vec3(0, 0, -distance));
    // A turn about y brings one side nearer and takes the other away, so the outline becomes a
    // trapezoid, which an affine placement could not produce.
    glm::mat4 transform = glm::rotate(glm::mat4(1), 0.7f, glm::vec3(0, 1, 0));
    pass->setProjection(GlmRef::fromGlm(projection));
    pass->setCamera(GlmRef::fromGlm(camera));
    pass->setTransform(GlmRef::fromGlm(transform));
    pass->setSourceTexture(tex(sourceTexture));
    pass->setDrawEdge(false);
    Pixels out = draw(*pass, tex(previousTexture), 0, 0, 1, 1);

    std::vector<Vec2> corners;
    for (glm::vec2 c : {glm::vec2(-32, 32), glm::vec2(32, 32), glm::vec2(32, -32), glm::vec2(-32, -32)}) {
        glm::vec4 clip = projection * camera * transform * glm::vec4(c, 0, 1);
        // Divides by w and maps -1..1 to 0..64 window pixels; the corners stay in order around the
        // outline.
        corners.emplace_back((clip.x / clip.w + 1) * 32, (clip.y / clip.w + 1) * 32);
    }
    // Signed distance of a window point to the projected outline (inside
    // positive); the quad stays convex.
    auto inside = [&](double x, double y) {
        // Each term is the distance to one side's line, positive to the right of its direction.
        // The corners run clockwise with y up, so a point inside is positive for all four and the
        // smallest value is its distance to the outline.
        double best = 1e9;
        for (size_t i = 0; i < 4; ++i) {
            Vec2 a = corners[i];
            Vec2 b = corners[(i + 1) % 4];
            double ex = b.x - a.x;
            double ey = b.y - a.y;
            double len = std::sqrt(ex * ex + ey * ey);
            double side = ((x - a.x) * ey - (y - a.y) * ex) / len;
            best = std::min(best, side);
        }
        return best;
    };
    // Winding of the projected corners.
    double sign = inside(32, 32) > 0 ? 1 : -1;
    int white = 0;
    int bad = 0;
    for (int y = 0; y < kSize; ++y) {
        for (int x = 0; x < kSize; ++x) {
            double d = sign * inside(x + 0.5, y + 0.5);
            // Leaves out a band one pixel wide on either side of the outline, where rounding
            // decides.
            if (std::fabs(d) < 1) {
                continue;
            }
            const uint8_t* o = pixel(out, x, y);
            uint8_t expected = d > 0 ? 255 : 0;
            bad += (o[0] == expected && o[2] == expected && o[3] == 255) ? 0 : 1;
            white += d > 0 ? 1 : 0;
        }
    }
    EXPECT_EQ(bad, 0);
    // Both areas must be large, so a layer that missed the target or filled it would be noticed.
    EXPECT_GT(white, 1000);
    EXPECT_LT(white, 64 * 64 - 1000);
    // After a 3D layer the depth function must be back at its default, with depth test and
    // blending off, because later draws share this GL state.
    EXPECT_EQ(PassTest::integer(GL_DEPTH_FUNC), GL_LESS);
    EXPECT_EQ(Driver::GL()->glIsEnabled(GL_DEPTH_TEST), GL_FALSE);
    EXPECT_EQ(Driver::GL()->glIsEnabled(GL_BLEND), GL_FALSE);
}

TEST_F(CompositeRenderPassTest, ThreeDLayersDiscardTransparentFragments) {
    const unsigned int sourceTexture = texture(makePixels([](int x, int) -> std::array<uint8_t, 4> {
        return {255, 0, 0, static_cast<uint8_t>(x < 32 ? 0 : 255)};
    }));
    for (long type : {0x1L, 0x10001L}) {
        SCOPED_TRACE(type);
        RenderLayer layer(mScene->manager(), type, false);
        auto pass = makePass(&layer);
        pass->setSourceTexture(tex(sourceTexture));
        Pixels out = draw(*pass, GLTexture(), 0, 0, 1, 1);
        std::vector<uint8_t> left(pixel(out, 10, 10), pixel(out, 10, 10) + 4);
        std::vector<uint8_t> right(pixel(out, 50, 10), pixel(out, 50, 10) + 4);
        EXPECT_EQ(right, (std::vector<uint8_t>{255, 0, 0, 255}));
        // The 2D layer writes its transparent pixels, so the blue background becomes red with
        // alpha 0. The 3D layer discards them, which leaves colour and depth as they were.
        if (type == 0x1L) {
            EXPECT_EQ(left, (std::vector<uint8_t>{255, 0, 0, 0}));
        } else {
            EXPECT_EQ(left, (std::vector<uint8_t>{0, 0, 255, 255}));
        }
    }
}

TEST_F(CompositeRenderPassTest, ThreeDLayersAreDepthTested) {
    const unsigned int previousTexture = texture(solid(255, 0, 0, 255));
    const unsigned int sourceTexture = texture(solid(0, 255, 0, 255));
    RenderLayer layer(mScene->manager(), 0x10001, false);
    auto pass = makePass(&layer);
    pass->setSourceTexture(tex(sourceTexture));
    auto* gl = Driver::GL();
    GLuint depth = 0;
    gl->glGenRenderbuffers(1, &depth);
    gl->glBindRenderbuffer(GL_RENDERBUFFER, depth);
    gl->glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT16, kSize, kSize);
    gl->glBindRenderbuffer(GL_RENDERBUFFER, 0);

    frameBuffers()->pushDestination(mTarget.get());
    mTarget->setAttachment(GLRenderDestination::kAttachmentDepth, static_cast<int>(depth), false);
    // Nearest depth on the left half, farthest on the right.
    gl->glClearDepthf(1.0f);
    // Depth is first cleared to the farthest value everywhere. Then the scissor limits a second
    // clear to columns 0 to 31, where 0, the nearest value, lets no fragment pass a less-than
    // test. The clear value goes back to 1 afterwards, as it is shared state.
    gl->glClear(GL_DEPTH_BUFFER_BIT | GL_COLOR_BUFFER_BIT);
    gl->glEnable(GL_SCISSOR_TEST);
    gl->glScissor(0, 0, 32, kSize);
    gl->glClearDepthf(0.0f);
    gl->glClear(GL_DEPTH_BUFFER_BIT);
    gl->glDisable(GL_SCISSOR_TEST);
    gl->glClearDepthf(1.0f);
    pass->draw(tex(previousTexture), TimeUnit());
    // Has to be read before the destination is popped, since glReadPixels takes its data from the
    // framebuffer bound at that moment.
    Pixels out = TestUtil::readPixelsRGBA(0, 0, kSize, kSize);
    mTarget->removeAttachment(GLRenderDestination::kAttachmentDepth);
    frameBuffers()->popDestination(false);
    gl->glDeleteRenderbuffers(1, &depth);

    // On the left the layer fails the depth test, yet the content below shows. It must therefore
    // reach the target regardless of the depth values there.
    EXPECT_EQ(std::vector<uint8_t>(pixel(out, 10, 10), pixel(out, 10, 10) + 4),
              (std::vector<uint8_t>{255, 0, 0, 255}));
    EXPECT_EQ(std::vector<uint8_t>(pixel(out, 50, 10), pixel(out, 50, 10) + 4),
              (std::vector<uint8_t>{0, 255, 0, 255}));
    EXPECT_EQ(PassTest::integer(GL_DEPTH_FUNC), GL_LESS);
    EXPECT_EQ(gl->glIsEnabled(GL_DEPTH_TEST), GL_FALSE);
}

TEST_F(CompositeRenderPassTest, DepthPeelingKeepsOnlyFragmentsInFrontOfTheLastDepth) {
    // A 2D layer at z 0 lies at window depth 99/202 below 0.01.
    const unsigned int depthTexture = texture(makePixels([](int x, int) -> std::array<uint8_t, 4> {
        // As fractions the bands are 0, 0.0078, 0.0196 and 1, and the layer's depth is 0.0099. In
        // the first two bands the layer lies behind the last depth, in the other two in front of
        // it, so it is drawn from column 32 on.
        static const uint8_t bands[4] = {0, 2, 5, 255};
        return {bands[x / 16], 0, 0, 255};
    }));
    const unsigned int previousTexture = texture(solid(255, 0, 0, 255));
    const unsigned int sourceTexture = texture(solid(255, 255, 255, 255));
    auto pass = makePass();
    pass->setSourceTexture(tex(sourceTexture));
    pass->setOITLastDepthTexture(depthTexture);
    Pixels out = draw(*pass, tex(previousTexture), 0, 0, 1, 1);
    // Where the fragments are dropped the blue background stays, not the red of the content below.
    const std::vector<uint8_t> kept{0, 0, 255, 255};
    const std::vector<uint8_t> drawn{255, 255, 255, 255};
    // One column well inside each band, so that linear filtering at the band borders plays no
    // part.
    for (int x : {5, 20, 40, 60}) {
        std::vector<uint8_t> o(pixel(out, x, 30), pixel(out, x, 30) + 4);
        EXPECT_EQ(o, x < 32 ? kept : drawn) << x;
    }
    EXPECT_EQ(Driver::GL()->glIsEnabled(GL_DEPTH_TEST), GL_FALSE);
    EXPECT_EQ(PassTest::integer(GL_DEPTH_FUNC), GL_LESS);
}

TEST_F(CompositeRenderPassTest, StencilLimitsTheLayerToTheStencilledArea) {
    const unsigned int previousTexture = texture(solid(255, 0, 0, 255));
    const unsigned int sourceTexture = texture(solid(255, 255, 255, 255));
    auto pass = makePass();
    pass->setSourceTexture(tex(sourceTexture));
    pass->setEnableStencil(true);
    auto* gl = Driver::GL();
    // The buffer comes from the manager and goes back to it at the end, after it has been detached
    // from the destination.
    StencilBuffer* stencil = frameBuffers()->getStencilBuffer(kSize, kSize);
    frameBuffers()->pushDestination(mTarget.get());
    mTarget->setAttachment(GLRenderDestination::kAttachmentStencil, stencil->renderbuffer(), false);
    gl->glClearColor(0, 0, 1, 1);
    gl->glClearStencil(0);
    gl->glClear(GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    gl->glEnable(GL_SCISSOR_TEST);
    // Marks columns 0 to 31 with stencil value 1 and leaves 0 in the rest, so the border runs down
    // the middle of the target.
    gl->glScissor(0, 0, 32, kSize);
    gl->glClearStencil(1);
    gl->glClear(GL_STENCIL_BUFFER_BIT);
    gl->glDisable(GL_SCISSOR_TEST);
    gl->glClearStencil(0);
    pass->draw(tex(previousTexture), TimeUnit());
    Pixels out = TestUtil::readPixelsRGBA(0, 0, kSize, kSize);
    // Read before the attachment is removed, so that the state seen is what the pass left behind.
    EXPECT_EQ(gl->glIsEnabled(GL_STENCIL_TEST), GL_FALSE);
    mTarget->removeAttachment(GLRenderDestination::kAttachmentStencil);
    frameBuffers()->popDestination(false);
    frameBuffers()->releaseStencilBuffer(stencil);

    // The right half shows the red content below, not the blue clear colour: the stencil holds
    // back the layer but not what lies under it.
    EXPECT_EQ(std::vector<uint8_t>(pixel(out, 10, 10), pixel(out, 10, 10) + 4),
              (std::vector<uint8_t>{255, 255, 255, 255}));
    EXPECT_EQ(std::vector<uint8_t>(pixel(out, 50, 10), pixel(out, 50, 10) + 4),
              (std::vector<uint8_t>{255, 0, 0, 255}));
}

TEST_F(CompositeRenderPassTest, ScreenTextureIsSampledAtScreenPositions) {
    const Pixels source = sourceFixture();
    const unsigned int sourceTexture = texture(source);
    for (bool screen : {true, false}) {
        SCOPED_TRACE(screen);
        auto pass = makePass();
        pass->setUseScreenTexture(screen);
        pass->setSourceTexture(tex(sourceTexture));
        Mat4 moved(true);
        moved.setTranslate(8, 0, 0);
        pass->setTransform(moved);
        Pixels out = draw(*pass, GLTexture());
        for (int x : {8, 30, 63}) {
            // With the screen texture, column 30 shows source column 30 although the layer moved
            // by 8. Without it the picture moves along and column 30 shows source column 22.
            const uint8_t* s = pixel(source, screen ? x : x - 8, 20);
            const uint8_t* o = pixel(out, x, 20);
            EXPECT_EQ(std::vector<uint8_t>(o, o + 4), std::vector<uint8_t>(s, s + 4)) << x;
        }
        // The moved quad still limits the drawing, so column 3 keeps the transparent background in
        // both cases.
        EXPECT_EQ(pixel(out, 3, 20)[3], 0);
    }
}

namespace {

// Holds the real entry point, to which the counting function forwards. It must be set before the
// counter is installed, or the first draw would call a null pointer.
PFNGLDRAWARRAYSPROC gDrawArrays = nullptr;
int gDraws = 0;

// Forwards the call after counting it, so the pixels are the same as without the counter.
void countingDrawArrays(GLenum mode, GLint first, GLsizei count) {
    ++gDraws;
    gDrawArrays(mode, first, count);
}

}  // namespace

// A layer that only moves texels one to one onto the whole target, with
// nothing below, opacity 1 and no matte, is copied without a draw when the
// source is in GL order, and asks for GL order when it is not; any other
// draw shades as before. Pixels are the source's, straight or mirrored.
TEST_F(CompositeRenderPassTest, OneToOneDrawsAreCopiesAndAskForGLOrder) {
    struct Case {
        const char* name;
        bool flip;
        float alpha;
        Mat4 transform;
        bool overOpaque;
        bool copied;
        bool wantsGLOrder;
    };
    Mat4 mirrored(true);
    mirrored.setScale(-1, 1, 1);
    Mat4 moved(true);
    moved.setTranslate(2, 0, 0);
    const Case cases[] = {
        {"GL order", false, 1.0f, Mat4(true), false, true, false},
        {"top row first", true, 1.0f, Mat4(true), false, false, true},
        {"half opacity", false, 0.5f, Mat4(true), false, false, false},
        {"mirrored", false, 1.0f, mirrored, false, false, false},
        {"moved", false, 1.0f, moved, false, false, false},
        {"over opaque content", false, 1.0f, Mat4(true), true, false, false},
    };
    const Pixels source = sourceFixture();
    const unsigned int id = texture(source);
    OpenGLSuite* gl = Driver::GL();
    // The function table is shared, so the real pointer is saved here and put back at the end;
    // otherwise later draws would go on being counted.
    gDrawArrays = gl->glDrawArrays;
    gl->glDrawArrays = countingDrawArrays;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto pass = makePass();
        pass->setSourceTexture(tex(id, c.flip));
        pass->setAlpha(c.alpha);
        pass->setTransform(c.transform);
        // The second hint says that the target already holds opaque content. The source must then
        // be blended with it, which a copy cannot do.
        pass->setTargetHints(false, c.overOpaque);
        gDraws = 0;
        Pixels out = draw(*pass, GLTexture(), 0, 0, 0, 1);
        // Zero calls of glDrawArrays means the pixels got there by a framebuffer copy.
        EXPECT_EQ(gDraws == 0, c.copied);
        EXPECT_EQ(pass->lastCopyWantedGLOrder(), c.wantsGLOrder);
        // The other cases change alpha, position or blending, so their pixels are not those of the
        // source. That leaves the two full opacity, identity cases.
        if (c.alpha < 1.0f || c.overOpaque || !(c.transform == Mat4(true))) {
            continue;
        }
        int differing = 0;
        for (int y = 0; y < kSize; ++y) {
            // A source with its top row first must come out turned over: output row 0 is source
            // row 63.
            const int from = c.flip ? kSize - 1 - y : y;
            for (int x = 0; x < kSize; ++x) {
                differing += !std::equal(pixel(out, x, y), pixel(out, x, y) + 4, pixel(source, x, from));
            }
        }
        EXPECT_EQ(differing, 0);
    }
    gl->glDrawArrays = gDrawArrays;
}

namespace {

// The flag copied says whether a draw with these settings, no content below and no matte is
// expected to be a plain copy.
struct CopyCase {
    const char* name;
    bool flip;
    float alpha;
    Mat4 transform;
    bool copied;
};

// One draw that is a framebuffer copy and three that are not.
std::vector<CopyCase> copyCases() {
    Mat4 moved(true);
    moved.setTranslate(2, 0, 0);
    return {
        {"copy", false, 1.0f, Mat4(true), true},
        {"top row first", true, 1.0f, Mat4(true), false},
        {"half opacity", false, 0.5f, Mat4(true), false},
        {"moved", false, 1.0f, moved, false},
    };
}

// The pass draws the case's source texture as the case says.
void setUpCase(CompositeRenderPass& pass, const CopyCase& c, unsigned int source) {
    pass.setSourceTexture(tex(source, c.flip));
    pass.setAlpha(c.alpha);
    pass.setTransform(c.transform);
}

}  // namespace

TEST_F(CompositeRenderPassTest, AClearLeftToThePassIsSkippedOnlyByACopy) {
    const std::vector<CopyCase> cases = copyCases();
    const unsigned int id = texture(sourceFixture());
    OpenGLSuite* gl = Driver::GL();
    gDrawArrays = gl->glDrawArrays;
    gl->glDrawArrays = countingDrawArrays;
    for (const CopyCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto pass = makePass();
        setUpCase(*pass, c, id);
        // The reference is drawn onto transparent black, which is what the target should look like
        // after the clear asked for below.
        const Pixels expected = draw(*pass, GLTexture(), 0, 0, 0, 0);
        // Old opaque red content that the pass is told to clear first.
        pass->setClearTargetFirst(true);
        // The request is just stored; the clear itself is left to the next draw.
        EXPECT_TRUE(pass->clearTargetPending());
        gDraws = 0;
        const Pixels out = draw(*pass, GLTexture(), 1, 0, 0, 1);
        EXPECT_EQ(gDraws == 0, c.copied);
        // The request is used up by the draw, whether it was carried out or made needless by a
        // copy.
        EXPECT_FALSE(pass->clearTargetPending());
        // No red may be left. The moved case shows that the clear really took place, as its first
        // two columns are not covered by the layer. The copy overwrites the whole target, so it
        // can do without.
        EXPECT_TRUE(out == expected);
    }
    gl->glDrawArrays = gDrawArrays;
}

// With leave set, exactly the draws that would be a framebuffer copy are
// not made: the target keeps its content and the source texture is the
// image. Any other draw is made as without it.
TEST_F(CompositeRenderPassTest, ACopyLeftToTheCallerIsNotMade) {
    const std::vector<CopyCase> cases = copyCases();
    const unsigned int id = texture(sourceFixture());
    // What the target holds if nothing is drawn: the opaque red it is given before each draw.
    Pixels red(static_cast<size_t>(kSize * kSize * 4), 0);
    for (size_t i = 0; i < red.size(); i += 4) {
        red[i] = 255;
        red[i + 3] = 255;
    }
    for (const CopyCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto pass = makePass();
        setUpCase(*pass, c, id);
        // Drawn normally first, to have the picture that the later draws are measured against.
        const Pixels expected = draw(*pass, GLTexture(), 1, 0, 0, 1);
        EXPECT_FALSE(pass->lastCopyLeft());
        pass->setLeaveCopy(true);
        const Pixels out = draw(*pass, GLTexture(), 1, 0, 0, 1);
        EXPECT_EQ(pass->lastCopyLeft(), c.copied);
        EXPECT_TRUE(out == (c.copied ? red : expected));
        // The caller can still get at the image through the source texture of the pass, which must
        // be the same one.
        EXPECT_EQ(pass->sourceTexture().id, id);
        pass->setLeaveCopy(false);
        // Switching the setting off brings the copy back, with no lasting effect on the pass.
        EXPECT_TRUE(draw(*pass, GLTexture(), 1, 0, 0, 1) == expected);
        EXPECT_FALSE(pass->lastCopyLeft());
    }
}

// Multiply over opaque content, drawn in place with GL blending: within
// 1/255 of the shader reading the content below, and matching the
// reference, at opacity 1 and 0.5, for translucent and opaque sources.
TEST_F(CompositeRenderPassTest, MultiplyInPlaceOverOpaqueContentMatchesTheShaderAndTheReference) {
    struct Case {
        const char* name;
        float alpha;
        bool opaqueSource;
    };
    const Case cases[] = {
        {"opacity 1", 1.0f, false},
        {"opacity 0.5", 0.5f, false},
        {"opaque source", 1.0f, true},
        {"opaque source, opacity 0.5", 0.5f, true},
    };
    // Blending in place relies on a backdrop of full alpha, so the alpha of the fixture is raised
    // to 255 to match the hint given below.
    Pixels below = previousFixture();
    for (size_t i = 3; i < below.size(); i += 4) {
        below[i] = 255;
    }
    const unsigned int belowId = texture(below, true);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Pixels source = sourceFixture();
        if (c.opaqueSource) {
            for (size_t i = 3; i < source.size(); i += 4) {
                source[i] = 255;
            }
        }
        const unsigned int sourceId = texture(source, true);
        // The slower way as a yardstick: the content below is a texture that the shader reads and
        // multiplies itself.
        auto shaded = makePass();
        shaded->setBlendMode(kBlendModeMultiply);
        shaded->setSourceTexture(tex(sourceId));
        shaded->setAlpha(c.alpha);
        const Pixels expected = draw(*shaded, tex(belowId));

        auto content = makePass();
        content->setSourceTexture(tex(belowId));
        auto inPlace = makePass();
        inPlace->setBlendMode(kBlendModeMultiply);
        inPlace->setSourceTexture(tex(sourceId));
        inPlace->setAlpha(c.alpha);
        // Declares the target opaque. The pass gets no previous texture, so it has to multiply
        // with what the framebuffer already holds.
        inPlace->setTargetHints(false, true);
        // Both draws run within one callback, so the second one finds the content that the first
        // one left in the target.
        const Pixels out = PassTest::drawInto(frameBuffers(), mTarget.get(), [&] {
            content->draw(GLTexture(), TimeUnit());
            inPlace->draw(GLTexture(), TimeUnit());
        });

        int largest = 0;
        for (size_t i = 0; i < out.size(); ++i) {
            // The bytes become int first, so that the difference can be negative before abs.
            largest = std::max(largest, std::abs(int(out[i]) - int(expected[i])));
        }
        EXPECT_LE(largest, 1);
        std::string first;
        // Matte kind 0 gives factor 1 whatever the matte holds, so an array of zeros will do as a
        // placeholder.
        EXPECT_EQ(countMismatches(out, below, source, Pixels(out.size(), 0), kBlendModeMultiply, 0, c.alpha, 1.0,
                                  &first),
                  0)
            << first;
    }
}

TEST_F(CompositeRenderPassTest, LayersOfOneShaderTextShareAProgramAndDrawAsWithTheirOwn) {
    const Pixels previous = previousFixture();
    const unsigned int previousTexture = texture(previous);
    const unsigned int sourceTexture = texture(sourceFixture());
    const unsigned int matteTexture = texture(matteFixture());
    // Neighbouring cases agree in mode, in matte kind and in being turned or not, which decides
    // their shader text. The remaining fields end up in uniforms.
    struct Case {
        const char* name;
        float alpha;
        float x;
        float angle;
        BlendMode mode;
        TrackMatteType matte;
        float matteAlpha;
    };
    // Pairs share their shader text and differ in every uniform they set.
    const Case cases[] = {
        {"half, moved", 0.5f, 6, 0, kBlendModeNormal, kTrackMatteNone, 1},
        {"opaque, in place", 1.0f, 0, 0, kBlendModeNormal, kTrackMatteNone, 1},
        {"screen, luma matte", 0.8f, -5, 0, kBlendModeScreen, kTrackMatteLuma, 0.3f},
        {"screen, luma matte, other values", 0.3f, 9, 0, kBlendModeScreen, kTrackMatteLuma, 0.9f},
        {"turned", 0.9f, 3, 0.4f, kBlendModeMultiply, kTrackMatteNone, 1},
        {"turned the other way", 0.6f, -2, -0.7f, kBlendModeMultiply, kTrackMatteNone, 1},
    };
    // Used for the lone passes and the sharing ones alike, so a difference in the pixels can only
    // come from sharing the program.
    auto configure = [&](CompositeRenderPass& pass, const Case& c) {
        pass.setSourceTexture(tex(sourceTexture));
        pass.setAlpha(c.alpha);
        Mat4 move(true);
        move.setTranslate(c.x, 2 * c.x, 0);
        Mat4 turn(true);
        turn.setZRotation(c.angle);
        pass.setTransform(move * turn);
        pass.setBlendMode(c.mode);
        pass.setMatteType(c.matte);
        pass.setMatteTexture(tex(matteTexture));
        pass.setMatteSize(Vec2(kSize, kSize));
        Mat4 matteMove(true);
        matteMove.setTranslate(-c.x, 0, 0);
        pass.setMatteTransform(matteMove);
        pass.setMatteAlpha(c.matteAlpha);
    };

    // Each alone, with a program of its own: a scene (and program cache) per case.
    std::vector<Pixels> alone;
    for (const Case& c : cases) {
        // A new scene brings its own program cache, so no uniform value of another case can reach
        // this pass.
        Scene scene(kSize, kSize);
        CompositeRenderPass pass(scene.layer(), kBlendModeNormal, kTrackMatteNone, 0, 0, false);
        pass.setProjection(compProjection(kSize, kSize));
        configure(pass, c);
        alone.push_back(PassTest::drawInto(scene.manager()->frameBufferManager(), mTarget.get(),
                                           [&] { pass.draw(tex(previousTexture), TimeUnit()); }));
    }

    std::vector<std::unique_ptr<CompositeRenderPass>> passes;
    for (const Case& c : cases) {
        passes.push_back(makePass());
        configure(*passes.back(), c);
    }
    // Twice through, so that every pass draws after one of its shader text left other values.
    for (int round = 0; round < 2; ++round) {
        // All passes exist together and draw in turn. The second pass of a pair follows the first
        // directly, and in round two the first follows the second's values.
        for (size_t i = 0; i < passes.size(); ++i) {
            SCOPED_TRACE(testing::Message() << cases[i].name << ", round " << round);
            Pixels out = draw(*passes[i], tex(previousTexture));
            // Compared exactly: a uniform left over from the partner would move, turn or fade the
            // layer.
            EXPECT_TRUE(out == alone[i]);
        }
    }
    // Steps from pair to pair. Partners must hold the same program object, and the modulo compares
    // the last pair with the first.
    for (size_t i = 0; i + 1 < passes.size(); i += 2) {
        SCOPED_TRACE(cases[i].name);
        ASSERT_NE(passes[i]->program(), nullptr);
        EXPECT_EQ(passes[i]->program(), passes[i + 1]->program());
        EXPECT_NE(passes[i]->program(), passes[(i + 2) % passes.size()]->program());
    }
    // And the copy of the content below the moved layers.
    EXPECT_EQ(mScene->manager()->programCache()->size(), passes.size() / 2 + 1);
}

TEST_F(CompositeRenderPassTest, InkBoundsLimitTheDrawOverOpaqueContentAndChangeNoPixel) {
    // Ink in picture texels 20..29 across and 12..19 down (picture rows run
    // top first, GL rows bottom first), the rest fully transparent but for
    // its colour.
    const int inkX = 20;
    const int inkY = 12;
    const int inkW = 10;
    const int inkH = 8;
    const Pixels source = makePixels([&](int x, int glRow) -> std::array<uint8_t, 4> {
        // The ink is given in picture rows, so the GL row is turned round first: picture row 12 is
        // GL row 51.
        const int y = kSize - 1 - glRow;
        const bool inked = x >= inkX && x < inkX + inkW && y >= inkY && y < inkY + inkH;
        // Ink alpha runs from 40 to 220. The transparent texels keep a varied colour on purpose,
        // so any of them that was drawn by mistake could leave a trace.
        return {level(x), level(y), 200, static_cast<uint8_t>(inked ? 40 + 20 * ((x + y) % 10) : 0)};
    });
    Pixels below = previousFixture();
    for (size_t i = 3; i < below.size(); i += 4) {
        below[i] = 255;
    }
    const unsigned int belowId = texture(below, true);
    const unsigned int sourceId = texture(source);
    struct Case {
        const char* name;
        Mat4 transform;
        float alpha;
    };
    Mat4 moved(true);
    moved.setTranslate(3.37f, -5.61f, 0);
    Mat4 turned(true);
    turned.setZRotation(0.35f);
    Mat4 grown(true);
    grown.setScale(1.7f, 1.3f, 1);
    const Case cases[] = {
        {"a fraction of a pixel away", moved, 1.0f},
        {"turned, enlarged and moved, half opacity", moved * turned * grown, 0.5f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Draws the opaque content and then the layer into the same target. A null pointer means
        // no bounds are known; the passes are new each time, so nothing carries over between
        // calls.
        auto drawWith = [&](const Rect* ink) {
            auto content = makePass();
            content->setSourceTexture(tex(belowId));
            auto layer = makePass();
            layer->setSourceTexture(tex(sourceId));
            layer->setTransform(c.transform);
            layer->setDrawEdge(false);
            layer->setAlpha(c.alpha);
            layer->setTargetHints(false, true);
            layer->setSourceInk(ink);
            return PassTest::drawInto(frameBuffers(), mTarget.get(), [&] {
                content->draw(GLTexture(), TimeUnit());
                layer->draw(GLTexture(), TimeUnit());
            });
        };
        const Pixels whole = drawWith(nullptr);
        // Makes sure the layer leaves a mark, as otherwise the equality below would prove nothing.
        ASSERT_NE(whole, below);
        const Rect ink(inkX, inkY, inkW, inkH);
        // Filtering spreads the ink a little beyond its own texels, and the turn spreads it
        // further. The limited draw must still include those pixels, or the exact comparison
        // fails.
        EXPECT_EQ(drawWith(&ink), whole);
        // The bounds are used: ink left outside them is not drawn.
        const Rect half(inkX, inkY, inkW / 2.0f, inkH);
        // Only the left five of the ten ink columns are declared, so part of the ink must go
        // missing while the rest still shows.
        const Pixels cut = drawWith(&half);
        EXPECT_NE(cut, whole);
        EXPECT_NE(cut, below);
        // An empty rectangle is not the same as no bounds: the full layer must not be drawn.
        const Rect none(0, 0, 0, 0);
        EXPECT_NE(drawWith(&none), whole);
    }
}
