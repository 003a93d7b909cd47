// A video effect: a package whose template processes a track's picture in
// the track's effect composition, the picture taking the place of the
// template's placeholder asset. With size adaptation a template of another
// aspect takes the picture fitted whole into its asset's area and covers
// the track.
#pragma once

#include <atomic>
#include <map>
#include <string>
#include <vector>

#include "Edit/Effects/QKBaseEffectImpl.h"
#include "Edit/Effects/QKPackageEffectRender.h"
#include "GL/GLTexture.h"
#include "QKDNVideoEffect.h"

namespace Orvanta {
namespace Core {
class AVSource;
class RenderAVLayer;
class RenderComp;
class RenderManager;
}  // namespace Core
}  // namespace Orvanta

namespace QKEdit {

class QKVideoEffectPackage;

class QKVideoEffectImpl : public virtual QKDNVideoEffect, public QKBaseEffectImpl {
public:
    using RenderData = QKPackageRenderData;

    explicit QKVideoEffectImpl(QKEffectTrack* track);
    QKVideoEffectImpl(QKEffectTrack* track, const rapidjson::Value& json);
    // A copy for a copied track: size adapt, timing and resource, its own
    // package and render.
    QKVideoEffectImpl(QKEffectTrack* track, QKVideoEffectImpl* source);
    ~QKVideoEffectImpl() override;

    // -201 invalid, -202 not a video effect; a template error still
    // succeeds and leaves no pending render.
    bool setResource(const QKDNResource& resource, QKDN_ERROR_CODE* error) override;
    QKDNResource* resource() override;
    // {"base": {...}, "v_eff": {"s_adapt": n, "pack": key}}
    void loadFromJson(const rapidjson::Value& json) override;
    void toJson(QKJsonWriter& writer) override;
    QKPackage* package() override;

    // 1 asks for size adaptation; takes effect at the next setResource.
    int sizeAdapt() const { return mSizeAdapt; }

    // Drawing thread.
    void setSourceTexture(Orvanta::Core::GLTexture texture);
    // Swaps a pending render in and feeds the input picture to it.
    void prepare();
    void unprepare();
    // The pending render's overlay layer, else the current one's, else null.
    Orvanta::Core::RenderAVLayer* getRenderLayer();
    Orvanta::Core::RenderComp* getCurrentRender();
    // Source times of a visible effect at source seconds.
    void generateSourceTime(double seconds, std::map<std::string, std::vector<double>>& times);
    // Refits the overlay layer to the track, stretched.
    void markTrackContentChanged();

    RenderData* createRender(QKVideoEffectPackage* package);
    void deleteRender(RenderData* render);

private:
    QKPackageRenderSpec renderSpec(int resourceW, int resourceH);
    // The adapt composition in place of the placeholder asset; gives the
    // texture source of the track's size it shows.
    Orvanta::Core::AVSource* adaptPlaceholder(Orvanta::Core::RenderManager* manager,
                                              Orvanta::Core::AVSource* asset, RenderData* render, int resourceW,
                                              int resourceH);

    std::atomic<int> mSizeAdapt{0};
    QKPackageEffectCore mCore;
    Orvanta::Core::GLTexture mSourceTexture;
};

}  // namespace QKEdit
