/*
 * Turns the JSON text of a template into compositions, layers and assets, answers questions about
 * them, and lays out the timeline of a dynamic template for a list of replacement files.
 * Construction parses the text, checks its limits, reads it in the normal or the dynamic form and
 * rejects nesting cycles; the result lands in mValid. Planning comes after a successful load:
 * setReplaceFile walks the blocks with a cursor, place records each one, spreadVideo cuts long
 * videos into pieces, and finishPlan stores the total length. mOwnedComps and mOwnedAssets own the
 * parsed objects, while the other lists and maps hold plain pointers into them. Queries about
 * files read the last plan and come back empty without one.
 */
#include "Template/ConfigUtils.h"

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>

#include <rapidjson/memorystream.h>

#include "Base/DnTime.h"
#include "Base/FileManager.h"
#include "Base/StringUtil.h"
#include "Log/corelog.h"
#include "Media/VideoSourceProvider.h"
#include "Template/Config.h"
#include "Template/JsonRead.h"
#include "Template/TemplateLimits.h"

namespace Orvanta {
namespace Core {

namespace {

using rapidjson::Value;

// The first two are bits of the template type: bit 1 gates getReplaceableAssetTimeRange, and 0x200
// records that a replaceable asset is text. The other two are values of an asset's "type", which
// is compared whole and not as a bit.
constexpr int32_t kTypeNormalBit = 1;
constexpr int32_t kTypeTextAssets = 0x200;
constexpr int32_t kAssetComposition = 3;
constexpr int32_t kAssetText = 6;
// A spread video ends with the piece that reaches this close to its end.
constexpr double kSpreadEndMargin = 0.2;

// The explicit length keeps characters after an embedded NUL. The value must be a string, since
// rapidjson asserts on any other type.
std::string stringOf(const Value& value) {
    return std::string(value.GetString(), value.GetStringLength());
}

// A value of another type leaves the target as it was, so defaults survive. The result tells
// readNormal whether "main" really named a composition.
bool readString(const Value& value, std::string& target) {
    if (!value.IsString()) {
        return false;
    }
    target = stringOf(value);
    return true;
}

// An integer stored as 32 bits, or a real number within the float range.
void readFps(const Value& value, float& fps) {
    // Integers are tested first because rapidjson does not count them as doubles. Converting a
    // double beyond the float range is undefined in C++, hence the FLT_MAX test. An integer such
    // as 3000000000 fits neither branch and leaves the rate unchanged.
    if (value.IsInt()) {
        fps = static_cast<float>(value.GetInt());
    } else if (value.IsDouble() && std::fabs(value.GetDouble()) <= FLT_MAX) {
        fps = static_cast<float>(value.GetDouble());
    }
}

// A frame count; negative counts are refused.
void readFrames(const Value& value, uint64_t& frames) {
    if (value.IsInt64() && value.GetInt64() >= 0) {
        frames = static_cast<uint64_t>(value.GetInt64());
    }
}

// Video files by extension, any case; a path without "." is taken whole.
bool isVideoPath(const std::string& path) {
    const std::string extension = StringUtil::strToLower(FileManager::suffix(path));
    for (const char* video : {"mp4", "mov", "m4a", "m4v", "avi", "mkv"}) {
        if (extension == video) {
            return true;
        }
    }
    return false;
}

// "name.N" with N decimal digits that fit 32 bits.
bool splitNumberedKey(const std::string& key, std::string& name, int32_t& number) {
    // "photo.2" gives "photo" and 2, and "photo.02" gives the same pair. "photo", "photo." and
    // "a.1.2" are refused, and name and number are written only on success.
    const size_t dot = key.find('.');
    if (dot == std::string::npos || key.find('.', dot + 1) != std::string::npos) {
        return false;
    }
    const std::string digits = key.substr(dot + 1);
    // Ten digits at most keep std::stoll from throwing: 9999999999 still fits a long long and is
    // then turned down by the INT32_MAX test below.
    if (digits.empty() || digits.size() > 10 ||
        !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return false;
    }
    const long long value = std::stoll(digits);
    if (value > INT32_MAX) {
        return false;
    }
    name = key.substr(0, dot);
    number = static_cast<int32_t>(value);
    return true;
}

// The frame rate of a block, or the template's when it has none.
double rateOf(const CompData* comp, float templateFps) {
    // The result can still be zero or negative when neither rate is positive, so callers test it
    // before they divide.
    return comp->fps > 0 ? comp->fps : static_cast<double>(templateFps);
}

// The layer of a source composition that shows the replacement file: the
// "_source_img_" layer when it shows a source, else the "_dynamic_img_"
// layer or the bottom layer, when that shows a source.
const LayerData* replaceableLayer(const CompData* comp) {
    // The bottom layer is layers.front(), which needs a list that is not empty.
    if (comp->layers.empty()) {
        return nullptr;
    }
    auto byKey = [comp](const char* key) -> const LayerData* {
        for (const auto& layer : comp->layers) {
            if (layer->uiKey == key) {
                return layer.get();
            }
        }
        return nullptr;
    };
    const LayerData* source = byKey("_source_img_");
    if (source && source->hasType(LayerData::kTypeSource)) {
        return source;
    }
    // The bottom layer stands in only when no layer has this key. A "_dynamic_img_" layer that
    // shows no source gives null, without a second try at the bottom layer.
    const LayerData* candidate = byKey("_dynamic_img_");
    if (!candidate) {
        candidate = comp->layers.front().get();
    }
    return candidate->hasType(LayerData::kTypeSource) ? candidate : nullptr;
}

}  // namespace

// An empty probe is allowed: spreadVideo then opens the file through probeVideo. markTextAssets
// has to follow load, as it looks through the assets that load collected.
ConfigUtils::ConfigUtils(const std::string& text, bool adaptVideo, MetadataProbe probe)
    : mAdaptVideo(adaptVideo), mProbe(std::move(probe)) {
    mValid = load(text);
    markTextAssets();
}

// Plans for a number of files before the files are known. The records are default ones and
// adaptVideo is off, so no file is opened and each counts as a plain slot filler. The count is
// limited here, ahead of setReplaceFile's own limit, so that a huge count does not allocate a huge
// vector first.
ConfigUtils::ConfigUtils(const std::string& text, uint64_t count) : ConfigUtils(text, false, nullptr) {
    if (!mValid || !isDynamic()) {
        return;
    }
    if (count > kMaxFiles) {
        DNLogError("Template analysis: %llu replacement files, planning %llu",
                   static_cast<unsigned long long>(count), static_cast<unsigned long long>(kMaxFiles));
        count = kMaxFiles;
    }
    setReplaceFile(std::vector<DnReplaceableAssetInfo>(static_cast<size_t>(count)), false);
}

ConfigUtils::ConfigUtils(const std::string& text, const std::vector<DnReplaceableAssetInfo>& files,
                         bool adaptVideo, MetadataProbe probe)
    : ConfigUtils(text, adaptVideo, std::move(probe)) {
    if (mValid) {
        setReplaceFile(files, adaptVideo);
    }
}

// Replace text that cannot be read makes the whole object invalid, even though the template itself
// loaded. This includes empty text, which the reader refuses.
ConfigUtils::ConfigUtils(const std::string& text, const std::string& replaceJson, bool adaptVideo,
                         MetadataProbe probe)
    : ConfigUtils(text, adaptVideo, std::move(probe)) {
    if (!mValid) {
        return;
    }
    std::vector<DnReplaceableAssetInfo> files;
    mValid = parseReplaceJson(replaceJson, files);
    if (mValid) {
        setReplaceFile(files, adaptVideo);
    }
}

ConfigUtils::~ConfigUtils() = default;

VideoSourceMetadata ConfigUtils::probeVideo(const std::string& path) {
    VideoSourceProvider provider(path, nullptr);
    return provider.getMetadata();
}

// ---------------------------------------------------------------- loading

bool ConfigUtils::load(const std::string& text) {
    // A plain memory stream: a byte-order mark is not skipped.
    rapidjson::MemoryStream stream(text.data(), text.size());
    rapidjson::Document doc;
    if (!parseJsonStream(doc, stream) || !doc.IsObject()) {
        return false;
    }
    // The type comes first because isDynamic depends on it, and both the limit check and the
    // choice of reader depend on isDynamic. The limits are checked on the bare document, before a
    // single composition or asset is built from it.
    auto it = doc.FindMember("type");
    if (it != doc.MemberEnd() && it->value.IsInt()) {
        mTemplateType = it->value.GetInt();
    }
    it = doc.FindMember("uuid");
    if (it != doc.MemberEnd()) {
        readString(it->value, mUuid);
    }
    it = doc.FindMember("mod_type");
    if (it != doc.MemberEnd() && it->value.IsInt()) {
        mModType = it->value.GetInt();
    }
    if (!TemplateLimits::check(doc, isDynamic())) {
        return false;
    }
    if (isDynamic()) {
        readDynamic(doc);
    } else {
        readNormal(doc);
    }
    // A composition that contains itself makes the template unusable.
    return !hasNestingCycle();
}

// The order matters. "fps" is read ahead of "comps" because readComp hands mFps to each new
// composition. The duration at the root is read before the main composition so that the latter
// wins: with 300 at the root and 250 in the main composition, mDuration ends as 250.
void ConfigUtils::readNormal(const Value& root) {
    std::string mainName;
    bool hasMain = false;
    auto it = root.FindMember("main");
    if (it != root.MemberEnd()) {
        hasMain = readString(it->value, mainName);
    }
    it = root.FindMember("description");
    if (it != root.MemberEnd()) {
        readString(it->value, mDescription);
    }
    it = root.FindMember("fps");
    if (it != root.MemberEnd()) {
        readFps(it->value, mFps);
    }
    it = root.FindMember("duration");
    if (it != root.MemberEnd()) {
        readFrames(it->value, mDuration);
    }
    it = root.FindMember("version");
    if (it != root.MemberEnd()) {
        readString(it->value, mVersion);
    }
    it = root.FindMember("ui_version");
    if (it != root.MemberEnd()) {
        readString(it->value, mUiVersion);
    }
    it = root.FindMember("comps");
    if (it != root.MemberEnd() && it->value.IsArray()) {
        for (const auto& element : it->value.GetArray()) {
            if (!element.IsObject()) {
                continue;
            }
            CompData* comp = readComp(element);
            // emplace keeps the first composition of a name. A later one with the same name stays
            // owned and its layers stay indexed, but lookups by name do not reach it. The main
            // composition is entered here too.
            mOtherComps.emplace(comp->name, comp);
            auto name = element.FindMember("name");
            // Only the first composition with the main name becomes mMainComp; without a "main"
            // string there is none, and the size and duration of the compositions are not taken
            // over.
            if (!hasMain || mMainComp || name == element.MemberEnd() || !name->value.IsString() ||
                stringOf(name->value) != mainName) {
                continue;
            }
            mMainComp = comp;
            auto size = element.FindMember("size");
            if (size != element.MemberEnd()) {
                readSize(size->value, mWidth, mHeight);
            }
            auto duration = element.FindMember("duration");
            if (duration != element.MemberEnd()) {
                readFrames(duration->value, mDuration);
            }
        }
    }
    it = root.FindMember("assets");
    if (it != root.MemberEnd() && it->value.IsArray()) {
        for (const auto& element : it->value.GetArray()) {
            if (element.IsObject()) {
                readAsset(element);
            }
        }
    }
}

// The offsets are gathered before the main walk, since blocks are read in document order and
// "offsets" may stand after them. An entry is either a plain time or an object: {"intro": 12} and
// {"intro": {"time": 12}} both give style 0 and time 12.
void ConfigUtils::readDynamic(const Value& root) {
    // Composition name to (style, time); the first entry of a name holds.
    std::map<std::string, std::pair<int32_t, int32_t>> offsets;
    auto found = root.FindMember("offsets");
    if (found != root.MemberEnd() && found->value.IsObject()) {
        for (auto it = found->value.MemberBegin(); it != found->value.MemberEnd(); ++it) {
            std::pair<int32_t, int32_t> timing(0, 0);
            const Value& value = it->value;
            if (value.IsInt()) {
                timing.second = value.GetInt();
            } else if (value.IsObject()) {
                auto time = value.FindMember("time");
                if (time != value.MemberEnd() && time->value.IsInt()) {
                    timing.second = time->value.GetInt();
                }
                auto style = value.FindMember("style");
                if (style != value.MemberEnd() && style->value.IsInt()) {
                    timing.first = style->value.GetInt();
                }
            }
            offsets.emplace(stringOf(it->name), timing);
        }
    }
    // Only the entrance, the exit and the segments get offsets, as these are the blocks that place
    // puts on the timeline.
    auto applyOffsets = [&offsets](CompData* comp) {
        auto it = offsets.find(comp->name);
        if (it != offsets.end()) {
            comp->style = it->second.first;
            comp->time = it->second.second;
        }
    };
    auto readArray = [this](const Value& value, const std::function<void(CompData*)>& take) {
        if (!value.IsArray()) {
            return;
        }
        for (const auto& element : value.GetArray()) {
            if (element.IsObject()) {
                take(readComp(element));
            }
        }
    };

    for (auto it = root.MemberBegin(); it != root.MemberEnd(); ++it) {
        const std::string name = stringOf(it->name);
        const Value& value = it->value;
        if (name == "size") {
            readSize(value, mWidth, mHeight);
        } else if (name == "description") {
            readString(value, mDescription);
        } else if (name == "version") {
            readString(value, mVersion);
        } else if (name == "ui_version") {
            readString(value, mUiVersion);
        } else if (name == "fps") {
            readFps(value, mFps);
        } else if (name == "entrance" && value.IsObject()) {
            mEntrance = readComp(value);
            applyOffsets(mEntrance);
        } else if (name == "exit" && value.IsObject()) {
            mExit = readComp(value);
            applyOffsets(mExit);
        } else if (name == "sources") {
            readArray(value, [this](CompData* comp) { mSourceComps.emplace(comp->name, comp); });
        } else if (name == "others") {
            readArray(value, [this](CompData* comp) { mOtherComps.emplace(comp->name, comp); });
        } else if (name == "segments") {
            // Segments go into a list and not into a map by name: their order drives the planning,
            // and two segments of one name both take part.
            readArray(value, [this, &applyOffsets](CompData* comp) {
                mSegments.push_back(comp);
                applyOffsets(comp);
            });
        } else if (name == "foreground" && value.IsObject()) {
            mForeground = readComp(value);
        } else if (name == "background" && value.IsObject()) {
            mBackground = readComp(value);
        } else if (name == "assets" && value.IsArray()) {
            for (const auto& element : value.GetArray()) {
                if (element.IsObject()) {
                    readAsset(element);
                }
            }
        }
    }

    // Slots are counted in a second step because a block may show assets or compositions that
    // stand later in the document; the lookup maps are complete only now. The cycle check has not
    // run yet at this point, so the path set is what stops the recursion in a template that
    // contains itself.
    std::vector<CompData*> blocks;
    if (mEntrance) {
        blocks.push_back(mEntrance);
    }
    if (mExit) {
        blocks.push_back(mExit);
    }
    blocks.insert(blocks.end(), mSegments.begin(), mSegments.end());
    for (CompData* block : blocks) {
        std::set<const CompData*> path;
        computeReplaceNum(block, block->sources, path);
        processSegmentSourceRelatedAsset(block);
    }
}

// The composition is owned through a unique_ptr, so the pointers given out here and those in
// mLayersBySource stay valid while mOwnedComps grows. The index covers the layers of every
// composition read, in reading order, which processSegmentSourceRelatedAsset relies on.
CompData* ConfigUtils::readComp(const Value& object) {
    mOwnedComps.push_back(std::make_unique<CompData>(object, static_cast<double>(mFps)));
    CompData* comp = mOwnedComps.back().get();
    for (const auto& layer : comp->layers) {
        mLayersBySource[layer->source].push_back(layer.get());
    }
    return comp;
}

// For a repeated key the first asset is the one found by lookups, yet each asset with a UI is
// listed in mReplaceableAssets. mCompAssets is the subset that stands for compositions, and
// nesting is resolved through it alone.
void ConfigUtils::readAsset(const Value& object) {
    mOwnedAssets.push_back(std::make_unique<TemplateAsset>(object));
    TemplateAsset* asset = mOwnedAssets.back().get();
    if (asset->hasUI) {
        mReplaceableAssets.push_back(asset);
    }
    mAssets.emplace(asset->key, asset);
    auto type = object.FindMember("type");
    if (type != object.MemberEnd() && type->value.IsInt() && type->value.GetInt() == kAssetComposition) {
        mCompAssets.emplace(asset->key, asset);
    }
}

// Derives the text bit from the assets when the document did not set it: type 1 with a replaceable
// text asset becomes 0x201. One such asset is enough, so the search ends there.
void ConfigUtils::markTextAssets() {
    if ((mTemplateType & kTypeTextAssets) != 0) {
        return;
    }
    for (const TemplateAsset* asset : mReplaceableAssets) {
        if (asset->type == kAssetText) {
            mTemplateType |= kTypeTextAssets;
            return;
        }
    }
}

// Resolves a layer in two steps: its source is the key of a composition asset, and that asset's
// name is the name of the composition. The caller chooses the map, so null can mean that the layer
// shows no composition or that the composition is of the other kind.
CompData* ConfigUtils::nestedIn(const LayerData& layer, const std::map<std::string, CompData*>& comps) const {
    auto asset = mCompAssets.find(layer.source);
    if (asset == mCompAssets.end()) {
        return nullptr;
    }
    auto comp = comps.find(asset->second->name);
    return comp == comps.end() ? nullptr : comp->second;
}

// Looks at each layer whatever its type flags, and in both maps, so it follows more links than the
// recursive walks do. If A shows B and B shows A, A and B are both marked 1 when A comes up again,
// which is a cycle. A composition shared by two parents is already marked 2 at the second visit
// and is passed over.
bool ConfigUtils::hasNestingCycle() const {
    // The compositions each composition shows.
    auto nestedComps = [this](const CompData* comp) {
        std::vector<const CompData*> nested;
        for (const auto& layer : comp->layers) {
            for (const auto* comps : {&mOtherComps, &mSourceComps}) {
                if (const CompData* found = nestedIn(*layer, *comps)) {
                    nested.push_back(found);
                }
            }
        }
        return nested;
    };
    // Depth-first without recursion. 1: on the current path, 2: finished.
    std::map<const CompData*, int> state;
    for (const auto& start : mOwnedComps) {
        if (state[start.get()] != 0) {
            continue;
        }
        struct Step {
            const CompData* comp;
            std::vector<const CompData*> nested;
            size_t next;
        };
        std::vector<Step> path;
        path.push_back({start.get(), nestedComps(start.get()), 0});
        state[start.get()] = 1;
        while (!path.empty()) {
            Step& step = path.back();
            if (step.next == step.nested.size()) {
                state[step.comp] = 2;
                path.pop_back();
                continue;
            }
            // next is advanced before the push below, because push_back may move the elements of
            // path and leave step dangling. mark refers into a std::map, whose elements do not
            // move.
            const CompData* child = step.nested[step.next++];
            int& mark = state[child];
            if (mark == 1) {
                return true;
            }
            if (mark == 0) {
                mark = 1;
                path.push_back({child, nestedComps(child), 0});
            }
        }
    }
    return false;
}

// ---------------------------------------------------------------- queries

float ConfigUtils::getDuration() const {
    // In seconds: 250 frames at a rate of 25 give 10. For a dynamic template, planning replaces
    // mDuration, so the result follows the last file list.
    return static_cast<float>(mDuration) / mFps;
}

std::vector<TemplateAsset> ConfigUtils::getReplaceableAsset() const {
    std::vector<TemplateAsset> result;
    result.reserve(mReplaceableAssets.size());
    for (const TemplateAsset* asset : mReplaceableAssets) {
        result.push_back(*asset);
    }
    return result;
}

// In a normal template the key belongs to the asset. In a dynamic one it belongs to a layer, and
// the asset is the one that layer shows. An unknown key gives a default asset.
TemplateAsset ConfigUtils::getAssetByUIKey(const std::string& uiKey) const {
    if (!isDynamic()) {
        for (const auto& entry : mAssets) {
            if (entry.second->uiKey == uiKey) {
                return *entry.second;
            }
        }
        return TemplateAsset();
    }
    // The order decides when several layers carry the key: other compositions, segments, entrance,
    // exit, foreground, background and source compositions last. The first layer found settles the
    // answer, even when its source names no asset.
    std::vector<const CompData*> order;
    for (const auto& entry : mOtherComps) {
        order.push_back(entry.second);
    }
    order.insert(order.end(), mSegments.begin(), mSegments.end());
    for (const CompData* comp : {mEntrance, mExit, mForeground, mBackground}) {
        if (comp) {
            order.push_back(comp);
        }
    }
    for (const auto& entry : mSourceComps) {
        order.push_back(entry.second);
    }
    for (const CompData* comp : order) {
        for (const auto& layer : comp->layers) {
            if (layer->uiKey != uiKey) {
                continue;
            }
            auto asset = mAssets.find(layer->source);
            return asset == mAssets.end() ? TemplateAsset() : *asset->second;
        }
    }
    return TemplateAsset();
}

// Walks from the main composition with a window from its start to the full duration, and collects
// per source when it can be seen. Each replaceable asset gets a record, with no ranges if it does
// not show up.
std::vector<TemplateAssetTimeRange> ConfigUtils::getReplaceableAssetTimeRange() const {
    std::vector<TemplateAssetTimeRange> result;
    if ((mTemplateType & kTypeNormalBit) == 0) {
        return result;
    }
    std::map<std::string, std::vector<RangeData>> ranges;
    if (mMainComp) {
        RangeData window;
        window.end = getDuration();
        std::set<const CompData*> path;
        sourceTimeRange(mMainComp, ranges, window, path);
    }
    for (const TemplateAsset* asset : mReplaceableAssets) {
        TemplateAssetTimeRange record(*asset);
        auto found = ranges.find(asset->key);
        if (found != ranges.end()) {
            for (const RangeData& range : found->second) {
                // A range that plays backwards has its start after its end, so both are sorted
                // here. An asset shown by several layers over the same span gets that span once.
                TimeRange span{std::min(range.start, range.end), std::max(range.start, range.end)};
                bool seen =
                    std::any_of(record.ranges.begin(), record.ranges.end(), [&span](const TimeRange& r) {
                        return DnSecondsEqual(r.start, span.start, true) &&
                               DnSecondsEqual(r.end, span.end, true);
                    });
                if (!seen) {
                    record.ranges.push_back(span);
                }
            }
        }
        result.push_back(std::move(record));
    }
    return result;
}

void ConfigUtils::sourceTimeRange(const CompData* comp, std::map<std::string, std::vector<RangeData>>& ranges,
                                  const RangeData& parent, std::set<const CompData*>& path) const {
    if (!path.insert(comp).second) {
        return;
    }
    for (const auto& layer : comp->layers) {
        if (!layer->hasType(LayerData::kTypeSource)) {
            continue;
        }
        // Times are in seconds of the main composition. For a layer at 25 fps with range {0, 50,
        // 100}, parent scale 1 and offset 2, zero is 2, in is 4 and out is 8; a parent window of 3
        // to 7 cuts this to 4 to 7. zero becomes the offset for what is nested inside the layer.
        const double f = layer->owner->fps;
        if (!(f > 0)) {
            continue;
        }
        const double s = parent.scale;
        const double o = parent.offset;
        const double zero = layer->range[0] / f * s + o;
        const double in = layer->range[1] / f * s + o;
        const double out = (static_cast<double>(layer->range[1]) + layer->range[2]) / f * s + o;
        const double p0 = parent.start;
        const double p1 = parent.end;
        // A reversed layer has its out before its in, so the clipping swaps min and max. With in
        // 4, out 2, stretch -1 and a window of 0 to 10, the range runs from 4 down to 2 with scale
        // -1. Under a reversed parent the window itself runs downwards, and the second branch
        // mirrors the first.
        const bool forwards = layer->stretch > 0;
        RangeData range;
        range.offset = zero;
        if (s > 0) {
            range.start = forwards ? std::max(p0, in) : std::min(p1, in);
            range.end = forwards ? std::min(p1, out) : std::max(p0, out);
        } else {
            range.start = forwards ? std::min(p0, in) : std::max(p1, in);
            range.end = forwards ? std::max(p1, out) : std::min(p0, out);
        }
        range.scale = layer->stretch * s;
        // The direction of the range must agree with the sign of its scale. A range clipped away
        // entirely comes out turned round and fails, as does one of at most 0.01 seconds or with a
        // stretch of 0.
        const bool visible = (range.end - range.start > 0.01 && range.scale > 0) ||
                             (range.start - range.end > 0.01 && range.scale < 0);
        if (!visible) {
            continue;
        }
        ranges[layer->source].push_back(range);
        if (layer->hasType(LayerData::kTypeNestedComp)) {
            if (const CompData* nested = nestedIn(*layer, mOtherComps)) {
                sourceTimeRange(nested, ranges, range, path);
            }
        }
    }
    // Only the current path is remembered. Once it is left, a composition shown by two layers is
    // walked again for the second and gives its own ranges.
    path.erase(comp);
}

// mFileSlots is filled by finishPlan, so the result is empty before any plan, for a file that was
// not placed, and for a block whose slots have no related assets.
std::vector<TemplateAsset> ConfigUtils::getRelatedAssetForFile(int32_t index) const {
    if (!isDynamic() || index < 0 || static_cast<size_t>(index) >= mFileSlots.size()) {
        return {};
    }
    const auto& slot = mFileSlots[static_cast<size_t>(index)];
    if (!slot.first || slot.second < 0 ||
        static_cast<size_t>(slot.second) >= slot.first->relatedAssets.size()) {
        return {};
    }
    return slot.first->relatedAssets[static_cast<size_t>(slot.second)];
}

// ------------------------------------------------------ replaceable content

void ConfigUtils::computeReplaceNum(const CompData* comp, std::vector<std::string>& sources,
                                    std::set<const CompData*>& path) const {
    // Fills sources with one asset key per source composition reachable from the block, in the
    // order of the layers, going into nested compositions. The size of that list is the number of
    // files the block takes. If assets a and b both name "photo" and c names "title", the list is
    // a, c: two slots.
    if (!path.insert(comp).second) {
        return;
    }
    for (const auto& layer : comp->layers) {
        if (!layer->hasType(LayerData::kTypeSource)) {
            continue;
        }
        auto asset = mCompAssets.find(layer->source);
        if (asset == mCompAssets.end()) {
            continue;
        }
        const std::string& compName = asset->second->name;
        if (mSourceComps.count(compName) != 0) {
            // One slot per source composition, whichever asset shows it.
            bool listed =
                std::any_of(sources.begin(), sources.end(), [this, &compName](const std::string& key) {
                    auto known = mCompAssets.find(key);
                    return known != mCompAssets.end() && known->second->name == compName;
                });
            if (!listed) {
                sources.push_back(layer->source);
            }
        } else if (const CompData* nested = nestedIn(*layer, mOtherComps)) {
            computeReplaceNum(nested, sources, path);
        }
    }
    path.erase(comp);
}

// Gathers layers that have a UI key, depth first. A composition shown twice delivers its layers
// twice; the caller's map by number drops the repeats.
void ConfigUtils::collectUIKeyLayer(const CompData* comp, std::vector<const LayerData*>& layers,
                                    std::set<const CompData*>& path) const {
    if (!path.insert(comp).second) {
        return;
    }
    for (const auto& layer : comp->layers) {
        if (!layer->uiKey.empty()) {
            layers.push_back(layer.get());
        }
        if (layer->hasType(LayerData::kTypeNestedComp)) {
            if (const CompData* nested = nestedIn(*layer, mOtherComps)) {
                collectUIKeyLayer(nested, layers, path);
            }
        }
    }
    path.erase(comp);
}

// Links each slot with further assets through numbered UI keys. The slot's key is that of the
// first layer, anywhere in the template, that shows its source and has a key. Layers inside the
// block named "photo.1" and "photo.2" then belong to the slot with the key "photo".
void ConfigUtils::processSegmentSourceRelatedAsset(CompData* comp) {
    std::vector<std::string> slotKeys;
    bool anyKey = false;
    for (const std::string& source : comp->sources) {
        std::string key;
        auto layers = mLayersBySource.find(source);
        if (layers != mLayersBySource.end()) {
            for (const LayerData* layer : layers->second) {
                if (!layer->uiKey.empty()) {
                    key = layer->uiKey;
                    break;
                }
            }
        }
        anyKey = anyKey || !key.empty();
        slotKeys.push_back(key);
    }
    // Without a key no numbered layer can match. relatedAssets is then not sized to the slots,
    // which is why getRelatedAssetForFile checks the index against it.
    if (!anyKey) {
        return;
    }
    std::vector<const LayerData*> keyed;
    std::set<const CompData*> path;
    collectUIKeyLayer(comp, keyed, path);

    comp->relatedAssets.assign(slotKeys.size(), {});
    std::vector<std::map<int32_t, const LayerData*>> numbered(slotKeys.size());
    for (const LayerData* layer : keyed) {
        std::string name;
        int32_t number = 0;
        if (!splitNumberedKey(layer->uiKey, name, number)) {
            continue;
        }
        // When two slots have the same key, the first one takes the numbered layers.
        for (size_t slot = 0; slot < slotKeys.size(); ++slot) {
            if (!slotKeys[slot].empty() && slotKeys[slot] == name) {
                numbered[slot].emplace(number, layer);
                break;
            }
        }
    }
    // The numbers must run from 1 without a gap. With 1, 2 and 4 the slot gets the assets of 1 and
    // 2, and 4 is skipped since 3 was expected. A layer whose source names no asset counts as a
    // gap too.
    for (size_t slot = 0; slot < slotKeys.size(); ++slot) {
        int32_t expected = 1;
        for (const auto& entry : numbered[slot]) {
            if (entry.first != expected) {
                continue;
            }
            auto asset = mAssets.find(entry.second->source);
            if (asset != mAssets.end()) {
                comp->relatedAssets[slot].push_back(*asset->second);
                ++expected;
            }
        }
    }
}

bool ConfigUtils::parseReplaceJson(const std::string& text,
                                   std::vector<DnReplaceableAssetInfo>& files) const {
    return Config::readReplaceJson(text, isDynamic(), files);
}

// ---------------------------------------------------------------- planning

struct ConfigUtils::Cursor {
    // Where the last placed block ends. It is signed because a negative offset can move a block
    // before frame 0.
    int64_t position = 0;  // template frames
};

// Appends a block and moves the cursor to its end. After an entrance of 50 frames, a segment with
// time -10 and duration 100 starts at 40, overlaps the entrance by 10 frames and ends at 140. The
// file indices must lie within mPlan.fileEntries, which setReplaceFile sizes beforehand.
void ConfigUtils::place(Cursor& cursor, DynamicPlan::Role role, CompData* comp, std::vector<int32_t> files) {
    DynamicPlan::Entry entry;
    entry.role = role;
    entry.comp = comp;
    entry.duration = comp->duration;
    // The entrance starts the video; every other block is moved by its offset.
    entry.startFrame = role == DynamicPlan::Role::kEntrance ? 0 : cursor.position + comp->time;
    cursor.position = entry.startFrame + comp->duration;
    const size_t index = mPlan.entries.size();
    for (int32_t file : files) {
        mPlan.fileEntries[static_cast<size_t>(file)].push_back(index);
    }
    // The list is moved only after the loop above has read it.
    entry.files = std::move(files);

    auto& placements = mCompPlacements[comp->name];
    if (!placements.first) {
        placements.first = comp;
    }
    // The recorded placement is cut off at 0, while the plan entry and the ordered composition
    // keep a negative start.
    placements.second.push_back(static_cast<uint64_t>(std::max<int64_t>(0, entry.startFrame)));
    OrderedComp ordered;
    ordered.comp = comp;
    ordered.startFrame = static_cast<double>(entry.startFrame);
    mOrderedComps.push_back(ordered);
    mPlan.entries.push_back(std::move(entry));
}

// How many seconds of a file the segment shows, or -1 when it cannot show a piece, which needs
// exactly one source and a layer for the file. A source composition of 90 frames at 30 fps with a
// layer length of 60 gives the smaller of 3 and 2 seconds. The layer length is negative for a
// reversed layer, hence the absolute value.
double ConfigUtils::pieceLength(const CompData* segment) const {
    if (segment->sources.size() != 1) {
        return -1;
    }
    auto asset = mCompAssets.find(segment->sources[0]);
    if (asset == mCompAssets.end()) {
        return -1;
    }
    auto source = mSourceComps.find(asset->second->name);
    if (source == mSourceComps.end()) {
        return -1;
    }
    const CompData* comp = source->second;
    const LayerData* layer = replaceableLayer(comp);
    const double fps = rateOf(comp, mFps);
    if (!layer || !(fps > 0)) {
        return -1;
    }
    const double length =
        std::min(static_cast<double>(comp->duration) / fps, std::abs(layer->range[2]) / fps);
    return std::max(0.0, length);
}

// Covers one video with as many segments as it needs, starting at firstSegment and going round the
// list. True means the file is dealt with. False means that nothing was placed, so the caller can
// plan the file in the usual way from the same cursor.
bool ConfigUtils::spreadVideo(Cursor& cursor, const DnReplaceableAssetInfo& file, int32_t fileIndex,
                              size_t firstSegment) {
    const VideoSourceMetadata metadata = mProbe ? mProbe(file.path) : probeVideo(file.path);
    double length = metadata.duration;
    // A source that reports no duration is measured by its frames: 250 frames at 25 fps are 10
    // seconds.
    if (length == 0 && metadata.frameRate > 0) {
        length = static_cast<double>(metadata.frameCount) / metadata.frameRate;
    }
    if (!std::isfinite(length) || length <= 0) {
        // Nothing to spread: the file is planned like any other.
        return false;
    }
    // With a clip range the pieces start at its start and the split ends when
    // the absolute offset passes the range's length (clipEnd - clipStart);
    // an unset end makes that length negative, so one piece plays. Values
    // beyond the file are limited to it; an unset start is 0.
    double start = 0;
    double available = length;
    double end = length;
    if (file.clipStart > 0.001 || file.clipEnd > 0.001) {
        start = DnSecondsClamp(file.clipStart, 0, length);
        if (file.clipEnd >= 0) {
            end = DnSecondsClamp(file.clipEnd, 0, length);
        }
        available = (file.clipEnd < 0 ? file.clipEnd : end) - start;
    }

    const size_t count = mSegments.size();
    double offset = start;
    double cycleStart = offset;
    bool placedInCycle = false;
    size_t steps = 0;
    size_t index = firstSegment;
    for (;;) {
        CompData* segment = mSegments[index];
        const double piece = pieceLength(segment);
        if (piece >= 0) {
            place(cursor, DynamicPlan::Role::kSegment, segment, {fileIndex});
            // place has just appended to both lists, so back() is this piece in each of them.
            // sourceStart is in seconds in the plan entry and in template frames in the ordered
            // composition.
            DynamicPlan::Entry& entry = mPlan.entries.back();
            entry.piece = true;
            entry.sourceStart = offset;
            OrderedComp& ordered = mOrderedComps.back();
            ordered.fileIndex = fileIndex;
            ordered.sourceStart = mFps * offset;
            placedInCycle = true;
            const double next = offset + piece;
            // The margin avoids a tiny piece at the end. With pieces of 3 seconds and a file of
            // 9.1, the third piece reaches 9, past 8.9, and becomes the last, lasting from 6 to
            // 9.1. With a file of 10 seconds, 9 is not past 9.8, so a fourth piece shows the final
            // second.
            if (next > available - kSpreadEndMargin) {
                entry.lastPiece = true;
                ordered.sourceDuration = (end - offset) * mFps;
                return true;
            }
            const double rate = rateOf(segment, mFps);
            // The segment's time, turned into seconds, shifts where the next piece starts in the
            // file: after a piece of 3 seconds from 0, a time of -10 at 25 fps starts the next one
            // at 2.6.
            offset = next + (rate > 0 ? segment->time / rate : 0);
        }
        index = (index + 1) % count;
        // The two checks below look at a full round of the segments, so they wait until each
        // segment has been tried once.
        if (++steps < count) {
            continue;
        }
        if (!placedInCycle) {
            // No segment can show a piece (only possible in the first cycle,
            // so nothing was placed).
            DNLogError("Dynamic template: no segment can show a piece of %s, it is placed whole",
                       file.path.c_str());
            return false;
        }
        if (!(offset > cycleStart)) {
            // The pieces do not advance through the file: the last one ends it.
            DNLogError("Dynamic template: the pieces of %s have no length, the split ends", file.path.c_str());
            DynamicPlan::Entry& entry = mPlan.entries.back();
            entry.lastPiece = true;
            mOrderedComps.back().sourceDuration = (end - entry.sourceStart) * mFps;
            return true;
        }
        // The round moved forward, so the next one is measured against its own start.
        steps = 0;
        placedInCycle = false;
        cycleStart = offset;
    }
}

// Each call plans from nothing, so it can be repeated with another list. The parsed compositions
// stay as they are; the former plan, placements and file slots are dropped.
void ConfigUtils::setReplaceFile(const std::vector<DnReplaceableAssetInfo>& allFiles, bool adaptVideo) {
    if (!isDynamic() || !mValid) {
        return;
    }
    mPlan = DynamicPlan();
    mCompPlacements.clear();
    mOrderedComps.clear();
    mFileSlots.clear();

    size_t fileCount = allFiles.size();
    if (fileCount > kMaxFiles) {
        DNLogError("Template analysis: %zu replacement files, planning %llu", fileCount,
                   static_cast<unsigned long long>(kMaxFiles));
        fileCount = kMaxFiles;
    }
    const int32_t n = static_cast<int32_t>(fileCount);
    mPlan.fileEntries.resize(fileCount);

    // Runs of consecutive videos: first index to last index.
    std::map<int32_t, int32_t> runs;
    // For two videos, a photo and a video, the map is {0: 1, 3: 3}. It stays empty without
    // adaptVideo, which switches spreading off below.
    if (adaptVideo) {
        int32_t runStart = -1;
        for (int32_t i = 0; i < n; ++i) {
            if (isVideoPath(allFiles[static_cast<size_t>(i)].path)) {
                if (runStart < 0) {
                    runStart = i;
                }
                runs[runStart] = i;
            } else {
                runStart = -1;
            }
        }
    }
    auto range = [](int32_t first, int32_t end) {
        std::vector<int32_t> files;
        for (int32_t i = first; i < end; ++i) {
            files.push_back(i);
        }
        return files;
    };

    Cursor cursor;
    const int32_t entranceSlots = mEntrance ? static_cast<int32_t>(mEntrance->sources.size()) : 0;
    const int32_t exitSlots = mExit ? static_cast<int32_t>(mExit->sources.size()) : 0;
    // The entrance takes files from the front and the exit from the back; the segments share those
    // from pos up to limit. With 10 files, one entrance slot and two exit slots, pos is 1 and
    // limit is 8, so 7 files go to the segments. limit can be negative when there are fewer files
    // than exit slots.
    int32_t pos = entranceSlots;
    int32_t limit = n - exitSlots;

    if (mEntrance) {
        std::vector<int32_t> files;
        if (entranceSlots > 0 && limit >= 0) {
            files = range(0, std::min(entranceSlots, n));
        }
        place(cursor, DynamicPlan::Role::kEntrance, mEntrance, std::move(files));
    }

    std::vector<CompData*> singles;
    size_t slotSum = 0;
    for (CompData* segment : mSegments) {
        slotSum += segment->sources.size();
        if (segment->sources.size() == 1) {
            singles.push_back(segment);
        }
    }
    // The loop below advances by the slots of the segments, so it would not end if none had a
    // slot. The plan then closes with the entrance alone, or empty.
    if (mSegments.empty() || slotSum == 0) {
        finishPlan(cursor.position);
        return;
    }

    const size_t segmentCount = mSegments.size();
    // The segments take turns until the files run out. With segments of 1 and 2 slots and 5 files
    // they take 1, 2 and 1; the next has 2 slots but one file is left, so the segment with one
    // slot gets it. A segment without slots is placed when its turn comes and uses no file.
    for (size_t pass = 0; pos < limit; ++pass) {
        const size_t segmentIndex = pass % segmentCount;
        CompData* segment = mSegments[segmentIndex];
        const int32_t slots = static_cast<int32_t>(segment->sources.size());
        const int32_t remaining = limit - pos;

        // Spreading needs a segment with one source, the only kind for which pieceLength gives a
        // length.
        if (adaptVideo && !runs.empty() && !singles.empty()) {
            // upper_bound finds the first run that starts after pos, so the one before it is the
            // only run that can contain pos. With {0: 1, 3: 3} and pos 2, that is the run 0 to 1,
            // which ends too early, and file 2 is planned normally.
            auto run = runs.upper_bound(pos);
            if (run != runs.begin()) {
                --run;
                // File pos and the files the segment would take are videos.
                if (run->second >= pos + std::max(slots, 1) - 1 &&
                    spreadVideo(cursor, allFiles[static_cast<size_t>(pos)], pos, segmentIndex)) {
                    // The files the segment would have taken are passed
                    // over; a segment without slots counts as one.
                    pos += std::max(slots, 1);
                    continue;
                }
            }
        }
        if (remaining >= slots) {
            place(cursor, DynamicPlan::Role::kSegment, segment, range(pos, pos + slots));
            pos += slots;
            continue;
        }
        // Too few files are left for this segment. The first segment with exactly that many slots
        // takes them; otherwise the single ones take one file each in turn. With 2 files left and
        // segments of 1 and 3 slots, the single segment is placed twice.
        CompData* fitting = nullptr;
        for (CompData* candidate : mSegments) {
            if (static_cast<int32_t>(candidate->sources.size()) == remaining) {
                fitting = candidate;
                break;
            }
        }
        if (fitting) {
            place(cursor, DynamicPlan::Role::kSegment, fitting, range(pos, limit));
            pos = limit;
        } else if (!singles.empty()) {
            for (size_t i = 0; pos < limit; ++i, ++pos) {
                place(cursor, DynamicPlan::Role::kSegment, singles[i % singles.size()], {pos});
            }
        }
        // Files no segment fits stay unplaced.
        break;
    }
    // A spread video may have passed over files beyond limit, when the run of videos reached into
    // those of the exit. The exit then starts after them, so a file is not used twice.
    limit = std::max(limit, pos);

    if (mExit) {
        std::vector<int32_t> files;
        if (exitSlots > 0 && limit < n) {
            files = range(limit, n);
        }
        // The exit is placed even when no file is left for it.
        place(cursor, DynamicPlan::Role::kExit, mExit, std::move(files));
    }
    finishPlan(cursor.position);
}

// Closes the plan: the end of the last block becomes the duration. Each file is then tied to the
// first block that shows it, and its place in that block's file list is the slot number. If a
// segment holds files 3 and 4, file 4 gets slot 1. A file without a block keeps a null composition
// and -1.
void ConfigUtils::finishPlan(int64_t position) {
    mPlan.duration = std::max<int64_t>(0, position);
    mDuration = static_cast<uint64_t>(mPlan.duration);
    mFileSlots.assign(mPlan.fileEntries.size(), {nullptr, -1});
    for (size_t file = 0; file < mPlan.fileEntries.size(); ++file) {
        if (mPlan.fileEntries[file].empty()) {
            continue;
        }
        const DynamicPlan::Entry& entry = mPlan.entries[mPlan.fileEntries[file].front()];
        auto slot = std::find(entry.files.begin(), entry.files.end(), static_cast<int32_t>(file));
        mFileSlots[file] = {entry.comp, static_cast<int32_t>(slot - entry.files.begin())};
    }
}

}  // namespace Core
}  // namespace Orvanta
