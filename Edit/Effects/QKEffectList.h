// The effects of one list of a visual track, in drawing order, with the
// operations every list shares: insertion by index, lookup by uuid,
// listing, counting, deferred removal, the timeline pass, copies and the
// JSON array. The list owns its effects.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include <rapidjson/pointer.h>

#include "QKJsonTypes.h"

namespace QKEdit {

class QKEffectTrack;

template <class Effect>
class QKEffectList {
public:
    // With deferDelete, a removed effect is deleted by a context-safe task
    // of the track's edit (at once when the track has no edit).
    QKEffectList(QKEffectTrack* track, bool deferDelete);
    QKEffectList(const QKEffectList&) = delete;
    QKEffectList& operator=(const QKEffectList&) = delete;
    ~QKEffectList();

    // Deletes every effect at once.
    void clear();

    // Index 0 inserts first, 1 to n - 1 before the effect at that index,
    // anything else appends.
    void insert(Effect* effect, int index);
    // Inserts a made effect when it is valid; deletes it and gives null
    // otherwise (also for null).
    Effect* add(Effect* made, int index);

    Effect* find(const std::string& uuid);
    // Appends the effects in list order.
    void list(std::vector<Effect*>& out);
    int count();
    // Unlinks the effect and deletes it; false when no effect has that uuid.
    bool remove(const std::string& uuid);
    // The same for that effect; false when it is not listed.
    bool remove(Effect* effect);

    // Each effect's updateTimeLine, in list order.
    void updateTimeline();
    // Calls f on each effect in list order with the list's mutex held.
    template <class F>
    void forEach(F f) {
        std::lock_guard<std::mutex> lock(mMutex);
        for (Effect* effect : mEffects) {
            f(effect);
        }
    }
    // Calls f on the effects in list order with the list's mutex held and
    // gives its result.
    template <class F>
    auto withEffects(F f) {
        std::lock_guard<std::mutex> lock(mMutex);
        return f(static_cast<const std::vector<Effect*>&>(mEffects));
    }
    // Appends copy(effect) for each effect of source, in its order; copies
    // that are not valid are dropped.
    template <class Copy>
    void copyFrom(QKEffectList& source, Copy copy) {
        std::vector<Effect*> effects;
        source.list(effects);
        for (Effect* effect : effects) {
            add(copy(effect), -1);
        }
    }

    // One object with key holding the array of effect objects.
    void toJson(QKJsonWriter& writer, const char* key);
    // Appends make(element) for each element of the array at "/key";
    // anything but an array is ignored, invalid effects are dropped.
    template <class Make>
    void loadFromJson(const rapidjson::Value& json, const char* key, Make make) {
        const rapidjson::Value* array = rapidjson::Pointer((std::string("/") + key).c_str()).Get(json);
        if (!array || !array->IsArray()) {
            return;
        }
        for (const rapidjson::Value& element : array->GetArray()) {
            add(make(element), -1);
        }
    }

private:
    // Deletes an unlinked effect, deferred or at once; the mutex is held.
    void dispose(Effect* effect);

    QKEffectTrack* mTrack;
    bool mDeferDelete;
    std::mutex mMutex;
    std::vector<Effect*> mEffects;
};

class QKFilterEffectImpl;
class QKAnimationEffectImpl;
class QKVideoEffectImpl;
class QKGenericEffectImpl;
class QKTrackAnimationEffectImpl;
extern template class QKEffectList<QKFilterEffectImpl>;
extern template class QKEffectList<QKAnimationEffectImpl>;
extern template class QKEffectList<QKVideoEffectImpl>;
extern template class QKEffectList<QKGenericEffectImpl>;
extern template class QKEffectList<QKTrackAnimationEffectImpl>;
class QKTextAnimationEffectImpl;
extern template class QKEffectList<QKTextAnimationEffectImpl>;

}  // namespace QKEdit
