/*
 * Checks GLReadTextureRGBA, which copies a texture's texels into a plain RGBA buffer, and its
 * place as the reader installed in NvPipe. The first test compares bytes and looks at the GL state
 * after good and refused reads. The last one runs end to end: frame() makes pictures, a texture
 * carries them to NVMediaWriter, and the H.264 file is probed, decoded and compared with the same
 * pictures.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "GL/Driver.h"
#include "GL/GLBase.h"
#include "GL/GLFrameBufferManager.h"
#include "GL/GLTextureReader.h"
#include "GLTestHelpers.h"
#include "Media/NVMediaWriter.h"
#include "Media/NvPipeStandIn.h"
#include "Media/QKPixelData.h"
#include "support/GLTestFixture.h"
#include "support/TestUtil.h"

using namespace Orvanta::Core;

namespace {

class GLTextureReaderTest : public TestUtil::GLTestFixture {};

// glGetIntegerv writes nothing when it rejects a name, so -1 comes back instead of a stray value.
GLint integer(GLenum name) {
    GLint value = -1;
    Driver::GL()->glGetIntegerv(name, &value);
    return value;
}

// A smooth RGBA picture with a bright 16 x 16 square that moves with index.
std::vector<uint8_t> frame(int width, int height, int index) {
    // Width and height must be at least 2, since the gradients divide by width - 1 and height - 1.
    // At index 9 in a 128 x 96 picture the square covers x 98 to 113 and y 62 to 77, still inside.
    // In a 13 x 7 picture it would start below the last row, so only the gradients remain.
    std::vector<uint8_t> rgba(static_cast<size_t>(width) * height * 4);
    // Even positions keep the edges on the 2 x 2 chroma grid of 4:2:0.
    int mx = 8 + index * 10, my = 8 + index * 6;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            uint8_t* p = &rgba[(static_cast<size_t>(y) * width + x) * 4];
            bool marker = x >= mx && x < mx + 16 && y >= my && y < my + 16;
            p[0] = marker ? 240 : static_cast<uint8_t>(x * 255 / (width - 1));
            p[1] = marker ? 240 : static_cast<uint8_t>(y * 255 / (height - 1));
            // Blue peaks at 127 + 64 + 36 = 227 for index 9, so it does not wrap in the byte.
            p[2] = marker ? 30 : static_cast<uint8_t>((x + y) * 127 / (width + height - 2) + 64 + index * 4);
            p[3] = 255;
        }
    }
    return rgba;
}

// Has ffprobe count the frames by decoding them, then splits its key=value lines at the first
// equals sign. A failed run is reported without stopping the test; keys that are missing then read
// as empty strings in the caller's map.
std::map<std::string, std::string> probe(const std::string& path) {
    auto result = TestUtil::runCommand(
        {"ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
         "stream=codec_name,width,height,nb_read_frames", "-of", "default=noprint_wrappers=1", path},
        60);
    EXPECT_TRUE(result.exited && result.exitCode == 0) << result.err;
    std::map<std::string, std::string> values;
    for (const auto& line : TestUtil::splitLines(result.out)) {
        size_t eq = line.find('=');
        if (eq != std::string::npos)
            values[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return values;
}

}  // namespace

TEST_F(GLTextureReaderTest, ReadsTheTextureAndRestoresTheState) {
    auto* gl = Driver::GL();
    const int w = 13, h = 7;
    std::vector<uint8_t> bytes = frame(w, h, 0);
    // Alpha becomes the byte offset modulo 256, so the last one, at offset 363, is 107. A read
    // that filled alpha with 255 would not match.
    for (size_t i = 3; i < bytes.size(); i += 4)
        bytes[i] = static_cast<uint8_t>(i);  // alpha too
    GLuint texture = CreateTexture(w, h, true, bytes.data());

    GLFrameBufferManager manager;
    // Binds a framebuffer other than the default one, so that a read which left its own binding
    // behind, or reset it to 0, would be noticed.
    GLRenderDestination* bound = manager.pushDestination(8, 8);
    gl->glPixelStorei(GL_PACK_ALIGNMENT, 4);
    std::vector<uint8_t> read(bytes.size(), 0);
    ASSERT_TRUE(GLReadTextureRGBA(texture, GL_TEXTURE_2D, w, h, read.data()));
    EXPECT_EQ(read, bytes);
    EXPECT_EQ(integer(GL_READ_FRAMEBUFFER_BINDING), static_cast<GLint>(bound->framebuffer()));
    EXPECT_EQ(integer(GL_DRAW_FRAMEBUFFER_BINDING), static_cast<GLint>(bound->framebuffer()));
    EXPECT_EQ(integer(GL_PACK_ALIGNMENT), 4);
    EXPECT_EQ(gl->glGetError(), static_cast<GLenum>(GL_NO_ERROR));

    // An earlier error is not taken for this read's.
    gl->glEnable(0x1234);
    EXPECT_TRUE(GLReadTextureRGBA(texture, GL_TEXTURE_2D, w, h, read.data()));

    // Wrong target, no texture, a texture without storage, no buffer:
    // refused with the state left as it was.
    GLuint empty = 0;
    // This reserves a name only; without a bind and an upload there is nothing to attach and read.
    gl->glGenTextures(1, &empty);
    EXPECT_FALSE(GLReadTextureRGBA(texture, GL_TEXTURE_CUBE_MAP, w, h, read.data()));
    EXPECT_FALSE(GLReadTextureRGBA(0, GL_TEXTURE_2D, w, h, read.data()));
    EXPECT_FALSE(GLReadTextureRGBA(empty, GL_TEXTURE_2D, w, h, read.data()));
    EXPECT_FALSE(GLReadTextureRGBA(texture, GL_TEXTURE_2D, w, h, nullptr));
    EXPECT_EQ(integer(GL_READ_FRAMEBUFFER_BINDING), static_cast<GLint>(bound->framebuffer()));
    EXPECT_EQ(integer(GL_PACK_ALIGNMENT), 4);
    manager.popDestination(true);
    gl->glDeleteTextures(1, &empty);
    gl->glDeleteTextures(1, &texture);
}

// Setting a reader returns the one it replaces, which is how the test sees what was installed. It
// must be put back, or later users in the same process would find none.
TEST(GLTextureReaderHook, InstalledWhenTheLibraryLoads) {
    NvPipeTextureReader installed = NvPipe_SetTextureReader(nullptr);
    EXPECT_EQ(installed, &GLReadTextureRGBA);
    NvPipe_SetTextureReader(installed);
}

TEST_F(GLTextureReaderTest, HardwareWriterEncodesGLTextures) {
    const int w = 128, h = 96, frames = 10;
    TestUtil::TempDir dir("gl-nvwriter");
    std::string path = dir.file("out.mp4.h264");
    auto pixels = std::make_shared<QKPixelData>();
    pixels->width = w;
    pixels->height = h;
    pixels->format = kColorFormatRGBA;
    pixels->byteSize = static_cast<int64_t>(w) * h * 4;
    pixels->pixels = static_cast<unsigned char*>(malloc(static_cast<size_t>(pixels->byteSize)));
    GLTexture texture;
    {
        // The block ends the writer's life before the texture is deleted and the file is read.
        NVMediaWriter writer(path.c_str());
        writer.setEnableMux(true);
        int error = -1;
        ASSERT_TRUE(writer.addVideoInput(w, h, 25.0f, &error));
        ASSERT_TRUE(writer.start());
        for (int i = 0; i < frames; ++i) {
            std::vector<uint8_t> picture = frame(w, h, i);
            memcpy(pixels->pixels, picture.data(), picture.size());
            ASSERT_TRUE(UpdatePixelDataTexture(&texture, pixels, kAVFileTypeVideo));
            ASSERT_EQ(writer.writeVideoFrameData(texture.id, i, 25), 0) << "frame " << i;
        }
        EXPECT_EQ(writer.close(), 0);
    }
    Driver::GL()->glDeleteTextures(1, &texture.id);

    auto stream = probe(path);
    EXPECT_EQ(stream["codec_name"], "h264");
    EXPECT_EQ(stream["width"], std::to_string(w));
    EXPECT_EQ(stream["height"], std::to_string(h));
    EXPECT_EQ(stream["nb_read_frames"], std::to_string(frames));

    // The first row read back (the texture's first row) is the top of the picture.
    std::vector<uint8_t> decoded = GLTest::decodeRGBA(path, {"-f", "h264"});
    size_t frameBytes = static_cast<size_t>(w) * h * 4;
    // One frame is 128 x 96 x 4 = 49152 bytes, ten are 491520. Stopping here on a mismatch keeps
    // the indexing below within the buffer.
    ASSERT_EQ(decoded.size(), frameBytes * frames);
    for (int i = 0; i < frames; ++i) {
        std::vector<uint8_t> want = frame(w, h, i);
        // H.264 is lossy, so closeness is measured instead of equality. With a peak of 255, 35 dB
        // is an rms error of about 4.5 levels and 25 dB one of about 14.
        double psnr = GLTest::psnrRgb(want.data(), &decoded[frameBytes * i], w, h);
        EXPECT_GT(psnr, 35.0) << "frame " << i;
        // Upside down would be far off.
        std::vector<uint8_t> upsideDown = GLTest::flipRows(want, w, h, 4);
        EXPECT_LT(GLTest::psnrRgb(upsideDown.data(), &decoded[frameBytes * i], w, h), 25.0) << "frame " << i;
    }
}
