/*
 * Maps reads onto a window of another reader. The format is copied from the source at
 * construction, the window is clamped to the source's length, and a read is cut to the window
 * before it is passed on, shifted by the first sample.
 */
#include "Audio/AudioSubsectionReader.h"

#include <algorithm>
#include <cstring>

namespace Orvanta {
namespace Audio {

AudioSubsectionReader::AudioSubsectionReader(AudioReader* source, int64_t start, int64_t length,
                                             bool ownsSource)
    : mSource(source), mOwnsSource(ownsSource) {
    if (mSource) {
        mSampleRate = mSource->sampleRate();
        mBitsPerSample = mSource->bitsPerSample();
        mChannelCount = mSource->channelCount();
        mFloatSamples = mSource->floatSamples();
    }
    setStartSampleAndLength(start, length);
}

AudioSubsectionReader::~AudioSubsectionReader() {
    if (mOwnsSource) {
        delete mSource;
    }
}

void AudioSubsectionReader::setStartSampleAndLength(int64_t start, int64_t length) {
    mFirstSample = start;
    // A start past the source's end gives an empty range. With a source of 1000 samples, start 900
    // and length 300 leave 100.
    const int64_t available = mSource ? std::max<int64_t>(0, mSource->length() - start) : 0;
    mRangeLength = std::max<int64_t>(0, std::min(length, available));
    mLength = mRangeLength;
}

bool AudioSubsectionReader::valid() const {
    return mSource && mSource->valid();
}

bool AudioSubsectionReader::readSamples(int32_t** channels, int32_t channelCount, int32_t offset,
                                        int64_t filePosition, int32_t count) {
    // The whole destination is zeroed first and the part inside the range is read over it: range
    // 100, position 80 and count 50 read 20 samples and leave 30 zeros.
    if (mRangeLength - filePosition < count) {
        for (int32_t c = 0; c < channelCount; ++c) {
            if (channels[c] && count > 0) {
                std::memset(channels[c] + offset, 0, sizeof(int32_t) * static_cast<size_t>(count));
            }
        }
        count = static_cast<int32_t>(std::max<int64_t>(0, mRangeLength - filePosition));
    }
    // A read wholly past the range succeeds, as its zeros are already written.
    if (!mSource || count <= 0) {
        return true;
    }
    return mSource->readSamples(channels, channelCount, offset, mFirstSample + filePosition, count);
}

}  // namespace Audio
}  // namespace Orvanta
