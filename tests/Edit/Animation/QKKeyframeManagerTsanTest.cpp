// Saving and copying a keyframe manager while another thread edits it; run
// under ThreadSanitizer (the names contain "Tsan").
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "Edit/Animation/QKKeyframeManagerImpl.h"
#include "Edit/KeyframeFixtures.h"

using namespace QKEdit;
using KeyframeFixtures::save;

TEST(QKKeyframeManagerTsan, SaveAndCopyWhileAnotherThreadEdits) {
    QKKeyframeManagerImpl m(nullptr);
    m.addKeyframe(0, QKDNVariant(0.0f), QKDNInterpolatorLinear);
    std::atomic<bool> done{false};
    std::thread editor([&] {
        for (int i = 0; i < 2000; i++) {
            long t = 10 + (i % 50) * 10;
            if (i % 3 == 0) {
                m.addKeyframe(t, QKDNVariant(static_cast<float>(i)), KeyframeFixtures::sPath());
            } else {
                m.addKeyframe(t, QKDNVariant(static_cast<float>(i)), QKDNInterpolatorCubicIn);
            }
            m.setKeyframeInterpolator(t + 10, QKDNInterpolatorSineOut);
            m.removeKeyframe(t - 20);
        }
        done = true;
    });
    int saves = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // At least one pass, even when the editor is done before the loop starts.
    do {
        std::string text = save(m);
        EXPECT_EQ(text.compare(0, 8, R"({"map":[)"), 0);
        QKKeyframeManagerImpl copy(nullptr, &m);
        copy.getValue(250);
        m.getValue(125);
        saves++;
    } while (!done && std::chrono::steady_clock::now() < deadline);
    // The editor has a fixed amount of work; allow it the same bound.
    while (!done && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(done) << "editor thread did not finish";
    editor.join();
    EXPECT_GT(saves, 0);
    rapidjson::Document doc;
    doc.Parse(save(m).c_str());
    QKKeyframeManagerImpl loaded(nullptr, doc);
    EXPECT_EQ(save(loaded), save(m));
}
