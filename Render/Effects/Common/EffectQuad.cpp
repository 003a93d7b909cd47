/*
 * Draws a textured quad over the whole viewport from one vertex buffer kept between draws. draw
 * runs the full sequence: create, useProgram, bind, uniforms, drawFan, unbind. The attribute
 * locations that newShader assigns are the ones bind feeds, so the two must change together.
 */
#include "Effects/Common/EffectQuad.h"

#include "GL/Driver.h"
#include "GL/GLShader.h"

namespace Orvanta {
namespace Core {

// The corners run top left, bottom left, bottom right, top right; as a fan they form triangles
// 0-1-2 and 0-2-3, which cover the square.
const float EffectQuad::kVertices[16] = {
    -1, 1,  0, 1,  //
    -1, -1, 0, 0,  //
    1,  -1, 1, 0,  //
    1,  1,  1, 1,  //
};

// For v = 0.25, flip 1 gives 0.25 * 1 + 0 = 0.25 and flip -1 gives 0.25 * -1 + 1 = 0.75. The
// uniform has to be set, since 0 would give v = 1 everywhere.
const char* const EffectQuad::kVertexShader =
    "attribute vec2 position;\n"
    "attribute vec2 inCoords;\n"
    "uniform lowp float flip;\n"
    "varying highp vec2 textureCoords;\n"
    "void main() {\n"
    "    textureCoords = vec2(inCoords.x, inCoords.y * sign(flip) + step(flip, 0.0));\n"
    "    gl_Position = vec4(position, 0.0, 1.0);\n"
    "}\n";

const char* const EffectQuad::kPlainVertexShader =
    "attribute vec2 position;\n"
    "attribute vec2 input_uv;\n"
    "varying highp vec2 uv;\n"
    "void main() {\n"
    "    uv = input_uv;\n"
    "    gl_Position = vec4(position, 0.0, 1.0);\n"
    "}\n";

// uvAttribute should be a name that newShader binds to location 1; for another name the linker
// chooses the location and bind may not feed it.
std::string EffectQuad::vertexShader(const std::string& varying, const std::string& uvAttribute) {
    return "attribute vec2 position;\n"
           "attribute vec2 " +
           uvAttribute +
           ";\n"
           "uniform lowp float flip;\n"
           "varying highp vec2 " +
           varying +
           ";\n"
           "void main() {\n"
           "    " +
           varying + " = vec2(" + uvAttribute + ".x, " + uvAttribute +
           ".y * sign(flip) + step(flip, 0.0));\n"
           "    gl_Position = vec4(position, 0.0, 1.0);\n"
           "}\n";
}

GLShader* EffectQuad::newShader(const std::string& fragment, const std::string& vertex) {
    auto* shader = new GLShader(vertex, fragment);
    shader->addAttributeBinding("position", 0);
    shader->addAttributeBinding("inCoords", 1);
    // Other names some effects' vertex stages give the same two inputs.
    shader->addAttributeBinding("avertex", 0);
    shader->addAttributeBinding("input_uv", 1);
    shader->addAttributeBinding("atcoord", 1);
    return shader;
}

EffectQuad::~EffectQuad() {
    release();
}

void EffectQuad::create() {
    if (mBuffer != 0) {
        return;
    }
    OpenGLSuite* gl = Driver::GL();
    gl->glGenBuffers(1, &mBuffer);
    gl->glBindBuffer(GL_ARRAY_BUFFER, mBuffer);
    gl->glBufferData(GL_ARRAY_BUFFER, sizeof(kVertices), kVertices, GL_STATIC_DRAW);
    gl->glBindBuffer(GL_ARRAY_BUFFER, 0);
}

void EffectQuad::release() {
    if (mBuffer != 0) {
        Driver::GL()->glDeleteBuffers(1, &mBuffer);
        // Zero stands for no buffer, so a second release does nothing and a later create uploads
        // the quad again.
        mBuffer = 0;
    }
}

void EffectQuad::bind(GLShader& shader) {
    create();
    Driver::GL()->glBindBuffer(GL_ARRAY_BUFFER, mBuffer);
    // With an array buffer bound, GL takes these pointers as byte offsets into it, so the buffer
    // must be bound first. Two floats skip x and y to reach u and v.
    shader.setAttribute2fv(0, nullptr, kStride);
    shader.setAttribute2fv(1, reinterpret_cast<const float*>(2 * sizeof(float)), kStride);
}

void EffectQuad::drawFan() {
    Driver::GL()->glDrawArrays(GL_TRIANGLE_FAN, 0, 4);
}

void EffectQuad::unbind(GLShader& shader) {
    shader.disableVertexAttributeArray(0);
    shader.disableVertexAttributeArray(1);
    Driver::GL()->glBindBuffer(GL_ARRAY_BUFFER, 0);
}

bool EffectQuad::draw(GLShader& shader, GLTexture source, const std::function<void(GLShader&)>& uniforms,
                      const char* sampler) {
    if (source.id == 0) {
        return false;
    }
    create();
    OpenGLSuite* gl = Driver::GL();
    gl->glDisable(GL_BLEND);
    shader.useProgram();
    // The program is built on first use, so failure shows only after useProgram; by then blending
    // is already off.
    if (shader.program() == 0) {
        return false;
    }
    bind(shader);
    shader.setUniform1f("flip", flipValue(source));
    shader.setUniformTexture(sampler, GL_TEXTURE_2D, static_cast<int>(source.id), 0);
    // Runs after the common uniforms, so an effect can override them; unit 0 already holds the
    // source, which leaves units from 1 up for further textures.
    if (uniforms) {
        uniforms(shader);
    }
    drawFan();
    unbind(shader);
    // Acts on the active unit, so the uniforms callback must leave unit 0 active for the source to
    // be unbound.
    gl->glBindTexture(GL_TEXTURE_2D, 0);
    return true;
}

}  // namespace Core
}  // namespace Orvanta
