/*
 * Blends a second texture into a base picture through one of the glow blend modes and writes the
 * result to the current framebuffer. The first draw creates the vertex buffer, and the shader is
 * built on demand for one mode at a time. Changing the mode throws the shader away, so alternating
 * modes on one object compiles again at each switch. The base is read as straight colour and the
 * blend texture as premultiplied, and the output is straight.
 */
#include "Effects/Stylize/BlendRender.h"

#include "GL/Driver.h"
#include "GL/GLShader.h"

namespace Orvanta {
namespace Core {

namespace {

// Each row is x, y, z, u, v: five floats, or 20 bytes. The corners run around the edge, as a
// triangle fan needs.
const float kVertices[20] = {
    -1, 1, 0, 0, 1,   //
    -1, -1, 0, 0, 0,  //
    1, -1, 0, 1, 0,   //
    1, 1, 0, 1, 1,    //
};

}  // namespace

// A positive flip keeps y; a negative one turns it into 1 - y, so 0.2 becomes 0.8. Both textures
// are read at the resulting uv, so one flip applies to both.
const char* const BlendRender::kVertexShader =
    "attribute vec3 position;\n"
    "attribute vec2 input_uv;\n"
    "uniform lowp float flip;\n"
    "varying highp vec2 uv;\n"
    "void main() {\n"
    "    uv = vec2(input_uv.x, input_uv.y * sign(flip) + step(flip, 0.0));\n"
    "    gl_Position = vec4(position, 1.0);\n"
    "}\n";

BlendRender::~BlendRender() {
    delete mShader;
    // The GL context must be current here if a buffer was made. An object that never drew has none
    // and makes no GL call of its own.
    if (mVertexBuffer != 0) {
        Driver::GL()->glDeleteBuffers(1, &mVertexBuffer);
    }
}

// Values without a case of their own, including unknown ones, become Add.
BlendMode BlendRender::getBlendModeFromGlow(int32_t mode) {
    switch (mode) {
        case kGlowBlendMultiply:
            return kBlendModeMultiply;
        case kGlowBlendLighten:
            return kBlendModeLighten;
        case kGlowBlendScreen:
            return kBlendModeScreen;
        case kGlowBlendOverlay:
            return kBlendModeOverlay;
        default:
            return kBlendModeAdd;
    }
}

// With src.a 0.5 over an opaque base, prev.a is capped to 0.5 and a is 0.75, so a third of the
// base colour mixes with two thirds of the blended colour. blendNormal then lays that over the
// premultiplied base at 0.5, giving alpha 1. Returning early for tiny src.a keeps every later
// divisor above zero. blendColor is declared first because its body comes after the mode's own
// definitions at the end.
std::string BlendRender::fragmentShader(GlowBlendMode mode) {
    const BlendMode blendMode = getBlendModeFromGlow(mode);
    return std::string(
               "varying highp vec2 uv;\n"
               "uniform sampler2D baseTexture;\n"
               "uniform sampler2D blendTexture;\n"
               "uniform float alpha_s;\n"
               "vec3 blendColor(vec3 base, vec3 blend);\n"
               "vec4 blend(vec4 prev, vec4 src) {\n"
               "    float a = src.a + prev.a * (1.0 - src.a);\n"
               "    vec3 rgb = (1.0 - src.a / a) * prev.rgb +\n"
               "               (src.a / a) * ((1.0 - prev.a) * src.rgb + prev.a * blendColor(prev.rgb, "
               "src.rgb));\n"
               "    return vec4(rgb, src.a);\n"
               "}\n"
               "vec4 blendNormal(vec4 prev, vec4 src) {\n"
               "    return vec4(mix(prev.rgb, src.rgb, src.a), prev.a * (1.0 - src.a) + src.a);\n"
               "}\n"
               "void main() {\n"
               "    vec4 base = texture2D(baseTexture, uv);\n"
               "    vec4 src = texture2D(blendTexture, uv);\n"
               "    if (src.a < 0.0001) {\n"
               "        gl_FragColor = base;\n"
               "        return;\n"
               "    }\n"
               "    src.rgb /= src.a;\n"
               "    // The mode blends straight colours; the normal blend over the\n"
               "    // layer takes it premultiplied.\n"
               "    vec4 prev = vec4(base.rgb, min(base.a, src.a));\n"
               "    vec4 origin = vec4(base.rgb * base.a, base.a);\n"
               "    vec4 result = blendNormal(origin, blend(prev, src));\n"
               "    gl_FragColor = vec4(result.rgb / result.a, result.a);\n"
               "}\n") +
           BlendModes::GetBlendDefineStr(blendMode) +
           "vec3 blendColor(vec3 base, vec3 blend) {\n"
           "    return " +
           BlendModes::GetBlendName(blendMode) +
           "(base, blend);\n"
           "}\n";
}

void BlendRender::buildShader() {
    // An existing shader is kept, so draw must clear the pointer before a new mode can take
    // effect.
    if (mShader) {
        return;
    }
    mShader = new GLShader(kVertexShader, fragmentShader(mMode));
    mShader->addAttributeBinding("position", 0);
    mShader->addAttributeBinding("input_uv", 1);
}

// Callers bind the destination first. The last argument is ignored.
void BlendRender::draw(GLTexture base, unsigned int blendTexture, GlowBlendMode mode, float) {
    OpenGLSuite* gl = Driver::GL();
    if (mVertexBuffer == 0) {
        gl->glGenBuffers(1, &mVertexBuffer);
        gl->glBindBuffer(GL_ARRAY_BUFFER, mVertexBuffer);
        gl->glBufferData(GL_ARRAY_BUFFER, sizeof(kVertices), kVertices, GL_STATIC_DRAW);
    }
    // mMode has to change before buildShader runs, because the source is generated from it.
    if (mode != mMode) {
        mMode = mode;
        delete mShader;
        mShader = nullptr;
    }
    buildShader();
    gl->glDisable(GL_BLEND);
    mShader->useProgram();
    if (mShader->program() == 0) {
        return;
    }
    // The attribute pointers below are byte offsets into this buffer, so it must be bound first.
    // Offset 12 skips the three position floats to reach u and v.
    gl->glBindBuffer(GL_ARRAY_BUFFER, mVertexBuffer);
    mShader->setAttribute3fv(0, nullptr, 20);
    mShader->setAttribute2fv(1, reinterpret_cast<const float*>(12), 20);
    mShader->setUniformTexture("baseTexture", GL_TEXTURE_2D, static_cast<int>(base.id), 0);
    mShader->setUniform1f("flip", base.flip ? -1.0f : 1.0f);
    mShader->setUniformTexture("blendTexture", GL_TEXTURE_2D, static_cast<int>(blendTexture), 1);
    gl->glDrawArrays(GL_TRIANGLE_FAN, 0, 4);
    mShader->disableVertexAttributeArray(0);
    mShader->disableVertexAttributeArray(1);
    gl->glBindBuffer(GL_ARRAY_BUFFER, 0);
    // Unit 1 is cleared before unit 0, so unit 0 is the active one on return.
    gl->glActiveTexture(GL_TEXTURE1);
    gl->glBindTexture(GL_TEXTURE_2D, 0);
    gl->glActiveTexture(GL_TEXTURE0);
    gl->glBindTexture(GL_TEXTURE_2D, 0);
}

}  // namespace Core
}  // namespace Orvanta
