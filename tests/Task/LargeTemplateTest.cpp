// Small templates that ask for a lot: memory follows the work a frame
// does, not the template's numbers. Each render runs in a child within a
// 2 GB address space; counts past the whole-template limits end as an
// invalid template.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "Manager/RenderSettings.h"
#include "Task/RenderTask.h"
#include "TaskFixtures.h"
#include "Template/TemplateLimits.h"
#include "support/FontFixtures.h"
#include "support/TestUtil.h"

using namespace Orvanta::Core;

namespace {

const unsigned long long kAddressLimit = TestUtil::renderAddressLimit(2000000ull * 1024);

// A 64 x 48 main composition of two frames holding the layers, and the assets.
std::string mainOf(const std::string& assets, const std::string& layers) {
    return R"({"version": "2.0.0", "type": 1, "fps": 25, "main": "Main", "assets": [)" + assets +
           R"(], "comps": [{"name": "Main", "size": [64, 48], "duration": 2, "layers": [)" + layers + "]}]}";
}

const char* const kSolid = R"({"type": 4, "key": "bg", "name": "#FF336699", "size": [16, 16]})";

// count small solid layers spread over the composition, numbered from
// first, each with the effects text.
std::string solidLayers(long count, const std::string& effects = "", long first = 0) {
    std::string layers;
    for (long i = first; i < first + count; ++i) {
        layers += std::string(i == first ? "" : ",") + R"({"type": 1, "uuid": "l)" + std::to_string(i) +
                  R"(", "source": "bg", "range": [0, 2], "transform": {"a": [8, 8, 0], "p": [)" +
                  std::to_string(8 + (i * 7) % 48) + ", " + std::to_string(8 + (i * 13) % 32) + ", 0]}" +
                  (effects.empty() ? "" : R"(, "effects": [)" + effects + "]") + "}";
    }
    return layers;
}

// A fill effect whose parameter gives count values, one a frame.
std::string fillWithValues(long count) {
    std::string values;
    values.reserve(static_cast<size_t>(count) * 2);
    for (long i = 0; i < count; ++i) {
        values += i == 0 ? "1" : ",0";
    }
    return R"({"name": "DN_Fill", "data": [{"name": "Opacity", "param_index": 11, "type": 5, "frames": )" +
           std::to_string(count) + R"(, "value": [)" + values + "]}]}";
}

struct Outcome {
    bool timedOut = false;
    bool exited = false;
    int code = -1;
    long peakKB = -1;
    // The end of the child's output, and whether the whole of it holds the
    // warning looked for.
    std::string log;
    bool warned = false;
};

// Renders the folder in a child within the address limit: the task's error
// code and the child's resident peak.
Outcome render(const std::string& folder, bool fonts, const std::string& warning = "",
               unsigned long long addressLimit = kAddressLimit, double timeout = 60) {
    const std::string out = TaskTest::scratchDir() + "out.mp4";
    TestUtil::ChildResult result = TestUtil::runInChild(
        [&]() {
            if (!TestUtil::limitAddressSpace(addressLimit)) {
                return 255;
            }
            if (fonts) {
                RenderSettings::loadFontFile(FontFixtures::dejavu("DejaVuSans.ttf"));
            }
            const int code = TaskTest::renderOnThread(folder, out, [](RenderTask&) {});
            rusage usage{};
            getrusage(RUSAGE_SELF, &usage);
            std::printf("\nresult %d peak %ld\n", code, usage.ru_maxrss);
            std::fflush(stdout);
            return 0;
        },
        timeout);
    Outcome outcome;
    outcome.timedOut = result.timedOut;
    outcome.exited = result.exited && result.exitCode == 0;
    outcome.log = result.out.substr(result.out.size() > 3000 ? result.out.size() - 3000 : 0) + "\n" +
                  result.err.substr(0, 2000) + (result.timedOut ? "\ntimed out" : "") +
                  (result.exited ? "" : "\nsignal " + std::to_string(result.signal));
    outcome.warned = !warning.empty() && result.out.find(warning) != std::string::npos;
    const size_t at = result.out.rfind("\nresult ");
    if (at != std::string::npos) {
        std::sscanf(result.out.c_str() + at, "\nresult %d peak %ld", &outcome.code, &outcome.peakKB);
    }
    return outcome;
}

}  // namespace

TEST(LargeTemplate, FiveThousandLayersRenderInLittleMemory) {
    const std::string folder = TaskTest::writeTemplate("layers-5000", mainOf(kSolid, solidLayers(5000)));
    const Outcome outcome = render(folder, false);
    EXPECT_FALSE(outcome.timedOut);
    ASSERT_TRUE(outcome.exited) << outcome.log;
    EXPECT_EQ(outcome.code, 0) << outcome.log;
    EXPECT_GT(outcome.peakKB, 0);
    EXPECT_LT(outcome.peakKB, 512 * 1024);
}

TEST(LargeTemplate, LongParameterArraysAndTextsAreCut) {
    const long values = 4000000;
    const std::string effect =
        TaskTest::writeTemplate("parameter-values", mainOf(kSolid, solidLayers(1, fillWithValues(values))));

    std::string text;
    text.reserve(4000000);
    while (text.size() < 4000000) {
        text += "Lorem ipsum dolor sit amet\\n";
    }
    const std::string textFolder = TaskTest::writeTemplate(
        "long-text",
        mainOf(std::string(kSolid) + R"(, {"type": 6, "key": "words", "text_anim": "words.json"})",
               solidLayers(1) + R"(, {"type": 1, "uuid": "words", "source": "words", "range": [0, 2]})"));
    mkdir((textFolder + "datas").c_str(), 0755);
    ASSERT_TRUE(TestUtil::writeFile(textFolder + "datas/words.json",
                                    R"({"text_property": {"default": ")" + text +
                                        R"(", "size": 12, "font_family": "DejaVu Sans", "fill": "#FFFFFFFF"},
                                        "fps": 25, "duration": 2})"));
    struct Row {
        const char* name;
        std::string folder;
        bool fonts;
        std::string warning;
    };
    const Row rows[] = {
        {"4,000,000 values of one parameter", effect, false,
         "keeps " + std::to_string(TemplateLimits::kMaxParameterValues) + " of its " +
             std::to_string(values)},
        {"a text of 3,850,000 characters", textFolder, true,
         "cut after " + std::to_string(TemplateLimits::kMaxTextCharacters) + " characters"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const Outcome outcome = render(row.folder, row.fonts, row.warning);
        EXPECT_FALSE(outcome.timedOut);
        ASSERT_TRUE(outcome.exited) << outcome.log;
        EXPECT_EQ(outcome.code, 0) << outcome.log;
        EXPECT_TRUE(outcome.warned) << outcome.log;
    }
}

TEST(LargeTemplate, LayerAndEffectCountsPastTheLimitsAreInvalid) {
    const std::string gamma = R"({"name": "DN_Gamma", "data": 2.2})";
    struct Row {
        const char* name;
        std::string config;
        int code;
    };
    const long effectLayers = TemplateLimits::kMaxEffects / 2;
    const Row rows[] = {
        {"the most layers", mainOf(kSolid, solidLayers(TemplateLimits::kMaxLayers)), 0},
        {"one layer more", mainOf(kSolid, solidLayers(TemplateLimits::kMaxLayers + 1)), 20001},
        {"the most effects", mainOf(kSolid, solidLayers(effectLayers, gamma + "," + gamma)), 0},
        {"one effect more",
         mainOf(kSolid,
                solidLayers(effectLayers, gamma + "," + gamma) + "," + solidLayers(1, gamma, effectLayers)),
         20001},
    };
    // Ten thousand layers can take a sanitizer build past a minute when the
    // machine is busy. Each render takes 10 to 20 s as a rule; the bound
    // catches one that hangs, before the test's own 300 s run out.
    constexpr double kCountTimeout = 150;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const Outcome outcome = render(TaskTest::writeTemplate(std::string("counts ") + row.name, row.config),
                                       false, "", kAddressLimit, kCountTimeout);
        EXPECT_FALSE(outcome.timedOut);
        ASSERT_TRUE(outcome.exited) << outcome.log;
        EXPECT_EQ(outcome.code, row.code) << outcome.log;
    }
}

namespace {

// A 320 x 240 main composition of four frames holding one layer of the
// solid asset with the transform and the effects.
std::string bigLayerConfig(int side, const std::string& transform, const std::string& effects) {
    return R"({"version": "2.0.0", "type": 1, "fps": 25, "main": "Main", "assets": [)"
           R"({"type": 4, "key": "big", "name": "#FF20C040", "size": [)" +
           std::to_string(side) + ", " + std::to_string(side) +
           R"(]}], "comps": [{"name": "Main", "size": [320, 240], "duration": 4, "layers": [)"
           R"({"type": 1, "uuid": "big", "source": "big", "range": [0, 4], "transform": )" +
           transform + R"(, "effects": [)" + effects + "]}]}]}";
}

const char* const kChromaKey =
    R"({"name": "DN_Chroma_Key", "data": [{"param_index": 1, "type": 6, "frames": 1, "value": [0, 1, 0, 1]}]})";
const char* const kBlur = R"({"name": "DN_Gaussian_Blur", "data": 12})";

}  // namespace

TEST(LargeTemplate, HugeLayerUnderAnEffectRendersInLittleMemory) {
    // The whole layer took minutes; the sanitizers slow the part's few
    // frames many times over.
#if defined(__SANITIZE_ADDRESS__)
    const double kSecondsLimit = 120;
#else
    const double kSecondsLimit = 30;
#endif
    struct Row {
        const char* name;
        std::string config;
    };
    const Row rows[] = {
        {"a 16384 x 16384 solid under a chroma key",
         bigLayerConfig(16384, R"({"a": [8192, 8192, 0], "p": [160, 120, 0]})", kChromaKey)},
        {"a layer scaled by 10000 under a blur",
         bigLayerConfig(320, R"({"a": [160, 120, 0], "p": [160, 120, 0], "s": [10000, 10000, 1]})", kBlur)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const auto start = std::chrono::steady_clock::now();
        const Outcome outcome = render(TaskTest::writeTemplate(std::string("huge ") + row.name, row.config), false,
                                       "", 8000000ull * 1024, 240);
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        std::printf("%s: peak %ld kB, %.1f s\n", row.name, outcome.peakKB, seconds);
        EXPECT_FALSE(outcome.timedOut);
        ASSERT_TRUE(outcome.exited) << outcome.log;
        EXPECT_EQ(outcome.code, 0) << outcome.log;
        EXPECT_GT(outcome.peakKB, 0);
        EXPECT_LT(outcome.peakKB, 512 * 1024);
        EXPECT_LT(seconds, kSecondsLimit);
    }
}
