/*
 * Loads a template's description, from a folder's config file or from text handed in, and holds
 * the values a render asks for. Loading parses the JSON, puts a prefix on its keys, copies members
 * into fields and stores the rewritten document as text, so fields and text agree on the keys. The
 * template type picks between a dynamic and a normal layout, which keep size and background in
 * different places. Replacement files and music can be set after loading; a dynamic template's
 * duration is worked out on request from the stored text and the replacement records.
 */
#include "Template/Config.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <string_view>
#include <utility>

#include <rapidjson/pointer.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "Base/FileManager.h"
#include "Base/StringUtil.h"
#include "Base/Unique.h"
#include "Base/VersionManager.h"
#include "Log/corelog.h"
#include "Manager/RenderSettings.h"
#include "Template/ConfigUtils.h"
#include "Template/FileCodec.h"
#include "Template/JsonRead.h"
#include "Template/TemplateLimits.h"

namespace Orvanta {
namespace Core {

namespace {

using rapidjson::Value;
using Allocator = rapidjson::Document::AllocatorType;

// Parses JSON from memory, skipping a leading UTF-8 byte-order mark.
bool parseJson(rapidjson::Document& doc, const char* text, size_t length) {
    // The casts matter where char is signed: there the byte 0xEF reads as a negative number and
    // would not equal 0xEF without them.
    if (length >= 3 && static_cast<unsigned char>(text[0]) == 0xEF &&
        static_cast<unsigned char>(text[1]) == 0xBB && static_cast<unsigned char>(text[2]) == 0xBF) {
        text += 3;
        length -= 3;
    }
    return parseJsonDocument(doc, text, length);
}

std::string stringOf(const Value& value) {
    return std::string(value.GetString(), value.GetStringLength());
}

// An integer, or a real number within the float range.
bool readFps(const Value& value, double& fps) {
    // A whole number outside the int range, such as 3000000000, is stored by RapidJSON as another
    // integer kind and not as a double, so it fails both tests and fps keeps its old value.
    if (value.IsInt()) {
        fps = value.GetInt();
        return true;
    }
    if (value.IsDouble() && std::fabs(value.GetDouble()) <= FLT_MAX) {
        fps = value.GetDouble();
        return true;
    }
    return false;
}

// One member of a JSON object. A read takes the value into its target only
// when the name matches and the value has the target's type.
class Member {
public:
    // Holds a view of the name and a reference to the value, so an instance must not outlive
    // either of them. The readers below build one per member and drop it at once.
    Member(std::string_view name, const Value& value) : mName(name), mValue(value) {}
    Member(const Value& name, const Value& value)
        : Member(std::string_view(name.GetString(), name.GetStringLength()), value) {}

    bool is(const char* name) const { return mName == name; }

    // The type of the target selects the overload and with it the JSON type that is accepted. On
    // false the target is untouched, which is how defaults survive missing or wrongly typed
    // members.
    bool read(const char* name, int32_t& target) const {
        if (!is(name) || !mValue.IsInt()) {
            return false;
        }
        target = mValue.GetInt();
        return true;
    }
    bool read(const char* name, bool& target) const {
        if (!is(name) || !mValue.IsBool()) {
            return false;
        }
        target = mValue.GetBool();
        return true;
    }
    bool read(const char* name, std::string& target) const {
        if (!is(name) || !mValue.IsString()) {
            return false;
        }
        target = stringOf(mValue);
        return true;
    }
    // A colour is given as text.
    bool read(const char* name, Color& target) const {
        if (!is(name) || !mValue.IsString()) {
            return false;
        }
        target = Color(stringOf(mValue));
        return true;
    }

private:
    std::string_view mName;
    const Value& mValue;
};

void readAssets(const Value& value, std::vector<AssetConfig*>& assets) {
    if (!value.IsArray()) {
        return;
    }
    for (const auto& entry : value.GetArray()) {
        // The list owns these objects and ~Config deletes them. An entry that is not an object
        // still takes a place in the list, filled with defaults.
        assets.push_back(new AssetConfig(entry));
    }
}

// The "attr" member of a "settings" object.
void readAttr(const Value& settings, int32_t& attr) {
    if (!settings.IsObject()) {
        return;
    }
    auto it = settings.FindMember("attr");
    if (it != settings.MemberEnd() && it->value.IsInt()) {
        attr = it->value.GetInt();
    }
}

// The new text is built before the value is overwritten, since it is made from the old one.
// Passing the allocator makes SetString copy the characters into the document, so the local string
// may go away afterwards.
void prefixString(Value& value, const std::string& prefix, Allocator& allocator) {
    std::string text = prefix + stringOf(value);
    value.SetString(text.c_str(), static_cast<rapidjson::SizeType>(text.size()), allocator);
}

// The first member named "uuid" that holds a string.
const Value* stringUuid(const Value& layer) {
    // FindMember would stop at the first "uuid" whatever its type; this loop goes on past one that
    // is not a string. The result points into the layer and is good only until the layer's members
    // change.
    for (auto it = layer.MemberBegin(); it != layer.MemberEnd(); ++it) {
        if (it->name == "uuid" && it->value.IsString()) {
            return &it->value;
        }
    }
    return nullptr;
}

}  // namespace

// Describes a composition directly, with no folder and no JSON. The numbers are taken as given,
// since finishValidity runs only for the two loading constructors.
Config::Config(int width, int height, double frameRate, unsigned long duration, std::string mainCompName,
               TemplateType type)
    : mValid(true),
      mVersion(QKVersion()),
      mDuration(duration),
      mFrameRate(frameRate),
      mWidth(width),
      mHeight(height),
      mMainCompName(std::move(mainCompName)),
      mTemplateType(type) {}

// Stays invalid through every early return. The defaults come first because the JSON may override
// the versions and the type, and because readSticker writes into the sticker data created there.
Config::Config(std::string folder) : mValid(false) {
    setFolderDefaults();
    if (!setFolder(std::move(folder), "Template path:%s")) {
        return;
    }
    std::string path = mFolder + "config.json";
    if (!FileManager::exist(path)) {
        DNLogError("Template invalid");
        return;
    }
    if (!FileManager::resolvesInside(path, mFolder)) {
        DNLogError("Template config.json leads outside the template folder, the template is invalid");
        return;
    }
    DNLogInfo("Template valid");
    FileCodec codec(FileCodec::getFileCodecVersion(path));
    codec.decodePack(path);
    // Has to be set before the load: from here on loadFromJson and finishValidity can only take
    // validity away. The codec stays in scope meanwhile, as the load gets just a pointer and a
    // length.
    mValid = true;
    loadFromJson(codec.output(), codec.outputLength());
    findDefaultMusic();
    finishValidity();
}

// Takes the JSON from the caller, so only the folder itself has to exist; it still serves as the
// base for music, assets and data files.
Config::Config(const std::string& text, std::string folder) : mValid(false) {
    setFolderDefaults();
    if (!setFolder(std::move(folder), "Template folder path:%s")) {
        return;
    }
    if (!FileManager::exist(mFolder)) {
        DNLogError("Template invalid");
        return;
    }
    DNLogInfo("Template valid");
    mValid = true;
    loadFromJson(text.c_str(), text.size());
    findDefaultMusic();
    finishValidity();
}

// Written by hand because the assets are raw owning pointers and the optional blocks are
// unique_ptrs: both need deep copies, or two configs would delete the same assets. A member added
// to the class must be added here too, otherwise a copy silently gets its default. Asset pointers
// obtained from the original do not refer to the copy's assets.
Config::Config(const Config& other)
    : mValid(other.mValid),
      mVersion(other.mVersion),
      mUiVersion(other.mUiVersion),
      mDuration(other.mDuration),
      mFrameRate(other.mFrameRate),
      mWidth(other.mWidth),
      mHeight(other.mHeight),
      mExpand(other.mExpand),
      mBackgroundColor(other.mBackgroundColor),
      mMusicFile(other.mMusicFile),
      mMusicLoop(other.mMusicLoop),
      mMusicVolume(other.mMusicVolume),
      mMusicFadeoutDuration(other.mMusicFadeoutDuration),
      mAttrSettings(other.mAttrSettings),
      mPrefix(other.mPrefix),
      mMainCompName(other.mMainCompName),
      mDescription(other.mDescription),
      mFolder(other.mFolder),
      mConfigContent(other.mConfigContent),
      mTemplateType(other.mTemplateType),
      mModuleType(other.mModuleType),
      mReplaceableAssetInfos(other.mReplaceableAssetInfos),
      mReplaceJson(other.mReplaceJson),
      mAdaptVideo(other.mAdaptVideo),
      mAudioTracks(other.mAudioTracks) {
    mAssets.reserve(other.mAssets.size());
    for (const AssetConfig* asset : other.mAssets) {
        mAssets.push_back(new AssetConfig(*asset));
    }
    if (other.mStickerData) {
        mStickerData = std::make_unique<StickerData>(*other.mStickerData);
    }
    if (other.mSettings) {
        mSettings = std::make_unique<RenderSettings>(*other.mSettings);
    }
    if (other.mCameraTemplateData) {
        mCameraTemplateData = std::make_unique<CameraTemplateData>(*other.mCameraTemplateData);
    }
}

Config::~Config() {
    for (AssetConfig* asset : mAssets) {
        delete asset;
    }
}

void Config::setFolderDefaults() {
    mVersion = "1.0.0";
    mUiVersion = "1.0";
    mTemplateType = kTemplateTypeNormal;
    mStickerData = std::make_unique<StickerData>();
}

// Ends the folder with a slash, since the other methods build paths by plain concatenation: "/a/b"
// is stored as "/a/b/" and gives "/a/b/config.json". The log format must take exactly one string
// argument.
bool Config::setFolder(std::string folder, const char* logFormat) {
    if (folder.empty()) {
        DNLogError("Template invalid");
        return false;
    }
    if (folder.back() != '/') {
        folder += '/';
    }
    mFolder = std::move(folder);
    DNLogInfo(logFormat, mFolder.c_str());
    return true;
}

// Runs after the load, when size and frame rate have got their values from whichever place the
// template layout keeps them in. It can turn a valid config invalid but not the reverse.
void Config::finishValidity() {
    mValid = mValid && mFrameRate > 0 && mWidth > 0 && mHeight > 0;
}

// The order of the list is the order of preference: with both music.mp3 and music.wav present, the
// mp3 is taken. Without a match the music file is cleared.
void Config::findDefaultMusic() {
    for (const char* name : {"music.mp3", "music.aac", "music.wav"}) {
        std::string path = mFolder + name;
        if (FileManager::exist(path)) {
            mMusicFile = path;
            return;
        }
    }
    mMusicFile.clear();
}

// The order of the steps matters. The type has to be known before keys are prefixed, the prefix
// has to be in place before members are copied, and the document is written to text last so that
// it holds all changes.
void Config::loadFromJson(const char* text, unsigned long length) {
    rapidjson::Document doc;
    if (!parseJson(doc, text, length) || !doc.IsObject()) {
        DNLogError("Template config.json parse error");
        mValid = false;
        return;
    }
    auto modType = doc.FindMember("mod_type");
    if (modType != doc.MemberEnd() && modType->value.IsInt()) {
        mModuleType = modType->value.GetInt();
    }
    auto type = doc.FindMember("type");
    // Without an integer "type" no member reader runs: apart from the module type, the fields keep
    // their earlier values and the document is stored with its keys unprefixed.
    if (type != doc.MemberEnd() && type->value.IsInt()) {
        mTemplateType = static_cast<TemplateType>(type->value.GetInt());
        // A refused document returns here, before any key is changed and before mConfigContent is
        // written.
        if (!TemplateLimits::check(doc, isDynamic())) {
            mValid = false;
            return;
        }
        // Done before the loop below, so that the asset keys and the main composition name copied
        // there already carry the prefix, just like the stored text.
        resolveConflict(doc, static_cast<int>(mTemplateType));
        for (auto it = doc.MemberBegin(); it != doc.MemberEnd(); ++it) {
            std::string name = stringOf(it->name);
            if (isDynamic()) {
                readDynamicMember(name, it->value);
            } else {
                readNormalMember(name, it->value);
            }
        }
        // Needs mMainCompName, and "comps" may stand before "main" in the document, so this waits
        // until all top-level members have been read.
        if (!isDynamic()) {
            readMainComp(doc);
        }
        // Relies on the version and the assets read above, and may change "type" in the document,
        // so it belongs between the member loop and the writing of the text.
        markLegacyText(doc);
    }
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    doc.Accept(writer);
    mConfigContent.assign(buffer.GetString(), buffer.GetSize());
}

// In the dynamic layout size and background are top-level members. They are read here, whereas a
// normal template takes them from its main composition.
void Config::readDynamicMember(const std::string& name, const Value& value) {
    Member member(name, value);
    member.read("description", mDescription);
    member.read("version", mVersion);
    member.read("ui_version", mUiVersion);
    member.read("bg", mBackgroundColor);
    member.read("expand", mExpand);
    if (member.is("assets")) {
        readAssets(value, mAssets);
    } else if (member.is("size")) {
        readSize(value, mWidth, mHeight);
    } else if (member.is("fps")) {
        readFps(value, mFrameRate);
    } else if (member.is("settings")) {
        readAttr(value, mAttrSettings);
    }
}

// Size, background and duration are absent here because readMainComp takes them from the
// composition that "main" names. Sticker and camera blocks are read for this layout only.
void Config::readNormalMember(const std::string& name, const Value& value) {
    Member member(name, value);
    member.read("main", mMainCompName);
    member.read("description", mDescription);
    member.read("version", mVersion);
    member.read("ui_version", mUiVersion);
    if (member.is("assets")) {
        readAssets(value, mAssets);
    } else if (member.is("fps")) {
        readFps(value, mFrameRate);
    } else if (member.is("settings")) {
        readAttr(value, mAttrSettings);
    } else if (member.is("sticker") && value.IsObject()) {
        readSticker(value);
    } else if (member.is("camera") && value.IsObject()) {
        readCamera(value);
    }
}

void Config::readMainComp(const rapidjson::Document& doc) {
    auto comps = doc.FindMember("comps");
    if (comps == doc.MemberEnd() || !comps->value.IsArray()) {
        return;
    }
    for (const auto& comp : comps->value.GetArray()) {
        if (!comp.IsObject()) {
            continue;
        }
        auto name = comp.FindMember("name");
        // Both sides of the comparison were prefixed by resolveConflict, so names that matched in
        // the template still match. The first composition with the name is used and the search
        // ends there.
        if (name == comp.MemberEnd() || !name->value.IsString() || stringOf(name->value) != mMainCompName) {
            continue;
        }
        for (auto it = comp.MemberBegin(); it != comp.MemberEnd(); ++it) {
            Member member(it->name, it->value);
            member.read("bg", mBackgroundColor);
            if (member.is("size")) {
                readSize(it->value, mWidth, mHeight);
            } else if (member.is("duration") && it->value.IsInt()) {
                // The duration sizes the render loop: a negative one is refused.
                if (it->value.GetInt() < 0) {
                    DNLogError("Template duration invalid:%d", it->value.GetInt());
                } else {
                    mDuration = static_cast<unsigned long>(it->value.GetInt());
                }
            }
        }
        return;
    }
}

void Config::readSticker(const Value& block) {
    StickerData& sticker = *mStickerData;
    for (auto it = block.MemberBegin(); it != block.MemberEnd(); ++it) {
        Member member(it->name, it->value);
        member.read("absolute", sticker.absolute);
        member.read("anchor", sticker.anchor);
        member.read("start_time", sticker.startTime);
        member.read("end_time", sticker.endTime);
        member.read("loop_num", sticker.loopNum);
        // The same member fills two fields: the configured number of loops and the count of loops
        // left, which therefore start out equal.
        member.read("loop_num", sticker.loopsLeft);
        member.read("loop", sticker.loop);
        member.read("interval", sticker.interval);
        member.read("loop_type", sticker.loopType);
        const Value& value = it->value;
        if (member.is("position") && value.IsArray() && value.Size() == 2) {
            const Value& x = value[0];
            const Value& y = value[1];
            // Both coordinates must pass before either is stored, so the position is not changed
            // by halves. The range test comes before the casts because converting a double beyond
            // the float range is undefined.
            if (x.IsNumber() && y.IsNumber() && std::fabs(x.GetDouble()) <= FLT_MAX &&
                std::fabs(y.GetDouble()) <= FLT_MAX) {
                sticker.position.set(static_cast<float>(x.GetDouble()), static_cast<float>(y.GetDouble()));
            }
        }
    }
}

void Config::readCamera(const Value& block) {
    // Created only when a camera block exists, so a null pointer means the template has none. A
    // repeated block starts again from defaults and does not merge with the earlier one.
    mCameraTemplateData = std::make_unique<CameraTemplateData>();
    CameraTemplateData& camera = *mCameraTemplateData;
    for (auto it = block.MemberBegin(); it != block.MemberEnd(); ++it) {
        Member member(it->name, it->value);
        member.read("filling", camera.filling);
        member.read("loop_type", camera.loopType);
        member.read("start_time", camera.startTime);
        member.read("end_time", camera.endTime);
        member.read("loop_num", camera.loopNum);
        member.read("loop", camera.loop);
        member.read("interval", camera.interval);
        std::string key;
        if (member.read("camera_Key", key)) {
            // resolveConflict does not touch the camera block, so the prefix is added here to let
            // the key match the prefixed source keys.
            camera.cameraKey = mPrefix + key;
        }
    }
}

// Applies to versions that compare below 2.0.0. One text asset is enough to set the flag, and it
// goes into both mTemplateType and the document's "type", so that whoever parses the stored text
// sees the same type as this object.
void Config::markLegacyText(rapidjson::Document& doc) {
    if (VersionManager::compareVersion(mVersion, "2.0.0", false) >= 0 ||
        (mTemplateType & kTemplateTypeLegacyText) != 0) {
        return;
    }
    for (const AssetConfig* asset : mAssets) {
        if (asset->type == AssetConfig::kText) {
            mTemplateType |= kTemplateTypeLegacyText;
            rapidjson::Pointer("/type").Set(doc, static_cast<int>(mTemplateType));
            return;
        }
    }
}

void Config::resolveConflict(rapidjson::Document& doc, int templateType) {
    // Keeps equal keys of different templates apart. If the counter gives 7, the prefix is "7&"
    // and the key "img" becomes "7&img". Definitions and references must get the same prefix, so a
    // new kind of key reference in the format has to be handled here as well.
    mPrefix = Unique::getUniqueCounter() + "&";
    if (!doc.IsObject()) {
        return;
    }
    Allocator& allocator = doc.GetAllocator();

    auto main = doc.FindMember("main");
    if (main != doc.MemberEnd() && main->value.IsString()) {
        prefixString(main->value, mPrefix, allocator);
    }

    auto applyToArray = [&](const char* key) {
        auto it = doc.FindMember(key);
        if (it != doc.MemberEnd() && it->value.IsArray()) {
            for (auto& comp : it->value.GetArray()) {
                applyComposition(comp, allocator);
            }
        }
    };
    if ((templateType & kTemplateTypeDynamic) == 0) {
        applyToArray("comps");
    } else {
        applyToArray("sources");
        applyToArray("others");
        applyToArray("segments");
        // These four hold a single composition each, not an array. applyComposition ignores a
        // value that is not an object.
        for (const char* key : {"entrance", "exit", "foreground", "background"}) {
            auto it = doc.FindMember(key);
            if (it != doc.MemberEnd()) {
                applyComposition(it->value, allocator);
            }
        }
        auto offsets = doc.FindMember("offsets");
        if (offsets != doc.MemberEnd() && offsets->value.IsObject()) {
            for (auto it = offsets->value.MemberBegin(); it != offsets->value.MemberEnd(); ++it) {
                // In "offsets" the keys are the member names themselves, so the names are
                // rewritten and the values stay as they are.
                prefixString(it->name, mPrefix, allocator);
            }
        }
    }

    auto assets = doc.FindMember("assets");
    if (assets != doc.MemberEnd() && assets->value.IsArray()) {
        for (auto& asset : assets->value.GetArray()) {
            if (!asset.IsObject()) {
                continue;
            }
            auto key = asset.FindMember("key");
            if (key != asset.MemberEnd() && key->value.IsString()) {
                prefixString(key->value, mPrefix, allocator);
            }
            auto type = asset.FindMember("type");
            auto name = asset.FindMember("name");
            // Only an asset of the composition type has its name prefixed, to keep it equal to the
            // composition name that applyComposition rewrites. For other assets the name is left
            // as written.
            if (type != asset.MemberEnd() && type->value.IsInt() &&
                type->value.GetInt() == AssetConfig::kComposition && name != asset.MemberEnd() &&
                name->value.IsString()) {
                prefixString(name->value, mPrefix, allocator);
            }
        }
    }
}

// Prefixes the composition's name and its layers' sources, then turns numeric parents into uuids.
// This takes two passes because a parent may be a later layer: if layer 0 has parent 2, the uuid
// of layer 2 must exist before it can be copied.
void Config::applyComposition(Value& comp, Allocator& allocator) {
    if (!comp.IsObject()) {
        return;
    }
    auto name = comp.FindMember("name");
    if (name != comp.MemberEnd() && name->value.IsString()) {
        prefixString(name->value, mPrefix, allocator);
    }
    auto layersMember = comp.FindMember("layers");
    if (layersMember == comp.MemberEnd() || !layersMember->value.IsArray() || layersMember->value.Empty()) {
        return;
    }
    Value& layers = layersMember->value;
    bool integerParent = false;
    for (auto& layer : layers.GetArray()) {
        if (!layer.IsObject()) {
            continue;
        }
        auto source = layer.FindMember("source");
        // An empty source is left alone; with the prefix added it would no longer be empty and
        // would look like a reference.
        if (source != layer.MemberEnd() && source->value.IsString() && source->value.GetStringLength() > 0) {
            prefixString(source->value, mPrefix, allocator);
        }
        if (!stringUuid(layer)) {
            std::string uuid = "layer_" + Unique::getUniqueCounter();
            layer.AddMember("uuid",
                            Value(uuid.c_str(), static_cast<rapidjson::SizeType>(uuid.size()), allocator),
                            allocator);
        }
        // Looked up only after the uuid was added: AddMember can move the layer's members to new
        // storage, which makes iterators taken earlier, such as source, unusable.
        auto parent = layer.FindMember("parent");
        if (parent != layer.MemberEnd() && parent->value.IsInt()) {
            integerParent = true;
        }
    }
    if (!integerParent) {
        return;
    }
    const rapidjson::SizeType count = layers.Size();
    for (auto& layer : layers.GetArray()) {
        if (!layer.IsObject()) {
            continue;
        }
        auto parent = layer.FindMember("parent");
        if (parent == layer.MemberEnd() || !parent->value.IsInt()) {
            continue;
        }
        // The index is saved first because the next line overwrites it. A parent that cannot be
        // resolved keeps that zero-length text: among 3 layers, parent 1 becomes the uuid of
        // layers[1], while -1 and 5 stay blank.
        int index = parent->value.GetInt();
        parent->value.SetString("", 0, allocator);
        if (index >= 0 && static_cast<rapidjson::SizeType>(index) < count &&
            layers[static_cast<rapidjson::SizeType>(index)].IsObject()) {
            const Value* uuid = stringUuid(layers[static_cast<rapidjson::SizeType>(index)]);
            if (uuid) {
                parent->value.SetString(uuid->GetString(), uuid->GetStringLength(), allocator);
            }
        }
    }
}

// For a normal template this is the number read from the main composition. For a dynamic one the
// analysis runs anew on each call, so the result follows the current replacement records and the
// adapt setting, at the cost of parsing the stored text again.
unsigned long Config::duration() {
    if (isDynamic()) {
        // Spread videos are measured through the metadata cache of the
        // settings, which the render copies, so both see the same lengths.
        RenderSettings* settings = getSettings();
        auto probe = [settings](const std::string& path) { return *settings->findVideoMetaData(path); };
        ConfigUtils analysis(mConfigContent, mReplaceableAssetInfos, mAdaptVideo, probe);
        mDuration = static_cast<unsigned long>(analysis.mDuration);
    }
    return mDuration;
}

void Config::setMusicFile(const std::string& file) {
    if (file.empty()) {
        mMusicFile.clear();
        return;
    }
    std::string extension = StringUtil::strToLower(FileManager::suffix(file));
    // The suffix is compared in lower case, so "Song.MP3" is accepted. Another extension leaves
    // the music chosen earlier in place; only an empty name removes it.
    if (extension == "mp3" || extension == "aac" || extension == "wav") {
        mMusicFile = file;
    }
}

void Config::setMusicPath(const std::string& path) {
    if (path.empty()) {
        mMusicFile.clear();
        return;
    }
    // Adds an existence test to setMusicFile. A path that does not exist is ignored and the
    // current music stays.
    if (FileManager::exist(path)) {
        setMusicFile(path);
    }
}

float Config::clampVolume(float volume) {
    // NaN needs its own test: comparisons with it are false, so std::max and std::min as called
    // below would hand it straight through. Other values are limited, for example -0.5 becomes 0.
    if (std::isnan(volume)) {
        return 1.0f;
    }
    return std::min(std::max(volume, 0.0f), kMaxVolume);
}

// The caller's track is changed as well: it gets the limited volume and, if it had none, the new
// id. Both are set before the copy is stored, so the stored track and the returned id agree.
std::string Config::addAudioTrack(Public::AudioTrackInfo& track) {
    track.volume = clampVolume(track.volume);
    if (track.id.empty()) {
        track.id = Unique::GenerateID();
    }
    mAudioTracks.push_back(track);
    return track.id;
}

bool Config::isSafeName(const std::string& name) {
    if (!name.empty() && name[0] == '/') {
        return false;
    }
    size_t start = 0;
    // Compares whole path segments, so "a/../b" is refused while "a..b" passes. The bound includes
    // name.size() so that the segment after a final slash is looked at too; the last step puts
    // start past the end and stops the loop.
    while (start <= name.size()) {
        size_t end = name.find('/', start);
        if (end == std::string::npos) {
            end = name.size();
        }
        if (name.compare(start, end - start, "..") == 0) {
            return false;
        }
        start = end + 1;
    }
    return true;
}

// The name is tested as text first, then the existing file is tested for where it really leads. An
// empty result means refused; a path to a file that does not exist is returned as built, so
// callers must still check for existence. The subfolder has to end with a slash.
std::string Config::insideFolder(const std::string& name, const char* subFolder, const char* what) const {
    if (!isSafeName(name)) {
        DNLogError("Template %s name leaves the template folder:%s", what, name.c_str());
        return "";
    }
    std::string path = mFolder + subFolder + name;
    // A symbolic link that leads outside counts like a ".." name; a file
    // that does not exist stays missing.
    if (FileManager::exist(path) && !FileManager::resolvesInside(path, mFolder)) {
        DNLogError("Template %s %s leads outside the template folder", what, name.c_str());
        return "";
    }
    return path;
}

std::string Config::assetFile(const std::string& name) const {
    return insideFolder(name, "assets/", "asset");
}

std::string Config::dataFile(const std::string& name) const {
    return insideFolder(name, "datas/", "data");
}

// The caller owns the returned codec and must delete it. Null stands for a refused name as well as
// for a missing file.
FileCodec* Config::loadDataFile(const std::string& name) const {
    std::string path = dataFile(name);
    if (path.empty() || !FileManager::exist(path)) {
        return nullptr;
    }
    FileCodec* codec = new FileCodec(FileCodec::getFileCodecVersion(path));
    codec->decodePack(path);
    return codec;
}

// Creates the settings on first use; the config keeps ownership of the returned object. A copy of
// the config made before the first call has no settings yet and will create its own.
RenderSettings* Config::getSettings() {
    if (!mSettings) {
        mSettings = std::make_unique<RenderSettings>();
    }
    return mSettings.get();
}

int Config::outputWidth() {
    return getSettings()->convertByResolutionRatio(mWidth);
}

int Config::outputHeight() {
    return getSettings()->convertByResolutionRatio(mHeight);
}

// The pointers refer to this config's own assets: callers must not delete them or use them after
// the config is gone. The order is that of the template, the same one setReplaceableFilePaths uses
// to hand out files.
std::vector<AssetConfig*> Config::getReplaceableAssets() const {
    std::vector<AssetConfig*> result;
    for (AssetConfig* asset : mAssets) {
        if (asset->replaceable) {
            result.push_back(asset);
        }
    }
    return result;
}

bool Config::setFileForAsset(const std::string& uiKey, const std::string& file) {
    // Assets without a "ui_key" have an empty uiKey, so an empty argument would match the first of
    // them. The two lookups below guard against the same case.
    if (uiKey.empty()) {
        return false;
    }
    for (AssetConfig* asset : mAssets) {
        if (asset->uiKey == uiKey) {
            asset->name = file;
            // One file takes the place of whatever was there, including a numbered sequence. The
            // asset's json is not updated and still describes the template's own entry.
            asset->count = 1;
            asset->replaced = true;
            return true;
        }
    }
    return false;
}

std::string Config::getAssetJsonForUIKey(const std::string& uiKey) const {
    if (!uiKey.empty()) {
        for (const AssetConfig* asset : mAssets) {
            if (asset->uiKey == uiKey) {
                return asset->json;
            }
        }
    }
    return "";
}

std::string Config::getExtraDataForUIKey(const std::string& uiKey) const {
    if (!uiKey.empty()) {
        for (const AssetConfig* asset : mAssets) {
            if (asset->uiKey == uiKey) {
                return asset->uiExtra;
            }
        }
    }
    return "";
}

// Appends to the list and does not clear it. False means that the text was empty, did not parse or
// was not an array; odd elements inside an array do not fail the call.
bool Config::readReplaceJson(const std::string& json, bool dynamic,
                             std::vector<DnReplaceableAssetInfo>& out) {
    if (json.empty()) {
        return false;
    }
    rapidjson::Document doc;
    if (!parseJson(doc, json.data(), json.size()) || !doc.IsArray()) {
        DNLogError("ReplaceJson parse error!");
        return false;
    }
    static const rapidjson::Pointer volumePointer("/volume");
    static const rapidjson::Pointer loopPointer("/loop");
    static const rapidjson::Pointer attrPointer("/attr");
    static const rapidjson::Pointer mainFilePointer("/main_file");
    for (const auto& element : doc.GetArray()) {
        DnReplaceableAssetInfo info;
        // A JSON pointer lookup gives null when the element is not an object, so elements need no
        // type test of their own; such an element simply yields a record with default values.
        const Value* value = volumePointer.Get(element);
        if (value && value->IsNumber()) {
            info.volume = static_cast<float>(value->GetDouble());
        }
        value = loopPointer.Get(element);
        if (value && value->IsInt()) {
            info.loop = value->GetInt();
        }
        value = attrPointer.Get(element);
        // Read after the top-level members so that "attr" wins: volume 0.5 outside and 0.8 inside
        // gives 0.8.
        if (value && value->IsObject()) {
            for (auto it = value->MemberBegin(); it != value->MemberEnd(); ++it) {
                const Value& member = it->value;
                if (it->name == "volume" && member.IsNumber()) {
                    info.volume = static_cast<float>(member.GetDouble());
                } else if (it->name == "loop" && member.IsInt()) {
                    info.loop = member.GetInt();
                } else if (it->name == "clip_start" && member.IsNumber()) {
                    info.clipStart = static_cast<float>(member.GetDouble());
                } else if (it->name == "clip_end" && member.IsNumber()) {
                    info.clipEnd = static_cast<float>(member.GetDouble());
                }
            }
        }
        value = mainFilePointer.Get(element);
        bool hasFile = value && value->IsString() && value->GetStringLength() > 0;
        if (value && value->IsString()) {
            info.path = stringOf(*value);
        }
        // A dynamic template drops records without a file. A normal one keeps them, so that a
        // record's position in the list still tells which slot it belongs to.
        if (dynamic && !hasFile) {
            continue;
        }
        out.push_back(info);
    }
    return true;
}

bool Config::setReplaceableConfig(const std::string& json, bool adaptVideo) {
    // Parsing into a local list means that bad JSON changes nothing in this object. On success the
    // records go behind those already present, while the stored JSON text is replaced.
    std::vector<DnReplaceableAssetInfo> records;
    if (!readReplaceJson(json, isDynamic(), records)) {
        return false;
    }
    mReplaceJson = json;
    mReplaceableAssetInfos.insert(mReplaceableAssetInfos.end(), records.begin(), records.end());
    if (isDynamic()) {
        mAdaptVideo = adaptVideo;
    }
    return true;
}

// Unlike setReplaceableConfig this starts from an empty list. A dynamic template just keeps the
// records for its later analysis; a normal one also writes the files into its assets right away.
void Config::setReplaceableFilePaths(const std::vector<std::string>& paths, bool adaptVideo) {
    mReplaceableAssetInfos.clear();
    for (const std::string& path : paths) {
        if (isDynamic() && path.empty()) {
            continue;
        }
        DnReplaceableAssetInfo info;
        info.path = path;
        mReplaceableAssetInfos.push_back(info);
    }
    if (isDynamic()) {
        mAdaptVideo = adaptVideo;
        return;
    }
    // Counts replaceable assets, not all assets. With paths "a.jpg", blank, "b.jpg" the first
    // replaceable asset gets a.jpg, the second keeps its own file and the third gets b.jpg.
    size_t cursor = 0;
    for (AssetConfig* asset : mAssets) {
        if (cursor >= mReplaceableAssetInfos.size()) {
            break;
        }
        if (!asset->replaceable) {
            continue;
        }
        const DnReplaceableAssetInfo& info = mReplaceableAssetInfos[cursor];
        if (asset->type != AssetConfig::kText && !info.path.empty()) {
            asset->name = info.path;
            asset->count = 1;
            asset->replaced = true;
        }
        // Moves on even when nothing was written: a text asset or a blank path still uses up its
        // slot, otherwise all later files would shift by one.
        ++cursor;
    }
}

}  // namespace Core
}  // namespace Orvanta
