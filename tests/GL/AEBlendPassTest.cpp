/*
 * Draws small textures through the 2D and the 3D blend pass into a 64 x 64 destination and
 * compares the bytes read back with colours worked out by hand or by the blend reference. The
 * fixture owns the scene, the destination and the textures; a test uploads its sources, sets up a
 * pass on the scene's layer and hands it to draw. The background colour given to draw shows which
 * pixels the pass left alone. Read-back rows count from the bottom, so tests that think in picture
 * rows turn y round first.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "Base/GlmRef.h"
#include "support/BlendReference.h"
#include "GL/AEBlendPass.h"
#include "GL/AEBlendPass2.h"
#include "GL/Driver.h"
#include "GL/GLFrameBufferManager.h"
#include "PassTestScene.h"
#include "support/GLTestFixture.h"

using namespace Orvanta::Core;
using PassTest::Scene;

namespace {

constexpr int kSize = 64;

class AEBlendPassTest : public TestUtil::GLTestFixture {
protected:
    // The base fixture is set up first and torn down last, because the scene and the destination
    // are created and destroyed between those two calls.
    void SetUp() override {
        TestUtil::GLTestFixture::SetUp();
        mScene.reset(new Scene(kSize, kSize));
        mTarget.reset(new GLRenderDestination(kSize, kSize));
    }
    // Takes things down in the reverse order of SetUp, with the textures first, while what the
    // base fixture provides is still there.
    void TearDown() override {
        for (unsigned int t : mTextures) {
            PassTest::deleteTexture(t);
        }
        mTarget.reset();
        mScene.reset();
        TestUtil::GLTestFixture::TearDown();
    }
    // Keeps the id in mTextures, so TearDown deletes the texture even when an assertion ends the
    // test early; callers must not delete it themselves.
    unsigned int texture(const std::vector<uint8_t>& p, int w, int h, bool nearest = false) {
        unsigned int t = PassTest::makeTexture(p, w, h, nearest);
        mTextures.push_back(t);
        return t;
    }
    // The cast comes first so that the whole product is computed as size_t. With equal texels
    // everywhere, linear filtering cannot change the colour, so the default sampling will do.
    unsigned int solid(int w, int h, uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
        std::vector<uint8_t> p(static_cast<size_t>(w) * h * 4);
        for (size_t i = 0; i < p.size(); i += 4) {
            p[i] = r;
            p[i + 1] = g;
            p[i + 2] = b;
            p[i + 3] = a;
        }
        return texture(p, w, h);
    }
    // The four floats are the colour the target holds before the pass draws. A test picks one its
    // source lacks, such as blue under a red source, to count untouched pixels.
    std::vector<uint8_t> draw(RenderPass& pass, GLTexture source, float r = 0, float g = 0, float b = 0,
                              float a = 0) {
        return PassTest::drawInto(
            mScene->manager()->frameBufferManager(), mTarget.get(), [&] { pass.draw(source, TimeUnit()); }, r,
            g, b, a);
    }

    std::unique_ptr<Scene> mScene;
    std::unique_ptr<GLRenderDestination> mTarget;
    std::vector<unsigned int> mTextures;
};

GLTexture tex(unsigned int id, bool flip = false) {
    GLTexture t;
    t.id = id;
    t.flip = flip;
    return t;
}

// Copies one RGBA pixel with y counted from the bottom row. For x 5 and y 2 it starts at byte (2 *
// 64 + 5) * 4 = 532. Coordinates must lie in 0..63, as nothing is checked here.
std::vector<uint8_t> at(const std::vector<uint8_t>& p, int x, int y) {
    return std::vector<uint8_t>(&p[(y * kSize + x) * 4], &p[(y * kSize + x) * 4] + 4);
}

// Compares all four bytes exactly, so it suits only results without rounding, such as opaque
// solids.
int countEqual(const std::vector<uint8_t>& p, const std::vector<uint8_t>& colour) {
    int n = 0;
    for (size_t i = 0; i < p.size(); i += 4) {
        n += std::equal(colour.begin(), colour.end(), p.begin() + i) ? 1 : 0;
    }
    return n;
}

}  // namespace

TEST_F(AEBlendPassTest, AFreshPassCoversTheWholeViewport) {
    const unsigned int red = solid(4, 4, 255, 0, 0, 255);
    AEBlendPass pass(mScene->layer());
    std::vector<uint8_t> out = draw(pass, tex(red), 0, 0, 1, 1);
    // No view size, source size or transform was set, and still no blue may be left: a 4 x 4
    // texture fills all 4096 pixels.
    EXPECT_EQ(countEqual(out, {255, 0, 0, 255}), kSize * kSize);
    EXPECT_EQ(pass.getOutputTexture().id, 0u);
}

TEST_F(AEBlendPassTest, TranslationMovesTheRectangleInViewPixels) {
    std::vector<uint8_t> columns(kSize * kSize * 4);
    for (int y = 0; y < kSize; ++y) {
        for (int x = 0; x < kSize; ++x) {
            uint8_t* c = &columns[(y * kSize + x) * 4];
            // Red holds the column and green the row, so no two texels are alike and a shift by
            // one pixel shows. The largest value is 63 * 4 = 252, which still fits a byte.
            c[0] = static_cast<uint8_t>(x * 4);
            c[1] = static_cast<uint8_t>(y * 4);
            c[3] = 255;
        }
    }
    const unsigned int source = texture(columns, kSize, kSize, true);
    struct Case {
        float tx;
        float ty;
    };
    for (Case c : {Case{0, 0}, Case{10, 0}, Case{0, 6}}) {
        SCOPED_TRACE(testing::Message() << c.tx << ", " << c.ty);
        AEBlendPass pass(mScene->layer());
        // View and source have the same size, so one texel covers one pixel and nearest sampling
        // allows an exact comparison.
        pass.setViewSize(kSize, kSize);
        pass.setSourceTextureSize(kSize, kSize);
        Affine move(true);
        move.setTranslate(c.tx, c.ty);
        pass.setTransForm(move);
        std::vector<uint8_t> out = draw(pass, tex(source), 0, 0, 1, 1);
        int bad = 0;
        for (int y = 0; y < kSize; ++y) {
            for (int x = 0; x < kSize; ++x) {
                // ty moves down: GL rows count from the bottom.
                int sx = x - static_cast<int>(c.tx);
                // For ty 6, output row 0 shows source row 6, and rows 58 to 63 would need source
                // rows from 64 on, so they keep the blue background. The offsets are not negative,
                // which is why the check below needs just one bound per axis.
                int sy = y + static_cast<int>(c.ty);
                std::vector<uint8_t> expected =
                    (sx >= 0 && sy < kSize) ? std::vector<uint8_t>(&columns[(sy * kSize + sx) * 4],
                                                                   &columns[(sy * kSize + sx) * 4] + 4)
                                            : std::vector<uint8_t>{0, 0, 255, 255};
                bad += at(out, x, y) == expected ? 0 : 1;
            }
        }
        EXPECT_EQ(bad, 0);
    }
}

TEST_F(AEBlendPassTest, AMarkerLandsWhereTheAffineMapsIt) {
    // An 8 x 8 source, one marker texel at column 2, row 5 from the top.
    const int n = 8;
    std::vector<uint8_t> pixels(n * n * 4, 0);
    for (size_t i = 3; i < pixels.size(); i += 4) {
        pixels[i] = 255;
    }
    const int markerX = 2;
    const int markerRow = 5;
    // Row 5 from the top is row 8 - 1 - 5 = 2 from the bottom, so the marker starts at byte (2 * 8
    // + 2) * 4 = 72. With blue left at 0 it becomes yellow among opaque black texels.
    uint8_t* marker = &pixels[((n - 1 - markerRow) * n + markerX) * 4];
    marker[0] = 255;
    marker[1] = 255;
    const unsigned int source = texture(pixels, n, n, true);
    // x' = a x + c y + tx, y' = b x + d y + ty: a quarter turn, scale 2.
    Affine affine(0, 2, -2, 0, 40, 8);
    AEBlendPass pass(mScene->layer());
    pass.setViewSize(kSize, kSize);
    pass.setSourceTextureSize(n, n);
    pass.setTransForm(affine);
    std::vector<uint8_t> out = draw(pass, tex(source), 0, 0, 1, 1);
    // The marker's square [2, 3] x [5, 6] maps to x' in [28, 30], y' in
    // [12, 14] (y down).
    std::vector<std::pair<int, int>> expected;
    // At scale 2 the texel covers four pixels, and these are the source points under their
    // centres. For (2.25, 5.25), vx = -10.5 + 40 = 29.5 and vy = 4.5 + 8 = 12.5, which is column
    // 29, row 63 - 12 = 51 from the bottom.
    for (double sy : {5.25, 5.75}) {
        for (double sx : {2.25, 2.75}) {
            double vx = 0 * sx + -2 * sy + 40;
            double vy = 2 * sx + 0 * sy + 8;
            expected.emplace_back(static_cast<int>(std::floor(vx)),
                                  kSize - 1 - static_cast<int>(std::floor(vy)));
        }
    }
    for (auto [x, y] : expected) {
        EXPECT_EQ(at(out, x, y), (std::vector<uint8_t>{255, 255, 0, 255})) << x << ", " << y;
    }
    EXPECT_EQ(countEqual(out, {255, 255, 0, 255}), 4);
    // The rotated 16 x 16 rectangle: 256 pixels drawn.
    EXPECT_EQ(countEqual(out, {0, 0, 255, 255}), kSize * kSize - 256);
}

TEST_F(AEBlendPassTest, ViewSizeSetsTheProjectionOnlyWhenItChanges) {
    AEBlendPass pass(mScene->layer());
    Mat4 custom(true);
    custom.setScale(3, 3, 3);
    pass.setProjection(custom);
    // A fresh pass treats 1 x 1 as no change, so the projection set by hand survives; the next
    // size differs and replaces it.
    pass.setViewSize(1, 1);
    EXPECT_EQ(pass.projection(), custom);
    pass.setViewSize(1920, 1080);
    Mat4 expected = GlmRef::fromGlm(glm::ortho(-960.0f, 960.0f, -540.0f, 540.0f, -1.0f, 100.0f));
    EXPECT_EQ(pass.projection(), expected);
    AEBlendPass copy(pass);
    EXPECT_EQ(copy.projection(), expected);
    EXPECT_EQ(copy.parent(), mScene->layer());
}

TEST_F(AEBlendPassTest, BlendsOverThePreviousTextureWithAlphaRules) {
    const unsigned int previous = solid(kSize, kSize, 200, 100, 50, 255);
    const unsigned int previousHalf = solid(kSize, kSize, 200, 100, 50, 128);
    const unsigned int opaque = solid(4, 4, 100, 150, 250, 255);
    const unsigned int clear = solid(4, 4, 100, 150, 250, 0);
    const unsigned int half = solid(4, 4, 100, 150, 250, 128);

    // Against W3C source-over with Multiply, at opacity 0.75.
    for (unsigned int below : {previous, previousHalf}) {
        AEBlendPass pass(mScene->layer());
        pass.setBlendMode(kBlendModeMultiply);
        pass.setPreviousTexture(tex(below));
        pass.setAlpha(0.75f);
        std::vector<uint8_t> out = draw(pass, tex(half));
        double ab = below == previous ? 1.0 : 128 / 255.0;
        // The 3 is Multiply's place in the mode order. Opacity goes into the source alpha: 0.75 *
        // 128 / 255 is about 0.376.
        BlendReference::Rgba expected =
            BlendReference::composite(3, {200 / 255.0, 100 / 255.0, 50 / 255.0, ab},
                                      {100 / 255.0, 150 / 255.0, 250 / 255.0, 0.75 * 128 / 255.0});
        std::vector<uint8_t> o = at(out, 10, 10);
        for (int i = 0; i < 4; ++i) {
            EXPECT_NEAR(o[i], expected[i] * 255, 2) << i;
        }
    }

    // A clear source leaves the content below with the 2D pass and a
    // transparent result with the 3D one.
    AEBlendPass flat(mScene->layer());
    flat.setPreviousTexture(tex(previous));
    EXPECT_EQ(at(draw(flat, tex(clear)), 5, 5), (std::vector<uint8_t>{200, 100, 50, 255}));
    AEBlendPass2 placed(mScene->layer());
    placed.setPreviousTexture(tex(previous));
    EXPECT_EQ(at(draw(placed, tex(clear), 0, 1, 0, 1), 5, 5)[3], 0);

    // The 3D pass keeps the source alpha, or the raw one without the flag.
    placed.setBlendMode(kBlendModeMultiply);
    placed.setAlpha(0.5f, true);
    // The red expected below is half of 200 plus half of 200 * 100 / 255 = 78.4, about 139.
    std::vector<uint8_t> kept = at(draw(placed, tex(opaque)), 5, 5);
    EXPECT_NEAR(kept[3], 128, 1);
    // Opaque previous: the colour is the multiply blend mixed by 0.5.
    EXPECT_NEAR(kept[0], 0.5 * 200 + 0.5 * 200 * 100 / 255.0, 2);
    placed.setAlpha(0.5f, false);
    EXPECT_EQ(at(draw(placed, tex(opaque)), 5, 5)[3], 255);
}

TEST_F(AEBlendPassTest, ThreeDPassPlacesACentredRectangle) {
    const unsigned int red = solid(4, 4, 255, 0, 0, 255);
    AEBlendPass2 pass(mScene->layer());
    std::vector<uint8_t> out = draw(pass, tex(red), 0, 0, 1, 1);
    EXPECT_EQ(countEqual(out, {255, 0, 0, 255}), kSize * kSize);

    // A 32 x 16 rectangle in an orthographic view, moved by (8, 4).
    AEBlendPass2 placed(mScene->layer());
    placed.setSourceTextureSize(Vec2(32, 16));
    // One unit is one pixel, with the origin at the centre and y up, so the move by 4 goes up
    // here, whereas ty moves down in the 2D pass.
    placed.setProjection(GlmRef::fromGlm(glm::ortho(-32.0f, 32.0f, -32.0f, 32.0f, -1.0f, 1.0f)));
    Affine move(true);
    move.setTranslate(8, 4);
    placed.setTransForm(move);
    out = draw(placed, tex(red), 0, 0, 1, 1);
    EXPECT_EQ(countEqual(out, {255, 0, 0, 255}), 32 * 16);
    // x from 32 - 16 + 8 = 24 to 56, y (up) from 32 - 8 + 4 = 28 to 44.
    EXPECT_EQ(at(out, 24, 28), (std::vector<uint8_t>{255, 0, 0, 255}));
    EXPECT_EQ(at(out, 55, 43), (std::vector<uint8_t>{255, 0, 0, 255}));
    EXPECT_EQ(at(out, 23, 28), (std::vector<uint8_t>{0, 0, 255, 255}));
    EXPECT_EQ(at(out, 56, 43), (std::vector<uint8_t>{0, 0, 255, 255}));
    EXPECT_EQ(at(out, 30, 44), (std::vector<uint8_t>{0, 0, 255, 255}));
}

TEST_F(AEBlendPassTest, NoSourceOrNoBufferDrawsNothing) {
    const unsigned int red = solid(4, 4, 255, 0, 0, 255);
    AEBlendPass pass(mScene->layer());
    // Straight to drawSelf, before any preparation: no vertex buffer yet.
    std::vector<uint8_t> out = PassTest::drawInto(
        mScene->manager()->frameBufferManager(), mTarget.get(),
        [&] {
            // Blending is switched on beforehand so that either call would be caught if it
            // returned without drawing but left this state changed.
            Driver::GL()->glEnable(GL_BLEND);
            pass.drawSelf(tex(red), TimeUnit());
            EXPECT_EQ(Driver::GL()->glIsEnabled(GL_BLEND), GL_TRUE);
            pass.draw(tex(0), TimeUnit());
            EXPECT_EQ(Driver::GL()->glIsEnabled(GL_BLEND), GL_TRUE);
            Driver::GL()->glDisable(GL_BLEND);
        },
        0, 1, 0, 1);
    EXPECT_EQ(countEqual(out, {0, 255, 0, 255}), kSize * kSize);
    // After unprepare, a normal draw has to prepare the pass again by itself and fill the target.
    pass.unprepare();
    out = draw(pass, tex(red));
    EXPECT_EQ(countEqual(out, {255, 0, 0, 255}), kSize * kSize);
}
