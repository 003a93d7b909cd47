// "DN_Channel_Shift": pulls red, green and blue apart. Each channel is read
// through a transform of its own: a displacement along a common angle,
// signed by the channel order, and a zoom about the centre; the picture
// wraps around. Each channel can be pushed towards white or black; alpha
// never moves. "data" is an inline array of nine numbers (order, angle,
// distance, three scales and three lightnesses in percent) or a data file
// with one list per property.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Base/Affine.h"
#include "Base/Vec2i.h"
#include "Base/Vec3.h"
#include "Effects/Common/EffectFrame.h"

namespace Orvanta {
namespace Core {

class ChannelShift : public EffectFrame {
public:
    explicit ChannelShift(RenderLayer* layer);
    // Values and lists; its own shader, no vertex buffer, identity
    // transforms.
    ChannelShift(const ChannelShift& other);
    ~ChannelShift() override;

    void loadFromJson(const rapidjson::Value& json, Config* config) override;
    void prepareForFrame(const TimeUnit& time) override;
    void drawSelf(GLTexture input, const TimeUnit& time) override;
    bool hasAnimation() override { return mAnimated; }
    std::string matchName() const override { return "DN_Channel_Shift"; }

    // The three channel transforms for a picture of size pixels.
    void composeTransform(const Vec2i& size);

    // The displacement factors of red, green and blue for an order.
    static Vec3 orderFactors(int32_t order);

    int32_t order() const { return mOrder; }
    float angle() const { return mAngle; }
    float distance() const { return mDistance; }
    const Vec3& scale() const { return mScale; }
    const Vec3& lightness() const { return mLightness; }
    const Affine& redTransform() const { return mRedTransform; }
    const Affine& greenTransform() const { return mGreenTransform; }
    const Affine& blueTransform() const { return mBlueTransform; }

    static const char* const kFragmentShader;

private:
    bool mAnimated = false;
    int32_t mOrder = 1;
    float mAngle = 0;
    float mDistance = 0;
    Vec3 mScale = Vec3(1, 1, 1);
    Vec3 mLightness = Vec3(0, 0, 0);
    uint32_t mAngleStart = 0;
    std::vector<float> mAngleFrames;
    uint32_t mDistanceStart = 0;
    std::vector<float> mDistanceFrames;
    uint32_t mScaleStart = 0;
    std::vector<Vec3> mScaleFrames = std::vector<Vec3>(3, Vec3(1, 1, 1));
    uint32_t mLightnessStart = 0;
    std::vector<Vec3> mLightnessFrames;
    Affine mRedTransform = Affine(true);
    Affine mGreenTransform = Affine(true);
    Affine mBlueTransform = Affine(true);
};

}  // namespace Core
}  // namespace Orvanta
