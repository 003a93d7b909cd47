// "DN_Neon": glowing outline strokes around (or inside) the opaque shape
// of a layer. A distance map of the shape's edge (jump flooding) places a
// number of concentric strokes with glows, coloured from up to eight
// colours, drawn alone or blended over the layer. Values are named
// parameters ("Neon Type", "Stroke Count", ... "Quality").
#pragma once

#include <string>

#include "Base/Color.h"
#include "Effects/Common/EffectQuad.h"
#include "Effects/Common/GeneralEffectBase.h"

namespace Orvanta {
namespace Core {

class DistanceField;
class GLShader;

class NeonEffect : public GeneralEffectBase {
public:
    static constexpr int kColorSlots = 8;
    // Strokes drawn at most; larger counts are held there (logged once).
    static constexpr int kMaxStrokes = 256;

    explicit NeonEffect(RenderLayer* layer);
    // The parameters; defaults and no GL objects, then the parameters bound.
    NeonEffect(const NeonEffect& other);
    ~NeonEffect() override;

    void drawSelf(GLTexture input, const TimeUnit& time) override;
    void unprepare() override;
    void prepareForFrame(const TimeUnit& time) override;
    // The destination's texture.
    GLTexture getOutputTexture() override;

    // Jump passes for a distance at a downscale: the smallest i of 1..10
    // with 2^i >= ceil(distance / downscale), else 11.
    static int calculateJFAIteration(int distance, int downscale);
    void buildShader();
    static const char* const kFragmentShader;

    int neonType() const { return mType; }
    int strokeCount() const { return mStrokeCount; }
    float startDistance() const { return mStartDistance; }
    float endDistance() const { return mEndDistance; }
    float strokeWidth() const { return mStrokeWidth; }
    float smooth() const { return mSmooth; }
    int colorCount() const { return mColorCount; }
    const Color& color(int i) const { return mColors[i]; }
    float glowRandom() const { return mGlowRandom; }
    float visibility() const { return mVisibility; }
    int quality() const { return mQuality; }
    DistanceField* distanceField() const { return mDistanceField; }

protected:
    void loadParams() override;

private:
    void releaseGL();

    int32_t mType = 1;
    int32_t mStrokeCount = 3;
    float mStartDistance = 1;
    float mEndDistance = 100;
    float mStrokeWidth = 10;
    float mSmooth = 2;
    int32_t mDirection = 0;
    float mVisibility = 1;
    int32_t mVisibilitySeed = 0;
    int32_t mColorType = 0;
    int32_t mColorCount = 3;
    Color mColors[kColorSlots];
    int32_t mRandomSeed = 0;
    float mGlowSize = 50;
    float mGlowOpacity = 0.3f;
    float mGlowRandom = 0;
    int32_t mGlowRandomSeed = 0;
    int32_t mComposite = 0;
    int32_t mQuality = 3;

    GeneralEffectParam1* mTypeParam = nullptr;
    GeneralEffectParam1* mStrokeCountParam = nullptr;
    GeneralEffectParam1* mStartParam = nullptr;
    GeneralEffectParam1* mEndParam = nullptr;
    GeneralEffectParam1* mWidthParam = nullptr;
    GeneralEffectParam1* mSmoothParam = nullptr;
    GeneralEffectParam1* mDirectionParam = nullptr;
    GeneralEffectParam1* mVisibilityParam = nullptr;
    GeneralEffectParam1* mVisibilitySeedParam = nullptr;
    GeneralEffectParam1* mColorTypeParam = nullptr;
    GeneralEffectParam1* mColorCountParam = nullptr;
    GeneralEffectParam1* mColorParams[kColorSlots] = {};
    GeneralEffectParam1* mRandomSeedParam = nullptr;
    GeneralEffectParam1* mGlowSizeParam = nullptr;
    GeneralEffectParam1* mGlowOpacityParam = nullptr;
    GeneralEffectParam1* mGlowRandomParam = nullptr;
    GeneralEffectParam1* mGlowRandomSeedParam = nullptr;
    GeneralEffectParam1* mCompositeParam = nullptr;
    GeneralEffectParam1* mQualityParam = nullptr;

    EffectQuad mNeonQuad;
    GLShader* mNeonShader = nullptr;
    DistanceField* mDistanceField = nullptr;
    bool mReportedStrokeCount = false;
};

}  // namespace Core
}  // namespace Orvanta
