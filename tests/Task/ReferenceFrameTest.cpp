#include <gtest/gtest.h>

#include <cmath>

#include "Task/RenderTask.h"
#include "TaskFixtures.h"

using namespace Orvanta::Core;

namespace {

constexpr int kWidth = 160;
constexpr int kHeight = 90;

double psnr(const std::vector<unsigned char>& a, const std::vector<unsigned char>& b) {
    if (a.size() != b.size() || a.empty()) {
        return 0;
    }
    double sum = 0;
    size_t count = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        if (i % 4 == 3) {
            continue;  // colour channels only
        }
        const double d = static_cast<double>(a[i]) - b[i];
        sum += d * d;
        ++count;
    }
    const double mse = sum / static_cast<double>(count);
    return mse == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

// Places image (w x h, RGBA, top row first) with its top-left corner at
// (x, y) over frame by "over": out = src * a + dst * (1 - a).
void over(std::vector<unsigned char>& frame, const std::vector<unsigned char>& image, int w, int h, int x, int y) {
    for (int row = 0; row < h; ++row) {
        for (int col = 0; col < w; ++col) {
            const int fx = x + col;
            const int fy = y + row;
            if (fx < 0 || fy < 0 || fx >= kWidth || fy >= kHeight) {
                continue;
            }
            const unsigned char* s = &image[(static_cast<size_t>(row) * w + col) * 4];
            unsigned char* d = &frame[(static_cast<size_t>(fy) * kWidth + fx) * 4];
            const double a = s[3] / 255.0;
            for (int c = 0; c < 3; ++c) {
                d[c] = static_cast<unsigned char>(std::lround(s[c] * a + d[c] * (1.0 - a)));
            }
            d[3] = 255;
        }
    }
}

}  // namespace

// The still example: a #203040 background, opaque.png (64 x 48) centred at
// (50, 40) and the half-transparent glass.png (48 x 32) centred at (110, 60).
TEST(ReferenceFrame, StillTemplateMatchesTheComposite) {
    const std::string folder = TaskTest::exampleTemplate("still");
    std::vector<unsigned char> reference(static_cast<size_t>(kWidth) * kHeight * 4);
    for (size_t i = 0; i < reference.size(); i += 4) {
        reference[i] = 0x20;
        reference[i + 1] = 0x30;
        reference[i + 2] = 0x40;
        reference[i + 3] = 0xFF;
    }
    over(reference, TaskTest::decodeRGBA(folder + "assets/opaque.png", 0, 64, 48), 64, 48, 50 - 32, 40 - 24);
    over(reference, TaskTest::decodeRGBA(folder + "assets/glass.png", 0, 48, 32), 48, 32, 110 - 24, 60 - 16);

    const std::string out = TaskTest::scratchDir();
    RenderTask task(folder.c_str(), (out + "still.mp4").c_str(), nullptr);
    task.setUseHardwareEncoder(false);
    task.setSnapShotDir(out);
    task.setSnapFrames({0, 5});
    ASSERT_TRUE(task.start());
    for (const char* snap : {"0.png", "5.png"}) {
        EXPECT_GT(psnr(TaskTest::decodeRGBA(out + snap, 0, kWidth, kHeight), reference), 40.0) << snap;
    }
    // The encoded frames lose detail to yuv420p at the writer's bit rate
    // (w * h * fps * 0.25): ffmpeg encoding the reference itself with those
    // settings reaches 26.7 dB.
    for (int frame : {0, 9}) {
        EXPECT_GT(psnr(TaskTest::decodeRGBA(out + "still.mp4", frame, kWidth, kHeight), reference), 25.0)
            << frame;
    }

    // The frames handed to the host's buffer, top row first.
    const size_t frameBytes = reference.size();
    std::vector<unsigned char> buffer(frameBytes * 10);
    RenderTask host(folder.c_str(), (out + "unused.mp4").c_str(), nullptr);
    host.setEnableOutputFile(false);
    host.setEnableVideoBuffer(true);
    host.setVideoBuffer(buffer.data(), buffer.size());
    ASSERT_TRUE(host.start());
    for (int frame : {0, 9}) {
        const auto first = buffer.begin() + static_cast<std::ptrdiff_t>(frameBytes * frame);
        EXPECT_GT(psnr(std::vector<unsigned char>(first, first + static_cast<std::ptrdiff_t>(frameBytes)), reference),
                  40.0)
            << frame;
    }
}

namespace {

// The still example's frame, as in the test above.
std::vector<unsigned char> stillReference(const std::string& folder) {
    std::vector<unsigned char> reference(static_cast<size_t>(kWidth) * kHeight * 4);
    for (size_t i = 0; i < reference.size(); i += 4) {
        reference[i] = 0x20;
        reference[i + 1] = 0x30;
        reference[i + 2] = 0x40;
        reference[i + 3] = 0xFF;
    }
    over(reference, TaskTest::decodeRGBA(folder + "assets/opaque.png", 0, 64, 48), 64, 48, 50 - 32, 40 - 24);
    over(reference, TaskTest::decodeRGBA(folder + "assets/glass.png", 0, 48, 32), 48, 32, 110 - 24, 60 - 16);
    return reference;
}

}  // namespace

// The hardware writer reads the output texture itself: its frames keep the
// picture's orientation too.
TEST(ReferenceFrame, HardwareWriterFramesMatchTheComposite) {
    const std::string folder = TaskTest::exampleTemplate("still");
    const std::vector<unsigned char> reference = stillReference(folder);
    const std::string out = TaskTest::scratchDir();
    RenderTask task(folder.c_str(), (out + "hardware.mp4").c_str(), nullptr);
    task.setUseHardwareEncoder(true);
    ASSERT_TRUE(task.start());
    for (int frame : {0, 9}) {
        EXPECT_GT(psnr(TaskTest::decodeRGBA(out + "hardware.mp4", frame, kWidth, kHeight), reference), 25.0)
            << frame;
    }
}
