// "DN_Contrast": contrast around mid-grey, then a brightness offset; alpha
// kept. A record is [contrast, brightness]; without records it draws
// contrast 1 and brightness 0.
#pragma once

#include <string>
#include <vector>

#include "Effects/Common/EffectFrame.h"

namespace Orvanta {
namespace Core {

class ContrastEffect : public EffectFrame {
public:
    explicit ContrastEffect(RenderLayer* layer);
    // The records and the current values; its own shader, no vertex buffer.
    ContrastEffect(const ContrastEffect& other);
    ~ContrastEffect() override;

    void loadFromJson(const rapidjson::Value& json, Config* config) override;
    void prepareForFrame(const TimeUnit& time) override;
    // Each output pixel reads the input pixel under it alone.
    bool localReach(long, float& pixels) override {
        pixels = 0;
        return true;
    }
    bool hasAnimation() override { return mContrasts.size() > 1 || mBrightnesses.size() > 1; }
    std::string matchName() const override { return "DN_Contrast"; }

    const std::vector<float>& contrasts() const { return mContrasts; }
    const std::vector<float>& brightnesses() const { return mBrightnesses; }
    float contrast() const { return mContrast; }
    float brightness() const { return mBrightness; }

    static const char* const kFragmentShader;

protected:
    void setUniforms(GLShader& shader, const TimeUnit& time) override;

private:
    std::vector<float> mContrasts;
    std::vector<float> mBrightnesses;
    float mContrast = 1.0f;
    float mBrightness = 0.0f;
};

}  // namespace Core
}  // namespace Orvanta
