/*
 * Tests FastBlur, which shrinks the source into a mipmap, blurs the small copy and stretches it
 * back to full size. Strength and radius come from setters or from template parameters, and
 * FastBlur::plan turns them into a shrink factor and a blur scale, where factor 0 means the source
 * passes through. The tests check that arithmetic by itself first, then the sizes of the textures,
 * then the pixels against a CPU version of the three stages. The last test follows the GL objects
 * through copying, steady drawing and release, after which the effect must be able to draw again.
 */
#include <gtest/gtest.h>

#include <memory>

#include "Effects/Common/BlurPassReference.h"
#include "Composition/RenderEffectManager.h"
#include "Composition/RenderLayer.h"
#include "Effects/Blur/FastBlur.h"
#include "Effects/Common/EffectsTestUtil.h"
#include "GL/Driver.h"
#include "GL/GLFrameBufferManager.h"
#include "support/EffectScene.h"
#include "support/GLObjectCounter.h"

using namespace Orvanta::Core;
using EffectsTest::testPicture;
using EffectsTest::Texel;
using TestUtil::EffectScene;
using TestUtil::FloatImage;

namespace {

class FastBlurTest : public TestUtil::GLTestFixture {};

// A block of indexed parameters: strength (one-based) and radius.
std::string block(const std::string& params) {
    return "{\"name\": \"DN_Fast_Blur\", \"data\": [" + params + "]}";
}

// The value is pasted in as raw JSON, so callers must pass text that is valid there.
std::string param(int index, const std::string& value) {
    return "{\"param_index\": " + std::to_string(index) +
           ", \"type\": 5, \"frames\": 1, \"value\": " + value + "}";
}

// Gives null when the effect is missing or of another class, so tests check it before use.
// Ownership stays with the caller's pointer.
FastBlur* asFast(const std::unique_ptr<RenderEffect>& effect) {
    return dynamic_cast<FastBlur*>(effect.get());
}

// Shrink by the factor with the resize lookup (the source's flip applied),
// the Gaussian on the small copy (alpha-weighted, one division at the end,
// both stored in 8 bits), and the stretch back with the same lookup.
std::vector<uint8_t> referenceFastBlur(const std::vector<uint8_t>& rgba, int width, int height, bool flip,
                                       int factor, double sigma, int radius) {
    const FloatImage source = FloatImage::fromBytes(rgba, width, height);
    // Integer division rounds down, and the minimum of 1 covers factors larger than the side: 128
    // / 3 gives 42, 64 / 100001 gives 1 instead of 0.
    const int smallWidth = std::max(1, width / factor);
    const int smallHeight = std::max(1, height / factor);
    const FloatImage mipmap =
        EffectsTest::stored(EffectsTest::smoothResize(source, smallWidth, smallHeight, flip));
    // The first pass multiplies colour by alpha, so its stored result is already premultiplied.
    // The second pass therefore reads it plain, or alpha would count twice.
    auto weighted = [](const Texel& c) { return Texel{c[0] * c[3], c[1] * c[3], c[2] * c[3], c[3]}; };
    auto plain = [](const Texel& c) { return c; };
    const FloatImage middle = EffectsTest::stored(
        EffectsTest::mergedPass(mipmap, smallWidth, smallHeight, sigma, radius, true, weighted));
    const FloatImage blurred = EffectsTest::stored(
        EffectsTest::mergedPass(middle, smallWidth, smallHeight, sigma, radius, false, plain)
            .unpremultiplied());
    // No flip here: the shrink has already turned the picture upright, and a second flip would
    // undo that.
    return EffectsTest::smoothResize(blurred, width, height, false).toBytes();
}

}  // namespace

// With a scaled radius above 0 the factor is strength + 1, negative strengths counting as 0, and
// the scale is the scaled radius. When radius 1 scales down to 0, the scale becomes 1 and the
// factor is the strength itself, at most 2: strength 3 gives 2, strength 0 gives 0. Radii of 0 or
// less give factor 0 and scale 0.
TEST(FastBlurPlan, FactorAndScale) {
    struct Case {
        int strength;
        int radius;
        int scaled;
        int64_t factor;
        int scale;
    };
    for (const Case& c : {Case{1, 8, 8, 2, 8}, Case{0, 8, 8, 1, 8}, Case{3, 20, 20, 4, 20},
                          Case{3, 1, 0, 2, 1}, Case{2, 1, 0, 2, 1}, Case{1, 1, 0, 1, 1}, Case{0, 1, 0, 0, 0},
                          Case{1, 0, 0, 0, 0}, Case{1, -4, -2, 0, 0}, Case{-1, 8, 8, 1, 8},
                          Case{-5, 1, 0, 0, 0}, Case{2147483646, 4, 4, 2147483647LL, 4}}) {
        const FastBlur::Plan plan = FastBlur::plan(c.strength, c.radius, c.scaled);
        EXPECT_EQ(plan.factor, c.factor) << c.strength << " " << c.radius;
        EXPECT_EQ(plan.scale, c.scale) << c.strength << " " << c.radius;
    }
}

TEST(FastBlurPlan, SettersAndParameters) {
    EffectScene scene(64, 48);
    FastBlur effect(scene.layer());
    EXPECT_EQ(effect.blurStrength(), 1);
    EXPECT_EQ(effect.blurRadius(), 8);
    EXPECT_EQ(effect.matchName(), "DN_Fast_Blur");
    // The setter doesn't accept 0 as a strength. Strength 0 is reached through the template, whose
    // values are one higher.
    effect.setBlurStrength(0);
    EXPECT_EQ(effect.blurStrength(), 1);
    effect.setBlurStrength(3);
    // Radii lose their fraction towards zero, so 7.9 becomes 7 and -2.5 becomes -2, not -3.
    effect.setBlurRadius(7.9f);
    EXPECT_EQ(effect.blurRadius(), 7);
    effect.setBlurRadius(-2.5f);
    EXPECT_EQ(effect.blurRadius(), -2);
    effect.setBlurRadius(5);
    // Without parameters the set values hold.
    effect.prepareForFrame(scene.time(0));
    EXPECT_EQ(effect.blurStrength(), 3);
    EXPECT_EQ(effect.blurRadius(), 5);
    EXPECT_NE(effect.blurPass(), nullptr);
    EXPECT_NE(effect.resizePass(), nullptr);

    // One parameter block with the strength and radius expected on each listed frame, and the
    // number of warnings for the whole run.
    struct Case {
        std::string params;
        std::vector<int> strengths;
        std::vector<int> radii;
        size_t warnings;
    };
    const std::string twoFrames = "{\"param_index\": 2, \"type\": 5, \"frames\": 2, \"value\": [6.9, 12]}";
    // Template strength 3 means 2, and 1 means 0. Without parameter 1 the default strength 1
    // stays, while a value of 0 or a parameter without a value ends at 0; each of these three
    // gives one warning.
    for (const Case& c :
         {Case{param(1, "3") + ", " + twoFrames, {2, 2}, {6, 12}, 0},
          Case{param(1, "1") + ", " + param(2, "4"), {0, 0}, {4, 4}, 0},
          Case{param(2, "4"), {1, 1}, {4, 4}, 1},
          Case{param(1, "0") + ", " + param(2, "4"), {0, 0}, {4, 4}, 1},
          Case{"{\"param_index\": 1, \"type\": 5, \"frames\": 1}, " + param(2, "4"), {0, 0}, {4, 4}, 1}}) {
        SCOPED_TRACE(c.params);
        const std::vector<std::string> warnings = EffectsTest::warningsOf([&] {
            std::unique_ptr<RenderEffect> loaded = scene.create(block(c.params));
            FastBlur* fast = asFast(loaded);
            if (!fast) {
                std::exit(3);
            }
            // Runs past the listed frames on purpose: the warning count must not grow with each
            // prepared frame.
            for (int frame = 0; frame < 4; ++frame) {
                fast->prepareForFrame(scene.time(frame));
            }
        });
        EXPECT_EQ(warnings.size(), c.warnings);
        // Loaded a second time because the first effect lives and dies inside the lambda that
        // collects the warnings.
        std::unique_ptr<RenderEffect> loaded = scene.create(block(c.params));
        ASSERT_NE(asFast(loaded), nullptr);
        for (size_t frame = 0; frame < c.strengths.size(); ++frame) {
            loaded->prepareForFrame(scene.time(static_cast<long>(frame)));
            EXPECT_EQ(asFast(loaded)->blurStrength(), c.strengths[frame]) << frame;
            EXPECT_EQ(asFast(loaded)->blurRadius(), c.radii[frame]) << frame;
        }
    }
}

TEST_F(FastBlurTest, SizesOfTheMipmapAndTheBlur) {
    {
        EffectScene scene(1000, 500);
        scene.setInput(TestUtil::solidPixels(1000, 500, {10, 200, 30, 255}), 1000, 500);
        FastBlur effect(scene.layer());
        const std::vector<uint8_t> output = scene.draw(&effect);
        // The default strength 1 means factor 2, so each side is halved.
        EXPECT_EQ(effect.mipmapSize(), Vec2i(500, 250));
        ASSERT_NE(effect.blurPass(), nullptr);
        EXPECT_EQ(effect.blurPass()->blurScale(), 8.0f);
        // The sample radius is twice the scale plus 2: scale 8 gives 18, and scale 1 further down
        // gives 4.
        EXPECT_EQ(effect.blurPass()->sampleRadius(), 18);
        EXPECT_EQ(EffectScene::destinationSize(&effect), Vec2i(1000, 500));
        EXPECT_TRUE(TestUtil::near(TestUtil::pixelAt(output, 1000, 500, 500, 250), {10, 200, 30, 255}, 1));
    }
    // Ratio 40 scales radius 1 to 0: strength 3 shrinks by 2 with scale 1.
    EffectScene scene(160, 120, 40);
    scene.setInput(testPicture(64, 48), 64, 48);
    FastBlur effect(scene.layer());
    effect.setBlurRadius(1);
    effect.setBlurStrength(3);
    scene.draw(&effect);
    EXPECT_EQ(effect.mipmapSize(), Vec2i(32, 24));
    EXPECT_EQ(effect.blurPass()->blurScale(), 1.0f);
    EXPECT_EQ(effect.blurPass()->sampleRadius(), 4);
    GLRenderDestination* destination = effect.getDestination();
    ASSERT_NE(destination, nullptr);
    // Kept so that the end of the pass-through check can tell whether the texture was replaced.
    const unsigned int own = destination->texture();
    EXPECT_TRUE(destination->ownsTexture());
    EXPECT_EQ(effect.getOutputTexture().id, own);

    // Strength 0 (a template value of 1) passes the source through, flip
    // flag and all; the destination keeps its texture and ownership.
    std::unique_ptr<RenderEffect> zero = scene.create(block(param(1, "1") + ", " + param(2, "1")));
    ASSERT_NE(asFast(zero), nullptr);
    const GLTexture flipped = scene.setInput(testPicture(64, 48), 64, 48, true);
    // Two roads to factor 0: a radius of 0 set on an effect that has already drawn, and strength 0
    // with a radius that scales down to 0.
    for (RenderEffect* pass : {static_cast<RenderEffect*>(&effect), zero.get()}) {
        if (pass == &effect) {
            effect.setBlurRadius(0);
        }
        scene.draw(pass);
        const GLTexture out = pass->getOutputTexture();
        EXPECT_EQ(out.id, flipped.id);
        EXPECT_TRUE(out.flip);
    }
    // Passing through must not free or swap the destination, which still holds the texture from
    // the earlier blurred draw.
    EXPECT_EQ(effect.getDestination(), destination);
    EXPECT_EQ(destination->texture(), own);
    EXPECT_TRUE(destination->ownsTexture());

    // A template strength of 1 at full ratio blurs at full size.
    EffectScene full(64, 48);
    full.setInput(testPicture(64, 48), 64, 48);
    std::unique_ptr<RenderEffect> whole = full.create(block(param(1, "1") + ", " + param(2, "3")));
    full.draw(whole.get());
    EXPECT_EQ(asFast(whole)->mipmapSize(), Vec2i(64, 48));
    // A factor beyond the sides still leaves a 1 x 1 mipmap.
    FastBlur huge(full.layer());
    // The factor is 100001, so both sides would divide down to 0.
    huge.setBlurStrength(100000);
    const std::vector<uint8_t> flat = full.draw(&huge);
    EXPECT_EQ(huge.mipmapSize(), Vec2i(1, 1));
    EXPECT_EQ(flat.size(), static_cast<size_t>(64 * 48 * 4));
}

TEST_F(FastBlurTest, MatchesTheCpuShrinkBlurAndStretch) {
    constexpr int kWidth = 128;
    constexpr int kHeight = 96;
    const std::vector<uint8_t> picture = testPicture(kWidth, kHeight);
    // The factor is strength + 1, and the radius also serves as the sigma of the reference blur.
    struct Case {
        unsigned int strength;
        float radius;
        int factor;
        int radiusOfScale;
    };
    // A fresh pass keeps radius 4 for scale 2 (its default scale).
    for (const Case& c : {Case{1, 3, 2, 8}, Case{2, 2, 3, 4}, Case{1, 6, 2, 14}}) {
        SCOPED_TRACE(c.factor);
        EffectScene scene(kWidth, kHeight);
        FastBlur effect(scene.layer());
        effect.setBlurStrength(c.strength);
        effect.setBlurRadius(c.radius);
        // Made once from the upright picture and used for both draws, so the flipped source has to
        // give the same result.
        const std::vector<uint8_t> expected =
            referenceFastBlur(picture, kWidth, kHeight, false, c.factor, c.radius, c.radiusOfScale);
        scene.setInput(picture, kWidth, kHeight);
        EXPECT_LE(TestUtil::maxDifference(scene.draw(&effect), expected), 3);
        EXPECT_EQ(effect.blurPass()->sampleRadius(), c.radiusOfScale);
        // A flipped source comes out upright.
        scene.setInput(TestUtil::flipRows(picture, kWidth, kHeight, 4), kWidth, kHeight, true);
        EXPECT_LE(TestUtil::maxDifference(scene.draw(&effect), expected), 3);
    }
    // Factor 1 from the template.
    EffectScene scene(kWidth, kHeight);
    scene.setInput(picture, kWidth, kHeight);
    std::unique_ptr<RenderEffect> whole = scene.create(block(param(1, "1") + ", " + param(2, "4")));
    // Template strength 1 means no shrinking, so this compares the blur at full size; radius 4
    // samples 2 * 4 + 2 = 10 texels out.
    EXPECT_LE(TestUtil::maxDifference(scene.draw(whole.get()),
                                      referenceFastBlur(picture, kWidth, kHeight, false, 1, 4, 10)),
              3);
    // Glass stays glass, transparent stays transparent black.
    FastBlur glassy(scene.layer());
    // On an even picture any normalised blur changes nothing, so a difference would come from the
    // alpha handling. The second colour covers the division where alpha is 0.
    for (const TestUtil::Rgba& colour : {TestUtil::Rgba{102, 51, 204, 128}, TestUtil::Rgba{0, 0, 0, 0}}) {
        const std::vector<uint8_t> glass = TestUtil::solidPixels(kWidth, kHeight, colour);
        scene.setInput(glass, kWidth, kHeight);
        EXPECT_LE(TestUtil::maxDifference(scene.draw(&glassy), glass), 2);
    }
}

TEST_F(FastBlurTest, CopiesRegistryAndRelease) {
    constexpr int kWidth = 64;
    constexpr int kHeight = 48;
    EffectScene scene(kWidth, kHeight);
    scene.setInput(testPicture(kWidth, kHeight), kWidth, kHeight);
    auto* target = new RenderLayer(scene.manager(), RenderLayer::kLayerTypeAudioVisual, false);
    scene.manager()->addLayer(target, false, GroupLayers);

    // A copy drawn after the setters draws the same bytes.
    FastBlur source(scene.layer());
    source.setBlurStrength(2);
    source.setBlurRadius(5);
    const std::vector<uint8_t> drawn = scene.draw(&source);
    // The copy takes the settings but none of the GL objects. It builds its own on the first draw,
    // so neither effect can release what the other one uses.
    FastBlur copy(source);
    EXPECT_EQ(copy.blurStrength(), 2);
    EXPECT_EQ(copy.blurRadius(), 5);
    EXPECT_EQ(copy.blurPass(), nullptr);
    EXPECT_EQ(copy.mipmapTexture(), 0u);
    EXPECT_EQ(scene.draw(&copy), drawn);

    // The registry makes and clones the class, by name and from JSON.
    std::unique_ptr<RenderEffect> made(RenderEffectManager::createEffect("DN_Fast_Blur", scene.layer()));
    ASSERT_NE(asFast(made), nullptr);
    std::unique_ptr<RenderEffect> loaded = scene.create(block(param(1, "4") + ", " + param(2, "6")));
    ASSERT_NE(asFast(loaded), nullptr);
    loaded->prepareForFrame(scene.time(0));
    for (RenderEffect* original : {made.get(), loaded.get()}) {
        std::unique_ptr<RenderEffect> clone(RenderEffectManager::cloneEffect(original, target));
        ASSERT_NE(asFast(clone), nullptr);
        EXPECT_EQ(clone->parent(), target);
        EXPECT_EQ(clone->matchName(), "DN_Fast_Blur");
        // A clone of a clone, taken before the first was ever prepared, so the loaded parameters
        // themselves must be carried along and not just the current values.
        std::unique_ptr<RenderEffect> again(RenderEffectManager::cloneEffect(clone.get(), scene.layer()));
        ASSERT_NE(asFast(again), nullptr);
        again->prepareForFrame(scene.time(0));
        EXPECT_EQ(asFast(again)->blurStrength(),
                  asFast(original == made.get() ? made : loaded)->blurStrength());
        // The effect made by name keeps the default radius 8, the loaded one reads 6 from its
        // block.
        EXPECT_EQ(asFast(again)->blurRadius(), original == made.get() ? 8 : 6);
    }

    // Steady frames make no GL objects; unprepare releases everything.
    scene.draw(&source, 1);
    const GLShader* shader = source.blurPass()->shader();
    {
        TestUtil::GLObjectCounter counter;
        for (long frame = 2; frame < 5; ++frame) {
            // Drawn directly rather than through the scene helper, which also reads the pixels
            // back, so the counter sees the effect's own work.
            source.draw(scene.input(), scene.time(frame));
        }
        EXPECT_EQ(counter.count(), 0);
    }
    EXPECT_EQ(source.blurPass()->shader(), shader);
    // The ids have to be read before unprepare(), since afterwards the getters give 0 or null and
    // the deletion could no longer be checked.
    const unsigned int mipmap = source.mipmapTexture();
    const unsigned int intermediate = source.blurPass()->intermediateTexture();
    const unsigned int buffer = source.vertexBuffer();
    source.unprepare();
    EXPECT_EQ(source.mipmapTexture(), 0u);
    EXPECT_EQ(source.blurPass(), nullptr);
    EXPECT_EQ(source.resizePass(), nullptr);
    EXPECT_EQ(source.vertexBuffer(), 0u);
    EXPECT_EQ(source.getDestination(), nullptr);
    OpenGLSuite* gl = Driver::GL();
    EXPECT_FALSE(gl->glIsTexture(mipmap));
    EXPECT_FALSE(gl->glIsTexture(intermediate));
    EXPECT_FALSE(gl->glIsBuffer(buffer));
    // Releasing is not final: strength and radius survive, and the next draw rebuilds everything
    // and gives the same bytes as the first.
    EXPECT_EQ(scene.draw(&source, 5), drawn);
}
