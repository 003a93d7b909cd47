// The drop shadow layer style ("dropShadow/enabled"): the layer's
// silhouette blurred, tinted, offset by an angle and a distance and
// blended over the content below, with the layer drawn over it. A record
// is [blend mode, red, green, blue, alpha, angle (degrees), distance
// (pixels at ratio 100), size (blur pixels)].
#pragma once

#include <string>
#include <vector>

#include "Base/Affine.h"
#include "Base/Color.h"
#include "Composition/RenderLayerStyle.h"
#include "GL/BlendModes.h"

namespace Orvanta {
namespace Core {

class AEBlendPass;
class AEBlendPass2;
class GaussianBlurEffect;

class DropShadowLayerStyle : public RenderLayerStyle {
public:
    struct Data {
        BlendMode blendMode = kBlendModeNormal;
        Color color;
        float angle = 0;
        float distance = 0;
        float size = 0;
    };

    explicit DropShadowLayerStyle(RenderAVLayer* layer);
    // The records, current values and offset; a blur and passes of its own
    // for the layer it belongs to, with the same per-frame blur sizes.
    DropShadowLayerStyle(const DropShadowLayerStyle& other);
    ~DropShadowLayerStyle() override;

    void drawSelf(GLTexture input, const TimeUnit& time) override;
    void unprepare() override;
    void prepareForFrame(const TimeUnit& time) override;
    void loadFromJson(const rapidjson::Value& json, Config* config) override;
    bool hasAnimation() override { return mRecords.size() > 1; }
    std::string matchName() const override { return "dropShadow/enabled"; }

    const std::vector<Data>& records() const { return mRecords; }
    BlendMode blendMode() const { return mBlendMode; }
    const Color& color() const { return mColor; }
    float angle() const { return mAngle; }
    float distance() const { return mDistance; }
    float size() const { return mSize; }
    const Affine& offsetTransform() const { return mOffset; }
    GaussianBlurEffect* blur() const { return mBlur; }

private:
    void makePasses();

    std::vector<Data> mRecords;
    BlendMode mBlendMode = kBlendModeNormal;
    Color mColor = Color(1, 1, 1, 1);
    float mAngle = 0;
    float mDistance = 0;
    float mSize = 0;
    Affine mOffset{true};
    bool mOffsetSet = false;
    GaussianBlurEffect* mBlur = nullptr;
    AEBlendPass* mLayerPass = nullptr;
    AEBlendPass2* mShadowPass = nullptr;
};

}  // namespace Core
}  // namespace Orvanta
