// A memory-bounded cache of decoded frames of file-based media sources.
// Sources that show the same media share one entry; frames are handed out
// by source time as shared pointers and decoded ahead on a thread pool, for
// the frames that a prediction of the coming frame indexes needs.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Base/RenderSemaphore.h"
#include "Base/TimeUnit.h"
#include "Common.h"
#include "Media/ColorFormat.h"
#include "Media/QKPixelData.h"
#include "Media/ThreadPool.h"
#include "Media/VideoSequenceData.h"
#include "Media/VideoSourceMetadata.h"

namespace Orvanta {
namespace Core {

class AVSource;
class BaseVideoSourceProvider;
class RenderManager;
class RotateRenderPass;
class VideoSequenceDelegate;

// The window of frames visited around the predicted index P.
enum DnAssetTimeSeekPredictMode : int32_t {
    // P .. P+19
    kDnAssetTimeSeekPredictForward = 0,
    // P-3 .. P+16
    kDnAssetTimeSeekPredictSlowForward = 1,
    // P-3 .. P+6
    kDnAssetTimeSeekPredictFastForward = 2,
    // P .. P-19
    kDnAssetTimeSeekPredictBackward = 3,
    // P+3 .. P-16
    kDnAssetTimeSeekPredictSlowBackward = 4,
    // P+3 .. P-6
    kDnAssetTimeSeekPredictFastBackward = 5,
    // Any other value visits no frame.
    kDnAssetTimeSeekPredictNone = 7,
};

// Frames of one media are keyed by source time in microseconds (image
// sequences: index x 1,000,000; still images: 0). 64 bits, so media of any
// length keep distinct keys.
using FrameKey = int64_t;
// seconds x 1,000,000 truncated toward zero, saturated to the key range.
FrameKey SourceFrameKey(double seconds);

// The cache entry of one media.
struct SourceData {
    enum Kind : int32_t {
        kKindNone = 0,
        kKindVideo = 1,
        kKindImage = 2,
        kKindImageSequence = 3,
        kKindGif = 4,
        kKindVideoSequence = 5,
    };

    SourceData();
    // Deletes both decoders and the rotation pass; frames still held by a
    // renderer live on there.
    ~SourceData();
    DN_DISALLOW_COPY(SourceData);

    // Keys of the sources that use the entry (values always 1).
    std::map<std::string, int> keys;
    int32_t kind = kKindNone;
    // The path, the sequence's paths, or the generated name; messages quote
    // the first.
    std::vector<std::string> files;
    std::map<FrameKey, std::shared_ptr<QKPixelData>> frames;
    // Keys the current plan decodes ahead, ascending.
    std::list<FrameKey> neededTimes;
    // Importance in the current plan; 64 bits, since every source of the
    // entry adds to it.
    int64_t weight = 0;
    bool valid = true;
    int32_t width = 0;
    int32_t height = 0;
    double duration = 0;
    float pixelAspect = 1.0f;
    // The encoded still of an in-memory image, copied from its source so
    // that a worker never reads bytes the source has freed.
    std::vector<unsigned char> imageBytes;
    ColorFormat format = kColorFormatNone;
    // A prefetch task works on the entry (videos, GIFs, video sequences).
    std::atomic<bool> loading{false};
    // Used by prefetch tasks only, under prefetchLock.
    BaseVideoSourceProvider* prefetchDecoder = nullptr;
    Semaphore prefetchLock;
    // Used by synchronous loads only, under syncLock.
    BaseVideoSourceProvider* syncDecoder = nullptr;
    Semaphore syncLock;
    RotateRenderPass* rotatePass = nullptr;
    // A video sequence's description, copied from its source; the delegate
    // is not owned.
    std::unique_ptr<VideoSequenceData> sequenceData;
    VideoSequenceDelegate* sequenceDelegate = nullptr;
};

class SourceManager {
public:
    static constexpr long long kMinimumBytes = 52428800;  // 50 MiB
    // Stills larger than this as RGBA are only loaded when asked for.
    static constexpr long long kLargeImageBytes = 52428800;
    // Frame records kept for the plan when real-time requests are off.
    static constexpr size_t kFrameRecordCount = 20;

    using SourceTimes = std::map<std::string, std::vector<double>>;

    // Budgets below 50 MiB become 50 MiB; the low mark is a quarter.
    explicit SourceManager(long long bytes);
    // Stops the pool, then deletes every entry.
    ~SourceManager();
    DN_DISALLOW_COPY(SourceManager);

    // Keeps the manager, takes the configuration's frame rate and plans
    // frame 0.
    void loadFromManager(RenderManager* manager);

    // Registration of a file source; null for other sources and missing
    // files. Sources of the same media share the returned entry.
    SourceData* addSource(AVSource* source);
    SourceData* updateSourceDataFromAVSource(AVSource* source);
    // The source with this key no longer uses the cache; an entry without
    // keys drops its frames and decoders.
    void deleteSource(std::string key);

    // The frame of the source at a source time (image sequences: the image
    // index), from the cache or decoded now; empty on failure.
    std::shared_ptr<QKPixelData> getDataFromManager(std::string key, double seconds);

    // Callers hold the data lock. Nothing for null pixels or a loaded
    // frame; the caller then still owns the pixels.
    void setPixelData(QKPixelData* data, unsigned char* pixels, int width, int height, ColorFormat format,
                      TimeUnit time, bool bottomUp);
    void updateUseLength(long long delta);
    // Evicts against the weight groups; false when more bytes than the
    // maximum remain in use.
    bool keepMemorySize(long long needed);
    // Callers hold the data lock.
    void unloadSource(SourceData* data);
    void unloadSourceDataWithMultiplePixel(SourceData* data, const std::list<FrameKey>& keep);
    void cleanLoadSource();
    void removeAllSource();
    void prepareRotatePass(SourceData* data, const VideoSourceMetadata& metadata);

    // Prediction: the index after the frame just drawn (render loop) or the
    // editor's current index; a change cancels queued work and plans anew.
    void setFrameIndex(long long index);
    void setPredictIndex(long long index);
    // Used from the next planning on.
    void setPredictMode(DnAssetTimeSeekPredictMode mode);
    void setRequestRealTime(bool realTime);
    // With real-time requests off, forgets the recorded source times.
    void timeChanged();
    // Runs with the plan lock held by the caller.
    void groupWeightSource();
    void manageLoadSource();
    // A prefetch task's body, on a worker.
    void loadSource(SourceData* data, std::list<FrameKey> times);
    std::shared_ptr<QKPixelData> synLoadPixelData(SourceData* data, TimeUnit time);
    void setCallBack(std::function<void()> callback);

    // The frames visited for a mode around P, in visiting order.
    static std::vector<long long> predictWindow(DnAssetTimeSeekPredictMode mode, long long predicted);

    long long maxBytes() const { return mMaxBytes; }
    long long lowMark() const { return mLowMark; }
    long long usedBytes() const { return mUsedBytes.load(); }
    long long currentFrameIndex() const { return mCurrentFrame.load(); }
    long long predictIndex() const { return mPredictFrame; }
    DnAssetTimeSeekPredictMode predictMode() const { return mPredictMode; }
    double frameRate() const { return mFrameRate; }
    RenderManager* renderManager() const { return mRenderManager; }
    ThreadPool& pool() { return mPool; }

    // The entry behind a source key, or null. Registration's thread only.
    SourceData* sourceData(const std::string& key);
    // The cache key of the entry a source key uses; "" when none.
    std::string cacheKey(const std::string& key) const;
    // A copy of the weight groups as (weight, entries), heaviest first.
    std::vector<std::pair<int64_t, std::vector<SourceData*>>> weightGroups();
    // Waits until no queued or running task is left, or the timeout.
    bool waitIdle(double timeoutSeconds);

private:
    void collectSourceTimes(long long frame, SourceTimes& times);
    void loadTimedSource(SourceData* data, const std::list<FrameKey>& times);
    void loadImageSequence(SourceData* data, const std::list<FrameKey>& times);
    void loadImage(SourceData* data);
    // A new decoder of the entry's kind, or null for still kinds.
    BaseVideoSourceProvider* createDecoder(SourceData* data);
    // Decodes the entry's still (or the image of a sequence) with the
    // image loader.
    unsigned char* loadStill(SourceData* data, size_t file, int& width, int& height, ColorFormat& format,
                             bool& bottomUp);
    void regroup();

    RenderManager* mRenderManager = nullptr;
    long long mMaxBytes = 0;
    std::atomic<long long> mUsedBytes{0};
    long long mLowMark = 0;
    std::atomic<long long> mCurrentFrame{-1};
    long long mPredictFrame = -1;
    DnAssetTimeSeekPredictMode mPredictMode = kDnAssetTimeSeekPredictForward;
    double mFrameRate = 0;
    int32_t mImageCounter = 0;
    std::map<std::string, SourceData*> mSources;
    std::map<std::string, std::string> mAliases;
    std::map<int64_t, std::list<SourceData*>, std::greater<int64_t>> mWeightGroups;
    bool mRequestRealTime = true;
    std::map<long long, SourceTimes> mFrameRecords;
    // Frame indexes of mFrameRecords, oldest first.
    std::list<long long> mRecentFrames;
    // Tasks queued or running, for waitIdle.
    std::atomic<int> mActiveTasks{0};
    ThreadPool mPool;
    Semaphore mDataLock;
    Semaphore mPlanLock;
};

}  // namespace Core
}  // namespace Orvanta
