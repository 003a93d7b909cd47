/*
 * Draws textures through a small quad program, reads the result back as bytes, and runs test code
 * in a child process with a GL context of its own. Sampling builds on the drawing helpers: a
 * temporary destination is pushed, the texture is drawn over it, and the pixels are read before
 * the destination is popped. The child runner passes failures on as exit codes, which the parent
 * turns into test failures. Two plain helpers convert floats to half bits and count substrings.
 */
#include "GLTestHelpers.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <future>
#include <thread>

#include "GL/Driver.h"
#include "GL/GLContext.h"
#include "GL/GLFrameBufferManager.h"
#include "support/GLTestFixture.h"
#include "support/TestUtil.h"

using namespace Orvanta::Core;

namespace GLTest {

const char* const kQuadVertex =
    "attribute vec2 position;\n"
    "attribute vec2 texcoord;\n"
    "uniform float flip;\n"
    "varying vec2 uv;\n"
    "void main() {\n"
    "    uv = vec2(texcoord.x, (texcoord.y - 0.5) * flip + 0.5);\n"
    "    gl_Position = vec4(position, 0.0, 1.0);\n"
    "}\n";

const char* const kTextureFragment =
    "uniform sampler2D tex;\n"
    "uniform float scale;\n"
    "varying vec2 uv;\n"
    "void main() {\n"
    "    gl_FragColor = texture2D(tex, uv) * scale;\n"
    "}\n";

void drawQuad(GLShader& shader) {
    // Corners in strip order: bottom left, bottom right, top left, top right. Points 0, 1, 2 and
    // 1, 2, 3 make the two triangles; kCoords must keep the same order.
    static const float kPositions[] = {-1, -1, 1, -1, -1, 1, 1, 1};
    static const float kCoords[] = {0, 0, 1, 0, 0, 1, 1, 1};
    shader.useProgram();
    shader.setAttribute2fv("position", kPositions, 0);
    shader.setAttribute2fv("texcoord", kCoords, 0);
    Driver::GL()->glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    shader.disableVertexAttributeArray("position");
    shader.disableVertexAttributeArray("texcoord");
}

void drawTexture(GLShader& shader, unsigned int texture, bool flip, float scale) {
    // Uniforms go to the program in use, so it is made current before they are set, although
    // drawQuad does so again.
    shader.useProgram();
    shader.setUniformTexture("tex", GL_TEXTURE_2D, static_cast<int>(texture), 0);
    shader.setUniform1f("flip", flip ? -1.0f : 1.0f);
    shader.setUniform1f("scale", scale);
    drawQuad(shader);
    Driver::GL()->glBindTexture(GL_TEXTURE_2D, 0);
}

std::vector<uint8_t> sampleTexture(unsigned int texture, int width, int height, bool flip, float scale) {
    GLFrameBufferManager manager;
    manager.pushDestination(width, height);
    auto* gl = Driver::GL();
    // With blending on, a translucent texel would be mixed with the cleared background instead of
    // being read back as it is.
    gl->glDisable(GL_BLEND);
    gl->glClearColor(0, 0, 0, 0);
    gl->glClear(GL_COLOR_BUFFER_BIT);
    GLShader shader(kQuadVertex, kTextureFragment);
    drawTexture(shader, texture, flip, scale);
    std::vector<uint8_t> pixels = TestUtil::readPixelsRGBA(0, 0, width, height);
    manager.popDestination(true);
    return pixels;
}

std::string inChildWithContext(const std::function<int()>& fn) {
    auto result = TestUtil::runInChild(
        [&] {
            int code = 0;
            std::promise<void> done;
            auto finished = done.get_future();
            std::thread thread([&] {
                GLContext* context = GLContextGet(64, 64, nullptr);
                if (!context || !GLContextMakeCurrent(context)) {
                    // Any code but 0 fails the test in the parent; 90 marks that no context could
                    // be made current, so fn never ran.
                    code = 90;
                } else {
                    code = fn();
                    Driver::GL()->glFinish();
                }
                GLContextDoneUse(context);
                done.set_value();
            });
            // A stuck thread could never be joined, so the child aborts instead of waiting in
            // join.
            if (finished.wait_for(std::chrono::seconds(120)) != std::future_status::ready) {
                fprintf(stderr, "GL child thread did not finish\n");
                std::abort();
            }
            thread.join();
            fflush(stdout);
            return code;
        },
        180);
    EXPECT_TRUE(result.exited) << result.err;
    EXPECT_EQ(result.exitCode, 0) << result.out << result.err;
    return result.out;
}

uint16_t toHalf(float value) {
    uint32_t bits = 0;
    memcpy(&bits, &value, sizeof(bits));
    uint32_t sign = (bits >> 16) & 0x8000u;
    int exponent = static_cast<int>((bits >> 23) & 0xFF) - 127 + 15;
    uint32_t mantissa = (bits >> 13) & 0x3FFu;
    // Zero has no implicit leading one and would get the exponent 0 - 127 + 15 = -112, so it is
    // handled apart; -0.0 keeps its sign as 0x8000. For 1.0 the exponent is 127 - 127 + 15 = 15,
    // which gives 0x3C00.
    if ((bits & 0x7FFFFFFFu) == 0) {
        return static_cast<uint16_t>(sign);
    }
    return static_cast<uint16_t>(sign | (static_cast<uint32_t>(exponent) << 10) | mantissa);
}

int countOf(const std::string& text, const std::string& part) {
    int count = 0;
    // The search goes on behind each match, so overlapping matches are not counted: "aa" occurs
    // once in "aaa".
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) {
        ++count;
    }
    return count;
}

}  // namespace GLTest
