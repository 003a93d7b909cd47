// "DN_Bilateral_Blur": an edge-preserving blur. Each output pixel is the
// mean of a square of neighbours (one output pixel apart) weighted by a
// spatial Gaussian and by the Gaussian of the colour difference from the
// centre. The fragment stage is generated for each neighbourhood size as a
// loop over the square's columns, each column's taps written out, with one
// exponential a tap. When the input is at the working size the kernel is
// drawn a 2 x 2 block of pixels a fragment (the blocks' reads are shared,
// BlockBilateralPass), else in one pass a pixel a fragment. "data" is one
// size for every frame or a data file of one size per frame.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "Effects/Common/BlockBilateralPass.h"
#include "Effects/Common/EffectFrame.h"

namespace Orvanta {
namespace Core {

class BilateralBlurEffect : public EffectFrame {
public:
    // Larger neighbourhoods are clamped to this.
    static constexpr int kLargestKernel = 63;
    static constexpr int kSigma = 10;

    explicit BilateralBlurEffect(RenderLayer* layer);
    // The sizes; no shader or vertex buffer, size 0, to be generated.
    BilateralBlurEffect(const BilateralBlurEffect& other);
    ~BilateralBlurEffect() override;

    void loadFromJson(const rapidjson::Value& json, Config* config) override;
    // The frame's size; a change (NaN always counts as one) regenerates
    // the shader at the next draw.
    void prepareForFrame(const TimeUnit& time) override;
    void drawSelf(GLTexture input, const TimeUnit& time) override;
    // Drops the block target; the shaders stay.
    void unprepare() override;
    bool hasAnimation() override { return mSizes.size() > 1; }
    std::string matchName() const override { return "DN_Bilateral_Blur"; }

    void setBlurScale(float size);
    // Installs the shader of the size (clamped to 0..63; a negative size
    // installs none and the input passes through).
    void rebuildShader(int kernelSize, int sigma);

    const std::vector<float>& sizes() const { return mSizes; }
    float blurSize() const { return mBlurSize; }
    bool needsRebuild() const { return mRebuild; }
    // How many times a shader was generated.
    int shaderBuilds() const { return mShaderBuilds; }

    // The neighbourhood of a size: truncated, above 63 clamped to 63 and
    // -1 (pass through) for NaN or sizes down from -1; both logged.
    static int kernelSize(float size);
    // The generated stage; no GL call.
    static std::string fragmentShader(int kernelSize, int sigma);
    // The stage of the block pass (GLSL ES 3.00); empty below size 3.
    static std::string blockShader(int kernelSize, int sigma);

protected:
    void setUniforms(GLShader& shader, const TimeUnit& time) override;

private:
    std::vector<float> mSizes;
    float mBlurSize = 0;
    bool mRebuild = true;
    bool mPassThrough = false;
    int mShaderBuilds = 0;
    // The block pass of the size, when it has one.
    std::unique_ptr<GLShader> mBlockShader;
    BlockBilateralPass mBlockPass;
};

}  // namespace Core
}  // namespace Orvanta
