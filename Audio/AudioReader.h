// The abstract reader: n samples of some channels starting at sample s.
// Samples are exchanged as 32-bit words per channel: floats when
// mFloatSamples is set, else integers with full scale 2^31.
#pragma once

#include <cstdint>

#include "Audio/AudioBuffer.h"
#include "Audio/Range.h"

namespace Orvanta {
namespace Audio {

class AudioReader {
public:
    AudioReader() = default;
    virtual ~AudioReader() = default;
    AudioReader(const AudioReader&) = delete;
    AudioReader& operator=(const AudioReader&) = delete;

    virtual bool valid() const = 0;
    // Minimum and maximum of each of the first channelsToRead channels over
    // [from, from + count).
    virtual void readMaxLevels(int64_t from, int64_t count, Range<float>* results, int32_t channelsToRead);
    // Fills count samples from destination offset in each non-null channel.
    virtual bool readSamples(int32_t** channels, int32_t channelCount, int32_t offset, int64_t filePosition,
                             int32_t count) = 0;

    // Reads with silence before sample 0; extra destination channels get a
    // copy of the last channel read, or zeros.
    bool read(int32_t** channels, int32_t channelCount, int64_t sourcePosition, int32_t count,
              bool copyToExtraChannels);
    // The integer read converted to floats.
    bool read(float* const* channels, int32_t channelCount, int64_t sourcePosition, int32_t count);
    // Reads into a buffer region; with one or two channels the wanted sides
    // of the reader go to the buffer.
    void read(AudioBuffer<float>* buffer, int32_t offset, int32_t count, int64_t sourcePosition,
              bool wantLeft, bool wantRight);

    double sampleRate() const { return mSampleRate; }
    int32_t bitsPerSample() const { return mBitsPerSample; }
    int64_t length() const { return mLength; }
    int32_t channelCount() const { return mChannelCount; }
    bool floatSamples() const { return mFloatSamples; }

protected:
    double mSampleRate = 0;
    int32_t mBitsPerSample = 0;
    int64_t mLength = 0;
    int32_t mChannelCount = 0;
    bool mFloatSamples = false;
};

}  // namespace Audio
}  // namespace Orvanta
