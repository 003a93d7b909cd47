/*
 * Caches decoded frames of video, GIF, video-sequence and still-image sources and decodes ahead of
 * the playhead. An AVSource key maps through mAliases to a shared SourceData in mSources, so
 * several keys can use one entry. Moving the current or predicted index rebuilds a weighted plan
 * (groupWeightSource), evicts against the byte budget (keepMemorySize) and queues pool tasks that
 * fill the entries' frame maps (manageLoadSource). getDataFromManager serves from those maps and
 * otherwise decodes on the calling thread. Where locks nest, the order is mPlanLock, then
 * mDataLock, then an entry's prefetchLock or syncLock; decoding runs without mDataLock.
 */
#include "Media/SourceManager.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <thread>
#include <utility>

#include "Base/FileManager.h"
#include "GL/RotateRenderPass.h"
#include "Log/corelog.h"
#include "Manager/RenderManager.h"
#include "Manager/RenderSettings.h"
#include "Media/AVSource.h"
#include "Media/BaseVideoSourceProvider.h"
#include "Media/GifSourceProvider.h"
#include "Media/ImageLoader.h"
#include "Media/VideoSequenceProvider.h"
#include "Media/VideoSourceProvider.h"
#include "Template/Config.h"

namespace Orvanta {
namespace Core {

namespace {

// The double form scales seconds to frame keys and serves as the TimeUnit scale; the integer form
// turns a key back into whole seconds by integer division.
constexpr double kMicroseconds = 1000000.0;
constexpr long long kMicrosecondsPerUnit = 1000000;
// Weight of a frame at distance 0 from the predicted index.
constexpr int kWeightBits = 20;
// Entries lighter than this lose all frames not in the plan on eviction.
constexpr int64_t kKeepPlannedWeight = 0x80000;
// The playhead may run this many frames ahead of a video task.
constexpr long long kPlayheadSlack = 5;
// Only the source times of the first frames of the window are decoded.
constexpr size_t kDecodedFrames = 5;

// Counts a queued or running task until its function is destroyed.
class TaskTicket {
public:
    // The count rises when the task is created, not when it starts, so waitIdle also waits for
    // tasks still in the queue. A task dropped unrun lowers it again once its function is
    // destroyed.
    explicit TaskTicket(std::atomic<int>& count) : mCount(count) { ++mCount; }
    ~TaskTicket() { --mCount; }
    DN_DISALLOW_COPY(TaskTicket);

private:
    std::atomic<int>& mCount;
};

// For log messages: the pointer belongs to data->files and is good only while that list is
// unchanged.
const char* firstFile(const SourceData* data) {
    return data->files.empty() ? "" : data->files.front().c_str();
}

// The media duration, derived from the frame count when it is 0; a zero
// frame rate is repaired in the cached record.
double repairedDuration(VideoSourceMetadata& metadata) {
    // With 100 frames over 4 s and no rate, the record gets 25 fps. With 50 frames at 25 fps and
    // no duration, 2.0 s is returned while metadata.duration stays 0. If both are 0, the result is
    // 0.
    if (metadata.frameRate == 0 && metadata.duration != 0) {
        metadata.frameRate = static_cast<double>(metadata.frameCount) / metadata.duration;
    }
    if (metadata.duration == 0 && metadata.frameRate != 0) {
        return static_cast<double>(metadata.frameCount) / metadata.frameRate;
    }
    return metadata.duration;
}

}  // namespace

// Turns seconds into the microsecond key of SourceData::frames, cutting the fraction toward zero:
// 1.5 s becomes 1500000. Converting NaN or an out-of-range double to an integer is undefined in
// C++, so NaN maps to 0 and large values saturate before the cast.
FrameKey SourceFrameKey(double seconds) {
    const double scaled = seconds * kMicroseconds;
    if (std::isnan(scaled)) {
        return 0;
    }
    // 2^63 as a double; anything at or beyond it saturates.
    constexpr double kLimit = 9223372036854775808.0;
    if (scaled >= kLimit) {
        return std::numeric_limits<FrameKey>::max();
    }
    if (scaled <= -kLimit) {
        return std::numeric_limits<FrameKey>::min();
    }
    return static_cast<FrameKey>(scaled);
}

SourceData::SourceData() : prefetchLock(1), syncLock(1) {}

// Frees the decoders and the rotate pass without taking either decoder lock, so no thread may
// still be decoding for this entry when it is deleted.
SourceData::~SourceData() {
    delete prefetchDecoder;
    prefetchDecoder = nullptr;
    delete syncDecoder;
    syncDecoder = nullptr;
    delete rotatePass;
    rotatePass = nullptr;
}

SourceManager::SourceManager(long long bytes) : mDataLock(1), mPlanLock(1) {
    long long reported = 50;
    // The budget never falls below kMinimumBytes. mLowMark, a quarter of it, is the headroom that
    // loading asks keepMemorySize for: with a 400 MB budget, eviction begins once more than 300 MB
    // are in use.
    if (bytes < kMinimumBytes) {
        mMaxBytes = kMinimumBytes;
        mLowMark = kMinimumBytes / 4;
    } else {
        mMaxBytes = bytes;
        mLowMark = bytes >> 2;
        reported = bytes >> 20;
    }
    DNLogInfo("SourceManager enabled, cache size : %lldM", reported);
}

SourceManager::~SourceManager() {
    // The pool is stopped and its queue emptied before the entries go, because queued tasks hold
    // raw SourceData pointers.
    mPool.stop();
    mPool.removeAllTask();
    {
        SemaphoreHold data(mDataLock);
        for (auto& entry : mSources) {
            delete entry.second;
        }
        mSources.clear();
    }
    mAliases.clear();
    mWeightGroups.clear();
    mFrameRecords.clear();
    mRecentFrames.clear();
}

void SourceManager::loadFromManager(RenderManager* manager) {
    mRenderManager = manager;
    // Without a config the previous rate stays; collectSourceTimes yields nothing until the rate
    // is above 0.
    if (manager && manager->config()) {
        mFrameRate = manager->config()->frameRate();
    }
    // setFrameIndex returns early when the index is already 0, so loading is also started
    // explicitly afterwards.
    setFrameIndex(0);
    manageLoadSource();
}

SourceData* SourceManager::addSource(AVSource* source) {
    // updateSourceDataFromAVSource inserts into mSources but takes no lock itself, so it is held
    // here for the whole call.
    SemaphoreHold data(mDataLock);
    return updateSourceDataFromAVSource(source);
}

// Finds or creates the entry for a file source and binds the source's key to it. Returns null for
// a null source, another source type, a missing main file or a source that names no content. The
// caller must hold mDataLock. The returned entry stays owned by mSources.
SourceData* SourceManager::updateSourceDataFromAVSource(AVSource* source) {
    if (!source || source->sourceType() != AVSource::kSourceTypeFile) {
        return nullptr;
    }
    std::vector<std::string> files = source->imageSequenceFiles();
    if (files.empty()) {
        if (source->fileType() == kAVFileTypeVideoSequence) {
            const VideoSequenceData* sequence = source->videoSequenceData();
            if (sequence && !sequence->list.empty() && !sequence->list.front().path.empty()) {
                // A video sequence has no single file, so a made-up name stands in as its cache
                // key: a first path "a.mp4" with 3 clips gives "videos_a.mp43". It is not a path
                // that can be opened.
                files.push_back("videos_" + sequence->list.front().path +
                                std::to_string(sequence->list.size()));
            }
        } else {
            const std::string& main = source->mainFile();
            if (!main.empty()) {
                if (!FileManager::exist(main)) {
                    DNLogError("File not found: %s", main.c_str());
                    return nullptr;
                }
                files.push_back(main);
            } else if (source->imageData()) {
                // The counter gives each in-memory image its own name, so two of them do not end
                // up sharing an entry.
                files.push_back("no_path_image_data_" + std::to_string(mImageCounter));
                ++mImageCounter;
            }
        }
    }
    if (files.empty()) {
        return nullptr;
    }
    // A list of two or more files is keyed by its first name plus the count, "a.png" with 3 files
    // giving "a.png3", which keeps it apart from the single image "a.png".
    const std::string cacheKey =
        files.size() >= 2 ? files.front() + std::to_string(files.size()) : files.front();

    SourceData* entry = nullptr;
    auto found = mSources.find(cacheKey);
    if (found != mSources.end()) {
        entry = found->second;
    } else {
        entry = new SourceData();
        entry->valid = true;
        entry->pixelAspect = 1.0f;
        const std::string& path = files.front();
        if (source->imageData() && source->mainFile().empty() && source->imageSequenceFiles().empty()) {
            entry->kind = SourceData::kKindImage;
            // The encoded bytes are copied, so later decodes in loadStill do not depend on the
            // source's own buffer.
            entry->imageBytes.assign(source->imageData(), source->imageData() + source->imageSize());
            int width = 0;
            int height = 0;
            if (ImageLoader::instance()->getImageInfo(reinterpret_cast<const char*>(entry->imageBytes.data()),
                                                      entry->imageBytes.size(), width, height)) {
                entry->width = width;
                entry->height = height;
            } else {
                entry->valid = false;
                DNLogError("Could not open file: %s", path.c_str());
            }
        } else if (source->fileType() == kAVFileTypeVideoSequence) {
            entry->kind = SourceData::kKindVideoSequence;
            entry->sequenceData.reset(new VideoSequenceData(*source->videoSequenceData()));
            entry->sequenceDelegate = source->videoSequenceDelegate();
            // The decoder is opened now because the sequence's size and duration come from its
            // metadata. entry->files is still empty at this point, which createDecoder tolerates
            // for this kind: it reads sequenceData and sequenceDelegate, so both must be set
            // first.
            entry->prefetchDecoder = createDecoder(entry);
            entry->valid = entry->prefetchDecoder->isValid();
            if (entry->valid) {
                VideoSourceMetadata& metadata = entry->prefetchDecoder->getMetadata();
                prepareRotatePass(entry, metadata);
                entry->duration = metadata.duration;
                entry->format = kColorFormatRGBA;
                entry->pixelAspect = 1.0f;
            }
        } else {
            // Video and GIF metadata come from the render settings rather than from opening the
            // file, so without a render manager these two kinds end up invalid.
            RenderSettings* settings = mRenderManager ? &mRenderManager->renderSettings() : nullptr;
            const int imageType = ImageLoader::instance()->getImageType(path);
            if (imageType == 0) {
                entry->kind = SourceData::kKindVideo;
                VideoSourceMetadata* metadata = settings ? settings->findVideoMetaData(path) : nullptr;
                if (!metadata || !metadata->valid) {
                    entry->valid = false;
                    DNLogError("Video not find or unsupport video format : %s", path.c_str());
                } else {
                    entry->duration = repairedDuration(*metadata);
                    prepareRotatePass(entry, *metadata);
                    entry->format = kColorFormatRGBA;
                    entry->pixelAspect = metadata->pixelAspectRatio;
                }
            } else if (imageType == 4) {
                entry->kind = SourceData::kKindGif;
                VideoSourceMetadata* metadata = settings ? settings->findGifMetaData(path) : nullptr;
                if (!metadata || !(metadata->valid || metadata->altValid)) {
                    entry->valid = false;
                    DNLogError("Gif(%s) not valid", path.c_str());
                } else {
                    entry->duration = repairedDuration(*metadata);
                    entry->width = metadata->width;
                    entry->height = metadata->height;
                    entry->format = metadata->colorFormat;
                }
            } else {
                entry->kind = files.size() == 1 ? SourceData::kKindImage : SourceData::kKindImageSequence;
                int width = 0;
                int height = 0;
                if (ImageLoader::instance()->getImageInfo(path, width, height)) {
                    entry->width = width;
                    entry->height = height;
                    entry->format = kColorFormatRGBA;
                } else {
                    entry->valid = false;
                    DNLogError("Could not open file: %s", path.c_str());
                }
            }
        }
        // An entry that failed is stored too, with valid false. Later calls with the same cache
        // key get it back as it is, and the loading paths check the flag before decoding.
        entry->files = files;
        mSources.emplace(cacheKey, entry);
    }

    const std::string& key = source->key();
    // When a key now points at other content, it is taken off the entry it used before; otherwise
    // deleteSource would never see that entry's key set become empty. The old entry's frames are
    // not released here.
    auto alias = mAliases.find(key);
    if (alias != mAliases.end() && alias->second != cacheKey) {
        auto previous = mSources.find(alias->second);
        if (previous != mSources.end()) {
            previous->second->keys.erase(key);
        }
    }
    mAliases[key] = cacheKey;
    entry->keys[key] = 1;
    return entry;
}

// Unbinds one key and unloads the entry's frames and decoders once no key is left. The entry
// itself stays in mSources, so adding the same content again reuses its metadata and raw pointers
// to it remain good. The key is passed by value, so it survives the erasures even if the caller
// passed a string stored in one of these maps.
void SourceManager::deleteSource(std::string key) {
    auto alias = mAliases.find(key);
    if (alias == mAliases.end()) {
        return;
    }
    auto found = mSources.find(alias->second);
    if (found != mSources.end()) {
        SourceData* entry = found->second;
        // The plan lock is taken before the data lock, the same order as in keepMemorySize;
        // reversing it in one place could deadlock the two.
        SemaphoreHold plan(mPlanLock);
        entry->keys.erase(key);
        if (entry->keys.empty()) {
            SemaphoreHold data(mDataLock);
            unloadSource(entry);
        }
    }
    mAliases.erase(alias);
}

// Null for an unknown key. The pointer belongs to the manager and is good until removeAllSource or
// the destructor, the two places that delete entries.
SourceData* SourceManager::sourceData(const std::string& key) {
    auto alias = mAliases.find(key);
    if (alias == mAliases.end()) {
        return nullptr;
    }
    auto found = mSources.find(alias->second);
    return found == mSources.end() ? nullptr : found->second;
}

std::string SourceManager::cacheKey(const std::string& key) const {
    auto alias = mAliases.find(key);
    return alias == mAliases.end() ? std::string() : alias->second;
}

// Returns the cached frame whose microsecond key matches exactly, else decodes it at once through
// synLoadPixelData. Null for an unknown key, an invalid entry or a failed decode. The shared
// pointer keeps the pixels alive even if the cache evicts the frame while the caller uses it.
std::shared_ptr<QKPixelData> SourceManager::getDataFromManager(std::string key, double seconds) {
    auto alias = mAliases.find(key);
    if (alias == mAliases.end()) {
        DNLogError("Not Find Key From Source");
        return nullptr;
    }
    auto found = mSources.find(alias->second);
    if (found == mSources.end()) {
        DNLogError("Not Find Path From Source");
        return nullptr;
    }
    SourceData* entry = found->second;
    if (!entry->valid) {
        DNLogError("sourceData invaild : %s", firstFile(entry));
        return nullptr;
    }
    {
        // Held for the lookup only, so that loaders can keep storing frames while this thread
        // decodes after a miss.
        SemaphoreHold data(mDataLock);
        auto frame = entry->frames.find(SourceFrameKey(seconds));
        if (frame != entry->frames.end() && frame->second && frame->second->loaded) {
            return frame->second;
        }
    }
    return synLoadPixelData(entry, TimeUnit(seconds, kMicroseconds));
}

void SourceManager::setPixelData(QKPixelData* data, unsigned char* pixels, int width, int height,
                                 ColorFormat format, TimeUnit time, bool bottomUp) {
    // On this early return the buffer is not taken over. The callers here check under mDataLock
    // that the frame is not yet loaded, and free the pixels themselves otherwise.
    if (!data || !pixels || data->loaded) {
        return;
    }
    data->pixels = pixels;
    data->width = width;
    data->height = height;
    data->format = format;
    data->bottomUp = bottomUp;
    data->time = time;
    // Widened to 64 bits before multiplying. A 1920 x 1080 frame counts 8294400 bytes, or 6220800
    // as RGB. The same byteSize is subtracted again on eviction, so it must not change once
    // counted.
    const int64_t pixelsCount = static_cast<int64_t>(width) * static_cast<int64_t>(height);
    data->byteSize = pixelsCount * (format == kColorFormatRGB ? 3 : 4);
    data->loaded = true;
    updateUseLength(data->byteSize);
}

void SourceManager::updateUseLength(long long delta) {
    mUsedBytes += delta;
}

// Makes room for needed more bytes. If they fit, just the entries of a zero-weight back group are
// unloaded. Otherwise the groups are walked from the back of mWeightGroups, unloading by weight
// and kind until the bytes fit. It takes mPlanLock and mDataLock itself, so callers must hold
// neither.
bool SourceManager::keepMemorySize(long long needed) {
    if (mUsedBytes.load() + needed <= mMaxBytes) {
        SemaphoreHold plan(mPlanLock);
        if (!mWeightGroups.empty() && mWeightGroups.rbegin()->first == 0) {
            SemaphoreHold data(mDataLock);
            for (SourceData* entry : mWeightGroups.rbegin()->second) {
                unloadSource(entry);
            }
        }
        return true;
    }
    {
        SemaphoreHold plan(mPlanLock);
        bool done = false;
        for (auto group = mWeightGroups.rbegin(); group != mWeightGroups.rend() && !done; ++group) {
            const int64_t weight = group->first;
            // Taken anew for each group, which lets loader threads store finished frames between
            // groups.
            SemaphoreHold data(mDataLock);
            for (SourceData* entry : group->second) {
                bool unloaded = false;
                if (entry->kind == SourceData::kKindImage) {
                    const long long megapixels = static_cast<long long>(entry->width) * entry->height;
                    // The bigger the image, the lower the weight at which it is still kept, since
                    // decoding it again costs more. 1920 x 1080 gives m = 2 and a threshold of
                    // 2^18; 4000 x 3000 gives m = 5 and 2^15. With a single use in the plan, the
                    // first is kept up to distance 2 from the predicted frame, the second up to
                    // distance 5.
                    const long long m =
                        static_cast<long long>(std::ceil(static_cast<double>(megapixels) / 1000000.0 / 3.0)) +
                        1;
                    // 2^(20 - m); below 1 for m above 20.
                    const double threshold =
                        std::ldexp(1.0, kWeightBits - static_cast<int>(std::min(m, 64LL)));
                    if (weight <= 0 || static_cast<double>(weight) < threshold) {
                        unloadSource(entry);
                        unloaded = true;
                    }
                } else if (weight < kKeepPlannedWeight) {
                    // 0x80000 is 2^19, the weight of one use at distance 1. Below it, everything
                    // goes, planned frames and decoders included; from it upward, only the frames
                    // missing from neededTimes go.
                    unloadSource(entry);
                    unloaded = true;
                } else {
                    unloadSourceDataWithMultiplePixel(entry, entry->neededTimes);
                }
                // Entries of weight 0 never end the walk, so a group that the plan does not use is
                // unloaded completely even when enough room was gained earlier.
                if (unloaded && weight > 0 && mUsedBytes.load() + needed < mMaxBytes) {
                    done = true;
                    break;
                }
            }
        }
    }
    // After eviction, success means the cache is within its budget, not that needed bytes are
    // free: with a 400 MB limit, 350 MB in use and 100 MB wanted, the answer is still true.
    return mUsedBytes.load() <= mMaxBytes;
}

// Drops the frames and both decoders; the entry and its metadata stay. The caller holds mDataLock.
// Placeholder frames have byteSize 0 and do not disturb the count. A frame that someone else still
// shares leaves the count here, though its memory is freed later.
void SourceManager::unloadSource(SourceData* data) {
    if (!data) {
        return;
    }
    for (auto& frame : data->frames) {
        if (frame.second) {
            mUsedBytes -= frame.second->byteSize;
        }
    }
    data->frames.clear();
    {
        // Waits for a readFrame in progress, since loadTimedSource decodes under this lock.
        // Clearing loading under the same lock tells that task to stop instead of opening the
        // decoder again.
        SemaphoreHold prefetch(data->prefetchLock);
        delete data->prefetchDecoder;
        data->prefetchDecoder = nullptr;
        data->loading.store(false);
    }
    {
        SemaphoreHold sync(data->syncLock);
        delete data->syncDecoder;
        data->syncDecoder = nullptr;
    }
}

// Drops the frames whose key is not in keep and leaves the decoders open; an empty keep drops them
// all. The caller holds mDataLock.
void SourceManager::unloadSourceDataWithMultiplePixel(SourceData* data, const std::list<FrameKey>& keep) {
    if (!data) {
        return;
    }
    for (auto frame = data->frames.begin(); frame != data->frames.end();) {
        if (std::find(keep.begin(), keep.end(), frame->first) != keep.end()) {
            ++frame;
            continue;
        }
        if (frame->second) {
            mUsedBytes -= frame->second->byteSize;
        }
        frame = data->frames.erase(frame);
    }
}

// Empties the frame maps but keeps entries, aliases and decoders, so playback can refill the cache
// without opening the media again. The queue is cleared first so that waiting tasks do not load
// frames back.
void SourceManager::cleanLoadSource() {
    mPool.removeAllTask();
    SemaphoreHold data(mDataLock);
    for (auto& entry : mSources) {
        for (auto& frame : entry.second->frames) {
            if (frame.second) {
                mUsedBytes -= frame.second->byteSize;
            }
        }
        entry.second->frames.clear();
    }
}

void SourceManager::removeAllSource() {
    // Queued tasks carry raw entry pointers and must be gone before the entries are deleted.
    // manageLoadSource starts the pool again when there is new work.
    mPool.removeAllTask();
    mPool.stop();
    {
        SemaphoreHold data(mDataLock);
        for (auto& entry : mSources) {
            delete entry.second;
        }
        mSources.clear();
        mAliases.clear();
        mCurrentFrame.store(0);
        mUsedBytes.store(0);
    }
    SemaphoreHold plan(mPlanLock);
    // The groups hold raw pointers to the entries just deleted.
    mWeightGroups.clear();
}

// Records the size on each call but builds the pass at most once. The entry owns the pass until
// its destructor; unloadSource leaves it alone.
void SourceManager::prepareRotatePass(SourceData* data, const VideoSourceMetadata& metadata) {
    data->width = metadata.width;
    data->height = metadata.height;
    if (data->rotatePass) {
        return;
    }
    // Brings the angle into 0 to 359, also for negative input: -90 becomes 270 and 450 becomes 90.
    // It then snaps to the nearest quarter turn: 46 to 135 is 90, 136 to 225 is 180, 226 to 315 is
    // 270, and the rest needs no pass.
    const int angle = ((static_cast<int>(metadata.rotation) % 360) + 360) % 360;
    if (angle < 46 || angle > 315) {
        return;
    }
    RotationType type = kRotation270;
    if (angle <= 135) {
        type = kRotation90;
    } else if (angle <= 225) {
        type = kRotation180;
    }
    data->rotatePass = new RotateRenderPass(metadata.width, metadata.height, type);
}

// Lists the frames likely to be shown next, in order of need. For predicted 100, slow forward
// gives 97 to 116, and fast backward 103 down to 94. The order matters, as groupWeightSource takes
// decode times from the first few frames. Indices are not clamped, so they can be negative near
// the start; an unlisted mode gives an empty window.
std::vector<long long> SourceManager::predictWindow(DnAssetTimeSeekPredictMode mode, long long predicted) {
    long long first = 0;
    int count = 0;
    int step = 1;
    switch (mode) {
        case kDnAssetTimeSeekPredictForward:
            first = predicted;
            count = 20;
            break;
        case kDnAssetTimeSeekPredictSlowForward:
            first = predicted - 3;
            count = 20;
            break;
        case kDnAssetTimeSeekPredictFastForward:
            first = predicted - 3;
            count = 10;
            break;
        case kDnAssetTimeSeekPredictBackward:
            first = predicted;
            count = 20;
            step = -1;
            break;
        case kDnAssetTimeSeekPredictSlowBackward:
            first = predicted + 3;
            count = 20;
            step = -1;
            break;
        case kDnAssetTimeSeekPredictFastBackward:
            first = predicted + 3;
            count = 10;
            step = -1;
            break;
        default:
            break;
    }
    std::vector<long long> frames;
    for (int i = 0; i < count; ++i) {
        frames.push_back(first + static_cast<long long>(i) * step);
    }
    return frames;
}

void SourceManager::regroup() {
    SemaphoreHold plan(mPlanLock);
    // groupWeightSource appends to the groups, so they must be emptied first or entries would be
    // listed twice.
    mWeightGroups.clear();
    groupWeightSource();
}

// Moves the playhead and resets the prediction to it. Old tasks are dropped before regrouping,
// because they carry the times of the previous plan; the new plan must exist before
// manageLoadSource queues from it.
void SourceManager::setFrameIndex(long long index) {
    if (index == mCurrentFrame.load()) {
        return;
    }
    mPool.removeAllTask();
    mCurrentFrame.store(index);
    mPredictFrame = index;
    regroup();
    manageLoadSource();
}

// Moves the prediction and leaves the playhead where it is. While the two differ,
// groupWeightSource puts the current frame ahead of the window.
void SourceManager::setPredictIndex(long long index) {
    if (index == mPredictFrame) {
        return;
    }
    mPool.removeAllTask();
    mPredictFrame = index;
    regroup();
    manageLoadSource();
}

// Takes effect at the next regroup, so set the mode before the index that should use it.
void SourceManager::setPredictMode(DnAssetTimeSeekPredictMode mode) {
    mPredictMode = mode;
}

void SourceManager::setRequestRealTime(bool realTime) {
    mRequestRealTime = realTime;
}

// Forgets the recorded source times, which go stale when the timeline changes. In real-time mode
// the records are not consulted, so there is nothing to do. The plan itself is not rebuilt here.
void SourceManager::timeChanged() {
    if (mRequestRealTime) {
        return;
    }
    SemaphoreHold plan(mPlanLock);
    mRecentFrames.clear();
    mFrameRecords.clear();
}

void SourceManager::collectSourceTimes(long long frame, SourceTimes& times) {
    // The comparison is written so that a NaN rate is refused as well as zero and negative ones;
    // times is then left as it was.
    if (!mRenderManager || !(mFrameRate > 0)) {
        return;
    }
    mRenderManager->generateSourceTime(TimeUnit(static_cast<long>(frame), mFrameRate), times);
}

// Rebuilds weights, needed times and groups for the current and predicted frames. The caller holds
// mPlanLock and has cleared mWeightGroups. Source times per frame are recorded in mFrameRecords,
// with mRecentFrames ordering them from least to most recently used.
void SourceManager::groupWeightSource() {
    for (auto& entry : mSources) {
        entry.second->weight = 0;
        entry.second->neededTimes.clear();
    }
    const long long current = mCurrentFrame.load();
    const long long predicted = mPredictFrame;
    std::vector<long long> frames;
    if (current != predicted) {
        frames.push_back(current);
    }
    const std::vector<long long> window = predictWindow(mPredictMode, predicted);
    frames.insert(frames.end(), window.begin(), window.end());

    for (size_t n = 0; n < frames.size(); ++n) {
        const long long frame = frames[n];
        SourceTimes fresh;
        const SourceTimes* times = &fresh;
        if (mRequestRealTime) {
            collectSourceTimes(frame, fresh);
        } else {
            auto record = mFrameRecords.find(frame);
            if (record != mFrameRecords.end()) {
                // Moving the frame to the back marks it as just used, so the trimming below
                // removes older records first.
                mRecentFrames.remove(frame);
                mRecentFrames.push_back(frame);
                times = &record->second;
            } else {
                collectSourceTimes(frame, fresh);
                mRecentFrames.push_back(frame);
                times = &(mFrameRecords[frame] = fresh);
            }
        }
        const long long distance = std::llabs(predicted - frame);
        for (const auto& source : *times) {
            SourceData* entry = sourceData(source.first);
            if (!entry) {
                continue;
            }
            if (n < kDecodedFrames) {
                for (double t : source.second) {
                    entry->neededTimes.push_back(SourceFrameKey(t));
                }
            }
            if (distance <= kWeightBits) {
                // A use at distance 0 adds 1048576, at distance 1 524288, at distance 20 just 1.
                // Uses add up over frames and over keys sharing the entry. Beyond 20 the shift
                // count would be negative, hence the check.
                entry->weight += int64_t(1) << (kWeightBits - distance);
            }
        }
    }
    // Both containers shrink together; a frame left in one alone would break the lookup or the
    // trimming.
    while (mRecentFrames.size() > kFrameRecordCount) {
        mFrameRecords.erase(mRecentFrames.front());
        mRecentFrames.pop_front();
    }
    for (auto& source : mSources) {
        SourceData* entry = source.second;
        // unique removes neighbouring duplicates only, so the list must be sorted first. Ascending
        // order also makes the loaders ask for frames in time order.
        entry->neededTimes.sort();
        entry->neededTimes.unique();
        mWeightGroups[entry->weight].push_back(entry);
    }
}

// Queues one load task for each entry with a positive weight, or nothing if the cache cannot get
// within budget. Must be called without mPlanLock, since keepMemorySize takes it as well.
void SourceManager::manageLoadSource() {
    if (!keepMemorySize(mLowMark)) {
        return;
    }
    mPool.start();
    SemaphoreHold plan(mPlanLock);
    for (auto& group : mWeightGroups) {
        if (group.first <= 0) {
            continue;
        }
        for (SourceData* entry : group.second) {
            // Stills above kLargeImageBytes at 4 bytes a pixel are not loaded ahead; they are
            // decoded when getDataFromManager asks for them.
            if (entry->kind == SourceData::kKindImage &&
                static_cast<long long>(entry->width) * entry->height * 4 > kLargeImageBytes) {
                continue;
            }
            // The task gets its own copy of the times, because a later regroup clears neededTimes
            // while the task may be running. The ticket is shared because TaskTicket cannot be
            // copied, while the task function may be.
            std::list<FrameKey> times = entry->neededTimes;
            auto ticket = std::make_shared<TaskTicket>(mActiveTasks);
            mPool.addTask([this, entry, times, ticket]() { loadSource(entry, times); });
        }
    }
}

// The caller owns the result. Still kinds give null; the others give an object that may have
// failed to open, so isValid must be checked before reading.
BaseVideoSourceProvider* SourceManager::createDecoder(SourceData* data) {
    const std::string path = data->files.empty() ? std::string() : data->files.front();
    switch (data->kind) {
        case SourceData::kKindVideo:
            return new VideoSourceProvider(path, nullptr);
        case SourceData::kKindGif:
            return new GifSourceProvider(path, true);
        case SourceData::kKindVideoSequence:
            return new VideoSequenceProvider(data->sequenceData ? *data->sequenceData : VideoSequenceData(),
                                             mRenderManager ? mRenderManager->glContext() : nullptr,
                                             data->sequenceDelegate);
        default:
            return nullptr;
    }
}

// Body of a pool task: picks the loader by kind. A single image ignores the times, as its one
// frame is kept under key 0.
void SourceManager::loadSource(SourceData* data, std::list<FrameKey> times) {
    if (!data || !data->valid) {
        return;
    }
    switch (data->kind) {
        case SourceData::kKindVideo:
        case SourceData::kKindVideoSequence:
        case SourceData::kKindGif:
            loadTimedSource(data, times);
            break;
        case SourceData::kKindImageSequence:
            loadImageSequence(data, times);
            break;
        case SourceData::kKindImage:
            loadImage(data);
            break;
        default:
            break;
    }
}

// Decodes the planned frames of one entry in time order. For each time it lists an empty frame
// under mDataLock, decodes under prefetchLock, then stores the pixels under mDataLock again. If
// the frame was evicted in between, the result is thrown away.
void SourceManager::loadTimedSource(SourceData* data, const std::list<FrameKey>& times) {
    const bool gif = data->kind == SourceData::kKindGif;
    {
        SemaphoreHold lock(mDataLock);
        unloadSourceDataWithMultiplePixel(data, times);
    }
    // Claims the entry: a second task for it trims old frames and leaves, so one decoder is not
    // pulled between two lists of times.
    if (data->loading.exchange(true)) {
        return;
    }
    const long long start = mCurrentFrame.load();
    bool budgetFull = false;
    for (FrameKey t : times) {
        // GIFs are exempt from both the budget check and the playhead check, so their planned
        // frames are decoded in full.
        if (!gif && mUsedBytes.load() >= mMaxBytes) {
            budgetFull = true;
            break;
        }
        {
            SemaphoreHold lock(mDataLock);
            std::shared_ptr<QKPixelData>& frame = data->frames[t];
            if (!frame) {
                frame = std::make_shared<QKPixelData>();
            }
            if (frame->loaded) {
                continue;
            }
        }
        // Once playback has overtaken the task, its remaining times are stale. A task started at
        // frame 100 stops when the playhead reaches 106.
        if (!gif && mCurrentFrame.load() > start + kPlayheadSlack) {
            break;
        }
        unsigned char* pixels = nullptr;
        TimeUnit stamp;
        {
            SemaphoreHold prefetch(data->prefetchLock);
            // unloadSource clears the flag under this same lock. Without the check, the task would
            // reopen the decoder for an entry that was just unloaded.
            if (!data->loading.load()) {
                return;
            }
            if (!data->prefetchDecoder) {
                data->prefetchDecoder = createDecoder(data);
            }
            if (!data->prefetchDecoder || !data->prefetchDecoder->isValid()) {
                if (gif) {
                    // The flag stays set: later tasks return at once until
                    // the entry is unloaded.
                    DNLogError("GIF is invaild : %s", firstFile(data));
                    return;
                }
                DNLogError("Video not find or unsupport video format : %s", firstFile(data));
                data->loading.store(false);
                return;
            }
            // Reading and fetching the result share one lock hold, so the pixels and timestamp
            // belong to this request. The buffer is now this function's to store or free.
            data->prefetchDecoder->readFrame(mRenderManager, TimeUnit(static_cast<long>(t), kMicroseconds));
            pixels = data->prefetchDecoder->getCurrentFrameData();
            stamp = data->prefetchDecoder->getCurrentTimeStamp();
        }
        if (!pixels) {
            DNLogError("load data error %s", firstFile(data));
            // The empty frame stays listed as not loaded, so a later task or a direct request can
            // try that time again.
            continue;
        }
        SemaphoreHold lock(mDataLock);
        auto frame = data->frames.find(t);
        // A direct request may have filled the frame meanwhile, or an eviction removed it; in
        // either case this copy is surplus.
        if (frame != data->frames.end() && frame->second && !frame->second->loaded) {
            setPixelData(frame->second.get(), pixels, data->width, data->height, data->format, stamp, false);
        } else {
            free(pixels);
        }
    }
    if (budgetFull) {
        // The other waiting tasks would meet the same full budget. The next manageLoadSource
        // queues them again if the plan still wants them.
        mPool.removeAllTask();
    }
    data->loading.store(false);
    if (!keepMemorySize(mLowMark)) {
        mPool.removeAllTask();
    }
}

// Loads the planned stills of an image sequence. Unlike loadTimedSource there is no claim on the
// entry; the loading mark on each frame keeps two tasks from decoding the same file, so they can
// work on different frames side by side.
void SourceManager::loadImageSequence(SourceData* data, const std::list<FrameKey>& times) {
    {
        SemaphoreHold lock(mDataLock);
        unloadSourceDataWithMultiplePixel(data, times);
    }
    bool budgetFull = false;
    for (FrameKey t : times) {
        if (mUsedBytes.load() >= mMaxBytes) {
            budgetFull = true;
            break;
        }
        std::shared_ptr<QKPixelData> marked;
        {
            SemaphoreHold lock(mDataLock);
            std::shared_ptr<QKPixelData>& frame = data->frames[t];
            if (!frame) {
                frame = std::make_shared<QKPixelData>();
            }
            if (frame->loaded || frame->loading) {
                continue;
            }
            frame->loading = true;
            marked = frame;
        }
        // The key maps to one file per second: 2500000 selects index 2, the third file. Times past
        // the last file decode nothing here, whereas synLoadPixelData clamps them to the last
        // file.
        const long long file = t / kMicrosecondsPerUnit;
        unsigned char* pixels = nullptr;
        int width = 0;
        int height = 0;
        ColorFormat format = kColorFormatNone;
        bool bottomUp = false;
        if (file >= 0 && static_cast<unsigned long long>(file) < data->files.size()) {
            pixels = loadStill(data, static_cast<size_t>(file), width, height, format, bottomUp);
        }
        SemaphoreHold lock(mDataLock);
        // The decode mark is ours whether or not the frame is still listed.
        marked->loading = false;
        auto frame = data->frames.find(t);
        // The frame listed under this time may be a new one, if ours was evicted and the time
        // listed again. It is filled unless another task is already decoding for it.
        const bool stored = frame != data->frames.end() && frame->second && !frame->second->loaded &&
                            (frame->second == marked || !frame->second->loading);
        if (stored && pixels) {
            setPixelData(frame->second.get(), pixels, width, height, format,
                         TimeUnit(static_cast<long>(t), kMicroseconds), bottomUp);
        } else {
            free(pixels);
        }
    }
    if (budgetFull) {
        mPool.removeAllTask();
    }
    if (!keepMemorySize(mLowMark)) {
        mPool.removeAllTask();
    }
}

// Loads the one frame of a single image under key 0, with the same loading mark and re-check after
// decoding as loadImageSequence.
void SourceManager::loadImage(SourceData* data) {
    std::shared_ptr<QKPixelData> marked;
    {
        SemaphoreHold lock(mDataLock);
        std::shared_ptr<QKPixelData>& frame = data->frames[0];
        if (!frame) {
            frame = std::make_shared<QKPixelData>();
        }
        if (frame->loaded || frame->loading) {
            return;
        }
        frame->loading = true;
        marked = frame;
    }
    int width = 0;
    int height = 0;
    ColorFormat format = kColorFormatNone;
    bool bottomUp = false;
    unsigned char* pixels = loadStill(data, 0, width, height, format, bottomUp);
    {
        SemaphoreHold lock(mDataLock);
        marked->loading = false;
        auto frame = data->frames.find(0);
        const bool stored = frame != data->frames.end() && frame->second && !frame->second->loaded &&
                            (frame->second == marked || !frame->second->loading);
        if (stored && pixels) {
            setPixelData(frame->second.get(), pixels, width, height, format, TimeUnit(0.0, 30.0), bottomUp);
        } else {
            free(pixels);
        }
    }
    if (!keepMemorySize(mLowMark)) {
        mPool.removeAllTask();
    }
}

// Decodes from the in-memory bytes if the entry has them, ignoring file, else from the listed
// path; null on failure or a bad index. Takes no lock: it reads fields that are set when the entry
// is created. The caller must free the buffer or hand it to setPixelData.
unsigned char* SourceManager::loadStill(SourceData* data, size_t file, int& width, int& height,
                                        ColorFormat& format, bool& bottomUp) {
    if (!data->imageBytes.empty()) {
        return ImageLoader::instance()->load(data->imageBytes.data(),
                                             static_cast<unsigned int>(data->imageBytes.size()), width,
                                             height, format, bottomUp);
    }
    if (file >= data->files.size()) {
        return nullptr;
    }
    return ImageLoader::instance()->load(data->files[file], width, height, format, bottomUp);
}

// Decodes one frame on the calling thread and adds it to the cache. It uses syncDecoder, so a
// request does not wait for the background decoder or move its read position. The budget is not
// checked here; the bytes are counted and the next keepMemorySize deals with them. Null if the
// entry is invalid or decoding fails.
std::shared_ptr<QKPixelData> SourceManager::synLoadPixelData(SourceData* data, TimeUnit time) {
    if (!data) {
        return nullptr;
    }
    if (!data->valid) {
        DNLogError("sourceData invaild : %s", firstFile(data));
        return nullptr;
    }
    const FrameKey t = SourceFrameKey(time.seconds());
    FrameKey key = t;
    unsigned char* pixels = nullptr;
    int width = data->width;
    int height = data->height;
    ColorFormat format = data->format;
    bool bottomUp = false;
    TimeUnit stamp;
    switch (data->kind) {
        case SourceData::kKindVideo:
        case SourceData::kKindGif:
        case SourceData::kKindVideoSequence: {
            SemaphoreHold sync(data->syncLock);
            if (!data->syncDecoder) {
                data->syncDecoder = createDecoder(data);
            }
            if (!data->syncDecoder || !data->syncDecoder->isValid()) {
                if (data->kind == SourceData::kKindGif) {
                    DNLogError("GIF is invaild : %s", firstFile(data));
                } else {
                    DNLogError("Video not find or unsupport video format : %s", firstFile(data));
                }
                return nullptr;
            }
            data->syncDecoder->readFrame(mRenderManager, time);
            pixels = data->syncDecoder->getCurrentFrameData();
            stamp = data->syncDecoder->getCurrentTimeStamp();
            break;
        }
        case SourceData::kKindImage:
            // Whatever time was asked for, a still is stored under key 0, where loadImage looks as
            // well.
            key = 0;
            pixels = loadStill(data, 0, width, height, format, bottomUp);
            stamp = TimeUnit(0.0, 30.0);
            break;
        case SourceData::kKindImageSequence: {
            if (data->files.empty()) {
                return nullptr;
            }
            long long file = t / kMicrosecondsPerUnit;
            const long long last = static_cast<long long>(data->files.size()) - 1;
            // Clamped so that requests outside the sequence still show a picture: with 3 files,
            // 7.2 s gives index 7 and so file 2, and negative times give file 0.
            file = std::max(0LL, std::min(file, last));
            pixels = loadStill(data, static_cast<size_t>(file), width, height, format, bottomUp);
            stamp = TimeUnit(static_cast<long>(t), kMicroseconds);
            break;
        }
        default:
            return nullptr;
    }
    if (!pixels) {
        return nullptr;
    }
    // Taken only after the decode, with syncLock already released; unloadSource nests the two the
    // other way round.
    SemaphoreHold lock(mDataLock);
    auto found = data->frames.find(key);
    if (found != data->frames.end() && found->second) {
        if (found->second->loaded) {
            // A background task finished first. Its frame is kept, because others may already be
            // using those pixels.
            free(pixels);
        } else {
            setPixelData(found->second.get(), pixels, width, height, format, stamp, bottomUp);
        }
        return found->second;
    }
    auto frame = std::make_shared<QKPixelData>();
    setPixelData(frame.get(), pixels, width, height, format, stamp, bottomUp);
    data->frames[key] = frame;
    return frame;
}

void SourceManager::setCallBack(std::function<void()> callback) {
    mPool.setCallBack(std::move(callback));
}

// Returns a copy made under the plan lock, so the caller can walk it while plans change. The
// entries pointed to still belong to the manager.
std::vector<std::pair<int64_t, std::vector<SourceData*>>> SourceManager::weightGroups() {
    SemaphoreHold plan(mPlanLock);
    std::vector<std::pair<int64_t, std::vector<SourceData*>>> groups;
    for (const auto& group : mWeightGroups) {
        groups.emplace_back(group.first, std::vector<SourceData*>(group.second.begin(), group.second.end()));
    }
    return groups;
}

// Polls every 2 ms until no task is queued or running; false if the timeout passes first. With a
// timeout of 0 it reports whether the pool is idle now. The steady clock keeps changes of the
// system time from affecting the wait.
bool SourceManager::waitIdle(double timeoutSeconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeoutSeconds);
    while (mActiveTasks.load() > 0) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

}  // namespace Core
}  // namespace Orvanta
