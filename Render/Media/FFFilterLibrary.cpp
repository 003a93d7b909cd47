#include "Media/FFFilterLibrary.h"

#include <dlfcn.h>

#include <cerrno>

#include "Log/corelog.h"

extern "C" {
#include <libavfilter/version.h>
#include <libavutil/error.h>
#include <libavutil/macros.h>
}

namespace Orvanta {
namespace Core {

namespace {

const AVFilter* noFilter(const char*) {
    return nullptr;
}
AVFilterGraph* noGraph() {
    return nullptr;
}
void freeNoGraph(AVFilterGraph**) {}
// Clears the output as well, so a caller never goes on with a stale context.
int noCreateFilter(AVFilterContext** context, const AVFilter*, const char*, const char*, void*,
                   AVFilterGraph*) {
    *context = nullptr;
    return AVERROR(ENOSYS);
}
int noParse(AVFilterGraph*, const char*, AVFilterInOut**, AVFilterInOut**, void*) {
    return AVERROR(ENOSYS);
}
int noConfig(AVFilterGraph*, void*) {
    return AVERROR(ENOSYS);
}
void freeNoFilter(AVFilterContext*) {}
AVFilterInOut* noInOut() {
    return nullptr;
}
void freeNoInOut(AVFilterInOut**) {}
int noAddFrame(AVFilterContext*, AVFrame*) {
    return AVERROR(ENOSYS);
}
int noGetFrame(AVFilterContext*, AVFrame*) {
    return AVERROR(ENOSYS);
}

// Filled by position: the order must follow the fields of Calls.
const FFFilterLibrary::Calls kUnavailable = {noFilter,    noGraph,    freeNoGraph,  noCreateFilter,
                                             noParse,     noConfig,   freeNoFilter, noInOut,
                                             freeNoInOut, noAddFrame, noGetFrame};

// F comes from the table field, so the cast takes the signature declared there; dlsym itself
// cannot check it.
template <typename F>
bool bind(void* handle, const char* name, F* call) {
    void* symbol = dlsym(handle, name);
    if (!symbol) {
        DNLogError("%s has no %s", FFFilterLibrary::libraryName(), name);
        return false;
    }
    *call = reinterpret_cast<F>(symbol);
    return true;
}

struct Loaded {
    FFFilterLibrary::Calls calls = kUnavailable;
    bool ok = false;
};

Loaded load() {
    Loaded result;
    // Kept loaded until the process ends: filter objects may outlive any owner.
    void* handle = dlopen(FFFilterLibrary::libraryName(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* error = dlerror();
        DNLogError("Could not load %s: %s", FFFilterLibrary::libraryName(), error ? error : "unknown error");
        return result;
    }
    // Bound into a local copy so that a partial table never gets out: if the last symbol is
    // missing, the ten already found are dropped.
    FFFilterLibrary::Calls calls = kUnavailable;
    const bool all = bind(handle, "avfilter_get_by_name", &calls.getByName) &&
                     bind(handle, "avfilter_graph_alloc", &calls.graphAlloc) &&
                     bind(handle, "avfilter_graph_free", &calls.graphFree) &&
                     bind(handle, "avfilter_graph_create_filter", &calls.graphCreateFilter) &&
                     bind(handle, "avfilter_graph_parse_ptr", &calls.graphParsePtr) &&
                     bind(handle, "avfilter_graph_config", &calls.graphConfig) &&
                     bind(handle, "avfilter_free", &calls.filterFree) &&
                     bind(handle, "avfilter_inout_alloc", &calls.inoutAlloc) &&
                     bind(handle, "avfilter_inout_free", &calls.inoutFree) &&
                     bind(handle, "av_buffersrc_add_frame", &calls.buffersrcAddFrame) &&
                     bind(handle, "av_buffersink_get_frame", &calls.buffersinkGetFrame);
    if (all) {
        result.calls = calls;
        result.ok = true;
    }
    return result;
}

const Loaded& library() {
    // C++ runs this initializer once even when threads race here. A failure is kept too, with no
    // second attempt.
    static const Loaded loaded = load();
    return loaded;
}

}  // namespace

// Built from the major version of the headers compiled against, because another major may change
// the binary interface: with 9 the name is libavfilter.so.9.
const char* FFFilterLibrary::libraryName() {
    return "libavfilter.so." AV_STRINGIFY(LIBAVFILTER_VERSION_MAJOR);
}

const FFFilterLibrary::Calls& FFFilterLibrary::calls() {
    return library().calls;
}

bool FFFilterLibrary::loaded() {
    return library().ok;
}

}  // namespace Core
}  // namespace Orvanta
