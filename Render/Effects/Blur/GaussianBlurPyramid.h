// A chain of blur passes over textures that halve level by level, each
// level blurring the one before it with a sigma one pixel larger; only
// level 0 keys by luma. Levels, sizes and textures are fixed at
// construction (a GL context must be current then).
#pragma once

#include <vector>

#include "Base/Vec2i.h"
#include "GL/GLTexture.h"

namespace Orvanta {
namespace Core {

class GaussianBlurRender;
class GLRenderDestination;

class GaussianBlurPyramid {
public:
    // At most min(maxLevels, layers, halvings until a side reaches 2)
    // levels.
    GaussianBlurPyramid(int width, int height, int maxLevels, int layers);
    // Deletes the passes and the level textures.
    virtual ~GaussianBlurPyramid();
    GaussianBlurPyramid(const GaussianBlurPyramid&) = delete;
    GaussianBlurPyramid& operator=(const GaussianBlurPyramid&) = delete;

    // Draws every level for one frame: level 0 from source (straight
    // alpha, keyed by threshold) with scale baseScale + 1, level i from
    // level i - 1 with baseScale + i + 1. The destination's own texture
    // is lent to the levels and attached again at the end.
    void createPyramid(GLRenderDestination* destination, GLTexture source, int baseScale, float threshold);

    int width() const { return mWidth; }
    int height() const { return mHeight; }
    int maxLevels() const { return mMaxLevels; }
    int numLayer() const { return mNumLayer; }
    // Level 0 first.
    const std::vector<unsigned int>& blurTexs() const { return mBlurTextures; }
    const std::vector<Vec2i>& levelSizes() const { return mLevelSizes; }
    const std::vector<GaussianBlurRender*>& blurPasses() const { return mBlurPasses; }

    // The level count that the sides allow: halvings until a side reaches 2.
    static int possibleLevels(int width, int height);

private:
    int mWidth;
    int mHeight;
    int mMaxLevels = 0;
    int mNumLayer = 0;
    std::vector<unsigned int> mBlurTextures;
    std::vector<GaussianBlurRender*> mBlurPasses;
    std::vector<Vec2i> mLevelSizes;
};

}  // namespace Core
}  // namespace Orvanta
