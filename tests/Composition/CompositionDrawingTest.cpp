// A composition drawn on the offscreen context and read back: layers placed
// by their transforms, track mattes, adjustment layers, nested compositions
// on their own clocks and runs of 3D layers, with the expected pixels
// worked out here from the geometry.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <string>
#include <vector>

#include "Base/Color.h"
#include "Composition/RenderAdjustmentLayer.h"
#include "Composition/RenderAVLayer.h"
#include "Composition/RenderCameraLayer.h"
#include "Composition/RenderComp.h"
#include "CompositionScene.h"
#include "DrawingFixtures.h"
#include "GL/Driver.h"
#include "GL/GLFrameBufferManager.h"
#include "Manager/RenderManager.h"
#include "Media/AVSource.h"
#include "support/GLTestFixture.h"
#include "support/TestUtil.h"

using namespace Orvanta::Core;
using CompositionTest::Rgba;

namespace {

// Width and height of each composition built by newComp, and the size that at() indexes with.
// Probe positions such as x = 8, 48 or 50 and the centre (32, 32) are written out as numbers in
// the tests, so another size would need those worked out again.
constexpr int kSize = 64;
const Rgba kRed = {255, 0, 0, 255};
const Rgba kGreen = {0, 255, 0, 255};
const Rgba kBlue = {0, 0, 255, 255};
const Rgba kYellow = {255, 255, 0, 255};
const Rgba kMagenta = {255, 0, 255, 255};
const Rgba kClear = {0, 0, 0, 0};

class CompositionDrawing : public TestUtil::GLTestFixture {
protected:
    void SetUp() override {
        // The base fixture goes first, so the scene is built on what it has prepared. 250 frames
        // at 25 per second give a main composition of 10 seconds.
        TestUtil::GLTestFixture::SetUp();
        scene.reset(new CompositionTest::Scene(kSize, kSize, 25, 250));
    }
    void TearDown() override {
        // Released here in reverse order of SetUp. Left to the unique_ptr's own destructor, the
        // scene would outlive the base TearDown, because gtest destroys the fixture object after
        // that call.
        scene.reset();
        TestUtil::GLTestFixture::TearDown();
    }

    RenderManager* root() { return scene->manager(); }

    // Returns a raw pointer that the tests do not delete. The default of 250 frames is 10 seconds
    // at 25 per second, the same length addLayer gives a layer by default.
    RenderComp* newComp(const std::string& name, int frames = 250) {
        return new RenderComp(root(), kSize, kSize, static_cast<unsigned long>(frames), name);
    }

    AVSource* solid(const std::string& key, const Color& colour, int w = kSize, int h = kSize) {
        return new AVSource(key, root(), colour, w, h);
    }

    AVSource* image(const std::string& key, int w, int h, const std::vector<uint8_t>& rgba) {
        // The key doubles as the file name in the fixture's temporary directory, so two images
        // with the same key in one test would overwrite each other's PNG. The loops therefore add
        // their index to the key.
        const std::string path = dir.file(key + ".png");
        CompositionTest::writePng(path, w, h, rgba);
        return new AVSource(key, root(), path, 0.0);
    }

    // A layer on top of the composition's layers, shown for seconds.
    template <class Layer = RenderAVLayer>
    Layer* addLayer(RenderComp* comp, AVSource* source, double seconds = 10) {
        auto* layer = new Layer(comp);
        comp->addLayer(layer, false, GroupLayers);
        // The adjustment layer test passes a null source, as that layer has no picture of its own.
        if (source) {
            layer->setAVSource(source);
        }
        // Seconds are turned into time on the composition's own frame rate: 0.4 s at 25 per second
        // ends a layer after 10 frames.
        layer->setLayerDuration(TimeUnit(seconds, comp->frameRate()));
        return layer;
    }

    // Draws one frame at the given time and returns its pixels as RGBA bytes. The expected
    // pictures belong to the time set through setCurrentCompTime; the 123 handed to draw() is an
    // unrelated value that must not show in the result.
    std::vector<uint8_t> draw(RenderComp* comp, double seconds) {
        comp->setCurrentCompTime(TimeUnit(seconds, comp->frameRate()));
        comp->draw(GLTexture(), TimeUnit(123L, 1.0));
        const GLTexture out = comp->getOutputTexture();
        // EXPECT and not ASSERT, because a fatal gtest assertion returns without a value and does
        // not compile in a function that returns the pixels.
        EXPECT_NE(out.id, 0u);
        return CompositionTest::readTexture(out.id, comp->width(true), comp->height(true));
    }

    // Valid for pictures of kSize by kSize, which is what newComp makes. The main composition test
    // reads its size from the destination and calls pixelAt directly instead.
    Rgba at(const std::vector<uint8_t>& pixels, int x, int y) {
        return CompositionTest::pixelAt(pixels, kSize, kSize, x, y);
    }

    // Declared before scene, so it is destroyed after it: the PNG files written by image() stay on
    // disk for as long as the scene exists.
    TestUtil::TempDir dir{"orvanta-drawing"};
    std::unique_ptr<CompositionTest::Scene> scene;
};

// Quadrants: red, yellow on top; green, magenta below.
std::vector<uint8_t> quadrantImage(int w, int h) {
    std::vector<uint8_t> pixels;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            // For the 16 x 8 image of the placement test the colours change at x = 8 and y = 4.
            // Rows are written from the top down, four bytes a pixel.
            const bool left = x < w / 2;
            const bool top = y < h / 2;
            const Rgba& c = top ? (left ? kRed : kYellow) : (left ? kGreen : kMagenta);
            for (int v : c) {
                pixels.push_back(static_cast<uint8_t>(v));
            }
        }
    }
    return pixels;
}

// Anchor, position, clockwise rotation in degrees and scale of a layer. The scales must not be
// zero, since the test divides by them to get from the composition back to the image.
struct Placement {
    float ax, ay, px, py, degrees, sx, sy;
};

// Checks the drawn picture by going backwards: each composition pixel is mapped into the image and
// compared with the quadrant it falls in, or with the blue solid when it falls outside. The cases
// cover scale alone, a quarter turn about the centre, and a 30 degree turn with unequal scales.
TEST_F(CompositionDrawing, ImageOverSolidAtItsTransform) {
    const int iw = 16;
    const int ih = 8;
    const std::vector<Placement> cases = {
        {0, 0, 10, 20, 0, 2, 2},
        {8, 4, 32, 32, 90, 2, 2},
        {8, 4, 30, 34, 30, 1.5f, 2.5f},
    };
    int index = 0;
    for (const Placement& c : cases) {
        SCOPED_TRACE(index);
        RenderComp* comp = newComp("place" + std::to_string(index));
        addLayer(comp, solid("blue" + std::to_string(index), Color(0, 0, 1, 1)));
        RenderAVLayer* layer = addLayer(comp, image("quad" + std::to_string(index), iw, ih, quadrantImage(iw, ih)));
        ++index;
        layer->setTransformAtTime(Vec3(c.ax, c.ay, 0), Vec3(c.px, c.py, 0), Vec3(0, 0, c.degrees),
                                  Vec3(c.sx, c.sy, 1), 0);
        const std::vector<uint8_t> pixels = draw(comp, 0);
        // Composition pixel centre back to the image: undo position, the
        // clockwise rotation (y down), the scale, then add the anchor.
        const double r = c.degrees * M_PI / 180.0;
        // Counts of the pixels really compared. Without them a wrong mapping that put each pixel
        // in the skipped band would let the test pass with nothing checked.
        int inside = 0;
        int outside = 0;
        for (int y = 0; y < kSize; ++y) {
            for (int x = 0; x < kSize; ++x) {
                const double dx = x + 0.5 - c.px;
                const double dy = y + 0.5 - c.py;
                // Inverse of the layer transform. In the second case (90 degrees, scale 2) pixel
                // (36, 20) has dx = 4.5 and dy = -11.5, so u = -11.5 / 2 + 8 = 2.25 and v = -4.5 /
                // 2 + 4 = 1.75: the top left quadrant, red. A clockwise quarter turn brings the
                // image's left side to the top.
                const double u = (std::cos(r) * dx + std::sin(r) * dy) / c.sx + c.ax;
                const double v = (-std::sin(r) * dx + std::cos(r) * dy) / c.sy + c.ay;
                // One image pixel, so two composition pixels at scale 2. Pixels this close to the
                // outline or to a border between quadrants may hold mixed colours from filtering;
                // they count as neither in nor out and are not compared.
                const double margin = 1.0;
                const bool in = u > margin && u < iw - margin && v > margin && v < ih - margin &&
                                std::fabs(u - iw / 2) > margin && std::fabs(v - ih / 2) > margin;
                const bool out = u < -margin || u > iw + margin || v < -margin || v > ih + margin;
                if (in) {
                    const bool left = u < iw / 2;
                    const bool top = v < ih / 2;
                    const Rgba& want = top ? (left ? kRed : kYellow) : (left ? kGreen : kMagenta);
                    // ASSERT ends the test at the first wrong pixel, where EXPECT could print
                    // thousands of failures for a single misplaced layer.
                    ASSERT_TRUE(CompositionTest::near(at(pixels, x, y), want, 3)) << x << "," << y;
                    ++inside;
                } else if (out) {
                    ASSERT_TRUE(CompositionTest::near(at(pixels, x, y), kBlue, 3)) << x << "," << y;
                    ++outside;
                }
            }
        }
        // The first case compares 24 x 8 = 192 inside pixels: 12 of the 16 image columns and 4 of
        // the 8 rows lie clear of the borders, each doubled by the scale.
        EXPECT_GT(inside, 100);
        EXPECT_GT(outside, 1000);
    }
}

TEST_F(CompositionDrawing, EmptyCompositionIsTransparent) {
    RenderComp* comp = newComp("empty");
    const std::vector<uint8_t> pixels = draw(comp, 0);
    for (size_t i = 0; i < pixels.size(); ++i) {
        ASSERT_EQ(pixels[i], 0) << i;
    }
    // A composition without layers still hands out a valid texture, which draw() has checked, and
    // that texture is zero throughout. This flag is how a caller can tell that nothing was drawn
    // into it.
    EXPECT_FALSE(comp->outputDrawn());
}

TEST_F(CompositionDrawing, MainCompositionLaysItsImageOverTheBackground) {
    // Half-transparent red over an opaque blue background: straight alpha
    // "over" gives the mix, fully opaque.
    root()->setBackgroundColor(Color(0, 0, 1, 1));
    // The solid covers the left 32 columns, so the probe at x = 8 sees the mix and the one at x =
    // 48 the bare background. At alpha 0.5 the mix is half of 255 in red and in blue, 128 and 127
    // after rounding, with alpha back at 255.
    RenderAVLayer* layer = addLayer(root(), solid("halfRed", Color(1, 0, 0, 1), 32, 64));
    layer->setAlphaAtTime(0.5f, 0);
    root()->setCurrentCompTime(TimeUnit(0.0, 25));
    root()->draw(GLTexture(), TimeUnit());
    EXPECT_TRUE(root()->outputDrawn());
    const GLTexture out = root()->getOutputTexture();
    // The size comes from the destination the main composition draws to, and the same w and h must
    // go to both readTexture and pixelAt, or the probes would land on the wrong rows.
    const int w = root()->getDestination()->width();
    const int h = root()->getDestination()->height();
    const std::vector<uint8_t> pixels = CompositionTest::readTexture(out.id, w, h);
    EXPECT_TRUE(CompositionTest::near(CompositionTest::pixelAt(pixels, w, h, 8, 30), Rgba{128, 0, 127, 255}, 2));
    EXPECT_TRUE(CompositionTest::near(CompositionTest::pixelAt(pixels, w, h, 48, 30), kBlue, 1));
}

// Multiply over the content below, which is opaque (drawn in place with
// GL blending) or half transparent (drawn through the other texture): both
// give the straight-alpha multiply of the composite shader.
TEST_F(CompositionDrawing, MultiplyOverOpaqueAndTranslucentContent) {
    struct Case {
        const char* name;
        float belowAlpha;
    };
    const float below[3] = {0.2f, 0.6f, 1.0f};
    const float src[3] = {1.0f, 0.5f, 0.25f};
    const float sa = 0.6f;
    for (const Case& c : {Case{"opaque", 1.0f}, Case{"translucent", 0.5f}}) {
        SCOPED_TRACE(c.name);
        RenderComp* comp = newComp(std::string("multiply-") + c.name);
        RenderAVLayer* base =
            addLayer(comp, solid(std::string("below-") + c.name, Color(below[0], below[1], below[2], 1)));
        base->setAlphaAtTime(c.belowAlpha, 0);
        RenderAVLayer* layer =
            addLayer(comp, solid(std::string("mul-") + c.name, Color(src[0], src[1], src[2], 1), kSize / 2, kSize));
        layer->setBlendMode(kBlendModeMultiply);
        layer->setAlphaAtTime(sa, 0);
        const std::vector<uint8_t> pixels = draw(comp, 0);
        const float pa = c.belowAlpha;
        // Alpha of the two layers together. Over opaque content it is 0.6 + 1 * 0.4 = 1; over half
        // transparent content 0.6 + 0.5 * 0.4 = 0.8, which makes the ratio 0.6 / 0.8 = 0.75.
        const float fa = sa + pa * (1 - sa);
        const float ratio = sa / fa;
        Rgba inside{};
        Rgba outside{};
        for (int i = 0; i < 3; ++i) {
            const float blended = below[i] * src[i];
            // Where the content below is transparent the source shows its own colour, where it is
            // opaque the product. Green over translucent content: 0.25 * 0.6 + 0.75 * (0.5 * 0.5 +
            // 0.5 * 0.3) = 0.45, or 115. Over opaque content the source's own part drops out: 0.4
            // * 0.6 + 0.6 * 0.3 = 0.42, or 107.
            const float colour = (1 - ratio) * below[i] + ratio * ((1 - pa) * src[i] + pa * blended);
            inside[i] = static_cast<int>(std::lround(colour * 255));
            // Straight alpha: the colour is not scaled by the layer's alpha, which shows in the
            // fourth channel alone.
            outside[i] = static_cast<int>(std::lround(below[i] * 255));
        }
        inside[3] = static_cast<int>(std::lround(fa * 255));
        outside[3] = static_cast<int>(std::lround(pa * 255));
        // Rows near the top, in the middle and near the bottom, so a blend that reached just part
        // of the height is noticed.
        for (int y : {2, 31, 61}) {
            EXPECT_TRUE(CompositionTest::near(at(pixels, 8, y), inside, 2)) << y;
            EXPECT_TRUE(CompositionTest::near(at(pixels, 24, y), inside, 2)) << y;
            EXPECT_TRUE(CompositionTest::near(at(pixels, 48, y), outside, 2)) << y;
        }
    }
}

// One matte setup with the colours expected from a red layer that fills the composition. An
// expected alpha of 0 means that the colour channels are not compared.
struct MatteCase {
    const char* name;
    TrackMatteType type;
    // The matte: its width (at x = matteX), alpha and brightness.
    int matteWidth;
    int matteX;
    Rgba matteColour;
    // When false, the matte layer starts at 5 s and so has no picture at time 0, when the
    // composition is drawn.
    bool matteVisible;
    // The matte inverts its colours with an effect, so it is drawn into a
    // composition-sized target first.
    bool matteEffect;
    // Expected at x = 12 and x = 50. The 32 wide matte covers one of the two probes and leaves the
    // other bare.
    Rgba left;
    Rgba right;
};

// Outside the matte's picture both its alpha and its brightness count as 0: the plain types hide
// the red there and the inverted ones show it. Opaque black hides under luma as well, being
// covered but dark, until the invert effect turns it white. A matte that is not showing counts as
// 0 everywhere, so the inverted type then shows the red on both sides.
TEST_F(CompositionDrawing, TrackMattes) {
    const Rgba white = {255, 255, 255, 255};
    const Rgba black = {0, 0, 0, 255};
    const std::vector<MatteCase> cases = {
        {"alpha", kTrackMatteAlpha, 32, 0, white, true, false, kRed, kClear},
        {"alphaInverted", kTrackMatteAlphaInverted, 32, 0, white, true, false, kClear, kRed},
        {"alphaPlaced", kTrackMatteAlpha, 32, 32, white, true, false, kClear, kRed},
        {"lumaBlack", kTrackMatteLuma, 32, 0, black, true, false, kClear, kClear},
        {"lumaWhite", kTrackMatteLuma, 32, 0, white, true, false, kRed, kClear},
        {"lumaInverted", kTrackMatteLumaInverted, 32, 0, white, true, false, kClear, kRed},
        {"lumaEffect", kTrackMatteLuma, 32, 0, black, true, true, kRed, kClear},
        {"lumaEffectPlaced", kTrackMatteLuma, 32, 32, black, true, true, kClear, kRed},
        {"alphaInvisible", kTrackMatteAlpha, 32, 0, white, false, false, kClear, kClear},
        {"invertedInvisible", kTrackMatteAlphaInverted, 32, 0, white, false, false, kRed, kRed},
    };
    int index = 0;
    for (const MatteCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string n = std::to_string(index++);
        RenderComp* comp = newComp("matte" + n);
        RenderAVLayer* content = addLayer(comp, solid("content" + n, Color(1, 0, 0, 1)));
        // Sets the type alone and names no matte layer. The matte is the layer added next,
        // directly above this one, so the order of the two addLayer calls matters.
        content->setMatteType(c.type);
        RenderAVLayer* matte =
            addLayer(comp, image("matte" + n, c.matteWidth, kSize, CompositionTest::solidPixels(c.matteWidth, kSize, c.matteColour)));
        // Moves the matte to the right half in the placed cases, which would fail if the matte
        // were sampled in its own coordinates and not the composition's.
        matte->setPositionAtTime(Vec3(static_cast<float>(c.matteX), 0, 0), 0);
        // A disabled layer is not drawn but still serves as a matte.
        matte->setEnabled(false);
        if (c.matteEffect) {
            matte->addEffect(new CompositionTest::InvertEffect(matte));
        }
        if (!c.matteVisible) {
            matte->setLayerInPoint(TimeUnit(5.0, 25));
        }
        const std::vector<uint8_t> pixels = draw(comp, 0);
        // Straight alpha: a fully transparent pixel may keep its colour.
        for (const auto& probe : {std::make_pair(12, c.left), std::make_pair(50, c.right)}) {
            const Rgba got = at(pixels, probe.first, 30);
            const Rgba& want = probe.second;
            if (want[3] == 0) {
                EXPECT_LE(got[3], 1) << probe.first;
            } else {
                EXPECT_TRUE(CompositionTest::near(got, want, 2))
                    << probe.first << ": " << got[0] << "," << got[1] << "," << got[2] << "," << got[3];
            }
        }
    }
}

// The order of adding is the stacking order: the solid below the adjustment layer is inverted, the
// green square above it is not. Inverting (200, 40, 0) gives (55, 215, 255), and the alpha stays
// 255.
TEST_F(CompositionDrawing, AdjustmentLayerAppliesItsEffectToWhatIsBelow) {
    RenderComp* comp = newComp("adjust");
    addLayer(comp, solid("under", Color(200 / 255.0f, 40 / 255.0f, 0, 1)));
    auto* adjustment = addLayer<RenderAdjustmentLayer>(comp, nullptr);
    auto* invert = new CompositionTest::InvertEffect(adjustment);
    adjustment->addEffect(invert);
    RenderAVLayer* top = addLayer(comp, solid("over", Color(0, 1, 0, 1), 16, 16));
    top->setPositionAtTime(Vec3(40, 40, 0), 0);
    const std::vector<uint8_t> pixels = draw(comp, 0);
    // Counts the effect's runs: one draw of the composition must apply it once. It is read before
    // removeEffect, after which the test no longer touches the pointer.
    EXPECT_EQ(invert->draws, 1);
    EXPECT_TRUE(CompositionTest::near(at(pixels, 10, 10), Rgba{55, 215, 255, 255}, 2)) << at(pixels, 10, 10)[0];
    EXPECT_TRUE(CompositionTest::near(at(pixels, 48, 48), kGreen, 1));

    // Without effects the adjustment layer draws nothing.
    adjustment->removeEffect(invert, true);
    // 0.04 s is one frame later at 25 per second, so this picture is asked for at a new time. The
    // solid must come back in its own colour.
    const std::vector<uint8_t> plain = draw(comp, 0.04);
    EXPECT_TRUE(CompositionTest::near(CompositionTest::pixelAt(plain, kSize, kSize, 10, 10), Rgba{200, 40, 0, 255}, 1));
}

TEST_F(CompositionDrawing, NestedCompositionFollowsTheLayerStretch) {
    // The nested composition is red in its first 10 frames and green in the
    // next 10.
    RenderComp* inner = newComp("inner", 20);
    RenderAVLayer* red = addLayer(inner, solid("innerRed", Color(1, 0, 0, 1)), 0.4);
    RenderAVLayer* green = addLayer(inner, solid("innerGreen", Color(0, 1, 0, 1)), 0.4);
    // Both times are moved to frame 10, where the red layer's 0.4 s end, so the two layers meet
    // without a gap or an overlap.
    green->setLayerInPoint(TimeUnit(10L, 25));
    green->setLayerStartTime(TimeUnit(10L, 25));
    (void)red;
    // One source over the inner composition serves all the cases, so its clock is moved forwards
    // and backwards: 0.2, 0.6, 0.3, 0.5 and 0.38 s. A picture kept from the case before would show
    // the wrong colour.
    AVSource* source = new AVSource("innerSource", root(), inner);

    struct Case {
        double stretch;
        double seconds;
        Rgba want;
    };
    // Source time = outer time / stretch; frame 10 of the nested clock is
    // 0.4 s.
    const std::vector<Case> cases = {{1, 0.2, kRed}, {1, 0.6, kGreen}, {2, 0.6, kRed}, {2, 1.0, kGreen}, {2, 0.76, kRed}};
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(index);
        RenderComp* outer = newComp("outer" + std::to_string(index++));
        RenderAVLayer* layer = addLayer(outer, source);
        layer->setStretch(c.stretch);
        const std::vector<uint8_t> pixels = draw(outer, c.seconds);
        EXPECT_TRUE(CompositionTest::near(at(pixels, 32, 32), c.want, 1));
        // The tight tolerance also checks that the nested time is not snapped to a frame: 0.38 s
        // must not become 0.36 s, the start of frame 9.
        EXPECT_NEAR(inner->currentLocalTime().seconds(), c.seconds / c.stretch, 1e-9);
        // Taken out of the composition before it is deleted, so that outer does not keep a pointer
        // to a dead layer. The source stays, as the next case uses it again.
        outer->removeLayer(layer);
        delete layer;
    }
}

TEST_F(CompositionDrawing, CollapsedCompositionDrawsInPlaceOrFlatWithEffects) {
    // The nested composition holds a red 16 x 16 square at (8, 8); the
    // collapsed layer that shows it sits at (20, 20), so the square lands
    // at (28, 28) to (44, 44) of the outer composition, over blue.
    for (bool withEffect : {false, true}) {
        SCOPED_TRACE(withEffect ? "flat with an effect" : "in place");
        const std::string n = withEffect ? "1" : "0";
        RenderComp* inner = newComp("collapsedInner" + n);
        RenderAVLayer* square = addLayer(inner, solid("collapsedRed" + n, Color(1, 0, 0, 1), 16, 16));
        square->setPositionAtTime(Vec3(8, 8, 0), 0);
        AVSource* source = new AVSource("collapsedSource" + n, root(), inner);
        RenderComp* outer = newComp("collapsedOuter" + n);
        addLayer(outer, solid("collapsedBlue" + n, Color(0, 0, 1, 1)));
        // Built step by step because addLayer sets the source straight away; here the collapse
        // type is set before the source.
        auto* layer = new RenderAVLayer(outer);
        outer->addLayer(layer, false, GroupLayers);
        layer->setLayerType(RenderLayer::kLayerTypeCollapse, true);
        layer->setAVSource(source);
        layer->setLayerDuration(TimeUnit(10.0, 25));
        layer->setPositionAtTime(Vec3(20, 20, 0), 0);
        CompositionTest::InvertEffect* invert = nullptr;
        if (withEffect) {
            invert = new CompositionTest::InvertEffect(layer);
            layer->addEffect(invert);
        }
        const std::vector<uint8_t> pixels = draw(outer, 0);
        // Inverted red is cyan; the transparent rest stays transparent and
        // shows the blue below.
        const Rgba inside = withEffect ? Rgba{0, 255, 255, 255} : kRed;
        EXPECT_TRUE(CompositionTest::near(at(pixels, 36, 36), inside, 1));
        // One pixel inside the square's lower left corner, so an offset of a pixel or two shows
        // up, which the centre probe would miss.
        EXPECT_TRUE(CompositionTest::near(at(pixels, 29, 43), inside, 1));
        // x = 26 and x = 46 lie just beside the square but within the nested picture, where an
        // effect on transparent pixels could leak colour. (10, 10) lies outside the nested layer
        // altogether.
        EXPECT_TRUE(CompositionTest::near(at(pixels, 26, 36), kBlue, 1));
        EXPECT_TRUE(CompositionTest::near(at(pixels, 46, 36), kBlue, 1));
        EXPECT_TRUE(CompositionTest::near(at(pixels, 10, 10), kBlue, 1));
        if (invert) {
            // The nested composition must be flattened and the effect run on the result once, not
            // once for each layer inside.
            EXPECT_EQ(invert->draws, 1);
        }
    }
}

// Two 32 x 32 solids facing the default camera, centred at (x, 32, z).
struct Plane {
    float x;
    // Depth grows away from the camera: -20 is nearer than the plane of the 2D layers and 40 is
    // farther.
    float z;
    Rgba colour;
    // Set on the layer; the solid itself is always made opaque, and the alpha in colour is
    // ignored.
    float alpha;
};

class ThreeD : public CompositionDrawing {
public:
    // Adds the planes in list order, so the last one is on top of the layer stack whatever its
    // depth, and draws time 0. The prefix keeps the source keys of different compositions apart.
    std::vector<uint8_t> drawPlanes(RenderComp* comp, const std::vector<Plane>& planes, const std::string& prefix) {
        int i = 0;
        for (const Plane& p : planes) {
            const Color colour(p.colour[0] / 255.0f, p.colour[1] / 255.0f, p.colour[2] / 255.0f, 1);
            RenderAVLayer* layer = addLayer(comp, solid(prefix + std::to_string(i++), colour, 32, 32));
            layer->setLayerType(RenderLayer::kLayerType3D, true);
            // The anchor (16, 16) is the middle of the 32 x 32 solid, so the position is the
            // plane's centre and its edges lie at x - 16 and x + 16.
            layer->setTransformAtTime(Vec3(16, 16, 0), Vec3(p.x, 32, p.z), Vec3(0, 0, 0), Vec3(1, 1, 1), 0);
            layer->setAlphaAtTime(p.alpha, 0);
        }
        return draw(comp, 0);
    }

    // Screen x of an AE point through the default camera, placed at
    // (w/2, h/2, -f) with f = (w/2) / tan(19.8 degrees).
    static double screenX(double x, double z) {
        // About 88.88 for a 64 pixel composition. At z = 0 the factor f / (f + z) is 1, so a layer
        // there covers the same pixels as a 2D one. The formula holds for points in front of the
        // camera, z > -f.
        const double f = kSize * 0.5 / 0.36002216;
        return kSize / 2.0 + (x - kSize / 2.0) * f / (f + z);
    }
};

// Draws each set of planes with OIT blending off and on, checks both pictures against the
// projected geometry, then against each other. Comparing the two pictures alone would miss a
// mistake they share.
TEST_F(ThreeD, SharedDepthAndDepthPeelingGiveTheSamePicture) {
    struct Case {
        const char* name;
        std::vector<Plane> planes;
        Rgba overlap;
    };
    // The near plane is listed first: only the depth test keeps it in
    // front. A half-transparent near plane listed last is blended over the
    // far one.
    const std::vector<Case> cases = {
        {"opaque", {{24, -20, kGreen, 1}, {40, 40, kRed, 1}}, kGreen},
        {"translucent", {{40, 40, kRed, 1}, {24, -20, kGreen, 0.5f}}, {128, 127, 0, 255}},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::vector<uint8_t>> pictures;
        for (bool oit : {false, true}) {
            const std::string n = std::to_string(index++);
            RenderComp* comp = newComp("planes" + n);
            comp->setOITBlend(oit);
            pictures.push_back(drawPlanes(comp, c.planes, "plane" + n + "_"));
        }
        // Independent geometry: where each plane lands on screen.
        const double nearRight = screenX(24 + 16, -20);
        const double farLeft = screenX(40 - 16, 40);
        const double farRight = screenX(40 + 16, 40);
        // A guard on the test's own numbers: the planes must overlap by more than four pixels, or
        // the overlap probe would sit on a soft edge.
        ASSERT_LT(farLeft + 2, nearRight - 2);
        const int overlapX = static_cast<int>((farLeft + nearRight) / 2);
        const int farOnlyX = static_cast<int>((nearRight + farRight) / 2);
        for (const auto& pixels : pictures) {
            EXPECT_TRUE(CompositionTest::near(at(pixels, overlapX, 32), c.overlap, 2)) << at(pixels, overlapX, 32)[1];
            EXPECT_TRUE(CompositionTest::near(at(pixels, farOnlyX, 32), kRed, 1));
            EXPECT_TRUE(CompositionTest::near(at(pixels, 62, 2), kClear, 0));
        }
        // Counts colour channels and not pixels, so one differing outline pixel can add up to
        // four.
        int differing = 0;
        for (size_t i = 0; i < pictures[0].size(); ++i) {
            differing += std::abs(pictures[0][i] - pictures[1][i]) > 2 ? 1 : 0;
        }
        // Only the anti-aliased outline may differ.
        EXPECT_LT(differing, 40);
    }
}

// Records the camera planes it is drawn with.
class PlaneRecorder : public RenderAVLayer {
public:
    explicit PlaneRecorder(RenderComp* comp) : RenderAVLayer(comp) {}
    // The planes are noted at the moment of drawing because the composition puts the camera's own
    // values back afterwards. The base class then draws the layer as usual, so the picture is not
    // affected.
    void drawSelf(GLTexture below, const TimeUnit& t) override {
        RenderCameraLayer* camera = parentComp()->cameraLayer();
        planes.emplace_back(camera->getNear(), camera->getFar());
        RenderAVLayer::drawSelf(below, t);
    }
    // Near and far for each call of drawSelf, in order. With peeling one draw of the composition
    // adds several entries, so the size tells how often the layer was drawn.
    std::vector<std::pair<float, float>> planes;
};

// The room around the run is not the same on both sides: 100 to 150 gets 5 in front and 1 behind,
// 500 to 505 gets 1 in front and 6 behind. The near plane is 1 when the run starts at the camera
// or behind it, as with 0 and -20. The function is static, so no drawing context is needed.
TEST(DepthPeelingPlanes, FollowTheDistancesOfTheRun) {
    struct Case {
        float nearest, farthest, nearPlane, farPlane;
    };
    const std::vector<Case> cases = {{100, 150, 95, 151}, {500, 505, 499, 511}, {-20, 300, 1, 332}, {0, 5, 1, 13}};
    for (const Case& c : cases) {
        float n = 0;
        float f = 0;
        RenderComp::depthPeelingPlanes(c.nearest, c.farthest, n, f);
        EXPECT_NEAR(n, c.nearPlane, 1e-3) << c.nearest;
        EXPECT_NEAR(f, c.farPlane, 1e-3) << c.nearest;
    }
}

// Takes the same distances as the first two rows of DepthPeelingPlanes, but through a real draw,
// so the measured layer distances, the planes in force while drawing and their restoration are
// checked together.
TEST_F(ThreeD, PeelingSetsTheCameraPlanesAndPutsThemBack) {
    const double f = kSize * 0.5 / 0.36002216;
    struct Case {
        double nearest, farthest;
        float nearPlane, farPlane;
    };
    const std::vector<Case> cases = {{100, 150, 95, 151}, {500, 505, 499, 511}};
    int index = 0;
    for (const Case& c : cases) {
        const std::string n = std::to_string(index++);
        RenderComp* comp = newComp("recorded" + n);
        comp->setOITBlend(true);
        std::vector<PlaneRecorder*> layers;
        for (double distance : {c.nearest, c.farthest}) {
            auto* layer = addLayer<PlaneRecorder>(comp, solid("rec" + n + std::to_string(layers.size()), Color(1, 0, 0, 1), 32, 32));
            layer->setLayerType(RenderLayer::kLayerType3D, true);
            // The camera stands at z = -f, so a layer at distance d from it needs z = d - f:
            // distance 100 is z of about 11.1.
            layer->setTransformAtTime(Vec3(16, 16, 0), Vec3(32, 32, static_cast<float>(distance - f)), Vec3(0, 0, 0),
                                      Vec3(1, 1, 1), 0);
            layers.push_back(layer);
        }
        comp->setCurrentCompTime(TimeUnit(0.0, 25));
        const Vec2 range = layers[0]->getLimitDistanceToCamera(TimeUnit(0.0, 25), true);
        // Both ends equal the layer's depth because distance is measured along the view axis. The
        // straight line to a corner, 16 off in x and y, would be about 102.5 at depth 100.
        EXPECT_NEAR(range.x, c.nearest, 1e-2);
        EXPECT_NEAR(range.y, c.nearest, 1e-2);
        draw(comp, 0);
        for (PlaneRecorder* layer : layers) {
            // Without this a layer that was never drawn would pass, since the loop below would
            // have nothing to check.
            ASSERT_FALSE(layer->planes.empty());
            for (const auto& planes : layer->planes) {
                EXPECT_NEAR(planes.first, c.nearPlane, 1e-2);
                EXPECT_NEAR(planes.second, c.farPlane, 1e-2);
            }
        }
        // The camera's own planes must be back after the draw; left at the fitted values they
        // would clip whatever is drawn next at other depths.
        EXPECT_FLOAT_EQ(comp->cameraLayer()->getNear(), 1);
        EXPECT_FLOAT_EQ(comp->cameraLayer()->getFar(), 200000);
    }
}

TEST_F(ThreeD, OnlyRunsOfTwoOrMore3DLayersArePeeled) {
    // [3D a, 3D b, 2D c, 3D d]: a and b are peeled with planes fitted to
    // their distances; c ends the run; d alone keeps the camera's planes.
    const double f = kSize * 0.5 / 0.36002216;
    RenderComp* comp = newComp("runs");
    comp->setOITBlend(true);
    std::vector<PlaneRecorder*> layers;
    const std::vector<bool> threeD = {true, true, false, true};
    for (size_t i = 0; i < threeD.size(); ++i) {
        auto* layer = addLayer<PlaneRecorder>(comp, solid("run" + std::to_string(i), Color(1, 0, 0, 1), 16, 16));
        if (threeD[i]) {
            layer->setLayerType(RenderLayer::kLayerType3D, true);
        }
        // Distances are 100, 150, 200 and 250 in list order. The 2D layer gets a depth too, so its
        // place outside the run comes from its type and not from a missing z.
        layer->setTransformAtTime(Vec3(8, 8, 0), Vec3(32, 32, static_cast<float>(100 + 50 * static_cast<double>(i) - f)),
                                  Vec3(0, 0, 0), Vec3(1, 1, 1), 0);
        layers.push_back(layer);
    }
    draw(comp, 0);
    // a at distance 100 and b at 150: planes 95 and 151, in every peel.
    for (int i : {0, 1}) {
        ASSERT_FALSE(layers[i]->planes.empty());
        for (const auto& planes : layers[i]->planes) {
            EXPECT_NEAR(planes.first, 95, 1e-2);
            EXPECT_NEAR(planes.second, 151, 1e-2);
        }
    }
    // At least the peel that draws them and the one that finds nothing left.
    EXPECT_GE(layers[0]->planes.size(), 2u);
    for (int i : {2, 3}) {
        // Exactly one entry: these two layers are drawn once, not repeated for each peel.
        ASSERT_EQ(layers[i]->planes.size(), 1u);
        EXPECT_FLOAT_EQ(layers[i]->planes[0].first, 1);
        EXPECT_FLOAT_EQ(layers[i]->planes[0].second, 200000);
    }
}

TEST_F(ThreeD, DepthRangeOfA2DLayerIsEmpty) {
    RenderComp* comp = newComp("flat");
    RenderAVLayer* layer = addLayer(comp, solid("flatSolid", Color(1, 0, 0, 1)));
    const Vec2 range = layer->getLimitDistanceToCamera(TimeUnit(0.0, 25), true);
    // The limits are the wrong way round on purpose of the check: merged by minimum and maximum
    // into a run of 100 to 150, this range changes nothing, where a range of 0 to 0 would pull the
    // nearest distance to the camera.
    EXPECT_EQ(range.x, FLT_MAX);
    EXPECT_EQ(range.y, -FLT_MAX);
}

TEST_F(CompositionDrawing, BoundingBoxAndHitTest) {
    RenderComp* comp = newComp("boxes");
    RenderAVLayer* layer = addLayer(comp, solid("boxSolid", Color(1, 0, 0, 1), 16, 8));
    // The 16 x 8 solid at scale 2 covers x from 10 to 42 and y from 20 to 36. The two misses
    // below, x = 43 and y = 37, lie one unit past the right and bottom edges.
    layer->setTransformAtTime(Vec3(0, 0, 0), Vec3(10, 20, 0), Vec3(0, 0, 0), Vec3(2, 2, 1), 0);
    const Rect box = layer->getLayerBoundingBox(true);
    EXPECT_NEAR(box.x, 10, 1e-3);
    EXPECT_NEAR(box.y, 20, 1e-3);
    EXPECT_NEAR(box.width, 32, 1e-3);
    EXPECT_NEAR(box.height, 16, 1e-3);
    EXPECT_TRUE(layer->isPointInLayerTightBoundingBox(Vec2(26, 28), true));
    EXPECT_FALSE(layer->isPointInLayerTightBoundingBox(Vec2(43, 28), true));
    EXPECT_FALSE(layer->isPointInLayerTightBoundingBox(Vec2(26, 37), true));

    // Turned 45 degrees about its centre: a corner of the upright rectangle
    // lies outside, a point past the upright edge along the diagonal inside.
    layer->setTransformAtTime(Vec3(8, 8, 0), Vec3(32, 32, 0), Vec3(0, 0, 45), Vec3(1, 1, 1), 0);
    RenderAVLayer* square = layer;
    // The solid is 16 x 8; the height must become 16 for the anchor (8, 8) to be the centre of a
    // square.
    square->setWidth(16);
    square->setHeight(16);
    EXPECT_TRUE(square->isPointInLayerTightBoundingBox(Vec2(32, 32), true));
    // The upright square would span 24 to 40. Turned, it holds the points whose x and y offsets
    // from the centre add up to at most 8 * sqrt(2), about 11.3: (25, 25) gives 7 + 7 = 14 and is
    // outside, (32, 42) gives 0 + 10 and is inside.
    EXPECT_FALSE(square->isPointInLayerTightBoundingBox(Vec2(25, 25), true));
    EXPECT_TRUE(square->isPointInLayerTightBoundingBox(Vec2(32, 42), true));
    Vec2 c0, c1, c2, c3;
    square->getLayerTightBoundingBox(0, c0, c1, c2, c3, true);
    // (0, 0) of the layer turns clockwise to straight above the centre.
    EXPECT_NEAR(c0.x, 32, 1e-3);
    // The corner is 8 * sqrt(2) from the centre, so y is about 20.7. A turn the other way would
    // put it to the left of the centre instead.
    EXPECT_NEAR(c0.y, 32 - 8 * std::sqrt(2.0), 1e-3);
}

}  // namespace
