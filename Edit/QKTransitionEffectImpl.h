// The transition of a visual track into the next track of its group,
// played over the last seconds of the track's display span.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "Base/TimeUnit.h"
#include "GL/GLTexture.h"
#include "QKDNErrorCode.h"
#include "QKJsonTypes.h"

namespace Orvanta {
namespace Core {
class RenderComp;
}  // namespace Core
}  // namespace Orvanta

namespace QKEdit {

class QKDNResource;
class QKRenderTrackImpl;
class QKTransitionPackage;

class QKTransitionEffectImpl {
public:
    // No package yet.
    explicit QKTransitionEffectImpl(QKRenderTrackImpl* track);
    QKTransitionEffectImpl(const QKTransitionEffectImpl&) = delete;
    QKTransitionEffectImpl& operator=(const QKTransitionEffectImpl&) = delete;
    ~QKTransitionEffectImpl();

    // -201 for an invalid resource, -202 for one that is no transition
    // package; 0 when the package replaced the previous one.
    bool setResource(const QKDNResource& resource, QKDN_ERROR_CODE* error);
    // The package goes; the duration becomes 0.
    void removeResource();
    // The package's resource, or null.
    QKDNResource* resource();
    QKTransitionPackage* package() const { return mPackage; }
    bool isValid() const;
    void setDuration(double seconds) { mDuration = seconds; }
    double duration() const { return mDuration; }

    // The outgoing and the incoming track's picture.
    void setFirstTexture(Orvanta::Core::GLTexture texture) { mFirstTexture = texture; }
    void setSecondTexture(Orvanta::Core::GLTexture texture) { mSecondTexture = texture; }
    // Draws the transition as one layer of comp.
    void draw(const Orvanta::Core::TimeUnit& time, Orvanta::Core::RenderComp* comp);
    void updateTimeLine();
    void unprepare();
    void generateSourceTime(const Orvanta::Core::TimeUnit& time, std::map<std::string, std::vector<double>>& times);
    bool loadFromJson(const rapidjson::Value& json);
    void toJson(QKJsonWriter& writer);

private:
    QKRenderTrackImpl* mTrack;
    QKTransitionPackage* mPackage = nullptr;
    double mDuration = 0;
    Orvanta::Core::GLTexture mFirstTexture;
    Orvanta::Core::GLTexture mSecondTexture;
};

}  // namespace QKEdit
