// A render manager over a small configuration for the composition tests,
// with helpers that add layers and write template data files.
#pragma once

#include <memory>
#include <string>

#include <rapidjson/document.h>

#include "Composition/RenderAVLayer.h"
#include "Composition/RenderComp.h"
#include "Composition/RenderLayer.h"
#include "Manager/RenderManager.h"
#include "Template/Config.h"
#include "support/TestUtil.h"

namespace CompositionTest {

// Parses a JSON text; a parse error is a test failure.
rapidjson::Document parse(const std::string& text);
// Loads a pass (a layer, a composition) from a JSON text.
void load(Orvanta::Core::RenderPass* pass, const std::string& text, Orvanta::Core::Config* config);

class Scene {
public:
    // A template folder of its own with a main composition "Main".
    Scene(int width = 1920, int height = 1080, double fps = 25, int frames = 250, int ratio = 100);
    ~Scene();

    Orvanta::Core::Config* config() const { return mConfig.get(); }
    Orvanta::Core::RenderManager* manager() const { return mManager.get(); }
    // A layer of the composition (the root by default), listed on top of
    // its own layers.
    Orvanta::Core::RenderLayer* addLayer(long type = 0x1, Orvanta::Core::RenderComp* comp = nullptr);
    // An audio-visual layer, listed the same way.
    Orvanta::Core::RenderAVLayer* addAVLayer(Orvanta::Core::RenderComp* comp = nullptr);
    // A composition registered with the manager, which owns it.
    Orvanta::Core::RenderComp* addComp(const std::string& name);
    // Writes datas/<name> of the template.
    void writeData(const std::string& name, const std::string& text) const;

private:
    TestUtil::TempDir mDir;
    std::unique_ptr<Orvanta::Core::Config> mConfig;
    std::unique_ptr<Orvanta::Core::RenderManager> mManager;
};

}  // namespace CompositionTest
