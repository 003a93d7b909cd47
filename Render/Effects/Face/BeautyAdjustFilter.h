// "DN_BEAUTY_ADJUST_FILTER": the last pass of the face beauty pipeline.
// Each pixel moves toward its blurred copy where the picture is fairly
// bright in blue and the blurred detail map shows no edge, by up to the
// adjust intensity (percent).
#pragma once

#include "Effects/Face/BeautyPass.h"

namespace Orvanta {
namespace Core {

class BeautyAdjustFilter : public BeautyPass {
public:
    static const char* const kFragmentShader;

    explicit BeautyAdjustFilter(RenderLayer* layer);
    BeautyAdjustFilter(RenderManager* manager, bool useNewDestination);
    // The intensity; no textures.
    BeautyAdjustFilter(const BeautyAdjustFilter& other);
    ~BeautyAdjustFilter() override;

    void drawSelf(GLTexture input, const TimeUnit& time) override;
    std::string matchName() const override { return "DN_BEAUTY_ADJUST_FILTER"; }

    void setAdjustIntensity(unsigned int intensity) { mIntensity = intensity; }
    // The blurred input and the blurred detail map, both read upright.
    void setBlurTexture(unsigned int texture) { mBlurTexture = texture; }
    void setHighPassBlurTexture(unsigned int texture) { mHighPassBlurTexture = texture; }
    unsigned int adjustIntensity() const { return mIntensity; }

protected:
    void setUniforms(GLShader& shader, const TimeUnit& time) override;

private:
    unsigned int mBlurTexture = 0;
    unsigned int mHighPassBlurTexture = 0;
    unsigned int mIntensity = 0;
};

}  // namespace Core
}  // namespace Orvanta
