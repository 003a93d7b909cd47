// The implementation of audio tracks, stand-alone or the sound of a media
// clip. The track keeps the mixer's record of itself as its state: every
// setter edits the record and marks the track dirty, and the audio manager
// hands the record to the mixer at its next sync.
//
// Times: the start anchor is the in point minus the source offset; the
// source offset and source duration are seconds of source (offset and
// duration times the speed).
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>

#include "Edit/Tracks/QKTrackOwner.h"
#include "QKDNAudioTrack.h"
#include "QKDNResource.h"
#include "QKJsonTypes.h"

namespace Orvanta {
namespace Audio {
struct AudioTrackInfo;
}  // namespace Audio
}  // namespace Orvanta

namespace QKEdit {

class QKCompositeImpl;

class QKAudioTrackImpl : public QKDNAudioTrack {
public:
    // The record takes the path of an audio-file or video-sequence resource;
    // duration 0 takes the resource's duration.
    QKAudioTrackImpl(QKTrackOwner* owner, const QKDNResource& resource, double duration);
    // A copy with a new id, in no group; user fields are not copied.
    QKAudioTrackImpl(QKTrackOwner* owner, QKAudioTrackImpl* source);
    // A track read from its object of the edit document.
    QKAudioTrackImpl(QKTrackOwner* owner, const rapidjson::Value& json);
    // The owner removes the track from the audio manager first.
    ~QKAudioTrackImpl() override;

    bool isValid() override;
    // The user's switch.
    bool enabled() override;
    void setEnable(bool enable) override;
    bool loop() override;
    void setLoop(bool loop) override;
    void moveToTime(double time) override;
    void setStartTime(double time) override;
    void setOffsetTime(double offset) override;
    void setDuration(double duration) override;
    double trackStartTime() override;
    double trackDisplayTime() override;
    double trackOffsetTime() override;
    double trackDuration() override;
    double trackSourceDuration() override;
    bool visibleAtTime(double time) override;
    QKDNTrackType trackType() override;
    std::string trackId() override;
    std::string groupId() override;
    QKDNComposite* composite() override;

    void setFadeInDuration(double seconds) override;
    void setFadeOutDuration(double seconds) override;
    void setVolume(float volume) override;
    void setPitch(float pitch) override;
    void setSpeed(float speed) override;
    double fadeInDuration() const override;
    double fadeOutDuration() const override;
    float volume() const override;
    float pitch() const override;
    float speed() const override;
    QKDNResource* resource() override;

    virtual Orvanta::Audio::AudioTrackInfo* audioTrackInfo();
    // Set while the track is in a group (or its media clip is audible).
    virtual void setInternalEnable(bool enable);
    bool internalEnabled() const { return mInternalEnable; }
    // Not registered with the mixer.
    virtual QKAudioTrackImpl* clone();

    void addToGroup(const std::string& groupId);
    void removeFromGroup();
    // A speed that is not positive is refused, logged. With recompute the
    // times follow from the start anchor, source offset and duration.
    void setSpeedInternal(float speed, bool recompute);

    void toJson(QKJsonWriter& writer);
    void loadFromJson(const rapidjson::Value& json);

    QKCompositeImpl* owner() const { return mOwner ? mOwner->compositeImpl() : nullptr; }
    double startAnchor() const { return mStartAnchor; }
    double sourceOffset() const { return mSourceOffset; }
    double sourceDuration() const { return mSourceDuration; }

    // The record changed since the mixer last took it.
    bool isDirty() const { return mDirty.load(); }
    void markAudioChanged() { mDirty.store(true); }
    void clearDirty() { mDirty.store(false); }
    // The audio manager's lock while the track is registered (null while it
    // is not): every setter holds it.
    void setManagerLock(std::mutex* lock) { mManagerLock = lock; }

private:
    std::unique_lock<std::mutex> guard();
    // The record's enabled flag follows both switches.
    void updateRecordEnabled();
    // The file sequence of a video-sequence resource.
    void takeSequence(const QKDNResource& resource);

    double mStartAnchor = 0;
    double mSourceOffset = 0;
    double mSourceDuration = 0;
    QKTrackOwner* mOwner;
    bool mEnable = true;
    bool mInternalEnable = false;
    std::atomic<bool> mDirty{true};
    std::string mGroupId;
    std::unique_ptr<Orvanta::Audio::AudioTrackInfo> mInfo;
    QKDNResource mResource;
    std::mutex* mManagerLock = nullptr;
};

}  // namespace QKEdit
