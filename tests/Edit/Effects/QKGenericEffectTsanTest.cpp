// Generic effects added and removed from a second thread while the drawing
// thread draws frames: the list is guarded by its mutex, and a removed
// effect is deleted by the drawing thread. Built and run under
// ThreadSanitizer by scripts/test.sh --tsan.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "Edit/Effects/QKGenericEffectImpl.h"
#include "Edit/Effects/QKGenericEffectManager.h"
#include "Edit/PackageEffectFixtures.h"
#include "support/WorkWhileDrawing.h"

using namespace QKEdit;
using namespace EditFixtures;

namespace {

class QKGenericEffectTsanTest : public PackageEffectTest {
protected:
    void SetUp() override {
        // llvmpipe's rasteriser threads synchronise in driver code that the
        // sanitizer does not see; drawing on the calling thread keeps its
        // reports to the edit's own threads.
        setenv("LP_NUM_THREADS", "0", 0);
        PackageEffectTest::SetUp();
    }
};

}  // namespace

TEST_F(QKGenericEffectTsanTest, AddAndRemoveFromAnotherThreadWhileDrawing) {
    constexpr Rgba kGreen = {0, 255, 0, 255};
    TestRenderTrack* track = groupedTrack(kGreen);
    // The key is drawn from the start; the others come and go.
    ASSERT_NE(track->addGenericEffect(QKDNGenericEffectChromaKey, 10, -1, nullptr), nullptr);
    drawn();

    constexpr int kRounds = 12;
    const TestUtil::WorkWhileDrawingResult run = TestUtil::workWhileDrawing(
        [&] {
            int added = 0;
            for (int i = 0; i < kRounds; ++i) {
                const auto type = static_cast<QKDNGenericEffectType>(
                    i % 2 == 0 ? QKDNGenericEffectColorAdjustment : QKDNGenericEffectFastBlur);
                QKDNGenericEffect* effect = track->addGenericEffect(type, 10, i % 3 == 0 ? 0 : -1, nullptr);
                if (effect) {
                    ++added;
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
                    track->removeGenericEffect(effect->uuid());
                }
            }
            return added;
        },
        [&](int) { mEdit->draw(); });
    ASSERT_TRUE(run.ended) << "the editing thread did not end";
    EXPECT_EQ(run.result, kRounds);
    EXPECT_GT(run.frames, 0);
    EXPECT_EQ(track->numGenericEffects(), 1);
    // Only the key is left: the green track is keyed away to the black
    // background.
    EXPECT_EQ(firstOther(drawn(), kSize, Colour{0, 0, 0, 1}), "");
}
