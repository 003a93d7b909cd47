// Dynamic templates rendered to a file: the video is as long as the
// configuration says for the same files.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "Task/RenderTask.h"
#include "TaskFixtures.h"
#include "Template/Config.h"
#include "support/TestUtil.h"

using namespace Orvanta::Core;
using TaskTest::RecordingDelegate;

namespace {

// Adds the quotes but escapes nothing, so the text must hold no quote or backslash. The segment
// names used here, and the keys built from them, hold neither.
std::string quoted(const std::string& text) {
    return "\"" + text + "\"";
}

// Segments of (name, slots, frames); each slot a 64 x 48 source
// composition of sourceFrames showing the placeholder picture.
std::string dynamicTemplate(const std::vector<std::tuple<std::string, int, int>>& segments,
                            int sourceFrames) {
    // The three lists grow together: each slot adds a source composition, an asset of type 3 that
    // names it, and a layer that refers to the asset by its key. A mismatch in any of these names
    // would break the link from segment to picture.
    std::string sources;
    std::string assets = R"({"key":"media","type":1,"name":"picture.png","ui":{}})";
    std::string blocks;
    for (const auto& segment : segments) {
        const std::string& name = std::get<0>(segment);
        const std::string frames = std::to_string(std::get<2>(segment));
        std::string layers;
        for (int k = 0; k < std::get<1>(segment); ++k) {
            // Slot 1 of segment "Two" becomes "Two_src1" and "Two_key1". Segment names must differ
            // within one template, or these names would clash.
            const std::string source = name + "_src" + std::to_string(k);
            const std::string key = name + "_key" + std::to_string(k);
            // The comma depends on the text gathered so far and not on k, because sources runs on
            // across segments while k starts again at 0.
            sources +=
                std::string(sources.empty() ? "" : ",") + "{\"name\":" + quoted(source) +
                ",\"size\":[64,48],\"duration\":" + std::to_string(sourceFrames) +
                ",\"layers\":[{\"type\":1,\"ui_key\":\"_dynamic_img_\",\"source\":\"media\",\"range\":[0,0," +
                std::to_string(sourceFrames) + "]}]}";
            assets += ",{\"key\":" + quoted(key) + ",\"type\":3,\"name\":" + quoted(source) + "}";
            // The anchor is the centre of the 64 x 48 source and the scale halves it to 32 x 24,
            // so slot 0, centred at x = 16, covers 0 to 32 and slot 1, centred at 48, covers 32 to
            // 64.
            layers += std::string(layers.empty() ? "" : ",") + "{\"type\":1,\"source\":" + quoted(key) +
                      ",\"range\":[0,0," + frames + "],\"transform\":{\"a\":[32,24,0],\"p\":[" +
                      std::to_string(16 + 32 * k) + ",24,0],\"s\":[0.5,0.5,1]}}";
        }
        blocks += std::string(blocks.empty() ? "" : ",") + "{\"name\":" + quoted(name) +
                  ",\"size\":[64,48],\"duration\":" + frames + ",\"layers\":[" + layers + "]}";
    }
    return R"({"version":"2.0.0","type":2,"fps":25,"size":[64,48],"sources":[)" + sources +
           R"(],"segments":[)" + blocks + R"(],"assets":[)" + assets + "]}";
}

// Makes each file on its first request and hands out the stored path afterwards. The returned
// reference stays valid while more files are made, since a std::map does not move its elements on
// insertion.
const std::string& mediaFile(const std::string& name) {
    static TestUtil::TempDir dir("orvanta-dynamic-render");
    static std::map<std::string, std::string> made;
    auto found = made.find(name);
    if (found != made.end()) {
        return found->second;
    }
    const std::string path = dir.file(name);
    // Ten seconds at 10 frames a second, so the clip's own rate differs from the template's 25.
    if (name == "ten.mp4") {
        TestUtil::ffmpeg({"-f", "lavfi", "-i", "testsrc=size=32x24:rate=10:duration=10", "-c:v", "libx264",
                          "-preset", "ultrafast", "-pix_fmt", "yuv420p", path});
    } else {
        // The part of the name before the first dot is the picture size: "32x24.png" asks ffmpeg
        // for size=32x24. Any name other than ten.mp4 must therefore start with width x height.
        TestUtil::ffmpeg({"-f", "lavfi", "-i", "testsrc=size=" + name.substr(0, name.find('.')) + ":rate=1",
                          "-frames:v", "1", path});
    }
    return made[name] = path;
}

}  // namespace

TEST(DynamicRender, TheRenderedFileLastsAsLongAsTheConfigurationSays) {
    struct Case {
        const char* title;
        std::vector<std::tuple<std::string, int, int>> segments;
        int sourceFrames;
        std::vector<std::string> files;
        bool adapt;
        long frames;
    };
    const std::vector<std::string> five = {"32x24.png", "24x32.png", "40x20.png", "20x40.png", "30x30.png"};
    // Five files in single slots play A, B, C, A, B, which gives 54 frames. Four files in the
    // second row give 24, twice the 12 frames of "Two". Ten seconds at 25 fps are 250 frames,
    // which segments of 75 cover in four: 4 x 75 = 300.
    const std::vector<Case> cases = {
        {"single slots", {{"A", 1, 10}, {"B", 1, 11}, {"C", 1, 12}}, 12, five, false, 10 + 11 + 12 + 10 + 11},
        {"two and three slots",
         {{"Two", 2, 12}, {"Three", 3, 15}},
         15,
         {five[0], five[1], five[2], five[3]},
         false,
         24},
        {"spread video", {{"A", 1, 75}, {"B", 1, 75}}, 75, {"ten.mp4"}, true, 300},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.title);
        const std::string folder = TaskTest::writeTemplate(std::string("dynamic-") + row.title,
                                                           dynamicTemplate(row.segments, row.sourceFrames));
        std::vector<std::string> paths;
        for (const std::string& name : row.files) {
            paths.push_back(mediaFile(name));
        }
        Config reported(folder);
        // The setter gets a copy, and the copy is renewed before the task's call, so both start
        // from the same list even if a call changes its argument.
        std::vector<std::string> given = paths;
        reported.setReplaceableFilePaths(given, row.adapt);
        EXPECT_EQ(reported.duration(), static_cast<unsigned long>(row.frames));

        const std::string output = TaskTest::scratchDir() + "dynamic.mp4";
        RecordingDelegate delegate;
        RenderTask task(folder.c_str(), output.c_str(), &delegate);
        task.setUseHardwareEncoder(false);
        given = paths;
        task.setReplaceablePaths(given, row.adapt);
        // Stops the test on failure, since the checks below read the finished file.
        ASSERT_TRUE(task.start());
        EXPECT_EQ(task.error(), 0);
        const std::vector<TaskTest::Stream> streams = TaskTest::probeStreams(output);
        ASSERT_GE(streams.size(), 1u);
        EXPECT_EQ(streams[0].frames, row.frames);
    }
}

// No replaceable paths are set, so the one slot has no file to show. The output name is the same
// as in the test above, so the last check relies on no older dynamic.mp4 being in the scratch
// folder.
TEST(DynamicRender, ADynamicTemplateWithoutFilesFails) {
    const std::string folder = TaskTest::writeTemplate("dynamic-empty", dynamicTemplate({{"A", 1, 10}}, 10));
    const std::string output = TaskTest::scratchDir() + "dynamic.mp4";
    RecordingDelegate delegate;
    RenderTask task(folder.c_str(), output.c_str(), &delegate);
    task.setUseHardwareEncoder(false);
    EXPECT_FALSE(task.start());
    EXPECT_EQ(task.error(), 20001);
    EXPECT_FALSE(TaskTest::fileExists(output));
}
