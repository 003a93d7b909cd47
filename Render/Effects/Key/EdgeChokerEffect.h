// "DN_EdgeChokerEffect": limits each pixel's alpha by the lowest alpha on a
// circle of 64 samples of a given radius around it (starting from its own
// alpha, so alpha is at most its square), and clears everything outside a
// clip rectangle. Set through setters; nothing is read from the template.
#pragma once

#include <array>
#include <string>

#include "Effects/Common/EffectFrame.h"

namespace Orvanta {
namespace Core {

class EdgeChokerEffect : public EffectFrame {
public:
    explicit EdgeChokerEffect(RenderLayer* layer);
    // The width and the margins; its own shader, no vertex buffer.
    EdgeChokerEffect(const EdgeChokerEffect& other);
    ~EdgeChokerEffect() override;

    // Template pixels; scaled by the resolution ratio when drawn.
    void setEdgeWidth(float width) { mEdgeWidth = width; }
    // Margins in picture fractions: a at v = 0, b at v = 1, c at u = 0,
    // d at u = 1; each scaled by the resolution ratio / 100 when drawn.
    void setClip(float a, float b, float c, float d) { mClip = {a, b, c, d}; }
    float edgeWidth() const { return mEdgeWidth; }
    const std::array<float, 4>& clip() const { return mClip; }

    bool hasAnimation() override { return true; }
    std::string matchName() const override { return "DN_EdgeChokerEffect"; }

    static const std::string& fragmentShader();

protected:
    void setUniforms(GLShader& shader, const TimeUnit& time) override;

private:
    float mEdgeWidth = 0;
    std::array<float, 4> mClip = {0, 0, 0, 0};
};

}  // namespace Core
}  // namespace Orvanta
