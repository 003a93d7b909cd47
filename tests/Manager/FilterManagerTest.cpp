// Filter templates over a render context: placement, refits, removal, the
// looping filter composition and the filter as it is drawn.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "Composition/RenderAVLayer.h"
#include "Manager/FilterMainComp.h"
#include "Manager/FilterManager.h"
#include "Manager/RenderContext.h"
#include "ManagerFixtures.h"
#include "Template/Config.h"
#include "support/GLTestFixture.h"

using namespace Orvanta::Core;
using ManagerTest::TemplateFolder;

namespace {

// One solid over a whole main composition "Main" of the template type.
std::string solidTemplate(int type, int width, int height, int frames, const std::string& color) {
    const std::string size = "[" + std::to_string(width) + ", " + std::to_string(height) + "]";
    return R"({"version": "2.0.0", "type": )" + std::to_string(type) + R"(, "fps": 25, "main": "Main",
      "assets": [{"type": 4, "key": "solid", "name": ")" + color + R"(", "size": )" + size + R"(}],
      "comps": [{"name": "Main", "size": )" + size + R"(, "duration": )" + std::to_string(frames) +
           R"(, "layers": [{"type": 1, "uuid": "fill", "source": "solid", "range": [0, )" +
           std::to_string(frames) + "]}]}]}";
}

void expectVec3(const Vec3& value, float x, float y, float z) {
    EXPECT_FLOAT_EQ(value.x, x);
    EXPECT_FLOAT_EQ(value.y, y);
    EXPECT_FLOAT_EQ(value.z, z);
}

// Holds a blue host of 100 frames and a red filter of 50 at 25 fps, so 4 s and 2 s; the colours
// are written alpha first. The members' order matters: they are initialised as declared, and the
// context reads the host's config. They are destroyed in reverse, so the context goes before both
// folders.
struct Scene {
    Scene(int width, int height, int filterWidth, int filterHeight)
        : host(solidTemplate(1, width, height, 100, "#FF0000FF")),
          filter(solidTemplate(4, filterWidth, filterHeight, 50, "#FFFF0000")),
          context(host.config(), false, 0, -1) {}

    FilterManager* filters() { return context.filterManager(); }
    // The map is searched on each call, so after a filter is added again this gives the layer now
    // stored under the key. An unknown key makes at() throw.
    RenderAVLayer* layer(const std::string& key) { return filters()->filters.at(key).first; }

    TemplateFolder host;
    TemplateFolder filter;
    RenderContext context;
};

}  // namespace

// The filter is 720x1280 in a frame of 1080x1920, so the scale is 1080 / 720 = 1920 / 1280 = 1.5.
// The anchor is the filter's own middle, 360 and 640, and the position is the frame's middle, 540
// and 960.
TEST(FilterManagerPlacement, TheFilterIsStretchedOverTheFrameAndCentred) {
    Scene scene(1080, 1920, 720, 1280);
    const std::string key = scene.filters()->addFilter(scene.filter.config(), 0, 0);
    ASSERT_EQ(key, scene.filter.config()->mainCompName());
    RenderAVLayer* layer = scene.layer(key);
    expectVec3(layer->getScale(0), 1.5f, 1.5f, 1);
    expectVec3(layer->getAnchor(0), 360, 640, 0);
    expectVec3(layer->getPosition(0), 540, 960, 0);
    EXPECT_EQ(layer->layerType(), 0x21001);
    EXPECT_EQ(scene.context.layerGroup(layer->layerID()), GroupFilters);
    EXPECT_DOUBLE_EQ(layer->layerInPoint().seconds(), 0.0);
    // The layer lasts as long as the host, 100 frames, not the 50 of the filter's own composition.
    EXPECT_EQ(layer->layerDuration().frame(false), 100);
    // The filter's main composition is a looping one, shown by the layer.
    ASSERT_NE(layer->layerSource(), nullptr);
    EXPECT_NE(dynamic_cast<FilterMainComp*>(scene.context.comp(key)), nullptr);

    // Moves along one axis by a fraction of the frame.
    scene.filters()->translateFilter(key, FilterTranslateX, 0.25f);
    // 540 + 0.25 * 1080 = 810.
    expectVec3(layer->getPosition(0), 810, 960, 0);
    scene.filters()->translateFilter(key, FilterTranslateY, -0.5f);
    // 960 - 0.5 * 1920 = 0. The x of 540 shows that a move along one axis drops the earlier offset
    // on the other.
    expectVec3(layer->getPosition(0), 540, 0, 0);
    // A direction that is neither X nor Y leaves the position alone.
    scene.filters()->translateFilter(key, static_cast<FilterTranslateDirection>(2), 0.3f);
    expectVec3(layer->getPosition(0), 540, 0, 0);
    // Absolute offsets, not added to the previous one.
    scene.filters()->translateFilter(key, 10, 20);
    scene.filters()->translateFilter(key, 10, 20);
    expectVec3(layer->getPosition(0), 550, 980, 0);
    expectVec3(layer->getScale(0), 1.5f, 1.5f, 1);
}

TEST(FilterManagerPlacement, AddingAgainReplacesAndMovesToTheBottomOfTheGroup) {
    Scene scene(1080, 1920, 720, 1280);
    TemplateFolder other(solidTemplate(4, 720, 1280, 50, "#FF00FF00"));
    const std::string key = scene.filters()->addFilter(scene.filter.config(), 0, 0);
    const std::string second = scene.filters()->addFilter(other.config(), 0, 0);
    // Both templates call their main composition "Main", yet the keys must differ for the two
    // filters to stand side by side.
    ASSERT_NE(second, key);
    std::vector<int32_t> range = scene.context.groupRange(GroupFilters);
    // The range is half open: the second value is one past the group's last layer.
    ASSERT_EQ(range[1] - range[0], 2);
    EXPECT_EQ(scene.context.layers()[range[0]], scene.layer(key));

    // Adding the same config again keeps the count at two. The new offset applies, 540 + 100 =
    // 640, and the layer is now first in the group, where the other filter was before.
    scene.filters()->addFilter(other.config(), 100, 0);
    EXPECT_EQ(scene.filters()->filters.size(), 2u);
    expectVec3(scene.layer(second)->getPosition(0), 640, 960, 0);
    range = scene.context.groupRange(GroupFilters);
    EXPECT_EQ(scene.context.layers()[range[0]], scene.layer(second));
}

TEST(FilterManagerPlacement, OnlyFilterTemplatesAreAdded) {
    Scene scene(64, 48, 32, 24);
    TemplateFolder normal(solidTemplate(1, 32, 24, 50, "#FFFF0000"));
    EXPECT_EQ(scene.filters()->addFilter(nullptr, 0, 0), "");
    EXPECT_EQ(scene.filters()->addFilter(normal.config(), 0, 0), "");
    EXPECT_TRUE(scene.filters()->filters.empty());
    // Keys that name no filter change nothing.
    scene.filters()->setFilterAlpha("none", 0.5f);
    scene.filters()->setFilterEnable("none", false);
    scene.filters()->translateFilter("none", 1, 1);
    EXPECT_FLOAT_EQ(scene.filters()->getFilterAlpha("none"), 0.0f);
    EXPECT_FALSE(scene.filters()->hasVisibleFilter());
}

// The frame is 1920x1080, so the centre starts at 960, 540. Both bounds are excluded: x = 1917
// puts it at 2877 and is visible, x = 1918 at 2878 and is not. For y the limits are -540 and 1618,
// so -1079 is visible and -1080 is not.
TEST(FilterManagerPlacement, VisibleWhileTheCentreLiesInTheWidenedFrame) {
    Scene scene(1920, 1080, 720, 1280);
    const std::string key = scene.filters()->addFilter(scene.filter.config(), 0, 0);
    struct Case {
        float x;
        float y;
        bool visible;
    };
    // Centre x = 960 + x, visible for -960 < x' < 2878; y likewise for 1080.
    const Case cases[] = {{0, 0, true},       {-1000, 0, true},  {-1960, 0, false}, {1917, 0, true},
                          {1918, 0, false},   {0, -1079, true},  {0, -1080, false}, {0, 1077, true},
                          {0, 1078, false}};
    for (const Case& c : cases) {
        // Offsets are absolute, so no case depends on the one before it.
        scene.filters()->translateFilter(key, c.x, c.y);
        EXPECT_EQ(scene.filters()->hasVisibleFilter(), c.visible) << c.x << ", " << c.y;
    }
    // Back in the middle, so that only the disabling can hide the filter.
    scene.filters()->translateFilter(key, 0, 0);
    scene.filters()->setFilterEnable(key, false);
    EXPECT_FALSE(scene.filters()->hasVisibleFilter());
}

TEST(FilterManagerPlacement, RemovalWaitsForTheNextDrawAndTakesEverythingOfTheFilter) {
    Scene scene(64, 48, 32, 24);
    const size_t sourcesBefore = scene.context.allSources().size();
    const size_t compsBefore = scene.context.allComps().size();
    const std::string key = scene.filters()->addFilter(scene.filter.config(), 0, 0);
    // The composition source and the solid.
    EXPECT_EQ(scene.context.allSources().size(), sourcesBefore + 2);
    EXPECT_EQ(scene.context.allComps().size(), compsBefore + 1);
    // Removal is only noted here: a second call and an unknown key do no harm, and the filter
    // stays in the map until clearRemovedFilter runs.
    scene.filters()->removeFilter(key);
    scene.filters()->removeFilter(key);
    scene.filters()->removeFilter("none");
    EXPECT_EQ(scene.filters()->filters.size(), 1u);
    scene.filters()->clearRemovedFilter(false);
    EXPECT_TRUE(scene.filters()->filters.empty());
    EXPECT_EQ(scene.context.allSources().size(), sourcesBefore);
    EXPECT_EQ(scene.context.allComps().size(), compsBefore);
    EXPECT_EQ(scene.context.groupRange(GroupFilters)[1] - scene.context.groupRange(GroupFilters)[0], 0);
}

TEST(FilterMainCompTime, TheTimeWrapsAtTheDuration) {
    TemplateFolder host(solidTemplate(1, 64, 48, 250, "#FF0000FF"));
    RenderContext context(host.config(), false, 0, -1);
    FilterMainComp comp(&context, "loop");
    comp.setFrameRate(25);
    comp.setCompDuration(50);  // 2 s
    struct Case {
        double asked;
        double expected;
    };
    // With 2 s per pass, 5.5 - 2 * 2 = 1.5 and -0.5 + 2 = 1.5. A time just short of the end, 2.0 -
    // 1e-7, counts as the end and wraps to 0 instead of staying near 2.
    const Case cases[] = {{5.5, 1.5}, {4.0, 0.0}, {1.0, 1.0}, {-0.5, 1.5}, {2.0 - 1e-7, 0.0}};
    for (const Case& c : cases) {
        EXPECT_TRUE(comp.setCurrentCompTime(TimeUnit(c.asked, 25.0)));
        EXPECT_NEAR(comp.currentLocalTime().seconds(), c.expected, 1e-9) << c.asked;
    }
    // With no duration there is nothing to wrap by, and any time asked for gives 0.
    comp.setCompDuration(0);
    EXPECT_TRUE(comp.setCurrentCompTime(TimeUnit(3.0, 25.0)));
    EXPECT_DOUBLE_EQ(comp.currentLocalTime().seconds(), 0.0);
    // The composition is a local that dies before the context, so its name is taken out of the
    // context first.
    context.removeComp("loop", false);
}

namespace {

class FilterDrawing : public TestUtil::GLTestFixture {};

// The colour in the middle of the context's final image.
std::vector<uint8_t> centrePixel(RenderContext& context) {
    // Drawing anew on each call lets the latest alpha, offset or pending removal show in the
    // pixel.
    context.draw(GLTexture{0, false});
    context.beginReadContent();
    std::vector<uint8_t> pixel = TestUtil::readPixelsRGBA(context.width(false) / 2, context.height(false) / 2, 1, 1);
    context.endReadContent();
    return pixel;
}

void expectColour(const std::vector<uint8_t>& pixel, double r, double g, double b) {
    // The size is asserted first because the lines below index the pixel. The tolerance of 1.5
    // leaves room for rounding, as 0.25 * 255 = 63.75 has no exact byte, while the alpha must be
    // exactly opaque.
    ASSERT_EQ(pixel.size(), 4u);
    EXPECT_NEAR(pixel[0], r * 255, 1.5);
    EXPECT_NEAR(pixel[1], g * 255, 1.5);
    EXPECT_NEAR(pixel[2], b * 255, 1.5);
    EXPECT_EQ(pixel[3], 255);
}

}  // namespace

TEST_F(FilterDrawing, AlphaAndEnableReadBackInTheDrawnFrame) {
    Scene scene(64, 48, 32, 24);
    scene.context.setGLContext(context());
    expectColour(centrePixel(scene.context), 0, 0, 1);

    const std::string key = scene.filters()->addFilter(scene.filter.config(), 0, 0);
    expectColour(centrePixel(scene.context), 1, 0, 0);
    // Red at a quarter over blue, by the "over" rule.
    scene.filters()->setFilterAlpha(key, 0.25f);
    EXPECT_FLOAT_EQ(scene.filters()->getFilterAlpha(key), 0.25f);
    expectColour(centrePixel(scene.context), 0.25, 0, 0.75);
    scene.filters()->setFilterEnable(key, false);
    expectColour(centrePixel(scene.context), 0, 0, 1);
    scene.filters()->setFilterEnable(key, true);
    // Moved off to the right: only the left half is covered.
    scene.filters()->translateFilter(key, 32, 0);
    // Scaled by two, the filter is 64 wide and now spans x from 32 to 96. The middle pixel at 32
    // is still under it, while x = 10 below shows the host alone. The mix also proves that the
    // alpha of 0.25 outlived disabling and enabling.
    expectColour(centrePixel(scene.context), 0.25, 0, 0.75);
    scene.context.draw(GLTexture{0, false});
    scene.context.beginReadContent();
    expectColour(TestUtil::readPixelsRGBA(10, 24, 1, 1), 0, 0, 1);
    scene.context.endReadContent();

    // The filter composition is 2 s long and repeats over the 4 s host.
    scene.filters()->translateFilter(key, 0, 0);
    // Frame 49 ends the filter's first pass, 50 wraps to its frame 0 and 99 to its frame 49.
    // Without the loop the host's blue would show from frame 50 on.
    for (long frame : {49L, 50L, 99L}) {
        scene.context.setCurrentCompTime(TimeUnit(frame, 25.0));
        expectColour(centrePixel(scene.context), 0.25, 0, 0.75);
    }
    // The map is checked after the draw, since the draw is what carries out a removal.
    scene.filters()->removeAll();
    expectColour(centrePixel(scene.context), 0, 0, 1);
    EXPECT_TRUE(scene.filters()->filters.empty());
}
