// A map of each pixel's distance to the edge of a layer's opaque shape,
// computed on the GPU by jump flooding: a seed pass, jump passes that
// ping-pong between two textures and a pass that turns the nearest seed
// into a distance normalised by a limit, optionally blurred. Half-float
// textures where the context has them; otherwise 8-bit textures that hold
// each coordinate byte divided by 255.
#pragma once

#include "Base/Vec2.h"
#include "Base/Vec2i.h"
#include "GL/GLTexture.h"

namespace Orvanta {
namespace Core {

class GaussianBlurEffect;
class GLShader;
class RenderManager;

class DistanceField {
public:
    enum Type {
        // Inside the shape: the distance to the nearest pixel outside it.
        kInside = 0,
        // Any other value: outside, the distance to the nearest pixel of it.
        kOutside = 1,
    };

    explicit DistanceField(RenderManager* manager);
    ~DistanceField();
    DistanceField(const DistanceField&) = delete;
    DistanceField& operator=(const DistanceField&) = delete;

    // Computes the map of source (content size, before the resolution
    // ratio) through the bound destination, which is cleared at the end;
    // readTexture() then holds it. downscale is clamped to 1..4.
    void draw(GLTexture source, const Vec2& size, int downscale, int iterations, int type, float distanceLimit,
              float blurScale);
    void unprepare();

    unsigned int readTexture() const { return mTextures[1 - mWriteIndex]; }
    unsigned int writeTexture() const { return mTextures[mWriteIndex]; }
    const Vec2i& mapSize() const { return mMapSize; }
    float distanceLimit() const { return mDistanceLimit; }
    int downscale() const { return mDownscale; }
    int iterations() const { return mIterations; }
    // Whether the textures are half floats.
    bool halfFloat() const { return mHalfFloat; }
    // 8-bit textures whatever the context offers.
    void forceByteTextures(bool force) { mForceBytes = force; }

    static const char* const kSeedVertex;
    static const char* const kPassVertex;
    static const char* const kSeedFragment;
    static const char* const kJumpFragment;
    static const char* const kDistanceFragment;

private:
    void deleteTextures();
    void setFilter(int filter);

    unsigned int mVertexBuffer = 0;
    GLShader* mSeedShader = nullptr;
    GLShader* mJumpShader = nullptr;
    GLShader* mDistanceShader = nullptr;
    GaussianBlurEffect* mBlur = nullptr;
    int mDownscale = 1;
    int mIterations = 1;
    Vec2i mMapSize;
    float mDistanceLimit = 1;
    unsigned int mTextures[2] = {0, 0};
    int mWriteIndex = 0;
    bool mHalfFloat = false;
    bool mForceBytes = false;
    RenderManager* mManager;
};

}  // namespace Core
}  // namespace Orvanta
