// What the passes of the face beauty pipeline share: a fixed-shader effect
// made for the render manager that draws into whatever destination is
// current (or its own when it has one), its quad made on the first frame,
// extra samplers bound on units above 0 and unbound after the draw, and
// its shader and quad released by unprepare.
#pragma once

#include <string>

#include "Effects/Common/EffectFrame.h"

namespace Orvanta {
namespace Core {

class BeautyPass : public EffectFrame {
public:
    // "position" and "inCoords" to the varying "textureCoordinate"
    // unchanged (stages that apply the input's flip themselves).
    static const char* const kPlainVertexShader;

    explicit BeautyPass(RenderLayer* layer);
    BeautyPass(RenderManager* manager, bool useNewDestination);
    // No shader (made at the first draw) and no vertex buffer.
    BeautyPass(const BeautyPass& other);

    // The quad on the first call; a destination of its own only for a pass
    // that uses one.
    void prepareForFrame(const TimeUnit& time) override;
    // Deletes the shader and the vertex buffer, then drops the destination.
    void unprepare() override;
    // Nothing is read from a template.
    void loadFromJson(const rapidjson::Value& json, Config* config) override;

    // The destination a pass draws into: the top of its parent's
    // framebuffer stack, else its own when it uses one; null without both.
    static GLRenderDestination* currentDestination(RenderPass& pass);

protected:
    // Makes the shader of the two stages when there is none.
    void buildShader(const char* vertex, const char* fragment);
    // The common draw of input with the shader (setUniforms sets the pass's
    // own uniforms, "inputFlip" among them from inputFlip()), then the
    // textures of the units the pass used are unbound.
    bool drawPass(GLTexture input, const TimeUnit& time, int units);
    // -1 for a flipped input of the draw under way, else 1.
    float inputFlip() const { return mInputFlip; }
    // With the program in use: texture on unit (above 0) as the sampler.
    static void bindTexture(GLShader& shader, const char* sampler, unsigned int texture, int unit);
    // Unbinds the 2D textures of units 0 .. units - 1 and leaves unit 0
    // active.
    static void unbindUnits(int units);

private:
    float mInputFlip = 1;
};

}  // namespace Core
}  // namespace Orvanta
