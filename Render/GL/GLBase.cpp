/*
 * Creates GL textures, fills them from raw or decoded pixels, and answers questions about the
 * context's version and limits. New textures go through one internal helper that sets the
 * filtering and checks the size before asking for storage. The update functions pick a pixel
 * format, then either overwrite an existing texture or create one, and record its orientation in
 * the flip flag. Nearly everything here calls the driver, so a context must be current on the
 * calling thread.
 */
#include "GL/GLBase.h"

#include <climits>
#include <cstdlib>
#include <cstring>

#include "GL/Driver.h"
#include "Log/corelog.h"
#include "Media/ImageLoader.h"
#include "Media/QKPixelData.h"

namespace Orvanta {
namespace Core {

GLBase::~GLBase() = default;

int GLBase::getOpenGLVersion() {
    OpenGLSuite* gl = Driver::GL();
    if (!gl->glGetString) {
        return 0;
    }
    const char* version = reinterpret_cast<const char*>(gl->glGetString(GL_VERSION));
    if (!version) {
        return 0;
    }
    // ES version strings carry this prefix, while desktop strings start directly with the number,
    // so the two are matched differently.
    if (strstr(version, "OpenGL ES")) {
        static const struct {
            const char* text;
            int code;
        } kES[] = {
            {"OpenGL ES 3.2", 5}, {"OpenGL ES 3.1", 4}, {"OpenGL ES 3.0", 3},
            {"OpenGL ES 2.", 2},  {"OpenGL ES 1.", 1},
        };
        for (const auto& entry : kES) {
            if (strstr(version, entry.text)) {
                return entry.code;
            }
        }
        // An ES version that matches no entry is treated as the newest known one.
        return 5;
    }
    static const char* const kDesktop[] = {"1.0", "1.1", "1.2", "1.3", "1.4", "1.5", "2.0",
                                           "2.1", "3.0", "3.1", "3.2", "3.3", "4.0", "4.1"};
    for (size_t i = 0; i < sizeof(kDesktop) / sizeof(kDesktop[0]); ++i) {
        // Only the first three characters count: "3.3.0" matches index 11 and gives 31, while
        // "4.6" matches nothing and falls through to 34.
        if (strncmp(version, kDesktop[i], 3) == 0) {
            return 20 + static_cast<int>(i);
        }
    }
    return 34;
}

namespace {

// Linear filtering and edge clamping on the bound 2D texture.
void applyTextureParameters(OpenGLSuite* gl) {
    // The default minifying filter expects mip-maps; with only level 0 present, the texture would
    // be incomplete and could not be sampled properly.
    gl->glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    gl->glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    gl->glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    gl->glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
}

unsigned int createTexture(int width, int height, GLint internalFormat, GLenum format, GLenum type,
                           const unsigned char* pixels) {
    OpenGLSuite* gl = Driver::GL();
    GLuint texture = 0;
    gl->glGenTextures(1, &texture);
    gl->glActiveTexture(GL_TEXTURE0);
    gl->glBindTexture(GL_TEXTURE_2D, texture);
    applyTextureParameters(gl);
    // A refused size still yields a texture name, so a non-zero result does not prove that there
    // is an image behind it. Null pixels allocate storage with undefined contents.
    if (TextureSizeSupported(width, height)) {
        gl->glTexImage2D(GL_TEXTURE_2D, 0, internalFormat, width, height, 0, format, type, pixels);
    }
    gl->glBindTexture(GL_TEXTURE_2D, 0);
    return texture;
}

// Replaces the pixels of a named texture, or makes a new one.
void uploadPixels(GLTexture* texture, int width, int height, GLenum format, const unsigned char* pixels) {
    OpenGLSuite* gl = Driver::GL();
    if (texture->id != 0) {
        gl->glActiveTexture(GL_TEXTURE0);
        gl->glBindTexture(GL_TEXTURE_2D, texture->id);
        // This writes into the existing storage from its lower corner and cannot enlarge it. An
        // image larger than that storage raises a GL error and leaves the old pixels in place.
        gl->glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width, height, format, GL_UNSIGNED_BYTE, pixels);
        gl->glBindTexture(GL_TEXTURE_2D, 0);
        return;
    }
    // The same value serves as internal format and pixel format, as OpenGL ES requires for unsized
    // formats.
    texture->id = createTexture(width, height, static_cast<GLint>(format), format, GL_UNSIGNED_BYTE, pixels);
}

// Takes ownership of the decoder's buffer. A null buffer returns false before the texture or the
// output sizes are touched.
bool uploadDecoded(unsigned char* pixels, int width, int height, ColorFormat format, bool flag,
                   GLTexture* texture, int* outWidth, int* outHeight) {
    if (!pixels) {
        return false;
    }
    // Any decoded format other than RGB is uploaded as BGRA.
    GLenum glFormat = format == kColorFormatRGB ? GL_RGB : GL_BGRA_EXT;
    uploadPixels(texture, width, height, glFormat, pixels);
    texture->flip = !flag;
    // GL has copied the pixels by the time the upload call returns, so the buffer can go at once.
    free(pixels);
    if (outWidth) {
        *outWidth = width;
    }
    if (outHeight) {
        *outHeight = height;
    }
    return true;
}

}  // namespace

bool TextureSizeSupported(int width, int height) {
    OpenGLSuite* gl = Driver::GL();
    GLint maxTexture = 0;
    GLint maxRenderbuffer = 0;
    gl->glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxTexture);
    gl->glGetIntegerv(GL_MAX_RENDERBUFFER_SIZE, &maxRenderbuffer);
    // The smaller limit wins, and a renderbuffer limit of 0 is ignored. With 16384 for textures
    // and 8192 for renderbuffers, a 10000x100 image is refused.
    const GLint limit = maxRenderbuffer > 0 && maxRenderbuffer < maxTexture ? maxRenderbuffer : maxTexture;
    // Zero sides pass, so an empty image is not an error.
    if (width >= 0 && height >= 0 && width <= limit && height <= limit) {
        return true;
    }
    DNLogError("Texture size %dx%d is outside 0..%d, no storage is made", width, height, limit);
    return false;
}

unsigned int CreateTexture(int width, int height, bool alpha, unsigned char* pixels) {
    // Rows are read as tightly packed: 5 RGB pixels take 15 bytes, which an alignment of 4 would
    // read as 16. The setting stays in force for later uploads.
    Driver::GL()->glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    GLenum format = alpha ? GL_RGBA : GL_RGB;
    return createTexture(width, height, static_cast<GLint>(format), format, GL_UNSIGNED_BYTE, pixels);
}

unsigned int CreateNearestSampler() {
    OpenGLSuite* gl = Driver::GL();
    // These entry points are null when the driver did not provide them, so they are tested before
    // use.
    if (!gl->glGenSamplers || !gl->glSamplerParameteri) {
        return 0;
    }
    GLuint sampler = 0;
    gl->glGenSamplers(1, &sampler);
    gl->glSamplerParameteri(sampler, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    gl->glSamplerParameteri(sampler, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    gl->glSamplerParameteri(sampler, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    gl->glSamplerParameteri(sampler, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    return sampler;
}

// Takes the name by reference and zeroes it, so calling again does nothing.
void DeleteSampler(unsigned int& sampler) {
    if (sampler != 0) {
        Driver::GL()->glDeleteSamplers(1, &sampler);
        sampler = 0;
    }
}

bool TextureLevelSize(unsigned int texture, int& width, int& height) {
    OpenGLSuite* gl = Driver::GL();
    width = 0;
    height = 0;
    if (!gl->glGetTexLevelParameteriv) {
        return false;
    }
    constexpr GLenum kTextureWidth = 0x1000;
    constexpr GLenum kTextureHeight = 0x1001;
    // Starting from 0 means a texture without storage reports 0 x 0 while the result is still
    // true: true says the query ran, not that an image exists.
    GLint w = 0;
    GLint h = 0;
    gl->glActiveTexture(GL_TEXTURE0);
    gl->glBindTexture(GL_TEXTURE_2D, texture);
    gl->glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, kTextureWidth, &w);
    gl->glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, kTextureHeight, &h);
    gl->glBindTexture(GL_TEXTURE_2D, 0);
    width = w;
    height = h;
    return true;
}

// Leaves the unpack alignment alone, so the rows must match the one in force: 3 RGB pixels take 18
// bytes, but 20 under an alignment of 4.
unsigned int CreateTextureFloat(int width, int height, bool alpha, unsigned char* pixels) {
    return createTexture(width, height, alpha ? GL_RGBA16F : GL_RGB16F, alpha ? GL_RGBA : GL_RGB,
                         GL_HALF_FLOAT, pixels);
}

bool UpdatePixelDataTexture(GLTexture* texture, std::shared_ptr<QKPixelData> pixelData, AVFileType fileType) {
    if (!texture || !pixelData || !pixelData->pixels) {
        return false;
    }
    GLenum format = GL_RGBA;
    // RGB is decided by the pixel record alone; the file type only chooses between BGRA and RGBA
    // for the rest. The pixels stay with their record and are not freed here.
    if (pixelData->format == kColorFormatRGB) {
        format = GL_RGB;
        // Rows of 3-byte pixels need not end on a 4-byte boundary.
        Driver::GL()->glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    } else if (fileType == kAVFileTypeImage || fileType == kAVFileTypeImageSequence) {
        format = GL_BGRA_EXT;
    }
    uploadPixels(texture, pixelData->width, pixelData->height, format, pixelData->pixels);
    texture->flip = !pixelData->bottomUp;
    return true;
}

bool UpdateImageTexture(const std::string& path, GLTexture* texture, int* width, int* height) {
    if (!texture) {
        return false;
    }
    Driver::GL()->glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    int w = 0;
    int h = 0;
    ColorFormat format = kColorFormatNone;
    bool flag = false;
    unsigned char* pixels = ImageLoader::instance()->load(path, w, h, format, flag);
    return uploadDecoded(pixels, w, h, format, flag, texture, width, height);
}

bool UpdateImageTexture(unsigned char* data, unsigned long size, GLTexture* texture, int* width,
                        int* height) {
    // The loader takes a 32-bit size, so a larger one is rejected instead of being cut down by the
    // cast: 4294967297 would become 1.
    if (!texture || size > UINT_MAX) {
        return false;
    }
    int w = 0;
    int h = 0;
    ColorFormat format = kColorFormatNone;
    bool flag = false;
    unsigned char* pixels =
        ImageLoader::instance()->load(data, static_cast<unsigned int>(size), w, h, format, flag);
    return uploadDecoded(pixels, w, h, format, flag, texture, width, height);
}

}  // namespace Core
}  // namespace Orvanta
