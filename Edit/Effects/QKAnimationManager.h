// The animation list of a visual track, in drawing order. The track creates it
// on first use and owns it.
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "Base/TimeUnit.h"
#include "GL/GLTexture.h"
#include "QKDNGenericEffect.h"
#include "QKJsonTypes.h"
#include "Edit/Effects/QKEffectList.h"

namespace Orvanta {
namespace Core {
class RenderComp;
class RenderNullLayer;
}  // namespace Core
}  // namespace Orvanta

namespace QKEdit {

class QKDNResource;
class QKEffectTrack;
class QKAnimationEffectImpl;

class QKAnimationManager {
public:
    explicit QKAnimationManager(QKEffectTrack* track);
    // Copies of the source's effects, in order, bound to track.
    QKAnimationManager(QKEffectTrack* track, QKAnimationManager* source);
    QKAnimationManager(const QKAnimationManager&) = delete;
    QKAnimationManager& operator=(const QKAnimationManager&) = delete;
    ~QKAnimationManager();

    // Index 0 inserts first, 1 to n - 1 before the effect at that index,
    // anything else appends. Null when no valid effect could be made.
    QKAnimationEffectImpl* addAnimation(const QKDNResource& resource, int index);
    QKAnimationEffectImpl* addAnimationByCopy(QKAnimationEffectImpl* source, int index);
    QKAnimationEffectImpl* addAnimationFromJson(const rapidjson::Value& json, int index);
    QKAnimationEffectImpl* getAnimation(const std::string& uuid);
    // Appends the effects in list order.
    void getAnimations(std::vector<QKAnimationEffectImpl*>& out);
    int numAnimations();
    // Unlinks the effect; it is deleted by a context-safe task.
    bool removeAnimation(const std::string& uuid);
    // Removes the first animation with that animation's uuid.
    bool removeAnimation(QKAnimationEffectImpl* animation);
    // The track's picture the animations are drawn with.
    void setSourceTexture(Orvanta::Core::GLTexture texture);
    // Draws the last visible animation as a layer of comp at comp's time;
    // the others are unprepared. Without one, comp is not drawn. The layer
    // stays in comp's list.
    void draw(const Orvanta::Core::TimeUnit& time, Orvanta::Core::RenderComp* comp);
    // Whether an animation shows at the track-local time.
    bool visibleAtTime(double localSeconds);

    void updateTimeline();
    // Deletes the animations.
    void release();
    void unprepare();
    void markTrackContentChanged();
    void generateSourceTime(const Orvanta::Core::TimeUnit& local, std::map<std::string, std::vector<double>>& times);
    // One object: "anims" with the array of effect objects.
    void toJson(QKJsonWriter& writer);
    // Appends the effects of such an object.
    void loadFromJson(const rapidjson::Value& json);

private:
    // Track-local seconds at the track's average speed.
    double sourceSeconds(double localSeconds);
    // Shows at source seconds: package, positive duration, in the window.
    static bool applies(QKAnimationEffectImpl* animation, double s);

    QKEffectTrack* mTrack;
    QKEffectList<QKAnimationEffectImpl> mEffects;
    Orvanta::Core::GLTexture mSourceTexture;
};

}  // namespace QKEdit
