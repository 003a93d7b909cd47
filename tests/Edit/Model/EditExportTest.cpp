/*
 * Lists the names that the built library gives to its users and checks them from two sides: public
 * classes must be found, internal helpers must not. exportedSymbols runs nm and gathers the
 * demangled names in a sorted set, and hasPrefix looks names up by their beginning. The test then
 * searches each gathered name for internal ones anywhere in its text.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "support/TestUtil.h"

namespace {

// Demangled names of the library's defined dynamic symbols.
std::set<std::string> exportedSymbols() {
    auto result = TestUtil::runCommand({"nm", "-D", "-C", "--defined-only", ORVANTA_CORE_LIBRARY}, 60);
    EXPECT_EQ(result.exitCode, 0) << result.err;
    std::set<std::string> symbols;
    for (const std::string& line : TestUtil::splitLines(result.out)) {
        // "address type name", the name possibly with blanks.
        size_t second = line.find(' ', line.find(' ') + 1);
        // A line without a second blank has no name and is skipped.
        if (second != std::string::npos) {
            symbols.insert(line.substr(second + 1));
        }
    }
    return symbols;
}

bool hasPrefix(const std::set<std::string>& symbols, const std::string& prefix) {
    // In a sorted set the names that begin with prefix come directly at its place, so the first
    // entry not below it settles the question.
    auto it = symbols.lower_bound(prefix);
    return it != symbols.end() && it->compare(0, prefix.size(), prefix) == 0;
}

}  // namespace

// The public value classes of the editing model are exported; its internal
// helpers are not.
TEST(EditExports, PublicClassesOnly) {
    const std::set<std::string> symbols = exportedSymbols();
    // An entry that ends in an open bracket accepts any overload, one with full parameters just
    // that signature.
    for (const char* name :
         {"QKEdit::QKDNVariant::toJsonString", "QKEdit::QKDNVariant::setFromJsonString(",
          "QKEdit::QKDNShape::roundRect(float, float, float, float, float)", "QKEdit::QKDNShape::QKDNShape(",
          "QKEdit::QKDNSegmentPath::bezierTo(float, float, float, float)", "QKEdit::QKUtilTools::Lerp(",
          "QKEdit::QKUtilTools::ConvertQKShapeToDnShape(", "QKEdit::QKUtilTools::CreateShapeFromJson(",
          "QKEdit::QKDNEditManager::QKDNEditManager(", "QKEdit::QKDNEditManager::draw()",
          "QKEdit::QKDNEditManager::beginReadContent()", "QKEdit::QKDNOptions::width(bool) const",
          "QKEdit::QKDNNoneCopyable::setField("}) {
        EXPECT_TRUE(hasPrefix(symbols, name)) << name;
    }
    for (const std::string& name : symbols) {
        EXPECT_EQ(name.find("writeJsonDouble"), std::string::npos) << name;
        EXPECT_EQ(name.find("parseJsonText"), std::string::npos) << name;
        EXPECT_EQ(name.find("QKDNShapePrivate"), std::string::npos) << name;
        for (const char* internal : {"QKEditManagerInternal", "QKCompositeImpl", "QKTrackGroupImpl",
                                     "QKTimeSeekPredictor", "DnEditRender", "CompositeComp"}) {
            EXPECT_EQ(name.find(internal), std::string::npos) << name;
        }
    }
}
