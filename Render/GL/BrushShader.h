// The program that paints with a brush: its text is assembled from fixed
// pieces chosen by feature bits derived from the brush's style and the
// shape's anti-aliasing switch.
#pragma once

#include <string>

#include "GL/GLShader.h"

namespace Orvanta {
namespace Core {

class Brush;

class BrushShader : public GLShader {
public:
    enum Feature : int {
        kFeatureAntiAlias = 0x1,
        kFeatureLinear = 0x2,
        kFeatureRadial = 0x4,
        kFeatureSweep = 0x8,
        kFeatureStencil = 0x10,
        kFeatureComplexLinear = 0x20,
        kFeatureComplexRadial = 0x40,
        kFeatureComplexSweep = 0x80,
        kFeatureSolid = 0x100,
        kFeatureColors = 0x200,
        kFeaturePaintMatrix = 0x400,
        kFeatureStops = 0x800,
        kFeatureImage = 0x1000,
    };

    // Generates both texts; nothing is compiled before the first use.
    explicit BrushShader(int features);
    ~BrushShader() override;

    static BrushShader* create(int features);
    static int getBrushShaderFeatures(Brush* brush, bool antiAlias);

    // Append the generated texts (run once by the constructor).
    void formVertexString();
    void formFragmentString();

    int features() const { return mFeatures; }
    const std::string& vertexString() const { return mVertexString; }
    const std::string& fragmentString() const { return mFragmentString; }

private:
    int mFeatures;
    std::string mVertexString;
    std::string mFragmentString;
};

}  // namespace Core
}  // namespace Orvanta
