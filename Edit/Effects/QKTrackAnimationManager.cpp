/*
 * Chooses which of a track's animations plays and puts its pose on a null layer.
 * updateTrackAnimation scales the track's local time by the average speed, walks the list from its
 * end, maps the time by extend type and lets the chosen animation write into mAnimateLayer, which
 * is linked to mParentLayer. mEffects owns the list and its lock. That lock is held while an
 * animation takes its own mutex, so the order is list first, animation second; calling back into
 * the list with an animation's mutex held could deadlock.
 */
#include "Edit/Effects/QKTrackAnimationManager.h"

#include <algorithm>

#include <rapidjson/pointer.h>

#include "Base/DnTime.h"
#include "Composition/RenderComp.h"
#include "Composition/RenderNullLayer.h"
#include "Edit/Base/QKEditServices.h"
#include "Edit/Effects/QKEffectTrack.h"
#include "Edit/Effects/QKTrackAnimationEffectImpl.h"
#include "Manager/RenderManager.h"

namespace QKEdit {

using namespace Orvanta::Core;

namespace {

// The edit's render manager: the track layer's own answer walks a parent
// that the drawing thread sets again every frame.
RenderComp* renderManagerOf(QKEffectTrack* track) {
    QKEditServices* edit = track->editManager();
    RenderManager* render = edit ? edit->render() : track->manager();
    // Without a render manager, from the edit or else from the track, the track's parent
    // composition is used.
    return render ? static_cast<RenderComp*>(render) : track->parentComp();
}

// The animation time of an animation at its local time, by extend type;
// false for an unknown type. A package of no length plays its time 0 when
// looping.
bool mappedTime(QKTrackAnimationEffectImpl* animation, double local, double length, double& out) {
    switch (static_cast<int>(animation->extendType())) {
        case QKDNEffectTimeExtendLoopAtSpeed:
            // The speed is applied before wrapping: at speed 2, local second 3 is taken as second
            // 6 and then wrapped into the length.
            out =
                length > 0 ? DnSecondsMod(static_cast<double>(animation->speed()) * local, length, true) : 0;
            return true;
        case QKDNEffectTimeExtendLoop:
            out = length > 0 ? DnSecondsMod(local, length, true) : 0;
            return true;
        case QKDNEffectTimeExtendStretch:
            // Maps the window onto the whole package: 1 s into a 4 s window with a 2 s package
            // gives 0.5 s. An empty window gives 0 instead of dividing by zero.
            out = animation->rawDuration() > 0 ? local / animation->rawDuration() * length : 0;
            return true;
        case QKDNEffectTimeExtendOnce:
            // Past the end the time stays at the package length: local 5 s with a 2 s package
            // gives 2 s.
            out = std::min(length, local);
            return true;
        default:
            return false;
    }
}

}  // namespace

QKTrackAnimationManager::QKTrackAnimationManager(QKEffectTrack* track)
    : mTrack(track), mEffects(track, false) {
    RenderComp* comp = renderManagerOf(track);
    mAnimateLayer = new RenderNullLayer(comp);
    mParentLayer = new RenderNullLayer(comp);
    // The link is made by layer ID, so both layers have to be created first.
    mAnimateLayer->setLinkedLayerID(mParentLayer->layerID());
}

QKTrackAnimationManager::QKTrackAnimationManager(QKEffectTrack* track, QKTrackAnimationManager* source)
    : QKTrackAnimationManager(track) {
    // Copied while the source's list is locked; inserted afterwards.
    std::vector<QKTrackAnimationEffectImpl*> copies;
    // Each copy reads its source's resource under that animation's own mutex, inside the list
    // lock.
    source->mEffects.forEach([&](QKTrackAnimationEffectImpl* animation) {
        copies.push_back(new QKTrackAnimationEffectImpl(track, animation));
    });
    for (QKTrackAnimationEffectImpl* copy : copies) {
        mEffects.add(copy, -1);
    }
}

QKTrackAnimationManager::~QKTrackAnimationManager() {
    for (RenderNullLayer* layer : {mAnimateLayer, mParentLayer}) {
        // A layer is taken out of its composition before it is deleted, so the composition is not
        // left with a dangling pointer.
        if (RenderComp* comp = layer->parentComp()) {
            comp->removeLayer(layer);
        }
        delete layer;
    }
    mEffects.clear();
}

int QKTrackAnimationManager::numTrackAnimations() {
    return mEffects.count();
}

QKTrackAnimationEffectImpl* QKTrackAnimationManager::addTrackAnimation(const QKDNResource& resource,
                                                                       double duration, int index) {
    // The constructor reports no error code, so a refused resource shows only in the state of the
    // new animation and in what add returns.
    return mEffects.add(new QKTrackAnimationEffectImpl(mTrack, resource, duration), index);
}

QKTrackAnimationEffectImpl* QKTrackAnimationManager::addTrackAnimation(const QKDNResource& resource,
                                                                       QKDNEffectTimeFollowType follow,
                                                                       double duration, int index) {
    auto* animation = new QKTrackAnimationEffectImpl(mTrack, resource, duration);
    // Set after construction, so the caller's follow type wins over one that the package's
    // settings applied in setResource.
    animation->setEffectFollowType(follow);
    return mEffects.add(animation, index);
}

QKTrackAnimationEffectImpl* QKTrackAnimationManager::addTrackAnimationByCopy(
    QKTrackAnimationEffectImpl* source, int index) {
    return source ? mEffects.add(new QKTrackAnimationEffectImpl(mTrack, source), index) : nullptr;
}

QKTrackAnimationEffectImpl* QKTrackAnimationManager::addTrackAnimationFromJson(const rapidjson::Value& json,
                                                                               int index) {
    auto* animation = new QKTrackAnimationEffectImpl(mTrack, json);
    // The new animation is returned whatever its JSON held; one whose pack could not be resolved
    // carries the key on for saving.
    mEffects.insert(animation, index);
    return animation;
}

bool QKTrackAnimationManager::removeTrackAnimation(const std::string& uuid) {
    return mEffects.remove(uuid);
}

QKTrackAnimationEffectImpl* QKTrackAnimationManager::getTrackAnimation(const std::string& uuid) {
    return mEffects.find(uuid);
}

void QKTrackAnimationManager::getTrackAnimations(std::vector<QKTrackAnimationEffectImpl*>& out) {
    out.clear();
    mEffects.list(out);
}

bool QKTrackAnimationManager::updateTrackAnimation(double localSeconds) {
    const double speed = mTrack->averageSpeed();
    // Local time is converted to the raw time the effects are placed in: at speed 2, local 1.5 s
    // is 3 s.
    const double t = speed == 1.0 ? localSeconds : speed * localSeconds;
    // Chosen and applied with the list locked, so a removal waits for it.
    return mEffects.withEffects([&](const std::vector<QKTrackAnimationEffectImpl*>& animations) {
        // Walked from the back, so the last valid and visible animation wins where several
        // overlap; poses are never blended.
        for (auto it = animations.rbegin(); it != animations.rend(); ++it) {
            QKTrackAnimationEffectImpl* animation = *it;
            if (!animation->isValid() || !animation->visibleAtTime(t)) {
                continue;
            }
            double r = 0;
            // An unknown extend type ends the search with false; earlier animations in the list
            // are not tried in its place.
            if (!mappedTime(animation, t - animation->rawStartTime(), animation->packageDuration(), r)) {
                return false;
            }
            // This answer is final too: if the chosen animation has no frames, the result is false
            // even when an earlier one could play.
            return animation->processTransformData(r, &mAnimateLayer->transformManager());
        }
        return false;
    });
}

void QKTrackAnimationManager::markTrackContentChanged() {
    // The rescaled frames depend on the track's width, so each animation rebuilds them from its
    // baked set.
    mEffects.forEach([](QKTrackAnimationEffectImpl* animation) { animation->generateRescaleTransform(); });
}

void QKTrackAnimationManager::updateTimeline() {
    mEffects.updateTimeline();
}

void QKTrackAnimationManager::unprepare() {}

void QKTrackAnimationManager::toJson(QKJsonWriter& writer) {
    mEffects.toJson(writer, "t_anims");
}

void QKTrackAnimationManager::loadFromJson(const rapidjson::Value& json) {
    const rapidjson::Value* array = rapidjson::Pointer("/t_anims").Get(json);
    if (!array || !array->IsArray()) {
        return;
    }
    // Elements are added to what the list already holds; nothing is cleared first, so loading
    // twice would add them twice.
    for (const rapidjson::Value& element : array->GetArray()) {
        addTrackAnimationFromJson(element, -1);
    }
}

}  // namespace QKEdit
