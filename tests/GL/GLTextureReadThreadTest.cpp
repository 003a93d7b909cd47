// Textures read back on a thread and context of their own, while the test's
// context draws on into the textures handed back.
#include <gtest/gtest.h>

#include <array>
#include <map>
#include <set>
#include <thread>
#include <vector>

#include "GL/Driver.h"
#include "GL/GLBase.h"
#include "GL/GLTextureReadThread.h"
#include "GL/GLTextureReader.h"
#include "support/GLTestFixture.h"

using namespace Orvanta::Core;

namespace {

constexpr int kW = 48;
constexpr int kH = 32;

using Rgba = std::array<int, 4>;

Rgba colourOf(int frame) {
    return {(frame * 37) % 256, 255 - (frame * 11) % 256, (frame * 5) % 256, 255};
}

// Clears the texture to the frame's colour with its top row white; the
// clear is queued, as drawing is.
void drawFrame(unsigned int texture, int frame) {
    OpenGLSuite* gl = Driver::GL();
    GLuint framebuffer = 0;
    gl->glGenFramebuffers(1, &framebuffer);
    gl->glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    gl->glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
    gl->glViewport(0, 0, kW, kH);
    const Rgba c = colourOf(frame);
    gl->glClearColor(c[0] / 255.0f, c[1] / 255.0f, c[2] / 255.0f, 1.0f);
    gl->glClear(GL_COLOR_BUFFER_BIT);
    gl->glEnable(GL_SCISSOR_TEST);
    gl->glScissor(0, kH - 1, kW, 1);
    gl->glClearColor(1, 1, 1, 1);
    gl->glClear(GL_COLOR_BUFFER_BIT);
    gl->glDisable(GL_SCISSOR_TEST);
    gl->glBindFramebuffer(GL_FRAMEBUFFER, 0);
    gl->glDeleteFramebuffers(1, &framebuffer);
}

Rgba pixel(const std::vector<uint8_t>& rgba, int row) {
    const size_t i = static_cast<size_t>(row) * kW * 4;
    return {rgba[i], rgba[i + 1], rgba[i + 2], rgba[i + 3]};
}

struct ReadFrame {
    std::thread::id thread;
    bool reverseRows;
    std::vector<uint8_t> pixels;
};

class GLTextureReadThreadTest : public TestUtil::GLTestFixture {};

}  // namespace

// Frames drawn into the textures handed back are read in order on the
// thread, after their drawing, with the rows in reverse where asked; the
// spares are made once and deleted at the stop.
TEST_F(GLTextureReadThreadTest, ReadsEachFrameAfterItsDrawingInOrder) {
    std::vector<int> order;
    std::map<int, ReadFrame> frames;
    GLTextureReadThread reader(kW, kH, 2, [&](unsigned int texture, bool reverseRows, int index, int fps) {
        EXPECT_EQ(fps, 25);
        ReadFrame read{std::this_thread::get_id(), reverseRows, std::vector<uint8_t>(kW * kH * 4)};
        EXPECT_TRUE(GLReadTextureRGBA(texture, GL_TEXTURE_2D, kW, kH, read.pixels.data()));
        order.push_back(index);
        frames[index] = std::move(read);
    });
    ASSERT_TRUE(reader.start(context()));
    const bool reversible = GLReadsRowsInReverse();
    unsigned int texture = CreateTexture(kW, kH, true, nullptr);
    std::set<unsigned int> seen{texture};
    constexpr int kFrames = 30;
    for (int f = 0; f < kFrames; ++f) {
        drawFrame(texture, f);
        const unsigned int next = reader.exchange(texture, reversible && f % 2 == 1, f, 25);
        ASSERT_NE(next, 0u);
        ASSERT_NE(next, texture);
        texture = next;
        seen.insert(texture);
    }
    reader.drain();
    // The test's texture and at most the two spares go round.
    EXPECT_GE(seen.size(), 2u);
    EXPECT_LE(seen.size(), 3u);
    ASSERT_EQ(order.size(), static_cast<size_t>(kFrames));
    for (int f = 0; f < kFrames; ++f) {
        SCOPED_TRACE(f);
        EXPECT_EQ(order[f], f);
        const ReadFrame& read = frames[f];
        EXPECT_NE(read.thread, std::this_thread::get_id());
        // GL order: the white top row comes last, or first in reverse.
        const int top = read.reverseRows ? 0 : kH - 1;
        const int below = read.reverseRows ? kH - 1 : 0;
        EXPECT_EQ(pixel(read.pixels, top), (Rgba{255, 255, 255, 255}));
        EXPECT_EQ(pixel(read.pixels, below), colourOf(f));
    }
    reader.stop();
    EXPECT_EQ(reader.exchange(texture, false, kFrames, 25), 0u) << "stopped";
    OpenGLSuite* gl = Driver::GL();
    int kept = 0;
    for (unsigned int id : seen) {
        kept += gl->glIsTexture(id) ? 1 : 0;
    }
    // Only the texture the test holds now is left; the others were the
    // reader's at the stop.
    EXPECT_EQ(kept, 1);
    EXPECT_TRUE(gl->glIsTexture(texture));
    GLuint last = texture;
    gl->glDeleteTextures(1, &last);
}

// Without a context to share, nothing starts and nothing is taken.
TEST_F(GLTextureReadThreadTest, WithoutAContextNothingIsTaken) {
    int reads = 0;
    GLTextureReadThread reader(kW, kH, 1, [&](unsigned int, bool, int, int) { ++reads; });
    EXPECT_FALSE(reader.start(nullptr));
    EXPECT_FALSE(reader.started());
    unsigned int texture = CreateTexture(kW, kH, true, nullptr);
    EXPECT_EQ(reader.exchange(texture, false, 0, 25), 0u);
    reader.stop();
    EXPECT_EQ(reads, 0);
    EXPECT_TRUE(Driver::GL()->glIsTexture(texture));
    Driver::GL()->glDeleteTextures(1, &texture);
}
