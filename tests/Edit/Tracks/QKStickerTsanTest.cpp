// A sticker's template and replacement content set from a second thread
// while the drawing thread draws frames: the new template is built on the
// calling thread and taken over at the next frame under the render lock;
// with a second sticker whose template, times and placement change
// meanwhile.
// Built and run under ThreadSanitizer by scripts/test.sh --tsan.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#include "Edit/Tracks/QKStickerTrackImpl.h"
#include "QKDNEditManager.h"
#include "QKDNResource.h"
#include "QKDNTrackGroup.h"
#include "Edit/StickerFixtures.h"
#include "support/GLTestFixture.h"
#include "support/ImageUtil.h"
#include "support/WorkWhileDrawing.h"

using namespace QKEdit;

namespace {

// Side of the square frame in pixels. The manager's size, the readback and the pixel lookups all
// use it, so they have to change together.
constexpr int kSize = 64;

class QKStickerTsanTest : public TestUtil::GLTestFixture {
protected:
    // The variable is set before the base SetUp so that it is in place before anything the base
    // class starts. The last argument 0 keeps a value already present in the environment.
    void SetUp() override {
        // llvmpipe's rasteriser threads synchronise in driver code that the
        // sanitizer does not see.
        setenv("LP_NUM_THREADS", "0", 0);
        GLTestFixture::SetUp();
        mEdit = std::make_unique<QKDNEditManager>(QKDNOptions(kSize, kSize, 30), true, 0, -1);
        mGroup = mEdit->addGroupAtIndex(0);
        mEdit->setDuration(10);
    }
    // The manager goes first, while whatever the base fixture set up still exists; the base
    // TearDown must stay last.
    void TearDown() override {
        mEdit.reset();
        GLTestFixture::TearDown();
    }

    // Seeks, draws one frame and reads it back between beginReadContent and endReadContent. The
    // drawing callbacks and the final checks share it, so a frame drawn during the edits takes the
    // same path as the one that is checked.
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
    // Plain pointer obtained from mEdit; nothing here deletes it, and it must not be used after
    // mEdit is reset.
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
    // One frame is drawn with the first template before the other thread starts, so the changes
    // meet a sticker that has already been drawn.
    drawn(0.5);

    constexpr int kChanges = 6;
    const std::string json = "[{\"main_file\":\"" + picture + "\"}]";
    // The first lambda makes the changes and its return value comes back as run.result; the second
    // draws and receives the frame number. The drawn times run from 0.5 to 1.4 s, inside the 4 s
    // sticker.
    const TestUtil::WorkWhileDrawingResult run = TestUtil::workWhileDrawing(
        [&] {
            int set = 0;
            for (int i = 0; i < kChanges; ++i) {
                // Even passes set the two-colour template and odd ones the picture's. With six
                // changes the last pass is i = 5, so the picture template is the one left for the
                // pixel check.
                set += track->setResource(i % 2 == 0 ? second : first, 4.0, nullptr) ? 1 : 0;
                track->replaceWithJson(json, nullptr);
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            return set;
        },
        [&](int frame) { drawn(0.5 + 0.1 * (frame % 10)); });
    // This has to hold before the track is used again below, since a worker still running would go
    // on changing it.
    ASSERT_TRUE(run.ended) << "the setting thread did not end";
    EXPECT_EQ(run.result, kChanges);
    EXPECT_GT(run.frames, 0);
    // The last template set is the picture's, and the stored replacement
    // fills it.
    const std::vector<uint8_t> pixels = drawn(0.5);
    EXPECT_TRUE(
        TestUtil::near(TestUtil::pixelAt(pixels, kSize, kSize, 32, 32), TestUtil::Rgba{255, 255, 0, 255}, 2));
}

TEST_F(QKStickerTsanTest, TwoStickersSwappedReplacedAndTimedFromAnotherThreadWhileDrawing) {
    const QKDNResource image(QKDNResourceTypeSticker, EditFixtures::imageSticker(mDir, "image"));
    const QKDNResource other(QKDNResourceTypeSticker, EditFixtures::imageSticker(mDir, "other"));
    // The right sticker alternates between this template and "other", while the left keeps its
    // template and gets the replacement picture.
    const QKDNResource colours(QKDNResourceTypeSticker, EditFixtures::twoColourSticker(mDir, "colours"));
    const std::string picture = mDir.file("picture.png");
    TestUtil::makeImage(picture, "color=c=0xFFFF00:s=64x64", "");
    auto* left = dynamic_cast<QKStickerTrackImpl*>(mEdit->createStickerTrack(image, 4.0, nullptr));
    auto* right = dynamic_cast<QKStickerTrackImpl*>(mEdit->createStickerTrack(colours, 4.0, nullptr));
    ASSERT_NE(left, nullptr);
    ASSERT_NE(right, nullptr);
    mGroup->addTrack(left, 0);
    mEdit->addGroupAtIndex(1)->addTrack(right, 0);
    // Half scale lets the two stickers sit side by side in the 64 pixel frame, around x = 16 and x
    // = 48.
    for (QKStickerTrackImpl* track : {left, right}) {
        track->setTrackScale(0.5f, 0.5f);
    }
    drawn(0.5);

    constexpr int kChanges = 8;
    const std::string json = "[{\"main_file\":\"" + picture + "\"}]";
    const TestUtil::WorkWhileDrawingResult run = TestUtil::workWhileDrawing(
        [&] {
            int changed = 0;
            for (int i = 0; i < kChanges; ++i) {
                // A failed set ends the work with -1, which can't be mistaken for a count of
                // finished passes. The last pass, i = 7, sets the colours template with 4.7 s.
                if (!right->setResource(i % 2 == 0 ? other : colours, 4.0 + 0.1 * i, nullptr)) {
                    return -1;
                }
                left->replaceWithJson(json, nullptr);
                left->setDuration(3.0 + 0.1 * i);
                left->moveToTime(0.05 * (i % 2));
                right->setStartTime(0.05 * (i % 3));
                right->setOffsetTime(0.02 * i);
                // The positions move by one pixel between passes: 16 or 17 on the left, 48 or 47
                // on the right.
                left->setTrackPosition(16.0f + static_cast<float>(i % 2), 32.0f);
                right->setTrackPosition(48.0f - static_cast<float>(i % 2), 32.0f);
                ++changed;
                std::this_thread::sleep_for(std::chrono::milliseconds(3));
            }
            return changed;
        },
        [&](int frame) { drawn(0.5 + 0.1 * (frame % 10)); }, 4);
    ASSERT_TRUE(run.ended) << "the editing thread did not end";
    EXPECT_EQ(run.result, kChanges);
    EXPECT_GT(run.frames, 0);
    // The last settings: the left picture replaced, the right one the
    // colours template (red in its first second), both at their last times.
    left->setTrackPosition(16, 32);
    // The last pass left the stickers at x = 17 and x = 47, so both are put back to the places
    // where the pixels are sampled.
    right->setTrackPosition(48, 32);
    const std::vector<uint8_t> pixels = drawn(0.5);
    EXPECT_TRUE(
        TestUtil::near(TestUtil::pixelAt(pixels, kSize, kSize, 16, 32), TestUtil::Rgba{255, 255, 0, 255}, 2));
    EXPECT_TRUE(
        TestUtil::near(TestUtil::pixelAt(pixels, kSize, kSize, 48, 32), TestUtil::Rgba{255, 0, 0, 255}, 2));
    // The values of the last pass, i = 7, must have survived: 3.0 + 0.7 = 3.7 s on the left and
    // 4.7 s on the right.
    EXPECT_DOUBLE_EQ(left->layerDuration().seconds(), 3.0 + 0.1 * (kChanges - 1));
    EXPECT_DOUBLE_EQ(right->layerDuration().seconds(), 4.0 + 0.1 * (kChanges - 1));
    // The in point is the start plus the offset: 0.05 * (7 % 3) = 0.05 and 0.02 * 7 = 0.14,
    // together 0.19 s.
    EXPECT_DOUBLE_EQ(right->layerInPoint().seconds(), 0.05 * ((kChanges - 1) % 3) + 0.02 * (kChanges - 1));
}
