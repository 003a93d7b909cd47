/*
 * Applies replacements of media and text to a loaded template by two routes. In the first,
 * getReplacedLayers reads the replace JSON of the config: for a dynamic template it builds records
 * that replace can then carry out, for other templates it sets the text on the sources at once. In
 * the second, replace_s takes a JSON array and finds its targets by ui key, either as sources or
 * as layers. On both routes new media becomes a source registered with the RenderManager under a
 * generated id, and layers are switched over by that source's key. Text drawn as an image goes to
 * a temporary folder that belongs to this object.
 */
#include "Manager/ReplaceSourceManager.h"

#include <map>
#include <set>

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "Base/Color.h"
#include "Base/FileManager.h"
#include "Base/TimeUnit.h"
#include "Base/Unique.h"
#include "Base/Vec2.h"
#include "Composition/RenderAVLayer.h"
#include "Composition/RenderComp.h"
#include "Log/corelog.h"
#include "Manager/DynamicConstructResult.h"
#include "Manager/DynamicSegmentComp.h"
#include "Manager/RenderManager.h"
#include "Manager/RenderSettings.h"
#include "Manager/ReplaceSourceManager2.h"
#include "Media/AVFileType.h"
#include "Media/AVSource.h"
#include "Template/AssetConfig.h"
#include "Template/Config.h"
#include "Template/JsonRead.h"
#include "Template/TemplateType.h"
#include "Text/TextBuilder.h"
#include "Text/TextDataCommon.h"
#include "Text/TextSourceProvider.h"

namespace Orvanta {
namespace Core {

namespace {

using rapidjson::Value;

// The sourceType() value of text sources; processText_s leaves sources of other types alone.
constexpr int kSourceTypeText = 6;

std::string stringOf(const Value& value) {
    // The length is passed along so that a string with an embedded null character is not cut
    // short.
    return std::string(value.GetString(), value.GetStringLength());
}

// x from element 0, y from element 1; true when the array is not empty.
bool readPosition(const Value& array, Vec2& point) {
    if (array.Empty()) {
        return false;
    }
    // A coordinate that is not a number keeps what the point already held, and the result is still
    // true: [10] sets x to 10 and leaves y alone.
    if (array[0].IsNumber()) {
        point.x = static_cast<float>(array[0].GetDouble());
    }
    if (array.Size() > 1 && array[1].IsNumber()) {
        point.y = static_cast<float>(array[1].GetDouble());
    }
    return true;
}

// "ui_key" and "ui_key_mode" of an entry.
void readKey(const Value& entry, std::string& key, int& mode) {
    // Members that are missing or of the wrong type leave the caller's values as they were, so
    // callers set their defaults first. When a name occurs twice, the last one wins.
    for (auto it = entry.MemberBegin(); it != entry.MemberEnd(); ++it) {
        if (it->name == "ui_key" && it->value.IsString()) {
            key = stringOf(it->value);
        } else if (it->name == "ui_key_mode" && it->value.IsInt()) {
            mode = it->value.GetInt();
        }
    }
}

// One media entry of replace_s in parsed form. Members of the wrong type are ignored, so the
// defaults below stand for "not given".
struct MediaEntry {
    std::string mainFile;
    std::string uiKey;
    int uiKeyMode = 0;
    Vec2 position;
    int width = 0;
    int height = 0;
    int adaptType = 0;
    bool hasPosition = false;
    bool hasSize = false;

    explicit MediaEntry(const Value& entry) {
        readKey(entry, uiKey, uiKeyMode);
        for (auto it = entry.MemberBegin(); it != entry.MemberEnd(); ++it) {
            if (it->name == "main_file" && it->value.IsString()) {
                mainFile = stringOf(it->value);
            } else if (it->name == "attr" && it->value.IsObject()) {
                readAttr(it->value);
            }
        }
    }

    void readAttr(const Value& attr) {
        // Resets first, so that a repeated "attr" replaces the earlier one as a whole instead of
        // mixing with it.
        position = Vec2(0, 0);
        width = height = adaptType = 0;
        hasPosition = hasSize = false;
        for (auto it = attr.MemberBegin(); it != attr.MemberEnd(); ++it) {
            const Value& value = it->value;
            if (it->name == "position_ali" && value.IsArray()) {
                hasPosition = readPosition(value, position);
            } else if (it->name == "size" && value.IsArray() && !value.Empty()) {
                // Any non-empty array counts as a size, and an element that is not an integer
                // becomes 0: [640] gives 640 x 0.
                hasSize = true;
                width = value[0].IsInt() ? value[0].GetInt() : 0;
                height = value.Size() > 1 && value[1].IsInt() ? value[1].GetInt() : 0;
            } else if (it->name == "adapt_type" && value.IsInt()) {
                adaptType = value.GetInt();
            }
        }
    }
};

// The text attributes of a text entry's "power_text".
struct TextAttr {
    std::string text;
    std::string fontFamily;
    Color fill{-1, -1, -1, -1};
    Vec2 position;
    // -1 means that no usable size was given; applyTo passes on sizes from 0 up.
    int fontSize = -1;
    bool adapt = false;
    bool hasText = false;
    bool hasAdapt = false;
    bool hasPosition = false;

    void read(const Value& json) {
        *this = TextAttr();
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
            } else if (it->name == "size" && value.IsNumber()) {
                const float size = static_cast<float>(value.GetDouble());
                // Converting a float outside the int range is undefined in C++, so the range is
                // tested first; NaN fails both comparisons. 24.7 becomes 24, while 3e9 becomes -1
                // and counts as not given.
                fontSize = size > -2147483648.0f && size < 2147483648.0f ? static_cast<int>(size) : -1;
            } else if (it->name == "font_family" && value.IsString()) {
                fontFamily = stringOf(value);
            } else if (it->name == "position_ali" && value.IsArray()) {
                position = Vec2(0, 0);
                hasPosition = readPosition(value, position);
            }
        }
    }

    void applyTo(AVSource* source) const {
        // Only attributes that the entry supplied are put into data; the has flags tell an empty
        // text or a false adapt from one that was not given.
        UserTextData data;
        if (hasText) {
            data.setContent(text);
        }
        if (!fontFamily.empty()) {
            // The same string is tried as a PostScript name and then as a family, so both kinds of
            // name work in "font_family". With the empty style, a family match normally ends at
            // its first style by name.
            std::string font = RenderSettings::findFontByFontName(fontFamily, "", fontFamily);
            if (font.empty()) {
                font = RenderSettings::getDefaultFont();
            }
            data.setFontFile(font);
        }
        if (!fill.isNil()) {
            data.setFillColor(fill);
        }
        if (fontSize >= 0) {
            data.setFontSize(fontSize);
        }
        if (hasAdapt) {
            data.setAdapt(adapt ? 1 : 0);
        }
        source->setUserTextData(data);
    }
};

// The text box origin of a text source, (0, 0) without a builder.
Vec2 textOrigin(AVSource* source) {
    if (TextSourceProvider* provider = source->getTextProvider()) {
        if (TextBuilder* builder = provider->getTextBuilder()) {
            return Vec2(static_cast<float>(builder->getBoxX()), static_cast<float>(builder->getBoxY()));
        }
    }
    return Vec2(0, 0);
}

const Value* findMember(const Value& object, const char* key) {
    // The value must be a JSON object, because rapidjson asserts on that; the helpers below test
    // it first. The pointer refers into the document and holds only while that document lives
    // unchanged.
    auto it = object.FindMember(key);
    return it == object.MemberEnd() ? nullptr : &it->value;
}

const Value* objectMember(const Value& object, const char* key) {
    // Returns null alike for a value that is not an object, a missing member and a member of
    // another type, so that callers need a single test.
    const Value* value = object.IsObject() ? findMember(object, key) : nullptr;
    return value && value->IsObject() ? value : nullptr;
}

std::string stringMemberOf(const Value& object, const char* key) {
    // A missing member, one of another type and an empty string all come back as an empty string;
    // callers treat the three alike.
    const Value* value = object.IsObject() ? findMember(object, key) : nullptr;
    return value && value->IsString() ? stringOf(*value) : std::string();
}

std::string compactJson(const Value& value) {
    // The text is independent of the document it came from, which lets a record keep its entry
    // after getReplacedLayers has destroyed the parsed JSON.
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    value.Accept(writer);
    return std::string(buffer.GetString(), buffer.GetSize());
}

// "text", "fill", "stroke" and "font_file" strings of a power text.
UserTextData powerTextData(const Value& object) {
    UserTextData data;
    for (auto it = object.MemberBegin(); it != object.MemberEnd(); ++it) {
        // replace passes a whole entry here, not only a "power_text" object, so members of other
        // types or names have to be skipped quietly.
        if (!it->value.IsString()) {
            continue;
        }
        const std::string value = stringOf(it->value);
        if (it->name == "text") {
            data.setContent(value);
        } else if (it->name == "fill") {
            data.setFillColor(Color(value));
        } else if (it->name == "stroke") {
            data.setStrokeColor(Color(value));
        } else if (it->name == "font_file") {
            data.setFontFile(value);
        }
    }
    return data;
}

// Element i of an array as an integer; 0 when missing or not one.
int intAt(const Value* array, rapidjson::SizeType i) {
    // A null array is accepted, so the result of findMember can be passed in directly.
    return array && array->IsArray() && i < array->Size() && (*array)[i].IsInt() ? (*array)[i].GetInt() : 0;
}

}  // namespace

// The manager is borrowed and is not deleted here. It may be null; getReplacedLayers, replace and
// replace_s then do nothing.
ReplaceSourceManager::ReplaceSourceManager(RenderManager* manager) : mManager(manager) {}

ReplaceSourceManager::~ReplaceSourceManager() {
    // The images drawn by replaceTextImage live in this folder and so last no longer than this
    // object.
    FileManager::removeFolder(mImageDir);
}

const std::string& ReplaceSourceManager::imageDir() {
    // Created on first use and kept afterwards. If no folder could be made the member stays empty,
    // and the next call tries again.
    if (mImageDir.empty()) {
        mImageDir = FileManager::makeTempFolder("orvanta-replace-");
    }
    return mImageDir;
}

// ---- replace json records ----

void ReplaceSourceManager::replaceTextImage(const Value& entry, const ReplaceableData& record) {
    // Redraws the text of a layer as a picture: the layout comes from the config JSON of the
    // source now shown, the entry overrides parts of it, and the resulting PNG becomes a new
    // source. The record must have a non-null first layer, which replace checks before calling.
    RenderAVLayer* first = record.layers.front();
    AVSource* shown = first->layerSource();
    if (!shown) {
        return;
    }
    rapidjson::Document config;
    const std::string& configJson = shown->getConfigJson();
    if (!parseJsonDocument(config, configJson.c_str(), configJson.size())) {
        return;
    }
    // The "ui" object describes the text layout. Without it there is nothing to draw from, and the
    // layers keep their source.
    const Value* ui = objectMember(config, "ui");
    if (!ui) {
        return;
    }
    const Value* size = findMember(config, "size");
    const int frameWidth = intAt(size, 0);
    const int frameHeight = intAt(size, 1);

    TextBuilder builder(TextBuilder::KeepFace);
    const Value* editSize = findMember(*ui, "editSize");
    const Value* area = findMember(*ui, "area");
    // "editSize" takes precedence and puts the box at the origin; "area" is read only when
    // "editSize" is not an array.
    if (editSize && editSize->IsArray()) {
        builder.setTextBox(0, 0, static_cast<uint32_t>(intAt(editSize, 0)),
                           static_cast<uint32_t>(intAt(editSize, 1)));
    } else if (area && area->IsArray()) {
        builder.setCanvasSize(static_cast<uint32_t>(frameWidth), static_cast<uint32_t>(frameHeight));
        const int w = intAt(area, 2);
        const int h = intAt(area, 3);
        // "area" is x, y, width, height, where a width or height of 0 means that of the frame.
        // [10, 20, 0, 50] in a 400 x 300 frame gives a box at 10, 20 of 400 x 50.
        builder.setTextBox(intAt(area, 0), intAt(area, 1), static_cast<uint32_t>(w != 0 ? w : frameWidth),
                           static_cast<uint32_t>(h != 0 ? h : frameHeight));
    }
    builder.loadFromJson(*ui);
    // Follows loadFromJson, so that box text applies whatever type the loading may have set.
    builder.setTextType(TextBuilder::BoxText);

    bool fontGiven = false;
    // Runs after the layout has been loaded, so that the values of the entry win over those from
    // "ui".
    for (auto it = entry.MemberBegin(); it != entry.MemberEnd(); ++it) {
        if (!it->value.IsString()) {
            continue;
        }
        const std::string value = stringOf(it->value);
        if (it->name == "text") {
            builder.setContent(value);
        } else if (it->name == "fill" || it->name == "stroke") {
            const Color color(value);
            // A nil colour is passed over, which leaves the colour loaded from "ui" in place.
            if (color.isNil()) {
                continue;
            }
            const uint32_t argb = TextBuilder::convertColor(color.a(), color.r(), color.g(), color.b());
            if (it->name == "fill") {
                builder.setFontColor(argb);
            } else {
                builder.setStrokeColor(argb);
            }
        } else if (it->name == "font_file") {
            builder.setFontFromFile(value, "", "");
            fontGiven = true;
        }
    }
    // When the entry brings no font, the one named by "ui" is looked up among the registered
    // fonts: first by file name, then by family, style and PostScript name, and last comes the
    // default font.
    if (!fontGiven) {
        std::string font = RenderSettings::findFontByFileName(builder.getFontFile());
        if (font.empty()) {
            font = RenderSettings::findFontByFontName(builder.getFontFamily(), builder.getFontStyle(),
                                                      builder.getFontName());
        }
        if (font.empty()) {
            font = RenderSettings::getDefaultFont();
        }
        builder.setFontFromFile(font, "", "");
    }

    const std::string& folder = imageDir();
    if (folder.empty()) {
        return;
    }
    const std::string compName = first->parentComp() ? first->parentComp()->name() : std::string();
    // Layer ids alone could repeat between comps, so the comp name goes into the file name as
    // well. Both pass through safeName because they come from the template.
    const std::string path =
        folder + FileManager::safeName(compName) + "_" + FileManager::safeName(first->layerID()) + "temp.png";
    if (!builder.drawToFile(path, nullptr, true)) {
        return;
    }
    // The new source receives the frame rate and config JSON of the old one, so a later text
    // replacement can find the "ui" layout again.
    const std::string key =
        mManager->createAVFileSource(path, Unique::GenerateID(), shown->frameRate(), shown->getConfigJson());
    // An empty key means that no source was created; leaving here keeps the layers on their
    // present source.
    if (key.empty()) {
        return;
    }
    // The picture is drawn once, from the first layer's layout, and shared by all layers of the
    // record.
    for (RenderAVLayer* layer : record.layers) {
        layer->setSourceID(key, true);
    }
}

std::vector<ReplaceableData> ReplaceSourceManager::getReplacedLayers() {
    std::vector<ReplaceableData> out;
    Config* config = mManager ? mManager->config() : nullptr;
    if (!config) {
        return out;
    }
    const std::string& json = config->replaceJson();
    if (json.empty()) {
        DNLogInfo("Replace config is empty!");
        return out;
    }
    rapidjson::Document doc;
    if (!parseJsonDocument(doc, json.c_str(), json.size()) || !doc.IsArray()) {
        DNLogWarn("Replace config parse error!");
        return out;
    }
    // The template type is a set of bits, so the dynamic flag is tested with a mask and not by
    // equality.
    if ((config->templateType() & kTemplateTypeDynamic) != 0) {
        handleDynamicTemplate(doc, out);
    } else {
        // This branch sets the text immediately and adds no records, so an empty result for such a
        // template does not mean that nothing was replaced.
        handleNormalTemplate(doc, out);
    }
    return out;
}

void ReplaceSourceManager::parseReplaceAssetJson(const Value& entry, ReplaceAssetData& out) {
    if (!entry.IsObject()) {
        return;
    }
    for (auto it = entry.MemberBegin(); it != entry.MemberEnd(); ++it) {
        const Value& value = it->value;
        // "type" is the one member read as an integer, so it is handled before the test below that
        // drops everything but strings.
        if (it->name == "type") {
            if (value.IsInt()) {
                out.type = value.GetInt();
            }
            continue;
        }
        if (!value.IsString()) {
            continue;
        }
        if (it->name == "d_key_prefix") {
            out.dKeyPrefix = stringOf(value);
        } else if (it->name == "d_key") {
            out.dKey = stringOf(value);
        } else if (it->name == "text") {
            out.text = stringOf(value);
        } else if (it->name == "fill") {
            out.fill = stringOf(value);
        } else if (it->name == "stroke") {
            out.stroke = stringOf(value);
        } else if (it->name == "font_file") {
            out.fontFile = stringOf(value);
        } else if (it->name == "file") {
            out.file = stringOf(value);
        }
    }
}

void ReplaceSourceManager::handleNormalTemplate(Value& array, std::vector<ReplaceableData>& out) {
    (void)out;
    Config* config = mManager ? mManager->config() : nullptr;
    if (!config || !array.IsArray()) {
        return;
    }
    const rapidjson::SizeType count = array.Size();
    for (rapidjson::SizeType i = 0; i < count; ++i) {
        const Value* power = objectMember(array[i], "power_text");
        if (!power) {
            continue;
        }
        AssetConfig* asset = nullptr;
        // Element i belongs to the i-th replaceable asset. The short-circuit keeps null and fixed
        // assets from being counted: with A fixed and B and C replaceable, element 0 finds B and
        // element 1 finds C.
        rapidjson::SizeType counted = 0;
        for (AssetConfig* candidate : config->assets()) {
            if (candidate && candidate->replaceable && counted++ == i) {
                asset = candidate;
                break;
            }
        }
        // An element that meets an asset of another type has no effect but still uses up its
        // position, so the array has to follow the order of the replaceable assets.
        if (!asset || asset->type != AssetConfig::kText) {
            continue;
        }
        AVSource* source = mManager->source(asset->key);
        // Set even when the manager has no source for the key; the flag records that the asset was
        // addressed by the JSON.
        asset->replaced = true;
        if (source) {
            source->setUserTextData(powerTextData(*power));
        }
    }
}

void ReplaceSourceManager::handleDynamicTemplate(Value& array, std::vector<ReplaceableData>& out) {
    if (!mManager || !array.IsArray()) {
        return;
    }
    // Counts only elements with a "main_file", since the number selects the construct result of
    // that file. For elements with, without and with a main file, the two files get 0 and 1.
    long fileIndex = -1;
    for (const Value& element : array.GetArray()) {
        const std::string mainFile = stringMemberOf(element, "main_file");
        if (!mainFile.empty()) {
            ++fileIndex;
        }
        const Value* replaces = element.IsObject() ? findMember(element, "replaces") : nullptr;
        // Tested after the counter has moved, so a file without replacements still takes its index
        // and the later ones stay aligned.
        if (!replaces || !replaces->IsArray() || replaces->Empty()) {
            continue;
        }
        int position = 0;
        for (const Value& entry : replaces->GetArray()) {
            // Positions start at 1 and advance for every entry, because they become the numeric
            // suffix of the ui key in collectSlotLayers.
            ++position;
            ReplaceableData record;
            // Without a main file the layers are sought by "d_key" in the whole template; with
            // one, only in the segments built for that file. Either way layers and comps grow in
            // step, so that comps[n] is where layers[n] was found.
            if (mainFile.empty()) {
                const std::string key = stringMemberOf(entry, "d_key");
                for (RenderAVLayer* layer : layersWithUiKey(key)) {
                    record.layers.push_back(layer);
                    record.comps.push_back(mManager);
                }
            } else {
                collectSlotLayers(entry, fileIndex, position, record);
            }
            record.entryJson = compactJson(entry);
            rapidjson::Document parsed;
            if (parseJsonDocument(parsed, record.entryJson.c_str(), record.entryJson.size())) {
                parseReplaceAssetJson(parsed, record.asset);
            }
            // An entry that finds no layer still yields a record, so the result keeps one record
            // per entry in order. It is not enabled here, and replace skips records without
            // layers.
            if (record.layers.empty()) {
                if (mainFile.empty()) {
                    DNLogWarn("Can not find [d_key] or [d_key] is empty!");
                } else {
                    DNLogWarn("Can not find replaceable layer on %s!", mainFile.c_str());
                    record.entryJson.clear();
                    record.mainFile = mainFile;
                }
            } else {
                record.enabled = true;
                record.mainFile = mainFile;
            }
            out.push_back(std::move(record));
        }
    }
}

void ReplaceSourceManager::collectSlotLayers(const Value& entry, long fileIndex, int position,
                                             ReplaceableData& record) {
    // This prefix applies when the entry has no "d_key_prefix" or one that is not a string.
    std::string prefix = "dtext";
    if (const Value* value = entry.IsObject() ? findMember(entry, "d_key_prefix") : nullptr) {
        if (value->IsString()) {
            prefix = stringOf(*value);
        }
    }
    // The sign is tested before the cast, which would turn -1 into a huge index.
    DynamicConstructResult* result =
        fileIndex < 0 ? nullptr : mManager->dynamicConstructResult(static_cast<unsigned long>(fileIndex));
    if (!result) {
        return;
    }
    // layers and segments are parallel lists: entry j of one belongs to entry j of the other.
    for (size_t j = 0; j < result->layers.size(); ++j) {
        RenderAVLayer* slot = result->layers[j];
        if (!slot) {
            continue;
        }
        std::string key = slot->uiKey();
        // A slot without its own ui key borrows the first non-empty one among the layers that use
        // the same source.
        if (key.empty() && slot->layerSource()) {
            for (RenderAVLayer* user : slot->layerSource()->passesUseThisSource()) {
                if (!user->uiKey().empty()) {
                    key = user->uiKey();
                    break;
                }
            }
        }
        // Replaces the leading "dimg" with the prefix of the entry. For "dimg3", prefix "dtext"
        // and position 2, the key becomes "dtext3" and the search below looks for "dtext3.2". A
        // bare "dimg" without a suffix stays as it is.
        if (key.size() > 4 && key.compare(0, 4, "dimg") == 0) {
            key = prefix + key.substr(4);
        }
        // The segment list may be shorter than the layer list; slots without a segment are
        // skipped.
        RenderComp* segment = j < result->segments.size() ? result->segments[j] : nullptr;
        if (!segment) {
            continue;
        }
        std::vector<RenderLayer*> found;
        segment->digLayersByUIKey(key + "." + std::to_string(position), found);
        if (!found.empty()) {
            // Only the first match counts. If it is not an AV layer, this slot contributes
            // nothing.
            if (RenderAVLayer* layer = asAVLayer(found.front())) {
                record.layers.push_back(layer);
                record.comps.push_back(segment);
            }
        }
    }
}

void ReplaceSourceManager::replace(std::vector<ReplaceableData>& records) {
    if (!mManager) {
        return;
    }
    for (const ReplaceableData& record : records) {
        // Guarantees a usable first layer for the code below and for replaceTextImage, which reads
        // it without testing.
        if (!record.enabled || record.layers.empty() || !record.layers.front()) {
            continue;
        }
        rapidjson::Document entry;
        if (!parseJsonDocument(entry, record.entryJson.c_str(), record.entryJson.size()) ||
            !entry.IsObject()) {
            continue;
        }
        const Value* type = findMember(entry, "type");
        if (!type || !type->IsInt()) {
            continue;
        }
        AVSource* first = record.layers.front()->layerSource();
        // Type 1 shows a file, type 2 draws the text into an image, and type 3 hands the text to
        // the existing text sources. Entries with other types are ignored.
        if (type->GetInt() == 1) {
            const std::string file = stringMemberOf(entry, "file");
            if (file.empty()) {
                continue;
            }
            // A single source is made for the record and shared by its layers. It takes over the
            // frame rate and config JSON of the first layer's source, or 0 and an empty string
            // when there is none.
            const std::string key =
                mManager->createAVFileSource(file, Unique::GenerateID(), first ? first->frameRate() : 0.0,
                                             first ? first->getConfigJson() : std::string());
            if (key.empty()) {
                continue;
            }
            for (RenderAVLayer* layer : record.layers) {
                layer->setSourceID(key, true);
            }
        } else if (type->GetInt() == 2) {
            replaceTextImage(entry, record);
        } else if (type->GetInt() == 3) {
            const UserTextData data = powerTextData(entry);
            for (RenderAVLayer* layer : record.layers) {
                if (AVSource* source = layer->layerSource()) {
                    source->setUserTextData(data);
                }
            }
        }
    }
}

// ---- advance replaceable json ----

void ReplaceSourceManager::replace_s(const std::string& json) {
    rapidjson::Document doc;
    if (!parseJsonDocument(doc, json.c_str(), json.size()) || !doc.IsArray()) {
        return;
    }
    replace_s(static_cast<const Value&>(doc));
}

void ReplaceSourceManager::replace_s(const Value& array) {
    if (!array.IsArray() || !mManager) {
        return;
    }
    for (const Value& entry : array.GetArray()) {
        if (!entry.IsObject()) {
            continue;
        }
        // Entries are independent: one without an integer "source_type" is skipped and the rest
        // still run.
        auto type = entry.FindMember("source_type");
        if (type == entry.MemberEnd() || !type->value.IsInt()) {
            continue;
        }
        const int kind = type->value.GetInt();
        // Kinds 0 and 1 take the same media path, 2 is text, and other numbers have no effect.
        if (kind == 0 || kind == 1) {
            processMediaFile_s(entry);
        } else if (kind == 2) {
            processText_s(entry);
        }
    }
}

std::vector<AVSource*> ReplaceSourceManager::sourcesWithUiKey(const std::string& key) const {
    std::vector<AVSource*> out;
    // The result is a list of its own, so processMediaFile_s can add and remove sources in the
    // manager while walking it.
    const std::map<std::string, AVSource*> sources = mManager->allSources();
    for (const auto& entry : sources) {
        rapidjson::Document doc;
        const std::string config = entry.second ? entry.second->getConfigJson() : std::string();
        if (config.empty() || !parseJsonDocument(doc, config.c_str(), config.size()) || !doc.IsObject()) {
            continue;
        }
        // The key is read from the config JSON of each source, which is parsed again on every
        // call, so the cost grows with the number of sources and the size of their configs.
        if (AssetConfig(doc).uiKey == key) {
            out.push_back(entry.second);
        }
    }
    return out;
}

std::vector<RenderAVLayer*> ReplaceSourceManager::layersWithUiKey(const std::string& key) const {
    std::vector<RenderAVLayer*> out;
    if (key.empty()) {
        return out;
    }
    std::vector<RenderLayer*> found;
    mManager->digLayersByUIKey(key, found);
    // The search returns layers of any kind; those that are not AV layers have no source to
    // exchange and are left out.
    for (RenderLayer* layer : found) {
        if (RenderAVLayer* av = asAVLayer(layer)) {
            out.push_back(av);
        }
    }
    return out;
}

AVSource* ReplaceSourceManager::newFileSource(const std::string& path) {
    // A fresh id per call gives each loaded file a source of its own, even when the same path is
    // loaded twice.
    const std::string key = mManager->createAVFileSource(path, Unique::GenerateID(), 0.0, "");
    return key.empty() ? nullptr : mManager->source(key);
}

AVSource* ReplaceSourceManager::fitted(AVSource* file, int width, int height, MediaAdaptType adapt,
                                       const std::string& configJson) {
    // A file that already has the wanted size is shown directly. Otherwise it is wrapped in a comp
    // of that size: a 1920 x 1080 file for a 1080 x 1080 place becomes the content of a 1080 x
    // 1080 comp, and the caller gets the source of that comp.
    if (file->width(false) == width && file->height(false) == height) {
        return file;
    }
    RenderComp* crop = createCompToCrop(width, height, file, adapt);
    if (!crop) {
        return nullptr;
    }
    const std::string key = mManager->createCompSource(crop, Unique::GenerateID(), configJson);
    return key.empty() ? nullptr : mManager->source(key);
}

void ReplaceSourceManager::dropIfUnused(AVSource* source) {
    // Callers must move their layers to the new source first; while a layer still uses this one,
    // nothing is removed.
    if (!source || !source->passesUseThisSource().empty()) {
        return;
    }
    // The comp behind the source goes first, because it is reached through the source, which is
    // not touched again after its own removal.
    if (RenderComp* comp = source->sourceComp()) {
        mManager->removeComp(comp->name(), true);
    }
    mManager->removeSource(source->key(), true);
}

void ReplaceSourceManager::processMediaFile_s(const Value& entry) {
    if (!mManager || !entry.IsObject()) {
        return;
    }
    const MediaEntry media(entry);
    // Checked before anything is created, so a missing file leaves the template as it was.
    if (media.mainFile.empty() || !FileManager::exist(media.mainFile)) {
        return;
    }
    const MediaAdaptType adapt = static_cast<MediaAdaptType>(media.adaptType);
    // Mode 1 exchanges whole sources: each layer showing a matching source follows, and the new
    // media takes the size of the old source. The other modes go layer by layer through the ui
    // keys of the layers.
    if (media.uiKeyMode == 1) {
        for (AVSource* old : sourcesWithUiKey(media.uiKey)) {
            const int width = old->width(false);
            const int height = old->height(false);
            // A copy of the set, because setSourceID moves layers away from the old source while
            // the loop below is running.
            const std::set<RenderAVLayer*> users = old->passesUseThisSource();
            AVSource* file = newFileSource(media.mainFile);
            if (!file || !file->isValid()) {
                continue;
            }
            AVSource* shown = fitted(file, width, height, adapt, old->getConfigJson());
            if (!shown) {
                continue;
            }
            for (RenderAVLayer* layer : users) {
                layer->setSourceID(shown->key(), true);
            }
            // Comes after the loop, when the layers have left the old source and it can count as
            // unused.
            dropIfUnused(old);
        }
        return;
    }
    const std::vector<RenderAVLayer*> layers = layersWithUiKey(media.uiKey);
    if (layers.empty()) {
        return;
    }
    // Loaded once for all layers; layers of different sizes get their own wrapping comps around
    // the same file source.
    AVSource* file = newFileSource(media.mainFile);
    for (RenderAVLayer* layer : layers) {
        // The size from the entry wins, otherwise the media is fitted to the present size of each
        // layer. That size is read before the source is switched.
        const int width = media.hasSize ? media.width : static_cast<int>(layer->width(false));
        const int height = media.hasSize ? media.height : static_cast<int>(layer->height(false));
        if (!file || !file->isValid()) {
            continue;
        }
        AVSource* previous = layer->layerSource();
        AVSource* shown = fitted(file, width, height, adapt, previous ? previous->getConfigJson() : "");
        if (!shown) {
            continue;
        }
        layer->setSourceID(shown->key(), true);
        // The file just loaded may be needed by the following layers, so it is not dropped even
        // when this layer was already showing it. An old source shared by several layers goes only
        // once the last of them has been switched.
        if (previous != shown && previous != file) {
            dropIfUnused(previous);
        }
        if (media.hasPosition) {
            // Media has no text box, hence the zero origin, unlike in processText_s.
            ReplaceSourceManager2::placeLayerAt(layer, media.position, Vec2(0, 0));
        }
    }
}

void ReplaceSourceManager::processText_s(const Value& entry) {
    if (!mManager || !entry.IsObject()) {
        return;
    }
    std::string key;
    int mode = 0;
    readKey(entry, key, mode);
    TextAttr attr;
    for (auto it = entry.MemberBegin(); it != entry.MemberEnd(); ++it) {
        if (it->name == "power_text" && it->value.IsObject()) {
            // read starts from defaults, so with several "power_text" members only the last one
            // counts.
            attr.read(it->value);
        }
    }
    if (mode == 1) {
        // The text is set once per source, and each layer that shows the source is then placed on
        // its own.
        for (AVSource* source : sourcesWithUiKey(key)) {
            if (source->sourceType() != kSourceTypeText) {
                continue;
            }
            attr.applyTo(source);
            if (attr.hasPosition) {
                // Read after applyTo, so that a box changed by the new text is the one used for
                // placing.
                const Vec2 origin = textOrigin(source);
                for (RenderAVLayer* layer : source->passesUseThisSource()) {
                    ReplaceSourceManager2::placeLayerAt(layer, attr.position, origin);
                }
            }
        }
        return;
    }
    for (RenderAVLayer* layer : layersWithUiKey(key)) {
        AVSource* source = layer->layerSource();
        if (!source || source->sourceType() != kSourceTypeText) {
            continue;
        }
        // The text belongs to the source, so other layers that show the same source change as
        // well, whatever their ui key. Only the layers found by key are repositioned.
        attr.applyTo(source);
        if (attr.hasPosition) {
            ReplaceSourceManager2::placeLayerAt(layer, attr.position, textOrigin(source));
        }
    }
}

RenderComp* ReplaceSourceManager::createCompToCrop(int width, int height, AVSource* source,
                                                   MediaAdaptType adapt) {
    if (!mManager || !source) {
        return nullptr;
    }
    ReplaceSourceManager2::MediaAttr attr;
    // Translates between the two sets of adapt names: Contain becomes Fit and Stretch keeps its
    // name. Anything else becomes Fill, including numbers from the JSON that match no known type.
    if (adapt == Contain) {
        attr.adaptType = ReplaceSourceManager2::Fit;
    } else if (adapt == Stretch) {
        attr.adaptType = ReplaceSourceManager2::Stretch;
    } else {
        attr.adaptType = ReplaceSourceManager2::Fill;
    }
    // A still image lasts 10^10 seconds; anything else about 46 hours.
    const TimeUnit duration = source->fileType() == kAVFileTypeImage
                                  ? TimeUnit(1L, 1e-10)
                                  : TimeUnit(1000000000L, TimeUnit::kDefaultFps);
    return ReplaceSourceManager2::createCompToCrop(mManager, width, height, source, attr, duration);
}

}  // namespace Core
}  // namespace Orvanta
