/*
 * Checks version texts of the form major.minor[.patch[.suffix]] through tables of inputs and
 * expected results. Parsing stores numbers part by part and keeps those read before an error, so
 * an invalid text can still hold a major or minor. Comparison works on these stored numbers, which
 * is why the parsing table also fixes the values for rejected texts. The static functions and the
 * object methods are run on the same rows and must agree.
 */
#include <gtest/gtest.h>

#include "Base/VersionManager.h"

using namespace Orvanta::Core;

TEST(VersionManager, Parsing) {
    struct Case {
        const char* text;
        bool valid;
        // Values stored even when the text is invalid: "1.2.x" fails at the patch but leaves 1, 2,
        // 0. A number that is too large leaves 0, as with 2147483648, one above the largest
        // accepted major.
        unsigned major, minor, patch;
        const char* suffix;
    } cases[] = {
        {"2.4", true, 2, 4, 0, ""},
        {"2.4.", true, 2, 4, 0, ""},
        {"2.4.4", true, 2, 4, 4, ""},
        {"2.4.4.", true, 2, 4, 4, ""},
        {"2.4.4.release", true, 2, 4, 4, "release"},
        {"1.2.3.4.5", true, 1, 2, 3, "4"},
        {"1.2.3.beta.", true, 1, 2, 3, "beta"},
        {"0.0.0", true, 0, 0, 0, ""},
        {"010.02", true, 10, 2, 0, ""},
        {"2147483647.1", true, 2147483647u, 1, 0, ""},
        {"", false, 0, 0, 0, ""},
        {"2", false, 2, 0, 0, ""},
        {"2.", false, 2, 0, 0, ""},
        {"2..4", false, 2, 0, 0, ""},
        {"2.4b", false, 2, 0, 0, ""},
        {"1.2.x", false, 1, 2, 0, ""},
        {".1.2", false, 0, 0, 0, ""},
        {"1.-2.3", false, 1, 0, 0, ""},
        {"1.+2", false, 1, 0, 0, ""},
        {" 1.2", false, 0, 0, 0, ""},
        {"1.2.3..", false, 1, 2, 3, ""},
        {"2147483648.1", false, 0, 0, 0, ""},
        {"1.99999999999999999999", false, 1, 0, 0, ""},
    };
    for (const auto& c : cases) {
        VersionManager v(c.text);
        EXPECT_EQ(v.isValid(), c.valid) << '"' << c.text << '"';
        EXPECT_EQ(VersionManager::isValid(c.text), c.valid) << '"' << c.text << '"';
        EXPECT_EQ(v.getMajor(), c.major) << c.text;
        EXPECT_EQ(v.getMinor(), c.minor) << c.text;
        EXPECT_EQ(v.getPatch(), c.patch) << c.text;
        EXPECT_EQ(v.getSuffix(), c.suffix) << c.text;
        // The text comes back as given, with no tidying: "2.4." keeps its dot and "010.02" its
        // zeros.
        EXPECT_EQ(v.getText(), c.text);
    }
}

TEST(VersionManager, Compare) {
    struct Case {
        const char* a;
        const char* b;
        // When false, only major and minor count, so 1.0 against 1.0.5 gives 0 instead of -1.
        bool withPatch;
        int result;
    } cases[] = {
        {"2.0.0", "1.9.9", true, 1},   {"1.9.9", "2.0.0", true, -1},     {"1.0", "1.0.5", true, -1},
        {"1.0", "1.0.5", false, 0},    {"1.2.3.beta", "1.2.3", true, 0}, {"1.10", "1.9", false, 1},
        {"3.1.1", "3.1.0", true, 1},   {"3.1.1", "3.1.0", false, 0},     {"2.4", "2.4.0.x", true, 0},
        {"garbage", "0.0.0", true, 0},  // invalid texts compare as 0.0.0
        {"2", "1.5", false, 1},         // the stored major still counts
    };
    for (const auto& c : cases) {
        EXPECT_EQ(VersionManager::compareVersion(c.a, c.b, c.withPatch), c.result)
            << c.a << " vs " << c.b << " patch=" << c.withPatch;
        // The member must give the same result as the static call above.
        EXPECT_EQ(VersionManager(c.a).compare(VersionManager(c.b), c.withPatch), c.result);
    }
}

// The rows hold for a current version of 2.4.4: with the patch, 2.4.3 gives -1, 2.4.4 gives 0 and
// 2.4.5 gives 1. They have to change together with that version.
TEST(VersionManager, CompareWithCurrentVersion) {
    struct Case {
        const char* text;
        bool withPatch;
        int result;
    } cases[] = {
        {"2.5.0", false, 1}, {"2.3.9", false, -1}, {"2.4.7", false, 0},
        {"3.0", false, 1},   {"1.9.9", true, -1},  {"2.4", false, 0},
        {"2.4.4", true, 0},  {"2.4.5", true, 1},   {"2.4.3", true, -1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(VersionManager(c.text).compareWithCurrentVersion(c.withPatch), c.result)
            << c.text << " patch=" << c.withPatch;
    }
}

TEST(VersionManager, CreateVersionAndDigits) {
    // The dot before the suffix is written even when the suffix is empty; the parser accepts such
    // a trailing dot.
    EXPECT_EQ(VersionManager::createVersion(1, 2, 3, ""), "1.2.3.");
    EXPECT_EQ(VersionManager::createVersion(2, 4, 4, "release"), "2.4.4.release");
    // Creation takes the full unsigned range, although parsing stops at 2147483647.
    EXPECT_EQ(VersionManager::createVersion(4294967295u, 0, 7, "x"), "4294967295.0.7.x");
    VersionManager created(VersionManager::createVersion(7, 8, 9, "rc"));
    EXPECT_TRUE(created.isValid());
    EXPECT_EQ(created.getPatch(), 9u);
    EXPECT_EQ(created.getSuffix(), "rc");

    VersionManager v("1.0");
    struct Case {
        const char* s;
        bool digits;
    } cases[] = {{"0", true},   {"0123456789", true}, {"", false},   {"-1", false},      {"+1", false},
                 {" 1", false}, {"1 ", false},        {"1a", false}, {"\xd9\xa1", false}};
    for (const auto& c : cases) {
        // Only the argument is judged; the object's own text "1.0" plays no part. Empty text,
        // signs, spaces and bytes outside ASCII are refused.
        EXPECT_EQ(v.isDigitString(c.s), c.digits) << '"' << c.s << '"';
    }
}
