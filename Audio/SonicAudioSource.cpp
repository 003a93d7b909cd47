/*
 * Feeds blocks from the input into a sonic stream and renders what the stream gives back. With one
 * channel, the stream changes both speed and pitch. With two, the stream only stretches time, and
 * a resampler that reads the stream through StreamSource shifts the pitch; at pitch 1 it is
 * bypassed. The resampler calls back into renderFromStream while mLock is already held, so that
 * lock has to be re-entrant. Until prepareToPlay has created the stream, and again after
 * releaseResources, blocks are silent.
 */
#include "Audio/SonicAudioSource.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "Audio/ResamplingAudioSource.h"

extern "C" {
#include <sonic.h>
}

namespace Orvanta {
namespace Audio {

namespace {

// Frames pulled from the input for each feed of the stream, whatever block size the caller asks
// for; mInputBlock and the discard buffer in flushBuffers are sized from it.
constexpr int32_t kInputBlock = 1024;

int16_t floatToSample(float x) {
    // A NaN would pass through the clamp below, and its conversion to an integer is undefined.
    if (std::isnan(x)) {
        x = 0.0f;
    }
    // Shifting to a non-negative range first makes the truncation round down on both sides of
    // zero. 0.5 becomes 49152 and then 16384, while 1.0 becomes 65536, is clamped to 65535 and
    // ends as 32767.
    double v = std::trunc((1.0 + static_cast<double>(x)) * 32768.0);
    v = std::min(std::max(v, 0.0), 65535.0);
    return static_cast<int16_t>(static_cast<int32_t>(v) - 32768);
}

// Zero has to be excluded because the two-channel path divides the speed by the pitch.
bool usable(float value) {
    return std::isfinite(value) && value > 0.0f;
}

}  // namespace

int sonicWriteChannelsToStream(sonicStreamStruct* stream, const float* left, const float* right,
                               int32_t count) {
    if (!stream || !left || count < 0) {
        return 0;
    }
    if (sonicGetNumChannels(stream) == 1) {
        return sonicWriteFloatToStream(stream, const_cast<float*>(left), count);
    }
    std::vector<short> interleaved(static_cast<size_t>(count) * 2);
    // Without a right channel, the left one is written to both sides.
    const float* second = right ? right : left;
    for (int32_t i = 0; i < count; ++i) {
        interleaved[2 * static_cast<size_t>(i)] = floatToSample(left[i]);
        interleaved[2 * static_cast<size_t>(i) + 1] = floatToSample(second[i]);
    }
    return sonicWriteShortToStream(stream, interleaved.data(), count);
}

int sonicReadChannelsFromStream(sonicStreamStruct* stream, float* left, float* right, int32_t maxSamples) {
    if (!stream || !left || maxSamples <= 0) {
        return 0;
    }
    if (sonicGetNumChannels(stream) == 1) {
        const int got = sonicReadFloatFromStream(stream, left, maxSamples);
        if (right && got > 0) {
            std::copy(left, left + got, right);
        }
        return got;
    }
    const int available = sonicSamplesAvailable(stream);
    if (available <= 0) {
        return 0;
    }
    // Capping at what is available keeps the temporary buffer no larger than the data that can be
    // read.
    const int n = std::min(maxSamples, available);
    std::vector<short> interleaved(static_cast<size_t>(n) * 2);
    const int got = sonicReadShortFromStream(stream, interleaved.data(), n);
    for (int i = 0; i < got; ++i) {
        // Full scale 32767 reads back as exactly 1.0, while -32768 comes out slightly below -1.0.
        left[i] = static_cast<float>(interleaved[2 * static_cast<size_t>(i)]) / 32767.0f;
        if (right) {
            right[i] = static_cast<float>(interleaved[2 * static_cast<size_t>(i) + 1]) / 32767.0f;
        }
    }
    return got;
}

// The stream's output as a source, read by the pitch shifter.
class SonicAudioSource::StreamSource : public AudioSource {
public:
    explicit StreamSource(SonicAudioSource& owner) : mOwner(owner) {}
    void prepareToPlay(int32_t, double) override {}
    void releaseResources() override {}
    void getNextAudioBlock(const AudioSourceChannelInfo& info) override { mOwner.renderFromStream(info); }

private:
    SonicAudioSource& mOwner;
};

// The channel count is limited to 1 or 2. The resampler is told not to own its input, since
// mStreamSource already owns it.
SonicAudioSource::SonicAudioSource(AudioSource* input, bool ownsInput, int32_t numChannels)
    : mOwnsInput(ownsInput), mInput(input), mNumChannels(std::min(std::max(numChannels, 1), 2)) {
    if (mNumChannels == 2) {
        mStreamSource.reset(new StreamSource(*this));
        mPitchShifter.reset(new ResamplingAudioSource(mStreamSource.get(), false, 2));
    }
}

SonicAudioSource::~SonicAudioSource() {
    // The resampler holds a plain pointer to mStreamSource, so it is destroyed while that object
    // still exists.
    mPitchShifter.reset();
    if (mStream) {
        sonicDestroyStream(mStream);
        mStream = nullptr;
    }
    if (mOwnsInput) {
        delete mInput;
    }
}

void SonicAudioSource::prepareToPlay(int32_t samplesPerBlock, double sampleRate) {
    if (mInput) {
        mInput->prepareToPlay(samplesPerBlock, sampleRate);
    }
    ScopedLock lock(mLock);
    if (mInputBlock.getNumChannels() != mNumChannels || mInputBlock.getNumSamples() != kInputBlock) {
        mInputBlock.setSize(mNumChannels, kInputBlock);
    }
    const int rate = static_cast<int>(std::min(std::max(std::trunc(sampleRate), 1.0), 16777216.0));
    // An existing stream is kept when preparing again and only has its rate changed, so audio it
    // already holds is not dropped here.
    if (mStream) {
        if (sonicGetSampleRate(mStream) != rate) {
            sonicSetSampleRate(mStream, rate);
        }
    } else {
        mStream = sonicCreateStream(rate, mNumChannels);
        if (!mStream) {
            throw std::bad_alloc();
        }
    }
    if (mPitchShifter) {
        mPitchShifter->prepareToPlay(samplesPerBlock, sampleRate);
    }
    // Values set before preparation were only stored; this is where they reach the stream and the
    // resampler.
    applySpeedAndPitch();
    mPrepared = true;
}

void SonicAudioSource::applySpeedAndPitch() {
    if (!mStream) {
        return;
    }
    if (mPitchShifter) {
        // The resampler consumes mPitch stream samples per output sample, which multiplies the
        // tempo by the pitch, and the division cancels that. Speed 1.5 at pitch 2 runs the stream
        // at 0.75, and 0.75 times 2 gives back 1.5.
        sonicSetSpeed(mStream, mSpeed / mPitch);
        sonicSetPitch(mStream, 1.0f);
        mPitchShifter->setResamplingRatio(mPitch);
    } else {
        sonicSetSpeed(mStream, mSpeed);
        sonicSetPitch(mStream, mPitch);
    }
}

void SonicAudioSource::releaseResources() {
    if (mInput) {
        mInput->releaseResources();
    }
    ScopedLock lock(mLock);
    if (mPitchShifter) {
        mPitchShifter->releaseResources();
    }
    if (mStream) {
        sonicDestroyStream(mStream);
        // The null pointer makes later blocks silent and tells prepareToPlay to create a new
        // stream; speed and pitch are kept for it.
        mStream = nullptr;
    }
    mPrepared = false;
}

void SonicAudioSource::setSpeed(float speed) {
    if (!usable(speed)) {
        return;
    }
    ScopedLock lock(mLock);
    if (mPrepared) {
        if (speed != mSpeed) {
            mSpeed = speed;
            applySpeedAndPitch();
        }
    } else {
        mSpeed = speed;
    }
}

void SonicAudioSource::setPitch(float pitch) {
    if (!usable(pitch)) {
        return;
    }
    ScopedLock lock(mLock);
    if (mPrepared) {
        if (pitch != mPitch) {
            mPitch = pitch;
            applySpeedAndPitch();
            if (mPitchShifter) {
                // The samples held by the resampler were stretched for the old pitch, so they are
                // dropped.
                mPitchShifter->flushBuffers();
            }
        }
    } else {
        mPitch = pitch;
    }
}

float SonicAudioSource::getSpeed() const {
    ScopedLock lock(mLock);
    return mSpeed;
}

float SonicAudioSource::getPitch() const {
    ScopedLock lock(mLock);
    return mPitch;
}

void SonicAudioSource::flushBuffers() {
    ScopedLock lock(mLock);
    if (!mStream) {
        return;
    }
    if (mPitchShifter) {
        mPitchShifter->flushBuffers();
    }
    // Flushing turns input still waiting inside the stream into readable output, which the loop
    // then discards. Reading alone would leave that remainder to sound later.
    sonicFlushStream(mStream);
    std::vector<short> discard(static_cast<size_t>(kInputBlock) * static_cast<size_t>(mNumChannels));
    while (sonicSamplesAvailable(mStream) > 0) {
        // Stops if a read makes no progress, so that a failing stream cannot keep the loop
        // running.
        if (sonicReadShortFromStream(mStream, discard.data(), kInputBlock) <= 0) {
            break;
        }
    }
}

void SonicAudioSource::getNextAudioBlock(const AudioSourceChannelInfo& info) {
    // Serialised against flushes that come without the owner's lock.
    ScopedLock lock(mLock);
    if (!info.output || info.sampleCount <= 0) {
        return;
    }
    if (!mStream || info.output->getNumChannels() <= 0) {
        info.clearActiveBufferRegion();
        return;
    }
    if (shiftsPitchItself()) {
        mPitchShifter->getNextAudioBlock(info);
    } else {
        renderFromStream(info);
    }
}

// Reached directly from getNextAudioBlock or through the resampler, in which case info describes a
// stretch of the resampler's ring and not the caller's buffer.
void SonicAudioSource::renderFromStream(const AudioSourceChannelInfo& info) {
    ScopedLock lock(mLock);
    if (!mStream || !info.output || info.sampleCount <= 0 || info.output->getNumChannels() <= 0) {
        if (info.output) {
            info.clearActiveBufferRegion();
        }
        return;
    }
    const int32_t outChannels = info.output->getNumChannels();
    const AudioSourceChannelInfo inputInfo(&mInputBlock, 0, kInputBlock);
    // The stream's output does not match its input one for one: at speed 2, 1024 output frames
    // take about 2048 input frames. Feeding therefore repeats until enough output is ready, and
    // any surplus stays in the stream for the next call.
    while (sonicSamplesAvailable(mStream) < info.sampleCount) {
        if (mInput) {
            mInput->getNextAudioBlock(inputInfo);
        } else {
            mInputBlock.clear();
        }
        int written = 0;
        if (mNumChannels == 1) {
            written = sonicWriteFloatToStream(mStream, mInputBlock.getWritePointer(0), kInputBlock);
        } else {
            written = sonicWriteChannelsToStream(mStream, mInputBlock.getReadPointer(0),
                                                 mInputBlock.getReadPointer(1), kInputBlock);
        }
        if (!written) {
            break;  // the stream could not take more input
        }
    }
    float* left = info.output->getWritePointer(0, info.outputOffset);
    float* right = outChannels > 1 ? info.output->getWritePointer(1, info.outputOffset) : nullptr;
    int got = 0;
    if (mNumChannels == 1) {
        got = sonicReadFloatFromStream(mStream, left, info.sampleCount);
        if (right && got > 0) {
            std::copy(left, left + got, right);
        }
    } else {
        got = sonicReadChannelsFromStream(mStream, left, right, info.sampleCount);
    }
    // A negative result counts as nothing read, so the offsets below stay inside the block.
    got = std::max(got, 0);
    for (int32_t c = 0; c < std::min(outChannels, 2); ++c) {
        if (got < info.sampleCount) {
            // Silences the part the stream could not fill: with 500 of 512 frames read, frames 500
            // to 511 are zeroed.
            std::fill(info.output->getWritePointer(c, info.outputOffset + got),
                      info.output->getWritePointer(c, info.outputOffset + info.sampleCount), 0.0f);
        }
    }
    // The stream has at most two channels, so further output channels are silent.
    for (int32_t c = 2; c < outChannels; ++c) {
        info.output->clear(c, info.outputOffset, info.sampleCount);
    }
}

}  // namespace Audio
}  // namespace Orvanta
