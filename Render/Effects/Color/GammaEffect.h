// "DN_Gamma": raises the colour channels to a gamma per frame, alpha kept.
// "data" is one number for every frame or a data file of one number per
// frame.
#pragma once

#include <string>
#include <vector>

#include "Effects/Common/EffectFrame.h"

namespace Orvanta {
namespace Core {

class GammaEffect : public EffectFrame {
public:
    explicit GammaEffect(RenderLayer* layer);
    // The list and the current gamma; its own shader, no vertex buffer.
    GammaEffect(const GammaEffect& other);
    ~GammaEffect() override;

    // Appends the numbers of "data" to the list.
    void loadFromJson(const rapidjson::Value& json, Config* config) override;
    // The gamma of the frame, then the destination's size.
    void prepareForFrame(const TimeUnit& time) override;
    // Each output pixel reads the input pixel under it alone.
    bool localReach(long, float& pixels) override {
        pixels = 0;
        return true;
    }
    bool hasAnimation() override { return mGammas.size() > 1; }
    std::string matchName() const override { return "DN_Gamma"; }

    const std::vector<float>& gammas() const { return mGammas; }
    float gamma() const { return mGamma; }

    static const char* const kFragmentShader;

protected:
    void setUniforms(GLShader& shader, const TimeUnit& time) override;

private:
    std::vector<float> mGammas;
    float mGamma = 1.0f;
};

}  // namespace Core
}  // namespace Orvanta
