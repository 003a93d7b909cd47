// "ADBE Remove Color Matting": takes each pixel as the layer colour blended
// over a matte colour by its alpha and solves for the layer colour; alpha
// kept, fully transparent pixels kept. A record is four numbers r, g, b, a
// (a is not used).
#pragma once

#include <string>
#include <vector>

#include "Base/Color.h"
#include "Effects/Common/EffectFrame.h"

namespace Orvanta {
namespace Core {

class RemoveColorMatteEffect : public EffectFrame {
public:
    explicit RemoveColorMatteEffect(RenderLayer* layer);
    // The records and the current colour; its own shader, no vertex buffer.
    RemoveColorMatteEffect(const RemoveColorMatteEffect& other);
    ~RemoveColorMatteEffect() override;

    void loadFromJson(const rapidjson::Value& json, Config* config) override;
    void prepareForFrame(const TimeUnit& time) override;
    bool hasAnimation() override { return mColorFrames.size() > 1; }
    std::string matchName() const override { return "ADBE Remove Color Matting"; }

    const std::vector<Color>& colorFrames() const { return mColorFrames; }
    const Color& color() const { return mColor; }

    static const std::string& fragmentShader();

protected:
    void setUniforms(GLShader& shader, const TimeUnit& time) override;

private:
    std::vector<Color> mColorFrames;
    Color mColor = Color(0, 0, 0, 1);
};

}  // namespace Core
}  // namespace Orvanta
