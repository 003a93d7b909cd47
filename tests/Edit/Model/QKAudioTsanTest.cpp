// Tracks are added, changed, cloned and removed on the editing thread while
// another thread pulls the mix, as an export's audio thread does. Built and
// run under ThreadSanitizer by scripts/test.sh --tsan.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "Edit/EditAudioFixtures.h"
#include "Edit/EditMediaFixtures.h"

using namespace QKEdit;

namespace {

// Runs an editing thread and a pulling thread on one audio manager at the same time. The puller
// asks for blocks in a loop and counts them, while the test thread makes 24 rounds of edits in two
// composites, then deletes the copies and the sub-composite. Two atomics link the threads: a block
// count that shows the puller is running and a flag that ends it.
constexpr auto kTimeout = std::chrono::seconds(60);
// The puller ends by itself after this many blocks.
constexpr int kMaxBlocks = 200000;

}  // namespace

class QKAudioTsan : public EditFixtures::AudioEditTest {};

TEST_F(QKAudioTsan, TracksComeAndGoWhileAnotherThreadPulls) {
    const std::string tone = EditFixtures::toneWav();
    QKDN_ERROR_CODE error = 0;
    QKCompositeImpl* sub = mInternal->createComposite(64, 64, 300, &error);
    ASSERT_NE(sub, nullptr);
    addTrack(tone);
    // Far longer than the tracks, so their ends do not finish the stream.
    mAudio->setDuration(1000);
    mAudio->start(1024);

    std::atomic<bool> done{false};
    std::atomic<int> blocks{0};
    // The lambda uses done and blocks by reference; they are declared first and so outlive the
    // future, whose destructor waits for the thread. If an assertion returns early, done stays
    // false and the block cap ends that wait.
    auto puller = std::async(std::launch::async, [&] {
        while (!done.load() && blocks.load() < kMaxBlocks) {
            for (float* channel : mAudio->getNextBlock(1024)) {
                std::free(channel);
            }
            blocks.fetch_add(1);
        }
    });
    // Let the puller run before the edits start.
    const auto until = std::chrono::steady_clock::now() + kTimeout;
    while (blocks.load() < 2 && std::chrono::steady_clock::now() < until) {
        std::this_thread::yield();
    }
    ASSERT_GE(blocks.load(), 2);

    std::vector<std::string> ids;
    for (int i = 0; i < 24; ++i) {
        QKCompositeImpl* owner = i % 3 == 0 ? sub : mInternal;
        QKAudioTrackImpl* track = addTrack(tone, owner);
        ASSERT_NE(track, nullptr);
        track->setVolume(0.1f * static_cast<float>(i % 5));
        track->moveToTime(0.01 * i);
        track->setSpeed(i % 2 ? 1.5f : 1.0f);
        track->setFadeInDuration(0.05);
        // A clone starts in no group and would be silent, so it is put into one.
        if (QKDNTrack* copy = owner->cloneTrack(track->trackId())) {
            static_cast<QKAudioTrackImpl*>(copy)->addToGroup("g");
            ids.push_back(copy->trackId());
        }
        QKCompositeImpl::QKAudioExtraData data;
        // A new offset in each round, because equal data would mark nothing.
        data.timeOffset = 0.001 * i;
        sub->setAudioExtraData(data);
        sub->setDurationInFrame(300 + i);
        (void)mAudio->duration();
        (void)mAudio->tracks();
        if (i % 2) {
            owner->deleteTrack(track->trackId());
        }
        mAudio->seek(0.02 * i);
    }
    for (const std::string& id : ids) {
        // The list mixes copies from both composites, so each id is tried in both.
        mInternal->deleteTrack(id);
        sub->deleteTrack(id);
    }
    mInternal->deleteComposite(sub->uuid());
    mInternal->forceClearContextSafeTasks();

    done.store(true);
    ASSERT_EQ(puller.wait_for(kTimeout), std::future_status::ready);
    EXPECT_GT(blocks.load(), 2);
    // The first track and the even-numbered ones in the main composite remain.
    EXPECT_FALSE(mAudio->tracks().empty());
    mAudio->stop();
}
