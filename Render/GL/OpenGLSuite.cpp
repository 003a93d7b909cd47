/*
 * Fills the table of GL entry points from a library opened with dlopen and closes that library
 * with the table.
 */
#include "GL/OpenGLSuite.h"

#include <dlfcn.h>

namespace Orvanta {
namespace Core {

OpenGLSuite::OpenGLSuite(const std::string& path) {
    clear();
    if (!path.empty()) {
        loadFunctionsFromDll(path);
    } else {
        loadFunctionsFromSystem();
    }
}

OpenGLSuite::~OpenGLSuite() {
    if (mHandle) {
        dlclose(mHandle);
    }
}

void OpenGLSuite::clear() {
#define DN_CLEAR_ENTRY(name, type) name = nullptr;
    DN_OPENGL_FUNCTIONS(DN_CLEAR_ENTRY)
#undef DN_CLEAR_ENTRY
}

void OpenGLSuite::loadFunctionsFromDll(const std::string& path) {
    if (mHandle) {
        // Entries are nulled before the library is closed, so that none points into unloaded code
        // if the new one fails to open.
        clear();
        dlclose(mHandle);
        mHandle = nullptr;
    }
    void* handle = dlopen(path.c_str(), RTLD_LAZY);
    if (!handle) {
        return;
    }
    mHandle = handle;
// #name turns glFlush into "glFlush" for dlsym; a symbol the library lacks leaves its entry null.
#define DN_LOAD_ENTRY(name, type) name = reinterpret_cast<type>(dlsym(mHandle, #name));
    DN_OPENGL_FUNCTIONS(DN_LOAD_ENTRY)
#undef DN_LOAD_ENTRY
}

void OpenGLSuite::loadFunctionsFromSystem() {}

}  // namespace Core
}  // namespace Orvanta
