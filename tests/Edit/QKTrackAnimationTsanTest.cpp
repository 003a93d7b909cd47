// Track animations added and removed from a second thread while the drawing
// thread draws frames and updates the track's animation: the manager
// applies and deletes under its list mutex. Built and run under
// ThreadSanitizer by scripts/test.sh --tsan.
#include <gtest/gtest.h>

#include <cstdlib>

#include "Edit/QKTrackAnimationEffectImpl.h"
#include "Edit/QKTrackAnimationManager.h"
#include "PackageEffectFixtures.h"
#include "QKDNResource.h"
#include "TrackAnimationFixtures.h"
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
};

}  // namespace

TEST_F(QKTrackAnimationTsanTest, AddAndRemoveWhileUpdating) {
    TrackAnimationSpec spec;
    for (int i = 0; i < 26; ++i) {
        BakedFrame f;
        f.ax = 32;
        f.ay = 32;
        f.px = 32.0f + static_cast<float>(i);
        f.py = 32;
        spec.values.push_back(f);
    }
    const QKDNResource resource(QKDNResourceTypeTrackAnimation, trackAnimationPackage(mDir, "slide", spec));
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
