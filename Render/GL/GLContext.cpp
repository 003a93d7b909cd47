/*
 * Creates, activates and destroys off-screen EGL contexts, each described by a heap record holding
 * its display, surface and context. Creation prefers a display for a chosen device and falls back
 * to the default display. Contexts on one device share an EGL display, so a mutex-guarded count
 * per display decides when it may be terminated. A new context is not current: the caller makes it
 * current before any GL call and finally hands the record back to be unbound, destroyed and
 * deleted.
 */
#include "GL/GLContext.h"

#include <cstdio>
#include <map>
#include <mutex>

#include "GL/Driver.h"

namespace Orvanta {
namespace Core {

namespace {

// clang-format off
const EGLint configAttribs[] = {
    EGL_SURFACE_TYPE, EGL_PBUFFER_BIT,
    EGL_BUFFER_SIZE, 32,
    EGL_ALPHA_SIZE, 8,
    EGL_BLUE_SIZE, 8,
    EGL_GREEN_SIZE, 8,
    EGL_RED_SIZE, 8,
    EGL_DEPTH_SIZE, 24,
    EGL_STENCIL_SIZE, 8,
    EGL_RENDERABLE_TYPE, EGL_OPENGL_ES_BIT,
    EGL_NONE,
};
// clang-format on

const int kMaxDevices = 8;

// Displays are shared by every context on the same device, so a display is
// terminated only when the last context that initialised it is released.
std::mutex& displayLock() {
    // Allocated once and never freed, so the lock still exists if a context is released while
    // static objects are being destroyed. The map below follows the same pattern.
    static std::mutex* lock = new std::mutex;
    return *lock;
}

// Number of live records per display. Callers must hold displayLock while they use the map.
std::map<EGLDisplay, int>& displayUsers() {
    static std::map<EGLDisplay, int>* users = new std::map<EGLDisplay, int>;
    return *users;
}

void retainDisplay(EGLDisplay display) {
    std::lock_guard<std::mutex> guard(displayLock());
    // A display seen for the first time starts from 0 and becomes 1.
    ++displayUsers()[display];
}

// True when the caller released the last user of the display.
bool releaseDisplay(EGLDisplay display) {
    std::lock_guard<std::mutex> guard(displayLock());
    auto& users = displayUsers();
    auto it = users.find(display);
    // A display that was never counted has no other known user, so the caller may terminate it.
    if (it == users.end()) {
        return true;
    }
    // With two users the first release leaves 1 and returns false; the second reaches 0, removes
    // the entry and returns true.
    if (--it->second > 0) {
        return false;
    }
    users.erase(it);
    return true;
}

EGLint pendingError(EGLSuite* egl) {
    // Reading the error also clears it for the calling thread, so each log line reports a fresh
    // state.
    return egl->eglGetError ? egl->eglGetError() : EGL_SUCCESS;
}

// The entries that creating and releasing a context call.
bool hasContextEntries(EGLSuite* egl) {
    return egl->eglGetDisplay && egl->eglInitialize && egl->eglChooseConfig && egl->eglCreatePbufferSurface &&
           egl->eglBindAPI && egl->eglCreateContext && egl->eglMakeCurrent && egl->eglDestroyContext &&
           egl->eglDestroySurface && egl->eglTerminate && egl->eglReleaseThread;
}

// Destroys the record's context and surface and gives up its display; with
// unbind, also clears the calling thread's current context and EGL state.
void releaseHandles(EGLSuite* egl, GLContext* record, bool unbind) {
    if (record->display == EGL_NO_DISPLAY) {
        return;
    }
    if (record->context != EGL_NO_CONTEXT) {
        egl->eglDestroyContext(record->display, record->context);
    }
    if (record->surface != EGL_NO_SURFACE) {
        egl->eglDestroySurface(record->display, record->surface);
    }
    // A context that is still current is only marked for deletion by EGL; clearing the binding
    // lets it really go. A failed creation passes false, so whatever context the thread already
    // had stays current.
    if (unbind) {
        egl->eglMakeCurrent(record->display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    }
    // Terminating invalidates the display for every context on it, hence the count, and hence its
    // place after the handles are destroyed.
    if (releaseDisplay(record->display)) {
        egl->eglTerminate(record->display);
    }
    if (unbind) {
        egl->eglReleaseThread();
    }
}

}  // namespace

GLContext* GLContextGet(int width, int height, void* share) {
    return GLContextGet(width, height, share, 0);
}

// Returns null on failure, with nothing left allocated or counted. A caller that gets a record
// must end it with GLContextDoneUse.
GLContext* GLContextGet(int width, int height, void* share, int deviceIndex) {
    EGLSuite* egl = Driver::EGL();
    GLContext* record = new GLContext;
    record->width = width;
    record->height = height;
    record->share = share;
    record->deviceIndex = deviceIndex;

    PFNEGLQUERYDEVICESEXTPROC queryDevices = nullptr;
    PFNEGLGETPLATFORMDISPLAYEXTPROC getPlatformDisplay = nullptr;
    // Device selection is an EGL extension, so its functions are looked up at run time and may be
    // missing.
    if (egl->eglGetProcAddress) {
        queryDevices =
            reinterpret_cast<PFNEGLQUERYDEVICESEXTPROC>(egl->eglGetProcAddress("eglQueryDevicesEXT"));
        getPlatformDisplay = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(
            egl->eglGetProcAddress("eglGetPlatformDisplayEXT"));
    }

    EGLDisplay display = EGL_NO_DISPLAY;
    if (queryDevices && getPlatformDisplay) {
        EGLDeviceEXT devices[kMaxDevices] = {};
        EGLint count = 0;
        if (!queryDevices(kMaxDevices, devices, &count) || count < 0) {
            count = 0;
        }
        printf("Detected %d display devices\n", count);
        // An index outside the list falls back to the first device: with 2 devices, index 5
        // becomes 0. The record keeps the corrected index.
        if (record->deviceIndex < 0 || record->deviceIndex >= count) {
            record->deviceIndex = 0;
        }
        if (count > 0) {
            display = getPlatformDisplay(EGL_PLATFORM_DEVICE_EXT, devices[record->deviceIndex], nullptr);
        }
    }
    // Covers missing extensions, an empty device list and a failed device display.
    if (display == EGL_NO_DISPLAY && hasContextEntries(egl)) {
        display = egl->eglGetDisplay(EGL_DEFAULT_DISPLAY);
    }
    printf("Create EGL Display:%p, Device: %d, error:%x\n", display, record->deviceIndex,
           static_cast<unsigned>(pendingError(egl)));
    // The display is not counted yet at this point, so deleting the record is all the cleanup
    // needed.
    if (display == EGL_NO_DISPLAY || !hasContextEntries(egl)) {
        puts("Fail to create EGLDisplay");
        fflush(stdout);
        delete record;
        return nullptr;
    }
    record->display = display;
    // Counted before anything else can fail, so that releaseHandles on the failure path gives back
    // exactly this use.
    retainDisplay(display);

    EGLint major = 0;
    EGLint minor = 0;
    if (egl->eglInitialize(display, &major, &minor)) {
        printf("EGL init success:major:%d, minor:%d\n", major, minor);
    } else {
        // Only logged here; the function gives up later, when the surface or the context turns out
        // to be missing.
        puts("EGL init fail");
    }

    EGLConfig config = nullptr;
    EGLint configCount = 0;
    egl->eglChooseConfig(display, configAttribs, &config, 1, &configCount);

    const EGLint pbufferAttribs[] = {EGL_WIDTH, width, EGL_HEIGHT, height, EGL_NONE};
    record->surface = egl->eglCreatePbufferSurface(display, config, pbufferAttribs);
    printf("Create EGL Surface:%p error:%x\n", record->surface, static_cast<unsigned>(pendingError(egl)));

    // eglCreateContext creates for the API bound to the calling thread, so this has to come first.
    egl->eglBindAPI(EGL_OPENGL_ES_API);

    const EGLint contextAttribs[] = {EGL_CONTEXT_CLIENT_VERSION, 2, EGL_NONE};
    // A context record on the same display to share objects with.
    const GLContext* shared = static_cast<const GLContext*>(share);
    // Objects can be shared only within one display. A share record on another display is ignored,
    // and the new context is created without sharing.
    const EGLContext shareContext =
        shared && shared->display == display && shared->context != EGL_NO_CONTEXT ? shared->context : EGL_NO_CONTEXT;
    record->context = egl->eglCreateContext(display, config, shareContext, contextAttribs);
    printf("Create EGL Context:%p error:%x\n", record->context, static_cast<unsigned>(pendingError(egl)));
    fflush(stdout);

    // Either handle may be the missing one; releaseHandles skips it and destroys the other.
    if (record->surface == EGL_NO_SURFACE || record->context == EGL_NO_CONTEXT) {
        releaseHandles(egl, record, false);
        delete record;
        return nullptr;
    }
    return record;
}

bool GLContextMakeCurrent(GLContext* context) {
    puts("Begin make context current");
    EGLSuite* egl = Driver::EGL();
    // A null record counts as failure and returns false.
    bool made = context && egl->eglMakeCurrent &&
                egl->eglMakeCurrent(context->display, context->surface, context->surface, context->context);
    puts(made ? "Make context current success" : "Make context current fail");
    fflush(stdout);
    return made;
}

// Unbinds on the calling thread only, so call it on the thread that used the context. The record
// is deleted and the pointer must not be used again.
void GLContextDoneUse(GLContext* context) {
    if (!context) {
        return;
    }
    EGLSuite* egl = Driver::EGL();
    if (egl->eglMakeCurrent) {
        egl->eglMakeCurrent(context->display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    }
    if (hasContextEntries(egl)) {
        releaseHandles(egl, context, true);
    }
    delete context;
}

}  // namespace Core
}  // namespace Orvanta
