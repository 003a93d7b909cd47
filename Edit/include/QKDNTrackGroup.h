// An ordered lane of tracks of one composite. The group refers to tracks;
// the composite owns them. Only tracks in a group are drawn and hit-tested.
#pragma once

#include <string>
#include <vector>

#include "orvanta/OrvantaExport.h"
#include "QKDNNoneCopyable.h"

namespace QKEdit {

class QKDNTrack;

class DN_EXPORT QKDNTrackGroup : public QKDNNoneCopyable {
public:
    ~QKDNTrackGroup() override = default;

    virtual bool addTrack(const std::string& trackId, double time) = 0;
    virtual bool addTrack(QKDNTrack* track, double time) = 0;
    virtual bool removeTrack(const std::string& trackId) = 0;
    virtual void clearTracks() = 0;
    virtual bool moveTrackTo(const std::string& trackId, int index) = 0;
    virtual QKDNTrack* findNextTrack(const std::string& trackId) = 0;
    virtual QKDNTrack* findPreviousTrack(const std::string& trackId) = 0;
    virtual QKDNTrack* track(const std::string& trackId) = 0;
    // The new second part, or null.
    virtual QKDNTrack* splitTrack(const std::string& trackId, double time) = 0;
    // A copy of the lane, in group order.
    virtual std::vector<QKDNTrack*> tracks() = 0;
    // The latest end of the listed tracks; audio left out when asked.
    virtual double duration(bool excludeAudio) = 0;
    virtual std::string uuid() = 0;
    virtual void arrangeTracks(bool withTransitions) = 0;
};

}  // namespace QKEdit
