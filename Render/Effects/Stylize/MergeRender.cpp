/*
 * Adds up to five textures, each with its own multiplier and addend, in a single full-viewport
 * draw. MergeData::Alloc() pairs the textures with their weights, and draw() loads the pairs into
 * fixed shader slots. The target and viewport are the caller's to set beforehand; the vertex
 * buffer is made on the first draw and kept.
 */
#include "Effects/Stylize/MergeRender.h"

#include <string>

#include "GL/Driver.h"
#include "GL/GLShader.h"

namespace Orvanta {
namespace Core {

namespace {

// x, y, z, u, v.
const float kVertices[20] = {
    -1, 1, 0, 0, 1,   //
    -1, -1, 0, 0, 0,  //
    1, -1, 0, 1, 0,   //
    1, 1, 0, 1, 1,    //
};

}  // namespace

const char* const MergeRender::kVertexShader =
    "attribute vec3 position;\n"
    "attribute vec2 input_uv;\n"
    "varying highp vec2 uv;\n"
    "void main() {\n"
    "    uv = input_uv;\n"
    "    gl_Position = vec4(position, 1.0);\n"
    "}\n";

// All five slots are summed whatever the number of textures, so an unused slot has to carry a
// multiplier and addend of 0. Addends go into alpha as well as colour.
const char* const MergeRender::kFragmentShader =
    "varying highp vec2 uv;\n"
    "uniform highp vec2 m0;\n"
    "uniform highp vec2 m1;\n"
    "uniform highp vec2 m2;\n"
    "uniform highp vec2 m3;\n"
    "uniform highp vec2 m4;\n"
    "uniform sampler2D t0;\n"
    "uniform sampler2D t1;\n"
    "uniform sampler2D t2;\n"
    "uniform sampler2D t3;\n"
    "uniform sampler2D t4;\n"
    "void main() {\n"
    "    gl_FragColor = texture2D(t0, uv) * m0.x + m0.y + texture2D(t1, uv) * m1.x + m1.y +\n"
    "                   texture2D(t2, uv) * m2.x + m2.y + texture2D(t3, uv) * m3.x + m3.y +\n"
    "                   texture2D(t4, uv) * m4.x + m4.y;\n"
    "}\n";

void MergeData::Alloc(const std::vector<unsigned int>& textures, const std::vector<float>& weights,
                      std::vector<MergeData>& out) {
    // Five textures need ten weights. On a mismatch out is left untouched; in draw() it is then
    // empty, so every slot is zero and the quad comes out transparent black.
    if (weights.size() != 2 * textures.size()) {
        return;
    }
    out.resize(textures.size());
    for (size_t i = 0; i < textures.size(); ++i) {
        out[i].texture = textures[i];
        out[i].multiplier = weights[2 * i];
        out[i].addend = weights[2 * i + 1];
    }
}

MergeRender::MergeRender() : mShader(new GLShader(kVertexShader, kFragmentShader)) {
    mShader->addAttributeBinding("position", 0);
    mShader->addAttributeBinding("input_uv", 1);
}

MergeRender::~MergeRender() {
    delete mShader;
    if (mVertexBuffer != 0) {
        Driver::GL()->glDeleteBuffers(1, &mVertexBuffer);
    }
}

void MergeRender::draw(const std::vector<unsigned int>& textures, const std::vector<float>& weights) {
    std::vector<MergeData> entries;
    MergeData::Alloc(textures, weights, entries);
    OpenGLSuite* gl = Driver::GL();
    if (mVertexBuffer == 0) {
        gl->glGenBuffers(1, &mVertexBuffer);
        gl->glBindBuffer(GL_ARRAY_BUFFER, mVertexBuffer);
        gl->glBufferData(GL_ARRAY_BUFFER, sizeof(kVertices), kVertices, GL_STATIC_DRAW);
    }
    mShader->useProgram();
    if (mShader->program() == 0) {
        return;
    }
    // Bound before the attributes are set, because their pointers are then byte offsets into this
    // buffer: position at 0, uv at 12 after three floats, with 20 bytes a vertex.
    gl->glBindBuffer(GL_ARRAY_BUFFER, mVertexBuffer);
    mShader->setAttribute3fv(0, nullptr, 20);
    mShader->setAttribute2fv(1, reinterpret_cast<const float*>(12), 20);
    for (int k = 0; k < kSlots; ++k) {
        const size_t i = static_cast<size_t>(k);
        // Unused slots are written too, since uniforms keep their values between draws and a
        // shorter list would otherwise still add old levels. Entries beyond the last slot are
        // ignored.
        const bool used = i < entries.size() && i < static_cast<size_t>(kSlots);
        const std::string n = std::to_string(k);
        mShader->setUniform2f("m" + n, used ? entries[i].multiplier : 0.0f, used ? entries[i].addend : 0.0f);
        mShader->setUniformTexture("t" + n, GL_TEXTURE_2D, used ? static_cast<int>(entries[i].texture) : 0, k);
    }
    gl->glDrawArrays(GL_TRIANGLE_FAN, 0, 4);
    mShader->disableVertexAttributeArray(0);
    mShader->disableVertexAttributeArray(1);
    gl->glBindBuffer(GL_ARRAY_BUFFER, 0);
    // Counting down leaves texture unit 0 active for whatever draws next.
    for (int k = kSlots - 1; k >= 0; --k) {
        gl->glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(k));
        gl->glBindTexture(GL_TEXTURE_2D, 0);
    }
}

}  // namespace Core
}  // namespace Orvanta
