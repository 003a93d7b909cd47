// FFmpeg's filter library is not loaded with the engine, only when a
// filter graph is first wanted, and then the graphs it gives work.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdlib>

#include "Media/FFFilterLibrary.h"

extern "C" {
#include <libavfilter/version.h>
#include <libavutil/frame.h>
}

using namespace Orvanta::Core;

namespace {

bool inProcess(const char* name) {
    void* handle = dlopen(name, RTLD_NOW | RTLD_NOLOAD);
    if (handle) {
        dlclose(handle);
    }
    return handle != nullptr;
}

// In a fresh process of this binary, whatever the tests before it used:
// nothing has loaded the filter library until it is asked for.
TEST(FFFilterLibraryTest, NotLoadedWithTheEngine) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            const bool before = inProcess(FFFilterLibrary::libraryName());
            const bool loaded = FFFilterLibrary::loaded();
            std::_Exit(!before && loaded && inProcess(FFFilterLibrary::libraryName()) ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(FFFilterLibraryTest, GraphsWorkThroughTheBoundCalls) {
    ASSERT_TRUE(FFFilterLibrary::loaded());

    // The library loaded is the one built against.
    void* handle = dlopen(FFFilterLibrary::libraryName(), RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(handle, nullptr);
    auto version = reinterpret_cast<unsigned (*)()>(dlsym(handle, "avfilter_version"));
    ASSERT_NE(version, nullptr);
    EXPECT_EQ(AV_VERSION_MAJOR(version()), static_cast<unsigned>(LIBAVFILTER_VERSION_MAJOR));
    dlclose(handle);

    // A graph from a source through volume=0.5 to a sink: four samples in, the
    // same four at half their value out.
    const FFFilterLibrary::Calls& f = FFFilterLibrary::calls();
    AVFilterGraph* graph = f.graphAlloc();
    ASSERT_NE(graph, nullptr);
    AVFilterContext* source = nullptr;
    AVFilterContext* sink = nullptr;
    ASSERT_GE(f.graphCreateFilter(&source, f.getByName("abuffer"), "in",
                                  "time_base=1/8000:sample_rate=8000:sample_fmt=flt:channel_layout=0x4",
                                  nullptr, graph),
              0);
    ASSERT_GE(f.graphCreateFilter(&sink, f.getByName("abuffersink"), "out", nullptr, nullptr, graph), 0);
    AVFilterInOut* outputs = f.inoutAlloc();
    AVFilterInOut* inputs = f.inoutAlloc();
    outputs->name = av_strdup("in");
    outputs->filter_ctx = source;
    inputs->name = av_strdup("out");
    inputs->filter_ctx = sink;
    ASSERT_GE(f.graphParsePtr(graph, "volume=0.5", &inputs, &outputs, nullptr), 0);
    f.inoutFree(&inputs);
    f.inoutFree(&outputs);
    ASSERT_GE(f.graphConfig(graph, nullptr), 0);

    AVFrame* in = av_frame_alloc();
    in->format = AV_SAMPLE_FMT_FLT;
    in->sample_rate = 8000;
    in->nb_samples = 4;
    av_channel_layout_default(&in->ch_layout, 1);
    ASSERT_GE(av_frame_get_buffer(in, 0), 0);
    for (int i = 0; i < 4; ++i) {
        reinterpret_cast<float*>(in->data[0])[i] = 0.25f * static_cast<float>(i);
    }
    in->pts = 0;
    ASSERT_GE(f.buffersrcAddFrame(source, in), 0);
    ASSERT_GE(f.buffersrcAddFrame(source, nullptr), 0);
    AVFrame* out = av_frame_alloc();
    ASSERT_GE(f.buffersinkGetFrame(sink, out), 0);
    ASSERT_EQ(out->nb_samples, 4);
    for (int i = 0; i < 4; ++i) {
        EXPECT_FLOAT_EQ(reinterpret_cast<const float*>(out->data[0])[i], 0.125f * static_cast<float>(i));
    }
    av_frame_free(&out);
    av_frame_free(&in);
    f.graphFree(&graph);
    EXPECT_EQ(graph, nullptr);
}

}  // namespace
