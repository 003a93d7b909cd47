/*
 * Checks an effect that sets a layer's alpha from a matte file, using its luma or its alpha,
 * straight or inverted. The layer goes in with its bottom row first while the matte files are
 * written top row first, so expected alphas are flipped before they are compared. Setting a file
 * or mode changes what the next draw does: drawing is what opens the source, registers it with the
 * render manager under the effect's key and builds the shader. The later tests follow that life
 * cycle through replacement, copying, release and a missing file.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <iostream>
#include <memory>

#include "Composition/LayerSizeExtendData.h"
#include "Composition/RenderEffectManager.h"
#include "Effects/Common/EffectsTestUtil.h"
#include "Effects/Key/TrackMatteEffect.h"
#include "GL/Driver.h"
#include "Media/AVSource.h"
#include "support/EffectScene.h"
#include "support/GLTestFixture.h"
#include "support/ImageUtil.h"
#include "support/TestUtil.h"

using namespace Orvanta::Core;
using TestUtil::EffectScene;

namespace {

constexpr int kSize = 64;

class TrackMatteEffectTest : public TestUtil::GLTestFixture {
protected:
    // The base set-up runs first. mPicture stays top row first for writing matte files, and mInput
    // is the same picture flipped for the layer, so the matte and the layer line up when both are
    // upright.
    void SetUp() override {
        TestUtil::GLTestFixture::SetUp();
        // The layer in GL order (bottom row first), as decoded media is.
        mPicture = EffectsTest::testPicture(kSize, kSize);
        mInput = TestUtil::flipRows(mPicture, kSize, kSize, 4);
    }

    std::vector<uint8_t> mPicture;
    std::vector<uint8_t> mInput;
};

using TestUtil::errorsIn;

// Every alpha of output against expected (rows in the same order), colour
// against the input.
void expectAlpha(const std::vector<uint8_t>& output, const std::vector<uint8_t>& input,
                 const std::vector<uint8_t>& alpha, int tolerance, const std::string& what) {
    // The two size checks come before the indexing. alpha holds one byte per pixel against four in
    // the others. A failed ASSERT leaves this helper alone, so the calling test goes on.
    ASSERT_EQ(output.size(), input.size()) << what;
    ASSERT_EQ(alpha.size() * 4, input.size()) << what;
    int worstAlpha = 0, worstColour = 0;
    for (size_t i = 0; i < alpha.size(); ++i) {
        worstAlpha = std::max(worstAlpha, std::abs(output[i * 4 + 3] - alpha[i]));
        for (size_t c = 0; c < 3; ++c) {
            worstColour = std::max(worstColour, std::abs(output[i * 4 + c] - input[i * 4 + c]));
        }
    }
    EXPECT_LE(worstAlpha, tolerance) << what;
    // Colour has no tolerance: the effect may change alpha, but the layer's colour has to come
    // through bit for bit.
    EXPECT_EQ(worstColour, 0) << what;
}

// Takes one byte per RGBA pixel, starting at offset c; with invert, a value of 76 becomes 179.
std::vector<uint8_t> channel(const std::vector<uint8_t>& rgba, size_t c, bool invert) {
    std::vector<uint8_t> out;
    for (size_t i = c; i < rgba.size(); i += 4) {
        out.push_back(static_cast<uint8_t>(invert ? 255 - rgba[i] : rgba[i]));
    }
    return out;
}

}  // namespace

TEST_F(TrackMatteEffectTest, LumaModesMatchFfmpegGrey) {
    EffectScene scene(kSize, kSize);
    const std::string matte = scene.folder() + "/matte.png";
    TestUtil::writePng(matte, kSize, kSize, mPicture);
    const std::vector<uint8_t> grey =
        TestUtil::flipRows(TestUtil::filterRGBA(mPicture, kSize, kSize, "format=gray"), kSize, kSize, 4);
    scene.setInput(mInput, kSize, kSize);
    TrackMatteEffect effect(scene.layer());
    EXPECT_EQ(effect.matchName(), "DN_TrackMatte");
    EXPECT_FALSE(effect.hasAnimation());
    effect.setMatteFile(matte);
    struct Case {
        int mode;
        bool invert;
        bool unchanged;
    };
    // Mode 0 takes the grey as alpha and mode 1 its inverse. Modes 5 and -1 are outside the known
    // ones and leave the layer as it is. Returning to mode 0 at the end shows that an unknown mode
    // has no lasting effect.
    for (const Case& c : {Case{0, false, false}, Case{1, true, false}, Case{5, false, true},
                          Case{-1, false, true}, Case{0, false, false}}) {
        effect.setMatteType(c.mode);
        const std::vector<uint8_t> output = scene.draw(&effect);
        // Checked for the unknown modes too: the matte is opened even when it does not change the
        // picture.
        ASSERT_NE(effect.matteSource(), nullptr);
        EXPECT_TRUE(effect.matteSource()->isValid());
        if (c.unchanged) {
            EXPECT_EQ(output, mInput) << c.mode;
        } else {
            expectAlpha(output, mInput, channel(grey, 0, c.invert), 2, "mode " + std::to_string(c.mode));
        }
    }
    // Red and green of the ffmpeg grey.
    EXPECT_EQ(TestUtil::filterRGBA({255, 0, 0, 255, 0, 255, 0, 255}, 2, 1, "format=gray"),
              (std::vector<uint8_t>{76, 76, 76, 255, 150, 150, 150, 255}));
    EXPECT_EQ(RenderEffectManager::cloneEffect(&effect, scene.layer()), nullptr);
    EXPECT_EQ(RenderEffectManager::createEffect("DN_TrackMatte", scene.layer()), nullptr);
}

TEST_F(TrackMatteEffectTest, AlphaModesUseTheMatteAlpha) {
    EffectScene scene(kSize, kSize);
    // Half-transparent white with a vertical alpha ramp (top row first).
    std::vector<uint8_t> ramp(static_cast<size_t>(kSize) * kSize * 4, 255);
    for (int y = 0; y < kSize; ++y) {
        for (int x = 0; x < kSize; ++x) {
            // The upper half is 128 throughout; below it the ramp runs from 4 * 32 - 1 = 127 to 4
            // * 63 - 1 = 251. The halves differ, so a matte drawn upside down would fail.
            ramp[(static_cast<size_t>(y) * kSize + x) * 4 + 3] =
                static_cast<uint8_t>(y < kSize / 2 ? 128 : 4 * y - 1);
        }
    }
    const std::string matte = scene.folder() + "/half.png";
    TestUtil::writePng(matte, kSize, kSize, ramp);
    const std::vector<uint8_t> alpha = channel(TestUtil::flipRows(ramp, kSize, kSize, 4), 3, false);
    scene.setInput(mInput, kSize, kSize);
    TrackMatteEffect effect(scene.layer());
    effect.setMatteFile(matte);
    // Mode 2 takes the matte's alpha as it is and mode 3 takes 255 minus it.
    for (int mode : {2, 3}) {
        effect.setMatteType(mode);
        expectAlpha(scene.draw(&effect), mInput,
                    channel(TestUtil::flipRows(ramp, kSize, kSize, 4), 3, mode == 3), 1,
                    "mode " + std::to_string(mode));
    }
    // Luma times alpha: white counts by its alpha.
    effect.setMatteType(0);
    expectAlpha(scene.draw(&effect), mInput, alpha, 2, "mode 0");
    // The layer's flip is applied on its own.
    scene.setInput(mPicture, kSize, kSize, true);
    effect.setMatteType(2);
    expectAlpha(scene.draw(&effect), mInput, alpha, 1, "flipped layer");
}

TEST_F(TrackMatteEffectTest, AVideoMatteFollowsTime) {
    EffectScene scene(kSize, kSize);
    const std::string video = scene.folder() + "/wb.mp4";
    // Joins two clips of 0.04 s at 25 frames per second, which makes one white frame followed by
    // one black one.
    TestUtil::ffmpeg({"-f", "lavfi", "-i", "color=c=white:s=64x64:r=25:d=0.04", "-f", "lavfi", "-i",
                      "color=c=black:s=64x64:r=25:d=0.04", "-filter_complex", "[0][1]concat=n=2:v=1:a=0",
                      "-c:v", "libx264", "-pix_fmt", "yuv420p", video});
    scene.setInput(mInput, kSize, kSize);
    TrackMatteEffect effect(scene.layer());
    effect.setMatteFile(video);
    const std::vector<uint8_t> opaque(static_cast<size_t>(kSize) * kSize, 255);
    const std::vector<uint8_t> clear(static_cast<size_t>(kSize) * kSize, 0);
    // No mode has been set, so this also shows that the default works on luma: white gives opaque,
    // black gives clear.
    expectAlpha(scene.draw(&effect, 0), mInput, opaque, 2, "frame 0");
    expectAlpha(scene.draw(&effect, 1), mInput, clear, 2, "frame 1");
    std::map<std::string, std::vector<double>> times;
    // Reports which moment of the matte a frame needs, filed under the effect's matte key. Frame 1
    // at 25 frames per second is 1 / 25 = 0.04 s, and it appears once.
    effect.generateSourceTime(scene.time(1), times);
    ASSERT_EQ(times.count(effect.matteKey()), 1u);
    ASSERT_EQ(times[effect.matteKey()].size(), 1u);
    EXPECT_NEAR(times[effect.matteKey()][0], 0.04, 1e-6);
}

TEST_F(TrackMatteEffectTest, SourcesShadersAndSizes) {
    EffectScene scene(kSize, kSize);
    const std::string first = scene.folder() + "/first.png";
    const std::string second = scene.folder() + "/second.png";
    TestUtil::writePng(first, kSize, kSize, mPicture);
    TestUtil::writePng(second, kSize, kSize, TestUtil::solidPixels(kSize, kSize, {0, 0, 0, 255}));
    scene.setInput(mInput, kSize, kSize);
    RenderManager* manager = scene.manager();
    // Declared outside the inner block because the last check needs the key after the effect has
    // been destroyed.
    std::string firstKey;
    {
        TrackMatteEffect effect(scene.layer());
        effect.setMatteFile(first);
        // The source and its key are read after this draw, since setting the file does not open
        // it.
        scene.draw(&effect);
        AVSource* source = effect.matteSource();
        firstKey = effect.matteKey();
        ASSERT_NE(source, nullptr);
        EXPECT_EQ(manager->source(firstKey), source);
        EXPECT_EQ(source->mainFile(), first);
        // The same file again keeps the source.
        effect.setMatteFile(first);
        scene.draw(&effect);
        EXPECT_EQ(effect.matteSource(), source);
        EXPECT_EQ(effect.matteKey(), firstKey);
        // A mode change builds the shader once.
        EXPECT_EQ(effect.shaderBuilds(), 1);
        effect.setMatteType(3);
        effect.setMatteType(3);
        for (long frame : {1L, 2L, 3L}) {
            scene.draw(&effect, frame);
        }
        EXPECT_EQ(effect.shaderBuilds(), 2);
        // Another file replaces the source at the next frame.
        effect.setMatteFile(second);
        // Until the next draw the effect keeps the old source, even though the new file is already
        // set.
        EXPECT_EQ(effect.matteSource(), source);
        effect.setMatteType(0);
        const std::vector<uint8_t> black = scene.draw(&effect);
        // The old source must be gone from the manager, or replaced mattes would pile up there.
        EXPECT_EQ(manager->source(firstKey), nullptr);
        ASSERT_NE(effect.matteSource(), nullptr);
        EXPECT_EQ(effect.matteSource()->mainFile(), second);
        expectAlpha(black, mInput, std::vector<uint8_t>(static_cast<size_t>(kSize) * kSize, 0), 0, "black");
        // From here the variable holds the second file's key, the one checked after the effect is
        // gone.
        firstKey = effect.matteKey();
        // Blending is left as found.
        OpenGLSuite* gl = Driver::GL();
        // Blending is switched on and then off around a draw, because an effect that simply
        // disabled it at the end would pass the second half alone.
        gl->glEnable(GL_BLEND);
        EXPECT_EQ(scene.draw(&effect), black);
        EXPECT_TRUE(gl->glIsEnabled(GL_BLEND));
        gl->glDisable(GL_BLEND);
        scene.draw(&effect);
        EXPECT_FALSE(gl->glIsEnabled(GL_BLEND));
        // The destination follows the layer's size.
        LayerSizeExtendData& size = scene.layer()->layerSizeExtendData();
        // The size is changed on the layer directly, without telling the effect, so the effect has
        // to notice it while drawing.
        size.finalSize.set(32, 16);
        scene.draw(&effect);
        EXPECT_EQ(EffectScene::destinationSize(&effect), Vec2i(32, 16));
        size.finalSize.set(kSize, kSize);
        scene.draw(&effect);
        EXPECT_EQ(EffectScene::destinationSize(&effect), Vec2i(kSize, kSize));
        // A copy makes its own source.
        TrackMatteEffect copy(effect);
        // The copy takes over the file and mode but no source until its first draw. Its key then
        // differs from the original's although the file is the same, so each has its own entry in
        // the manager.
        EXPECT_EQ(copy.matteSource(), nullptr);
        EXPECT_EQ(copy.matteFile(), second);
        EXPECT_EQ(copy.matteType(), 0);
        EXPECT_EQ(scene.draw(&copy), black);
        EXPECT_NE(copy.matteKey(), effect.matteKey());
        // After unprepare the next frame builds again.
        effect.unprepare();
        EXPECT_EQ(effect.shader(), nullptr);
        EXPECT_EQ(scene.draw(&effect), black);
    }
    // The source leaves the manager with the effect.
    EXPECT_EQ(manager->source(firstKey), nullptr);
}

TEST_F(TrackMatteEffectTest, AnUnusableMattePassesTheLayerThroughWithOneError) {
    EffectScene scene(kSize, kSize);
    scene.setInput(mInput, kSize, kSize);
    const std::string missing = scene.folder() + "/missing.mp4";
    for (int mode : {0, 1, 2, 3}) {
        // A new effect for each mode, so that one error is counted per effect over its three
        // frames.
        TrackMatteEffect effect(scene.layer());
        effect.setMatteFile(missing);
        effect.setMatteType(mode);
        std::vector<std::string> errors = errorsIn([&] {
            for (long frame : {0L, 1L, 2L}) {
                EXPECT_EQ(scene.draw(&effect, frame), mInput) << mode;
                // The output texture is the layer's own input: passing through hands the texture
                // on instead of drawing a copy.
                EXPECT_EQ(effect.getOutputTexture().id, scene.input().id);
            }
        });
        size_t mine = 0;
        for (const std::string& e : errors) {
            // The missing file may cause messages from elsewhere as well, so the count takes those
            // that name this effect, and each must mention the path.
            if (e.find("DN_TrackMatte") != std::string::npos) {
                ++mine;
                EXPECT_NE(e.find(missing), std::string::npos) << e;
            }
        }
        EXPECT_EQ(mine, 1u) << mode;
    }
}
