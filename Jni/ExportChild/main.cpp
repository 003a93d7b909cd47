// The program an edit export runs in: started by the library with the edit's
// document on standard input, it reports over the export's message queue.
//
// The library is opened here rather than linked: its dependencies then stay
// out of the global scope, as when a JVM loads it, and every symbol the GL
// driver and LLVM look up later is found without walking the libraries
// FFmpeg pulls in.
#include <dlfcn.h>
#include <limits.h>
#include <unistd.h>

#include <cstring>
#include <string>

namespace {

void writeError(const char* what, const char* detail) {
    const char* parts[] = {"orvanta-edit-export: ", what, detail ? detail : "", "\n"};
    for (const char* part : parts) {
        if (write(STDERR_FILENO, part, std::strlen(part)) < 0) {
            return;
        }
    }
}

// The library in the folder above the program's, where it is built and
// installed, by its full name: a sanitizer's dlopen would search the run
// path as its own.
std::string besideLibrary() {
    char self[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof(self) - 1);
    if (n <= 0) {
        return std::string();
    }
    const std::string program(self, static_cast<size_t>(n));
    return program.substr(0, program.rfind('/')) + "/../" + ORVANTA_CORE_LIBRARY;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string beside = besideLibrary();
    void* library = beside.empty() ? nullptr : dlopen(beside.c_str(), RTLD_LAZY | RTLD_LOCAL);
    if (!library) {
        // Else where a linked library would be found.
        library = dlopen(ORVANTA_CORE_LIBRARY, RTLD_LAZY | RTLD_LOCAL);
    }
    if (!library) {
        writeError("cannot open the library: ", dlerror());
        return 127;
    }
    using ChildMain = int (*)(int, char**);
    const auto childMain = reinterpret_cast<ChildMain>(dlsym(library, "dn_render_edit_process_child_main"));
    if (!childMain) {
        writeError("the library has no export entry: ", dlerror());
        return 127;
    }
    return childMain(argc, argv);
}
