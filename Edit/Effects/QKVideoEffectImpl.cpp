/*
 * Runs one picture through a package's template: the input texture stands in for the placeholder
 * asset, and an overlay layer carries the result to the track. setResource builds a pending render
 * by way of createRender and renderSpec; when drawing, prepare swaps it in and the caller fetches
 * the layer from getRenderLayer. setSourceTexture comes before prepare, which passes the stored
 * texture on. The size adaptation setting comes from the saved JSON, a copied effect or the
 * template itself, and shapes both the placeholder replacement and the overlay's scale.
 */
#include "Edit/Effects/QKVideoEffectImpl.h"

#include <algorithm>
#include <cmath>

#include <rapidjson/pointer.h>

#include "Base/Unique.h"
#include "Base/Vec3.h"
#include "Composition/RenderAVLayer.h"
#include "Composition/RenderComp.h"
#include "Composition/TransformManager.h"
#include "Edit/Base/QKEditServices.h"
#include "Edit/Effects/QKEffectTrack.h"
#include "Edit/Effects/QKVideoEffectComp.h"
#include "Edit/Packages/QKVideoEffectPackage.h"
#include "Manager/RenderManager.h"
#include "Media/AVSource.h"
#include "Media/ColorFormat.h"
#include "QKDNResource.h"

namespace QKEdit {

using namespace Orvanta::Core;

QKVideoEffectImpl::QKVideoEffectImpl(QKEffectTrack* track)
    : QKBaseEffectImpl(track, QKDNEffectTypeVideoEffect), mCore(track) {}

QKVideoEffectImpl::QKVideoEffectImpl(QKEffectTrack* track, const rapidjson::Value& json)
    : QKVideoEffectImpl(track) {
    loadFromJson(json);
}

// The size adaptation value is copied before setResource runs, because building the render reads
// it.
QKVideoEffectImpl::QKVideoEffectImpl(QKEffectTrack* track, QKVideoEffectImpl* source)
    : QKBaseEffectImpl(track, source), mSizeAdapt(source->sizeAdapt()), mCore(track) {
    QKDNResource* record = source->resource();
    setResource(record ? QKDNResource(*record) : QKDNResource(), nullptr);
}

QKVideoEffectImpl::~QKVideoEffectImpl() = default;

QKPackageRenderSpec QKVideoEffectImpl::renderSpec(int resourceW, int resourceH) {
    QKPackageRenderSpec spec;
    spec.errorText = "video effect template error";
    spec.placeholderPointer = "/videoeff/asset";
    spec.followPointer = "/videoeff/follow_type";
    spec.extendPointer = "/videoeff/time_extend";
    // This composition class maps its time through the effect, so the template follows the
    // effect's extend type while it plays.
    spec.makeMainComp = [this](RenderComp* manager, const std::string& name) -> RenderComp* {
        return new QKVideoEffectComp(this, manager, name);
    };
    spec.readSettings = [this](const rapidjson::Value& doc) {
        const rapidjson::Value* adapt = rapidjson::Pointer("/videoeff/size_adapt").Get(doc);
        // A missing or non-integer value keeps the setting from the JSON or the copied effect.
        if (adapt && adapt->IsInt()) {
            mSizeAdapt = adapt->GetInt();
        }
    };
    // The resource size is captured by value, since the callback runs inside create, after this
    // function has returned.
    spec.replacePlaceholder = [this, resourceW, resourceH](RenderManager* manager, AVSource* asset,
                                                           RenderData* render) {
        return adaptPlaceholder(manager, asset, render, resourceW, resourceH);
    };
    spec.overlayParent = mTrack->getEffectComp();
    spec.targetWidth = mTrack->trackWidth();
    spec.targetHeight = mTrack->trackHeight();
    return spec;
}

// Builds a chain of three: a texture source of the track's size, a layer showing it, and a
// composition of the asset's size around that layer. The composition's source then replaces the
// asset, so the template shows the fitted picture where it expected its own asset.
AVSource* QKVideoEffectImpl::adaptPlaceholder(RenderManager* manager, AVSource* asset, RenderData* render,
                                              int resourceW, int resourceH) {
    const int trackW = mTrack->trackWidth();
    const int trackH = mTrack->trackHeight();
    const int srcW = asset->width(false);
    const int srcH = asset->height(false);
    const float trackAspect = trackH > 0 ? static_cast<float>(trackW) / static_cast<float>(trackH) : 0;
    const float resourceAspect =
        resourceH > 0 ? static_cast<float>(resourceW) / static_cast<float>(resourceH) : 0;
    // Without sizes there is nothing to fit: the plain replacement.
    const bool sized = trackW > 0 && trackH > 0 && srcW > 0 && srcH > 0 && resourceAspect > 0;
    // With equal aspects, such as 1920x1080 and 1280x720, stretching does not distort and the
    // plain replacement is enough. The tolerance absorbs float rounding.
    if (mSizeAdapt != 1 || !sized || std::fabs(trackAspect - resourceAspect) <= 1e-6f) {
        return QKPackageEffectRender::replaceWithTexture(mTrack, manager, render->sourceKeys, asset->key());
    }
    const std::string textureKey =
        manager->createTextureSource(GLTexture(), kColorFormatRGBA, trackW, trackH, Unique::GenerateID());
    AVSource* texture = manager->source(textureKey);
    if (!texture) {
        return nullptr;
    }
    render->sourceKeys.push_back(textureKey);
    auto* adapt = new RenderComp(manager, srcW, srcH, 1, Unique::GenerateID());
    // One frame per second and a layer one second long make this a still: the picture changes
    // through its texture, not through time.
    adapt->setFrameRate(1.0);
    render->compNames.push_back(adapt->name());
    AVSource* compSource = manager->source(manager->createCompSource(adapt, Unique::GenerateID(), ""));
    auto* layer = new RenderAVLayer(adapt);
    layer->setLayerStartTime(TimeUnit(0L, 1.0));
    layer->setLayerInPoint(TimeUnit(0L, 1.0));
    layer->setLayerDuration(TimeUnit(1L, 1.0));
    // The smaller ratio keeps the whole picture inside the asset's area. A 1920x1080 track in a
    // 1080x1080 asset gives min(1, 0.5625) = 0.5625, so the picture becomes 1080x607.5 with an
    // empty band of 236.25 above and below.
    const float s = std::min(static_cast<float>(srcH) / static_cast<float>(trackH),
                             static_cast<float>(srcW) / static_cast<float>(trackW));
    TransformManager& transform = layer->transformManager();
    transform.createDataAtTime(0);
    // Centre on centre again: the anchor is in track pixels, the position in asset pixels.
    transform.setAnchorAtTime(Vec3(trackW * 0.5f, trackH * 0.5f, 0), 0);
    transform.setPositionAtTime(Vec3(srcW * 0.5f, srcH * 0.5f, 0), 0);
    transform.setScaleAtTime(Vec3(s, s, 1.0f), 0);
    layer->setSourceID(textureKey, true);
    adapt->addLayer(layer, false, GroupLayers);
    if (compSource) {
        // The placeholder's key is noted first, so nothing here reads asset once it has been
        // replaced.
        render->adaptedKey = asset->key();
        manager->replaceAVSource(asset, compSource, nullptr);
    }
    return texture;
}

bool QKVideoEffectImpl::setResource(const QKDNResource& resource, QKDN_ERROR_CODE* error) {
    const bool set = mCore.setResource(
        resource, QKDNResourceTypeVideoEffect, error,
        [this](QKConfigBasedPackage* p) { return createRender(dynamic_cast<QKVideoEffectPackage*>(p)); });
    // The template can name its own follow and extend types, so the timeline is worked out again.
    // After a failure the timing stays as it was.
    if (set) {
        updateTimeLine();
    }
    return set;
}

QKDNResource* QKVideoEffectImpl::resource() {
    return mCore.resource();
}

QKPackage* QKVideoEffectImpl::package() {
    return mCore.package();
}

QKVideoEffectImpl::RenderData* QKVideoEffectImpl::createRender(QKVideoEffectPackage* package) {
    // Without a package or its resource data the size is 0, which adaptPlaceholder treats as
    // nothing to fit.
    const int resourceW = package && package->resourceData() ? package->resourceData()->width() : 0;
    const int resourceH = package && package->resourceData() ? package->resourceData()->height() : 0;
    RenderData* render = QKPackageEffectRender::create(package, this, mTrack, renderSpec(resourceW, resourceH));
    // Size adaptation covers the track, overflowing it on one axis.
    if (render && render->overlayLayer && mSizeAdapt == 1) {
        const float trackW = static_cast<float>(mTrack->trackWidth());
        const float trackH = static_cast<float>(mTrack->trackHeight());
        // The larger ratio here is the counterpart of the smaller one in adaptPlaceholder. For a
        // 1080x1080 resource on a 1920x1080 track it is max(1, 1.778), so the overlay becomes
        // 1920x1920 and overflows by 420 above and below. If the asset is 1080x1080 too, the
        // picture shrunk by 0.5625 returns to its full size, with its empty bands outside the
        // track.
        const float s = std::max(trackH / static_cast<float>(resourceH), trackW / static_cast<float>(resourceW));
        render->overlayLayer->transformManager().setScaleAtTime(Vec3(s, s, 1.0f), 0);
    }
    return render;
}

void QKVideoEffectImpl::deleteRender(RenderData* render) {
    QKPackageEffectRender::destroy(render, QKPackageEffectRender::renderManagerOf(mTrack));
}

void QKVideoEffectImpl::setSourceTexture(GLTexture texture) {
    mSourceTexture = texture;
}

void QKVideoEffectImpl::prepare() {
    // Swapping first means the texture goes into the render that is about to be drawn.
    mCore.swap();
    RenderData* current = mCore.current();
    if (!current || !current->placeholderSource) {
        return;
    }
    current->placeholderSource->setMainTexture(mSourceTexture);
    // Marking happens on every call, even for an unchanged texture handle, because the same
    // texture can hold a new picture.
    mCore.markCurrentDirty();
    if (current->effectComp) {
        current->effectComp->markContentDirty(true);
    }
}

void QKVideoEffectImpl::unprepare() {
    mCore.unprepareCurrent();
}

RenderAVLayer* QKVideoEffectImpl::getRenderLayer() {
    return mCore.latestLayer();
}

RenderComp* QKVideoEffectImpl::getCurrentRender() {
    return mCore.latestComp();
}

void QKVideoEffectImpl::generateSourceTime(double seconds, std::map<std::string, std::vector<double>>& times) {
    // The same test that the manager's draw applies, so source times are asked only for effects
    // that would be drawn.
    if (duration() > 0 && visibleAtTime(seconds)) {
        RenderComp* parent = mTrack->parentComp();
        // A track without a parent composition passes a frame rate of 0.
        mCore.generateSourceTime(this, seconds, parent ? parent->frameRate() : 0, times);
    }
}

void QKVideoEffectImpl::markTrackContentChanged() {
    mCore.refit(mTrack->getEffectComp(), mTrack->trackWidth(), mTrack->trackHeight());
}

void QKVideoEffectImpl::toJson(QKJsonWriter& writer) {
    writer.StartObject();
    QKBaseEffectImpl::toJson(writer);
    writer.Key("v_eff");
    writer.StartObject();
    writer.Key("s_adapt");
    writer.Int(mSizeAdapt);
    QKEditServices* edit = mTrack->editManager();
    // "s_adapt" is written in any case, "pack" only when there is a package and edit services to
    // give it a key.
    if (package() && edit) {
        const std::string key = edit->addResource(resource());
        writer.Key("pack");
        writer.String(key.data(), static_cast<rapidjson::SizeType>(key.size()));
    }
    writer.EndObject();
    writer.EndObject();
}

void QKVideoEffectImpl::loadFromJson(const rapidjson::Value& json) {
    QKBaseEffectImpl::loadFromJson(json);
    // Size adaptation has to be read before setResource below, which builds the render from it.
    const rapidjson::Value* adapt = rapidjson::Pointer("/v_eff/s_adapt").Get(json);
    if (adapt && adapt->IsInt()) {
        mSizeAdapt = adapt->GetInt();
    }
    if (QKDNResource* found = QKPackageEffectCore::savedResource(mTrack, json, "/v_eff/pack")) {
        setResource(*found, nullptr);
    }
}

}  // namespace QKEdit
