// "DN_Slicer": cuts the frame into parallel slices across an angle, shifts
// the picture inside each slice along it by a seeded random amount and shows
// in about half of the slices, chosen by a seed, another layer's picture
// over the effect's own. Slice widths vary by a seeded random share.
#pragma once

#include <cstdint>
#include <string>

#include "Base/Vec2.h"
#include "Effects/Common/GeneralEffectBase.h"

namespace Orvanta {
namespace Core {

class Slicer : public GeneralEffectBase {
public:
    explicit Slicer(RenderLayer* layer);
    // The base copied, an empty layer id, edge type 1 (repeat), the
    // parameters bound again.
    Slicer(const Slicer& other);
    ~Slicer() override;

    void prepareForFrame(const TimeUnit& time) override;
    void drawSelf(GLTexture input, const TimeUnit& time) override;

    // The start corner and both diagonals for the angle, the corner rule
    // from (0, h) turning through (w, h); the shader's program is in use.
    static void CalculateCorner(GLShader* shader, float angle, const Vec2& size, const std::string& startName,
                                const std::string& cornerName, const std::string& corner2Name);

    static const char* const kFragmentShader;

    int32_t count() const { return mCount; }
    float angle() const { return mAngle; }
    float offsetAmount() const { return mOffset; }
    int32_t offsetSeed() const { return mOffsetSeed; }
    bool bothDirections() const { return mBothDirections; }
    float sizeRandomness() const { return mSizeRandom; }
    int32_t sizeSeed() const { return mSizeSeed; }
    const std::string& customLayerId() const { return mLayerId; }
    float layerAlpha() const { return mLayerAlpha; }
    int32_t layerSeed() const { return mLayerSeed; }
    int32_t edgeType() const { return mEdgeType; }

protected:
    void loadParams() override;
    void setUniforms(GLShader& shader, const TimeUnit& time) override;

private:
    int32_t mCount = 1;
    float mAngle = 0;
    float mOffset = 0;
    int32_t mOffsetSeed = 0;
    bool mBothDirections = false;
    float mSizeRandom = 0;
    int32_t mSizeSeed = 0;
    std::string mLayerId;
    float mLayerAlpha = 0;
    int32_t mLayerSeed = 0;
    int32_t mEdgeType = 1;
    GLTexture mSecond;
    // Parameters 1..11 at [index]; null when absent.
    GeneralEffectParam1* mBound[12] = {};
};

}  // namespace Core
}  // namespace Orvanta
