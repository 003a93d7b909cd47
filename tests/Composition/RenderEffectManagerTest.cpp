/*
 * Checks the static effect registry, which maps a name to a create function and a clone function.
 * Creation looks up the exact name it is given, while cloning looks up the name the effect itself
 * reports, so the two can use different entries. The registry is shared by the whole process, so a
 * test takes a RegistryEntryGuard for a name before it registers functions under it. The last two
 * tests cover the fixed match name table: its aliases, its classes, and what is logged when a name
 * in it has no registered class.
 */
#include <gtest/gtest.h>

#include <set>

#include "CompositionScene.h"
#include "TestEffects.h"

using namespace Orvanta::Core;
using CompositionTest::RecordingEffect;
using CompositionTest::RegistryEntryGuard;
using CompositionTest::Scene;

namespace {

// Reports another name than the one it was created under.
class PinDouble : public RecordingEffect {
public:
    // The name is set after the base constructor has run, so it holds whichever registry key the
    // object was created through. An effect made as "CC Power Pin" therefore reports
    // "DN_Corner_Pin".
    explicit PinDouble(RenderLayer* layer) : RecordingEffect(layer) { setName("DN_Corner_Pin"); }
    PinDouble(const PinDouble& other) = default;
};

// Has the create function's signature, with the void pointer result, and marks its product with a
// name unlike its key, so a test can tell which of two registered functions ran.
void* createOther(RenderLayer* layer) {
    RecordingEffect* effect = new RecordingEffect(layer);
    effect->setName("other");
    return effect;
}

// Counts overlapping matches, because the search resumes one character after the last hit: "aa"
// occurs twice in "aaa". An empty part matches at each position and at the end, giving text.size()
// + 1.
size_t count(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++n;
    }
    return n;
}

}  // namespace

TEST(RenderEffectManagerTest, LooksNamesUpExactly) {
    Scene scene;
    RenderLayer* layer = scene.addLayer();
    RegistryEntryGuard box("ADBE Box Blur2");
    RegistryEntryGuard glow("DN_Glow");
    using Functions = RenderEffectFunctions<RecordingEffect>;
    RenderEffectManager::registerEffect("ADBE Box Blur2", &Functions::creatObjFunc, &Functions::cloneObjFunc);
    RenderEffectManager::registerEffect("DN_Glow", &Functions::creatObjFunc, &Functions::cloneObjFunc);

    RenderEffect* effect = RenderEffectManager::createEffect("ADBE Box Blur2", layer);
    ASSERT_NE(effect, nullptr);
    EXPECT_EQ(effect->parent(), layer);
    EXPECT_EQ(effect->manager(), scene.manager());
    EXPECT_FALSE(effect->usesOwnSize());
    // The effect was never added to the layer's list, so the test has to delete it.
    delete effect;
    // The variants differ from a registered key by an inner space, a trailing space or letter
    // case, or are empty. A lookup that trims or folds case would return an effect here.
    for (const char* name :
         {"ADBE Box Blur 2", "ADBE Box Blur2 ", "adbe box blur2", "dn_glow", "DN_GLOW", ""}) {
        EXPECT_EQ(RenderEffectManager::createEffect(name, layer), nullptr) << name;
    }
}

TEST(RenderEffectManagerTest, ClonesByTheReportedName) {
    Scene scene;
    RenderLayer* source = scene.addLayer();
    RenderLayer* target = scene.addLayer();
    RegistryEntryGuard power("CC Power Pin");
    RegistryEntryGuard pin("DN_Corner_Pin");
    using Functions = RenderEffectFunctions<PinDouble>;
    // This entry deliberately has no clone function. If cloning went by the name used for
    // creation, the copy below would be null; getting one proves that the "DN_Corner_Pin" entry
    // was used.
    RenderEffectManager::registerEffect("CC Power Pin", &Functions::creatObjFunc, nullptr);
    RenderEffectManager::registerEffect("DN_Corner_Pin", &Functions::creatObjFunc, &Functions::cloneObjFunc);

    RenderEffect* effect = RenderEffectManager::createEffect("CC Power Pin", source);
    ASSERT_NE(effect, nullptr);
    RenderEffect* copy = RenderEffectManager::cloneEffect(effect, target);
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(dynamic_cast<PinDouble*>(copy), nullptr);
    EXPECT_EQ(copy->parent(), target);
    EXPECT_EQ(copy->manager(), effect->manager());
    EXPECT_EQ(copy->getDestination(), nullptr);
    delete copy;

    // No clone function for the reported name: no copy.
    RenderEffectManager::registerEffect("DN_Corner_Pin", &Functions::creatObjFunc, nullptr);
    EXPECT_EQ(RenderEffectManager::cloneEffect(effect, target), nullptr);
    // The cast holds because the create function made a PinDouble. After renaming, the effect
    // reports a name with no entry at all, unlike the case above, where the entry exists but holds
    // a null clone function.
    static_cast<RecordingEffect*>(effect)->setName("TEST_Unregistered");
    EXPECT_EQ(RenderEffectManager::cloneEffect(effect, target), nullptr);
    EXPECT_EQ(RenderEffectManager::cloneEffect(nullptr, target), nullptr);
    delete effect;
}

TEST(RenderEffectManagerTest, RegisteringAgainReplacesBothFunctions) {
    Scene scene;
    RenderLayer* layer = scene.addLayer();
    RegistryEntryGuard gamma("DN_Gamma");
    using Functions = RenderEffectFunctions<RecordingEffect>;
    RenderEffectManager::registerEffect("DN_Gamma", &Functions::creatObjFunc, &Functions::cloneObjFunc);
    // The null clone function must overwrite the earlier one. Keeping the old one would pair
    // createOther with a clone function from another registration.
    RenderEffectManager::registerEffect("DN_Gamma", &createOther, nullptr);
    EXPECT_EQ(RenderEffectManager::constructors().at("DN_Gamma"), &createOther);
    // at() throws for an absent key, so this tells an entry holding null from an entry that was
    // removed.
    EXPECT_EQ(RenderEffectManager::copyConstructors().at("DN_Gamma"), nullptr);
    RenderEffect* effect = RenderEffectManager::createEffect("DN_Gamma", layer);
    ASSERT_NE(effect, nullptr);
    EXPECT_EQ(effect->matchName(), "other");
    delete effect;
}

TEST(RenderEffectManagerTest, TheMatchNameTable) {
    const auto& table = RenderEffectManager::matchNameTable();
    // Adding or removing a table entry means changing this number, and the two checks below fix
    // which entries come first and last.
    ASSERT_EQ(table.size(), 56u);
    EXPECT_STREQ(table.front().matchName, "ADBE Corner Pin");
    EXPECT_STREQ(table.back().matchName, "ADBE Linear Wipe");
    std::set<std::string> names;
    for (const auto& entry : table) {
        // insert() reports false for a name already in the set, so a duplicate in the table fails
        // here.
        EXPECT_TRUE(names.insert(entry.matchName).second) << entry.matchName;
        // Every canonical name is an entry of the same class.
        const std::string canonical = RenderEffectManager::canonicalName(entry.matchName);
        const RenderEffectManager::MatchName* target = RenderEffectManager::findMatchName(canonical);
        ASSERT_NE(target, nullptr) << entry.matchName;
        EXPECT_STREQ(target->effectClass, entry.effectClass) << entry.matchName;
    }
    struct Case {
        const char* name;
        const char* canonical;
    };
    // Three outcomes are covered: an alias gives another name, as "CC Power Pin" gives
    // "DN_Corner_Pin"; a canonical name such as "ADBE Tint" gives itself; a name outside the
    // table, or in the wrong case like "dn_glow", gives an empty string.
    for (const Case& c :
         {Case{"ADBE Corner Pin", "DN_Corner_Pin"}, Case{"CC Power Pin", "DN_Corner_Pin"},
          Case{"ADBE BEZMESH", "DN_Bezier_Warp"}, Case{"ADBE Box Blur2", "DN_Gaussian_Blur"},
          Case{"ADBE Gaussian Blur", "DN_Gaussian_Blur"}, Case{"DN_Chroma_Key", "DN_Chroma_Key"},
          Case{"DN_Glow", "DN_Glow"}, Case{"ADBE Tint", "ADBE Tint"},
          Case{"VIDEOCOPILOT VCReflect", "VIDEOCOPILOT VCReflect"}, Case{"dn_glow", ""},
          Case{"DN_TrackMatte", ""}, Case{"DN_MULTIPLE_COLOR_KEY", ""}}) {
        EXPECT_EQ(RenderEffectManager::canonicalName(c.name), c.canonical) << c.name;
    }
    EXPECT_STREQ(RenderEffectManager::findMatchName("ADBE Box Blur2")->effectClass, "GaussianBlurEffect");
    EXPECT_STREQ(RenderEffectManager::findMatchName("ADBE Box Blur2")->helperClass, "FastBoxBlurEffect");
    EXPECT_EQ(RenderEffectManager::findMatchName("DN_Glow")->cloneName, nullptr);
}

TEST(RenderEffectManagerTest, ATableNameWithoutItsClassIsReportedOnce) {
    std::string missing;
    for (const auto& entry : RenderEffectManager::matchNameTable()) {
        if (!RenderEffectManager::constructors().count(entry.matchName)) {
            missing = entry.matchName;
            break;
        }
    }
    // The test needs a table name that has no create function in this binary. With all of them
    // registered there is nothing to observe, so it is skipped.
    if (missing.empty()) {
        GTEST_SKIP() << "every effect of the table is registered";
    }
    // The child's output is collected in result.out, and its exit code tells whether an effect was
    // created: 1 if one was, 0 if not.
    auto result = TestUtil::runInChild([&] {
        for (int i = 0; i < 3; ++i) {
            if (RenderEffectManager::createEffect(missing, nullptr)) {
                return 1;
            }
        }
        // Outside the table: nothing is logged.
        RenderEffectManager::createEffect("TEST_Nothing_Like_It", nullptr);
        // Output still buffered could be lost when the child ends, which would make the counts
        // below too low.
        fflush(stdout);
        return 0;
    });
    ASSERT_TRUE(result.exited);
    EXPECT_EQ(result.exitCode, 0);
    // Three attempts must leave one mention. The quotes are part of the searched text, so a longer
    // name that contains this one is not counted.
    EXPECT_EQ(count(result.out, "\"" + missing + "\""), 1u) << result.out;
    EXPECT_EQ(count(result.out, "TEST_Nothing_Like_It"), 0u) << result.out;
}
