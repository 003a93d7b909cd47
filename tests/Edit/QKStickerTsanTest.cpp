// A sticker's template and replacement content set from a second thread
// while the drawing thread draws frames: the new template is built on the
// calling thread and taken over at the next frame under the render lock.
// Built and run under ThreadSanitizer by scripts/test.sh --tsan.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include "Edit/QKStickerTrackImpl.h"
#include "QKDNEditManager.h"
#include "QKDNResource.h"
#include "QKDNTrackGroup.h"
#include "StickerFixtures.h"
#include "support/GLTestFixture.h"
#include "support/ImageUtil.h"

using namespace QKEdit;

namespace {

constexpr int kSize = 64;

class QKStickerTsanTest : public TestUtil::GLTestFixture {
protected:
    void SetUp() override {
        // llvmpipe's rasteriser threads synchronise in driver code that the
        // sanitizer does not see.
        setenv("LP_NUM_THREADS", "0", 0);
        GLTestFixture::SetUp();
        mEdit = std::make_unique<QKDNEditManager>(QKDNOptions(kSize, kSize, 30), true, 0, -1);
        mGroup = mEdit->addGroupAtIndex(0);
        mEdit->setDuration(10);
    }
    void TearDown() override {
        mEdit.reset();
        GLTestFixture::TearDown();
    }

    std::vector<uint8_t> drawn(double seconds) {
        mEdit->setCurrentTime(seconds);
        mEdit->draw();
        mEdit->beginReadContent();
        std::vector<uint8_t> pixels = TestUtil::readPixelsRGBA(0, 0, kSize, kSize);
        mEdit->endReadContent();
        return pixels;
    }

    TestUtil::TempDir mDir;
    std::unique_ptr<QKDNEditManager> mEdit;
    QKDNTrackGroup* mGroup = nullptr;
};

}  // namespace

TEST_F(QKStickerTsanTest, SetResourceAndReplaceFromAnotherThreadWhileDrawing) {
    const QKDNResource first(QKDNResourceTypeSticker, EditFixtures::imageSticker(mDir, "first"));
    const QKDNResource second(QKDNResourceTypeSticker, EditFixtures::twoColourSticker(mDir, "second"));
    const std::string picture = mDir.file("picture.png");
    TestUtil::makeImage(picture, "color=c=0xFFFF00:s=64x64", "");
    auto* track = dynamic_cast<QKStickerTrackImpl*>(mEdit->createStickerTrack(first, 4.0, nullptr));
    ASSERT_NE(track, nullptr);
    mGroup->addTrack(track, 0);
    drawn(0.5);

    constexpr int kChanges = 6;
    const std::string json = "[{\"main_file\":\"" + picture + "\"}]";
    std::packaged_task<int()> task([&] {
        int set = 0;
        for (int i = 0; i < kChanges; ++i) {
            set += track->setResource(i % 2 == 0 ? second : first, 4.0, nullptr) ? 1 : 0;
            track->replaceWithJson(json, nullptr);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return set;
    });
    std::future<int> done = task.get_future();
    std::thread worker(std::move(task));
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    int frames = 0;
    while (done.wait_for(std::chrono::seconds(0)) != std::future_status::ready &&
           std::chrono::steady_clock::now() < end) {
        drawn(0.5 + 0.1 * (frames % 10));
        ++frames;
    }
    if (done.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
        worker.detach();
        FAIL() << "the setting thread did not end";
    }
    worker.join();
    EXPECT_EQ(done.get(), kChanges);
    EXPECT_GT(frames, 0);
    // The last template set is the picture's, and the stored replacement
    // fills it.
    const std::vector<uint8_t> pixels = drawn(0.5);
    EXPECT_TRUE(TestUtil::near(TestUtil::pixelAt(pixels, kSize, kSize, 32, 32), TestUtil::Rgba{255, 255, 0, 255}, 2));
}
