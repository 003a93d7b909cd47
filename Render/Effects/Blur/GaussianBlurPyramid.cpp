/*
 * Allocates a full-size texture and a run of successively halved ones, then fills them in order
 * with one blur pass each. The constructor keeps passes, sizes and textures in parallel vectors
 * with one index per level, and createPyramid depends on that match. Each level after the first
 * reads the texture drawn just before it, so the levels cannot be reordered or skipped.
 */
#include "Effects/Blur/GaussianBlurPyramid.h"

#include <algorithm>
#include <cmath>

#include "Effects/Blur/GaussianBlurRender.h"
#include "Effects/Common/DestinationBorrow.h"
#include "GL/Driver.h"
#include "GL/GLBase.h"

namespace Orvanta {
namespace Core {

namespace {

constexpr float kLn2 = 0.6931472f;

}  // namespace

// The longer side decides: 1920 x 1080 gives ceil(10.9) - 1 = 10. A 1 x 1 picture gives -1, which
// the constructor clamps to no layers.
int GaussianBlurPyramid::possibleLevels(int width, int height) {
    if (width <= 0 || height <= 0) {
        return 0;
    }
    const float byHeight = std::ceil(std::log(static_cast<float>(height)) / kLn2);
    const float byWidth = std::ceil(std::log(static_cast<float>(width)) / kLn2);
    return static_cast<int>(std::max(byHeight, byWidth)) - 1;
}

GaussianBlurPyramid::GaussianBlurPyramid(int width, int height, int maxLevels, int layers)
    : mWidth(width), mHeight(height) {
    mMaxLevels = std::min(maxLevels, possibleLevels(width, height));
    mNumLayer = std::max(0, std::min(mMaxLevels, layers));
    Vec2i size(width, height);
    for (int i = 0; i < mNumLayer; ++i) {
        // Level 0 keeps the full size. Halves round up and stay at least 1, so a height of 135
        // becomes 68 and no texture gets an empty side.
        if (i > 0) {
            size.set(std::max(1, static_cast<int>(std::ceil(size.x * 0.5))),
                     std::max(1, static_cast<int>(std::ceil(size.y * 0.5))));
        }
        mBlurPasses.push_back(new GaussianBlurRender(i == 0));
        mLevelSizes.push_back(size);
        mBlurTextures.push_back(CreateTexture(size.x, size.y, true, nullptr));
    }
}

GaussianBlurPyramid::~GaussianBlurPyramid() {
    for (GaussianBlurRender* pass : mBlurPasses) {
        delete pass;
    }
    if (!mBlurTextures.empty() && mBlurTextures[0] != 0) {
        Driver::GL()->glDeleteTextures(static_cast<GLsizei>(mBlurTextures.size()), mBlurTextures.data());
    }
}

void GaussianBlurPyramid::createPyramid(GLRenderDestination* destination, GLTexture source, int baseScale,
                                        float threshold) {
    if (mNumLayer <= 0 || !destination) {
        return;
    }
    // Held across the whole loop, because every pass attaches its own level texture to the
    // destination.
    DestinationBorrow borrow(destination);
    for (int i = 0; i < mNumLayer; ++i) {
        GaussianBlurRender* pass = mBlurPasses[static_cast<size_t>(i)];
        // With baseScale 2 the levels use 3, 4 and 5.
        pass->setBlurScale(static_cast<float>(baseScale) + static_cast<float>(i) + 1.0f);
        GLTexture from = source;
        if (i == 0) {
            pass->setPremultiplied(false);
        } else {
            // Level textures are upright, so only level 0 keeps the flip of the source.
            from.id = mBlurTextures[static_cast<size_t>(i) - 1];
            from.flip = false;
        }
        pass->draw(destination, mLevelSizes[static_cast<size_t>(i)], from,
                   mBlurTextures[static_cast<size_t>(i)], threshold);
    }
}

}  // namespace Core
}  // namespace Orvanta
