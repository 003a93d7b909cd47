/*
 * Turns a sticker package's template into compositions and sources registered with the render
 * manager, and shows the main composition through a source bound to the track's layer. setResource
 * builds such an instance and parks it as the pending render; preparePropertyForFrame later makes
 * it the current one, deletes the one before, applies a stored replacement and binds the layer.
 * The render lock is a plain mutex, so code holding it must not call methods that take it, such as
 * setLoop and resource.
 */
#include "Edit/Tracks/QKStickerTrackImpl.h"

#include <memory>

#include <rapidjson/document.h>

#include "Base/DnTime.h"
#include "Base/Unique.h"
#include "Composition/RenderComp.h"
#include "Edit/Base/QKEditServices.h"
#include "Edit/Packages/QKPackage.h"
#include "Edit/Packages/QKStickerPackage.h"
#include "Log/corelog.h"
#include "Manager/RenderManager.h"
#include "Manager/ReplaceSourceManager2.h"
#include "Media/AVSource.h"
#include "QKDNResource.h"
#include "Template/AssetConfig.h"
#include "Template/Config.h"
#include "Template/JsonRead.h"

namespace QKEdit {

using namespace Orvanta::Core;

namespace {

void setError(QKDN_ERROR_CODE* error, QKDN_ERROR_CODE code) {
    if (error) {
        *error = code;
    }
}

}  // namespace

QKStickerTrackImpl::QKStickerTrackImpl(QKTrackOwner* composite, const QKDNResource& resource, double duration,
                                       QKDN_ERROR_CODE* error)
    : QKRenderTrackImpl(composite, QKDNTrackTypeSticker) {
    setLoop(true);
    setResource(resource, duration, error);
}

QKStickerTrackImpl::QKStickerTrackImpl(QKTrackOwner* composite, QKStickerTrackImpl* source)
    : QKRenderTrackImpl(composite, source) {
    // The copy takes the resource and the duration and builds its own package and template from
    // them, so either track can be deleted without touching the other's compositions. A source
    // without a package hands over a default-constructed resource.
    QKDNResource* given = source->resource();
    setResource(given ? QKDNResource(*given) : QKDNResource(), source->trackDuration(), nullptr);
    setLoop(true);
}

QKStickerTrackImpl::QKStickerTrackImpl(QKTrackOwner* composite, const rapidjson::Value& json)
    : QKRenderTrackImpl(composite, QKDNTrackTypeSticker) {
    loadTrackFromJson(json);
}

QKStickerTrackImpl::~QKStickerTrackImpl() {
    if (!sourceID().empty() || boundSource()) {
        RenderAVLayer::removeSource();
    }
    std::lock_guard<std::mutex> lock(mRenderLock);
    deleteRender(mPendingRender);
    mPendingRender = nullptr;
    deleteRender(mCurrentRender);
    mCurrentRender = nullptr;
    delete mPackage;
    mPackage = nullptr;
}

RenderManager* QKStickerTrackImpl::renderManager() {
    // The layer's own answer walks a parent that the drawing thread sets.
    QKEditServices* edit = editManager();
    return edit ? edit->render() : manager();
}

// ---- renders ----

QKStickerTrackImpl::RenderData* QKStickerTrackImpl::createRender(QKStickerPackage* package) {
    RenderManager* render = renderManager();
    Config* config = package ? package->configObject() : nullptr;
    if (!render || !config || !config->mValid || config->configContent().empty()) {
        DNLogError("sticker template error");
        return nullptr;
    }
    auto* data = new RenderData();
    rapidjson::Document doc;
    // Text that does not parse is not handled here: it leaves mainComp null, and the check on
    // data->source below ends the build.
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
                auto* comp = new RenderComp(render, compName);
                comp->loadFromJson(element, config);
                // The record keeps comp->name() as it stands after loading, because removeComp()
                // and comp() are later called with it. The raw compName serves to recognise the
                // main composition; if two entries carry that name, the later one wins.
                data->compNames.push_back(comp->name());
                if (compName == config->mainCompName()) {
                    data->mainComp = comp;
                }
            }
        }
    }
    // This assigns the whole list, so it has to come before the main composition's own key is
    // appended.
    data->sourceKeys = RenderManager::loadTemplateAsset(render, config);
    // Without a main composition there is nothing to show: no source.
    if (data->mainComp) {
        const std::string key = render->createCompSource(data->mainComp, Unique::GenerateID(), "");
        if (!key.empty()) {
            data->sourceKeys.push_back(key);
            data->source = render->source(key);
            data->sourceKey = data->source ? key : std::string();
        }
    }
    if (!data->source) {
        DNLogError("sticker template error");
        deleteRender(data);
        return nullptr;
    }
    // The compositions learn that their content is loaded when the render
    // is taken over on the drawing thread: that binds their layers to
    // sources, whose users the drawing thread reads.
    return data;
}

void QKStickerTrackImpl::deleteRender(RenderData* data) {
    if (!data) {
        return;
    }
    // Without a render manager just the record is freed. The layer's binding is not touched here,
    // which is why the destructor and prepareRender detach the layer first.
    if (RenderManager* render = renderManager()) {
        for (const std::string& name : data->compNames) {
            render->removeComp(name, true);
        }
        for (const std::string& key : data->sourceKeys) {
            render->removeSource(key, true);
        }
    }
    delete data;
}

bool QKStickerTrackImpl::prepareRender() {
    if (!mRenderChanged) {
        return false;
    }
    // Without a package the current render goes too.
    if (mCurrentRender && mCurrentRender->source && boundSource() == mCurrentRender->source) {
        RenderAVLayer::removeSource();
    }
    deleteRender(mCurrentRender);
    // With a package the pending render changes owner, so its pointer is cleared below without a
    // delete; without one both renders go.
    mCurrentRender = mPackage ? mPendingRender : nullptr;
    if (!mPackage) {
        deleteRender(mPendingRender);
    }
    mPendingRender = nullptr;
    mRenderChanged = false;
    if (mCurrentRender) {
        RenderManager* render = renderManager();
        // Bit 0 of the settings switches the blend: 5 & 1 gives 1 and turns it on, 4 & 1 gives 0
        // and turns it off. A package is stored after createRender has accepted its configuration,
        // so configObject() is used without a null check.
        const bool oit = mPackage && (mPackage->configObject()->attrSettings() & 1) != 0;
        for (const std::string& name : mCurrentRender->compNames) {
            if (RenderComp* comp = render ? render->comp(name) : nullptr) {
                comp->setOITBlend(oit);
                comp->contentLoaded();
            }
        }
        // setLoop reaches the current render alone, so a flag changed while this render was
        // pending is applied here.
        applyLoop(mCurrentRender->source, loop());
    }
    return true;
}

// Runs under the render lock, so the replacement's callback must not call
// back into the track.
void QKStickerTrackImpl::applyReplacement() {
    // The stored text stays until a current render exists, so a replacement requested before the
    // first frame waits for the template.
    if (mReplaceJson.empty() || !mCurrentRender || !mCurrentRender->mainComp || !mPackage) {
        return;
    }
    ReplaceSourceManager2 replacement(mCurrentRender->mainComp, mCurrentRender->compNames,
                                      mPackage->configObject(), mReplaceCallback);
    // Other tracks' sources, pending templates included, are not this
    // replacement's to unload.
    replacement.limitCleanUpTo(mCurrentRender->sourceKeys);
    replacement.replace(mReplaceJson);
    // What the replacement created joins the render's own lists; otherwise deleteRender would
    // leave it registered in the manager.
    for (const std::string& key : replacement.getNewSources()) {
        mCurrentRender->sourceKeys.push_back(key);
    }
    for (const std::string& name : replacement.getNewComps()) {
        mCurrentRender->compNames.push_back(name);
    }
    // Clearing the text makes the replacement a one-time step: a template set later does not get
    // it again.
    mReplaceJson.clear();
}

void QKStickerTrackImpl::applyLoop(AVSource* source, bool loop) {
    if (!source) {
        return;
    }
    DnReplaceableAssetInfo info = source->sourceExtraAttribute();
    const int flag = loop ? 1 : 0;
    if (info.loop != flag) {
        info.loop = flag;
        source->setSourceExtraAttribute(info);
    }
}

// ---- resource ----

bool QKStickerTrackImpl::setResource(const QKDNResource& resource, double duration, QKDN_ERROR_CODE* error) {
    // Everything that can fail runs first: the two checks, the package, then the template. The
    // track's members change after that, which is how a failed call leaves the old sticker in
    // place. The build also happens outside the lock, so a frame does not wait for it.
    if (!resource.isValid()) {
        setError(error, -201);
        return false;
    }
    if (resource.resourceType() != QKDNResourceTypeSticker) {
        setError(error, -202);
        return false;
    }
    // Owns the package through the early returns; a package of another type fails the cast and is
    // deleted with it.
    std::unique_ptr<QKPackage> made(QKPackage::createPackageFromResource(resource, nullptr));
    auto* package = dynamic_cast<QKStickerPackage*>(made.get());
    if (!package) {
        setError(error, -201);
        return false;
    }
    RenderData* built = createRender(package);
    if (!built) {
        // The template shown so far stays.
        setError(error, -201);
        return false;
    }
    made.release();
    bool boundNow = false;
    {
        std::lock_guard<std::mutex> lock(mRenderLock);
        delete mPackage;
        mPackage = package;
        // A pending render that no frame has taken over is dropped, so of two calls between frames
        // the second counts.
        deleteRender(mPendingRender);
        mPendingRender = built;
        mRenderChanged = true;
        if (!mCurrentRender) {
            // The layer has a source before its first frame.
            setSourceID(built->sourceKey, true);
            boundNow = true;
        }
    }
    // A duration of 0 becomes 3.0; passing 0 again then compares 3.0 with 3.0 and stores nothing.
    const double wanted = DnSecondsLEqualThan(duration, 0, true) ? 3.0 : duration;
    // An unchanged duration is not stored again: the drawing thread reads it.
    if (!DnSecondsEqual(wanted, trackDuration(), 1e-6)) {
        QKRenderTrackImpl::setDuration(wanted);
    }
    // setLoop takes the render lock itself, so calling it inside the block above would deadlock.
    setLoop(loop());
    // The size follows the template once its source is bound: at once here,
    // or when the render is taken over.
    if (boundNow) {
        markTrackContentChanged();
    }
    setError(error, 0);
    return true;
}

QKDNResource* QKStickerTrackImpl::resource() {
    std::lock_guard<std::mutex> lock(mRenderLock);
    // The lock covers the lookup, not later use of the pointer: a successful setResource deletes
    // the package it came from.
    return mPackage ? mPackage->resource() : nullptr;
}

bool QKStickerTrackImpl::isValid() {
    std::lock_guard<std::mutex> lock(mRenderLock);
    return mPackage != nullptr;
}

double QKStickerTrackImpl::trackSourceDuration() {
    std::lock_guard<std::mutex> lock(mRenderLock);
    return mPackage ? mPackage->resource()->duration() : 0.0;
}

void QKStickerTrackImpl::replaceWithJson(const std::string& json, ReplaceCallback callback) {
    std::lock_guard<std::mutex> lock(mRenderLock);
    // Nothing is replaced yet. A second call before the next frame overwrites the first, and an
    // empty text cancels one still waiting.
    mReplaceJson = json;
    mReplaceCallback = std::move(callback);
}

std::vector<std::string> QKStickerTrackImpl::getReplaceableAssets() {
    std::vector<std::string> entries;
    std::lock_guard<std::mutex> lock(mRenderLock);
    if (!mPackage) {
        return entries;
    }
    for (const AssetConfig* asset : mPackage->configObject()->getReplaceableAssets()) {
        if (asset) {
            entries.push_back(asset->json);
        }
    }
    return entries;
}

RenderComp* QKStickerTrackImpl::getCurrentRender() {
    std::lock_guard<std::mutex> lock(mRenderLock);
    if (mPendingRender) {
        return mPendingRender->mainComp;
    }
    return mCurrentRender ? mCurrentRender->mainComp : nullptr;
}

void QKStickerTrackImpl::setLoop(bool loop) {
    QKRenderTrackImpl::setLoop(loop);
    std::lock_guard<std::mutex> lock(mRenderLock);
    if (mCurrentRender) {
        applyLoop(mCurrentRender->source, loop);
    }
}

QKRenderTrackImpl* QKStickerTrackImpl::clone() {
    return new QKStickerTrackImpl(owner(), this);
}

// ---- frames ----

AVSource* QKStickerTrackImpl::layerOriginSource() {
    // Takes no lock: mCurrentRender is reassigned by prepareRender, during frame preparation, and
    // by the destructor, so this belongs on the drawing thread.
    return mCurrentRender ? mCurrentRender->source : nullptr;
}

void QKStickerTrackImpl::preparePropertyForFrame(const TimeUnit& t) {
    bool changed = false;
    {
        std::lock_guard<std::mutex> lock(mRenderLock);
        // Takeover comes first, so a stored replacement lands in the new template within the same
        // frame.
        changed = prepareRender();
        applyReplacement();
    }
    if (mCurrentRender && mCurrentRender->source) {
        // Binding follows the takeover, and the base classes' preparation comes after both, so
        // they work with the new source.
        setSourceID(mCurrentRender->sourceKey, true);
    } else if (changed && boundSource()) {
        RenderAVLayer::removeSource();
    }
    if (changed) {
        markTrackContentChanged();
    }
    RenderAVLayer::prepareForFrame(t);
    QKRenderTrackImpl::preparePropertyForFrame(t);
}

void QKStickerTrackImpl::generateSourceTime(const TimeUnit& t, std::map<std::string, std::vector<double>>& times) {
    {
        std::lock_guard<std::mutex> lock(mRenderLock);
        RenderData* data = mPendingRender ? mPendingRender : mCurrentRender;
        if (!data) {
            return;
        }
        if (data->source) {
            data->source->generateSourceTime(this, parentTimeToSourceTime(t), times);
        }
    }
    QKRenderTrackImpl::generateSourceTime(t, times);
}

// ---- document ----

void QKStickerTrackImpl::toJson(QKJsonWriter& writer) {
    writer.StartObject();
    // The base class writes its members into the object opened here. The sticker part follows as a
    // nested object whose pack member holds the key that loadTrackFromJson later passes to
    // getResource.
    QKRenderTrackImpl::toJson(writer);
    writer.Key("sticker");
    writer.StartObject();
    std::string key;
    QKDNResource* given = resource();
    if (given && editManager()) {
        key = editManager()->addResource(given);
    }
    // A track without package has no resource to register.
    writer.Key("pack");
    writer.String(key.data(), static_cast<rapidjson::SizeType>(key.size()));
    writer.EndObject();
    writer.EndObject();
}

bool QKStickerTrackImpl::loadTrackFromJson(const rapidjson::Value& json) {
    if (!json.IsObject()) {
        return false;
    }
    auto sticker = json.FindMember("sticker");
    QKEditServices* edit = editManager();
    if (edit && sticker != json.MemberEnd() && sticker->value.IsObject()) {
        auto pack = sticker->value.FindMember("pack");
        if (pack != sticker->value.MemberEnd() && pack->value.IsString()) {
            const std::string key(pack->value.GetString(), pack->value.GetStringLength());
            if (QKDNResource* found = edit->getResource(key)) {
                setResource(*found, trackDuration(), nullptr);
            }
        }
    }
    // Comes last, so whatever the base class restores stands over what setResource set. A sticker
    // that cannot be loaded does not change the result.
    return QKRenderTrackImpl::loadTrackFromJson(json);
}

}  // namespace QKEdit
