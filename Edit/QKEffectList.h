// The effects of one list of a visual track, in drawing order, with the
// operations every list shares: lookup by uuid, listing, counting and
// removal. The list owns its effects.
#pragma once

#include <mutex>
#include <string>
#include <vector>

namespace QKEdit {

class QKRenderTrackImpl;

template <class Effect>
class QKEffectList {
public:
    // With deferDelete, a removed effect is deleted by a context-safe task
    // of the track's edit (at once when the track has no edit).
    QKEffectList(QKRenderTrackImpl* track, bool deferDelete);
    QKEffectList(const QKEffectList&) = delete;
    QKEffectList& operator=(const QKEffectList&) = delete;
    ~QKEffectList();

    // Deletes every effect at once.
    void clear();

    Effect* find(const std::string& uuid);
    // Appends the effects in list order.
    void list(std::vector<Effect*>& out);
    int count();
    // Unlinks the effect and deletes it; false when no effect has that uuid.
    bool remove(const std::string& uuid);

private:
    QKRenderTrackImpl* mTrack;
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

}  // namespace QKEdit
