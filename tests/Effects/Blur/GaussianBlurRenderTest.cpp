/*
 * Checks GaussianBlurRender first as generated shader text and then as drawn pixels, and after
 * that the GaussianBlurPyramid that chains several such passes. The text checks pull the numbers
 * out of the GLSL and recompute them from the Gaussian formula. The pixel checks draw into a
 * texture the test owns, through a destination that only borrows it, and compare the result with a
 * CPU pass. In the pyramid, level 0 reads the source and each later level reads the one before, so
 * levels are checked in that order.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <locale>
#include <memory>
#include <sstream>

#include "Effects/Blur/GaussianBlurPyramid.h"
#include "Effects/Blur/GaussianBlurRender.h"
#include "Effects/Common/BlurPassReference.h"
#include "Effects/Common/EffectsTestUtil.h"
#include "GL/Driver.h"
#include "GL/GLBase.h"
#include "GL/GLFrameBufferManager.h"
#include "support/GLObjectCounter.h"

using namespace Orvanta::Core;
using EffectsTest::referencePass;
using EffectsTest::testPicture;
using EffectsTest::Texel;
using TestUtil::FloatImage;

namespace {

class GaussianBlurRenderTest : public TestUtil::GLTestFixture {};

// The search resumes behind the whole match, so matches do not overlap, and an empty part would
// keep it in place for ever.
int countOf(const std::string& text, const std::string& part) {
    int count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) {
        ++count;
    }
    return count;
}

// A number as an output stream writes a double.
std::string streamed(double value) {
    std::ostringstream out;
    // The classic locale fixes the decimal sign to a point, as GLSL requires, whatever the global
    // locale is.
    out.imbue(std::locale::classic());
    out << value;
    return out.str();
}

// The numbers written after each occurrence of a prefix, checked to be
// written as a stream writes a double (six significant digits).
std::vector<double> numbersAfter(const std::string& text, const std::string& prefix) {
    std::vector<double> numbers;
    for (size_t at = text.find(prefix); at != std::string::npos; at = text.find(prefix, at + 1)) {
        const size_t begin = at + prefix.size();
        // A number ends at the next semicolon or closing bracket. If neither follows, end is npos
        // and substr takes the rest of the text.
        const size_t end = text.find_first_of(";)", begin);
        const std::string written = text.substr(begin, end - begin);
        std::istringstream in(written);
        in.imbue(std::locale::classic());
        double value = 0;
        in >> value;
        // Reading and writing back must reproduce the text exactly: 0.25 passes, while 0.250 would
        // come back as 0.25 and fail. A mismatch is reported, but the value is still collected.
        EXPECT_EQ(streamed(value), written);
        numbers.push_back(value);
    }
    return numbers;
}

// The caller owns the returned texture and has to delete it.
unsigned int textureOf(const std::vector<uint8_t>& rgba, int width, int height) {
    std::vector<uint8_t> copy = rgba;
    return CreateTexture(width, height, true, copy.data());
}

void deleteTexture(unsigned int name) {
    Driver::GL()->glDeleteTextures(1, &name);
}

// Draws one pass of source into a new texture of the size and reads it.
std::vector<uint8_t> drawPass(GaussianBlurRender& pass, GLTexture source, int width, int height,
                              float threshold) {
    const unsigned int target = CreateTexture(width, height, true, nullptr);
    {
        // The inner scope ends the destination before its texture is read and deleted. The final
        // false makes it borrow the texture, so its end leaves target alive.
        GLRenderDestination destination(width, height, static_cast<int>(target), false);
        pass.draw(&destination, Vec2i(width, height), source, target, threshold);
        // Whatever the pass attaches while it works through its intermediate texture, target must
        // be attached again when it returns.
        EXPECT_EQ(destination.texture(), target);
    }
    std::vector<uint8_t> out = TestUtil::readTextureRGBA(target, width, height);
    deleteTexture(target);
    return out;
}

}  // namespace

// Setting sizes and generating text take no GL calls to check, so this test runs without the GL
// fixture.
TEST(GaussianBlurRenderText, SizesRadiiAndGeneratedStages) {
    struct Case {
        float pixels;
        float scale;
        int64_t radius;
        // Half the radius, because one read between two texels covers both of them.
        int pairs;
        // The pairs whose coordinates the vertex stage hands over, at most 7; the rest are
        // computed in the fragment stage.
        int varyingPairs;
    };
    for (const Case& c : {Case{0.4f, 0, 0, 0, 0}, Case{0.5f, 1, 4, 2, 2}, Case{3, 3, 8, 4, 4},
                          Case{7, 7, 16, 8, 7}, Case{20, 20, 36, 18, 7}, Case{102, 102, 62, 31, 7}}) {
        SCOPED_TRACE(c.pixels);
        GaussianBlurRender pass(false);
        pass.setBlurScale(c.pixels);
        EXPECT_EQ(pass.blurScale(), c.scale);
        EXPECT_EQ(pass.sigma(), c.scale);
        EXPECT_EQ(pass.sampleRadius(), c.radius);
        EXPECT_EQ(pass.radius(), static_cast<int>(c.scale));
        const std::string vertex = pass.getVertexFunction();
        const std::string fragment = pass.getFragmentFunction();
        if (c.radius == 0) {
            // The copy: flip-corrected coordinate, one read.
            EXPECT_NE(vertex.find("uv = vec2(input_uv.x, input_uv.y * sign(flip) + step(flip, 0.0));"),
                      std::string::npos);
            EXPECT_NE(fragment.find("gl_FragColor = texture2D(videoTexture, uv);"), std::string::npos);
            EXPECT_EQ(vertex.find("blurCoordinates"), std::string::npos);
            continue;
        }
        const std::string array = "blurCoordinates[" + std::to_string(2 * c.varyingPairs + 1) + "];";
        EXPECT_NE(vertex.find(array), std::string::npos);
        EXPECT_NE(fragment.find(array), std::string::npos);
        // Size 7 shows the split: radius 16 gives 8 pairs, of which 7 put 14 offsets in the vertex
        // stage and the last puts 2 in the fragment stage. With the centre that makes 17 reads.
        EXPECT_EQ(countOf(vertex, "singleStepOffset * "), 2 * c.varyingPairs);
        EXPECT_EQ(countOf(fragment, "singlStepOffset * "), 2 * (c.pairs - c.varyingPairs));
        EXPECT_EQ(countOf(fragment, "readTexture(videoTexture, "), 1 + 2 * c.pairs);
        // The blur reads at the unflipped coordinate.
        EXPECT_NE(vertex.find("blurCoordinates[0] = input_uv;"), std::string::npos);
        EXPECT_NE(vertex.find("uv = coords;"), std::string::npos);
        EXPECT_EQ(fragment.find("smoothstep"), std::string::npos);
        EXPECT_NE(fragment.find("if (premultiply == 1)"), std::string::npos);
    }

    // Size 3: weights and offsets of the Part, as a stream writes them, from
    // the single-precision formula.
    GaussianBlurRender three(false);
    three.setBlurScale(3);
    const std::string vertex = three.getVertexFunction();
    const std::string fragment = three.getFragmentFunction();
    // Holds the centre and one side, texels 0 to 8. The other side mirrors it, which is why the
    // sum counts all but the centre twice.
    std::vector<float> w(9);
    float sum = 0;
    for (int i = 0; i <= 8; ++i) {
        w[static_cast<size_t>(i)] =
            std::exp(-static_cast<float>(i * i) / 18.0f) / std::sqrt(6.2831855f * 9.0f);
        sum += i == 0 ? w[0] : 2 * w[static_cast<size_t>(i)];
    }
    // Cutting the curve off after texel 8 leaves a sum of about 0.995. Dividing by it lifts the
    // centre from 0.1330 to 0.1336 and keeps the blur from darkening the picture.
    for (float& v : w) {
        v /= sum;
    }
    EXPECT_NEAR(w[0], 0.1336, 1e-4);
    const std::vector<double> centre =
        numbersAfter(fragment, "sum += readTexture(videoTexture, blurCoordinates[0]) * ");
    ASSERT_EQ(centre.size(), 1u);
    EXPECT_NEAR(centre[0], w[0], 2e-6);
    // This shorter prefix also matches the centre read, so weights[0] is the centre and the pairs
    // start at index 1, while offsets start with the first pair at 0.
    const std::vector<double> weights = numbersAfter(fragment, "]) * ");
    const std::vector<double> offsets = numbersAfter(vertex, "singleStepOffset * ");
    ASSERT_EQ(weights.size(), 9u);
    ASSERT_EQ(offsets.size(), 8u);
    const double quoted[4][2] = {{0.2333, 1.458}, {0.1359, 3.404}, {0.0514, 5.352}, {0.0126, 7.303}};
    double total = centre[0];
    // Pair k merges texels 2k + 1 and 2k + 2 into one linearly filtered read at their weighted
    // mean. For k = 0 the weights are 0.1264 and 0.1070: together 0.2333, read at (0.1264 + 2 *
    // 0.1070) / 0.2333 = 1.458.
    for (int k = 0; k < 4; ++k) {
        const float a = w[static_cast<size_t>(2 * k + 1)];
        const float b = w[static_cast<size_t>(2 * k + 2)];
        const float weight = a + b;
        const float offset = (static_cast<float>(2 * k + 1) * a + static_cast<float>(2 * k + 2) * b) / weight;
        EXPECT_NEAR(weight, quoted[k][0], 1e-4);
        EXPECT_NEAR(offset, quoted[k][1], 1e-3);
        // The two sides of a pair stand next to each other and share weight and offset; pair 0
        // fills weights 1 and 2 and offsets 0 and 1.
        for (int side = 0; side < 2; ++side) {
            EXPECT_NEAR(weights[static_cast<size_t>(1 + 2 * k + side)], weight, 2e-6) << k;
            EXPECT_NEAR(offsets[static_cast<size_t>(2 * k + side)], offset, 1e-5) << k;
            total += weights[static_cast<size_t>(1 + 2 * k + side)];
        }
    }
    // 0.1336 + 2 * (0.2333 + 0.1359 + 0.0514 + 0.0126) = 1, so an even area keeps its brightness.
    EXPECT_NEAR(total, 1.0, 1e-5);

    // A repeated size, or one that rounds the same, is not rebuilt.
    GaussianBlurRender pass(true);
    EXPECT_TRUE(pass.needsRebuild());
    EXPECT_EQ(pass.sampleRadius(), 4);
    EXPECT_EQ(pass.sigma(), 2.0f);
    // 2.4 rounds to the size 2 held from the start, so the radius stays 4; a real change to size 2
    // would give 6.
    pass.setBlurScale(2.4f);
    EXPECT_EQ(pass.sampleRadius(), 4);
    pass.setBlurScale(5);
    EXPECT_EQ(pass.sampleRadius(), 12);
    // The luma variant keys in readTexture; premultiply is a uniform.
    const std::string keyed = pass.getFragmentFunction();
    EXPECT_NE(keyed.find("float v = dot(color.rgb, lumaWeight);"), std::string::npos);
    EXPECT_NE(keyed.find("smoothstep(threshold, threshold + 0.01, v)"), std::string::npos);
    EXPECT_NE(keyed.find("const vec3 lumaWeight = vec3(0.299, 0.587, 0.114);"), std::string::npos);
    EXPECT_TRUE(pass.premultiplied());
    pass.setPremultiplied(true);
    pass.setPremultiplied(false);
    EXPECT_FALSE(pass.premultiplied());
    // Writing out the shader text is not a build, so the mark a new pass starts with is still set.
    EXPECT_TRUE(pass.needsRebuild());
}

TEST_F(GaussianBlurRenderTest, OnePassMatchesTheCpuPasses) {
    struct Case {
        int width;
        int height;
        float size;
        int radius;
        bool luma;
        float threshold;
        bool premultiplied;
        bool flip;
    };
    for (const Case& c :
         {Case{64, 48, 3, 8, false, 0, true, false}, Case{128, 96, 7, 16, false, 0, true, false},
          Case{64, 48, 20, 36, false, 0, false, false}, Case{64, 48, 4, 10, true, 0.5f, true, false},
          Case{128, 96, 5, 12, true, 0.5f, false, true}, Case{64, 48, 2, 6, false, 0, true, true}}) {
        SCOPED_TRACE(std::to_string(c.width) + " size " + std::to_string(c.size) + (c.luma ? " luma" : "") +
                     (c.flip ? " flipped" : ""));
        std::vector<uint8_t> picture = testPicture(c.width, c.height);
        // Semi-transparent rows, so that premultiplying shows.
        for (size_t i = 3; i < picture.size() / 2; i += 4) {
            picture[i] = 140;
        }
        GaussianBlurRender pass(c.luma);
        pass.setBlurScale(1);
        // The step through 1 is needed for the size 2 case: set directly, it would be no change
        // and the radius would stay 4 instead of 6.
        pass.setBlurScale(c.size);
        pass.setPremultiplied(c.premultiplied);
        ASSERT_EQ(pass.sampleRadius(), c.radius);
        GLTexture source;
        source.id = textureOf(picture, c.width, c.height);
        source.flip = c.flip;
        const std::vector<uint8_t> output = drawPass(pass, source, c.width, c.height, c.threshold);
        // A flipped source keeps its stored orientation.
        const std::vector<uint8_t> expected =
            referencePass(picture, c.width, c.height, c.width, c.height, c.size, c.radius, c.luma,
                          c.threshold, c.premultiplied);
        EXPECT_LE(TestUtil::maxDifference(output, expected), 2);
        if (c.luma) {
            // Pixels darker than the threshold are keyed out before blurring.
            const std::vector<uint8_t> black = TestUtil::solidPixels(c.width, c.height, {100, 100, 100, 255});
            GLTexture dark;
            dark.id = textureOf(black, c.width, c.height);
            // Grey 100 has a luma of 100 / 255 = 0.39, below the threshold 0.5, so the key is
            // exactly 0 and removes alpha along with colour. Hence no tolerance.
            EXPECT_EQ(TestUtil::maxDifference(drawPass(pass, dark, c.width, c.height, c.threshold),
                                              TestUtil::solidPixels(c.width, c.height, {0, 0, 0, 0})),
                      0);
            deleteTexture(dark.id);
        }
        deleteTexture(source.id);
    }
}

TEST_F(GaussianBlurRenderTest, CopyAndShadersBuiltOnlyOnChange) {
    constexpr int kWidth = 64;
    constexpr int kHeight = 48;
    const std::vector<uint8_t> picture = testPicture(kWidth, kHeight);
    GLTexture source;
    source.id = textureOf(picture, kWidth, kHeight);
    source.flip = true;
    // Size 0.4 copies through the intermediate texture, and the copy comes
    // out upright.
    GaussianBlurRender copy(false);
    copy.setBlurScale(0.4f);
    // Unlike the blur, the copy applies the flip, and it must not change a single byte in doing
    // so.
    EXPECT_EQ(TestUtil::maxDifference(drawPass(copy, source, kWidth, kHeight, 0),
                                      TestUtil::flipRows(picture, kWidth, kHeight, 4)),
              0);
    EXPECT_NE(copy.intermediateTexture(), 0u);

    GaussianBlurRender pass(false);
    pass.setBlurScale(6);
    drawPass(pass, source, kWidth, kHeight, 0);
    const GLShader* shader = pass.shader();
    const unsigned int intermediate = pass.intermediateTexture();
    const unsigned int target = CreateTexture(kWidth, kHeight, true, nullptr);
    GLRenderDestination destination(kWidth, kHeight, static_cast<int>(target), false);
    {
        TestUtil::GLObjectCounter counter;
        for (int i = 0; i < 3; ++i) {
            // 6.3 rounds to the 6 already built. The target and destination were made before the
            // counter started, so only objects made by the pass itself could be counted.
            pass.setBlurScale(6.3f);
            pass.draw(&destination, Vec2i(kWidth, kHeight), source, target, 0);
        }
        EXPECT_EQ(counter.count(), 0);
    }
    EXPECT_EQ(pass.shader(), shader);
    EXPECT_EQ(pass.intermediateTexture(), intermediate);
    // A new size of draw makes a new intermediate texture.
    pass.draw(&destination, Vec2i(32, 24), source, target, 0);
    EXPECT_EQ(pass.intermediateSize(), Vec2i(32, 24));
    EXPECT_FALSE(Driver::GL()->glIsTexture(intermediate));
    // A destination that owns its texture is refused.
    GLRenderDestination owning(kWidth, kHeight);
    const unsigned int own = owning.texture();
    pass.draw(&owning, Vec2i(kWidth, kHeight), source, target, 0);
    EXPECT_EQ(owning.texture(), own);
    EXPECT_TRUE(Driver::GL()->glIsTexture(own));
    deleteTexture(source.id);
    deleteTexture(target);
}

TEST_F(GaussianBlurRenderTest, FfmpegGblurAsASecondOpinion) {
    constexpr int kWidth = 128;
    constexpr int kHeight = 96;
    const std::vector<uint8_t> picture = testPicture(kWidth, kHeight);
    GLTexture source;
    source.id = textureOf(picture, kWidth, kHeight);
    for (int sigma : {3, 8}) {
        SCOPED_TRACE(sigma);
        GaussianBlurRender pass(false);
        pass.setBlurScale(static_cast<float>(sigma));
        const std::vector<uint8_t> output = drawPass(pass, source, kWidth, kHeight, 0);
        const std::vector<uint8_t> peer = TestUtil::filterRGBA(
            picture, kWidth, kHeight, "gblur=sigma=" + std::to_string(sigma) + ":steps=6");
        // Taken from the pass, so the compared region shrinks with the kernel: size 3 has radius 8
        // and leaves 112 by 80 pixels free of edge handling.
        const int margin = static_cast<int>(pass.sampleRadius());
        EXPECT_GE(
            TestUtil::psnrRgbRegion(output, peer, kWidth, margin, margin, kWidth - margin, kHeight - margin),
            38.0);
    }
    deleteTexture(source.id);
}

TEST(GaussianBlurPyramidSizes, LevelCounts) {
    EXPECT_EQ(GaussianBlurPyramid::possibleLevels(1920, 1080), 10);
    EXPECT_EQ(GaussianBlurPyramid::possibleLevels(3, 3), 1);
    EXPECT_EQ(GaussianBlurPyramid::possibleLevels(2, 2), 0);
    EXPECT_EQ(GaussianBlurPyramid::possibleLevels(0, 5), 0);
}

TEST_F(GaussianBlurRenderTest, PyramidLevelsAndScales) {
    struct Case {
        int width;
        int height;
        int maxLevels;
        int layers;
        std::vector<Vec2i> sizes;
    };
    // The number of levels is the smallest of the maximum, the layers asked for and what the size
    // allows, with negative counts taken as 0: 100 by 40 stops at the maximum of 2 though 9 are
    // asked for. Halving rounds up, so 135 becomes 68.
    for (const Case& c :
         {Case{1920, 1080, 5, 5, {{1920, 1080}, {960, 540}, {480, 270}, {240, 135}, {120, 68}}},
          Case{3, 3, 5, 5, {{3, 3}}}, Case{64, 48, 5, 0, {}}, Case{64, 48, 5, -3, {}}, Case{2, 2, 5, 5, {}},
          Case{100, 40, 2, 9, {{100, 40}, {50, 20}}}}) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        GaussianBlurPyramid pyramid(c.width, c.height, c.maxLevels, c.layers);
        EXPECT_EQ(pyramid.width(), c.width);
        EXPECT_EQ(pyramid.height(), c.height);
        EXPECT_EQ(pyramid.numLayer(), static_cast<int>(c.sizes.size()));
        EXPECT_EQ(pyramid.levelSizes(), c.sizes);
        ASSERT_EQ(pyramid.blurTexs().size(), c.sizes.size());
        ASSERT_EQ(pyramid.blurPasses().size(), c.sizes.size());
        for (size_t i = 0; i < c.sizes.size(); ++i) {
            EXPECT_TRUE(Driver::GL()->glIsTexture(pyramid.blurTexs()[i]));
            // Keying by luma belongs to the first level alone; later levels read a picture that is
            // already keyed.
            EXPECT_EQ(pyramid.blurPasses()[i]->lumaThreshold(), i == 0);
        }
    }
    // No levels: nothing is drawn, the destination keeps its texture.
    GaussianBlurPyramid empty(64, 48, 5, 0);
    GLRenderDestination destination(8, 8);
    const unsigned int own = destination.texture();
    GLTexture source;
    source.id = own;
    {
        TestUtil::GLObjectCounter counter;
        empty.createPyramid(&destination, source, 2, 0.5f);
        EXPECT_EQ(counter.count(), 0);
    }
    EXPECT_EQ(destination.texture(), own);
    EXPECT_TRUE(destination.ownsTexture());
}

TEST_F(GaussianBlurRenderTest, PyramidBlursEachLevelFromTheOneBefore) {
    constexpr int kWidth = 64;
    constexpr int kHeight = 48;
    const std::vector<uint8_t> picture = testPicture(kWidth, kHeight);
    GLTexture source;
    source.id = textureOf(picture, kWidth, kHeight);
    GaussianBlurPyramid pyramid(kWidth, kHeight, 5, 3);
    ASSERT_EQ(pyramid.numLayer(), 3);
    GLRenderDestination destination(kWidth, kHeight);
    const unsigned int own = destination.texture();
    constexpr int kBase = 1;
    constexpr float kThreshold = 0.3f;
    pyramid.createPyramid(&destination, source, kBase, kThreshold);
    // The destination has its own texture back.
    EXPECT_EQ(destination.texture(), own);
    EXPECT_TRUE(destination.ownsTexture());
    const std::vector<GaussianBlurRender*>& passes = pyramid.blurPasses();
    for (size_t i = 0; i < passes.size(); ++i) {
        // The size grows by one per level from the base: with base 1 the three passes blur with 2,
        // 3 and 4.
        EXPECT_EQ(passes[i]->blurScale(), static_cast<float>(kBase + i + 1)) << i;
        // The flag describes the input of a pass. It is false at level 0, whose source still has
        // to be multiplied by alpha, and true later so that this does not happen twice.
        EXPECT_EQ(passes[i]->premultiplied(), i != 0) << i;
    }
    // Level 0 keys and premultiplies the source; level i reads level i - 1,
    // stepping in its own texels.
    std::vector<uint8_t> previous = picture;
    Vec2i previousSize(kWidth, kHeight);
    for (size_t i = 0; i < passes.size(); ++i) {
        SCOPED_TRACE(i);
        const Vec2i size = pyramid.levelSizes()[i];
        const std::vector<uint8_t> level = TestUtil::readTextureRGBA(pyramid.blurTexs()[i], size.x, size.y);
        const std::vector<uint8_t> expected = referencePass(
            previous, previousSize.x, previousSize.y, size.x, size.y, kBase + static_cast<int>(i) + 1,
            static_cast<int>(passes[i]->sampleRadius()), i == 0, kThreshold, i != 0);
        EXPECT_LE(TestUtil::maxDifference(level, expected), 2);
        // The next reference starts from the level as GL drew it, not from the expected one, so
        // rounding does not add up and a failure points to the level that caused it.
        previous = level;
        previousSize = size;
    }
    deleteTexture(source.id);
}
