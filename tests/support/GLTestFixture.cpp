/*
 * Gives each test a current offscreen GL context and reads pixels back from the bound framebuffer
 * or from a texture. The read helpers go through the calling thread's driver, so they need the
 * context that SetUp makes current. ScopedDriver instead installs a driver of its own for the
 * thread while it lives.
 */
#include "support/GLTestFixture.h"

#include <dlfcn.h>
#include <link.h>

#include <cstring>
#include <string>

#include "GL/Driver.h"

namespace TestUtil {

using Orvanta::Core::Driver;

void GLTestFixture::SetUp() {
    mContext = Orvanta::Core::GLContextGet(kWidth, kHeight, nullptr);
    ASSERT_NE(mContext, nullptr) << "no offscreen GL context";
    ASSERT_TRUE(Orvanta::Core::GLContextMakeCurrent(mContext));
    // Comes after the context is made, as the walk finds only modules that are already loaded.
    keepGLDriversLoaded();
}

void GLTestFixture::TearDown() {
    // gtest runs TearDown even after a fatal failure in SetUp, so the context may be null.
    if (mContext) {
        Driver::GL()->glFinish();
        Orvanta::Core::GLContextDoneUse(mContext);
        mContext = nullptr;
    }
}

void keepGLDriversLoaded() {
    std::vector<std::string> modules;
    dl_iterate_phdr(
        [](struct dl_phdr_info* info, size_t, void* data) {
            if (info->dlpi_name && strstr(info->dlpi_name, "_dri.so")) {
                static_cast<std::vector<std::string>*>(data)->push_back(info->dlpi_name);
            }
            // Zero continues the walk; any other value would end it.
            return 0;
        },
        &modules);
    for (const auto& module : modules) {
        // A second reference that is never closed; the module stays loaded.
        dlopen(module.c_str(), RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
    }
}

Driver* threadDriver() {
    return Driver::kDNLocalDriver;
}

ScopedDriver::ScopedDriver(Orvanta::Core::GLDevice device) : mDriver(new Driver(device)) {
    Driver::kDNLocalDriver = mDriver.get();
}

ScopedDriver::~ScopedDriver() {
    // Cleared before the member mDriver is destroyed, so the thread's pointer never dangles. An
    // earlier driver is not put back.
    Driver::kDNLocalDriver = nullptr;
}

std::vector<uint8_t> readPixelsRGBA(int x, int y, int width, int height) {
    std::vector<uint8_t> pixels(static_cast<size_t>(width) * static_cast<size_t>(height) * 4, 0);
    auto* gl = Driver::GL();
    // Rows must be tight to fit the vector: with an alignment of 8, a row of 3 pixels would take
    // 16 bytes instead of 12.
    gl->glPixelStorei(GL_PACK_ALIGNMENT, 1);
    gl->glReadPixels(x, y, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    return pixels;
}

std::vector<uint8_t> readTextureRGBA(unsigned int texture, int width, int height) {
    auto* gl = Driver::GL();
    GLint previous = 0;
    // Remembered and bound again below, so that reading a texture does not redirect the caller's
    // later draws.
    gl->glGetIntegerv(GL_FRAMEBUFFER_BINDING, &previous);
    GLuint framebuffer = 0;
    gl->glGenFramebuffers(1, &framebuffer);
    gl->glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    gl->glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
    EXPECT_EQ(gl->glCheckFramebufferStatus(GL_FRAMEBUFFER), static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE));
    std::vector<uint8_t> pixels = readPixelsRGBA(0, 0, width, height);
    gl->glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(previous));
    gl->glDeleteFramebuffers(1, &framebuffer);
    return pixels;
}

}  // namespace TestUtil
