// "DN_Vignette": blends the layer towards a solid colour outside a circle
// around a centre point (an ellipse on a non-square layer): untouched within
// the start radius, the colour beyond the end radius, a smoothstep mix in
// between. A record is eight numbers (pixel centre x, y, colour r, g, b, a,
// start and end in percent) or ten (and the centre as a fraction). Without
// records the input passes through.
#pragma once

#include <string>
#include <vector>

#include "Base/Color.h"
#include "Base/Vec2.h"
#include "Effects/Common/EffectFrame.h"

namespace Orvanta {
namespace Core {

class VignetteEffect : public EffectFrame {
public:
    struct AnimationData {
        AnimationData(const Vec2& pixelCenter, const Vec2& center, const Color& color, float start, float end)
            : center(center), pixelCenter(pixelCenter), color(color), start(start), end(end) {}
        // Fraction of the content size from the top-left; (0, 0) when not
        // given.
        Vec2 center;
        // Pixels of the content.
        Vec2 pixelCenter;
        Color color;
        // Percent.
        float start;
        float end;
    };

    explicit VignetteEffect(RenderLayer* layer);
    // The records; current values at their defaults, its own shader, no
    // vertex buffer.
    VignetteEffect(const VignetteEffect& other);
    ~VignetteEffect() override;

    void loadFromJson(const rapidjson::Value& json, Config* config) override;
    // The frame's record; a centre of (0, 0) comes from the pixel centre
    // over the content size (0.5 on an axis of size 0).
    void prepareForFrame(const TimeUnit& time) override;
    void drawSelf(GLTexture input, const TimeUnit& time) override;
    bool hasAnimation() override { return mFrames.size() > 1; }
    std::string matchName() const override { return "DN_Vignette"; }

    const std::vector<AnimationData>& frames() const { return mFrames; }
    const Vec2& center() const { return mCenter; }
    const Vec2& pixelCenter() const { return mPixelCenter; }
    const Color& color() const { return mColor; }
    float start() const { return mStart; }
    float end() const { return mEnd; }
    // The centre in texture coordinates of the layer's current extended
    // size, for a texture with or without the flip flag.
    Vec2 textureCenter(bool flipped);

    static const std::string& fragmentShader();

protected:
    void setUniforms(GLShader& shader, const TimeUnit& time) override;

private:
    std::vector<AnimationData> mFrames;
    Vec2 mCenter;
    Vec2 mPixelCenter;
    Color mColor = Color(0, 0, 0, 1);
    float mStart = 0;
    float mEnd = 0;
    bool mFlipped = false;
};

}  // namespace Core
}  // namespace Orvanta
