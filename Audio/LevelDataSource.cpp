/*
 * Scans an audio reader in blocks and hands the resulting level pairs to the owning thumbnail.
 * initialise registers the source with the cache's thread, which then drives useTimeSlice; a slice
 * reads one block through readNextBlock, and once the finished sample count reaches the source
 * length the thumbnail is stored in the cache. mAccessLock is held while the reader is used and
 * given up before setLevels and storeThumb are called.
 */
#include "Audio/LevelDataSource.h"

#include <algorithm>

#include "Audio/AudioThumbnail.h"
#include "Audio/AudioThumbnailCache.h"

namespace Orvanta {
namespace Audio {

LevelDataSource::LevelDataSource(AudioThumbnail& owner, AudioReader* reader, int64_t hash)
    : mHashCode(hash), mOwner(owner), mReader(reader) {}

LevelDataSource::~LevelDataSource() {
    // Goes first, while the members still exist, because the thread calls useTimeSlice through
    // this pointer.
    mOwner.getCache().getTimeSliceThread().removeTimeSliceClient(this);
}

void LevelDataSource::initialise(int64_t samplesFinished) {
    ScopedLock lock(mAccessLock);
    mNumSamplesFinished = samplesFinished;
    if (mReader) {
        mSourceLength = mReader->length();
        mNumChannels = mReader->channelCount();
        mSampleRate = mReader->sampleRate();
        if (mSourceLength < 1) {
            mReader.reset();
        }
    }
    // With no reader the length keeps its default of 0, so the source counts as complete and is
    // not registered.
    if (isFullyLoaded()) {
        mReader.reset();
    } else {
        mOwner.getCache().getTimeSliceThread().addTimeSliceClient(this, 0);
    }
}

void LevelDataSource::getLevels(int64_t start, int32_t count, std::vector<Range<float>>& levels) {
    ScopedLock lock(mAccessLock);
    if (!mReader) {
        return;
    }
    const int32_t channels = mReader->channelCount();
    if (static_cast<int32_t>(levels.size()) < channels) {
        levels.resize(static_cast<size_t>(channels));
    }
    mReader->readMaxLevels(start, count, levels.data(), channels);
    mLastAccessTime = thumbnailClockMillis();
}

void LevelDataSource::releaseResources() {
    ScopedLock lock(mAccessLock);
    mReader.reset();
}

int32_t LevelDataSource::useTimeSlice() {
    {
        ScopedLock lock(mAccessLock);
        if (isFullyLoaded()) {
            if (!mReader) {
                return -1;
            }
            // readNextBlock also stamps mLastAccessTime, so the reader outlives the final block by
            // at least 3000 ms unless it is released.
            if (thumbnailClockMillis() - mLastAccessTime < 3000) {
                return 200;
            }
            mReader.reset();
            return -1;
        }
        if (!mReader) {
            return 200;
        }
        if (!readNextBlock()) {
            return 0;
        }
    }
    mOwner.getCache().storeThumb(mOwner, mHashCode);
    return 200;
}

bool LevelDataSource::readNextBlock() {
    if (isFullyLoaded()) {
        return true;
    }
    const int32_t samplesPerPair = mOwner.getSamplesPerPair();
    const int64_t span = std::min<int64_t>(int64_t{samplesPerPair} * 256, mSourceLength - mNumSamplesFinished);
    if (span <= 0 || samplesPerPair <= 0) {
        return isFullyLoaded();
    }
    // With 512 samples per pair and 200000 samples, the first block spans 131072 samples and fills
    // pairs 0 to 255; the second starts at pair 256 and has 390 - 256 = 134 pairs.
    const int64_t firstIndex = mNumSamplesFinished / samplesPerPair;
    const int32_t count = static_cast<int32_t>((mNumSamplesFinished + span) / samplesPerPair - firstIndex);
    const int32_t channels = std::max(mNumChannels, 0);

    std::vector<std::vector<MinMaxValue>> pairs(static_cast<size_t>(channels),
                                                std::vector<MinMaxValue>(static_cast<size_t>(count)));
    std::vector<Range<float>> levels(static_cast<size_t>(channels));
    for (int32_t i = 0; i < count && channels > 0; ++i) {
        mReader->readMaxLevels((firstIndex + i) * samplesPerPair, samplesPerPair, levels.data(), channels);
        for (int32_t c = 0; c < channels; ++c) {
            pairs[static_cast<size_t>(c)][static_cast<size_t>(i)].setFloat(levels[static_cast<size_t>(c)].start,
                                                                           levels[static_cast<size_t>(c)].end);
        }
    }
    {
        // The thumbnail's lock is never taken inside the reader's.
        ScopedUnlock unlock(mAccessLock);
        mOwner.setLevels(pairs, static_cast<int32_t>(firstIndex), channels, count);
    }
    // releaseResources may have run while the lock was open, so nothing from here on uses mReader.
    mNumSamplesFinished += span;
    mLastAccessTime = thumbnailClockMillis();
    return isFullyLoaded();
}

}  // namespace Audio
}  // namespace Orvanta
