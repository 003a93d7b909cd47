/*
 * Gives a track effect a filter template and an opacity, leaving the template's package and render
 * data to mCore. setResource loads the template and supplies createRender as the callback that
 * builds its render from renderSpec. For drawing, prepare comes first: it swaps in the current
 * render data and applies the alpha, after which getRenderLayer gives the layer. Saving and
 * loading wrap the base block and add a "filter" object beside it.
 */
#include "Edit/Effects/QKFilterEffectImpl.h"

#include <algorithm>
#include <cmath>

#include <rapidjson/pointer.h>

#include "Composition/RenderAVLayer.h"
#include "Composition/RenderComp.h"
#include "Edit/Base/QKEditServices.h"
#include "Edit/Effects/QKFilterEffectComp.h"
#include "Edit/Packages/QKFilterPackage.h"
#include "Edit/Effects/QKEffectTrack.h"
#include "Manager/RenderManager.h"
#include "QKDNResource.h"

namespace QKEdit {

using namespace Orvanta::Core;

QKFilterEffectImpl::QKFilterEffectImpl(QKEffectTrack* track)
    : QKBaseEffectImpl(track, QKDNEffectTypeFilter), mCore(track) {}

// Virtual calls made while constructing resolve to this class, so an override in a derived class
// would not take part in the loading.
QKFilterEffectImpl::QKFilterEffectImpl(QKEffectTrack* track, const rapidjson::Value& json)
    : QKFilterEffectImpl(track) {
    loadFromJson(json);
}

QKFilterEffectImpl::QKFilterEffectImpl(QKEffectTrack* track, QKFilterEffectImpl* source)
    : QKBaseEffectImpl(track, source), mCore(track) {
    setAlpha(source->getAlpha());
    QKDNResource* record = source->resource();
    // Passes a copy of the source's resource, or an empty one if it has none, so the new effect
    // loads its own package and render instead of sharing them.
    setResource(record ? QKDNResource(*record) : QKDNResource(), nullptr);
}

QKFilterEffectImpl::~QKFilterEffectImpl() = default;

QKPackageRenderSpec QKFilterEffectImpl::renderSpec() {
    QKPackageRenderSpec spec;
    spec.errorText = "filter template error";
    // The callback captures this, so it must not be called once the effect is gone.
    spec.makeMainComp = [this](RenderComp* manager, const std::string& name) -> RenderComp* {
        return new QKFilterEffectComp(this, manager, name);
    };
    spec.overlayParent = mTrack->getEffectComp();
    spec.targetWidth = mTrack->trackWidth();
    spec.targetHeight = mTrack->trackHeight();
    return spec;
}

float QKFilterEffectImpl::getAlpha() {
    return mAlpha;
}

void QKFilterEffectImpl::setAlpha(float alpha) {
    // NaN would be written into the document as no number at all.
    if (std::isnan(alpha)) {
        return;
    }
    // Clamps to the range 0 to 1: -0.5 becomes 0 and 1.5 becomes 1. Only the member changes here;
    // the overlay layer gets the value at the next prepare.
    mAlpha = alpha < 0 ? 0.0f : std::min(alpha, 1.0f);
}

bool QKFilterEffectImpl::setResource(const QKDNResource& resource, QKDN_ERROR_CODE* error) {
    const bool set = mCore.setResource(
        resource, QKDNResourceTypeFilter, error,
        [this](QKConfigBasedPackage* p) { return createRender(dynamic_cast<QKFilterPackage*>(p)); });
    // Derived timing is refreshed only when the resource was accepted.
    if (set) {
        updateTimeLine();
    }
    return set;
}

QKDNResource* QKFilterEffectImpl::resource() {
    return mCore.resource();
}

QKPackage* QKFilterEffectImpl::package() {
    return mCore.package();
}

// An alpha of 0 counts as not visible, so generateSourceTime adds nothing for such a filter
// either.
bool QKFilterEffectImpl::visibleAtTime(const double& seconds) {
    return QKBaseEffectImpl::visibleAtTime(seconds) && mAlpha > 0;
}

QKFilterEffectImpl::RenderData* QKFilterEffectImpl::createRender(QKFilterPackage* package) {
    return QKPackageEffectRender::create(package, this, mTrack, renderSpec());
}

void QKFilterEffectImpl::deleteRender(RenderData* render) {
    QKPackageEffectRender::destroy(render, mTrack->manager());
}

void QKFilterEffectImpl::setSourceTexture(GLTexture texture) {
    mSourceTexture = texture;
}

void QKFilterEffectImpl::prepare() {
    // Has to come before current is read, as the swap may change which render data that is.
    mCore.swap();
    RenderData* current = mCore.current();
    if (!current) {
        return;
    }
    // The overlay layer is optional, so a render without one skips the alpha but is still marked
    // dirty.
    if (current->overlayLayer) {
        current->overlayLayer->setAlphaAtTime(mAlpha, 0);
    }
    mCore.markCurrentDirty();
}

void QKFilterEffectImpl::unprepare() {
    mCore.unprepareCurrent();
}

RenderAVLayer* QKFilterEffectImpl::getRenderLayer() {
    return mCore.latestLayer();
}

RenderComp* QKFilterEffectImpl::getCurrentRender() {
    return mCore.latestComp();
}

void QKFilterEffectImpl::generateSourceTime(double seconds,
                                            std::map<std::string, std::vector<double>>& times) {
    RenderComp* parent = mTrack->parentComp();
    if (duration() > 0 && visibleAtTime(seconds)) {
        // Without a parent composition there is no frame rate to give, and 0 is passed in its
        // place.
        mCore.generateSourceTime(this, seconds, parent ? parent->frameRate() : 0, times);
    }
}

void QKFilterEffectImpl::markTrackContentChanged() {
    // Passes the track's size as it is now; renderSpec took it when the render was made, so a
    // resized track needs this call.
    mCore.refit(mTrack->getEffectComp(), mTrack->trackWidth(), mTrack->trackHeight());
}

// The names written here must match the "/filter/pack" and "/filter/alpha" paths read by
// loadFromJson. Only the key that addResource returns is stored in the effect, not the resource;
// without an edit or a resource an empty key is written.
void QKFilterEffectImpl::toJson(QKJsonWriter& writer) {
    writer.StartObject();
    QKBaseEffectImpl::toJson(writer);
    writer.Key("filter");
    writer.StartObject();
    writer.Key("alpha");
    writer.Double(static_cast<double>(getAlpha()));
    QKEditServices* edit = mTrack->editManager();
    const std::string key = edit && resource() ? edit->addResource(resource()) : std::string();
    writer.Key("pack");
    writer.String(key.data(), static_cast<rapidjson::SizeType>(key.size()));
    writer.EndObject();
    writer.EndObject();
}

void QKFilterEffectImpl::loadFromJson(const rapidjson::Value& json) {
    QKBaseEffectImpl::loadFromJson(json);
    // Without a saved resource setResource is not called, and the effect keeps the package state
    // it had.
    if (QKDNResource* found = QKPackageEffectCore::savedResource(mTrack, json, "/filter/pack")) {
        setResource(*found, nullptr);
    }
    const rapidjson::Value* alpha = rapidjson::Pointer("/filter/alpha").Get(json);
    if (alpha && alpha->IsNumber()) {
        // Goes through setAlpha, so a document value outside 0 to 1 is clamped; with no number
        // there the current alpha stays.
        setAlpha(static_cast<float>(alpha->GetDouble()));
    }
}

}  // namespace QKEdit
