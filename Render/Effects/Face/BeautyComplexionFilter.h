// "DN_Beauty_Complex": grades colours for the face beauty pipeline. Levels
// lift the black point (5/255) and stretch to 245/255, a tone curve maps
// each channel, and a 16-level colour lookup table gives the graded
// colour, mixed in by the intensity (percent; 0 passes the input through).
// Both images are decoded from embedded PNG data on the first frame.
#pragma once

#include "Base/Vec2i.h"
#include "Effects/Face/BeautyPass.h"

namespace Orvanta {
namespace Core {

class BeautyComplexionFilter : public BeautyPass {
public:
    static const char* const kVertexShader;
    static const char* const kFragmentShader;

    explicit BeautyComplexionFilter(RenderLayer* layer);
    BeautyComplexionFilter(RenderManager* manager, bool useNewDestination);
    // The intensity; images and GL objects are made again.
    BeautyComplexionFilter(const BeautyComplexionFilter& other);
    ~BeautyComplexionFilter() override;

    void drawSelf(GLTexture input, const TimeUnit& time) override;
    // Deletes both images, then the shader, the quad and the destination.
    void unprepare() override;
    // Decodes the images when they are not there, then the pass's frame.
    void prepareForFrame(const TimeUnit& time) override;
    std::string matchName() const override { return "DN_Beauty_Complex"; }

    void setComplexionIntensity(unsigned int intensity) { mIntensity = intensity; }
    unsigned int complexionIntensity() const { return mIntensity; }

    GLTexture curveTexture() const { return mCurve; }
    GLTexture lookupTexture() const { return mLookup; }
    // The decoded images' sizes, (0, 0) before decoding.
    const Vec2i& curveSize() const { return mCurveSize; }
    const Vec2i& lookupSize() const { return mLookupSize; }

protected:
    void setUniforms(GLShader& shader, const TimeUnit& time) override;

private:
    void deleteImages();

    GLTexture mCurve;
    GLTexture mLookup;
    unsigned int mIntensity = 0;
    Vec2i mCurveSize;
    Vec2i mLookupSize;
    bool mReportedImages = false;
};

}  // namespace Core
}  // namespace Orvanta
