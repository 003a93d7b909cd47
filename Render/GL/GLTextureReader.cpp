/*
 * Copies a 2D texture into caller memory by attaching it to a temporary framebuffer and calling
 * glReadPixels. The work is done on the context current on the calling thread, whose read binding
 * and pack alignment are put back afterwards. A namespace-scope initialiser passes the function to
 * NvPipe_SetTextureReader during static initialisation, so no explicit setup call is needed. A
 * separate query tells whether the context offers reversed row order.
 */
#include "GL/GLTextureReader.h"

#include <climits>
#include <cstring>

#include "GL/Driver.h"
#include "Log/corelog.h"
#include "Media/NvPipeStandIn.h"

namespace Orvanta {
namespace Core {

bool GLReadTextureRGBA(uint32_t texture, uint32_t target, uint32_t width, uint32_t height, uint8_t* rgba) {
    // The INT_MAX bound keeps the casts to the signed GLsizei below from turning negative.
    if (target != GL_TEXTURE_2D || texture == 0 || !rgba || width == 0 || height == 0 ||
        width > static_cast<uint32_t>(INT_MAX) || height > static_cast<uint32_t>(INT_MAX)) {
        return false;
    }
    OpenGLSuite* gl = Driver::GL();
    if (!gl->glGenFramebuffers || !gl->glReadPixels) {
        return false;
    }
    // Errors left by earlier calls are not this read's.
    for (int i = 0; i < 16 && gl->glGetError() != GL_NO_ERROR; ++i) {
    }
    GLint previous = 0;
    GLint packAlignment = 4;
    gl->glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &previous);
    gl->glGetIntegerv(GL_PACK_ALIGNMENT, &packAlignment);
    GLuint framebuffer = 0;
    gl->glGenFramebuffers(1, &framebuffer);
    gl->glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer);
    gl->glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
    bool ok = gl->glCheckFramebufferStatus(GL_READ_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    if (ok) {
        // Alignment 1 keeps rows tightly packed: at width 3 a row is 12 bytes, which an alignment
        // of 8 would pad to 16 and so overrun a buffer of width * height * 4.
        gl->glPixelStorei(GL_PACK_ALIGNMENT, 1);
        gl->glReadPixels(0, 0, static_cast<GLsizei>(width), static_cast<GLsizei>(height), GL_RGBA,
                         GL_UNSIGNED_BYTE, rgba);
        gl->glPixelStorei(GL_PACK_ALIGNMENT, packAlignment);
    }
    // The earlier binding returns before the delete, since deleting a bound framebuffer resets the
    // binding to 0.
    gl->glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(previous));
    gl->glDeleteFramebuffers(1, &framebuffer);
    // Fetched before either result is tested, so an incomplete framebuffer does not leave its
    // error behind for later calls.
    GLenum error = gl->glGetError();
    if (!ok) {
        DNLogError("texture %u cannot be read: framebuffer incomplete", texture);
        return false;
    }
    if (error != GL_NO_ERROR) {
        DNLogError("texture %u cannot be read: GL error 0x%x", texture, error);
        return false;
    }
    return true;
}

bool GLReadsRowsInReverse() {
    OpenGLSuite* gl = Driver::GL();
    const char* extensions =
        gl->glGetString ? reinterpret_cast<const char*>(gl->glGetString(GL_EXTENSIONS)) : nullptr;
    // glGetString can return null, for instance without a current context; that counts as not
    // supported.
    return extensions && std::strstr(extensions, "GL_ANGLE_pack_reverse_row_order") != nullptr;
}

namespace {

// The hardware writer reads its textures through this from the start.
const bool kTextureReaderInstalled = (NvPipe_SetTextureReader(&GLReadTextureRGBA), true);

}  // namespace

}  // namespace Core
}  // namespace Orvanta
