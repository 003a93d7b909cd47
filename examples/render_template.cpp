// A host that renders a template folder into a video file through the
// library's process interface (the render runs in a forked child) and
// prints the progress. The system fonts are registered for text layers.
// A dynamic template is filled with the files given after --files.
//   render_template <template folder> <output file> [--software] [--files <file>...]
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include <orvanta/OrvantaLog.h>
#include <orvanta/RenderProcess.h>

namespace {

int gLastPercent = -1;

void onMessage(unsigned long* handle, const char* message) {
    if (dn_msg_key_compare(message, "update")) {
        const int percent = static_cast<int>(dn_render_process_progress(handle) * 100.0f + 0.5f);
        if (percent != gLastPercent) {
            gLastPercent = percent;
            std::printf("\rprogress %3d%%", percent);
            std::fflush(stdout);
        }
    } else {
        std::printf("%s%s\n", gLastPercent >= 0 ? "\n" : "", message);
        gLastPercent = -1;
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s <template folder> <output file> [--software] [--files <file>...]\n",
                     argv[0]);
        return 2;
    }
    std::string folder = argv[1];
    if (!folder.empty() && folder.back() != '/') {
        folder += '/';
    }
    // Warnings and errors only.
    setLoggerLevel(4);
    dn_render_process_load_sys_font();
    unsigned long handle = 0;
    dn_create_render_process(&handle, folder.c_str(), argv[2]);
    std::vector<std::string> files;
    bool listingFiles = false;
    for (int i = 3; i < argc; ++i) {
        if (listingFiles) {
            files.push_back(argv[i]);
        } else if (std::strcmp(argv[i], "--software") == 0) {
            dn_render_process_set_use_hardware_encoder(&handle, false);
        } else if (std::strcmp(argv[i], "--files") == 0) {
            listingFiles = true;
        }
    }
    if (!files.empty()) {
        dn_render_process_set_replaceable_files(&handle, files, false);
    }
    const int result = dn_render_process_start(&handle, onMessage);
    const std::string status = dn_render_process_status(&handle);
    const int error = dn_render_process_error(&handle);
    const std::map<std::string, std::string> info = dn_render_process_rendered_info(&handle);
    dn_render_process_release(&handle);

    std::printf("render %s (start %d, code %d)\n", status.c_str(), result, error);
    if (status == "end") {
        auto value = [&info](const char* key) {
            auto found = info.find(key);
            return found == info.end() ? std::string("?") : found->second;
        };
        std::printf("%s: %s s of video, drawing %s s, read-back and encoding %s s, total %s s\n", argv[2],
                    value("duration").c_str(), value("renderTime").c_str(), value("encodeTime").c_str(),
                    value("totalTime").c_str());
    }
    return status == "end" ? 0 : 1;
}
