// Draws a whole texture with a screen-filling quad into the bound
// destination, or into a custom output (a caller's texture or
// framebuffer): a plain copy, or the texture over a background colour.
#pragma once

#include <memory>

#include "Base/Color.h"
#include "GL/RenderPass.h"

namespace Orvanta {
namespace Core {

class GLShader;

class FullScreenRenderPass : public RenderPass {
public:
    // flippedInput is the flip flag taken as upright; customOutputTexture 0
    // and customFramebuffer < 0 mean no custom output.
    FullScreenRenderPass(RenderLayer* parent, bool flippedInput, unsigned int customOutputTexture,
                         int customFramebuffer);
    FullScreenRenderPass(const FullScreenRenderPass&) = delete;
    FullScreenRenderPass& operator=(const FullScreenRenderPass&) = delete;
    ~FullScreenRenderPass() override;

    bool useCustomOutputDestination() const;
    // The texture to render into (not owned).
    void setCustomOutput(unsigned int texture);
    void setBackgroundColor(const Color& color) { mBackgroundColor = color; }
    const Color& backgroundColor() const { return mBackgroundColor; }
    // The flip flag taken as upright.
    bool flippedInput() const { return mFlippedInput; }
    void setFlippedInput(bool flipped) { mFlippedInput = flipped; }
    void setJustCopy(bool justCopy);
    bool justCopy() const { return mJustCopy; }
    // The input has the size of the target, so every pixel reads one texel
    // at its centre: nearest filtering gives the same pixels.
    void setSameSizeInput(bool same) { mSameSizeInput = same; }

    GLTexture getOutputTexture() override;
    GLRenderDestination* getDestination() override;
    void prepareForFrame(const TimeUnit& time) override;
    void unprepare() override;
    void drawSelf(GLTexture texture, const TimeUnit& time) override;

private:
    void releaseGL();

    Color mBackgroundColor{0, 0, 0, 0};
    // The over-background program and the copy program, taken when first used.
    std::shared_ptr<GLShader> mPrograms[2];
    unsigned int mNearestSampler = 0;
    GLRenderDestination* mCustomDestination = nullptr;
    unsigned int mVertexBuffer = 0;
    unsigned int mCustomOutputTexture;
    int mCustomFramebuffer;
    bool mFlippedInput;
    bool mJustCopy = false;
    bool mSameSizeInput = false;
};

}  // namespace Core
}  // namespace Orvanta
