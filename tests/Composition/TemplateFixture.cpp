/*
 * Writes a template folder to disk and loads it into a render manager that tests can then
 * question. Loading shares that one manager and its order matters: compositions come first, then
 * the sources, since a composition source looks its composition up by name, and the content notice
 * goes out last. Tests use the plain names of their JSON text, and the lookups add the
 * configuration's prefix to match the loaded names.
 */
#include "TemplateFixture.h"

#include <sys/stat.h>

#include <algorithm>
#include <map>

#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include "Base/Color.h"
#include "Base/FileManager.h"
#include "Media/AVSource.h"
#include "Template/AssetConfig.h"

using namespace Orvanta::Core;

namespace CompositionTest {

namespace {

TestUtil::TempDir& mediaDir() {
    // Static, so the folder outlives the single tests and the paths remembered by mediaFile stay
    // good.
    static TestUtil::TempDir dir("orvanta-comp-media");
    return dir;
}

using TestUtil::ffmpeg;

}  // namespace

const std::string& mediaFile(const std::string& name) {
    static std::map<std::string, std::string> made;
    auto found = made.find(name);
    if (found != made.end()) {
        return found->second;
    }
    const std::string file = mediaDir().file(name);
    if (name == "clip.mp4") {
        ffmpeg({"-f", "lavfi", "-i", "testsrc=size=48x32:rate=10:duration=2", "-c:v", "libx264", "-preset",
                "ultrafast", "-pix_fmt", "yuv420p", file});
    } else if (name == "still.png") {
        ffmpeg({"-f", "lavfi", "-i", "testsrc=size=40x30:rate=1:duration=1", "-frames:v", "1", file});
    } else if (name == "anim.gif") {
        ffmpeg({"-f", "lavfi", "-i", "testsrc=size=32x24:rate=10:duration=1", file});
    } else {
        // This marks the test as failed but does not return, so a path still comes back.
        ADD_FAILURE() << "unknown media " << name;
    }
    // Returns the map's own string, not the local one. References into a std::map stay valid when
    // more entries are added.
    return made[name] = file;
}

LoadedTemplate::LoadedTemplate(const std::string& configText, const std::vector<std::string>& media,
                               const std::vector<std::pair<std::string, std::string>>& dataFiles)
    : mDir("orvanta-comp-template") {
    mkdir(mDir.file("assets").c_str(), 0755);
    mkdir(mDir.file("datas").c_str(), 0755);
    for (const std::string& name : media) {
        EXPECT_TRUE(TestUtil::writeFile(mDir.file("assets/" + name), TestUtil::readFile(mediaFile(name))));
    }
    for (const auto& data : dataFiles) {
        EXPECT_TRUE(TestUtil::writeFile(mDir.file("datas/" + data.first), data.second));
    }
    EXPECT_TRUE(TestUtil::writeFile(mDir.file("config.json"), configText));
    // Config reads the folder, so all files must be written by now.
    mConfig.reset(new Config(mDir.path()));
    mManager.reset(new RenderManager(mConfig.get(), false, 0, -1));
    RenderManager* root = mManager.get();

    rapidjson::Document doc;
    // Parses the configuration's text rather than the caller's, because its names carry the prefix
    // that mainCompName also has.
    doc.Parse(mConfig->configContent().c_str());
    EXPECT_FALSE(doc.HasParseError());
    std::vector<RenderComp*> comps;
    auto list = doc.FindMember("comps");
    if (list != doc.MemberEnd() && list->value.IsArray()) {
        for (const rapidjson::Value& element : list->value.GetArray()) {
            const std::string name = element["name"].GetString();
            RenderComp* comp = name == mConfig->mainCompName() ? root : new RenderComp(root, name);
            comp->loadFromJson(element, mConfig.get());
            if (comp != root) {
                comps.push_back(comp);
            }
        }
    }
    for (AssetConfig* asset : mConfig->assets()) {
        switch (asset->type) {
            case AssetConfig::kMedia:
                new AVSource(asset->key, root, mConfig->assetFile(asset->name), asset->fps);
                break;
            case AssetConfig::kComposition:
                new AVSource(asset->key, root, root->comp(asset->name));
                break;
            case AssetConfig::kSolid:
                // For a solid the asset's name is its colour, such as "#FF336699".
                new AVSource(asset->key, root, Color(asset->name), asset->width, asset->height);
                break;
            default:
                break;
        }
    }
    // Sorting makes the order independent of that in the JSON.
    std::sort(comps.begin(), comps.end(),
              [](const RenderComp* a, const RenderComp* b) { return a->name() < b->name(); });
    for (RenderComp* comp : comps) {
        comp->contentLoaded();
    }
    root->contentLoaded();
}

// Members go in reverse order: the manager, then the configuration it points to, then the folder.
LoadedTemplate::~LoadedTemplate() = default;

RenderComp* LoadedTemplate::comp(const std::string& name) const {
    const std::string full = mConfig->prefix() + name;
    if (full == mConfig->mainCompName()) {
        return mManager.get();
    }
    return mManager->comp(full);
}

std::string LoadedTemplate::key(const std::string& name) const {
    return mConfig->prefix() + name;
}

RenderLayer* LoadedTemplate::layer(const std::string& comp, const std::string& uuid) const {
    // The parameter hides the method of the same name, hence this->. An unknown composition gives
    // null.
    RenderComp* c = this->comp(comp);
    return c ? c->layer(uuid) : nullptr;
}

}  // namespace CompositionTest
