// "DN_Face_Touch": skin retouch on colour alone. Pixels whose hue lies near
// the skin hue are smoothed by a bilateral filter (spatial sigma 10, range
// sigma 0.1, a square kernel of the blur amount's whole part), then every
// pixel gets the whitening, reddening and pinking stages that are on (value
// 1 or more). Templates give the values as indexed parameters 1 to 5 (plain
// numbers); hosts set them through the setters.
// The fragment stages are generated with a loop over the kernel's columns,
// each column's taps written out, and only the stages that are on, and are
// made again only when those change. When the input is at the working size
// the kernel is drawn a 2 x 2 block of pixels a fragment (the blocks' reads
// are shared), else in one pass a pixel a fragment.
#pragma once

#include <memory>
#include <string>

#include "Effects/Common/BlockBilateralPass.h"
#include "Effects/Common/GeneralEffectBase.h"

namespace Orvanta {
namespace Core {

class GLShader;

class FaceTouch : public GeneralEffectBase {
public:
    static constexpr float kLargestBlurAmount = 30;
    static constexpr float kSpatialSigma = 10;
    static constexpr float kRangeSigma = 0.1f;
    // "position" and "inCoords" to the varying "textureCoords" unchanged;
    // the fragment stage applies the flip.
    static const char* const kVertexShader;

    explicit FaceTouch(RenderLayer* layer);
    // The values and on-flags and its own parameters; no shader, no
    // vertex buffer and no sampler (made at its first draw).
    FaceTouch(const FaceTouch& other);
    ~FaceTouch() override;

    // Values of the parameters that exist for the frame, then the frame's
    // destination sizing.
    void prepareForFrame(const TimeUnit& time) override;
    // Two passes when the input is at the working size and the target is
    // too (each fragment smooths a 2 x 2 block into a packed float target,
    // then the blocks are spread over the target), else the single pass.
    void drawSelf(GLTexture input, const TimeUnit& time) override;
    // Also drops the block target.
    void unprepare() override;

    // Each clamps (NaN to the low end) and stores; the shader is made again
    // when the blur amount's whole part changes or a stage turns on or off.
    void setBlurAmount(float amount);     // 0..30
    void setSkinColorRange(float range);  // 0..100
    void setWhiten(float whiten);         // 0..100
    void setRedden(float redden);         // 0..100
    void setPinking(float pinking);       // 0..100
    void setSkinHue(float hue);           // 0..1

    float getBlurAmount() const { return mBlurAmount; }
    float getSkinColorRange() const { return mSkinColorRange; }
    float getWhiten() const { return mWhiten; }
    float getRedden() const { return mRedden; }
    float getPinking() const { return mPinking; }

    // Makes the shader from the current settings when it is marked for
    // rebuilding (or absent). No GL call; the program is built on first use.
    void buildShader();
    bool needsRebuild() const { return mRebuild; }
    // The fragment stage of the current settings.
    std::string shaderText() const;
    // How many shaders were made.
    int shaderBuilds() const { return mShaderBuilds; }

    // The generated fragment stage for the blur amount's whole part and the
    // stages that are on; no GL call.
    static std::string fragmentShader(int blurWholePart, bool whiten, bool redden, bool pinking);
    // The fragment stage of the block pass (GLSL ES 3.00); empty without a
    // kernel.
    static std::string blockShader(int blurWholePart, bool whiten, bool redden, bool pinking);

protected:
    void loadParams() override;
    void setUniforms(GLShader& shader, const TimeUnit& time) override;

private:
    // The two block passes; false, with the target untouched, when the
    // float target or a program is not available.
    bool drawBlocks(GLTexture input, const TimeUnit& time);

    float mBlurAmount = 9;
    float mSkinColorRange = 10;
    float mWhiten = 30;
    float mRedden = 0;
    float mPinking = 0;
    bool mWhitenOn = true;
    bool mReddenOn = false;
    bool mPinkingOn = false;
    bool mRebuild = true;
    float mSkinHue = 0.05f;
    GeneralEffectParam1* mParams[5] = {nullptr, nullptr, nullptr, nullptr, nullptr};
    int mShaderBuilds = 0;
    // With a kernel, mShader is the block pass and this the single pass.
    std::unique_ptr<GLShader> mSinglePass;
    BlockBilateralPass mBlockPass;
};

}  // namespace Core
}  // namespace Orvanta
