/*
 * Keeps a track's animations in a QKEffectList and shows the last one in the list that applies at
 * the time being drawn. draw and generateSourceTime pick it by the same test in source seconds, so
 * track times go through sourceSeconds first. setSourceTexture has to come before draw, which
 * hands the stored texture to each animation. The picked animation is used after the list's mutex
 * has been released.
 */
#include "Edit/Effects/QKAnimationManager.h"

#include "Composition/RenderAVLayer.h"
#include "Composition/RenderComp.h"
#include "Edit/Effects/QKAnimationEffectImpl.h"
#include "Edit/Effects/QKEffectTrack.h"

namespace QKEdit {

using namespace Orvanta::Core;

QKAnimationManager::QKAnimationManager(QKEffectTrack* track) : mTrack(track), mEffects(track, true) {}

// Delegates first, so mEffects is already bound to the new track when copyFrom fills it.
QKAnimationManager::QKAnimationManager(QKEffectTrack* track, QKAnimationManager* source)
    : QKAnimationManager(track) {
    mEffects.copyFrom(source->mEffects,
                      [track](QKAnimationEffectImpl* e) { return new QKAnimationEffectImpl(track, e); });
}

QKAnimationManager::~QKAnimationManager() {
    release();
}

// The result of setResource is not read here: add asks the effect whether it is valid, and deletes
// it and gives null if not.
QKAnimationEffectImpl* QKAnimationManager::addAnimation(const QKDNResource& resource, int index) {
    auto* animation = new QKAnimationEffectImpl(mTrack);
    animation->setResource(resource, nullptr);
    return mEffects.add(animation, index);
}

QKAnimationEffectImpl* QKAnimationManager::addAnimationByCopy(QKAnimationEffectImpl* source, int index) {
    return source ? mEffects.add(new QKAnimationEffectImpl(mTrack, source), index) : nullptr;
}

QKAnimationEffectImpl* QKAnimationManager::addAnimationFromJson(const rapidjson::Value& json, int index) {
    return mEffects.add(new QKAnimationEffectImpl(mTrack, json), index);
}

QKAnimationEffectImpl* QKAnimationManager::getAnimation(const std::string& uuid) {
    return mEffects.find(uuid);
}

void QKAnimationManager::getAnimations(std::vector<QKAnimationEffectImpl*>& out) {
    // list appends, so without the clear the caller's old entries would stay in front.
    out.clear();
    mEffects.list(out);
}

int QKAnimationManager::numAnimations() {
    return mEffects.count();
}

bool QKAnimationManager::removeAnimation(const std::string& uuid) {
    return mEffects.remove(uuid);
}

bool QKAnimationManager::removeAnimation(QKAnimationEffectImpl* animation) {
    // The pointer is dereferenced for its uuid, so it must still be alive.
    return animation && removeAnimation(animation->uuid());
}

void QKAnimationManager::setSourceTexture(GLTexture texture) {
    mSourceTexture = texture;
}

// Scales by the track's average speed: at speed 2, 3 local seconds are 6 source seconds.
double QKAnimationManager::sourceSeconds(double localSeconds) {
    const double speed = mTrack->averageSpeed();
    return speed == 1.0 ? localSeconds : localSeconds * speed;
}

bool QKAnimationManager::applies(QKAnimationEffectImpl* animation, double s) {
    return animation->package() && animation->duration() > 0 && animation->visibleAtTime(s);
}

void QKAnimationManager::draw(const TimeUnit& time, RenderComp* comp) {
    if (!comp) {
        return;
    }
    const double s = sourceSeconds(time.seconds() - mTrack->layerStartTime().seconds());
    QKAnimationEffectImpl* applying = nullptr;
    // Each animation is prepared before it is tested, and a later match replaces an earlier one,
    // so the last in the list wins.
    mEffects.forEach([&](QKAnimationEffectImpl* animation) {
        animation->setSourceTexture(mSourceTexture);
        animation->prepare();
        if (applies(animation, s)) {
            applying = animation;
        }
    });
    // Needs its own pass, because the winner is known only once the whole list has been tested.
    mEffects.forEach([&](QKAnimationEffectImpl* animation) {
        if (animation != applying) {
            animation->unprepare();
        }
    });
    // An animation whose template did not load has no layer and is skipped.
    RenderAVLayer* layer = applying ? applying->getRenderLayer() : nullptr;
    if (!layer) {
        return;
    }
    const double fps = comp->frameRate();
    // Puts the layer's start where its elapsed time equals s minus the raw start. With comp time
    // 10, track start 4 and speed 2, s is 12; a raw start of 11 gives 9, so the layer is 1 second
    // in.
    const TimeUnit start(time.seconds() + applying->rawStartTime() - s, fps);
    layer->setLayerStartTime(start);
    layer->setLayerInPoint(start);
    layer->setLayerDuration(TimeUnit(applying->rawDuration(), fps));
    comp->addLayer(layer, false, GroupLayers);
    // The qualified call runs RenderComp's own draw, even if comp's class overrides it.
    comp->RenderComp::draw(GLTexture{0, false}, time);
}

bool QKAnimationManager::visibleAtTime(double localSeconds) {
    const double s = sourceSeconds(localSeconds);
    bool visible = false;
    mEffects.forEach([&](QKAnimationEffectImpl* animation) {
        visible = visible || (animation->package() && animation->visibleAtTime(s));
    });
    return visible;
}

void QKAnimationManager::updateTimeline() {
    mEffects.updateTimeline();
}

// Deletes at once; the deferral asked for in the constructor applies to single removals only.
void QKAnimationManager::release() {
    mEffects.clear();
}

void QKAnimationManager::unprepare() {
    mEffects.forEach([](QKAnimationEffectImpl* animation) { animation->unprepare(); });
}

void QKAnimationManager::markTrackContentChanged() {}

void QKAnimationManager::generateSourceTime(const TimeUnit& local,
                                            std::map<std::string, std::vector<double>>& times) {
    // local already counts from the track's start, so unlike in draw no layer start is subtracted.
    const double s = sourceSeconds(local.seconds());
    QKAnimationEffectImpl* applying = nullptr;
    mEffects.forEach([&](QKAnimationEffectImpl* animation) {
        if (applies(animation, s)) {
            applying = animation;
        }
    });
    if (applying) {
        applying->generateSourceTime(s, times);
    }
}

void QKAnimationManager::toJson(QKJsonWriter& writer) {
    mEffects.toJson(writer, "anims");
}

// Appends to what the list already holds; call release first to replace it.
void QKAnimationManager::loadFromJson(const rapidjson::Value& json) {
    mEffects.loadFromJson(json, "anims", [this](const rapidjson::Value& element) {
        return new QKAnimationEffectImpl(mTrack, element);
    });
}

}  // namespace QKEdit
