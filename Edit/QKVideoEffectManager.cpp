#include "Edit/QKVideoEffectManager.h"

#include <algorithm>

#include "Edit/QKEditManagerInternal.h"
#include "Edit/QKRenderTrackImpl.h"
#include "Edit/QKVideoEffectImpl.h"
#include "Log/corelog.h"

namespace QKEdit {

using namespace Orvanta::Core;

QKVideoEffectManager::QKVideoEffectManager(QKRenderTrackImpl* track) : mTrack(track) {}

QKVideoEffectManager::QKVideoEffectManager(QKRenderTrackImpl* track, QKVideoEffectManager* source) : QKVideoEffectManager(track) {
    // No effect of this kind can be made in this version, so a source list
    // is always empty and there is nothing to copy.
    (void)source;
}

QKVideoEffectManager::~QKVideoEffectManager() {
    for (QKVideoEffectImpl* effect : mEffects) {
        delete effect;
    }
}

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
    std::lock_guard<std::mutex> lock(mMutex);
    for (QKVideoEffectImpl* effect : mEffects) {
        if (effect->uuid() == uuid) {
            return effect;
        }
    }
    return nullptr;
}

void QKVideoEffectManager::getVideoEffects(std::vector<QKVideoEffectImpl*>& out) {
    std::lock_guard<std::mutex> lock(mMutex);
    out.insert(out.end(), mEffects.begin(), mEffects.end());
}

int QKVideoEffectManager::numVideoEffects() {
    std::lock_guard<std::mutex> lock(mMutex);
    return static_cast<int>(mEffects.size());
}

bool QKVideoEffectManager::removeVideoEffect(const std::string& uuid) {
    QKVideoEffectImpl* effect = nullptr;
    {
        std::lock_guard<std::mutex> lock(mMutex);
        auto it = std::find_if(mEffects.begin(), mEffects.end(), [&](QKVideoEffectImpl* e) { return e->uuid() == uuid; });
        if (it == mEffects.end()) {
            return false;
        }
        effect = *it;
        mEffects.erase(it);
    }
    if (QKEditManagerInternal* edit = mTrack->editManager()) {
        edit->addContextSafeTask([effect] { delete effect; });
    } else {
        delete effect;
    }
    return true;
}

void QKVideoEffectManager::setSourceTexture(GLTexture texture) {
    mSourceTexture = texture;
}

void QKVideoEffectManager::draw(const TimeUnit& local) {
    (void)local;
}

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

void QKVideoEffectManager::toJson(QKJsonWriter& writer) {
    writer.StartObject();
    writer.Key("v_effs");
    writer.StartArray();
    writer.EndArray();
    writer.EndObject();
}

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
