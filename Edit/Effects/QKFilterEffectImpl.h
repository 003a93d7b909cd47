// A filter: a package whose template is stacked over a track's picture by
// the track's filter manager, at the filter's alpha.
#pragma once

#include <atomic>
#include <map>
#include <string>
#include <vector>

#include "Edit/Effects/QKBaseEffectImpl.h"
#include "Edit/Effects/QKPackageEffectRender.h"
#include "GL/GLTexture.h"
#include "QKDNFilterEffect.h"

namespace Orvanta {
namespace Core {
class RenderAVLayer;
class RenderComp;
}  // namespace Core
}  // namespace Orvanta

namespace QKEdit {

class QKFilterPackage;

class QKFilterEffectImpl : public virtual QKDNFilterEffect, public QKBaseEffectImpl {
public:
    using RenderData = QKPackageRenderData;

    explicit QKFilterEffectImpl(QKEffectTrack* track);
    QKFilterEffectImpl(QKEffectTrack* track, const rapidjson::Value& json);
    // A copy for a copied track: alpha, timing and resource, its own package
    // and render.
    QKFilterEffectImpl(QKEffectTrack* track, QKFilterEffectImpl* source);
    ~QKFilterEffectImpl() override;

    float getAlpha() override;
    // Clamped to [0, 1]; shows at the next prepare.
    void setAlpha(float alpha) override;
    // -201 invalid, -202 not a filter; a template error still succeeds and
    // leaves no pending render.
    bool setResource(const QKDNResource& resource, QKDN_ERROR_CODE* error) override;
    QKDNResource* resource() override;
    QKPackage* package() override;
    // The base's visibility and an alpha above 0.
    bool visibleAtTime(const double& seconds) override;
    // {"base": {...}, "filter": {"alpha": a, "pack": key}}
    void loadFromJson(const rapidjson::Value& json) override;
    void toJson(QKJsonWriter& writer) override;

    void setSourceTexture(Orvanta::Core::GLTexture texture);
    // Drawing thread: swaps a pending render in, applies the alpha and
    // marks the template dirty.
    void prepare();
    void unprepare();
    Orvanta::Core::RenderAVLayer* getRenderLayer();
    Orvanta::Core::RenderComp* getCurrentRender();
    // Source times of a visible filter at source seconds.
    void generateSourceTime(double seconds, std::map<std::string, std::vector<double>>& times);
    // Refits the overlay layer to the track.
    void markTrackContentChanged();

    RenderData* createRender(QKFilterPackage* package);
    void deleteRender(RenderData* render);

private:
    QKPackageRenderSpec renderSpec();

    QKPackageEffectCore mCore;
    std::atomic<float> mAlpha{1.0f};
    Orvanta::Core::GLTexture mSourceTexture;
};

}  // namespace QKEdit
