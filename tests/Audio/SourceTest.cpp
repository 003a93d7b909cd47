/*
 * Pulls audio blocks through the reader, transport, mixer and buffering sources and compares the
 * samples with values worked out by hand. The inputs either carry their own index as the sample
 * value, so that a wrong offset shows as a wrong number, or a constant, so that gain and sums can
 * be read directly. Blocks are requested on the test's own thread; the last test also runs a
 * read-ahead thread and stops it before checking a partly filled ring. Positions, gain and
 * deletion counts carry over from step to step within a test, so the order of its calls matters.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>

#include "Audio/AudioBuffer.h"
#include "Audio/AudioReaderSource.h"
#include "Audio/AudioTransportSource.h"
#include "Audio/BufferingAudioSource.h"
#include "Audio/MixerAudioSource.h"
#include "Audio/Thread.h"
#include "Audio/TimeSliceThread.h"
#include "AudioFixtures.h"

using namespace Orvanta::Audio;
using AudioFixtures::MemoryReader;
using AudioFixtures::RampSource;

namespace {

// Channel c holds i + 10000 * c at index i, so sample 250 of channel 1 is 10250. The channels stay
// distinguishable up to a length of 10000, and whole numbers of this size are exact in a float,
// which allows comparison with ASSERT_EQ.
std::vector<std::vector<float>> indexChannels(int length, int channels = 2) {
    std::vector<std::vector<float>> data(static_cast<size_t>(channels),
                                         std::vector<float>(static_cast<size_t>(length)));
    for (int c = 0; c < channels; ++c) {
        for (int i = 0; i < length; ++i) {
            data[static_cast<size_t>(c)][static_cast<size_t>(i)] = static_cast<float>(i + 10000 * c);
        }
    }
    return data;
}

// A constant source that can run a hook during its block and reports its
// deletion.
class HookSource : public RampSource {
public:
    // A slope of 0 keeps every sample at the given value, and the default length is far beyond
    // what these tests read. The counter is borrowed, so it has to outlive the source.
    HookSource(float value, std::atomic<int>* deleted = nullptr, int64_t length = 1 << 30)
        : RampSource(length, 0.0f, value), mDeleted(deleted) {}
    ~HookSource() override {
        if (mDeleted) {
            ++*mDeleted;
        }
    }
    // The hook runs after the block is filled but before control returns to the caller, so
    // whatever it changes takes effect in the middle of the caller's block.
    void getNextAudioBlock(const AudioSourceChannelInfo& info) override {
        RampSource::getNextAudioBlock(info);
        // Calling an empty std::function would throw, and most sources here have no hook set.
        if (hook) {
            hook();
        }
    }
    std::function<void()> hook;

private:
    std::atomic<int>* mDeleted;
};

}  // namespace

TEST(AudioReaderSource, LoopingWrapsInsideTheLength) {
    AudioReaderSource source(new MemoryReader(indexChannels(1000), 44100), true);
    source.setLooping(true);
    source.setNextReadPosition(900);
    AudioBuffer<float> buffer(2, 300);
    source.getNextAudioBlock(AudioSourceChannelInfo(&buffer, 0, 300));
    for (int i = 0; i < 300; ++i) {
        // From 900, 100 samples remain before the end: i = 99 gives 999, i = 100 wraps to 0 and i
        // = 299 gives 199, which leaves the next read at 200.
        const float expected = static_cast<float>(i < 100 ? 900 + i : i - 100);
        ASSERT_EQ(buffer.getReadPointer(0)[i], expected) << i;
        ASSERT_EQ(buffer.getReadPointer(1)[i], expected + 10000) << i;
    }
    EXPECT_EQ(source.getNextReadPosition(), 200);

    // A block longer than the loop wraps as often as needed.
    AudioReaderSource shortLoop(new MemoryReader(indexChannels(100), 44100), true);
    shortLoop.setLooping(true);
    shortLoop.setNextReadPosition(1050);  // 50 within the loop
    AudioBuffer<float> longBlock(2, 250);
    shortLoop.getNextAudioBlock(AudioSourceChannelInfo(&longBlock, 0, 250));
    for (int i = 0; i < 250; ++i) {
        ASSERT_EQ(longBlock.getReadPointer(0)[i], static_cast<float>((50 + i) % 100)) << i;
    }
    // 50 + 250 = 300 is exactly three loops, and the position is reported within the loop, hence
    // 0.
    EXPECT_EQ(shortLoop.getNextReadPosition(), 0);

    // Not looping: the position runs on and the end gives zeros.
    source.setLooping(false);
    source.setNextReadPosition(900);
    source.getNextAudioBlock(AudioSourceChannelInfo(&buffer, 0, 300));
    EXPECT_EQ(buffer.getReadPointer(0)[99], 999.0f);
    EXPECT_EQ(buffer.getReadPointer(0)[100], 0.0f);
    // 900 + 300 passes the length of 1000 without being held there. The end-of-input test below
    // expects the same overshoot.
    EXPECT_EQ(source.getNextReadPosition(), 1200);
}

TEST(AudioTransportSource, PositionsFollowRatesAndSpeed) {
    RampSource source(1000000, 1.0f);
    AudioTransportSource transport;
    transport.setSource(&source, 0, nullptr, 48000, 2);
    transport.prepareToPlay(512, 44100);
    transport.setNextReadPosition(44100);
    // Transport positions count in output samples: 44100 of them are one second, which is 48000
    // samples at the rate of the source.
    EXPECT_EQ(source.getNextReadPosition(), 48000);
    EXPECT_EQ(transport.getNextReadPosition(), 44100);
    EXPECT_EQ(transport.getTotalLength(), 918750);  // 1,000,000 x 44100 / 48000

    RampSource plain(1000000, 1.0f);
    AudioTransportSource same;
    same.setSource(&plain, 0, nullptr, 0, 2);
    same.prepareToPlay(512, 44100);
    same.setSpeed(1.5f);
    same.setPosition(2.0);
    // With a source rate of 0 no rate conversion enters the sum: 2.0 s x 44100 x speed 1.5 =
    // 132300. The query below divides the speed out again and gets back 2.0.
    EXPECT_EQ(plain.getNextReadPosition(), 132300);
    EXPECT_DOUBLE_EQ(same.getCurrentPosition(), 2.0);

    // Without a source nothing is stored and every query is 0.
    AudioTransportSource empty;
    empty.setSpeed(2.0f);
    EXPECT_EQ(empty.getSpeed(), 1.0f);
    EXPECT_EQ(empty.getTotalLength(), 0);
    EXPECT_FALSE(empty.isLooping());
    AudioBuffer<float> buffer(2, 64);
    empty.start();
    empty.getNextAudioBlock(AudioSourceChannelInfo(&buffer, 0, 64));
    EXPECT_TRUE(buffer.hasBeenCleared());
}

TEST(AudioTransportSource, GainRampsStopAndEnd) {
    HookSource source(1.0f);
    AudioTransportSource transport;
    transport.setSource(&source, 0, nullptr, 0, 2);
    // Blocks of 4 samples keep a gain ramp short enough to be written out in full.
    transport.prepareToPlay(4, 44100);
    AudioBuffer<float> buffer(2, 4);
    const AudioSourceChannelInfo info(&buffer, 0, 4);

    // Not started: silent.
    transport.getNextAudioBlock(info);
    EXPECT_TRUE(buffer.hasBeenCleared());

    transport.start();
    transport.getNextAudioBlock(info);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(buffer.getReadPointer(0)[i], 1.0f);
    }
    transport.setGain(0.0f);
    transport.getNextAudioBlock(info);
    // The ramp spans one block from the old gain to the new one, sample i being 1 - i / 4. The
    // target itself is first reached at the start of the following block.
    const float ramp[] = {1.0f, 0.75f, 0.5f, 0.25f};
    for (int c = 0; c < 2; ++c) {
        for (int i = 0; i < 4; ++i) {
            EXPECT_FLOAT_EQ(buffer.getReadPointer(c)[i], ramp[i]) << c << " " << i;
        }
    }
    transport.getNextAudioBlock(info);
    EXPECT_EQ(buffer.getReadPointer(0)[0], 0.0f);
    transport.setGain(0.5f);
    // The first block ramps from 0 to 0.5 and the second holds 0.5, so its last sample shows the
    // settled gain.
    transport.getNextAudioBlock(info);
    transport.getNextAudioBlock(info);
    EXPECT_EQ(buffer.getReadPointer(1)[3], 0.5f);
    transport.setGain(1.0f);
    // Lets the ramp back to 1 finish before the stop, so that the resumed block can be expected at
    // full level from its first sample.
    transport.getNextAudioBlock(info);

    // stop(): the next block is cleared at once; start() resumes.
    transport.stop();
    const int64_t stoppedAt = source.getNextReadPosition();
    // Drops the cleared flag, so the check below passes only if the transport clears this very
    // block. The unchanged source position then shows that a stopped transport does not consume
    // input.
    buffer.setNotClear();
    transport.getNextAudioBlock(info);
    EXPECT_TRUE(buffer.hasBeenCleared());
    EXPECT_EQ(source.getNextReadPosition(), stoppedAt);
    transport.start();
    transport.getNextAudioBlock(info);
    EXPECT_EQ(buffer.getReadPointer(0)[0], 1.0f);

    // A stop that races in during a block fades it over 256 samples.
    AudioBuffer<float> big(2, 1024);
    source.hook = [&] { transport.stop(); };
    transport.getNextAudioBlock(AudioSourceChannelInfo(&big, 0, 1024));
    for (int i = 0; i < 1024; ++i) {
        // The fade has a fixed length, independent of the block: i = 128 is at 0.5, and everything
        // from 256 on is silent.
        const float expected = i < 256 ? 1.0f - static_cast<float>(i) / 256 : 0.0f;
        ASSERT_NEAR(big.getReadPointer(0)[i], expected, 1e-6) << i;
    }
    // The hook refers to the transport, which is destroyed before the source because it was
    // declared later.
    source.hook = nullptr;
}

TEST(AudioTransportSource, EndOfInputStopsAfterTheBlock) {
    AudioReaderSource reader(
        new MemoryReader(std::vector<std::vector<float>>(2, std::vector<float>(3000, 0.5f)), 44100), true);
    AudioTransportSource transport;
    transport.setSource(&reader, 0, nullptr, 44100, 2);
    transport.prepareToPlay(1024, 44100);
    transport.start();
    AudioBuffer<float> buffer(2, 1024);
    int audible = 0;
    // 3000 samples are used up during the third block of 1024, so the limit of 10 serves to end
    // the loop if the transport fails to stop by itself.
    for (int block = 0; block < 10 && transport.isPlaying(); ++block) {
        transport.getNextAudioBlock(AudioSourceChannelInfo(&buffer, 0, 1024));
        if (!buffer.hasBeenCleared() && buffer.getReadPointer(0)[0] != 0.0f) {
            ++audible;
        }
    }
    EXPECT_FALSE(transport.isPlaying());
    EXPECT_TRUE(transport.hasStreamFinished());
    EXPECT_GE(audible, 2);
    EXPECT_GT(reader.getNextReadPosition(), 3001);
    transport.getNextAudioBlock(AudioSourceChannelInfo(&buffer, 0, 1024));
    EXPECT_TRUE(buffer.hasBeenCleared());
}

TEST(MixerAudioSource, SumsItsInputs) {
    MixerAudioSource mixer;
    AudioBuffer<float> buffer(2, 256);
    // A non-zero sample makes it visible that a mixer without inputs clears the buffer instead of
    // leaving it alone.
    buffer.getWritePointer(0)[0] = 3.0f;
    mixer.getNextAudioBlock(AudioSourceChannelInfo(&buffer, 0, 256));
    EXPECT_TRUE(buffer.hasBeenCleared());
    EXPECT_EQ(buffer.getReadPointer(0)[0], 0.0f);

    std::atomic<int> deleted{0};
    auto* first = new HookSource(0.25f, &deleted);
    mixer.addInputSource(first, true);
    mixer.getNextAudioBlock(AudioSourceChannelInfo(&buffer, 0, 256));
    EXPECT_EQ(buffer.getReadPointer(1)[100], 0.25f);
    EXPECT_EQ(mixer.scratchBuffer().getNumSamples(), 0);  // one input needs no scratch

    mixer.prepareToPlay(256, 44100);
    EXPECT_EQ(first->prepared, 1);
    auto* second = new HookSource(0.5f, &deleted);
    auto* third = new HookSource(-0.125f, &deleted);
    mixer.addInputSource(second, true);
    mixer.addInputSource(third, true);
    // The mixer is already prepared when these two join, so adding them has to prepare them with
    // the stored rate. The first source joined earlier and got its one call from prepareToPlay().
    EXPECT_EQ(second->prepared, 1);
    EXPECT_EQ(second->preparedRate, 44100);
    mixer.getNextAudioBlock(AudioSourceChannelInfo(&buffer, 0, 256));
    for (int c = 0; c < 2; ++c) {
        // 0.25 + 0.5 - 0.125 = 0.625; all of these are exact in binary, so no tolerance is needed.
        EXPECT_EQ(buffer.getReadPointer(c)[0], 0.625f);
        EXPECT_EQ(buffer.getReadPointer(c)[255], 0.625f);
    }
    // A partial region leaves the rest alone.
    buffer.clear();
    mixer.getNextAudioBlock(AudioSourceChannelInfo(&buffer, 100, 50));
    EXPECT_EQ(buffer.getReadPointer(0)[99], 0.0f);
    EXPECT_EQ(buffer.getReadPointer(0)[100], 0.625f);
    EXPECT_EQ(buffer.getReadPointer(0)[149], 0.625f);
    EXPECT_EQ(buffer.getReadPointer(0)[150], 0.0f);

    // Removing a source that is no input releases it and keeps it.
    HookSource outsider(1.0f, &deleted);
    // This source lives on the stack and was not handed over, so a delete by the mixer would be
    // fatal; the count of 0 confirms there was none.
    mixer.removeInputSource(&outsider);
    EXPECT_EQ(outsider.released, 1);
    EXPECT_EQ(deleted.load(), 0);
    mixer.removeInputSource(second);
    EXPECT_EQ(deleted.load(), 1);
    EXPECT_EQ(mixer.getNumInputs(), 2);
    // The mixer was declared before the counter and so outlives it. Emptying it here runs the
    // owned sources' destructors while the counter still exists.
    mixer.removeAllInputs();
    EXPECT_EQ(deleted.load(), 3);
    EXPECT_EQ(mixer.getNumInputs(), 0);
}

TEST(BufferingAudioSource, SilenceWhenTheReaderHasNotRun) {
    TimeSliceThread thread("read ahead");  // not started
    RampSource source(100000, 1.0f);
    BufferingAudioSource buffering(&source, thread, false, 4096, 2, true);
    buffering.prepareToPlay(1024, 44100);  // does not wait for a thread that is not running
    buffering.setNextReadPosition(0);
    AudioBuffer<float> buffer(2, 1024);
    const auto start = std::chrono::steady_clock::now();
    buffering.getNextAudioBlock(AudioSourceChannelInfo(&buffer, 0, 1024));
    const auto waited =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)
            .count();
    // The lower bound shows that the block waited for data, the upper one that it gave up in
    // reasonable time.
    EXPECT_GE(waited, 95);
    EXPECT_LT(waited, 1000);
    EXPECT_TRUE(buffer.hasBeenCleared());
    // The position moves on although no audio arrived, so a late reader does not shift the
    // timeline.
    EXPECT_EQ(buffering.getNextReadPosition(), 1024);
}

TEST(BufferingAudioSource, ReadsAheadOnTheThread) {
    TimeSliceThread thread("read ahead");
    thread.startThread();
    RampSource source(1000000, 1.0f);
    BufferingAudioSource buffering(&source, thread, false, 4096, 2, true);
    buffering.prepareToPlay(512, 44100);
    // Checked straight after prepareToPlay(), so that call itself must have waited until half of
    // the 4096 samples were filled.
    EXPECT_GE(buffering.ringEndSample() - buffering.ringFirstSample(), 2048);
    AudioBuffer<float> buffer(2, 512);
    for (int block = 0; block < 20; ++block) {
        // Waiting before each block keeps the comparison independent of thread scheduling. The 20
        // blocks cover 10240 samples, so the ring is reused more than twice.
        ASSERT_TRUE(buffering.waitForNextAudioBlockReady(AudioSourceChannelInfo(&buffer, 0, 512), 2000));
        buffering.getNextAudioBlock(AudioSourceChannelInfo(&buffer, 0, 512));
        for (int i = 0; i < 512; i += 51) {
            ASSERT_EQ(buffer.getReadPointer(0)[i], static_cast<float>(block * 512 + i)) << block << " " << i;
        }
    }

    // A jump out of the window refills the ring from the new position, to
    // [110,000, 114,092) in a ring of 4096; a request at 114,000 for 200
    // samples then has 92 samples of audio, then zeros.
    buffering.setNextReadPosition(110000);
    for (int i = 0;
         i < 5000 && !(buffering.ringFirstSample() == 110000 && buffering.ringEndSample() == 114092); ++i) {
        Thread::sleep(1);
    }
    ASSERT_EQ(buffering.ringFirstSample(), 110000);
    ASSERT_EQ(buffering.ringEndSample(), 114092);
    // With the thread running, the move to 114000 could trigger a further refill and replace the
    // expected zeros with audio. Stopping it freezes the window.
    ASSERT_TRUE(thread.stopThread(2000));
    buffering.setNextReadPosition(114000);
    AudioBuffer<float> request(2, 200);
    buffering.getNextAudioBlock(AudioSourceChannelInfo(&request, 0, 200));
    for (int i = 0; i < 200; ++i) {
        ASSERT_EQ(request.getReadPointer(1)[i], i < 92 ? static_cast<float>(114000 + i) : 0.0f) << i;
    }
    buffering.releaseResources();
}
