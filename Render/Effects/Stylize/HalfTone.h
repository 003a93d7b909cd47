// "DN_Half_Tone": a screen of round dots on a turned square grid; each
// dot's radius follows the luminance or one colour channel under it. Dots
// are drawn in a foreground colour over a background colour or over
// transparency. A cell size of 0 or a channel outside 1 to 4 passes the
// picture through.
#pragma once

#include <cstdint>
#include <string>

#include "Base/Color.h"
#include "Base/Vec2.h"
#include "Effects/Common/GeneralEffectBase.h"

namespace Orvanta {
namespace Core {

class HalfTone : public GeneralEffectBase {
public:
    explicit HalfTone(RenderLayer* layer);
    // The parameters bound again, the values at their defaults.
    HalfTone(const HalfTone& other);
    ~HalfTone() override;

    void prepareForFrame(const TimeUnit& time) override;
    void drawSelf(GLTexture input, const TimeUnit& time) override;

    static const char* const kFragmentShader;

    float size() const { return mSize; }
    float rotation() const { return mRotation; }
    const Vec2& origin() const { return mOrigin; }
    int32_t affectType() const { return mAffectType; }
    float affectRange() const { return mAffectRange; }
    // Whether the settings of the frame can be drawn.
    bool drawable() const;

protected:
    void loadParams() override;
    void setUniforms(GLShader& shader, const TimeUnit& time) override;

private:
    float mSize = 0;
    float mRotation = 0;
    Vec2 mOrigin;
    Color mForeground;
    Color mBackground;
    bool mTransparent = false;
    float mChannel = 0;
    int32_t mAffectType = -1;
    float mRange = 0;
    float mAffectRange = 1;
    bool mInvert = false;
    GeneralEffectParam1* mParams[9] = {};
    bool mReported = false;
};

}  // namespace Core
}  // namespace Orvanta
