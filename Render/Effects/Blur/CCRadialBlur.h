// "CC Radial Blur": blurs a layer around a centre, along rays from it
// (zoom kinds 1 to 3) or along circles around it (spin kinds 5 to 7); other
// kinds hand the picture on. Parameters: 1 kind, 2 amount, 3 quality, 4
// centre (content pixels). The kind is compiled into the shader; each
// pixel takes at most 1024 samples, spread evenly over its blur.
#pragma once

#include <string>

#include "Base/Vec2.h"
#include "Effects/Common/GeneralEffectBase.h"

namespace Orvanta {
namespace Core {

class CCRadialBlur : public GeneralEffectBase {
public:
    static constexpr int kMaxSamples = 1024;

    explicit CCRadialBlur(RenderLayer* layer);
    // Kind, amount and quality; centre (0, 0), no shader, the copied
    // parameters bound.
    CCRadialBlur(const CCRadialBlur& other);
    ~CCRadialBlur() override;

    void prepareForFrame(const TimeUnit& time) override;
    void drawSelf(GLTexture input, const TimeUnit& time) override;

    // The shader of the current kind, when there is none.
    void buildShader();
    static std::string fragmentShader(int kind);
    static const char* const kVertexShader;

    int kind() const { return mKind; }
    float amount() const { return mAmount; }
    float quality() const { return mQuality; }
    const Vec2& center() const { return mCenter; }

protected:
    void loadParams() override;
    void setUniforms(GLShader& shader, const TimeUnit& time) override;

private:
    int mKind = 6;
    float mAmount = 0;
    float mQuality = 10;
    Vec2 mCenter;
    GeneralEffectParam1* mKindParam = nullptr;
    GeneralEffectParam1* mAmountParam = nullptr;
    GeneralEffectParam1* mQualityParam = nullptr;
    GeneralEffectParam1* mCenterParam = nullptr;
};

}  // namespace Core
}  // namespace Orvanta
