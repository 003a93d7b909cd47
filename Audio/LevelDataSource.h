// Computes a thumbnail's levels from its reader, a block of pairs per time
// slice of the cache's thread. The reader stays open for getLevels for 3 s
// after its last use once the levels are complete.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "Audio/AudioReader.h"
#include "Audio/CriticalSection.h"
#include "Audio/Range.h"
#include "Audio/TimeSliceThread.h"

namespace Orvanta {
namespace Audio {

class AudioThumbnail;

class LevelDataSource : public TimeSliceClient {
public:
    // Takes ownership of the reader.
    LevelDataSource(AudioThumbnail& owner, AudioReader* reader, int64_t hash);
    ~LevelDataSource() override;

    // Takes the reader's measures and registers with the cache's thread
    // unless the levels are complete.
    void initialise(int64_t samplesFinished);
    // Minimum and maximum of every channel over [start, start + count).
    void getLevels(int64_t start, int32_t count, std::vector<Range<float>>& levels);
    void releaseResources();
    bool isFullyLoaded() const { return mNumSamplesFinished >= mSourceLength; }
    int32_t useTimeSlice() override;

    int64_t sourceLength() const { return mSourceLength; }
    int64_t numSamplesFinished() const { return mNumSamplesFinished; }
    double sampleRate() const { return mSampleRate; }
    int32_t numChannels() const { return mNumChannels; }
    int64_t hashCode() const { return mHashCode; }

private:
    friend class AudioThumbnail;
    // One block of up to 256 pairs; call with mAccessLock held. True when
    // the levels are complete.
    bool readNextBlock();

    int64_t mSourceLength = 0;
    int64_t mNumSamplesFinished = 0;
    double mSampleRate = 0;
    int32_t mNumChannels = 0;
    int64_t mHashCode;
    AudioThumbnail& mOwner;
    std::unique_ptr<AudioReader> mReader;
    CriticalSection mAccessLock;
    int64_t mLastAccessTime = 0;  // milliseconds
};

}  // namespace Audio
}  // namespace Orvanta
