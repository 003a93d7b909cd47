// The sound of a video clip: an audio track of the edit's audio manager
// that the media track keeps in step with the picture.
#pragma once

#include "QKDNAudio.h"

namespace QKEdit {

class QKAudioTrackImpl;

class QKMediaAudio : public QKDNAudio {
public:
    // Takes the track; the media track removes it from the audio manager
    // before deleting this.
    explicit QKMediaAudio(QKAudioTrackImpl* track);
    ~QKMediaAudio() override;
    QKMediaAudio(const QKMediaAudio&) = delete;
    QKMediaAudio& operator=(const QKMediaAudio&) = delete;

    void setEnable(bool enable) override;
    void setFadeInDuration(double seconds) override;
    void setFadeOutDuration(double seconds) override;
    void setVolume(float volume) override;
    void setPitch(float pitch) override;
    bool enabled() const override;
    double fadeInDuration() const override;
    double fadeOutDuration() const override;
    float volume() const override;
    float pitch() const override;

    QKAudioTrackImpl* audioTrack() const { return mTrack; }

private:
    QKAudioTrackImpl* mTrack;
};

}  // namespace QKEdit
