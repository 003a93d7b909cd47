// "DN_Transition_Kit": blends the effect's own layer (the previous picture)
// into another layer (the next picture) as the progress runs from 0 to 1.
// Each picture is moved, scaled and turned about an anchor, shaken by a
// smooth pseudo-random wiggle, bent by a lens with colour fringes and tinted
// and colour-adjusted, each movement straight with the progress or out and
// back; the results are cross-faded by the progress.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "Base/Affine.h"
#include "Base/Color.h"
#include "Base/Vec2.h"
#include "Effects/Common/GeneralEffectBase.h"

namespace Orvanta {
namespace Core {

class TransitionKit : public GeneralEffectBase {
public:
    // Action curves (0-based, as the parameters deliver them).
    enum ActionMode { kOutAndBack = 0, kLinear = 1 };

    static constexpr size_t kPiDigitCount = 10022;

    explicit TransitionKit(RenderLayer* layer);
    // The base copied, the own state at its defaults, the parameters bound
    // again.
    TransitionKit(const TransitionKit& other);
    ~TransitionKit() override;

    void prepareForFrame(const TimeUnit& time) override;
    void drawSelf(GLTexture input, const TimeUnit& time) override;
    // Asks the next layer (when it is another layer) for its source times.
    void generateSourceTime(const TimeUnit& time,
                            std::map<std::string, std::vector<double>>& sourceTimes) override;

    // Out and back (mode 0): 1 - |1 - 2p|; any other mode: p.
    static float ActionProgress(float progress, int32_t mode);
    // count pseudo-random values in [-amplitude, amplitude) for a step index.
    static void GetDstValueForIndex(uint32_t index, float* out, int count, float amplitude);
    // The wiggle at x seconds: the steps at x * frequency, interpolated.
    static void GetResultForFrame(double x, float* out, int count, float amplitude, float frequency);
    // The map from an output pixel to the picture's pixel (top-left origin)
    // for the previous (sign 1) or the next (sign -1) picture.
    void makeTransform(const TimeUnit& time, int sign, const Vec2& frameSize, Affine& out);
    // Rebuilds the program when the layer mode changed or there is none.
    void buildShader();
    static std::string fragmentShader(int32_t layerMode);
    // "3141592653..." (kPiDigitCount digits).
    static const char* piDigits();

    const std::string& nextLayerId() const { return mNextLayerId; }
    int32_t layerMode() const { return mLayerMode; }
    float progress() const { return mProgress; }
    const Vec2& anchor() const { return mAnchor; }
    float wigglePositionAmplitude() const { return mWigglePosition; }
    float wiggleFrequency() const { return mWiggleFrequency; }
    const Vec2& positionWiggle() const { return mPositionWiggle; }
    const Vec2& scaleWiggle() const { return mScaleWiggle; }
    float rotationWiggle() const { return mRotationWiggle; }

protected:
    void loadParams() override;
    void setUniforms(GLShader& shader, const TimeUnit& time) override;

private:
    Vec2 referenceSize() const;
    Vec2 frameSize();

    bool mRebuild = true;
    int32_t mBuiltMode = -1;
    std::string mNextLayerId;
    int32_t mLayerMode = 0;
    float mProgress = 0;
    Vec2 mAnchor;
    Vec2 mPosition;
    int32_t mPositionMode = 0;
    Vec2 mScale;
    int32_t mScaleMode = 0;
    float mRotation = 0;
    int32_t mRotationMode = 0;
    float mLens = 0;
    float mAberration = 0;
    int32_t mLensMode = 0;
    float mWigglePosition = 0;
    float mWiggleRotation = 0;
    float mWiggleScale = 0;
    float mWiggleFrequency = 0;
    bool mSameWiggle = false;
    Vec2 mPositionWiggle;
    Vec2 mScaleWiggle;
    float mRotationWiggle = 0;
    Color mTintColor = Color(1, 1, 1, 1);
    float mTint = 0;
    float mHue = 0;
    float mSaturation = 0;
    float mBrightness = 0;
    float mContrast = 0;
    GLTexture mNext;
    // Parameters by index; null when absent or not read.
    GeneralEffectParam1* mBound[34] = {};
};

}  // namespace Core
}  // namespace Orvanta
