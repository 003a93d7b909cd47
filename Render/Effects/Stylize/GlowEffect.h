// "DN_Glow": bright parts of a layer glow. The layer is keyed by luma and
// blurred into a pyramid of up to five half-size levels, the levels are
// summed with computed weights, and the sum is blended back over the layer
// with one of five blend modes. Parameters: 1 threshold (%), 2 near weight
// (%), 3 intensity (%), 4 blend mode (one-based).
#pragma once

#include <string>
#include <vector>

#include "Base/Vec2i.h"
#include "Effects/Common/GeneralEffectBase.h"
#include "Effects/Stylize/BlendRender.h"

namespace Orvanta {
namespace Core {

class GaussianBlurPyramid;
class MergeRender;

class GlowEffect : public GeneralEffectBase {
public:
    explicit GlowEffect(RenderLayer* layer);
    // The parameters; defaults and no GL objects, then the parameters bound.
    GlowEffect(const GlowEffect& other);
    ~GlowEffect() override;

    void drawSelf(GLTexture input, const TimeUnit& time) override;
    // Releases the passes, the pyramid and the glow texture.
    void unprepare() override;
    void prepareForFrame(const TimeUnit& time) override;

    // The cached pyramid of the size, made again for another size.
    GaussianBlurPyramid* getPyramid(int width, int height);
    // Two numbers a level (multiplier, addend 0): from near weight times
    // intensity at level 0 towards ((1 - 1/count) + near/count) times
    // intensity at the last.
    static void ComputeWeights(std::vector<float>& weights, int count, float intensity, float nearWeight);

    int32_t glowBlendMode() const { return mBlendMode; }
    float threshold() const { return mThreshold; }
    float intensity() const { return mIntensity; }
    float nearWeight() const { return mNearWeight; }
    unsigned int glowTexture() const { return mGlowTexture; }
    const Vec2i& glowTextureSize() const { return mGlowTextureSize; }
    GaussianBlurPyramid* pyramid() const { return mPyramid; }

    static constexpr int kBaseBlurScale = 2;

protected:
    void loadParams() override;

private:
    void releaseGL();

    int32_t mBlendMode = kGlowBlendAdd;
    float mThreshold = 0.8f;
    float mIntensity = 0.5f;
    float mNearWeight = 0.5f;
    GeneralEffectParam1* mThresholdParam = nullptr;
    GeneralEffectParam1* mNearParam = nullptr;
    GeneralEffectParam1* mIntensityParam = nullptr;
    GeneralEffectParam1* mModeParam = nullptr;
    unsigned int mGlowTexture = 0;
    Vec2i mGlowTextureSize;
    MergeRender* mMerge = nullptr;
    BlendRender* mBlend = nullptr;
    GaussianBlurPyramid* mPyramid = nullptr;
    bool mReportedNoDestination = false;
};

}  // namespace Core
}  // namespace Orvanta
