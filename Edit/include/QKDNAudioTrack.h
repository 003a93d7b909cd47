// Public interface of an audio track: a clip of sound on a composite's
// timeline with volume, fades, speed and pitch. It plays through the
// edit's audio manager while it belongs to a track group.
#pragma once

#include "orvanta/OrvantaExport.h"
#include "QKDNTrack.h"

namespace QKEdit {

class QKDNResource;

class DN_EXPORT QKDNAudioTrack : public QKDNTrack {
public:
    ~QKDNAudioTrack() override = default;

    // Seconds.
    virtual void setFadeInDuration(double seconds) = 0;
    virtual void setFadeOutDuration(double seconds) = 0;
    // Linear gain.
    virtual void setVolume(float volume) = 0;
    virtual void setPitch(float pitch) = 0;
    // Source seconds per timeline second; the in point stays.
    virtual void setSpeed(float speed) = 0;
    virtual double fadeInDuration() const = 0;
    virtual double fadeOutDuration() const = 0;
    virtual float volume() const = 0;
    virtual float pitch() const = 0;
    virtual float speed() const = 0;
    virtual QKDNResource* resource() = 0;
};

}  // namespace QKEdit
