// The in-memory form of one template: its folder, what "config.json" says
// about the main composition, its assets, music, sticker and camera blocks,
// the host's replacement content and the render settings.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <rapidjson/document.h>

#include "Base/Color.h"
#include "Template/AssetConfig.h"
#include "Template/AudioTrackInfo.h"
#include "Template/CameraTemplateData.h"
#include "Template/DnReplaceableAssetInfo.h"
#include "Template/StickerData.h"
#include "Template/TemplateType.h"

class FileCodec;

namespace Orvanta {
namespace Core {

class RenderSettings;

class Config {
public:
    // An empty configuration: no folder, nothing read.
    Config(int width, int height, double frameRate, unsigned long duration, std::string mainCompName,
           TemplateType type);
    // Loads folder + "config.json".
    explicit Config(std::string folder);
    // Loads the given "config.json" text for a folder.
    Config(const std::string& text, std::string folder);
    Config(const Config& other);
    Config& operator=(const Config&) = delete;
    virtual ~Config();

    // Whether the template may be rendered; read directly.
    bool mValid;

    const std::string& version() const { return mVersion; }
    const std::string& uiVersion() const { return mUiVersion; }
    const std::string& description() const { return mDescription; }
    const std::string& mainCompName() const { return mMainCompName; }
    const std::string& prefix() const { return mPrefix; }
    const std::string& configContent() const { return mConfigContent; }
    // Frees the JSON text once nothing needs it again.
    void clearConfigContent() { std::string().swap(mConfigContent); }
    const std::string& folder() const { return mFolder; }

    TemplateType templateType() const { return mTemplateType; }
    int moduleType() const { return mModuleType; }
    int attrSettings() const { return mAttrSettings; }
    int expand() const { return mExpand; }

    int mainCompWidth() const { return mWidth; }
    int mainCompHeight() const { return mHeight; }
    double frameRate() const { return mFrameRate; }
    const Color& backgroundColor() const { return mBackgroundColor; }
    void setBackgroundColor(const Color& color) { mBackgroundColor = color; }

    // In frames of the template rate. A dynamic template plans its
    // replacement files on every call.
    unsigned long duration();
    void setDuration(unsigned long frames) { mDuration = frames; }

    // Music.
    const std::string& musicFile() const { return mMusicFile; }
    bool musicLoop() const { return mMusicLoop; }
    float musicVolume() const { return mMusicVolume; }
    int musicFadeoutDuration() const { return mMusicFadeoutDuration; }
    void setMusicFile(const std::string& file);
    void setMusicPath(const std::string& path);
    void setMusicLoop(bool loop) { mMusicLoop = loop; }
    // Volumes (of the music and of the extra tracks) beyond this gain are
    // taken as it; a negative volume is silence and one that is no number
    // keeps 1.
    static constexpr float kMaxVolume = 16.0f;
    static float clampVolume(float volume);
    void setMusicVolume(float volume) { mMusicVolume = clampVolume(volume); }
    void setMusicFadeoutDuration(int seconds) { mMusicFadeoutDuration = seconds; }

    // Extra audio tracks.
    const std::vector<Public::AudioTrackInfo>& audioTracks() const { return mAudioTracks; }
    std::string addAudioTrack(Public::AudioTrackInfo& track);

    // Paths inside the template folder. A name that is absolute, has a ".."
    // component or resolves outside the folder through a symbolic link is
    // refused (logged) and gives "".
    std::string assetFolder() const { return mFolder + "assets/"; }
    std::string assetFile(const std::string& name) const;
    std::string dataFile(const std::string& name) const;
    // The decoded data file, owned by the caller; null when it is missing.
    FileCodec* loadDataFile(const std::string& name) const;
    // False for a template name that would leave the template folder.
    static bool isSafeName(const std::string& name);

    // Created with its defaults on the first call.
    RenderSettings* getSettings();
    int outputWidth();
    int outputHeight();

    // Null for an empty configuration.
    StickerData* stickerData() const { return mStickerData.get(); }
    // Null unless "camera" was loaded.
    CameraTemplateData* cameraTemplateData() const { return mCameraTemplateData.get(); }

    // Assets, in document order, owned by the configuration.
    const std::vector<AssetConfig*>& assets() const { return mAssets; }
    std::vector<AssetConfig*> getReplaceableAssets() const;
    bool setFileForAsset(const std::string& uiKey, const std::string& file);
    std::string getAssetJsonForUIKey(const std::string& uiKey) const;
    std::string getExtraDataForUIKey(const std::string& uiKey) const;

    // Replacement content.
    bool setReplaceableConfig(const std::string& json, bool adaptVideo);
    // Reads a replace json into records appended to out; for a dynamic
    // template only entries with a main file count. False for empty text,
    // and (logged) for text that is no JSON array.
    static bool readReplaceJson(const std::string& json, bool dynamic,
                                std::vector<DnReplaceableAssetInfo>& out);
    const std::string& replaceJson() const { return mReplaceJson; }
    void setReplaceableFilePaths(const std::vector<std::string>& paths, bool adaptVideo);
    const std::vector<DnReplaceableAssetInfo>& replaceableAssetInfos() const {
        return mReplaceableAssetInfos;
    }
    void setAdaptVideo(bool adapt) { mAdaptVideo = adapt; }
    bool adaptVideo() const { return mAdaptVideo; }

    // Gives the configuration a new unique prefix and applies it to every
    // composition name, layer source, asset key and "main"; gives layers
    // uuids and turns integer parents into uuids.
    void resolveConflict(rapidjson::Document& doc, int templateType);

private:
    // folder + subFolder + name, or "" (logged) when the name or a
    // symbolic link on the way leaves the template folder.
    std::string insideFolder(const std::string& name, const char* subFolder, const char* what) const;
    void setFolderDefaults();
    bool setFolder(std::string folder, const char* logFormat);
    void loadFromJson(const char* text, unsigned long length);
    void readDynamicMember(const std::string& name, const rapidjson::Value& value);
    void readNormalMember(const std::string& name, const rapidjson::Value& value);
    void readMainComp(const rapidjson::Document& doc);
    void readSticker(const rapidjson::Value& block);
    void readCamera(const rapidjson::Value& block);
    void markLegacyText(rapidjson::Document& doc);
    void findDefaultMusic();
    void finishValidity();
    void applyComposition(rapidjson::Value& comp, rapidjson::Document::AllocatorType& allocator);
    bool isDynamic() const { return (mTemplateType & kTemplateTypeDynamic) != 0; }

    std::string mVersion;
    std::string mUiVersion;
    unsigned long mDuration = 0;
    double mFrameRate = 0;
    int32_t mWidth = 0;
    int32_t mHeight = 0;
    int32_t mExpand = 0;
    Color mBackgroundColor;
    std::string mMusicFile;
    bool mMusicLoop = false;
    float mMusicVolume = 1.0f;
    int32_t mMusicFadeoutDuration = 0;
    int32_t mAttrSettings = 0;
    std::string mPrefix;
    std::string mMainCompName;
    std::string mDescription;
    std::string mFolder;
    std::string mConfigContent;
    TemplateType mTemplateType = kTemplateTypeNormal;
    int32_t mModuleType = 0;
    std::vector<AssetConfig*> mAssets;
    std::vector<DnReplaceableAssetInfo> mReplaceableAssetInfos;
    std::string mReplaceJson;
    bool mAdaptVideo = false;
    std::vector<Public::AudioTrackInfo> mAudioTracks;
    std::unique_ptr<StickerData> mStickerData;
    std::unique_ptr<RenderSettings> mSettings;
    std::unique_ptr<CameraTemplateData> mCameraTemplateData;
};

}  // namespace Core
}  // namespace Orvanta
