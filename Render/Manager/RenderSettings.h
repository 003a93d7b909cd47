// Per-template render switches that a configuration hands out and every
// render manager copies.
#pragma once

#include <cstdint>
#include <map>
#include <string>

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
    // The translation scaled by the ratio: directly with ae, otherwise
    // that of m taken back to composition pixels of width x height and
    // returned to the centred frame of the scaled size.
    Mat4 convertByResolutionRatio(const Mat4& m, float width, float height, bool ae) const;

    // The metadata cache by file path.
    VideoSourceMetadata* findMetadataByName(const std::string& path);
    void addVideoSourceMetadata(const std::string& path, VideoSourceMetadata metadata);
    void removeVideoSourceMetadata(const std::string& path);
    void clearVideoSourceMetadata();
    const std::map<std::string, VideoSourceMetadata>& videoSourceMetadata() const { return mMetadataCache; }

private:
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
