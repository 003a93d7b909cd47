// "DN_MULTIPLE_COLOR_KEY": the chroma key with up to three key colours; a
// pixel is keyed by the key whose chroma is nearest to its own (no box of
// neighbours). Driven by setters only: no JSON, no parameters, widths used
// as set, and not in the effect registry.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "Base/Color.h"
#include "Base/Vec2.h"
#include "Base/Vec2i.h"
#include "Effects/Common/EffectFrame.h"
#include "Effects/Key/KeyEdgeRender.h"
#include "Effects/Key/KeyMatte.h"
#include "Effects/Key/KeyMatteBlurRender.h"
#include "Effects/Key/KeySettings.h"

namespace Orvanta {
namespace Core {

class MultipleColorKeyEffect : public EffectFrame {
public:
    using EdgeRender = KeyEdgeRender;
    using GaussianBlurRender = KeyMatteBlurRender;

    static constexpr size_t kMaxKeys = 3;
    // The chroma of an unused key: at least 8 sqrt(2) from any pixel's.
    static constexpr float kUnusedChroma = 9.0f;

    explicit MultipleColorKeyEffect(RenderLayer* layer);
    MultipleColorKeyEffect(const MultipleColorKeyEffect&) = delete;
    ~MultipleColorKeyEffect() override;

    // Keeps the first three colours; an empty list keys nothing.
    void setKeyColor(const std::vector<Color>& colors);
    void setSimilarity(float value);
    void setSmoothness(float value);
    void setSpillReduce(float value);
    void setEdgeThin(float pixels);
    void setEdgeFeather(int pixels);

    void drawSelf(GLTexture input, const TimeUnit& time) override;
    void unprepare() override;
    std::string matchName() const override { return "DN_MULTIPLE_COLOR_KEY"; }

    const std::vector<Color>& keyColors() const { return mKeyColors; }
    const std::array<Vec2, kMaxKeys>& keyChromas() const { return mKeyChromas; }
    const KeySettings& settings() const { return mSettings; }
    const KeyMatte& matte() const { return mMatte; }

    static std::string fragmentShader();

protected:
    void setUniforms(GLShader& shader, const TimeUnit& time) override;

private:
    std::array<Vec2, kMaxKeys> mKeyChromas;
    std::vector<Color> mKeyColors;
    KeySettings mSettings;
    KeyMatte mMatte;
};

}  // namespace Core
}  // namespace Orvanta
