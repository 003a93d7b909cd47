/*
 * Checks the vignette effect against a CPU version of the same blend, allowing 2 levels of
 * difference per byte. Each test feeds a colour chart through an EffectScene, builds the effect
 * from JSON records and hands the matching Look to cpuVignette. Records give the centre in pixels
 * from the top-left and the distances in hundredths, whereas a Look holds texture coordinates, so
 * the expected values are converted by hand. Beyond the blend, the tests cover one record per
 * frame, clones, skipped records and a layer whose content is smaller than its picture.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "Effects/Common/ColorTestUtil.h"
#include "Composition/LayerSizeExtendData.h"
#include "Composition/RenderEffectManager.h"
#include "Effects/Common/EffectsTestUtil.h"
#include "Effects/Stylize/VignetteEffect.h"
#include "support/EffectScene.h"
#include "support/GLTestFixture.h"
#include "support/ImageUtil.h"

using namespace Orvanta::Core;
using TestUtil::EffectScene;

namespace {

class VignetteEffectTest : public TestUtil::GLTestFixture {};

struct Look {
    double cx, cy;  // centre as the shader gets it (texture coordinates)
    // Distances in texture coordinates, not pixels, so on a picture that is not square the
    // vignette is an ellipse.
    double start, end;
    ColorTest::Rgb color;
};

// Needs e0 < e1, since equal edges would divide by zero; cpuVignette calls it in that case alone.
// Example: edges 0.2 and 0.8 with x = 0.35 give t = 0.25 and a result of 0.156.
double smoothstep(double e0, double e1, double x) {
    const double t = std::min(1.0, std::max(0.0, (x - e0) / (e1 - e0)));
    return t * t * (3 - 2 * t);
}

// The vignette on the CPU, rows in texture order; a flipped input is read
// upside down.
std::vector<uint8_t> cpuVignette(const std::vector<uint8_t>& input, int width, int height, const Look& look,
                                 bool flipped) {
    const TestUtil::FloatImage image = TestUtil::FloatImage::fromBytes(input, width, height);
    TestUtil::FloatImage out(width, height);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const double u = (x + 0.5) / width;
            // Here v equals (row + 0.5) / height for the row read below, so the distance belongs
            // to the input pixel being blended even when the input is flipped.
            const double v = flipped ? 1 - (y + 0.5) / height : (y + 0.5) / height;
            const int row = flipped ? height - 1 - y : y;
            const double d = std::hypot(u - look.cx, v - look.cy);
            // With start at or past end there is no ramp but a hard edge at start: for 0.5 and
            // 0.1, a distance of 0.49 keeps the input and 0.5 takes the full colour.
            const double p =
                look.start < look.end ? smoothstep(look.start, look.end, d) : (d < look.start ? 0 : 1);
            for (int c = 0; c < 4; ++c) {
                // Alpha is blended towards 1, so the vignette turns transparent pixels opaque as
                // it covers them.
                const double target = c < 3 ? look.color[static_cast<size_t>(c)] : 1.0;
                out.at(x, y, c) = image.at(x, row, c) * (1 - p) + target * p;
            }
        }
    }
    return out.toBytes();
}

std::string block(const std::string& data) {
    return "{\"name\": \"DN_Vignette\", \"data\": " + data + "}";
}

}  // namespace

TEST_F(VignetteEffectTest, RecordsDrawLikeTheCpu) {
    constexpr int kW = 200, kH = 100;
    EffectScene scene(kW, kH);
    const std::vector<uint8_t> input = ColorTest::chart(kW, kH);
    scene.setInput(input, kW, kH);
    struct Case {
        const char* data;
        double centerX, centerY;  // from the top-left
        Look look;
    };
    // On 200 x 100, the point (50, 20) is (0.25, 0.2) from the top-left, and the Look's cy is 1 -
    // 0.2 = 0.8. A ninth and tenth value replace the pixel centre, while a ninth alone is ignored.
    // The sixth value has no effect on the expected picture, as the third case shows with 0.5. The
    // last two cases have start equal to end and start above end.
    const Case cases[] = {
        {"[100, 50, 0, 0, 0, 1, 20, 80]", 0.5, 0.5, {0.5, 0.5, 0.2, 0.8, {0, 0, 0}}},
        {"[100, 50, 0, 0, 0, 1, 20, 80, 0.25, 0.25]", 0.25, 0.25, {0.25, 0.75, 0.2, 0.8, {0, 0, 0}}},
        {"[50, 20, 0.2, 0.6, 1, 0.5, 10, 40.5, 7]", 0.25, 0.2, {0.25, 0.8, 0.1, 0.405, {0.2, 0.6, 1}}},
        {"[150, 75, 1, 1, 1, 1, 30, 30]", 0.75, 0.75, {0.75, 0.25, 0.3, 0.3, {1, 1, 1}}},
        {"[150, 75, 1, 0.5, 0, 1, 50, 10]", 0.75, 0.75, {0.75, 0.25, 0.5, 0.1, {1, 0.5, 0}}},
    };
    for (const Case& c : cases) {
        std::unique_ptr<RenderEffect> effect = scene.create(block(c.data));
        auto* vignette = dynamic_cast<VignetteEffect*>(effect.get());
        ASSERT_NE(vignette, nullptr);
        EXPECT_EQ(effect->matchName(), "DN_Vignette");
        EXPECT_FALSE(effect->hasAnimation());
        ASSERT_EQ(vignette->frames().size(), 1u);
        const std::vector<uint8_t> output = scene.draw(effect.get());
        EXPECT_NEAR(vignette->center().x, c.centerX, 1e-6) << c.data;
        EXPECT_NEAR(vignette->center().y, c.centerY, 1e-6) << c.data;
        EXPECT_LE(TestUtil::maxDifference(output, cpuVignette(input, kW, kH, c.look, false)), 2) << c.data;
    }
    // A flipped input keeps the centre on the same picture point.
    scene.setInput(input, kW, kH, true);
    // The point (50, 25) is 0.25 from the top. The Look keeps cy = 0.25 instead of 0.75 because
    // rows of a flipped input count from the top.
    std::unique_ptr<RenderEffect> effect = scene.create(block("[50, 25, 0, 0, 0, 1, 10, 50]"));
    EXPECT_LE(TestUtil::maxDifference(scene.draw(effect.get()),
                                      cpuVignette(input, kW, kH, {0.25, 0.25, 0.1, 0.5, {0, 0, 0}}, true)),
              2);
}

TEST_F(VignetteEffectTest, FramesWarningsAndClones) {
    constexpr int kW = 64, kH = 48;
    EffectScene scene(kW, kH);
    const std::vector<uint8_t> input = ColorTest::chart(kW, kH);
    scene.setInput(input, kW, kH);
    std::string file = "[";
    for (int i = 0; i < 10; ++i) {
        file +=
            "[32, 24, " + std::to_string(i / 10.0) + ", 0, 0, 1, 10, " + std::to_string(20 + i * 5) + "], ";
    }
    // Two unusable entries, a short record and a string, end the list. They are dropped and
    // together cause a single warning.
    file += "[1, 2, 3], \"x\"]";
    scene.writeData("vignette.json", file);
    std::vector<std::string> warnings = EffectsTest::warningsOf([&] {
        std::unique_ptr<RenderEffect> effect = scene.create(block("\"vignette.json\""));
        EXPECT_EQ(static_cast<VignetteEffect*>(effect.get())->frames().size(), 10u);
    });
    EXPECT_EQ(warnings.size(), 1u);
    std::unique_ptr<RenderEffect> effect = scene.create(block("\"vignette.json\""));
    auto* vignette = static_cast<VignetteEffect*>(effect.get());
    EXPECT_TRUE(effect->hasAnimation());
    // Frame 15 lies past the ten records and must hold the last one, number 9.
    for (long frame : {0L, 3L, 9L, 15L}) {
        const int record = static_cast<int>(std::min(frame, 9L));
        const std::vector<uint8_t> output = scene.draw(effect.get(), frame);
        EXPECT_NEAR(vignette->color().r(), record / 10.0, 1e-6) << frame;
        // end() keeps the unit of the record, so record 3 gives 35, while the Look below needs
        // 0.35.
        EXPECT_NEAR(vignette->end(), 20 + record * 5, 1e-4) << frame;
        EXPECT_LE(TestUtil::maxDifference(
                      output,
                      cpuVignette(input, kW, kH,
                                  {0.5, 0.5, 0.1, (20 + record * 5) / 100.0, {record / 10.0, 0, 0}}, false)),
                  2)
            << frame;
    }
    std::unique_ptr<RenderEffect> copy(RenderEffectManager::cloneEffect(effect.get(), scene.layer()));
    ASSERT_NE(dynamic_cast<VignetteEffect*>(copy.get()), nullptr);
    // Frames are drawn out of order and past the end, so a clone that depended on the frame drawn
    // before would differ.
    for (long frame : {4L, 0L, 12L}) {
        EXPECT_EQ(scene.draw(copy.get(), frame), scene.draw(effect.get(), frame)) << frame;
    }
    // Short inline records are skipped with one warning; without records
    // the input passes through at its size.
    warnings = EffectsTest::warningsOf([&] {
        // Seven values are one short of the eight that a full record in these tests has.
        std::unique_ptr<RenderEffect> shortOne = scene.create(block("[1, 2, 3, 4, 5, 6, 7]"));
        EXPECT_TRUE(static_cast<VignetteEffect*>(shortOne.get())->frames().empty());
    });
    EXPECT_EQ(warnings.size(), 1u);
    for (const char* text :
         {"{\"name\": \"DN_Vignette\"}", "{\"name\": \"DN_Vignette\", \"data\": [1, 2]}"}) {
        std::unique_ptr<RenderEffect> plain = scene.create(text);
        EXPECT_EQ(scene.draw(plain.get()), input) << text;
        // The output is the input texture itself, not a copy with equal pixels.
        EXPECT_EQ(plain->getOutputTexture().id, scene.input().id);
    }
}

TEST_F(VignetteEffectTest, TheCentreFollowsItsContentPoint) {
    constexpr int kW = 128, kH = 64;
    EffectScene scene(kW, kH);
    const std::vector<uint8_t> input = ColorTest::chart(kW, kH);
    scene.setInput(input, kW, kH);
    // Content of 64 x 32 grown by earlier effects to 128 x 64, centred.
    LayerSizeExtendData& size = scene.layer()->layerSizeExtendData();
    size.contentSize.set(64, 32);
    size.totalOffset.set(32, 16);
    struct Case {
        const char* data;
        double cx, cy;  // in the grown picture, from the top-left
    };
    // Content points are moved by the offset and divided by the grown size: (16, 8) gives (16 +
    // 32) / 128 = 0.375 and (8 + 16) / 64 = 0.375. Relative centres scale with the content first:
    // 0.75 * 64 + 32 = 80, and 80 / 128 = 0.625.
    for (const Case& c :
         {Case{"[32, 16, 0, 0, 1, 1, 5, 30]", 0.5, 0.5}, Case{"[16, 8, 0, 0, 1, 1, 5, 30]", 0.375, 0.375},
          Case{"[0, 0, 0, 0, 1, 1, 5, 30, 0.75, 1]", 0.625, 0.75}}) {
        std::unique_ptr<RenderEffect> effect = scene.create(block(c.data));
        const std::vector<uint8_t> output = scene.draw(effect.get());
        const Vec2 centre = static_cast<VignetteEffect*>(effect.get())->textureCenter(false);
        EXPECT_NEAR(centre.x, c.cx, 1e-6) << c.data;
        // textureCenter(false) counts y from the bottom, the reverse of the record.
        EXPECT_NEAR(centre.y, 1 - c.cy, 1e-6) << c.data;
        EXPECT_LE(TestUtil::maxDifference(
                      output, cpuVignette(input, kW, kH, {c.cx, 1 - c.cy, 0.05, 0.3, {0, 0, 1}}, false)),
                  2)
            << c.data;
    }
    // A content size of 0 puts the centre in the middle.
    size.contentSize.set(0, 0);
    size.totalOffset.set(0, 0);
    // The record asks for (10, 10), but with no content size to divide by, the point is not used.
    std::unique_ptr<RenderEffect> effect = scene.create(block("[10, 10, 0, 0, 0, 1, 20, 60]"));
    scene.draw(effect.get());
    EXPECT_NEAR(static_cast<VignetteEffect*>(effect.get())->center().x, 0.5, 1e-6);
    EXPECT_NEAR(static_cast<VignetteEffect*>(effect.get())->center().y, 0.5, 1e-6);
}
