// Cross-thread use of the audio engine; these tests are the ones run under
// ThreadSanitizer (their names contain "Tsan").
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "Audio/AudioTrackManager.h"
#include "Audio/BufferingAudioSource.h"
#include "Audio/CriticalSection.h"
#include "Audio/Thread.h"
#include "Audio/TimeSliceThread.h"
#include "Audio/WaitableEvent.h"
#include "AudioFixtures.h"
#include "support/TestUtil.h"

using namespace Orvanta::Audio;
using Clock = std::chrono::steady_clock;

namespace {

// Runs a callable over and over until told to stop. The destructor stops the thread because run()
// uses mBody and iterations, which are destroyed right after it. What the callable captures must
// outlive this object, so the tests declare it after those locals.
class LoopThread : public Thread {
public:
    LoopThread(const std::string& name, std::function<void()> body) : Thread(name), mBody(std::move(body)) {}
    ~LoopThread() override { stopThread(5000); }
    void run() override {
        while (!threadShouldExit()) {
            mBody();
            // Counted after the body returns, so once the thread has stopped this equals the
            // number of completed calls.
            ++iterations;
        }
    }
    std::atomic<long> iterations{0};

private:
    std::function<void()> mBody;
};

// Tests the condition on the calling thread before looking at the clock, so it runs at least once
// even with a timeout of 0. A lock taken inside the condition is released during the sleep.
bool waitFor(const std::function<bool()>& condition, int timeoutMs = 10000) {
    const auto start = Clock::now();
    while (!condition()) {
        if (Clock::now() - start > std::chrono::milliseconds(timeoutMs)) {
            return false;
        }
        Thread::sleep(1);
    }
    return true;
}

// The clock is read between steps, so a slow step can overrun the time, and the number of steps
// differs from run to run.
void runFor(int milliseconds, const std::function<void(int)>& step) {
    const auto end = Clock::now() + std::chrono::milliseconds(milliseconds);
    for (int i = 0; Clock::now() < end; ++i) {
        step(i);
    }
}

}  // namespace

TEST(AudioThreadsTsan, LocksEventsAndThreads) {
    CriticalSection lock;
    long counter = 0;
    WaitableEvent ping(false);
    WaitableEvent pong(false);
    std::atomic<int> pings{0};
    std::vector<std::unique_ptr<LoopThread>> threads;
    for (int t = 0; t < 3; ++t) {
        threads.emplace_back(new LoopThread("worker " + std::to_string(t), [&] {
            // counter is a plain long, so this lock is what keeps the three workers apart. The
            // second lock on the same thread would hang here if the section were not recursive.
            ScopedLock outer(lock);
            ScopedLock inner(lock);  // recursive
            ++counter;
            if (Thread::getCurrentThread() == nullptr) {
                ADD_FAILURE() << "no current thread";
            }
        }));
    }
    LoopThread responder("responder", [&] {
        // The 50 ms limit lets the loop notice a stop request when no ping comes. pings goes up
        // before pong is signalled, so after 200 answers the count is exactly 200, provided a wait
        // uses up its signal.
        if (ping.wait(50)) {
            ++pings;
            pong.signal();
        }
    });
    for (auto& thread : threads) {
        thread->startThread(0);
    }
    responder.startThread(0);
    for (int i = 0; i < 200; ++i) {
        ping.signal();
        ASSERT_TRUE(pong.wait(5000));
    }
    EXPECT_EQ(pings.load(), 200);
    ASSERT_TRUE(waitFor([&] {
        ScopedLock l(lock);
        return counter > 1000;
    }));
    for (auto& thread : threads) {
        EXPECT_TRUE(thread->stopThread(5000));
    }
    EXPECT_TRUE(responder.stopThread(5000));
    // Taken after the workers have stopped; holding it earlier would block them inside the body,
    // and stopThread would wait in vain. Each completed call added one to counter, so it must
    // match the sum of iterations.
    ScopedLock l(lock);
    long total = 0;
    for (auto& thread : threads) {
        total += thread->iterations.load();
    }
    EXPECT_EQ(counter, total);
}

TEST(AudioThreadsTsan, TimeSliceClientsComeAndGo) {
    struct Client : TimeSliceClient {
        std::atomic<int> calls{0};
        int32_t useTimeSlice() override {
            ++calls;
            return 0;
        }
    };
    TimeSliceThread thread("slices");
    thread.startThread(0);
    std::vector<std::unique_ptr<Client>> clients;
    for (int i = 0; i < 4; ++i) {
        clients.emplace_back(new Client());
    }
    runFor(500, [&](int i) {
        // 4 and 3 share no factor, so within 12 steps each client meets each operation. Some calls
        // hit a client that is not queued, such as the move of client 1 at step 1 and the removal
        // of client 2 at step 2.
        Client* client = clients[static_cast<size_t>(i % 4)].get();
        switch (i % 3) {
            case 0:
                thread.addTimeSliceClient(client, i % 5);
                break;
            case 1:
                thread.moveToFrontOfQueue(client);
                break;
            default:
                thread.removeTimeSliceClient(client);
                break;
        }
        thread.getNumClients();
        thread.getClient(i % 5);
    });
    for (auto& client : clients) {
        thread.addTimeSliceClient(client.get());
    }
    EXPECT_TRUE(waitFor([&] { return clients[0]->calls.load() > 10; }));
    // The clients are declared after the thread and so are destroyed before it. The queue must let
    // go of them first.
    thread.removeAllClients();
    EXPECT_TRUE(thread.stopThread(5000));
}

TEST(AudioMixerTsan, PullWhileTracksAndTransportChange) {
    TestUtil::TempDir dir("audio-tsan");
    ASSERT_TRUE(AudioFixtures::makeTone(dir.file("a.wav"), {"0.3*sin(2*PI*440*t)", "0.3*sin(2*PI*550*t)"},
                                        44100, 3.0, {"-c:a", "pcm_s16le"}));
    ASSERT_TRUE(AudioFixtures::makeTone(dir.file("b.wav"), {"0.3*sin(2*PI*330*t)"}, 48000, 3.0,
                                        {"-c:a", "pcm_s16le"}));
    AudioTrackManager manager;
    AudioTrackInfo first;
    first.path = dir.file("a.wav");
    first.loop = true;
    first.outPoint = 60.0f;
    first.fadeIn = 0.2f;
    const std::string firstId = manager.addTrack(first);
    ASSERT_FALSE(firstId.empty());
    ASSERT_FALSE(manager.addTrack(dir.file("b.wav"), 0.5f).empty());
    manager.prepareToPlay(1024, 44100);
    manager.start();

    AudioBuffer<float> buffer(2, 1024);
    std::atomic<long> pulled{0};
    // Only this thread touches buffer. It is declared after the manager, the buffer and the
    // counter, so its destructor stops the pulling before they go, even when an ASSERT leaves the
    // test early. The sleep avoids a busy loop once the stream has finished.
    LoopThread puller("audio pull", [&] {
        manager.getNextAudioBlock(AudioSourceChannelInfo(&buffer, 0, 1024));
        ++pulled;
        if (manager.isStreamFinished()) {
            Thread::sleep(1);
        }
    });
    puller.startThread(0);
    ASSERT_TRUE(waitFor([&] { return pulled.load() > 5; }));

    std::string extra;
    runFor(1500, [&](int i) {
        switch (i % 12) {
            case 0:
                manager.stop();
                break;
            case 1:
                manager.start();
                break;
            case 2:
                // The seeks range from 0 to 1.8 s, inside the first track's 60 s range.
                manager.setPosition(static_cast<float>(i % 7) * 0.3f);
                break;
            case 3:
                manager.setTrackGain(firstId, 0.5f + 0.1f * static_cast<float>(i % 5));
                break;
            case 4:
                manager.setTrackSpeed(firstId, i % 2 ? 1.5f : 1.0f);
                break;
            case 5:
                manager.setTrackPitch(firstId, i % 2 ? 1.25f : 1.0f);
                break;
            case 6:
                manager.setTrackLoop(firstId, i % 2 == 0);
                break;
            case 7:
                if (extra.empty()) {
                    extra = manager.addTrack(dir.file("b.wav"), 0.0f);
                } else {
                    manager.removeTrack(extra);
                    extra.clear();
                }
                break;
            case 8:
                manager.setTotalLength(i % 2 ? 10.0f : 0.0f);
                break;
            case 9:
                manager.setTrackVolumeRange(firstId, 1.0f, 1.5f, 0.25f);
                break;
            case 10: {
                AudioTrackInfo update = *manager.getTrackInfo(firstId);
                update.fadeOut = 0.1f;
                manager.updateTrackInfo(firstId, update);
                break;
            }
            default:
                manager.getCurrentPosition();
                manager.getDuration();
                manager.getMaxOutPoint();
                manager.isStreamFinished();
                manager.getTrackFadeInTime(firstId);
                Thread::sleep(1);
                break;
        }
    });
    // The loop can end on any step, stop() included, so the transport is started again. Six
    // further pulls then show that the puller is not stuck on a lock.
    manager.start();
    const long before = pulled.load();
    ASSERT_TRUE(waitFor([&] { return pulled.load() > before + 5; }));
    EXPECT_TRUE(puller.stopThread(5000));
    // With the puller gone, no block arrives to carry the fade, so if the manager is still playing
    // this returns once stop() gives up polling.
    manager.stop();
}

TEST(AudioBufferingTsan, ReadAheadWhilePullingAndSeeking) {
    TimeSliceThread thread("read ahead");
    thread.startThread(0);
    AudioFixtures::RampSource source(10000000, 1.0f);
    BufferingAudioSource buffering(&source, thread, false, 8192, 2, true);
    buffering.prepareToPlay(512, 44100);
    AudioBuffer<float> buffer(2, 512);
    std::atomic<long> pulled{0};
    LoopThread consumer("consumer", [&] {
        buffering.getNextAudioBlock(AudioSourceChannelInfo(&buffer, 0, 512));
        ++pulled;
    });
    consumer.startThread(0);
    runFor(800, [&](int i) {
        if (i % 50 == 0) {
            // Steps 0, 50 and 100 seek to 0, 395,950 and 791,900. Such jumps are far longer than
            // 8,192 samples, and the modulo keeps them within the source's 10,000,000.
            buffering.setNextReadPosition((i * 7919) % 1000000);
        }
        buffering.getNextReadPosition();
        buffering.getTotalLength();
        Thread::sleep(1);
    });
    // The consumer stops first so that no pull is running when the resources are released; the
    // read-ahead thread goes last.
    EXPECT_TRUE(consumer.stopThread(5000));
    EXPECT_GT(pulled.load(), 10);
    buffering.releaseResources();
    EXPECT_TRUE(thread.stopThread(5000));
}
