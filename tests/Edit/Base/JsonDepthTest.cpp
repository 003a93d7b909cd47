// Edit documents and variant texts nested deeper than the JSON limit are
// refused with a logged error instead of exhausting the stack.
#include <gtest/gtest.h>

#include <string>

#include <rapidjson/document.h>

#include "Edit/Base/QKJsonUtil.h"
#include "QKDNVariant.h"
#include "support/TestUtil.h"

namespace {

bool loggedError(const std::string& out, const std::string& text) {
    for (const std::string& line : TestUtil::splitLines(out)) {
        if (line.find("[ERROR]") != std::string::npos && line.find(text) != std::string::npos) {
            return true;
        }
    }
    return false;
}

}  // namespace

TEST(EditJsonDepth, DeepDocumentsAreRefused) {
    const size_t depth = 3000000;
    const std::string deep = "{\"type\": 8, \"value\": " + std::string(depth, '[') + std::string(depth, ']') + "}";
    TestUtil::ChildResult r = TestUtil::runInChild([&] {
        rapidjson::Document doc;
        const bool parsed = QKEdit::parseJsonText(deep, doc);
        QKEdit::QKDNVariant variant;
        variant.setFromJsonString(deep);
        fflush(stdout);
        return parsed ? 1 : 0;
    });
    EXPECT_TRUE(r.exited) << "signal " << r.signal;
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_TRUE(loggedError(r.out, "nested deeper than")) << r.out.substr(0, 2000);

    // A shallow document with a byte-order mark still loads at full precision.
    rapidjson::Document doc;
    ASSERT_TRUE(QKEdit::parseJsonText("\xEF\xBB\xBF{\"type\": 4, \"value\": 0.1000000000000000055511}", doc));
    EXPECT_EQ(doc["value"].GetDouble(), 0.1);
}
