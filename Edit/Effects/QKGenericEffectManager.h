// The generic effects of a visual track, in the order they are applied.
// The track creates it on first use and owns it; its output feeds the
// track's filters.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "Base/TimeUnit.h"
#include "GL/GLTexture.h"
#include "QKDNGenericEffect.h"
#include "QKJsonTypes.h"
#include "Edit/Effects/QKEffectList.h"

namespace QKEdit {

class QKEffectTrack;
class QKGenericEffectImpl;

class QKGenericEffectManager {
public:
    explicit QKGenericEffectManager(QKEffectTrack* track);
    // Copies of the source's effects, in order, bound to track.
    QKGenericEffectManager(QKEffectTrack* track, QKGenericEffectManager* source);
    QKGenericEffectManager(const QKGenericEffectManager&) = delete;
    QKGenericEffectManager& operator=(const QKGenericEffectManager&) = delete;
    ~QKGenericEffectManager();

    // Index 0 inserts first, 1 to n - 1 before the effect at that index,
    // anything else appends. Null for a type outside 0 to 6.
    QKGenericEffectImpl* addGenericEffect(QKDNGenericEffectType type, int index);
    // The same with the duration set before the effect is listed, so that a
    // draw under way never sees it change.
    QKGenericEffectImpl* addGenericEffect(QKDNGenericEffectType type, int index, double duration);
    QKGenericEffectImpl* addGenericEffectByCopy(QKGenericEffectImpl* source, int index);
    // The kind is chosen by "/gen/g_type".
    QKGenericEffectImpl* addGenericEffectFromJson(const rapidjson::Value& json, int index);
    QKGenericEffectImpl* getGenericEffect(const std::string& uuid);
    // Appends the effects in list order.
    void getGenericEffects(std::vector<QKGenericEffectImpl*>& out);
    int numGenericEffects();
    // Unlinks the effect; it is deleted by a context-safe task.
    bool removeGenericEffect(const std::string& uuid);
    bool removeGenericEffect(QKGenericEffectImpl* effect);
    // The chain's input, its drawing at track-local time (each visible
    // effect reads the previous one's result), and its output (the input
    // when nothing was drawn).
    void setSourceTexture(Orvanta::Core::GLTexture texture);
    void draw(const Orvanta::Core::TimeUnit& local);
    Orvanta::Core::GLTexture getOutputTexture();

    void updateTimeline();
    void unprepare();
    void markTrackContentChanged();
    void generateSourceTime(const Orvanta::Core::TimeUnit& local,
                            std::map<std::string, std::vector<double>>& times);
    // One object: "gens" with the array of effect objects.
    void toJson(QKJsonWriter& writer);
    // Appends the effects of such an object.
    void loadFromJson(const rapidjson::Value& json);

private:
    // Track-local seconds at the track's average speed.
    double sourceSeconds(const Orvanta::Core::TimeUnit& local);
    QKGenericEffectImpl* make(QKDNGenericEffectType type);
    QKGenericEffectImpl* copy(QKGenericEffectImpl* source);
    QKGenericEffectImpl* makeFromJson(const rapidjson::Value& json);

    QKEffectTrack* mTrack;
    Orvanta::Core::GLTexture mSourceTexture;
    Orvanta::Core::GLTexture mOutputTexture;
    QKEffectList<QKGenericEffectImpl> mEffects;
};

}  // namespace QKEdit
