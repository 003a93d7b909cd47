/*
 * Keeps a stretch of the source, [mRingFirstSample, mRingEndSample), in a ring where sample s sits
 * in slot s modulo the ring size. The time-slice thread extends that stretch chunk by chunk
 * through useTimeSlice, and getNextAudioBlock copies from it and advances mPlayPosition. A seek
 * only changes mPlayPosition; the reader notices at its next slice and refills from there. Chunks
 * are written without mLock, so the range is narrowed under the lock before a write and widened
 * under it afterwards.
 */
#include "Audio/BufferingAudioSource.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>

namespace Orvanta {
namespace Audio {

BufferingAudioSource::BufferingAudioSource(PositionableAudioSource* source, TimeSliceThread& thread,
                                           bool ownsSource, int32_t samplesToBuffer, int32_t numChannels,
                                           bool waitForFill)
    : mSource(source),
      mOwnsSource(ownsSource),
      mThread(thread),
      mMinRingSize(std::max(1024, samplesToBuffer)),
      mRingChannels(std::max(0, numChannels)),
      mChunkReadEvent(false),
      mWaitForFill(waitForFill) {}

BufferingAudioSource::~BufferingAudioSource() {
    // The client leaves the thread before the source may be deleted, because the slices read from
    // that source.
    releaseResources();
    if (mOwnsSource) {
        delete mSource;
    }
}

void BufferingAudioSource::prepareToPlay(int32_t samplesPerBlock, double sampleRate) {
    // The ring takes at least two blocks, so a block size of 4096 raises a 1024-sample ring to
    // 8192.
    const int32_t ringSize = std::max(2 * samplesPerBlock, mMinRingSize);
    if (sampleRate == mSampleRate && ringSize == mRing.getNumSamples() && mPrepared) {
        return;
    }
    // The reader fills the ring without holding mLock, so it is taken off the thread before the
    // source and the ring change.
    mThread.removeTimeSliceClient(this);
    mPrepared = true;
    mSampleRate = sampleRate;
    if (mSource) {
        mSource->prepareToPlay(samplesPerBlock, sampleRate);
    }
    {
        ScopedLock lock(mLock);
        if (mRing.getNumChannels() != mRingChannels || mRing.getNumSamples() != ringSize) {
            mRing.setSize(mRingChannels, ringSize);
        }
        mRing.clear();
        mRingFirstSample.store(0);
        mRingEndSample.store(0);
    }
    mThread.addTimeSliceClient(this, 0);

    // Waits for a quarter second of audio or half the ring, whichever is less: 12000 samples at
    // 48000 Hz with a ring of 32768, which takes six chunks of 2048. Without mWaitForFill the loop
    // ends after one sleep.
    const int64_t wanted = std::min<int64_t>(static_cast<int64_t>(sampleRate) / 4, ringSize / 2);
    while (mRingEndSample.load() - mRingFirstSample.load() < wanted) {
        mThread.moveToFrontOfQueue(this);
        Thread::sleep(5);
        if (!mWaitForFill || !mThread.isThreadRunning()) {
            return;
        }
    }
}

void BufferingAudioSource::releaseResources() {
    mPrepared = false;
    mThread.removeTimeSliceClient(this);
    {
        ScopedLock lock(mLock);
        // An empty ring makes the reader return early and getNextAudioBlock give silence until
        // prepareToPlay sizes it again. The play position is kept.
        mRing.setSize(mRingChannels, 0);
    }
    if (mSource) {
        mSource->releaseResources();
    }
}

void BufferingAudioSource::setNextReadPosition(int64_t position) {
    {
        ScopedLock lock(mLock);
        mPlayPosition.store(position);
    }
    mThread.moveToFrontOfQueue(this);
}

int64_t BufferingAudioSource::getNextReadPosition() const {
    const int64_t position = mPlayPosition.load();
    if (mSource && mSource->isLooping() && position > 0) {
        const int64_t length = mSource->getTotalLength();
        if (length > 0) {
            // mPlayPosition keeps growing while the source loops and is wrapped only for the
            // caller: 2500 in a loop of 1000 reads as 500.
            return position % length;
        }
    }
    return position;
}

bool BufferingAudioSource::waitForNextAudioBlockReady(const AudioSourceChannelInfo& info,
                                                      uint32_t timeoutMs) {
    if (!mSource || mSource->getTotalLength() <= 0) {
        return false;
    }
    const int64_t position = mPlayPosition.load();
    // A block wholly before sample 0, or starting past the end of a source that does not loop, has
    // nothing to wait for and counts as ready.
    if (position + info.sampleCount < 0) {
        return true;
    }
    if (!mSource->isLooping() && position > mSource->getTotalLength()) {
        return true;
    }
    const auto start = std::chrono::steady_clock::now();
    for (;;) {
        {
            ScopedLock lock(mLock);
            const int64_t p = mPlayPosition.load();
            if (p >= mRingFirstSample.load() && p + info.sampleCount <= mRingEndSample.load()) {
                return true;
            }
        }
        const auto elapsed =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)
                .count();
        if (elapsed >= static_cast<int64_t>(timeoutMs)) {
            return false;
        }
        // The lock is released by now, so the reader can publish its chunk. Only the remaining
        // time is waited for, which keeps repeated wake-ups within timeoutMs.
        if (!mChunkReadEvent.wait(static_cast<int32_t>(static_cast<int64_t>(timeoutMs) - elapsed))) {
            return false;
        }
    }
}

void BufferingAudioSource::getNextAudioBlock(const AudioSourceChannelInfo& info) {
    // The result is ignored: after 100 ms the block is built from whatever the ring holds, with
    // silence for the rest.
    waitForNextAudioBlockReady(info, 100);
    ScopedLock lock(mLock);
    const int64_t p = mPlayPosition.load();
    const int32_t n = info.sampleCount;
    const int64_t first = mRingFirstSample.load();
    const int64_t end = mRingEndSample.load();
    // With p 1000, 512 samples and a ring holding [1100, 1400), the valid part is 1100 to 1400.
    // That gives 100 silent samples before it, 300 copied and 112 silent after it.
    const int64_t validStart = std::clamp(p, first, end);
    const int64_t validEnd = std::clamp(p + n, first, end);
    const int32_t ringSize = mRing.getNumSamples();
    if (validStart == validEnd || ringSize <= 0 || !info.output) {
        info.clearActiveBufferRegion();
    } else {
        const int32_t before = static_cast<int32_t>(validStart - p);
        const int32_t after = static_cast<int32_t>(n - (validEnd - p));
        if (before > 0) {
            info.output->clear(info.outputOffset, before);
        }
        if (after > 0) {
            info.output->clear(info.outputOffset + n - after, after);
        }
        const int32_t count = static_cast<int32_t>(validEnd - validStart);
        const int32_t slot = static_cast<int32_t>(validStart % ringSize);
        // A copy that runs over the end of the ring is split: 300 samples from slot 1000 of 1024
        // take 24 there and 276 from slot 0.
        const int32_t firstPart = std::min(count, ringSize - slot);
        const int32_t channels = std::min(mRingChannels, info.output->getNumChannels());
        for (int32_t c = 0; c < channels; ++c) {
            info.output->copyFrom(c, info.outputOffset + before, mRing, c, slot, firstPart);
            if (count > firstPart) {
                info.output->copyFrom(c, info.outputOffset + before + firstPart, mRing, c, 0,
                                      count - firstPart);
            }
        }
        for (int32_t c = channels; c < info.output->getNumChannels(); ++c) {
            info.output->clear(c, info.outputOffset + before, count);
        }
    }
    // Advances even when samples were missing, so a late reader causes a gap and not a delay.
    mPlayPosition.fetch_add(n);
}

int32_t BufferingAudioSource::useTimeSlice() {
    return readNextBufferChunk() ? 1 : 100;
}

bool BufferingAudioSource::readNextBufferChunk() {
    int64_t newStart = 0;
    int64_t sectionStart = 0;
    int64_t sectionEnd = 0;
    int32_t ringSize = 0;
    {
        ScopedLock lock(mLock);
        ringSize = mRing.getNumSamples();
        if (ringSize <= 0 || !mSource) {
            return false;
        }
        const bool looping = mSource->isLooping();
        // Samples past the end of the source differ between looping and not looping, so a change
        // discards the ring.
        if (looping != mSeenLooping) {
            mSeenLooping = looping;
            mRingFirstSample.store(0);
            mRingEndSample.store(0);
        }
        newStart = std::max<int64_t>(0, mPlayPosition.load());
        const int64_t newEnd = newStart + ringSize - 4;
        const int64_t first = mRingFirstSample.load();
        const int64_t end = mRingEndSample.load();
        // The play position has left the ring, so filling starts over there. Emptying the range
        // first keeps getNextAudioBlock off the slots about to be overwritten.
        if (newStart < first || newStart >= end) {
            sectionStart = newStart;
            sectionEnd = std::min(newEnd, newStart + 2048);
            mRingFirstSample.store(0);
            // Small advances are left to add up: after 400 samples of a full ring both differences
            // are 400 and nothing is read.
            mRingEndSample.store(0);
        } else if (std::llabs(newStart - first) <= 512 && std::llabs(newEnd - end) <= 512) {
            return false;
        } else {
            sectionStart = end;
            sectionEnd = std::min(newEnd, end + 2048);
            // Played samples are given up before their slots are reused. With a ring of 8192
            // holding [0, 8188) and play position 1000, samples 8188 to 9187 are read into slots
            // 8188 to 8191 and 0 to 995, all outside the range still offered.
            mRingFirstSample.store(newStart);
            mRingEndSample.store(std::min(end, sectionEnd));
        }
    }
    if (sectionEnd <= sectionStart) {
        return false;
    }
    const int32_t slot = static_cast<int32_t>(sectionStart % ringSize);
    const int32_t length = static_cast<int32_t>(sectionEnd - sectionStart);
    const int32_t firstPart = std::min(length, ringSize - slot);
    // Reading happens without the lock, so a slow source does not block a caller copying samples
    // already held.
    readBufferSection(sectionStart, firstPart, slot);
    if (length > firstPart) {
        readBufferSection(sectionStart + firstPart, length - firstPart, 0);
    }
    {
        ScopedLock lock(mLock);
        // The range grows only once the samples are in place; the signal after it wakes a caller
        // waiting for them.
        mRingFirstSample.store(newStart);
        mRingEndSample.store(sectionEnd);
    }
    mChunkReadEvent.signal();
    return true;
}

void BufferingAudioSource::readBufferSection(int64_t start, int32_t length, int32_t ringOffset) {
    // Consecutive chunks follow on from each other, so the source is repositioned only when it
    // stands elsewhere.
    if (mSource->getNextReadPosition() != start) {
        mSource->setNextReadPosition(start);
    }
    mSource->getNextAudioBlock(AudioSourceChannelInfo(&mRing, ringOffset, length));
}

}  // namespace Audio
}  // namespace Orvanta
