// Composition and asset sizes outside what an output can hold, and chains
// of compositions nested deeper than any real template, make the template
// invalid at load with a logged error.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <rapidjson/document.h>

#include "TemplateFixtures.h"
#include "Template/Config.h"
#include "Template/ConfigUtils.h"
#include "Template/TemplateLimits.h"
#include "support/TestUtil.h"

using namespace Orvanta::Core;
using TemplateTest::TemplateFolder;

namespace {

// Each size is JSON text pasted in unchanged, so a row can pass fractions, strings or negative
// numbers as well as valid pairs. "Main" shows "Inner" through the type 3 asset "innerSrc", and
// "Inner" shows the colour asset "bg", so all three sizes belong to items in use.
std::string withSizes(const std::string& mainSize, const std::string& innerSize, const std::string& assetSize) {
    return R"({"version": "2.0.0", "type": 1, "fps": 25, "main": "Main",
      "assets": [{"type": 4, "key": "bg", "name": "#FF000000", "size": )" +
           assetSize + R"(},
                 {"type": 3, "key": "innerSrc", "name": "Inner"}],
      "comps": [{"name": "Main", "size": )" +
           mainSize + R"(, "duration": 5, "layers": [{"type": 1, "uuid": "i", "source": "innerSrc"}]},
                {"name": "Inner", "size": )" +
           innerSize + R"(, "duration": 5, "layers": [{"type": 1, "uuid": "bg", "source": "bg"}]}]})";
}

// A main composition and count - 1 compositions below it, each showing the
// next one.
std::string chain(int count) {
    // For count 3 the links are Main, src1, C1, src2, C2. Assets tie a layer's source key to the
    // composition's name, so each level below the main one adds one asset and one composition.
    std::string assets;
    std::string comps;
    for (int i = 0; i < count; ++i) {
        const std::string name = i == 0 ? "Main" : "C" + std::to_string(i);
        std::string layers;
        // The last composition gets no layer and no asset, which ends the chain; chain(1) is
        // "Main" alone with the unused "bg" asset.
        if (i + 1 < count) {
            const std::string key = "src" + std::to_string(i + 1);
            // The leading comma needs no check for the first entry, because the "bg" asset always
            // stands before these.
            assets += R"(,{"type": 3, "key": ")" + key + R"(", "name": "C)" + std::to_string(i + 1) + "\"}";
            layers = R"({"type": 1, "uuid": "l", "source": ")" + key + "\"}";
        }
        comps += std::string(i == 0 ? "" : ",") + R"({"name": ")" + name +
                 R"(", "size": [16, 16], "duration": 5, "layers": [)" + layers + "]}";
    }
    return R"({"version": "2.0.0", "type": 1, "fps": 25, "main": "Main",
      "assets": [{"type": 4, "key": "bg", "name": "#FF000000", "size": [16, 16]})" +
           assets + R"(], "comps": [)" + comps + "]}";
}

// What the child reported: valid is set only by exit code 1, and out is the child's output,
// searched for logged errors.
struct Loaded {
    bool valid = false;
    std::string out;
};

// Loads the text in a child, so that an overflow shows as a failure.
Loaded load(const std::string& text) {
    TemplateFolder folder;
    folder.writeConfig(text);
    // Only the exit code and the output come back from the child: 1 for valid, 0 for invalid, 2
    // when the two readers disagree.
    TestUtil::ChildResult r = TestUtil::runInChild([&] {
        // The same text goes through both readers, one from the folder and one from memory, and
        // they must reach the same verdict.
        Config config(folder.path());
        ConfigUtils analysis(text, uint64_t(0));
        // Pushes buffered log lines out while still in the child, so the captured output does not
        // depend on how the child ends.
        fflush(stdout);
        if (config.mValid != analysis.mValid) {
            return 2;
        }
        return config.mValid ? 1 : 0;
    });
    EXPECT_TRUE(r.exited) << "signal " << r.signal;
    Loaded loaded;
    loaded.valid = r.exitCode == 1;
    // Code 2 would otherwise pass for an invalid template, since valid is false for it too; this
    // check makes the disagreement fail the test.
    EXPECT_TRUE(r.exitCode == 0 || r.exitCode == 1) << r.exitCode;
    loaded.out = r.out;
    return loaded;
}

// Both texts must stand on the same line, so an error about something else, or the same words at
// another log level, does not count.
bool loggedError(const std::string& out, const std::string& text) {
    for (const std::string& line : TestUtil::splitLines(out)) {
        if (line.find("[ERROR]") != std::string::npos && line.find(text) != std::string::npos) {
            return true;
        }
    }
    return false;
}

}  // namespace

TEST(TemplateLimits, SizesOutsideTheOutputRangeAreRefused) {
    struct Row {
        const char* main;
        const char* inner;
        const char* asset;
        bool valid;
    };
    // Each refused row spoils just one of the three sizes, so the refusal can be traced to it.
    // 16384 is accepted as a side and 16385 is not. 46341 is the smallest number whose square,
    // 2147488281, exceeds a signed 32-bit integer, and 2147483647 by 2 overflows only in the
    // product. A zero side is refused in a composition, while an asset may have [0, 0].
    const std::vector<Row> rows = {
        {"[64, 48]", "[32, 24]", "[16, 16]", true},
        {"[16384, 16384]", "[1, 1]", "[16384, 16384]", true},
        // An asset without a size of its own.
        {"[64, 48]", "[32, 24]", "[0, 0]", true},
        // Sizes that are not integers are ignored by the readers.
        {"[64, 48]", "[32.5, \"x\"]", "[1e10, 2]", true},
        {"[46341, 46341]", "[32, 24]", "[16, 16]", false},
        {"[2147483647, 2]", "[32, 24]", "[16, 16]", false},
        {"[2, 2147483647]", "[32, 24]", "[16, 16]", false},
        {"[16385, 16]", "[32, 24]", "[16, 16]", false},
        {"[0, 48]", "[32, 24]", "[16, 16]", false},
        {"[64, -48]", "[32, 24]", "[16, 16]", false},
        {"[64, 48]", "[46341, 46341]", "[16, 16]", false},
        {"[64, 48]", "[32, 0]", "[16, 16]", false},
        {"[64, 48]", "[32, 24]", "[46341, 46341]", false},
        {"[64, 48]", "[32, 24]", "[2147483647, 2]", false},
        {"[64, 48]", "[32, 24]", "[2, 2147483647]", false},
        {"[64, 48]", "[32, 24]", "[-1, 16]", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.main) + " " + row.inner + " " + row.asset);
        const Loaded loaded = load(withSizes(row.main, row.inner, row.asset));
        EXPECT_EQ(loaded.valid, row.valid);
        // Checked in both directions: a refused row must log the error, and an accepted row must
        // not.
        EXPECT_EQ(loggedError(loaded.out, "is outside"), !row.valid) << loaded.out;
    }
}

TEST(TemplateLimits, CompositionsNestAtMostSixtyFourDeep) {
    struct Row {
        int count;
        bool valid;
    };
    for (const Row& row : {Row{1, true}, Row{TemplateLimits::kMaxNesting, true},
                           Row{TemplateLimits::kMaxNesting + 1, false}, Row{5000, false}}) {
        SCOPED_TRACE(row.count);
        const std::string text = chain(row.count);
        rapidjson::Document doc;
        doc.Parse(text.c_str());
        ASSERT_TRUE(doc.IsObject());
        // Runs in the test process itself and expects the exact count even for 5000, so the depth
        // has to be counted past the limit and without exhausting the stack.
        EXPECT_EQ(TemplateLimits::nestingDepth(doc, false), row.count);
        const Loaded loaded = load(text);
        EXPECT_EQ(loaded.valid, row.valid);
        // The output is cut to 2000 characters to keep a failure message readable.
        EXPECT_EQ(loggedError(loaded.out, "levels deep"), !row.valid) << loaded.out.substr(0, 2000);
    }

    // Circles count each composition once; shared compositions count along
    // their longest chain.
    rapidjson::Document doc;
    doc.Parse(R"({"assets": [{"type": 3, "key": "a", "name": "A"}, {"type": 3, "key": "b", "name": "B"},
                             {"type": 3, "key": "c", "name": "C"}],
                  "comps": [{"name": "Main", "layers": [{"source": "a"}, {"source": "c"}]},
                            {"name": "A", "layers": [{"source": "b"}]},
                            {"name": "B", "layers": [{"source": "c"}, {"source": "a"}]},
                            {"name": "C", "layers": [{"source": "missing"}]}]})");
    // The longest chain is Main, A, B, C. B's layer back to A adds nothing, the direct step from
    // Main to C gives only 2, and the source "missing" matches no asset and adds no level.
    EXPECT_EQ(TemplateLimits::nestingDepth(doc, false), 4);
    // Dynamic templates nest through their lists and blocks.
    doc.Parse(R"({"assets": [{"type": 3, "key": "s", "name": "S"}],
                  "sources": [{"name": "S", "layers": []}],
                  "segments": [{"name": "G", "layers": [{"source": "s"}]}]})");
    // G shows S through the asset "s", which makes two levels.
    EXPECT_EQ(TemplateLimits::nestingDepth(doc, true), 2);
    // The same document read as a normal template has no "comps", hence no depth.
    EXPECT_EQ(TemplateLimits::nestingDepth(doc, false), 0);
}

TEST(TemplateLimits, LayersAndEffectsAreCountedOverEveryComposition) {
    // A composition of count layers, each with perLayer effects.
    auto comp = [](const std::string& name, long count, int perLayer) {
        std::string effects;
        // The effects text is built once and repeated in every layer, so a composition holds count
        // * perLayer effects.
        for (int i = 0; i < perLayer; ++i) {
            effects += std::string(i == 0 ? "" : ",") + R"({"name": "DN_Gamma", "data": 2.2})";
        }
        std::string layers;
        for (long i = 0; i < count; ++i) {
            layers += std::string(i == 0 ? "" : ",") + R"({"type": 1, "effects": [)" + effects + "]}";
        }
        return R"({"name": ")" + name + R"(", "layers": [)" + layers + "]}";
    };
    const long layers = TemplateLimits::kMaxLayers;
    const long effects = TemplateLimits::kMaxEffects;
    struct Row {
        const char* name;
        std::string comps;
        bool dynamic;
        bool valid;
    };
    // No single composition exceeds a limit, so only a total over all of them can refuse a row.
    // The effect rows add effects / 4 * 2 and effects / 2 * 1, which is exactly the limit if it
    // divides by 4; one more layer with one effect then passes it. Those rows also hold about
    // three quarters as many layers as effects, which must stay within kMaxLayers for the accepted
    // row.
    const Row rows[] = {
        {"the most layers in two compositions", comp("Main", layers / 2, 0) + "," + comp("B", layers / 2, 0),
         false, true},
        {"one layer more", comp("Main", layers / 2 + 1, 0) + "," + comp("B", layers / 2, 0), false, false},
        {"the most effects in two compositions",
         comp("Main", effects / 4, 2) + "," + comp("B", effects / 2, 1), false, true},
        {"one effect more", comp("Main", effects / 4, 2) + "," + comp("B", effects / 2 + 1, 1), false, false},
        {"dynamic segments", comp("S1", layers, 0) + "," + comp("S2", 1, 0), true, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The key follows the dynamic flag, as check reads "segments" for a dynamic template.
        const std::string text =
            std::string(R"({")") + (row.dynamic ? "segments" : "comps") + R"(": [)" + row.comps + "]}";
        rapidjson::Document doc;
        doc.Parse(text.c_str());
        ASSERT_TRUE(doc.IsObject());
        EXPECT_EQ(TemplateLimits::check(doc, row.dynamic), row.valid);
    }
}
