// A filter's resource set from a second thread while the drawing thread
// draws frames: the new render is built on the calling thread and handed
// over; the drawing thread frees what was replaced. Built and run under
// ThreadSanitizer by scripts/test.sh --tsan.
#include <gtest/gtest.h>

#include <cstdlib>

#include "Edit/Effects/QKFilterEffectImpl.h"
#include "Edit/PackageEffectFixtures.h"
#include "QKDNResource.h"
#include "support/WorkWhileDrawing.h"

using namespace QKEdit;
using namespace EditFixtures;

namespace {

class QKFilterTsanTest : public PackageEffectTest {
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

TEST_F(QKFilterTsanTest, SetResourceFromAnotherThreadWhileDrawing) {
    constexpr Rgba kRed = {255, 0, 0, 255};
    constexpr Rgba kBlue = {0, 0, 255, 255};
    const QKDNResource red(QKDNResourceTypeFilter, TestUtil::solidFilterPackage(mDir, "red", "#FFFF0000"));
    const QKDNResource green(QKDNResourceTypeFilter,
                             TestUtil::solidFilterPackage(mDir, "green", "#FF00FF00"));
    TestRenderTrack* track = groupedTrack(kBlue);
    auto* filter = dynamic_cast<QKFilterEffectImpl*>(track->addFilter(green, 1, -1, nullptr));
    ASSERT_NE(filter, nullptr);
    filter->setAlpha(0.5f);
    drawn();

    constexpr int kChanges = 12;
    const TestUtil::WorkWhileDrawingResult run = TestUtil::workWhileDrawing(
        [&] {
            int set = 0;
            for (int i = 0; i < kChanges; ++i) {
                set += filter->setResource(i % 2 == 0 ? green : red, nullptr) ? 1 : 0;
            }
            return set;
        },
        [&](int) { mEdit->draw(); });
    ASSERT_TRUE(run.ended) << "the setting thread did not end";
    EXPECT_EQ(run.result, kChanges);
    EXPECT_GT(run.frames, 0);
    // The last resource set is red.
    EXPECT_EQ(firstOther(drawn(), kSize, over(of(kRed, 0.5), of(kBlue))), "");
}
