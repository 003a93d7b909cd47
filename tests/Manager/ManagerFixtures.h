// Fixtures of the render manager tests: media made once per process with
// the ffmpeg command, small configurations and template folders written
// from a config.json text.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "Manager/RenderManager.h"
#include "Template/Config.h"
#include "support/TestUtil.h"

namespace ManagerTest {

// Made on first use:
//   "tone.mp4"  32x24, 10 fps, 2 s, H.264 with a 440 Hz AAC track
//   "mute.mp4"  32x24, 10 fps, 2 s, H.264 only
//   "tone.m4a"  1.5 s of AAC
//   "dot.png"   16x12
const std::string& media(const std::string& name);

// A configuration without a folder: main composition "Main".
std::unique_ptr<Orvanta::Core::Config> plainConfig(int width, int height, double fps, unsigned long frames);

// A template folder with assets/ and datas/, its Config loaded from the
// text; the manager is made on request so that the Config can be changed
// first.
class TemplateFolder {
public:
    explicit TemplateFolder(const std::string& configText);
    ~TemplateFolder();

    const std::string& path() const { return mDir.path(); }
    // Copies a media fixture, or writes bytes, into assets/.
    void addAsset(const std::string& name, const std::string& mediaName);
    void writeAsset(const std::string& name, const std::string& bytes);

    Orvanta::Core::Config* config() const { return mConfig.get(); }
    Orvanta::Core::RenderManager* makeManager(Orvanta::Core::GLContext* context = nullptr);
    Orvanta::Core::RenderManager* manager() const { return mManager.get(); }
    // The asset record of a key of the config.json text (the configuration
    // prefixes keys).
    const Orvanta::Core::AssetConfig* asset(const std::string& key) const;

private:
    TestUtil::TempDir mDir;
    std::unique_ptr<Orvanta::Core::Config> mConfig;
    std::unique_ptr<Orvanta::Core::RenderManager> mManager;
};

// Messages of the engine log in a child's standard output, "LEVEL message".
inline std::vector<std::string> logMessages(const std::string& out) { return TestUtil::logMessages(out); }

}  // namespace ManagerTest
