/*
 * Runs one shader pass over a quad that pulls in the opaque area of a picture. The constructor
 * makes the shader object; draw sets its uniforms, draws the caller's quad and then clears the
 * vertex array and texture bindings. The stack is used only when the caller gives both a
 * destination and the buffers.
 */
#include "Effects/Key/KeyEdgeRender.h"

#include "Effects/Common/EffectQuad.h"
#include "GL/Driver.h"
#include "GL/GLFrameBufferManager.h"
#include "GL/GLShader.h"

namespace Orvanta {
namespace Core {

// Step k turns by pi/8, so 16 steps close the circle. The offset is added in pixels and divided
// back, which keeps the circle round on a picture that is not square: at x 0.5 of a 100 pixel
// width, an edge width of 2 reads x 0.52 for k = 0. As m starts from the pixel itself, an alpha of
// 0.5 inside an opaque circle ends as 0.5 * 0.5 = 0.25.
const char* const KeyEdgeRender::kFragmentShader =
    "varying highp vec2 textureCoords;\n"
    "uniform sampler2D videoTexture;\n"
    "uniform highp vec2 viewPort;\n"
    "uniform highp float edgeWidth;\n"
    "void main() {\n"
    "    vec4 c = texture2D(videoTexture, textureCoords);\n"
    "    float m = c.a;\n"
    "    for (int k = 0; k < 16; ++k) {\n"
    "        highp float a = float(k) * 3.14159265359 / 8.0;\n"
    "        highp vec2 at = (textureCoords * viewPort + edgeWidth * vec2(cos(a), sin(a))) / viewPort;\n"
    "        m = min(m, texture2D(videoTexture, clamp(at, 0.0, 1.0)).a);\n"
    "    }\n"
    "    gl_FragColor = vec4(c.rgb, c.a * m);\n"
    "}\n";

KeyEdgeRender::KeyEdgeRender() : mShader(EffectQuad::newShader(kFragmentShader)) {}

KeyEdgeRender::~KeyEdgeRender() {
    delete mShader;
}

void KeyEdgeRender::draw(EffectQuad& quad, const Vec2i& size, float width, unsigned int texture,
                         GLRenderDestination* destination, GLFrameBufferManager* buffers) {
    const bool pushed = destination && buffers;
    if (pushed) {
        buffers->pushDestination(destination);
    }
    OpenGLSuite* gl = Driver::GL();
    mShader->useProgram();
    // A program of 0 skips the drawing but still reaches the pop below, so the stack stays
    // balanced.
    if (mShader->program() != 0) {
        quad.bind(*mShader);
        mShader->setUniform1f("flip", 1.0f);
        mShader->setUniform2f("viewPort", static_cast<float>(size.x), static_cast<float>(size.y));
        mShader->setUniform1f("edgeWidth", width);
        mShader->setUniformTexture("videoTexture", GL_TEXTURE_2D, static_cast<int>(texture), 0);
        quad.drawFan();
        quad.unbind(*mShader);
        if (gl->glBindVertexArray) {
            gl->glBindVertexArray(0);
        }
        gl->glBindTexture(GL_TEXTURE_2D, 0);
    }
    if (pushed) {
        buffers->popDestination(false);
    }
}

}  // namespace Core
}  // namespace Orvanta
