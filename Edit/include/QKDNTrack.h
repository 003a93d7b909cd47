// Public interface of every track of a composite. Times are seconds on the
// composite's timeline: the track's content time 0 lies at its start time;
// it shows from its display time (start + offset) for its duration.
#pragma once

#include <string>

#include "orvanta/OrvantaExport.h"
#include "QKDNNoneCopyable.h"
#include "QKDNTrackType.h"

namespace QKEdit {

class QKDNComposite;

class DN_EXPORT QKDNTrack : public QKDNNoneCopyable {
public:
    ~QKDNTrack() override = default;

    virtual bool isValid() = 0;
    virtual bool enabled() = 0;
    virtual void setEnable(bool enable) = 0;
    virtual bool loop() = 0;
    virtual void setLoop(bool loop) = 0;
    // Places the track so that it shows from time on, offset unchanged.
    virtual void moveToTime(double time) = 0;
    virtual void setStartTime(double time) = 0;
    virtual void setOffsetTime(double offset) = 0;
    virtual void setDuration(double duration) = 0;
    virtual double trackStartTime() = 0;
    virtual double trackDisplayTime() = 0;
    virtual double trackOffsetTime() = 0;
    virtual double trackDuration() = 0;
    virtual double trackSourceDuration() = 0;
    virtual bool visibleAtTime(double time) = 0;
    virtual QKDNTrackType trackType() = 0;
    virtual std::string trackId() = 0;
    // "" while the track is in no group.
    virtual std::string groupId() = 0;
    virtual QKDNComposite* composite() = 0;
};

}  // namespace QKEdit
