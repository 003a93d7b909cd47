// "DN_Money_Filter": an engraving look. The picture is posterised to a
// luminance, and six families of wavy parallel lines at fixed angles and
// thicknesses are drawn where it is dark enough, in the picture's own
// colour or a chosen one, over white or over transparency. A wave length
// of 0 draws straight lines.
#pragma once

#include "Base/Color.h"
#include "Base/Vec2.h"
#include "Effects/Common/GeneralEffectBase.h"

namespace Orvanta {
namespace Core {

class MoneyFilter : public GeneralEffectBase {
public:
    explicit MoneyFilter(RenderLayer* layer);
    // The parameters bound again, the values at their defaults.
    MoneyFilter(const MoneyFilter& other);
    ~MoneyFilter() override;

    void prepareForFrame(const TimeUnit& time) override;

    static const char* const kFragmentShader;

    float waveWidth() const { return mWaveWidth; }
    float threshold() const { return mThreshold; }

protected:
    void loadParams() override;
    void setUniforms(GLShader& shader, const TimeUnit& time) override;

private:
    float mWaveWidth = 0;
    float mWaveHeight = 0;
    float mThresholdPercent = 0;
    float mThreshold = 0;
    Color mColor;
    bool mLayerColors = false;
    Vec2 mOrigin;
    bool mTransparent = false;
    GeneralEffectParam1* mParams[7] = {};
};

}  // namespace Core
}  // namespace Orvanta
