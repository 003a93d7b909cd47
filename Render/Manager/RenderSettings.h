// Per-template render switches that a configuration hands out and every
// render manager copies, with the cache of media metadata; and, process
// wide, the font registry and the lock held around fork.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "Base/Affine.h"
#include "Base/Mat4.h"
#include "Base/Vec2.h"
#include "Base/Vec2i.h"
#include "Media/VideoSourceMetadata.h"

namespace Orvanta {
namespace Public {
// Output size in percent of the template size.
using ResolutionRatio = int32_t;
}  // namespace Public

namespace Core {

class Shape;

class RenderSettings {
public:
    static constexpr long long kDefaultSourceCacheSize = 314572800;  // 300 MiB

    RenderSettings() = default;
    RenderSettings(const RenderSettings& other) = default;
    RenderSettings& operator=(const RenderSettings& other) = default;
    ~RenderSettings() = default;

    // Text animators evaluate by time instead of by frame.
    bool timedTextAnimation() const { return mTimedTextAnimation; }

    bool audioEnabled() const { return mAudioEnabled; }
    void enableAudio(bool enabled) { mAudioEnabled = enabled; }

    bool sourceCacheEnabled() const { return mSourceCacheEnabled; }
    void enableSourceCache(bool enabled) { mSourceCacheEnabled = enabled; }
    long long sourceCacheSize() const { return mSourceCacheSize; }
    void setSourceCacheSize(long long bytes) { mSourceCacheSize = bytes; }

    bool loopAsset() const { return mLoopAsset; }
    void setLoopAsset(bool loop) { mLoopAsset = loop; }

    Public::ResolutionRatio resolutionRatio() const { return mResolutionRatio; }
    void setResolutionRatio(Public::ResolutionRatio ratio) { mResolutionRatio = ratio; }

    // value * ratio / 100: the nearest integer when within 0.001 of it,
    // else rounded down; unchanged at 100 %.
    int convertByResolutionRatio(int value) const;
    float convertByResolutionRatio(float value) const;
    Vec2 convertByResolutionRatio(const Vec2& value) const;
    Vec2i convertByResolutionRatio(const Vec2i& value) const;
    // A copy whose translation is scaled.
    Affine convertByResolutionRatio(const Affine& value) const;
    // The translation scaled by the ratio: directly with ae, otherwise
    // that of m taken back to composition pixels of width x height and
    // returned to the centred frame of the scaled size.
    Mat4 convertByResolutionRatio(const Mat4& m, float width, float height, bool ae) const;

    // Scales the shape in place; returns it.
    Shape* convertByResolutionRatio(Shape* shape) const;

    // The metadata cache by file path.
    VideoSourceMetadata* findMetadataByName(const std::string& path);
    void addVideoSourceMetadata(const std::string& path, VideoSourceMetadata metadata);
    void removeVideoSourceMetadata(const std::string& path);
    void clearVideoSourceMetadata();
    const std::map<std::string, VideoSourceMetadata>& videoSourceMetadata() const { return mMetadataCache; }
    // The cached record of the file, probed on the first request; the
    // pointer stays valid until the entry is removed. A file that cannot be
    // opened is cached as the probe reported it.
    VideoSourceMetadata* findVideoMetaData(const std::string& path);
    VideoSourceMetadata* findGifMetaData(const std::string& path);

    // Font registry of the process. A font's index is its position in the
    // registered paths; names map to the index of the first file that
    // brought them.
    // Registers the faces of one file (every face of a collection); true
    // when it registered a name that was not known.
    static bool loadFontFile(const std::string& path);
    static void loadFontFiles(std::vector<std::string> paths);
    // Every entry of the folder and two levels of sub-folders.
    static void loadFontFromFolder(const std::string& folder);
    // The fonts that fc-list reports.
    static void loadSystemFont();
    // Becomes the default only when loading it registered something new.
    static void setDefaultFont(const std::string& path);
    // The default font, else the first registered one, else "" (logged).
    static std::string getDefaultFont();
    static int getFontLength();
    // PostScript name first, then family with the style or the family's
    // first style by name; "" without a family.
    static std::string findFontByFontName(const std::string& family, const std::string& style,
                                          const std::string& postScriptName);
    // The first registered path whose file name (with extension) matches.
    static std::string findFontByFileName(const std::string& fileName);
    // Forgets every font except the default font path.
    static void clearFonts();

    // Held around every fork; created at load and never freed.
    static std::mutex* mForkLocker;

private:
    static std::vector<std::string> mFontFilePaths;
    static std::map<std::string, int> mFontFilePostScriptMap;
    static std::map<std::string, std::map<std::string, int>> mFontFileFamilyMap;
    static std::string mDefaultFont;

    bool mTimedTextAnimation = false;
    bool mAudioEnabled = true;
    bool mSourceCacheEnabled = false;
    long long mSourceCacheSize = kDefaultSourceCacheSize;
    bool mLoopAsset = false;
    Public::ResolutionRatio mResolutionRatio = 100;
    std::map<std::string, VideoSourceMetadata> mMetadataCache;
};

}  // namespace Core
}  // namespace Orvanta
