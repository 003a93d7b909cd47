/*
 * Counts how often effects ask other layers for their source times. RecordingLayer objects stand
 * in for the shown layers; each case creates an effect from a JSON block, prepares it for frame 3,
 * calls generateSourceTime and compares the four counters. The layers are shared by the cases, so
 * the counters start again from zero each time.
 */
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Composition/RenderAVLayer.h"
#include "SolidTestUtil.h"
#include "support/EffectScene.h"
#include "support/GLTestFixture.h"

using namespace Orvanta::Core;
using EffectsTest::number;
using TestUtil::EffectScene;

namespace {

class SourceTimeTest : public TestUtil::GLTestFixture {};

// Counts the source-time requests it gets.
class RecordingLayer : public RenderAVLayer {
public:
    using RenderAVLayer::RenderAVLayer;
    // Doesn't call the base version, so no times are added to the map and only the count changes.
    void generateSourceTime(const TimeUnit&, std::map<std::string, std::vector<double>>&) override {
        ++calls;
    }
    int calls = 0;
};

// The manager gets the raw pointer, but the test that asked for the layer deletes it. The range is
// pasted into the JSON as it stands.
RecordingLayer* addLayer(EffectScene& scene, const std::string& id, const char* range = "[0, 1000]") {
    auto* layer = new RecordingLayer(scene.manager());
    scene.manager()->addLayer(layer, false, GroupLayers);
    rapidjson::Document doc = EffectScene::parse("{\"uuid\": \"" + id + "\", \"range\": " + range + "}");
    layer->loadFromJson(doc, scene.config());
    return layer;
}

}  // namespace

// The effects that show other layers ask those layers (visible ones, never
// their own) for their frames.
TEST_F(SourceTimeTest, LayersShownByTheEffectsFetchTheirFrames) {
    EffectScene scene(64, 64);
    RecordingLayer* a = addLayer(scene, "a");
    RecordingLayer* b = addLayer(scene, "b");
    RecordingLayer* c = addLayer(scene, "c");
    // Starts at frame 500, so it isn't visible at frame 3 and must not be asked.
    RecordingLayer* late = addLayer(scene, "late", "[500, 1000]");
    const std::string own = scene.layer()->layerID();
    std::vector<EffectsTest::Param> box;
    const char* ids[6] = {"a", "b", "a", "late", "b", "c"};
    for (int i = 0; i < 6; ++i) {
        // Each entry takes five indices: a switch at 3, 8, 13 and so on, and its layer id one
        // above. The last switch is 0, so c is expected to get no call although it is named, while
        // a and b, named twice each, get two.
        box.push_back(number(3 + 5 * i, i == 5 ? 0 : 1));
        box.push_back(EffectsTest::layerId(4 + 5 * i, ids[i]));
    }
    struct Case {
        std::string block;
        int a, b, c, late;
    };
    const Case cases[] = {
        {"{\"name\": \"DN_Super_Frame\", \"data\": [3, \"a\", \"b\", 0, 0, 0, 0, 1, 0, 0, 0, 0, 1]}", 1, 1, 0,
         0},
        {"{\"name\": \"DN_Super_Frame\", \"data\": [3, \"" + own +
             "\", \"late\", 0, 0, 0, 0, 1, 0, 0, 0, 0, 1]}",
         0, 0, 0, 0},
        {EffectsTest::generalBlock("DN_Simple_Cylinder", {EffectsTest::layerId(1, "c")}), 0, 0, 1, 0},
        {EffectsTest::generalBlock("DN_Simple_Cylinder", {EffectsTest::layerId(1, own)}), 0, 0, 0, 0},
        {EffectsTest::generalBlock("DN_Simple_Box", box), 2, 2, 0, 0},
    };
    for (const Case& k : cases) {
        a->calls = b->calls = c->calls = late->calls = 0;
        std::unique_ptr<RenderEffect> effect = scene.create(k.block);
        ASSERT_NE(effect, nullptr);
        std::map<std::string, std::vector<double>> times;
        effect->prepareForFrame(scene.time(3));
        effect->generateSourceTime(scene.time(3), times);
        EXPECT_EQ(a->calls, k.a) << k.block;
        EXPECT_EQ(b->calls, k.b) << k.block;
        EXPECT_EQ(c->calls, k.c) << k.block;
        EXPECT_EQ(late->calls, k.late) << k.block;
    }
    for (RenderLayer* layer : {static_cast<RenderLayer*>(a), static_cast<RenderLayer*>(b),
                               static_cast<RenderLayer*>(c), static_cast<RenderLayer*>(late)}) {
        // Taken out of the manager before the delete, so that it doesn't keep a pointer to a freed
        // layer.
        scene.manager()->removeLayer(layer);
        delete layer;
    }
}
