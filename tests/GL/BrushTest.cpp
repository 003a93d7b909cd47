/*
 * Covers brushes as plain data and the shaders generated for them. The brush tests create solid,
 * gradient and image brushes through the factory functions, change them and check that setters of
 * another style refuse. The shader tests then map brushes to feature numbers, look for expected
 * pieces in the generated text and finally build a program for each number in a list. That last
 * step is the one that uses the GL fixture; the others work on values and strings.
 */
#include <gtest/gtest.h>

#include <memory>

#include "GL/Brush.h"
#include "GL/BrushShader.h"
#include "GLTestHelpers.h"
#include "support/GLTestFixture.h"

using namespace Orvanta::Core;

namespace {

const Color kRed(1, 0, 0, 1);
const Color kGreen(0, 1, 0, 1);
const Color kBlue(0, 0, 1, 1);

}  // namespace

TEST(BrushTest, EqualGradientColoursMakeASolidBrush) {
    std::unique_ptr<Brush> linear(Brush::linearGradient(0, 0, 10, 0, kRed, kRed));
    std::unique_ptr<Brush> radial(Brush::radialGradient(0, 0, 10, kBlue, kBlue));
    std::unique_ptr<Brush> sweep(Brush::sweepGradient(0, 0, kGreen, kGreen));
    // With both colours equal, the factories give a solid brush with one stop, whatever kind of
    // gradient was asked for.
    for (Brush* b : {linear.get(), radial.get(), sweep.get()}) {
        EXPECT_EQ(b->getStyle(), Brush::kStyleSolid);
        EXPECT_EQ(b->getStopCount(), 1);
        Color c;
        EXPECT_TRUE(b->getSolidColor(c));
    }
    std::unique_ptr<Brush> two(Brush::linearGradient(1, 2, 3, 4, kRed, kBlue));
    EXPECT_EQ(two->getStyle(), Brush::kStyleLinear);
    EXPECT_EQ(two->getComplexPoint(), Vec2(1, 2));
    // The extent holds the end point as given, not its distance from the start, which would be (2,
    // 2).
    EXPECT_EQ(two->getExtent(), Vec2(3, 4));
    EXPECT_EQ(two->getStopCount(), 2);
}

TEST(BrushTest, SimpleGradientEndColourIsReplaced) {
    std::unique_ptr<Brush> b(Brush::radialGradient(5, 6, 7, kRed, kBlue));
    EXPECT_TRUE(b->setSimpleGradientEndColor(kGreen));
    // Start and end are now both red, yet the brush stays a gradient with two stops: equal colours
    // turn it into a solid at creation, not on a later change.
    EXPECT_TRUE(b->setSimpleGradientEndColor(kRed));
    EXPECT_EQ(b->getStopCount(), 2);
    ASSERT_EQ(b->getColors().size(), 2u);
    Color c;
    EXPECT_TRUE(b->getSimpleGradientEndColor(c));
    EXPECT_EQ(c, kRed);
    EXPECT_TRUE(b->getSimpleGradientStartColor(c));
    EXPECT_EQ(c, kRed);
    EXPECT_FLOAT_EQ(b->getRadius(), 7);
    // Style tests refuse and change nothing.
    EXPECT_FALSE(b->setSolidColor(kBlue));
    EXPECT_FALSE(b->complexGradientAddColorStop(kBlue, 0.5f));
    EXPECT_FALSE(b->complexGradientTransform(Mat4(true)));
    EXPECT_EQ(b->getStopCount(), 2);
}

TEST(BrushTest, ComplexGradientStops) {
    std::unique_ptr<Brush> b(Brush::complexLinearGradient(0, 0, 100, 0));
    EXPECT_EQ(b->getStopCount(), 0);
    EXPECT_TRUE(b->complexGradientAddColorStop(kRed, 0));
    EXPECT_TRUE(b->complexGradientAddColorStop(kGreen, 0.5f));
    EXPECT_TRUE(b->complexGradientAddColorStop(kBlue, 1));
    EXPECT_EQ(b->getStopCount(), 3);
    ASSERT_EQ(b->getColors().size(), 3u);
    EXPECT_EQ(b->getColors()[1], kGreen);
    // A stop at a position already in use replaces the colour there, so the count stays at 3.
    EXPECT_TRUE(b->complexGradientAddColorStop(kRed, 0.5f));
    EXPECT_EQ(b->getStopCount(), 3);
    EXPECT_EQ(b->getColors()[1], kRed);

    std::unique_ptr<Brush> clamped(Brush::complexSweepGradient(0, 0));
    // Positions are clamped to 0..1: -2 becomes 0 and 3 becomes 1, as read back below.
    clamped->complexGradientAddColorStop(kRed, -2);
    clamped->complexGradientAddColorStop(kBlue, 3);
    float position = -1;
    EXPECT_TRUE(clamped->getStopForComplexGradientAtIndex(0, position));
    EXPECT_EQ(position, 0);
    EXPECT_TRUE(clamped->getStopForComplexGradientAtIndex(1, position));
    EXPECT_EQ(position, 1);
    EXPECT_FALSE(clamped->getStopForComplexGradientAtIndex(2, position));
    Color c;
    EXPECT_TRUE(clamped->getColorForComplexGradientAtIndex(1, c));
    EXPECT_EQ(c, kBlue);
    EXPECT_TRUE(clamped->setColorForComplexGradientAtIndex(1, kGreen));
    EXPECT_EQ(clamped->getColors()[1], kGreen);
    EXPECT_FALSE(clamped->setColorForComplexGradientAtIndex(2, kGreen));

    // Moving a stop onto another stop's position drops it from the map.
    EXPECT_TRUE(clamped->setStopForComplexGradientAtIndex(1, 0.75f));
    EXPECT_EQ(clamped->getColorStops()[1], 0.75f);
    EXPECT_EQ(clamped->getStopCount(), 2);
    // Stop 0 already lies at position 0, so the stop count falls to 1. The colour list still has
    // two entries, as the last check shows, so the two numbers must not be used for one another.
    EXPECT_TRUE(clamped->setStopForComplexGradientAtIndex(1, 0));
    EXPECT_EQ(clamped->getStopCount(), 1);
    // Unchecked setters ignore indices outside the lists.
    clamped->setColorAtIndex(9, kRed);
    clamped->setColorStopAtIndex(9, 0.5f);
    EXPECT_EQ(clamped->getColors().size(), 2u);
}

TEST(BrushTest, AtMostTwentyOneStops) {
    std::unique_ptr<Brush> b(Brush::complexRadialGradient(0, 0, 1, 1, 10));
    for (int i = 0; i < 21; ++i) {
        // The positions are 0, 0.05 and so on up to 1, which makes 21 different stops. Their
        // colours are all red, so stops are told apart by position.
        EXPECT_TRUE(b->complexGradientAddColorStop(kRed, i / 20.0f));
    }
    // 0.33 lies between 0.30 and 0.35, so it would be a new stop and not a replacement; it is
    // refused because the brush is full.
    EXPECT_FALSE(b->complexGradientAddColorStop(kBlue, 0.33f));
    EXPECT_EQ(b->getStopCount(), 21);
    EXPECT_EQ(b->getExtent(), Vec2(1, 1));
}

TEST(BrushTest, AlphaIsClamped) {
    std::unique_ptr<Brush> b(Brush::solidColor(kRed));
    b->setAlpha(-3);
    EXPECT_EQ(b->getAlpha(), 0);
    b->setAlpha(7);
    EXPECT_EQ(b->getAlpha(), 1);
    b->setAlpha(0.25f);
    EXPECT_EQ(b->getAlpha(), 0.25f);
}

TEST(BrushTest, ImagePattern) {
    GLTexture t;
    t.id = 7;
    t.flip = true;
    // An empty rectangle means no placement: the extent is the image size and the offset is zero.
    // The opacity of 2 is clamped to 1.
    std::unique_ptr<Brush> b(Brush::imagePattern(t, Vec2(640, 360), Rect(), 0, 2));
    EXPECT_EQ(b->getStyle(), Brush::kStyleImagePattern);
    EXPECT_EQ(b->getExtent(), Vec2(640, 360));
    Affine a = b->getXform().getAffine();
    EXPECT_EQ(a.tx, 0);
    EXPECT_EQ(a.ty, 0);
    EXPECT_EQ(b->getAlpha(), 1);
    EXPECT_EQ(b->getImagePattern().id, 7u);
    EXPECT_TRUE(b->getImagePattern().flip);

    GLTexture u;
    u.id = 9;
    // A rectangle with a size takes over: the extent becomes 30 x 40 instead of the 1 x 1 image
    // size, and the rectangle's origin becomes the translation.
    EXPECT_TRUE(b->setImagePattern(u, Vec2(1, 1), Rect(10, 20, 30, 40), 90, 0.5f));
    EXPECT_EQ(b->getExtent(), Vec2(30, 40));
    a = b->getXform().getAffine();
    EXPECT_EQ(a.tx, 10);
    EXPECT_EQ(a.ty, 20);
    // Turned by 90 degrees.
    EXPECT_NEAR(a.a, 0, 1e-6);
    // The absolute value accepts a turn in either direction.
    EXPECT_NEAR(std::fabs(a.b), 1, 1e-6);
    EXPECT_EQ(b->getAlpha(), 0.5f);
    EXPECT_EQ(b->getImagePattern().id, 9u);

    std::unique_ptr<Brush> gradient(Brush::linearGradient(0, 0, 1, 1, kRed, kBlue));
    // A brush of another style answers with an empty texture, id 0 and not flipped, instead of
    // failing.
    EXPECT_EQ(gradient->getImagePattern().id, 0u);
    EXPECT_FALSE(gradient->getImagePattern().flip);
    EXPECT_FALSE(gradient->setImagePattern(u));
}

TEST(BrushShaderTest, FeaturesByStyle) {
    GLTexture t;
    std::unique_ptr<Brush> image(Brush::imagePattern(t, Vec2(4, 4), Rect(), 0, 1));
    std::unique_ptr<Brush> solid(Brush::solidColor(kRed));
    std::unique_ptr<Brush> linear(Brush::linearGradient(0, 0, 1, 0, kRed, kBlue));
    std::unique_ptr<Brush> radial(Brush::radialGradient(0, 0, 1, kRed, kBlue));
    std::unique_ptr<Brush> sweep(Brush::sweepGradient(0, 0, kRed, kBlue));
    std::unique_ptr<Brush> cl(Brush::complexLinearGradient(0, 0, 1, 0));
    std::unique_ptr<Brush> cr(Brush::complexRadialGradient(0, 0, 0, 0, 1));
    std::unique_ptr<Brush> cs(Brush::complexSweepGradient(0, 0));
    // Passing true adds 1 to the number of the style. The simple gradients share 0x600 and add 2,
    // 4 or 8; the complex ones share 0xA00 and add 0x20, 0x40 or 0x80.
    EXPECT_EQ(BrushShader::getBrushShaderFeatures(image.get(), true), 0x1001);
    EXPECT_EQ(BrushShader::getBrushShaderFeatures(image.get(), false), 0x1000);
    EXPECT_EQ(BrushShader::getBrushShaderFeatures(solid.get(), false), 0x300);
    EXPECT_EQ(BrushShader::getBrushShaderFeatures(linear.get(), false), 0x602);
    EXPECT_EQ(BrushShader::getBrushShaderFeatures(radial.get(), true), 0x605);
    EXPECT_EQ(BrushShader::getBrushShaderFeatures(sweep.get(), false), 0x608);
    EXPECT_EQ(BrushShader::getBrushShaderFeatures(cl.get(), false), 0xA20);
    EXPECT_EQ(BrushShader::getBrushShaderFeatures(cr.get(), false), 0xA40);
    EXPECT_EQ(BrushShader::getBrushShaderFeatures(cs.get(), true), 0xA81);
}

TEST(BrushShaderTest, StencilShaderWritesOpaqueWhiteWithoutPaintValues) {
    BrushShader stencil(0x10);
    // The stencil shader writes constant white, so none of the paint uniforms may be declared.
    EXPECT_EQ(stencil.fragmentString().find("ufrag"), std::string::npos);
    EXPECT_NE(stencil.fragmentString().find("gl_FragColor = vec4(1.0);"), std::string::npos);
    BrushShader solid(0x301);
    EXPECT_NE(solid.fragmentString().find("uniform vec3 ufrag[3];"), std::string::npos);
    EXPECT_NE(solid.fragmentString().find("color.a * stroke_mask * alpha"), std::string::npos);
    // A solid colour is the same at every point, so no matrix into paint space is expected.
    EXPECT_EQ(solid.fragmentString().find("paintMat"), std::string::npos);
    EXPECT_EQ(GLTest::countOf(solid.vertexString(), "umvp"), 2);
}

class BrushShaderBuildTest : public TestUtil::GLTestFixture {};

TEST_F(BrushShaderBuildTest, EveryFeatureSetBuilds) {
    // Holds the numbers that FeaturesByStyle expects, each with and without the lowest bit, and
    // the stencil set 0x10. A new brush style needs its numbers added here too.
    const int sets[] = {0x10,  0x300, 0x301, 0x602, 0x603, 0x604, 0x605,  0x608, 0x609,
                        0xA20, 0xA21, 0xA40, 0xA41, 0xA80, 0xA81, 0x1000, 0x1001};
    for (int f : sets) {
        BrushShader shader(f);
        EXPECT_TRUE(shader.buildShader()) << std::hex << f;
        EXPECT_NE(shader.program(), 0u) << std::hex << f;
        shader.useProgram();
        // The vertex attribute must be at location 0 whichever features are compiled in.
        EXPECT_EQ(shader.getAttributeLocation("avertex"), 0) << std::hex << f;
        shader.unuseProgram();
    }
}
