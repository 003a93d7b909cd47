// The fill types of a source slot, read back from the drawn frame.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "DynamicFixtures.h"
#include "Composition/RenderAVLayer.h"
#include "Manager/DynamicSegmentComp.h"
#include "Media/AVSource.h"
#include "Manager/DynamicSourceComp.h"
#include "Manager/RenderContext.h"
#include "ManagerFixtures.h"
#include "Template/Config.h"
#include "support/GLTestFixture.h"
#include "support/ImageUtil.h"

using namespace Orvanta::Core;
using ManagerTest::DynamicTemplate;
using ManagerTest::TemplateFolder;

namespace {

// These tests need GL because the fill is judged by drawn pixels; the last one passes no context
// and draws nothing.
class DynamicFill : public TestUtil::GLTestFixture {};

constexpr int kFrameWidth = 64;
constexpr int kFrameHeight = 48;

// Both corners are inclusive, so x from 20 to 43 is 24 pixels wide. The defaults are inside out,
// which lets the first pixel found set all four sides; if none is found, x1 stays below x0.
struct Box {
    int x0 = kFrameWidth;
    int y0 = kFrameHeight;
    int x1 = -1;
    int y1 = -1;
};

// RGBA rows of the final image, top row first.
std::vector<uint8_t> drawFrame(RenderContext& context) {
    // The draw must come first, and the pixels are read between the begin and end calls. GL
    // returns the bottom row first, hence the flip at the end.
    context.draw(GLTexture{0, false});
    context.beginReadContent();
    std::vector<uint8_t> pixels = TestUtil::readPixelsRGBA(0, 0, kFrameWidth, kFrameHeight);
    context.endReadContent();
    return TestUtil::flipRows(pixels, kFrameWidth, kFrameHeight, 4);
}

// The box of the pixels that are not the template's transparent backdrop.
Box opaqueBox(const std::vector<uint8_t>& pixels) {
    Box box;
    for (int y = 0; y < kFrameHeight; ++y) {
        for (int x = 0; x < kFrameWidth; ++x) {
            // The fourth byte of a pixel is its alpha. Pixel (20, 1) has it at (1 * 64 + 20) * 4 +
            // 3 = 339. The threshold near one half keeps faintly blended edge pixels out of the
            // box.
            if (pixels[(static_cast<size_t>(y) * kFrameWidth + x) * 4 + 3] > 128) {
                box.x0 = std::min(box.x0, x);
                box.y0 = std::min(box.y0, y);
                box.x1 = std::max(box.x1, x);
                box.y1 = std::max(box.y1, y);
            }
        }
    }
    return box;
}

std::string slotTemplate(int fill) {
    // The builder is a temporary and its methods return references to it, so json() has to end the
    // same expression. The transparent "bg" matters: with an opaque one, opaqueBox would report
    // the full frame for every fill type.
    return DynamicTemplate(kFrameWidth, kFrameHeight)
        .segment("A", 1, 10, 10)
        .extra("\"expand\":" + std::to_string(fill))
        .extra(R"("bg":"#00000000")")
        .json();
}

}  // namespace

// Every row builds its own template, puts one image into the slot, and compares the opaque box and
// the layer count with the table. Two image shapes are used since one shape alone cannot separate
// fills that scale by width from those that scale by height.
TEST_F(DynamicFill, TheFileLandsWhereTheFillTypePutsIt) {
    struct Case {
        int imageWidth;
        int imageHeight;
        int fill;
        Box expected;
        // When set, the slot must hold two layers, and the expected box is the full frame however
        // small the picture is, because the box covers both layers.
        bool backdrop;
    };
    // The picture is centred: 24 wide in 64 leaves (64 - 24) / 2 = 20 on the left, and 16 high in
    // 48 leaves 16 at the top.
    const Box full{0, 0, kFrameWidth - 1, kFrameHeight - 1};
    // 24 x 48 in 64 x 48: rw 2.67, rh 1. 64 x 16: rw 1, rh 3.
    const Box tall{20, 0, 43, 47};
    const Box wide{0, 16, 63, 31};
    // Fill 3 follows the width: 24 x 48 grows to 64 x 128 and covers the frame, while 64 x 16
    // stays as it is. Fill 5 follows the height: 24 x 48 stays, and 64 x 16 grows to 192 x 48.
    // Fill 2 takes the smaller ratio, which is 1 for both images.
    const std::vector<Case> cases = {
        {24, 48, 0, full, false}, {24, 48, 1, full, true},  {24, 48, 2, tall, false},
        {24, 48, 3, full, false}, {24, 48, 4, full, true},  {24, 48, 5, tall, false},
        {24, 48, 6, full, true},  {64, 16, 0, full, false}, {64, 16, 2, wide, false},
        {64, 16, 3, wide, false}, {64, 16, 5, full, false}, {64, 16, 1, full, true},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE("image " + std::to_string(row.imageWidth) + "x" + std::to_string(row.imageHeight) +
                     " fill " + std::to_string(row.fill));
        TemplateFolder folder(slotTemplate(row.fill));
        const std::string image = ManagerTest::testImage(row.imageWidth, row.imageHeight);
        std::vector<std::string> paths = {image};
        // The files must be set before the render context is built, because its construction lays
        // out the timeline for them.
        folder.config()->setReplaceableFilePaths(paths, false);
        // The pointer is fetched first because the variable declared next is also called context
        // and hides the fixture's method, even within its own initializer.
        GLContext* gl = context();
        RenderContext context(folder.config(), gl, false, 0, -1);
        ASSERT_TRUE(folder.config()->mValid);
        DynamicSourceComp* slot = context.usedSegments().at(0)->getSources().at(0);
        EXPECT_EQ(slot->fillType(), row.fill);
        // The backdrop is a second layer below the picture.
        EXPECT_EQ(slot->layerCount(), row.backdrop ? 2u : 1u);

        const std::vector<uint8_t> frame = drawFrame(context);
        const Box box = opaqueBox(frame);
        // Two pixels of tolerance allow for filtering at the picture's edges.
        EXPECT_NEAR(box.x0, row.expected.x0, 2);
        EXPECT_NEAR(box.y0, row.expected.y0, 2);
        EXPECT_NEAR(box.x1, row.expected.x1, 2);
        EXPECT_NEAR(box.y1, row.expected.y1, 2);

        if (row.fill == 2) {
            // Scale 1: the picture itself, pixel for pixel.
            const std::vector<uint8_t> decoded = TestUtil::decodeRGBA(image);
            // The area outside the picture stays zero and does not count, as only the box is
            // compared.
            std::vector<uint8_t> expected(frame.size(), 0);
            for (int y = 0; y < row.imageHeight; ++y) {
                for (int x = 0; x < row.imageWidth; ++x) {
                    const int tx = x + row.expected.x0;
                    const int ty = y + row.expected.y0;
                    std::copy_n(&decoded[(static_cast<size_t>(y) * row.imageWidth + x) * 4], 4,
                                &expected[(static_cast<size_t>(ty) * kFrameWidth + tx) * 4]);
                }
            }
            // The region's end is exclusive while the box is inclusive, hence the + 1.
            EXPECT_GE(TestUtil::psnrRgbRegion(frame, expected, kFrameWidth, row.expected.x0, row.expected.y0,
                                              row.expected.x1 + 1, row.expected.y1 + 1),
                      30.0);
        }
    }
}

TEST_F(DynamicFill, FillSevenPutsTheFileIntoTheFrameContent) {
    // A solid holder layer carries the frame effect; its content layer
    // shows the file, stretched over the whole slot (no margins).
    const std::string effect =
        R"({"name":"DN_Super_Frame","data":[3,"border","content",0,0,0,0,3,0,0,0,0,1]})";
    // The effect finds its two layers by the uuids "border" and "content", so these names must
    // match the ones in its data.
    const std::string layers = R"({"type":1,"uuid":"content","source":"media","range":[0,0,10]},)"
                               R"({"type":65,"uuid":"border","source":"clear","range":[0,0,10]},)"
                               R"({"type":65,"uuid":"holder","source":"solid","range":[0,0,10],"effects":[)" +
                               effect + "]}";
    // The "clear" asset has to be added here, while "media" and "solid" are written by
    // DynamicTemplate itself.
    TemplateFolder folder(DynamicTemplate(kFrameWidth, kFrameHeight)
                              .segment("A", 1, 10, 10)
                              .sourceLayers(layers)
                              .assets(R"({"key":"clear","type":4,"name":"#00000000","size":[64,48]})")
                              .extra(R"("expand":7,"bg":"#00000000")")
                              .json());
    const std::string image = ManagerTest::testImage(32, 24);
    std::vector<std::string> paths = {image};
    folder.config()->setReplaceableFilePaths(paths, false);
    GLContext* gl = context();
    RenderContext context(folder.config(), gl, false, 0, -1);
    ASSERT_TRUE(folder.config()->mValid);
    DynamicSourceComp* slot = context.usedSegments().at(0)->getSources().at(0);
    RenderAVLayer* content = asAVLayer(slot->layer("content"));
    // The layer is looked up by uuid and may be missing, so the pointer checks are fatal before it
    // is used.
    ASSERT_NE(content, nullptr);
    ASSERT_NE(content->layerSource(), nullptr);
    EXPECT_EQ(content->layerSource()->mainFile(), image);
    // No fitting: the frame effect places the content.
    EXPECT_EQ(content->getScale(0).x, 1.0f);

    const std::vector<uint8_t> frame = drawFrame(context);
    // The reference is the 32 x 24 image doubled by ffmpeg. It must match the frame in size, since
    // both are compared by the same offsets.
    const std::vector<uint8_t> expected =
        TestUtil::filterRGBA(TestUtil::decodeRGBA(image), 32, 24, "scale=64:48");
    ASSERT_EQ(expected.size(), frame.size());
    // Eight pixels on every side are left out, and the limit is below the 30 dB used for unscaled
    // pictures, because GL and ffmpeg interpolate the enlarged image differently.
    EXPECT_GE(TestUtil::psnrRgbRegion(frame, expected, kFrameWidth, 8, 8, kFrameWidth - 8, kFrameHeight - 8),
              25.0);
}

// The template asks for fill 7 but has no layer with a frame effect. The construction must carry
// on without showing the file.
TEST_F(DynamicFill, FillSevenWithoutAFrameFillsNothing) {
    TemplateFolder folder(
        DynamicTemplate(kFrameWidth, kFrameHeight)
            .segment("A", 1, 10, 10)
            .sourceLayers(R"({"type":1,"uuid":"content","source":"media","range":[0,0,10]})")
            .extra(R"("expand":7)")
            .json());
    std::vector<std::string> paths = {ManagerTest::testImage(32, 24)};
    folder.config()->setReplaceableFilePaths(paths, false);
    // No GL context is passed, as only the constructed layers are examined.
    RenderContext context(folder.config(), false, 0, -1);
    DynamicSourceComp* slot = context.usedSegments().at(0)->getSources().at(0);
    RenderAVLayer* content = asAVLayer(slot->layer("content"));
    ASSERT_NE(content, nullptr);
    // "Illegal source comp!": the layer keeps the template's source.
    EXPECT_NE(content->layerSource() ? content->layerSource()->mainFile() : std::string(), paths[0]);
    // The file still counts as placed: its record exists and has one layer, although that layer
    // does not show it.
    EXPECT_EQ(context.constructResults().at(0).layers.size(), 1u);
}
