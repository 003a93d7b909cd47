// Offscreen OpenGL ES contexts on an EGL pbuffer surface. Progress lines go
// to standard output.
#pragma once

#include <cstdint>

#include "GL/EGLSuite.h"

namespace Orvanta {
namespace Core {

struct GLContext {
    EGLDisplay display = EGL_NO_DISPLAY;
    EGLSurface surface = EGL_NO_SURFACE;
    EGLContext context = EGL_NO_CONTEXT;
    int32_t width = 0;
    int32_t height = 0;
    // The context record whose objects this one shares (null: none).
    void* share = nullptr;
    // Index into the EGL device list; 0 when out of range.
    int32_t deviceIndex = 0;
};

// Creates a context with a width x height pbuffer on EGL device 0 (or the
// default display), sharing objects with share (a GLContext* on the same
// display, or null). The context is not made current. Returns null, after
// printing why, when no display, surface or context can be had.
GLContext* GLContextGet(int width, int height, void* share);
// The same on the EGL device with the given index.
GLContext* GLContextGet(int width, int height, void* share, int deviceIndex);
// Binds the context and its surface to the calling thread; true on success.
bool GLContextMakeCurrent(GLContext* context);
// Unbinds, destroys the context and its surface and frees the record. The
// display is terminated when its last context is released.
void GLContextDoneUse(GLContext* context);

}  // namespace Core
}  // namespace Orvanta
