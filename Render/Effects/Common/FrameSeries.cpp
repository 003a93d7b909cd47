/*
 * Builds shaders with fixed attribute locations and copies the current viewport area into a
 * texture that is reused while the size stays the same.
 */
#include "Effects/Common/FrameSeries.h"

#include "GL/Driver.h"
#include "GL/GLBase.h"
#include "GL/GLShader.h"

namespace Orvanta {
namespace Core {

GLShader* newPositionUvShader(const std::string& vertex, const std::string& fragment) {
    auto* shader = new GLShader(vertex, fragment);
    shader->addAttributeBinding("position", 0);
    shader->addAttributeBinding("input_uv", 1);
    return shader;
}

void copyViewport(unsigned int& texture, Vec2i& size, int unit, int viewport[4]) {
    OpenGLSuite* gl = Driver::GL();
    gl->glGetIntegerv(GL_VIEWPORT, viewport);
    const Vec2i now(viewport[2], viewport[3]);
    // Going from 1280x720 to 640x360 deletes the texture and makes another, so ids the caller
    // copied earlier become stale.
    if (texture != 0 && size != now) {
        gl->glDeleteTextures(1, &texture);
        texture = 0;
    }
    if (texture == 0) {
        texture = CreateTexture(now.x, now.y, true, nullptr);
        size = now;
    }
    gl->glActiveTexture(static_cast<GLenum>(GL_TEXTURE0 + unit));
    gl->glBindTexture(GL_TEXTURE_2D, texture);
    gl->glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, viewport[0], viewport[1], now.x, now.y);
    // Only the active unit is reset; the texture stays bound on its own unit.
    gl->glActiveTexture(GL_TEXTURE0);
}

}  // namespace Core
}  // namespace Orvanta
