// The media clip: a render track that shows one resource through a source
// of the render manager, with speed (constant or a curve), a freeze frame,
// backward play, a crop window, a vector mask, a blend mode and, for videos
// and video sequences, its own sound as an audio track of the edit.
//
// Times: start and display time are composite seconds; the source offset
// and source duration kept by the render track are source seconds (display
// values times the average speed); the freeze time is source seconds.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>

#include "Base/Affine.h"
#include "Edit/Tracks/QKRenderTrackImpl.h"
#include "QKDNMediaTrack.h"

namespace Orvanta {
namespace Core {
class AEBlendPass;
class GLRenderDestination;
class Path;
}  // namespace Core
}  // namespace Orvanta

namespace QKEdit {

class QKMediaAudio;
class QKPackage;
class QKVideoSequenceDelegate;

class QKMediaTrackImpl : public QKDNMediaTrack, public QKRenderTrackImpl {
public:
    // A duration of 0 asks for the resource's default duration; error gets
    // the result of setResource.
    QKMediaTrackImpl(QKCompositeImpl* composite, const QKDNResource& resource, double duration,
                     QKDN_ERROR_CODE* error = nullptr);
    // A copy of source in composite: resource, speed or curve, freeze, loop,
    // backward play, crop and mask; offset and display duration kept.
    QKMediaTrackImpl(QKCompositeImpl* composite, QKMediaTrackImpl* source);
    // A track restored from its document object.
    QKMediaTrackImpl(QKCompositeImpl* composite, const rapidjson::Value& json);
    ~QKMediaTrackImpl() override;

    // Media track interface.
    bool isStaticImage() const override;
    QKDNResource* resource() override;
    bool replaceMediaResource(const QKDNResource& resource, QKDN_ERROR_CODE* error) override;
    void setCropData(int width, int height, const QKDNAffine& transform) override;
    QKDNAffine cropTransform() override;
    bool hasCrop() const override;
    void setBlendMode(QKDNBlendMode mode) override;
    QKDNBlendMode blendMode() const override;
    void setSpeed(double speed) override;
    void setSpeedByCurve(const QKDNSegmentPath& curve, double ratio) override;
    bool hasSpeedCurve() const override;
    double speed() const override;
    QKDNSegmentPath speedCurvePath() const override;
    double speedCurveRatio() const override;
    void setFreezeTime(double time) override;
    bool hasFreeze() const override;
    void cancelFreeze() override;
    double freezeTime() const override;
    void setPlayback(bool backward) override;
    bool isPlayback() const override;
    void setMaskShape(const QKDNShape& shape) override;
    const QKDNShape* maskShape() const override;
    void setMaskShapeInverse(bool inverse) override;
    bool hasMask() const override;
    bool isMaskShapeInverse() const override;
    void removeMaskShape() override;
    void setMaskTransform(const QKDNAffine& transform) override;
    const QKDNAffine& maskTransform() const override;
    QKDNAudio* mediaAudio() override;

    // Track interface.
    bool isValid() override;
    void setEnable(bool enable) override;
    void setLoop(bool loop) override;
    double trackSourceDuration() override;
    int trackWidth() override;
    int trackHeight() override;

    // Render track.
    void preparePropertyForFrame(const Orvanta::Core::TimeUnit& t) override;
    void openAhead(const Orvanta::Core::TimeUnit& now) override;
    Orvanta::Core::AVSource* layerOriginSource() override;
    void markTrackContentChanged() override;
    void updateTimeLine() override;
    void generateSourceTime(const Orvanta::Core::TimeUnit& t,
                            std::map<std::string, std::vector<double>>& times) override;
    void addToGroup(const std::string& groupId) override;
    void removeFromGroup() override;
    QKRenderTrackImpl* clone() override;
    void toJson(QKJsonWriter& writer) override;
    bool loadTrackFromJson(const rapidjson::Value& json) override;
    double averageSpeed() override;

    // Binds the resource: -201 invalid, -202 a type other than media file,
    // texture or composite (or a composite that shows this track's own
    // composite), -1 when the render manager gives no source. A failure
    // leaves the previous binding in place.
    bool setResource(const QKDNResource& resource, double duration, QKDN_ERROR_CODE* error);
    Orvanta::Core::AVSource* layerMediaSource() const { return mMediaSource; }
    Orvanta::Core::AVSource* cropSource() const { return mCropSource; }
    QKMediaAudio* clipAudio() const { return mAudio; }
    QKPackage* package() const { return mPackage; }
    // The composite the clip shows; null for other resources.
    QKCompositeImpl* shownComposite() const;
    int cropWidth() const { return mCropWidth; }
    int cropHeight() const { return mCropHeight; }

    // Speed and sound.
    void setSpeedInternal(double speed, bool update);
    void updateSpeedCurveData();
    void updateAudio();
    // Maps the shown composite's audio onto the timeline of this clip's
    // composite.
    void passAudioExtraData();

private:
    void crop();
    void deleteCrop();
    // Unbinds the source, removes it from the render manager at once
    // (deleting it) and forgets it.
    void dropSource(Orvanta::Core::AVSource*& source);
    // Removes the clip audio's track from the audio manager and deletes it.
    void releaseClipAudio();
    void queueRemapperReset();
    double resourceDuration() const;

    QKPackage* mPackage = nullptr;
    QKVideoSequenceDelegate* mSequenceDelegate = nullptr;
    // The drawing thread reads the speed, the freeze and the curve while the
    // editing calls change them: the numbers are atomic, the curve and its
    // ratio are guarded by mCurveLock.
    std::atomic<double> mSpeed{1.0};
    mutable std::mutex mCurveLock;
    double mSpeedCurveRatio = 1.0;
    Orvanta::Core::Path* mSpeedCurve = nullptr;
    std::atomic<bool> mCurveDirty{false};
    int mSpeedMode = 1;
    std::atomic<double> mFreezeTime{-1};
    bool mPlayback = false;
    bool mCropChanged = false;
    Orvanta::Core::AEBlendPass* mCropPass = nullptr;
    Orvanta::Core::GLRenderDestination* mCropDestination = nullptr;
    int mCropWidth = 0;
    int mCropHeight = 0;
    Orvanta::Core::Affine mCropTransform{true};
    QKMediaAudio* mAudio = nullptr;
    mutable std::mutex mMaskLock;
    QKDNShape* mMaskShape = nullptr;
    QKDNAffine mMaskTransform;
    bool mMaskTransformChanged = false;
    bool mMaskChanged = false;
    bool mMaskInverse = false;
    Orvanta::Core::AVSource* mMediaSource = nullptr;
    Orvanta::Core::AVSource* mCropSource = nullptr;
};

}  // namespace QKEdit
