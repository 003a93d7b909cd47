// Checks that a change leaves rendered frames as they were: dumps every frame
// of a template as the render hands it to the host (RGBA, top row first),
// and compares two dumps channel by channel.
//
//   bench_frame_check dump <template folder> <output file> [width]
//   bench_frame_check compare <dump a> <dump b> <width> <height>
//
// dump renders at the given output width (default: the template's own) and
// prints the frame size; compare prints the largest difference per frame
// that differs and exits with 1 when any channel differs by more than 1.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "Log/corelog.h"
#include "Task/RenderTask.h"
#include "Template/Config.h"

using Orvanta::Core::RenderTask;

namespace {

int dump(const std::string& folder, const std::string& output, int targetWidth) {
    RenderTask task(folder.c_str(), (output + ".unused.mp4").c_str(), nullptr);
    Orvanta::Core::Config* config = task.renderConfig();
    if (!config || !config->mValid) {
        std::fprintf(stderr, "%s: not a template\n", folder.c_str());
        return 1;
    }
    if (targetWidth > 0) {
        task.setOutputRatio(targetWidth * 100 / config->mainCompWidth());
    }
    const unsigned long long frameBytes =
        static_cast<unsigned long long>(config->outputWidth()) * config->outputHeight() * 4;
    const unsigned long frames = config->duration();
    std::vector<unsigned char> buffer(frameBytes * frames);
    task.setEnableOutputFile(false);
    task.setEnableVideoBuffer(true);
    task.setVideoBuffer(buffer.data(), buffer.size());
    if (!task.start()) {
        std::fprintf(stderr, "render failed: %d\n", task.error());
        return 1;
    }
    std::ofstream out(output, std::ios::binary);
    out.write(reinterpret_cast<const char*>(buffer.data()), static_cast<std::streamsize>(buffer.size()));
    std::printf("frames %dx%d %lu\n", config->outputWidth(), config->outputHeight(), frames);
    return out ? 0 : 1;
}

int compare(const std::string& a, const std::string& b, int width, int height) {
    std::ifstream fa(a, std::ios::binary);
    std::ifstream fb(b, std::ios::binary);
    if (width <= 0 || height <= 0) {
        std::fprintf(stderr, "bad frame size %dx%d\n", width, height);
        return 2;
    }
    const size_t frameBytes = static_cast<size_t>(width) * height * 4;
    std::vector<unsigned char> ba(frameBytes);
    std::vector<unsigned char> bb(frameBytes);
    int worst = 0;
    long frame = 0;
    long differing = 0;
    while (fa.read(reinterpret_cast<char*>(ba.data()), static_cast<std::streamsize>(frameBytes))) {
        if (!fb.read(reinterpret_cast<char*>(bb.data()), static_cast<std::streamsize>(frameBytes))) {
            std::printf("%s has fewer frames\n", b.c_str());
            return 1;
        }
        int largest = 0;
        size_t count = 0;
        for (size_t i = 0; i < frameBytes; ++i) {
            const int d = std::abs(static_cast<int>(ba[i]) - static_cast<int>(bb[i]));
            largest = std::max(largest, d);
            count += d != 0;
        }
        if (largest != 0) {
            ++differing;
            if (differing <= 10) {
                std::printf("frame %ld: largest difference %d, %zu channels differ\n", frame, largest, count);
            }
        }
        worst = std::max(worst, largest);
        ++frame;
    }
    if (fb.read(reinterpret_cast<char*>(bb.data()), 1)) {
        std::printf("%s has more frames\n", b.c_str());
        return 1;
    }
    std::printf("%ld frames, %ld differ, largest difference %d/255\n", frame, differing, worst);
    return frame > 0 && worst <= 1 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    setLoggerLevel(5);
    if (argc >= 4 && std::strcmp(argv[1], "dump") == 0) {
        return dump(argv[2], argv[3], argc > 4 ? std::atoi(argv[4]) : 0);
    }
    if (argc == 6 && std::strcmp(argv[1], "compare") == 0) {
        return compare(argv[2], argv[3], std::atoi(argv[4]), std::atoi(argv[5]));
    }
    std::fprintf(stderr,
                 "usage: %s dump <template folder> <output file> [width]\n"
                 "       %s compare <dump a> <dump b> <width> <height>\n",
                 argv[0], argv[0]);
    return 2;
}
