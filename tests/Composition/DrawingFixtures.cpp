/*
 * Inverts an input texture with a small GL program and a four-corner buffer, both created by the
 * first draw and reused by later ones. unprepare releases them and zeroes their ids, so a later
 * draw builds them again. Every GL call goes through the function table from Driver::GL().
 */
#include "DrawingFixtures.h"

#include <cstdlib>

#include <gtest/gtest.h>

#include "GL/Driver.h"
#include "support/TestUtil.h"

using namespace Orvanta::Core;

namespace CompositionTest {

namespace {

// Clip coordinates become texture coordinates here: -1 gives 0 and 1 gives 1.
const char* const kVertex =
    "attribute vec2 position;\n"
    "varying vec2 uv;\n"
    "void main() {\n"
    "    uv = position * 0.5 + 0.5;\n"
    "    gl_Position = vec4(position, 0.0, 1.0);\n"
    "}\n";

const char* const kFragment =
    "precision mediump float;\n"
    "varying vec2 uv;\n"
    "uniform sampler2D tex;\n"
    "uniform float flip;\n"
    "void main() {\n"
    "    vec2 at = vec2(uv.x, flip > 0.0 ? 1.0 - uv.y : uv.y);\n"
    "    vec4 c = texture2D(tex, at);\n"
    "    gl_FragColor = vec4(1.0 - c.rgb, c.a);\n"
    "}\n";

GLuint compile(OpenGLSuite* gl, GLenum kind, const char* text) {
    GLuint shader = gl->glCreateShader(kind);
    gl->glShaderSource(shader, 1, &text, nullptr);
    gl->glCompileShader(shader);
    return shader;
}

}  // namespace

InvertEffect::~InvertEffect() {
    // The base destructor can no longer reach this override, so the GL objects have to be released
    // here.
    InvertEffect::unprepare();
}

void InvertEffect::unprepare() {
    OpenGLSuite* gl = Driver::GL();
    if (mProgram != 0) {
        gl->glDeleteProgram(mProgram);
        mProgram = 0;
    }
    if (mBuffer != 0) {
        gl->glDeleteBuffers(1, &mBuffer);
        mBuffer = 0;
    }
    RenderEffect::unprepare();
}

void InvertEffect::drawSelf(GLTexture input, const TimeUnit&) {
    ++draws;
    OpenGLSuite* gl = Driver::GL();
    if (mProgram == 0) {
        GLuint vs = compile(gl, GL_VERTEX_SHADER, kVertex);
        GLuint fs = compile(gl, GL_FRAGMENT_SHADER, kFragment);
        mProgram = gl->glCreateProgram();
        gl->glAttachShader(mProgram, vs);
        gl->glAttachShader(mProgram, fs);
        // An attribute binding takes effect at link time, so it must come before glLinkProgram;
        // the draw below relies on location 0.
        gl->glBindAttribLocation(mProgram, 0, "position");
        gl->glLinkProgram(mProgram);
        // Shaders attached to a program stay alive until the program goes, so their own handles
        // can be dropped now.
        gl->glDeleteShader(vs);
        gl->glDeleteShader(fs);
        // Corners in strip order, bottom left, bottom right, top left, top right, make two
        // triangles that cover the viewport.
        const float quad[8] = {-1, -1, 1, -1, -1, 1, 1, 1};
        gl->glGenBuffers(1, &mBuffer);
        gl->glBindBuffer(GL_ARRAY_BUFFER, mBuffer);
        gl->glBufferData(GL_ARRAY_BUFFER, sizeof(quad), quad, GL_STATIC_DRAW);
    }
    gl->glDisable(GL_BLEND);
    gl->glDisable(GL_DEPTH_TEST);
    gl->glUseProgram(mProgram);
    gl->glActiveTexture(GL_TEXTURE0);
    gl->glBindTexture(GL_TEXTURE_2D, input.id);
    gl->glUniform1i(gl->glGetUniformLocation(mProgram, "tex"), 0);
    gl->glUniform1f(gl->glGetUniformLocation(mProgram, "flip"), input.flip ? 1.0f : -1.0f);
    gl->glBindBuffer(GL_ARRAY_BUFFER, mBuffer);
    gl->glEnableVertexAttribArray(0);
    gl->glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, nullptr);
    gl->glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    gl->glDisableVertexAttribArray(0);
    gl->glBindBuffer(GL_ARRAY_BUFFER, 0);
    gl->glBindTexture(GL_TEXTURE_2D, 0);
    gl->glUseProgram(0);
}

}  // namespace CompositionTest
