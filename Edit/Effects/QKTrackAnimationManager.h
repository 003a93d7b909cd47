// The track animations of a visual track, in list order, and the two null
// layers through which the applying one moves the track: the animate layer
// holds the animation's transform and is linked to the parent layer, which
// holds the track's own position and scale. The track creates the manager
// on first use and owns it.
#pragma once

#include <string>
#include <vector>

#include "Edit/Effects/QKEffectList.h"
#include "QKDNEffectType.h"
#include "QKJsonTypes.h"

namespace Orvanta {
namespace Core {
class RenderNullLayer;
}  // namespace Core
}  // namespace Orvanta

namespace QKEdit {

class QKDNResource;
class QKEffectTrack;
class QKTrackAnimationEffectImpl;

class QKTrackAnimationManager {
public:
    explicit QKTrackAnimationManager(QKEffectTrack* track);
    // Copies of the source's animations, in order, bound to track; invalid
    // copies are dropped.
    QKTrackAnimationManager(QKEffectTrack* track, QKTrackAnimationManager* source);
    QKTrackAnimationManager(const QKTrackAnimationManager&) = delete;
    QKTrackAnimationManager& operator=(const QKTrackAnimationManager&) = delete;
    ~QKTrackAnimationManager();

    QKEffectTrack* track() const { return mTrack; }
    Orvanta::Core::RenderNullLayer* animateLayer() const { return mAnimateLayer; }
    Orvanta::Core::RenderNullLayer* parentLayer() const { return mParentLayer; }
    int numTrackAnimations();

    // Index 0 inserts first, 1 to n - 1 before the animation at that index,
    // anything else appends. Null (and nothing inserted) when the animation
    // made is not valid.
    QKTrackAnimationEffectImpl* addTrackAnimation(const QKDNResource& resource, double duration, int index);
    QKTrackAnimationEffectImpl* addTrackAnimation(const QKDNResource& resource,
                                                  QKDNEffectTimeFollowType follow, double duration,
                                                  int index);
    QKTrackAnimationEffectImpl* addTrackAnimationByCopy(QKTrackAnimationEffectImpl* source, int index);
    // Inserted whether or not it is valid.
    QKTrackAnimationEffectImpl* addTrackAnimationFromJson(const rapidjson::Value& json, int index);
    // Unlinks and deletes the animation before returning.
    bool removeTrackAnimation(const std::string& uuid);
    QKTrackAnimationEffectImpl* getTrackAnimation(const std::string& uuid);
    // Replaces out's content with the animations in list order.
    void getTrackAnimations(std::vector<QKTrackAnimationEffectImpl*>& out);

    // Drawing thread, once per frame at the track-local time: the last valid
    // animation visible at that time writes its transform into the animate
    // layer. False when none applies (nothing is written then).
    bool updateTrackAnimation(double localSeconds);
    // Every animation rebuilds its rescaled frames for the track's size.
    void markTrackContentChanged();
    void updateTimeline();
    void unprepare();

    // One object: "t_anims" with the array of animation objects.
    void toJson(QKJsonWriter& writer);
    // Appends the animations of such an object.
    void loadFromJson(const rapidjson::Value& json);

private:
    QKEffectTrack* mTrack;
    QKEffectList<QKTrackAnimationEffectImpl> mEffects;
    Orvanta::Core::RenderNullLayer* mAnimateLayer = nullptr;
    Orvanta::Core::RenderNullLayer* mParentLayer = nullptr;
};

}  // namespace QKEdit
