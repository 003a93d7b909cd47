/*
 * Implements the owning list behind each kind of effect, with one mutex guarding the vector.
 * Effects come in through add, which takes ownership and tests validity, and go out through remove
 * or clear. Pointers given out by find and list are used without the mutex, which is why remove
 * can defer the deletion through dispose. The mutex is not recursive, so nothing called from
 * forEach may call back into the same list.
 */
#include "Edit/Effects/QKEffectList.h"

#include <algorithm>

#include "Edit/Effects/QKAnimationEffectImpl.h"
#include "Edit/Base/QKEditServices.h"
#include "Edit/Effects/QKFilterEffectImpl.h"
#include "Edit/Effects/QKGenericEffectImpl.h"
#include "Edit/Effects/QKEffectTrack.h"
#include "Edit/Effects/QKTextAnimationEffectImpl.h"
#include "Edit/Effects/QKTrackAnimationEffectImpl.h"
#include "Edit/Effects/QKVideoEffectImpl.h"

namespace QKEdit {

template <class Effect>
QKEffectList<Effect>::QKEffectList(QKEffectTrack* track, bool deferDelete)
    : mTrack(track), mDeferDelete(deferDelete) {}

template <class Effect>
QKEffectList<Effect>::~QKEffectList() {
    clear();
}

template <class Effect>
void QKEffectList<Effect>::clear() {
    // The vector is emptied under the mutex but the effects are deleted after it is released, so
    // their destructors do not run with the list locked.
    std::vector<Effect*> effects;
    {
        std::lock_guard<std::mutex> lock(mMutex);
        effects.swap(mEffects);
    }
    for (Effect* effect : effects) {
        delete effect;
    }
}

template <class Effect>
Effect* QKEffectList<Effect>::find(const std::string& uuid) {
    std::lock_guard<std::mutex> lock(mMutex);
    for (Effect* effect : mEffects) {
        if (effect->uuid() == uuid) {
            return effect;
        }
    }
    return nullptr;
}

template <class Effect>
void QKEffectList<Effect>::list(std::vector<Effect*>& out) {
    std::lock_guard<std::mutex> lock(mMutex);
    out.insert(out.end(), mEffects.begin(), mEffects.end());
}

template <class Effect>
int QKEffectList<Effect>::count() {
    std::lock_guard<std::mutex> lock(mMutex);
    return static_cast<int>(mEffects.size());
}

template <class Effect>
bool QKEffectList<Effect>::remove(const std::string& uuid) {
    std::lock_guard<std::mutex> lock(mMutex);
    // Stops at the first match; a second effect with the same uuid would stay.
    auto it = std::find_if(mEffects.begin(), mEffects.end(), [&](Effect* e) { return e->uuid() == uuid; });
    if (it == mEffects.end()) {
        return false;
    }
    Effect* effect = *it;
    mEffects.erase(it);
    dispose(effect);
    return true;
}

template <class Effect>
bool QKEffectList<Effect>::remove(Effect* effect) {
    std::lock_guard<std::mutex> lock(mMutex);
    auto it = std::find(mEffects.begin(), mEffects.end(), effect);
    if (it == mEffects.end()) {
        return false;
    }
    mEffects.erase(it);
    dispose(effect);
    return true;
}

// The effect must already be out of mEffects, or the list would keep a dangling pointer.
template <class Effect>
void QKEffectList<Effect>::dispose(Effect* effect) {
    // Posted with the list's mutex held: the task queue's lock comes after it.
    QKEditServices* edit = mDeferDelete ? mTrack->editManager() : nullptr;
    if (edit) {
        edit->addContextSafeTask([effect] { delete effect; });
    } else {
        delete effect;
    }
}

template <class Effect>
void QKEffectList<Effect>::insert(Effect* effect, int index) {
    std::lock_guard<std::mutex> lock(mMutex);
    // With three effects, index 2 inserts before the last, while 3 and -1 both append.
    if (index >= 0 && static_cast<size_t>(index) < mEffects.size()) {
        mEffects.insert(mEffects.begin() + index, effect);
    } else {
        mEffects.push_back(effect);
    }
}

// Owns made from here on: after a null result the caller's pointer is dead and must not be used or
// deleted.
template <class Effect>
Effect* QKEffectList<Effect>::add(Effect* made, int index) {
    if (!made) {
        return nullptr;
    }
    if (!made->isValid()) {
        delete made;
        return nullptr;
    }
    insert(made, index);
    return made;
}

template <class Effect>
void QKEffectList<Effect>::updateTimeline() {
    forEach([](Effect* effect) { effect->updateTimeLine(); });
}

// Writes a complete object, so the writer must be at a place where a value may stand. An empty
// list gives an empty array.
template <class Effect>
void QKEffectList<Effect>::toJson(QKJsonWriter& writer, const char* key) {
    writer.StartObject();
    writer.Key(key);
    writer.StartArray();
    forEach([&](Effect* effect) { effect->toJson(writer); });
    writer.EndArray();
    writer.EndObject();
}

// The member functions are defined in this source file, so a new effect type needs a line here and
// an extern one in the header. The type's own header must be included, because the list deletes
// and calls it.
template class QKEffectList<QKFilterEffectImpl>;
template class QKEffectList<QKAnimationEffectImpl>;
template class QKEffectList<QKVideoEffectImpl>;
template class QKEffectList<QKGenericEffectImpl>;
template class QKEffectList<QKTrackAnimationEffectImpl>;
template class QKEffectList<QKTextAnimationEffectImpl>;

}  // namespace QKEdit
