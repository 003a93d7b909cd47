// The part of a 2D layer's content that reaches its composition, so that
// the layer and its effects draw only that part; and the pass that copies
// such a part out of a texture.
#pragma once

#include "Base/Vec2.h"
#include "Base/Vec2i.h"
#include "GL/GLTexture.h"

namespace Orvanta {
namespace Core {

class GLFrameBufferManager;
class GLRenderDestination;
class GLShader;

struct ContentRegion {
    // Top left corner and size, in content pixels (y down).
    Vec2i origin;
    Vec2i size;
};

class VisibleRegion {
public:
    // Output pixels drawn around the composition as well: the smoothed
    // outline of a layer reaches a pixel inward, filtering one more.
    static constexpr float kScreenMargin = 2.0f;

    // The content region (of a content of size pixels) that the affine map
    // screen = origin + x * alongX + y * alongY brings into the composition
    // of compSize widened by screenMargin, widened by reach content pixels
    // on every side, aligned outward to multiples of step (kept inside the
    // content, at least step a side where the content allows). False when
    // that is the whole content or the map cannot be inverted.
    static bool compute(const Vec2& origin, const Vec2& alongX, const Vec2& alongY, const Vec2i& size,
                        const Vec2i& compSize, float screenMargin, float reach, int step,
                        ContentRegion& region);
};

// Copies a region of a texture into a destination of the region's size,
// upright; the destination is kept for the next frame of the same size.
class RegionCopy {
public:
    RegionCopy() = default;
    RegionCopy(const RegionCopy&) = delete;
    RegionCopy& operator=(const RegionCopy&) = delete;
    ~RegionCopy();

    // The region of source (of sourceSize pixels, y down) through the
    // framebuffer stack; no texture when it cannot draw.
    GLTexture copy(GLTexture source, const Vec2i& sourceSize, const ContentRegion& region,
                   GLFrameBufferManager* buffers);
    // Deletes the destination, the program and the vertex buffer.
    void release();

private:
    GLRenderDestination* mDestination = nullptr;
    GLShader* mShader = nullptr;
    unsigned int mVertexBuffer = 0;
};

}  // namespace Core
}  // namespace Orvanta
