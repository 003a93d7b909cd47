// Data files of a template that nest deeper than any real one (transform,
// time remap, mask shapes, camera focal table) are skipped with a logged
// error instead of exhausting the stack.
#include <gtest/gtest.h>

#include <string>

#include "Composition/RenderAVLayer.h"
#include "Composition/RenderCameraLayer.h"
#include "CompositionScene.h"
#include "support/TestUtil.h"

using namespace Orvanta::Core;
using CompositionTest::load;
using CompositionTest::Scene;

namespace {

// Both the error mark and the text must stand on one line, so an unrelated error elsewhere in the
// output does not count.
bool loggedError(const std::string& out, const std::string& text) {
    for (const std::string& line : TestUtil::splitLines(out)) {
        if (line.find("[ERROR]") != std::string::npos && line.find(text) != std::string::npos) {
            return true;
        }
    }
    return false;
}

}  // namespace

TEST(HostileData, DeeplyNestedDataFilesAreSkipped) {
    const size_t depth = 3000000;
    // The brackets balance, so the JSON is well formed and its depth is the only reason to refuse
    // it.
    const std::string arrays = std::string(depth, '[') + std::string(depth, ']');
    const std::string object = "{\"index\": 0, \"data\": " + arrays + "}";
    struct Case {
        const char* name;
        const char* layer;
        const char* data;
        bool camera;
    };
    for (const Case& c : {Case{"transform", R"({"transform": "deep.json"})", "arrays", false},
                          Case{"remap", R"({"remap": "deep.json"})", "object", false},
                          Case{"mask", R"({"mask": "deep.json"})", "object", false},
                          Case{"focal", R"({"focal": "deep.json"})", "arrays", true}}) {
        SCOPED_TRACE(c.name);
        // Each case runs in a child process, so a stack overflow would end only the child and show
        // up as a signal in the result, leaving the other cases to run.
        TestUtil::ChildResult r = TestUtil::runInChild([&] {
            Scene scene(64, 48);
            scene.writeData("deep.json", std::string(c.data) == "arrays" ? arrays : object);
            RenderLayer* layer = nullptr;
            if (c.camera) {
                // The scene's helpers create plain and audio-visual layers only, so the camera
                // layer is made and listed by hand.
                layer = new RenderCameraLayer(scene.manager());
                scene.manager()->addLayer(layer, false, GroupLayers);
            } else {
                layer = scene.addAVLayer();
            }
            load(layer, c.layer, scene.config());
            // Pushes buffered output out before the child ends, since the parent searches it for
            // the logged error.
            fflush(stdout);
            return 0;
        });
        EXPECT_TRUE(r.exited) << "signal " << r.signal;
        EXPECT_EQ(r.exitCode, 0);
        // The failure message is cut to 2000 characters to stay readable.
        EXPECT_TRUE(loggedError(r.out, "nested deeper than")) << r.out.substr(0, 2000);
    }
}
