// Documents nested far deeper than any template are refused by every JSON
// reader of the template code, with an error and without exhausting the
// stack; documents at the depth limit still load.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include <rapidjson/document.h>

#include "Manager/RenderSettings.h"
#include "TemplateFixtures.h"
#include "Template/Config.h"
#include "Template/ConfigUtils.h"
#include "Template/JsonRead.h"
#include "support/TestUtil.h"

using namespace Orvanta::Core;
using TestUtil::loggedError;
using TemplateTest::TemplateFolder;

namespace {

// depth arrays inside each other around a number.
std::string nestedArrays(size_t depth) {
    return std::string(depth, '[') + "1" + std::string(depth, ']');
}

// A template whose "extra" member nests depth levels below the root object.
std::string deepConfig(size_t depth) {
    return R"({"version": "2.0.0", "type": 1, "fps": 25, "main": "Main",
      "comps": [{"name": "Main", "size": [64, 48], "duration": 10, "layers": []}],
      "extra": )" +
           nestedArrays(depth - 1) + "}";
}

// A replace json whose first record nests depth levels deep.
std::string deepReplaceJson(size_t depth) {
    return "[{\"main_file\": \"a.png\", \"more\": " + nestedArrays(depth - 2) + "}]";
}

constexpr size_t kMillions = 3000000;

struct Reader {
    const char* name;
    // Reads the text; true when it was taken as a document.
    std::function<bool(const std::string& text)> read;
    std::function<std::string(size_t depth)> document;
};

}  // namespace

TEST(JsonDepth, EveryTemplateReaderRefusesDeepDocuments) {
    const std::vector<Reader> readers = {
        {"parse helper",
         [](const std::string& text) {
             rapidjson::Document doc;
             return parseJsonDocument(doc, text);
         },
         nestedArrays},
        {"config from a folder",
         [](const std::string& text) {
             TemplateFolder folder;
             folder.writeConfig(text);
             Config config(folder.path());
             return config.mValid;
         },
         deepConfig},
        {"config from text",
         [](const std::string& text) {
             TemplateFolder folder;
             Config config(text, folder.path());
             return config.mValid;
         },
         deepConfig},
        {"template analysis",
         [](const std::string& text) {
             ConfigUtils analysis(text, uint64_t(0));
             return analysis.mValid;
         },
         deepConfig},
        {"named compositions",
         [](const std::string& text) { return forEachNamedComp(text, [](const rapidjson::Value&, std::string) {}); },
         deepConfig},
        {"replace json",
         [](const std::string& text) {
             std::vector<DnReplaceableAssetInfo> records;
             return Config::readReplaceJson(text, false, records);
         },
         deepReplaceJson},
    };
    for (const Reader& reader : readers) {
        SCOPED_TRACE(reader.name);
        // At the limit the document is read.
        EXPECT_TRUE(reader.read(reader.document(kJsonMaxDepth)));
        // One level more, and millions of levels, are refused with an error,
        // in a child so that a stack overflow shows as a failure.
        for (size_t depth : {static_cast<size_t>(kJsonMaxDepth) + 1, kMillions}) {
            const std::string text = reader.document(depth);
            TestUtil::ChildResult r = TestUtil::runInChild([&] {
                const bool taken = reader.read(text);
                fflush(stdout);
                return taken ? 1 : 0;
            });
            EXPECT_TRUE(r.exited) << "depth " << depth << " signal " << r.signal;
            EXPECT_EQ(r.exitCode, 0) << "depth " << depth;
            EXPECT_TRUE(loggedError(r.out, "nested deeper than")) << r.out.substr(0, 2000);
        }
    }
}

TEST(JsonDepth, SyntaxErrorsAndFlagsBehaveAsBefore) {
    rapidjson::Document doc;
    EXPECT_FALSE(parseJsonDocument(doc, std::string("{\"a\": [1, 2}")));
    EXPECT_TRUE(doc.IsNull());
    EXPECT_FALSE(parseJsonDocument(doc, std::string("")));
    // A byte-order mark is skipped; the length bounds the text.
    const std::string text = "\xEF\xBB\xBF{\"a\": [1, {\"b\": \"c\"}]}trailing";
    ASSERT_TRUE(parseJsonDocument(doc, text.data(), text.size() - 8));
    ASSERT_TRUE(doc.IsObject());
    EXPECT_STREQ(doc["a"][1]["b"].GetString(), "c");
    // Full precision is passed through.
    ASSERT_TRUE(parseJsonDocument<rapidjson::kParseFullPrecisionFlag>(doc, "[0.1000000000000000055511]", 26));
    EXPECT_EQ(doc[0].GetDouble(), 0.1);
}

TEST(JsonDepth, TextsAndFilesAboveTheSizeLimitAreRefused) {
    rapidjson::Document doc;
    std::string text(kJsonMaxBytes, ' ');
    text[0] = '1';
    EXPECT_TRUE(parseJsonDocument(doc, text));
    text.push_back(' ');
    EXPECT_FALSE(parseJsonDocument(doc, text));
    EXPECT_TRUE(doc.IsNull());

    TestUtil::TempDir dir("orvanta-json-size");
    const std::string small = dir.file("small.json");
    ASSERT_TRUE(TestUtil::writeFile(small, "{\"a\": [1]}"));
    std::string read;
    ASSERT_TRUE(readJsonText(small, read));
    EXPECT_EQ(read, "{\"a\": [1]}");
    ASSERT_TRUE(parseJsonFile(doc, small));
    EXPECT_EQ(doc["a"][0].GetInt(), 1);
    EXPECT_FALSE(readJsonText(dir.file("missing.json"), read));

    // A sparse file one byte above the limit, a FIFO and a folder are not
    // read; in a child, so that a blocking open fails the test.
    const std::string large = dir.file("large.json");
    ASSERT_TRUE(TestUtil::writeFile(large, ""));
    ASSERT_EQ(truncate(large.c_str(), static_cast<off_t>(kJsonMaxBytes) + 1), 0);
    const std::string fifo = dir.file("fifo.json");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    for (const std::string& path : {large, fifo, dir.path()}) {
        SCOPED_TRACE(path);
        TestUtil::ChildResult r = TestUtil::runInChild([&] {
            std::string got;
            rapidjson::Document parsed;
            const bool taken = readJsonText(path, got) || parseJsonFile(parsed, path);
            fflush(stdout);
            return taken || !got.empty() ? 1 : 0;
        });
        EXPECT_TRUE(r.exited) << "signal " << r.signal;
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_TRUE(loggedError(r.out, "no regular file")) << r.out.substr(0, 2000);
    }
}
