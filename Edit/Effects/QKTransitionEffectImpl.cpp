/*
 * Blends a track's picture into the next one by feeding both to a package template and drawing
 * that template as a single layer of the caller's composition. setResource leaves a freshly built
 * render pending in mCore; draw calls prepare, which swaps it in and hands over the two stored
 * textures, then creates the layer if it is not there yet and shifts it in time. Both textures
 * therefore have to be set before draw. Copying and loading carry over the resource and build the
 * render anew from it.
 */
#include "Edit/Effects/QKTransitionEffectImpl.h"

#include <cmath>

#include <rapidjson/pointer.h>

#include "Base/Unique.h"
#include "Base/Vec3.h"
#include "Composition/RenderAVLayer.h"
#include "Composition/RenderComp.h"
#include "Composition/TransformManager.h"
#include "Edit/Base/QKEditServices.h"
#include "Edit/Effects/QKEffectTrack.h"
#include "Edit/Packages/QKTransitionPackage.h"
#include "Manager/RenderManager.h"
#include "Media/AVSource.h"
#include "QKDNResource.h"
#include "Template/Config.h"

namespace QKEdit {

using namespace Orvanta::Core;

QKTransitionEffectImpl::QKTransitionEffectImpl(QKEffectTrack* track)
    : QKBaseEffectImpl(track, QKDNEffectTypeTransition), mCore(track) {
    setEffectFollowType(QKDNEffectTimeFollowEnd);
    setEffectExtendType(QKDNEffectTimeExtendStretch);
}

// Unlike the plain constructor, this one sets no follow or extend type itself; both are left to
// the base class and the JSON.
QKTransitionEffectImpl::QKTransitionEffectImpl(QKEffectTrack* track, const rapidjson::Value& json)
    : QKBaseEffectImpl(track, QKDNEffectTypeTransition), mCore(track) {
    loadFromJson(json);
}

// The copy runs setResource on the source's record, so it gets a package and render of its own. A
// failure goes unreported, as the error pointer is null and the result is dropped.
QKTransitionEffectImpl::QKTransitionEffectImpl(QKEffectTrack* track, QKTransitionEffectImpl* source)
    : QKBaseEffectImpl(track, source), mCore(track) {
    QKDNResource* record = source->resource();
    setResource(record ? QKDNResource(*record) : QKDNResource(), nullptr);
}

QKTransitionEffectImpl::~QKTransitionEffectImpl() = default;

// The lambda runs createRender for the loaded package; a package of another class reaches it as
// null, because dynamic_cast gives null on a mismatch.
bool QKTransitionEffectImpl::setResource(const QKDNResource& resource, QKDN_ERROR_CODE* error) {
    return mCore.setResource(
        resource, QKDNResourceTypeTransition, error,
        [this](QKConfigBasedPackage* p) { return createRender(dynamic_cast<QKTransitionPackage*>(p)); });
}

void QKTransitionEffectImpl::removeResource() {
    mCore.clearPackage();
    // At duration 0 generateSourceTime returns early and asks for no source times.
    setDuration(0);
}

QKDNResource* QKTransitionEffectImpl::resource() {
    return mCore.resource();
}

QKPackage* QKTransitionEffectImpl::package() {
    return mCore.package();
}

QKTransitionEffectImpl::RenderData* QKTransitionEffectImpl::createRender(QKTransitionPackage* package) {
    QKPackageRenderSpec spec;
    spec.errorText = "transition template error";
    spec.placeholderPointer = "/transition/first";
    spec.secondPlaceholderPointer = "/transition/second";
    // A plain RenderComp does not map time by the extend type; draw places the layer's start
    // instead.
    spec.makeMainComp = [](RenderComp* manager, const std::string& name) { return new RenderComp(manager, name); };
    // The layer belongs to the composition passed to draw, which is not known yet, so makeOverlay
    // creates it later.
    spec.makeOverlay = false;
    return QKPackageEffectRender::create(package, this, mTrack, spec);
}

void QKTransitionEffectImpl::deleteRender(RenderData* render) {
    QKPackageEffectRender::destroy(render, QKPackageEffectRender::renderManagerOf(mTrack));
}

void QKTransitionEffectImpl::prepare() {
    // The swap has to come first: current() must already give the new render, or the textures
    // would go into the one being replaced.
    mCore.swap();
    RenderData* current = mCore.current();
    if (!current) {
        return;
    }
    if (current->placeholderSource) {
        current->placeholderSource->setMainTexture(mFirstTexture);
        current->placeholderSource->setTextureOpaque(mFirstOpaque);
        mCore.markCurrentDirty();
    }
    if (current->secondSource) {
        current->secondSource->setMainTexture(mSecondTexture);
        current->secondSource->setTextureOpaque(mSecondOpaque);
        // Compositions that show the second picture are marked one by one through the layers using
        // it, since its content may differ from the last frame.
        for (RenderAVLayer* user : current->secondSource->passesUseThisSource()) {
            if (RenderComp* parent = user->parentComp()) {
                parent->markContentDirty(true);
            }
        }
    }
}

bool QKTransitionEffectImpl::makeOverlay(RenderData* render, RenderComp* comp) {
    int mainW = 0;
    int mainH = 0;
    bool packaged = false;
    // The package is read under the mutex; a render whose package went
    // meanwhile is not drawn.
    mCore.withLatest([&](QKConfigBasedPackage* package, QKPackageRenderData*) {
        // Only the two sizes leave the lambda, so the package pointer is not used after the mutex
        // is released.
        Config* config = package ? package->configObject() : nullptr;
        packaged = package != nullptr;
        mainW = config ? config->mainCompWidth() : 0;
        mainH = config ? config->mainCompHeight() : 0;
    });
    RenderManager* manager = QKPackageEffectRender::renderManagerOf(mTrack);
    // Without a main composition or its size nothing is shown.
    if (!packaged || !render->effectComp || mainW <= 0 || mainH <= 0 || !manager) {
        return false;
    }
    const std::string key = manager->createCompSource(render->effectComp, Unique::GenerateID(), "");
    if (key.empty()) {
        return false;
    }
    auto* layer = new RenderAVLayer(comp);
    layer->setLayerType(0x21001, true);
    layer->setSourceID(key, true);
    layer->setLayerDuration(TimeUnit(render->effectComp->duration(), comp->frameRate()));
    const float mw = static_cast<float>(mainW);
    const float mh = static_cast<float>(mainH);
    const float cw = static_cast<float>(comp->width(false));
    const float ch = static_cast<float>(comp->height(false));
    TransformManager& transform = layer->transformManager();
    transform.createDataAtTime(0);
    // The anchor is the template's centre in template pixels and the position is comp's centre in
    // comp pixels, which puts one on the other.
    layer->setAnchorAtTime(Vec3(mw * 0.5f, mh * 0.5f, 0), 0);
    layer->setPositionAtTime(Vec3(cw * 0.5f, ch * 0.5f, 0), 0);
    // The axes scale separately, so the template fills comp even when the aspects differ: 720x720
    // in 1920x1080 gives about 2.67 across and 1.5 down.
    layer->setScaleAtTime(Vec3(cw / mw, ch / mh, 1.0f), 0);
    // Storing the layer in the render is what lets later draws skip this function.
    render->overlayLayer = layer;
    render->overlaySourceKey = key;
    render->sourceKeys.push_back(key);
    return true;
}

void QKTransitionEffectImpl::draw(const TimeUnit& time, RenderComp* comp) {
    prepare();
    RenderData* current = mCore.current();
    if (!current || !comp) {
        return;
    }
    // A failed makeOverlay stores no layer, so the next draw tries again. It also fails without an
    // effectComp, which is why effectComp can be used below.
    if (!current->overlayLayer && !makeOverlay(current, comp)) {
        return;
    }
    const double out = mTrack->layerOutPoint().seconds();
    const double t = time.seconds();
    const double d = mTrack->transitionDuration();
    const double c = current->effectComp->duration();
    // The layer starts so far before t that t minus start equals the progress times the template's
    // length. With out 10, d 2 and c 4, t = 8 gives start 8 (template time 0), t = 9 gives 7 (time
    // 2) and t = 10 gives 6 (time 4). A d of 0 yields an infinity or NaN, which the next check
    // turns away.
    const double start = t - (1 - (out - t) / d) * c;
    if (!std::isfinite(start)) {
        return;
    }
    RenderAVLayer* layer = current->overlayLayer;
    const TimeUnit at(start, comp->frameRate());
    layer->setLayerStartTime(at);
    layer->setLayerInPoint(at);
    comp->addLayer(layer, false, GroupLayers);
    // The qualified name picks RenderComp's own draw, bypassing an override in a derived class.
    comp->RenderComp::draw(GLTexture{0, false}, time);
}

void QKTransitionEffectImpl::unprepare() {
    mCore.unprepareCurrent();
}

RenderComp* QKTransitionEffectImpl::getCurrentRender() {
    return mCore.latestComp();
}

void QKTransitionEffectImpl::generateSourceTime(const TimeUnit& time,
                                                std::map<std::string, std::vector<double>>& times) {
    const double d = duration();
    const double out = mTrack->layerOutPoint().seconds();
    // Progress through the window that ends at the out point: with d 2, out 10 and time 8.5 it is
    // (2 - 1.5) / 2 = 0.25, so a 4 second template is asked for its sources at 1 second.
    const double x = (d - (out - time.seconds())) / d;
    // With a duration of 0 there is no window to map into.
    if (!(d > 0) || !std::isfinite(x)) {
        return;
    }
    mCore.withLatest([&](QKConfigBasedPackage*, QKPackageRenderData* render) {
        RenderComp* comp = render ? render->effectComp : nullptr;
        if (comp) {
            comp->generateSourceTime(TimeUnit(comp->duration() * x, comp->frameRate()), times);
        }
    });
}

void QKTransitionEffectImpl::toJson(QKJsonWriter& writer) {
    writer.StartObject();
    QKBaseEffectImpl::toJson(writer);
    writer.Key("tran");
    writer.StartObject();
    QKEditServices* edit = mTrack->editManager();
    // "tran" is written even when empty; "pack" appears only with a package and edit services,
    // which supply the key.
    if (package() && edit) {
        const std::string key = edit->addResource(resource());
        writer.Key("pack");
        writer.String(key.data(), static_cast<rapidjson::SizeType>(key.size()));
    }
    writer.EndObject();
    writer.EndObject();
}

void QKTransitionEffectImpl::loadFromJson(const rapidjson::Value& json) {
    QKBaseEffectImpl::loadFromJson(json);
    // Without a saved resource the base values are still loaded and the package is left as it was.
    if (QKDNResource* found = QKPackageEffectCore::savedResource(mTrack, json, "/tran/pack")) {
        setResource(*found, nullptr);
    }
}

}  // namespace QKEdit
