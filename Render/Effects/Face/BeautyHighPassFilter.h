// "DN_HIGH_PASS_FILTER": the detail map of the face beauty pipeline, the
// squared difference between the input and its blurred copy (blur
// texture), doubled and scaled by the intensity (24), per channel.
#pragma once

#include "Effects/Face/BeautyPass.h"

namespace Orvanta {
namespace Core {

class BeautyHighPassFilter : public BeautyPass {
public:
    static const char* const kFragmentShader;

    explicit BeautyHighPassFilter(RenderLayer* layer);
    BeautyHighPassFilter(RenderManager* manager, bool useNewDestination);
    // The intensity; no textures.
    BeautyHighPassFilter(const BeautyHighPassFilter& other);
    ~BeautyHighPassFilter() override;

    void drawSelf(GLTexture input, const TimeUnit& time) override;
    std::string matchName() const override { return "DN_HIGH_PASS_FILTER"; }

    void setHighPassIntensity(unsigned int intensity) { mIntensity = intensity; }
    // The blurred copy of the input, read upright.
    void setBlurTexture(unsigned int texture) { mBlurTexture = texture; }
    unsigned int highPassIntensity() const { return mIntensity; }

protected:
    void setUniforms(GLShader& shader, const TimeUnit& time) override;

private:
    unsigned int mBlurTexture = 0;
    unsigned int mIntensity = 24;
};

}  // namespace Core
}  // namespace Orvanta
