// The frame of the GPU effects of a layer's effect list: an effect that
// draws the screen quad through its shader into the destination of the
// draw (its own when RenderPass::draw pushed one), with the pieces the
// effects share: the common single-pass draw, the pass-through slot, the
// working size, resolution-ratio scaling and record choice per frame.
// Constructors and loading make no GL call.
#pragma once

#include <cstddef>
#include <string>

#include "Base/Vec2i.h"
#include "Composition/RenderEffect.h"
#include "Effects/Common/EffectQuad.h"

namespace Orvanta {
namespace Core {

class GLShader;

class EffectFrame : public RenderEffect {
public:
    explicit EffectFrame(RenderLayer* layer);
    EffectFrame(RenderManager* manager, bool useNewDestination);
    // Copies the pass settings and builds its own shader from the same
    // stages; no vertex buffer, an empty pass-through slot.
    EffectFrame(const EffectFrame& other);
    EffectFrame& operator=(const EffectFrame&) = delete;
    // Deletes the shader and the vertex buffer.
    ~EffectFrame() override;

    // Empties the pass-through slot, then the RenderPass draw sequence.
    void draw(GLTexture input, const TimeUnit& time) override;
    // The common draw of the shader set with setShader (nothing without
    // one), with setUniforms for the effect's own uniforms.
    void drawSelf(GLTexture input, const TimeUnit& time) override;
    // The pass-through slot while it holds a texture, else the RenderPass
    // output (the destination's texture).
    GLTexture getOutputTexture() override;
    // Empties the slot and drops the destination; the shader and the
    // vertex buffer stay.
    void unprepare() override;

    GLShader* shader() const { return mShader; }
    unsigned int vertexBuffer() const { return mQuad.buffer(); }
    GLTexture passThroughTexture() const { return mPassThrough; }

    // The size the effect works at: its own size for an effect made for a
    // render manager, else the parent layer's extended size, times the
    // resolution ratio; when that is 0 x 0, the parent's scaled size.
    Vec2i workingSize();
    // Template pixels at the output resolution (the ratio of the parent
    // layer's render manager, else of the effect's own).
    float scaleByRatio(float pixels) const;
    RenderManager* ratioManager() const;

    // The record of the frame of time among count records (count > 0): the
    // frame index while below count, else the last record.
    static size_t recordIndex(const TimeUnit& time, size_t count);

protected:
    // Sets the effect's uniforms; the program is in use and the common
    // ones ("flip", "texture_d1n") are set. Nothing here.
    virtual void setUniforms(GLShader& shader, const TimeUnit& time);

    // Replaces the shader with one of the two stages ("position" at 0,
    // "inCoords" at 1); copies of the effect build the same. No GL call
    // until the program is first used.
    void setShader(const std::string& fragment, const std::string& vertex = EffectQuad::kVertexShader);
    // The sampler the common draw binds the input to ("texture_d1n").
    void setSamplerName(const std::string& name) { mSampler = name; }
    // Deletes the shader; setShader makes one again.
    void deleteShader();
    // The common draw with a shader of the effect's choice.
    bool drawCommon(GLShader& shader, GLTexture source, const TimeUnit& time);
    // Hands the input on unchanged: getOutputTexture returns it until the
    // next draw.
    void passThrough(GLTexture input) { mPassThrough = input; }
    // Whether the input, the working size and the bound target's viewport
    // are one size, so that reads at a fragment's offsets in whole texels
    // fall on texel centres, where a nearest read gives the linear one.
    bool texelsMeetPixels(GLTexture input);
    // A sampler of nearest reads clamped to the edge, made on first use; 0
    // where the context has no sampler objects.
    unsigned int nearestSampler();

    GLShader* mShader = nullptr;
    EffectQuad mQuad;

private:
    std::string mVertexText;
    std::string mFragmentText;
    std::string mSampler = EffectQuad::kSampler;
    GLTexture mPassThrough;
    unsigned int mNearestSampler = 0;
};

}  // namespace Core
}  // namespace Orvanta
