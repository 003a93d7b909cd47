/*
 * Swaps the media and texts of a loaded template for those a replace json asks for. For a dynamic
 * template the json is first turned into records that name their layers, then the records are
 * applied; otherwise its entries are matched by position with the configuration's assets, and the
 * precise items nested in them follow. Both ways share the lower steps: make or draw a file
 * source, fit it to the old frame, set power text data, place layers. Keys of sources made on the
 * way are gathered for the closing cleanup, which unloads sources nothing uses.
 */
#include "Manager/ReplaceSourceManager2.h"

#include <cmath>

#include <rapidjson/document.h>
#include <rapidjson/pointer.h>

#include "Base/Euler.h"
#include "Base/FileManager.h"
#include "Base/Mat4.h"
#include "Base/Quaternion.h"
#include "Base/Unique.h"
#include "Base/Vec3.h"
#include "Composition/RenderAVLayer.h"
#include "Composition/RenderComp.h"
#include "Log/corelog.h"
#include "Manager/DynamicConstructResult.h"
#include "Manager/DynamicSegmentComp.h"
#include "Manager/RenderContext.h"
#include "Manager/RenderManager.h"
#include "Media/AVFileType.h"
#include "Media/AVSource.h"
#include "Media/SourceManager.h"
#include "Template/AssetConfig.h"
#include "Template/Config.h"
#include "Template/JsonRead.h"
#include "Template/TemplateLimits.h"
#include "Template/TemplateType.h"
#include "Text/TextBuilder.h"
#include "Text/TextDataCommon.h"
#include "Text/TextSourceProvider.h"

namespace Orvanta {
namespace Core {

namespace {

using rapidjson::Value;

// Entry types of the json. An entry of the second type that names a ready file is handled as the
// first.
constexpr int32_t kTypeMedia = 1;
constexpr int32_t kTypeTextImage = 2;
constexpr int32_t kTypePowerText = 3;
// Compared with sourceType() before text data is set on the source of a layer found by key.
constexpr int kSourceTypeText = 6;
// Largest side of a text image: 4096 passes, 4097 makes drawTextImage return an empty path.
constexpr int kTextAreaLimit = 4096;
// 180 / pi. The Euler angles come out in radians, while the layer transform is given degrees.
constexpr float kRadiansToDegrees = 57.29578f;

// The length comes from the value rather than from a terminator, so a string with a zero character
// inside is kept whole.
std::string stringOf(const Value& value) {
    return std::string(value.GetString(), value.GetStringLength());
}

// Null for a missing key and also for a value that is no object. The second test must come before
// FindMember, which asserts on anything but an object.
const Value* member(const Value& object, const char* key) {
    if (!object.IsObject()) {
        return nullptr;
    }
    auto it = object.FindMember(key);
    return it == object.MemberEnd() ? nullptr : &it->value;
}

// An empty result stands for a missing member, one of another type and an empty string alike. A
// caller that has to tell them apart must look at the member itself.
std::string stringMember(const Value& object, const char* key) {
    const Value* value = member(object, key);
    return value && value->IsString() ? stringOf(*value) : std::string();
}

// Leaves out untouched on failure, so callers preset their default and may ignore the result. A
// number written as 2.0 is parsed as a double and does not count as an integer.
bool intMember(const Value& object, const char* key, int32_t& out) {
    const Value* value = member(object, key);
    if (!value || !value->IsInt()) {
        return false;
    }
    out = value->GetInt();
    return true;
}

// "position" and "position_ali": x from element 0, y from element 1.
bool readPoint(const Value& array, Vec2& point) {
    // Each element counts by itself: [null, 40] changes y to 40, keeps x and still reports a point
    // as read.
    bool read = false;
    if (array.Size() > 0 && array[0].IsNumber()) {
        point.x = static_cast<float>(array[0].GetDouble());
        read = true;
    }
    if (array.Size() > 1 && array[1].IsNumber()) {
        point.y = static_cast<float>(array[1].GetDouble());
        read = true;
    }
    return read;
}

// An object with a "ui" object, with an optional UTF-8 byte-order mark.
bool parseAssetJson(const std::string& text, rapidjson::Document& doc, bool skipBom) {
    const char* begin = text.c_str();
    size_t length = text.size();
    // The length test comes first, so a text shorter than three bytes is never indexed past its
    // end.
    if (skipBom && length >= 3 && static_cast<unsigned char>(begin[0]) == 0xEF &&
        static_cast<unsigned char>(begin[1]) == 0xBB && static_cast<unsigned char>(begin[2]) == 0xBF) {
        begin += 3;
        length -= 3;
    }
    return parseJsonDocument(doc, begin, length) && doc.IsObject();
}

// Callers use this before they write doc["ui"], because operator[] asserts when the member is
// missing.
bool hasUiObject(const Value& doc) {
    const Value* ui = member(doc, "ui");
    return ui && ui->IsObject();
}

// The text image exists: a drawing or saving that failed leaves the slot
// as it was.
bool usableImage(const std::string& path) {
    // drawTextImage returns the target path even after a failed save, so a non-empty path alone
    // does not prove there is an image.
    return !path.empty() && FileManager::isFile(path);
}

// Splits the matrix into translation, rotation and scale and sets them at time 0. The anchor is
// zero, so the translation is where the layer's own origin lands. With rotationZOnly the x and y
// angles are dropped, which suits a flat affine matrix.
void setTransformFromMatrix(RenderLayer* layer, const Mat4& matrix, bool rotationZOnly) {
    Vec3 translation;
    Vec3 scale;
    Quaternion rotation;
    matrix.decompose(translation, rotation, scale);
    Euler angles;
    // The angles are taken in the default order of Euler, so that x, y and z can be handed on as
    // separate rotations.
    angles.setWithQuaternion(rotation, Euler().order);
    const Vec3 degrees = rotationZOnly ? Vec3(0, 0, angles.z * kRadiansToDegrees)
                                       : Vec3(angles.x * kRadiansToDegrees, angles.y * kRadiansToDegrees,
                                              angles.z * kRadiansToDegrees);
    layer->setTransformAtTime(Vec3(0, 0, 0), translation, degrees, scale, 0);
}

}  // namespace

// ---- attribute records ----

ReplaceSourceManager2::MediaAttr::MediaAttr() = default;

// Walks the members instead of looking each one up, so both spellings of the position are served
// and the later one wins. A member of the wrong type is ignored and the default stays. A bad
// adapt_type or transform marks the whole record unusable, which callers must check before they
// use it.
ReplaceSourceManager2::MediaAttr::MediaAttr(const Value& json) {
    if (!json.IsObject()) {
        return;
    }
    for (auto it = json.MemberBegin(); it != json.MemberEnd(); ++it) {
        const Value& value = it->value;
        if ((it->name == "position" || it->name == "position_ali") && value.IsArray()) {
            // readPoint stands on the left so that it runs every time; a later array without
            // numbers does not clear the flag set by an earlier one.
            hasPosition = readPoint(value, position) || hasPosition;
        } else if (it->name == "size" && value.IsArray()) {
            if (value.Size() > 0 && value[0].IsInt()) {
                width = value[0].GetInt();
                hasSize = true;
            }
            if (value.Size() > 1 && value[1].IsInt()) {
                height = value[1].GetInt();
                hasSize = true;
            }
        } else if (it->name == "adapt_type" && value.IsInt()) {
            const int type = value.GetInt();
            // Checked before the cast, because a value outside the enumeration would match none of
            // the fitting modes. This relies on None and Transform being its lowest and highest
            // values.
            if (type < None || type > Transform) {
                DNLogWarn("Replace entry: unknown adapt_type %d, entry skipped", type);
                unusable = true;
            } else {
                adaptType = static_cast<MediaAdaptType>(type);
            }
        } else if (it->name == "transform" && value.IsArray()) {
            // All six elements are tested before any is read, since GetDouble asserts on a value
            // that is no number. The loop ends at the first bad element.
            bool numbers = value.Size() == 6;
            for (rapidjson::SizeType i = 0; numbers && i < 6; ++i) {
                numbers = value[i].IsNumber();
            }
            if (!numbers) {
                DNLogWarn("Replace entry: transform needs 6 numbers, entry skipped");
                unusable = true;
                continue;
            }
            transform =
                Affine(static_cast<float>(value[0].GetDouble()), static_cast<float>(value[1].GetDouble()),
                       static_cast<float>(value[2].GetDouble()), static_cast<float>(value[3].GetDouble()),
                       static_cast<float>(value[4].GetDouble()), static_cast<float>(value[5].GetDouble()));
        } else if (it->name == "loop" && value.IsInt()) {
            assetInfo.loop = value.GetInt();
        } else if (it->name == "volume" && value.IsNumber()) {
            assetInfo.volume = static_cast<float>(value.GetDouble());
        } else if (it->name == "clip_start" && value.IsNumber()) {
            // The trip through float rounds the time to float precision: 0.1 is stored as about
            // 0.1000000015. The same holds for clip_end.
            assetInfo.clipStart = static_cast<double>(static_cast<float>(value.GetDouble()));
        } else if (it->name == "clip_end" && value.IsNumber()) {
            assetInfo.clipEnd = static_cast<double>(static_cast<float>(value.GetDouble()));
        }
    }
}

// Minus one in each channel marks a colour as not given. Users ask isNil before they pass a fill
// or stroke on, so the template's colour stays.
ReplaceSourceManager2::TextAttr::TextAttr() : fill(-1, -1, -1, -1), stroke(-1, -1, -1, -1) {}

// Delegates first, so the unset marks are in place even when json is no object. Text, adapt,
// stroke width and stroke order need flags of their own, because an empty text, false or 0 is a
// value a user may want. Font names use the empty string and the font size a non-positive number
// for "not given".
ReplaceSourceManager2::TextAttr::TextAttr(const Value& json) : TextAttr() {
    if (!json.IsObject()) {
        return;
    }
    for (auto it = json.MemberBegin(); it != json.MemberEnd(); ++it) {
        const Value& value = it->value;
        if (it->name == "text" && value.IsString()) {
            text = stringOf(value);
            hasText = true;
        } else if (it->name == "adapt" && value.IsBool()) {
            adapt = value.GetBool();
            hasAdapt = true;
        } else if (it->name == "fill" && value.IsString()) {
            fill = Color(stringOf(value));
        } else if (it->name == "stroke" && value.IsString()) {
            stroke = Color(stringOf(value));
        } else if (it->name == "stroke_width" && value.IsNumber()) {
            strokeWidth = static_cast<float>(value.GetDouble());
            hasStrokeWidth = true;
        } else if (it->name == "size" && value.IsNumber()) {
            // The limit also keeps the cast to int32_t defined, NaN included. Fractions are cut
            // off, so 36.9 gives 36. The -1 is passed over later, where a size is used if it is
            // above 0.
            const float size = static_cast<float>(value.GetDouble());
            // Out-of-range sizes keep the template's.
            fontSize = std::isfinite(size) && std::fabs(size) < 1e6f ? static_cast<int32_t>(size) : -1;
        } else if (it->name == "stroke_over_fill" && value.IsBool()) {
            strokeOverFill = value.GetBool();
            hasStrokeOverFill = true;
        } else if (it->name == "font_family" && value.IsString()) {
            fontFamily = stringOf(value);
        } else if (it->name == "font_file" && value.IsString()) {
            fontFile = stringOf(value);
        } else if ((it->name == "position" || it->name == "position_ali") && value.IsArray() &&
                   !value.Empty()) {
            if (value[0].IsNumber()) {
                position.x = static_cast<float>(value[0].GetDouble());
            }
            if (value.Size() > 1 && value[1].IsNumber()) {
                position.y = static_cast<float>(value[1].GetDouble());
            }
            hasPosition = true;
        }
    }
}

// ---- construction ----

ReplaceSourceManager2::ReplaceSourceManager2(RenderContext* context, TextImageCallback callback)
    : mContext(context),
      mManager(context),
      mComp(context),
      mConfig(context ? context->config() : nullptr),
      mTextImageCallback(std::move(callback)) {}

// The keys name the sources that sourcesWithKey searches by ui key. Without a composition there is
// no render manager either, and replace then returns at once.
ReplaceSourceManager2::ReplaceSourceManager2(RenderComp* comp, std::vector<std::string> keys, Config* config,
                                             TextImageCallback callback)
    : mManager(comp ? comp->manager() : nullptr),
      mComp(comp),
      mReplaceableKeys(std::move(keys)),
      mConfig(config),
      mTextImageCallback(std::move(callback)) {}

// With no configuration there are no assets to match by position, so the items inside "replaces"
// are what such a manager can handle.
ReplaceSourceManager2::ReplaceSourceManager2(RenderComp* comp, std::vector<std::string> keys,
                                             TextImageCallback callback)
    : ReplaceSourceManager2(comp, std::move(keys), nullptr, std::move(callback)) {}

ReplaceSourceManager2::~ReplaceSourceManager2() = default;

// The manager lives for this one call, so its list of new sources starts empty and cleanUp has run
// before it is gone.
void ReplaceSourceManager2::replace(RenderContext* context, const std::string& json,
                                    const TextImageCallback& callback) {
    ReplaceSourceManager2 manager(context, callback);
    manager.replace(json);
}

void ReplaceSourceManager2::replace(RenderComp* comp, std::vector<std::string> keys, const std::string& json,
                                    Config* config, const TextImageCallback& callback) {
    ReplaceSourceManager2 manager(comp, std::move(keys), config, callback);
    manager.replace(json);
}

void ReplaceSourceManager2::replace(RenderComp* comp, std::vector<std::string> keys, const std::string& json,
                                    const TextImageCallback& callback) {
    ReplaceSourceManager2 manager(comp, std::move(keys), callback);
    manager.replace(json);
}

// ---- replace ----

void ReplaceSourceManager2::replace(const std::string& json) {
    // Everything below uses mManager without a further test, so this check has to stay in front.
    if (json.empty() || !mManager) {
        return;
    }
    // The template type is a set of bits, hence the mask. The dynamic way also needs the context,
    // which holds the construction results the layers are looked up in.
    if (mContext && mConfig && (mConfig->templateType() & kTemplateTypeDynamic) != 0) {
        // The records are complete before the first one is applied, so applying one cannot change
        // which layers a later one finds.
        for (const ReplaceableData& record : getReplacedLayers(json)) {
            applyRecord(record);
        }
    } else {
        replaceNormal(json);
    }
    // Comes last: the replaced sources lose their users during the steps above, and just the
    // unused ones are unloaded.
    cleanUp();
}

// Works in two passes. The first matches entry i with the i-th replaceable asset, and the second
// runs the precise items, which therefore see the sources the first pass has put in place. An
// entry that fails is skipped and the others go on.
void ReplaceSourceManager2::replaceNormal(const std::string& json) {
    rapidjson::Document doc;
    if (!parseJsonDocument(doc, json) || !doc.IsArray()) {
        DNLogError("replace json parse error!");
        return;
    }
    // Points into doc, which is not changed after parsing, so the pointers hold until the second
    // pass.
    std::vector<const Value*> precise;
    // Holds copies and stops growing before the loop below, which takes pointers into it.
    std::vector<AssetConfig> assets;
    if (mConfig) {
        for (const AssetConfig* asset : mConfig->assets()) {
            if (asset) {
                assets.push_back(*asset);
            }
        }
    }
    const rapidjson::SizeType count = doc.Size();
    for (rapidjson::SizeType i = 0; i < count; ++i) {
        const Value& entry = doc[i];
        // Collected before the configuration is tested, so precise items work without one and also
        // when the entry around them is skipped.
        if (const Value* replaces = member(entry, "replaces")) {
            if (replaces->IsArray()) {
                precise.push_back(replaces);
            }
        }
        if (!mConfig || !entry.IsObject()) {
            continue;
        }
        // Preset, because intMember leaves it alone: an entry with no integer type counts as
        // media.
        int32_t type = kTypeMedia;
        intMember(entry, "type", type);
        const std::string mainFile = stringMember(entry, "main_file");
        // A main_file is a finished picture, so there is nothing left to draw.
        if (type == kTypeTextImage && !mainFile.empty()) {
            type = kTypeMedia;
        }
        // An empty object to point at when the entry has no attributes. It keeps attrs from being
        // null, and its address later tells whether the entry brought any.
        static const Value kEmpty(rapidjson::kObjectType);
        const Value* attrs = &kEmpty;
        const Value* powerText = member(entry, "power_text");
        // A power_text object outranks both the type member and attr.
        if (powerText && powerText->IsObject()) {
            type = kTypePowerText;
            attrs = powerText;
        } else if (const Value* attr = member(entry, "attr")) {
            if (attr->IsObject()) {
                attrs = attr;
            }
        }
        if (type != kTypeMedia && type != kTypeTextImage && type != kTypePowerText) {
            DNLogWarn("Replace entry %u: unknown type %d, entry skipped", i, type);
            continue;
        }

        // The i-th asset that has a "ui" object.
        const AssetConfig* asset = nullptr;
        // Counts the assets with a "ui" object, while i counts all json entries, skipped ones too.
        // With assets A (no ui), B and C (both with ui), entry 0 finds B and entry 1 finds C;
        // entry 2 finds nothing and is passed over.
        size_t counted = 0;
        for (const AssetConfig& candidate : assets) {
            if (!candidate.replaceable) {
                continue;
            }
            if (counted++ == i) {
                asset = &candidate;
                break;
            }
        }
        // Text images are not tested here; their check is on the type inside the "ui" object
        // further down.
        if (!asset || (type == kTypeMedia && asset->type != AssetConfig::kMedia) ||
            (type == kTypePowerText && asset->type != AssetConfig::kText)) {
            continue;
        }
        AVSource* old = mManager->source(asset->key);
        if (!old) {
            continue;
        }

        if (type == kTypeMedia) {
            if (mainFile.empty()) {
                continue;
            }
            MediaAttr media;
            // Volume and loop written directly in the entry are read into this record first.
            float volume = 1.0f;
            if (const Value* value = member(entry, "volume")) {
                if (value->IsNumber()) {
                    volume = static_cast<float>(value->GetDouble());
                    media.assetInfo.volume = volume;
                }
            }
            intMember(entry, "loop", media.assetInfo.loop);
            // An attr object replaces the whole record, so a volume or loop beside it has no
            // effect. With volume 0.5 next to an empty attr, the volume is the default of
            // MediaAttr.
            if (attrs != &kEmpty) {
                media = MediaAttr(*attrs);
            }
            if (media.unusable) {
                continue;
            }
            // Unlike newFileSource, this keeps a source that is not valid; replaceMediaFile then
            // returns it without fitting.
            const std::string key = mManager->createAVFileSource(mainFile, Unique::GenerateID(), 0.0, "");
            AVSource* created = mManager->source(key);
            if (!created) {
                continue;
            }
            AVSource* filling = replaceMediaFile(created, old, media, nullptr);
            if (!filling) {
                continue;
            }
            // Size and ui key are read from this json, so the source that takes over must carry it
            // for later items to find and fit it.
            filling->setConfigJson(old->getConfigJson());
            mManager->replaceAVSource(old, filling, created);
            // They differ when the file was wrapped in a crop. The file source is then no longer
            // the replacing one, and its key is noted for cleanUp.
            if (filling != created) {
                mNewSources.push_back(key);
            }
        } else if (type == kTypeTextImage) {
            const TextAttr text(*attrs);
            rapidjson::Document assetDoc;
            if (!parseAssetJson(old->getConfigJson(), assetDoc, false) || !hasUiObject(assetDoc)) {
                continue;
            }
            int32_t uiType = 0;
            if (!intMember(assetDoc["ui"], "type", uiType) || uiType != 2) {
                DNLogError("asset type not match");
                continue;
            }
            // Edits assetDoc, a copy parsed for this entry. The new source below gets the old json
            // unchanged, so a later replacement starts from the template's values again.
            const std::string path = drawTextImage(assetDoc, text, mTextImageCallback);
            if (!usableImage(path)) {
                DNLogError("draw text failed!");
                continue;
            }
            AVSource* created = newFileSource(path, old->getConfigJson());
            if (created) {
                mManager->replaceAVSource(old, created, nullptr);
            }
        } else {
            // No layer is named, so a position applies to every layer that shows the source.
            replacePowerText(old, TextAttr(*attrs), nullptr);
        }
    }
    for (const Value* items : precise) {
        for (const Value& item : items->GetArray()) {
            preciseReplace(item);
        }
    }
}

// Points the record's layers at a new source one by one, where replaceNormal exchanges a source as
// a whole. Layers outside the record keep what they show. Power text is the exception: it changes
// the source itself and thus what every layer showing it displays.
void ReplaceSourceManager2::applyRecord(const ReplaceableData& record) {
    if (!record.enabled || record.layers.empty()) {
        return;
    }
    if (record.type == kTypeTextImage) {
        // The text is described by the source of the first layer, and the image drawn from it is
        // shown by all layers of the record.
        AVSource* shown = record.layers.front()->layerSource();
        rapidjson::Document doc;
        if (!shown || !parseAssetJson(shown->getConfigJson(), doc, false) || !hasUiObject(doc)) {
            return;
        }
        const std::string path = drawTextImage(doc, record.text, mTextImageCallback);
        if (!usableImage(path)) {
            DNLogError("draw text failed!");
            return;
        }
        const std::string key =
            mManager->createAVFileSource(path, Unique::GenerateID(), 0.0, shown->getConfigJson());
        if (key.empty()) {
            return;
        }
        for (RenderAVLayer* layer : record.layers) {
            layer->setSourceID(key, true);
        }
        // Noted even though layers use it now; cleanUp tests for users before it unloads anything.
        mNewSources.push_back(key);
    } else if (record.type == kTypePowerText) {
        for (RenderAVLayer* layer : record.layers) {
            if (AVSource* source = layer->layerSource()) {
                replacePowerText(source, record.text, layer);
            }
        }
    } else if (record.type == kTypeMedia) {
        if (record.media.unusable) {
            return;
        }
        // One file source serves all layers, but it is fitted for each of them, as their current
        // sources can differ in size.
        AVSource* created = newFileSource(record.file, "");
        if (!created) {
            return;
        }
        const std::string key = created->key();
        for (RenderAVLayer* layer : record.layers) {
            AVSource* current = layer->layerSource();
            if (!current) {
                continue;
            }
            // Returns the file source itself or the source of a crop around it; a crop has a key
            // of its own that must be noted too.
            AVSource* result = replaceMediaFile(created, current, record.media, layer);
            if (!result) {
                continue;
            }
            layer->setSourceID(result->key(), true);
            if (result != created) {
                mNewSources.push_back(result->key());
            }
        }
        // Noted whatever happened in the loop. If no layer took the file, cleanUp finds it without
        // users and unloads it.
        mNewSources.push_back(key);
    } else {
        DNLogWarn("Replace record of %s: unknown type %d, skipped", record.mainFile.c_str(), record.type);
    }
}

// After this, cleanUp looks at these keys and at sources noted by this manager; other unused
// sources stay loaded. The separate flag makes an empty list a limit as well.
void ReplaceSourceManager2::limitCleanUpTo(std::vector<std::string> keys) {
    mCleanUpKeys = std::move(keys);
    mCleanUpLimited = true;
}

void ReplaceSourceManager2::cleanUp() {
    // Gathered before the first unload, so the loop over allSources is finished by the time
    // sources are taken away.
    std::vector<AVSource*> candidates;
    if (mCleanUpLimited) {
        for (const std::vector<std::string>* keys : {&mCleanUpKeys, &mNewSources}) {
            for (const std::string& key : *keys) {
                candidates.push_back(mManager->source(key));
            }
        }
    } else {
        for (const auto& entry : mManager->allSources()) {
            candidates.push_back(entry.second);
        }
    }
    for (AVSource* source : candidates) {
        // The null test covers keys whose source is already gone.
        if (source && source->noneUseThisSource()) {
            mManager->unloadSource(source);
        }
    }
    if (SourceManager* cache = mManager->sourceManager()) {
        cache->timeChanged();
    }
}

// Gives a source that is valid or null. One that turns out invalid is removed at once, so a failed
// file does not stay registered.
AVSource* ReplaceSourceManager2::newFileSource(const std::string& path, const std::string& configJson) {
    const std::string key = mManager->createAVFileSource(path, Unique::GenerateID(), 0.0, configJson);
    AVSource* created = key.empty() ? nullptr : mManager->source(key);
    if (created && !created->isValid()) {
        mManager->removeSource(key, true);
        created = nullptr;
    }
    return created;
}

// ---- media ----

AVSource* ReplaceSourceManager2::replaceMediaFile(AVSource* newSource, AVSource* oldSource,
                                                  const MediaAttr& attr, RenderAVLayer* layer) {
    if (!oldSource) {
        return nullptr;
    }
    // The layers to move when a position is given: the named one, or all users of the old source.
    std::vector<RenderAVLayer*> targets;
    if (layer) {
        targets.push_back(layer);
    } else {
        for (RenderAVLayer* user : oldSource->passesUseThisSource()) {
            targets.push_back(user);
        }
    }
    // The frame to fill, weakest choice first: the old source's own size, then "size" of its json,
    // then the size in the attributes. An old source of 1280x720 whose json says [1080, 1920]
    // gives a frame of 1080x1920 unless attr has a size.
    int32_t width = oldSource->width(false);
    int32_t height = oldSource->height(false);
    if (attr.hasSize) {
        width = attr.width;
        height = attr.height;
    } else {
        rapidjson::Document doc;
        if (parseAssetJson(oldSource->getConfigJson(), doc, false)) {
            const Value* size = member(doc, "size");
            if (size && size->IsArray() && size->Size() > 1 && (*size)[0].IsInt() && (*size)[1].IsInt()) {
                width = (*size)[0].GetInt();
                height = (*size)[1].GetInt();
            }
        }
    }
    if (!newSource) {
        return nullptr;
    }
    // Without a valid source there is no size to fit, so it goes back as it is, with neither
    // attributes nor position applied.
    if (!newSource->isValid()) {
        return newSource;
    }
    AVSource* result = newSource;
    const bool sameSize = newSource->width(false) == width && newSource->height(false) == height;
    // At equal size a crop would change nothing, so the file is shown directly. Transform is
    // exempt, because its matrix can move or turn the picture at any size. None takes the file in
    // its own size.
    if (attr.adaptType != None && (attr.adaptType == Transform || !sameSize)) {
        // If the crop or its source cannot be made, result stays the file source, which then
        // replaces the old one unfitted.
        if (RenderComp* crop = createCompToCrop(mManager, width, height, newSource, attr, true)) {
            const std::string key = mManager->createCompSource(crop, Unique::GenerateID(), "");
            if (AVSource* shown = mManager->source(key)) {
                result = shown;
                mNewComps.push_back(crop->name());
            }
        }
    }
    // Set on the file and not on the crop around it, since loop, volume and clip times belong to
    // the media being played.
    newSource->setSourceExtraAttribute(attr.assetInfo);
    if (attr.hasPosition) {
        for (RenderAVLayer* target : targets) {
            placeLayerAt(target, attr.position, Vec2(0, 0));
        }
    }
    return result;
}

// Chooses how long the crop lasts and leaves the building to the overload below.
RenderComp* ReplaceSourceManager2::createCompToCrop(RenderManager* manager, int32_t width, int32_t height,
                                                    AVSource* source, const MediaAttr& attr,
                                                    bool forReplacement) {
    if (!source) {
        return nullptr;
    }
    TimeUnit duration;
    // A still picture needs no more than a single frame.
    if (source->fileType() == kAVFileTypeImage) {
        duration = TimeUnit(1L, 1.0);
    } else if (forReplacement) {
        // Long enough not to end before the layers that show it: at 30 frames a second, 100000000
        // frames are more than 38 days.
        duration = TimeUnit(100000000L, TimeUnit::kDefaultFps);
    } else {
        duration = source->sourceDuration();
    }
    return createCompToCrop(manager, width, height, source, attr, duration);
}

// Builds a composition of width x height with one layer showing source. It is created through the
// manager and looked up by name. Null means that there was nothing to fit or that it could not be
// made.
RenderComp* ReplaceSourceManager2::createCompToCrop(RenderManager* manager, int32_t width, int32_t height,
                                                    AVSource* source, const MediaAttr& attr,
                                                    const TimeUnit& duration) {
    if (attr.adaptType == None || !manager || !source) {
        return nullptr;
    }
    // The size can come straight from json, so it is tested before anything is created with it.
    if (width <= 0 || height <= 0 || width > TemplateLimits::kMaxSide || height > TemplateLimits::kMaxSide) {
        DNLogError("Crop composition of %dx%d refused", width, height);
        return nullptr;
    }
    const std::string name = manager->createPreComp(
        width, height, static_cast<unsigned long>(duration.frame()), duration.fps(), Unique::GenerateID());
    RenderComp* crop = manager->comp(name);
    if (!crop) {
        return nullptr;
    }
    // There is no return between here and addLayer, which hands the layer to the composition; an
    // early exit in between would leak it.
    auto* layer = new RenderAVLayer(crop);
    layer->setSourceID(source->key(), true);
    const float sw = static_cast<float>(source->width(false));
    const float sh = static_cast<float>(source->height(false));
    // Scale that makes the source as wide as the frame; rh does the same for the height. A source
    // without a size gets 1 instead of a division by zero.
    const float rw = sw > 0 ? static_cast<float>(width) / sw : 1.0f;
    const float rh = sh > 0 ? static_cast<float>(height) / sh : 1.0f;
    if (attr.adaptType == Transform) {
        Mat4 matrix(true);
        matrix.setWithAffine(attr.transform);
        // An affine matrix is flat, so the turn around z is all the rotation it can hold.
        setTransformFromMatrix(layer, matrix, true);
    } else {
        // For a 1920x1080 source in a 1080x1080 frame, rw is 0.5625 and rh is 1. Stretch uses both
        // and distorts. Fit takes 0.5625, giving 1080x607.5 with empty bands above and below. The
        // remaining mode takes 1 and loses 420 pixels on the left and on the right.
        Vec3 scale;
        if (attr.adaptType == Stretch) {
            scale = Vec3(rw, rh, 1);
        } else if (attr.adaptType == Fit) {
            scale = Vec3(std::min(rw, rh), std::min(rw, rh), 1);
        } else {
            scale = Vec3(std::max(rw, rh), std::max(rw, rh), 1);
        }
        layer->setScaleAtTime(scale, 0);
        // Anchor in the middle of the source, position in the middle of the frame: the picture is
        // scaled around its centre and overflows or falls short equally on opposite sides.
        layer->setAnchorAtTime(Vec3(sw * 0.5f, sh * 0.5f, 0), 0);
        layer->setPositionAtTime(Vec3(static_cast<float>(width) * 0.5f, static_cast<float>(height) * 0.5f, 0),
                                 0);
    }
    layer->setLayerDuration(duration);
    crop->addLayer(layer, false, GroupLayers);
    crop->contentLoaded();
    return crop;
}

// Passes false for forReplacement, so a crop of a video lasts as long as the video instead of the
// long fixed time.
RenderComp* ReplaceSourceManager2::createCompToCrop(RenderManager* manager, int32_t width, int32_t height,
                                                    AVSource* source, MediaAdaptType type) {
    MediaAttr attr;
    attr.adaptType = type;
    return createCompToCrop(manager, width, height, source, attr, false);
}

// Moves the layer so that the spot offset of its content lies at point in the composition,
// whatever its parent does. The layer's own scale and rotation do not enter the matrix, so they
// are replaced along with the position.
void ReplaceSourceManager2::placeLayerAt(RenderLayer* layer, const Vec2& point, const Vec2& offset) {
    if (!layer) {
        return;
    }
    Mat4 parentMatrix(true);
    if (RenderLayer* parent = layer->linkedLayer()) {
        // The parent is sampled at the layer's in point. If the parent is animated, the position
        // is exact at that frame and moves with the parent afterwards.
        const long frame = layer->layerInPoint().frame();
        parentMatrix = parent->is3D() && !layer->is3D()
                           ? parent->getWorldAETransformNoCollapse2d(frame, false)
                           : parent->getWorldAETransformNoCollapse(frame, false);
    }
    Mat4 inverse(true);
    // Undoes the parent's transform in advance. With a parent moved by (100, 50) and a point of
    // (300, 200), the layer itself gets (200, 150), and the parent brings it back to (300, 200).
    parentMatrix.getInverse(inverse);
    Mat4 move(true);
    move.setTranslate(point.x - offset.x, point.y - offset.y, 0);
    // Cleared first, because the new values are written into the same transform, at time 0.
    layer->transformManager().clear();
    setTransformFromMatrix(layer, inverse * move, false);
}

// ---- text ----

std::string ReplaceSourceManager2::drawTextImage(rapidjson::Document& document, const TextAttr& attr,
                                                 const TextImageCallback& callback) {
    // Writes the attributes into the "ui" object of document, asks the callback where the image
    // goes, then draws and saves it. The edits stay in document, so callers parse a fresh one for
    // each image. An empty path means nothing was drawn; a returned path still needs the file
    // check of usableImage.
    if (!document.IsObject()) {
        return "";
    }
    auto uiMember = document.FindMember("ui");
    if (uiMember == document.MemberEnd() || !uiMember->value.IsObject()) {
        return "";
    }
    // The reference stays good during the edits below: they add members inside ui, not to the
    // document, whose member storage could otherwise move.
    Value& ui = uiMember->value;
    auto& allocator = document.GetAllocator();
    // Callers test the array's size first, since indexing past the end asserts.
    auto intAt = [](const Value& array, rapidjson::SizeType i, int64_t& out) {
        if (!array[i].IsInt()) {
            return false;
        }
        out = array[i].GetInt();
        return true;
    };

    int64_t width = 0;
    int64_t height = 0;
    bool usable = false;
    // When present, editSize alone decides: a malformed one ends in an empty path and area is not
    // tried.
    const Value* editSize = member(ui, "editSize");
    if (editSize) {
        usable = editSize->IsArray() && editSize->Size() >= 2 && intAt(*editSize, 0, width) &&
                 intAt(*editSize, 1, height) && width != 0 && height != 0;
    } else {
        const Value* area = member(ui, "area");
        // Width and height are elements 2 and 3, so an area of [10, 20, 600, 200] gives 600x200.
        usable = area && area->IsArray() && area->Size() >= 4 && intAt(*area, 2, width) &&
                 intAt(*area, 3, height) && width != 0 && height != 0;
        const Value* size = member(document, "size");
        if (size && size->IsArray() && size->Size() >= 2 && (*size)[0].IsInt() && (*size)[1].IsInt()) {
            const int sizeWidth = (*size)[0].GetInt();
            const int sizeHeight = (*size)[1].GetInt();
            // Pointer::Set creates missing levels on the way, and a numeric part makes an array.
            // The canvas follows the document's size in any case, the area just when it had no
            // usable size itself.
            rapidjson::Pointer("/canvas/0").Set(ui, sizeWidth, allocator);
            rapidjson::Pointer("/canvas/1").Set(ui, sizeHeight, allocator);
            if (!usable) {
                rapidjson::Pointer("/area/2").Set(ui, sizeWidth, allocator);
                rapidjson::Pointer("/area/3").Set(ui, sizeHeight, allocator);
                width = sizeWidth;
                height = sizeHeight;
                usable = width != 0 && height != 0;
            }
        }
    }
    // Tested before the callback and the drawing, so an oversized request costs neither.
    if (!usable || width > kTextAreaLimit || height > kTextAreaLimit) {
        return "";
    }

    // From here on, attributes that were not given leave the template's value in the "ui" object
    // as it is.
    if (!attr.fontFamily.empty()) {
        rapidjson::Pointer("/font_family").Set(ui, attr.fontFamily.c_str(), allocator);
    }
    if (!attr.fontFile.empty()) {
        rapidjson::Pointer("/font_file").Set(ui, attr.fontFile.c_str(), allocator);
    }
    if (attr.fontSize > 0) {
        rapidjson::Pointer("/size").Set(ui, attr.fontSize, allocator);
    }
    if (attr.hasAdapt) {
        rapidjson::Pointer("/adapt").Set(ui, attr.adapt, allocator);
    }
    if (attr.hasText) {
        // The "ui" object has names of its own: the text goes to "default" and, further down, the
        // stroke width to "width".
        rapidjson::Pointer("/default").Set(ui, attr.text.c_str(), allocator);
    }
    if (!attr.fill.isNil()) {
        // Set copies the string through the allocator, which it must, as the hex string is gone at
        // the end of this statement.
        rapidjson::Pointer("/fill").Set(ui, attr.fill.toHexString(false).c_str(), allocator);
    }
    if (!attr.stroke.isNil()) {
        rapidjson::Pointer("/stroke").Set(ui, attr.stroke.toHexString(false).c_str(), allocator);
    }
    if (attr.hasStrokeWidth) {
        rapidjson::Pointer("/width").Set(ui, static_cast<double>(attr.strokeWidth), allocator);
    }
    if (attr.hasStrokeOverFill) {
        rapidjson::Pointer("/strokeOverFill").Set(ui, attr.strokeOverFill, allocator);
    }

    if (!callback) {
        DNLogError("Text image: no place to store it");
        return "";
    }
    // Gives the path and a flag. A true flag means that the path can be returned without drawing
    // here.
    const std::pair<std::string, bool> target = callback(document);
    if (target.second) {
        return target.first;
    }
    const Value& drawn = document["ui"];
    TextBuilder::ImageDataS* image = TextBuilder::drawImage(drawn, attr.fontFile, nullptr, false);
    // Both ways out after drawImage release the image, and any new exit has to do so too.
    if (!image || !image->valid) {
        TextBuilder::releaseImage(image);
        return "";
    }
    // A failed save is logged and the path returned all the same; the callers notice the missing
    // file.
    if (!TextBuilder::saveImage(*image, target.first)) {
        DNLogWarn("save image to '%s' failed!", target.first.c_str());
    }
    TextBuilder::releaseImage(image);
    return target.first;
}

// Collects the given attributes in one record and sets it on the source once, so what was not
// given is not touched in the record. The position belongs to layers rather than to the text and
// is handled after that.
void ReplaceSourceManager2::replacePowerText(AVSource* textSource, const TextAttr& attr,
                                             RenderAVLayer* layer) {
    if (!textSource) {
        return;
    }
    UserTextData data;
    if (attr.hasText) {
        data.setContent(attr.text);
    }
    if (!attr.fontFile.empty()) {
        // A font file outranks a family name. The name is looked up first, and the default font
        // takes over when that finds nothing.
        data.setFontFile(attr.fontFile);
    } else if (!attr.fontFamily.empty()) {
        std::string font = RenderSettings::findFontByFontName(attr.fontFamily, "", attr.fontFamily);
        if (font.empty()) {
            font = RenderSettings::getDefaultFont();
        }
        data.setFontFile(font);
    }
    if (!attr.fill.isNil()) {
        data.setFillColor(attr.fill);
    }
    if (!attr.stroke.isNil()) {
        data.setStrokeColor(attr.stroke);
    }
    if (attr.hasStrokeWidth) {
        data.setStrokeWidth(attr.strokeWidth);
    }
    if (attr.hasStrokeOverFill) {
        data.setStrokeOverFill(attr.strokeOverFill);
    }
    if (attr.fontSize > 0) {
        data.setFontSize(attr.fontSize);
    }
    if (attr.hasAdapt) {
        data.setAdapt(attr.adapt ? 1 : 0);
    }
    textSource->setUserTextData(data);
    if (!attr.hasPosition) {
        return;
    }
    // Corner of the text box inside the source, or (0, 0) without a builder. placeLayerAt
    // subtracts it, so the box and not the source's origin lands on the position: a box at (12, 8)
    // and a position of (100, 100) put a layer without a parent at (88, 92).
    Vec2 origin(0, 0);
    if (TextSourceProvider* provider = textSource->getTextProvider()) {
        if (TextBuilder* builder = provider->getTextBuilder()) {
            origin = Vec2(static_cast<float>(builder->getBoxX()), static_cast<float>(builder->getBoxY()));
        }
    }
    // Without a named layer the position goes to every layer that shows the text.
    std::vector<RenderAVLayer*> targets;
    if (layer) {
        targets.push_back(layer);
    } else {
        for (RenderAVLayer* user : textSource->passesUseThisSource()) {
            targets.push_back(user);
        }
    }
    for (RenderAVLayer* target : targets) {
        placeLayerAt(target, attr.position, origin);
    }
}

// ---- precise items ----

std::vector<RenderAVLayer*> ReplaceSourceManager2::layersWithKey(RenderComp* root,
                                                                 const std::string& key) const {
    std::vector<RenderAVLayer*> out;
    // An empty key finds nothing here, so an item without a key cannot reach layers that have
    // none.
    if (!root || key.empty()) {
        return out;
    }
    std::vector<RenderLayer*> found;
    root->digLayersByUIKey(key, found);
    for (RenderLayer* layer : found) {
        // The search returns layers of all kinds; those without a source to replace are dropped.
        if (RenderAVLayer* av = asAVLayer(layer)) {
            out.push_back(av);
        }
    }
    return out;
}

// Parses the json of each replaceable source again on every call, so it sees sources and json as
// earlier items left them. Keys without a source and json that cannot be parsed are passed over.
// The result follows the order of mReplaceableKeys.
std::vector<AVSource*> ReplaceSourceManager2::sourcesWithKey(const std::string& key, bool skipBom) const {
    std::vector<AVSource*> out;
    for (const std::string& sourceKey : mReplaceableKeys) {
        AVSource* source = mManager->source(sourceKey);
        rapidjson::Document doc;
        if (!source || !parseAssetJson(source->getConfigJson(), doc, skipBom)) {
            continue;
        }
        const AssetConfig asset(doc);
        if (asset.uiKey == key) {
            out.push_back(source);
        }
    }
    return out;
}

void ReplaceSourceManager2::preciseReplace(const Value& item) {
    if (!item.IsObject()) {
        return;
    }
    int32_t type = 0;
    // Stricter than an entry, which counts as media without a type: here a missing type skips the
    // item.
    if (!intMember(item, "type", type) || type < kTypeMedia || type > kTypePowerText) {
        DNLogWarn("Precise replace item: unknown type, skipped");
        return;
    }
    // Mode 1, also used when the member is missing, looks for sources by ui key and changes them
    // for all their users. Any other value looks for layers by key.
    int32_t keyMode = 1;
    intMember(item, "key_mode", keyMode);
    const std::string key = stringMember(item, "d_key");
    if (type == kTypeMedia) {
        preciseMediaReplace(item, keyMode, key);
    } else if (type == kTypeTextImage) {
        preciseTextReplace(item, keyMode, key);
    } else {
        precisePowerTextReplace(item, keyMode, key);
    }
}

void ReplaceSourceManager2::preciseMediaReplace(const Value& item, int32_t keyMode, const std::string& key) {
    if (key.empty()) {
        return;
    }
    const std::string file = stringMember(item, "file");
    // Tested before a source is made, so a wrong path leaves the template as it was.
    if (!FileManager::exist(file)) {
        DNLogWarn("file:%s is not exist!", file.c_str());
        return;
    }
    const Value* attrJson = member(item, "attr");
    MediaAttr attr = attrJson ? MediaAttr(*attrJson) : MediaAttr();
    if (attr.unusable) {
        return;
    }
    if (keyMode != 1) {
        const std::vector<RenderAVLayer*> layers = layersWithKey(mManager, key);
        if (layers.empty()) {
            DNLogWarn("Can't find replaceable layer with key '%s'!", key.c_str());
            return;
        }
        // One file source for all layers found; the loop fits it to what each of them shows now.
        const std::string newKey = mManager->createAVFileSource(file, Unique::GenerateID(), 0.0, "");
        AVSource* created = mManager->source(newKey);
        for (RenderAVLayer* layer : layers) {
            AVSource* current = layer->layerSource();
            if (!current || !created || !created->isValid()) {
                continue;
            }
            AVSource* result = replaceMediaFile(created, current, attr, layer);
            if (!result) {
                continue;
            }
            layer->setSourceID(result->key(), true);
            if (result != created) {
                mNewSources.push_back(result->key());
            }
        }
        // Noted in any case, so that cleanUp unloads the file when no layer took it.
        mNewSources.push_back(newKey);
        return;
    }
    // With the flag cleared, replaceMediaFile moves no layer: in this mode the position in attr
    // has no effect.
    attr.hasPosition = false;
    const std::vector<AVSource*> sources = sourcesWithKey(key, false);
    if (sources.empty()) {
        DNLogWarn("Can't find source with key '%s'!", key.c_str());
        return;
    }
    for (AVSource* old : sources) {
        // Each old source gets a file source of its own, because the result takes over that
        // source's json and its users.
        AVSource* created = newFileSource(file, "");
        if (!created) {
            continue;
        }
        // A copy, since it is compared after replaceAVSource has run on both sources.
        const std::string newKey = created->key();
        AVSource* result = replaceMediaFile(created, old, attr, nullptr);
        if (!result) {
            continue;
        }
        result->setConfigJson(old->getConfigJson());
        mManager->replaceAVSource(old, result, created);
        if (result->key() != newKey) {
            mNewSources.push_back(newKey);
        }
    }
}

void ReplaceSourceManager2::preciseTextReplace(const Value& item, int32_t keyMode, const std::string& key) {
    const Value* attrJson = member(item, "attr");
    const TextAttr attr = attrJson ? TextAttr(*attrJson) : TextAttr();
    if (keyMode != 1) {
        const std::vector<RenderAVLayer*> layers = layersWithKey(mManager, key);
        if (layers.empty()) {
            DNLogWarn("Can't find replaceable layer with key '%s'!", key.c_str());
            return;
        }
        for (RenderAVLayer* layer : layers) {
            AVSource* shown = layer->layerSource();
            if (!shown) {
                continue;
            }
            // Parsed anew for each layer, as drawTextImage leaves its edits in the document.
            rapidjson::Document doc;
            std::string path;
            if (parseAssetJson(shown->getConfigJson(), doc, false)) {
                const AssetConfig asset(doc);
                int32_t uiType = 0;
                // The layer was found by its own key; its source must carry the same one,
                // otherwise path stays empty and the layer is left alone.
                if (asset.uiKey == key && hasUiObject(doc) && intMember(doc["ui"], "type", uiType) &&
                    uiType == 2) {
                    path = drawTextImage(doc, attr, mTextImageCallback);
                }
            }
            if (!usableImage(path)) {
                DNLogError("draw text failed!");
                continue;
            }
            AVSource* created = newFileSource(path, shown->getConfigJson());
            if (!created) {
                continue;
            }
            // Exchanges the source as a whole, so other layers showing it change too, while the
            // position below moves just the layer found.
            mManager->replaceAVSource(shown, created, nullptr);
            if (attr.hasPosition) {
                placeLayerAt(layer, attr.position, Vec2(0, 0));
            }
        }
        return;
    }
    // All images are drawn before the first source is exchanged. A failed drawing stays in the
    // list with its path and is reported in the loop below.
    std::vector<std::pair<AVSource*, std::string>> found;
    for (AVSource* source : sourcesWithKey(key, false)) {
        rapidjson::Document doc;
        if (!parseAssetJson(source->getConfigJson(), doc, false) || !hasUiObject(doc)) {
            continue;
        }
        found.emplace_back(source, drawTextImage(doc, attr, mTextImageCallback));
    }
    if (found.empty()) {
        DNLogWarn("Can't find source with key '%s'!", key.c_str());
        return;
    }
    for (const auto& entry : found) {
        if (!usableImage(entry.second)) {
            DNLogError("draw text failed!");
            continue;
        }
        // Copied before the exchange, since afterwards the old source can no longer be asked which
        // layers showed it.
        const std::set<RenderAVLayer*> users = entry.first->passesUseThisSource();
        AVSource* created = newFileSource(entry.second, entry.first->getConfigJson());
        if (!created) {
            continue;
        }
        mManager->replaceAVSource(entry.first, created, nullptr);
        if (attr.hasPosition) {
            for (RenderAVLayer* layer : users) {
                placeLayerAt(layer, attr.position, Vec2(0, 0));
            }
        }
    }
}

void ReplaceSourceManager2::precisePowerTextReplace(const Value& item, int32_t keyMode,
                                                    const std::string& key) {
    const Value* attrJson = member(item, "attr");
    TextAttr attr = attrJson ? TextAttr(*attrJson) : TextAttr();
    if (keyMode != 1) {
        // Searches mComp, while media and text images search the whole manager, so a manager built
        // on one composition keeps power text changes to the layers inside it.
        const std::vector<RenderAVLayer*> layers = layersWithKey(mComp, key);
        if (layers.empty()) {
            DNLogWarn("Can't find replaceable layer with key '%s'!", key.c_str());
            return;
        }
        for (RenderAVLayer* layer : layers) {
            AVSource* source = layer->layerSource();
            if (source && source->sourceType() == kSourceTypeText) {
                replacePowerText(source, attr, layer);
            }
        }
        return;
    }
    // As with media, a position has no effect when sources are looked up by key.
    attr.hasPosition = false;
    std::vector<AVSource*> found;
    for (AVSource* source : sourcesWithKey(key, true)) {
        rapidjson::Document doc;
        // The result needs no test: sourcesWithKey has just parsed the same json with the same
        // settings.
        parseAssetJson(source->getConfigJson(), doc, true);
        if (AssetConfig(doc).type == AssetConfig::kText) {
            found.push_back(source);
        }
    }
    if (found.empty()) {
        DNLogWarn("Can't find source with key '%s'!", key.c_str());
        return;
    }
    for (AVSource* source : found) {
        replacePowerText(source, attr, nullptr);
    }
}

// ---- dynamic templates ----

std::vector<ReplaceSourceManager2::ReplaceableData> ReplaceSourceManager2::getReplacedLayers(
    const std::string& json) {
    std::vector<ReplaceableData> out;
    // Returns records without applying them. The configuration must have a replace json of its
    // own, even though the one read here is the argument.
    if (!mContext || !mConfig || mConfig->replaceJson().empty()) {
        return out;
    }
    rapidjson::Document doc;
    if (!parseJsonDocument(doc, json) || !doc.IsArray()) {
        DNLogWarn("Replace config parse error!");
        return out;
    }
    if ((mConfig->templateType() & kTemplateTypeDynamic) == 0) {
        DNLogWarn("Support dynamic template only");
        return out;
    }
    handleDynamicTemplate(doc, out);
    return out;
}

// Gives one record for each item of each "replaces" array, in json order. An item without layers
// still adds a blank record, so a record's place in out matches the item's place.
void ReplaceSourceManager2::handleDynamicTemplate(const Value& entries, std::vector<ReplaceableData>& out) {
    if (!entries.IsArray() || !mContext) {
        return;
    }
    // Index of the construction result for the current entry, counting entries with a main_file.
    // It advances before "replaces" is looked at: after a first entry with a file but no items,
    // the next entry with a file still gets 1.
    long segment = -1;
    for (const Value& entry : entries.GetArray()) {
        if (!entry.IsObject()) {
            continue;
        }
        const std::string mainFile = stringMember(entry, "main_file");
        if (!mainFile.empty()) {
            ++segment;
        }
        const Value* replaces = member(entry, "replaces");
        if (!replaces || !replaces->IsArray() || replaces->Empty()) {
            continue;
        }
        const std::string prefixMember = stringMember(entry, "d_key_prefix");
        // Looked up again because stringMember cannot tell a missing prefix from an empty one;
        // dtext stands in when there is no string.
        const Value* prefixValue = member(entry, "d_key_prefix");
        const std::string prefix =
            prefixValue && prefixValue->IsString() ? prefixMember : std::string("dtext");
        int number = 0;
        for (const Value& item : replaces->GetArray()) {
            // Counts from 1 and includes items that are no objects, since the number is part of
            // the layer key built below.
            ++number;
            ReplaceableData record;
            if (item.IsObject()) {
                record.file = stringMember(item, "file");
                intMember(item, "type", record.type);
                const Value* attr = member(item, "attr");
                if (attr && attr->IsObject()) {
                    if (record.type == kTypeMedia) {
                        record.media = MediaAttr(*attr);
                    } else if (record.type == kTypeTextImage || record.type == kTypePowerText) {
                        record.text = TextAttr(*attr);
                    }
                }
                const Value* text = member(item, "text");
                // A text next to attr fills in when attr has none; one inside attr wins.
                if (text && text->IsString() &&
                    (record.type == kTypeTextImage || record.type == kTypePowerText) &&
                    !record.text.hasText) {
                    record.text.text = stringOf(*text);
                    record.text.hasText = true;
                }
                // A ready file needs no drawing. This comes after the attributes are read, so such
                // a record keeps default media attributes.
                if (!record.file.empty() && record.type == kTypeTextImage) {
                    record.type = kTypeMedia;
                }
            }
            if (mainFile.empty()) {
                // An entry without a file belongs to no segment, so its items are looked up by
                // their key in the whole context.
                const std::string key = item.IsObject() ? stringMember(item, "d_key") : std::string();
                for (RenderAVLayer* layer : layersWithKey(mContext, key)) {
                    record.layers.push_back(layer);
                    record.comps.push_back(mContext);
                }
                if (record.layers.empty()) {
                    DNLogWarn("Can't find d_key:%s", key.c_str());
                }
            } else if (const DynamicConstructResult* result =
                           mContext->dynamicConstructResult(static_cast<unsigned long>(segment))) {
                // Entry k of layers and entry k of segments belong together: the slot layer gives
                // the key, the segment is where it is searched.
                for (size_t k = 0; k < result->layers.size(); ++k) {
                    RenderAVLayer* slotLayer = result->layers[k];
                    if (!slotLayer) {
                        continue;
                    }
                    RenderLayer* keyLayer = slotLayer;
                    // A slot layer without a key borrows that of another layer showing the same
                    // source, the first one that has a key.
                    if (slotLayer->uiKey().empty()) {
                        if (AVSource* shown = slotLayer->layerSource()) {
                            for (RenderAVLayer* user : shown->passesUseThisSource()) {
                                if (!user->uiKey().empty()) {
                                    keyLayer = user;
                                    break;
                                }
                            }
                        }
                    }
                    std::string derived = keyLayer->uiKey();
                    // Turns a media slot's key into that of its texts: dimg3 with the prefix dtext
                    // and item number 2 becomes dtext3 and then dtext3.2. A bare dimg or a key
                    // with another beginning is kept, and just the number is added.
                    if (derived.size() > 4 && derived.compare(0, 4, "dimg") == 0) {
                        derived = prefix + derived.substr(4);
                    }
                    if (k >= result->segments.size() || !result->segments[k]) {
                        continue;
                    }
                    std::vector<RenderLayer*> found;
                    result->segments[k]->digLayersByUIKey(derived + "." + std::to_string(number), found);
                    // At most one layer per slot is taken, the first match, and comps gets the
                    // segment at the same index so that both lists stay parallel.
                    if (!found.empty()) {
                        if (RenderAVLayer* av = asAVLayer(found.front())) {
                            record.layers.push_back(av);
                            record.comps.push_back(result->segments[k]);
                        }
                    }
                }
                if (record.layers.empty()) {
                    DNLogWarn("Can't find replaceable layer on %s!", mainFile.c_str());
                }
            } else {
                DNLogWarn("Can't find replaceable layer on %s!", mainFile.c_str());
            }
            if (record.layers.empty()) {
                // Keeps the place of an item that found nothing; applyRecord passes over it
                // because it has no layers.
                out.emplace_back();
                continue;
            }
            // Set here, once layers are known to exist, as applyRecord ignores records that are
            // not enabled.
            record.enabled = true;
            record.mainFile = mainFile;
            out.push_back(std::move(record));
        }
    }
}

}  // namespace Core
}  // namespace Orvanta
