// Drawing the root on the real GL context: the built-in textures, face
// culling, and the decoded-frame cache kept one frame ahead.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "GL/Driver.h"
#include "GL/GLBase.h"
#include "Manager/DefaultPicture.h"
#include "Manager/RenderManager.h"
#include "ManagerFixtures.h"
#include "Media/AVSource.h"
#include "Media/SourceManager.h"
#include "Template/Config.h"
#include "support/GLTestFixture.h"

using namespace Orvanta::Core;
using ManagerTest::media;
using ManagerTest::plainConfig;

namespace {

// The fixture supplies the GL context that context() hands to the managers, so a manager must be
// built inside a test body.
class RootDrawing : public TestUtil::GLTestFixture {};

// RGBA rows of a texture, bottom row first.
std::vector<uint8_t> readTexture(const GLTexture& texture, int width, int height) {
    // A texture cannot be read directly here, so it is attached to a temporary framebuffer and
    // read through that.
    OpenGLSuite* gl = Driver::GL();
    GLuint framebuffer = 0;
    gl->glGenFramebuffers(1, &framebuffer);
    gl->glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    gl->glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture.id, 0);
    // This is EXPECT and not ASSERT because gtest's fatal assertions need a function that returns
    // void.
    EXPECT_EQ(gl->glCheckFramebufferStatus(GL_FRAMEBUFFER), static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE));
    std::vector<uint8_t> pixels = TestUtil::readPixelsRGBA(0, 0, width, height);
    // Framebuffer 0 is bound again before the temporary one is deleted. Whatever was bound before
    // the call is not restored, so a caller that needs another framebuffer must bind it again.
    gl->glBindFramebuffer(GL_FRAMEBUFFER, 0);
    gl->glDeleteFramebuffers(1, &framebuffer);
    return pixels;
}

// The built-in picture as ffmpeg decodes it, top row first; the Base64
// text decoded by openssl.
std::vector<uint8_t> referencePicture(const TestUtil::TempDir& dir) {
    const std::string text = dir.path() + "/picture.b64";
    const std::string jpeg = dir.path() + "/picture.jpg";
    const std::string raw = dir.path() + "/picture.rgba";
    TestUtil::writeFile(text, std::string(kDefaultPictureBase64, kDefaultPictureBase64Length));
    // The -A option makes openssl take the text as one unbroken line.
    TestUtil::ChildResult decoded =
        TestUtil::runCommand({"openssl", "base64", "-d", "-A", "-in", text, "-out", jpeg});
    EXPECT_EQ(decoded.exitCode, 0) << decoded.err;
    // The probe pins codec and size, because the test below indexes the pixels as 102 x 76 without
    // asking the file again.
    TestUtil::ChildResult probe =
        TestUtil::runCommand({"ffprobe", "-v", "error", "-show_entries", "stream=codec_name,width,height",
                              "-of", "csv=p=0", jpeg});
    EXPECT_EQ(probe.out, "mjpeg,102,76\n");
    // Raw RGBA has no header or row padding, so the output is exactly 102 * 76 * 4 = 31008 bytes.
    TestUtil::ChildResult converted = TestUtil::runCommand(
        {"ffmpeg", "-nostdin", "-v", "error", "-y", "-i", jpeg, "-f", "rawvideo", "-pix_fmt", "rgba", raw});
    EXPECT_EQ(converted.exitCode, 0) << converted.err;
    const std::string bytes = TestUtil::readFile(raw);
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

}  // namespace

// A width of 0 makes the configuration invalid. The draw must still create both built-in textures,
// while the time stays at frame 0 and the manager counts as finished.
TEST_F(RootDrawing, AnInvalidManagerOnlyMakesTheBuiltInTextures) {
    auto config = plainConfig(0, 48, 10, 20);
    RenderManager manager(config.get(), context(), false, 0, -1);
    ASSERT_FALSE(manager.isValid());
    manager.draw(GLTexture());
    ASSERT_NE(manager.mEmptyTexture.id, 0u);
    ASSERT_NE(manager.mPictureTexture.id, 0u);
    EXPECT_EQ(manager.currentLocalTime().frame(), 0);
    EXPECT_TRUE(manager.isComeToEnd());

    // 10 x 10, every byte 0.
    EXPECT_EQ(readTexture(manager.mEmptyTexture, 10, 10), std::vector<uint8_t>(400, 0));

    // 102 x 76, opaque, the picture's pixels up to decoder rounding.
    TestUtil::TempDir dir;
    const std::vector<uint8_t> expected = referencePicture(dir);
    // This must be fatal: the loop below indexes both vectors by the fixed size, and a short
    // reference would be read past its end.
    ASSERT_EQ(expected.size(), 102u * 76u * 4u);
    const std::vector<uint8_t> actual = readTexture(manager.mPictureTexture, 102, 76);
    double difference = 0;
    int worst = 0;
    for (int row = 0; row < 76; ++row) {
        // GL rows start at the bottom unless the texture is marked flipped.
        const int sourceRow = manager.mPictureTexture.flip ? row : 75 - row;
        for (int x = 0; x < 102 * 4; ++x) {
            // The bytes are promoted to int before the subtraction, so a darker pixel gives a
            // negative number for abs and not a wrapped one. For an unflipped texture, row 0 is
            // compared with reference row 75.
            const int d = std::abs(actual[row * 102 * 4 + x] - expected[sourceRow * 102 * 4 + x]);
            difference += d;
            worst = std::max(worst, d);
        }
    }
    // The mean runs over all four channels and allows less than 2 of 255 levels per byte. The
    // limit on the worst byte catches a small damaged area that such a mean would hide.
    EXPECT_LT(difference / expected.size(), 2.0);
    EXPECT_LE(worst, 48);

    // Made once.
    const uint32_t empty = manager.mEmptyTexture.id;
    // The IDs are kept so that the second draw can be seen to reuse the textures and not create
    // new ones.
    const uint32_t picture = manager.mPictureTexture.id;
    manager.draw(GLTexture());
    EXPECT_EQ(manager.mEmptyTexture.id, empty);
    EXPECT_EQ(manager.mPictureTexture.id, picture);
}

TEST_F(RootDrawing, DrawingSwitchesFaceCullingOff) {
    auto config = plainConfig(32, 32, 10, 4);
    RenderManager manager(config.get(), context(), false, 0, -1);
    // Culling is switched on first, since it is off by default in GL and the check would otherwise
    // pass without the draw doing anything.
    Driver::GL()->glEnable(GL_CULL_FACE);
    manager.draw(GLTexture());
    EXPECT_EQ(Driver::GL()->glIsEnabled(GL_CULL_FACE), GL_FALSE);
    EXPECT_NE(manager.mEmptyTexture.id, 0u);
}

// The configuration has four frames, 0 to 3. After each draw the cache must already stand on the
// following frame, except on the last one, where there is no frame 4 to move to.
TEST_F(RootDrawing, TheCacheDecodesFromTheNextFrameUntilTheLastOne) {
    // Off by default, and never for an invalid manager.
    auto plain = plainConfig(32, 32, 10, 4);
    RenderManager uncached(plain.get(), context(), false, 0, -1);
    uncached.createSourceManager();
    EXPECT_EQ(uncached.sourceManager(), nullptr);
    auto broken = plainConfig(32, 0, 10, 4);
    // The cache is enabled here so that the zero height is the one reason left for getting no
    // source manager.
    broken->getSettings()->enableSourceCache(true);
    RenderManager invalid(broken.get(), context(), false, 0, -1);
    invalid.createSourceManager();
    EXPECT_EQ(invalid.sourceManager(), nullptr);

    auto config = plainConfig(32, 32, 10, 4);
    config->getSettings()->enableSourceCache(true);
    RenderManager manager(config.get(), context(), false, 0, -1);
    manager.createSourceManager();
    SourceManager* cache = manager.sourceManager();
    ASSERT_NE(cache, nullptr);
    // A second call must keep the existing cache; a replacement would leave the pointer held above
    // dangling or stale.
    manager.createSourceManager();
    EXPECT_EQ(manager.sourceManager(), cache);
    manager.startSourceManager();

    // Drawing comes before stepping. With frame 0 drawn the cache reports 1, then stepForward
    // moves the manager to 1, and after three rounds it stands on frame 3.
    for (long frame = 0; frame < 3; ++frame) {
        SCOPED_TRACE(frame);
        manager.draw(GLTexture());
        EXPECT_EQ(cache->currentFrameIndex(), frame + 1);
        EXPECT_TRUE(manager.stepForward());
    }
    // The last frame: drawn, but nothing comes after it.
    ASSERT_TRUE(manager.isComeToEnd());
    manager.draw(GLTexture());
    EXPECT_EQ(cache->currentFrameIndex(), 3);
    // The refused step must leave the position alone, which the frame check after it confirms.
    EXPECT_FALSE(manager.stepForward());
    EXPECT_EQ(manager.currentLocalTime().frame(), 3);
}

// The cache keeps its own map from source key to media file, and these checks hold it in line with
// the manager's sources. startSourceManager is not called, so the entries depend on creating and
// replacing sources alone.
TEST_F(RootDrawing, CacheEntriesFollowTheRegistry) {
    auto config = plainConfig(32, 32, 10, 4);
    config->getSettings()->enableSourceCache(true);
    RenderManager manager(config.get(), context(), false, 0, -1);
    manager.createSourceManager();
    SourceManager* cache = manager.sourceManager();
    ASSERT_NE(cache, nullptr);
    manager.createAVFileSource(media("dot.png"), "old", 0, "");
    manager.createAVFileSource(media("tone.mp4"), "new", 0, "");
    ASSERT_EQ(cache->cacheKey("old"), media("dot.png"));
    ASSERT_EQ(cache->cacheKey("new"), media("tone.mp4"));
    // A second source under a taken key leaves the first one's entry alone.
    EXPECT_EQ(manager.createAVFileSource(media("mute.mp4"), "old", 0, ""), "old");
    EXPECT_EQ(cache->cacheKey("old"), media("dot.png"));
    EXPECT_EQ(manager.source("old")->mainFile(), media("dot.png"));

    // The replacement moves the second source under the key of the first: "old" then leads to
    // tone.mp4 and "new" is gone from both the manager and the cache.
    manager.replaceAVSource(manager.source("old"), manager.source("new"), nullptr);
    EXPECT_EQ(cache->cacheKey("old"), media("tone.mp4"));
    EXPECT_EQ(cache->cacheKey("new"), "");
    EXPECT_EQ(manager.source("old")->mainFile(), media("tone.mp4"));
    EXPECT_EQ(manager.source("new"), nullptr);
}
