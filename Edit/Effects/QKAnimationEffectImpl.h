// An overlay animation: a package whose template the composite lays over
// the whole frame during the effect's span, the track's picture taking the
// place of the template's placeholder asset.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "Edit/Effects/QKBaseEffectImpl.h"
#include "Edit/Effects/QKPackageEffectRender.h"
#include "GL/GLTexture.h"
#include "QKDNAnimationEffect.h"

namespace Orvanta {
namespace Core {
class RenderAVLayer;
class RenderComp;
}  // namespace Core
}  // namespace Orvanta

namespace QKEdit {

class QKAnimationPackage;

class QKAnimationEffectImpl : public virtual QKDNAnimationEffect, public QKBaseEffectImpl {
public:
    using RenderData = QKPackageRenderData;

    explicit QKAnimationEffectImpl(QKEffectTrack* track);
    QKAnimationEffectImpl(QKEffectTrack* track, const rapidjson::Value& json);
    // A copy for a copied track, with its own package and render.
    QKAnimationEffectImpl(QKEffectTrack* track, QKAnimationEffectImpl* source);
    ~QKAnimationEffectImpl() override;

    // -201 invalid, -202 not an animation; a template error still succeeds
    // and leaves no pending render.
    bool setResource(const QKDNResource& resource, QKDN_ERROR_CODE* error) override;
    QKDNResource* resource() override;
    QKPackage* package() override;
    // {"base": {...}, "anim": {"pack": key}}
    void loadFromJson(const rapidjson::Value& json) override;
    void toJson(QKJsonWriter& writer) override;

    // Drawing thread.
    void setSourceTexture(Orvanta::Core::GLTexture texture);
    // Swaps a pending render in and feeds the track picture to it.
    void prepare();
    void unprepare();
    // The pending render's overlay layer, else the current one's, else null.
    Orvanta::Core::RenderAVLayer* getRenderLayer();
    Orvanta::Core::RenderComp* getCurrentRender();
    void generateSourceTime(double seconds, std::map<std::string, std::vector<double>>& times);
    // Refits the overlay layer to the composite.
    void markTrackContentChanged();

    RenderData* createRender(QKAnimationPackage* package);
    void deleteRender(RenderData* render);

private:
    QKPackageRenderSpec renderSpec();

    QKPackageEffectCore mCore;
    Orvanta::Core::GLTexture mSourceTexture;
};

}  // namespace QKEdit
