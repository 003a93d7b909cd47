/*
 * Passes a visual track's picture through unchanged: the texture given to setSourceTexture comes
 * back from getOutputTexture, and draw does no work in between. Both add methods log a warning and
 * return null, so nothing here puts an entry into mEffects, although lookup, listing, counting and
 * removal still go to that list. In the edit document the manager is an object holding an empty
 * list.
 */
#include "Edit/QKVideoEffectManager.h"

#include "Edit/QKRenderTrackImpl.h"
#include "Edit/QKVideoEffectImpl.h"
#include "Log/corelog.h"

namespace QKEdit {

using namespace Orvanta::Core;

QKVideoEffectManager::QKVideoEffectManager(QKRenderTrackImpl* track)
    : mTrack(track), mEffects(track, true) {}

QKVideoEffectManager::QKVideoEffectManager(QKRenderTrackImpl* track, QKVideoEffectManager* source) : QKVideoEffectManager(track) {
    // No effect of this kind can be made in this version, so a source list
    // is always empty and there is nothing to copy.
    (void)source;
}

QKVideoEffectManager::~QKVideoEffectManager() {
}

// The result is null for every resource and index, so a caller must test it before use.
QKVideoEffectImpl* QKVideoEffectManager::addVideoEffect(const QKDNResource& resource, int index) {
    (void)resource;
    (void)index;
    DNLogWarn("QKVideoEffectManager: video effect effects are not built in this version");
    return nullptr;
}

QKVideoEffectImpl* QKVideoEffectManager::addVideoEffectByCopy(QKVideoEffectImpl* source, int index) {
    (void)source;
    (void)index;
    DNLogWarn("QKVideoEffectManager: video effect effects are not built in this version");
    return nullptr;
}

QKVideoEffectImpl* QKVideoEffectManager::getVideoEffect(const std::string& uuid) {
    return mEffects.find(uuid);
}

void QKVideoEffectManager::getVideoEffects(std::vector<QKVideoEffectImpl*>& out) {
    mEffects.list(out);
}

int QKVideoEffectManager::numVideoEffects() {
    return mEffects.count();
}

bool QKVideoEffectManager::removeVideoEffect(const std::string& uuid) {
    return mEffects.remove(uuid);
}

void QKVideoEffectManager::setSourceTexture(GLTexture texture) {
    mSourceTexture = texture;
}

void QKVideoEffectManager::draw(const TimeUnit& local) {
    (void)local;
}

// Returns the texture last set, so setSourceTexture has to run first for each new picture.
GLTexture QKVideoEffectManager::getOutputTexture() {
    return mSourceTexture;
}

void QKVideoEffectManager::updateTimeline() {}

void QKVideoEffectManager::unprepare() {}

void QKVideoEffectManager::markTrackContentChanged() {}

void QKVideoEffectManager::generateSourceTime(const TimeUnit& local, std::map<std::string, std::vector<double>>& times) {
    (void)local;
    (void)times;
}

// Writes a complete object, so the caller must have the writer at a place where a value may
// follow.
void QKVideoEffectManager::toJson(QKJsonWriter& writer) {
    writer.StartObject();
    writer.Key("v_effs");
    writer.StartArray();
    writer.EndArray();
    writer.EndObject();
}

// A value that is not an object is ignored. Entries found under v_effs are dropped with one
// warning, and the next toJson writes an empty list in their place.
void QKVideoEffectManager::loadFromJson(const rapidjson::Value& json) {
    if (!json.IsObject()) {
        return;
    }
    const auto list = json.FindMember("v_effs");
    if (list != json.MemberEnd() && list->value.IsArray() && !list->value.Empty()) {
        DNLogWarn("QKVideoEffectManager: video effect effects are not read in this version");
    }
}

}  // namespace QKEdit
