/*
 * Keeps thumbnails as byte blocks, one per hash: storeThumb fills a block through saveTo and
 * loadThumb replays it through loadFrom. A miss in memory and every store also go through two
 * virtual hooks, which do nothing here. mLock covers the entry list and is still held while the
 * hooks and the thumbnail's own load and save run.
 */
#include "Audio/AudioThumbnailCache.h"

#include <algorithm>
#include <chrono>

#include "Audio/AudioThumbnailBase.h"
#include "Audio/MemoryInputStream.h"
#include "Audio/MemoryOutputStream.h"

namespace Orvanta {
namespace Audio {

// Steady rather than wall time, so a change of the system clock can't reorder the entries;
// accesses within one millisecond tie.
int64_t thumbnailClockMillis() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

AudioThumbnailCache::AudioThumbnailCache(int32_t capacity) : mThread("thumb cache"), mCapacity(capacity) {
    mThread.startThread();
}

AudioThumbnailCache::~AudioThumbnailCache() {
    clear();
    // Stopped in the body, while the members are still alive.
    mThread.stopThread(2000);
}

bool AudioThumbnailCache::loadThumb(AudioThumbnailBase& thumb, int64_t hash) {
    ScopedLock lock(mLock);
    for (auto it = mEntries.rbegin(); it != mEntries.rend(); ++it) {
        Entry& entry = **it;
        if (entry.hash == hash) {
            entry.lastAccess = thumbnailClockMillis();
            MemoryInputStream input(entry.data, false);
            thumb.loadFrom(input);
            return true;
        }
    }
    return loadNewThumb(thumb, hash);
}

void AudioThumbnailCache::storeThumb(const AudioThumbnailBase& thumb, int64_t hash) {
    ScopedLock lock(mLock);
    // Without capacity only the hook below runs. Past this check the capacity is at least 1, so a
    // full list has an entry 0 to replace.
    if (mCapacity > 0) {
        Entry* entry = nullptr;
        for (const auto& existing : mEntries) {
            if (existing->hash == hash) {
                entry = existing.get();
            }
        }
        if (!entry) {
            std::unique_ptr<Entry> created(new Entry());
            created->hash = hash;
            created->lastAccess = thumbnailClockMillis();
            // The raw pointer stays good after the move, which hands over ownership but leaves the
            // Entry in place.
            entry = created.get();
            if (static_cast<int32_t>(mEntries.size()) < mCapacity) {
                mEntries.push_back(std::move(created));
            } else {
                // The oldest access; on equal times the later entry.
                size_t oldest = 0;
                // Access times 5, 3, 3 pick index 2.
                for (size_t i = 1; i < mEntries.size(); ++i) {
                    if (mEntries[i]->lastAccess <= mEntries[oldest]->lastAccess) {
                        oldest = i;
                    }
                }
                mEntries[oldest] = std::move(created);
            }
        }
        MemoryOutputStream output(entry->data, false);
        thumb.saveTo(output);
    }
    saveNewlyFinishedThumbnail(thumb, hash);
}

void AudioThumbnailCache::removeThumb(int64_t hash) {
    ScopedLock lock(mLock);
    mEntries.erase(std::remove_if(mEntries.begin(), mEntries.end(),
                                  [hash](const std::unique_ptr<Entry>& entry) { return entry->hash == hash; }),
                   mEntries.end());
}

void AudioThumbnailCache::clear() {
    ScopedLock lock(mLock);
    mEntries.clear();
}

int32_t AudioThumbnailCache::getNumEntries() const {
    ScopedLock lock(mLock);
    return static_cast<int32_t>(mEntries.size());
}

void AudioThumbnailCache::saveNewlyFinishedThumbnail(const AudioThumbnailBase&, int64_t) {}

bool AudioThumbnailCache::loadNewThumb(AudioThumbnailBase&, int64_t) {
    return false;
}

}  // namespace Audio
}  // namespace Orvanta
