/*
 * Draws one texture over the whole target with a four-vertex fan, either copied as it is or
 * composited over a background colour in the fragment shader. prepareForFrame builds the custom
 * destination when one is configured, drawSelf renders into it or into whatever framebuffer is
 * bound, and unprepare drops the GL objects again. The vertex buffer, the programs and the sampler
 * are made by the first draw that needs them, so drawing and releasing both need a current
 * context.
 */
#include "GL/FullScreenRenderPass.h"

#include "GL/Driver.h"
#include "GL/GLBase.h"
#include "GL/GLFrameBufferManager.h"
#include "GL/GLProgramCache.h"
#include "GL/GLShader.h"

namespace Orvanta {
namespace Core {

namespace {

// With flip at 1 the v coordinate passes through; at -1 it becomes 1 - v, so 0.25 reads from 0.75.
const char* const kVertex =
    "attribute vec2 position;\n"
    "attribute vec2 inCoords;\n"
    "varying vec2 textureCoords;\n"
    "uniform float flip;\n"
    "void main() {\n"
    "    gl_Position = vec4(position, 0.0, 1.0);\n"
    "    textureCoords = vec2(inCoords.x, inCoords.y * sign(flip) + step(flip, 0.0));\n"
    "}\n";

const char* const kCopyFragment =
    "varying vec2 textureCoords;\n"
    "uniform sampler2D texture_d1n;\n"
    "void main() {\n"
    "    gl_FragColor = texture2D(texture_d1n, textureCoords);\n"
    "}\n";

// The texture over the background, straight alpha.
const char* const kBackgroundFragment =
    "varying vec2 textureCoords;\n"
    "uniform sampler2D texture_d1n;\n"
    "uniform vec4 color;\n"
    "void main() {\n"
    "    vec4 s = texture2D(texture_d1n, textureCoords);\n"
    "    float frag_alpha = s.a + color.a * (1.0 - s.a);\n"
    "    float ratio = frag_alpha > 0.0 ? s.a / frag_alpha : 0.0;\n"
    "    vec3 rgb = (1.0 - ratio) * color.rgb + ratio * ((1.0 - color.a) * s.rgb + color.a * s.rgb);\n"
    "    gl_FragColor = vec4(rgb, frag_alpha);\n"
    "}\n";

// Triangle fan: x, y, u, v.
const float kQuad[16] = {
    -1, 1,  0, 1,  //
    -1, -1, 0, 0,  //
    1,  -1, 1, 0,  //
    1,  1,  1, 1,  //
};

}  // namespace

FullScreenRenderPass::FullScreenRenderPass(RenderLayer* parent, bool flippedInput,
                                           unsigned int customOutputTexture, int customFramebuffer)
    : RenderPass(parent, false, 0, 0),
      mCustomOutputTexture(customOutputTexture),
      mCustomFramebuffer(customFramebuffer),
      mFlippedInput(flippedInput) {}

FullScreenRenderPass::~FullScreenRenderPass() {
    releaseGL();
}

// Runs from unprepare and again from the destructor. Each handle is reset once released, so a
// second run finds nothing to delete and a later frame can rebuild everything.
void FullScreenRenderPass::releaseGL() {
    for (std::shared_ptr<GLShader>& program : mPrograms) {
        program.reset();
    }
    DeleteSampler(mNearestSampler);
    if (mVertexBuffer != 0) {
        Driver::GL()->glDeleteBuffers(1, &mVertexBuffer);
        mVertexBuffer = 0;
    }
    delete mCustomDestination;
    mCustomDestination = nullptr;
}

// Framebuffer 0 counts as custom, since it names the default framebuffer; only a negative value
// means none.
bool FullScreenRenderPass::useCustomOutputDestination() const {
    return mCustomOutputTexture != 0 || mCustomFramebuffer >= 0;
}

void FullScreenRenderPass::setCustomOutput(unsigned int texture) {
    if (mCustomDestination) {
        mCustomDestination->setTexture(texture, false, false);
    } else {
        // Only remembered here; prepareForFrame hands it to the destination it builds.
        mCustomOutputTexture = texture;
    }
}

void FullScreenRenderPass::setJustCopy(bool justCopy) {
    mJustCopy = justCopy;
}

GLTexture FullScreenRenderPass::getOutputTexture() {
    if (mCustomOutputTexture != 0) {
        GLTexture texture;
        texture.id = mCustomOutputTexture;
        return texture;
    }
    // Reached when the destination was built from a framebuffer alone, without a caller's texture.
    if (mCustomDestination) {
        GLTexture texture;
        texture.id = mCustomDestination->texture();
        return texture;
    }
    return RenderPass::getOutputTexture();
}

// With a custom output configured this is null until prepareForFrame has run, and null again after
// unprepare.
GLRenderDestination* FullScreenRenderPass::getDestination() {
    if (useCustomOutputDestination()) {
        return mCustomDestination;
    }
    return RenderPass::getDestination();
}

void FullScreenRenderPass::prepareForFrame(const TimeUnit& time) {
    RenderPass::prepareForFrame(time);
    // Built once and kept across frames, so its size is the one the pass had at that moment until
    // unprepare discards it.
    if (useCustomOutputDestination() && !mCustomDestination) {
        int w = width(true);
        int h = height(true);
        mCustomDestination =
            new GLRenderDestination(w, h, static_cast<int>(mCustomOutputTexture), false, mCustomFramebuffer);
    }
}

void FullScreenRenderPass::unprepare() {
    RenderPass::unprepare();
    releaseGL();
}

void FullScreenRenderPass::drawSelf(GLTexture texture, const TimeUnit&) {
    if (texture.id == 0) {
        return;
    }
    OpenGLSuite* gl = Driver::GL();
    const bool custom = useCustomOutputDestination() && mCustomDestination;
    GLint previousFramebuffer = 0;
    if (custom) {
        // The binding is saved because the custom destination replaces it; the end of the draw
        // puts it back for the caller.
        gl->glGetIntegerv(GL_FRAMEBUFFER_BINDING, &previousFramebuffer);
        mCustomDestination->bindDestination();
        gl->glClearColor(0, 0, 0, 0);
        gl->glClear(GL_COLOR_BUFFER_BIT);
    }
    // The shader already computes the composited colour and alpha, so its result must overwrite
    // the target; blending would apply the alpha a second time.
    gl->glDisable(GL_BLEND);
    if (mVertexBuffer == 0) {
        gl->glGenBuffers(1, &mVertexBuffer);
        gl->glBindBuffer(GL_ARRAY_BUFFER, mVertexBuffer);
        gl->glBufferData(GL_ARRAY_BUFFER, sizeof(kQuad), kQuad, GL_STATIC_DRAW);
    }
    // Slot 0 holds the background program and slot 1 the copy, so switching modes keeps both.
    std::shared_ptr<GLShader>& program = mPrograms[mJustCopy ? 1 : 0];
    if (!program) {
        program =
            GLProgramCache::program(programCache(), kVertex, mJustCopy ? kCopyFragment : kBackgroundFragment,
                                    {{"position", 0}, {"inCoords", 1}});
    }
    program->useProgram();
    program->setUniformTexture("texture_d1n", GL_TEXTURE_2D, static_cast<int>(texture.id), 0);
    if (mSameSizeInput && mNearestSampler == 0) {
        mNearestSampler = CreateNearestSampler();
    }
    // Without sampler objects the name stays 0 and the texture's own filtering is used.
    const bool nearest = mSameSizeInput && mNearestSampler != 0;
    if (nearest) {
        gl->glBindSampler(0, mNearestSampler);
    }
    if (!mJustCopy) {
        program->setUniform4f("color", mBackgroundColor);
    }
    // Matching flags mean the input is already upright; differing ones mirror it vertically.
    program->setUniform1f("flip", texture.flip == mFlippedInput ? 1.0f : -1.0f);
    gl->glBindBuffer(GL_ARRAY_BUFFER, mVertexBuffer);
    // The pointers are byte offsets into the buffer bound just above: each vertex takes 16 bytes,
    // with the position at 0 and the texture coordinates at 8.
    program->setAttribute2fv(0, nullptr, 16);
    program->setAttribute2fv(1, reinterpret_cast<const float*>(8), 16);
    gl->glDrawArrays(GL_TRIANGLE_FAN, 0, 4);
    program->disableVertexAttributeArray(0);
    program->disableVertexAttributeArray(1);
    program->unuseProgram();
    if (nearest) {
        // A bound sampler overrides the parameters of any texture on its unit, so leaving it would
        // force nearest filtering on later draws from unit 0.
        gl->glBindSampler(0, 0);
    }
    gl->glBindBuffer(GL_ARRAY_BUFFER, 0);
    gl->glActiveTexture(GL_TEXTURE0);
    gl->glBindTexture(GL_TEXTURE_2D, 0);
    if (custom) {
        gl->glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(previousFramebuffer));
    }
}

}  // namespace Core
}  // namespace Orvanta
