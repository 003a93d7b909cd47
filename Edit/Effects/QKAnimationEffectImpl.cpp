/*
 * Runs an animation effect by pairing QKPackageEffectCore, which holds the package and its
 * renders, with the settings and track particular to this effect. Setting a resource gives the
 * core createRender as the way to build a render; on the drawing thread prepare swaps a pending
 * one in and gives it the picture last stored by setSourceTexture. Saving writes a registry key
 * for the resource, and loading resolves that key and sets the resource again.
 */
#include "Edit/Effects/QKAnimationEffectImpl.h"

#include <rapidjson/pointer.h>

#include "Composition/RenderAVLayer.h"
#include "Composition/RenderComp.h"
#include "Edit/Effects/QKAnimationEffectComp.h"
#include "Edit/Packages/QKAnimationPackage.h"
#include "Edit/Base/QKEditServices.h"
#include "Edit/Effects/QKEffectTrack.h"
#include "Manager/RenderManager.h"
#include "Media/AVSource.h"
#include "QKDNResource.h"

namespace QKEdit {

using namespace Orvanta::Core;

QKAnimationEffectImpl::QKAnimationEffectImpl(QKEffectTrack* track)
    : QKBaseEffectImpl(track, QKDNEffectTypeAnimation), mCore(track) {}

QKAnimationEffectImpl::QKAnimationEffectImpl(QKEffectTrack* track, const rapidjson::Value& json)
    : QKAnimationEffectImpl(track) {
    // The delegated constructor has finished by now, so mCore and the base exist before
    // setResource is reached.
    loadFromJson(json);
}

QKAnimationEffectImpl::QKAnimationEffectImpl(QKEffectTrack* track, QKAnimationEffectImpl* source)
    : QKBaseEffectImpl(track, source), mCore(track) {
    // Without a package there is nothing to rebuild. Otherwise the record is copied and set
    // afresh, so this effect makes its own render; an error goes unreported, as no code is passed.
    if (source->package()) {
        QKDNResource* record = source->resource();
        setResource(record ? QKDNResource(*record) : QKDNResource(), nullptr);
    }
}

QKAnimationEffectImpl::~QKAnimationEffectImpl() = default;

QKPackageRenderSpec QKAnimationEffectImpl::renderSpec() {
    QKPackageRenderSpec spec;
    spec.errorText = "animation template error";
    spec.placeholderPointer = "/videoanim/asset";
    spec.followPointer = "/videoanim/follow_type";
    spec.extendPointer = "/videoanim/time_extend";
    // The lambda and the comp it makes are given a bare pointer to this effect, so neither may use
    // it once the effect is gone.
    spec.makeMainComp = [this](RenderComp* manager, const std::string& name) -> RenderComp* {
        return new QKAnimationEffectComp(this, manager, name);
    };
    spec.overlayParent = mTrack->compositeRenderComp();
    spec.targetWidth = mTrack->compositeWidth();
    spec.targetHeight = mTrack->compositeHeight();
    return spec;
}

bool QKAnimationEffectImpl::setResource(const QKDNResource& resource, QKDN_ERROR_CODE* error) {
    const bool set = mCore.setResource(
        resource, QKDNResourceTypeAnimation, error,
        [this](QKConfigBasedPackage* p) { return createRender(dynamic_cast<QKAnimationPackage*>(p)); });
    if (set) {
        updateTimeLine();
    }
    return set;
}

QKDNResource* QKAnimationEffectImpl::resource() {
    return mCore.resource();
}

QKPackage* QKAnimationEffectImpl::package() {
    return mCore.package();
}

QKAnimationEffectImpl::RenderData* QKAnimationEffectImpl::createRender(QKAnimationPackage* package) {
    return QKPackageEffectRender::create(package, this, mTrack, renderSpec());
}

void QKAnimationEffectImpl::deleteRender(RenderData* render) {
    QKPackageEffectRender::destroy(render, mTrack->manager());
}

void QKAnimationEffectImpl::setSourceTexture(GLTexture texture) {
    mSourceTexture = texture;
}

void QKAnimationEffectImpl::prepare() {
    // The swap comes first so that a render just made current gets the picture in this same call.
    mCore.swap();
    RenderData* current = mCore.current();
    if (!current || !current->placeholderSource) {
        return;
    }
    current->placeholderSource->setMainTexture(mSourceTexture);
    mCore.markCurrentDirty();
}

void QKAnimationEffectImpl::unprepare() {
    mCore.unprepareCurrent();
}

RenderAVLayer* QKAnimationEffectImpl::getRenderLayer() {
    return mCore.latestLayer();
}

RenderComp* QKAnimationEffectImpl::getCurrentRender() {
    return mCore.latestComp();
}

void QKAnimationEffectImpl::generateSourceTime(double seconds,
                                               std::map<std::string, std::vector<double>>& times) {
    RenderComp* parent = mTrack->parentComp();
    // A track without a parent comp passes a frame rate of 0.
    mCore.generateSourceTime(this, seconds, parent ? parent->frameRate() : 0, times);
}

void QKAnimationEffectImpl::markTrackContentChanged() {
    mCore.refit(mTrack->compositeRenderComp(), mTrack->compositeWidth(), mTrack->compositeHeight());
}

void QKAnimationEffectImpl::toJson(QKJsonWriter& writer) {
    writer.StartObject();
    QKBaseEffectImpl::toJson(writer);
    writer.Key("anim");
    writer.StartObject();
    QKEditServices* edit = mTrack->editManager();
    // With no package or no edit, anim stays an empty object; otherwise pack holds the key
    // addResource returns, which loadFromJson looks up under /anim/pack.
    if (package() && edit) {
        const std::string key = edit->addResource(resource());
        writer.Key("pack");
        writer.String(key.data(), static_cast<rapidjson::SizeType>(key.size()));
    }
    writer.EndObject();
    writer.EndObject();
}

void QKAnimationEffectImpl::loadFromJson(const rapidjson::Value& json) {
    QKBaseEffectImpl::loadFromJson(json);
    // A key that yields no resource leaves the package as it was, and the base's loaded values
    // stay.
    if (QKDNResource* found = QKPackageEffectCore::savedResource(mTrack, json, "/anim/pack")) {
        setResource(*found, nullptr);
    }
}

}  // namespace QKEdit
