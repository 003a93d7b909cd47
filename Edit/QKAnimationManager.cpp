/*
 * Stands between a track and its list of animation effects. Lookups, listing, counting and removal
 * go straight to mEffects, while both add calls log a warning and return null without touching it.
 * Drawing and timing calls have no effect, which agrees with visibleAtTime() answering false.
 */
#include "Edit/QKAnimationManager.h"

#include "Edit/QKRenderTrackImpl.h"
#include "Edit/QKAnimationEffectImpl.h"
#include "Log/corelog.h"

namespace QKEdit {

using namespace Orvanta::Core;

QKAnimationManager::QKAnimationManager(QKRenderTrackImpl* track)
    : mTrack(track), mEffects(track, true) {}

// The source is not read, so it may be null; the other constructor does the whole setup.
QKAnimationManager::QKAnimationManager(QKRenderTrackImpl* track, QKAnimationManager* source) : QKAnimationManager(track) {
    // No effect of this kind can be made in this version, so a source list
    // is always empty and there is nothing to copy.
    (void)source;
}

QKAnimationManager::~QKAnimationManager() {
}

// Callers must expect null here for every resource and index.
QKAnimationEffectImpl* QKAnimationManager::addAnimation(const QKDNResource& resource, int index) {
    (void)resource;
    (void)index;
    DNLogWarn("QKAnimationManager: animation effects are not built in this version");
    return nullptr;
}

QKAnimationEffectImpl* QKAnimationManager::addAnimationByCopy(QKAnimationEffectImpl* source, int index) {
    (void)source;
    (void)index;
    DNLogWarn("QKAnimationManager: animation effects are not built in this version");
    return nullptr;
}

QKAnimationEffectImpl* QKAnimationManager::getAnimation(const std::string& uuid) {
    return mEffects.find(uuid);
}

void QKAnimationManager::getAnimations(std::vector<QKAnimationEffectImpl*>& out) {
    mEffects.list(out);
}

int QKAnimationManager::numAnimations() {
    return mEffects.count();
}

bool QKAnimationManager::removeAnimation(const std::string& uuid) {
    return mEffects.remove(uuid);
}

void QKAnimationManager::setSourceTexture(GLTexture texture) {
    mSourceTexture = texture;
}

void QKAnimationManager::draw(const TimeUnit& local, RenderComp* comp) {
    (void)local;
    (void)comp;
}

bool QKAnimationManager::visibleAtTime(double localSeconds) {
    (void)localSeconds;
    return false;
}

void QKAnimationManager::updateTimeline() {}

void QKAnimationManager::unprepare() {}

void QKAnimationManager::markTrackContentChanged() {}

void QKAnimationManager::generateSourceTime(const TimeUnit& local, std::map<std::string, std::vector<double>>& times) {
    (void)local;
    (void)times;
}

// Writes {"anims":[]}, the shape loadFromJson() looks for. Read back, the array is empty, so no
// warning is logged.
void QKAnimationManager::toJson(QKJsonWriter& writer) {
    writer.StartObject();
    writer.Key("anims");
    writer.StartArray();
    writer.EndArray();
    writer.EndObject();
}

void QKAnimationManager::loadFromJson(const rapidjson::Value& json) {
    if (!json.IsObject()) {
        return;
    }
    const auto list = json.FindMember("anims");
    // The end test must come first, because the iterator may not be read when the key is absent. A
    // missing, mistyped or empty list passes silently; a filled one is logged and loading still
    // returns normally.
    if (list != json.MemberEnd() && list->value.IsArray() && !list->value.Empty()) {
        DNLogWarn("QKAnimationManager: animation effects are not read in this version");
    }
}

}  // namespace QKEdit
