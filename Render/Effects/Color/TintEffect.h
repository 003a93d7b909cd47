// "ADBE Tint": maps luminance onto a ramp from a black-point to a
// white-point colour and mixes it with the picture by a factor (0 keeps
// the picture); alpha kept. A record is nine numbers: black r, g, b, a,
// white r, g, b, a, factor.
#pragma once

#include <string>
#include <vector>

#include "Base/Color.h"
#include "Effects/Common/EffectFrame.h"

namespace Orvanta {
namespace Core {

class TintEffect : public EffectFrame {
public:
    struct DataPack {
        Color black;
        Color white;
        float factor = 1.0f;
    };

    explicit TintEffect(RenderLayer* layer);
    // The records and the current values; its own shader, no vertex buffer.
    TintEffect(const TintEffect& other);
    ~TintEffect() override;

    void loadFromJson(const rapidjson::Value& json, Config* config) override;
    void prepareForFrame(const TimeUnit& time) override;
    // Each output pixel reads the input pixel under it alone.
    bool localReach(long, float& pixels) override {
        pixels = 0;
        return true;
    }
    bool hasAnimation() override { return mFrames.size() > 1; }
    std::string matchName() const override { return "ADBE Tint"; }

    const std::vector<DataPack>& frames() const { return mFrames; }
    const Color& black() const { return mBlack; }
    const Color& white() const { return mWhite; }
    float factor() const { return mFactor; }

    static const std::string& fragmentShader();

protected:
    void setUniforms(GLShader& shader, const TimeUnit& time) override;

private:
    std::vector<DataPack> mFrames;
    Color mBlack = Color(0, 0, 0, 1);
    Color mWhite = Color(1, 1, 1, 1);
    float mFactor = 1.0f;
};

}  // namespace Core
}  // namespace Orvanta
