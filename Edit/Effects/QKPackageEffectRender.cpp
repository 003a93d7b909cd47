/*
 * Builds instances of a template package and hands them over to the drawing thread. The free
 * functions turn a package's JSON into compositions, sources and an overlay layer recorded in a
 * QKPackageRenderData, and take such a record apart again. QKPackageEffectCore holds one current
 * and one pending record: setResource builds and stores a pending one, and swap later makes it
 * current, finishing the steps that touch live compositions. What is replaced in between waits in
 * the retired lists until swap or the destructor frees it. One mutex guards the package, the
 * pending record and the retired lists.
 */
#include "Edit/Effects/QKPackageEffectRender.h"

#include <algorithm>

#include <rapidjson/document.h>
#include <rapidjson/pointer.h>

#include "Base/DnTime.h"
#include "Base/Unique.h"
#include "Base/Vec3.h"
#include "Composition/RenderAVLayer.h"
#include "Composition/RenderComp.h"
#include "Composition/TransformManager.h"
#include "Edit/Effects/QKBaseEffectImpl.h"
#include "Edit/Packages/QKConfigBasedPackage.h"
#include "Edit/Base/QKEditServices.h"
#include "Edit/Effects/QKEffectTrack.h"
#include "Log/corelog.h"
#include "Manager/RenderManager.h"
#include "Media/AVSource.h"
#include "Media/ColorFormat.h"
#include "QKDNResource.h"
#include "Template/Config.h"
#include "Template/JsonRead.h"

namespace QKEdit {

using namespace Orvanta::Core;

namespace QKPackageEffectRender {

// The edit's render manager: the track layer's own answer walks a parent
// that the drawing thread sets again every frame.
RenderManager* renderManagerOf(QKEffectTrack* track) {
    if (!track) {
        return nullptr;
    }
    QKEditServices* edit = track->editManager();
    // The track's own manager is used only when the track has no edit.
    return edit ? edit->render() : track->manager();
}

namespace {

// Gives the key under which a template asset is looked up: with prefix "a_" and the string "img1"
// in the document it is "a_img1". A null pointer, an absent path or a value that is no string
// gives an empty key, which the callers take as no placeholder.
std::string placeholderKeyAt(const rapidjson::Value& doc, const char* pointer, Config* config) {
    const rapidjson::Value* asset = pointer ? rapidjson::Pointer(pointer).Get(doc) : nullptr;
    return asset && asset->IsString() ? config->prefix() + asset->GetString() : std::string();
}

}  // namespace

// Only a key that this template loaded itself is replaced, which is why it must be in sourceKeys.
// The loop returns at the first match, so at most one source is replaced per call.
AVSource* replaceWithTexture(QKEffectTrack* track, RenderManager* manager,
                             const std::vector<std::string>& sourceKeys, const std::string& key) {
    if (key.empty() || !manager) {
        return nullptr;
    }
    for (const std::string& listed : sourceKeys) {
        if (listed != key) {
            continue;
        }
        AVSource* asset = manager->source(key);
        QKEditServices* edit = track->editManager();
        RenderManager* editRender = edit ? edit->render() : nullptr;
        // Without an edit there is no manager to carry out the replacement, so the texture source
        // is not even created.
        if (!asset || !editRender) {
            return nullptr;
        }
        // The new source starts with an empty texture and takes the asset's size, so layers that
        // showed the asset keep its dimensions.
        const std::string textureKey = manager->createTextureSource(GLTexture(), kColorFormatRGBA, asset->width(false),
                                                                    asset->height(false), Unique::GenerateID());
        AVSource* texture = manager->source(textureKey);
        if (texture) {
            editRender->replaceAVSource(asset, texture, nullptr);
        }
        return texture;
    }
    return nullptr;
}

QKPackageRenderData* create(QKConfigBasedPackage* package, QKBaseEffectImpl* effect, QKEffectTrack* track,
                            const QKPackageRenderSpec& spec) {
    Config* config = package ? package->configObject() : nullptr;
    RenderManager* manager = renderManagerOf(track);
    // A null package shows up here as a null config and a null track as a null manager, so the
    // code below uses package, track and manager without further checks.
    if (!config || !config->mValid || config->folder().empty() || !manager) {
        DNLogError("%s", spec.errorText);
        return nullptr;
    }
    auto* render = new QKPackageRenderData();
    std::string placeholderKey;
    std::string secondKey;
    RenderComp* effectComp = nullptr;

    rapidjson::Document doc;
    // A document that does not parse is no error here: the record is still returned, but without
    // compositions and so without an overlay layer.
    if (Orvanta::Core::parseJsonDocument(doc, config->configContent()) && doc.IsObject()) {
        auto comps = doc.FindMember("comps");
        if (comps != doc.MemberEnd() && comps->value.IsArray()) {
            for (const rapidjson::Value& element : comps->value.GetArray()) {
                if (!element.IsObject()) {
                    continue;
                }
                auto name = element.FindMember("name");
                if (name == element.MemberEnd() || !name->value.IsString()) {
                    continue;
                }
                const std::string compName(name->value.GetString(), name->value.GetStringLength());
                RenderComp* comp = nullptr;
                // The composition bearing the configuration's main name becomes effectComp, the
                // one the overlay shows; the others are plain ones it may refer to.
                if (compName == config->mainCompName()) {
                    comp = spec.makeMainComp(manager, compName);
                    effectComp = comp;
                } else {
                    comp = new RenderComp(manager, compName);
                }
                comp->loadFromJson(element, config);
                // Recorded by name because destroy removes the compositions from the manager by
                // name.
                render->compNames.push_back(comp->name());
            }
        }
        placeholderKey = placeholderKeyAt(doc, spec.placeholderPointer, config);
        secondKey = placeholderKeyAt(doc, spec.secondPlaceholderPointer, config);
        // The template may change the effect's follow and extend types only when the resource asks
        // for it; otherwise the effect keeps those it has.
        if (package->resource() && package->resource()->applyResourceSettings()) {
            const rapidjson::Value* follow =
                spec.followPointer ? rapidjson::Pointer(spec.followPointer).Get(doc) : nullptr;
            if (follow && follow->IsInt()) {
                effect->setEffectFollowType(static_cast<QKDNEffectTimeFollowType>(follow->GetInt()));
            }
            const rapidjson::Value* extend =
                spec.extendPointer ? rapidjson::Pointer(spec.extendPointer).Get(doc) : nullptr;
            if (extend && extend->IsInt()) {
                effect->setEffectExtendType(static_cast<QKDNEffectTimeExtendType>(extend->GetInt()));
            }
            if (spec.readSettings) {
                spec.readSettings(doc);
            }
        }
    }

    // Must come before the replacements below, which accept only keys found in this list.
    render->sourceKeys = RenderManager::loadTemplateAsset(manager, config);
    if (spec.replacePlaceholder) {
        AVSource* asset = placeholderKey.empty() ? nullptr : manager->source(placeholderKey);
        const auto& keys = render->sourceKeys;
        // An asset that the manager knows but this template did not load is left alone.
        if (asset && std::find(keys.begin(), keys.end(), placeholderKey) != keys.end()) {
            render->placeholderSource = spec.replacePlaceholder(manager, asset, render);
        }
    } else {
        render->placeholderSource = replaceWithTexture(track, manager, render->sourceKeys, placeholderKey);
    }
    // The second placeholder gets the plain texture replacement even when spec.replacePlaceholder
    // handled the first.
    render->secondSource = replaceWithTexture(track, manager, render->sourceKeys, secondKey);
    render->effectComp = effectComp;

    const int resourceWidth = package->resourceData()->width();
    const int resourceHeight = package->resourceData()->height();
    // Without a main composition or with a size of 0 there is nothing to
    // show, so no overlay layer is made.
    if (spec.makeOverlay && effectComp && resourceWidth > 0 && resourceHeight > 0) {
        // The layer joins its parent and its source on the drawing thread,
        // when the render is swapped in: both mark the parent, which may be
        // drawing now.
        auto* layer = new RenderAVLayer(static_cast<RenderComp*>(nullptr));
        layer->transformManager().createDataAtTime(0);
        // markParent is false because the layer has no parent yet; the values go straight to its
        // transform.
        fitOverlay(layer, resourceWidth, resourceHeight, spec.targetWidth, spec.targetHeight, false);
        const std::string key = manager->createCompSource(effectComp, Unique::GenerateID(), "");
        layer->setLayerType(0x21001, true);
        // Listing the composition source with the template's own sources makes destroy remove it
        // as well.
        render->sourceKeys.push_back(key);
        render->overlayLayer = layer;
        render->overlaySourceKey = key;
        render->overlayParent = spec.overlayParent;
    }
    // The compositions learn that their content is loaded on the drawing
    // thread, when the render is swapped in: that walks the render
    // manager's layers, which the drawing thread changes.
    render->oitBlend = (config->attrSettings() & 1) != 0;
    return render;
}

// Takes ownership of the record. The layer goes first, before the composition and source it shows
// are removed. With a null manager only the layer and the record are deleted.
void destroy(QKPackageRenderData* render, RenderManager* manager) {
    if (!render) {
        return;
    }
    delete render->overlayLayer;
    if (manager) {
        for (const std::string& name : render->compNames) {
            manager->removeComp(name, true);
        }
        for (const std::string& key : render->sourceKeys) {
            manager->removeSource(key, true);
        }
    }
    delete render;
}

// The two axes are scaled separately, so the picture fills the target without keeping its
// proportions. A 1000 x 1000 resource on a 1920 x 1080 target gets anchor (500, 500), position
// (960, 540) and scale (1.92, 1.08). The size check also keeps the divisions away from zero.
bool fitOverlay(RenderAVLayer* layer, int resourceWidth, int resourceHeight, int targetWidth,
                int targetHeight, bool markParent) {
    if (!layer || resourceWidth <= 0 || resourceHeight <= 0 || targetWidth <= 0 || targetHeight <= 0) {
        return false;
    }
    const float rw = static_cast<float>(resourceWidth);
    const float rh = static_cast<float>(resourceHeight);
    const float tw = static_cast<float>(targetWidth);
    const float th = static_cast<float>(targetHeight);
    const Vec3 anchor(rw * 0.5f, rh * 0.5f, 0);
    const Vec3 position(tw * 0.5f, th * 0.5f, 0);
    const Vec3 scale(tw / rw, th / rh, 1.0f);
    if (markParent) {
        layer->setAnchorAtTime(anchor, 0);
        layer->setPositionAtTime(position, 0);
        layer->setScaleAtTime(scale, 0);
    } else {
        TransformManager& transform = layer->transformManager();
        transform.setAnchorAtTime(anchor, 0);
        transform.setPositionAtTime(position, 0);
        transform.setScaleAtTime(scale, 0);
    }
    return true;
}

// Types 0 and 1 repeat the template over its own length, type 0 after multiplying by the effect's
// speed: at speed 2, second 5 goes in as 10. Type 2 stretches the template over the effect: with a
// length of 4 and a duration of 10, second 5 becomes 2. Type 3 passes t on unchanged, frame rate
// included.
bool setMappedTime(RenderComp* comp, QKBaseEffectImpl* effect, const TimeUnit& t) {
    const double seconds = t.seconds();
    const double length = comp->duration();
    double x = 0;
    switch (static_cast<int>(effect->extendType())) {
        case 0:
            // A template of no length shows its time 0.
            x = length > 0 ? DnSecondsMod(seconds * static_cast<double>(effect->speed()), length, true) : 0;
            break;
        case 1:
            x = length > 0 ? DnSecondsMod(seconds, length, true) : 0;
            break;
        case 2:
            x = effect->duration() > 0 ? seconds * length / effect->duration() : 0;
            break;
        case 3:
            return comp->RenderComp::setCurrentCompTime(t);
        default:
            return false;
    }
    // The qualified call runs RenderComp's own version even when comp is of a derived class that
    // overrides it.
    return comp->RenderComp::setCurrentCompTime(TimeUnit(x, comp->frameRate()));
}

// Start time and in point are both the raw start: an effect at second 2 lasting 3 gives 2, 2 and
// 3.
void placeOverlay(RenderAVLayer* layer, QKBaseEffectImpl* effect, double fps) {
    layer->setLayerStartTime(TimeUnit(effect->rawStartTime(), fps));
    layer->setLayerInPoint(TimeUnit(effect->rawStartTime(), fps));
    layer->setLayerDuration(TimeUnit(effect->rawDuration(), fps));
}

}  // namespace QKPackageEffectRender

using QKPackageEffectRender::renderManagerOf;

QKPackageEffectCore::QKPackageEffectCore(QKEffectTrack* track) : mTrack(track) {}

// Takes no lock, so no other thread may still be using the object. The renders go before the
// packages they were built from.
QKPackageEffectCore::~QKPackageEffectCore() {
    RenderManager* manager = renderManagerOf(mTrack);
    QKPackageEffectRender::destroy(mCurrent, manager);
    QKPackageEffectRender::destroy(mPending, manager);
    freeRetired();
    delete mPackage;
}

bool QKPackageEffectCore::setResource(const QKDNResource& resource, QKDNResourceType type,
                                      QKDN_ERROR_CODE* error, const Create& create) {
    if (!resource.isValid()) {
        if (error) {
            *error = -201;
        }
        return false;
    }
    if (resource.resourceType() != type) {
        if (error) {
            *error = -202;
        }
        return false;
    }
    QKPackage* made = QKPackage::createPackageFromResource(resource, nullptr);
    // A package of another class is of no use here; it is deleted at once and reported like an
    // invalid resource.
    auto* package = dynamic_cast<QKConfigBasedPackage*>(made);
    if (!package) {
        delete made;
        if (error) {
            *error = -201;
        }
        return false;
    }
    // Built before the mutex is taken, so a long template load does not hold up the drawing thread
    // in swap.
    QKPackageRenderData* render = create(package);
    {
        std::lock_guard<std::mutex> lock(mMutex);
        if (mPackage) {
            mRetiredPackages.push_back(mPackage);
        }
        mPackage = package;
        if (mPending) {
            // Two calls before one swap retire the first render without it ever being current. It
            // is not destroyed here because that would remove compositions from the manager on the
            // caller's thread.
            mRetiredRenders.push_back(mPending);
        }
        mPending = render;
    }
    // Raised after the pending render is stored, so a swap that sees the flag also finds the
    // render.
    mRenderChanged = true;
    if (error) {
        *error = 0;
    }
    return true;
}

// Must run on the drawing thread, before the frame uses current(): it destroys the old current
// render. Without a change it costs one atomic exchange and takes no lock.
void QKPackageEffectCore::swap() {
    // The flag is cleared before the lock is taken, so a change stored after this swap has
    // finished raises it again for the next one.
    if (mRenderChanged.exchange(false)) {
        std::lock_guard<std::mutex> lock(mMutex);
        RenderManager* manager = renderManagerOf(mTrack);
        // No package means clearPackage ran, so the current render goes and nothing takes its
        // place.
        if (!mPackage) {
            QKPackageEffectRender::destroy(mCurrent, manager);
            mCurrent = nullptr;
        } else if (mPending) {
            QKPackageEffectRender::destroy(mCurrent, manager);
            mCurrent = mPending;
            if (mCurrent->overlayLayer) {
                // The overlay joins its parent and source here, put off by create because both
                // mark a composition that may be drawing.
                mCurrent->overlayLayer->setParentComp(mCurrent->overlayParent);
                mCurrent->overlayLayer->setSourceID(mCurrent->overlaySourceKey, true);
            }
            for (const std::string& name : mCurrent->compNames) {
                if (RenderComp* comp = manager ? manager->comp(name) : nullptr) {
                    comp->setOITBlend(mCurrent->oitBlend);
                    comp->contentLoaded();
                }
            }
            // An adapted placeholder is now a composition source, so each layer using it is given
            // the layer type for that and bound to the source again.
            if (!mCurrent->adaptedKey.empty() && manager) {
                if (AVSource* adapted = manager->source(mCurrent->adaptedKey)) {
                    for (RenderAVLayer* user : adapted->passesUseThisSource()) {
                        user->setLayerType(0x21001, true);
                        user->setAVSource(adapted);
                    }
                }
            }
        }
        // The pending render now belongs to mCurrent; leaving the pointer would have it destroyed
        // twice.
        mPending = nullptr;
        freeRetired();
    }
}

// Only moves things to the retired lists, so it can be called away from the drawing thread; the
// current render stays until the next swap.
void QKPackageEffectCore::clearPackage() {
    std::lock_guard<std::mutex> lock(mMutex);
    if (mPackage) {
        mRetiredPackages.push_back(mPackage);
        mPackage = nullptr;
    }
    if (mPending) {
        mRetiredRenders.push_back(mPending);
        mPending = nullptr;
    }
    mRenderChanged = true;
}

// Takes no lock itself: swap calls it with mMutex held, and the destructor when nobody else is
// left.
void QKPackageEffectCore::freeRetired() {
    RenderManager* manager = renderManagerOf(mTrack);
    for (QKPackageRenderData* render : mRetiredRenders) {
        QKPackageEffectRender::destroy(render, manager);
    }
    mRetiredRenders.clear();
    for (QKPackage* package : mRetiredPackages) {
        delete package;
    }
    mRetiredPackages.clear();
}

// The pointer is used after the mutex is released; once the package is replaced or cleared, it
// lasts only until the next swap.
QKPackage* QKPackageEffectCore::package() {
    std::lock_guard<std::mutex> lock(mMutex);
    return mPackage;
}

QKDNResource* QKPackageEffectCore::resource() {
    std::lock_guard<std::mutex> lock(mMutex);
    return mPackage ? mPackage->resource() : nullptr;
}

QKPackageRenderData* QKPackageEffectCore::latestRender() {
    std::lock_guard<std::mutex> lock(mMutex);
    return mPending ? mPending : mCurrent;
}

// f must not call package(), resource(), latestRender() or anything else here that locks, since
// std::mutex cannot be locked twice by one thread. Either argument may be null.
void QKPackageEffectCore::withLatest(
    const std::function<void(QKConfigBasedPackage*, QKPackageRenderData*)>& f) {
    std::lock_guard<std::mutex> lock(mMutex);
    f(mPackage, mPending ? mPending : mCurrent);
}

RenderAVLayer* QKPackageEffectCore::latestLayer() {
    QKPackageRenderData* render = latestRender();
    return render ? render->overlayLayer : nullptr;
}

RenderComp* QKPackageEffectCore::latestComp() {
    QKPackageRenderData* render = latestRender();
    return render ? render->effectComp : nullptr;
}

// Reads mCurrent without the mutex. That works because swap is what changes it, so this belongs on
// the same thread as swap, and so does markCurrentDirty.
void QKPackageEffectCore::unprepareCurrent() {
    if (mCurrent && mCurrent->overlayLayer) {
        mCurrent->overlayLayer->unprepare();
    }
}

void QKPackageEffectCore::markCurrentDirty() {
    RenderManager* manager = renderManagerOf(mTrack);
    if (!mCurrent || !manager) {
        return;
    }
    // Looked up by name each time, so a composition no longer in the manager is passed over.
    for (const std::string& name : mCurrent->compNames) {
        if (RenderComp* comp = manager->comp(name)) {
            comp->markContentDirty(true);
        }
    }
}

void QKPackageEffectCore::generateSourceTime(QKBaseEffectImpl* effect, double seconds, double fps,
                                             std::map<std::string, std::vector<double>>& times) {
    // Held to the end so that swap cannot free the render while its layer is being placed and
    // read.
    std::lock_guard<std::mutex> lock(mMutex);
    QKPackageRenderData* render = mPending ? mPending : mCurrent;
    if (!mPackage || !render || !render->overlayLayer) {
        return;
    }
    QKPackageEffectRender::placeOverlay(render->overlayLayer, effect, fps);
    render->overlayLayer->generateSourceTime(TimeUnit(seconds, fps), times);
}

void QKPackageEffectCore::refit(RenderComp* parent, int width, int height) {
    std::lock_guard<std::mutex> lock(mMutex);
    QKPackageRenderData* render = mPending ? mPending : mCurrent;
    if (!mPackage || !render || !render->overlayLayer) {
        return;
    }
    // The parent is set before the fit, because fitOverlay marks the layer's parent by default and
    // the new one has to be marked. The source is bound last, as in swap.
    render->overlayLayer->setParentComp(parent);
    QKPackageEffectRender::fitOverlay(render->overlayLayer, mPackage->resourceData()->width(),
                                      mPackage->resourceData()->height(), width, height);
    render->overlayLayer->setSourceID(render->overlaySourceKey, true);
}

QKDNResource* QKPackageEffectCore::savedResource(QKEffectTrack* track, const rapidjson::Value& json,
                                                 const char* pointer) {
    const rapidjson::Value* key = rapidjson::Pointer(pointer).Get(json);
    QKEditServices* edit = track->editManager();
    if (!key || !key->IsString() || !edit) {
        return nullptr;
    }
    return edit->getResource(key->GetString());
}

}  // namespace QKEdit
