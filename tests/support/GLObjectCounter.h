// Counts the GL objects (programs, shaders, textures, buffers,
// framebuffers) the calling thread's driver makes while it lives, by
// wrapping those entries of the function table. Header only, so programs
// outside the tests (benchmarks) can use it too.
#pragma once

#include "GL/Driver.h"

namespace TestUtil {

class GLObjectCounter {
public:
    GLObjectCounter() {
        Orvanta::Core::OpenGLSuite* gl = Orvanta::Core::Driver::GL();
        sPrograms = gl->glCreateProgram;
        sShaders = gl->glCreateShader;
        sTextures = gl->glGenTextures;
        sBuffers = gl->glGenBuffers;
        sFramebuffers = gl->glGenFramebuffers;
        sCount = 0;
        gl->glCreateProgram = [] {
            ++sCount;
            return sPrograms();
        };
        gl->glCreateShader = [](GLenum type) {
            ++sCount;
            return sShaders(type);
        };
        gl->glGenTextures = [](GLsizei n, GLuint* names) {
            ++sCount;
            sTextures(n, names);
        };
        gl->glGenBuffers = [](GLsizei n, GLuint* names) {
            ++sCount;
            sBuffers(n, names);
        };
        gl->glGenFramebuffers = [](GLsizei n, GLuint* names) {
            ++sCount;
            sFramebuffers(n, names);
        };
    }
    ~GLObjectCounter() {
        Orvanta::Core::OpenGLSuite* gl = Orvanta::Core::Driver::GL();
        gl->glCreateProgram = sPrograms;
        gl->glCreateShader = sShaders;
        gl->glGenTextures = sTextures;
        gl->glGenBuffers = sBuffers;
        gl->glGenFramebuffers = sFramebuffers;
    }
    GLObjectCounter(const GLObjectCounter&) = delete;
    GLObjectCounter& operator=(const GLObjectCounter&) = delete;

    int count() const { return sCount; }

private:
    static inline PFNGLCREATEPROGRAMPROC sPrograms = nullptr;
    static inline PFNGLCREATESHADERPROC sShaders = nullptr;
    static inline PFNGLGENTEXTURESPROC sTextures = nullptr;
    static inline PFNGLGENBUFFERSPROC sBuffers = nullptr;
    static inline PFNGLGENFRAMEBUFFERSPROC sFramebuffers = nullptr;
    static inline int sCount = 0;
};

}  // namespace TestUtil
