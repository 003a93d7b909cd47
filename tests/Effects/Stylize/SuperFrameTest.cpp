/*
 * Tests an effect that lays a frame picture around a content picture by cutting the frame into
 * nine slices. The layout is checked first on the vertex buffer alone, by area, triangle count and
 * the points of the top row. The drawing tests then register named picture layers with a scene,
 * create an effect whose data refers to them by id, and probe pixels away from the slice lines.
 * Values can come inline or from a data file with lists by frame, and a frame has to be prepared
 * before its values are read.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <set>
#include <utility>

#include "Composition/RenderEffectManager.h"
#include "Effects/Common/EffectsTestUtil.h"
#include "Effects/Common/PictureLayer.h"
#include "Effects/Stylize/SuperFrame.h"
#include "support/EffectScene.h"
#include "support/GLTestFixture.h"
#include "support/ImageUtil.h"

using namespace Orvanta::Core;
using EffectsTest::PictureLayer;
using TestUtil::EffectScene;
using TestUtil::Rgba;

namespace {

class SuperFrameTest : public TestUtil::GLTestFixture {};

// x and y are layer pixels, u and v fractions of the picture.
struct Vertex {
    float x, y, u, v;
};

// Unpacks groups of x, y, 1, u, v, 1 and checks the two constants on the way. EXPECT is used
// because a gtest ASSERT cannot stand in a function that returns a value. A trailing partial group
// is dropped.
std::vector<Vertex> vertices(const std::vector<float>& buffer) {
    std::vector<Vertex> out;
    for (size_t i = 0; i + 6 <= buffer.size(); i += 6) {
        EXPECT_EQ(buffer[i + 2], 1.0f);
        EXPECT_EQ(buffer[i + 5], 1.0f);
        out.push_back({buffer[i], buffer[i + 1], buffer[i + 3], buffer[i + 4]});
    }
    return out;
}

// The total area of the strip's triangles, and the number of triangles that
// are not empty.
std::pair<double, int> stripArea(const std::vector<Vertex>& v) {
    // Three vertices in a row form a triangle of the strip, and those without area are not
    // counted. The winding alternates along a strip, hence the absolute value. Overlapping
    // triangles add up twice, so both a gap and an overlap move the sum away from the layer's
    // area.
    double area = 0;
    int triangles = 0;
    for (size_t i = 2; i < v.size(); ++i) {
        const double a = std::fabs((v[i - 1].x - v[i - 2].x) * (v[i].y - v[i - 2].y) -
                                   (v[i].x - v[i - 2].x) * (v[i - 1].y - v[i - 2].y)) /
                         2;
        if (a > 1e-9) {
            area += a;
            ++triangles;
        }
    }
    return {area, triangles};
}

// (x, u) of the vertices on the row y.
std::set<std::pair<float, float>> rowPoints(const std::vector<Vertex>& v, float y) {
    // Repeated vertices collapse in the set. Rounding to thousandths lets a computed u near 0.2
    // equal the literal 0.2f, while y has to match exactly.
    std::set<std::pair<float, float>> out;
    for (const Vertex& p : v) {
        if (p.y == y) {
            out.insert({std::round(p.x * 1000.0f) / 1000.0f, std::round(p.u * 1000.0f) / 1000.0f});
        }
    }
    return out;
}

const Rgba kRed{255, 0, 0, 255}, kGreen{0, 255, 0, 255}, kBlue{0, 0, 255, 255}, kYellow{255, 255, 0, 255},
    kCyan{0, 255, 255, 255}, kMagenta{255, 0, 255, 255}, kWhite{255, 255, 255, 255},
    kGrey{128, 128, 128, 255}, kBlack{0, 0, 0, 255};
const Rgba kClear{0, 0, 0, 0};

// 100 x 100, margins 20: a colour for each of the nine slices.
std::vector<uint8_t> framePicture() {
    return EffectsTest::blockPicture({0, 20, 80, 100}, {0, 20, 80, 100},
                                     {kRed, kGreen, kBlue, kYellow, kGrey, kCyan, kMagenta, kWhite, kBlack});
}

const Rgba kQ0{200, 40, 40, 255}, kQ1{40, 200, 40, 255}, kQ2{40, 40, 200, 255}, kQ3{200, 200, 40, 255};

std::vector<uint8_t> quadrants(int width, int height) {
    return EffectsTest::blockPicture({0, width / 2, width}, {0, height / 2, height}, {kQ0, kQ1, kQ2, kQ3});
}

// data goes in as raw JSON, so a caller can pass an array, a quoted file name or a bare value such
// as null.
std::string block(const std::string& data) {
    return "{\"name\": \"DN_Super_Frame\", \"data\": " + data + "}";
}

SuperFrame* asFrame(const std::unique_ptr<RenderEffect>& effect) {
    return dynamic_cast<SuperFrame*>(effect.get());
}

struct Probe {
    int x, y;
    Rgba colour;
};

void expectProbes(const std::vector<uint8_t>& out, int width, int height, const std::vector<Probe>& probes,
                  const std::string& what) {
    for (const Probe& p : probes) {
        const Rgba got = TestUtil::pixelAt(out, width, height, p.x, p.y);
        EXPECT_TRUE(TestUtil::near(got, p.colour, 2))
            << what << " at (" << p.x << ", " << p.y << "): " << got[0] << " " << got[1] << " " << got[2]
            << " " << got[3];
    }
}

}  // namespace

TEST_F(SuperFrameTest, LayoutOfStretchedAndTiledStrips) {
    EffectScene scene(250, 100);
    SuperFrame frame(scene.layer());
    frame.setMargin({20, 20, 20, 20});
    std::vector<float> buffer;

    frame.setFrameScaleType(3);
    frame.calculateVertexAndTextureCoords(Rect(0, 0, 250, 100), Vec2i(100, 100), buffer);
    std::vector<Vertex> v = vertices(buffer);
    // 34 vertices form 32 triangles. 18 of them have area, two for each of the nine slices, and
    // together they fill the rectangle.
    EXPECT_EQ(v.size(), 34u);
    EXPECT_DOUBLE_EQ(stripArea(v).first, 250.0 * 100);
    EXPECT_EQ(stripArea(v).second, 18);
    EXPECT_EQ(rowPoints(v, 0),
              (std::set<std::pair<float, float>>{{0, 0}, {20, 0.2f}, {230, 0.8f}, {250, 1}}));

    struct Case {
        float width;
        std::set<std::pair<float, float>> topRow;
        int tiles;
    };
    // Each tile starts again at u 0.2, so a border between tiles has two points with the same x.
    // In the first case the last tile is 30 of 60 pixels wide and ends at 0.2 + 0.6 / 2 = 0.5.
    const Case cases[] = {
        // nx = 210 / 60 + 1 = 4.5: three whole tiles and one mapping half the centre.
        {250,
         {{0, 0},
          {20, 0.2f},
          {80, 0.8f},
          {80, 0.2f},
          {140, 0.8f},
          {140, 0.2f},
          {200, 0.8f},
          {200, 0.2f},
          {230, 0.5f},
          {230, 0.8f},
          {250, 1}},
         4},
        // nx = 3.0004 is cut to 3: two whole tiles, no sliver.
        {160.024f,
         {{0, 0}, {20, 0.2f}, {80, 0.8f}, {80, 0.2f}, {140, 0.8f}, {140.024f, 0.8f}, {160.024f, 1}},
         2},
    };
    frame.setFrameScaleType(4);
    for (const Case& c : cases) {
        frame.calculateVertexAndTextureCoords(Rect(0, 0, c.width, 100), Vec2i(100, 100), buffer);
        v = vertices(buffer);
        EXPECT_EQ(rowPoints(v, 0), c.topRow) << c.width;
        // Centre, top and bottom edges tile; corners and side edges once.
        EXPECT_EQ(stripArea(v).second, 2 * (3 * c.tiles + 6)) << c.width;
        // The width that the tiles leave open. At 250 it is 210 - 180 - 30 = 0; at 160.024 it is
        // 120.024 - 60 - 60 = 0.024, a strip of 2.4 square pixels over the height of 100.
        const double missing = (c.width - 40) - 60.0 * (c.tiles - 1) - (c.width == 250 ? 30 : 60);
        EXPECT_NEAR(stripArea(v).first, c.width * 100 - std::max(0.0, missing) * 100, 1e-2) << c.width;
    }
    // Tiled down (mode 5) and both ways (6): 60-pixel rows from y 20.
    frame.setFrameScaleType(6);
    frame.calculateVertexAndTextureCoords(Rect(0, 0, 250, 170), Vec2i(100, 100), buffer);
    v = vertices(buffer);
    EXPECT_DOUBLE_EQ(stripArea(v).first, 250.0 * 170);
    // There are four columns across, and 130 pixels down take two whole rows and one of 10, so
    // three. The centre has 12 quads, top and bottom 4 each, the sides 3 each and the corners 4,
    // which makes 30.
    EXPECT_EQ(stripArea(v).second, 2 * (4 * 3 + 4 + 4 + 3 + 3 + 4));
    // A tiled axis with no centre, or more tiles than allowed, is stretched.
    frame.setMargin({50, 50, 50, 50});
    frame.calculateVertexAndTextureCoords(Rect(0, 0, 250, 170), Vec2i(100, 100), buffer);
    EXPECT_EQ(stripArea(vertices(buffer)).second, 18);
    frame.setMargin({10, 10, 50, 50});
    frame.calculateVertexAndTextureCoords(Rect(0, 0, 250, 170), Vec2i(100, 100), buffer);
    // Just one axis tiles here: 150 pixels of height over an 80-pixel centre need two tiles, so
    // four rows by three columns give 12 quads.
    EXPECT_EQ(stripArea(vertices(buffer)).second, 24);
    frame.setMargin({1, 1, 1, 1});
    // A one-pixel centre would need 19998 tiles each way; both axes fall back to stretching and
    // the buffer keeps its 34 vertices.
    frame.calculateVertexAndTextureCoords(Rect(0, 0, 20000, 20000), Vec2i(3, 3), buffer);
    EXPECT_EQ(vertices(buffer).size(), 34u);
}

TEST_F(SuperFrameTest, FrameSlicesAndContentLandWhereTheSliceLinesPut) {
    EffectScene scene(160, 120);
    // The id given here is the one the effect's data refers to. Locals are destroyed in reverse
    // order, so the effect goes before the layers it draws and the scene goes last.
    PictureLayer frameLayer(scene, "frame", framePicture(), 100, 100);
    PictureLayer content(scene, "content", quadrants(100, 100), 100, 100);
    // Stretched frame, content stretched over the centre less 10 pixels.
    std::unique_ptr<RenderEffect> effect =
        scene.create(block("[3, \"frame\", \"content\", 20, 20, 20, 20, 3, 10, 10, 10, 10, 1]"));
    // The inline array holds, in order, the frame scale type, the frame and content ids, four
    // margins, the content scale type, four insets and the draw order. These are single values, so
    // the effect reports no animation.
    ASSERT_NE(asFrame(effect), nullptr);
    EXPECT_EQ(asFrame(effect)->contentLayerId(), "content");
    EXPECT_FALSE(effect->hasAnimation());
    std::vector<uint8_t> out = scene.draw(effect.get());
    // Slice lines at x 20, 140 and y 20, 100; content from (30, 30) to (130, 90).
    expectProbes(out, 160, 120,
                 {{10, 10, kRed},
                  {80, 10, kGreen},
                  {150, 10, kBlue},
                  {10, 60, kYellow},
                  {25, 60, kGrey},
                  {150, 60, kCyan},
                  {10, 110, kMagenta},
                  {80, 110, kWhite},
                  {150, 110, kBlack},
                  {35, 35, kQ0},
                  {125, 35, kQ1},
                  {35, 85, kQ2},
                  {125, 85, kQ3},
                  {80, 25, kGrey},
                  {135, 95, kGrey}},
                 "stretched");

    // Tiled across (mode 4) in a 250-wide layer: the corners keep 20 pixels.
    EffectScene wide(250, 100);
    PictureLayer wideFrame(wide, "frame", framePicture(), 100, 100);
    PictureLayer wideContent(wide, "content", quadrants(100, 100), 100, 100);
    std::unique_ptr<RenderEffect> tiled =
        wide.create(block("[4, \"frame\", \"content\", 20, 20, 20, 20, 3, 10, 10, 10, 10, 1]"));
    out = wide.draw(tiled.get());
    // Tiles start at x 20 in steps of 60, with a part tile from 200 to 230. x 215 lies in that
    // one, and 240 in the right corner.
    expectProbes(out, 250, 100,
                 {{10, 10, kRed},
                  {50, 10, kGreen},
                  {215, 10, kGreen},
                  {240, 10, kBlue},
                  {240, 90, kBlack},
                  {215, 90, kWhite},
                  {10, 50, kYellow},
                  {240, 50, kCyan},
                  {25, 50, kGrey}},
                 "tiled");
}

TEST_F(SuperFrameTest, FillFitAndStretchOfTheContent) {
    EffectScene scene(140, 140);
    PictureLayer frameLayer(scene, "frame", framePicture(), 100, 100);
    // 200 x 100 of four vertical stripes.
    const Rgba stripes[4] = {kRed, kGreen, kBlue, kYellow};
    PictureLayer content(scene, "content",
                         EffectsTest::blockPicture({0, 50, 100, 150, 200}, {0, 100},
                                                   {stripes[0], stripes[1], stripes[2], stripes[3]}),
                         200, 100);
    // Fill: the middle half of the width (u 0.25 to 0.75) fills 100 x 100.
    std::unique_ptr<RenderEffect> fill =
        scene.create(block("[3, \"frame\", \"content\", 20, 20, 20, 20, 1, 0, 0, 0, 0, 1]"));
    std::vector<uint8_t> out = scene.draw(fill.get());
    expectProbes(out, 140, 140,
                 {{21, 70, kGreen}, {68, 21, kGreen}, {72, 118, kBlue}, {118, 70, kBlue}, {10, 10, kRed}},
                 "fill");
    std::vector<float> quad = asFrame(fill)->contentVertices(Vec2i(140, 140), Vec2i(200, 100));
    // Four vertices of six floats: index 3 is u of the first vertex and index 9 is u of the
    // second.
    ASSERT_EQ(quad.size(), 24u);
    EXPECT_FLOAT_EQ(quad[3], 0.25f);
    EXPECT_FLOAT_EQ(quad[9], 0.75f);

    // Fit: 100 x 50 centred; the frame shrinks to 140 x 90 around it.
    std::unique_ptr<RenderEffect> fit =
        scene.create(block("[3, \"frame\", \"content\", 20, 20, 20, 20, 2, 0, 0, 0, 0, 1]"));
    const Rect rect = asFrame(fit)->frameRectFor(Vec2i(140, 140), Vec2i(200, 100));
    // The content scales by min(100 / 200, 100 / 100) = 0.5 to 100 x 50. With the margins that is
    // 140 x 90, and (140 - 90) / 2 = 25 centres it.
    EXPECT_EQ(rect, Rect(0, 25, 140, 90));
    out = scene.draw(fit.get());
    // The frame spans y 25 to 115 and the content 45 to 95. So y 43 and 97 still show the frame's
    // edges, while y 10 and 130 lie outside and stay clear.
    expectProbes(out, 140, 140,
                 {{10, 10, kClear},
                  {70, 130, kClear},
                  {10, 35, kRed},
                  {130, 105, kBlack},
                  {70, 30, kGreen},
                  {30, 50, kRed},
                  {60, 50, kGreen},
                  {80, 90, kBlue},
                  {110, 90, kYellow},
                  {70, 43, kGreen},
                  {70, 97, kWhite}},
                 "fit");

    // Stretch: the whole picture over the area; another type draws nothing.
    std::unique_ptr<RenderEffect> stretch =
        scene.create(block("[3, \"frame\", \"content\", 20, 20, 20, 20, 3, 0, 0, 0, 0, 1]"));
    out = scene.draw(stretch.get());
    expectProbes(out, 140, 140, {{22, 70, kRed}, {55, 70, kGreen}, {80, 70, kBlue}, {118, 70, kYellow}},
                 "stretch");
    std::unique_ptr<RenderEffect> none =
        scene.create(block("[3, \"frame\", \"content\", 20, 20, 20, 20, 7, 0, 0, 0, 0, 1]"));
    out = scene.draw(none.get());
    expectProbes(out, 140, 140, {{10, 10, kRed}, {70, 70, kGrey}}, "no content");
}

TEST_F(SuperFrameTest, OrderMissingLayersAndPerFrameValues) {
    EffectScene scene(140, 140);
    PictureLayer frameLayer(scene, "frame", framePicture(), 100, 100);
    PictureLayer content(scene, "content", quadrants(100, 100), 100, 100);
    struct Case {
        const char* data;
        Rgba centre;
        Rgba corner;
    };
    // (40, 40) falls in the content's first quadrant and (10, 10) in the frame's corner slice.
    // Order 1 leaves the content on top, 2 the opaque frame, and 3 draws neither. With the frame
    // layer missing the content is still drawn.
    const Case cases[] = {
        {"[3, \"frame\", \"content\", 20, 20, 20, 20, 3, 0, 0, 0, 0, 1]", kQ0, kRed},
        {"[3, \"frame\", \"content\", 20, 20, 20, 20, 3, 0, 0, 0, 0, 2]", kGrey, kRed},
        {"[3, \"frame\", \"content\", 20, 20, 20, 20, 3, 0, 0, 0, 0, 3]", kClear, kClear},
        {"[3, \"nobody\", \"content\", 20, 20, 20, 20, 3, 0, 0, 0, 0, 2]", kQ0, kClear},
    };
    for (const Case& c : cases) {
        std::unique_ptr<RenderEffect> effect = scene.create(block(c.data));
        const std::vector<uint8_t> out = scene.draw(effect.get());
        expectProbes(out, 140, 140, {{40, 40, c.centre}, {10, 10, c.corner}}, c.data);
    }
    // No content layer: the transparent default texture is the output.
    for (const char* data : {"[3, \"frame\", \"nobody\", 20, 20, 20, 20, 3, 0, 0, 0, 0, 1]", "7", "null"}) {
        std::unique_ptr<RenderEffect> effect = scene.create(block(data));
        // Drawn directly, because the check is on which texture the effect returns and not on its
        // pixels. The assert on a nonzero id comes first, or two zero ids would compare equal.
        effect->draw(scene.input(), scene.time(0));
        ASSERT_NE(scene.manager()->mEmptyTexture.id, 0u);
        EXPECT_EQ(effect->getOutputTexture().id, scene.manager()->mEmptyTexture.id) << data;
    }
    // Short or mistyped inline arrays change nothing.
    for (const char* data : {"[4, \"frame\", \"content\", 20, 20, 20, 20, 3, 0, 0]",
                             "[4, 5, \"content\", 20, 20, 20, 20, 3, 0, 0, 0, 0, 2]",
                             "[4, \"frame\", \"content\", 20, \"x\", 20, 20, 3, 0, 0, 0, 0, 2]"}) {
        // A bad array is rejected as a whole: the valid 4 at its start is not applied either, so
        // the scale type stays 3.
        std::unique_ptr<RenderEffect> effect = scene.create(block(data));
        SuperFrame* f = asFrame(effect);
        EXPECT_EQ(f->contentLayerId(), "") << data;
        EXPECT_EQ(f->frameScaleType(), 3);
        EXPECT_EQ(f->contentOrder(), 1);
        EXPECT_EQ(f->margin().bottom, 0);
    }

    // "c_order" from frame 10: frames up to 10 draw the frame first, 11 on the content first.
    scene.writeData(
        "frame.json",
        "{\"frame_id\": \"frame\", \"content_id\": \"content\", \"f_scale_t\": {\"index\": 0, "
        "\"value\": [3]}, \"margin\": {\"index\": 0, \"value\": [[20, 20, 20, 20]]}, \"c_scale_t\": "
        "{\"value\": [3]}, \"c_inset\": {\"index\": 2, \"value\": [[0, 0, 0, 0], [5, 5, 5, 5], "
        "\"skip\", [8]]}, \"c_order\": {\"index\": 10, \"value\": [1, 2]}}");
    // The file has to be written before this call, which already reads it: hasAnimation is true
    // before a frame has been prepared.
    std::unique_ptr<RenderEffect> animated = scene.create(block("\"frame.json\""));
    SuperFrame* f = asFrame(animated);
    EXPECT_TRUE(f->hasAnimation());
    struct Frame {
        long frame;
        int order;
        int insetTop;
        int insetLeft;
    };
    // A list starts at its index and holds its ends: frame 0 gets the first inset and 50 the last.
    // The string entry is not an array and takes no place, so frame 4 already gets [8], which sets
    // the top and leaves the left at 0.
    for (const Frame& c : {Frame{0, 1, 0, 0}, Frame{3, 1, 5, 5}, Frame{4, 1, 8, 0}, Frame{10, 1, 8, 0},
                           Frame{11, 2, 8, 0}, Frame{50, 2, 8, 0}}) {
        f->prepareForFrame(scene.time(c.frame));
        EXPECT_EQ(f->contentOrder(), c.order) << c.frame;
        EXPECT_EQ(f->contentInset().top, c.insetTop) << c.frame;
        EXPECT_EQ(f->contentInset().left, c.insetLeft) << c.frame;
    }
    expectProbes(scene.draw(animated.get(), 10), 140, 140, {{40, 40, kQ0}}, "frame 10");
    expectProbes(scene.draw(animated.get(), 11), 140, 140, {{40, 40, kGrey}}, "frame 11");

    // Copies keep the layer ids and lists.
    std::unique_ptr<RenderEffect> copy(RenderEffectManager::cloneEffect(animated.get(), scene.layer()));
    ASSERT_NE(asFrame(copy), nullptr);
    EXPECT_EQ(asFrame(copy)->contentLayerId(), "content");
    // Frame 11 depends on the copied order list, since an order of 1 would show the content here
    // and not the grey.
    expectProbes(scene.draw(copy.get(), 11), 140, 140, {{40, 40, kGrey}}, "copy");
}

// The second draw is its straight colour "over" the first, partly
// transparent pictures included; where only one draws it keeps its colour.
TEST_F(SuperFrameTest, SecondDrawIsStraightOverTheFirst) {
    const int side = 140;
    struct Case {
        Rgba frame;
        Rgba content;
    };
    const Case cases[] = {
        {{240, 120, 30, 128}, {30, 90, 220, 170}},
        {{200, 60, 160, 60}, {250, 230, 20, 100}},
        {{20, 200, 90, 255}, {180, 40, 40, 90}},
    };
    for (const Case& c : cases) {
        EffectScene scene(side, side);
        // The frame has one colour throughout, so the slices look alike and the blend alone
        // decides the result.
        PictureLayer frameLayer(scene, "frame", EffectsTest::blockPicture({0, 100}, {0, 100}, {c.frame}), 100,
                                100);
        PictureLayer content(scene, "content", EffectsTest::blockPicture({0, 100}, {0, 100}, {c.content}),
                             100, 100);
        for (int order : {1, 2}) {
            std::unique_ptr<RenderEffect> effect = scene.create(block(
                "[3, \"frame\", \"content\", 20, 20, 20, 20, 3, 0, 0, 0, 0, " + std::to_string(order) + "]"));
            const std::vector<uint8_t> out = scene.draw(effect.get());
            // Order 1 draws the frame first, which makes the content the upper picture; 2 swaps
            // them.
            const Rgba& under = order == 1 ? c.frame : c.content;
            const Rgba& over = order == 1 ? c.content : c.frame;
            const Rgba centre = EffectsTest::straightOver(under, over);
            int worst = 0;
            for (int y = 0; y < side; ++y) {
                for (int x = 0; x < side; ++x) {
                    // Two pixels either side of the slice lines are left out.
                    auto nearLine = [](int v) { return std::abs(v - 20) < 2 || std::abs(v - 120) < 2; };
                    if (nearLine(x) || nearLine(y)) {
                        continue;
                    }
                    // The slice lines are at 20 and 140 - 20 = 120. The content covers the centre
                    // alone, so outside it the frame's colour and alpha must come through
                    // unblended.
                    const bool inside = x > 20 && x < 120 && y > 20 && y < 120;
                    const Rgba& expected = inside ? centre : c.frame;
                    const Rgba got = TestUtil::pixelAt(out, side, side, x, y);
                    for (int k = 0; k < 4; ++k) {
                        worst = std::max(worst, std::abs(got[k] - expected[k]));
                    }
                }
            }
            EXPECT_LE(worst, 2) << "order " << order << ", frame alpha " << c.frame[3] << ", content alpha "
                                << c.content[3];
        }
    }
}
