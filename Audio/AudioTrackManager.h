// Mixes named audio tracks into one stream (stereo at 44100 Hz unless set
// otherwise). Each track plays a file or a sequence of files on the
// timeline with a start, in and out points, a used range of the file,
// volume, fades, speed, pitch and looping. A consumer pulls the mix block
// by block.
#pragma once

#include <atomic>
#include <cstdint>
#include <list>
#include <string>

#include "Audio/AudioReader.h"
#include "Audio/AudioSource.h"
#include "Audio/AudioTrack.h"
#include "Audio/AudioTrackInfo.h"
#include "Audio/CriticalSection.h"
#include "Audio/MixerAudioSource.h"
#include "Audio/TimeSliceThread.h"

namespace Orvanta {
namespace Audio {

class AudioTrackManager : private AudioSource {
public:
    static constexpr int32_t CHANNELCOUNT = 2;
    static constexpr double SAMPLERATE = 44100.0;

    AudioTrackManager();
    ~AudioTrackManager() override;
    AudioTrackManager(const AudioTrackManager&) = delete;
    AudioTrackManager& operator=(const AudioTrackManager&) = delete;

    // Returns the track id, or "" when refused. The manager owns reader in
    // every case; without one it opens the sequence or the path.
    std::string addTrack(AudioTrackInfo& info, AudioReader* reader = nullptr);
    std::string addTrack(const std::string& path, float startSeconds);
    void removeTrack(const std::string& id);
    void removeAllTracks();
    // Copies the description (keeping the id) and reapplies loop, speed,
    // pitch and volume; the reader chain is not rebuilt.
    bool updateTrackInfo(const std::string& id, const AudioTrackInfo& info);
    // Valid until the track list changes.
    AudioTrack* getTrackInfo(const std::string& id);
    AudioTrack* trackFromID(const std::string& id);
    std::list<AudioTrack>& allTracks() { return mTracks; }
    static bool isAudioValid(const std::string& path, float* durationOut);

    void start();
    // Waits up to 500 x 2 ms for the pulling side to see the stop.
    void stop();
    void setPosition(float seconds);
    double getCurrentPosition() const;
    void setTotalLength(float seconds);
    float getDuration();
    float getMaxOutPoint();

    void prepareToPlay(int32_t samplesPerBlock, double sampleRate) override;
    void releaseResources() override;
    void getNextAudioBlock(const AudioSourceChannelInfo& info) override;

    void setChannelCount(int channels) { mChannelCount.store(channels); }
    void setSampleRate(int rate) { mSampleRate.store(rate); }
    double getSampleRate() const { return mSampleRate.load(); }
    int32_t getChannelCount() const { return mChannelCount.load(); }
    bool isStreamFinished() const { return mStreamFinished.load(); }
    bool isPlaying() const { return mPlaying.load(); }
    int64_t getTotalLength() const { return mTotalLength.load(); }
    int64_t getPosition() const { return mPosition.load(); }

    void setTrackSpeed(const std::string& id, float speed);
    float getTrackSpeed(const std::string& id);
    void setTrackPitch(const std::string& id, float pitch);
    float getTrackPitch(const std::string& id);
    void setTrackGain(const std::string& id, float gain);
    float getTrackGain(const std::string& id);
    void setTrackFadeInTime(const std::string& id, float seconds);
    void setTrackFadeOutTime(const std::string& id, float seconds);
    float getTrackFadeInTime(const std::string& id);
    float getTrackFadeOutTime(const std::string& id);
    void setTrackLoop(const std::string& id, bool loop);
    bool getTrackLoop(const std::string& id);
    void setTrackStartTime(const std::string& id, float seconds);
    void setTrackInPoint(const std::string& id, float seconds);
    void setTrackOutPoint(const std::string& id, float seconds);
    void moveTrackTo(const std::string& id, float time);
    void setTrackVolumeRange(const std::string& id, float rangeStart, float rangeEnd, float volume);
    std::string splitTrack(const std::string& id, float offset);
    std::string copyTrack(const std::string& id);
    void updateSubsectionReaderRange(AudioTrack* track);
    void setWaitBufferReady(bool flag);

private:
    // End of the mix in samples: the total length, or the largest out point.
    int64_t endSample();
    // The samples [in, end) of the timeline in which a track sounds.
    void trackWindow(const AudioTrack& track, double rate, int64_t& in, int64_t& end);
    // Mixes the timeline samples [from, from + count) into the block that
    // starts at timeline sample blockStart; no window edge lies inside.
    void mixRange(const AudioSourceChannelInfo& block, int64_t blockStart, int64_t from, int32_t count);
    void deleteTrackSources(AudioTrack& track);

    MixerAudioSource mMixer;
    std::atomic<double> mSampleRate{SAMPLERATE};
    std::atomic<int32_t> mChannelCount{CHANNELCOUNT};
    std::atomic<bool> mPlaying{false};
    std::atomic<bool> mOutputStopped{true};
    std::atomic<bool> mStreamFinished{false};
    std::atomic<int64_t> mTotalLength{-1};
    std::atomic<int64_t> mPosition{0};
    int64_t mLastPosition = 0;
    std::list<AudioTrack> mTracks;
    CriticalSection mLock;
    TimeSliceThread mBufferThread{"audio buffer"};
};

}  // namespace Audio
}  // namespace Orvanta
