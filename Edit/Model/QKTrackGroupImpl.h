// The implementation of track groups: a lane of tracks of one composite,
// in group order, guarded by the group's mutex.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "QKDNTrackGroup.h"
#include "QKJsonTypes.h"

namespace QKEdit {

class QKCompositeImpl;

class QKTrackGroupImpl : public QKDNTrackGroup {
public:
    // An empty lane with a new id.
    explicit QKTrackGroupImpl(QKCompositeImpl* composite);
    ~QKTrackGroupImpl() override;

    bool addTrack(const std::string& trackId, double time) override;
    bool addTrack(QKDNTrack* track, double time) override;
    bool removeTrack(const std::string& trackId) override;
    void clearTracks() override;
    bool moveTrackTo(const std::string& trackId, int index) override;
    QKDNTrack* findNextTrack(const std::string& trackId) override;
    QKDNTrack* findPreviousTrack(const std::string& trackId) override;
    QKDNTrack* track(const std::string& trackId) override;
    QKDNTrack* splitTrack(const std::string& trackId, double time) override;
    std::vector<QKDNTrack*> tracks() override;
    double duration(bool excludeAudio) override;
    std::string uuid() override;
    void arrangeTracks(bool withTransitions) override;

    QKCompositeImpl* composite() const { return mComposite; }
    // {"id","tracks":[track ids in lane order][,"extra_data"]}.
    void toJson(QKJsonWriter& writer);
    // Gathers the composite's tracks named by the entry; nothing is cleared.
    void loadFromJson(const rapidjson::Value& json);

private:
    // The first listed track with the id; the lane's length when none.
    // Callers hold the mutex.
    size_t indexOf(const std::string& trackId) const;

    QKCompositeImpl* mComposite;
    std::string mId;
    std::vector<QKDNTrack*> mTracks;
    std::mutex mMutex;
};

}  // namespace QKEdit
