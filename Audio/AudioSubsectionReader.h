// A range [start, start + length) of another reader, seen as a reader of
// its own starting at 0.
#pragma once

#include <cstdint>

#include "Audio/AudioReader.h"

namespace Orvanta {
namespace Audio {

class AudioSubsectionReader : public AudioReader {
public:
    AudioSubsectionReader(AudioReader* source, int64_t start, int64_t length, bool ownsSource);
    ~AudioSubsectionReader() override;

    void setStartSampleAndLength(int64_t start, int64_t length);
    bool valid() const override;
    // Samples past the range are zeros.
    bool readSamples(int32_t** channels, int32_t channelCount, int32_t offset, int64_t filePosition,
                     int32_t count) override;

    AudioReader* source() const { return mSource; }
    int64_t firstSample() const { return mFirstSample; }
    int64_t rangeLength() const { return mRangeLength; }

private:
    AudioReader* mSource;
    int64_t mFirstSample = 0;
    int64_t mRangeLength = 0;
    bool mOwnsSource;
};

}  // namespace Audio
}  // namespace Orvanta
