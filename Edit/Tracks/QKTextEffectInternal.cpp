/*
 * Supplies a track's text, either as a plain text source or inside a bubble template, and runs the
 * text animations over whichever of the two is shown. setBubble builds a render on the calling
 * thread and leaves it pending; prepareForFrame takes it over, removes what it replaces and
 * returns flags for what changed. The getters look at the pending render first, then the current
 * one, then plain text. mRenderMutex guards the bubble package and the exchange of renders, and
 * mDirty tells the next frame that an exchange is due.
 */
#include "Edit/Tracks/QKTextEffectInternal.h"

#include <algorithm>

#include <rapidjson/document.h>
#include <rapidjson/pointer.h>

#include "Base/Unique.h"
#include "Composition/RenderComp.h"
#include "Edit/Tracks/DnBubbleComp.h"
#include "Edit/Base/QKEditServices.h"
#include "Edit/Packages/QKPackage.h"
#include "Edit/Effects/QKTextAnimationEffectImpl.h"
#include "Edit/Packages/QKTextBubblePackage.h"
#include "Edit/Tracks/QKRenderTrackImpl.h"
#include "Log/corelog.h"
#include "Manager/RenderManager.h"
#include "Media/AVSource.h"
#include "QKDNResource.h"
#include "Template/Config.h"
#include "Text/TextAnimatorGroup.h"
#include "Text/TextBuilder.h"
#include "Text/TextProviderFactory.h"
#include "Text/TextSourceProvider.h"
#include "Template/JsonRead.h"

namespace QKEdit {

using namespace Orvanta::Core;

namespace {

// The edit's render manager: the track layer's own answer walks a parent
// that the drawing thread sets again every frame.
RenderManager* renderManagerOf(QKRenderTrackImpl* track) {
    QKEditServices* edit = track->editManager();
    return edit ? edit->render() : track->manager();
}

}  // namespace

// The manager is looked up once and kept, so a render is removed from the manager that created it.
// Should it be null, createPureText does nothing and createRender returns null.
QKTextEffectInternal::QKTextEffectInternal(QKRenderTrackImpl* track)
    : mRender(renderManagerOf(track)), mTrack(track), mAnimations(track, true) {}

QKTextEffectInternal::QKTextEffectInternal(QKRenderTrackImpl* track, QKTextEffectInternal* source)
    : QKTextEffectInternal(track) {
    if (QKTextBubblePackage* bubble = source->bubblePackage()) {
        if (QKDNResource* record = bubble->resource()) {
            setBubble(*record);
        }
    }
    std::vector<QKTextAnimationEffectImpl*> animations;
    source->getAnimations(animations);
    for (QKTextAnimationEffectImpl* animation : animations) {
        addAnimationByCopy(animation, -1);
    }
}

QKTextEffectInternal::~QKTextEffectInternal() {
    deletePureText();
    // Deleting both is no double delete: prepareForFrame clears the pending pointer when it moves
    // the render to current. The packages go last, as the renders were built from their
    // configuration.
    deleteRender(mCurrentRender);
    deleteRender(mPendingRender);
    mCurrentRender = nullptr;
    mPendingRender = nullptr;
    mAnimations.clear();
    for (QKTextBubblePackage* package : mPackages) {
        delete package;
    }
}

// ---- plain text ----

void QKTextEffectInternal::createPureText() {
    // The builder pointer marks whether plain text exists, so repeated calls do nothing and
    // prepareForFrame can call this in each frame without a bubble.
    if (mPlainBuilder || !mRender) {
        return;
    }
    mPlainBuilder = new TextBuilder(TextBuilder::NoCache);
    mPlainProvider = TextProviderFactory::createTextProvider(mPlainBuilder, mRender, true);
    // The counter keeps the names of several tracks apart: a count of 7 gives p_text_7. The key
    // kept is the one the manager returns.
    mPlainSourceKey = mRender->createTextSource(mPlainProvider, "p_text_" + Unique::getUniqueCounter(), "");
}

void QKTextEffectInternal::deletePureText() {
    if (!mPlainBuilder) {
        return;
    }
    // The order runs from user to used: the layer lets go of the source, the manager drops it,
    // then the provider and builder behind it are freed. mRender needs no check, since a builder
    // exists just when createPureText found a manager.
    dropLayerSource(mPlainSourceKey);
    mRender->removeSource(mPlainSourceKey, true);
    mPlainSourceKey.clear();
    delete mPlainBuilder;
    delete mPlainProvider;
    mPlainBuilder = nullptr;
    mPlainProvider = nullptr;
}

void QKTextEffectInternal::dropLayerSource(const std::string& key) {
    AVSource* bound = mTrack->boundSource();
    // Compares keys, so a layer that already shows another source keeps it; an empty key matches
    // nothing.
    if (!key.empty() && bound && bound->key() == key) {
        mTrack->RenderAVLayer::removeSource();
    }
}

// ---- bubble ----

void QKTextEffectInternal::setBubble(const QKDNResource& resource) {
    if (!resource.isValid()) {
        return;
    }
    QKPackage* made = QKPackage::createPackageFromResource(resource, nullptr);
    auto* package = dynamic_cast<QKTextBubblePackage*>(made);
    if (!package) {
        delete made;
        return;
    }
    // The record is null when the template cannot be used. The package is stored all the same, so
    // hasBubble() then answers true while showsBubble() stays false if there is no current render
    // either.
    TextRenderData* record = createRender(package);
    TextRenderData* replaced = nullptr;
    {
        std::lock_guard<std::mutex> lock(mRenderMutex);
        mPackages.push_back(package);
        mBubblePackage = package;
        // Just a render that no frame has taken over is deleted here; the current one stays until
        // prepareForFrame replaces it. Its package can be released only after this exchange,
        // because a package counts as used while the pending render points to it.
        replaced = mPendingRender;
        mPendingRender = record;
        if (replaced) {
            deleteRender(replaced);
        }
        releaseUnusedPackages();
    }
    updateTimeLine();
    mDirty = true;
}

void QKTextEffectInternal::removeBubble() {
    std::lock_guard<std::mutex> lock(mRenderMutex);
    mBubblePackage = nullptr;
    // The current render is left alone, and its package survives releaseUnusedPackages because
    // that render still refers to it. The next prepareForFrame detaches the layer and deletes the
    // render.
    deleteRender(mPendingRender);
    mPendingRender = nullptr;
    releaseUnusedPackages();
    mDirty = true;
}

void QKTextEffectInternal::releaseUnusedPackages() {
    auto used = [this](QKTextBubblePackage* p) {
        return p == mBubblePackage || (mCurrentRender && mCurrentRender->package == p) ||
               (mPendingRender && mPendingRender->package == p);
    };
    // partition moves the packages in use to the front and returns the start of the rest. With
    // three packages, the first unused, the tail holds that one, which is deleted and erased. The
    // order of the others may change. The caller holds mRenderMutex.
    auto it = std::partition(mPackages.begin(), mPackages.end(), used);
    for (auto unused = it; unused != mPackages.end(); ++unused) {
        delete *unused;
    }
    mPackages.erase(it, mPackages.end());
}

bool QKTextEffectInternal::hasBubble() {
    std::lock_guard<std::mutex> lock(mRenderMutex);
    return mBubblePackage != nullptr;
}

QKTextBubblePackage* QKTextEffectInternal::bubblePackage() {
    std::lock_guard<std::mutex> lock(mRenderMutex);
    return mBubblePackage;
}

bool QKTextEffectInternal::showsBubble() {
    return getCurrentBubbleData() != nullptr;
}

QKTextEffectInternal::TextRenderData* QKTextEffectInternal::getCurrentBubbleData() {
    std::lock_guard<std::mutex> lock(mRenderMutex);
    // After removeBubble the current render can live on until the next frame, yet it no longer
    // counts, so callers get plain text at once.
    if (!mBubblePackage) {
        return nullptr;
    }
    return mPendingRender ? mPendingRender : mCurrentRender;
}

TextBuilder* QKTextEffectInternal::getCurrentTextBuilder() {
    if (TextRenderData* data = getCurrentBubbleData()) {
        return data->textBuilder;
    }
    // Made on demand, so text can be edited before the first frame. getCurrentProvider and
    // getCurrentSourceId do not create it and give null or an empty key until it exists.
    createPureText();
    return mPlainBuilder;
}

TextSourceProvider* QKTextEffectInternal::getCurrentProvider() {
    if (TextRenderData* data = getCurrentBubbleData()) {
        return data->textProvider;
    }
    return mPlainProvider;
}

std::string QKTextEffectInternal::getCurrentSourceId() {
    if (TextRenderData* data = getCurrentBubbleData()) {
        return data->compSourceKey;
    }
    return mPlainSourceKey;
}

Rect QKTextEffectInternal::textRect() {
    {
        std::lock_guard<std::mutex> lock(mRenderMutex);
        // The same choice as in getCurrentBubbleData, written out because that method locks
        // mRenderMutex, which this thread already holds.
        TextRenderData* data = mBubblePackage ? (mPendingRender ? mPendingRender : mCurrentRender) : nullptr;
        if (data) {
            // A bubble's size is that of its resource, whatever the text: 400 by 120 gives Rect(0,
            // 0, 400, 120).
            QKDNResource* record = data->package->resource();
            return record
                       ? Rect(0, 0, static_cast<float>(record->width()), static_cast<float>(record->height()))
                       : Rect();
        }
    }
    return mPlainProvider ? mPlainProvider->getTextRect() : Rect();
}

// ---- per frame ----

void QKTextEffectInternal::markLoaded(TextRenderData* record) {
    // contentLoaded() runs once per record, at its first prepared frame and not in createRender;
    // the loaded flag remembers it.
    if (!record || record->loaded) {
        return;
    }
    for (const std::string& name : record->compNames) {
        if (RenderComp* comp = mRender->comp(name)) {
            comp->setOITBlend(record->oitBlend);
            comp->contentLoaded();
        }
    }
    record->loaded = true;
}

int QKTextEffectInternal::prepareForFrame(const TimeUnit& localTime) {
    double t = localTime.seconds();
    const double speed = mTrack->averageSpeed();
    // Visibility and the provider's time below use the scaled value: 2 s at speed 1.5 becomes 3 s.
    if (speed != 1.0) {
        t *= speed;
    }
    // Tested before the takeover below, so in the frame where a bubble first appears plain text is
    // still there; it goes one frame later.
    if (mCurrentRender) {
        deletePureText();
    }
    const bool dirty = mDirty;
    if (dirty) {
        std::lock_guard<std::mutex> lock(mRenderMutex);
        // Three cases: no bubble drops the current render, a pending render replaces it, and a
        // bubble whose template gave no render leaves the current one showing. In the first two
        // the layer is detached before its source is deleted.
        if (!mBubblePackage) {
            if (mCurrentRender) {
                dropLayerSource(mCurrentRender->compSourceKey);
                deleteRender(mCurrentRender);
                mCurrentRender = nullptr;
            }
        } else if (mPendingRender) {
            if (mCurrentRender) {
                dropLayerSource(mCurrentRender->compSourceKey);
                deleteRender(mCurrentRender);
            }
            mCurrentRender = mPendingRender;
        }
        mPendingRender = nullptr;
        releaseUnusedPackages();
    }
    markLoaded(mCurrentRender);
    if (!mCurrentRender) {
        createPureText();
    }

    std::string key;
    std::vector<TextAnimatorGroup*> groups;
    int result = 0;
    mAnimations.forEach([&](QKTextAnimationEffectImpl* animation) {
        if (animation->prepare()) {
            result = kTextAnimationsChanged;
        }
        TextAnimatorGroup* group = animation->drawnGroup();
        if (group && group->isValid() && group->isVisibleAtTime(t)) {
            // The key lists the visible animations in order. With a1 and b2 showing it is a1|b2|;
            // once b2's time is over it becomes a1|, which differs from the last key and reports a
            // change.
            key += animation->uuid() + "|";
            groups.push_back(group);
        } else {
            animation->unprepare();
        }
    });
    if (dirty) {
        result |= kTextSourceChanged;
    }
    if (key != mLastAnimatorKey) {
        result |= kTextAnimationsChanged;
    }
    TextSourceProvider* provider = mCurrentRender ? mCurrentRender->textProvider : mPlainProvider;
    // A dirty frame may have brought a new provider, so it gets the animators even if their key is
    // unchanged. The key is remembered just when a provider took the list.
    if (result != 0 && provider) {
        mLastAnimatorKey = key;
        provider->setAnimators(groups);
    }
    if (provider) {
        provider->setCurrentTime(t);
    }
    mDirty = false;
    return result;
}

void QKTextEffectInternal::unprepare() {
    if (mCurrentRender && mCurrentRender->bubbleComp) {
        mCurrentRender->bubbleComp->unprepare();
    }
}

// ---- text animations ----

QKTextAnimationEffectImpl* QKTextEffectInternal::addAnimation(const QKDNResource& resource, double duration,
                                                              int index) {
    auto* animation = new QKTextAnimationEffectImpl(mTrack);
    animation->setResource(resource, nullptr);
    animation->setDuration(duration);
    return mAnimations.add(animation, index);
}

QKTextAnimationEffectImpl* QKTextEffectInternal::addAnimationByCopy(QKTextAnimationEffectImpl* source,
                                                                    int index) {
    if (!source) {
        return nullptr;
    }
    return mAnimations.add(new QKTextAnimationEffectImpl(mTrack, source), index);
}

QKTextAnimationEffectImpl* QKTextEffectInternal::addAnimationFromJson(const rapidjson::Value& value,
                                                                      int index) {
    return mAnimations.add(new QKTextAnimationEffectImpl(mTrack, value), index);
}

QKTextAnimationEffectImpl* QKTextEffectInternal::getAnimation(const std::string& uuid) {
    return mAnimations.find(uuid);
}

void QKTextEffectInternal::getAnimations(std::vector<QKTextAnimationEffectImpl*>& out) {
    mAnimations.list(out);
}

unsigned long QKTextEffectInternal::numAniamtions() {
    return static_cast<unsigned long>(mAnimations.count());
}

bool QKTextEffectInternal::removeAnimation(const std::string& uuid) {
    return mAnimations.remove(uuid);
}

void QKTextEffectInternal::updateTimeLine() {
    mAnimations.updateTimeline();
}

// ---- JSON ----

void QKTextEffectInternal::toJson(QKJsonWriter& writer) {
    writer.StartObject();
    QKTextBubblePackage* bubble = bubblePackage();
    QKEditServices* edit = mTrack->editManager();
    if (bubble) {
        QKDNResource* record = bubble->resource();
        // An empty key is written when there is no edit to register the resource with. Without a
        // bubble the member is left out, and loadFromJson then sets none.
        const std::string key = edit && record ? edit->addResource(record) : std::string();
        writer.Key("bubble");
        writer.StartObject();
        writer.Key("pack");
        writer.String(key.data(), static_cast<rapidjson::SizeType>(key.size()));
        writer.EndObject();
    }
    writer.Key("t_anims");
    writer.StartArray();
    mAnimations.forEach([&](QKTextAnimationEffectImpl* animation) { animation->toJson(writer); });
    writer.EndArray();
    writer.EndObject();
}

void QKTextEffectInternal::loadFromJson(const rapidjson::Value& value) {
    if (!value.IsObject()) {
        return;
    }
    QKEditServices* edit = mTrack->editManager();
    const rapidjson::Value* pack = rapidjson::Pointer("/bubble/pack").Get(value);
    if (pack && pack->IsString() && edit) {
        QKDNResource* found = edit->getResource(std::string(pack->GetString(), pack->GetStringLength()));
        if (found && found->resourceType() == QKDNResourceTypeTextBubble) {
            setBubble(*found);
        }
    }
    const rapidjson::Value* list = rapidjson::Pointer("/t_anims").Get(value);
    if (list && list->IsArray()) {
        for (const rapidjson::Value& element : list->GetArray()) {
            // Elements are added to the animations already present; the list is not cleared first.
            addAnimationFromJson(element, -1);
        }
    }
}

// ---- bubble templates ----

QKTextEffectInternal::TextRenderData* QKTextEffectInternal::createRender(QKTextBubblePackage* package) {
    // The checks up to the record's creation come before anything is registered, so these returns
    // need no cleanup.
    Config* config = package ? package->configObject() : nullptr;
    if (!config || !config->mValid || !mRender) {
        return nullptr;
    }
    rapidjson::Document doc;
    if (!Orvanta::Core::parseJsonDocument(doc, config->configContent()) || !doc.IsObject()) {
        return nullptr;
    }
    const rapidjson::Value* source = rapidjson::Pointer("/bubble/text_source").Get(doc);
    if (!source || !source->IsString() || source->GetStringLength() == 0) {
        return nullptr;
    }
    // Asset keys are compared with the configuration's prefix in place, so the name from the
    // document gets it too: prefix x_ and title give x_title.
    const std::string textKey =
        config->prefix() + std::string(source->GetString(), source->GetStringLength());
    const std::vector<AssetConfig*>& assets = config->assets();
    const bool hasText = std::any_of(assets.begin(), assets.end(), [&](const AssetConfig* asset) {
        return asset->type == AssetConfig::kText && asset->key == textKey;
    });
    if (!hasText) {
        return nullptr;
    }

    auto* record = new TextRenderData();
    // This reference keeps the package alive in releaseUnusedPackages, also after the bubble has
    // been removed or changed.
    record->package = package;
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
            if (compName == config->mainCompName()) {
                auto* bubble = new DnBubbleComp(mRender, compName);
                record->bubbleComp = bubble;
                comp = bubble;
            } else {
                comp = new RenderComp(mRender, compName);
            }
            comp->loadFromJson(element, config);
            record->compNames.push_back(comp->name());
        }
    }

    const bool legacyText = (config->templateType() & kTemplateTypeLegacyText) != 0;
    for (const AssetConfig* asset : assets) {
        std::string key;
        switch (asset->type) {
            case AssetConfig::kMedia:
                if (asset->count >= 2) {
                    std::vector<std::string> files;
                    if (!asset->presets.empty()) {
                        for (const std::string& preset : asset->presets) {
                            files.push_back(config->assetFile(preset));
                        }
                    } else {
                        // Splits at the last dot to number the files: spark.png with a count of 3
                        // gives spark_0.png, spark_1.png and spark_2.png.
                        const size_t dot = asset->name.rfind('.');
                        if (dot == std::string::npos) {
                            DNLogError("Text bubble: image sequence %s has no file extension, skipped",
                                       asset->name.c_str());
                            continue;
                        }
                        const std::string base = asset->name.substr(0, dot);
                        const std::string ext = asset->name.substr(dot);
                        for (int i = 0; i < asset->count; ++i) {
                            files.push_back(config->assetFile(base + "_" + std::to_string(i) + ext));
                        }
                    }
                    key = mRender->createImageSequenceSource(files, asset->key, asset->fps, asset->json);
                } else if (!asset->presets.empty()) {
                    key = mRender->createAVFileSource(config->assetFile(asset->presets.front()), asset->key,
                                                      asset->fps, asset->json);
                } else if (asset->replaced) {
                    key = mRender->createAVFileSource(asset->name, asset->key, asset->fps, asset->json);
                } else {
                    key = mRender->createAVFileSource(config->assetFile(asset->name), asset->key, asset->fps,
                                                      asset->json);
                }
                break;
            case AssetConfig::kComposition:
                // The lookup by name relies on the compositions created in the loop above, so the
                // two loops cannot change places.
                key = mRender->createCompSource(mRender->comp(asset->name), asset->key, asset->json);
                break;
            case AssetConfig::kSolid:
                key = mRender->createSolidSource(Color(asset->name), asset->width, asset->height, asset->key,
                                                 asset->json);
                break;
            case AssetConfig::kText:
                // The first asset with the bubble's text key gets a provider that the record
                // keeps, so its text can be edited. Other text assets become sources straight from
                // their data file.
                if (asset->key == textKey && !record->textProvider) {
                    record->textProvider = TextProviderFactory::createTextProvider(
                        config->dataFile(asset->textData), mRender, false);
                    key = mRender->createTextSource(record->textProvider, asset->key, asset->json);
                } else {
                    key = mRender->createTextSource(config->dataFile(asset->textData), legacyText, asset->key,
                                                    asset->json);
                }
                break;
            default:
                continue;
        }
        if (key.empty()) {
            continue;
        }
        record->sourceKeys.push_back(key);
        AVSource* created = mRender->source(key);
        // One zero side is enough to take both from the asset: a source of 0 by 50 with an asset
        // of 200 by 100 becomes 200 by 100.
        if (created && (created->width(false) == 0 || created->height(false) == 0)) {
            created->setWidth(asset->width);
            created->setHeight(asset->height);
        }
    }
    record->oitBlend = (config->attrSettings() & 1) != 0;
    // The key made here is kept apart from sourceKeys so that deleteRender can remove it before
    // the compositions.
    if (record->bubbleComp) {
        // Without its main composition the template shows nothing.
        record->compSourceKey =
            mRender->createCompSource(record->bubbleComp, "bubble_m_" + Unique::getUniqueCounter(), "");
    }
    if (record->textProvider) {
        // The copy has to be made before setBuilder replaces the builder it is read from. The
        // record owns the copy, and getCurrentTextBuilder hands it out.
        record->textBuilder = new TextBuilder(*record->textProvider->getTextBuilder());
        record->textBuilder->setAdaptive(true, true);
        record->textProvider->setBuilder(record->textBuilder);
    }
    return record;
}

void QKTextEffectInternal::deleteRender(TextRenderData* record) {
    if (!record) {
        return;
    }
    // The source that shows the bubble goes first, before its composition.
    mRender->removeSource(record->compSourceKey, true);
    for (const std::string& name : record->compNames) {
        mRender->removeComp(name, true);
    }
    for (const std::string& key : record->sourceKeys) {
        mRender->removeSource(key, true);
    }
    // Freed after the sources, because a text source was created over this provider.
    delete record->textProvider;
    delete record->textBuilder;
    delete record;
}

}  // namespace QKEdit
