// Keeps finished thumbnails serialised in memory by hash, replacing the
// least recently used entry when full, and runs the "thumb cache" thread
// on which thumbnails compute their levels.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "Audio/CriticalSection.h"
#include "Audio/MemoryBlock.h"
#include "Audio/TimeSliceThread.h"

namespace Orvanta {
namespace Audio {

class AudioThumbnailBase;

// Milliseconds of a monotonic clock: the access times of the cache and of
// the level sources.
int64_t thumbnailClockMillis();

class AudioThumbnailCache {
public:
    // A capacity of 0 or less stores nothing.
    explicit AudioThumbnailCache(int32_t capacity);
    virtual ~AudioThumbnailCache();
    AudioThumbnailCache(const AudioThumbnailCache&) = delete;
    AudioThumbnailCache& operator=(const AudioThumbnailCache&) = delete;

    // Restores the thumbnail stored under the hash.
    bool loadThumb(AudioThumbnailBase& thumb, int64_t hash);
    void storeThumb(const AudioThumbnailBase& thumb, int64_t hash);
    void removeThumb(int64_t hash);
    void clear();

    int32_t getNumEntries() const;
    TimeSliceThread& getTimeSliceThread() { return mThread; }

protected:
    // Hooks for a cache that keeps thumbnails elsewhere too.
    virtual void saveNewlyFinishedThumbnail(const AudioThumbnailBase& thumb, int64_t hash);
    virtual bool loadNewThumb(AudioThumbnailBase& thumb, int64_t hash);

private:
    struct Entry {
        int64_t hash = 0;
        int64_t lastAccess = 0;
        MemoryBlock data;
    };

    TimeSliceThread mThread;
    std::vector<std::unique_ptr<Entry>> mEntries;
    CriticalSection mLock;
    int32_t mCapacity;
};

}  // namespace Audio
}  // namespace Orvanta
