// A render manager over a small configuration, for the text providers'
// framebuffer stack and render settings.
#pragma once

#include <memory>
#include <string>

#include "Manager/RenderManager.h"
#include "Template/Config.h"
#include "support/TestUtil.h"

namespace TextTest {

class ProviderManager {
public:
    ProviderManager() : mDir("orvanta-text-provider") {
        const std::string text =
            R"({"version": "1.5.0", "type": 1, "fps": 25, "main": "Main", "comps": [{"name": "Main",)"
            R"( "size": [64, 64], "duration": 10, "layers": []}]})";
        mConfig.reset(new Orvanta::Core::Config(text, mDir.path()));
        mManager.reset(new Orvanta::Core::RenderManager(mConfig.get(), false, 0, -1));
    }
    Orvanta::Core::RenderManager* get() const { return mManager.get(); }

private:
    TestUtil::TempDir mDir;
    std::unique_ptr<Orvanta::Core::Config> mConfig;
    std::unique_ptr<Orvanta::Core::RenderManager> mManager;
};

}  // namespace TextTest
