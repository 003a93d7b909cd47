// Sticker templates over a render context: insertion and placement, the
// "sticker" block timing rules, play state, removal, and the sticker as it
// is drawn.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Composition/RenderAVLayer.h"
#include "Manager/RenderContext.h"
#include "Manager/StickerMainComp.h"
#include "Manager/StickerManager.h"
#include "ManagerFixtures.h"
#include "Template/Config.h"
#include "Template/StickerData.h"
#include "support/GLTestFixture.h"

using namespace Orvanta::Core;
using ManagerTest::TemplateFolder;

namespace {

// Builds sticker templates as JSON text, adds them to a small host composition and checks which
// frame they show, where they lie and when they go. A Scene owns both templates and the context
// over the host; a test adds the sticker through the context's manager, then asks the sticker's
// composition for host frames and compares the local frame it lands on. A sticker that has played
// out is only queued when its time is set, so the entry disappears with a later
// clearRemovedSticker or draw.
std::string sizeText(int width, int height) {
    return "[" + std::to_string(width) + ", " + std::to_string(height) + "]";
}

// A main composition "Main" of that many frames showing one solid.
std::string templateText(int type, int width, int height, int frames, const std::string& color,
                         const std::string& stickerBlock = "") {
    // The sticker key is left out altogether when no block is given, which is how the host is
    // made; "{}" writes a block without keys instead. Solid and composition share one size, so the
    // colour fills the frame.
    return R"({"version": "2.0.0", "type": )" + std::to_string(type) + R"(, "fps": 25, "main": "Main",)" +
           (stickerBlock.empty() ? "" : R"( "sticker": )" + stickerBlock + ",") +
           R"( "assets": [{"type": 4, "key": "solid", "name": ")" + color + R"(", "size": )" +
           sizeText(width, height) + R"(}], "comps": [{"name": "Main", "size": )" + sizeText(width, height) +
           R"(, "duration": )" + std::to_string(frames) +
           R"(, "layers": [{"type": 1, "uuid": "fill", "source": "solid", "range": [0, )" +
           std::to_string(frames) + "]}]}]}";
}

constexpr int kStickerType = 0x80;

struct Scene {
    // The host is blue and 200 frames long, the sticker red and 16 by 12, with both colours
    // written alpha first. Both run at 25 frames per second, so the expected frames need no
    // conversion.
    explicit Scene(const std::string& block, int stickerFrames = 50, int hostWidth = 64, int hostHeight = 48)
        : host(templateText(1, hostWidth, hostHeight, 200, "#FF0000FF")),
          sticker(templateText(kStickerType, 16, 12, stickerFrames, "#FFFF0000", block)),
          context(host.config(), false, 0, -1) {}

    StickerManager* stickers() { return context.stickerManager(); }
    StickerManager::StickerRenderData* record(const std::string& key) { return stickers()->stickers.at(key); }
    // The sticker composition's frame after the host asked for frame.
    long shown(const std::string& key, long frame) {
        // Setting the time applies the sticker block: it maps the host frame to a local one and
        // queues a sticker whose repetitions are used up. The call thus has side effects, and the
        // tests ask for frames in rising order.
        StickerMainComp* comp = record(key)->mainComp;
        EXPECT_TRUE(comp->setCurrentCompTime(TimeUnit(frame, 25.0)));
        return comp->currentLocalTime().frame(false);
    }

    // Members are built in this order and destroyed in reverse. The context's constructor reads
    // the host's configuration, so host must stand before context, and both templates outlive the
    // context.
    TemplateFolder host;
    TemplateFolder sticker;
    RenderContext context;
};

struct Frame {
    long asked;
    long shown;
};

}  // namespace

// A cycle is the 50 frames of the template plus the interval of 10. During the interval the local
// time runs on from 50 to 59, past the template's last frame; 60 wraps to 0 and 119 gives 119 - 60
// = 59.
TEST(StickerTiming, TheWholeCompositionRepeatsWithItsInterval) {
    Scene scene(R"({"loop_type": 1, "interval": 10, "loop_num": 2})");
    const std::string key = scene.stickers()->add(scene.sticker.config(), 0, false);
    ASSERT_EQ(key, scene.sticker.config()->mainCompName());
    const Frame frames[] = {{0, 0}, {49, 49}, {50, 50}, {59, 59}, {60, 0}, {119, 59}};
    for (const Frame& f : frames) {
        EXPECT_EQ(scene.shown(key, f.asked), f.shown) << f.asked;
        // Clearing after each step proves that nothing was queued early: the sticker has to last
        // until both cycles are over at 2 * 60 = 120.
        scene.stickers()->clearRemovedSticker(false);
        ASSERT_EQ(scene.stickers()->stickers.count(key), 1u) << f.asked;
    }
    // The third cycle is past the repetitions: queued, gone at the next draw.
    EXPECT_EQ(scene.shown(key, 120), 0);
    EXPECT_EQ(scene.stickers()->stickers.count(key), 1u);
    scene.stickers()->clearRemovedSticker(false);
    EXPECT_EQ(scene.stickers()->stickers.count(key), 0u);
}

TEST(StickerTiming, TheSegmentRepeats) {
    struct Case {
        const char* block;
        std::vector<Frame> frames;
    };
    // A repetition of the segment 10 to 30 has 20 frames, so without an interval 30 wraps to 10,
    // and 999 gives 10 + (999 - 10) % 20 = 19. After two counted repetitions the local frame is
    // the host's less the 20 repeated, so 60 gives 40, and it stops at the template's length of
    // 60. An interval of 5 makes the period 25: 40 gives 10 + (40 - 10) % 25 = 15.
    const Case cases[] = {
        {R"({"loop_type": 0, "start_time": 10, "end_time": 30, "interval": 0, "loop": true})",
         {{0, 0}, {5, 5}, {10, 10}, {29, 29}, {30, 10}, {35, 15}, {50, 10}, {999, 19}}},
        // The last repetition ends at 50; the rest of the template follows.
        {R"({"loop_type": 0, "start_time": 10, "end_time": 30, "interval": 0, "loop": false, "loop_num": 2})",
         {{10, 10}, {45, 25}, {49, 29}, {50, 30}, {60, 40}, {79, 59}, {80, 60}, {81, 60}}},
        // The interval holds the segment's end frame.
        {R"({"loop_type": 0, "start_time": 10, "end_time": 30, "interval": 5, "loop": true})",
         {{29, 29}, {30, 30}, {34, 30}, {35, 10}, {40, 15}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.block);
        Scene scene(c.block, 60);
        const std::string key = scene.stickers()->add(scene.sticker.config(), 0, false);
        for (const Frame& f : c.frames) {
            EXPECT_EQ(scene.shown(key, f.asked), f.shown) << f.asked;
        }
        scene.stickers()->clearRemovedSticker(false);
        EXPECT_EQ(scene.stickers()->stickers.count(key), 1u);
    }
}

TEST(StickerTiming, BlocksThatWouldDivideByZeroOrVanishAtOnceTakeTheSoundReading) {
    {
        // No keys at all: played once, then removed.
        Scene scene("{}");
        const std::string key = scene.stickers()->add(scene.sticker.config(), 0, false);
        EXPECT_EQ(scene.shown(key, 0), 0);
        EXPECT_EQ(scene.shown(key, 49), 49);
        scene.stickers()->clearRemovedSticker(false);
        ASSERT_EQ(scene.stickers()->stickers.count(key), 1u);
        // Frame 50 would begin a second cycle, which an empty block does not grant: the local
        // frame returns to 0 and the sticker is queued.
        EXPECT_EQ(scene.shown(key, 50), 0);
        scene.stickers()->clearRemovedSticker(false);
        EXPECT_EQ(scene.stickers()->stickers.count(key), 0u);
    }
    {
        // A composition without frames repeats nothing and shows nothing.
        Scene scene(R"({"loop_type": 1, "loop": true})", 0);
        const std::string key = scene.stickers()->add(scene.sticker.config(), 0, false);
        // The cycle length is 0 here, so no remainder can be taken by it. The local frame stays 0,
        // and the looping sticker is not queued.
        EXPECT_EQ(scene.shown(key, 7), 0);
        scene.stickers()->clearRemovedSticker(false);
        EXPECT_EQ(scene.stickers()->stickers.count(key), 1u);
    }
    {
        // An empty segment: the template plays through once.
        Scene scene(R"({"loop_type": 0, "start_time": 30, "end_time": 20, "loop": true})", 60);
        const std::string key = scene.stickers()->add(scene.sticker.config(), 0, false);
        EXPECT_EQ(scene.shown(key, 25), 25);
        EXPECT_EQ(scene.shown(key, 40), 40);
        EXPECT_EQ(scene.shown(key, 70), 60);
    }
}

TEST(StickerTiming, PauseKeepsTheFrameAndRestartRunsOn) {
    Scene scene(R"({"loop_type": 1, "interval": 10, "loop_num": 2})");
    const std::string key = scene.stickers()->add(scene.sticker.config(), 0, false);
    EXPECT_FALSE(scene.stickers()->paused(key));
    EXPECT_EQ(scene.shown(key, 10), 10);
    scene.stickers()->pause(key);
    EXPECT_TRUE(scene.stickers()->paused(key));
    EXPECT_EQ(scene.shown(key, 20), 10);
    EXPECT_EQ(scene.shown(key, 30), 10);
    scene.stickers()->resume(key);
    EXPECT_FALSE(scene.stickers()->paused(key));
    // The pause leaves no offset behind: the sticker jumps to the host's frame 31 and does not go
    // on from 10.
    EXPECT_EQ(scene.shown(key, 31), 31);

    StickerData* block = scene.sticker.config()->stickerData();
    scene.stickers()->pause(key);
    // The count is spent by hand to show that restart fills it again from loop_num. Test and
    // manager work on the same StickerData, so restart sees this change.
    block->loopsLeft = 0;
    scene.stickers()->restart(key);
    EXPECT_FALSE(scene.stickers()->paused(key));
    EXPECT_EQ(block->loopsLeft, 2);
    // The time is not reset: it runs on from the host's frame.
    EXPECT_EQ(scene.shown(key, 40), 40);

    EXPECT_FALSE(scene.stickers()->paused("none"));
    scene.stickers()->pause("none");
    scene.stickers()->restart("none");
    EXPECT_FALSE(scene.stickers()->setStickerCurrentTime(&scene.context, TimeUnit()));
    EXPECT_FALSE(scene.stickers()->setStickerCurrentTime(nullptr, TimeUnit()));
}

TEST(StickerPlacement, AnchorPointsByTheTable) {
    Scene scene("{}");
    Config* config = scene.sticker.config();
    struct Case {
        int anchor;
        float x;
        float y;
    };
    // Anchors 1 to 9 run row by row through a three by three grid over the 16 by 12 sticker, so 6
    // is the right end of the middle row, (16, 6). Values outside that range fall back to the
    // centre, (8, 6).
    const Case cases[] = {{1, 0, 0},  {2, 8, 0},  {3, 16, 0},  {4, 0, 6},  {5, 8, 6},  {6, 16, 6},
                          {7, 0, 12}, {8, 8, 12}, {9, 16, 12}, {0, 8, 6},  {12, 8, 6}, {-1, 8, 6}};
    for (const Case& c : cases) {
        config->stickerData()->anchor = c.anchor;
        const Vec2 point = scene.stickers()->calculateDefaultAnchor(config);
        EXPECT_FLOAT_EQ(point.x, c.x) << c.anchor;
        EXPECT_FLOAT_EQ(point.y, c.y) << c.anchor;
    }
}

// Percentages are taken of the host: 50 of 1920 by 1080 is (960, 540). The layer's own anchor
// stays at the sticker's centre, so its position lies half a sticker, 8 and 6, further on.
TEST(StickerPlacement, APositionInPercentLandsTheAnchorPoint) {
    Scene scene(R"({"absolute": false, "position": [50, 50], "anchor": 1})", 50, 1920, 1080);
    const std::string key = scene.stickers()->add(scene.sticker.config(), 0, false);
    RenderAVLayer* layer = scene.record(key)->layer;
    // The sticker's top-left corner (its anchor point) at (960, 540).
    for (int round = 0; round < 2; ++round) {
        EXPECT_FLOAT_EQ(layer->getPosition(0).x, 960 + 8);
        EXPECT_FLOAT_EQ(layer->getPosition(0).y, 540 + 6);
        EXPECT_FLOAT_EQ(layer->getAnchor(0).x, 8);
        EXPECT_FLOAT_EQ(layer->getAnchor(0).y, 6);
        EXPECT_FALSE(layer->enabled());
        // Adding the same configuration again must give the same key and the same numbers in the
        // next round. A position written back to the block would be read as 960 percent there.
        EXPECT_EQ(scene.stickers()->add(scene.sticker.config(), 0, false), key);
    }
    EXPECT_EQ(scene.stickers()->stickers.size(), 1u);
    // The block keeps what the template says.
    EXPECT_FLOAT_EQ(scene.sticker.config()->stickerData()->position.x, 50);
}

TEST(StickerPlacement, InsertionsPlaceTheLayerInTheStickerGroup) {
    Scene scene("{}");
    TemplateFolder second(templateText(kStickerType, 16, 12, 50, "#FF00FF00", "{}"));
    TemplateFolder third(templateText(kStickerType, 16, 12, 50, "#FFFFFF00", "{}"));
    TemplateFolder normal(templateText(1, 16, 12, 50, "#FFFFFF00", "{}"));
    const size_t compsBefore = scene.context.allComps().size();
    EXPECT_EQ(scene.stickers()->add(nullptr, 0, false), "");
    EXPECT_EQ(scene.stickers()->add(normal.config(), 0, false), "");
    EXPECT_EQ(scene.stickers()->insertAbove(second.config(), 0, "none"), "");
    EXPECT_EQ(scene.stickers()->insertBelow(second.config(), 0, "none"), "");
    EXPECT_EQ(scene.context.allComps().size(), compsBefore);

    const std::string a = scene.stickers()->add(scene.sticker.config(), 0, false);
    const std::string b = scene.stickers()->insertBelow(second.config(), 0, a);
    const std::string c = scene.stickers()->insertAbove(third.config(), 0, b);
    // Walks the half-open index range of the sticker group from the bottom up and finds each key
    // by its layer pointer, which gives the stacking order and not that of the map.
    auto order = [&]() {
        std::vector<std::string> keys;
        const std::vector<int32_t> range = scene.context.groupRange(GroupStickers);
        const std::vector<RenderLayer*> layers = scene.context.layers();
        for (int32_t i = range[0]; i < range[1]; ++i) {
            for (const auto& entry : scene.stickers()->stickers) {
                if (entry.second->layer == layers[i]) keys.push_back(entry.first);
            }
        }
        return keys;
    };
    EXPECT_EQ(order(), (std::vector<std::string>{b, c, a}));
    // A sticker that is already present is moved, not added twice: a leaves the last place for
    // index 0.
    scene.stickers()->insertAt(scene.sticker.config(), 0, 0);
    EXPECT_EQ(order(), (std::vector<std::string>{a, b, c}));
    scene.stickers()->add(third.config(), 0, true);
    EXPECT_EQ(order(), (std::vector<std::string>{c, a, b}));

    scene.stickers()->removeAll();
    // removeAll only disables the layers; entries and compositions stay until the clearing call
    // below.
    for (const auto& entry : scene.stickers()->stickers) EXPECT_FALSE(entry.second->layer->enabled());
    scene.stickers()->clearRemovedSticker(false);
    EXPECT_TRUE(scene.stickers()->stickers.empty());
    EXPECT_EQ(scene.context.allComps().size(), compsBefore);
    EXPECT_TRUE(order().empty());
}

namespace {

class StickerDrawing : public TestUtil::GLTestFixture {};

// Tells whether the red sticker covers the centre of the blue 64 by 48 host. A pixel that is
// neither colour fails, so a black or blended frame cannot pass for a missing sticker.
bool redAtCentre(RenderContext& context, long frame) {
    context.setCurrentCompTime(TimeUnit(frame, 25.0));
    context.draw(GLTexture{0, false});
    context.beginReadContent();
    const std::vector<uint8_t> pixel = TestUtil::readPixelsRGBA(32, 24, 1, 1);
    context.endReadContent();
    EXPECT_TRUE((pixel[0] == 255 && pixel[2] == 0) || (pixel[0] == 0 && pixel[2] == 255)) << frame;
    return pixel[0] == 255;
}

}  // namespace

TEST_F(StickerDrawing, TheStickerShowsAtTheFramesOfItsRules) {
    Scene scene(R"({"loop_type": 1, "interval": 10, "loop_num": 2, "position": [32, 24]})");
    scene.context.setGLContext(context());
    const std::string key = scene.stickers()->add(scene.sticker.config(), 0, false);
    // Hidden until the caller enables it.
    EXPECT_FALSE(redAtCentre(scene.context, 0));
    scene.record(key)->layer->setEnabled(true);
    struct Case {
        long frame;
        bool present;
    };
    // Frames 50 to 59 and 110 to 119 are intervals. At 120 the sticker is queued but its frame 0
    // is still drawn, and from 121 on it is gone. The cases must stay in rising order, as nothing
    // adds it again.
    const Case cases[] = {{0, true},    {25, true},    {49, true},  {50, false}, {59, false},
                          {60, true},   {109, true},   {110, false}, {119, false},
                          {120, true},  {121, false},  {150, false}};
    for (const Case& c : cases) {
        EXPECT_EQ(redAtCentre(scene.context, c.frame), c.present) << c.frame;
    }
    EXPECT_TRUE(scene.stickers()->stickers.empty());
}
