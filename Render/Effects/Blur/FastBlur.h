// "DN_Fast_Blur": a cheap large blur. The picture is shrunk by an integer
// factor (the strength plus one), blurred by a separable Gaussian of the
// radius on the small copy, and stretched back with a smoothed bilinear
// lookup. Templates give strength (parameter 1, one-based) and radius
// (parameter 2, pixels); hosts set them through the setters. The output is
// upright.
#pragma once

#include <cstdint>
#include <string>

#include "Base/Vec2i.h"
#include "Effects/Common/GaussianKernel.h"
#include "Effects/Common/GeneralEffectBase.h"
#include "GL/GLTexture.h"

namespace Orvanta {
namespace Core {

class GLRenderDestination;
class GLShader;

class FastBlur : public GeneralEffectBase {
public:
    // The shrink and stretch: a lookup whose bilinear weights are shaped by
    // smoothstep on a grid twice the output size.
    class ResizeRender {
    public:
        // The shader is made here; no GL call until the first draw.
        ResizeRender();
        ~ResizeRender();
        ResizeRender(const ResizeRender&) = delete;
        ResizeRender& operator=(const ResizeRender&) = delete;

        static const char* const kVertexShader;
        static const char* const kFragmentShader;

        // Draws source at size through the caller's vertex buffer (four
        // vertices as a fan); with a target, the destination (which must
        // not own its texture) is attached to it and the viewport set,
        // otherwise both are the caller's.
        void draw(GLRenderDestination* destination, const Vec2i& size, unsigned int buffer, GLTexture source,
                  unsigned int target);

        const Vec2i& viewportSize() const { return mViewportSize; }

    private:
        GLShader* mShader;
        Vec2i mViewportSize;
    };

    // The separable blur of the small copy: no luma key, no premultiply
    // switch and no flip; alpha-weighted sums divided once.
    class GaussianBlurRender {
    public:
        GaussianBlurRender() = default;
        // Deletes the shader and the intermediate texture.
        ~GaussianBlurRender();
        GaussianBlurRender(const GaussianBlurRender&) = delete;
        GaussianBlurRender& operator=(const GaussianBlurRender&) = delete;

        void calculateSampleRadiusAndSigmaFromPixel(float pixels);
        // A new rounded size recomputes radius and sigma and rebuilds the
        // shader on the next draw.
        void setBlurScale(float pixels);
        std::string getVertexFunction() const;
        std::string getFragmentFunction() const;
        // Vertical pass of source into the intermediate texture, horizontal
        // pass into target, through the caller's vertex buffer; source and
        // target may be the same texture. The destination must not own its
        // texture; it is left attached to target.
        void draw(GLRenderDestination* destination, const Vec2i& size, unsigned int buffer,
                  unsigned int source, unsigned int target);

        int64_t sampleRadius() const { return mSampleRadius; }
        float sigma() const { return mSigma; }
        float blurScale() const { return mBlurScale; }
        bool needsRebuild() const { return mRebuild; }
        const GLShader* shader() const { return mShader; }
        unsigned int intermediateTexture() const { return mIntermediate; }

    private:
        GaussianKernel kernel() const;

        GLShader* mShader = nullptr;
        unsigned int mIntermediate = 0;
        int64_t mSampleRadius = 4;
        float mSigma = 2;
        float mBlurScale = 2;
        bool mRebuild = true;
        Vec2i mIntermediateSize;
    };

    explicit FastBlur(RenderLayer* layer);
    // The parameters and the strength and radius; no GL objects or passes.
    FastBlur(const FastBlur& other);
    ~FastBlur() override;

    void drawSelf(GLTexture input, const TimeUnit& time) override;
    // Deletes both passes, the vertex buffer, the mipmap texture and the
    // destination.
    void unprepare() override;
    // Strength and radius of the frame from the parameters that exist,
    // then the passes when absent and the destination's size.
    void prepareForFrame(const TimeUnit& time) override;

    // 0 is taken as 1.
    void setBlurStrength(unsigned int strength);
    // Pixels at 100 %, truncated toward zero.
    void setBlurRadius(float radius);

    // Draws source shrunk to size (at least 1 x 1) into the mipmap texture,
    // made again when the size changes; the destination must not own its
    // texture and is left attached to the mipmap. Returns the mipmap.
    unsigned int createMipmap(GLRenderDestination* destination, GLTexture source, const Vec2i& size);

    int blurStrength() const { return mBlurStrength; }
    int blurRadius() const { return mBlurRadius; }
    unsigned int mipmapTexture() const { return mMipmap; }
    const Vec2i& mipmapSize() const { return mMipmapSize; }
    const ResizeRender* resizePass() const { return mResize; }
    const GaussianBlurRender* blurPass() const { return mBlur; }

    // The shrink factor and blur scale for a strength and a radius already
    // scaled by the resolution ratio (radius the unscaled one); factor 0
    // passes the source through.
    struct Plan {
        int64_t factor = 0;
        int scale = 0;
    };
    static Plan plan(int strength, int radius, int scaledRadius);

protected:
    void loadParams() override;

private:
    void releaseGL();

    int mBlurStrength = 1;
    int mBlurRadius = 8;
    GeneralEffectParam1* mStrengthParam = nullptr;
    GeneralEffectParam1* mRadiusParam = nullptr;
    unsigned int mMipmap = 0;
    Vec2i mMipmapSize;
    ResizeRender* mResize = nullptr;
    GaussianBlurRender* mBlur = nullptr;
    bool mReportedStrength = false;
    bool mReportedNoDestination = false;
};

}  // namespace Core
}  // namespace Orvanta
