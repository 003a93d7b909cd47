/*
 * Composites a textured rectangle through a full matrix chain, with the blend computed in a
 * generated shader against an optional lower texture. Setters store values for the next draw and
 * mark the program dirty when the shader's text would change; drawSelf then rebuilds it, uploads
 * the uniforms and draws four vertices. The vertex buffer comes from prepareForFrame, without
 * which drawSelf returns at once. When there is a lower texture, the output alpha comes from the
 * source alone, not from the union of both layers.
 */
#include "GL/AEBlendPass2.h"

#include <string>

#include "GL/Driver.h"
#include "GL/GLShader.h"

namespace Orvanta {
namespace Core {

namespace {

// The square from -1 to 1, y up: x, y, u, v with v = (y + 1) / 2.
const float kQuad[16] = {
    1,  1,  1, 1,  //
    1,  -1, 1, 0,  //
    -1, 1,  0, 1,  //
    -1, -1, 0, 0,  //
};

}  // namespace

AEBlendPass2::AEBlendPass2(RenderLayer* parent) : RenderPass(parent, false, 0, 0) {}

// The projection is copied as it is, for this pass has no view size to derive it from. The program
// and buffer are not shared, because each pass deletes its own.
AEBlendPass2::AEBlendPass2(const AEBlendPass2& other)
    : RenderPass(other.parent(), false, 0, 0),
      mPreviousTexture(other.mPreviousTexture),
      mBlendMode(other.mBlendMode),
      mProgramDirty(other.mProgramDirty),
      mAlphaFlag(other.mAlphaFlag),
      mAlpha(other.mAlpha),
      mTransform(other.mTransform),
      mProjection(other.mProjection),
      mSourceSize(other.mSourceSize) {}

AEBlendPass2::~AEBlendPass2() {
    releaseGL();
}

// Runs from both unprepare and the destructor. The null program also makes the next drawSelf
// rebuild, even when nothing is marked dirty.
void AEBlendPass2::releaseGL() {
    delete mProgram;
    mProgram = nullptr;
    if (mVertexBuffer != 0) {
        Driver::GL()->glDeleteBuffers(1, &mVertexBuffer);
        mVertexBuffer = 0;
    }
}

// Only a change between having and not having a lower texture alters the shader; another texture
// name is picked up as a uniform.
void AEBlendPass2::setPreviousTexture(GLTexture texture) {
    if ((texture.id == 0) != (mPreviousTexture.id == 0)) {
        mProgramDirty = true;
    }
    mPreviousTexture = texture;
}

// Setting the same mode again each frame costs no recompile.
void AEBlendPass2::setBlendMode(BlendMode mode) {
    if (mode != mBlendMode) {
        mBlendMode = mode;
        mProgramDirty = true;
    }
}

// Expanded to a 4x4 matrix here, so that the vertex shader can multiply it with the projection.
void AEBlendPass2::setTransForm(Affine transform) {
    mTransform.setWithAffine(transform);
}

// The opacity is a uniform and can change each frame at no cost. The flag selects a different
// output line in the shader, so only its change forces a rebuild.
void AEBlendPass2::setAlpha(float alpha, bool flag) {
    mAlpha = alpha;
    if (flag != mAlphaFlag) {
        mAlphaFlag = flag;
        mProgramDirty = true;
    }
}

// Creates the buffer on the first call, or on the first one after unprepare; later calls find it
// and leave it.
void AEBlendPass2::prepareForFrame(const TimeUnit& time) {
    RenderPass::prepareForFrame(time);
    if (mVertexBuffer == 0) {
        OpenGLSuite* gl = Driver::GL();
        gl->glGenBuffers(1, &mVertexBuffer);
        gl->glBindBuffer(GL_ARRAY_BUFFER, mVertexBuffer);
        gl->glBufferData(GL_ARRAY_BUFFER, sizeof(kQuad), kQuad, GL_STATIC_DRAW);
        gl->glBindBuffer(GL_ARRAY_BUFFER, 0);
    }
}

void AEBlendPass2::unprepare() {
    releaseGL();
}

// Deleting a null program is allowed, so the first build needs no special case. Two things shape
// the text besides the blend mode: the presence of a lower texture and, only if there is one,
// mAlphaFlag.
void AEBlendPass2::buildShader() {
    delete mProgram;
    const bool previous = mPreviousTexture.id != 0;
    std::string vertex =
        "attribute vec2 position;\n"
        "attribute vec2 inCoords;\n"
        "varying vec2 textureCoords;\n"
        "uniform mat4 transform;\n"
        "uniform mat4 projection;\n"
        "uniform vec2 size;\n"
        "uniform lowp float flip_source;\n";
    if (previous) {
        vertex += "varying vec4 location;\n";
    }
    // The corners run from -1 to 1, so half the size is applied. A 200 by 100 source puts corner
    // (1, -1) at (100, -50) before the transform, and the default size of 2 by 2 leaves the square
    // as it is.
    vertex +=
        "void main() {\n"
        "    vec4 vertex = projection * transform * vec4(position * size * 0.5, 0.0, 1.0);\n"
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
    fragment += BlendModes::GetBlendDefineStr(mBlendMode);
    // rawAlpha has to be taken before the opacity is multiplied in, as one of the output variants
    // writes it.
    fragment +=
        "void main() {\n"
        "    vec4 source = texture2D(texture_d1n, textureCoords);\n"
        "    float rawAlpha = source.a;\n"
        "    source.a = source.a * alpha;\n";
    if (!previous) {
        fragment += "    gl_FragColor = source;\n";
    } else {
        // Fully transparent source pixels leave early. In the other branch A is at least source.a
        // and so above zero, which makes the division valid without another test.
        fragment +=
            "    if (source.a == 0.0) {\n"
            "        gl_FragColor = source;\n"
            "    } else {\n"
            "        vec2 screen = location.xy / location.w / 2.0 + 0.5;\n"
            "        screen.y = screen.y * sign(flip_previous) + step(flip_previous, 0.0);\n"
            "        vec4 previous = texture2D(previousTexture, screen);\n"
            "        float A = source.a + previous.a * (1.0 - source.a);\n"
            "        float ratio = source.a / A;\n"
            "        vec3 blended = " +
            BlendModes::GetBlendName(mBlendMode) +
            "(previous.rgb, source.rgb);\n"
            "        vec3 color = (1.0 - ratio) * previous.rgb +\n"
            "                     ratio * ((1.0 - previous.a) * source.rgb + previous.a * blended);\n";
        // With texture alpha 0.8 and opacity 0.5, the flag gives an output alpha of 0.4, otherwise
        // 0.8. The colour is mixed with 0.4 in both cases.
        fragment += mAlphaFlag ? "        gl_FragColor = vec4(color, source.a);\n"
                               : "        gl_FragColor = vec4(color, rawAlpha);\n";
        fragment += "    }\n";
    }
    fragment += "}\n";
    mProgram = new GLShader(vertex, fragment);
    mProgram->addAttributeBinding("position", 0);
    mProgram->addAttributeBinding("inCoords", 1);
}

void AEBlendPass2::drawSelf(GLTexture source, const TimeUnit&) {
    if (source.id == 0 || mVertexBuffer == 0) {
        return;
    }
    OpenGLSuite* gl = Driver::GL();
    // Fragments replace what the framebuffer holds. The lower content counts only through
    // previousTexture.
    gl->glDisable(GL_BLEND);
    gl->glDisable(GL_DEPTH_TEST);
    // Has to precede useProgram, since a rebuild deletes the old program and replaces the pointer.
    if (!mProgram || mProgramDirty) {
        buildShader();
        mProgramDirty = false;
    }
    mProgram->useProgram();
    mProgram->setUniform1f("flip_source", source.flip ? -1.0f : 1.0f);
    mProgram->setUniformMatrix4f("projection", mProjection, 1);
    mProgram->setUniformMatrix4f("transform", mTransform, 1);
    mProgram->setUniform1f("alpha", mAlpha);
    mProgram->setUniform2f("size", mSourceSize);
    mProgram->setUniformTexture("texture_d1n", GL_TEXTURE_2D, static_cast<int>(source.id), 0);
    // Follows the condition used in buildShader. setPreviousTexture marks the program dirty when
    // the answer changes, so the shader and these uniforms stay in step.
    if (mPreviousTexture.id != 0) {
        mProgram->setUniform1f("flip_previous", mPreviousTexture.flip ? -1.0f : 1.0f);
        mProgram->setUniformTexture("previousTexture", GL_TEXTURE_2D, static_cast<int>(mPreviousTexture.id),
                                    1);
    }
    // Must be bound before the attribute calls, whose pointers 0 and 8 are offsets into this
    // buffer with a stride of 16 bytes.
    gl->glBindBuffer(GL_ARRAY_BUFFER, mVertexBuffer);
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
