// One separable Gaussian blur of a texture into a target texture of a
// given size: a vertical pass into a private intermediate texture, then a
// horizontal pass into the target, with shaders generated for the blur
// size. Optionally keys out dark pixels by luma first. Not a render pass:
// an effect owns it and draws through its destination.
#pragma once

#include <cstdint>
#include <string>

#include "Base/Vec2i.h"
#include "Effects/Common/GaussianKernel.h"
#include "GL/GLTexture.h"

namespace Orvanta {
namespace Core {

class GLRenderDestination;
class GLShader;

class GaussianBlurRender {
public:
    // No GL work.
    explicit GaussianBlurRender(bool lumaThreshold);
    // Deletes the shader, the vertex buffer and the intermediate texture.
    ~GaussianBlurRender();
    GaussianBlurRender(const GaussianBlurRender&) = delete;
    GaussianBlurRender& operator=(const GaussianBlurRender&) = delete;

    // A new rounded size recomputes radius and sigma and rebuilds the
    // shader on the next draw.
    void setBlurScale(float pixels);
    void calculateSampleRadiusAndSigmaFromPixel(float pixels);
    // false: the first pass weights the source's colour by its alpha.
    void setPremultiplied(bool premultiplied);
    // The blur scale, truncated.
    int radius() const;

    std::string getVertexFunction() const;
    std::string getFragmentFunction() const;

    // Blurs source into target (a texture of the size) and leaves the
    // destination attached to target. The destination must not own its
    // texture (an effect borrows it first); otherwise nothing is drawn.
    // Blending is left as it is.
    void draw(GLRenderDestination* destination, const Vec2i& size, GLTexture source, unsigned int target,
              float threshold);

    int64_t sampleRadius() const { return mSampleRadius; }
    float sigma() const { return mSigma; }
    float blurScale() const { return mBlurScale; }
    bool needsRebuild() const { return mRebuild; }
    bool lumaThreshold() const { return mLumaThreshold; }
    bool premultiplied() const { return mPremultiplied; }
    const GLShader* shader() const { return mShader; }
    unsigned int intermediateTexture() const { return mIntermediate; }
    const Vec2i& intermediateSize() const { return mIntermediateSize; }

private:
    GaussianKernel kernel() const;

    GLShader* mShader = nullptr;
    unsigned int mVertexBuffer = 0;
    unsigned int mIntermediate = 0;
    int64_t mSampleRadius = 4;
    float mSigma = 2;
    float mBlurScale = 2;
    bool mRebuild = true;
    bool mLumaThreshold;
    bool mPremultiplied = true;
    Vec2i mIntermediateSize;
};

}  // namespace Core
}  // namespace Orvanta
