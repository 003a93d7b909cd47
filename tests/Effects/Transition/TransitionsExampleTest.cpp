// The transitions example template rendered by the render task: the video's
// size and length as ffprobe reads them, the first shot as ffmpeg decodes
// the clip, the last as the solid colour, and the shots in between.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <vector>

#include "Effects/Common/EffectsTestUtil.h"
#include "Task/RenderTask.h"
#include "support/ImageUtil.h"
#include "support/TestUtil.h"

using namespace Orvanta::Core;

namespace {

constexpr int kWidth = 320;
constexpr int kHeight = 180;

}  // namespace

TEST(TransitionsExample, RendersItsShotsAtItsSizeAndLength) {
    TestUtil::TempDir dir("orvanta-transitions-example");
    const std::string root = dir.path();
    const std::string folder = root + "/transitions";
    mkdir(folder.c_str(), 0755);
    mkdir((folder + "/datas").c_str(), 0755);
    for (const char* file : {"config.json", "datas/wipe.json", "datas/kit.json", "datas/solid-transform.json"}) {
        const std::string bytes = TestUtil::readFile(EffectsTest::examplesDir() + "/transitions/" + file);
        ASSERT_FALSE(bytes.empty()) << file;
        ASSERT_TRUE(TestUtil::writeFile(folder + "/" + file, bytes));
    }
    const TestUtil::ChildResult made = TestUtil::runCommand({"bash", EffectsTest::examplesDir() + "/make-assets.sh", root}, 300);
    ASSERT_FALSE(made.timedOut);
    ASSERT_EQ(made.exitCode, 0) << made.err;

    const std::string out = root + "/out";
    mkdir(out.c_str(), 0755);
    const TestUtil::ChildResult rendered = TestUtil::runInChild(
        [&]() {
            RenderTask task((folder + "/").c_str(), (out + "/video.mp4").c_str(), nullptr);
            task.setUseHardwareEncoder(false);
            task.setSnapShotDir(out + "/");
            task.setSnapFrames({10, 37, 87, 110});
            return task.start() ? 0 : 1;
        },
        600);
    ASSERT_TRUE(rendered.exited && rendered.exitCode == 0) << rendered.err;

    const TestUtil::ChildResult probe =
        TestUtil::runCommand({"ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
                              "stream=width,height,nb_read_frames", "-of", "csv=p=0", out + "/video.mp4"});
    ASSERT_EQ(probe.exitCode, 0) << probe.err;
    EXPECT_EQ(TestUtil::splitLines(probe.out), std::vector<std::string>{"320,180,125"});

    // Frame 10: the clip alone, as ffmpeg decodes it (the engine converts
    // YUV on its own, about 29 dB from ffmpeg's conversion); its neighbours
    // lie 9 dB further off.
    const std::vector<uint8_t> first = TestUtil::decodeRGBA(out + "/10.png");
    ASSERT_EQ(first.size(), static_cast<size_t>(kWidth * kHeight * 4));
    auto psnrAt = [&](const char* seconds) {
        const std::vector<uint8_t> c = TestUtil::decodeRGBA(folder + "/assets/clip.mp4", {"-ss", seconds});
        EXPECT_GE(c.size(), first.size()) << seconds;
        return c.size() < first.size() ? 0.0 : TestUtil::psnrRgb(first.data(), c.data(), kWidth, kHeight);
    };
    const double psnr = psnrAt("0.4");
    EXPECT_GE(psnr, 26.0);
    EXPECT_GT(psnr, psnrAt("0.36") + 5);
    EXPECT_GT(psnr, psnrAt("0.44") + 5);
    const std::vector<uint8_t> clip = TestUtil::decodeRGBA(folder + "/assets/clip.mp4", {"-ss", "0.4"});
    // Frame 110: the solid "#2F5D8C" alone.
    const std::vector<uint8_t> last = TestUtil::decodeRGBA(out + "/110.png");
    EXPECT_LE(TestUtil::maxDifference(last, TestUtil::solidPixels(kWidth, kHeight, {0x2F, 0x5D, 0x8C, 255})), 1);
    // In the middle of each transition the frame is neither shot.
    for (const char* middle : {"37.png", "87.png"}) {
        const std::vector<uint8_t> frame = TestUtil::decodeRGBA(out + "/" + middle);
        ASSERT_EQ(frame.size(), first.size()) << middle;
        EXPECT_LT(TestUtil::psnrRgb(frame.data(), clip.data(), kWidth, kHeight), 22.0) << middle;
        EXPECT_GT(TestUtil::maxDifference(frame, last), 60) << middle;
    }
}
