// The track animation list of a visual track, in drawing order. The track creates it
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
#include "Edit/QKEffectList.h"

namespace Orvanta {
namespace Core {
class RenderComp;
class RenderNullLayer;
}  // namespace Core
}  // namespace Orvanta

namespace QKEdit {

class QKDNResource;
class QKRenderTrackImpl;
class QKTrackAnimationEffectImpl;

class QKTrackAnimationManager {
public:
    explicit QKTrackAnimationManager(QKRenderTrackImpl* track);
    // Copies of the source's effects, in order, bound to track.
    QKTrackAnimationManager(QKRenderTrackImpl* track, QKTrackAnimationManager* source);
    QKTrackAnimationManager(const QKTrackAnimationManager&) = delete;
    QKTrackAnimationManager& operator=(const QKTrackAnimationManager&) = delete;
    ~QKTrackAnimationManager();

    // Index 0 inserts first, 1 to n - 1 before the effect at that index,
    // anything else appends. Null when no valid effect could be made.
    QKTrackAnimationEffectImpl* addTrackAnimation(const QKDNResource& resource, double duration, int index);
    QKTrackAnimationEffectImpl* addTrackAnimationByCopy(QKTrackAnimationEffectImpl* source, int index);
    QKTrackAnimationEffectImpl* getTrackAnimation(const std::string& uuid);
    // Appends the effects in list order.
    void getTrackAnimations(std::vector<QKTrackAnimationEffectImpl*>& out);
    int numTrackAnimations();
    // Unlinks the effect; it is deleted at once.
    bool removeTrackAnimation(const std::string& uuid);
    // Whether a track animation applies at the track-local time.
    bool updateTrackAnimation(double localSeconds);
    Orvanta::Core::RenderNullLayer* animateLayer() const { return mAnimateLayer; }
    Orvanta::Core::RenderNullLayer* parentLayer() const { return mParentLayer; }

    void updateTimeline();
    void unprepare();
    void markTrackContentChanged();
    void generateSourceTime(const Orvanta::Core::TimeUnit& local, std::map<std::string, std::vector<double>>& times);
    // One object: "t_anims" with the array of effect objects.
    void toJson(QKJsonWriter& writer);
    // Appends the effects of such an object.
    void loadFromJson(const rapidjson::Value& json);

private:
    QKRenderTrackImpl* mTrack;
    QKEffectList<QKTrackAnimationEffectImpl> mEffects;
    Orvanta::Core::RenderNullLayer* mParentLayer = nullptr;
    Orvanta::Core::RenderNullLayer* mAnimateLayer = nullptr;
};

}  // namespace QKEdit
