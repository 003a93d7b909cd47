#include "Manager/RenderSettings.h"

#include <cmath>

namespace Orvanta {
namespace Core {

int RenderSettings::convertByResolutionRatio(int value) const {
    if (mResolutionRatio == 100) {
        return value;
    }
    // The product in 64 bits so that large values cannot overflow.
    long long product = static_cast<long long>(value) * mResolutionRatio;
    float scaled = static_cast<float>(product) / 100.0f;
    float nearest = roundf(scaled);
    if (std::fabs(static_cast<double>(scaled) - static_cast<double>(nearest)) < 0.001) {
        return static_cast<int>(nearest);
    }
    return static_cast<int>(floorf(scaled));
}

float RenderSettings::convertByResolutionRatio(float value) const {
    return value * static_cast<float>(mResolutionRatio) / 100.0f;
}

Vec2 RenderSettings::convertByResolutionRatio(const Vec2& value) const {
    return value * static_cast<float>(mResolutionRatio) / 100.0f;
}

Vec2i RenderSettings::convertByResolutionRatio(const Vec2i& value) const {
    return value * (static_cast<float>(mResolutionRatio) / 100.0f);
}

VideoSourceMetadata* RenderSettings::findMetadataByName(const std::string& path) {
    auto it = mMetadataCache.find(path);
    return it == mMetadataCache.end() ? nullptr : &it->second;
}

void RenderSettings::addVideoSourceMetadata(const std::string& path, VideoSourceMetadata metadata) {
    mMetadataCache[path] = metadata;
}

void RenderSettings::removeVideoSourceMetadata(const std::string& path) {
    mMetadataCache.erase(path);
}

void RenderSettings::clearVideoSourceMetadata() {
    mMetadataCache.clear();
}

}  // namespace Core
}  // namespace Orvanta
