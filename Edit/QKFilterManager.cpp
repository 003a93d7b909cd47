/*
 * Holds one track's filter effects and the texture that runs through them. Lookup, listing,
 * counting and removal go straight to mEffects, while both add calls log a warning and return null
 * without touching that list. The picture passes through unchanged: the texture given to
 * setSourceTexture is what getOutputTexture returns, whether or not draw ran in between.
 */
#include "Edit/QKFilterManager.h"

#include "Edit/QKRenderTrackImpl.h"
#include "Edit/QKFilterEffectImpl.h"
#include "Log/corelog.h"

namespace QKEdit {

using namespace Orvanta::Core;

// The true asks the list for deferred deletion, so an effect taken out with removeFilter can
// outlive that call until the edit's context-safe task deletes it.
QKFilterManager::QKFilterManager(QKRenderTrackImpl* track)
    : mTrack(track), mEffects(track, true) {}

QKFilterManager::QKFilterManager(QKRenderTrackImpl* track, QKFilterManager* source) : QKFilterManager(track) {
    // No effect of this kind can be made in this version, so a source list
    // is always empty and there is nothing to copy.
    (void)source;
}

QKFilterManager::~QKFilterManager() {
}

// The result is null for every resource and index, so callers must test it before use.
QKFilterEffectImpl* QKFilterManager::addFilter(const QKDNResource& resource, int index) {
    (void)resource;
    (void)index;
    DNLogWarn("QKFilterManager: filter effects are not built in this version");
    return nullptr;
}

QKFilterEffectImpl* QKFilterManager::addFilterByCopy(QKFilterEffectImpl* source, int index) {
    (void)source;
    (void)index;
    DNLogWarn("QKFilterManager: filter effects are not built in this version");
    return nullptr;
}

QKFilterEffectImpl* QKFilterManager::getFilter(const std::string& uuid) {
    return mEffects.find(uuid);
}

void QKFilterManager::getFilters(std::vector<QKFilterEffectImpl*>& out) {
    mEffects.list(out);
}

int QKFilterManager::numFilters() {
    return mEffects.count();
}

bool QKFilterManager::removeFilter(const std::string& uuid) {
    return mEffects.remove(uuid);
}

void QKFilterManager::setSourceTexture(GLTexture texture) {
    mSourceTexture = texture;
}

void QKFilterManager::draw(const TimeUnit& local) {
    (void)local;
}

GLTexture QKFilterManager::getOutputTexture() {
    return mSourceTexture;
}

void QKFilterManager::updateTimeline() {}

void QKFilterManager::unprepare() {}

void QKFilterManager::markTrackContentChanged() {}

void QKFilterManager::generateSourceTime(const TimeUnit& local, std::map<std::string, std::vector<double>>& times) {
    (void)local;
    (void)times;
}

void QKFilterManager::toJson(QKJsonWriter& writer) {
    writer.StartObject();
    writer.Key("filters");
    writer.StartArray();
    writer.EndArray();
    writer.EndObject();
}

void QKFilterManager::loadFromJson(const rapidjson::Value& json) {
    // FindMember needs a JSON object, so any other type leaves here first.
    if (!json.IsObject()) {
        return;
    }
    const auto list = json.FindMember("filters");
    // The MemberEnd test comes first because the iterator must not be dereferenced when the key is
    // absent. An empty array passes silently, an array with one entry logs the warning, and
    // mEffects stays as it was in both cases.
    if (list != json.MemberEnd() && list->value.IsArray() && !list->value.Empty()) {
        DNLogWarn("QKFilterManager: filter effects are not read in this version");
    }
}

}  // namespace QKEdit
