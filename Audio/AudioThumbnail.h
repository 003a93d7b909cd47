// A thumbnail holding, for every channel and block of samplesPerPair
// samples, the minimum and maximum sample. Levels are computed in the
// background from a reader on the cache's thread, or restored from the
// cache; every getter may be called from any thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "Audio/AudioBuffer.h"
#include "Audio/AudioThumbnailBase.h"
#include "Audio/CriticalSection.h"
#include "Audio/MinMaxValue.h"
#include "Audio/ThumbData.h"

namespace Orvanta {
namespace Audio {

class AudioThumbnailCache;
class LevelDataSource;

class AudioThumbnail : public AudioThumbnailBase {
public:
    AudioThumbnail(int32_t samplesPerPair, AudioThumbnailCache& cache);
    ~AudioThumbnail() override;

    void clear() override;
    // Empty channels for that source size.
    void reset(int32_t numChannels, double sampleRate, int64_t sourceLength);
    bool setReader(AudioReader* reader, int64_t hash) override;
    // Takes ownership of the source; restores the levels from the cache
    // when it holds them complete, else starts loading in the background.
    bool setDataSource(LevelDataSource* source);
    // Levels from samples already in memory.
    void addBlock(int64_t position, const AudioBuffer<float>& block, int32_t offset, int32_t count);
    // count pairs per channel (one list a channel) from pair index on.
    void setLevels(const std::vector<std::vector<MinMaxValue>>& pairs, int32_t index, int32_t channelCount,
                   int32_t count);

    bool loadFrom(InputStream& input) override;
    void saveTo(OutputStream& output) const override;

    int32_t getNumChannels() const override;
    double getTotalLength() const override;
    bool isFullyLoaded() const override;
    int64_t getNumSamplesFinished() const override;
    double getProportionComplete() const;
    float getApproximatePeak() const override;
    void getApproximateMinMax(double startTime, double endTime, int32_t channel, float& low,
                              float& high) const override;
    int64_t getHashCode() const override;

    int32_t getSamplesPerPair() const;
    int64_t getSourceLength() const;
    double getSampleRate() const;
    AudioThumbnailCache& getCache() const { return mCache; }
    // Called after a clear, when levels arrive and when the cache restores
    // the thumbnail, on the thread that caused it.
    void setChangeListener(std::function<void()> listener);

private:
    void clearChannelData();
    void createChannels(int32_t length);
    void notifyListener();

    AudioThumbnailCache& mCache;
    std::unique_ptr<LevelDataSource> mSource;
    std::vector<std::unique_ptr<ThumbData>> mChannels;
    // Read without the lock by the level source, which holds its own.
    std::atomic<int32_t> mSamplesPerPair;
    int64_t mSourceLength = 0;
    int64_t mNumSamplesFinished = 0;
    int32_t mNumChannels = 0;
    double mSampleRate = 0;
    CriticalSection mLock;
    std::function<void()> mListener;
};

}  // namespace Audio
}  // namespace Orvanta
