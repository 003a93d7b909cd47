// The sound of an edit: one mixer for the audio tracks of every composite,
// 2 channels at 44100 samples per second.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "QKDNAudioManager.h"

namespace Orvanta {
namespace Audio {
class AudioTrackManager;
}  // namespace Audio
}  // namespace Orvanta

namespace QKEdit {

class QKAudioTrackImpl;
class QKEditManagerInternal;

class QKAudioManagerImpl : public QKDNAudioManager {
public:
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
    void start(int samplesPerBlock) override;
    bool isStreamFinished() override;
    std::vector<float*> getNextBlock(size_t samples) override;
    void stop() override;
    std::vector<QKDNAudioTrack*> tracks() override;

    Orvanta::Audio::AudioTrackManager* mixer() const { return mMixer; }

private:
    QKEditManagerInternal* mEditManager;
    Orvanta::Audio::AudioTrackManager* mMixer;
    std::map<std::string, QKAudioTrackImpl*> mTracks;
};

}  // namespace QKEdit
