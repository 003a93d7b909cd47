// FFmpeg's filter library, loaded on its first use. Only the audio composer
// filters; linking the library into the engine would make every host load
// it and the thirty-odd libraries it brings when the engine is loaded.
#pragma once

#include <cstdint>

extern "C" {
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
}

namespace Orvanta {
namespace Core {

class FFFilterLibrary {
public:
    // The filter calls the engine makes. When the library cannot be loaded
    // each fails as FFmpeg's would: no object, or AVERROR(ENOSYS).
    struct Calls {
        decltype(&avfilter_get_by_name) getByName;
        decltype(&avfilter_graph_alloc) graphAlloc;
        decltype(&avfilter_graph_free) graphFree;
        decltype(&avfilter_graph_create_filter) graphCreateFilter;
        decltype(&avfilter_graph_parse_ptr) graphParsePtr;
        decltype(&avfilter_graph_config) graphConfig;
        decltype(&avfilter_free) filterFree;
        decltype(&avfilter_inout_alloc) inoutAlloc;
        decltype(&avfilter_inout_free) inoutFree;
        decltype(&av_buffersrc_add_frame) buffersrcAddFrame;
        decltype(&av_buffersink_get_frame) buffersinkGetFrame;
    };

    // Loads the library the first time (any thread).
    static const Calls& calls();
    static bool loaded();
    // The name loaded: the library of the major version built against.
    static const char* libraryName();
};

}  // namespace Core
}  // namespace Orvanta
