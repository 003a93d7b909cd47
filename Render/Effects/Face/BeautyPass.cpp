/*
 * Carries the frame cycle common to the beauty passes. prepareForFrame makes the quad, a
 * subclass's drawSelf calls buildShader and then drawPass, and unprepare releases what they made.
 * The input's flip is kept in a member for the length of a draw, so that the subclass's
 * setUniforms can read it.
 */
#include "Effects/Face/BeautyPass.h"

#include "Composition/RenderLayer.h"
#include "GL/Driver.h"
#include "GL/GLFrameBufferManager.h"
#include "GL/GLShader.h"

namespace Orvanta {
namespace Core {

const char* const BeautyPass::kPlainVertexShader =
    "attribute vec2 position;\n"
    "attribute vec2 inCoords;\n"
    "varying highp vec2 textureCoordinate;\n"
    "void main() {\n"
    "    textureCoordinate = inCoords;\n"
    "    gl_Position = vec4(position, 0.0, 1.0);\n"
    "}\n";

BeautyPass::BeautyPass(RenderLayer* layer) : EffectFrame(layer) {
    setSamplerName("inputTexture");
}

BeautyPass::BeautyPass(RenderManager* manager, bool useNewDestination)
    : EffectFrame(manager, useNewDestination) {
    setSamplerName("inputTexture");
}

BeautyPass::BeautyPass(const BeautyPass& other) : EffectFrame(other) {
    // The copy is left without a shader, so its own first buildShader makes one.
    deleteShader();
}

void BeautyPass::prepareForFrame(const TimeUnit& time) {
    // The quad is made outside the condition because a pass without its own destination still
    // needs vertices to draw.
    mQuad.create();
    if (mUseNewDestination) {
        EffectFrame::prepareForFrame(time);
    }
}

void BeautyPass::unprepare() {
    deleteShader();
    mQuad.release();
    EffectFrame::unprepare();
}

void BeautyPass::loadFromJson(const rapidjson::Value&, Config*) {}

GLRenderDestination* BeautyPass::currentDestination(RenderPass& pass) {
    GLFrameBufferManager* buffers = pass.parent() ? pass.parent()->frameBufferManager() : nullptr;
    GLRenderDestination* destination = buffers ? buffers->currentDestination() : nullptr;
    // The pass's own destination is only a fallback, used when the framebuffer stack gives none.
    if (!destination && pass.useNewDestination()) {
        destination = pass.getDestination();
    }
    return destination;
}

void BeautyPass::buildShader(const char* vertex, const char* fragment) {
    // Once a shader exists the arguments are ignored, so a pass has to keep to one pair of stages
    // until unprepare. Note that setShader takes the fragment stage first.
    if (!mShader) {
        setShader(fragment, vertex);
    }
}

bool BeautyPass::drawPass(GLTexture input, const TimeUnit& time, int units) {
    // Stored before the draw, because setUniforms reads it through inputFlip() while the draw
    // runs.
    mInputFlip = EffectQuad::flipValue(input);
    const bool drawn = drawCommon(*mShader, input, time);
    unbindUnits(units);
    return drawn;
}

void BeautyPass::bindTexture(GLShader& shader, const char* sampler, unsigned int texture, int unit) {
    shader.setUniformTexture(sampler, GL_TEXTURE_2D, static_cast<int>(texture), unit);
}

void BeautyPass::unbindUnits(int units) {
    OpenGLSuite* gl = Driver::GL();
    // Counting down makes unit 0 the last one selected: for 3 units the order is 2, 1, 0.
    for (int unit = units - 1; unit >= 0; --unit) {
        gl->glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(unit));
        gl->glBindTexture(GL_TEXTURE_2D, 0);
    }
}

}  // namespace Core
}  // namespace Orvanta
