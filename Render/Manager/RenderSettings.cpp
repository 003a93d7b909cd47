#include "Manager/RenderSettings.h"

#include <cmath>

#include "Composition/TransformManager.h"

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

Mat4 RenderSettings::convertByResolutionRatio(const Mat4& m, float width, float height, bool ae) const {
    if (mResolutionRatio == 100) {
        return m;
    }
    const float s = static_cast<float>(mResolutionRatio) / 100.0f;
    if (ae) {
        Mat4 result = m;
        result.m[12] *= s;
        result.m[13] *= s;
        result.m[14] *= s;
        return result;
    }
    Mat4 result = TransformManager::ConvertCoordinateFrom3DTo2D(m, width, height);
    result.m[12] *= s;
    result.m[13] *= s;
    result.m[14] *= s;
    return TransformManager::ConvertCoordinateFrom2DTo3D(result, convertByResolutionRatio(width),
                                                         convertByResolutionRatio(height));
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
