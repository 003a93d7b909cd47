// A template folder written from a config.json text, with media made by
// the ffmpeg command, loaded the way the render context does it: one
// composition per "comps" entry read from its JSON (the main one is the
// render manager), one source per asset, then every composition, by name
// and the root last, told that its content is complete.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "Composition/RenderComp.h"
#include "Manager/RenderManager.h"
#include "Template/Config.h"
#include "support/TestUtil.h"

namespace CompositionTest {

// Media made once per test process:
//   "clip.mp4"  48x32, 10 fps, 2 s      "still.png" 40x30
//   "anim.gif"  32x24, 10 fps, 1 s
const std::string& mediaFile(const std::string& name);

class LoadedTemplate {
public:
    // The media named are copied into the template's "assets/" folder;
    // data files go into "datas/".
    LoadedTemplate(const std::string& configText, const std::vector<std::string>& media,
                   const std::vector<std::pair<std::string, std::string>>& dataFiles = {});
    ~LoadedTemplate();

    Orvanta::Core::Config* config() const { return mConfig.get(); }
    Orvanta::Core::RenderManager* manager() const { return mManager.get(); }
    // A composition by its name in the config.json text; the main one is
    // the manager.
    Orvanta::Core::RenderComp* comp(const std::string& name) const;
    // A source key of the config.json text as the manager knows it.
    std::string key(const std::string& name) const;
    // A layer of the named composition by its "uuid".
    Orvanta::Core::RenderLayer* layer(const std::string& comp, const std::string& uuid) const;
    const std::string& folder() const { return mDir.path(); }

private:
    TestUtil::TempDir mDir;
    std::unique_ptr<Orvanta::Core::Config> mConfig;
    std::unique_ptr<Orvanta::Core::RenderManager> mManager;
};

}  // namespace CompositionTest
