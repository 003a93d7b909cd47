/*
 * Checks GammaEffect against a pow computed on the CPU, using an image whose colour and alpha vary
 * independently. Effects come from a JSON block or are constructed on the scene's layer and loaded
 * separately, then drawn for a given frame and read back as RGBA bytes. Beyond the plain curve,
 * the tests cover the entry chosen for a frame, flipped and missing input textures, a destination
 * of reduced size, and clones that own their GL objects.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "Composition/RenderEffectManager.h"
#include "Effects/Color/GammaEffect.h"
#include "Effects/Common/EffectsTestUtil.h"
#include "support/EffectScene.h"

using namespace Orvanta::Core;
using TestUtil::EffectScene;
using TestUtil::FloatImage;

namespace {

class GammaEffectTest : public TestUtil::GLTestFixture {};

// The ramps in alphaGradient step by 4, so 64 is the largest size at which they fit a byte: 63 * 4
// = 252 and 63 * 4 + 3 = 255. A larger value would make them wrap.
constexpr int kSize = 64;

// Colour ramps across, alpha ramps down.
std::vector<uint8_t> alphaGradient() {
    std::vector<uint8_t> pixels;
    for (int y = 0; y < kSize; ++y) {
        for (int x = 0; x < kSize; ++x) {
            pixels.push_back(static_cast<uint8_t>(x * 4));
            pixels.push_back(static_cast<uint8_t>(255 - x * 4));
            pixels.push_back(static_cast<uint8_t>((x * 7 + y * 3) % 256));
            pixels.push_back(static_cast<uint8_t>(y * 4 + 3));
        }
    }
    return pixels;
}

std::vector<uint8_t> cpuGamma(const std::vector<uint8_t>& pixels, double gamma) {
    std::vector<uint8_t> out = pixels;
    for (size_t i = 0; i < out.size(); ++i) {
        if (i % 4 != 3) {
            out[i] = static_cast<uint8_t>(std::lround(std::pow(pixels[i] / 255.0, gamma) * 255.0));
        }
    }
    return out;
}

}  // namespace

TEST_F(GammaEffectTest, MatchesPowOnTheCpu) {
    EffectScene scene(kSize, kSize);
    const std::vector<uint8_t> input = alphaGradient();
    scene.setInput(input, kSize, kSize);
    std::unique_ptr<RenderEffect> effect = scene.create("{\"name\": \"DN_Gamma\", \"data\": 2.2}");
    ASSERT_NE(dynamic_cast<GammaEffect*>(effect.get()), nullptr);
    EXPECT_EQ(effect->matchName(), "DN_Gamma");
    EXPECT_FALSE(effect->hasAnimation());
    const std::vector<uint8_t> output = scene.draw(effect.get());
    EXPECT_LE(TestUtil::maxDifference(output, cpuGamma(input, 2.2)), 1);
    // Without entries the picture passes unchanged.
    GammaEffect plain(scene.layer());
    EXPECT_LE(TestUtil::maxDifference(scene.draw(&plain), input), 1);
}

TEST_F(GammaEffectTest, EntriesOfFramesAndTheLastOneAfterTheEnd) {
    EffectScene scene(kSize, kSize);
    scene.writeData("ramp.json", "[1.0, 1.5, 2.0]");
    const std::vector<uint8_t> input = alphaGradient();
    scene.setInput(input, kSize, kSize);
    std::unique_ptr<RenderEffect> effect = scene.create("{\"name\": \"DN_Gamma\", \"data\": \"ramp.json\"}");
    ASSERT_NE(effect, nullptr);
    EXPECT_TRUE(effect->hasAnimation());
    struct Case {
        long frame;
        double gamma;
    };
    // Both 7 and -3 fall outside the three entries and use the last one. The repeated frame 1 at
    // the end checks that the effect returns to an earlier entry after that.
    for (const Case& c : {Case{0, 1.0}, Case{1, 1.5}, Case{2, 2.0}, Case{7, 2.0}, Case{-3, 2.0}, Case{1, 1.5}}) {
        const std::vector<uint8_t> output = scene.draw(effect.get(), c.frame);
        // gamma() reports the entry of the frame just drawn, so it is read after the draw.
        EXPECT_FLOAT_EQ(static_cast<GammaEffect*>(effect.get())->gamma(), static_cast<float>(c.gamma));
        EXPECT_LE(TestUtil::maxDifference(output, cpuGamma(input, c.gamma)), 1) << c.frame;
    }
}

TEST_F(GammaEffectTest, FlipTextureZeroAndRatio) {
    EffectScene scene(kSize, kSize);
    const std::vector<uint8_t> input = alphaGradient();
    GammaEffect effect(scene.layer());
    scene.load(&effect, "{\"data\": 2.2}");
    // A flipped texture is read with v mirrored.
    scene.setInput(input, kSize, kSize, true);
    const std::vector<uint8_t> flipped = scene.draw(&effect);
    EXPECT_LE(TestUtil::maxDifference(flipped, TestUtil::flipRows(cpuGamma(input, 2.2), kSize, kSize, 4)), 1);
    // Texture 0 draws nothing into the cleared destination.
    effect.draw(GLTexture(), scene.time(0));
    EXPECT_EQ(scene.readOutput(&effect), std::vector<uint8_t>(kSize * kSize * 4, 0));

    // At ratio 50 the destination is half the layer and samples it linearly.
    EffectScene half(kSize, kSize, 50);
    half.setInput(input, kSize, kSize);
    GammaEffect small(half.layer());
    half.load(&small, "{\"data\": 2.2}");
    const std::vector<uint8_t> output = half.draw(&small);
    ASSERT_EQ(EffectScene::destinationSize(&small), Vec2i(kSize / 2, kSize / 2));
    const FloatImage source = FloatImage::fromBytes(input, kSize, kSize);
    FloatImage expected(kSize / 2, kSize / 2);
    for (int y = 0; y < kSize / 2; ++y) {
        for (int x = 0; x < kSize / 2; ++x) {
            // The centre of a half-size pixel falls on the corner shared by four source texels: x
            // = 0 gives 0.5 / 32 * 64 = 1, midway between the texel centres 0.5 and 1.5. Each
            // expected value is therefore the mean of a 2x2 block.
            auto texel = source.bilinear((x + 0.5) / (kSize / 2), (y + 0.5) / (kSize / 2));
            for (int c = 0; c < 4; ++c) {
                // Gamma is applied after the filtering; averaging colours that already had gamma
                // applied would give a different picture. Alpha is filtered but gets no gamma.
                expected.at(x, y, c) = c == 3 ? texel[3] : std::pow(texel[c], 2.2);
            }
        }
    }
    EXPECT_LE(TestUtil::maxDifference(output, expected.toBytes()), 2);
}

TEST_F(GammaEffectTest, AClonedEffectDrawsTheSame) {
    EffectScene scene(kSize, kSize);
    scene.writeData("ramp.json", "[1.0, 1.5, 2.0]");
    scene.setInput(alphaGradient(), kSize, kSize);
    std::unique_ptr<RenderEffect> effect = scene.create("{\"name\": \"DN_Gamma\", \"data\": \"ramp.json\"}");
    ASSERT_NE(effect, nullptr);
    // Drawing frame 1 before cloning makes 1.5 the current gamma, which the clone must report
    // below before it has drawn anything.
    const std::vector<uint8_t> first = scene.draw(effect.get(), 1);
    std::unique_ptr<RenderEffect> copy(RenderEffectManager::cloneEffect(effect.get(), scene.layer()));
    auto* gamma = dynamic_cast<GammaEffect*>(copy.get());
    ASSERT_NE(gamma, nullptr);
    EXPECT_EQ(gamma->gammas(), static_cast<GammaEffect*>(effect.get())->gammas());
    EXPECT_FLOAT_EQ(gamma->gamma(), 1.5f);
    // A fresh clone has no vertex buffer or destination yet; the buffer appears once it has drawn.
    EXPECT_EQ(gamma->vertexBuffer(), 0u);
    EXPECT_EQ(gamma->getDestination(), nullptr);
    for (long frame : {1L, 0L, 9L}) {
        EXPECT_EQ(scene.draw(copy.get(), frame), scene.draw(effect.get(), frame)) << frame;
    }
    EXPECT_NE(gamma->vertexBuffer(), 0u);
    // The clone needs its own buffer and shader. With shared GL names, deleting them for one
    // effect would take them away from the other.
    EXPECT_NE(gamma->vertexBuffer(), static_cast<GammaEffect*>(effect.get())->vertexBuffer());
    EXPECT_NE(gamma->shader(), static_cast<GammaEffect*>(effect.get())->shader());
    // The clone last drew frame 9, so this also shows that no state from that frame leaks into
    // frame 1.
    EXPECT_EQ(first, scene.draw(copy.get(), 1));
}
