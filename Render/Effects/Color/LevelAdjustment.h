// "DN_Level_Adjustment": per channel, maps an input range through a gamma
// to an output range; alpha kept. Driven by its setters only: a template
// entry draws the identity levels (colours clamped to 0..1).
#pragma once

#include <string>

#include "Base/Vec3.h"
#include "Common.h"
#include "Effects/Common/EffectFrame.h"

namespace Orvanta {
namespace Core {

class LevelAdjustment : public EffectFrame {
public:
    // The identity levels: set(0, 1, 1).
    explicit LevelAdjustment(RenderLayer* layer);
    // The five vectors; its own shader, no vertex buffer.
    LevelAdjustment(const LevelAdjustment& other);
    ~LevelAdjustment() override;

    // Reads nothing.
    void loadFromJson(const rapidjson::Value& json, Config* config) override;
    void prepareForFrame(const TimeUnit& time) override;
    // Each output pixel reads the input pixel under it alone.
    bool localReach(long, float& pixels) override {
        pixels = 0;
        return true;
    }
    bool hasAnimation() override { return false; }
    std::string matchName() const override { return "DN_Level_Adjustment"; }

    // One channel's input minimum, gamma, input maximum and output range
    // (0 to 1 when not given).
    DN_EXPORT void setRed(float inMin, float gamma, float inMax, float outMin, float outMax);
    DN_EXPORT void setGreen(float inMin, float gamma, float inMax, float outMin, float outMax);
    DN_EXPORT void setBlue(float inMin, float gamma, float inMax, float outMin, float outMax);
    DN_EXPORT void setRed(float inMin, float gamma, float inMax);
    DN_EXPORT void setGreen(float inMin, float gamma, float inMax);
    DN_EXPORT void setBlue(float inMin, float gamma, float inMax);
    // All three channels.
    DN_EXPORT void set(float inMin, float gamma, float inMax, float outMin, float outMax);
    DN_EXPORT void set(float inMin, float gamma, float inMax);

    const Vec3& inputMinimum() const { return mInputMinimum; }
    const Vec3& gamma() const { return mGamma; }
    const Vec3& inputMaximum() const { return mInputMaximum; }
    const Vec3& outputMinimum() const { return mOutputMinimum; }
    const Vec3& outputMaximum() const { return mOutputMaximum; }

    static const std::string& fragmentShader();

protected:
    void setUniforms(GLShader& shader, const TimeUnit& time) override;

private:
    void setChannel(int channel, float inMin, float gamma, float inMax, float outMin, float outMax);

    Vec3 mInputMinimum;
    Vec3 mGamma;
    Vec3 mInputMaximum;
    Vec3 mOutputMinimum;
    Vec3 mOutputMaximum;
};

}  // namespace Core
}  // namespace Orvanta
