// The filter list of a visual track, in drawing order. The track creates it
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
class RenderAVLayer;
class RenderComp;
}  // namespace Core
}  // namespace Orvanta

namespace QKEdit {

class QKDNResource;
class QKEffectTrack;
class QKFilterEffectImpl;

class QKFilterManager {
public:
    explicit QKFilterManager(QKEffectTrack* track);
    // Copies of the source's effects, in order, bound to track.
    QKFilterManager(QKEffectTrack* track, QKFilterManager* source);
    QKFilterManager(const QKFilterManager&) = delete;
    QKFilterManager& operator=(const QKFilterManager&) = delete;
    ~QKFilterManager();

    // Index 0 inserts first, 1 to n - 1 before the effect at that index,
    // anything else appends. Null when no valid effect could be made.
    QKFilterEffectImpl* addFilter(const QKDNResource& resource, int index);
    // The same with the duration set before the filter is in the list, so
    // the drawing thread never sees it with another one.
    QKFilterEffectImpl* addFilter(const QKDNResource& resource, int index, double duration);
    QKFilterEffectImpl* addFilterByCopy(QKFilterEffectImpl* source, int index);
    QKFilterEffectImpl* addFilterFromJson(const rapidjson::Value& json, int index);
    QKFilterEffectImpl* getFilter(const std::string& uuid);
    // Appends the effects in list order.
    void getFilters(std::vector<QKFilterEffectImpl*>& out);
    int numFilters();
    // Unlinks the effect; it is deleted by a context-safe task.
    bool removeFilter(const std::string& uuid);
    bool removeFilter(QKFilterEffectImpl* filter);
    // The chain's input, its drawing at track-local time (all visible
    // filters over an input layer in one draw of the track's effect
    // composition), and its output (the input when nothing was drawn).
    void setSourceTexture(Orvanta::Core::GLTexture texture);
    void draw(const Orvanta::Core::TimeUnit& local);
    Orvanta::Core::GLTexture getOutputTexture();

    void updateTimeline();
    // Deletes the filters and the input layer and its source.
    void release();
    void unprepare();
    void markTrackContentChanged();
    void generateSourceTime(const Orvanta::Core::TimeUnit& local,
                            std::map<std::string, std::vector<double>>& times);
    // One object: "filters" with the array of effect objects.
    void toJson(QKJsonWriter& writer);
    // Appends the effects of such an object.
    void loadFromJson(const rapidjson::Value& json);

private:
    // Track-local seconds at the track's average speed.
    double sourceSeconds(const Orvanta::Core::TimeUnit& local);
    // A new input layer and texture source at the track's size.
    void makeInputLayer(Orvanta::Core::RenderComp* comp);

    QKEffectTrack* mTrack;
    Orvanta::Core::RenderAVLayer* mInputLayer = nullptr;
    std::string mInputSourceKey;
    Orvanta::Core::GLTexture mSourceTexture;
    Orvanta::Core::GLTexture mOutputTexture;
    QKEffectList<QKFilterEffectImpl> mEffects;
};

}  // namespace QKEdit
