// Text images of a render: the text tool exchange, the dynamic and
// script-data sub texts, the sub images and the two text handlers. Every
// file written here lies in the render's own temporary folder.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <vector>

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "Base/FileManager.h"
#include "Base/ProcessUtil.h"
#include "Base/Unique.h"
#include "Composition/RenderAVLayer.h"
#include "Composition/RenderComp.h"
#include "Log/corelog.h"
#include "Manager/DynamicSegmentComp.h"
#include "Manager/RenderContext.h"
#include "Manager/ReplaceSourceManager.h"
#include "Media/AVSource.h"
#include "Task/RenderTask.h"
#include "Template/JsonRead.h"

namespace Orvanta {
namespace Core {

namespace {

using rapidjson::Value;

// Longest part of a file name taken from one key.
constexpr size_t kMaxKeyInName = 100;

// The part of a key that goes into a file name.
std::string safeName(const std::string& key) {
    return FileManager::safeName(key, kMaxKeyInName);
}

// A path argument that cannot be read as an option.
std::string pathArgument(const std::string& path) {
    // "-a/list.json" becomes "./-a/list.json", the same file; an absolute path starts with '/' and
    // passes unchanged.
    return !path.empty() && path[0] == '-' ? "./" + path : path;
}

// The length is passed along, so a string with a zero character inside is not cut there.
std::string stringOf(const Value& value) {
    return std::string(value.GetString(), value.GetStringLength());
}

// Any JSON value may be passed: what is no object, lacks the key or holds another type there gives
// "". The two helpers below make no such check and need an object.
std::string stringMember(const Value& object, const char* key) {
    if (!object.IsObject()) {
        return "";
    }
    auto it = object.FindMember(key);
    return it != object.MemberEnd() && it->value.IsString() ? stringOf(it->value) : std::string();
}

// A missing or non-integer value gives 0, which the callers use as the first segment.
int intMember(const Value& object, const char* key) {
    auto it = object.FindMember(key);
    return it != object.MemberEnd() && it->value.IsInt() ? it->value.GetInt() : 0;
}

// The strings of an array member, in order.
std::vector<std::string> stringsMember(const Value& object, const char* key) {
    // Items that are not strings are dropped and the later ones move up: ["a", 5, "b"] gives "a"
    // and "b", and "b" then counts as number 2.
    std::vector<std::string> out;
    auto it = object.FindMember(key);
    if (it == object.MemberEnd() || !it->value.IsArray()) {
        return out;
    }
    for (const Value& item : it->value.GetArray()) {
        if (item.IsString()) {
            out.push_back(stringOf(item));
        }
    }
    return out;
}

// A layer without a source gives an empty configuration; that has no "ui" object, so buildTextJson
// refuses it.
std::string configJsonOf(RenderAVLayer* layer) {
    AVSource* source = layer ? layer->layerSource() : nullptr;
    return source ? source->getConfigJson() : std::string();
}

// The audio-visual layers of comp (and the compositions it shows) whose
// ui key is key.
std::vector<RenderAVLayer*> layersByUiKey(const RenderComp* comp, const std::string& key) {
    // The cast results are kept unfiltered, so callers test the entries for null before use.
    std::vector<RenderLayer*> found;
    comp->digLayersByUIKey(key, found);
    std::vector<RenderAVLayer*> out;
    for (RenderLayer* layer : found) {
        out.push_back(asAVLayer(layer));
    }
    return out;
}

// Gives layer the image file as its source; a file that is missing or
// cannot be read leaves the layer as it was.
void giveImage(RenderContext* context, RenderAVLayer* layer, const std::string& path) {
    if (!layer || path.empty()) {
        return;
    }
    if (!FileManager::isFile(path)) {
        DNLogWarn("Text image %s was not written, the layer keeps its source", path.c_str());
        return;
    }
    // The source is made and checked first and the layer switched last, so a failure on the way
    // cannot leave the layer without a usable source.
    const std::string key = context->createAVFileSource(path, Unique::GenerateID(), 0, "");
    AVSource* source = key.empty() ? nullptr : context->source(key);
    if (!source || !source->isValid()) {
        if (source) {
            // The context already holds the new source at this point; it is taken out again
            // because no layer will use it.
            context->removeSource(key, true);
        }
        DNLogWarn("Image %s cannot be read, the layer keeps its source", path.c_str());
        return;
    }
    layer->setSourceID(key, true);
}

// The placeholder layers ("dimg" ui keys) of segments, handed out in name
// order, one per entry; state of one pass.
class PlaceholderChooser {
public:
    // The next placeholder of segment for the file; null when none is left.
    RenderAVLayer* next(DynamicSegmentComp* segment, const std::string& file) {
        // The list for a segment and file is built at the first request and shrinks with each one
        // after. Two entries that name the same segment and file therefore get different
        // placeholders, and once the list is empty each later request gives null.
        const std::string segmentKey = segment->sourceID() + file;
        auto found = mRemaining.find(segmentKey);
        if (found == mRemaining.end()) {
            std::vector<RenderAVLayer*> layers;
            segment->getLayerForFile(file, layers);
            std::vector<std::pair<std::string, RenderAVLayer*>> named;
            for (RenderAVLayer* layer : layers) {
                const std::string key = layer ? layer->uiKey() : std::string();
                // This test also guarantees at least four characters, which the callers rely on
                // when they cut "dimg" off with substr(4).
                if (!key.empty() && key.compare(0, 4, "dimg") == 0) {
                    named.emplace_back(layer->sourceID() + key, layer);
                }
            }
            // The order is that of text, not of numbers: with equal source ids "dimg10" comes
            // before "dimg2". Equal names keep the order in which the segment listed them.
            std::stable_sort(named.begin(), named.end(),
                             [](const auto& a, const auto& b) { return a.first < b.first; });
            found = mRemaining.emplace(segmentKey, std::move(named)).first;
        }
        if (found->second.empty()) {
            return nullptr;
        }
        RenderAVLayer* layer = found->second.front().second;
        found->second.erase(found->second.begin());
        return layer;
    }

private:
    std::map<std::string, std::vector<std::pair<std::string, RenderAVLayer*>>> mRemaining;
};

// The segment at index of those that use the file; null when there is none.
DynamicSegmentComp* segmentAt(RenderContext* context, const std::string& file, int index) {
    std::vector<DynamicSegmentComp*> segments;
    context->segmentsThatUsesFile(file, segments);
    // The negative case is tested first, because the cast would turn -1 into a huge index. An
    // index past the end gives null too, and the caller then skips its entry.
    if (index < 0 || static_cast<size_t>(index) >= segments.size()) {
        return nullptr;
    }
    return segments[static_cast<size_t>(index)];
}

// The segment's layers whose ui key starts with prefix.
std::vector<RenderLayer*> targetsOf(DynamicSegmentComp* segment, const std::string& prefix) {
    // A prefix match is wider than the callers want: "title" also finds "title2.1" and "titlebar".
    // They compare the whole ui key afterwards.
    std::vector<RenderLayer*> targets;
    segment->digLayersWithUIKeyStartWith(prefix, targets);
    return targets;
}

bool usableFolder(const std::string& folder) {
    return !folder.empty() && FileManager::isDirectory(folder);
}

}  // namespace

bool RenderTask::buildTextJson(std::string& textList, std::string& textConfigJson, std::string& outputPath,
                               std::string& text) {
    // Works on a parsed copy of the layer's configuration: puts the text in, sets the output path
    // and appends the result to textList. On false the list is unchanged, so callers can go on
    // with the next text.
    rapidjson::Document doc;
    Value* ui = nullptr;
    if (parseJsonDocument(doc, textConfigJson.c_str(), textConfigJson.size()) && doc.IsObject()) {
        auto it = doc.FindMember("ui");
        if (it != doc.MemberEnd() && it->value.IsObject() && it->value.HasMember("font")) {
            ui = &it->value;
        }
    }
    if (!ui) {
        DNLogWarn("Invalid text config json, skip %s", textConfigJson.c_str());
        return false;
    }
    auto& allocator = doc.GetAllocator();
    // Only a "default" that exists is replaced; none is added to a configuration without one.
    auto found = ui->FindMember("default");
    if (found != ui->MemberEnd()) {
        found->value.SetString(text.c_str(), static_cast<rapidjson::SizeType>(text.size()), allocator);
    }
    // One "output" only: a template's own is dropped. Changing the root's
    // members moves ui, so this comes last.
    doc.RemoveMember("output");
    // The path is copied into the document's allocator. A configuration
    // {"ui":{"font":"f","default":"x"}} with the text "Hi" ends as
    // {"ui":{"font":"f","default":"Hi"},"output":"/t/1.png"}.
    doc.AddMember("output",
                  Value(outputPath.c_str(), static_cast<rapidjson::SizeType>(outputPath.size()), allocator),
                  allocator);
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    doc.Accept(writer);
    // The list holds objects parted by commas and no brackets, so it can grow over several calls;
    // drawTexts() adds the brackets around the whole.
    if (!textList.empty()) {
        textList += ",";
    }
    textList.append(buffer.GetString(), buffer.GetSize());
    return true;
}

namespace {

// The text tool's time: a base and a share per text it draws.
constexpr long kTextToolBaseMs = 10000;
constexpr long kTextToolMsPerText = 1000;

// Three texts give 10000 + 3 * 1000 = 13000 ms. A list that cannot be parsed counts as one text,
// 11000 ms.
long textToolLimitMs(const std::string& list) {
    rapidjson::Document doc;
    doc.Parse(list.c_str(), list.size());
    const long texts = !doc.HasParseError() && doc.IsArray() ? static_cast<long>(doc.Size()) : 1;
    return kTextToolBaseMs + kTextToolMsPerText * texts;
}

}  // namespace

// Writes the texts queued in mTextList to one file and runs the text tool once for all of them.
// True means that the tool ended with status 0; whether each image exists is checked later, by
// giveImage. With nothing queued neither the folder nor the file is made.
bool RenderTask::drawTexts() {
    if (mTextList.empty()) {
        return false;
    }
    const std::string& folder = textImageDir();
    if (folder.empty()) {
        return false;
    }
    const std::string listPath = folder + "text_list.json";
    FILE* file = std::fopen(listPath.c_str(), "wb");
    if (!file) {
        DNLogError("Text list %s cannot be written", listPath.c_str());
        return false;
    }
    const std::string content = "[" + mTextList + "]";
    const bool written = std::fwrite(content.data(), 1, content.size(), file) == content.size();
    // fclose comes first in the condition so that the file is closed even after a short write. It
    // also flushes the buffer, so a full disk may show only here.
    if (std::fclose(file) != 0 || !written) {
        DNLogError("Text list %s cannot be written", listPath.c_str());
        return false;
    }

    // A program name without a folder would be looked up in PATH.
    std::string program = mInkveldDir + "Inkveld";
    // With an empty mInkveldDir the name is "Inkveld" and becomes "./Inkveld". Folder and name are
    // joined without a separator, so a folder that is set must end in '/'.
    if (program.find('/') == std::string::npos) {
        program = "./" + program;
    }
    const std::vector<std::string> argv = {program, pathArgument(mInkveldDir + "font_list.json"),
                                           pathArgument(listPath)};
    // This joined text is for the log only. The run gets argv, where a path with a space remains
    // one argument.
    std::string command;
    for (const std::string& arg : argv) {
        command += (command.empty() ? "" : " ") + arg;
    }
    // Stays -1 when the tool cannot be run, so that case is logged and returned as a failure like
    // a non-zero exit.
    int status = -1;
    if (!FileManager::isFile(program) || access(program.c_str(), X_OK) != 0) {
        DNLogError("Text tool %s is missing or not executable", program.c_str());
    } else {
        status = ProcessUtil::runProgram(argv, nullptr, std::string(), textToolLimitMs(content));
    }
    DNLogInfo("Run inkveld : %s : ret : %s", command.c_str(), status == 0 ? "success" : "fail");
    return status == 0;
}

// Works in three steps: queue a text for each layer of the enabled type 2 records, run the tool
// once, then give the images to the layers. The tool is started once per render step and not per
// text, which is why the layers are walked twice. False means only that there were no records; a
// failed drawing still returns true.
bool RenderTask::processAssetsReplace() {
    ReplaceSourceManager* manager = mContext ? mContext->replaceSourceManager() : nullptr;
    std::vector<ReplaceableData> records;
    if (manager) {
        records = manager->getReplacedLayers();
    }
    if (records.empty()) {
        DNLogInfo("Empty replaceable data, skip");
        return false;
    }
    for (ReplaceableData& record : records) {
        if (!record.enabled || record.asset.type != 2) {
            continue;
        }
        for (RenderAVLayer* layer : record.layers) {
            const std::string& folder = textImageDir();
            std::string config = configJsonOf(layer);
            std::string output = folder + Unique::GenerateID() + "-" + safeName(record.asset.dKeyPrefix) +
                                 safeName(record.asset.dKey) + ".png";
            // The folder is tested first, so without one nothing is queued that would be written
            // to a bare file name.
            const bool built = !folder.empty() && buildTextJson(mTextList, config, output, record.asset.text);
            // An empty string is stored for a text that was not queued. It holds the place, so
            // that the image and the layer at the same index still belong together, and giveImage
            // ignores it.
            record.images.push_back(built ? output : std::string());
        }
    }
    // The run covers all of mTextList, including texts that other methods queued before.
    const bool drawn = drawTexts();
    for (const ReplaceableData& record : records) {
        const int type = record.asset.type;
        // Types 1 and 3 get no image here. Type 2 depends on the drawing just done, while other
        // types use the images their record already carries.
        if (!record.enabled || record.layers.empty() || type == 1 || type == 3 || (type == 2 && !drawn)) {
            continue;
        }
        // Bounded by both lists, as a record may carry fewer images than it has layers.
        for (size_t i = 0; i < record.layers.size() && i < record.images.size(); ++i) {
            giveImage(mContext, record.layers[i], record.images[i]);
        }
    }
    return true;
}

// Queues the texts in mTextList and reports in out which image files they will fill. No layer is
// changed and nothing is drawn here; the files exist only after drawTexts() has run. Entries with
// an "img_path" are handled first, then those without one.
void RenderTask::buildDynamicSubTexts(std::vector<SubAssetInfo>& out) {
    if (!usableFolder(mAssetDir) || !usableFolder(mInkveldDir)) {
        DNLogWarn("Invalid asset dir : %s, or invalid inkveld dir : %s, check path exist!", mAssetDir.c_str(),
                  mInkveldDir.c_str());
        return;
    }
    rapidjson::Document doc;
    if (!parseJsonDocument(doc, mDynamicSubTextJson) || !doc.IsArray()) {
        DNLogWarn(
            "Advance replaceable text json empty or invalid, parsed with ret %d, will skip draw and set "
            "sub text files ",
            static_cast<int>(doc.GetParseError()));
        return;
    }
    if (!mContext) {
        return;
    }
    const std::string& folder = textImageDir();
    if (folder.empty()) {
        return;
    }
    // Shared by all entries of the loop, so that entries for the same segment and file move on
    // from one placeholder to the next.
    PlaceholderChooser chooser;
    for (const Value& entry : doc.GetArray()) {
        const std::string file = stringMember(entry, "img_path");
        // This also stops entries that are no objects, so the member reads below are allowed.
        if (file.empty()) {
            continue;
        }
        const std::string prefix = stringMember(entry, "d_key_prefix");
        std::vector<std::string> texts = stringsMember(entry, "d_texts");
        if (prefix.empty() || texts.empty()) {
            continue;
        }
        const int index = intMember(entry, "index");
        DynamicSegmentComp* segment = segmentAt(mContext, file, index);
        RenderAVLayer* placeholder = segment ? chooser.next(segment, file) : nullptr;
        if (!placeholder) {
            continue;
        }
        const std::string uiKey = placeholder->uiKey();
        // Drops "dimg": the placeholder "dimg2" gives "2".
        const std::string suffix = uiKey.substr(4);
        SubAssetInfo info;
        info.imagePath = file;
        info.keyPrefix = prefix;
        info.index = index;
        const std::vector<RenderLayer*> targets = targetsOf(segment, prefix);
        bool done = false;
        // Texts are numbered from 1. With the prefix "title", the placeholder "dimg2" and two
        // texts, the layers looked for are "title2.1" and "title2.2".
        for (size_t k = 1; k <= texts.size() && !done; ++k) {
            const std::string numbered = prefix + suffix + "." + std::to_string(k);
            for (RenderLayer* target : targets) {
                RenderAVLayer* layer = asAVLayer(target);
                if (!layer) {
                    continue;
                }
                std::string config = configJsonOf(layer);
                // A layer whose key is the bare prefix takes the text of the current round and
                // ends both loops. As this layer is already met in the first round, that is the
                // first text, and the others are not used.
                if (layer->uiKey() == prefix) {
                    std::string output = folder + Unique::GenerateID() + "-" + safeName(prefix) + ".png";
                    buildTextJson(mTextList, config, output, texts[k - 1]);
                    info.images.push_back(output);
                    done = true;
                    break;
                }
                // There is no break here: several layers may carry the same numbered key, and each
                // gets an image of its own, drawn with its own configuration.
                if (layer->uiKey() == numbered) {
                    std::string output = folder + Unique::GenerateID() + "-" + safeName(uiKey) + "_" +
                                         safeName(numbered) + ".png";
                    if (buildTextJson(mTextList, config, output, texts[k - 1])) {
                        info.images.push_back(output);
                    }
                }
            }
        }
        // An entry that matched no layer leaves no trace in out.
        if (!info.images.empty()) {
            out.push_back(std::move(info));
        }
    }
    // Entries without a file address a layer of the whole composition directly by its ui key. Only
    // the first layer found and the first text are used.
    for (const Value& entry : doc.GetArray()) {
        if (!entry.IsObject() || !stringMember(entry, "img_path").empty()) {
            continue;
        }
        const std::string prefix = stringMember(entry, "d_key_prefix");
        std::vector<std::string> texts = stringsMember(entry, "d_texts");
        const std::vector<RenderAVLayer*> layers = layersByUiKey(mContext, prefix);
        if (layers.empty() || !layers.front() || texts.empty()) {
            continue;
        }
        SubAssetInfo info;
        info.keyPrefix = prefix;
        info.index = intMember(entry, "index");
        std::string config = configJsonOf(layers.front());
        std::string output = folder + Unique::GenerateID() + "-" + safeName(prefix) + ".png";
        if (buildTextJson(mTextList, config, output, texts.front())) {
            info.images.push_back(output);
            out.push_back(std::move(info));
        }
    }
}

// Appends to mSubAssets without clearing it, so entries already there stay and come first.
void RenderTask::parseSubImgJson() {
    rapidjson::Document doc;
    if (!parseJsonDocument(doc, mDynamicSubImgJson) || !doc.IsArray()) {
        DNLogWarn("Advance replaceable img json parse error with %d, will skip parse sub img files ",
                  static_cast<int>(doc.GetParseError()));
        return;
    }
    for (const Value& entry : doc.GetArray()) {
        if (!entry.IsObject()) {
            continue;
        }
        SubAssetInfo info;
        info.imagePath = stringMember(entry, "img_path");
        info.keyPrefix = stringMember(entry, "d_key_prefix");
        info.images = stringsMember(entry, "d_img_paths");
        info.index = intMember(entry, "index");
        // An entry with a file is kept even without images. One without a file needs both a prefix
        // and an image: {"d_key_prefix":"logo","d_img_paths":["a.png"]} is kept, and with an empty
        // image list it is dropped.
        if (!info.imagePath.empty() || (!info.keyPrefix.empty() && !info.images.empty())) {
            mSubAssets.push_back(std::move(info));
        }
    }
}

// Gives existing image files to layers by the same placeholder and numbering scheme as
// buildDynamicSubTexts, but sets the sources at once, as nothing has to be drawn.
void RenderTask::replaceDynamicSubImgs() {
    parseSubImgJson();
    if (!mContext) {
        return;
    }
    // A new chooser starts again at the first placeholder of each segment, so the order of
    // mSubAssets decides which entry gets which one.
    PlaceholderChooser chooser;
    for (const SubAssetInfo& info : mSubAssets) {
        if (info.imagePath.empty()) {
            const std::vector<RenderAVLayer*> layers = layersByUiKey(mContext, info.keyPrefix);
            // Only the first layer with that key and the first image count for an entry without a
            // file.
            if (!layers.empty() && layers.front() && !info.images.empty()) {
                giveImage(mContext, layers.front(), info.images.front());
            }
            continue;
        }
        DynamicSegmentComp* segment = segmentAt(mContext, info.imagePath, info.index);
        RenderAVLayer* placeholder = segment ? chooser.next(segment, info.imagePath) : nullptr;
        // The placeholder is taken before the prefix is tested, so an entry without a prefix still
        // uses one up and the next entry gets the one after it.
        if (!placeholder || info.keyPrefix.empty()) {
            continue;
        }
        const std::string suffix = placeholder->uiKey().substr(4);
        const std::vector<RenderLayer*> targets = targetsOf(segment, info.keyPrefix);
        bool done = false;
        // With the prefix "pic", the placeholder "dimg1" and three images, the keys are "pic1.1"
        // to "pic1.3", filled from images[0] to images[2].
        for (size_t k = 1; k <= info.images.size() && !done; ++k) {
            const std::string numbered = info.keyPrefix + suffix + "." + std::to_string(k);
            for (RenderLayer* target : targets) {
                RenderAVLayer* layer = asAVLayer(target);
                if (!layer) {
                    continue;
                }
                // The bare prefix takes the first image and ends both loops, as for the texts.
                if (layer->uiKey() == info.keyPrefix) {
                    giveImage(mContext, layer, info.images[k - 1]);
                    done = true;
                    break;
                }
                if (layer->uiKey() == numbered) {
                    giveImage(mContext, layer, info.images[k - 1]);
                }
            }
        }
    }
}

// Queues one text per entry of "dn_sub_texts" and maps its replace key to the image file that
// drawTexts() will fill. The layers serve only as a source of text configuration and keep their
// own sources.
void RenderTask::buildScriptDataSubTexts(std::map<std::string, std::string>& out) {
    rapidjson::Document doc;
    if (!parseJsonDocument(doc, mLuaData)) {
        DNLogWarn(
            "ScriptData : Empty or invalid sub text json of script data,  parsed with ret %d, will skip "
            "draw and set sub text files ",
            static_cast<int>(doc.GetParseError()));
        return;
    }
    if (!usableFolder(mAssetDir) || !usableFolder(mInkveldDir)) {
        DNLogWarn("ScriptData : Invalid asset dir %s, or invalid inkveld dir %s, check path exist!",
                  mAssetDir.c_str(), mInkveldDir.c_str());
        return;
    }
    if (!doc.IsObject() || !doc.HasMember("dn_sub_texts")) {
        DNLogWarn("ScriptData: No sub text in script data, will skip");
        return;
    }
    const Value& entries = doc["dn_sub_texts"];
    if (!entries.IsArray() || !mContext) {
        return;
    }
    for (const Value& entry : entries.GetArray()) {
        if (!entry.IsObject()) {
            continue;
        }
        const std::string replaceKey = stringMember(entry, "replace_key");
        const std::string prefix = stringMember(entry, "d_key_prefix");
        std::vector<std::string> texts = stringsMember(entry, "d_texts");
        // Enters the key with an empty path first, so a key whose text cannot be queued is still
        // in the map. emplace leaves an existing entry alone, so a repeated key does not wipe the
        // path an earlier entry gave it.
        out.emplace(replaceKey, std::string());
        if (texts.empty() || (replaceKey.empty() && prefix.empty())) {
            continue;
        }
        RenderAVLayer* layer = nullptr;
        // Takes the first layer that is an audio-visual one; null results of the cast are passed
        // over.
        for (RenderAVLayer* candidate : layersByUiKey(mContext, prefix)) {
            if (candidate) {
                layer = candidate;
                break;
            }
        }
        const std::string& folder = textImageDir();
        if (!layer || folder.empty()) {
            continue;
        }
        std::string config = configJsonOf(layer);
        std::string output = folder + Unique::GenerateID() + "-" + safeName(prefix) + ".png";
        if (buildTextJson(mTextList, config, output, texts.front())) {
            // When a key is repeated, the last entry whose text was queued wins.
            out[replaceKey] = output;
        }
    }
}

TextImageCallback RenderTask::corePainterTextHandler(const std::string& defaultFont) {
    // Without a default font nothing can be drawn: the path is handed back
    // undrawn and the replacement keeps the template's text. The folder is
    // made for the first text; the callback is used while this task
    // prepares its render only.
    const bool noFont = defaultFont.empty();
    // The font name is not captured, only whether it is empty, so the reference need not outlive
    // this call. The task itself is captured by pointer.
    return [this, noFont](const rapidjson::Value&) {
        const std::string& folder = textImageDir();
        // Without a folder the answer is an empty path, marked like an undrawn text.
        if (folder.empty()) {
            return std::make_pair(std::string(), true);
        }
        return std::make_pair(folder + Unique::GenerateID() + "-temp" + ".png", noFont);
    };
}

// When the folder cannot be made the name stays empty, callers give up their text, and the next
// call tries again. The result refers to the member, so it reads as empty after
// removeTextImageDir().
const std::string& RenderTask::textImageDir() {
    if (mTextImageDir.empty()) {
        mTextImageDir = FileManager::makeTempFolder("orvanta-text-");
    }
    return mTextImageDir;
}

void RenderTask::removeTextImageDir() {
    FileManager::removeFolder(mTextImageDir);
    // The empty name makes the next textImageDir() create a new folder instead of handing out the
    // removed one.
    mTextImageDir.clear();
}

// Answers each text with an empty path marked as undrawn. The text tool draws in one run through
// drawTexts(), not text by text from a callback.
TextImageCallback RenderTask::textToolTextHandler() {
    return [](const rapidjson::Value&) { return std::make_pair(std::string(), true); };
}

}  // namespace Core
}  // namespace Orvanta
