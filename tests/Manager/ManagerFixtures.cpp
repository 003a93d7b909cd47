/*
 * Builds the inputs of the manager tests: small media files rendered by ffmpeg, bare
 * configurations, and template folders on disk. Media files live in one temporary directory shared
 * by the process and are found through a map from name to path. A template folder loads its
 * configuration in the constructor, takes asset files afterwards, and builds a manager on request
 * around that same configuration object.
 */
#include "ManagerFixtures.h"

#include <sys/stat.h>

#include <map>

#include <gtest/gtest.h>

#include "Template/AssetConfig.h"
#include "Template/TemplateType.h"

using namespace Orvanta::Core;

namespace ManagerTest {

namespace {

TestUtil::TempDir& mediaDir() {
    static TestUtil::TempDir dir("orvanta-manager-media");
    return dir;
}

using TestUtil::ffmpeg;

}  // namespace

// References into a std::map stay valid while it grows, so a caller may hold the returned path
// across later requests.
const std::string& media(const std::string& name) {
    static std::map<std::string, std::string> made;
    auto found = made.find(name);
    if (found != made.end()) {
        return found->second;
    }
    const std::string file = mediaDir().file(name);
    const std::vector<std::string> video = {"-f", "lavfi", "-i", "testsrc=size=32x24:rate=10:duration=2"};
    const std::vector<std::string> h264 = {"-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p"};
    std::vector<std::string> args;
    if (name == "tone.mp4") {
        args = video;
        args.insert(args.end(), {"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100:duration=2"});
        args.insert(args.end(), h264.begin(), h264.end());
        // ffmpeg applies options to the next file named, so the codec options have to stand after
        // both inputs and before the output path.
        args.insert(args.end(), {"-c:a", "aac", "-shortest", file});
    } else if (name == "mute.mp4") {
        args = video;
        args.insert(args.end(), h264.begin(), h264.end());
        args.push_back(file);
    } else if (name == "tone.m4a") {
        args = {"-f",   "lavfi", "-i", "sine=frequency=660:sample_rate=44100:duration=1.5",
                "-c:a", "aac",   file};
    } else if (name == "dot.png") {
        args = {"-f", "lavfi", "-i", "testsrc=size=16x12:rate=1:duration=1", "-frames:v", "1", file};
    } else {
        ADD_FAILURE() << "unknown media " << name;
        // The entry is stored here as well, so a second request for the same unknown name returns
        // it without another failure.
        return made[name] = "";
    }
    ffmpeg(args);
    return made[name] = file;
}

std::unique_ptr<Config> plainConfig(int width, int height, double fps, unsigned long frames) {
    return std::unique_ptr<Config>(new Config(width, height, fps, frames, "Main", kTemplateTypeNormal));
}

TemplateFolder::TemplateFolder(const std::string& configText) : mDir("orvanta-manager-template") {
    mkdir(mDir.file("assets").c_str(), 0755);
    mkdir(mDir.file("datas").c_str(), 0755);
    EXPECT_TRUE(TestUtil::writeFile(mDir.file("config.json"), configText));
    // Config reads the folder given here, so config.json has to be written first.
    mConfig.reset(new Config(mDir.path()));
}

TemplateFolder::~TemplateFolder() {
    // The manager was built on mConfig's raw pointer, so it has to go before the configuration
    // does.
    mManager.reset();
}

void TemplateFolder::addAsset(const std::string& name, const std::string& mediaName) {
    writeAsset(name, TestUtil::readFile(media(mediaName)));
}

void TemplateFolder::writeAsset(const std::string& name, const std::string& bytes) {
    EXPECT_TRUE(TestUtil::writeFile(mDir.file("assets/" + name), bytes));
}

RenderManager* TemplateFolder::makeManager(GLContext* context) {
    // A second call deletes the earlier manager, and pointers to it must not be used afterwards.
    mManager.reset(new RenderManager(mConfig.get(), context, false, 0, -1));
    return mManager.get();
}

const AssetConfig* TemplateFolder::asset(const std::string& key) const {
    for (const AssetConfig* asset : mConfig->assets()) {
        if (asset->key == mConfig->prefix() + key) {
            return asset;
        }
    }
    return nullptr;
}

}  // namespace ManagerTest
