/*
 * Composites one textured rectangle over an optional texture of the content below, doing the
 * blending in a generated shader instead of with GL blending. The setters only record state; those
 * that change the shader's text also mark the program dirty, and drawSelf rebuilds it at the next
 * draw. prepareForFrame must run before drawSelf, since it creates the vertex buffer. unprepare
 * and the destructor release the same GL objects, so both need the GL context current.
 */
#include "GL/AEBlendPass.h"

#include <string>

#include "GL/Driver.h"
#include "GL/GLShader.h"

namespace Orvanta {
namespace Core {

namespace {

// The unit square, y down: x, y, u, v with v = 1 - y.
const float kQuad[16] = {
    1, 0, 1, 1,  //
    1, 1, 1, 0,  //
    0, 0, 0, 1,  //
    0, 1, 0, 0,  //
};

}  // namespace

AEBlendPass::AEBlendPass(RenderLayer* parent) : RenderPass(parent, false, 0, 0) {
    updateProjection();
}

// The program and buffer stay at their null defaults, so two passes never delete the same GL
// object. The copy needs its own prepareForFrame and compiles its own program at its first draw,
// whatever the copied dirty flag says.
AEBlendPass::AEBlendPass(const AEBlendPass& other)
    : RenderPass(other.parent(), false, 0, 0),
      mPreviousTexture(other.mPreviousTexture),
      mBlendMode(other.mBlendMode),
      mProgramDirty(other.mProgramDirty),
      mAlpha(other.mAlpha),
      mTransform(other.mTransform),
      mSourceWidth(other.mSourceWidth),
      mSourceHeight(other.mSourceHeight),
      mViewWidth(other.mViewWidth),
      mViewHeight(other.mViewHeight) {
    updateProjection();
}

AEBlendPass::~AEBlendPass() {
    releaseGL();
}

// Resetting both handles makes a second call harmless, as when the destructor follows unprepare.
void AEBlendPass::releaseGL() {
    delete mProgram;
    mProgram = nullptr;
    if (mVertexBuffer != 0) {
        Driver::GL()->glDeleteBuffers(1, &mVertexBuffer);
        mVertexBuffer = 0;
    }
}

// The shader text depends only on whether there is a texture below. Going from name 5 to 7 just
// changes a uniform value, while going from 0 to 5 needs the other shader.
void AEBlendPass::setPreviousTexture(GLTexture texture) {
    if ((texture.id == 0) != (mPreviousTexture.id == 0)) {
        mProgramDirty = true;
    }
    mPreviousTexture = texture;
}

// The mode's GLSL function is compiled into the program, so a new mode needs a rebuild.
void AEBlendPass::setBlendMode(BlendMode mode) {
    if (mode != mBlendMode) {
        mBlendMode = mode;
        mProgramDirty = true;
    }
}

void AEBlendPass::setSourceTextureSize(int width, int height) {
    mSourceWidth = width;
    mSourceHeight = height;
}

// An unchanged size returns early and so keeps a matrix given to setProjection. A new size
// overwrites that matrix, so call setProjection after this.
void AEBlendPass::setViewSize(int width, int height) {
    if (width == mViewWidth && height == mViewHeight) {
        return;
    }
    mViewWidth = width;
    mViewHeight = height;
    updateProjection();
}

// For a 200 by 100 view the bounds passed are -100, 100, 50 and -50. They are centred on zero
// because the vertex shader moves the view's centre there first.
void AEBlendPass::updateProjection() {
    float w = static_cast<float>(mViewWidth);
    float h = static_cast<float>(mViewHeight);
    mProjection.setOrtho(-w / 2, w / 2, h / 2, -h / 2, -1, 100);
}

void AEBlendPass::prepareForFrame(const TimeUnit& time) {
    RenderPass::prepareForFrame(time);
    // The buffer is made once and kept over later frames until releaseGL zeroes its name.
    if (mVertexBuffer == 0) {
        OpenGLSuite* gl = Driver::GL();
        gl->glGenBuffers(1, &mVertexBuffer);
        gl->glBindBuffer(GL_ARRAY_BUFFER, mVertexBuffer);
        gl->glBufferData(GL_ARRAY_BUFFER, sizeof(kQuad), kQuad, GL_STATIC_DRAW);
        gl->glBindBuffer(GL_ARRAY_BUFFER, 0);
    }
}

void AEBlendPass::unprepare() {
    releaseGL();
}

// Must see the same mPreviousTexture and mBlendMode as the draw that follows, which is why
// drawSelf calls it immediately before use.
void AEBlendPass::buildShader() {
    delete mProgram;
    const bool previous = mPreviousTexture.id != 0;
    // A 100 by 50 source moved by (10, 20) has its corner (1, 1) at (110, 70). In a 200 by 100
    // view that becomes (10, -20) about the centre. The last line leaves v alone for flip_source 1
    // and turns it into 1 - v for -1.
    std::string vertex =
        "attribute vec2 position;\n"
        "attribute vec2 inCoords;\n"
        "varying vec2 textureCoords;\n"
        "uniform float affine[6];\n"
        "uniform mat4 projection;\n"
        "uniform vec2 size;\n"
        "uniform vec2 viewPort;\n"
        "uniform lowp float flip_source;\n";
    // The clip position is handed on so that the fragment shader can find its own place on the
    // screen and sample the lower texture there.
    if (previous) {
        vertex += "varying vec4 location;\n";
    }
    vertex +=
        "void main() {\n"
        "    vec2 p = position * size;\n"
        "    vec2 q = vec2(affine[0] * p.x + affine[2] * p.y + affine[4],\n"
        "                  affine[1] * p.x + affine[3] * p.y + affine[5]);\n"
        "    vec4 vertex = projection * vec4(q.x - viewPort.x * 0.5, viewPort.y * 0.5 - q.y, 0.0, 1.0);\n"
        "    gl_Position = vertex;\n";
    if (previous) {
        vertex += "    location = vertex;\n";
    }
    vertex +=
        "    textureCoords = vec2(inCoords.x, inCoords.y * sign(flip_source) + step(flip_source, 0.0));\n"
        "}\n";

    std::string fragment =
        "varying vec2 textureCoords;\n"
        "uniform float alpha;\n"
        "uniform highp sampler2D texture_d1n;\n";
    if (previous) {
        fragment +=
            "varying vec4 location;\n"
            "uniform lowp float flip_previous;\n"
            "uniform highp sampler2D previousTexture;\n";
    }
    // The blend function has to stand before main, since GLSL needs a function declared before it
    // is called.
    fragment += BlendModes::GetBlendDefineStr(mBlendMode);
    fragment +=
        "void main() {\n"
        "    vec4 source = texture2D(texture_d1n, textureCoords);\n"
        "    source.a = source.a * alpha;\n";
    if (!previous) {
        fragment += "    gl_FragColor = source;\n";
    } else {
        // Colours are not premultiplied. With source alpha 0.5 over an opaque texture, A is 1 and
        // ratio 0.5, so the result is half previous and half blended. Where both alphas are 0,
        // ratio is set to 0 to avoid dividing by zero.
        fragment +=
            "    vec2 screen = location.xy / location.w / 2.0 + 0.5;\n"
            "    screen.y = screen.y * sign(flip_previous) + step(flip_previous, 0.0);\n"
            "    vec4 previous = texture2D(previousTexture, screen);\n"
            "    float A = source.a + previous.a * (1.0 - source.a);\n"
            "    float ratio = A > 0.0 ? source.a / A : 0.0;\n"
            "    vec3 blended = " +
            BlendModes::GetBlendName(mBlendMode) +
            "(previous.rgb, source.rgb);\n"
            "    vec3 color = (1.0 - ratio) * previous.rgb +\n"
            "                 ratio * ((1.0 - previous.a) * source.rgb + previous.a * blended);\n"
            "    gl_FragColor = vec4(color, A);\n";
    }
    fragment += "}\n";
    mProgram = new GLShader(vertex, fragment);
    // The numbers are the attribute locations that drawSelf feeds, so change them together.
    mProgram->addAttributeBinding("position", 0);
    mProgram->addAttributeBinding("inCoords", 1);
}

void AEBlendPass::drawSelf(GLTexture source, const TimeUnit&) {
    if (source.id == 0 || mVertexBuffer == 0) {
        return;
    }
    OpenGLSuite* gl = Driver::GL();
    // The shader already mixes in what lies below, so GL blending would apply the source alpha a
    // second time.
    gl->glDisable(GL_BLEND);
    gl->glDisable(GL_DEPTH_TEST);
    if (!mProgram || mProgramDirty) {
        buildShader();
        mProgramDirty = false;
    }
    mProgram->useProgram();
    const float affine[6] = {mTransform.a, mTransform.b,  mTransform.c,
                             mTransform.d, mTransform.tx, mTransform.ty};
    mProgram->setUniform1fv("affine", affine, 6);
    mProgram->setUniformMatrix4f("projection", mProjection, 1);
    mProgram->setUniform2f("size", static_cast<float>(mSourceWidth), static_cast<float>(mSourceHeight));
    mProgram->setUniform1f("alpha", mAlpha);
    mProgram->setUniform2f("viewPort", static_cast<float>(mViewWidth), static_cast<float>(mViewHeight));
    mProgram->setUniform1f("flip_source", source.flip ? -1.0f : 1.0f);
    mProgram->setUniformTexture("texture_d1n", GL_TEXTURE_2D, static_cast<int>(source.id), 0);
    // These uniforms are declared only in the variant built with a lower texture, so the test
    // matches the one in buildShader.
    if (mPreviousTexture.id != 0) {
        mProgram->setUniform1f("flip_previous", mPreviousTexture.flip ? -1.0f : 1.0f);
        mProgram->setUniformTexture("previousTexture", GL_TEXTURE_2D, static_cast<int>(mPreviousTexture.id),
                                    1);
    }
    gl->glBindBuffer(GL_ARRAY_BUFFER, mVertexBuffer);
    // With a buffer bound the pointers are byte offsets. A vertex takes 16 bytes, with the
    // position at 0 and the texture coordinates at 8.
    mProgram->setAttribute2fv(0, nullptr, 16);
    mProgram->setAttribute2fv(1, reinterpret_cast<const float*>(8), 16);
    gl->glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    mProgram->disableVertexAttributeArray(0);
    mProgram->disableVertexAttributeArray(1);
    mProgram->unuseProgram();
    gl->glBindBuffer(GL_ARRAY_BUFFER, 0);
    gl->glActiveTexture(GL_TEXTURE0);
    gl->glBindTexture(GL_TEXTURE_2D, 0);
}

}  // namespace Core
}  // namespace Orvanta
