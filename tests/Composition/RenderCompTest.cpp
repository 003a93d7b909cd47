// Compositions: clock, size, JSON, copies with and without sources, UI-key
// searches, audio ranges and the dynamic-source search.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/type_ptr.hpp>
#include <rapidjson/document.h>

#include "Base/TimeRemapper.h"
#include "CompositionScene.h"
#include "Composition/RenderAdjustmentLayer.h"
#include "Composition/RenderAVLayer.h"
#include "Composition/RenderCameraLayer.h"
#include "Composition/RenderNullLayer.h"
#include "GL/FullScreenRenderPass.h"
#include "Media/AVSource.h"
#include "TemplateFixture.h"

using namespace Orvanta::Core;
using CompositionTest::LoadedTemplate;
using CompositionTest::mediaFile;
using CompositionTest::Scene;

namespace {

using CompositionTest::parse;
using CompositionTest::load;

// Adds an audio-visual layer with the given id and, if there is a source, binds it after loading.
// A null comp is passed on to the scene; the tests then find the layer in the root composition.
RenderAVLayer* avLayer(Scene& scene, const std::string& id, RenderComp* comp = nullptr,
                       AVSource* source = nullptr) {
    RenderAVLayer* layer = scene.addAVLayer(comp);
    load(layer, "{\"uuid\": \"" + id + "\"}", scene.config());
    if (source) {
        layer->setAVSource(source);
    }
    return layer;
}

// The values are seconds, since TimeUnit reads a double as seconds and a long as a frame number.
// The in-point is on the same axis as the start, not relative to it: start 2 and in 3 begin the
// layer one second into its source.
void setTimes(RenderLayer* layer, double start, double in, double duration) {
    layer->setLayerStartTime(TimeUnit(start, 25.0));
    layer->setLayerInPoint(TimeUnit(in, 25.0));
    layer->setLayerDuration(TimeUnit(duration, 25.0));
}

std::vector<std::string> ids(const std::vector<RenderLayer*>& layers) {
    std::vector<std::string> out;
    for (RenderLayer* layer : layers) {
        out.push_back(layer->layerID());
    }
    return out;
}

// A dynamic-template composition of a given element kind.
class DynamicTestComp : public RenderComp {
public:
    // The base constructor registers the composition under its name. While it runs the overrides
    // below are not in effect yet, so registration cannot depend on them.
    DynamicTestComp(RenderComp* parent, const std::string& name, int element)
        : RenderComp(parent, name), mElement(element) {}
    bool isDynamic() const override { return true; }
    // The source search reports element 0 as a slot and walks into element 5 like a plain
    // composition.
    int dynamicElement() const override { return mElement; }

private:
    int mElement;
};

}  // namespace

TEST(RenderComp, ConstructorsRegisterAndSize) {
    Scene scene(320, 240, 25, 250);
    RenderManager* root = scene.manager();
    EXPECT_TRUE(root->isMainComp());
    EXPECT_NE(root->outputPass(), nullptr);
    EXPECT_TRUE(root->outputPassEnabled());
    EXPECT_EQ(root->comp(root->name()), nullptr);

    // Constructing with a parent is enough to register the composition, so these are never deleted
    // here. The twin and the extra main composition below stay unregistered and are therefore held
    // in a unique_ptr.
    RenderComp* plain = new RenderComp(root, "plain");
    EXPECT_EQ(root->comp("plain"), plain);
    EXPECT_FALSE(plain->isMainComp());
    EXPECT_EQ(plain->outputPass(), nullptr);
    EXPECT_EQ(plain->layerType(), 0x1);
    EXPECT_EQ(plain->parentComp(), root);
    EXPECT_TRUE(plain->isContentDirty());
    EXPECT_FALSE(plain->isDynamic());
    EXPECT_EQ(plain->dynamicElement(), -1);
    RenderComp* sized = new RenderComp(root, 64, 32, 75ul, "sized");
    EXPECT_EQ(root->comp("sized"), sized);
    EXPECT_EQ(sized->width(false), 64);
    EXPECT_EQ(sized->height(false), 32);
    EXPECT_EQ(sized->durationFrame(), 75);
    // A taken name registers nothing.
    std::unique_ptr<RenderComp> twin(new RenderComp(root, "plain"));
    EXPECT_EQ(root->comp("plain"), plain);
    EXPECT_FALSE(root->addComp(twin.get()));
    EXPECT_FALSE(root->addComp(nullptr));
    // Main compositions are not registered.
    std::unique_ptr<RenderComp> main(new RenderComp(root, true, 48, 24, 10ul, "main2", 0, -1));
    EXPECT_TRUE(main->isMainComp());
    EXPECT_EQ(root->comp("main2"), nullptr);
    EXPECT_EQ(main->width(false), 48);
    main->setBackgroundColor(Color(0.25f, 0.5f, 0.75f, 1));
    // On a main composition the background colour is handed on to the output pass, so both getters
    // must agree with what was set.
    EXPECT_FLOAT_EQ(main->outputPass()->backgroundColor().g(), 0.5f);
    EXPECT_FLOAT_EQ(main->backgroundColor().b(), 0.75f);
}

TEST(RenderComp, TheOrthographicProjectionIsCentredOnTheScaledSize) {
    for (int ratio : {100, 50}) {
        SCOPED_TRACE(ratio);
        Scene scene(320, 240, 25, 250, ratio);
        RenderComp* comp = scene.addComp("C");
        comp->setCompSize(200, 100);
        EXPECT_EQ(comp->width(false), 200);
        // ratio is a percentage of the set size: at 50 the 200 by 100 composition projects as 100
        // by 50, from -50 to 50 and from -25 to 25. width(false) still reports the unscaled 200.
        const float w = 200 * ratio / 100.0f;
        const float h = 100 * ratio / 100.0f;
        glm::mat4 ref = glm::ortho(-w / 2, w / 2, -h / 2, h / 2, -1.0f, 100.0f);
        const float* r = glm::value_ptr(ref);
        for (int i = 0; i < 16; ++i) {
            EXPECT_NEAR(comp->compOrthoProjectionMatrix().m[i], r[i], 1e-6) << i;
        }
    }
}

TEST(RenderComp, TheClockAndTheRate) {
    Scene scene(320, 240, 25, 250);
    RenderComp* comp = scene.addComp("C");
    EXPECT_DOUBLE_EQ(comp->frameRate(), 25.0);
    comp->setCompDuration(100ul);
    EXPECT_DOUBLE_EQ(comp->duration(), 4.0);

    // inside is the expected return value of setCurrentCompTime; frame and seconds are where the
    // clock ends up after clamping. A time before 0 lands on frame 0, and frame 100 or 150 on the
    // last frame, 99, at 99 / 25 = 3.96 seconds. Inside the range the seconds are kept as given
    // and only the frame is cut down: 1.5 * 25 = 37.5 gives frame 37.
    struct Case {
        TimeUnit time;
        bool inside;
        long frame;
        double seconds;
    };
    const std::vector<Case> cases = {
        {TimeUnit(-0.1, 25.0), false, 0, 0.0},
        {TimeUnit(100L, 25.0), false, 99, 3.96},
        {TimeUnit(150L, 25.0), false, 99, 3.96},
        {TimeUnit(99L, 25.0), true, 99, 3.96},
        {TimeUnit(0.0, 25.0), true, 0, 0.0},
        {TimeUnit(1.5, 25.0), true, 37, 1.5},
        // The result is at the composition's rate.
        {TimeUnit(1.5, 30.0), true, 37, 1.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.time.seconds() << " s at " << c.time.fps());
        EXPECT_EQ(comp->setCurrentCompTime(c.time), c.inside);
        EXPECT_EQ(comp->currentLocalTime().frame(false), c.frame);
        EXPECT_NEAR(comp->currentLocalTime().seconds(), c.seconds, 1e-9);
        EXPECT_DOUBLE_EQ(comp->currentLocalTime().fps(), 25.0);
    }

    // An empty composition holds frame 0, never a time before it.
    comp->setCompDuration(0ul);
    // With no frames even time 0 counts as outside, so the call returns false for both.
    for (const TimeUnit& t : {TimeUnit(0.0, 25.0), TimeUnit(0.7, 25.0)}) {
        EXPECT_FALSE(comp->setCurrentCompTime(t));
        EXPECT_EQ(comp->currentLocalTime().frame(false), 0);
        EXPECT_DOUBLE_EQ(comp->currentLocalTime().seconds(), 0.0);
    }
    comp->setCompDuration(100ul);

    // A new rate keeps the seconds of the clock and of the layers.
    RenderLayer* layer = scene.addLayer(0x1, comp);
    setTimes(layer, 1.0, 1.5, 2.0);
    ASSERT_TRUE(comp->setCurrentCompTime(TimeUnit(2.5, 25.0)));
    // Frames are recomputed from seconds, so 2.5 seconds become frame 125. The composition keeps
    // its 100 frames, which now last only 2 seconds; the clock is left at 2.5, past that end,
    // because changing the rate does not clamp it.
    comp->setFrameRate(50);
    EXPECT_DOUBLE_EQ(comp->frameRate(), 50.0);
    EXPECT_DOUBLE_EQ(comp->currentLocalTime().seconds(), 2.5);
    EXPECT_EQ(comp->currentLocalTime().frame(false), 125);
    EXPECT_DOUBLE_EQ(layer->layerStartTime().seconds(), 1.0);
    EXPECT_DOUBLE_EQ(layer->layerInPoint().seconds(), 1.5);
    EXPECT_DOUBLE_EQ(layer->layerDuration().seconds(), 2.0);
    EXPECT_DOUBLE_EQ(comp->duration(), 2.0);

    // Durations in time are rounded up to whole frames.
    struct DurationCase {
        double seconds;
        uint64_t frames;
    };
    comp->setFrameRate(25);
    // At 25 frames per second 1.9999 seconds are 49.9975 frames and become 50, and 2.01 seconds
    // are 50.25 and become 51. A negative duration counts as none.
    for (const DurationCase& d : {DurationCase{1.9999, 50}, DurationCase{2.0, 50}, DurationCase{2.01, 51},
                                  DurationCase{0.0, 0}, DurationCase{-1.0, 0}}) {
        SCOPED_TRACE(d.seconds);
        comp->setCompDuration(TimeUnit(d.seconds, 25.0));
        EXPECT_EQ(comp->durationFrame(), static_cast<int64_t>(d.frames));
    }
}

TEST(RenderComp, JsonSettingsAreReadOnlyWithTheirTypes) {
    Scene scene(320, 240, 25, 250);
    // A field with a wrong type, too few elements or a value out of range keeps its default. So a
    // duration written as 150.0 is refused for not being an integer, as are 1e39, which is beyond
    // the range of a float, and negative rates, durations and sizes. A third size element is
    // ignored, and settings wrapped in a top-level array are not read.
    struct Case {
        const char* json;
        double fps;
        int64_t frames;
        int width;
        int height;
    };
    // Defaults of a new composition: the manager's rate, 0 frames, the
    // parent's size.
    const std::vector<Case> cases = {
        {R"({"fps": 29.97, "duration": 150, "size": [100, 50]})", 29.97, 150, 100, 50},
        {R"({"fps": 30})", 30, 0, 320, 240},
        {R"({"fps": "30", "duration": 150.0, "size": [100]})", 25, 0, 320, 240},
        {R"({"fps": 1e39, "duration": "150", "size": [1.5, 2]})", 25, 0, 320, 240},
        {R"({"fps": -5, "duration": -3, "size": [-10, 20]})", 25, 0, 320, 240},
        {R"({"size": [64, 48, 99]})", 25, 0, 64, 48},
        {R"([{"fps": 30}])", 25, 0, 320, 240},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        // A fresh composition per case keeps one result from leaking into the next. The counter
        // gives each its own name, as a taken name would not be registered.
        RenderComp* comp = scene.addComp("J" + std::to_string(n++));
        load(comp, c.json, scene.config());
        EXPECT_DOUBLE_EQ(comp->frameRate(), c.fps);
        EXPECT_EQ(comp->durationFrame(), c.frames);
        EXPECT_EQ(comp->width(false), c.width);
        EXPECT_EQ(comp->height(false), c.height);
    }
}

TEST(RenderComp, LayerKindsComeFromTheTypeBits) {
    Scene scene;
    RenderComp* comp = scene.addComp("C");
    // The type numbers are bit sets in decimal: 1028 is 0x404, 65537 is 0x10001, 513 is 0x201,
    // 131073 is 0x20001 and 66560 is 0x10400. Of the 13 entries 8 become layers; a type of 0, a
    // string, a lone 8, a bare number and a missing type are skipped without stopping the rest.
    load(comp, R"({"layers": [
        {"type": 4, "uuid": "camera"}, {"type": 1028, "uuid": "null-camera"},
        {"type": 65537, "uuid": "av3d"}, {"type": 512, "uuid": "adjustment"},
        {"type": 513, "uuid": "adjustment2"}, {"type": 131073, "uuid": "collapsed"},
        {"type": 66560, "uuid": "null3d"}, {"type": 0, "uuid": "none"}, {"type": "1", "uuid": "text"},
        {"type": 8, "uuid": "textOnly"}, 7, {"uuid": "untyped"}, {"type": 1, "uuid": "av"}]})",
         scene.config());
    // bits is the type after loading, which can differ from the JSON. A plain 4 becomes a camera
    // with 0x404, yet a written 0x404 becomes a null layer with 0x400: the null bit wins and 0x4
    // is dropped. 512 gains the 0x1 bit of audio-visual layers.
    struct Case {
        const char* id;
        const char* kind;
        long bits;
    };
    const std::vector<Case> cases = {
        {"camera", "camera", 0x404},
        {"null-camera", "null", 0x400},
        {"av3d", "av", 0x10001},
        {"adjustment", "adjustment", 0x201},
        {"adjustment2", "adjustment", 0x201},
        {"collapsed", "av", 0x20001},
        {"null3d", "null", 0x10400},
        {"av", "av", 0x1},
    };
    ASSERT_EQ(ids(comp->layers()), (std::vector<std::string>{"camera", "null-camera", "av3d", "adjustment",
                                                             "adjustment2", "collapsed", "null3d", "av"}));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        RenderLayer* layer = comp->layer(c.id);
        ASSERT_NE(layer, nullptr);
        EXPECT_EQ(layer->layerType(), c.bits);
        EXPECT_EQ(layer->parentComp(), comp);
        const std::string kind = c.kind;
        const bool camera = dynamic_cast<RenderCameraLayer*>(layer) != nullptr;
        EXPECT_EQ(camera, kind == "camera");
        // A camera layer is also a null layer and an adjustment layer also an audio-visual one, so
        // the casts to the base classes accept both.
        EXPECT_EQ(dynamic_cast<RenderNullLayer*>(layer) != nullptr, kind == "null" || camera);
        EXPECT_EQ(dynamic_cast<RenderAdjustmentLayer*>(layer) != nullptr, kind == "adjustment");
        EXPECT_EQ(dynamic_cast<RenderAVLayer*>(layer) != nullptr, kind == "av" || kind == "adjustment");
    }
    ASSERT_EQ(comp->cameraLayers().size(), 1u);
    EXPECT_EQ(comp->cameraLayers()[0], comp->layer("camera"));

    // Reading again keeps the layers and lists only the new cameras.
    load(comp, R"({"layers": [{"type": 4, "uuid": "camera2"}]})", scene.config());
    // The 8 layers of the first load stay and one is added, while the camera list is started
    // afresh. The earlier camera is then reachable by its id but no longer through cameraLayers.
    EXPECT_EQ(comp->layerCount(), 9u);
    ASSERT_EQ(comp->cameraLayers().size(), 1u);
    EXPECT_EQ(comp->cameraLayers()[0], comp->layer("camera2"));
}

TEST(RenderComp, CamerasOfOldTemplatesLoseTheirScale) {
    struct Case {
        const char* version;
        float scale;
    };
    // The cut lies between 1.3.9 and 1.4.0: the older versions have the camera scale forced to 1,
    // the newer ones keep the 0.5 of the file.
    for (const Case& c :
         {Case{"1.3.9", 1.0f}, Case{"1.2.0", 1.0f}, Case{"1.4.0", 0.5f}, Case{"2.0.0", 0.5f}}) {
        SCOPED_TRACE(c.version);
        const std::string config = std::string(R"({"version": ")") + c.version +
                                   R"(", "type": 1, "fps": 25, "main": "Main", "comps": [
            {"name": "Main", "size": [64, 48], "duration": 10, "layers": [
              {"type": 4, "uuid": "cam", "transform": "cam.json"},
              {"type": 1, "uuid": "av", "transform": {"s": [0.5, 0.5, 0.5]}}]}]})";
        // The camera's transforms come from a file with two records, while the av layer has a
        // single inline one, so the reset is checked on every record and not just the first.
        LoadedTemplate t(
            config, {},
            {{"cam.json", R"([{"s": [0.5, 0.5, 0.5]}, {"s": [0.5, 0.5, 0.5], "p": [1, 2, 3]}])"}});
        RenderLayer* camera = t.layer("Main", "cam");
        ASSERT_NE(camera, nullptr);
        ASSERT_EQ(camera->transformManager().transforms().size(), 2u);
        for (const auto& record : camera->transformManager().transforms()) {
            EXPECT_EQ(record.second->scale(), Vec3(c.scale));
        }
        EXPECT_EQ(camera->transformManager().transforms().at(1)->position(), Vec3(1, 2, 3));
        // Other layers keep theirs.
        EXPECT_EQ(t.layer("Main", "av")->getScale(0), Vec3(0.5f));
    }
}

TEST(RenderComp, ACopyDuplicatesTheSourcesOfItsLayers) {
    Scene scene(320, 240, 25, 250);
    RenderManager* root = scene.manager();
    RenderComp* inner = scene.addComp("Inner");
    inner->setCompSize(40, 30);
    inner->setCompDuration(20ul);
    // src will show inner through innerSource, and inner shows the solid, so a copy of src has to
    // duplicate sources two levels deep.
    AVSource* solid = new AVSource("solid", root, Color(1, 0, 0, 1), 8, 8);
    avLayer(scene, "in", inner, solid);
    AVSource* innerSource = new AVSource("innerSrc", root, inner);
    AVSource* video = new AVSource("video", root, mediaFile("clip.mp4"), 0.0);

    RenderComp* src = scene.addComp("Src");
    load(src, R"({"fps": 30, "duration": 60, "size": [200, 100],
                  "layers": [{"type": 1024, "uuid": "n"}, {"type": 4, "uuid": "c"}, {"type": 513, "uuid": "adj"}]})",
         scene.config());
    src->setBackgroundColor(Color(0.1f, 0.2f, 0.3f, 1));
    src->setOITBlend(true);
    avLayer(scene, "v", src, video);
    avLayer(scene, "nest", src, innerSource);
    scene.addLayer(0x1, src);  // not an audio-visual layer class: not copied
    src->contentLoaded();

    RenderComp* copy = new RenderComp(*src);
    EXPECT_NE(copy->name(), src->name());
    EXPECT_EQ(root->comp(copy->name()), copy);
    EXPECT_EQ(copy->width(false), 200);
    EXPECT_EQ(copy->height(false), 100);
    EXPECT_EQ(copy->durationFrame(), 60);
    EXPECT_DOUBLE_EQ(copy->frameRate(), 30.0);
    EXPECT_DOUBLE_EQ(copy->currentLocalTime().seconds(), 0.0);
    EXPECT_FLOAT_EQ(copy->backgroundColor().g(), 0.2f);
    EXPECT_TRUE(copy->oitBlend());
    EXPECT_TRUE(copy->isContentDirty());
    ASSERT_EQ(ids(copy->layers()), (std::vector<std::string>{"n", "c", "adj", "v", "nest"}));
    for (RenderLayer* layer : copy->layers()) {
        EXPECT_EQ(layer->parentComp(), copy);
        EXPECT_EQ(src->layer(layer->layerID())->layerType(), layer->layerType()) << layer->layerID();
        EXPECT_NE(src->layer(layer->layerID()), layer);
    }
    EXPECT_NE(dynamic_cast<RenderCameraLayer*>(copy->layer("c")), nullptr);
    EXPECT_NE(dynamic_cast<RenderAdjustmentLayer*>(copy->layer("adj")), nullptr);
    ASSERT_EQ(copy->cameraLayers().size(), 1u);
    EXPECT_EQ(copy->cameraLayers()[0], copy->layer("c"));

    auto* v = dynamic_cast<RenderAVLayer*>(copy->layer("v"));
    ASSERT_NE(v->boundSource(), nullptr);
    EXPECT_NE(v->boundSource(), video);
    // The new source is registered too: the id held by the layer resolves to the source it is
    // bound to.
    EXPECT_EQ(root->source(v->sourceID()), v->boundSource());
    EXPECT_EQ(v->boundSource()->mainFile(), video->mainFile());
    // The nested composition is copied with its own sources.
    auto* nest = dynamic_cast<RenderAVLayer*>(copy->layer("nest"));
    AVSource* nestSource = nest->boundSource();
    ASSERT_NE(nestSource, nullptr);
    EXPECT_NE(nestSource, innerSource);
    EXPECT_EQ(nestSource->sourceType(), AVSource::kSourceTypeComp);
    RenderComp* innerCopy = nestSource->sourceComp();
    ASSERT_NE(innerCopy, nullptr);
    EXPECT_NE(innerCopy, inner);
    EXPECT_EQ(root->comp(innerCopy->name()), innerCopy);
    EXPECT_EQ(innerCopy->width(false), 40);
    auto* in = dynamic_cast<RenderAVLayer*>(innerCopy->layer("in"));
    ASSERT_NE(in, nullptr);
    EXPECT_NE(in->boundSource(), solid);
    EXPECT_NE(in->boundSource(), nullptr);
    // 0x1001 is the audio-visual bit 0x1 plus 0x1000, which this layer carries as it shows a
    // composition and which copying keeps.
    EXPECT_EQ(nest->layerType(), 0x1001);

    // A copied composition source shows a copy of the composition.
    AVSource* sourceCopy = new AVSource(*innerSource);
    ASSERT_NE(sourceCopy->sourceComp(), nullptr);
    EXPECT_NE(sourceCopy->sourceComp(), inner);
    EXPECT_EQ(root->comp(sourceCopy->sourceComp()->name()), sourceCopy->sourceComp());
    EXPECT_EQ(sourceCopy->width(false), 40);
}

TEST(RenderComp, ACopyWithSourcesSharesOneDuplicatePerSource) {
    Scene scene(320, 240, 25, 250);
    RenderManager* root = scene.manager();
    AVSource* shared = new AVSource("shared", root, Color(0, 1, 0, 1), 8, 8);
    RenderComp* inner = scene.addComp("Inner");
    avLayer(scene, "in", inner, shared);
    AVSource* innerSource = new AVSource("innerSrc", root, inner);
    RenderComp* src = scene.addComp("Src");
    avLayer(scene, "a", src, shared);
    avLayer(scene, "b", src, shared);
    avLayer(scene, "nest", src, innerSource);
    load(src, R"({"layers": [{"type": 1024, "uuid": "n"}, {"type": 4, "uuid": "c"}]})", scene.config());

    // Keys are the names of original sources, values the names of their duplicates. The copy fills
    // the map as it goes and reuses what it already finds there, which is how several layers come
    // to share one duplicate.
    std::map<std::string, std::string> sourceMap;
    const std::string name = root->duplicateCompWithReusedSource(src, sourceMap);
    RenderComp* copy = root->comp(name);
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, src);
    // Four layers with sources are copied but there are only two sources: shared is used by a, b
    // and the nested layer, and gets one duplicate.
    ASSERT_EQ(sourceMap.size(), 2u);
    ASSERT_EQ(sourceMap.count("shared"), 1u);
    ASSERT_EQ(sourceMap.count("innerSrc"), 1u);
    AVSource* sharedCopy = root->source(sourceMap["shared"]);
    ASSERT_NE(sharedCopy, nullptr);
    EXPECT_NE(sharedCopy, shared);
    ASSERT_EQ(ids(copy->layers()), (std::vector<std::string>{"a", "b", "nest", "n", "c"}));
    auto* a = dynamic_cast<RenderAVLayer*>(copy->layer("a"));
    auto* b = dynamic_cast<RenderAVLayer*>(copy->layer("b"));
    EXPECT_EQ(a->boundSource(), sharedCopy);
    EXPECT_EQ(b->boundSource(), sharedCopy);
    // The three users are a, b and the layer inside the copied inner composition.
    EXPECT_EQ(sharedCopy->passesUseThisSource().size(), 3u);
    // The original layers keep the original source.
    EXPECT_EQ(shared->passesUseThisSource().size(), 3u);
    // The nested copy shares the map: its layer shows the same duplicate.
    auto* nest = dynamic_cast<RenderAVLayer*>(copy->layer("nest"));
    AVSource* nestSource = root->source(sourceMap["innerSrc"]);
    EXPECT_EQ(nest->boundSource(), nestSource);
    ASSERT_NE(nestSource->sourceComp(), nullptr);
    EXPECT_NE(nestSource->sourceComp(), inner);
    EXPECT_EQ(dynamic_cast<RenderAVLayer*>(nestSource->sourceComp()->layer("in"))->boundSource(), sharedCopy);
    EXPECT_EQ(copy->cameraLayers().size(), 1u);

    // Keys already in the map are reused as they are.
    new AVSource("given", root, Color(), 2, 2);
    // The values are taken as given, whether or not they name duplicates: shared goes to an
    // unrelated source, and innerSrc maps to itself, so the copy shows the original inner
    // composition and nothing new enters the map.
    std::map<std::string, std::string> given{{"shared", "given"}, {"innerSrc", "innerSrc"}};
    RenderComp* reused = new RenderComp(src, given);
    EXPECT_EQ(given.size(), 2u);
    EXPECT_EQ(dynamic_cast<RenderAVLayer*>(reused->layer("a"))->boundSource(), root->source("given"));
    EXPECT_EQ(dynamic_cast<RenderAVLayer*>(reused->layer("nest"))->boundSource(), innerSource);

    // Dynamic compositions are not copied here; nothing else is refused.
    DynamicTestComp* dynamic = new DynamicTestComp(root, "dyn", 0);
    std::map<std::string, std::string> none;
    // An empty name means that nothing was made: for a dynamic composition, for null and for an
    // unknown source name.
    EXPECT_EQ(root->duplicateCompWithReusedSource(dynamic, none), "");
    EXPECT_EQ(root->duplicateCompWithReusedSource(nullptr, none), "");
    EXPECT_EQ(root->duplicateSource("nothing"), "");
    // A key already in use is returned with its old source still in place, so the composition and
    // JSON passed here are dropped. With a free key a new source is made that shows inner itself,
    // not a copy.
    EXPECT_EQ(root->createCompSource(inner, "shared", "{}"), "shared");
    EXPECT_EQ(root->source("shared"), shared);
    const std::string key = root->createCompSource(inner, "fresh", "{\"a\": 1}");
    EXPECT_EQ(key, "fresh");
    ASSERT_NE(root->source("fresh"), nullptr);
    EXPECT_EQ(root->source("fresh")->sourceComp(), inner);
    EXPECT_EQ(root->source("fresh")->getConfigJson(), "{\"a\": 1}");
}

TEST(RenderComp, UIKeySearchesGoDepthFirst) {
    Scene scene;
    RenderManager* root = scene.manager();
    RenderComp* nested = scene.addComp("N");
    AVSource* nestedSource = new AVSource("nsrc", root, nested);
    RenderComp* outer = scene.addComp("O");
    const std::vector<std::pair<std::string, std::string>> outerLayers = {
        {"o0", "k"}, {"o1", "k"}, {"o2", "other"}, {"o3", "k"}};
    for (const auto& l : outerLayers) {
        avLayer(scene, l.first, outer)->setUIKey(l.second);
    }
    // o1 now shows nested, so a deep search must list the layers of nested directly after o1 and
    // before o3.
    dynamic_cast<RenderAVLayer*>(outer->layer("o1"))->setAVSource(nestedSource);
    for (const auto& l :
         std::vector<std::pair<std::string, std::string>>{{"n0", "k"}, {"n1", "kk"}, {"n2", "k"}}) {
        avLayer(scene, l.first, nested)->setUIKey(l.second);
    }
    std::vector<RenderLayer*> out;
    // The deep exact search leaves out n1, whose key is kk; the prefix search after it includes
    // n1. The third search takes prefixes too but stays within this composition, so nothing from
    // nested appears.
    outer->digLayersByUIKey("k", out);
    EXPECT_EQ(ids(out), (std::vector<std::string>{"o0", "o1", "n0", "n2", "o3"}));
    out.clear();
    outer->digLayersWithUIKeyStartWith("k", out);
    EXPECT_EQ(ids(out), (std::vector<std::string>{"o0", "o1", "n0", "n1", "n2", "o3"}));
    out.clear();
    outer->getLayersWithUIKeyStartWith("k", out);
    EXPECT_EQ(ids(out), (std::vector<std::string>{"o0", "o1", "o3"}));
    EXPECT_EQ(outer->getLayerByUIKey("k"), outer->layer("o0"));
    EXPECT_EQ(outer->getLayerByUIKey("kk"), nullptr);
    // An empty key finds nothing, although every string starts with it; a key longer than those in
    // use does not match them, and case counts. The three searches append to one list, so a hit in
    // any of them shows.
    for (const char* key : {"", "kkk", "K"}) {
        SCOPED_TRACE(key);
        out.clear();
        outer->digLayersByUIKey(key, out);
        outer->digLayersWithUIKeyStartWith(key, out);
        outer->getLayersWithUIKeyStartWith(key, out);
        EXPECT_TRUE(out.empty());
        EXPECT_EQ(outer->getLayerByUIKey(key), nullptr);
    }
    // Appends to what the caller holds.
    out.assign(1, outer->layer("o2"));
    // o2 is already in the list and is found again: nothing is cleared and duplicates are not
    // removed.
    outer->getLayersWithUIKeyStartWith("oth", out);
    EXPECT_EQ(ids(out), (std::vector<std::string>{"o2", "o2"}));
}

TEST(RenderComp, SourceTimeRangesInRenderTime) {
    Scene scene(320, 240, 25, 250);
    RenderManager* root = scene.manager();
    DnReplaceableAssetInfo asset;
    asset.loop = 1;
    asset.volume = 0.7f;
    asset.clipStart = 0.5;
    asset.clipEnd = 1.5;
    std::map<std::string, AVSource*> sources;
    for (const char* key : {"plain", "stretched", "remapped", "disabled", "short", "outside"}) {
        sources[key] = new AVSource(key, root, Color(), 4, 4);
        sources[key]->setSourceExtraAttribute(asset);
    }
    RenderComp* comp = scene.addComp("C");
    for (const auto& entry : sources) {
        RenderAVLayer* layer = avLayer(scene, entry.first, comp, entry.second);
        setTimes(layer, 2, 3, 4);
    }
    dynamic_cast<RenderAVLayer*>(comp->layer("stretched"))->setStretch(2);
    TimeRemapper remapper(25.0);
    comp->layer("remapped")->setTimeReMapper(&remapper);
    comp->layer("disabled")->setEnabled(false);
    // These get no range: short lasts only 0.005 seconds, outside begins at 12, beyond the window,
    // and unbound has no source.
    setTimes(comp->layer("short"), 2, 3, 0.005);
    setTimes(comp->layer("outside"), 2, 12, 4);
    avLayer(scene, "unbound", comp);

    std::map<std::string, std::vector<TimeData>> ranges;
    // The window runs from 1 to 10 with offset 0, so the composition's zero lies at 1. The
    // in-point 3 becomes 1 + 3 = 4, the end 4 + 4 = 8, and the offset into the source is 3 - 2 =
    // 1.
    comp->sourceTimeRange(ranges, TimeData{1, 10, 0, -1, -1, false, 0});
    struct Case {
        const char* key;
        float volume;
    };
    // A disabled layer still reports its range and volume. A stretched or remapped layer reports
    // volume 0 but the same 4 to 8, so the stretch of 2 does not lengthen it.
    EXPECT_EQ(ranges.size(), 4u);
    for (const Case& c :
         {Case{"plain", 0.7f}, Case{"stretched", 0}, Case{"remapped", 0}, Case{"disabled", 0.7f}}) {
        SCOPED_TRACE(c.key);
        ASSERT_EQ(ranges[c.key].size(), 1u);
        const TimeData& r = ranges[c.key][0];
        EXPECT_DOUBLE_EQ(r.inPoint, 4);
        EXPECT_DOUBLE_EQ(r.outPoint, 8);
        EXPECT_DOUBLE_EQ(r.offset, 1);
        EXPECT_DOUBLE_EQ(r.clipStart, 0.5);
        EXPECT_DOUBLE_EQ(r.clipEnd, 1.5);
        EXPECT_TRUE(r.loop);
        EXPECT_FLOAT_EQ(r.volume, c.volume);
    }
    // The window cuts the range; an offset moves the composition's zero.
    ranges.clear();
    // Zero now lies at 5 - 2 = 3, so the layer would run from 6 to 10 and is cut to 7. Its start
    // is not cut, so the offset stays 1.
    comp->sourceTimeRange(ranges, TimeData{5, 7, 2, -1, -1, false, 0});
    ASSERT_EQ(ranges["plain"].size(), 1u);
    EXPECT_DOUBLE_EQ(ranges["plain"][0].inPoint, 6);
    EXPECT_DOUBLE_EQ(ranges["plain"][0].outPoint, 7);
    EXPECT_DOUBLE_EQ(ranges["plain"][0].offset, 1);
}

TEST(RenderComp, NestedSourcesGetRangesInRenderTime) {
    Scene scene(320, 240, 25, 250);
    RenderManager* root = scene.manager();
    AVSource* inside = new AVSource("inside", root, Color(), 4, 4);
    RenderComp* nested = scene.addComp("N");
    // The layer covers 0.5 to 2.5 of the nested composition and starts at its zero, so the offset
    // at the in-point is 0.5.
    setTimes(avLayer(scene, "v", nested, inside), 0, 0.5, 2);
    AVSource* nestedSource = new AVSource("nsrc", root, nested);
    setTimes(avLayer(scene, "show", nullptr, nestedSource), 1, 1, 5);
    // The same composition shown twice gives two ranges.
    setTimes(avLayer(scene, "again", nullptr, nestedSource), 6, 7, 1);

    std::map<std::string, std::vector<TimeData>> ranges;
    // show puts the nested zero at 1, which moves the inner layer to 1.5 to 3.5. The layer again
    // starts at 6 but is visible from 7, so its window enters the nested composition one second
    // in.
    root->sourceTimeRange(ranges, TimeData{0, 10, 0, -1, -1, false, 0});
    ASSERT_EQ(ranges["nsrc"].size(), 2u);
    EXPECT_DOUBLE_EQ(ranges["nsrc"][0].inPoint, 1);
    EXPECT_DOUBLE_EQ(ranges["nsrc"][0].outPoint, 6);
    EXPECT_DOUBLE_EQ(ranges["nsrc"][0].offset, 0);
    EXPECT_DOUBLE_EQ(ranges["nsrc"][1].inPoint, 7);
    EXPECT_DOUBLE_EQ(ranges["nsrc"][1].offset, 1);
    ASSERT_EQ(ranges["inside"].size(), 2u);
    EXPECT_DOUBLE_EQ(ranges["inside"][0].inPoint, 1.5);
    EXPECT_DOUBLE_EQ(ranges["inside"][0].outPoint, 3.5);
    EXPECT_DOUBLE_EQ(ranges["inside"][0].offset, 0.5);
    // Inside the second window {7, 8, 1} the composition's zero is at 6.
    EXPECT_DOUBLE_EQ(ranges["inside"][1].inPoint, 7);
    // The inner layer would run from 6.5 to 8.5 there and is cut at both ends to 7 to 8; with the
    // start cut the offset grows from 0.5 to 1.
    EXPECT_DOUBLE_EQ(ranges["inside"][1].outPoint, 8);
    EXPECT_DOUBLE_EQ(ranges["inside"][1].offset, 1);
    // Solid sources keep the default asset record: volume 1, no loop.
    EXPECT_FALSE(ranges["inside"][0].loop);
    EXPECT_DOUBLE_EQ(ranges["inside"][0].clipStart, -1);
}

TEST(RenderComp, DirtinessAndAnimationReachThroughNesting) {
    Scene scene;
    RenderManager* root = scene.manager();
    RenderComp* nested = scene.addComp("N");
    AVSource* nestedSource = new AVSource("nsrc", root, nested);
    RenderAVLayer* show = avLayer(scene, "show", nullptr, nestedSource);
    RenderAVLayer* inner = avLayer(scene, "inner", nested);
    root->markContentDirty(false);
    nested->markContentDirty(false);
    EXPECT_FALSE(root->isContentDirty());
    nested->markContentDirty(true);
    // The root's own mark is still clear: it reports dirty because show displays nested. Cleaning
    // nested alone is therefore enough to make the root clean again.
    EXPECT_TRUE(root->isContentDirty());
    nested->markContentDirty(false);
    EXPECT_FALSE(root->isContentDirty());

    EXPECT_FALSE(root->hasAnimation());
    inner->setPositionAtTime(Vec3(0, 0, 0), 0);
    inner->setPositionAtTime(Vec3(5, 0, 0), 10);
    EXPECT_TRUE(nested->hasAnimation());
    EXPECT_TRUE(root->hasAnimation());

    // Moving a layer marks both compositions and reparents it.
    RenderComp* other = scene.addComp("Other");
    other->markContentDirty(false);
    nested->markContentDirty(false);
    other->addLayer(inner, false, GroupLayers);
    EXPECT_EQ(inner->parentComp(), other);
    EXPECT_TRUE(nested->isContentDirty());
    EXPECT_TRUE(other->isContentDirty());

    // Unpreparing keeps the structure and forgets the owner.
    root->setCurrentOwner(show);
    nested->setCurrentOwner(show);
    nested->markContentDirty(false);
    // The call stays local to nested: the root keeps its owner, and the layer that shows nested
    // stays bound to its source.
    nested->unprepare();
    EXPECT_EQ(nested->currentOwner(), nullptr);
    EXPECT_TRUE(nested->isContentDirty());
    EXPECT_EQ(root->currentOwner(), show);
    EXPECT_EQ(show->boundSource(), nestedSource);
}

TEST(RenderComp, DynamicSourceSlotsAreFoundOncePerName) {
    Scene scene;
    RenderManager* root = scene.manager();
    auto* slot1 = new DynamicTestComp(root, "S1", 0);
    auto* slot2 = new DynamicTestComp(root, "S2", 0);
    auto* slot3 = new DynamicTestComp(root, "S3", 0);
    auto* segment = new DynamicTestComp(root, "G", 5);
    RenderComp* plain = scene.addComp("P");
    std::map<RenderComp*, AVSource*> sources;
    for (RenderComp* comp : std::vector<RenderComp*>{slot1, slot2, slot3, segment, plain}) {
        sources[comp] = new AVSource("src-" + comp->name(), root, comp);
    }
    // l0, l1 and p0 all show slot1, so only the first of them may be reported. g0 and p1 can be
    // reached only through segment and plain, and l4 has no source at all.
    avLayer(scene, "l0", nullptr, sources[slot1]);
    avLayer(scene, "l1", nullptr, sources[slot1]);
    avLayer(scene, "l2", nullptr, sources[segment]);
    avLayer(scene, "g0", segment, sources[slot2]);
    avLayer(scene, "l3", nullptr, sources[plain]);
    avLayer(scene, "p0", plain, sources[slot1]);
    avLayer(scene, "p1", plain, sources[slot3]);
    avLayer(scene, "l4");

    std::vector<RenderComp*> comps;
    std::vector<RenderAVLayer*> layers;
    // The walk is depth-first: l0 gives slot1, l1 repeats it, l2 leads into segment to g0 and
    // slot2, l3 leads into plain, where p0 repeats slot1 and p1 gives slot3. The two lists run in
    // parallel, each layer being the first found that shows the composition at the same index.
    root->digCompForDynamicSources(comps, layers);
    EXPECT_EQ(comps, (std::vector<RenderComp*>{slot1, slot2, slot3}));
    std::vector<RenderLayer*> asLayers(layers.begin(), layers.end());
    EXPECT_EQ(ids(asLayers), (std::vector<std::string>{"l0", "g0", "p1"}));
    // A slot is not searched inside.
    avLayer(scene, "s0", slot1, sources[slot3]);
    comps.clear();
    layers.clear();
    root->digCompForDynamicSources(comps, layers);
    EXPECT_EQ(comps.size(), 3u);
}
