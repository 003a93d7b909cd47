// Reads a positionable source ahead of the play position on a time-slice
// thread into a circular buffer, so that decoding happens off the pulling
// thread.
#pragma once

#include <atomic>
#include <cstdint>

#include "Audio/AudioBuffer.h"
#include "Audio/CriticalSection.h"
#include "Audio/PositionableAudioSource.h"
#include "Audio/TimeSliceThread.h"
#include "Audio/WaitableEvent.h"

namespace Orvanta {
namespace Audio {

class BufferingAudioSource : public PositionableAudioSource, private TimeSliceClient {
public:
    // The ring holds at least 1024 samples.
    BufferingAudioSource(PositionableAudioSource* source, TimeSliceThread& thread, bool ownsSource,
                         int32_t samplesToBuffer, int32_t numChannels, bool waitForFill = true);
    ~BufferingAudioSource() override;

    // With waitForFill, waits until the ring is partly filled; that needs
    // the thread to run, so nothing is waited for while it does not.
    void prepareToPlay(int32_t samplesPerBlock, double sampleRate) override;
    void releaseResources() override;
    void getNextAudioBlock(const AudioSourceChannelInfo& info) override;

    void setNextReadPosition(int64_t position) override;
    int64_t getNextReadPosition() const override;
    int64_t getTotalLength() const override { return mSource ? mSource->getTotalLength() : 0; }
    bool isLooping() const override { return mSource && mSource->isLooping(); }

    // Whether the block of info at the play position is in the ring,
    // waiting up to timeoutMs for the reader.
    bool waitForNextAudioBlockReady(const AudioSourceChannelInfo& info, uint32_t timeoutMs);

    // The source samples held: [first, end).
    int64_t ringFirstSample() const { return mRingFirstSample.load(); }
    int64_t ringEndSample() const { return mRingEndSample.load(); }

private:
    int32_t useTimeSlice() override;
    bool readNextBufferChunk();
    void readBufferSection(int64_t start, int32_t length, int32_t ringOffset);

    PositionableAudioSource* mSource;
    bool mOwnsSource;
    TimeSliceThread& mThread;
    int32_t mMinRingSize;
    int32_t mRingChannels;
    AudioBuffer<float> mRing;
    CriticalSection mLock;
    WaitableEvent mChunkReadEvent;
    std::atomic<int64_t> mRingFirstSample{0};
    std::atomic<int64_t> mRingEndSample{0};
    std::atomic<int64_t> mPlayPosition{0};
    double mSampleRate = 0;
    bool mSeenLooping = false;
    bool mPrepared = false;
    bool mWaitForFill;
};

}  // namespace Audio
}  // namespace Orvanta
