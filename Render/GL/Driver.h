// The per-thread GL driver: one EGL and one OpenGL ES function table loaded
// from the libraries of one device. Every EGL and GL call goes through the
// calling thread's driver (Driver::EGL(), Driver::GL()).
#pragma once

#include <cstdint>
#include <string>

#include "Common.h"
#include "GL/EGLSuite.h"
#include "GL/OpenGLSuite.h"

namespace Orvanta {
namespace Core {

// Which copy of the EGL and OpenGL ES libraries a driver uses.
enum GLDevice : int32_t {
    // The system's libraries.
    kGLDeviceDefault = 0,
    // The private copies in "drivers" below the working directory.
    kGLDeviceDrivers = 1,
};

class Driver {
public:
    // Loads the EGL and then the OpenGL ES library of the device.
    explicit Driver(GLDevice device);
    // Drivers made by SetDriverDevice are never destroyed.
    ~Driver();
    DN_DISALLOW_COPY(Driver);

    // Library paths of a device; empty for an unknown device.
    static std::string DefaultEGLLibraryPath(GLDevice device);
    static std::string DefaultOpenGLLibraryPath(GLDevice device);

    // True for devices 0 and 1 when both of their libraries can be opened.
    static bool IsDeviceSupported(GLDevice device);
    // Creates the calling thread's driver when it has none; an unsupported
    // device falls back to the other one. A thread keeps its first driver.
    static void SetDriverDevice(GLDevice device);
    // The calling thread's driver, created for device 0 on first use.
    static Driver* CurrentDriver();
    // Makes another thread's driver the calling thread's, for a thread that
    // works for that one; drivers are not changed once loaded.
    static void ShareDriver(Driver* driver);
    static EGLSuite* EGL();
    static OpenGLSuite* GL();
    static GLDevice Device();

    EGLSuite* eglSuite() const { return mEGL; }
    OpenGLSuite* glSuite() const { return mGL; }
    GLDevice device() const { return mDevice; }

    // The calling thread's driver; null until the thread first asks for one.
    static thread_local Driver* kDNLocalDriver;

private:
    EGLSuite* mEGL;
    OpenGLSuite* mGL;
    GLDevice mDevice;
};

// Logs text and the name of the pending GL error ("%s-->%s") at the info
// level. Needs a current GL context.
void QKGetGlError(const char* text);

}  // namespace Core
}  // namespace Orvanta
