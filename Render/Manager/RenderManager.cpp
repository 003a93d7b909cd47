/*
 * Runs the root of a render and owns what its tree shares: a registry of compositions by name, one
 * of sources by key, and the helpers for framebuffers, audio, source replacement and the frame
 * cache. Compositions and sources register themselves when constructed, and the create methods
 * then check whether the name was already taken. What is registered is deleted here, at the latest
 * in the destructor. Drawing renders the current time, which the step methods move, and tells the
 * cache to decode one frame ahead.
 */
#include "Manager/RenderManager.h"

#include <algorithm>
#include <iterator>

#include "Audio/AudioFFmpegReader.h"
#include "Audio/AudioTrackInfo.h"
#include "Audio/AudioTrackManager.h"
#include "Base/DnTime.h"
#include "Base/Unique.h"
#include "Base/Vec3.h"
#include "Composition/RenderAVLayer.h"
#include "Composition/TimeData.h"
#include "Composition/TransformManager.h"
#include "GL/Driver.h"
#include "GL/GLBase.h"
#include "GL/GLFrameBufferManager.h"
#include "Log/corelog.h"
#include "Manager/DefaultPicture.h"
#include "Manager/DynamicSegmentComp.h"
#include "Manager/ReplaceSourceManager.h"
#include "Manager/ReplaceSourceManager2.h"
#include "Media/AVFileType.h"
#include "Media/AVSource.h"
#include "Template/AssetConfig.h"
#include "Media/SourceManager.h"
#include "Template/Config.h"
#include "Template/TemplateLimits.h"
#include "Template/base64.h"

namespace Orvanta {
namespace Core {

// ---- lifetime ----

RenderManager::RenderManager(Config* config, GLContext* context, bool flipOutput, unsigned int outputTexture,
                             int outputFramebuffer)
    : RenderComp(nullptr, config->mainCompName(), flipOutput, outputTexture, outputFramebuffer),
      mDrawLock(1),
      mConfig(config),
      mGLContext(context),
      mFrameBufferManager(new GLFrameBufferManager()),
      mProgramCache(new GLProgramCache()),
      mReplaceSourceManager(new ReplaceSourceManager(this)) {
    // Taken by value, so later changes to the configuration's settings do not reach this manager.
    // config must not be null; it is already read for the base class.
    mSettings = *config->getSettings();
    // Decided from size and frame rate. While it is false the registries take nothing and the
    // create methods return an empty string, so an unusable configuration ends in an empty tree
    // instead of a failure halfway.
    mValid = config->mainCompWidth() != 0 && config->mainCompHeight() != 0 && config->frameRate() > 0.0;
    setCompSize(config->mainCompWidth(), config->mainCompHeight());
    setCompDuration(config->duration());
    setFrameRate(config->frameRate());
    setBackgroundColor(config->backgroundColor());
    contentLoaded();
}

RenderManager::RenderManager(Config* config, bool flipOutput, unsigned int outputTexture,
                             int outputFramebuffer)
    : RenderManager(config, nullptr, flipOutput, outputTexture, outputFramebuffer) {}

// The order follows who refers to whom: layers let go of their sources, compositions go before the
// sources they show, and sources go before the cache, whose entries they take out when they are
// deleted.
RenderManager::~RenderManager() {
    // The cache's workers decode through this manager: no more of them
    // while the tree goes away.
    if (mSourceManager) {
        mSourceManager->pool().stop();
        mSourceManager->pool().removeAllTask();
    }
    RenderComp::unprepare();
    // The root's own layers let go of their sources while those exist.
    clearLayerSource();
    for (auto& entry : mComps) {
        delete entry.second;
    }
    mComps.clear();
    for (auto& entry : mSources) {
        delete entry.second;
    }
    mSources.clear();
    delete mFrameBufferManager;
    mFrameBufferManager = nullptr;
    mProgramCache.reset();
    delete mReplaceSourceManager;
    mReplaceSourceManager = nullptr;
    delete mAudioManager;
    mAudioManager = nullptr;
    delete mSourceManager;
    mSourceManager = nullptr;
    // An id of 0 means the texture was not made, so no GL call is needed for it. Deleting the
    // others needs the GL context to be current on this thread.
    for (GLTexture* texture : {&mPictureTexture, &mEmptyTexture}) {
        if (texture->id != 0) {
            GLuint name = texture->id;
            Driver::GL()->glDeleteTextures(1, &name);
            texture->id = 0;
        }
    }
}

// mSourceManager stays null when the cache is off in the settings, which is why its users test it
// first. A second call changes nothing.
void RenderManager::createSourceManager() {
    if (!mValid || mSourceManager || !mSettings.sourceCacheEnabled()) {
        return;
    }
    mSourceManager = new SourceManager(mSettings.sourceCacheSize());
    mSourceManager->loadFromManager(this);
}

DynamicConstructResult* RenderManager::dynamicConstructResult(unsigned long index) {
    (void)index;
    return nullptr;
}

// ---- composition registry ----

bool RenderManager::addComp(RenderComp* comp) {
    if (!mValid || !comp) {
        return false;
    }
    std::lock_guard<std::mutex> guard(mCompLock);
    // A taken name is not overwritten: the result is false and the composition stays the caller's
    // to delete.
    return mComps.emplace(comp->name(), comp).second;
}

// The lock protects the lookup alone. The returned pointer is not owned by the caller and is void
// once the composition is deleted.
RenderComp* RenderManager::comp(const std::string& name) {
    std::lock_guard<std::mutex> guard(mCompLock);
    auto it = mComps.find(name);
    return it == mComps.end() ? nullptr : it->second;
}

// With destroy false the composition only leaves the registry, and deleting it becomes the
// caller's task.
void RenderManager::removeComp(const std::string& name, bool destroy) {
    if (!mValid || name.empty()) {
        return;
    }
    std::lock_guard<std::mutex> guard(mCompLock);
    auto it = mComps.find(name);
    if (it == mComps.end()) {
        return;
    }
    if (destroy) {
        // Deletion happens with mCompLock held, and std::mutex is not recursive, so a
        // composition's destructor must not come back to this registry. removeSource sets the same
        // rule for sources and mSourceLock.
        delete it->second;
    }
    mComps.erase(it);
}

// Several compositions can carry the same key, and all of them are appended to out. An empty key
// is refused, as it would otherwise match the compositions that have none.
void RenderManager::getCompForUIKey(const std::string& uiKey, std::vector<RenderComp*>& out) {
    if (uiKey.empty()) {
        return;
    }
    std::lock_guard<std::mutex> guard(mCompLock);
    for (const auto& entry : mComps) {
        if (entry.second->uiKey() == uiKey) {
            out.push_back(entry.second);
        }
    }
}

// ---- source registry ----

void RenderManager::addSource(AVSource* source) {
    if (!mValid || !source) {
        return;
    }
    std::lock_guard<std::mutex> guard(mSourceLock);
    // An entry that already has the key stays, without notice to the caller; finishSource finds
    // this out by looking the key up.
    mSources.emplace(source->key(), source);
}

AVSource* RenderManager::source(const std::string& key) {
    std::lock_guard<std::mutex> guard(mSourceLock);
    auto it = mSources.find(key);
    return it == mSources.end() ? nullptr : it->second;
}

void RenderManager::removeSource(const std::string& key, bool destroy) {
    if (!mValid || key.empty()) {
        return;
    }
    std::lock_guard<std::mutex> guard(mSourceLock);
    auto it = mSources.find(key);
    if (it == mSources.end()) {
        return;
    }
    if (destroy) {
        delete it->second;
    }
    mSources.erase(it);
}

// Deletes sources that are not in use, and with withComps also the compositions they showed.
// Deleting a composition can free further sources: if A shows composition X and a layer in X shows
// B, removing A and X leaves B unused, so the search starts over. Each restart has removed at
// least one source, so it comes to an end.
void RenderManager::clearUnusedSource(bool withComps) {
    bool again = true;
    while (again) {
        again = false;
        for (auto it = mSources.begin(); it != mSources.end();) {
            // Taken before anything is removed: erasing an entry invalidates its own iterator but
            // not the one to its neighbour.
            auto next = std::next(it);
            AVSource* unused = it->second;
            if (!unused->noneUseThisSource()) {
                it = next;
                continue;
            }
            RenderComp* shown = withComps ? unused->sourceComp() : nullptr;
            // Only a registered composition that no other source shows goes
            // with the source; the root is never registered.
            if (shown && comp(shown->name()) == shown) {
                // shown is reset when a second source shows the same composition, which then stays
                // until the last of them goes.
                for (const auto& entry : mSources) {
                    if (entry.second != unused && entry.second->sourceComp() == shown) {
                        shown = nullptr;
                        break;
                    }
                }
            } else {
                shown = nullptr;
            }
            const std::string key = it->first;
            // The source goes first so that it never points at a deleted
            // composition.
            removeSource(key, true);
            if (shown) {
                // Its layers are gone: sources they showed may be unused now.
                removeComp(shown->name(), true);
                // Deleting the composition may have changed mSources, so next is no longer relied
                // on and the walk begins again at the start.
                again = true;
                break;
            }
            it = next;
        }
    }
}

void RenderManager::unloadSource(AVSource* source) {
    if (source) {
        source->forceUnload(true);
    }
}

// ---- factories ----

std::string RenderManager::finishSource(AVSource* created, const std::string& key, std::string* configJson) {
    // The constructor of AVSource has tried to register the new source, so finding another object
    // under the key means the key was taken. The key is returned in both cases and the caller
    // cannot tell them apart, but it then leads to the earlier source and the new configJson is
    // dropped.
    AVSource* registered = source(key);
    if (registered != created) {
        // The key was taken: the earlier source keeps it. The new one's
        // cache entry went with it, so the earlier one is entered again.
        delete created;
        if (mSourceManager && registered) {
            mSourceManager->addSource(registered);
        }
        return key;
    }
    if (configJson) {
        created->setConfigJson(std::move(*configJson));
    }
    return key;
}

// The pattern of the create methods: an invalid manager makes nothing and returns an empty string,
// otherwise the source registers itself and finishSource settles who owns the key.
std::string RenderManager::createAVFileSource(const std::string& path, std::string key, double frameRate,
                                              std::string configJson) {
    if (!mValid) {
        return "";
    }
    AVSource* created = new AVSource(key, this, path, frameRate);
    return finishSource(created, key, &configJson);
}

std::string RenderManager::createImageSequenceSource(const std::vector<std::string>& files, std::string key,
                                                     double frameRate, std::string configJson) {
    if (!mValid) {
        return "";
    }
    AVSource* created = new AVSource(key, this, files, frameRate);
    return finishSource(created, key, &configJson);
}

std::string RenderManager::createVideoSequenceSource(VideoSequenceData data, std::string key,
                                                     VideoSequenceDelegate* delegate) {
    if (!mValid) {
        return "";
    }
    AVSource* created = new AVSource(key, this, data, delegate);
    return finishSource(created, key, nullptr);
}

std::string RenderManager::createTextureSource(GLTexture texture, ColorFormat format, int width, int height,
                                               std::string key) {
    if (!mValid) {
        return "";
    }
    AVSource* created = new AVSource(key, this, texture, format, width, height);
    return finishSource(created, key, nullptr);
}

std::string RenderManager::createSolidSource(const Color& color, int width, int height, std::string key,
                                             std::string configJson) {
    if (!mValid) {
        return "";
    }
    AVSource* created = new AVSource(key, this, color, width, height);
    return finishSource(created, key, &configJson);
}

std::string RenderManager::createTextSource(const std::string& textFile, bool textLoadFlag, std::string key,
                                            std::string configJson) {
    if (!mValid) {
        return "";
    }
    AVSource* created = new AVSource(key, this, textFile, textLoadFlag);
    return finishSource(created, key, &configJson);
}

std::string RenderManager::createTextSource(TextSourceProvider* provider, std::string key,
                                            std::string configJson) {
    if (!mValid) {
        return "";
    }
    AVSource* created = new AVSource(key, this, provider);
    return finishSource(created, key, &configJson);
}

std::string RenderManager::createCustomVideoProviderSource(BaseVideoSourceProvider* provider, std::string key,
                                                           double frameRate) {
    if (!mValid) {
        return "";
    }
    AVSource* created = new AVSource(key, this, provider, frameRate);
    return finishSource(created, key, nullptr);
}

std::string RenderManager::createCompSource(RenderComp* comp, std::string key, std::string configJson) {
    if (!mValid) {
        return "";
    }
    AVSource* created = new AVSource(key, this, comp);
    return finishSource(created, key, &configJson);
}

// Like finishSource this deletes the loser of a name clash, but it reports the clash with an empty
// string, so that callers do not go on to use a deleted composition.
std::string RenderManager::finishComp(RenderComp* created, const std::string& name) {
    if (comp(name) != created) {
        // The name was taken: the earlier composition keeps it.
        delete created;
        return "";
    }
    return name;
}

std::string RenderManager::createPreComp(int width, int height, unsigned long durationFrames,
                                         double frameRate, std::string name) {
    if (!mValid) {
        return "";
    }
    RenderComp* created = new RenderComp(this, width, height, durationFrames, name);
    // The name is returned even when it was taken, and then stands for the earlier composition,
    // whose size, duration and frame rate are left as they are.
    if (finishComp(created, name).empty()) {
        return name;
    }
    created->setFrameRate(frameRate);
    created->contentLoaded();
    return name;
}

std::string RenderManager::createDynamicSourceComp(int width, int height, unsigned long durationFrames,
                                                   DynamicSourceFillType fill, std::string name) {
    if (!mValid) {
        return "";
    }
    // The composition takes its frame count as an int. A count of 3000000000 becomes 2147483647
    // here, where a plain cast would turn it negative.
    const int frames = static_cast<int>(std::min<unsigned long>(durationFrames, INT32_MAX));
    auto* created = new DynamicSourceComp(this, width, height, frames, name);
    if (finishComp(created, name).empty()) {
        return name;
    }
    created->setFillType(fill);
    // A slot runs at the root's frame rate, while createPreComp takes the rate from its caller.
    created->setFrameRate(frameRate());
    created->contentLoaded();
    return name;
}

std::string RenderManager::createDynamicSourceComp(int width, int height, TimeUnit duration,
                                                   DynamicSourceFillType fill, std::string name) {
    if (!mValid) {
        return "";
    }
    // A negative time is raised to 0 before the cast, since as an unsigned long it would become a
    // huge count.
    const long frames = duration.convertFrameByFps(frameRate());
    return createDynamicSourceComp(width, height, static_cast<unsigned long>(std::max(frames, 0L)), fill,
                                   std::move(name));
}

// ---- copies and exchange ----

std::string RenderManager::duplicateSource(const std::string& key) {
    AVSource* original = mValid ? source(key) : nullptr;
    if (!original) {
        return "";
    }
    // The copy registers itself under a fresh key.
    AVSource* copy = new AVSource(*original);
    return copy->key();
}

// Picks the constructor of the class the composition really has; copying a derived composition as
// a plain RenderComp would cut off its own part. Without keyMap the plain copy constructor is
// used, with it the one that reuses sources.
RenderComp* RenderManager::copyComp(RenderComp* comp, std::map<std::string, std::string>* keyMap) {
    if (!comp->isDynamic()) {
        return keyMap ? new RenderComp(comp, *keyMap) : new RenderComp(*comp);
    }
    const int element = comp->dynamicElement();
    if (element == kDynamicElementSource) {
        // If the element value and the class disagree, the cast fails and control reaches the
        // error below, so nothing is copied.
        if (auto* slot = dynamic_cast<DynamicSourceComp*>(comp)) {
            return keyMap ? new DynamicSourceComp(slot, *keyMap) : new DynamicSourceComp(*slot);
        }
    } else if (element == kDynamicElementSegment) {
        if (auto* segment = dynamic_cast<DynamicSegmentComp*>(comp)) {
            return keyMap ? new DynamicSegmentComp(segment, *keyMap) : new DynamicSegmentComp(*segment);
        }
    } else if (auto* block = dynamic_cast<DynamicComp*>(comp)) {
        return keyMap ? new DynamicComp(block, *keyMap) : new DynamicComp(*block);
    }
    DNLogError("Composition %s: no copy for dynamic element %d", comp->name().c_str(), element);
    return nullptr;
}

std::string RenderManager::duplicateComp(const RenderComp& comp) {
    if (!mValid) {
        return "";
    }
    RenderComp* copy = copyComp(const_cast<RenderComp*>(&comp), nullptr);
    // The copy brings its own name, which is checked against the registry like that of a new
    // composition; an empty string means no copy exists.
    return copy ? finishComp(copy, copy->name()) : "";
}

std::string RenderManager::duplicateComp(const std::string& name) {
    RenderComp* original = mValid ? comp(name) : nullptr;
    return original ? duplicateComp(*original) : "";
}

std::string RenderManager::duplicateCompWithReusedSource(RenderComp* comp,
                                                         std::map<std::string, std::string>& keyMap) {
    if (!mValid || !comp) {
        return "";
    }
    RenderComp* copy = copyComp(comp, &keyMap);
    return copy ? finishComp(copy, copy->name()) : "";
}

std::string RenderManager::duplicateCompWithReusedSource(const std::string& name,
                                                         std::map<std::string, std::string>& keyMap) {
    RenderComp* original = mValid ? comp(name) : nullptr;
    return original ? duplicateCompWithReusedSource(original, keyMap) : "";
}

// Puts newSource in the place of oldSource under the old key, so whatever refers to that key finds
// the new one. oldSource is deleted and must not be used afterwards; when the arguments are null
// or equal nothing is touched and the caller keeps both.
void RenderManager::replaceAVSource(AVSource* oldSource, AVSource* newSource, AVSource* unused) {
    (void)unused;
    if (!oldSource || !newSource || oldSource == newSource) {
        return;
    }
    const std::string oldKey = oldSource->key();
    const std::string newKey = newSource->key();
    if (mSourceManager) {
        // The cache knows newSource by the key it is about to lose, so its entry is taken out
        // while that key still holds.
        mSourceManager->deleteSource(newKey);
    }
    // Only the registry entries that hold these very sources leave.
    if (source(oldKey) == oldSource) {
        removeSource(oldKey, false);
    }
    if (source(newKey) == newSource) {
        removeSource(newKey, false);
    }
    // The registry finds sources by key, so the keys may change only while both are out of it.
    // They are swapped, not just copied, so that the two do not share a key while both exist.
    newSource->setKey(oldKey);
    oldSource->setKey(newKey);
    addSource(newSource);
    if (mSourceManager) {
        mSourceManager->addSource(newSource);
        mSourceManager->timeChanged();
    }
    // The key is the same as before but stands for another object. Setting it again makes the
    // layers take up the new source, and this must be done before the old one is deleted.
    for (RenderAVLayer* layer : oldSource->passesUseThisSource()) {
        layer->setSourceID(oldKey, true);
    }
    delete oldSource;
}

// ---- template assets ----

std::vector<std::string> RenderManager::loadTemplateAsset(RenderManager* manager, Config* config) {
    std::vector<std::string> keys;
    if (!manager || !config || !manager->isValid()) {
        return keys;
    }
    // The assets are copied, so the loop does not depend on the configuration's list staying the
    // same while sources are made.
    std::vector<AssetConfig> assets;
    for (const AssetConfig* asset : config->assets()) {
        assets.push_back(*asset);
    }
    const bool legacyText = (config->templateType() & kTemplateTypeLegacyText) != 0;
    for (const AssetConfig& asset : assets) {
        std::string key;
        switch (asset.type) {
            case AssetConfig::kMedia:
                // The limit applies to numbered sequences, whose length is just a number in the
                // configuration; a preset list is bounded by its own entries. key stays empty and
                // the asset is skipped after the switch.
                if (asset.presets.empty() && asset.count > TemplateLimits::kMaxFrames) {
                    // The asset counts as missing.
                    DNLogError("Image sequence %s of %d images is refused, the limit is %ld",
                               asset.key.c_str(), asset.count, TemplateLimits::kMaxFrames);
                } else if (asset.count >= 2) {
                    std::vector<std::string> files;
                    if (!asset.presets.empty()) {
                        for (const std::string& preset : asset.presets) {
                            files.push_back(config->assetFile(preset));
                        }
                    } else {
                        // name.ext gives name_0.ext, name_1.ext, ...
                        const size_t dot = asset.name.rfind('.');
                        // A dot counts as the start of an extension only after the last slash:
                        // img/a.png gives img/a_0.png, while seq.v1/a gives seq.v1/a_0.
                        const size_t slash = asset.name.rfind('/');
                        const bool hasExt =
                            dot != std::string::npos && (slash == std::string::npos || dot > slash);
                        const std::string base = hasExt ? asset.name.substr(0, dot) : asset.name;
                        const std::string ext = hasExt ? asset.name.substr(dot) : std::string();
                        for (int i = 0; i < asset.count; ++i) {
                            std::string path = config->assetFile(base + "_" + std::to_string(i) + ext);
                            if (path.empty()) {
                                // A refused name: the asset is missing.
                                files.clear();
                                break;
                            }
                            files.push_back(std::move(path));
                        }
                    }
                    // After a refused name the list is empty, yet a source is still made under the
                    // asset's key.
                    key = manager->createImageSequenceSource(files, asset.key, asset.fps, asset.json);
                } else if (!asset.presets.empty()) {
                    key = manager->createAVFileSource(config->assetFile(asset.presets.front()), asset.key,
                                                      asset.fps, asset.json);
                } else if (asset.replaced) {
                    // The host's replacement file, used as given.
                    key = manager->createAVFileSource(asset.name, asset.key, asset.fps, asset.json);
                    AVSource* created = key.empty() ? nullptr : manager->source(key);
                    // A replacement video is set to full volume, while its other attributes are
                    // kept.
                    if (created && created->isValid() && created->fileType() == kAVFileTypeVideo) {
                        DnReplaceableAssetInfo info = created->sourceExtraAttribute();
                        info.volume = 1.0f;
                        created->setSourceExtraAttribute(info);
                    }
                } else {
                    key = manager->createAVFileSource(config->assetFile(asset.name), asset.key, asset.fps,
                                                      asset.json);
                }
                break;
            case AssetConfig::kComposition:
                // Found by name, so the composition must have been registered before the assets
                // are loaded.
                key = manager->createCompSource(manager->comp(asset.name), asset.key, asset.json);
                break;
            case AssetConfig::kSolid:
                key = manager->createSolidSource(Color(asset.name), asset.width, asset.height, asset.key,
                                                 asset.json);
                break;
            case AssetConfig::kText:
                key = manager->createTextSource(config->dataFile(asset.textData), legacyText, asset.key,
                                                asset.json);
                break;
            default:
                continue;
        }
        if (key.empty()) {
            continue;
        }
        keys.push_back(key);
        AVSource* created = manager->source(key);
        // A source that reports no size takes the one the template gives. One missing side is
        // enough to replace both, so that width and height come from the same place.
        if (created && (created->width(false) == 0 || created->height(false) == 0)) {
            created->setWidth(asset.width);
            created->setHeight(asset.height);
        }
    }
    return keys;
}

// ---- watermarks ----

std::string RenderManager::addWatermark(const std::vector<std::string>& files, Vec2 position, Vec2 time,
                                        Vec2 scale) {
    if (files.empty()) {
        return "";
    }
    // A fresh key for each watermark lets removeWatermark find its layer and delete the source
    // without touching others.
    const std::string key = files.size() == 1
                                ? createAVFileSource(files.front(), Unique::GenerateID(), 0.0, "")
                                : createImageSequenceSource(files, Unique::GenerateID(), 0.0, "");
    auto* layer = new RenderAVLayer(this);
    layer->setSourceID(key, true);
    const double fps = frameRate();
    // time holds start and length in seconds. A length of at most 0.001 means the whole
    // composition and ignores the start: (2, 0) shows the watermark throughout, (2, 3) from second
    // 2 to second 5. A negative start is raised to 0.
    if (time.y <= 0.001f) {
        layer->setLayerInPoint(TimeUnit(0L, fps));
        layer->setLayerDuration(TimeUnit(static_cast<long>(durationFrame()), fps));
    } else {
        layer->setLayerInPoint(TimeUnit(static_cast<double>(std::max(time.x, 0.0f)), fps));
        layer->setLayerDuration(TimeUnit(static_cast<double>(time.y), fps));
    }
    TransformManager::TransformData* data = layer->transformManager().createDataAtTime(0);
    data->setScale(Vec3(scale.x, scale.y, 1.0f));
    data->setPosition(Vec3(position.x, position.y, 0.0f));
    addLayer(layer, false, GroupWatermark);
    // The root's own contentLoaded ran when it was built, so a layer added now has to be told by
    // itself.
    layer->contentLoaded();
    return key;
}

std::string RenderManager::addWatermark(const std::string& file, Vec2 position, Vec2 time, Vec2 scale) {
    return addWatermark(std::vector<std::string>{file}, position, time, scale);
}

void RenderManager::removeWatermark(const std::string& key) {
    for (RenderLayer* layer : layers()) {
        RenderAVLayer* av = asAVLayer(layer);
        if (!av || av->sourceID() != key) {
            continue;
        }
        // The layer may be deleted only after the root has given it up; if removeLayer fails,
        // layer and source are left alone.
        if (removeLayer(av)) {
            // The layer lets go of the source before the source goes.
            av->removeSource();
            removeSource(key, true);
            delete av;
        }
        // The list being walked has changed, so the loop must not go on.
        return;
    }
}

// ---- audio ----

Orvanta::Audio::AudioTrackManager* RenderManager::audioManager() {
    // Made on first use. With audio switched off in the settings it stays null, and callers leave
    // without adding tracks.
    if (!mAudioManager && mSettings.audioEnabled()) {
        mAudioManager = new Orvanta::Audio::AudioTrackManager();
    }
    return mAudioManager;
}

void RenderManager::pushAudioTrackToAudioManager() {
    Orvanta::Audio::AudioTrackManager* mix = audioManager();
    if (!mix) {
        return;
    }
    for (const Public::AudioTrackInfo& track : mConfig->audioTracks()) {
        auto* reader = new Orvanta::Audio::AudioFFmpegReader(track.path.c_str());
        // A reader that could not open its file is deleted here; a valid one is handed to addTrack
        // and not used again.
        if (!reader->valid()) {
            DNLogError("Invalid audio track file : %s", track.path.c_str());
            delete reader;
            continue;
        }
        Orvanta::Audio::AudioTrackInfo info;
        info.id = track.id;
        info.path = track.path;
        info.start = track.start;
        info.inPoint = track.start;
        // A start of 5 with a duration of 10 gives 15. Without a duration the out point is 0 and
        // not start, which would make the range empty.
        info.outPoint = track.duration != 0 ? track.start + track.duration : 0;
        info.clipStart = track.clipStart;
        info.clipEnd = track.clipEnd;
        info.volume = track.volume;
        info.fadeIn = track.fadeIn;
        info.fadeOut = track.fadeOut;
        info.loop = track.loop;
        const std::string id = mix->addTrack(info, reader);
        DNLogInfo(
            "Add audio track %s, id: %s, path : %s, inPoint: %f, outPoint: %f, start: %f, clipStart: %f, "
            "clipEnd: %f, volume: %f, loop : %d, fadeIn: %f, fadeout: %f",
            id.empty() ? "FAIL" : "OK", id.c_str(), info.path.c_str(), static_cast<double>(info.inPoint),
            static_cast<double>(info.outPoint), static_cast<double>(info.start),
            static_cast<double>(info.clipStart), static_cast<double>(info.clipEnd),
            static_cast<double>(info.volume), info.loop ? 1 : 0, static_cast<double>(info.fadeIn),
            static_cast<double>(info.fadeOut));
    }
}

// Collects the time ranges in which the tree shows each source and adds the sound of videos as
// audio tracks. New track ids are appended to trackIds.
void RenderManager::addAudiosOfVideo(std::vector<std::string>& trackIds) {
    Orvanta::Audio::AudioTrackManager* mix = audioManager();
    if (!mix) {
        return;
    }
    std::map<std::string, std::vector<TimeData>> ranges;
    // The outermost window covers the whole root at full volume, unlooped and not shifted, and the
    // walk through the tree begins with it.
    TimeData window;
    window.inPoint = 0;
    window.outPoint = duration();
    window.offset = 0;
    window.clipStart = -1;
    window.clipEnd = -1;
    window.loop = false;
    window.volume = 1;
    sourceTimeRange(ranges, window);

    for (const auto& entry : ranges) {
        AVSource* video = source(entry.first);
        if (!video || video->fileType() != kAVFileTypeVideo) {
            continue;
        }
        // Asked once per file, when a range first needs it.
        int hasAudio = -1;
        std::vector<TimeData> added;
        for (const TimeData& range : entry.second) {
            // A silent range adds nothing to the mix. Testing this first also saves checking files
            // for audio that are muted throughout.
            if (!DnSecondsGreaterThan(static_cast<double>(range.volume), 0.0, true)) {
                continue;
            }
            if (hasAudio < 0) {
                hasAudio =
                    Orvanta::Audio::AudioTrackManager::isAudioValid(video->mainFile(), nullptr) ? 1 : 0;
            }
            if (hasAudio == 0) {
                continue;
            }
            // The same video shown twice over the same range, for instance by two layers, would be
            // mixed in twice and sound louder, so an equal range is added once. The comparison is
            // with the ranges of this source alone.
            const bool repeated = std::any_of(added.begin(), added.end(), [&range](const TimeData& other) {
                return DnSecondsEqual(range.inPoint, other.inPoint, true) &&
                       DnSecondsEqual(range.outPoint, other.outPoint, true) &&
                       DnSecondsEqual(range.offset, other.offset, true) &&
                       DnSecondsEqual(range.clipStart, other.clipStart, true) &&
                       DnSecondsEqual(range.clipEnd, other.clipEnd, true) && range.loop == other.loop &&
                       DnSecondsEqual(static_cast<double>(range.volume), static_cast<double>(other.volume),
                                      true);
            });
            if (repeated) {
                continue;
            }
            added.push_back(range);
            Orvanta::Audio::AudioTrackInfo info;
            info.id = "";
            info.path = video->mainFile();
            // start lies offset seconds before the in point: an in point of 5 with an offset of 2
            // gives 3.
            info.start = static_cast<float>(range.inPoint - range.offset);
            info.inPoint = static_cast<float>(range.inPoint);
            info.outPoint = static_cast<float>(range.outPoint);
            info.clipStart = static_cast<float>(range.clipStart);
            info.clipEnd = static_cast<float>(range.clipEnd);
            info.volume = range.volume;
            info.loop = range.loop;
            info.fadeIn = 0;
            info.fadeOut = 0;
            info.speed = 1;
            info.pitch = 1;
            DNLogInfo(
                "Add audio of Video:  %s, inPoint: %f, outPoint: %f, start: %f, clipStart: %f, clipEnd: %f, "
                "volume: %f",
                info.path.c_str(), static_cast<double>(info.inPoint), static_cast<double>(info.outPoint),
                static_cast<double>(info.start), static_cast<double>(info.clipStart),
                static_cast<double>(info.clipEnd), static_cast<double>(info.volume));
            // No reader is passed, unlike for the configured tracks above. An empty id means the
            // track was not added, and it is not reported.
            const std::string id = mix->addTrack(info, nullptr);
            if (!id.empty()) {
                trackIds.push_back(id);
            }
        }
    }
}

// ---- source cache ----

// Frames are loaded as the cache's clock moves; there is nothing to start.
void RenderManager::startSourceManager() {}

// ---- replace json ----

void RenderManager::handleConfigReplaceJson(TextImageCallback callback) {
    // The keys are copied under the lock and the lock is released before replace runs, because
    // methods such as source and addSource take the same lock and would block on it.
    std::vector<std::string> keys;
    {
        std::lock_guard<std::mutex> guard(mSourceLock);
        for (const auto& entry : mSources) {
            keys.push_back(entry.first);
        }
    }
    ReplaceSourceManager2::replace(this, std::move(keys), mConfig->replaceJson(), mConfig, callback);
}

// ---- drawing and time ----

void RenderManager::initDefaultTexture() {
    // Textures need a GL context, so they are made at the first draw and not in the constructor.
    // While an id is 0 the next draw tries again.
    if (mPictureTexture.id == 0) {
        // Four base64 characters hold at most three bytes, so a text of 400 characters needs 300,
        // and one spare byte makes it 301.
        std::vector<unsigned char> data(3 * (kDefaultPictureBase64Length / 4) + 1);
        const unsigned int length =
            base64_decode(kDefaultPictureBase64, kDefaultPictureBase64Length, data.data());
        int width = 0;
        int height = 0;
        if (length > 0) {
            UpdateImageTexture(data.data(), length, &mPictureTexture, &width, &height);
        }
    }
    if (mEmptyTexture.id == 0) {
        std::vector<unsigned char> zeros(10 * 10 * 4, 0);
        mEmptyTexture.id = CreateTexture(10, 10, true, nullptr);
        OpenGLSuite* gl = Driver::GL();
        // Each row is 10 pixels of 4 bytes, 40 bytes in all, which fits an alignment of 4.
        // Afterwards the alignment is left at 1, not at GL's default of 4, so later uploads get
        // tightly packed rows.
        gl->glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
        gl->glActiveTexture(GL_TEXTURE0);
        gl->glBindTexture(GL_TEXTURE_2D, mEmptyTexture.id);
        gl->glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 10, 10, GL_RGBA, GL_UNSIGNED_BYTE, zeros.data());
        gl->glBindTexture(GL_TEXTURE_2D, 0);
        gl->glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    }
}

// Draws at the current time. The default textures are prepared even when the manager is invalid;
// nothing else is done then.
void RenderManager::draw(GLTexture target) {
    initDefaultTexture();
    if (!mValid) {
        return;
    }
    draw(target, currentLocalTime());
    // The cache decodes ahead from the frame after this one.
    if (mSourceManager && !isComeToEnd()) {
        mSourceManager->setFrameIndex(currentLocalTime().frame() + 1);
    }
}

void RenderManager::draw(GLTexture target, const TimeUnit& time) {
    mCurrentTime = time;
    // Layers can be mirrored or turned, which reverses their winding; with culling on they could
    // vanish.
    Driver::GL()->glDisable(GL_CULL_FACE);
    RenderComp::draw(target, time);
}

// Frames count from 0, so the last one is the duration less one: with 100 frames this is true from
// frame 99 on. It is also true for an invalid manager and at once for a duration of 0, so a loop
// that waits for the end stops in these cases.
bool RenderManager::isComeToEnd() {
    if (!mValid) {
        return true;
    }
    return currentLocalTime().frame() + 1 >= durationFrame();
}

// Moves one frame on without looking at isComeToEnd; the result is that of setCurrentCompTime.
bool RenderManager::stepForward() {
    if (!mValid) {
        return false;
    }
    return setCurrentCompTime(TimeUnit(currentLocalTime().frame() + 1, frameRate()));
}

void RenderManager::prepareNextFrame() {
    if (!mValid || isComeToEnd()) {
        return;
    }
    // The time stepForward sets, and the next draw is given.
    const double fps = frameRate();
    // At frame 11 and 30 frames per second this asks for frame 12, that is 0.4 seconds. The
    // current time itself is not moved.
    updateFileSources(TimeUnit(TimeUnit(currentLocalTime().frame() + 1, fps).seconds(), fps), true);
}

// At frame 0 this asks for frame -1, and the answer is left to setCurrentCompTime.
bool RenderManager::stepBackward() {
    if (!mValid) {
        return false;
    }
    return setCurrentCompTime(TimeUnit(currentLocalTime().frame() - 1, frameRate()));
}

// ---- accessors ----

GLFrameBufferManager* RenderManager::frameBufferManager() {
    return mFrameBufferManager;
}

// The root was built with a null manager, so it has to answer with itself.
RenderManager* RenderManager::manager() {
    return this;
}

// With output set this is the configuration's output size, otherwise that of the composition, and
// the two may differ. The call names RenderPass so that it reaches the base version and not this
// override again.
int RenderManager::width(bool output) const {
    return output ? mConfig->outputWidth() : RenderPass::width(false);
}

// Follows the same split as width, so both must be asked with the same flag to describe one
// picture.
int RenderManager::height(bool output) const {
    return output ? mConfig->outputHeight() : RenderPass::height(false);
}

}  // namespace Core
}  // namespace Orvanta
