// Damaged templates end their render with the invalid-template code, never
// with a crash, a hang or a reported success; the deepest nesting that is
// allowed still renders.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "Task/RenderTask.h"
#include "TaskFixtures.h"
#include "support/TestUtil.h"

using namespace Orvanta::Core;
using TaskTest::RecordingDelegate;

namespace {

// Both arguments are pasted in as raw JSON arrays, such as "[64, 48]", so a row can push one size
// to its extreme while the other stays ordinary.
std::string sized(const std::string& mainSize, const std::string& assetSize) {
    return R"({"version": "2.0.0", "type": 1, "fps": 25, "main": "Main",
      "assets": [{"type": 4, "key": "bg", "name": "#FF336699", "size": )" +
           assetSize + R"(}],
      "comps": [{"name": "Main", "size": )" +
           mainSize + R"(, "duration": 2,
                 "layers": [{"type": 1, "uuid": "bg", "source": "bg", "range": [0, 2]}]}]})";
}

// A main composition and count - 1 compositions below it, each showing the
// next; the innermost shows a solid.
std::string chain(int count) {
    std::string assets = R"({"type": 4, "key": "bg", "name": "#FF336699", "size": [16, 16]})";
    std::string comps;
    // With count 3, Main shows src1, whose asset names C1; C1 shows src2, whose asset names C2; C2
    // is the last, so its source stays "bg".
    for (int i = 0; i < count; ++i) {
        const std::string name = i == 0 ? "Main" : "C" + std::to_string(i);
        std::string source = "bg";
        if (i + 1 < count) {
            source = "src" + std::to_string(i + 1);
            assets += R"(,{"type": 3, "key": ")" + source + R"(", "name": "C)" + std::to_string(i + 1) + "\"}";
        }
        // Anchor and position are both the centre of the 16 x 16 composition, so each level covers
        // the one above it exactly.
        comps += std::string(i == 0 ? "" : ",") + R"({"name": ")" + name +
                 R"(", "size": [16, 16], "duration": 2, "layers": [{"type": 1, "uuid": "l", "source": ")" +
                 source + R"(", "range": [0, 2], "transform": {"a": [8, 8, 0], "p": [8, 8, 0]}}]})";
    }
    return R"({"version": "2.0.0", "type": 1, "fps": 25, "main": "Main", "assets": [)" + assets +
           R"(], "comps": [)" + comps + "]}";
}

struct Row {
    std::string name;
    std::string config;
    // The error code the task must report; 0 also means that start() must return true.
    int code;
};

// Renders the template in a child on a fresh thread; 0 when the task ended
// as the row expects.
void expectRender(const Row& row) {
    const std::string folder = TaskTest::writeTemplate("hostile", row.config);
    const std::string out = TaskTest::scratchDir();
    // A crash ends only the child, and a hang is cut off after 120 seconds, so the remaining rows
    // still run. The exit status tells which check failed: 1 for the result or code, 2 for the
    // last event, 3 for a missing error event.
    TestUtil::ChildResult result = TestUtil::runInChild(
        [&]() {
            int status = 0;
            std::thread render([&]() {
                RecordingDelegate delegate;
                RenderTask task(folder.c_str(), (out + "out.mp4").c_str(), &delegate);
                task.setUseHardwareEncoder(false);
                const bool ok = task.start();
                const std::string error = "error " + std::to_string(row.code);
                // The return value and the code must agree with the row: success goes with 0 and
                // failure with the exact code, so a failure for another reason does not pass.
                if (ok != (row.code == 0) || task.error() != row.code) {
                    status = 1;
                } else if (delegate.events.empty() || delegate.events.back() != (ok ? "end 1" : "end 0")) {
                    status = 2;
                } else if (std::find(delegate.events.begin(), delegate.events.end(), error) ==
                           delegate.events.end()) {
                    // The error event is required on success too, where the delegate must have
                    // recorded "error 0".
                    status = 3;
                }
            });
            // The thread writes status, so it must be joined before the value is returned.
            render.join();
            return status;
        },
        120);
    EXPECT_FALSE(result.timedOut);
    EXPECT_TRUE(result.exited) << "signal " << result.signal << "\n" << result.err.substr(0, 4000);
    // Shows the last 4000 characters of the child's output, where the messages nearest the failure
    // are, while the line above shows the start of its error output.
    EXPECT_EQ(result.exitCode, 0) << result.out.substr(result.out.size() > 4000 ? result.out.size() - 4000 : 0);
}

}  // namespace

TEST(HostileTemplate, RendersEndWithTheInvalidTemplateCode) {
    // 46341 is the smallest side whose square, 2147488281, no longer fits a signed 32-bit integer;
    // 46340 squared is 2147395600 and still does. The rows with 2147483647 put the largest such
    // integer on one side, so that doubling it overflows. The last row holds three million opening
    // brackets, which would exhaust the stack of a parser that recurses without a bound.
    const std::vector<Row> rows = {
        {"main size 46341 x 46341", sized("[46341, 46341]", "[16, 16]"), 20001},
        {"main size 2147483647 x 2", sized("[2147483647, 2]", "[16, 16]"), 20001},
        {"main size 2 x 2147483647", sized("[2, 2147483647]", "[16, 16]"), 20001},
        {"asset size 46341 x 46341", sized("[64, 48]", "[46341, 46341]"), 20001},
        {"asset size 2147483647 x 2", sized("[64, 48]", "[2147483647, 2]"), 20001},
        {"asset size 2 x 2147483647", sized("[64, 48]", "[2, 2147483647]"), 20001},
        {"5000 nested compositions", chain(5000), 20001},
        {"a dynamic template",
         R"({"version": "2.0.0", "type": 2, "fps": 25, "size": [64, 48], "bg": "#FF102030", "assets": [],
             "segments": [{"name": "S", "size": [64, 48], "duration": 10, "layers": []}]})",
         20001},
        {"a document nested three million levels",
         R"({"type": 1, "main": "Main", "extra": )" + std::string(3000000, '[') + std::string(3000000, ']') + "}",
         20001},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        expectRender(row);
    }
}

// The chain is Main and C1 to C63. Code 0 makes expectRender ask for a true result, "error 0" and
// a final "end 1", so a limit set one level too low fails here.
TEST(HostileTemplate, TheDeepestAllowedNestingRenders) {
    expectRender({"64 nested compositions", chain(64), 0});
}
