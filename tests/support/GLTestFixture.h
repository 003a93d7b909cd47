// An offscreen GL context for GL tests, and reading pixels back.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include <memory>

#include "GL/Driver.h"
#include "GL/GLContext.h"

namespace TestUtil {

// Creates a small pbuffer context on the test's thread and makes it
// current for the test; released after it.
class GLTestFixture : public ::testing::Test {
protected:
    static constexpr int kWidth = 64;
    static constexpr int kHeight = 64;

    void SetUp() override;
    void TearDown() override;

    Orvanta::Core::GLContext* context() const { return mContext; }

private:
    Orvanta::Core::GLContext* mContext = nullptr;
};

// The calling thread's driver, null when it has none yet. Tests read and
// set Driver::kDNLocalDriver only through these out-of-line helpers: in a
// position-independent executable built with UBSan, binutils' TLS
// relaxation breaks the null check of a direct access.
Orvanta::Core::Driver* threadDriver();

// Installs a driver of the test's own as the calling thread's driver (so
// that its table entries can be replaced) and removes it again.
class ScopedDriver {
public:
    explicit ScopedDriver(Orvanta::Core::GLDevice device);
    ~ScopedDriver();
    ScopedDriver(const ScopedDriver&) = delete;
    ScopedDriver& operator=(const ScopedDriver&) = delete;

    Orvanta::Core::Driver* get() const { return mDriver.get(); }

private:
    std::unique_ptr<Orvanta::Core::Driver> mDriver;
};

// Marks the GL driver modules that EGL has loaded (Mesa's "*_dri.so") as
// never unloaded, so that the leak checker still sees their globals and
// names their frames after the last display is terminated.
void keepGLDriversLoaded();

// Reads a rectangle of the bound read framebuffer as RGBA bytes, rows from
// the bottom row up (GL order).
std::vector<uint8_t> readPixelsRGBA(int x, int y, int width, int height);

// Reads a texture through a framebuffer of its own as RGBA bytes, rows from
// the bottom row up; the caller's framebuffer binding is kept.
std::vector<uint8_t> readTextureRGBA(unsigned int texture, int width, int height);

}  // namespace TestUtil
