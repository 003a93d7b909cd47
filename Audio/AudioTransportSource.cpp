/*
 * Links a caller's source, an optional read-ahead buffer, an optional rate converter and a speed
 * and pitch stage, then renders by pulling from that last stage and applying fade and gain. Seeks
 * and position queries skip the chain and go to mPositionTarget, the read-ahead buffer or the bare
 * source, so positions are converted between output and source samples there. Swapping a chain and
 * rendering a block both hold mLock, while stop reaches the renderer only through atomic flags.
 * The source may be set before or after prepareToPlay, since the block size and rate are
 * remembered for a later chain.
 */
#include "Audio/AudioTransportSource.h"

#include <algorithm>
#include <cmath>

#include "Audio/BufferingAudioSource.h"
#include "Audio/ResamplingAudioSource.h"
#include "Audio/SonicAudioSource.h"
#include "Audio/TimeSliceThread.h"

namespace Orvanta {
namespace Audio {

namespace {

constexpr int32_t kStopFadeSamples = 256;

// trunc(value) as a sample position, saturating.
int64_t toPosition(double value) {
    // NaN fails both range comparisons below and would reach the cast, which is undefined for it,
    // so it is caught first.
    if (std::isnan(value)) {
        return 0;
    }
    value = std::trunc(value);
    // The limit lies just inside the int64_t range, because casting a double beyond that range is
    // undefined.
    if (value >= 9.0e18) {
        return static_cast<int64_t>(9.0e18);
    }
    if (value <= -9.0e18) {
        return static_cast<int64_t>(-9.0e18);
    }
    return static_cast<int64_t>(value);
}

}  // namespace

AudioTransportSource::~AudioTransportSource() {
    // Deletes the chain but not the caller's source. The release that follows then finds no chain
    // head and only clears mPrepared.
    setSource(nullptr, 0, nullptr, 0, 2);
    releaseMasterResources();
}

void AudioTransportSource::setSource(PositionableAudioSource* replacement, int32_t readAheadSize,
                                     TimeSliceThread* thread, double sourceRate, int32_t channels) {
    if (replacement == mSource.load()) {
        if (!replacement) {
            return;
        }
        // Setting the same source again first tears the old chain down. Otherwise two read-ahead
        // buffers could read the one source at once and move its position under each other.
        setSource(nullptr, 0, nullptr, 0, 2);
    }
    BufferingAudioSource* oldBuffering = nullptr;
    ResamplingAudioSource* oldResampler = nullptr;
    SonicAudioSource* oldSpeedStage = nullptr;
    AudioSource* oldChainHead = nullptr;
    bool prepared = false;
    int32_t blockSize = 0;
    double sampleRate = 0;
    {
        ScopedLock lock(mLock);
        oldBuffering = mReadAheadSource;
        oldResampler = mRateConverter.load();
        oldSpeedStage = mSpeedStage.load();
        oldChainHead = mChainHead;
        prepared = mPrepared;
        blockSize = mBlockSize;
        sampleRate = mSampleRate.load();
        mReadAheadSize = readAheadSize;
        mSourceRate.store(sourceRate);
    }

    BufferingAudioSource* newBuffering = nullptr;
    ResamplingAudioSource* newResampler = nullptr;
    SonicAudioSource* newSpeedStage = nullptr;
    PositionableAudioSource* newPositionable = nullptr;
    if (replacement) {
        newPositionable = replacement;
        if (readAheadSize >= 1 && thread) {
            newBuffering =
                new BufferingAudioSource(replacement, *thread, false, readAheadSize, channels, true);
            newPositionable = newBuffering;
        }
        // A newly attached source starts from its beginning, wherever it stood before.
        newPositionable->setNextReadPosition(0);
        if (sourceRate > 0) {
            newResampler = new ResamplingAudioSource(newPositionable, false, channels);
        }
        newSpeedStage = new SonicAudioSource(newResampler ? static_cast<AudioSource*>(newResampler)
                                                          : static_cast<AudioSource*>(newPositionable),
                                             false, channels);
        // The stage carries the speed and pitch already set on this transport.
        newSpeedStage->setSpeed(mSpeed.load());
        newSpeedStage->setPitch(mPitch.load());
        // If the transport is already prepared, the new chain is prepared here, before it becomes
        // visible to the renderer. Otherwise that waits for prepareToPlay.
        if (prepared) {
            if (newResampler && sourceRate > 0 && sampleRate > 0) {
                newResampler->setResamplingRatio(sourceRate / sampleRate);
            }
            newSpeedStage->prepareToPlay(blockSize, sampleRate);
        }
    }

    {
        // Up to this point getNextAudioBlock renders the old chain; the lock makes it see either
        // the whole old chain or the whole new one. Playback is off afterwards, so start must be
        // called again.
        ScopedLock lock(mLock);
        mSource.store(replacement);
        mReadAheadSource = newBuffering;
        mRateConverter.store(newResampler);
        mPositionTarget.store(newPositionable);
        mSpeedStage.store(newSpeedStage);
        mChainHead = newSpeedStage;
        mInputFinished.store(false);
        mPlaying.store(false);
    }

    // getNextAudioBlock holds the lock for its whole run, so after the swap it cannot be using the
    // old chain. The speed stage is deleted before the objects it was built on.
    if (oldChainHead) {
        oldChainHead->releaseResources();
    }
    delete oldSpeedStage;
    delete oldBuffering;
    delete oldResampler;
}

void AudioTransportSource::start() {
    if (mPlaying.load()) {
        return;
    }
    // Does nothing without a chain, so a source must be set first. The lock also guards
    // mPreviousGain, which is a plain float shared with the renderer.
    ScopedLock lock(mLock);
    if (mChainHead) {
        // The first block after a start begins at the current gain.
        mPreviousGain = mGain.load();
        mPlaying.store(true);
        mOutputStopped.store(false);
        mInputFinished.store(false);
    }
}

void AudioTransportSource::stop() {
    mOutputStopped.store(true);
    if (mPlaying.load()) {
        mPlaying.store(false);
    }
}

void AudioTransportSource::setPosition(double seconds) {
    const double rate = mSampleRate.load();
    if (rate > 0) {
        // The position is scaled by the speed: 10 seconds at speed 1.5 and 48000 Hz become 720000
        // output-rate samples. getCurrentPosition divides by the same factors to get back to 10.
        setNextReadPosition(toPosition(static_cast<double>(mSpeed.load()) * seconds * rate));
    }
}

double AudioTransportSource::getCurrentPosition() const {
    const double rate = mSampleRate.load();
    if (rate > 0) {
        return static_cast<double>(getNextReadPosition()) / rate / mSpeed.load();
    }
    return 0;
}

double AudioTransportSource::getLengthInSeconds() const {
    const double rate = mSampleRate.load();
    if (rate > 0) {
        // A higher speed shortens the timeline: 60 seconds of audio at speed 2 report 30.
        return static_cast<double>(getTotalLength()) / rate / mSpeed.load();
    }
    return 0;
}

void AudioTransportSource::setSpeed(float speed) {
    // The lock keeps the stage from being swapped out and deleted during the call. Without a stage
    // the value is dropped, so speed is set after setSource; later chains then inherit it.
    ScopedLock lock(mLock);
    SonicAudioSource* stage = mSpeedStage.load();
    if (stage && std::isfinite(speed) && speed > 0) {
        mSpeed.store(speed);
        stage->setSpeed(speed);
    }
}

void AudioTransportSource::setPitch(float pitch) {
    ScopedLock lock(mLock);
    SonicAudioSource* stage = mSpeedStage.load();
    if (stage && std::isfinite(pitch) && pitch > 0) {
        mPitch.store(pitch);
        stage->setPitch(pitch);
    }
}

void AudioTransportSource::setNextReadPosition(int64_t position) {
    PositionableAudioSource* target = mPositionTarget.load();
    if (!target) {
        return;
    }
    const double rate = mSampleRate.load();
    const double sourceRate = mSourceRate.load();
    if (rate > 0 && sourceRate > 0) {
        // From output samples to source samples: 720000 at 48000 Hz becomes 661500 for a 44100 Hz
        // source. With no source rate the position passes through unchanged.
        position = toPosition(static_cast<double>(position) * sourceRate / rate);
    }
    // The target moves before the stages are flushed. In the opposite order, a block rendered in
    // between could refill them with samples from the old position.
    target->setNextReadPosition(position);
    if (ResamplingAudioSource* resampler = mRateConverter.load()) {
        resampler->flushBuffers();
    }
    if (SonicAudioSource* stage = mSpeedStage.load()) {
        stage->flushBuffers();
    }
    mInputFinished.store(false);
}

int64_t AudioTransportSource::getNextReadPosition() const {
    PositionableAudioSource* target = mPositionTarget.load();
    if (!target) {
        return 0;
    }
    const double rate = mSampleRate.load();
    const double sourceRate = mSourceRate.load();
    // The inverse of the ratio used for seeking: 44100 source samples at 44100 Hz count as 48000
    // at an output rate of 48000 Hz.
    const double ratio = (rate > 0 && sourceRate > 0) ? rate / sourceRate : 1.0;
    return toPosition(static_cast<double>(target->getNextReadPosition()) * ratio);
}

int64_t AudioTransportSource::getTotalLength() const {
    ScopedLock lock(mLock);
    PositionableAudioSource* target = mPositionTarget.load();
    if (!target) {
        return 0;
    }
    const double rate = mSampleRate.load();
    const double sourceRate = mSourceRate.load();
    const double ratio = (rate > 0 && sourceRate > 0) ? rate / sourceRate : 1.0;
    return toPosition(static_cast<double>(target->getTotalLength()) * ratio);
}

bool AudioTransportSource::isLooping() const {
    ScopedLock lock(mLock);
    PositionableAudioSource* target = mPositionTarget.load();
    return target && target->isLooping();
}

void AudioTransportSource::prepareToPlay(int32_t samplesPerBlock, double sampleRate) {
    ScopedLock lock(mLock);
    mBlockSize = samplesPerBlock;
    mSampleRate.store(sampleRate);
    ResamplingAudioSource* resampler = mRateConverter.load();
    const double sourceRate = mSourceRate.load();
    // The ratio goes first so that the converter sizes its ring for it.
    if (resampler && sourceRate > 0 && sampleRate > 0) {
        resampler->setResamplingRatio(sourceRate / sampleRate);
    }
    // With no chain yet, the stored block size, rate and mPrepared let a later setSource prepare
    // the one it builds.
    if (mChainHead) {
        mChainHead->prepareToPlay(samplesPerBlock, sampleRate);
    }
    mInputFinished.store(false);
    mPrepared = true;
}

void AudioTransportSource::releaseResources() {
    releaseMasterResources();
}

void AudioTransportSource::releaseMasterResources() {
    ScopedLock lock(mLock);
    if (mChainHead) {
        mChainHead->releaseResources();
    }
    // A chain set from now on stays unprepared until the next prepareToPlay.
    mPrepared = false;
}

void AudioTransportSource::getNextAudioBlock(const AudioSourceChannelInfo& info) {
    ScopedLock lock(mLock);
    // A stopped transport returns before pulling the chain, so the position stands still. The gain
    // is still followed, so no old ramp is left over for the next start.
    if (!mChainHead || mOutputStopped.load() || !info.output) {
        info.clearActiveBufferRegion();
        mOutputStopped.store(true);
        mPreviousGain = mGain.load();
        return;
    }
    mChainHead->getNextAudioBlock(info);
    AudioBuffer<float>& buffer = *info.output;
    const int32_t channels = buffer.getNumChannels();

    if (!mPlaying.load()) {
        // A stop raced in: fade out over at most 256 samples.
        const int32_t fade = std::min(info.sampleCount, kStopFadeSamples);
        for (int32_t c = 0; c < channels; ++c) {
            buffer.applyGainRamp(c, info.outputOffset, fade, 1.0f, 0.0f);
        }
        if (info.sampleCount > kStopFadeSamples) {
            buffer.clear(info.outputOffset + kStopFadeSamples, info.sampleCount - kStopFadeSamples);
        }
    }

    PositionableAudioSource* target = mPositionTarget.load();
    // Both values come from the target, so no rate conversion is needed. With a length of 1000,
    // position 1001 still plays on and 1002 ends the stream; the current block is still delivered.
    if (target && target->getNextReadPosition() > target->getTotalLength() + 1 && !target->isLooping()) {
        mPlaying.store(false);
        mInputFinished.store(true);
    }
    // This may overwrite the flag of a stop that has not yet cleared mPlaying. The next block then
    // takes the fade branch above and sets the flag again.
    mOutputStopped.store(!mPlaying.load());

    const float gain = mGain.load();
    for (int32_t c = channels; --c >= 0;) {
        if (buffer.hasBeenCleared()) {
            break;
        }
        if (gain != mPreviousGain) {
            buffer.applyGainRamp(c, info.outputOffset, info.sampleCount, mPreviousGain, gain);
        } else if (gain == 0.0f) {
            buffer.clear(c, info.outputOffset, info.sampleCount);
        } else if (gain != 1.0f) {
            buffer.applyGain(c, info.outputOffset, info.sampleCount, gain);
        }
    }
    // The next block's ramp starts where this one ended, which keeps a gain change free of steps.
    mPreviousGain = gain;
}

}  // namespace Audio
}  // namespace Orvanta
