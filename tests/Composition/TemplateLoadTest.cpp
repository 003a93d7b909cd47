// A small template with nested compositions and every layer kind loads into
// compositions whose layers are bound to the probed sources; templates in
// which a composition contains itself or parents run in a circle are
// refused.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "Composition/RenderAdjustmentLayer.h"
#include "Composition/RenderAVLayer.h"
#include "Composition/RenderCameraLayer.h"
#include "Composition/RenderNullLayer.h"
#include "Media/AVSource.h"
#include "TemplateFixture.h"
#include "support/TestUtil.h"

using namespace Orvanta::Core;
using CompositionTest::LoadedTemplate;
using CompositionTest::mediaFile;

namespace {

// ffprobe's width, height and duration of a media file.
struct Probe {
    // A value that ffprobe does not print stays 0.
    int width = 0;
    int height = 0;
    double duration = 0;
};

// Gives the expected sizes and lengths from a tool outside the library, so the test does not
// compare the library's probing with itself.
Probe probe(const std::string& path) {
    TestUtil::ChildResult r = TestUtil::runCommand({"ffprobe", "-v", "error", "-select_streams", "v:0",
                                                    "-show_entries", "stream=width,height:format=duration",
                                                    "-of", "default=noprint_wrappers=1", path});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    Probe p;
    for (const std::string& line : TestUtil::splitLines(r.out)) {
        // The output has one "name=value" pair per line, such as "width=48"; lines without "=" are
        // passed over.
        const size_t eq = line.find('=');
        if (eq == std::string::npos) {
            continue;
        }
        const std::string key = line.substr(0, eq);
        const std::string value = line.substr(eq + 1);
        if (key == "width") {
            p.width = std::atoi(value.c_str());
        } else if (key == "height") {
            p.height = std::atoi(value.c_str());
        } else if (key == "duration") {
            // Text that is not a number, such as "N/A", reads as 0.
            p.duration = std::atof(value.c_str());
        }
    }
    return p;
}

// Main shows Inner and Inner shows Deep, so sources nest two levels down. One layer in each
// composition has the ui_key "slot", and the layer "missing" names a source that no asset defines.
const char* const kTemplate = R"({
  "version": "1.5.0", "type": 1, "fps": 25, "main": "Main",
  "assets": [
    {"type": 1, "key": "video", "name": "clip.mp4", "fps": 0},
    {"type": 1, "key": "image", "name": "still.png"},
    {"type": 1, "key": "gif", "name": "anim.gif"},
    {"type": 4, "key": "solid", "name": "#FF336699", "size": [50, 40]},
    {"type": 3, "key": "innerSrc", "name": "Inner"},
    {"type": 3, "key": "deepSrc", "name": "Deep"}
  ],
  "comps": [
    {"name": "Main", "size": [320, 240], "duration": 100, "layers": [
      {"type": 1024, "uuid": "null1"},
      {"type": 4, "uuid": "cam1", "focal": 800},
      {"type": 1, "uuid": "bg", "source": "solid", "range": [0, 100]},
      {"type": 1, "uuid": "vid", "source": "video", "ui_key": "slot", "parent": "null1"},
      {"type": 65537, "uuid": "inner", "source": "innerSrc", "range": [0, 50]},
      {"type": 513, "uuid": "adj"},
      {"type": 1, "uuid": "missing", "source": "nothing"}
    ]},
    {"name": "Inner", "size": [160, 120], "duration": 50, "layers": [
      {"type": 1, "uuid": "img", "source": "image", "ui_key": "slot"},
      {"type": 1, "uuid": "deep", "source": "deepSrc", "range": [0, 20]}
    ]},
    {"name": "Deep", "size": [80, 60], "duration": 20, "layers": [
      {"type": 1, "uuid": "gif", "source": "gif", "ui_key": "slot"}
    ]}
  ]
})";

}  // namespace

// Loads the template once and compares each layer with a table: its type bits, the source it is
// bound to, its size and its duration.
TEST(TemplateLoad, LayersAreBoundToTheProbedSources) {
    LoadedTemplate t(kTemplate, {"clip.mp4", "still.png", "anim.gif"});
    ASSERT_TRUE(t.config()->mValid);
    RenderManager* root = t.manager();
    ASSERT_NE(t.comp("Inner"), nullptr);
    ASSERT_NE(t.comp("Deep"), nullptr);
    // All seven layers of Main are kept, including the one whose source does not exist.
    EXPECT_EQ(root->layerCount(), 7u);
    EXPECT_EQ(t.comp("Inner")->width(false), 160);
    EXPECT_EQ(t.comp("Inner")->durationFrame(), 50);
    // Without a rate of its own a composition runs at the template's.
    EXPECT_DOUBLE_EQ(t.comp("Deep")->frameRate(), 25.0);

    // The probed files are the originals; the template holds byte copies of them, so the numbers
    // apply to both.
    const Probe video = probe(mediaFile("clip.mp4"));
    const Probe image = probe(mediaFile("still.png"));
    const Probe gif = probe(mediaFile("anim.gif"));
    struct Case {
        const char* comp;
        const char* uuid;
        long bits;
        const char* source;  // key in the template, "" for none
        int width;
        int height;
        double duration;  // seconds, < 0: not checked
    };
    // The bits are the "type" of the JSON plus some added on loading. The solid row gains 0x40,
    // the video 0x8000, the still 0x80, and rows showing a composition 0x1000: 65537 is 0x10001
    // and becomes 0x11001. The camera's 4 becomes 0x404. Durations with a range are frames over
    // 25, so [0, 100] gives 4 s and [0, 20] gives 0.8 s; the video and the gif have no range and
    // take the length of their media.
    const std::vector<Case> cases = {
        {"Main", "null1", 0x400, "", 0, 0, -1},
        {"Main", "cam1", 0x404, "", 0, 0, -1},
        {"Main", "bg", 0x41, "solid", 50, 40, 4.0},
        {"Main", "vid", 0x8001, "video", video.width, video.height, video.duration},
        {"Main", "inner", 0x11001, "innerSrc", 160, 120, 2.0},
        // Without a source the adjustment layer has its composition's size.
        {"Main", "adj", 0x201, "", 320, 240, -1},
        {"Main", "missing", 0x1, "", 0, 0, -1},
        // A still shows for one frame unless the layer says otherwise.
        {"Inner", "img", 0x81, "image", image.width, image.height, 1.0 / 25},
        {"Inner", "deep", 0x1001, "deepSrc", 80, 60, 0.8},
        {"Deep", "gif", 0x1, "gif", gif.width, gif.height, gif.duration},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.uuid);
        RenderLayer* layer = t.layer(c.comp, c.uuid);
        ASSERT_NE(layer, nullptr);
        EXPECT_EQ(layer->layerType(), c.bits);
        EXPECT_EQ(layer->parentComp(), t.comp(c.comp));
        // The cast gives null for layers that cannot show a source. Rows without a source accept
        // that, while rows with one require the cast to succeed.
        auto* av = dynamic_cast<RenderAVLayer*>(layer);
        if (std::string(c.source).empty()) {
            if (av) {
                EXPECT_EQ(av->boundSource(), nullptr);
                EXPECT_EQ(av->sourceID(), "");
            }
        } else {
            ASSERT_NE(av, nullptr);
            // The manager knows sources by their prefixed key, so the plain name from the table
            // goes through key() first.
            AVSource* source = root->source(t.key(c.source));
            ASSERT_NE(source, nullptr);
            EXPECT_TRUE(source->isValid());
            // The binding is checked from both ends: the layer's pointer and ID name the source,
            // and the source counts the layer among its users.
            EXPECT_EQ(av->boundSource(), source);
            EXPECT_EQ(av->sourceID(), source->key());
            EXPECT_EQ(source->passesUseThisSource().count(av), 1u);
            EXPECT_TRUE(av->layerHasContent());
        }
        // A width of 0 in the table means that the size is not checked.
        if (c.width > 0) {
            EXPECT_EQ(layer->width(false), c.width);
            EXPECT_EQ(layer->height(false), c.height);
        }
        if (c.duration >= 0) {
            // The tolerance is a little over one frame (0.04 s at 25 fps), since the length of a
            // media file need not match the layer's to the digit.
            EXPECT_NEAR(layer->layerDuration().seconds(), c.duration, 0.05);
        }
    }
    // Kinds by class.
    EXPECT_NE(dynamic_cast<RenderNullLayer*>(t.layer("Main", "null1")), nullptr);
    // Null and camera layers share the bit 0x400, so the class is checked as well as the bits.
    EXPECT_EQ(dynamic_cast<RenderCameraLayer*>(t.layer("Main", "null1")), nullptr);
    EXPECT_NE(dynamic_cast<RenderAdjustmentLayer*>(t.layer("Main", "adj")), nullptr);
    auto* camera = dynamic_cast<RenderCameraLayer*>(t.layer("Main", "cam1"));
    ASSERT_NE(camera, nullptr);
    ASSERT_EQ(root->cameraLayers().size(), 1u);
    EXPECT_EQ(root->cameraLayers()[0], camera);
    // A single "focal" number is stored as a table with one entry.
    EXPECT_EQ(camera->focalTable(), std::vector<float>{800.0f});
    // Cameras are listed by the composition that holds them; the one in Main does not appear in
    // Inner.
    EXPECT_TRUE(t.comp("Inner")->cameraLayers().empty());
    // The parent link resolves inside the composition.
    EXPECT_EQ(t.layer("Main", "vid")->linkedLayer(), t.layer("Main", "null1"));
    // The video layer holds the clip and its sources show the nesting.
    EXPECT_EQ(root->source(t.key("innerSrc"))->sourceComp(), t.comp("Inner"));
    EXPECT_EQ(root->source(t.key("deepSrc"))->sourceComp(), t.comp("Deep"));
    std::vector<RenderLayer*> slots;
    // The search goes down through composition sources. The comparison includes the order: the
    // layer of the outer composition first, then those nested deeper.
    root->digLayersByUIKey("slot", slots);
    EXPECT_EQ(slots, (std::vector<RenderLayer*>{t.layer("Main", "vid"), t.layer("Inner", "img"),
                                                t.layer("Deep", "gif")}));
}

namespace {

// The message is the part of the logged error that tells which rule refused the template.
struct RefusedCase {
    const char* name;
    std::string config;
    const char* message;
};

// Builds a template of Main, A and B around three layer lists. Each argument is pasted between the
// brackets of a "layers" array, so it must be JSON objects separated by commas, or empty for no
// layers.
std::string twoComps(const std::string& mainLayers, const std::string& aLayers, const std::string& bLayers) {
    return R"({"version": "1.5.0", "type": 1, "fps": 25, "main": "Main",
      "assets": [{"type": 1, "key": "image", "name": "still.png"},
                 {"type": 3, "key": "aSrc", "name": "A"}, {"type": 3, "key": "bSrc", "name": "B"}],
      "comps": [{"name": "Main", "size": [64, 48], "duration": 10, "layers": [)" +
           mainLayers + R"(]},
                {"name": "A", "size": [32, 24], "duration": 10, "layers": [)" +
           aLayers + R"(]},
                {"name": "B", "size": [32, 24], "duration": 10, "layers": [)" +
           bLayers + "]}]}";
}

}  // namespace

// A refused template must still load to the end, be marked invalid, log the reason and leave
// compositions that can be walked without endless recursion.
TEST(TemplateLoad, CompositionsContainingThemselvesAndParentCyclesAreRefused) {
    // The circles are A to A, then A to B to A, then the parents p1 to p2 to p3 to p1, and last p1
    // to itself. The long and the short form of each kind are both here, because a check of direct
    // links alone would miss the longer ones. The first two rows are used again by index after the
    // loop, so their order matters.
    const std::vector<RefusedCase> cases = {
        {"a composition showing itself",
         twoComps(
             R"({"type": 1, "uuid": "m", "source": "aSrc"})",
             R"({"type": 1, "uuid": "a1", "source": "image"}, {"type": 1, "uuid": "a2", "source": "aSrc"})",
             ""),
         "would show itself"},
        {"two compositions showing each other",
         twoComps(R"({"type": 1, "uuid": "m", "source": "aSrc"})",
                  R"({"type": 1, "uuid": "a1", "source": "bSrc"})",
                  R"({"type": 1, "uuid": "b1", "source": "aSrc"})"),
         "would show itself"},
        {"parents in a circle",
         twoComps(R"({"type": 1, "uuid": "p1", "source": "image", "parent": "p2"},
                     {"type": 1024, "uuid": "p2", "parent": "p3"}, {"type": 1024, "uuid": "p3", "parent": "p1"})",
                  "", ""),
         "parent chain runs in a circle"},
        {"a layer its own parent",
         twoComps(R"({"type": 1, "uuid": "p1", "source": "image", "parent": "p1"})", "", ""),
         "parent chain runs in a circle"},
    };
    for (const RefusedCase& c : cases) {
        SCOPED_TRACE(c.name);
        LoadedTemplate t(c.config, {"still.png"});
        EXPECT_FALSE(t.config()->mValid);
        // Loading finished and nothing is left to recurse through: the
        // bound compositions nest without a circle.
        for (const char* name : {"Main", "A", "B"}) {
            RenderComp* comp = t.comp(name);
            ASSERT_NE(comp, nullptr);
            std::vector<RenderLayer*> found;
            // No layer has this key, so the search cannot end early on a match. This call and
            // those after it go through the nested content, where a circle left in place would not
            // let them return.
            comp->digLayersByUIKey("none", found);
            EXPECT_FALSE(comp->hasAnimation());
            EXPECT_TRUE(comp->isContentDirty());
            std::map<std::string, std::vector<TimeData>> ranges;
            comp->sourceTimeRange(ranges, TimeData{0, 10, 0, -1, -1, false, 0});
        }
        // The refusal is logged as an error.
        TestUtil::ChildResult r = TestUtil::runInChild([&] {
            // The template is loaded a second time in a child process, because its output can be
            // captured there and searched for the error.
            LoadedTemplate again(c.config, {"still.png"});
            // Pushes buffered log lines out before the child ends, so that the parent can read
            // them.
            fflush(stdout);
            // The exit code carries the result: 0 when the template was refused, 1 when it was
            // accepted.
            return again.config()->mValid ? 1 : 0;
        });
        EXPECT_EQ(r.exitCode, 0);
        bool logged = false;
        for (const std::string& line : TestUtil::splitLines(r.out)) {
            // Both the error mark and the message must be on the same line, so an unrelated error
            // does not count.
            logged = logged ||
                     (line.find("[ERROR]") != std::string::npos && line.find(c.message) != std::string::npos);
        }
        EXPECT_TRUE(logged) << r.out;
    }

    // Direct self-nesting: the layer showing its own composition stays
    // unbound, the other layers keep their sources.
    LoadedTemplate self(cases[0].config, {"still.png"});
    auto* a1 = dynamic_cast<RenderAVLayer*>(self.layer("A", "a1"));
    auto* a2 = dynamic_cast<RenderAVLayer*>(self.layer("A", "a2"));
    auto* m = dynamic_cast<RenderAVLayer*>(self.layer("Main", "m"));
    // The layers themselves survive the refusal; what is cut is the link to a source. The test
    // stops here if one is absent, since the pointers are used next.
    ASSERT_TRUE(a1 && a2 && m);
    EXPECT_NE(a1->boundSource(), nullptr);
    EXPECT_EQ(a2->boundSource(), nullptr);
    EXPECT_EQ(a2->sourceID(), "");
    // The link from Main to A is not part of the circle, so it stays bound.
    EXPECT_EQ(m->boundSource(), self.manager()->source(self.key("aSrc")));

    // Mutual nesting: exactly one of the two links is cut.
    LoadedTemplate mutual(cases[1].config, {"still.png"});
    auto* toB = dynamic_cast<RenderAVLayer*>(mutual.layer("A", "a1"));
    auto* toA = dynamic_cast<RenderAVLayer*>(mutual.layer("B", "b1"));
    ASSERT_TRUE(toB && toA);
    // Comparing the two null tests with "not equal" is true when exactly one link is null. Which
    // one is cut is left open, so the test does not depend on the order of loading.
    EXPECT_NE(toB->boundSource() == nullptr, toA->boundSource() == nullptr);

    // Without a circle the same shapes load.
    LoadedTemplate fine(twoComps(R"({"type": 1, "uuid": "m", "source": "aSrc"})",
                                 R"({"type": 1, "uuid": "a1", "source": "bSrc"})",
                                 R"({"type": 1, "uuid": "b1", "source": "image", "parent": "b2"},
                                    {"type": 1024, "uuid": "b2"})"),
                        {"still.png"});
    // Main shows A, A shows B, and B ends in a still image with a parent that has no parent. This
    // guards against refusing nesting or parent links that merely look like the shapes above.
    EXPECT_TRUE(fine.config()->mValid);
    EXPECT_NE(dynamic_cast<RenderAVLayer*>(fine.layer("B", "b1"))->boundSource(), nullptr);
    EXPECT_EQ(fine.layer("B", "b1")->linkedLayer(), fine.layer("B", "b2"));
}
