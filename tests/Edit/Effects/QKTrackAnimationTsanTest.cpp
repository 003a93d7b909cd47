// Track animations added and removed from a second thread while the drawing
// thread draws frames and updates the track's animation: the manager
// applies and deletes under its list mutex; and a track's first effects added
// from a second thread. Built and run under ThreadSanitizer by
// scripts/test.sh --tsan.
#include <gtest/gtest.h>

#include <cstdlib>

#include "Edit/Effects/QKTrackAnimationEffectImpl.h"
#include "Edit/Effects/QKTrackAnimationManager.h"
#include "Edit/PackageEffectFixtures.h"
#include "QKDNFilterEffect.h"
#include "QKDNGenericEffect.h"
#include "QKDNResource.h"
#include "QKDNTrackAnimationEffect.h"
#include "Edit/TrackAnimationFixtures.h"
#include "support/WorkWhileDrawing.h"

using namespace QKEdit;
using namespace EditFixtures;

namespace {

class QKTrackAnimationTsanTest : public PackageEffectTest {
protected:
    void SetUp() override {
        // llvmpipe's rasteriser threads synchronise in driver code that the
        // sanitizer does not see.
        setenv("LP_NUM_THREADS", "0", 0);
        PackageEffectTest::SetUp();
    }

    // A slide to the right by one pixel a frame.
    static TrackAnimationSpec slide(int frames) {
        TrackAnimationSpec spec;
        for (int i = 0; i < frames; ++i) {
            BakedFrame f;
            f.ax = 32;
            f.ay = 32;
            f.px = 32.0f + static_cast<float>(i);
            f.py = 32;
            spec.values.push_back(f);
        }
        return spec;
    }
};

}  // namespace

TEST_F(QKTrackAnimationTsanTest, AddAndRemoveWhileUpdating) {
    const QKDNResource resource(QKDNResourceTypeTrackAnimation, trackAnimationPackage(mDir, "slide", slide(26)));
    TestRenderTrack* track = groupedTrack({255, 255, 255, 255});
    // The manager exists before the second thread starts.
    auto* kept =
        dynamic_cast<QKTrackAnimationEffectImpl*>(track->addTrackAnimation(resource, 1, -1, nullptr));
    ASSERT_NE(kept, nullptr);
    QKTrackAnimationManager* manager = track->trackAnimationManager();
    drawn();

    constexpr int kChanges = 40;
    const TestUtil::WorkWhileDrawingResult run = TestUtil::workWhileDrawing(
        [&] {
            int removed = 0;
            for (int i = 0; i < kChanges; ++i) {
                QKDNTrackAnimationEffect* added = track->addTrackAnimation(resource, 1, i % 3 - 1, nullptr);
                std::vector<QKDNTrackAnimationEffect*> list;
                track->getTrackAnimations(list);
                if (added && track->removeTrackAnimation(added->uuid())) {
                    ++removed;
                }
            }
            return removed;
        },
        [&](int frame) {
            if (frame % 2 == 0) {
                mEdit->draw();
            } else {
                manager->updateTrackAnimation(0.02 * frame);
            }
        },
        4);
    ASSERT_TRUE(run.ended) << "the adding thread did not end";
    EXPECT_EQ(run.result, kChanges);
    EXPECT_GT(run.frames, 0);
    EXPECT_EQ(track->numTrackAnimationEffects(), 1);
    EXPECT_TRUE(manager->updateTrackAnimation(0.4));
}

// The first filter, track animation and generic effect of a track added
// from a second thread while the drawing thread draws, with effect timing
// and track placement and timing changed meanwhile: the managers and the
// effect comp are made on first use from that thread; the track's times
// reach its layer at the start of a frame.
TEST_F(QKTrackAnimationTsanTest, FirstEffectsAndTimingFromAnotherThreadWhileDrawing) {
    const QKDNResource slideResource(QKDNResourceTypeTrackAnimation, trackAnimationPackage(mDir, "slide", slide(10)));
    const QKDNResource red(QKDNResourceTypeFilter, TestUtil::solidFilterPackage(mDir, "red", "#FFFF0000"));
    ASSERT_TRUE(slideResource.isValid() && red.isValid());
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
            QKDNTrackAnimationEffect* animation = track->addTrackAnimation(slideResource, 1, -1, nullptr);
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
                track->setOffsetTime(0.01 * i);
                track->setDuration(10.0 - 0.01 * i);
                track->moveToTime(0.01 * (i % 3));
                ++changed;
            }
            return changed;
        },
        [&](int) { mEdit->draw(); }, 4);
    ASSERT_TRUE(run.ended) << "the editing thread did not end";
    EXPECT_EQ(run.result, kChanges);
    EXPECT_GT(run.frames, 0);
    // The last times set are the layer's after the next frame.
    drawn();
    EXPECT_DOUBLE_EQ(track->layerDuration().seconds(), 10.0 - 0.01 * (kChanges - 1));
    EXPECT_DOUBLE_EQ(track->layerInPoint().seconds(), 0.01 * ((kChanges - 1) % 3));
    EXPECT_EQ(track->numFilters(), 1);
    EXPECT_EQ(track->numTrackAnimationEffects(), 1);
}
