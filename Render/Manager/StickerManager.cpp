/*
 * Builds a composition tree and a layer for each sticker template, places the layer in the host
 * render and maps host frames to template frames. One record per sticker, keyed by the template's
 * main composition name, ties these together and is shared by playback, editing and source
 * replacement. Playback enters through the main composition, which calls back with each new time.
 * Removal and the unloading of replaced sources are only queued while rendering goes on;
 * clearRemovedSticker must run to carry them out. The context and the configs are borrowed and
 * must outlive the records.
 */
#include "Manager/StickerManager.h"

#include <algorithm>

#include "Base/RenderSemaphore.h"
#include "Base/Unique.h"
#include "Base/Euler.h"
#include "Base/Quaternion.h"
#include "Base/Vec3.h"
#include "Composition/RenderAVLayer.h"
#include "Composition/RenderComp.h"
#include "Log/corelog.h"
#include "Manager/RenderContext.h"
#include "Manager/ReplaceSourceManager2.h"
#include "Manager/StickerMainComp.h"
#include "Media/AVSource.h"
#include "Template/Config.h"
#include "Template/JsonRead.h"
#include "Template/StickerData.h"
#include "Template/TemplateType.h"

namespace Orvanta {
namespace Core {

// Tears down every sticker through mContext, so the context must still be alive at this point.
StickerManager::~StickerManager() { clearRemovedSticker(true); }

// Gives the anchor in template pixels. The values 1 to 9 run row by row through a three by three
// grid, left to right from the top. For a 1080 by 1920 template, 6 gives (1080, 960), the middle
// of the right edge. The value 5, unknown values and a config without sticker data give the
// centre.
Vec2 StickerManager::calculateDefaultAnchor(Config* config) {
    if (!config) {
        return Vec2();
    }
    const float w = static_cast<float>(config->mainCompWidth());
    const float h = static_cast<float>(config->mainCompHeight());
    const int anchor = config->stickerData() ? config->stickerData()->anchor : 0;
    switch (anchor) {
        case 1:
            return Vec2(0, 0);
        case 2:
            return Vec2(w / 2, 0);
        case 3:
            return Vec2(w, 0);
        case 4:
            return Vec2(0, h / 2);
        case 6:
            return Vec2(w, h / 2);
        case 7:
            return Vec2(0, h);
        case 8:
            return Vec2(w / 2, h);
        case 9:
            return Vec2(w, h);
        default:
            return Vec2(w / 2, h / 2);
    }
}

// Loads the template once per main composition name: a second call with the same name returns the
// composition already built and ignores the new config. The caller holds the draw lock, because
// compositions and sources are added to the context here.
StickerMainComp* StickerManager::loadStickerTemplate(Config* config) {
    if (!config) {
        return nullptr;
    }
    const std::string key = config->mainCompName();
    auto present = stickers.find(key);
    if (present != stickers.end()) {
        return present->second->mainComp;
    }
    const std::vector<AssetConfig*> replaceable = config->getReplaceableAssets();

    StickerMainComp* mainComp = nullptr;
    std::vector<RenderComp*> comps;
    // One composition is built for each named entry; the entry whose name equals the key becomes
    // the main one and gets this manager, so that its time follows the sticker rules.
    const bool parsed =
        forEachNamedComp(config->configContent(), [&](const rapidjson::Value& element, const std::string& name) {
            RenderComp* comp = nullptr;
            if (name == key) {
                mainComp = new StickerMainComp(mContext, name);
                mainComp->setStickerManager(this);
                comp = mainComp;
            } else {
                comp = new RenderComp(mContext, name);
            }
            comp->loadFromJson(element, config);
            comps.push_back(comp);
        });
    if (!parsed) {
        return nullptr;
    }
    if (!mainComp) {
        return nullptr;
    }

    auto* record = new StickerRenderData();
    // From here the record keeps the compositions, the layer and the source keys together, which
    // is what removeNow works through to release them.
    record->mainComp = mainComp;
    record->comps = comps;
    record->config = config;
    stickers[key] = record;
    record->sourceKeys = RenderManager::loadTemplateAsset(mContext, config);
    // The main composition is wrapped in a source of its own, so that an ordinary layer can show
    // the whole template.
    const std::string sourceKey = mContext->createCompSource(mainComp, Unique::GenerateID(), "");
    record->layer = new RenderAVLayer(mContext);
    record->layer->setSourceID(sourceKey, true);
    record->sourceKeys.push_back(sourceKey);
    // Only the lowest bit counts: settings of 3 turn the blend on, settings of 2 leave it off.
    const bool oit = (config->attrSettings() & 1) != 0;
    for (RenderComp* comp : comps) {
        comp->setOITBlend(oit);
        comp->contentLoaded();
    }
    for (size_t i = 0; i < replaceable.size(); ++i) {
        // The slot number is the asset's position in the replaceable list. Indexing creates the
        // entry even if no source is found, so such a slot is still counted by
        // getReplaceableAssetCount, while slotSource refuses it.
        std::vector<RenderAVLayer*>& layers = record->assetLayers[static_cast<int>(i)];
        if (AVSource* source = mContext->source(replaceable[i]->key)) {
            const std::set<RenderAVLayer*> users = source->passesUseThisSource();
            layers.assign(users.begin(), users.end());
        }
    }
    return mainComp;
}

// Loads the template and gives its layer the start values for time and place. Returns null if the
// config lacks the sticker bit or sticker data, or if loading fails. The layer is not yet put in
// its final place; insert does that.
RenderAVLayer* StickerManager::createStickerMainLayer(Config* config, long startFrame) {
    if (!config || (config->templateType() & kTemplateTypeSticker) == 0 || !config->stickerData()) {
        return nullptr;
    }
    StickerMainComp* mainComp = nullptr;
    {
        // The lock covers only the load and is released at the end of this block, before insert
        // takes it for placing the layer.
        SemaphoreHold hold(*mContext->drawLock());
        mainComp = loadStickerTemplate(config);
    }
    if (!mainComp) {
        return nullptr;
    }
    StickerRenderData* record = stickers[config->mainCompName()];
    StickerData& block = *config->stickerData();
    Config* host = mContext->config();
    const double hostWidth = host ? host->mainCompWidth() : 0;
    const double hostHeight = host ? host->mainCompHeight() : 0;
    const float w = static_cast<float>(config->mainCompWidth());
    const float h = static_cast<float>(config->mainCompHeight());

    Vec2 position = block.position;
    // A position that is not absolute is a percentage of the host's size: x = 50 in a host 1080
    // wide becomes 540. Without a host config it becomes 0.
    if (!block.absolute) {
        position = Vec2(static_cast<float>(static_cast<double>(block.position.x) * hostWidth / 100.0),
                        static_cast<float>(static_cast<double>(block.position.y) * hostHeight / 100.0));
    }
    block.startFrame = startFrame;
    const Vec2 anchor = calculateDefaultAnchor(config);
    block.anchorPoint = anchor;

    RenderAVLayer* layer = record->layer;
    const double fps = mContext->frameRate();
    layer->setLayerStartTime(TimeUnit(startFrame, fps));
    layer->setLayerInPoint(TimeUnit(startFrame, fps));
    // The sticker runs to the end of the host: with 300 host frames and a start at 100 it lasts
    // 200 frames.
    layer->setLayerDuration(TimeUnit(static_cast<long>(mContext->durationFrame()) - startFrame, fps));
    // The layer's own anchor is the template's centre, so scaling and rotation turn about the
    // centre whichever default anchor is chosen.
    layer->setAnchorAtTime(Vec3(w / 2, h / 2, 0), 0);
    // Shifts the centre so that the default anchor lands on the position. For a 200 by 100
    // template with anchor (0, 0) and position (540, 300), the centre goes to (640, 350) and the
    // top left corner to (540, 300).
    layer->setPositionAtTime(Vec3(position.x + w / 2 - anchor.x, position.y + h / 2 - anchor.y, 0), 0);
    // A new sticker starts hidden; it shows only after setEnable is called with its key.
    layer->setEnabled(false);
    return layer;
}

// Shared path of the add and insert methods. Returns the key for all later calls, or an empty
// string on failure.
std::string StickerManager::insert(Config* config, long startFrame, Placement placement, unsigned long index,
                                   const std::string& nextTo) {
    // The neighbour is looked up before anything is loaded, so an unknown key fails without
    // leaving a loaded template behind.
    RenderAVLayer* reference = nullptr;
    if (placement == Placement::Above || placement == Placement::Below) {
        auto found = stickers.find(nextTo);
        if (found == stickers.end()) {
            return "";
        }
        reference = found->second->layer;
    }
    RenderAVLayer* layer = createStickerMainLayer(config, startFrame);
    if (!layer) {
        return "";
    }
    {
        SemaphoreHold hold(*mContext->drawLock());
        if (placement == Placement::GroupStart || placement == Placement::GroupEnd) {
            mContext->addLayer(layer, placement == Placement::GroupStart, GroupStickers);
        } else {
            // The layer is taken out before it is put at an exact place, so that it does not stay
            // listed at an earlier one as well.
            mContext->removeLayer(layer);
            if (placement == Placement::Index) {
                mContext->insertLayerAt(layer, index, GroupStickers);
            } else if (placement == Placement::Above) {
                mContext->insetLayerAbove(layer, reference);
            } else {
                mContext->insetLayerBelow(layer, reference);
            }
        }
    }
    layer->contentLoaded();
    return config->mainCompName();
}

std::string StickerManager::add(Config* config, long startFrame, bool atGroupStart) {
    return insert(config, startFrame, atGroupStart ? Placement::GroupStart : Placement::GroupEnd, 0, "");
}

std::string StickerManager::insertAt(Config* config, long startFrame, unsigned long index) {
    return insert(config, startFrame, Placement::Index, index, "");
}

std::string StickerManager::insertAbove(Config* config, long startFrame, std::string key) {
    return insert(config, startFrame, Placement::Above, 0, key);
}

std::string StickerManager::insertBelow(Config* config, long startFrame, std::string key) {
    return insert(config, startFrame, Placement::Below, 0, key);
}

// Hides the sticker and queues its key, but frees nothing: setStickerCurrentTime calls this while
// the sticker's composition is still in use. The record stays in the map until
// clearRemovedSticker(false). Queueing a key twice does no harm, as removeNow ignores keys it
// can't find.
void StickerManager::remove(const std::string& key) {
    auto sticker = stickers.find(key);
    if (sticker == stickers.end()) {
        return;
    }
    sticker->second->layer->setEnabled(false);
    mRemovalQueue.push_back(key);
}

void StickerManager::removeAll() {
    // Iterating is possible because remove leaves the map unchanged.
    for (const auto& entry : stickers) {
        remove(entry.first);
    }
}

// Frees the sticker at once, so nothing may still be using its layer, compositions or sources. The
// config is left alone.
void StickerManager::removeNow(const std::string& key) {
    auto sticker = stickers.find(key);
    if (sticker == stickers.end()) {
        return;
    }
    StickerRenderData* record = sticker->second;
    // The key may refer to the map's own entry, as when clearRemovedSticker passes begin()->first,
    // so it must not be read after this erase.
    stickers.erase(sticker);
    // The context must let go of the layer before it is deleted, or it would keep a dangling
    // pointer.
    mContext->removeLayer(record->layer);
    delete record->layer;
    for (RenderComp* comp : record->comps) {
        mContext->removeComp(comp->name(), true);
    }
    for (const std::string& sourceKey : record->sourceKeys) {
        mContext->removeSource(sourceKey, true);
    }
    delete record;
}

// Does the postponed work, at a moment when no frame is using the objects. With everything set,
// all stickers go and the removal queue is dropped, since its keys no longer name anything.
void StickerManager::clearRemovedSticker(bool everything) {
    if (everything) {
        while (!stickers.empty()) {
            removeNow(stickers.begin()->first);
        }
        mRemovalQueue.clear();
    } else {
        while (!mRemovalQueue.empty()) {
            // The key is copied because pop_front destroys the queued string.
            const std::string key = mRemovalQueue.front();
            mRemovalQueue.pop_front();
            removeNow(key);
        }
    }
    // Unloads the sources that bindSlot replaced. They are queued by key and looked up again here,
    // because removing their sticker just above may already have removed them.
    for (const std::string& key : mUnloadQueue) {
        if (AVSource* source = mContext->source(key)) {
            mContext->unloadSource(source);
        }
    }
    mUnloadQueue.clear();
}

// The flag makes setStickerCurrentTime return early, so the last frame stays on screen. The host
// clock runs on: a sticker paused at frame 20 and resumed at frame 50 continues with what belongs
// to frame 50.
void StickerManager::pause(const std::string& key) {
    auto sticker = stickers.find(key);
    if (sticker != stickers.end() && sticker->second->config->stickerData()) {
        sticker->second->config->stickerData()->paused = true;
    }
}

void StickerManager::resume(const std::string& key) {
    auto sticker = stickers.find(key);
    if (sticker != stickers.end() && sticker->second->config->stickerData()) {
        sticker->second->config->stickerData()->paused = false;
    }
}

bool StickerManager::paused(const std::string& key) {
    auto sticker = stickers.find(key);
    return sticker != stickers.end() && sticker->second->config->stickerData() &&
           sticker->second->config->stickerData()->paused;
}

// Refills the repetition count and lifts a pause. The shown frame still follows from the host
// time, so this does not rewind the template, and it does not take back a queued removal.
void StickerManager::restart(const std::string& key) {
    auto sticker = stickers.find(key);
    if (sticker == stickers.end() || !sticker->second->config->stickerData()) {
        return;
    }
    StickerData* block = sticker->second->config->stickerData();
    block->loopsLeft = block->loopNum;
    block->paused = false;
}

// Logs each message once per sticker, as the time is set for every frame. The set holds key and
// message joined by a line break, and insert reports whether the pair is new.
void StickerManager::warnOnce(const std::string& key, const char* what) {
    if (mWarned.insert(key + "\n" + what).second) {
        DNLogWarn("Sticker %s: %s", key.c_str(), what);
    }
}

// Maps the given frame to a template frame and stores it in the main composition. Returns false if
// the composition is no known sticker or has no sticker data, and true otherwise, also when the
// frame was left unchanged.
bool StickerManager::setStickerCurrentTime(RenderComp* comp, const TimeUnit& time) {
    if (!comp) {
        return false;
    }
    auto sticker = stickers.find(comp->name());
    if (sticker == stickers.end() || !sticker->second->config->stickerData()) {
        return false;
    }
    const std::string& key = sticker->first;
    StickerRenderData* record = sticker->second;
    StickerData& block = *record->config->stickerData();
    const int64_t frame = time.frame(false);
    if (frame == block.lastFrame || block.paused) {
        return true;
    }
    block.lastFrame = frame;

    // This mode repeats the whole composition with a pause between passes. With 30 frames and an
    // interval of 10 the period is 40, so frame 95 is in cycle 2 and shows frame 15. Frames 30 to
    // 39 of a period lie past the content.
    if (block.loopType == 1) {
        const int64_t length = comp->durationFrame();
        const int64_t period = length + std::max<int64_t>(block.interval, 0);
        if (block.interval < 0) {
            warnOnce(key, "a negative interval counts as no interval");
        }
        // Also guards the division and the remainder below against zero.
        if (period <= 0) {
            // Nothing to repeat: the sticker has no frame to show.
            warnOnce(key, "the composition has no frames, the sticker shows nothing");
            record->mainComp->setTimeFrame(0);
            if (!block.loop) {
                remove(key);
            }
            return true;
        }
        const int64_t cycle = frame / period;
        // Without repetitions the sticker still plays once.
        int64_t passes = block.loopsLeft;
        if (!block.loop && passes <= 0) {
            warnOnce(key, "no repetitions asked for, the sticker plays once");
            passes = 1;
        }
        // Cycles count from 0, so two passes of period 40 end at frame 80, where the cycle becomes
        // 2. The removal is only queued, so setting the time below still works on a live record.
        if (!block.loop && cycle >= passes) {
            remove(key);
        }
        record->mainComp->setTimeFrame(frame % period);
        // Replaced videos that keep playing across cycles come with sticker
        // editing; here the cycle is only counted.
        block.currentLoop = static_cast<int32_t>(cycle);
        return true;
    }

    // The other mode plays up to start, repeats the stretch from start to end, then plays the
    // rest. Start and end are used as frame numbers. With start 10, end 20 and interval 5, one
    // cycle takes 15 frames.
    const int64_t start = block.startTime;
    const int64_t end = block.endTime;
    const int64_t interval = block.interval;
    const int64_t cycle = end - start + interval;
    const int64_t templateFrames = static_cast<int64_t>(record->config->duration());
    const int64_t g = frame;
    int64_t shown = g;
    // The lead-in before the segment plays frame for frame.
    if (g <= start) {
        shown = g;
    } else if (cycle <= 0) {
        // An empty segment repeats nothing: the template plays through once.
        warnOnce(key, "the looped segment is empty, the template plays once");
        shown = std::min(g, templateFrames);
    } else {
        // Folds the frame back into the segment and holds the end frame during the interval. With
        // the numbers above, frame 32 shows 17, while frame 22 folds to 22 and is held at 20.
        auto inSegment = [&]() {
            const int64_t m = ((g - start) % cycle + cycle) % cycle + start;
            return m < end ? m : end;
        };
        if (block.loop) {
            shown = inSegment();
        } else {
            // Frame at which the last repetition ends; no interval follows it. With two
            // repetitions this is 10 + 2 * 15 - 5 = 35.
            const int64_t last = start + static_cast<int64_t>(block.loopNum) * cycle - interval;
            if (g < last) {
                // Past the tail the time stays at the template's length, and the sticker is not
                // removed. In a template of 60 frames this begins after frame 35 - 20 + 60 = 75.
                shown = inSegment();
            } else if (g > last - end + templateFrames) {
                shown = templateFrames;
            } else {
                // The tail carries on from the segment's end without a jump: frame 35 shows 20 and
                // frame 40 shows 25.
                shown = g - last + end;
            }
        }
    }
    record->mainComp->setTimeFrame(shown);
    return true;
}

// ---- editing ----

StickerManager::StickerRenderData* StickerManager::find(const std::string& key) const {
    auto sticker = stickers.find(key);
    return sticker == stickers.end() ? nullptr : sticker->second;
}

RenderAVLayer* StickerManager::layer(const std::string& key) {
    StickerRenderData* record = find(key);
    return record ? record->layer : nullptr;
}

void StickerManager::setEnable(const std::string& key, bool enabled) {
    if (RenderAVLayer* l = layer(key)) {
        l->setEnabled(enabled);
    }
}

// Sets where the layer's anchor lies in the host, in pixels. That anchor is the template's centre
// unless setAnchor changed it, and the sticker's default anchor is not taken into account. Unknown
// keys are ignored here and in the other setters.
void StickerManager::setTranslate(const std::string& key, float x, float y) {
    if (RenderAVLayer* l = layer(key)) {
        l->setPositionAtTime(Vec3(x, y, 0), 0);
    }
}

void StickerManager::setAnchor(const std::string& key, float x, float y) {
    if (RenderAVLayer* l = layer(key)) {
        l->setAnchorAtTime(Vec3(x, y, 0), 0);
    }
}

void StickerManager::setScale(const std::string& key, float x, float y) {
    if (RenderAVLayer* l = layer(key)) {
        l->setScaleAtTime(Vec3(x, y, 1), 0);
    }
}

void StickerManager::setRotation(const std::string& key, float degrees) {
    if (RenderAVLayer* l = layer(key)) {
        l->setRotationAtTime(Vec3(0, 0, degrees), 0);
    }
}

// An unknown key gives a default Vec3 here and in the getters below, so callers who need to tell
// the cases apart should check layer first.
Vec3 StickerManager::position(const std::string& key) {
    RenderAVLayer* l = layer(key);
    return l ? l->getPosition(0) : Vec3();
}

Vec3 StickerManager::anchor(const std::string& key) {
    RenderAVLayer* l = layer(key);
    return l ? l->getAnchor(0) : Vec3();
}

Vec3 StickerManager::rotation(const std::string& key) {
    RenderAVLayer* l = layer(key);
    return l ? l->getRotation(0) : Vec3();
}

Vec3 StickerManager::scale(const std::string& key) {
    RenderAVLayer* l = layer(key);
    return l ? l->getScale(0) : Vec3();
}

// Puts the layer's anchor at the host's centre. The sticker itself is centred only while that
// anchor is the template's centre.
void StickerManager::moveToCenter(const std::string& key) {
    RenderAVLayer* l = layer(key);
    Config* host = mContext->config();
    if (!l || !host) {
        return;
    }
    l->setPositionAtTime(Vec3(static_cast<float>(host->mainCompWidth()) / 2,
                              static_cast<float>(host->mainCompHeight()) / 2, 0),
                         0);
}

// Goes back to the placement createStickerMainLayer computed, using the host's present size, with
// no rotation and a scale of 1. Timing and visibility stay as they are.
void StickerManager::resetTransform(const std::string& key) {
    StickerRenderData* record = find(key);
    if (!record || !record->config || !record->config->stickerData()) {
        return;
    }
    Config* config = record->config;
    StickerData& block = *config->stickerData();
    Config* host = mContext->config();
    const double hostWidth = host ? host->mainCompWidth() : 0;
    const double hostHeight = host ? host->mainCompHeight() : 0;
    Vec2 p = block.position;
    if (!block.absolute) {
        p = Vec2(static_cast<float>(static_cast<double>(block.position.x) * hostWidth / 100.0),
                 static_cast<float>(static_cast<double>(block.position.y) * hostHeight / 100.0));
    }
    const float w = static_cast<float>(config->mainCompWidth());
    const float h = static_cast<float>(config->mainCompHeight());
    const Vec2 a = calculateDefaultAnchor(config);
    block.anchorPoint = a;
    RenderAVLayer* l = record->layer;
    l->setTransformAtTime(Vec3(a.x, a.y, 0), Vec3(p.x, p.y, 0), Vec3(0, 0, 0), Vec3(1, 1, 1), 0);
    // These two calls replace the anchor and position just set: the centre becomes the anchor
    // again, and the position is shifted to match.
    l->setAnchorAtTime(Vec3(w / 2, h / 2, 0), 0);
    l->setPositionAtTime(Vec3(p.x + w / 2 - a.x, p.y + h / 2 - a.y, 0), 0);
}

void StickerManager::swap(const std::string& keyA, const std::string& keyB) {
    StickerRenderData* a = find(keyA);
    StickerRenderData* b = find(keyB);
    if (!a || !b) {
        return;
    }
    SemaphoreHold hold(*mContext->drawLock());
    mContext->swapLayer(a->layer, b->layer);
}

// Returns the key of the hit sticker that comes last in the sticker group, or an empty string.
std::string StickerManager::getStickerAtPoint(float x, float y) {
    SemaphoreHold hold(*mContext->drawLock());
    const std::vector<int32_t> range = mContext->groupRange(GroupStickers);
    if (range.size() < 2) {
        return "";
    }
    const std::vector<RenderLayer*> all = mContext->layers();
    // The range's second value is exclusive and is cut to the list's size, so the index stays
    // valid.
    const int32_t end = std::min<int32_t>(range[1], static_cast<int32_t>(all.size()));
    for (int32_t i = end - 1; i >= std::max<int32_t>(range[0], 0); --i) {
        auto* hit = dynamic_cast<RenderAVLayer*>(all[static_cast<size_t>(i)]);
        if (!hit || !hit->isPointInLayerTightBoundingBox(Vec2(x, y), false)) {
            continue;
        }
        // A hit layer that belongs to no sticker is passed over and the search goes on to the
        // layer before it.
        for (const auto& entry : stickers) {
            if (entry.second->layer->layerID() == hit->layerID()) {
                return entry.first;
            }
        }
    }
    return "";
}

int StickerManager::getReplaceableAssetCount(const std::string& key) {
    SemaphoreHold hold(*mContext->drawLock());
    StickerRenderData* record = find(key);
    return record ? static_cast<int>(record->assetLayers.size()) : 0;
}

// Returns a copy made under the lock. It holds only slots that were replaced, each with its latest
// path.
std::map<int, std::string> StickerManager::getReplacedSourcePaths(const std::string& key) {
    SemaphoreHold hold(*mContext->drawLock());
    StickerRenderData* record = find(key);
    return record ? record->replacedPaths : std::map<int, std::string>();
}

// Finds the record and the source now shown in a slot, as seen in the slot's first layer. True
// promises a record and at least one layer, but old can still be null. Callers hold the draw lock.
bool StickerManager::slotSource(const std::string& key, int slot, StickerRenderData*& record, AVSource*& old) {
    record = find(key);
    if (!record) {
        return false;
    }
    auto layers = record->assetLayers.find(slot);
    if (layers == record->assetLayers.end() || layers->second.empty()) {
        return false;
    }
    old = layers->second.front()->layerSource();
    return true;
}

// Points every layer of the slot at the new source and marks their compositions dirty so that the
// change is drawn. The old source is only queued for unloading; clearRemovedSticker does it later.
void StickerManager::bindSlot(StickerRenderData* record, int slot, const std::string& sourceKey, AVSource* old,
                              const std::string& path) {
    record->replacedPaths[slot] = path;
    for (RenderAVLayer* l : record->assetLayers[slot]) {
        l->setSourceID(sourceKey, true);
        if (RenderComp* parent = l->parentComp()) {
            parent->markContentDirty(true);
        }
    }
    if (old) {
        mUnloadQueue.push_back(old->key());
    }
}

// Puts the file into a composition with the old source's size and shows that in the slot, so the
// layers keep a picture of the same dimensions. On failure the new objects are removed and the
// slot keeps its old source.
bool StickerManager::replaceSource(const std::string& key, std::string path, int slot, bool keepPlaying) {
    SemaphoreHold hold(*mContext->drawLock());
    StickerRenderData* record = nullptr;
    AVSource* old = nullptr;
    if (!slotSource(key, slot, record, old)) {
        return false;
    }
    const std::string fileKey = mContext->createAVFileSource(path, Unique::GenerateID(), 0.0, "");
    AVSource* file = mContext->source(fileKey);
    RenderComp* crop = nullptr;
    std::string compKey;
    AVSource* comp = nullptr;
    if (file && old) {
        crop = ReplaceSourceManager2::createCompToCrop(mContext, old->width(false), old->height(false), file,
                                                       ReplaceSourceManager2::Fill);
    }
    if (crop) {
        compKey = mContext->createCompSource(crop, Unique::GenerateID(), "");
        comp = mContext->source(compKey);
    }
    // Reading file without a null check is sound here: comp exists only if crop does, and crop is
    // made only from a file that was found.
    if (!comp || !comp->isValid() || !file->isValid()) {
        // The crop composition's layer uses the file source: it goes first.
        if (!compKey.empty()) {
            mContext->removeSource(compKey, true);
        }
        if (crop) {
            mContext->removeComp(crop->name(), true);
        }
        if (!fileKey.empty()) {
            mContext->removeSource(fileKey, true);
        }
        return false;
    }
    DnReplaceableAssetInfo info = comp->sourceExtraAttribute();
    info.loop = 1;
    comp->setSourceExtraAttribute(info);
    // The record takes over the new sources and composition, so removeNow frees them with the
    // sticker.
    record->sourceKeys.push_back(fileKey);
    record->sourceKeys.push_back(compKey);
    record->comps.push_back(crop);
    const std::vector<RenderLayer*> cropLayers = crop->layers();
    record->cropLayers[slot] = cropLayers.empty() ? nullptr : dynamic_cast<RenderAVLayer*>(cropLayers.front());
    bindSlot(record, slot, compKey, old, path);
    // Only these two file types can keep playing across cycles. In other cases an entry left by an
    // earlier replacement of the slot is dropped.
    if (keepPlaying && (file->fileType() == 1 || file->fileType() == 4)) {
        record->continuousSources[slot] = compKey;
        if (record->config && record->config->stickerData()) {
            record->config->stickerData()->currentLoop = 0;
        }
    } else {
        record->continuousSources.erase(slot);
    }
    return true;
}

// Gives the layers the file's source directly, with no composition between to hold the old size.
// Unlike replaceSource, it also works when the slot has no current source.
bool StickerManager::replaceSourceWithNoCrop(const std::string& key, std::string path, int slot) {
    SemaphoreHold hold(*mContext->drawLock());
    StickerRenderData* record = nullptr;
    AVSource* old = nullptr;
    if (!slotSource(key, slot, record, old)) {
        return false;
    }
    const std::string fileKey = mContext->createAVFileSource(path, Unique::GenerateID(), 0.0, "");
    AVSource* file = mContext->source(fileKey);
    if (!file || !file->isValid()) {
        if (!fileKey.empty()) {
            mContext->removeSource(fileKey, true);
        }
        return false;
    }
    record->sourceKeys.push_back(fileKey);
    bindSlot(record, slot, fileKey, old, path);
    return true;
}

// Null if the slot never had a cropped replacement. It takes no lock itself; the two transform
// methods below call it with the lock held.
RenderAVLayer* StickerManager::getCropLayer(const std::string& key, int slot) {
    StickerRenderData* record = find(key);
    if (!record) {
        return nullptr;
    }
    auto crop = record->cropLayers.find(slot);
    return crop == record->cropLayers.end() ? nullptr : crop->second;
}

// Splits the matrix into position, scale and rotation about the crop layer's present anchor, and
// writes them at time 0. Of the rotation only the part about z is kept, so a tilt in the matrix is
// lost.
bool StickerManager::setCropLayerTransform(const std::string& key, int slot, Mat4 m) {
    SemaphoreHold hold(*mContext->drawLock());
    RenderAVLayer* crop = getCropLayer(key, slot);
    if (!crop) {
        return false;
    }
    Vec3 translation;
    Vec3 scaleValue;
    Quaternion q;
    m.decompose(crop->getAnchor(0), translation, q, scaleValue);
    Euler euler;
    euler.setWithQuaternion(q, static_cast<Euler::RotationOrder>(0));
    crop->setPositionAtTime(translation, 0);
    crop->setScaleAtTime(scaleValue, 0);
    // The factor is 180 / pi, as the layer takes degrees: 0.5 radians become about 28.65.
    crop->setRotationAtTime(Vec3(0, 0, euler.z * 57.29578f), 0);
    if (RenderComp* parent = crop->parentComp()) {
        parent->markContentDirty(true);
    }
    return true;
}

// Gives the crop layer's own matrix and the product of sticker layer, slot layer and crop layer,
// in that order, at time 0. The slot is represented by its first layer. On false both outputs are
// left untouched.
bool StickerManager::getCropLayerTransform(const std::string& key, int slot, Mat4& crop, Mat4& combined) {
    SemaphoreHold hold(*mContext->drawLock());
    RenderAVLayer* cropLayer = getCropLayer(key, slot);
    if (!cropLayer) {
        return false;
    }
    // The record can't be null here, because getCropLayer found it under the same lock.
    StickerRenderData* record = find(key);
    crop = cropLayer->getAETransform(0, false);
    Mat4 slotMatrix(true);
    auto layers = record->assetLayers.find(slot);
    if (layers != record->assetLayers.end() && !layers->second.empty()) {
        slotMatrix = layers->second.front()->getWorldAETransformNoCollapse(0, false);
    }
    Mat4 first(true);
    Mat4::mult(record->layer->getAETransform(0, false), slotMatrix, first);
    Mat4::mult(first, crop, combined);
    return true;
}

}  // namespace Core
}  // namespace Orvanta
