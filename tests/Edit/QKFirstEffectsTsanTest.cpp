// The first filter, track animation and generic effect of a track added
// from a second thread while the drawing thread draws, with effect timing
// and track placement changed meanwhile: the managers and the effect comp
// are made on first use from that thread. Track timing is changed under
// the draw lock, as the edit's threading rule asks. Built and run under
// ThreadSanitizer by scripts/test.sh --tsan.
#include <gtest/gtest.h>

#include <cstdlib>

#include "PackageEffectFixtures.h"
#include "QKDNFilterEffect.h"
#include "QKDNGenericEffect.h"
#include "QKDNResource.h"
#include "QKDNTrackAnimationEffect.h"
#include "TrackAnimationFixtures.h"
#include "support/WorkWhileDrawing.h"

using namespace QKEdit;
using namespace EditFixtures;

namespace {

class QKFirstEffectsTsanTest : public PackageEffectTest {
protected:
    void SetUp() override {
        // llvmpipe's rasteriser threads synchronise in driver code that the
        // sanitizer does not see.
        setenv("LP_NUM_THREADS", "0", 0);
        PackageEffectTest::SetUp();
    }
};

}  // namespace

TEST_F(QKFirstEffectsTsanTest, FirstEffectsAndTimingFromAnotherThreadWhileDrawing) {
    TrackAnimationSpec spec;
    for (int i = 0; i < 10; ++i) {
        BakedFrame f;
        f.ax = 32;
        f.ay = 32;
        f.px = 32.0f + static_cast<float>(i);
        f.py = 32;
        spec.values.push_back(f);
    }
    const QKDNResource slide(QKDNResourceTypeTrackAnimation, trackAnimationPackage(mDir, "slide", spec));
    const QKDNResource red(QKDNResourceTypeFilter, TestUtil::solidFilterPackage(mDir, "red", "#FFFF0000"));
    ASSERT_TRUE(slide.isValid() && red.isValid());
    TestRenderTrack* track = groupedTrack({0, 0, 255, 255});
    // Nothing made on first use exists before the second thread starts.
    ASSERT_EQ(track->filterManager(), nullptr);
    ASSERT_EQ(track->trackAnimationManager(), nullptr);
    ASSERT_EQ(track->genericEffectManager(), nullptr);
    drawn();

    constexpr int kChanges = 12;
    const TestUtil::WorkWhileDrawingResult run = TestUtil::workWhileDrawing(
        [&] {
            QKDNFilterEffect* filter = track->addFilter(red, 2, -1, nullptr);
            QKDNTrackAnimationEffect* animation = track->addTrackAnimation(slide, 1, -1, nullptr);
            QKDNGenericEffect* generic = track->addGenericEffect(QKDNGenericEffectColorAdjustment, 2, -1, nullptr);
            if (!filter || !animation || !generic) {
                return -1;
            }
            int changed = 0;
            for (int i = 0; i < kChanges; ++i) {
                filter->setAlpha(i % 2 == 0 ? 0.5f : 1.0f);
                filter->setStartTime(0.04 * i);
                filter->setDuration(1.0 + 0.1 * i);
                filter->setEffectFollowType(i % 2 == 0 ? QKDNEffectTimeFollowStart : QKDNEffectTimeFollowAbsolute);
                generic->setDuration(2.0 - 0.1 * i);
                animation->setSpeed(1.0f + 0.1f * static_cast<float>(i));
                track->setTrackPosition(32.0f + static_cast<float>(i), 32.0f);
                // Track timing lives in the render layer: changed between
                // frames, under the draw lock.
                mEdit->waitDrawLock();
                track->setOffsetTime(0.01 * i);
                track->setDuration(10.0 - 0.01 * i);
                mEdit->signalDrawLock();
                ++changed;
            }
            return changed;
        },
        [&](int) {
            mEdit->waitDrawLock();
            mEdit->draw();
            mEdit->signalDrawLock();
        },
        4);
    ASSERT_TRUE(run.ended) << "the editing thread did not end";
    EXPECT_EQ(run.result, kChanges);
    EXPECT_GT(run.frames, 0);
    EXPECT_EQ(track->numFilters(), 1);
    EXPECT_EQ(track->numTrackAnimationEffects(), 1);
    drawn();
}
