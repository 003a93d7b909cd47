// The sound of an edit: one mixer for the audio tracks of every composite,
// 2 channels at 44100 samples per second. A sub-composite's tracks are
// mapped onto the edit's timeline through the composite's audio data when
// they are handed to the mixer.
//
// One mutex guards the track map and the tracks' records against the
// pulling thread: registration, removal, sync, pull and the track list
// take it, and so does every setter of a registered track.
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "QKDNAudioManager.h"
#include "QKDNErrorCode.h"
#include "QKJsonTypes.h"

namespace Orvanta {
namespace Audio {
class AudioTrackManager;
}  // namespace Audio
}  // namespace Orvanta

namespace QKEdit {

class QKAudioTrackImpl;
class QKCompositeImpl;
class QKDNResource;
class QKEditManagerInternal;

class QKAudioManagerImpl : public QKDNAudioManager {
public:
    // Blocks larger than this are refused.
    static constexpr size_t kMaxBlockSamples = 65536;

    explicit QKAudioManagerImpl(QKEditManagerInternal* editManager);
    // Deletes the mixer; the tracks belong to their composites.
    ~QKAudioManagerImpl() override;

    void setDuration(double seconds) override;
    double duration() override;
    double maxTrackOutPoint() override;
    void seek(double seconds) override;
    double currentTime() override;
    int64_t currentSamplePosition() override;
    int64_t remainSamples() override;
    double outputSampleRate() override;
    int outputChannelCount() override;
    // A block size below 1 is refused, logged.
    void start(int samplesPerBlock) override;
    bool isStreamFinished() override;
    // 0 samples or more than kMaxBlockSamples give no arrays, logged.
    std::vector<float*> getNextBlock(size_t samples) override;
    void stop() override;
    std::vector<QKDNAudioTrack*> tracks() override;

    // Errors: -201 invalid resource, -202 neither an audio file nor a video
    // sequence, -1 refused by the mixer or an id already registered.
    QKAudioTrackImpl* addAudioTrack(QKCompositeImpl* owner, const QKDNResource& resource, double duration,
                                    QKDN_ERROR_CODE* error);
    QKAudioTrackImpl* addTrackByCopy(QKCompositeImpl* owner, QKAudioTrackImpl* source, QKDN_ERROR_CODE* error);
    QKAudioTrackImpl* addTrackFromJson(QKCompositeImpl* owner, const rapidjson::Value& json,
                                       QKDN_ERROR_CODE* error);
    // The track stays alive; its owner deletes it.
    void removeTrack(const std::string& id);
    QKAudioTrackImpl* track(const std::string& id);
    // Hands the dirty tracks to the mixer.
    void updateTrackData();

    // Held while a composite changes its audio data.
    std::mutex& mutex() { return mMutex; }
    Orvanta::Audio::AudioTrackManager* mixer() const { return mMixer; }

private:
    QKAudioTrackImpl* registerTrack(QKAudioTrackImpl* track, QKDN_ERROR_CODE* error);
    // Callers hold the mutex.
    void syncLocked();

    QKEditManagerInternal* mEditManager;
    Orvanta::Audio::AudioTrackManager* mMixer;
    std::map<std::string, QKAudioTrackImpl*> mTracks;
    std::mutex mMutex;
};

}  // namespace QKEdit
