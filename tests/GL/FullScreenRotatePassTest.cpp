/*
 * Draws textures through RotateRenderPass and FullScreenRenderPass and compares the output with
 * computed texels. Input textures come from the fixture, which deletes them; output is read by
 * wrapping the result texture in a borrowed GLRenderDestination, or through PassTest::drawInto. In
 * the pattern each texel has its own colour, so a wrong turn or flip shows up as a count of
 * mismatches. Passes must also put back the framebuffer that was bound before and draw nothing for
 * texture 0.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "GL/Driver.h"
#include "GL/FullScreenRenderPass.h"
#include "GL/GLFrameBufferManager.h"
#include "GL/RotateRenderPass.h"
#include "PassTestScene.h"
#include "support/GLTestFixture.h"

using namespace Orvanta::Core;
using PassTest::Scene;

namespace {

// Owns the scene and the textures made through texture(). The base sets up first and tears down
// last, so the GL objects are deleted before it goes. Keeping the names in a list also covers
// tests that stop early at a failed ASSERT.
class PassDrawTest : public TestUtil::GLTestFixture {
protected:
    void SetUp() override {
        TestUtil::GLTestFixture::SetUp();
        mScene.reset(new Scene(kSizeW, kSizeH));
    }
    void TearDown() override {
        for (unsigned int t : mTextures) {
            PassTest::deleteTexture(t);
        }
        mScene.reset();
        TestUtil::GLTestFixture::TearDown();
    }
    unsigned int texture(const std::vector<uint8_t>& p, int w, int h) {
        unsigned int t = PassTest::makeTexture(p, w, h);
        mTextures.push_back(t);
        return t;
    }

    // Width and height differ so that swapped dimensions or axes cannot pass unnoticed.
    static constexpr int kSizeW = 64;
    static constexpr int kSizeH = 32;
    std::unique_ptr<Scene> mScene;
    std::vector<unsigned int> mTextures;
};

// Distinct colours per texel, rows in GL order.
std::vector<uint8_t> pattern(int w, int h, uint8_t alpha = 255) {
    std::vector<uint8_t> p(static_cast<size_t>(w) * h * 4);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            // Red is at most 63 * 4 = 252 and green at most 31 * 8 = 248 for a 64 by 32 image, so
            // neither wraps and the pair alone identifies the texel.
            uint8_t* c = &p[(y * w + x) * 4];
            c[0] = static_cast<uint8_t>(x * 4);
            c[1] = static_cast<uint8_t>(y * 8);
            c[2] = static_cast<uint8_t>((x * 7 + y * 13) % 256);
            c[3] = alpha;
        }
    }
    return p;
}

// w is the row length of the image being read; after a quarter turn that is the output's own
// width, not the input's.
std::vector<uint8_t> texel(const std::vector<uint8_t>& p, int w, int x, int y) {
    return std::vector<uint8_t>(&p[(y * w + x) * 4], &p[(y * w + x) * 4] + 4);
}

GLTexture tex(unsigned int id, bool flip = false) {
    GLTexture t;
    t.id = id;
    t.flip = flip;
    return t;
}

}  // namespace

// Ties go to the smaller turn: 45 gives none and 46 a quarter, and likewise at 135, 225 and 315.
// Angles outside one turn wrap, so -90 acts as 270 and 720 as 0. A pass that has not drawn reports
// texture 0.
TEST(RotateRenderPassTest, DegreesChooseTheNearestQuarterTurn) {
    struct Case {
        int degrees;
        RotationType type;
    };
    const Case cases[] = {{90, kRotation90},   {-90, kRotation270}, {45, kRotation0},
                          {46, kRotation90},   {135, kRotation90},  {136, kRotation180},
                          {225, kRotation180}, {226, kRotation270}, {315, kRotation270},
                          {316, kRotation0},   {720, kRotation0},   {-180, kRotation180}};
    for (const Case& c : cases) {
        RotateRenderPass pass(1920, 1080, c.degrees);
        EXPECT_EQ(pass.rotationType(), c.type) << c.degrees;
        bool swapped = c.type == kRotation90 || c.type == kRotation270;
        EXPECT_EQ(pass.width(false), swapped ? 1080 : 1920) << c.degrees;
        EXPECT_EQ(pass.height(false), swapped ? 1920 : 1080) << c.degrees;
        EXPECT_EQ(pass.getRotatedTexture(), 0u);
    }
}

TEST_F(PassDrawTest, RotationPassTurnsTheTextureClockwise) {
    const int w = kSizeW;
    const int h = kSizeH;
    const std::vector<uint8_t> input = pattern(w, h);
    const unsigned int inputTexture = texture(input, w, h);
    for (RotationType type : {kRotation0, kRotation90, kRotation180, kRotation270}) {
        SCOPED_TRACE(type);
        RotateRenderPass pass(w, h, type);
        // An unrelated small destination, bound so the test can see that draw restores the
        // caller's framebuffer after rendering into its own.
        GLRenderDestination caller(8, 8);
        caller.bindDestination();
        pass.draw(tex(inputTexture), TimeUnit());
        EXPECT_EQ(PassTest::integer(GL_FRAMEBUFFER_BINDING), static_cast<int>(caller.framebuffer()));
        ASSERT_NE(pass.getRotatedTexture(), 0u);
        const int ow = pass.width(false);
        const int oh = pass.height(false);
        GLRenderDestination read(ow, oh, static_cast<int>(pass.getRotatedTexture()), false, -1);
        read.bindDestination();
        std::vector<uint8_t> out = TestUtil::readPixelsRGBA(0, 0, ow, oh);
        Driver::GL()->glBindFramebuffer(GL_FRAMEBUFFER, 0);
        int bad = 0;
        // Clockwise as seen with the first row at the bottom (y up): input
        // texel (x, y) goes to (y, w-1-x) for a quarter turn.
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                int ox = x;
                int oy = y;
                // For a quarter turn the 64 by 32 input becomes 32 by 64: texel (0, 0) at bottom
                // left goes to (0, 63) at top left, and (63, 0) goes to (0, 0). For three quarters
                // (0, 0) goes to (31, 0).
                switch (type) {
                    case kRotation90:
                        ox = y;
                        oy = w - 1 - x;
                        break;
                    case kRotation180:
                        ox = w - 1 - x;
                        oy = h - 1 - y;
                        break;
                    case kRotation270:
                        ox = h - 1 - y;
                        oy = x;
                        break;
                    default:
                        break;
                }
                bad += texel(out, ow, ox, oy) == texel(input, w, x, y) ? 0 : 1;
            }
        }
        EXPECT_EQ(bad, 0);
        if (type == kRotation180) {
            // Bottom-left texel to the top-right corner.
            EXPECT_EQ(texel(out, ow, ow - 1, oh - 1), texel(input, w, 0, 0));
        }
    }
}

TEST_F(PassDrawTest, RotationPassHonoursTheFlipFlagAndIgnoresTextureZero) {
    const std::vector<uint8_t> input = pattern(kSizeW, kSizeH);
    const unsigned int inputTexture = texture(input, kSizeW, kSizeH);
    RotateRenderPass pass(kSizeW, kSizeH, kRotation0);
    pass.draw(tex(0), TimeUnit());
    EXPECT_EQ(PassTest::integer(GL_FRAMEBUFFER_BINDING), 0);
    pass.draw(tex(inputTexture, true), TimeUnit());
    GLRenderDestination read(kSizeW, kSizeH, static_cast<int>(pass.getRotatedTexture()), false, -1);
    read.bindDestination();
    std::vector<uint8_t> out = TestUtil::readPixelsRGBA(0, 0, kSizeW, kSizeH);
    Driver::GL()->glBindFramebuffer(GL_FRAMEBUFFER, 0);
    // Row 0 of the output must be input row 31. Green tells them apart: 248 when flipped, 0 when
    // not.
    EXPECT_EQ(texel(out, kSizeW, 5, 0), texel(input, kSizeW, 5, kSizeH - 1));
    pass.unprepare();
    EXPECT_EQ(pass.getRotatedTexture(), 0u);
}

TEST_F(PassDrawTest, FullScreenCopyIsUprightWhenTheFlipFlagsAgree) {
    // An alpha of 100 makes blending visible: in copy mode the bytes must arrive unchanged, alpha
    // included.
    const std::vector<uint8_t> input = pattern(kSizeW, kSizeH, 100);
    const unsigned int inputTexture = texture(input, kSizeW, kSizeH);
    GLRenderDestination target(kSizeW, kSizeH);
    struct Case {
        bool passFlipped;
        bool textureFlipped;
    };
    for (Case c : {Case{false, false}, Case{true, true}, Case{false, true}, Case{true, false}}) {
        SCOPED_TRACE(testing::Message() << c.passFlipped << c.textureFlipped);
        FullScreenRenderPass pass(mScene->layer(), c.passFlipped, 0, -1);
        pass.setJustCopy(true);
        EXPECT_FALSE(pass.useCustomOutputDestination());
        std::vector<uint8_t> out = PassTest::drawInto(mScene->manager()->frameBufferManager(), &target, [&] {
            pass.draw(tex(inputTexture, c.textureFlipped), TimeUnit());
        });
        // Two set flags cancel out, so the image is mirrored only when exactly one is set; output
        // row 0 then shows input row 31.
        bool upright = c.passFlipped == c.textureFlipped;
        int bad = 0;
        for (int y = 0; y < kSizeH; ++y) {
            for (int x = 0; x < kSizeW; ++x) {
                bad +=
                    texel(out, kSizeW, x, y) == texel(input, kSizeW, x, upright ? y : kSizeH - 1 - y) ? 0 : 1;
            }
        }
        EXPECT_EQ(bad, 0);
    }
}

TEST_F(PassDrawTest, FullScreenPassCompositesOverItsBackground) {
    const unsigned int clear = texture(std::vector<uint8_t>(kSizeW * kSizeH * 4, 0), kSizeW, kSizeH);
    // Red with alpha 128, not premultiplied. Over opaque blue it should give red 255 * 128 / 255 =
    // 128 and blue 255 * 127 / 255 = 127, with alpha 255.
    std::vector<uint8_t> half(kSizeW * kSizeH * 4);
    for (size_t i = 0; i < half.size(); i += 4) {
        half[i] = 255;
        half[i + 3] = 128;
    }
    const unsigned int red = texture(half, kSizeW, kSizeH);
    GLRenderDestination target(kSizeW, kSizeH);
    FullScreenRenderPass pass(mScene->layer(), false, 0, -1);
    pass.setBackgroundColor(Color(0, 0, 1, 1));
    // The target is cleared to green before the draw. Green left in a composited result would mean
    // the background did not cover it.
    auto run = [&](unsigned int t) {
        return PassTest::drawInto(
            mScene->manager()->frameBufferManager(), &target, [&] { pass.draw(tex(t), TimeUnit()); }, 0, 1, 0,
            1);
    };
    EXPECT_EQ(texel(run(clear), kSizeW, 3, 3), (std::vector<uint8_t>{0, 0, 255, 255}));
    std::vector<uint8_t> mixed = texel(run(red), kSizeW, 3, 3);
    EXPECT_NEAR(mixed[0], 128, 1);
    EXPECT_EQ(mixed[1], 0);
    EXPECT_NEAR(mixed[2], 127, 1);
    EXPECT_EQ(mixed[3], 255);
    pass.setJustCopy(true);
    // In copy mode the background is left out, and the transparent texel replaces the green clear.
    EXPECT_EQ(texel(run(clear), kSizeW, 3, 3), (std::vector<uint8_t>{0, 0, 0, 0}));
    // Texture 0 draws nothing: the green clear stays.
    EXPECT_EQ(texel(run(0), kSizeW, 3, 3), (std::vector<uint8_t>{0, 255, 0, 255}));
}

TEST_F(PassDrawTest, FullScreenPassRendersIntoACustomTexture) {
    const std::vector<uint8_t> input = pattern(kSizeW, kSizeH);
    const unsigned int inputTexture = texture(input, kSizeW, kSizeH);
    // Filled with 9, alpha included, so a texel the pass did not write differs from the opaque
    // pattern.
    const unsigned int output = texture(std::vector<uint8_t>(kSizeW * kSizeH * 4, 9), kSizeW, kSizeH);
    FullScreenRenderPass pass(mScene->layer(), false, output, -1);
    pass.setJustCopy(true);
    EXPECT_TRUE(pass.useCustomOutputDestination());
    EXPECT_EQ(pass.getOutputTexture().id, output);
    GLRenderDestination caller(8, 8);
    caller.bindDestination();
    pass.draw(tex(inputTexture), TimeUnit());
    ASSERT_NE(pass.getDestination(), nullptr);
    EXPECT_EQ(pass.getDestination()->width(), kSizeW);
    EXPECT_EQ(pass.getDestination()->height(), kSizeH);
    EXPECT_EQ(PassTest::integer(GL_FRAMEBUFFER_BINDING), static_cast<int>(caller.framebuffer()));

    GLRenderDestination read(kSizeW, kSizeH, static_cast<int>(output), false, -1);
    read.bindDestination();
    std::vector<uint8_t> out = TestUtil::readPixelsRGBA(0, 0, kSizeW, kSizeH);
    EXPECT_EQ(out, input);
    Driver::GL()->glBindFramebuffer(GL_FRAMEBUFFER, 0);
    // Drops the destination wrapped round the output. The texture itself belongs to the fixture,
    // which deletes it in TearDown.
    pass.unprepare();
    EXPECT_EQ(pass.getDestination(), nullptr);
}
