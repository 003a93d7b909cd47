// The video effect list of a visual track, in drawing order. The track creates it
// on first use and owns it.
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "Base/TimeUnit.h"
#include "GL/GLTexture.h"
#include "QKDNGenericEffect.h"
#include "QKJsonTypes.h"
#include "Edit/Effects/QKEffectList.h"

namespace Orvanta {
namespace Core {
class RenderComp;
class RenderNullLayer;
}  // namespace Core
}  // namespace Orvanta

namespace QKEdit {

class QKDNResource;
class QKEffectTrack;
class QKVideoEffectImpl;

class QKVideoEffectManager {
public:
    explicit QKVideoEffectManager(QKEffectTrack* track);
    // Copies of the source's effects, in order, bound to track.
    QKVideoEffectManager(QKEffectTrack* track, QKVideoEffectManager* source);
    QKVideoEffectManager(const QKVideoEffectManager&) = delete;
    QKVideoEffectManager& operator=(const QKVideoEffectManager&) = delete;
    ~QKVideoEffectManager();

    // Index 0 inserts first, 1 to n - 1 before the effect at that index,
    // anything else appends. Null when no valid effect could be made.
    QKVideoEffectImpl* addVideoEffect(const QKDNResource& resource, int index);
    QKVideoEffectImpl* addVideoEffectByCopy(QKVideoEffectImpl* source, int index);
    QKVideoEffectImpl* addVideoEffectFromJson(const rapidjson::Value& json, int index);
    QKVideoEffectImpl* getVideoEffect(const std::string& uuid);
    // Appends the effects in list order.
    void getVideoEffects(std::vector<QKVideoEffectImpl*>& out);
    int numVideoEffects();
    // Unlinks the effect; it is deleted by a context-safe task.
    bool removeVideoEffect(const std::string& uuid);
    // The chain's input, its drawing at track-local time, and its output
    // (the input when nothing was drawn).
    void setSourceTexture(Orvanta::Core::GLTexture texture);
    void draw(const Orvanta::Core::TimeUnit& local);
    Orvanta::Core::GLTexture getOutputTexture();

    void updateTimeline();
    // Deletes the video effects.
    void release();
    void unprepare();
    void markTrackContentChanged();
    void generateSourceTime(const Orvanta::Core::TimeUnit& local, std::map<std::string, std::vector<double>>& times);
    // One object: "v_effs" with the array of effect objects.
    void toJson(QKJsonWriter& writer);
    // Appends the effects of such an object.
    void loadFromJson(const rapidjson::Value& json);

private:
    // Track-local seconds at the track's average speed.
    double sourceSeconds(const Orvanta::Core::TimeUnit& local);

    QKEffectTrack* mTrack;
    Orvanta::Core::GLTexture mSourceTexture;
    Orvanta::Core::GLTexture mOutputTexture;
    QKEffectList<QKVideoEffectImpl> mEffects;
};

}  // namespace QKEdit
