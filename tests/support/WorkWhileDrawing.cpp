/*
 * Wraps the work in a packaged task on a second thread and polls its future between frames, so
 * drawing stays on the calling thread.
 */
#include "support/WorkWhileDrawing.h"

#include <chrono>
#include <future>
#include <thread>
#include <utility>

namespace TestUtil {

WorkWhileDrawingResult workWhileDrawing(std::function<int()> work,
                                        const std::function<void(int frame)>& drawFrame, int minFrames) {
    std::packaged_task<int()> task(std::move(work));
    std::future<int> done = task.get_future();
    std::thread worker(std::move(task));
    WorkWhileDrawingResult run;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // The zero wait only polls; with minFrames 3, work ending during frame 0 still gets frames 1
    // and 2.
    while ((run.frames < minFrames || done.wait_for(std::chrono::seconds(0)) != std::future_status::ready) &&
           std::chrono::steady_clock::now() < end) {
        drawFrame(run.frames);
        ++run.frames;
    }
    if (done.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
        // Destroying a still joinable thread would terminate the process.
        worker.detach();
        return run;
    }
    worker.join();
    run.ended = true;
    // Rethrows here whatever the work threw.
    run.result = done.get();
    return run;
}

}  // namespace TestUtil
