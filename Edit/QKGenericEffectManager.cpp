/*
 * Keeps the generic effects of one track in a list and hands a texture through unaltered. Queries
 * and removal by uuid are answered by mEffects, whereas the add calls and loadFromJson only log
 * and leave it alone. Since draw does nothing, getOutputTexture gives back the last texture passed
 * to setSourceTexture, and that setter has to run before the getter for the result to belong to
 * the current frame.
 */
#include "Edit/QKGenericEffectManager.h"

#include "Edit/QKRenderTrackImpl.h"
#include "Edit/QKGenericEffectImpl.h"
#include "Log/corelog.h"

namespace QKEdit {

using namespace Orvanta::Core;

// Deferred deletion is switched on for the list, so a removed effect is deleted by a context-safe
// task, or at once when the track has no edit.
QKGenericEffectManager::QKGenericEffectManager(QKRenderTrackImpl* track)
    : mTrack(track), mEffects(track, true) {}

QKGenericEffectManager::QKGenericEffectManager(QKRenderTrackImpl* track, QKGenericEffectManager* source) : QKGenericEffectManager(track) {
    // No effect of this kind can be made in this version, so a source list
    // is always empty and there is nothing to copy.
    (void)source;
}

QKGenericEffectManager::~QKGenericEffectManager() {
}

QKGenericEffectImpl* QKGenericEffectManager::addGenericEffect(QKDNGenericEffectType type, int index) {
    (void)type;
    (void)index;
    DNLogWarn("QKGenericEffectManager: generic effects are not built in this version");
    return nullptr;
}

QKGenericEffectImpl* QKGenericEffectManager::addGenericEffectByCopy(QKGenericEffectImpl* source, int index) {
    (void)source;
    (void)index;
    DNLogWarn("QKGenericEffectManager: generic effects are not built in this version");
    return nullptr;
}

// The list keeps ownership of the effect it returns; the pointer must not be used after
// removeGenericEffect for the same uuid.
QKGenericEffectImpl* QKGenericEffectManager::getGenericEffect(const std::string& uuid) {
    return mEffects.find(uuid);
}

void QKGenericEffectManager::getGenericEffects(std::vector<QKGenericEffectImpl*>& out) {
    mEffects.list(out);
}

int QKGenericEffectManager::numGenericEffects() {
    return mEffects.count();
}

bool QKGenericEffectManager::removeGenericEffect(const std::string& uuid) {
    return mEffects.remove(uuid);
}

void QKGenericEffectManager::setSourceTexture(GLTexture texture) {
    mSourceTexture = texture;
}

void QKGenericEffectManager::draw(const TimeUnit& local) {
    (void)local;
}

GLTexture QKGenericEffectManager::getOutputTexture() {
    return mSourceTexture;
}

void QKGenericEffectManager::updateTimeline() {}

void QKGenericEffectManager::unprepare() {}

void QKGenericEffectManager::markTrackContentChanged() {}

void QKGenericEffectManager::generateSourceTime(const TimeUnit& local, std::map<std::string, std::vector<double>>& times) {
    (void)local;
    (void)times;
}

// Writes an object whose "gens" array is empty, whatever mEffects holds, so loadFromJson accepts
// the result without a warning.
void QKGenericEffectManager::toJson(QKJsonWriter& writer) {
    writer.StartObject();
    writer.Key("gens");
    writer.StartArray();
    writer.EndArray();
    writer.EndObject();
}

void QKGenericEffectManager::loadFromJson(const rapidjson::Value& json) {
    if (!json.IsObject()) {
        return;
    }
    const auto list = json.FindMember("gens");
    // The order of the tests matters: the value may be read only once the key is known to exist,
    // and Empty may be asked only of an array. A "gens" that is a number or an empty array is
    // therefore passed over in silence.
    if (list != json.MemberEnd() && list->value.IsArray() && !list->value.Empty()) {
        DNLogWarn("QKGenericEffectManager: generic effects are not read in this version");
    }
}

}  // namespace QKEdit
