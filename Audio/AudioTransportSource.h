// The per-track playback unit: plays a positionable source through an
// optional read-ahead buffer, an optional rate converter and a speed and
// pitch stage, with start, stop, positioning and a gain ramped per block.
#pragma once

#include <atomic>
#include <cstdint>

#include "Audio/CriticalSection.h"
#include "Audio/PositionableAudioSource.h"

namespace Orvanta {
namespace Audio {

class BufferingAudioSource;
class ResamplingAudioSource;
class SonicAudioSource;
class TimeSliceThread;

class AudioTransportSource : public PositionableAudioSource {
public:
    AudioTransportSource() = default;
    ~AudioTransportSource() override;

    // Builds the chain behind the source (not owned); null detaches and
    // deletes the chain. A read-ahead size >= 1 inserts a buffering source
    // on the thread; a source rate > 0 inserts a rate converter.
    void setSource(PositionableAudioSource* replacement, int32_t readAheadSize = 0,
                   TimeSliceThread* thread = nullptr, double sourceRate = 0, int32_t channels = 2);

    void start();
    // Silent from the next block, without a fade.
    void stop();
    bool isPlaying() const { return mPlaying.load(); }
    bool hasStreamFinished() const { return mInputFinished.load(); }

    // Seconds of the timeline; the source advances speed times as fast.
    void setPosition(double seconds);
    double getCurrentPosition() const;
    double getLengthInSeconds() const;

    void setGain(float gain) { mGain.store(gain); }
    float getGain() const { return mGain.load(); }
    void setSpeed(float speed);
    void setPitch(float pitch);
    float getSpeed() const { return mSpeed.load(); }
    float getPitch() const { return mPitch.load(); }
    void setWaitBufferReady(bool flag) { mWaitBufferReady.store(flag); }

    void setNextReadPosition(int64_t position) override;
    int64_t getNextReadPosition() const override;
    int64_t getTotalLength() const override;
    bool isLooping() const override;

    void prepareToPlay(int32_t samplesPerBlock, double sampleRate) override;
    void releaseResources() override;
    void releaseMasterResources();
    void getNextAudioBlock(const AudioSourceChannelInfo& info) override;

private:
    // Swapped under the lock; read without it by the positioning calls.
    std::atomic<PositionableAudioSource*> mSource{nullptr};
    std::atomic<ResamplingAudioSource*> mRateConverter{nullptr};
    BufferingAudioSource* mReadAheadSource = nullptr;
    std::atomic<PositionableAudioSource*> mPositionTarget{nullptr};
    AudioSource* mChainHead = nullptr;
    std::atomic<SonicAudioSource*> mSpeedStage{nullptr};
    CriticalSection mLock;
    std::atomic<float> mGain{1.0f};
    float mPreviousGain = 1.0f;
    std::atomic<bool> mPlaying{false};
    std::atomic<bool> mOutputStopped{true};
    std::atomic<double> mSampleRate{44100.0};
    std::atomic<double> mSourceRate{0};
    int32_t mBlockSize = 128;
    int32_t mReadAheadSize = 0;
    bool mPrepared = false;
    std::atomic<bool> mInputFinished{false};
    std::atomic<float> mSpeed{1.0f};
    std::atomic<float> mPitch{1.0f};
    std::atomic<bool> mWaitBufferReady{false};
};

}  // namespace Audio
}  // namespace Orvanta
