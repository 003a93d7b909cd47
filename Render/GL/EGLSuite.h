// The EGL function table of one driver: the EGL library opened by file name
// and its entry points looked up by symbol name.
#pragma once

#ifndef EGL_NO_X11
#define EGL_NO_X11
#endif
#ifndef EGL_EGL_PROTOTYPES
#define EGL_EGL_PROTOTYPES 0
#endif
#include <EGL/egl.h>
#include <EGL/eglext.h>

#include <string>

#include "Common.h"

// EGL entry points of the table, in table order: X(name, pointer type).
// clang-format off
#define DN_EGL_FUNCTIONS(X) \
    X(eglGetError, PFNEGLGETERRORPROC) \
    X(eglGetCurrentContext, PFNEGLGETCURRENTCONTEXTPROC) \
    X(eglGetCurrentDisplay, PFNEGLGETCURRENTDISPLAYPROC) \
    X(eglGetCurrentSurface, PFNEGLGETCURRENTSURFACEPROC) \
    X(eglBindAPI, PFNEGLBINDAPIPROC) \
    X(eglGetDisplay, PFNEGLGETDISPLAYPROC) \
    X(eglDestroyContext, PFNEGLDESTROYCONTEXTPROC) \
    X(eglDestroySurface, PFNEGLDESTROYSURFACEPROC) \
    X(eglChooseConfig, PFNEGLCHOOSECONFIGPROC) \
    X(eglCreateContext, PFNEGLCREATECONTEXTPROC) \
    X(eglCreatePbufferSurface, PFNEGLCREATEPBUFFERSURFACEPROC) \
    X(eglCreateWindowSurface, PFNEGLCREATEWINDOWSURFACEPROC) \
    X(eglInitialize, PFNEGLINITIALIZEPROC) \
    X(eglMakeCurrent, PFNEGLMAKECURRENTPROC) \
    X(eglSwapBuffers, PFNEGLSWAPBUFFERSPROC) \
    X(eglTerminate, PFNEGLTERMINATEPROC) \
    X(eglReleaseThread, PFNEGLRELEASETHREADPROC) \
    X(eglGetProcAddress, PFNEGLGETPROCADDRESSPROC)
// clang-format on

namespace Orvanta {
namespace Core {

class EGLSuite {
public:
    // Loads the library at path; an empty path loads nothing.
    explicit EGLSuite(const std::string& path);
    virtual ~EGLSuite();
    DN_DISALLOW_COPY(EGLSuite);

    // Opens the library lazily bound and fills every entry by name; a
    // library that cannot be opened leaves the table empty.
    void loadFunctionsFromDll(const std::string& path);
    // Leaves the table empty.
    void loadFunctionsFromSystem();

    // The dlopen handle, null when nothing was opened.
    void* handle() const { return mHandle; }

#define DN_DECLARE_ENTRY(name, type) type name = nullptr;
    DN_EGL_FUNCTIONS(DN_DECLARE_ENTRY)
#undef DN_DECLARE_ENTRY

private:
    void clear();

    void* mHandle = nullptr;
};

}  // namespace Core
}  // namespace Orvanta
