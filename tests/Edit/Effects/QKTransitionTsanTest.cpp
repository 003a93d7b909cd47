// A transition's and a video effect's resources set from a second thread while the drawing thread draws frames inside the
// transition's window: renders are built on the calling thread and handed
// over; the drawing thread frees what was replaced. Built and run under
// ThreadSanitizer by scripts/test.sh --tsan.
#include <gtest/gtest.h>

#include <cstdlib>

#include "Edit/Effects/QKTransitionEffectImpl.h"
#include "Edit/Effects/QKVideoEffectImpl.h"
#include "Edit/PackageEffectFixtures.h"
#include "QKDNResource.h"
#include "QKDNTrackGroup.h"
#include "support/WorkWhileDrawing.h"

using namespace QKEdit;
using namespace EditFixtures;

namespace {

class QKTransitionTsanTest : public PackageEffectTest {
protected:
    void SetUp() override {
        // As in the filter's thread test: the rasteriser draws on the
        // calling thread.
        setenv("LP_NUM_THREADS", "0", 0);
        PackageEffectTest::SetUp();
    }
};

}  // namespace

TEST_F(QKTransitionTsanTest, ResourcesChangeFromAnotherThreadWhileDrawing) {
    constexpr Rgba kRed = {255, 0, 0, 255};
    constexpr Rgba kBlue = {0, 0, 255, 255};
    const QKDNResource fade(QKDNResourceTypeTransition, TestUtil::crossFadePackage(mDir, "fade"));
    TestUtil::PackageSpec spec;
    spec.moduleType = 3;
    spec.assets = "[" + TestUtil::solidAsset("ph", "#FFFFFFFF", kSize, kSize) + "]";
    spec.layers = "[" + TestUtil::assetLayer("slot", "ph", 50) + "]";
    spec.extra = R"(,"videoeff":{"asset":"ph"})";
    const QKDNResource video(QKDNResourceTypeVideoEffect, TestUtil::writePackage(mDir, "video", spec));
    QKDNTrackGroup* group = mInternal->addGroupAtIndex(-1);
    TestRenderTrack* red = addTrack(kSize, kSize, kRed);
    red->setDuration(10);
    group->addTrack(red, 0);
    TestRenderTrack* blue = addTrack(kSize, kSize, kBlue);
    blue->setDuration(10);
    group->addTrack(blue, 8);
    ASSERT_TRUE(red->setTransition(fade, 2, nullptr));
    auto* effect = dynamic_cast<QKVideoEffectImpl*>(red->addVideoEffect(video, 10, -1, nullptr));
    ASSERT_NE(effect, nullptr);
    mEdit->setDurationInFrame(900);
    mInternal->setCurrentTime(9.0);
    drawn();

    // The effects' timing fields are not guarded, so only the resources
    // change on the other thread.
    QKTransitionEffectImpl* transition = red->transitionEffect();
    constexpr int kChanges = 8;
    const TestUtil::WorkWhileDrawingResult run = TestUtil::workWhileDrawing(
        [&] {
            int set = 0;
            for (int i = 0; i < kChanges; ++i) {
                set += transition->setResource(fade, nullptr) ? 1 : 0;
                set += effect->setResource(video, nullptr) ? 1 : 0;
            }
            return set;
        },
        [&](int) { mEdit->draw(); });
    ASSERT_TRUE(run.ended) << "the setting thread did not end";
    EXPECT_EQ(run.result, 2 * kChanges);
    EXPECT_GT(run.frames, 0);
    // Half of each at 9 s.
    EXPECT_EQ(firstOther(drawn(), kSize, over(of(kRed, 0.5), of(kBlue))), "");
}
