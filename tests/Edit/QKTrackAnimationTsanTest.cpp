// Track animations added and removed from a second thread while the drawing
// thread draws frames and updates the track's animation: the manager
// applies and deletes under its list mutex. Built and run under
// ThreadSanitizer by scripts/test.sh --tsan.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <thread>

#include "Edit/QKTrackAnimationEffectImpl.h"
#include "Edit/QKTrackAnimationManager.h"
#include "PackageEffectFixtures.h"
#include "QKDNResource.h"
#include "TrackAnimationFixtures.h"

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
    std::packaged_task<int()> task([&] {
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
    });
    std::future<int> done = task.get_future();
    std::thread worker(std::move(task));
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    int frames = 0;
    while ((frames < 4 || done.wait_for(std::chrono::seconds(0)) != std::future_status::ready) &&
           std::chrono::steady_clock::now() < end) {
        if (frames % 2 == 0) {
            mEdit->draw();
        } else {
            manager->updateTrackAnimation(0.02 * frames);
        }
        ++frames;
    }
    if (done.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
        worker.detach();
        FAIL() << "the adding thread did not end";
    }
    worker.join();
    EXPECT_EQ(done.get(), kChanges);
    EXPECT_GT(frames, 0);
    EXPECT_EQ(track->numTrackAnimationEffects(), 1);
    EXPECT_TRUE(manager->updateTrackAnimation(0.4));
}
