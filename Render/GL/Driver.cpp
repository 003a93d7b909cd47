/*
 * Gives each thread its own driver, made on first use, through which the static accessors reach
 * the EGL and GL function tables. Choosing a device probes its libraries first and falls back to
 * the other device. The current driver is a thread-local pointer, while the list that keeps
 * drivers reachable is shared and guarded by a lock.
 */
#include "GL/Driver.h"

#include <dlfcn.h>

#include <mutex>
#include <vector>

#include "Log/corelog.h"

namespace Orvanta {
namespace Core {

thread_local Driver* Driver::kDNLocalDriver = nullptr;

namespace {

// Drivers live until the process ends; they are kept here so that they stay
// reachable after their thread has finished.
std::mutex& driversLock() {
    // Allocated and never deleted, so the lock and the list stay usable while other static objects
    // are destroyed at exit.
    static std::mutex* lock = new std::mutex;
    return *lock;
}

std::vector<Driver*>& allDrivers() {
    static std::vector<Driver*>* drivers = new std::vector<Driver*>;
    return *drivers;
}

// Probes by really opening the library; dlclose gives back only the reference taken here, so a
// copy already in use stays loaded.
bool canOpen(const std::string& path) {
    if (path.empty()) {
        return false;
    }
    void* handle = dlopen(path.c_str(), RTLD_LAZY);
    if (!handle) {
        return false;
    }
    dlclose(handle);
    return true;
}

}  // namespace

Driver::Driver(GLDevice device) : mEGL(nullptr), mGL(nullptr), mDevice(device) {
    mEGL = new EGLSuite(DefaultEGLLibraryPath(device));
    mGL = new OpenGLSuite(DefaultOpenGLLibraryPath(device));
}

Driver::~Driver() {
    // Released in the reverse order of loading.
    delete mGL;
    delete mEGL;
}

std::string Driver::DefaultEGLLibraryPath(GLDevice device) {
    switch (device) {
        case kGLDeviceDefault:
            return "libEGL.so";
        case kGLDeviceDrivers:
            return "./drivers/libEGL.so";
    }
    // Reached only by a value outside the enum, for instance one cast from an integer.
    return "";
}

std::string Driver::DefaultOpenGLLibraryPath(GLDevice device) {
    switch (device) {
        case kGLDeviceDefault:
            return "libGLESv2.so";
        case kGLDeviceDrivers:
            return "./drivers/libGLESv2.so";
    }
    return "";
}

bool Driver::IsDeviceSupported(GLDevice device) {
    if (device != kGLDeviceDefault && device != kGLDeviceDrivers) {
        return false;
    }
    return canOpen(DefaultEGLLibraryPath(device)) && canOpen(DefaultOpenGLLibraryPath(device));
}

void Driver::SetDriverDevice(GLDevice device) {
    if (kDNLocalDriver) {
        return;
    }
    Driver* driver = nullptr;
    if (device == kGLDeviceDefault) {
        // The fallback is not probed: when neither device is supported a driver is still made.
        // mDevice records the device really used, so Device() can differ from the one requested.
        driver = new Driver(IsDeviceSupported(kGLDeviceDefault) ? kGLDeviceDefault : kGLDeviceDrivers);
    } else {
        driver = new Driver(IsDeviceSupported(device) ? device : kGLDeviceDefault);
    }
    {
        // The lock covers only the shared list; the pointer set below belongs to this thread
        // alone.
        std::lock_guard<std::mutex> guard(driversLock());
        allDrivers().push_back(driver);
    }
    kDNLocalDriver = driver;
}

Driver* Driver::CurrentDriver() {
    if (!kDNLocalDriver) {
        SetDriverDevice(kGLDeviceDefault);
    }
    return kDNLocalDriver;
}

void Driver::ShareDriver(Driver* driver) {
    // The driver replaced here is not deleted, as it stays in the list. After a null, the next
    // CurrentDriver call makes a new one.
    kDNLocalDriver = driver;
}

EGLSuite* Driver::EGL() {
    return CurrentDriver()->mEGL;
}

OpenGLSuite* Driver::GL() {
    return CurrentDriver()->mGL;
}

GLDevice Driver::Device() {
    return CurrentDriver()->mDevice;
}

void QKGetGlError(const char* text) {
    OpenGLSuite* gl = Driver::GL();
    // Reading the error also clears it, so a later glGetError no longer sees it. Without a loaded
    // entry point the result reads as GL_NO_ERROR.
    GLenum error = gl->glGetError ? gl->glGetError() : GL_NO_ERROR;
    const char* name = "Unknown GL Error";
    switch (error) {
        case GL_NO_ERROR:
            name = "GL_NO_ERROR";
            break;
        case GL_INVALID_ENUM:
            name = "GL_INVALID_ENUM";
            break;
        case GL_INVALID_VALUE:
            name = "GL_INVALID_VALUE";
            break;
        case GL_INVALID_OPERATION:
            name = "GL_INVALID_OPERATION";
            break;
        case GL_OUT_OF_MEMORY:
            name = "GL_OUT_OF_MEMORY";
            break;
        case GL_INVALID_FRAMEBUFFER_OPERATION:
            name = "GL_INVALID_FRAMEBUFFER_OPERATION";
            break;
        default:
            break;
    }
    DNLogInfo("%s-->%s", text ? text : "", name);
}

}  // namespace Core
}  // namespace Orvanta
