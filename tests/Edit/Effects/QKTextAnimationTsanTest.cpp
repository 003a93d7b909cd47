// A text animation's resource set from a second thread while the drawing
// thread draws frames: the group copy is made on the calling thread and
// swapped in by the drawing thread, which also frees the replaced package.
// Built and run under ThreadSanitizer by scripts/test.sh --tsan.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "Edit/Effects/QKTextAnimationEffectImpl.h"
#include "QKDNResource.h"
#include "Edit/TextTrackFixtures.h"
#include "support/WorkWhileDrawing.h"

using namespace QKEdit;
using namespace TextFixtures;

namespace {

class QKTextAnimationTsanTest : public TextTrackTest {
protected:
    void SetUp() override {
        // As in the filter thread test: llvmpipe draws on the calling thread.
        setenv("LP_NUM_THREADS", "0", 0);
        TextTrackTest::SetUp();
    }
};

}  // namespace

TEST_F(QKTextAnimationTsanTest, SetResourceFromAnotherThreadWhileDrawing) {
    const QKDNResource slow(QKDNResourceTypeTextAnimation, fadePackage(mDir, "slow", 20, 10));
    const QKDNResource fast(QKDNResourceTypeTextAnimation, fadePackage(mDir, "fast", 10, 10));
    QKTextTrackImpl* track = addText("Hello");
    auto* animation = dynamic_cast<QKTextAnimationEffectImpl*>(track->addTextAnimation(slow, 5, -1, nullptr));
    ASSERT_NE(animation, nullptr);
    animation->setEffectExtendType(QKDNEffectTimeExtendOnce);
    drawAt(0.5);

    constexpr int kChanges = 12;
    const TestUtil::WorkWhileDrawingResult run = TestUtil::workWhileDrawing(
        [&] {
            int set = 0;
            for (int i = 0; i < kChanges; ++i) {
                set += animation->setResource(i % 2 == 0 ? slow : fast, nullptr) ? 1 : 0;
            }
            return set;
        },
        [&](int) { mEdit->draw(); });
    ASSERT_TRUE(run.ended) << "the setting thread did not end";
    EXPECT_EQ(run.result, kChanges);
    EXPECT_GT(run.frames, 0);
    // The last resource set, "fast", is fully faded in after 1 s.
    const std::vector<uint8_t> picture = drawAt(1.5);
    int brightest = 0;
    for (size_t i = 0; i + 3 < picture.size(); i += 4) {
        brightest = std::max(brightest, static_cast<int>(picture[i]));
    }
    EXPECT_GE(brightest, 250);
}
