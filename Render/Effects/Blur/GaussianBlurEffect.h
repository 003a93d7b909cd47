// The separable Gaussian blur ("DN_Gaussian_Blur" and four template names):
// a vertical pass into an intermediate texture, then a horizontal pass into
// the destination, with shaders generated for the current size. Both passes
// sum alpha-weighted colour and the second divides once, so semi-transparent
// layers keep their colour; a tint replaces the colour and blurs alpha only.
// Also the blur that other parts of the engine use without a layer.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Base/Color.h"
#include "Base/Vec2i.h"
#include "Effects/Common/EffectFrame.h"
#include "Effects/Common/GaussianKernel.h"

namespace Orvanta {
namespace Core {

class GaussianBlurEffect : public EffectFrame {
public:
    explicit GaussianBlurEffect(RenderLayer* layer);
    GaussianBlurEffect(RenderManager* manager, bool useNewDestination);
    // The sizes, tint, size and radius; no shader, vertex buffer or
    // intermediate texture.
    GaussianBlurEffect(const GaussianBlurEffect& other);
    // Also deletes an intermediate texture it owns.
    ~GaussianBlurEffect() override;

    // Template pixels: scaled by the resolution ratio and rounded; a new
    // size recomputes the radius and rebuilds the shaders on the next draw.
    void setBlurScale(float pixels);
    // A nil colour blurs the picture itself.
    void setColor(const Color& color);
    // The texture the first pass renders into; an owned one is deleted
    // when replaced, by unprepare and by the destructor.
    void setTempTex(unsigned int texture, bool owned);
    // Appends one size (template pixels) to the per-frame list.
    void addAnimation(float pixels);

    // Appends the numbers of "data" to the per-frame list.
    void loadFromJson(const rapidjson::Value& json, Config* config) override;
    // The destination's size, then the size of the frame when there is a
    // list (the owner's size otherwise).
    void prepareForFrame(const TimeUnit& time) override;
    void drawSelf(GLTexture input, const TimeUnit& time) override;
    // The kernel's radius of the frame.
    bool localReach(long frame, float& pixels) override;
    // Drops the shader, an owned intermediate texture and the destination.
    void unprepare() override;
    bool hasAnimation() override { return mSizes.size() > 1; }
    std::string matchName() const override { return "DN_Gaussian_Blur"; }

    // The generated stages of a kernel (a radius below 1 gives the copy).
    static std::string vertexFunction(const GaussianKernel& kernel);
    static std::string fragmentFunction(const GaussianKernel& kernel, bool tinted);

    float size() const { return mSize; }
    int64_t sampleRadius() const { return mSampleRadius; }
    const Color& color() const { return mColor; }
    const std::vector<float>& sizes() const { return mSizes; }
    bool dirty() const { return mDirty; }
    unsigned int intermediateTexture() const { return mIntermediate; }
    bool ownsIntermediate() const { return mOwnsIntermediate; }

private:
    void rebuildShader();
    void deleteIntermediate();
    // The intermediate texture for the size, made (owned) when missing or
    // when an owned one has another size.
    void prepareIntermediate(const Vec2i& size);

    // Weights the source's colour by alpha before the first pass.
    GLShader* mPremultiplyShader = nullptr;
    unsigned int mIntermediate = 0;
    bool mOwnsIntermediate = false;
    Vec2i mIntermediateSize;
    std::vector<float> mSizes;
    Color mColor;
    int64_t mSampleRadius = 4;
    float mSize = 2.0f;
    bool mDirty = true;
    bool mReportedNoDestination = false;
};

}  // namespace Core
}  // namespace Orvanta
