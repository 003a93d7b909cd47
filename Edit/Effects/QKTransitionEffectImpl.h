// The transition of a visual track into the next track of its group,
// played over the last seconds of the track's display span: a template
// with one placeholder for each track's picture.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "Base/TimeUnit.h"
#include "Edit/Effects/QKBaseEffectImpl.h"
#include "Edit/Effects/QKPackageEffectRender.h"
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
class QKEffectTrack;
class QKTransitionPackage;

class QKTransitionEffectImpl : public QKBaseEffectImpl {
public:
    using RenderData = QKPackageRenderData;

    // No package yet; anchored to the track's end, stretched.
    explicit QKTransitionEffectImpl(QKEffectTrack* track);
    QKTransitionEffectImpl(QKEffectTrack* track, const rapidjson::Value& json);
    QKTransitionEffectImpl(QKEffectTrack* track, QKTransitionEffectImpl* source);
    QKTransitionEffectImpl(const QKTransitionEffectImpl&) = delete;
    QKTransitionEffectImpl& operator=(const QKTransitionEffectImpl&) = delete;
    ~QKTransitionEffectImpl() override;

    // -201 for an invalid resource, -202 for one that is no transition
    // package; a template error still succeeds and leaves no pending render.
    bool setResource(const QKDNResource& resource, QKDN_ERROR_CODE* error);
    // The package goes; the duration becomes 0.
    void removeResource();
    // The package's resource, or null.
    QKDNResource* resource();
    QKPackage* package() override;

    // The outgoing and the incoming track's picture, and whether each is
    // opaque everywhere.
    void setFirstTexture(Orvanta::Core::GLTexture texture, bool opaque) {
        mFirstTexture = texture;
        mFirstOpaque = opaque;
    }
    void setSecondTexture(Orvanta::Core::GLTexture texture, bool opaque) {
        mSecondTexture = texture;
        mSecondOpaque = opaque;
    }
    // Drawing thread: swaps a pending render in and feeds both pictures.
    void prepare();
    // Draws the template for composite time into comp, as one layer of it.
    void draw(const Orvanta::Core::TimeUnit& time, Orvanta::Core::RenderComp* comp);
    void unprepare();
    // The pending render's main composition, else the current one's.
    Orvanta::Core::RenderComp* getCurrentRender();
    void generateSourceTime(const Orvanta::Core::TimeUnit& time, std::map<std::string, std::vector<double>>& times);
    // {"base": {...}, "tran": {"pack": key}}
    void loadFromJson(const rapidjson::Value& json) override;
    void toJson(QKJsonWriter& writer) override;

    RenderData* createRender(QKTransitionPackage* package);
    void deleteRender(RenderData* render);

private:
    // The overlay layer of render in comp, at its first draw; false when
    // there is nothing to show.
    bool makeOverlay(RenderData* render, Orvanta::Core::RenderComp* comp);

    QKPackageEffectCore mCore;
    Orvanta::Core::GLTexture mFirstTexture;
    Orvanta::Core::GLTexture mSecondTexture;
    bool mFirstOpaque = false;
    bool mSecondOpaque = false;
};

}  // namespace QKEdit
