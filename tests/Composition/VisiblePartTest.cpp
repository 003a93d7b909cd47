// A layer larger than its composition draws its effects only on the part
// that shows: the region worked out from its transform, and the same
// pixels as a chain over the whole content.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "Base/Color.h"
#include "Composition/RenderAVLayer.h"
#include "Composition/RenderComp.h"
#include "Composition/RenderEffectManager.h"
#include "Composition/VisibleRegion.h"
#include "CompositionScene.h"
#include "DrawingFixtures.h"
#include "Effects/Key/ChromaKeyEffect.h"
#include "Effects/Blur/GaussianBlurEffect.h"
#include "Media/AVSource.h"
#include "support/GLTestFixture.h"
#include "support/TestUtil.h"

using namespace Orvanta::Core;

namespace {

constexpr int kComp = 64;

// The inverting test effect, declared to read only its own pixel.
class LocalInvertEffect : public CompositionTest::InvertEffect {
public:
    using InvertEffect::InvertEffect;
    bool localReach(long, float& pixels) override {
        pixels = 0;
        return true;
    }
};

// Green-keyed noise: blocks of random colours, a quarter of them green.
std::vector<uint8_t> noiseImage(int w, int h) {
    std::vector<uint8_t> pixels;
    std::srand(7);
    std::vector<std::array<int, 3>> blocks;
    for (int i = 0; i < (w / 4 + 1) * (h / 4 + 1); ++i) {
        if (std::rand() % 4 == 0) {
            blocks.push_back({0, 255, 0});
        } else {
            blocks.push_back({std::rand() % 256, std::rand() % 256, std::rand() % 256});
        }
    }
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const auto& c = blocks[static_cast<size_t>((y / 4) * (w / 4 + 1) + x / 4)];
            pixels.insert(pixels.end(), {static_cast<uint8_t>(c[0]), static_cast<uint8_t>(c[1]),
                                         static_cast<uint8_t>(c[2]), 255});
        }
    }
    return pixels;
}

class VisiblePart : public TestUtil::GLTestFixture {
protected:
    void SetUp() override {
        TestUtil::GLTestFixture::SetUp();
        scene.reset(new CompositionTest::Scene(kComp, kComp, 25, 250));
    }
    void TearDown() override {
        scene.reset();
        TestUtil::GLTestFixture::TearDown();
    }

    // An image layer of w x h noise under a key, a blur and two inversions
    // (that declare their reach when local), drawn over a blue solid.
    std::vector<uint8_t> draw(const std::string& name, int w, int h, const Vec3& anchor, const Vec3& position,
                              float degrees, const Vec3& scale, bool local, bool& drewPart) {
        RenderManager* root = scene->manager();
        auto* comp = new RenderComp(root, kComp, kComp, 250, name);
        auto* below = new RenderAVLayer(comp);
        comp->addLayer(below, false, GroupLayers);
        below->setAVSource(new AVSource(name + "-blue", root, Color(0, 0, 1, 1), kComp, kComp));
        below->setLayerDuration(TimeUnit(10.0, comp->frameRate()));
        const std::string path = dir.file(name + ".png");
        CompositionTest::writePng(path, w, h, noiseImage(w, h));
        auto* layer = new RenderAVLayer(comp);
        comp->addLayer(layer, false, GroupLayers);
        layer->setAVSource(new AVSource(name + "-noise", root, path, 0.0));
        layer->setLayerDuration(TimeUnit(10.0, comp->frameRate()));
        layer->setTransformAtTime(anchor, position, Vec3(0, 0, degrees), scale, 0);
        auto* key = dynamic_cast<ChromaKeyEffect*>(RenderEffectManager::createEffect("DN_Chroma_Key", layer));
        EXPECT_NE(key, nullptr);
        key->setKeyColor(Color(0, 1, 0, 1));
        key->setSimilarity(300);
        key->setSmoothness(100);
        key->setEdgeThin(2);
        key->setEdgeFeather(3);
        layer->addEffect(key);
        auto* blur = dynamic_cast<GaussianBlurEffect*>(RenderEffectManager::createEffect("DN_Gaussian_Blur", layer));
        EXPECT_NE(blur, nullptr);
        blur->setBlurScale(5);
        layer->addEffect(blur);
        for (int i = 0; i < 2; ++i) {
            layer->addEffect(local ? new LocalInvertEffect(layer) : new CompositionTest::InvertEffect(layer));
        }
        comp->setCurrentCompTime(TimeUnit(0.0, comp->frameRate()));
        comp->draw(GLTexture(), TimeUnit(123L, 1.0));
        drewPart = layer->drewVisiblePart();
        if (drewPart) {
            part = layer->drawnPart();
        }
        // The layer has its whole size again once drawn.
        EXPECT_EQ(layer->width(false), w);
        EXPECT_EQ(layer->height(false), h);
        const GLTexture out = comp->getOutputTexture();
        EXPECT_NE(out.id, 0u);
        return CompositionTest::readTexture(out.id, kComp, kComp);
    }

    TestUtil::TempDir dir{"orvanta-visible-part"};
    std::unique_ptr<CompositionTest::Scene> scene;
    ContentRegion part;
};

}  // namespace

TEST(VisibleRegion, ThePartInTheCompositionWidenedByTheReach) {
    ContentRegion region;
    // Content at the composition's origin, unscaled: the composition with
    // two pixels around it, the reach and one pixel more.
    ASSERT_TRUE(VisibleRegion::compute(Vec2(0, 0), Vec2(1, 0), Vec2(0, 1), Vec2i(1000, 800), Vec2i(100, 60), 2, 5,
                                       1, region));
    EXPECT_EQ(region.origin, Vec2i(0, 0));
    EXPECT_EQ(region.size, Vec2i(108, 68));
    // Moved left and up by 500 and 300, scaled by 2: half the pixels.
    ASSERT_TRUE(VisibleRegion::compute(Vec2(-1000, -600), Vec2(2, 0), Vec2(0, 2), Vec2i(1000, 800),
                                       Vec2i(100, 60), 2, 0, 1, region));
    EXPECT_EQ(region.origin, Vec2i(498, 298));
    EXPECT_EQ(region.size, Vec2i(54, 34));
    // Aligned outward to multiples of 4.
    ASSERT_TRUE(VisibleRegion::compute(Vec2(-1000, -600), Vec2(2, 0), Vec2(0, 2), Vec2i(1000, 800),
                                       Vec2i(100, 60), 2, 0, 4, region));
    EXPECT_EQ(region.origin, Vec2i(496, 296));
    EXPECT_EQ(region.size, Vec2i(56, 36));
    // Far outside: a step of content at the nearest edge.
    ASSERT_TRUE(VisibleRegion::compute(Vec2(5000, 5000), Vec2(1, 0), Vec2(0, 1), Vec2i(1000, 800), Vec2i(100, 60),
                                       2, 0, 1, region));
    EXPECT_EQ(region.size, Vec2i(1, 1));
    // The whole content shows, or the map has no inverse: no part.
    EXPECT_FALSE(VisibleRegion::compute(Vec2(0, 0), Vec2(1, 0), Vec2(0, 1), Vec2i(50, 40), Vec2i(100, 60), 2, 0,
                                        1, region));
    EXPECT_FALSE(VisibleRegion::compute(Vec2(0, 0), Vec2(0, 0), Vec2(0, 1), Vec2i(1000, 800), Vec2i(100, 60), 2, 0,
                                        1, region));
}

TEST_F(VisiblePart, ALargeLayerDrawsThePartThatShowsWithTheSamePixels) {
    struct Placement {
        const char* name;
        Vec3 anchor;
        Vec3 position;
        float degrees;
        Vec3 scale;
    };
    const Placement placements[] = {
        {"centred", Vec3(200, 150, 0), Vec3(32, 32, 0), 0, Vec3(1, 1, 1)},
        {"rotated and scaled", Vec3(120, 200, 0), Vec3(20, 40, 0), 30, Vec3(1.7f, 1.3f, 1)},
        {"over an edge", Vec3(0, 0, 0), Vec3(40, -10, 0), 0, Vec3(1, 1, 1)},
        {"shrunk", Vec3(200, 150, 0), Vec3(32, 32, 0), 10, Vec3(0.5f, 0.5f, 1)},
    };
    int index = 0;
    for (const Placement& p : placements) {
        SCOPED_TRACE(p.name);
        const std::string name = "part" + std::to_string(index++);
        bool partDrawn = false;
        bool wholeDrawn = true;
        const std::vector<uint8_t> drawnPart =
            draw(name + "a", 400, 300, p.anchor, p.position, p.degrees, p.scale, true, partDrawn);
        const std::vector<uint8_t> drawnWhole =
            draw(name + "b", 400, 300, p.anchor, p.position, p.degrees, p.scale, false, wholeDrawn);
        EXPECT_TRUE(partDrawn);
        EXPECT_FALSE(wholeDrawn);
        EXPECT_LT(part.size.x * part.size.y, 400 * 300);
        int differing = 0;
        int largest = 0;
        for (int y = 0; y < kComp; ++y) {
            for (int x = 0; x < kComp; ++x) {
                const CompositionTest::Rgba a = CompositionTest::pixelAt(drawnPart, kComp, kComp, x, y);
                const CompositionTest::Rgba b = CompositionTest::pixelAt(drawnWhole, kComp, kComp, x, y);
                int most = 0;
                for (size_t c = 0; c < 4; ++c) {
                    most = std::max(most, std::abs(a[c] - b[c]));
                }
                largest = std::max(largest, most);
                differing += most > 0 ? 1 : 0;
            }
        }
        std::printf("%s: %d pixels differ, by %d at most\n", p.name, differing, largest);
        // Taps between texels weigh their neighbours by the coordinate's
        // fraction, rounded to the rasterizer's precision: coordinates over
        // a smaller texture round a little differently in a few pixels.
        EXPECT_LE(largest, 2);
        EXPECT_LT(differing, kComp * kComp / 20);
    }
}
