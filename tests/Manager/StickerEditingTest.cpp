// Editing stickers in a render context: transforms read back and drawn,
// hit tests and stacking, replacement of a sticker's slots and the crop
// layer's transform.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "Composition/RenderAVLayer.h"
#include "Manager/RenderContext.h"
#include "Manager/StickerManager.h"
#include "ManagerFixtures.h"
#include "Media/AVSource.h"
#include "Template/Config.h"
#include "support/GLTestFixture.h"

using namespace Orvanta::Core;
using ManagerTest::TemplateFolder;

namespace {

std::string size(int width, int height) {
    return "[" + std::to_string(width) + ", " + std::to_string(height) + "]";
}

// A solid main composition; a sticker also gets a replaceable picture slot.
std::string templateText(int type, int width, int height, const std::string& color, bool slot) {
    // Both layers run over [0, 200], the full duration, so the sticker has content at any time a
    // test draws.
    std::string assets = R"({"type": 4, "key": "solid", "name": ")" + color + R"(", "size": )" +
                         size(width, height) + "}";
    std::string layers = R"({"type": 1, "uuid": "fill", "source": "solid", "range": [0, 200]})";
    if (slot) {
        assets += R"(, {"type": 1, "key": "slot", "name": "slot.png", "ui": {}})";
        layers += R"(, {"type": 1, "uuid": "pic", "source": "slot", "range": [0, 200]})";
    }
    // The sticker block places it at (32, 24), the middle of the 64 x 48 host frame. Tests rely on
    // this for the position after a reset and for hits before anything is moved.
    return R"({"version": "2.0.0", "type": )" + std::to_string(type) +
           R"(, "fps": 25, "main": "Main", "sticker": {"loop_type": 1, "loop": true, "position": [32, 24]},)" +
           R"( "assets": [)" + assets + R"(], "comps": [{"name": "Main", "size": )" + size(width, height) +
           R"(, "duration": 200, "layers": [)" + layers + "]}]}";
}

constexpr int kStickerType = 0x80;
constexpr int kWidth = 64;
constexpr int kHeight = 48;

// A host context with the blue sticker already added; green is only prepared, and tests that need
// a second sticker add it themselves. The order of members matters: the context is built from
// host.config() and so must follow the folders, which also makes it the first of them to be
// destroyed.
struct Scene {
    Scene()
        : host(templateText(1, kWidth, kHeight, "#FF000000", false)),
          blue(templateText(kStickerType, 16, 12, "#FF0000FF", true)),
          green(templateText(kStickerType, 16, 12, "#FF00FF00", false)),
          context(host.config(), false, 0, -1) {
        // The picture has to be in the folder before the sticker is added, since its slot refers
        // to slot.png.
        blue.addAsset("slot.png", "dot.png");
        // Distinct main composition names make distinct keys.
        StickerManager* s = stickers();
        a = s->add(blue.config(), 0, false);
    }
    StickerManager* stickers() { return context.stickerManager(); }

    TemplateFolder host;
    TemplateFolder blue;
    TemplateFolder green;
    RenderContext context;
    std::string a;
};

void expectVec(const Vec3& v, float x, float y, float z) {
    EXPECT_NEAR(v.x, x, 1e-4);
    EXPECT_NEAR(v.y, y, 1e-4);
    EXPECT_NEAR(v.z, z, 1e-4);
}

}  // namespace

TEST(StickerEditing, TransformsReadBackAndUnknownKeysGiveZero) {
    Scene scene;
    StickerManager* s = scene.stickers();
    ASSERT_FALSE(scene.a.empty());
    EXPECT_EQ(s->layer(scene.a), s->stickers.at(scene.a)->layer);
    EXPECT_EQ(s->layer("none"), nullptr);
    s->setTranslate(scene.a, 20, 30);
    s->setAnchor(scene.a, 4, 3);
    s->setScale(scene.a, 2, 2);
    s->setRotation(scene.a, 45);
    expectVec(s->position(scene.a), 20, 30, 0);
    expectVec(s->anchor(scene.a), 4, 3, 0);
    // The z scale stays 1: the matrix can still be inverted.
    expectVec(s->scale(scene.a), 2, 2, 1);
    expectVec(s->rotation(scene.a), 0, 0, 45);
    // The centre is that of the host frame: 64 / 2 = 32 and 48 / 2 = 24.
    s->moveToCenter(scene.a);
    expectVec(s->position(scene.a), 32, 24, 0);
    s->resetTransform(scene.a);
    expectVec(s->position(scene.a), 32, 24, 0);
    // Reset puts the anchor in the sticker's own middle, (16 / 2, 12 / 2), so that later scaling
    // and turning happen around its centre.
    expectVec(s->anchor(scene.a), 8, 6, 0);
    expectVec(s->scale(scene.a), 1, 1, 1);
    expectVec(s->rotation(scene.a), 0, 0, 0);
    s->setEnable(scene.a, true);
    EXPECT_TRUE(s->layer(scene.a)->enabled());

    // Setters ignore an unknown key, and getters answer with zeros, null or an empty list. The
    // scale is then 0 and not 1, so a caller can tell a missing sticker from an unscaled one.
    s->setTranslate("none", 1, 1);
    s->setScale("none", 1, 1);
    expectVec(s->position("none"), 0, 0, 0);
    expectVec(s->scale("none"), 0, 0, 0);
    EXPECT_EQ(s->getReplaceableAssetCount("none"), 0);
    EXPECT_TRUE(s->getReplacedSourcePaths("none").empty());
    EXPECT_EQ(s->getCropLayer("none", 0), nullptr);
}

TEST(StickerEditing, TheUpperStickerIsHitAndTheOtherAfterSwap) {
    Scene scene;
    StickerManager* s = scene.stickers();
    // Added after the first one, so it lies above it, and a point inside both belongs to it.
    const std::string b = s->add(scene.green.config(), 0, false);
    ASSERT_FALSE(b.empty());
    ASSERT_NE(b, scene.a);
    s->setEnable(scene.a, true);
    s->setEnable(b, true);
    // Both centred at (32, 24), 16 x 12: they overlap.
    EXPECT_EQ(s->getStickerAtPoint(32, 24), b);
    EXPECT_EQ(s->getStickerAtPoint(2, 2), "");
    s->swap(scene.a, b);
    EXPECT_EQ(s->getStickerAtPoint(32, 24), scene.a);
    // A swap with an unknown key must leave the stacking as it was.
    s->swap(scene.a, "none");
    EXPECT_EQ(s->getStickerAtPoint(32, 24), scene.a);
    // Moved apart, each is found where it is.
    s->setTranslate(b, 50, 24);
    // The moved sticker now covers x from 50 - 8 = 42 to 58, and the other still 24 to 40. Each
    // point lies in just one of them, so stacking no longer matters.
    EXPECT_EQ(s->getStickerAtPoint(52, 24), b);
    EXPECT_EQ(s->getStickerAtPoint(30, 24), scene.a);
}

TEST(StickerEditing, ReplacementsKeepTheContinuousSourceAndListThePaths) {
    Scene scene;
    StickerManager* s = scene.stickers();
    // Borrowed from the manager's map. It is read again after each replacement, which works
    // because replacing a source changes this record and does not make a new one.
    StickerManager::StickerRenderData* record = s->stickers.at(scene.a);
    ASSERT_EQ(s->getReplaceableAssetCount(scene.a), 1);
    const size_t sourcesBefore = record->sourceKeys.size();

    // Three refusals: slot index 3 where there is only one slot, an unknown sticker and a missing
    // file. None may leave a trace, so the key count stays the same and no crop layer appears.
    EXPECT_FALSE(s->replaceSource(scene.a, ManagerTest::media("tone.mp4"), 3, true));
    EXPECT_FALSE(s->replaceSource("none", ManagerTest::media("tone.mp4"), 0, true));
    EXPECT_FALSE(s->replaceSource(scene.a, scene.blue.path() + "/missing.mp4", 0, true));
    EXPECT_EQ(record->sourceKeys.size(), sourcesBefore);
    EXPECT_EQ(s->getCropLayer(scene.a, 0), nullptr);

    const std::string video = ManagerTest::media("tone.mp4");
    ASSERT_TRUE(s->replaceSource(scene.a, video, 0, true));
    ASSERT_NE(s->getCropLayer(scene.a, 0), nullptr);
    ASSERT_EQ(record->continuousSources.count(0), 1u);
    // With true as the last argument the new source is also remembered under its slot index. The
    // test with dot.png passes false and finds no such entry.
    const std::string cropKey = record->continuousSources.at(0);
    // The layer stays the same through both replacements and only its source changes, so this
    // pointer can be used again further down.
    RenderAVLayer* slotLayer = record->assetLayers.at(0).front();
    EXPECT_EQ(slotLayer->layerSource()->key(), cropKey);
    EXPECT_EQ(slotLayer->layerSource()->sourceExtraAttribute().loop, 1);

    const std::string picture = ManagerTest::media("dot.png");
    ASSERT_TRUE(s->replaceSourceWithNoCrop(scene.a, picture, 0));
    // Putting a picture in place without a crop does not forget the continuous source of the slot,
    // although the layer no longer shows it.
    EXPECT_EQ(record->continuousSources.count(0), 1u);
    EXPECT_NE(slotLayer->layerSource()->key(), cropKey);
    EXPECT_EQ(slotLayer->layerSource()->fileType(), scene.context.source(record->sourceKeys.back())->fileType());
    // The newest source is appended at the end of the key list.
    EXPECT_EQ(record->sourceKeys.back(), slotLayer->layerSource()->key());
    // One path for each slot: the picture has taken the place of the video's path.
    EXPECT_EQ(s->getReplacedSourcePaths(scene.a), (std::map<int, std::string>{{0, picture}}));
    // The old sources are unloaded at the next draw, not removed.
    s->clearRemovedSticker(false);
    EXPECT_NE(scene.context.source(cropKey), nullptr);
}

TEST(StickerEditing, TheCropTransformReadsBackItsZRotation) {
    Scene scene;
    StickerManager* s = scene.stickers();
    // There is no crop layer until a source has been replaced, so the first attempt has to fail.
    EXPECT_FALSE(s->setCropLayerTransform(scene.a, 0, Mat4(true)));
    ASSERT_TRUE(s->replaceSource(scene.a, ManagerTest::media("dot.png"), 0, false));
    EXPECT_EQ(s->stickers.at(scene.a)->continuousSources.count(0), 0u);
    RenderAVLayer* crop = s->getCropLayer(scene.a, 0);
    ASSERT_NE(crop, nullptr);
    const float angle = 30.0f * static_cast<float>(M_PI) / 180.0f;
    // The matrix is written column by column: the first four values are the x axis (cos, sin), and
    // the move (3, 4) stands at indexes 12 and 13. Swapping the signs of the sines would read back
    // as -30 degrees.
    const float values[16] = {std::cos(angle), std::sin(angle), 0, 0, -std::sin(angle), std::cos(angle), 0, 0,
                              0, 0, 1, 0, 3, 4, 0, 1};
    ASSERT_TRUE(s->setCropLayerTransform(scene.a, 0, Mat4(values, true)));
    // The angle went in as radians inside a matrix and comes out in degrees, around z only. The
    // axes have length 1, so the scale must read back as 1.
    const Vec3 r = crop->getRotation(0);
    EXPECT_NEAR(r.x, 0, 1e-3);
    EXPECT_NEAR(r.y, 0, 1e-3);
    EXPECT_NEAR(r.z, 30, 1e-3);
    expectVec(crop->getScale(0), 1, 1, 1);
    Mat4 cropMatrix(true);
    Mat4 combined(true);
    ASSERT_TRUE(s->getCropLayerTransform(scene.a, 0, cropMatrix, combined));
    // The crop layer's own matrix is the one that was set.
    for (int i = 0; i < 16; ++i) {
        EXPECT_NEAR(cropMatrix.m[i], values[i], 1e-3) << i;
    }
    // Slot 5 does not exist, so the call reports failure instead of filling the matrices.
    EXPECT_FALSE(s->getCropLayerTransform(scene.a, 5, cropMatrix, combined));
}

namespace {

class StickerEditingDrawing : public TestUtil::GLTestFixture {};

// Starts inside out, so the first matching pixel sets all four sides. Right and bottom are
// exclusive. If nothing green is drawn, they stay at -1 and the comparison fails.
struct Box {
    int left = 1 << 20, top = 1 << 20, right = -1, bottom = -1;
};

// The box of the green sticker's pixels, top row 0.
Box greenBox(RenderContext& context) {
    context.setCurrentCompTime(TimeUnit(0, 25.0));
    context.draw(GLTexture{0, false});
    context.beginReadContent();
    const std::vector<uint8_t> pixels = TestUtil::readPixelsRGBA(0, 0, kWidth, kHeight);
    context.endReadContent();
    Box box;
    for (int row = 0; row < kHeight; ++row) {
        for (int x = 0; x < kWidth; ++x) {
            const uint8_t* p = &pixels[static_cast<size_t>((row * kWidth + x) * 4)];
            // The limits leave out edge pixels blended with the black background as well as the
            // blue sticker.
            if (p[1] > 200 && p[0] < 50 && p[2] < 50) {
                // Rows were read from the bottom, so row 0 becomes y = 47, the last row of the
                // picture.
                const int y = kHeight - 1 - row;
                box.left = std::min(box.left, x);
                box.right = std::max(box.right, x + 1);
                box.top = std::min(box.top, y);
                box.bottom = std::max(box.bottom, y + 1);
            }
        }
    }
    return box;
}

}  // namespace

TEST_F(StickerEditingDrawing, TheDrawnStickerMovesWhereTheTransformSays) {
    Scene scene;
    // Scene builds its context without GL, so the fixture's context has to be attached before the
    // first draw.
    scene.context.setGLContext(context());
    StickerManager* s = scene.stickers();
    const std::string b = s->add(scene.green.config(), 0, false);
    s->setEnable(b, true);
    struct Case {
        float x, y, sx, sy, degrees;
        int left, top, right, bottom;
    };
    // The sticker is 16 x 12 around its position, so at (32, 24) it covers 24 to 40 and 18 to 30.
    // The last row proves the order: scaled first it is 16 x 24, then turned it is 24 x 16, which
    // gives 20 to 44 and 16 to 32. Turning before scaling would give a box 12 wide and 32 high.
    const Case cases[] = {
        {32, 24, 1, 1, 0, 24, 18, 40, 30},
        {20, 14, 1, 1, 0, 12, 8, 28, 20},
        {30, 24, 2, 1, 0, 14, 18, 46, 30},
        {32, 24, 1, 2, 90, 20, 16, 44, 32},
    };
    for (const Case& c : cases) {
        // Position, scale and angle are all set for each row, because the sticker is shared and
        // would keep the previous row's values.
        s->setTranslate(b, c.x, c.y);
        s->setScale(b, c.sx, c.sy);
        s->setRotation(b, c.degrees);
        const Box box = greenBox(scene.context);
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y << " " << c.sx << "x" << c.sy << " " << c.degrees);
        // Two pixels of slack cover soft edges, whose blended pixels the colour test does not
        // count.
        EXPECT_NEAR(box.left, c.left, 2);
        EXPECT_NEAR(box.top, c.top, 2);
        EXPECT_NEAR(box.right, c.right, 2);
        EXPECT_NEAR(box.bottom, c.bottom, 2);
    }
}
