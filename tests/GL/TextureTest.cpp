/*
 * Checks how textures are created and filled: from raw bytes, half floats, image files, encoded
 * images in memory and QKPixelData. The usual path is to build known pixels, hand them to the
 * function under test, then sample or draw the texture and compare what is read back. GL state
 * such as bindings and unpack alignment is shared between calls, so tests set it to a value the
 * code should change, or must cope with, before calling. Refused input must leave the caller's
 * GLTexture as it was.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "GL/Driver.h"
#include "GL/GLBase.h"
#include "GL/GLFrameBufferManager.h"
#include "GL/GLShader.h"
#include "GLTestHelpers.h"
#include "Media/QKPixelData.h"
#include "support/GLTestFixture.h"
#include "support/TestUtil.h"

using namespace Orvanta::Core;

namespace {

class GLTextureTest : public TestUtil::GLTestFixture {};

GLint integer(GLenum name) {
    GLint value = -1;
    Driver::GL()->glGetIntegerv(name, &value);
    return value;
}

// Binds the texture to the active unit and leaves that unit's 2D binding at 0. A test that checks
// the binding left by the code under test must therefore do so before calling this.
GLint texParameter(unsigned int texture, GLenum name) {
    auto* gl = Driver::GL();
    gl->glBindTexture(GL_TEXTURE_2D, texture);
    GLint value = -1;
    gl->glGetTexParameteriv(GL_TEXTURE_2D, name, &value);
    gl->glBindTexture(GL_TEXTURE_2D, 0);
    return value;
}

void deleteTexture(unsigned int texture) {
    GLuint name = texture;
    Driver::GL()->glDeleteTextures(1, &name);
}

// Bytes of a small picture whose every channel differs.
std::vector<uint8_t> pattern(int width, int height, int bpp, int seed) {
    // Neighbouring channels differ by 37 modulo 256. With 3 bytes per pixel and seed 5 the bytes
    // start 55, 92, 129, and the next pixel starts at 111 + 55 + 5 = 171, so swapped channels or
    // shifted rows show up. Raising the seed by one moves each byte by 11.
    std::vector<uint8_t> bytes(static_cast<size_t>(width) * height * bpp);
    for (size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = static_cast<uint8_t>((i * 37 + seed * 11 + (i / bpp) * 5) & 0xFF);
    }
    return bytes;
}

// RGBA bytes that sampling a texture of these bytes gives.
std::vector<uint8_t> asRGBA(const std::vector<uint8_t>& bytes, GLenum format) {
    // GL_RGB gets an alpha of 255, and GL_BGRA_EXT has red and blue exchanged: bytes 1, 2, 3, 4
    // become 3, 2, 1, 4. Other formats pass through as RGBA. An incomplete pixel at the end is
    // dropped.
    std::vector<uint8_t> out;
    int bpp = format == GL_RGB ? 3 : 4;
    for (size_t i = 0; i + bpp <= bytes.size(); i += bpp) {
        if (format == GL_RGB) {
            out.insert(out.end(), {bytes[i], bytes[i + 1], bytes[i + 2], 255});
        } else if (format == GL_BGRA_EXT) {
            out.insert(out.end(), {bytes[i + 2], bytes[i + 1], bytes[i], bytes[i + 3]});
        } else {
            out.insert(out.end(), {bytes[i], bytes[i + 1], bytes[i + 2], bytes[i + 3]});
        }
    }
    return out;
}

}  // namespace

TEST_F(GLTextureTest, CreatedTexturesShareTheirSetUp) {
    struct Case {
        bool isFloat;
        bool alpha;
    } cases[] = {{false, true}, {false, false}, {true, true}, {true, false}};
    auto* gl = Driver::GL();
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.isFloat ? "float" : "byte") + (c.alpha ? " rgba" : " rgb"));
        // Alignment and active unit are set anew in each round to values that differ from the
        // expected result. Without this, a float case after a byte case would still see the
        // alignment of 1 that the byte case left.
        gl->glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
        gl->glActiveTexture(GL_TEXTURE3);
        unsigned int texture = c.isFloat ? CreateTextureFloat(40, 24, c.alpha, nullptr)
                                         : CreateTexture(40, 24, c.alpha, nullptr);
        EXPECT_NE(texture, 0u);
        EXPECT_EQ(gl->glGetError(), static_cast<GLenum>(GL_NO_ERROR));
        EXPECT_EQ(integer(GL_ACTIVE_TEXTURE), GL_TEXTURE0);
        // Has to precede the texParameter calls, which reset this binding themselves.
        EXPECT_EQ(integer(GL_TEXTURE_BINDING_2D), 0);
        // Only the 8-bit form sets the unpack alignment.
        EXPECT_EQ(integer(GL_UNPACK_ALIGNMENT), c.isFloat ? 4 : 1);
        EXPECT_EQ(texParameter(texture, GL_TEXTURE_MIN_FILTER), GL_LINEAR);
        EXPECT_EQ(texParameter(texture, GL_TEXTURE_MAG_FILTER), GL_LINEAR);
        EXPECT_EQ(texParameter(texture, GL_TEXTURE_WRAP_S), GL_CLAMP_TO_EDGE);
        EXPECT_EQ(texParameter(texture, GL_TEXTURE_WRAP_T), GL_CLAMP_TO_EDGE);
        deleteTexture(texture);
    }
}

// Sizes beyond the driver's limit get a texture name without storage (the
// driver is never asked for them); sizes within it get storage.
TEST_F(GLTextureTest, SizesBeyondTheDriverLimitGetNoStorage) {
    auto* gl = Driver::GL();
    // A size must suit both textures and renderbuffers, so the smaller limit counts. The cases
    // take limit and limit + 1 to test both sides of the boundary.
    const GLint limit = std::min(integer(GL_MAX_TEXTURE_SIZE), integer(GL_MAX_RENDERBUFFER_SIZE));
    ASSERT_GT(limit, 0);
    struct Case {
        int width;
        int height;
        bool supported;
    };
    // 46341 squared is 2147488281, just above the largest 32-bit int, 2147483647, so a pixel count
    // held in an int would overflow. The cases with 2147483647 do the same from a single huge
    // side, and -1 covers negative sizes.
    for (const Case& c : {Case{2, 2147483647, false}, Case{2147483647, 2, false}, Case{46341, 46341, false},
                          Case{limit + 1, 1, false}, Case{-1, 4, false}, Case{limit, 1, true}, Case{8, 8, true}}) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        EXPECT_EQ(TextureSizeSupported(c.width, c.height), c.supported);
        for (bool isFloat : {false, true}) {
            const unsigned int texture =
                isFloat ? CreateTextureFloat(c.width, c.height, true, nullptr) : CreateTexture(c.width, c.height, true, nullptr);
            EXPECT_NE(texture, 0u);
            // Asking the driver for too large a texture would record GL_INVALID_VALUE, so the
            // absence of an error is the sign that it was not asked.
            EXPECT_EQ(gl->glGetError(), static_cast<GLenum>(GL_NO_ERROR));
            deleteTexture(texture);
        }
    }
}

TEST_F(GLTextureTest, CreateTextureUploadsPixelsOfOddWidths) {
    // A row of 5 RGB pixels is 15 bytes. At the alignment of 4 set below, GL would step 16 bytes
    // per row and skew the picture unless CreateTexture changes it. The other two rows, 28 and 192
    // bytes, are multiples of 4 already.
    struct Case {
        int width;
        int height;
        bool alpha;
    } cases[] = {{5, 3, false}, {7, 5, true}, {64, 32, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        std::vector<uint8_t> bytes = pattern(c.width, c.height, c.alpha ? 4 : 3, c.width);
        Driver::GL()->glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
        unsigned int texture = CreateTexture(c.width, c.height, c.alpha, bytes.data());
        // The bytes are compared without a flip: sampleTexture returns rows in the order they were
        // uploaded.
        std::vector<uint8_t> read = GLTest::sampleTexture(texture, c.width, c.height);
        EXPECT_EQ(GLTest::maxDifference(read, asRGBA(bytes, c.alpha ? GL_RGBA : GL_RGB)), 0);
        deleteTexture(texture);
    }
}

TEST_F(GLTextureTest, HalfFloatTexturesHoldValuesBeyondOne) {
    // RGB16F from half-float pixels: 3.0 survives, an 8-bit texture would clamp it.
    const int w = 6, h = 4;
    // A row is 6 pixels x 3 channels x 2 bytes = 36 bytes, a multiple of 4. That matters because
    // the float form leaves the unpack alignment alone.
    std::vector<uint16_t> halves;
    for (int i = 0; i < w * h; ++i) {
        halves.insert(halves.end(), {GLTest::toHalf(3.0f), GLTest::toHalf(0.5f), GLTest::toHalf(0.25f)});
    }
    unsigned int rgb = CreateTextureFloat(w, h, false, reinterpret_cast<unsigned char*>(halves.data()));
    // Scaling by 0.25 brings 3.0 into the range an 8-bit read can show: 0.75 x 255 is about 191.
    // Had the texture clamped 3.0 to 1.0, red would read 64, like alpha.
    std::vector<uint8_t> read = GLTest::sampleTexture(rgb, w, h, false, 0.25f);
    for (int i = 0; i < w * h; ++i) {
        EXPECT_NEAR(read[i * 4 + 0], 191, 1);  // 3.0 / 4
        EXPECT_NEAR(read[i * 4 + 1], 32, 1);   // 0.5 / 4
        EXPECT_NEAR(read[i * 4 + 2], 16, 1);   // 0.25 / 4
        EXPECT_NEAR(read[i * 4 + 3], 64, 1);   // alpha 1.0 / 4
    }
    deleteTexture(rgb);

    // RGBA16F as a render target keeps values outside 0..1.
    auto* gl = Driver::GL();
    unsigned int target = CreateTextureFloat(16, 8, true, nullptr);
    GLFrameBufferManager manager;
    // The destination renders into the existing texture, which is sampled again after the pop and
    // so has to outlive it.
    manager.pushDestination(new GLRenderDestination(16, 8, static_cast<int>(target), false, -1));
    EXPECT_EQ(gl->glCheckFramebufferStatus(GL_FRAMEBUFFER), static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE));
    GLShader fill(GLTest::kQuadVertex, "uniform vec4 color;\nvoid main() { gl_FragColor = color; }\n");
    fill.useProgram();
    // These values are exact in half floats, so the float read below can expect them back without
    // a rounding margin. Red and green lie outside 0..1 on either side.
    fill.setUniform4f("color", 2.5f, -0.75f, 0.5f, 1.0f);
    GLTest::drawQuad(fill);
    std::vector<float> values(16 * 8 * 4, 0.0f);
    gl->glReadPixels(0, 0, 16, 8, GL_RGBA, GL_FLOAT, values.data());
    ASSERT_EQ(gl->glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    for (int i = 0; i < 16 * 8; ++i) {
        EXPECT_FLOAT_EQ(values[i * 4 + 0], 2.5f);
        EXPECT_FLOAT_EQ(values[i * 4 + 1], -0.75f);
        EXPECT_FLOAT_EQ(values[i * 4 + 2], 0.5f);
        EXPECT_FLOAT_EQ(values[i * 4 + 3], 1.0f);
    }
    manager.popDestination(true);
    read = GLTest::sampleTexture(target, 16, 8, false, 0.25f);
    EXPECT_NEAR(read[0], 159, 1);  // 2.5 / 4
    // The stored -0.75 is still negative after scaling, and the 8-bit read clamps it to 0.
    EXPECT_EQ(read[1], 0);
    EXPECT_NEAR(read[2], 32, 1);
    deleteTexture(target);
}

TEST_F(GLTextureTest, ImageFilesAndEncodedImagesMatchAnIndependentDecoder) {
    TestUtil::TempDir dir("gl-images");
    // The cases cover an opaque colour image, one with varying alpha and a grey one. The alpha
    // ramp 3*X+10 runs from 10 at the left edge to 232 at X = 74, so it neither wraps nor reaches
    // fully transparent.
    struct Case {
        const char* name;
        const char* source;
        const char* filters;
        int width;
        int height;
    } cases[] = {
        {"testsrc.png", "testsrc=size=96x64:rate=1", "", 96, 64},
        {"alpha.png", "testsrc=size=75x50:rate=1",
         "format=rgba,geq=r='r(X,Y)':g='g(X,Y)':b='b(X,Y)':a='3*X+10'", 75, 50},
        {"gray.png", "testsrc=size=64x64:rate=1", "format=gray", 64, 64},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = dir.file(c.name);
        GLTest::makeImage(path, c.source, c.filters);
        std::vector<uint8_t> expected = GLTest::decodeRGBA(path);
        ASSERT_EQ(expected.size(), static_cast<size_t>(c.width) * c.height * 4);
        std::string encoded = TestUtil::readFile(path);
        // Each image is loaded twice, once by path and once from the encoded bytes in memory, and
        // both overloads must give the same result.
        for (int form = 0; form < 2; ++form) {
            SCOPED_TRACE(form == 0 ? "file" : "memory");
            // flip starts as true so that the check for false proves the loader wrote it.
            GLTexture texture{0, true};
            int width = 0, height = 0;
            bool ok = form == 0 ? UpdateImageTexture(path, &texture, &width, &height)
                                : UpdateImageTexture(reinterpret_cast<unsigned char*>(&encoded[0]),
                                                     encoded.size(), &texture, &width, &height);
            ASSERT_TRUE(ok);
            EXPECT_NE(texture.id, 0u);
            EXPECT_FALSE(texture.flip);
            EXPECT_EQ(width, c.width);
            EXPECT_EQ(height, c.height);
            EXPECT_EQ(integer(GL_TEXTURE_BINDING_2D), 0);

            GLFrameBufferManager manager;
            GLRenderDestination* destination = manager.pushDestination(c.width, c.height);
            ASSERT_EQ(manager.currentDestination(), destination);
            // Clearing to transparent black makes any part the quad fails to cover differ from the
            // decoded picture.
            Driver::GL()->glClearColor(0, 0, 0, 0);
            Driver::GL()->glClear(GL_COLOR_BUFFER_BIT);
            GLShader shader(GLTest::kQuadVertex, GLTest::kTextureFragment);
            GLTest::drawTexture(shader, texture.id, texture.flip);
            std::vector<uint8_t> read = TestUtil::readPixelsRGBA(0, 0, c.width, c.height);
            // Read back bottom row first; the decoder gives the top row first.
            EXPECT_LE(GLTest::maxDifference(GLTest::flipRows(read, c.width, c.height, 4), expected), 1);
            manager.popDestination(true);
            deleteTexture(texture.id);
        }
    }
}

// The second picture has the same size but other content, so keeping the name while failing to
// replace the pixels would be caught. The calls also pass null for width, height or both: each
// output may be left out on its own.
TEST_F(GLTextureTest, SecondImageReusesTheTextureName) {
    TestUtil::TempDir dir("gl-images");
    std::string first = dir.file("a.png"), second = dir.file("b.png");
    GLTest::makeImage(first, "testsrc=size=80x48:rate=1", "");
    GLTest::makeImage(second, "testsrc2=size=80x48:rate=1", "");
    GLTexture texture;
    ASSERT_TRUE(UpdateImageTexture(first, &texture, nullptr, nullptr));
    unsigned int name = texture.id;
    std::string encoded = TestUtil::readFile(second);
    int width = 0;
    ASSERT_TRUE(UpdateImageTexture(reinterpret_cast<unsigned char*>(&encoded[0]), encoded.size(), &texture,
                                   &width, nullptr));
    EXPECT_EQ(texture.id, name);
    EXPECT_EQ(width, 80);
    std::vector<uint8_t> read = GLTest::sampleTexture(texture.id, 80, 48);
    // sampleTexture keeps the upload order, so needing a flip to match the top-first decoder means
    // a decoded image is stored bottom row first. This agrees with flip being false for such
    // textures.
    EXPECT_LE(GLTest::maxDifference(GLTest::flipRows(read, 80, 48, 4), GLTest::decodeRGBA(second)), 1);
    deleteTexture(texture.id);
}

TEST_F(GLTextureTest, UndecodableImagesLeaveTheTextureAlone) {
    TestUtil::TempDir dir("gl-images");
    std::string junkPath = dir.file("junk.png");
    ASSERT_TRUE(TestUtil::writeFile(junkPath, "not an image at all"));
    // Begins with the first four bytes of the PNG signature, so a check of just those bytes would
    // let it through to the decoder.
    std::string junk = "\x89PNG garbage";
    // The name, flip and sizes are marker values that no successful load here would give. If a
    // failing call wrote to its outputs before it was sure of the image, one of them would change.
    GLTexture texture{1234, true};
    int width = -5, height = -6;
    EXPECT_FALSE(UpdateImageTexture(dir.file("missing.png"), &texture, &width, &height));
    EXPECT_FALSE(UpdateImageTexture(junkPath, &texture, &width, &height));
    EXPECT_FALSE(UpdateImageTexture(reinterpret_cast<unsigned char*>(&junk[0]), junk.size(), &texture, &width,
                                    &height));
    EXPECT_EQ(texture.id, 1234u);
    EXPECT_TRUE(texture.flip);
    EXPECT_EQ(width, -5);
    EXPECT_EQ(height, -6);
    // The made-up name must not have come into being either, as binding it could do.
    EXPECT_FALSE(Driver::GL()->glIsTexture(1234));
}

TEST_F(GLTextureTest, PixelDataFormatFollowsColourFormatAndFileType) {
    // For kColorFormatRGBA the file type decides the byte order: image and image sequence are
    // uploaded as BGRA, video and gif as RGBA. kColorFormatRGB is uploaded as RGB for both file
    // types tried. The RGB widths 5 and 7 give rows of 15 and 21 bytes, which are not multiples of
    // 4.
    struct Case {
        ColorFormat format;
        AVFileType fileType;
        bool bottomUp;
        GLenum uploaded;
        int width;
    } cases[] = {
        {kColorFormatRGB, kAVFileTypeImage, true, GL_RGB, 5},
        {kColorFormatRGB, kAVFileTypeVideo, false, GL_RGB, 7},
        {kColorFormatRGBA, kAVFileTypeImage, true, GL_BGRA_EXT, 6},
        {kColorFormatRGBA, kAVFileTypeImageSequence, true, GL_BGRA_EXT, 6},
        {kColorFormatRGBA, kAVFileTypeVideo, false, GL_RGBA, 6},
        {kColorFormatRGBA, kAVFileTypeGif, false, GL_RGBA, 6},
    };
    const int h = 3;
    int seed = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.format) + "/" + std::to_string(c.fileType));
        int bpp = c.format == kColorFormatRGB ? 3 : 4;
        auto first = std::make_shared<QKPixelData>();
        std::vector<uint8_t> bytes = pattern(c.width, h, bpp, ++seed);
        first->pixels = static_cast<unsigned char*>(malloc(bytes.size()));
        memcpy(first->pixels, bytes.data(), bytes.size());
        first->width = c.width;
        first->height = h;
        first->format = c.format;
        first->bottomUp = c.bottomUp;
        first->byteSize = static_cast<int64_t>(bytes.size());
        // Rows of 3-byte pixels are read tightly packed whatever the alignment was.
        Driver::GL()->glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
        // flip starts as the opposite of the expected !bottomUp, so a call that left it alone
        // would fail.
        GLTexture texture{0, c.bottomUp};
        ASSERT_TRUE(UpdatePixelDataTexture(&texture, first, c.fileType));
        ASSERT_NE(texture.id, 0u);
        EXPECT_EQ(texture.flip, !c.bottomUp);
        EXPECT_EQ(integer(GL_TEXTURE_BINDING_2D), 0);
        EXPECT_EQ(
            GLTest::maxDifference(GLTest::sampleTexture(texture.id, c.width, h), asRGBA(bytes, c.uploaded)),
            0);

        // A second frame replaces the pixels of the same texture.
        bytes = pattern(c.width, h, bpp, ++seed);
        memcpy(first->pixels, bytes.data(), bytes.size());
        // Turning the row order round between frames shows that flip is worked out on each update,
        // not just when the texture is first made. The new seed does the same for the pixels.
        first->bottomUp = !c.bottomUp;
        unsigned int name = texture.id;
        Driver::GL()->glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
        ASSERT_TRUE(UpdatePixelDataTexture(&texture, first, c.fileType));
        EXPECT_EQ(texture.id, name);
        EXPECT_EQ(texture.flip, c.bottomUp);
        EXPECT_EQ(
            GLTest::maxDifference(GLTest::sampleTexture(texture.id, c.width, h), asRGBA(bytes, c.uploaded)),
            0);
        EXPECT_EQ(Driver::GL()->glGetError(), static_cast<GLenum>(GL_NO_ERROR));
        deleteTexture(texture.id);
    }
}

// Covers pixel data without a buffer, a null pixel data pointer and a null texture. The first two
// must leave the caller's name and flip unchanged.
TEST_F(GLTextureTest, EmptyPixelDataIsRefused) {
    GLTexture texture{77, true};
    EXPECT_FALSE(UpdatePixelDataTexture(&texture, std::make_shared<QKPixelData>(), kAVFileTypeVideo));
    EXPECT_FALSE(UpdatePixelDataTexture(&texture, nullptr, kAVFileTypeImage));
    EXPECT_EQ(texture.id, 77u);
    EXPECT_TRUE(texture.flip);
    auto data = std::make_shared<QKPixelData>();
    // 2 x 2 RGBA pixels take 16 bytes, so a buffer is present here and the texture pointer is what
    // is missing.
    data->pixels = static_cast<unsigned char*>(calloc(16, 1));
    data->width = data->height = 2;
    data->format = kColorFormatRGBA;
    EXPECT_FALSE(UpdatePixelDataTexture(nullptr, data, kAVFileTypeVideo));
}

// Checks a range because the driver decides the exact version.
TEST_F(GLTextureTest, VersionOfTheLiveContext) {
    // Mesa's llvmpipe offers OpenGL ES 3.x here.
    EXPECT_GE(GLBase::getOpenGLVersion(), 3);
    EXPECT_LE(GLBase::getOpenGLVersion(), 5);
}
