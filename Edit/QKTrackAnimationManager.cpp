/*
 * Gives a track two linked null layers and manages the list of its track animations. The
 * constructor makes the layers with the track's parent composition, and the destructor clears the
 * effects before it removes and deletes those layers. The manager owns both, so pointers from
 * animateLayer or parentLayer must not be kept beyond its life. The add calls log and return null,
 * and updateTrackAnimation answers false for every time.
 */
#include "Edit/QKTrackAnimationManager.h"

#include "Composition/RenderComp.h"
#include "Composition/RenderNullLayer.h"
#include "Edit/QKRenderTrackImpl.h"
#include "Edit/QKTrackAnimationEffectImpl.h"
#include "Log/corelog.h"

namespace QKEdit {

using namespace Orvanta::Core;

// The false turns deferred deletion off: removeTrackAnimation deletes the effect before it
// returns, so callers must let go of their pointer first.
QKTrackAnimationManager::QKTrackAnimationManager(QKRenderTrackImpl* track)
    : mTrack(track), mEffects(track, false) {
    // The parent layer carries the track's placement, the animate layer
    // between it and the track the animation.
    RenderComp* comp = track->parentComp();
    mParentLayer = new RenderNullLayer(comp);
    mAnimateLayer = new RenderNullLayer(comp);
    // The link is made by layer ID, so the parent layer has to exist before this line.
    mAnimateLayer->setLinkedLayerID(mParentLayer->layerID());
}

QKTrackAnimationManager::QKTrackAnimationManager(QKRenderTrackImpl* track, QKTrackAnimationManager* source) : QKTrackAnimationManager(track) {
    // No effect of this kind can be made in this version, so a source list
    // is always empty and there is nothing to copy.
    (void)source;
}

QKTrackAnimationManager::~QKTrackAnimationManager() {
    // The effects go before the layers they animate.
    mEffects.clear();
    // The animate layer goes first because it is linked to the parent layer; in this order the
    // link does not outlast its target.
    for (RenderNullLayer* layer : {mAnimateLayer, mParentLayer}) {
        // The layer itself is asked for its composition, and null means there is none to leave.
        // Removal comes before the delete so that the composition is not left holding a deleted
        // layer.
        if (RenderComp* comp = layer->parentComp()) {
            comp->removeLayer(layer);
        }
        delete layer;
    }
}

QKTrackAnimationEffectImpl* QKTrackAnimationManager::addTrackAnimation(const QKDNResource& resource, double duration, int index) {
    (void)resource;
    (void)duration;
    (void)index;
    DNLogWarn("QKTrackAnimationManager: track animation effects are not built in this version");
    return nullptr;
}

QKTrackAnimationEffectImpl* QKTrackAnimationManager::addTrackAnimationByCopy(QKTrackAnimationEffectImpl* source, int index) {
    (void)source;
    (void)index;
    DNLogWarn("QKTrackAnimationManager: track animation effects are not built in this version");
    return nullptr;
}

QKTrackAnimationEffectImpl* QKTrackAnimationManager::getTrackAnimation(const std::string& uuid) {
    return mEffects.find(uuid);
}

void QKTrackAnimationManager::getTrackAnimations(std::vector<QKTrackAnimationEffectImpl*>& out) {
    mEffects.list(out);
}

int QKTrackAnimationManager::numTrackAnimations() {
    return mEffects.count();
}

bool QKTrackAnimationManager::removeTrackAnimation(const std::string& uuid) {
    return mEffects.remove(uuid);
}

bool QKTrackAnimationManager::updateTrackAnimation(double localSeconds) {
    (void)localSeconds;
    // False tells the caller that no track animation applies at this time.
    return false;
}

void QKTrackAnimationManager::updateTimeline() {}

void QKTrackAnimationManager::unprepare() {}

void QKTrackAnimationManager::markTrackContentChanged() {}

void QKTrackAnimationManager::generateSourceTime(const TimeUnit& local, std::map<std::string, std::vector<double>>& times) {
    (void)local;
    (void)times;
}

void QKTrackAnimationManager::toJson(QKJsonWriter& writer) {
    writer.StartObject();
    writer.Key("t_anims");
    writer.StartArray();
    writer.EndArray();
    writer.EndObject();
}

void QKTrackAnimationManager::loadFromJson(const rapidjson::Value& json) {
    if (!json.IsObject()) {
        return;
    }
    const auto list = json.FindMember("t_anims");
    // The key must be found before its value is read. Only a non-empty "t_anims" array is worth a
    // warning; a missing key, another type or an empty array is ignored.
    if (list != json.MemberEnd() && list->value.IsArray() && !list->value.Empty()) {
        DNLogWarn("QKTrackAnimationManager: track animation effects are not read in this version");
    }
}

}  // namespace QKEdit
