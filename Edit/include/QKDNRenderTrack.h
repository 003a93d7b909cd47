// Public interface of visual tracks (media, sticker, text): placement,
// keyframes, effect lists and the transition into the next track of its
// group. Keyframe times are milliseconds of track time.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "orvanta/OrvantaExport.h"
#include "QKDNAffine.h"
#include "QKDNErrorCode.h"
#include "QKDNGenericEffect.h"
#include "QKDNKeyFrameData.h"
#include "QKDNKeyframeType.h"
#include "QKDNProgressInterpolatorType.h"
#include "QKDNSegmentPath.h"
#include "QKDNTrack.h"
#include "QKDNVariant.h"
#include "QKDNVec2.h"

namespace QKEdit {

// Declares the contract through which an edit places a visual track, animates it and hangs effects
// on it. Placement has plain setters and, for four properties, keyframes addressed by property
// type and time. Effects sit in separate ordered lists, one for each kind, which share the same
// pattern: add from a source, add by copy, then find or remove by string id. A transition stands
// apart from the lists, as a track holds it through a single set and remove pair. Failures come
// back through the return value and, where there is one, the error parameter.
class QKDNAnimationEffect;
class QKDNFilterEffect;
class QKDNResource;
class QKDNTrackAnimationEffect;
class QKDNVideoEffect;

// Every method is pure, and none is const, so even the queries need a non-const track. The media,
// sticker and text interfaces inherit this class virtually, so an implementation that joins
// several of them through virtual bases holds one QKDNRenderTrack; a plain inheritance there would
// add a second one and make calls ambiguous.
class DN_EXPORT QKDNRenderTrack : public QKDNTrack {
public:
    ~QKDNRenderTrack() override = default;

    virtual QKDNVec2 trackPosition() = 0;
    virtual QKDNVec2 trackScale() = 0;
    virtual float trackRotation() = 0;
    virtual float trackOpacity() = 0;
    virtual QKDNAffine trackTransform() = 0;
    virtual void setTrackOpacity(float opacity) = 0;
    virtual void setTrackPosition(float x, float y) = 0;
    virtual void setTrackScale(float x, float y) = 0;
    // Degrees, not radians.
    virtual void setTrackRotation(float degrees) = 0;
    virtual void setTrackTransform(const QKDNAffine& transform) = 0;
    virtual void fitToComposite(bool fill, int margin) = 0;

    // The type selects the property, and QKDNKeyframeTypeNone is refused. This overload carries no
    // path, so easing id 32 belongs to the overload below.
    virtual bool addKeyframeData(QKDNKeyframeType type, long time, const QKDNVariant& value,
                                 QKDNProgressInterpolatorType interpolator) = 0;
    virtual bool addKeyframeData(QKDNKeyframeType type, long time, const QKDNVariant& value,
                                 const QKDNSegmentPath& path) = 0;
    // Takes no easing, unlike addKeyframeData; a change of easing goes through
    // setKeyframeInterpolator.
    virtual bool setKeyframeData(QKDNKeyframeType type, long time, const QKDNVariant& value) = 0;
    virtual bool setKeyframeInterpolator(QKDNKeyframeType type, long key,
                                         QKDNProgressInterpolatorType interpolator) = 0;
    virtual bool setKeyframeInterpolator(QKDNKeyframeType type, long key, const QKDNSegmentPath& path) = 0;
    // Both variants are non-const references, so the caller must supply two objects of its own.
    virtual float keyframeInterpolateRatio(QKDNKeyframeType type, long key, QKDNVariant& from,
                                           QKDNVariant& to) = 0;
    // Returns nothing, so the caller is not told whether a keyframe was there.
    virtual void removeKeyframeData(QKDNKeyframeType type, long time) = 0;
    virtual int keyframeSize(QKDNKeyframeType type) = 0;
    // A map by value, sorted by time with one entry per time; editing it leaves the track
    // unchanged. Where long has 32 bits, times end at 2147483647 ms, about 24.8 days.
    virtual std::map<long, QKDNKeyFrameData> keyframes(QKDNKeyframeType type) = 0;
    virtual void clearKeyFrames(QKDNKeyframeType type) = 0;

    virtual bool verticalFlippedTrack() = 0;
    virtual bool horizontalFlippedTrack() = 0;
    virtual void setTrackVerticalFlip(bool flip) = 0;
    virtual void setTrackHorizontalFlip(bool flip) = 0;
    virtual int trackWidth() = 0;
    virtual int trackHeight() = 0;
    virtual bool trackHitTest(float x, float y) = 0;

    // Effect lists. An index of 0 inserts first, 1 to n - 1 before the
    // effect at that index, anything else appends. Removed effects stay
    // valid until the edit's next draw (track animations: removed at once).
    virtual QKDNFilterEffect* addFilter(const QKDNResource& resource, double duration, int index,
                                        QKDN_ERROR_CODE* error) = 0;
    // Has no duration parameter, unlike addFilter. The index follows the rule above: with three
    // filters, 0 inserts first, 2 goes before the third, and 3 or -1 appends.
    virtual QKDNFilterEffect* addFilterByCopy(QKDNFilterEffect* effect, int index, QKDN_ERROR_CODE* error) = 0;
    virtual bool removeFilter(const std::string& id) = 0;
    virtual QKDNFilterEffect* getFilter(const std::string& id) = 0;
    // Appends to the vector.
    virtual void getFilters(std::vector<QKDNFilterEffect*>& out) = 0;
    virtual int numFilters() = 0;

    // Error -301 covers filters, video effects and generic effects on a text track, but not
    // animations.
    virtual QKDNAnimationEffect* addAnimation(const QKDNResource& resource, double duration, int index,
                                              QKDN_ERROR_CODE* error) = 0;
    virtual QKDNAnimationEffect* addAnimationByCopy(QKDNAnimationEffect* effect, int index,
                                                    QKDN_ERROR_CODE* error) = 0;
    virtual bool removeAnimation(const std::string& id) = 0;
    virtual QKDNAnimationEffect* getAnimation(const std::string& id) = 0;
    virtual void getAnimations(std::vector<QKDNAnimationEffect*>& out) = 0;
    virtual int numAnimations() = 0;

    virtual QKDNVideoEffect* addVideoEffect(const QKDNResource& resource, double duration, int index,
                                            QKDN_ERROR_CODE* error) = 0;
    virtual QKDNVideoEffect* addVideoEffectByCopy(QKDNVideoEffect* effect, int index, QKDN_ERROR_CODE* error) = 0;
    virtual bool removeVideoEffect(const std::string& id) = 0;
    virtual QKDNVideoEffect* getVideoEffect(const std::string& id) = 0;
    virtual void getVideoEffects(std::vector<QKDNVideoEffect*>& out) = 0;
    virtual int numVideoEffects() = 0;

    // Picks the engine effect by type instead of a package, so there is no resource to pass.
    virtual QKDNGenericEffect* addGenericEffect(QKDNGenericEffectType type, double duration, int index,
                                                QKDN_ERROR_CODE* error) = 0;
    virtual QKDNGenericEffect* addGenericEffectByCopy(QKDNGenericEffect* effect, int index,
                                                      QKDN_ERROR_CODE* error) = 0;
    virtual bool removeGenericEffect(const std::string& id) = 0;
    virtual QKDNGenericEffect* getGenericEffect(const std::string& id) = 0;
    virtual void getGenericEffects(std::vector<QKDNGenericEffect*>& out) = 0;
    virtual int numGenericEffects() = 0;

    virtual QKDNTrackAnimationEffect* addTrackAnimation(const QKDNResource& resource, double duration, int index,
                                                        QKDN_ERROR_CODE* error) = 0;
    virtual QKDNTrackAnimationEffect* addTrackAnimationByCopy(QKDNTrackAnimationEffect* effect, int index,
                                                              QKDN_ERROR_CODE* error) = 0;
    virtual QKDNTrackAnimationEffect* getTrackAnimation(const std::string& id) = 0;
    // Drop pointers to the effect before this call: unlike the other lists, nothing keeps it until
    // the next draw.
    virtual bool removeTrackAnimation(const std::string& id) = 0;
    virtual void getTrackAnimations(std::vector<QKDNTrackAnimationEffect*>& out) = 0;
    virtual int numTrackAnimationEffects() = 0;

    virtual bool hasTransition() = 0;
    virtual bool setTransition(const QKDNResource& resource, double duration, QKDN_ERROR_CODE* error) = 0;
    virtual void removeTransition() = 0;
    // Changes the length without naming the resource again, and reports no failure, unlike
    // setTransition.
    virtual void setTransitionDuration(double duration) = 0;
    virtual double transitionDuration() = 0;
    virtual QKDNResource* transitionResource() = 0;
};

}  // namespace QKEdit
