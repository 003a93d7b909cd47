#include "Edit/QKTrackAnimationManager.h"

#include <algorithm>

#include "Composition/RenderComp.h"
#include "Composition/RenderNullLayer.h"
#include "Edit/QKEditManagerInternal.h"
#include "Edit/QKRenderTrackImpl.h"
#include "Edit/QKTrackAnimationEffectImpl.h"
#include "Log/corelog.h"

namespace QKEdit {

using namespace Orvanta::Core;

QKTrackAnimationManager::QKTrackAnimationManager(QKRenderTrackImpl* track) : mTrack(track) {
    // The parent layer carries the track's placement, the animate layer
    // between it and the track the animation.
    RenderComp* comp = track->parentComp();
    mParentLayer = new RenderNullLayer(comp);
    mAnimateLayer = new RenderNullLayer(comp);
    mAnimateLayer->setLinkedLayerID(mParentLayer->layerID());
}

QKTrackAnimationManager::QKTrackAnimationManager(QKRenderTrackImpl* track, QKTrackAnimationManager* source) : QKTrackAnimationManager(track) {
    // No effect of this kind can be made in this version, so a source list
    // is always empty and there is nothing to copy.
    (void)source;
}

QKTrackAnimationManager::~QKTrackAnimationManager() {
    for (QKTrackAnimationEffectImpl* effect : mEffects) {
        delete effect;
    }
    for (RenderNullLayer* layer : {mAnimateLayer, mParentLayer}) {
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
    std::lock_guard<std::mutex> lock(mMutex);
    for (QKTrackAnimationEffectImpl* effect : mEffects) {
        if (effect->uuid() == uuid) {
            return effect;
        }
    }
    return nullptr;
}

void QKTrackAnimationManager::getTrackAnimations(std::vector<QKTrackAnimationEffectImpl*>& out) {
    std::lock_guard<std::mutex> lock(mMutex);
    out.insert(out.end(), mEffects.begin(), mEffects.end());
}

int QKTrackAnimationManager::numTrackAnimations() {
    std::lock_guard<std::mutex> lock(mMutex);
    return static_cast<int>(mEffects.size());
}

bool QKTrackAnimationManager::removeTrackAnimation(const std::string& uuid) {
    QKTrackAnimationEffectImpl* effect = nullptr;
    {
        std::lock_guard<std::mutex> lock(mMutex);
        auto it = std::find_if(mEffects.begin(), mEffects.end(), [&](QKTrackAnimationEffectImpl* e) { return e->uuid() == uuid; });
        if (it == mEffects.end()) {
            return false;
        }
        effect = *it;
        mEffects.erase(it);
    }
    delete effect;
    return true;
}

bool QKTrackAnimationManager::updateTrackAnimation(double localSeconds) {
    (void)localSeconds;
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
    if (list != json.MemberEnd() && list->value.IsArray() && !list->value.Empty()) {
        DNLogWarn("QKTrackAnimationManager: track animation effects are not read in this version");
    }
}

}  // namespace QKEdit
