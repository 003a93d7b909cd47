/*
 * Checks how a layer manager keeps one list of layers divided into consecutive groups, and how
 * adding, moving, inserting, swapping and clearing change both the list and the group ranges. The
 * fixture makes eight named layers that start outside the list; tests put some of them in and
 * compare the drawing order as a string of names. Ownership follows the list: a manager deletes
 * what it still holds, and whoever takes a layer out must delete it.
 */
#include <gtest/gtest.h>

#include <string>

#include <rapidjson/document.h>
#include <vector>

#include "CompositionScene.h"
#include "Composition/LayerManager.h"

using namespace Orvanta::Core;
using CompositionTest::Scene;

namespace {

// The layer IDs in drawing order, as "a b c".
std::string order(const LayerManager& manager, const std::vector<RenderLayer*>& named,
                  const std::vector<std::string>& names) {
    std::string text;
    for (RenderLayer* layer : manager.layers()) {
        for (size_t i = 0; i < named.size(); ++i) {
            if (named[i] == layer) {
                text += (text.empty() ? "" : " ") + names[i];
            }
        }
    }
    return text;
}

// Ranges are half open: 1 to 3 covers indexes 1 and 2, and equal ends mean an empty group.
std::vector<int32_t> range(int32_t a, int32_t b) {
    return {a, b};
}

// The vectors of layers and names run in parallel, so one index serves both. The scene is declared
// first, so the manager exists before the constructor body creates layers for it.
class LayerManagerTest : public ::testing::Test {
protected:
    LayerManagerTest() {
        for (const char* name : {"cam", "l1", "l2", "f1", "s1", "s2", "w1", "x"}) {
            RenderLayer* layer = new RenderLayer(scene.manager(), 0x1, false);
            layers.push_back(layer);
            names.push_back(name);
        }
    }
    ~LayerManagerTest() override {
        // Layers no list holds any more.
        for (RenderLayer* layer : layers) {
            if (!listed(layer)) {
                delete layer;
            }
        }
    }
    bool listed(RenderLayer* layer) const {
        for (RenderLayer* l : scene.manager()->layers()) {
            if (l == layer) {
                return true;
            }
        }
        return false;
    }
    RenderLayer* get(const std::string& name) const {
        for (size_t i = 0; i < names.size(); ++i) {
            if (names[i] == name) {
                return layers[i];
            }
        }
        return nullptr;
    }
    // The leading colons are needed because this member hides the free function of the same name.
    std::string order() const { return ::order(*scene.manager(), layers, names); }

    Scene scene{64, 64};
    std::vector<RenderLayer*> layers;
    std::vector<std::string> names;
};

}  // namespace

TEST_F(LayerManagerTest, GroupsStackInAscendingOrderWhateverTheCallOrder) {
    RenderManager* m = scene.manager();
    // The filter goes in first on purpose: the layer added later must still land below it and push
    // its range up by one.
    m->addLayer(get("f1"), false, GroupFilters);
    EXPECT_EQ(m->groupRange(GroupFilters), range(0, 1));
    // An empty group still has a position, here the end of the filters, where its first layer
    // would go.
    EXPECT_EQ(m->groupRange(GroupStickers), range(1, 1));
    m->addLayer(get("l1"), false, GroupLayers);
    EXPECT_EQ(order(), "l1 f1");
    m->addLayer(get("w1"), false, GroupWatermark);
    m->addLayer(get("s1"), false, GroupStickers);
    m->addLayer(get("cam"), true, GroupCameraTemplate);
    m->addLayer(get("l2"), false, GroupLayers);
    EXPECT_EQ(order(), "cam l1 l2 f1 s1 w1");
    EXPECT_EQ(m->groupRange(GroupNone), range(0, 0));
    EXPECT_EQ(m->groupRange(GroupReserved), range(0, 0));
    EXPECT_EQ(m->groupRange(GroupCameraTemplate), range(0, 1));
    EXPECT_EQ(m->groupRange(GroupLayers), range(1, 3));
    EXPECT_EQ(m->groupRange(GroupFilters), range(3, 4));
    EXPECT_EQ(m->groupRange(GroupStickers), range(4, 5));
    EXPECT_EQ(m->groupRange(GroupWatermark), range(5, 6));
    EXPECT_EQ(m->layerGroup(get("f1")->layerID()), GroupFilters);
    EXPECT_EQ(m->layerGroup("nobody"), GroupNone);
    EXPECT_EQ(get("l1")->parentComp(), m);

    // Group 0 and a null layer add nothing.
    m->addLayer(get("x"), false, GroupNone);
    m->addLayer(nullptr, false, GroupLayers);
    m->insertLayerAt(get("x"), 0, GroupNone);
    EXPECT_EQ(m->layerCount(), 6u);
}

TEST_F(LayerManagerTest, AddingAListedLayerMovesIt) {
    RenderManager* m = scene.manager();
    m->addLayer(get("l1"), false, GroupLayers);
    m->addLayer(get("l2"), false, GroupLayers);
    m->addLayer(get("f1"), false, GroupFilters);
    // Clears the flag so that the check below can only pass if the move itself sets it.
    m->markContentDirty(false);
    m->addLayer(get("l1"), false, GroupStickers);
    EXPECT_TRUE(m->isContentDirty());
    EXPECT_EQ(order(), "l2 f1 l1");
    EXPECT_EQ(m->groupRange(GroupLayers), range(0, 1));
    EXPECT_EQ(m->groupRange(GroupStickers), range(2, 3));
    // Passing true puts the layer at the bottom of its group, under l2, where false would put it
    // on top. The sticker group it leaves becomes empty at index 3.
    m->addLayer(get("l1"), true, GroupLayers);
    EXPECT_EQ(order(), "l1 l2 f1");
    EXPECT_EQ(m->groupRange(GroupLayers), range(0, 2));
    EXPECT_EQ(m->groupRange(GroupStickers), range(3, 3));
}

// Adding to the manager also takes the layer out of composition A, so it is never in two lists
// that would both delete it, and its parent changes with it.
TEST_F(LayerManagerTest, AddingALayerOfAnotherCompositionMovesItThere) {
    RenderComp* a = scene.addComp("A");
    RenderLayer* layer = scene.addLayer(0x1, a);
    EXPECT_EQ(a->layerCount(), 1u);
    scene.manager()->addLayer(layer, false, GroupLayers);
    EXPECT_EQ(a->layerCount(), 0u);
    EXPECT_EQ(a->groupRange(GroupLayers), range(0, 0));
    EXPECT_EQ(layer->parentComp(), scene.manager());
    EXPECT_EQ(layer->parent(), scene.manager());
}

TEST_F(LayerManagerTest, InsertsByIndexAndNextToAReference) {
    RenderManager* m = scene.manager();
    m->addLayer(get("l1"), false, GroupLayers);
    m->addLayer(get("f1"), false, GroupFilters);
    m->addLayer(get("s1"), false, GroupStickers);
    m->addLayer(get("s2"), false, GroupStickers);
    m->addLayer(get("w1"), false, GroupWatermark);
    // The index counts from the start of the group and is limited to its size, so 99 lands after
    // s2 and still below the watermark.
    m->insertLayerAt(get("x"), 99, GroupStickers);
    EXPECT_EQ(order(), "l1 f1 s1 s2 x w1");
    EXPECT_TRUE(m->removeLayer(get("x")));
    // The stickers start at 2, so index 1 in the group is position 3 in the whole list.
    m->insertLayerAt(get("x"), 1, GroupStickers);
    EXPECT_EQ(order(), "l1 f1 s1 x s2 w1");
    EXPECT_TRUE(m->removeLayer(get("x")));
    EXPECT_FALSE(m->removeLayer(get("x")));

    // The new layer joins the group of its reference, so the layer range grows from one entry to
    // two.
    m->insetLayerAbove(get("x"), get("l1"));
    EXPECT_EQ(order(), "l1 x f1 s1 s2 w1");
    EXPECT_EQ(m->groupRange(GroupLayers), range(0, 2));
    EXPECT_TRUE(m->removeLayer(get("x")));
    m->insetLayerBelow(get("x"), get("s2"));
    EXPECT_EQ(order(), "l1 f1 s1 x s2 w1");
    EXPECT_EQ(m->groupRange(GroupStickers), range(2, 5));
    EXPECT_TRUE(m->removeLayer(get("x")));
    // The reference cam is not in the list, so nothing is inserted and the ranges stay as they
    // were.
    m->insetLayerAbove(get("x"), get("cam"));
    EXPECT_EQ(m->layerCount(), 5u);
    EXPECT_EQ(m->groupRange(GroupStickers), range(2, 4));
    EXPECT_EQ(m->groupRange(GroupWatermark), range(4, 5));
}

TEST_F(LayerManagerTest, SwapsAndLooksUp) {
    RenderManager* m = scene.manager();
    m->addLayer(get("l1"), false, GroupLayers);
    m->addLayer(get("l2"), false, GroupLayers);
    m->addLayer(get("f1"), false, GroupFilters);
    // A group is a range of positions, so trading places also trades groups: l1 now sits at index
    // 2 and counts as a filter.
    m->swapLayer(get("l1"), get("f1"));
    EXPECT_EQ(order(), "f1 l2 l1");
    EXPECT_EQ(m->layerGroup(get("l1")->layerID()), GroupFilters);
    // x is not listed, so the swap changes nothing.
    m->swapLayer(get("l1"), get("x"));
    EXPECT_EQ(order(), "f1 l2 l1");

    EXPECT_EQ(m->layer(get("l2")->layerID()), get("l2"));
    EXPECT_EQ(m->layer(""), nullptr);
    // Next means one step up in drawing order and last means one step down; past either end the
    // result is null.
    EXPECT_EQ(m->nextLayer(get("f1")->layerID()), get("l2"));
    EXPECT_EQ(m->nextLayer(get("l1")->layerID()), nullptr);
    EXPECT_EQ(m->lastLayer(get("l2")->layerID()), get("f1"));
    EXPECT_EQ(m->lastLayer(get("f1")->layerID()), nullptr);
    EXPECT_EQ(m->nextLayer(""), nullptr);
    EXPECT_EQ(m->lastLayer("nobody"), nullptr);

    // Two layers sharing an ID: the lookups from the bottom find the lower,
    // lastLayer the upper.
    rapidjson::Document doc;
    // f1 is at index 0 and l1 at index 2, both now called twin. Going up from the lower or down
    // from the upper meets l2 at index 1, so the two results show which twin each lookup started
    // from.
    doc.Parse(R"({"uuid": "twin"})");
    get("f1")->loadFromJson(doc, nullptr);
    get("l1")->loadFromJson(doc, nullptr);
    EXPECT_EQ(m->layer("twin"), get("f1"));
    EXPECT_EQ(m->nextLayer("twin"), get("l2"));
    EXPECT_EQ(m->lastLayer("twin"), get("l2"));
}

TEST_F(LayerManagerTest, ClearingUnlinksWithoutDeleting) {
    RenderManager* m = scene.manager();
    m->addLayer(get("l1"), false, GroupLayers);
    m->addLayer(get("l2"), false, GroupLayers);
    m->addLayer(get("f1"), false, GroupFilters);
    m->addLayer(get("s1"), false, GroupStickers);
    // Emptying the bottom group moves the later ranges down by two, so the filters start at 0.
    m->clearGroup(GroupLayers);
    EXPECT_EQ(order(), "f1 s1");
    EXPECT_EQ(m->groupRange(GroupFilters), range(0, 1));
    EXPECT_EQ(m->groupRange(GroupStickers), range(1, 2));
    // This moves only the end of the range, from 1 to 2 down to 1 to 1, without touching the list.
    // The opposite call below restores it before the list is cleared.
    m->updateGroupIndex(GroupStickers, -1);
    EXPECT_EQ(m->groupRange(GroupStickers), range(1, 1));
    m->updateGroupIndex(GroupStickers, 1);

    m->clearLayer();
    EXPECT_EQ(m->layerCount(), 0u);
    EXPECT_EQ(m->groupRange(GroupWatermark), range(0, 0));
    // Still alive and still parented; the fixture deletes them.
    EXPECT_EQ(get("f1")->parentComp(), m);
}

// Counts destructor calls to show which layers the manager deletes when its scope ends.
TEST(LayerManagerPlainTest, DeletesWhatItStillHolds) {
    struct Counted : RenderLayer {
        explicit Counted(int* count) : RenderLayer(nullptr, 0x1, false), mCount(count) {}
        ~Counted() override { ++*mCount; }
        int* mCount;
    };
    int deleted = 0;
    Counted* kept = new Counted(&deleted);
    Counted* removed = new Counted(&deleted);
    {
        LayerManager manager;
        manager.addLayer(kept, false, GroupLayers);
        manager.addLayer(removed, false, GroupLayers);
        // Without a composition a layer is taken out of this list again.
        manager.addLayer(kept, false, GroupLayers);
        // Adding kept a second time moves it to the top instead of listing it twice, which would
        // also mean deleting it twice.
        EXPECT_EQ(manager.layerCount(), 2u);
        EXPECT_EQ(manager.layers().back(), kept);
        EXPECT_TRUE(manager.removeLayer(removed));
    }
    // Only kept was still listed when the manager went away. The removed layer belongs to the test
    // again, which deletes it below.
    EXPECT_EQ(deleted, 1);
    delete removed;
}
