/*
 * Draws pictures through GaussianBlurEffect and holds the resulting pixels against a CPU reference
 * blur, an ffmpeg filter or the input itself. On the usual path a scene supplies the layer and the
 * input texture, the effect gets its blur scale, the scene draws it, and the returned RGBA bytes
 * are compared. The order matters: a new size or tint set after a draw makes the next draw build a
 * new shader. The remaining checks look at state instead of pixels: rounding and radius, sizes per
 * frame, cloning, and which GL textures the effect owns and frees.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "Composition/LayerSizeExtendData.h"
#include "Composition/RenderEffectManager.h"
#include "Effects/Blur/GaussianBlurEffect.h"
#include "Effects/Common/EffectsTestUtil.h"
#include "GL/Driver.h"
#include "GL/GLBase.h"
#include "GL/GLFrameBufferManager.h"
#include "GL/GLShader.h"
#include "support/EffectScene.h"
#include "support/GLObjectCounter.h"

using namespace Orvanta::Core;
using EffectsTest::referenceBlur;
using EffectsTest::testPicture;
using TestUtil::EffectScene;
using TestUtil::FloatImage;

namespace {

class GaussianBlurEffectTest : public TestUtil::GLTestFixture {};

// Counts matches that do not overlap, because the search resumes after the whole match: "aa" is
// found twice in "aaaa". The part must not be empty, or the search would resume where it stands
// and never end.
int countOf(const std::string& text, const std::string& part) {
    int count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) {
        ++count;
    }
    return count;
}

// A soft-edged disc of one colour on transparent black.
std::vector<uint8_t> disc(int width, int height, const TestUtil::Rgba& colour) {
    std::vector<uint8_t> pixels;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const double d = std::hypot(x + 0.5 - width / 2.0, y + 0.5 - height / 2.0);
            // Alpha is 1 inside, falls over four pixels and reaches 0 at 0.3 of the height. For
            // height 64 that is 19.2, so a pixel at distance 17.2 gets (19.2 - 17.2) / 4 = 0.5,
            // and anything within 15.2 has full alpha.
            const double a = std::min(1.0, std::max(0.0, (height * 0.3 - d) / 4.0));
            if (a <= 0) {
                pixels.insert(pixels.end(), {0, 0, 0, 0});
            } else {
                // The colour goes in at full strength and the falloff sits in alpha alone, so the
                // pixels are straight, not premultiplied.
                pixels.insert(pixels.end(), {static_cast<uint8_t>(colour[0]), static_cast<uint8_t>(colour[1]),
                                             static_cast<uint8_t>(colour[2]),
                                             static_cast<uint8_t>(std::lround(a * colour[3]))});
            }
        }
    }
    return pixels;
}

// An opaque white square with hard edges on transparent black.
std::vector<uint8_t> squareOn(int width, int height) {
    std::vector<uint8_t> pixels(static_cast<size_t>(width) * height * 4, 0);
    // The square takes the middle half of both sides: rows and columns 16 to 47 for 64 by 64. The
    // rest keeps the zeros the buffer was filled with.
    for (int y = height / 4; y < height * 3 / 4; ++y) {
        for (int x = width / 4; x < width * 3 / 4; ++x) {
            uint8_t* p = &pixels[(static_cast<size_t>(y) * width + x) * 4];
            p[0] = p[1] = p[2] = p[3] = 255;
        }
    }
    return pixels;
}

// Gives null for an empty pointer as well as for an effect of another class, so callers assert on
// the result before using it. The unique_ptr keeps ownership.
GaussianBlurEffect* asBlur(const std::unique_ptr<RenderEffect>& effect) {
    return dynamic_cast<GaussianBlurEffect*>(effect.get());
}

}  // namespace

TEST_F(GaussianBlurEffectTest, MatchesACpuSeparableConvolution) {
    constexpr int kWidth = 96;
    constexpr int kHeight = 64;
    const std::vector<uint8_t> picture = testPicture(kWidth, kHeight);
    struct Case {
        float size;
        int radius;
    };
    // The radius is no fixed multiple of the size: 6 is three times 2, but 36 is 1.8 times 20.
    for (const Case& c : {Case{2, 6}, Case{5, 12}, Case{20, 36}}) {
        SCOPED_TRACE(c.size);
        EffectScene scene(kWidth, kHeight);
        scene.setInput(picture, kWidth, kHeight);
        GaussianBlurEffect effect(scene.layer());
        // A fresh effect keeps radius 4 for size 2 until its size changes.
        effect.setBlurScale(1);
        effect.setBlurScale(c.size);
        EXPECT_EQ(effect.sampleRadius(), c.radius);
        const std::vector<uint8_t> expected = referenceBlur(picture, kWidth, kHeight, c.size, c.radius);
        EXPECT_LE(TestUtil::maxDifference(scene.draw(&effect), expected), 2);
        // A flipped source comes out upright.
        scene.setInput(TestUtil::flipRows(picture, kWidth, kHeight, 4), kWidth, kHeight, true);
        // Both draws are held against the same expected picture, so this one passes only if the
        // flip flag undoes the reversal of the rows.
        EXPECT_LE(TestUtil::maxDifference(scene.draw(&effect), expected), 2);
    }
}

TEST_F(GaussianBlurEffectTest, SemiTransparentLayersKeepTheirColour) {
    constexpr int kSize = 64;
    EffectScene scene(kSize, kSize);
    GaussianBlurEffect effect(scene.layer());
    effect.setBlurScale(5);
    // 40 % grey at alpha 0.5 stays so (a division by the blurred alpha in
    // the first pass would give 80 %).
    const std::vector<uint8_t> glass = TestUtil::solidPixels(kSize, kSize, {102, 102, 102, 128});
    scene.setInput(glass, kSize, kSize);
    // Blurring an even surface must give the surface back, so the input doubles as the expected
    // output. That includes the border, where the kernel reaches past the picture.
    EXPECT_LE(TestUtil::maxDifference(scene.draw(&effect), glass), 1);
    // Soft and hard edges on transparent black: alpha-weighted colour
    // (what compositing sees) matches the exact blur, and colour where
    // alpha is high enough to quantise finely.
    const std::vector<uint8_t> square = squareOn(kSize, kSize);
    struct Case {
        std::vector<uint8_t> pixels;
        float size;
        int radius;
    };
    for (const Case& c :
         {Case{disc(kSize, kSize, {255, 160, 40, 255}), 5, 12}, Case{square, 2, 6}, Case{square, 7, 16}}) {
        SCOPED_TRACE(c.size);
        scene.setInput(c.pixels, kSize, kSize);
        // The effect is shared by the cases and already has size 5 when the first one starts.
        // Going by way of 1 makes c.size a real change whatever size was left behind.
        effect.setBlurScale(1);
        effect.setBlurScale(c.size);
        const std::vector<uint8_t> output = scene.draw(&effect);
        const std::vector<uint8_t> expected = referenceBlur(c.pixels, kSize, kSize, c.size, c.radius);
        int worstAlpha = 0;
        int worstWeighted = 0;
        int worstColour = 0;
        for (size_t i = 0; i < output.size(); i += 4) {
            worstAlpha = std::max(worstAlpha, std::abs(output[i + 3] - expected[i + 3]));
            for (int k = 0; k < 3; ++k) {
                // Weighting by alpha scales an error by how visible it is: 10 levels of colour at
                // alpha 25 weigh 10 * 25 / 255, about 1.
                const double weighted = output[i + k] * output[i + 3] / 255.0;
                const double exact = expected[i + k] * expected[i + 3] / 255.0;
                worstWeighted =
                    std::max(worstWeighted, static_cast<int>(std::lround(std::fabs(weighted - exact))));
                // Dividing a premultiplied value by its alpha magnifies rounding. Half a level at
                // alpha 64 grows to 0.5 * 255 / 64, about 2, which is the tolerance below; at
                // alpha 16 it would be about 8.
                if (expected[i + 3] >= 64) {
                    worstColour = std::max(worstColour, std::abs(output[i + k] - expected[i + k]));
                }
            }
        }
        EXPECT_LE(worstAlpha, 2);
        EXPECT_LE(worstWeighted, 2);
        EXPECT_LE(worstColour, 2);
    }
}

TEST_F(GaussianBlurEffectTest, FfmpegGblurAsASecondOpinion) {
    constexpr int kWidth = 128;
    constexpr int kHeight = 96;
    const std::vector<uint8_t> picture = testPicture(kWidth, kHeight);
    struct Case {
        float sigma;
        int margin;
    };
    // The margin keeps out pixels whose kernel reaches past the border, where the result depends
    // on how each filter treats edges. For sigma 10 it leaves 84 by 52 of the 128 by 96 pixels. At
    // sigma 2 the new effect keeps radius 4, so a margin of 6 is more than enough.
    for (const Case& c : {Case{2, 6}, Case{5, 12}, Case{10, 22}}) {
        SCOPED_TRACE(c.sigma);
        EffectScene scene(kWidth, kHeight);
        scene.setInput(picture, kWidth, kHeight);
        GaussianBlurEffect effect(scene.layer());
        effect.setBlurScale(c.sigma);
        const std::vector<uint8_t> output = scene.draw(&effect);
        const std::vector<uint8_t> peer = TestUtil::filterRGBA(
            picture, kWidth, kHeight, "gblur=sigma=" + GaussianKernel::number(c.sigma) + ":steps=6");
        ASSERT_EQ(peer.size(), output.size());
        const double psnr = TestUtil::psnrRgbRegion(output, peer, kWidth, c.margin, c.margin,
                                                    kWidth - c.margin, kHeight - c.margin);
        // For 8-bit values 38 dB means a root mean square error of about 255 / 79.4 = 3.2 levels.
        EXPECT_GE(psnr, 38.0);
        RecordProperty("psnr_sigma_" + std::to_string(static_cast<int>(c.sigma)), std::to_string(psnr));
    }
}

TEST_F(GaussianBlurEffectTest, SizesRadiiAndTheRatio) {
    constexpr int kSize = 48;
    const std::vector<uint8_t> picture = testPicture(kSize, kSize);
    EffectScene scene(kSize, kSize);
    scene.setInput(picture, kSize, kSize);
    // A new effect blurs with size 2 and radius 4.
    GaussianBlurEffect fresh(scene.layer());
    EXPECT_EQ(fresh.size(), 2.0f);
    EXPECT_EQ(fresh.sampleRadius(), 4);
    EXPECT_TRUE(fresh.color().isNil());
    EXPECT_LE(TestUtil::maxDifference(scene.draw(&fresh), referenceBlur(picture, kSize, kSize, 2, 4)), 2);
    // Size 2 is what the effect already holds, so the call changes nothing: the radius stays 4
    // instead of becoming the 6 that a change to size 2 gives, and the effect is not marked dirty.
    fresh.setBlurScale(2);
    EXPECT_EQ(fresh.sampleRadius(), 4);
    EXPECT_FALSE(fresh.dirty());

    struct Case {
        float pixels;
        float size;
        int64_t radius;
    };
    // Sizes round to the nearest whole number, so 1.4 and 0.6 both give 1 and 0.4 gives 0, whose
    // radius is 0. The radius grows more slowly than the size: 36 at 20, but 62 at 103.
    for (const Case& c :
         {Case{1.4f, 1, 4}, Case{0.6f, 1, 4}, Case{0.4f, 0, 0}, Case{20, 20, 36}, Case{103, 103, 62}}) {
        GaussianBlurEffect effect(scene.layer());
        effect.setBlurScale(c.pixels);
        EXPECT_EQ(effect.size(), c.size) << c.pixels;
        EXPECT_EQ(effect.sampleRadius(), c.radius) << c.pixels;
    }
    // Below radius 1 the picture is copied.
    GaussianBlurEffect copy(scene.layer());
    copy.setBlurScale(0.4f);
    EXPECT_LE(TestUtil::maxDifference(scene.draw(&copy), picture), 1);

    // Size 20: 18 pairs, 7 carried by 15 varyings, 11 read in the fragment stage.
    const GaussianKernel kernel = GaussianKernel::fromSize(20);
    const std::string vertex = GaussianBlurEffect::vertexFunction(kernel);
    const std::string fragment = GaussianBlurEffect::fragmentFunction(kernel, false);
    EXPECT_NE(vertex.find("varying highp vec2 blurCoordinates[15];"), std::string::npos);
    EXPECT_NE(fragment.find("varying highp vec2 blurCoordinates[15];"), std::string::npos);
    // Each pair is read once on either side of the centre. Seven pairs on varyings need 14 offsets
    // in the vertex stage, and the centre makes the array 15 long; the other 11 pairs need 22
    // offsets in the fragment stage. The two stages spell the step name differently, so each count
    // needs its own spelling.
    EXPECT_EQ(countOf(vertex, "singleStepOffset * "), 14);
    EXPECT_EQ(countOf(fragment, "singlStepOffset * "), 22);
    EXPECT_NE(fragment.find(GaussianKernel::glslFloat(kernel.weights[0])), std::string::npos);
    // Index 6 is the seventh pair, the last one whose offset the vertex stage writes.
    EXPECT_NE(vertex.find(GaussianKernel::glslFloat(kernel.pairOffsets[6])), std::string::npos);
    // Size 0.4 rounds to 0 and leaves no offsets to compute, so the plain quad shader is used
    // unchanged.
    EXPECT_EQ(GaussianBlurEffect::vertexFunction(GaussianKernel::fromSize(0.4f)), EffectQuad::kVertexShader);

    // At ratio 50 the sizes are halved before rounding.
    EffectScene half(kSize, kSize, 50);
    half.setInput(picture, kSize, kSize);
    GaussianBlurEffect scaled(half.layer());
    scaled.setBlurScale(10);
    EXPECT_EQ(scaled.size(), 5.0f);
    EXPECT_EQ(scaled.sampleRadius(), 12);
    half.draw(&scaled);
    EXPECT_FALSE(scaled.dirty());
    // The comparison is made after halving and rounding: 10 becomes 5 again, the size already
    // held, so the mark cleared by the draw stays clear.
    scaled.setBlurScale(10);
    EXPECT_FALSE(scaled.dirty());
    // 5 halves to 2.5, which rounds up to 3 and so counts as a new size.
    scaled.setBlurScale(5);
    EXPECT_EQ(scaled.size(), 3.0f);
    EXPECT_TRUE(scaled.dirty());
}

TEST_F(GaussianBlurEffectTest, PerFrameData) {
    constexpr int kSize = 32;
    EffectScene scene(kSize, kSize);
    scene.writeData("sizes.json", "[4, 8]");
    scene.setInput(testPicture(kSize, kSize), kSize, kSize);
    struct Case {
        const char* name;
        const char* data;
        std::vector<float> sizes;
        std::vector<float> perFrame;
    };
    // The data may name a file holding a list or be a single number. A list written inline is not
    // taken up: no sizes are stored and the effect keeps its initial size 2.
    for (const Case& c :
         {Case{"DN_Gaussian_Blur", "\"sizes.json\"", {4, 8}, {4, 8, 8, 8}},
          Case{"ADBE Gaussian Blur 2", "6", {6}, {6, 6}}, Case{"ADBE Fast Blur", "[4, 8]", {}, {2, 2}}}) {
        SCOPED_TRACE(c.data);
        std::unique_ptr<RenderEffect> effect =
            scene.create(std::string("{\"name\": \"") + c.name + "\", \"data\": " + c.data + "}");
        ASSERT_NE(asBlur(effect), nullptr);
        EXPECT_EQ(asBlur(effect)->sizes(), c.sizes);
        // One stored size is constant over time, so animation starts at two entries.
        EXPECT_EQ(effect->hasAnimation(), c.sizes.size() > 1);
        for (size_t frame = 0; frame < c.perFrame.size(); ++frame) {
            // The times asked for are 0, 3, 6 and 9. With the list 4, 8 the first gives 4, and the
            // last entry holds for all the later ones.
            effect->prepareForFrame(scene.time(static_cast<long>(frame) * 3));
            EXPECT_EQ(asBlur(effect)->size(), c.perFrame[frame]) << frame;
        }
    }
    // The drop shadow fills the list itself.
    GaussianBlurEffect shadow(scene.manager(), true);
    shadow.addAnimation(3);
    shadow.addAnimation(7);
    shadow.prepareForFrame(scene.time(1));
    EXPECT_EQ(shadow.size(), 7.0f);
    EXPECT_TRUE(shadow.hasAnimation());
}

TEST_F(GaussianBlurEffectTest, ATintBlursAlphaOnly) {
    constexpr int kSize = 48;
    EffectScene scene(kSize, kSize);
    const std::vector<uint8_t> shape = disc(kSize, kSize, {20, 200, 90, 255});
    scene.setInput(shape, kSize, kSize);
    GaussianBlurEffect effect(scene.layer());
    effect.setBlurScale(3);
    effect.setColor(Color(1, 0.5f, 0, 1));
    EXPECT_TRUE(effect.dirty());
    const std::vector<uint8_t> output = scene.draw(&effect);
    const std::vector<uint8_t> expected = referenceBlur(shape, kSize, kSize, 3, 8);
    int worst = 0;
    for (size_t i = 0; i < output.size(); i += 4) {
        worst = std::max(worst, std::abs(output[i + 3] - expected[i + 3]));
        if (output[i + 3] > 0) {
            EXPECT_EQ(output[i], 255);
            // A tint of 0.5 is 127.5 in 8 bits and may land on 127 or 128, hence the tolerance.
            // The disc's own green of 200 must not show through.
            EXPECT_NEAR(output[i + 1], 128, 1);
            EXPECT_EQ(output[i + 2], 0);
        }
    }
    EXPECT_LE(worst, 2);
    // Without blur the tint is applied to the copy.
    effect.setBlurScale(0.2f);
    const std::vector<uint8_t> copied = scene.draw(&effect);
    for (size_t i = 0; i < copied.size(); i += 4) {
        EXPECT_EQ(copied[i + 3], shape[i + 3]);
    }
}

TEST_F(GaussianBlurEffectTest, OneShaderPerSizeAndNoObjectsInSteadyFrames) {
    constexpr int kSize = 32;
    EffectScene scene(kSize, kSize);
    scene.setInput(testPicture(kSize, kSize), kSize, kSize);
    GaussianBlurEffect effect(scene.layer());
    effect.setBlurScale(8);
    // This first draw builds the shader and textures before the counter below starts, which leaves
    // the steady frames with nothing to create.
    scene.draw(&effect, 0);
    GLShader* shader = effect.shader();
    ASSERT_NE(shader, nullptr);
    const unsigned int program = shader->program();
    EXPECT_NE(program, 0u);
    {
        TestUtil::GLObjectCounter counter;
        for (long frame = 1; frame < 5; ++frame) {
            // 8.2 rounds to the 8 already held, so an animation that moves within one whole size
            // costs no rebuild.
            effect.setBlurScale(8.2f);
            effect.draw(scene.input(), scene.time(frame));
        }
        EXPECT_EQ(counter.count(), 0);
    }
    EXPECT_EQ(effect.shader(), shader);
    EXPECT_EQ(effect.shader()->program(), program);
    // A new shader may reuse the freed one's address: count the programs.
    {
        TestUtil::GLObjectCounter counter;
        effect.setBlurScale(9);
        effect.draw(scene.input(), scene.time(5));
        // A rebuild makes a vertex shader, a fragment shader and a program, which is 3 objects.
        // The counter runs on, so the rebuild for the tint brings it to 6.
        EXPECT_EQ(counter.count(), 3);
        effect.setColor(Color(1, 1, 1, 1));
        effect.draw(scene.input(), scene.time(6));
        EXPECT_EQ(counter.count(), 6);
    }
    // unprepare drops the shader and the owned intermediate texture.
    const unsigned int intermediate = effect.intermediateTexture();
    EXPECT_TRUE(effect.ownsIntermediate());
    effect.unprepare();
    EXPECT_EQ(effect.shader(), nullptr);
    EXPECT_EQ(effect.intermediateTexture(), 0u);
    EXPECT_EQ(effect.getDestination(), nullptr);
    // The name was saved before unprepare, which sets the effect's own record to 0, so GL can
    // still be asked whether the texture is gone.
    EXPECT_FALSE(Driver::GL()->glIsTexture(intermediate));
    scene.draw(&effect, 7);
    EXPECT_NE(effect.shader(), nullptr);
}

TEST_F(GaussianBlurEffectTest, TheFiveNamesCreateAndCloneOneClass) {
    EffectScene scene(16, 16);
    auto* target = new RenderLayer(scene.manager(), RenderLayer::kLayerTypeAudioVisual, false);
    scene.manager()->addLayer(target, false, GroupLayers);
    for (const char* name : {"DN_Gaussian_Blur", "ADBE Gaussian Blur 2", "ADBE Gaussian Blur",
                             "ADBE Fast Blur", "ADBE Box Blur2"}) {
        SCOPED_TRACE(name);
        std::unique_ptr<RenderEffect> effect(RenderEffectManager::createEffect(name, scene.layer()));
        ASSERT_NE(asBlur(effect), nullptr);
        EXPECT_EQ(effect->matchName(), "DN_Gaussian_Blur");
        asBlur(effect)->setBlurScale(7);
        asBlur(effect)->setColor(Color(0, 1, 0, 1));
        asBlur(effect)->addAnimation(7);
        // The clone takes over the settings (size, radius, tint and list of sizes) but no GL
        // state. Having no shader or destination, it starts dirty. Its parent is the layer passed
        // in, not the layer of the effect it was cloned from.
        std::unique_ptr<RenderEffect> copy(RenderEffectManager::cloneEffect(effect.get(), target));
        ASSERT_NE(asBlur(copy), nullptr);
        EXPECT_EQ(copy->parent(), target);
        EXPECT_EQ(asBlur(copy)->size(), 7.0f);
        EXPECT_EQ(asBlur(copy)->sampleRadius(), 16);
        EXPECT_EQ(asBlur(copy)->color(), Color(0, 1, 0, 1));
        EXPECT_EQ(asBlur(copy)->sizes(), std::vector<float>{7});
        EXPECT_TRUE(asBlur(copy)->dirty());
        EXPECT_EQ(copy->getDestination(), nullptr);
        EXPECT_EQ(asBlur(copy)->shader(), nullptr);
    }
}

TEST_F(GaussianBlurEffectTest, TheIntermediateTextureFollowsTheSize) {
    EffectScene scene(64, 48);
    GaussianBlurEffect effect(scene.layer());
    effect.setBlurScale(4);
    // One effect serves all three rounds. The second size is narrower but taller, so neither side
    // of the old texture fits, and the third repeats it to cover a draw without a change.
    for (Vec2i size : {Vec2i(64, 48), Vec2i(40, 56), Vec2i(40, 56)}) {
        SCOPED_TRACE(size.x);
        scene.layer()->layerSizeExtendData().finalSize = size;
        const std::vector<uint8_t> picture = testPicture(size.x, size.y);
        scene.setInput(picture, size.x, size.y);
        const std::vector<uint8_t> output = scene.draw(&effect);
        EXPECT_EQ(EffectScene::destinationSize(&effect), size);
        EXPECT_LE(TestUtil::maxDifference(output, referenceBlur(picture, size.x, size.y, 4, 10)), 2);
    }
}

TEST_F(GaussianBlurEffectTest, AHandedInTextureForABlurInPlace) {
    // The distance field's use: the current destination reads back into
    // the texture that is blurred, through the caller's second texture.
    constexpr int kSize = 32;
    EffectScene scene(kSize, kSize);
    const std::vector<uint8_t> picture = testPicture(kSize, kSize);
    std::vector<uint8_t> copy = picture;
    const unsigned int read = CreateTexture(kSize, kSize, true, copy.data());
    const unsigned int write = CreateTexture(kSize, kSize, true, nullptr);
    // Made from the manager without a layer, the effect is given its width and height by hand.
    GaussianBlurEffect effect(scene.manager(), false);
    effect.setWidth(kSize);
    effect.setHeight(kSize);
    effect.setBlurScale(3);
    // The false leaves ownership of the texture with the caller, which is why unprepare must not
    // delete it.
    effect.setTempTex(write, false);
    GLFrameBufferManager* buffers = scene.manager()->frameBufferManager();
    GLRenderDestination* destination = buffers->pushDestination(kSize, kSize);
    // The source is also the final target. Sampling a texture while rendering into it is undefined
    // in GL, so the first pass has to go from read to write and the second back from write to
    // read.
    destination->setTexture(read, false, true);
    GLTexture source;
    source.id = read;
    effect.draw(source, scene.time(0));
    buffers->popDestination(true);
    EXPECT_LE(TestUtil::maxDifference(TestUtil::readTextureRGBA(read, kSize, kSize),
                                      referenceBlur(picture, kSize, kSize, 3, 8)),
              2);
    EXPECT_FALSE(effect.ownsIntermediate());
    effect.unprepare();
    OpenGLSuite* gl = Driver::GL();
    EXPECT_TRUE(gl->glIsTexture(write));
    EXPECT_TRUE(gl->glIsTexture(read));
    // Handing in another texture leaves the first one alone too.
    effect.setTempTex(write, false);
    effect.setTempTex(0, false);
    EXPECT_TRUE(gl->glIsTexture(write));
    // Neither texture ever belonged to the effect, so the test deletes both itself.
    GLuint names[2] = {read, write};
    gl->glDeleteTextures(2, names);
}
