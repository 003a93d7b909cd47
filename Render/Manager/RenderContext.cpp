/*
 * Turns a template's configuration into a tree of compositions and keeps the pointers needed to
 * find its parts again. Construction makes the helper managers and then loads either a normal
 * template, where the main composition fills this root, or a dynamic one, where named blocks are
 * registered first and a planned timeline is laid out from them for the given files. That layout
 * fills mUsedSegments and mConstructResults, which the lookups by file read, so they find nothing
 * before it has run. The compositions belong to the base class registry; the pointers here only
 * refer to them.
 */
#include "Manager/RenderContext.h"

#include <algorithm>
#include <functional>
#include <map>

#include <rapidjson/document.h>

#include "Base/Unique.h"
#include "Composition/RenderComp.h"
#include "Manager/DynamicEntranceComp.h"
#include "Manager/DynamicExitComp.h"
#include "Manager/DynamicSegmentComp.h"
#include "Manager/DynamicSourceComp.h"
#include "Media/AVSource.h"
#include "Template/ConfigUtils.h"
#include "GL/FullScreenRenderPass.h"
#include "GL/GLFrameBufferManager.h"
#include "Log/corelog.h"
#include "Manager/CameraTemplateManager.h"
#include "Manager/FilterManager.h"
#include "Manager/ReplaceSourceManager2.h"
#include "Manager/StickerManager.h"
#include "Template/Config.h"
#include "Template/JsonRead.h"
#include "Template/TemplateType.h"

namespace Orvanta {
namespace Core {

RenderContext::RenderContext(Config* config, GLContext* context, bool flipOutput, unsigned int outputTexture,
                             int outputFramebuffer)
    : RenderManager(config, context, flipOutput, outputTexture, outputFramebuffer) {
    build(true);
}

RenderContext::RenderContext(Config* config, bool flipOutput, unsigned int outputTexture,
                             int outputFramebuffer)
    : RenderManager(config, flipOutput, outputTexture, outputFramebuffer) {
    build(false);
}

// The order matters. The cache is created before the template is loaded so that sources made
// during loading can be entered in it as they appear, and the helper managers exist before any
// template content does.
void RenderContext::build(bool withCache) {
    mFilterManager = new FilterManager(this);
    mStickerManager = new StickerManager(this);
    mCameraTemplateManager = new CameraTemplateManager(this);
    if (withCache) {
        createSourceManager();
    }
    loadTemplate();
    if (withCache) {
        startSourceManager();
    }
}

// Runs before the base destructor, so the helper managers go while the compositions and sources
// still exist. The vectors are just emptied, because the base deletes the compositions they point
// to through its registry.
RenderContext::~RenderContext() {
    delete mFilterManager;
    mFilterManager = nullptr;
    delete mStickerManager;
    mStickerManager = nullptr;
    delete mCameraTemplateManager;
    mCameraTemplateManager = nullptr;
    mConstructResults.clear();
    mUsedSegments.clear();
    mTemplateSegments.clear();
    mTemplateSourceComps.clear();
}

void RenderContext::loadTemplate() {
    Config* cfg = config();
    if (cfg && cfg->mValid && !cfg->folder().empty()) {
        const bool dynamic = (cfg->templateType() & kTemplateTypeDynamic) != 0;
        if (dynamic) {
            loadDynamicTemplate();
        } else {
            loadNormalTemplate();
        }
        // Assets come after the compositions: an asset of composition type looks its composition
        // up by name and would not find one that is loaded later.
        RenderManager::loadTemplateAsset(this, cfg);
        const bool oit = (cfg->attrSettings() & 1) != 0;
        // The compositions are collected first so that contentLoaded does not run while the
        // registry is being walked. One that is registered during the second loop is not visited
        // by it.
        std::vector<RenderComp*> comps;
        for (const auto& entry : allComps()) {
            if (entry.second) {
                comps.push_back(entry.second);
            }
        }
        for (RenderComp* comp : comps) {
            comp->setOITBlend(oit);
            comp->contentLoaded();
        }
        setOITBlend(oit);
        // The timeline needs loaded blocks, so it is built after them. A result of 0 also covers a
        // dynamic template without replaceable files or without segments, and marks the
        // configuration invalid.
        if (isValid() && dynamic && cfg->mValid &&
            constructDynamicCompWithFiles(cfg->replaceableAssetInfos()) == 0) {
            // Nothing of the template would be shown.
            DNLogError("Dynamic template: no timeline was built for %zu replaceable files",
                       cfg->replaceableAssetInfos().size());
            cfg->mValid = false;
        }
    }
    RenderComp::contentLoaded();
}

void RenderContext::loadNormalTemplate() {
    Config* cfg = config();
    // The root is not in the registry, so comp cannot tell whether the main composition was
    // already read; this flag does it instead.
    bool mainLoaded = false;
    forEachNamedComp(cfg->configContent(), [this, cfg, &mainLoaded](const rapidjson::Value& element,
                                                                    const std::string& name) {
        // A name given twice keeps its first composition.
        if (name == cfg->mainCompName() ? mainLoaded : comp(name) != nullptr) {
            DNLogError("Template composition %s is named twice, the later one is skipped", name.c_str());
            return;
        }
        if (name == cfg->mainCompName()) {
            mainLoaded = true;
            loadFromJson(element, cfg);
        } else {
            RenderComp* comp = new RenderComp(this, name);
            comp->loadFromJson(element, cfg);
        }
    });
}

void RenderContext::loadDynamicTemplate() {
    Config* cfg = config();
    rapidjson::Document doc;
    // Content that is not a JSON object leaves the segment list empty, which later makes
    // constructDynamicCompWithFiles return 0.
    if (!parseJsonDocument(doc, cfg->configContent()) || !doc.IsObject()) {
        return;
    }
    setCompSize(cfg->mainCompWidth(), cfg->mainCompHeight());

    // Each item is a named composition; a name already registered keeps
    // its first composition.
    auto forEachItem = [this](const rapidjson::Value& value,
                              const std::function<RenderComp*(std::string)>& make, Config* config) {
        auto take = [&](const rapidjson::Value& item) {
            if (!item.IsObject()) {
                return;
            }
            auto name = item.FindMember("name");
            if (name == item.MemberEnd() || !name->value.IsString()) {
                return;
            }
            const std::string text(name->value.GetString(), name->value.GetStringLength());
            if (comp(text)) {
                DNLogError("Template composition %s is named twice, the later one is skipped", text.c_str());
                return;
            }
            if (RenderComp* created = make(text)) {
                created->loadFromJson(item, config);
            }
        };
        if (value.IsArray()) {
            for (const auto& item : value.GetArray()) {
                take(item);
            }
        } else {
            take(value);
        }
    };
    // A section of the wrong JSON type is treated like an absent one. The returned pointer reaches
    // into doc and is good only while doc lives.
    auto member = [&doc](const char* key, bool array) -> const rapidjson::Value* {
        auto it = doc.FindMember(key);
        if (it == doc.MemberEnd() || (array ? !it->value.IsArray() : !it->value.IsObject())) {
            return nullptr;
        }
        return &it->value;
    };

    if (const rapidjson::Value* sources = member("sources", true)) {
        forEachItem(
            *sources,
            [this, cfg](std::string name) -> RenderComp* {
                auto* slot = new DynamicSourceComp(this, std::move(name));
                slot->setFillType(static_cast<DynamicSourceFillType>(cfg->expand()));
                mTemplateSourceComps.push_back(slot);
                return slot;
            },
            cfg);
    }
    if (const rapidjson::Value* others = member("others", true)) {
        forEachItem(
            *others,
            [this](std::string name) -> RenderComp* { return new RenderComp(this, std::move(name)); }, cfg);
    }
    if (const rapidjson::Value* entrance = member("entrance", false)) {
        forEachItem(
            *entrance,
            [this](std::string name) -> RenderComp* {
                mEntranceComp = new DynamicEntranceComp(this, std::move(name));
                return mEntranceComp;
            },
            cfg);
    }
    if (const rapidjson::Value* exit = member("exit", false)) {
        forEachItem(
            *exit,
            [this](std::string name) -> RenderComp* {
                mExitComp = new DynamicExitComp(this, std::move(name));
                return mExitComp;
            },
            cfg);
    }
    if (const rapidjson::Value* foreground = member("foreground", false)) {
        forEachItem(
            *foreground,
            [this](std::string name) -> RenderComp* {
                mForegroundComp = new DynamicComp(this, std::move(name), kDynamicElementForeground);
                return mForegroundComp;
            },
            cfg);
    }
    if (const rapidjson::Value* background = member("background", false)) {
        forEachItem(
            *background,
            [this](std::string name) -> RenderComp* {
                mBackgroundComp = new DynamicComp(this, std::move(name), kDynamicElementBackground);
                return mBackgroundComp;
            },
            cfg);
    }
    if (const rapidjson::Value* segments = member("segments", true)) {
        forEachItem(
            *segments,
            [this](std::string name) -> RenderComp* {
                auto* segment = new DynamicSegmentComp(this, std::move(name));
                // These are patterns: the timeline shows copies of them, made by
                // addNewSegmentLayer, so one segment can appear several times with different
                // files.
                mTemplateSegments.push_back(segment);
                return segment;
            },
            cfg);
    }
    // Runs after the blocks exist because it finds them by name. A bare number means the same as
    // an object with a time field: 15 and an object whose time is 15 both set an entrance duration
    // of 15 frames, but a style can be given only in the object form.
    if (const rapidjson::Value* offsets = member("offsets", false)) {
        for (auto it = offsets->MemberBegin(); it != offsets->MemberEnd(); ++it) {
            auto* block = dynamic_cast<DynamicComp*>(
                comp(std::string(it->name.GetString(), it->name.GetStringLength())));
            if (!block || !block->isDynamic()) {
                continue;
            }
            const rapidjson::Value& value = it->value;
            if (value.IsInt()) {
                block->setEntranceDuration(value.GetInt());
            } else if (value.IsObject()) {
                for (auto field = value.MemberBegin(); field != value.MemberEnd(); ++field) {
                    if (!field->value.IsInt()) {
                        continue;
                    }
                    if (field->name == "time") {
                        block->setEntranceDuration(field->value.GetInt());
                    } else if (field->name == "style") {
                        block->setDynamicStyle(static_cast<DynamicStyle>(field->value.GetInt()));
                    }
                }
            }
        }
    }
}

// Gives the block a composition source under a fresh key and shows it in full: the layer is first
// set to run from 0 for the block's length and is then shifted by start.
void RenderContext::placeBlockLayer(RenderAVLayer* layer, RenderComp* block, const TimeUnit& start,
                                    bool below) {
    layer->setSourceID(createCompSource(block, Unique::GenerateID(), ""), true);
    const double rate = frameRate();
    layer->setLayerStartTime(TimeUnit(0L, rate));
    layer->setLayerInPoint(TimeUnit(0L, rate));
    layer->setLayerDuration(TimeUnit(block->duration(), rate));
    // start may carry another frame rate, so it is passed on in seconds and rebuilt at the root's
    // rate.
    layer->offsetLayerTime(TimeUnit(start.seconds(), rate));
    addLayer(layer, below && layerCount() > 0, GroupLayers);
}

// Copies the segment, fills the copy with files and shows it. On entry time must lie one entrance
// duration before the point where the copy is to start; on return it is the end of the new layer.
// Null is returned, and time is left as it was, when there is no segment or the copy fails.
RenderAVLayer* RenderContext::addNewSegmentLayer(TimeUnit& time, DynamicSegmentComp* segment,
                                                 const std::vector<DnReplaceableAssetInfo>& files,
                                                 std::vector<RenderAVLayer*>* slotLayers) {
    if (!segment) {
        return nullptr;
    }
    std::map<std::string, std::string> keyMap;
    auto* copy = dynamic_cast<DynamicSegmentComp*>(comp(duplicateCompWithReusedSource(segment, keyMap)));
    if (!copy) {
        DNLogError("Dynamic template: segment %s could not be copied", segment->name().c_str());
        return nullptr;
    }
    copy->loadSourceComps();
    copy->setReplaceableFiles(files, slotLayers);
    time += TimeUnit(static_cast<long>(copy->entranceDuration()), config()->frameRate());
    auto* layer = new RenderAVLayer(this);
    placeBlockLayer(layer, copy, time, segment->getDynamicStyle() == kDynamicStyleBelow);
    time += layer->layerDuration();
    // The caller reads the copy back as the last entry of mUsedSegments, so nothing else may be
    // appended after it here.
    mUsedSegments.push_back(copy);
    return layer;
}

// Asks the planner which block shows which file, turns the plan's entries into layers in their
// order, sets the root's duration and then adds background and foreground. The result is 0 when
// nothing could be planned or the segments have no slots.
int RenderContext::constructDynamicCompWithFiles(const std::vector<DnReplaceableAssetInfo>& allFiles) {
    Config* cfg = config();
    // Leaving here keeps the results of an earlier call, while a failed plan further down leaves
    // them empty, since they are cleared in between.
    if (!cfg || (cfg->templateType() & kTemplateTypeDynamic) == 0 || mTemplateSegments.empty() ||
        allFiles.empty()) {
        return 0;
    }
    mUsedSegments.clear();
    mConstructResults.clear();

    // The timeline is the one the configuration reports: the same planner,
    // with the lengths of videos from the same metadata cache.
    RenderSettings* settings = &renderSettings();
    auto probe = [settings](const std::string& path) {
        VideoSourceMetadata* metadata = settings->findVideoMetaData(path);
        return metadata ? *metadata : VideoSourceMetadata();
    };
    ConfigUtils analysis(cfg->configContent(), allFiles, cfg->adaptVideo(), probe);
    if (!analysis.mValid) {
        DNLogError("Dynamic template: the configuration could not be planned");
        return 0;
    }
    const DynamicPlan& plan = analysis.plan();
    // Cut to the files the plan has entries for: with 5 files and a plan for 3, the first 3 stay.
    // As only the tail is dropped, the file indexes in the plan keep their meaning.
    const std::vector<DnReplaceableAssetInfo> files(
        allFiles.begin(), allFiles.begin() + static_cast<std::ptrdiff_t>(plan.fileEntries.size()));

    for (DynamicSegmentComp* block :
         {static_cast<DynamicSegmentComp*>(mEntranceComp), static_cast<DynamicSegmentComp*>(mExitComp)}) {
        if (block) {
            block->loadSourceComps();
        }
    }
    std::map<std::string, DynamicSegmentComp*> segmentsByName;
    for (DynamicSegmentComp* segment : mTemplateSegments) {
        segment->loadSourceComps();
        segmentsByName.emplace(segment->name(), segment);
    }
    size_t slotSum = 0;
    for (const CompData* segment : analysis.mSegments) {
        slotSum += segment->sources.size();
    }

    const double rate = frameRate();
    // Plan positions are frames at the configuration's rate and go through seconds to reach the
    // root's rate: frame 45 at 30 per second is 1.5 seconds. A rate of 0 or less cannot be divided
    // by and gives 0.
    const double configRate = cfg->frameRate();
    auto framesToTime = [configRate, rate](int64_t frames) {
        return TimeUnit(configRate > 0 ? static_cast<double>(frames) / configRate : 0.0, rate);
    };
    // Per file, the blocks and slot layers that show it.
    std::vector<DynamicConstructResult> records(files.size());
    for (size_t i = 0; i < files.size(); ++i) {
        DynamicConstructResult& record = records[i];
        record.path = files[i].path;
        record.loop = files[i].loop;
        record.volume = files[i].volume;
        record.clipStart = files[i].clipStart;
        record.clipEnd = files[i].clipEnd;
    }
    // Pairs the k-th file of an entry with the k-th slot layer. With fewer layers than files the
    // rest get null, so a record's segments and layers keep equal lengths: files 2 and 3 with one
    // layer give record 2 that layer and record 3 null.
    auto note = [&records](const DynamicPlan::Entry& entry, DynamicSegmentComp* block,
                           const std::vector<RenderAVLayer*>& slotLayers) {
        for (size_t k = 0; k < entry.files.size(); ++k) {
            DynamicConstructResult& record = records[static_cast<size_t>(entry.files[k])];
            record.segments.push_back(block);
            record.layers.push_back(k < slotLayers.size() ? slotLayers[k] : nullptr);
        }
    };
    auto filesOf = [&files](const DynamicPlan::Entry& entry) {
        std::vector<DnReplaceableAssetInfo> given;
        for (int32_t index : entry.files) {
            given.push_back(files[static_cast<size_t>(index)]);
        }
        return given;
    };

    TimeUnit cursor(0L, rate);
    for (const DynamicPlan::Entry& entry : plan.entries) {
        std::vector<RenderAVLayer*> slotLayers;
        if (entry.role == DynamicPlan::Role::kEntrance) {
            if (!mEntranceComp) {
                continue;
            }
            // Without files the entrance is still shown, but it is not listed as a used segment,
            // so searches by file skip it.
            if (!entry.files.empty()) {
                mEntranceComp->setReplaceableFiles(filesOf(entry), &slotLayers);
                mUsedSegments.push_back(mEntranceComp);
                note(entry, mEntranceComp, slotLayers);
            }
            placeBlockLayer(new RenderAVLayer(this), mEntranceComp, TimeUnit(0L, rate), false);
            continue;
        }
        if (entry.role == DynamicPlan::Role::kExit) {
            if (!mExitComp) {
                continue;
            }
            const bool hasSlots = mExitComp->replaceableSourceCount() > 0 && !entry.files.empty();
            if (hasSlots) {
                mExitComp->setReplaceableFiles(filesOf(entry), &slotLayers);
                mUsedSegments.push_back(mExitComp);
                note(entry, mExitComp, slotLayers);
            }
            placeBlockLayer(new RenderAVLayer(this), mExitComp, framesToTime(entry.startFrame),
                            mExitComp->getDynamicStyle() == kDynamicStyleBelow);
            continue;
        }
        auto found = segmentsByName.find(entry.comp ? entry.comp->name : std::string());
        if (found == segmentsByName.end()) {
            DNLogError("Dynamic template: planned segment %s is not loaded",
                       entry.comp ? entry.comp->name.c_str() : "");
            continue;
        }
        DynamicSegmentComp* segment = found->second;
        // Taking the entrance duration off here cancels the one addNewSegmentLayer adds, so the
        // copy starts at the planned frame. At 30 frames per second, a start of 90 and an entrance
        // of 15 give 3.0 - 0.5 = 2.5 seconds, and the call brings it back to 3.0.
        cursor = framesToTime(entry.startFrame) -
                 TimeUnit(static_cast<long>(segment->entranceDuration()), configRate);
        // On failure no copy was appended, so the last used segment would be a different block or
        // would not exist.
        if (!addNewSegmentLayer(cursor, segment, filesOf(entry), &slotLayers)) {
            continue;
        }
        DynamicSegmentComp* copy = mUsedSegments.back();
        note(entry, copy, slotLayers);
        if (entry.piece) {
            // The piece plays the video from its offset on; the last one
            // plays it out unlooped.
            std::vector<DynamicSourceComp*> slots = copy->getSources();
            RenderAVLayer* shown = slots.empty() ? nullptr : slots.front()->getReplaceableLayer();
            AVSource* source = shown ? shown->layerSource() : nullptr;
            if (source) {
                // The attributes are read, changed and written back as a whole, so volume and the
                // other fields keep their values.
                DnReplaceableAssetInfo info = source->sourceExtraAttribute();
                info.clipStart = entry.sourceStart;
                if (entry.lastPiece) {
                    info.loop = 0;
                }
                source->setSourceExtraAttribute(info);
            }
        }
    }
    // Files the plan does not place get no result, and later ones move up: if file 1 of 0, 1 and 2
    // is unplaced, result 1 describes file 2. The index given to dynamicConstructResult is
    // therefore not a file index.
    for (size_t i = 0; i < records.size(); ++i) {
        if (!plan.fileEntries[i].empty()) {
            mConstructResults.push_back(std::move(records[i]));
        }
    }

    const long total = static_cast<long>(std::max<int64_t>(0, plan.duration));
    setCompDuration(static_cast<unsigned long>(framesToTime(total).frame()));
    if (slotSum == 0) {
        return 0;
    }
    // Tiling reads the root's duration, so it has to follow setCompDuration. Coming after the
    // blocks, the background goes beneath them and the foreground on top.
    tileBlock(mBackgroundComp, true);
    tileBlock(mForegroundComp, false);
    return 1;
}

// Repeats one composition source in consecutive layers until the root is covered. A 4 second block
// over 10 seconds is placed at 0, 4 and 8, and the last copy runs past the end.
void RenderContext::tileBlock(DynamicComp* block, bool below) {
    if (!block) {
        return;
    }
    const std::string key = createCompSource(block, Unique::GenerateID(), "");
    const double rate = frameRate();
    const TimeUnit end(static_cast<long>(durationFrame()), rate);
    const double length = block->duration();
    TimeUnit t(0L, rate);
    // The first layer is added before the end is tested, so a root of no duration still gets one.
    // The small margin keeps rounding from adding a copy that would start at the very end: 5
    // seconds over 10 gives two layers.
    do {
        auto* layer = new RenderAVLayer(this);
        layer->setSourceID(key, true);
        layer->setLayerStartTime(TimeUnit(0L, rate));
        layer->setLayerInPoint(TimeUnit(0L, rate));
        layer->setLayerDuration(TimeUnit(length, rate));
        layer->offsetLayerTime(t);
        addLayer(layer, below, GroupLayers);
        // Written so that NaN is caught as well. Without the break a length of 0 would leave t
        // where it is and the loop would not end.
        if (!(length > 0)) {
            DNLogError("Dynamic template: %s has no duration and is shown once", block->name().c_str());
            break;
        }
        t += TimeUnit(length, rate);
    } while (t.seconds() < end.seconds() - 1e-6);
}

// Gives the first template segment with exactly this many slots, so the same count leads to the
// same segment each time.
DynamicSegmentComp* RenderContext::getRandomSegmentSupportNumOfSource(int count) {
    for (DynamicSegmentComp* segment : mTemplateSegments) {
        if (static_cast<int>(segment->replaceableSourceCount()) == count) {
            return segment;
        }
    }
    return nullptr;
}

RenderComp* RenderContext::dynamicSourceComp(const std::string& name) {
    for (DynamicSourceComp* slot : mTemplateSourceComps) {
        if (slot->name() == name) {
            return slot;
        }
    }
    return nullptr;
}

DynamicSegmentComp* RenderContext::segmentThatUsesFile(const std::string& path) {
    if (path.empty()) {
        return nullptr;
    }
    for (DynamicSegmentComp* segment : mUsedSegments) {
        if (segment->getSourceForFile(path)) {
            return segment;
        }
    }
    return nullptr;
}

DynamicSourceComp* RenderContext::sourceCompThatUsesFile(const std::string& path) {
    DynamicSegmentComp* segment = segmentThatUsesFile(path);
    return segment ? segment->getSourceForFile(path) : nullptr;
}

// The index counts slots across the used segments, each taking a range as long as its slot count.
// With counts 2 and 3, index 3 falls into the range 2 to 4 of the second segment. The number of
// replaceable files is the upper bound.
DynamicSegmentComp* RenderContext::segmentThatUsesFileAt(int index) {
    if (index < 0 || static_cast<size_t>(index) >= config()->replaceableAssetInfos().size()) {
        return nullptr;
    }
    size_t sum = 0;
    for (DynamicSegmentComp* segment : mUsedSegments) {
        const size_t count = segment->replaceableSourceCount();
        if (static_cast<size_t>(index) >= sum && static_cast<size_t>(index) < sum + count) {
            return segment;
        }
        sum += count;
    }
    return nullptr;
}

void RenderContext::segmentsThatUsesFile(const std::string& path, std::vector<DynamicSegmentComp*>& out) {
    if (path.empty()) {
        return;
    }
    // A segment is added once for each slot that holds the file, so out can contain it twice.
    // Results are appended to what out already has.
    for (DynamicSegmentComp* segment : mUsedSegments) {
        for (DynamicSourceComp* slot : segment->getSources()) {
            if (slot->sourceFile() == path) {
                out.push_back(segment);
            }
        }
    }
}

DynamicConstructResult* RenderContext::dynamicConstructResult(unsigned long index) {
    if (index >= mConstructResults.size()) {
        return nullptr;
    }
    return &mConstructResults[index];
}

void RenderContext::draw(GLTexture target) {
    // Pending removals and template changes are carried out before the tree is drawn, so they take
    // effect in this frame. The base draw is called for an invalid manager too, as it still
    // prepares the default textures.
    if (isValid()) {
        mFilterManager->clearRemovedFilter(false);
        mStickerManager->clearRemovedSticker(false);
        mCameraTemplateManager->checkTemplateChange();
    }
    RenderManager::draw(target);
}

void RenderContext::handleConfigReplaceJson(TextImageCallback callback) {
    Config* cfg = config();
    if (cfg && (cfg->templateType() & kTemplateTypeDynamic) != 0) {
        ReplaceSourceManager2::replace(this, cfg->replaceJson(), callback);
        return;
    }
    RenderManager::handleConfigReplaceJson(callback);
}

// Each call needs a matching endReadContent, or the destination stays on the framebuffer stack.
// Both test isValid, so validity must not change in between.
void RenderContext::beginReadContent() {
    if (!isValid()) {
        return;
    }
    GLRenderDestination* destination = nullptr;
    // When the output pass renders to a destination of its own, that one is read; otherwise it is
    // the root's.
    FullScreenRenderPass* pass = outputPass();
    if (pass && pass->useCustomOutputDestination()) {
        destination = pass->getDestination();
    } else {
        destination = getDestination();
    }
    frameBufferManager()->pushDestination(destination);
}

void RenderContext::endReadContent() {
    if (!isValid()) {
        return;
    }
    frameBufferManager()->popDestination(false);
}

}  // namespace Core
}  // namespace Orvanta
