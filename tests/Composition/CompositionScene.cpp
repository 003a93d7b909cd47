/*
 * Builds a self-contained render setup for the composition tests and hands out layers and
 * compositions attached to it. A temporary folder gets its datas subfolder first, then the
 * configuration is created against that folder, and the manager is created from the configuration
 * last. The add helpers work on that manager unless given another composition, and text stored
 * with writeData can be named by the JSON that load feeds to a pass.
 */
#include "CompositionScene.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "Manager/RenderSettings.h"

using namespace Orvanta::Core;

namespace CompositionTest {

rapidjson::Document parse(const std::string& text) {
    rapidjson::Document doc;
    doc.Parse(text.c_str());
    EXPECT_FALSE(doc.HasParseError()) << text;
    return doc;
}

void load(Orvanta::Core::RenderPass* pass, const std::string& text, Orvanta::Core::Config* config) {
    rapidjson::Document doc = parse(text);
    pass->loadFromJson(doc, config);
}

namespace {

// std::to_string writes the rate with six decimals, so 25 becomes 25.000000, which is still a
// valid JSON number.
std::string configText(int width, int height, double fps, int frames) {
    return "{\"version\": \"1.5.0\", \"type\": 1, \"fps\": " + std::to_string(fps) +
           ", \"main\": \"Main\", \"comps\": [{\"name\": \"Main\", \"size\": [" + std::to_string(width) +
           ", " + std::to_string(height) + "], \"duration\": " + std::to_string(frames) +
           ", \"layers\": []}]}";
}

}  // namespace

Scene::Scene(int width, int height, double fps, int frames, int ratio) : mDir("orvanta-comp") {
    mkdir((mDir.path() + "/datas").c_str(), 0755);
    mConfig.reset(new Config(configText(width, height, fps, frames), mDir.path()));
    mConfig->getSettings()->setResolutionRatio(ratio);
    mManager.reset(new RenderManager(mConfig.get(), false, 0, -1));
}

// Members go in reverse order of declaration: the manager first, then the configuration whose raw
// pointer it was given, then the folder.
Scene::~Scene() = default;

RenderLayer* Scene::addLayer(long type, RenderComp* comp) {
    RenderComp* target = comp ? comp : mManager.get();
    RenderLayer* layer = new RenderLayer(target, type, false);
    target->addLayer(layer, false, GroupLayers);
    return layer;
}

RenderAVLayer* Scene::addAVLayer(RenderComp* comp) {
    RenderComp* target = comp ? comp : mManager.get();
    RenderAVLayer* layer = new RenderAVLayer(target);
    target->addLayer(layer, false, GroupLayers);
    return layer;
}

RenderComp* Scene::addComp(const std::string& name) {
    return new RenderComp(mManager.get(), name);
}

void Scene::writeData(const std::string& name, const std::string& text) const {
    ASSERT_TRUE(TestUtil::writeFile(mDir.path() + "/datas/" + name, text));
}

}  // namespace CompositionTest
