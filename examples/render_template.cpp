// Renders a template folder into a video file in this process and prints
// the progress.
//   render_template <template folder> <output file> [--software]
#include <cstdio>
#include <cstring>
#include <string>

#include "Log/corelog.h"
#include "Task/RenderDelegate.h"
#include "Task/RenderTask.h"

using Orvanta::Core::RenderDelegate;
using Orvanta::Core::RenderTask;

namespace {

class ProgressPrinter : public RenderDelegate {
public:
    void renderStarted() override { std::printf("render started\n"); }
    void renderUpdate(float progress) override {
        const int percent = static_cast<int>(progress * 100.0f + 0.5f);
        if (percent != mLast) {
            mLast = percent;
            std::printf("\rprogress %3d%%", percent);
            std::fflush(stdout);
        }
    }
    void renderCancelled() override { std::printf("\nrender cancelled\n"); }
    void renderError(int code) override { mError = code; }
    void renderEnd(bool success) override {
        std::printf("\nrender %s (code %d)\n", success ? "finished" : "failed", mError);
    }

private:
    int mLast = -1;
    int mError = 0;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s <template folder> <output file> [--software]\n", argv[0]);
        return 2;
    }
    std::string folder = argv[1];
    if (!folder.empty() && folder.back() != '/') {
        folder += '/';
    }
    // Warnings and errors only, on standard output.
    setLoggerLevel(4);
    ProgressPrinter printer;
    RenderTask task(folder.c_str(), argv[2], &printer);
    if (argc > 3 && std::strcmp(argv[3], "--software") == 0) {
        task.setUseHardwareEncoder(false);
    }
    const bool ok = task.start();
    if (ok) {
        const auto* info = task.renderTaskInfo();
        std::printf("%s: %.2f s of video, drawing %.3f s, read-back and encoding %.3f s, total %.3f s\n", argv[2],
                    info->duration, info->renderTime, info->encodeTime, info->totalTime);
    }
    return ok ? 0 : 1;
}
