// "ADBE Tritone": maps luminance onto a ramp through black-point, middle
// and white-point colours; the factor is the weight of the unchanged
// picture (1 keeps it); alpha kept. A record is thirteen numbers: black,
// middle and white r, g, b, a, then the factor.
#pragma once

#include <string>
#include <vector>

#include "Base/Color.h"
#include "Effects/Common/EffectFrame.h"

namespace Orvanta {
namespace Core {

class TritoneEffect : public EffectFrame {
public:
    struct DataPack {
        Color black;
        Color middleColor;
        Color white;
        float factor = 1.0f;
    };

    explicit TritoneEffect(RenderLayer* layer);
    // The records and the current values; its own shader, no vertex buffer.
    TritoneEffect(const TritoneEffect& other);
    ~TritoneEffect() override;

    void loadFromJson(const rapidjson::Value& json, Config* config) override;
    void prepareForFrame(const TimeUnit& time) override;
    // Each output pixel reads the input pixel under it alone.
    bool localReach(long, float& pixels) override {
        pixels = 0;
        return true;
    }
    bool hasAnimation() override { return mFrames.size() > 1; }
    std::string matchName() const override { return "ADBE Tritone"; }

    const std::vector<DataPack>& frames() const { return mFrames; }
    const Color& black() const { return mBlack; }
    const Color& middleColor() const { return mMiddleColor; }
    const Color& white() const { return mWhite; }
    float factor() const { return mFactor; }

    static const std::string& fragmentShader();

protected:
    void setUniforms(GLShader& shader, const TimeUnit& time) override;

private:
    std::vector<DataPack> mFrames;
    Color mBlack = Color(0, 0, 0, 1);
    Color mMiddleColor = Color(0.5f, 0.5f, 0.5f, 1);
    Color mWhite = Color(1, 1, 1, 1);
    float mFactor = 1.0f;
};

}  // namespace Core
}  // namespace Orvanta
