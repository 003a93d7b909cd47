// "DN_Fast_Blur_Low_Quality": a separable box blur of 2N + 1 equal taps
// (N = the step count) spaced by the blur step in texels, vertically into a
// temporary texture and horizontally back into the destination. Colour is
// weighted by alpha and divided once. Made for the face beauty pipeline,
// which sets its own size to the reduced texture it draws: that size is in
// output pixels (the texel step follows it as it is).
#pragma once

#include <string>

#include "Base/Vec2i.h"
#include "Effects/Face/BeautyPass.h"

namespace Orvanta {
namespace Core {

class FastBlurLowQuality : public BeautyPass {
public:
    explicit FastBlurLowQuality(RenderLayer* layer);
    FastBlurLowQuality(RenderManager* manager, bool useNewDestination);
    // The blur step and step count; no GL objects.
    FastBlurLowQuality(const FastBlurLowQuality& other);
    ~FastBlurLowQuality() override;

    void drawSelf(GLTexture input, const TimeUnit& time) override;
    // Also deletes the temporary texture when it is owned.
    void unprepare() override;
    std::string matchName() const override { return "DN_Fast_Blur_Low_Quality"; }

    // A changed count marks the shader for rebuilding; 0 passes through.
    void setBlurStepCount(unsigned int count);
    // Texels between taps; 0 passes through.
    void setBlurStep(unsigned int step) { mBlurStep = step; }
    // step = max(1, size / count rounded) when both are non-zero, else the
    // count becomes 0.
    void setBlurSize(unsigned int size);
    // The texture of the vertical pass, at the size the blur works at; the
    // previous one is deleted when it was owned (and is another texture).
    void setTempTexture(unsigned int texture, bool owned);

    unsigned int blurStepCount() const { return mStepCount; }
    unsigned int blurStep() const { return mBlurStep; }
    unsigned int tempTexture() const { return mTempTexture; }
    bool needsRebuild() const { return mRebuild; }
    // The size the texel step follows: the own size as it is when set, else
    // the working size.
    Vec2i texelSize();

    // The generated stages for a step count; no GL call.
    static std::string vertexShader(unsigned int count);
    static std::string fragmentShader(unsigned int count);

protected:
    void setUniforms(GLShader& shader, const TimeUnit& time) override;

private:
    void deleteTempTexture();

    unsigned int mTempTexture = 0;
    bool mTempOwned = true;
    bool mRebuild = true;
    unsigned int mBlurStep = 1;
    unsigned int mStepCount = 2;
    // The size of an owned temporary texture made here.
    Vec2i mTempSize;
    float mWidthOffset = 0;
    float mHeightOffset = 0;
    bool mReportedNoDestination = false;
};

}  // namespace Core
}  // namespace Orvanta
