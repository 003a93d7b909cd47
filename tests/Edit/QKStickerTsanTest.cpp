// A sticker's template and replacement content set from a second thread
// while the drawing thread draws frames: the new template is built on the
// calling thread and taken over at the next frame under the render lock.
// Built and run under ThreadSanitizer by scripts/test.sh --tsan.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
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
#include "support/WorkWhileDrawing.h"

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
    const TestUtil::WorkWhileDrawingResult run = TestUtil::workWhileDrawing(
        [&] {
            int set = 0;
            for (int i = 0; i < kChanges; ++i) {
                set += track->setResource(i % 2 == 0 ? second : first, 4.0, nullptr) ? 1 : 0;
                track->replaceWithJson(json, nullptr);
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            return set;
        },
        [&](int frame) { drawn(0.5 + 0.1 * (frame % 10)); });
    ASSERT_TRUE(run.ended) << "the setting thread did not end";
    EXPECT_EQ(run.result, kChanges);
    EXPECT_GT(run.frames, 0);
    // The last template set is the picture's, and the stored replacement
    // fills it.
    const std::vector<uint8_t> pixels = drawn(0.5);
    EXPECT_TRUE(TestUtil::near(TestUtil::pixelAt(pixels, kSize, kSize, 32, 32), TestUtil::Rgba{255, 255, 0, 255}, 2));
}
