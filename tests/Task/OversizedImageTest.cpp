// An image of a few hundred bytes whose header claims 65535 x 65535 pixels
// is refused from its header, as a template asset and as a host's file:
// it counts as an unreadable image, and the render ends within a bounded
// address space with the background alone.
#include <gtest/gtest.h>


#include <functional>
#include <string>
#include <vector>

#include "Task/RenderTask.h"
#include "TaskFixtures.h"
#include "support/ImageFixtures.h"
#include "support/TestUtil.h"

using namespace Orvanta::Core;

namespace {

// The address space of a render child: a 64 x 48 render fits, the claimed
// image (16 GiB decoded) does not. (A render's threads need more than the
// 1 GB that suffices for the loader alone.)
const unsigned long long kLimit = TestUtil::renderAddressLimit(2000000ull * 1024);

std::string pictureTemplate(const std::string& name, bool replaceable) {
    return R"({"version": "2.0.0", "type": 1, "fps": 25, "main": "Main",
      "assets": [{"type": 4, "key": "bg", "name": "#FF0000FF", "size": [64, 48]},
                 {"type": 1, "key": "pic", "name": ")" +
           name + "\"" + (replaceable ? R"(, "ui": {}, "ui_key": "pic")" : "") + R"(}],
      "comps": [{"name": "Main", "size": [64, 48], "duration": 3, "layers": [
        {"type": 1, "uuid": "bg", "source": "bg", "range": [0, 3], "transform": {"a": [32, 24, 0], "p": [32, 24, 0]}},
        {"type": 1, "uuid": "pic", "source": "pic", "range": [0, 3], "transform": {"a": [8, 8, 0], "p": [32, 24, 0]}}
      ]}]})";
}

struct Outcome {
    bool exited = false;
    // Whether the task ended without an error.
    bool succeeded = false;
    std::string log;
};

// Renders into output in a child limited to kLimit of address space.
Outcome renderLimited(const std::string& folder, const std::string& output,
                      const std::function<void(RenderTask&)>& setup) {
    TestUtil::ChildResult result = TestUtil::runInChild(
        [&]() {
            if (!TestUtil::limitAddressSpace(kLimit)) {
                return 255;
            }
            const int code = TaskTest::renderOnThread(folder, output, setup);
            fflush(stdout);
            return code == 0 ? 0 : 1;
        },
        60);
    Outcome outcome;
    outcome.exited = result.exited;
    outcome.succeeded = result.exited && result.exitCode == 0;
    outcome.log = result.out;
    return outcome;
}

}  // namespace

TEST(OversizedImage, RefusedFromItsHeaderAsAssetAndAsHostFile) {
    TestUtil::TempDir dir("orvanta-big-image");
    const std::string big = dir.file("big.png");
    ASSERT_TRUE(TestUtil::writeFile(big, TestUtil::pngWithSize(65535, 65535)));

    const std::string asset = TaskTest::writeTemplate("big-asset", pictureTemplate("big.png", false));
    ASSERT_TRUE(TestUtil::writeFile(asset + "assets/big.png", TestUtil::pngWithSize(65535, 65535)));
    const std::string slot = TaskTest::writeTemplate("big-slot", pictureTemplate("picture.png", true));

    struct Row {
        const char* name;
        std::string folder;
        std::function<void(RenderTask&)> setup;
    };
    std::vector<std::string> paths = {big};
    const std::vector<Row> rows = {
        {"template asset", asset, [](RenderTask&) {}},
        {"replaceable file", slot, [&](RenderTask& task) { task.setReplaceablePaths(paths, false); }},
        {"replace json", slot,
         [&](RenderTask& task) {
             task.setReplaceableConfigJson("[{\"main_file\": \"" + big + "\"}]", false);
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string output = TaskTest::scratchDir() + "out.mp4";
        const Outcome outcome = renderLimited(row.folder, output, row.setup);
        EXPECT_TRUE(outcome.exited);
        const size_t tail = outcome.log.size() > 4000 ? outcome.log.size() - 4000 : 0;
        EXPECT_TRUE(outcome.succeeded) << outcome.log.substr(tail);
        EXPECT_NE(outcome.log.find("larger than 16384 per side"), std::string::npos);
        // Every pixel of the last frame is the blue background.
        const std::vector<unsigned char> rgba = TaskTest::decodeRGBA(output, 2, 64, 48);
        ASSERT_EQ(rgba.size(), 64u * 48 * 4);
        int off = 0;
        for (size_t i = 0; i < rgba.size(); i += 4) {
            off += rgba[i] > 16 || rgba[i + 1] > 16 || rgba[i + 2] < 200;
        }
        EXPECT_EQ(off, 0);
    }
}
