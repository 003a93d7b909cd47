/*
 * Fills a table of EGL function pointers at run time, using one macro list for both clearing and
 * lookup so that the two cover the same entries.
 */
#include "GL/EGLSuite.h"

#include <dlfcn.h>

namespace Orvanta {
namespace Core {

EGLSuite::EGLSuite(const std::string& path) {
    clear();
    if (!path.empty()) {
        loadFunctionsFromDll(path);
    } else {
        loadFunctionsFromSystem();
    }
}

EGLSuite::~EGLSuite() {
    if (mHandle) {
        dlclose(mHandle);
    }
}

void EGLSuite::clear() {
#define DN_CLEAR_ENTRY(name, type) name = nullptr;
    DN_EGL_FUNCTIONS(DN_CLEAR_ENTRY)
#undef DN_CLEAR_ENTRY
}

void EGLSuite::loadFunctionsFromDll(const std::string& path) {
    if (mHandle) {
        clear();
        dlclose(mHandle);
        mHandle = nullptr;
    }
    void* handle = dlopen(path.c_str(), RTLD_LAZY);
    if (!handle) {
        return;
    }
    mHandle = handle;
// dlsym returns null for a symbol the library lacks, so single entries can be null after a
// successful load.
#define DN_LOAD_ENTRY(name, type) name = reinterpret_cast<type>(dlsym(mHandle, #name));
    DN_EGL_FUNCTIONS(DN_LOAD_ENTRY)
#undef DN_LOAD_ENTRY
}

void EGLSuite::loadFunctionsFromSystem() {}

}  // namespace Core
}  // namespace Orvanta
