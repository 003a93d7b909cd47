/*
 * Checks a bilateral blur from its generated shader text, through the choice of kernel size, to
 * the pixels it draws. A size is cut to a whole kernel side and gives a reach of k = (size - 1) /
 * 2 pixels each way, which both the shader text and the CPU reference follow. Drawn pictures are
 * compared with that brute-force reference or with a subclass that draws another shader for the
 * same kernel. A scene supplies the layer and the input, so the input is set before anything is
 * drawn. The number of shader builds is checked too, because a build should follow only from a
 * changed size.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

#include "Composition/RenderEffectManager.h"
#include "Effects/Blur/BilateralBlurEffect.h"
#include "Effects/Common/EffectsTestUtil.h"
#include "Effects/Common/PreviousBilateralShaders.h"
#include "support/EffectScene.h"
#include "support/GLTestFixture.h"
#include "support/ImageUtil.h"

using namespace Orvanta::Core;
using TestUtil::EffectScene;

namespace {

class BilateralBlurEffectTest : public TestUtil::GLTestFixture {};

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// Brute force over the (2k + 1)^2 neighbours, edges clamped.
std::vector<uint8_t> cpuBilateral(const std::vector<uint8_t>& input, int width, int height, int kernelSize) {
    const TestUtil::FloatImage image = TestUtil::FloatImage::fromBytes(input, width, height);
    // Starts as a copy because the loop writes only channels 0 to 2, so alpha passes through.
    // Reading from `image` and writing here keeps finished pixels out of their neighbours' means.
    TestUtil::FloatImage out = image;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // Integer division makes an even size act like the odd one below it: 7 gives 3, while
            // 11 and 12 both give 5.
            const std::array<double, 3> mean = EffectsTest::bilateralPixel(image, x, y, (kernelSize - 1) / 2);
            for (int c = 0; c < 3; ++c) {
                out.at(x, y, c) = mean[static_cast<size_t>(c)];
            }
        }
    }
    return out.toBytes();
}

// The effect drawing the shader of its previous form.
class PreviousBilateralBlur : public BilateralBlurEffect {
public:
    PreviousBilateralBlur(RenderLayer* layer, int size) : BilateralBlurEffect(layer), mSize(size) {}
    void drawSelf(GLTexture input, const TimeUnit& time) override {
        // Built on the first draw and then kept. The size is fixed by the constructor, so there is
        // never a reason to build it again.
        if (!shader()) {
            setShader(EffectsTest::previousBilateralShader(mSize, kSigma));
        }
        // Calls the EffectFrame version by name and so bypasses BilateralBlurEffect's own drawing,
        // which leaves the shader set above in use.
        EffectFrame::drawSelf(input, time);
    }

private:
    int mSize;
};

}  // namespace

size_t count(const std::string& text, const std::string& part) {
    size_t n = 0;
    // The search resumes one character after each match, so overlapping matches count too: "aa" is
    // found twice in "aaa".
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++n;
    }
    return n;
}

TEST(BilateralBlurShaderTest, TheGeneratedTextIsALoopOverTheColumns) {
    // Size 5 gives k = 2. Half of log2(e) is 0.721348: over 0.1^2 that is 72.1348, over 10^2 it is
    // 0.00721348, and the row at -2 adds 4 times the latter, 0.0288539. The strings are matched
    // exactly, so a change in how numbers are printed fails here as well.
    const std::string five = BilateralBlurEffect::fragmentShader(5, 10);
    // A tap's weight: 2^(dot(d, d) * -0.5 log2(e) / 0.1^2 + (i^2 + j^2) * -0.5 log2(e) / 10^2).
    for (const char* part : {"#define SIGMA 10\n", "#define BSIGMA 0.1\n", "#define kSize 2\n",
                             "uniform highp sampler2D texture_d1n;", "for (int i = -kSize; i <= kSize; ++i)",
                             "highp float x = textureCoords.x + float(i) * texel.x;",
                             "float column = float(i * i) * -0.00721348;",
                             "texture2D(texture_d1n, vec2(x, textureCoords.y + -2.0 * texel.y))",
                             "float factor = exp2(dot(d, d) * -72.1348 + (column + -0.0288539));",
                             "float factor = exp2(dot(d, d) * -72.1348 + (column + -0.0));"}) {
        EXPECT_TRUE(contains(five, part)) << part;
    }
    // If the text on the left is missing, find gives npos, the largest value, and the comparison
    // fails too. The ones on the right were found by the loop above.
    EXPECT_LT(five.find("uniform highp vec2 viewSize;"), five.find("#define SIGMA"));
    EXPECT_LT(five.find("#define BSIGMA"), five.find("#define kSize"));
    struct Case {
        int size;
        int k;
    };
    for (const Case& c :
         {Case{1, 0}, Case{2, 0}, Case{3, 1}, Case{4, 1}, Case{6, 2}, Case{7, 3}, Case{63, 31}}) {
        const std::string text = BilateralBlurEffect::fragmentShader(c.size, 10);
        // The line break ends the number; without it "#define kSize 3" would also be found in a
        // text that says 31.
        EXPECT_TRUE(contains(text, "#define kSize " + std::to_string(c.k) + "\n")) << c.size;
        // One read a row of the column.
        EXPECT_EQ(count(text, "texture2D(texture_d1n, vec2(x, textureCoords.y + "),
                  static_cast<size_t>(2 * c.k + 1))
            << c.size;
    }
    // The text grows with the kernel's side, not its area.
    EXPECT_LE(BilateralBlurEffect::fragmentShader(63, 10).size(), five.size() + 29 * 2 * 320);
    // Size 0 still gives a shader text, only without the kernel and its loop, unlike blockShader,
    // which returns an empty one.
    const std::string none = BilateralBlurEffect::fragmentShader(0, 10);
    EXPECT_TRUE(contains(none, "#define SIGMA 10\n"));
    EXPECT_FALSE(contains(none, "kSize"));
    // The block pass: a 2 x 2 block's joint window of (2k + 2)^2 reads,
    // none below size 3.
    for (const Case& c : {Case{3, 1}, Case{7, 3}, Case{63, 31}}) {
        const std::string blocks = BilateralBlurEffect::blockShader(c.size, 10);
        // GLSL ES 3.00 needs the version directive on the first line, so it is looked for at
        // position 0 and not just anywhere.
        EXPECT_EQ(blocks.rfind("#version 300 es\n", 0), 0u) << c.size;
        EXPECT_TRUE(contains(
            blocks, "for (int i = -" + std::to_string(c.k) + "; i <= " + std::to_string(c.k + 1) + "; ++i)"))
            << c.size;
        // Columns are looped over and rows written out. For size 3 the four pixels of a block
        // together reach from -1 to 2, which is 2 * 1 + 2 = 4 rows.
        EXPECT_EQ(count(blocks, "vec3 cc = texture(texture_d1n, "), static_cast<size_t>(2 * c.k + 2))
            << c.size;
        // Each of the four pixels weighs only its own 2k + 1 rows out of the shared window, so
        // size 3 has 4 * 3 = 12 weights.
        EXPECT_EQ(count(blocks, "fastExp2(dot(cc, towards"), static_cast<size_t>(4 * (2 * c.k + 1)))
            << c.size;
    }
    EXPECT_TRUE(BilateralBlurEffect::blockShader(2, 10).empty());
    EXPECT_TRUE(BilateralBlurEffect::blockShader(0, 10).empty());
}

TEST(BilateralBlurShaderTest, SizesAreClampedOrRefusedWithAnError) {
    struct Case {
        float size;
        int kernel;
        size_t errors;
    };
    // The fraction is dropped towards zero, so 5.7 gives 5 and -0.5 gives 0 without an error. From
    // 64 up the size is held at 63 and reported once. From -1 down, and for NaN, the result is -1
    // with one error, so callers must be ready for a negative kernel.
    const Case cases[] = {
        {5.7f, 5, 0},   {0, 0, 0},   {-0.5f, 0, 0},
        {63.9f, 63, 0}, {64, 63, 1}, {1e9f, 63, 1},
        {-1, -1, 1},    {-7, -1, 1}, {std::numeric_limits<float>::quiet_NaN(), -1, 1},
    };
    for (const Case& c : cases) {
        // The inner check runs inside the call that collects the errors, so a single call to
        // kernelSize gives both the result and the error count.
        EXPECT_EQ(EffectsTest::errorsOf([&] {
                      EXPECT_EQ(BilateralBlurEffect::kernelSize(c.size), c.kernel);
                  }).size(),
                  c.errors)
            << c.size;
    }
}

TEST_F(BilateralBlurEffectTest, MatchesTheBruteForceReference) {
    constexpr int kW = 64, kH = 48;
    EffectScene scene(kW, kH);
    const std::vector<uint8_t> input = EffectsTest::testPicture(kW, kH);
    scene.setInput(input, kW, kH);
    // 12 is there for the even case: it has to match the reference with a reach of 5.
    for (int size : {3, 7, 12}) {
        std::unique_ptr<RenderEffect> effect =
            scene.create("{\"name\": \"DN_Bilateral_Blur\", \"data\": " + std::to_string(size) + "}");
        ASSERT_NE(dynamic_cast<BilateralBlurEffect*>(effect.get()), nullptr);
        EXPECT_EQ(effect->matchName(), "DN_Bilateral_Blur");
        EXPECT_FALSE(effect->hasAnimation());
        const std::vector<uint8_t> output = scene.draw(effect.get());
        EXPECT_LE(TestUtil::maxDifference(output, cpuBilateral(input, kW, kH, size)), 2) << size;
        // Without this a shader that merely copied its input could pass, if the blur itself
        // changed no pixel by more than the tolerance of 2.
        EXPECT_GT(TestUtil::maxDifference(output, input), 2) << size;
        std::unique_ptr<RenderEffect> copy(RenderEffectManager::cloneEffect(effect.get(), scene.layer()));
        ASSERT_NE(dynamic_cast<BilateralBlurEffect*>(copy.get()), nullptr);
        // The copy must draw exactly the same bytes, which it can do only if the size came across
        // with it.
        EXPECT_EQ(scene.draw(copy.get()), output) << size;
    }
    // A hard edge between two colours stays sharp.
    std::vector<uint8_t> halves(static_cast<size_t>(kW) * kH * 4);
    for (int y = 0; y < kH; ++y) {
        for (int x = 0; x < kW; ++x) {
            // The colours differ by 210, 180 and 190 out of 255, so dot(d, d) is about 1.73 and
            // the weight across the edge about 2^-125. Nothing visible crosses it, though size 15
            // reaches 7 pixels to each side.
            const TestUtil::Rgba c =
                x < kW / 2 ? TestUtil::Rgba{20, 40, 200, 255} : TestUtil::Rgba{230, 220, 10, 255};
            std::copy(c.begin(), c.end(), halves.begin() + (static_cast<size_t>(y) * kW + x) * 4);
        }
    }
    scene.setInput(halves, kW, kH);
    std::unique_ptr<RenderEffect> effect = scene.create("{\"name\": \"DN_Bilateral_Blur\", \"data\": 15}");
    EXPECT_LE(TestUtil::maxDifference(scene.draw(effect.get()), halves), 1);
}

TEST_F(BilateralBlurEffectTest, TheShaderIsBuiltOnlyWhenTheSizeChanges) {
    constexpr int kW = 64, kH = 48;
    EffectScene scene(kW, kH);
    const std::vector<uint8_t> input = EffectsTest::testPicture(kW, kH);
    scene.setInput(input, kW, kH);
    scene.writeData("sizes.json", "[3, 3, \"x\", 7]");
    std::unique_ptr<RenderEffect> effect =
        scene.create("{\"name\": \"DN_Bilateral_Blur\", \"data\": \"sizes.json\"}");
    auto* blur = static_cast<BilateralBlurEffect*>(effect.get());
    // The entry that is not a number is left out and the later ones move up, so frame 2 uses 7.
    ASSERT_EQ(blur->sizes(), (std::vector<float>{3, 3, 7}));
    EXPECT_TRUE(effect->hasAnimation());
    struct Step {
        long frame;
        int builds;
        int size;
    };
    // Frames 0 and 1 share size 3 and one build. Frame 2 changes to 7, and frame 5 lies past the
    // end and keeps the last size. Going back to frame 1 builds a third time: only the current
    // shader is kept, not one for each size.
    for (const Step& s : {Step{0, 1, 3}, Step{1, 1, 3}, Step{2, 2, 7}, Step{5, 2, 7}, Step{1, 3, 3}}) {
        const std::vector<uint8_t> output = scene.draw(effect.get(), s.frame);
        EXPECT_EQ(blur->shaderBuilds(), s.builds) << s.frame;
        EXPECT_LE(TestUtil::maxDifference(output, cpuBilateral(input, kW, kH, s.size)), 2) << s.frame;
    }
    // Set directly: every change rebuilds, even within one kernel.
    std::unique_ptr<RenderEffect> direct = scene.create("{\"name\": \"DN_Bilateral_Blur\"}");
    auto* set = static_cast<BilateralBlurEffect*>(direct.get());
    // With no data the picture comes out unchanged, yet this draw counts as the first build, so
    // the counts below start from 1.
    EXPECT_EQ(scene.draw(direct.get()), input);
    EXPECT_EQ(set->shaderBuilds(), 1);
    set->setBlurScale(5.2f);
    scene.draw(direct.get());
    set->setBlurScale(5.7f);
    const std::vector<uint8_t> output = scene.draw(direct.get());
    EXPECT_EQ(set->shaderBuilds(), 3);
    EXPECT_LE(TestUtil::maxDifference(output, cpuBilateral(input, kW, kH, 5)), 2);
    set->setBlurScale(5.7f);
    scene.draw(direct.get());
    EXPECT_EQ(set->shaderBuilds(), 3);
    // Unusable sizes pass the input through; NaN always counts as a change.
    for (float size : {-1.0f, std::numeric_limits<float>::quiet_NaN()}) {
        set->setBlurScale(size);
        EXPECT_EQ(scene.draw(direct.get()), input) << size;
        // The output is the input's own texture, not a copy of it, so a later step that wrote to
        // the output would change the input.
        EXPECT_EQ(direct->getOutputTexture().id, scene.input().id);
    }
    // The loop ended by drawing with NaN, so this sets the same value again. NaN is unequal to
    // itself, and a rebuild is still due.
    set->setBlurScale(std::numeric_limits<float>::quiet_NaN());
    EXPECT_TRUE(set->needsRebuild());
}

TEST_F(BilateralBlurEffectTest, TheLoopDrawsWhatTheWeightArrayDrew) {
    constexpr int kW = 72, kH = 40;
    EffectScene scene(kW, kH);
    const std::vector<uint8_t> input = EffectsTest::testPicture(kW, kH);
    struct Case {
        int size;
        bool flipped;
    };
    for (const Case& c : {Case{3, false}, Case{9, true}, Case{29, false}, Case{63, false}}) {
        if (c.flipped) {
            // Rows are reversed and the scene is told so with the last argument; the two cancel
            // out, and both effects should see the same upright picture.
            scene.setInput(TestUtil::flipRows(input, kW, kH, 4), kW, kH, true);
        } else {
            scene.setInput(input, kW, kH);
        }
        BilateralBlurEffect blur(scene.layer());
        blur.setBlurScale(static_cast<float>(c.size));
        PreviousBilateralBlur previous(scene.layer(), c.size);
        const std::vector<uint8_t> reference = scene.draw(&previous);
        ASSERT_NE(previous.shader(), nullptr);
        // `input` is in upright order, so it is compared with the result only where the scene was
        // given it as it stands.
        if (!c.flipped) {
            EXPECT_GT(TestUtil::maxDifference(reference, input), 2) << c.size;
        }
        // Both pictures come from the GPU with the same kernel, so the limit is 1, tighter than
        // the 2 allowed against the CPU reference.
        EXPECT_LE(TestUtil::maxDifference(scene.draw(&blur), reference), 1) << c.size;
    }
}

// The blocks of odd, one-pixel and wide sizes, upright and flipped, draw
// what the previous loop drew.
TEST_F(BilateralBlurEffectTest, OddAndWideSizesDrawWhatTheWeightArrayDrew) {
    struct Case {
        int width, height;
        bool flipped;
        int size;
    };
    // 37 x 23 can't be divided into whole 2 x 2 blocks in either direction. At 1 x 1 every
    // neighbour is clamped to the one pixel.
    for (const Case& c :
         {Case{37, 23, false, 9}, Case{37, 23, true, 12}, Case{1, 1, false, 5}, Case{2100, 5, true, 7}}) {
        EffectScene scene(c.width, c.height);
        // The test picture is made at even sizes, then cut.
        const int evenWidth = c.width + c.width % 2;
        const std::vector<uint8_t> even = EffectsTest::testPicture(evenWidth, c.height + c.height % 2);
        std::vector<uint8_t> input;
        for (int y = 0; y < c.height; ++y) {
            // The step from row to row is the even width, but only the wanted part is copied: at
            // width 37 a source row has 38 * 4 = 152 bytes, of which 148 are kept.
            const auto row = even.begin() + static_cast<std::ptrdiff_t>(y) * evenWidth * 4;
            input.insert(input.end(), row, row + c.width * 4);
        }
        if (c.flipped) {
            // Flipped after the cut, so the row length is c.width and the padding column and row
            // take no part.
            scene.setInput(TestUtil::flipRows(input, c.width, c.height, 4), c.width, c.height, true);
        } else {
            scene.setInput(input, c.width, c.height);
        }
        BilateralBlurEffect blur(scene.layer());
        blur.setBlurScale(static_cast<float>(c.size));
        PreviousBilateralBlur previous(scene.layer(), c.size);
        const std::vector<uint8_t> reference = scene.draw(&previous);
        ASSERT_NE(previous.shader(), nullptr);
        EXPECT_LE(TestUtil::maxDifference(scene.draw(&blur), reference), 1) << c.width << "x" << c.height;
    }
}
