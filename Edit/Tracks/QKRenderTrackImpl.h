// The common implementation of visual tracks: a public editing object and,
// at the same time, a layer of its composite's render node. Placement and
// keyframe calls only store values; the layer takes them while it prepares
// a frame on the drawing thread.
#pragma once

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "Base/Vec2.h"
#include "Composition/RenderAVLayer.h"
#include "GL/GLTexture.h"
#include "Edit/Base/QKPublished.h"
#include "Edit/Effects/QKEffectTrack.h"
#include "Edit/Tracks/QKTrackOwner.h"
#include "QKDNRenderTrack.h"
#include "QKJsonTypes.h"

namespace Orvanta {
namespace Core {
class AVSource;
class RenderComp;
}  // namespace Core
}  // namespace Orvanta

namespace QKEdit {

class QKAnimationManager;
class QKCompositeImpl;
class QKEditServices;
class QKFilterManager;
class QKGenericEffectManager;
class QKKeyframeManagerImpl;
class QKTrackAnimationManager;
class QKTransitionEffectImpl;
class QKVideoEffectManager;

class QKRenderTrackImpl : public Orvanta::Core::RenderAVLayer,
                          public virtual QKDNRenderTrack,
                          public QKEffectTrack {
public:
    QKRenderTrackImpl(QKTrackOwner* composite, QKDNTrackType type);
    // A copy of source's placement, timing, effects and keyframes in
    // composite, with a new id, in no group and without transition.
    QKRenderTrackImpl(QKTrackOwner* composite, QKRenderTrackImpl* source);
    QKRenderTrackImpl(const QKRenderTrackImpl&) = delete;
    QKRenderTrackImpl& operator=(const QKRenderTrackImpl&) = delete;
    ~QKRenderTrackImpl() override;

    // Layer.
    void unprepare() override;
    // A kind whose source can get ready ahead does so when the track starts
    // at the composite time now or soon after; drawing asks for tracks not
    // shown yet.
    virtual void openAhead(const Orvanta::Core::TimeUnit& now) { (void)now; }
    void preparePropertyForFrame(const Orvanta::Core::TimeUnit& t) override;
    void setLayerStartTime(const Orvanta::Core::TimeUnit& time) override;
    void setLayerInPoint(const Orvanta::Core::TimeUnit& time) override;
    void setLayerDuration(const Orvanta::Core::TimeUnit& time) override;
    void generateSourceTime(const Orvanta::Core::TimeUnit& t,
                            std::map<std::string, std::vector<double>>& times) override;

    // The track's texture source shows the origin's picture: the origin
    // trades it, and the texture source shows the origin's new texture.
    bool tradeShownPicture(unsigned int shown, unsigned int& replacement) override;

    // Added operations.
    double averageSpeed() override;
    // The kind's own content source; null when it has none.
    virtual Orvanta::Core::AVSource* layerOriginSource() = 0;
    // A copy of the track in its composite.
    virtual QKRenderTrackImpl* clone() = 0;
    // Drops the scratch objects when the track's size changed.
    virtual void markTrackContentChanged();
    virtual Orvanta::Core::Vec2 trackAnchorPoint();
    virtual void updateTimeLine();
    virtual void updateTrackTransformToLayer();
    virtual void addToGroup(const std::string& groupId);
    virtual void removeFromGroup();
    // The track object of the edit document; not written in this version.
    virtual void toJson(QKJsonWriter& writer);
    virtual bool loadTrackFromJson(const rapidjson::Value& json);

    // Track.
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
    bool visibleAtTime(double time) override;
    QKDNTrackType trackType() override;
    std::string trackId() override;
    std::string groupId() override;
    QKDNComposite* composite() override;

    // Placement. Setters ignore changes of at most 0.001.
    QKDNVec2 trackPosition() override;
    QKDNVec2 trackScale() override;
    float trackRotation() override;
    float trackOpacity() override;
    // Rotation, scale and position; flips and opacity are not in it.
    QKDNAffine trackTransform() override;
    void setTrackOpacity(float opacity) override;
    void setTrackPosition(float x, float y) override;
    void setTrackScale(float x, float y) override;
    void setTrackRotation(float degrees) override;
    // Skew is lost; a mirrored matrix gives a negative x scale.
    void setTrackTransform(const QKDNAffine& transform) override;
    // A track 0 wide or high changes nothing.
    void fitToComposite(bool fill, int margin) override;

    bool addKeyframeData(QKDNKeyframeType type, long time, const QKDNVariant& value,
                         QKDNProgressInterpolatorType interpolator) override;
    bool addKeyframeData(QKDNKeyframeType type, long time, const QKDNVariant& value,
                         const QKDNSegmentPath& path) override;
    bool setKeyframeData(QKDNKeyframeType type, long time, const QKDNVariant& value) override;
    bool setKeyframeInterpolator(QKDNKeyframeType type, long key, QKDNProgressInterpolatorType interpolator) override;
    bool setKeyframeInterpolator(QKDNKeyframeType type, long key, const QKDNSegmentPath& path) override;
    float keyframeInterpolateRatio(QKDNKeyframeType type, long key, QKDNVariant& from, QKDNVariant& to) override;
    void removeKeyframeData(QKDNKeyframeType type, long time) override;
    int keyframeSize(QKDNKeyframeType type) override;
    std::map<long, QKDNKeyFrameData> keyframes(QKDNKeyframeType type) override;
    // The earliest keyframe's value becomes the property's value.
    void clearKeyFrames(QKDNKeyframeType type) override;

    bool verticalFlippedTrack() override;
    bool horizontalFlippedTrack() override;
    void setTrackVerticalFlip(bool flip) override;
    void setTrackHorizontalFlip(bool flip) override;
    int trackWidth() override;
    int trackHeight() override;
    bool trackHitTest(float x, float y) override;

    // Effects: 0 success, -201 invalid resource or refused copy, -202 wrong
    // resource type, -301 not on a text track, -1 refused by the list.
    QKDNFilterEffect* addFilter(const QKDNResource& resource, double duration, int index,
                                QKDN_ERROR_CODE* error) override;
    QKDNFilterEffect* addFilterByCopy(QKDNFilterEffect* effect, int index, QKDN_ERROR_CODE* error) override;
    bool removeFilter(const std::string& id) override;
    QKDNFilterEffect* getFilter(const std::string& id) override;
    void getFilters(std::vector<QKDNFilterEffect*>& out) override;
    int numFilters() override;

    QKDNAnimationEffect* addAnimation(const QKDNResource& resource, double duration, int index,
                                      QKDN_ERROR_CODE* error) override;
    QKDNAnimationEffect* addAnimationByCopy(QKDNAnimationEffect* effect, int index, QKDN_ERROR_CODE* error) override;
    bool removeAnimation(const std::string& id) override;
    QKDNAnimationEffect* getAnimation(const std::string& id) override;
    void getAnimations(std::vector<QKDNAnimationEffect*>& out) override;
    int numAnimations() override;

    QKDNVideoEffect* addVideoEffect(const QKDNResource& resource, double duration, int index,
                                    QKDN_ERROR_CODE* error) override;
    QKDNVideoEffect* addVideoEffectByCopy(QKDNVideoEffect* effect, int index, QKDN_ERROR_CODE* error) override;
    bool removeVideoEffect(const std::string& id) override;
    QKDNVideoEffect* getVideoEffect(const std::string& id) override;
    void getVideoEffects(std::vector<QKDNVideoEffect*>& out) override;
    int numVideoEffects() override;

    QKDNGenericEffect* addGenericEffect(QKDNGenericEffectType type, double duration, int index,
                                        QKDN_ERROR_CODE* error) override;
    QKDNGenericEffect* addGenericEffectByCopy(QKDNGenericEffect* effect, int index, QKDN_ERROR_CODE* error) override;
    bool removeGenericEffect(const std::string& id) override;
    QKDNGenericEffect* getGenericEffect(const std::string& id) override;
    void getGenericEffects(std::vector<QKDNGenericEffect*>& out) override;
    int numGenericEffects() override;

    QKDNTrackAnimationEffect* addTrackAnimation(const QKDNResource& resource, double duration, int index,
                                                QKDN_ERROR_CODE* error) override;
    QKDNTrackAnimationEffect* addTrackAnimationByCopy(QKDNTrackAnimationEffect* effect, int index,
                                                      QKDN_ERROR_CODE* error) override;
    QKDNTrackAnimationEffect* getTrackAnimation(const std::string& id) override;
    bool removeTrackAnimation(const std::string& id) override;
    void getTrackAnimations(std::vector<QKDNTrackAnimationEffect*>& out) override;
    int numTrackAnimationEffects() override;

    bool hasTransition() override;
    bool setTransition(const QKDNResource& resource, double duration, QKDN_ERROR_CODE* error) override;
    void removeTransition() override;
    void setTransitionDuration(double duration) override;
    double transitionDuration() override;
    QKDNResource* transitionResource() override;

    // Operations lent to the composite and the effects.
    Orvanta::Core::RenderLayer* layer() override { return this; }
    QKEditServices* editManager() override;
    Orvanta::Core::RenderManager* manager() override { return RenderAVLayer::manager(); }
    Orvanta::Core::TimeUnit layerStartTime() const override { return RenderAVLayer::layerStartTime(); }
    Orvanta::Core::TimeUnit layerOutPoint() const override { return RenderAVLayer::layerOutPoint(); }
    Orvanta::Core::RenderComp* parentComp() const override { return RenderAVLayer::parentComp(); }
    Orvanta::Core::RenderComp* compositeRenderComp() const override;
    int compositeWidth() const override;
    int compositeHeight() const override;
    QKCompositeImpl* compositeImpl() const { return mComposite ? mComposite->compositeImpl() : nullptr; }
    QKTrackOwner* owner() const { return mComposite; }
    QKFilterManager* filterManager() const { return mFilterManager; }
    QKAnimationManager* animationManager() const { return mAnimationManager; }
    QKVideoEffectManager* videoEffectManager() const { return mVideoEffectManager; }
    QKGenericEffectManager* genericEffectManager() const { return mGenericEffectManager; }
    QKTrackAnimationManager* trackAnimationManager() const { return mTrackAnimationManager; }
    QKTransitionEffectImpl* transitionEffect() const { return mTransition; }
    // Offset and duration in source seconds, as setOffsetTime and setDuration
    // stored them.
    double sourceOffset() const override { return mSourceOffset; }
    double sourceDuration() const override { return mSourceDuration; }
    bool setTransitionFromJson(const rapidjson::Value& json);
    // Made on first use, from any thread.
    Orvanta::Core::RenderComp* getEffectComp() override;
    // Scratch objects, made on the drawing thread on first use.
    Orvanta::Core::GLTexture getEffectTempTexture() override;
    // The effect comp's read texture and the temp texture change places.
    void swapEffectTempTexture() override;
    Orvanta::Core::AVSource* getTextureSource();
    // Applies the keyframed values at a track-local time in ms.
    void updateKeyframeData(long ms);
    bool hasVideoAnimationAtTime(double localSeconds);
    // Appends the layer (and the track animation layers) to comp.
    void addToCompToRendering(Orvanta::Core::RenderComp* comp);
    // Gives the layer the start, in point and duration last set; on the
    // drawing thread, before the frame looks at them.
    void applyTiming();
    // The layer's stretch (1 / speed), taken over at the next frame as the
    // times are.
    void setTrackStretch(double stretch);

    // State the tests read.
    bool transformDirty() const {
        std::lock_guard<std::mutex> lock(mPlacementMutex);
        return mTransformDirty;
    }
    bool isUnprepared() const { return mUnprepared; }

protected:
    // The frame rate of the composite's render node.
    double parentFps();
    bool isTextTrack() const { return mTrackType == QKDNTrackTypeText; }
    // Width and height ratios of the composite to the document being read,
    // when the track's placement is to be rescaled.
    bool rescaleFactors(float& fx, float& fy);
    // The transform is applied to the layer again at the next frame.
    void markTransformDirty() {
        std::lock_guard<std::mutex> lock(mPlacementMutex);
        mTransformDirty = true;
    }
    // Whether the times last set include the composite's current time.
    bool visibleAtCompositeTime();
    // Even-odd test of (x, y) against the track's box from -anchor to
    // (width, height) - anchor, mapped through the track transform.
    bool hitTestBox(float x, float y, const Orvanta::Core::Vec2& anchor);

private:
    // Keyframe key of a track-local time in ms at the track's speed.
    long keyOf(long time);
    static bool suits(QKDNKeyframeType type, const QKDNVariant& value);
    QKFilterManager* ensureFilterManager();
    QKAnimationManager* ensureAnimationManager();
    QKVideoEffectManager* ensureVideoEffectManager();
    QKGenericEffectManager* ensureGenericEffectManager();
    QKTrackAnimationManager* ensureTrackAnimationManager();
    // Called with the keyframe mutex held.
    void clearKeyFramesLocked(QKDNKeyframeType type);
    void rescaleKeyframesLocked(float fx, float fy);

    // Made on first use from any thread, under mLazyMutex; the drawing
    // thread reads them without it.
    std::mutex mLazyMutex;
    QKPublished<Orvanta::Core::RenderComp> mEffectComp;
    Orvanta::Core::GLTexture mEffectTempTexture;
    bool mUnprepared = true;
    int mContentWidth = 0;
    int mContentHeight = 0;
    Orvanta::Core::AVSource* mTextureSource = nullptr;
    QKDNTrackType mTrackType;
    QKTrackOwner* mComposite;
    QKPublished<QKFilterManager> mFilterManager;
    QKPublished<QKAnimationManager> mAnimationManager;
    QKPublished<QKVideoEffectManager> mVideoEffectManager;
    QKPublished<QKGenericEffectManager> mGenericEffectManager;
    QKPublished<QKTrackAnimationManager> mTrackAnimationManager;
    QKTransitionEffectImpl* mTransition = nullptr;
    bool mLinkedToAnimateLayer = false;
    bool mTrackAnimationActive = false;
    std::mutex mKeyframeMutex;
    std::vector<QKKeyframeManagerImpl*> mKeyframeManagers = std::vector<QKKeyframeManagerImpl*>(4, nullptr);
    // The placement, set from the editing thread; the drawing thread takes
    // a snapshot of it per frame.
    mutable std::mutex mPlacementMutex;
    Orvanta::Core::Vec2 mPosition;
    Orvanta::Core::Vec2 mScale = Orvanta::Core::Vec2(1, 1);
    float mRotation = 0;
    float mOpacity = 1;
    bool mVerticalFlip = false;
    bool mHorizontalFlip = false;
    bool mTransformDirty = true;
    std::string mTrackId;
    std::string mGroupId;
    // Set from the editing thread, read by the drawing thread.
    std::atomic<bool> mLoop{false};
    std::atomic<bool> mTrackEnabled{true};
    // The layer's times in seconds as the editing calls set them: the
    // track's getters read them, the layer takes them over at the next
    // frame (applyTiming).
    struct Timing {
        double start = 0;
        double inPoint = 0;
        double duration = 0;
        double stretch = 1.0;
    };
    Timing timing() const;
    // Stores the changed times, then lets the effects and the sound follow.
    template <class Change>
    void changeTiming(Change change);
    mutable std::mutex mTimingMutex;
    Timing mTiming;
    bool mTimingChanged = false;
    std::atomic<double> mStart{0};
    // Read by the effects on the drawing thread.
    std::atomic<double> mSourceOffset{0};
    std::atomic<double> mSourceDuration{0};
};

}  // namespace QKEdit
