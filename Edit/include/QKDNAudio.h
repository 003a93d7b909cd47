// The sound of a video clip. Durations are seconds.
#pragma once

#include "orvanta/OrvantaExport.h"
#include "QKDNNoneCopyable.h"

namespace QKEdit {

// Abstract interface for switching a clip's sound on or off and shaping its fades, volume and
// pitch; each setter is paired with a const getter.
class DN_EXPORT QKDNAudio : public QKDNNoneCopyable {
public:
    // Virtual through the base, so deleting by this type runs the implementation's destructor.
    ~QKDNAudio() override = default;

    virtual void setEnable(bool enable) = 0;
    virtual void setFadeInDuration(double seconds) = 0;
    virtual void setFadeOutDuration(double seconds) = 0;
    virtual void setVolume(float volume) = 0;
    virtual void setPitch(float pitch) = 0;
    virtual bool enabled() const = 0;
    virtual double fadeInDuration() const = 0;
    virtual double fadeOutDuration() const = 0;
    virtual float volume() const = 0;
    virtual float pitch() const = 0;
};

}  // namespace QKEdit
