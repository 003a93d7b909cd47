/*
 * Checks the blur kernel's numbers against a formula, listed values and a Gaussian computed in
 * double, then runs the shader's fast exponential on the GPU. The CPU tests follow the kernel's
 * own path: a size is rounded, gives a radius, and the weights within that radius are joined into
 * pairs. Others cover the text form of numbers and the density function. The last test alone
 * draws, so it alone uses the GL fixture.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "EffectsTestUtil.h"
#include "Effects/Common/GaussianKernel.h"
#include "GL/Driver.h"
#include "GL/GLShader.h"
#include "support/GLTestFixture.h"

using namespace Orvanta::Core;

// The cases at 102 and 103 lie on both sides of the point where sqrt(2 pi) * sigma passes 256.
// Beyond it the logarithm turns positive and the formula would take the root of a negative number,
// so the fixed radius has to take over before that.
TEST(GaussianKernelTest, TheRadiusRule) {
    struct Case {
        float sigma;
        int64_t radius;
    };
    // The rule's values up to 69; from 70 on the largest radius stays.
    for (const Case& c :
         {Case{0, 0}, Case{-5, 0}, Case{1, 4}, Case{2, 6}, Case{3, 8}, Case{4, 10}, Case{5, 12}, Case{6, 14},
          Case{7, 16}, Case{10, 22}, Case{20, 36}, Case{40, 54}, Case{50, 60}, Case{55, 62}, Case{60, 62},
          Case{69, 62}, Case{70, 62}, Case{80, 62}, Case{100, 62}, Case{102, 62}, Case{103, 62}, Case{1e6f, 62},
          Case{std::numeric_limits<float>::quiet_NaN(), 0}}) {
        EXPECT_EQ(GaussianKernel::sampleRadius(c.sigma), c.radius) << c.sigma;
    }
    // Every whole size up to 69 follows the formula, made even.
    for (int s = 1; s < 70; ++s) {
        // This is the distance at which the Gaussian density falls to 1/256, rounded down. For s =
        // 3 the density's divisor is 7.52, the logarithm of 7.52 / 256 is about -3.53, and the
        // root of 18 * 3.53 is 7.97, so the value is 7.
        const double value = std::floor(std::sqrt(-2.0 * s * s * std::log(std::sqrt(2 * M_PI * s * s) / 256)));
        const auto r = static_cast<int64_t>(value);
        // An odd radius goes up by one, 7 to 8, and an even one stays, so that the weights beside
        // the centre can be joined two by two.
        EXPECT_EQ(GaussianKernel::sampleRadius(static_cast<float>(s)), r + r % 2) << s;
    }
}

TEST(GaussianKernelTest, SizesRoundHalvesAwayFromZero) {
    struct Case {
        float pixels;
        float size;
    };
    // A size of 2.5 tells this rounding from halves-to-even, which would give 2. NaN becomes 0 and
    // infinity is held at 1e6, so neither reaches the radius rule.
    for (const Case& c : {Case{1.4f, 1}, Case{0.6f, 1}, Case{0.4f, 0}, Case{2.5f, 3}, Case{-2.5f, -3},
                          Case{std::numeric_limits<float>::quiet_NaN(), 0},
                          Case{std::numeric_limits<float>::infinity(), 1e6f}}) {
        EXPECT_EQ(GaussianKernel::roundSize(c.pixels), c.size) << c.pixels;
    }
}

TEST(GaussianKernelTest, SigmaThreeWeightsAndOffsets) {
    const GaussianKernel kernel = GaussianKernel::fromSize(3);
    ASSERT_EQ(kernel.radius, 8);
    ASSERT_EQ(kernel.pairCount(), 4u);
    EXPECT_NEAR(kernel.weights[0], 0.1336, 5e-5);
    // Pair k joins the weights at distances 2k + 1 and 2k + 2, and its offset is their weighted
    // mean, so one linearly filtered sample does the work of two. For the first pair 0.12637 +
    // 0.10697 gives 0.2333, and (0.12637 + 2 * 0.10697) / 0.23334 gives 1.458.
    const double weights[] = {0.2333, 0.1359, 0.0514, 0.0126};
    const double offsets[] = {1.458, 3.404, 5.352, 7.303};
    double total = kernel.weights[0];
    for (size_t k = 0; k < 4; ++k) {
        EXPECT_NEAR(kernel.pairWeights[k], weights[k], 5e-5) << k;
        EXPECT_NEAR(kernel.pairOffsets[k], offsets[k], 5e-4) << k;
        // A pair is sampled on both sides of the centre, so it counts twice, while the centre
        // weight counts once.
        total += 2 * kernel.pairWeights[k];
    }
    EXPECT_NEAR(total, 1.0, 1e-6);
    // The same as the Gaussian in double.
    const std::vector<double> reference = EffectsTest::gaussianWeights(3, 8);
    for (size_t i = 0; i < reference.size(); ++i) {
        EXPECT_NEAR(kernel.weights[i], reference[i], 1e-6) << i;
    }
}

TEST(GaussianKernelTest, PairsCarriedByVaryings) {
    struct Case {
        float size;
        size_t pairs;
        size_t varyings;
    };
    // The pair count is half the radius of the rounded size: 0.4 rounds to 0 and has none, 0.5
    // rounds to 1 with radius 4 and 2 pairs, and 90 has radius 62 and 31 pairs. At most 7 of them
    // go through varyings.
    for (const Case& c : {Case{0.4f, 0, 0}, Case{0.5f, 2, 2}, Case{7, 8, 7}, Case{20, 18, 7}, Case{90, 31, 7}}) {
        const GaussianKernel kernel = GaussianKernel::fromSize(c.size);
        EXPECT_EQ(kernel.pairCount(), c.pairs) << c.size;
        EXPECT_EQ(kernel.varyingPairs(), c.varyings) << c.size;
    }
}

TEST(GaussianKernelTest, NumbersAsAStreamWritesThem) {
    struct Case {
        double value;
        const char* stream;
        const char* glsl;
    };
    // The stream form keeps six significant digits. The GLSL form adds ".0" only where the text
    // has neither a point nor an exponent, because "2" would be an integer literal in a shader and
    // "1e-05" is a float already.
    for (const Case& c : {Case{2, "2", "2.0"}, Case{0.1335900021, "0.13359", "0.13359"},
                          Case{1.45825, "1.45825", "1.45825"}, Case{1e-05, "1e-05", "1e-05"},
                          Case{123456789, "1.23457e+08", "1.23457e+08"}, Case{-3, "-3", "-3.0"}}) {
        EXPECT_EQ(GaussianKernel::number(c.value), c.stream);
        EXPECT_EQ(GaussianKernel::glslFloat(c.value), c.glsl);
    }
}

TEST(GaussianKernelTest, Normpdf) {
    EXPECT_EQ(GaussianKernel::number(1.0 / normpdf(0, 1.0f / 10)), "0.250664");
    for (float x : {0.0f, 1.0f, 2.5f, 7.0f}) {
        for (float sigma : {0.1f, 1.0f, 10.0f}) {
            const double expected = 0.39894 * std::exp(-0.5 * x * x / (double(sigma) * sigma)) / sigma;
            // The tolerance is relative because the densities span many orders of magnitude. At x
            // = 7 and sigma 0.1 the exponent is about -2450, so the expected value is 0 even in
            // double, and only the 1e-38 is left as tolerance.
            EXPECT_NEAR(normpdf(x, sigma), expected, std::fabs(expected) * 1e-5 + 1e-38) << x << " " << sigma;
        }
    }
}

namespace {

class GaussianKernelGLTest : public TestUtil::GLTestFixture {};

}  // namespace

// The shader's exponential against the C library's, on a float target:
// within a relative 1e-4 down to 2^-126, whose power it keeps below.
TEST_F(GaussianKernelGLTest, FastExp2FollowsExp2) {
    constexpr int kW = 256, kH = 8;
    OpenGLSuite* gl = Driver::GL();
    GLuint texture = 0, framebuffer = 0;
    gl->glGenTextures(1, &texture);
    gl->glBindTexture(GL_TEXTURE_2D, texture);
    // A float target is needed since the powers go down to about 2^-135 and x is negative; an
    // 8-bit target would hold neither. The completeness check below stops the test if such a
    // target cannot be drawn to.
    gl->glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA32F, kW, kH, 0, GL_RGBA, GL_FLOAT, nullptr);
    gl->glGenFramebuffers(1, &framebuffer);
    gl->glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    gl->glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
    ASSERT_EQ(gl->glCheckFramebufferStatus(GL_FRAMEBUFFER), static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE));
    gl->glViewport(0, 0, kW, kH);
    // x from 0 down to about -135, with fractions of every kind.
    const std::string fragment = std::string("#version 300 es\nout highp vec4 result;\n") +
                                 GaussianKernel::kFastExp2 +
                                 "void main() {\n"
                                 "    highp vec2 at = floor(gl_FragCoord.xy);\n"
                                 "    highp float x = -(at.x + at.y * 256.0) * 0.066 - at.x * 0.000731;\n"
                                 "    result = vec4(fastExp2(x), x, 0.0, 1.0);\n"
                                 "}\n";
    GLShader shader(
        "#version 300 es\nin vec2 position;\nvoid main() { gl_Position = vec4(position, 0.0, 1.0); }\n",
        fragment);
    shader.useProgram();
    ASSERT_NE(shader.program(), 0u);
    static const float kQuad[] = {-1, -1, 1, -1, -1, 1, 1, 1};
    shader.setAttribute2fv("position", kQuad, 0);
    gl->glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    shader.disableVertexAttributeArray("position");
    std::vector<float> values(static_cast<size_t>(kW) * kH * 4);
    gl->glReadPixels(0, 0, kW, kH, GL_RGBA, GL_FLOAT, values.data());
    gl->glBindFramebuffer(GL_FRAMEBUFFER, 0);
    gl->glDeleteFramebuffers(1, &framebuffer);
    gl->glDeleteTextures(1, &texture);
    double largest = 0;
    int checked = 0;
    for (size_t i = 0; i < values.size(); i += 4) {
        // The shader writes x beside its result, so the comparison uses the exponent it really
        // worked with and not one recomputed here with other rounding.
        const double x = values[i + 1];
        const double power = values[i];
        // 2^-126 is the smallest normal float. Below it the relative error means little, so the
        // result only has to stay positive and not rise above that power.
        if (x >= -126) {
            largest = std::max(largest, std::fabs(power / std::exp2(x) - 1));
            ++checked;
        } else {
            EXPECT_LE(power, std::exp2(-126) * 1.0001) << x;
            EXPECT_GT(power, 0) << x;
        }
    }
    // Guards against a run that compares almost nothing. About 1900 of the 2048 pixels have x at
    // or above -126, well over the 1536 asked for.
    EXPECT_GT(checked, kW * kH * 3 / 4);
    EXPECT_LT(largest, 1e-4);
}
