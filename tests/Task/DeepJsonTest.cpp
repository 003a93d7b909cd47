// Every reader of JSON from a template or a host, outside config.json,
// refuses a document of 200,000 nested levels with a logged error instead
// of exhausting the stack; a render given such files or texts still ends.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <functional>
#include <string>
#include <vector>

#include <rapidjson/document.h>

#include "Composition/TransformManager.h"
#include "DynamicFixtures.h"
#include "Effects/Common/EffectData.h"
#include "Effects/Common/EffectLoadLog.h"
#include "Task/RenderTask.h"
#include "TaskFixtures.h"
#include "Template/Config.h"
#include "Template/JsonRead.h"
#include "Text/TextAnimatorGroup.h"
#include "Text/TextBuilder.h"
#include "Text/TextSourceProvider.h"
#include "support/TestUtil.h"

using namespace Orvanta::Core;

namespace {

constexpr size_t kDeep = 200000;

std::string deepArrays(size_t depth) {
    return std::string(depth, '[') + "1" + std::string(depth, ']');
}

// An object whose "x" member nests depth levels below it.
std::string deepObject(size_t depth) {
    return "{\"x\": " + deepArrays(depth) + "}";
}

bool loggedDepthError(const std::string& out) {
    return TestUtil::loggedError(out, "nested deeper than");
}

const char* const kSolidTemplate = R"({"version": "2.0.0", "type": 1, "fps": 25, "main": "Main",
  "assets": [{"type": 4, "key": "bg", "name": "#FF336699", "size": [32, 24]},
             {"type": 6, "key": "title", "text_anim": "title.json"}],
  "comps": [{"name": "Main", "size": [32, 24], "duration": 3, "layers": [
    {"type": 1, "uuid": "bg", "source": "bg", "range": [0, 3], "transform": {"a": [16, 12, 0], "p": [16, 12, 0]},
     "effects": [{"name": "DN_Gamma", "data": "gamma.json"}]},
    {"type": 1, "uuid": "title", "source": "title", "range": [0, 3]}]}]})";

struct Reader {
    const char* name;
    // Reads a document of that many levels; false when it was refused.
    std::function<bool(size_t depth)> read;
};

// Renders folder with the setup applied to the task; the task's error code.
int renderWith(const std::string& folder, const std::function<void(RenderTask&)>& setup) {
    return TaskTest::renderOnThread(folder, TaskTest::scratchDir() + "out.mp4", setup);
}

}  // namespace

TEST(DeepJson, EveryReaderRefusesDeepDocuments) {
    // Data files of each depth are written into dir; the renders read the
    // task's texts from a template whose files are sound.
    const std::string dir = TaskTest::writeTemplate("deep-json", kSolidTemplate);
    mkdir((dir + "datas").c_str(), 0755);
    const std::string sound = TaskTest::writeTemplate("deep-json-render", kSolidTemplate);
    mkdir((sound + "datas").c_str(), 0755);
    TestUtil::writeFile(sound + "datas/gamma.json", "[1.0]");
    TestUtil::writeFile(sound + "datas/title.json", R"({"text_property": {"default": "Hi", "size": 12}})");
    const std::string dynamic = TaskTest::writeTemplate(
        "deep-json-dynamic", ManagerTest::DynamicTemplate(32, 24).segment("A", 1, 3).json());
    std::vector<std::string> pictures = {ManagerTest::testImage(32, 24)};
    const std::vector<Reader> readers = {
        {"effect data file",
         [&](size_t depth) {
             TestUtil::writeFile(dir + "datas/gamma.json", "[" + deepObject(depth - 2) + "]");
             Config config(dir);
             EffectLoadLog log("DN_Gamma");
             return EffectData::readFileRecords("gamma.json", &config, log,
                                                [](const rapidjson::Value&) { return true; }) == 1;
         }},
        {"transform data file",
         [&](size_t depth) {
             TestUtil::writeFile(dir + "datas/transform.json", "[" + deepObject(depth - 2) + "]");
             TransformManager transforms;
             transforms.load(dir + "datas/transform.json");
             return true;
         }},
        {"advance json of a render",
         [&](size_t depth) {
             return renderWith(sound, [depth](RenderTask& task) {
                 task.setAdvanceReplaceableJson("[" + deepObject(depth - 2) + "]");
             }) == 0;
         }},
        {"text file",
         [&](size_t depth) {
             TestUtil::writeFile(dir + "datas/text.json", deepObject(depth - 1));
             TextSourceProvider provider(dir + "datas/text.json", nullptr, false);
             return true;
         }},
        {"text animator file",
         [&](size_t depth) {
             TestUtil::writeFile(dir + "datas/animator.json", deepObject(depth - 1));
             TextAnimatorGroup group(dir + "datas/animator.json");
             return true;
         }},
        {"text description",
         [&](size_t depth) {
             TextBuilder::ImageDataS* image =
                 TextBuilder::drawImage(deepObject(depth - 1), "", nullptr, false);
             TextBuilder::releaseImage(image);
             return true;
         }},
        {"script data of a render",
         [&](size_t depth) {
             return renderWith(sound,
                               [depth](RenderTask& task) { task.setLuaData(deepObject(depth - 1)); }) == 0;
         }},
        // The sub images and sub texts are read for dynamic templates only.
        {"sub image json of a render",
         [&](size_t depth) {
             return renderWith(dynamic, [&, depth](RenderTask& task) {
                        task.setReplaceablePaths(pictures, false);
                        task.setDynamicSubImgJson("[" + deepObject(depth - 2) + "]");
                    }) == 0;
         }},
        {"sub text json of a render",
         [&](size_t depth) {
             return renderWith(dynamic, [&, depth](RenderTask& task) {
                        task.setReplaceablePaths(pictures, false);
                        task.setAssetDir(dir);
                        task.setInkveldDir(dir);
                        task.setDynamicSubTextJson("[" + deepObject(depth - 2) + "]");
                    }) == 0;
         }},
    };
    for (const Reader& reader : readers) {
        SCOPED_TRACE(reader.name);
        // At the limit the document is read without a depth error.
        TestUtil::ChildResult fits = TestUtil::runInChild(
            [&] {
                const bool read = reader.read(kJsonMaxDepth);
                fflush(stdout);
                return read ? 0 : 1;
            },
            120);
        EXPECT_TRUE(fits.exited) << "signal " << fits.signal;
        EXPECT_EQ(fits.exitCode, 0);
        EXPECT_FALSE(loggedDepthError(fits.out)) << fits.out.substr(0, 2000);
        // 200,000 levels end the reader with the depth error, in a child so
        // that a stack overflow shows as a failure.
        TestUtil::ChildResult deep = TestUtil::runInChild(
            [&] {
                reader.read(kDeep);
                fflush(stdout);
                return 0;
            },
            120);
        EXPECT_TRUE(deep.exited) << "signal " << deep.signal;
        EXPECT_EQ(deep.exitCode, 0);
        EXPECT_TRUE(loggedDepthError(deep.out)) << deep.out.substr(0, 2000);
    }
}
