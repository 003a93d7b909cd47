/*
 * Draws the input texture as one full-viewport quad into mRotatedDestination, with the texture
 * coordinates of the corners permuted to make the turn. The base class is told to use no
 * destination of its own, so its draw only calls prepareForFrame, which creates the target, and
 * then drawSelf, which fills it and rebinds the caller's framebuffer. The vertex buffer and the
 * program are made at the first drawSelf; releaseGL drops them with the target, and the next frame
 * builds them again.
 */
#include "GL/RotateRenderPass.h"

#include "GL/Driver.h"
#include "GL/GLFrameBufferManager.h"
#include "GL/GLShader.h"

namespace Orvanta {
namespace Core {

namespace {

// With flip at 1 the sign is 1 and the step 0, so y passes through; with flip at -1 they are -1
// and 1, giving 1 - y, so 0.25 becomes 0.75.
const char* const kVertex =
    "attribute vec2 position;\n"
    "attribute vec2 inCoords;\n"
    "varying vec2 textureCoords;\n"
    "uniform lowp float flip;\n"
    "void main() {\n"
    "    gl_Position = vec4(position, 0.0, 1.0);\n"
    "    textureCoords = vec2(inCoords.x, inCoords.y * sign(flip) + step(flip, 0.0));\n"
    "}\n";

const char* const kFragment =
    "varying vec2 textureCoords;\n"
    "uniform sampler2D texture_d1n;\n"
    "void main() {\n"
    "    gl_FragColor = texture2D(texture_d1n, textureCoords);\n"
    "}\n";

// Triangle strips (x, y, u, v) by rotation type.
const float kQuads[4][16] = {
    {1, 1, 1, 1, 1, -1, 1, 0, -1, 1, 0, 1, -1, -1, 0, 0},
    {1, 1, 0, 1, 1, -1, 1, 1, -1, 1, 0, 0, -1, -1, 1, 0},
    {1, 1, 0, 0, 1, -1, 0, 1, -1, 1, 1, 0, -1, -1, 1, 1},
    {1, 1, 1, 0, 1, -1, 0, 0, -1, 1, 1, 1, -1, -1, 0, 1},
};

bool swapsSides(RotationType type) {
    return type == kRotation90 || type == kRotation270;
}

}  // namespace

RotationType RotateRenderPass::rotationTypeForDegrees(int degrees) {
    // The second modulo brings negative angles into 0..359: -90 gives 270. The bounds then send 45
    // to kRotation0, 46 to kRotation90 and 315 to kRotation270.
    int d = ((degrees % 360) + 360) % 360;
    if (d < 46 || d > 315) {
        return kRotation0;
    }
    if (d <= 135) {
        return kRotation90;
    }
    if (d <= 225) {
        return kRotation180;
    }
    return kRotation270;
}

// The base stores the output size, so a 640x480 input turned by 90 degrees gives 480x640. The null
// parent makes width and height return these numbers unscaled.
RotateRenderPass::RotateRenderPass(int width, int height, RotationType type)
    : RenderPass(nullptr, false, swapsSides(type) ? height : width, swapsSides(type) ? width : height),
      mRotationType(type) {}

RotateRenderPass::RotateRenderPass(int width, int height, int degrees)
    : RotateRenderPass(width, height, rotationTypeForDegrees(degrees)) {}

RotateRenderPass::~RotateRenderPass() {
    releaseGL();
}

// Resetting each field makes a second call harmless, as when the destructor follows unprepare. The
// GL context must be current for the buffer deletion.
void RotateRenderPass::releaseGL() {
    delete mProgram;
    mProgram = nullptr;
    delete mRotatedDestination;
    mRotatedDestination = nullptr;
    if (mVertexBuffer != 0) {
        Driver::GL()->glDeleteBuffers(1, &mVertexBuffer);
        mVertexBuffer = 0;
    }
}

unsigned int RotateRenderPass::getRotatedTexture() const {
    return mRotatedDestination ? mRotatedDestination->texture() : 0;
}

void RotateRenderPass::prepareForFrame(const TimeUnit& time) {
    RenderPass::prepareForFrame(time);
    if (!mRotatedDestination) {
        mRotatedDestination = new GLRenderDestination(width(false), height(false), -1, true, -1);
    }
}

void RotateRenderPass::unprepare() {
    RenderPass::unprepare();
    releaseGL();
}

void RotateRenderPass::drawSelf(GLTexture texture, const TimeUnit&) {
    // Returning before the clear means that an input with id 0 leaves the previous result in the
    // rotated texture.
    if (texture.id == 0 || !mRotatedDestination) {
        return;
    }
    OpenGLSuite* gl = Driver::GL();
    // The caller's framebuffer and viewport come back afterwards.
    GLint previousFramebuffer = 0;
    GLint previousViewport[4] = {0, 0, 0, 0};
    gl->glGetIntegerv(GL_FRAMEBUFFER_BINDING, &previousFramebuffer);
    gl->glGetIntegerv(GL_VIEWPORT, previousViewport);
    mRotatedDestination->bindDestination();
    // The zero buffer id stands for the program too: both are built here and both are dropped in
    // releaseGL.
    if (mVertexBuffer == 0) {
        int row = (mRotationType >= kRotation0 && mRotationType <= kRotation270) ? mRotationType : 0;
        gl->glGenBuffers(1, &mVertexBuffer);
        gl->glBindBuffer(GL_ARRAY_BUFFER, mVertexBuffer);
        gl->glBufferData(GL_ARRAY_BUFFER, sizeof(kQuads[0]), kQuads[row], GL_STATIC_DRAW);
        delete mProgram;
        mProgram = new GLShader(kVertex, kFragment);
        mProgram->addAttributeBinding("position", 0);
        mProgram->addAttributeBinding("inCoords", 1);
    }
    gl->glClearColor(0, 0, 0, 0);
    gl->glClear(GL_COLOR_BUFFER_BIT);
    gl->glDisable(GL_BLEND);
    mProgram->useProgram();
    mProgram->setUniform1f("flip", texture.flip ? -1.0f : 1.0f);
    mProgram->setUniformTexture("texture_d1n", GL_TEXTURE_2D, static_cast<int>(texture.id), 0);
    gl->glBindBuffer(GL_ARRAY_BUFFER, mVertexBuffer);
    // Each vertex is four floats, 16 bytes, with the position at byte 0 and the texture
    // coordinates at byte 8. Attributes 0 and 1 are the locations bound when the program was made.
    mProgram->setAttribute2fv(0, nullptr, 16);
    mProgram->setAttribute2fv(1, reinterpret_cast<const float*>(8), 16);
    gl->glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    mProgram->disableVertexAttributeArray(0);
    mProgram->disableVertexAttributeArray(1);
    mProgram->unuseProgram();
    gl->glBindBuffer(GL_ARRAY_BUFFER, 0);
    gl->glActiveTexture(GL_TEXTURE0);
    gl->glBindTexture(GL_TEXTURE_2D, 0);
    gl->glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(previousFramebuffer));
    gl->glViewport(previousViewport[0], previousViewport[1], previousViewport[2], previousViewport[3]);
}

}  // namespace Core
}  // namespace Orvanta
