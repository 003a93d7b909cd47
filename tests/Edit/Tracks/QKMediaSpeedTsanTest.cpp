// A clip's speed, speed curve and freeze changed from a second thread while
// the drawing thread draws frames: the layer takes the new stretch over at
// the next frame.
// Built and run under ThreadSanitizer by scripts/test.sh --tsan.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "Edit/Tracks/QKMediaTrackImpl.h"
#include "Edit/EditMediaFixtures.h"
#include "QKDNEditManager.h"
#include "QKDNResource.h"
#include "QKDNTrackGroup.h"
#include "support/GLTestFixture.h"
#include "support/WorkWhileDrawing.h"

using namespace QKEdit;

namespace {

class QKMediaSpeedTsanTest : public TestUtil::GLTestFixture {
protected:
    void SetUp() override {
        // llvmpipe's rasteriser threads synchronise in driver code that the
        // sanitizer does not see.
        setenv("LP_NUM_THREADS", "0", 0);
        GLTestFixture::SetUp();
        mEdit = std::make_unique<QKDNEditManager>(QKDNOptions(64, 48, 25), true, 0, -1);
        mEdit->setDuration(10);
    }
    void TearDown() override {
        mEdit.reset();
        GLTestFixture::TearDown();
    }

    std::unique_ptr<QKDNEditManager> mEdit;
};

}  // namespace

TEST_F(QKMediaSpeedTsanTest, SpeedFromAnotherThreadWhileDrawing) {
    QKDN_ERROR_CODE error = 1;
    QKDNMediaTrack* clip =
        mEdit->createMediaTrack(QKDNResource(QKDNResourceTypeMediaFile, EditFixtures::clip()), 1.0, &error);
    ASSERT_NE(clip, nullptr);
    mEdit->addGroupAtIndex(0)->addTrack(clip, 0);
    mEdit->setCurrentTime(0.2);
    mEdit->draw();

    constexpr int kChanges = 16;
    const TestUtil::WorkWhileDrawingResult run = TestUtil::workWhileDrawing(
        [&] {
            QKDNSegmentPath curve;
            curve.moveTo(0, 1);
            curve.lineTo(0.5f, 3);
            curve.lineTo(1, 1);
            for (int i = 0; i < kChanges; ++i) {
                if (i % 4 == 1) {
                    clip->setSpeedByCurve(curve, 0.5);
                } else if (i % 4 == 2) {
                    clip->setFreezeTime(0.5);
                } else if (i % 4 == 3) {
                    clip->cancelFreeze();
                }
                clip->setSpeed(i % 2 == 0 ? 2.0 : 0.5 + 0.1 * i);
            }
            return kChanges;
        },
        [&](int frame) {
            mEdit->setCurrentTime(0.04 * (frame % 25));
            mEdit->draw();
        },
        4);
    ASSERT_TRUE(run.ended) << "the editing thread did not end";
    EXPECT_EQ(run.result, kChanges);
    mEdit->draw();
    auto* track = dynamic_cast<QKMediaTrackImpl*>(clip);
    ASSERT_NE(track, nullptr);
    EXPECT_DOUBLE_EQ(track->stretch(), 1.0 / (0.5 + 0.1 * (kChanges - 1)));
}
