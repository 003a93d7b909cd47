/*
 * Runs a still-image render in a child process, behind plain functions that take a handle. The
 * handle holds the address of a heap record, which create makes, the setters fill and release
 * deletes. Start makes the partial file in the parent, then runs a child that copies the record,
 * builds an image task from it and reports the render's result as 0 or 1. The parent removes what
 * is left of the partial file once the child is done. So the calls go create, inputs, start,
 * release.
 */
#include "Task/RenderImageProcess.h"

#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <functional>
#include <utility>

#include "Log/corelog.h"
#include "Task/ChildProcess.h"
#include "Task/ExportGuard.h"
#include "Task/RenderImageProcessData.h"
#include "Task/RenderImageProcessTask.h"
#include "Task/RenderImageTask.h"

using Orvanta::Core::guardExport;
using Orvanta::Core::guardExportVoid;
using Orvanta::Core::handleTarget;
using Orvanta::Core::withHandleTarget;
using Orvanta::Core::RenderImageProcessData;
using Orvanta::Core::RenderImageProcessTask;
using Orvanta::Core::RenderImageTask;
using Orvanta::Core::Watermark;
namespace ChildProcess = Orvanta::Core::ChildProcess;

namespace {

RenderImageProcessData* record(unsigned long* handle) { return handleTarget<RenderImageProcessData>(handle); }

// The setters go through here, so the handle check is in one place and fn holds just the change to
// the record.
template <typename Fn>
int withRecord(unsigned long* handle, Fn fn) {
    return withHandleTarget<RenderImageProcessData>(handle, fn);
}

// The child's signal handling of this family.
std::function<void(int)> shutdown_handler;

// The handler is empty until imageChild() sets it, and calling an empty std::function would throw
// inside a signal handler, hence the check.
void signal_handler(int signal) {
    if (shutdown_handler) {
        shutdown_handler(signal);
    }
}

// Returns a process status, not a truth value: 0 when the render succeeded, 1 when it failed or
// its inputs were incomplete.
int render_process_main(RenderImageProcessData* data) {
    DNLogInfo("RenderImage Child process %d start", data->pid);
    auto* task = new RenderImageTask(data->images, data->outputFolder);
    task->setPartialFile(data->partialFile);
    // From here processTask owns the task and deletes it on return. It keeps only a pointer to
    // data, which lives in imageChild() for the whole call.
    RenderImageProcessTask processTask(data, task);
    DNLogInfo("Child RenderImageProcessTask simple start %d", data->pid);
    return processTask.simple() ? 0 : 1;
}

// Runs in the child on a record of its own, filled from the parent's, so the child's pid is set
// without touching the parent's record, which is const here.
int imageChild(const RenderImageProcessData* parent, pid_t parentPid) {
    RenderImageProcessData data;
    data.images = parent->images;
    data.outputFolder = parent->outputFolder;
    data.partialFile = parent->partialFile;
    data.pid = static_cast<int>(getpid());
    DNLogInfo("RenderImage Child process started with pid %d, %s", data.pid, data.outputFolder.c_str());
    ChildProcess::prepareEndOnSignal("RenderImage", {data.partialFile});
    // Set before installSignals(), so a signal that arrives right after the handlers are in place
    // already finds a function to call.
    shutdown_handler = ChildProcess::endOnShutdownSignal;
    ChildProcess::installSignals(signal_handler, {SIGHUP, SIGTERM, SIGABRT}, SIGHUP, parentPid);
    data.filters = parent->filters;
    data.watermarks = parent->watermarks;
    return render_process_main(&data);
}

}  // namespace

// On success the handle owns the new record until dn_render_image_process_release(). The old value
// of the handle is overwritten without being looked at, so a record it already holds must be
// released first.
int dn_create_render_image_process(unsigned long* handle, std::vector<std::string> images, std::string outputFolder) {
    return guardExport<int>(-1, "dn_create_render_image_process", [&]() -> int {
        if (!handle) {
            return -1;
        }
        auto* data = new RenderImageProcessData();
        data->images = std::move(images);
        data->outputFolder = std::move(outputFolder);
        *handle = reinterpret_cast<unsigned long>(data);
        return 0;
    });
}

// Replaces the whole list, including filters added one at a time before;
// dn_render_image_process_add_filter() appends to it. The order of the list is the order in which
// the filters are given to the image task.
int dn_render_image_process_set_filters(unsigned long* handle, std::vector<std::string> filters) {
    return guardExport<int>(-1, "dn_render_image_process_set_filters", [&]() -> int {
        return withRecord(handle, [&](RenderImageProcessData* data) { data->filters = std::move(filters); });
    });
}

int dn_render_image_process_add_filter(unsigned long* handle, std::string filter) {
    return guardExport<int>(-1, "dn_render_image_process_add_filter", [&]() -> int {
        return withRecord(handle, [&](RenderImageProcessData* data) { data->filters.push_back(std::move(filter)); });
    });
}

// Replaces the watermarks set or added so far.
int dn_render_image_process_set_watermarks(unsigned long* handle, std::vector<Watermark> watermarks) {
    return guardExport<int>(-1, "dn_render_image_process_set_watermarks", [&]() -> int {
        return withRecord(handle, [&](RenderImageProcessData* data) { data->watermarks = std::move(watermarks); });
    });
}

int dn_render_image_process_add_watermark(unsigned long* handle, std::vector<std::string> files, float x, float y,
                                          float inPoint, float duration, float scaleX, float scaleY) {
    return guardExport<int>(-1, "dn_render_image_process_add_watermark", [&]() -> int {
        return withRecord(handle, [&](RenderImageProcessData* data) {
            Watermark watermark;
            watermark.files = std::move(files);
            watermark.position = Orvanta::Core::Vec2(x, y);
            // The pair is a start and a length, not a start and an end: inPoint 1 with duration 3
            // is stored as (1, 3) and lasts until 4.
            watermark.time = Orvanta::Core::Vec2(inPoint, duration);
            watermark.scale = Orvanta::Core::Vec2(scaleX, scaleY);
            data->watermarks.push_back(std::move(watermark));
        });
    });
}

int dn_render_image_process_start(unsigned long* handle) {
    return guardExport<int>(1, "dn_render_image_process_start", [&]() -> int {
        RenderImageProcessData* data = record(handle);
        if (!data) {
            // Nothing was rendered: not a success.
            return -1;
        }
        DNLogInfo("Start render image process for output:%s", data->outputFolder.c_str());
        // Without it the child fails at once: the folder takes no file.
        data->partialFile = RenderImageTask::createPartialFile(data->outputFolder);
        // The parent made the partial file itself, so it knows the name to remove even when the
        // child dies without a word.
        const int result = ChildProcess::runStatusChild(
            "RenderImage", "CRenderImage hild pid %d killed by %d", data->outputFolder,
            [data](pid_t parentPid) { return imageChild(data, parentPid); },
            [data](pid_t) {
                // A child that did not get to the end leaves no half-written
                // image.
                if (!data->partialFile.empty()) std::remove(data->partialFile.c_str());
            });
        // Done whatever the result was. After a finished render the file has usually been renamed
        // or removed already, and the failing remove() does no harm. The name is cleared so the
        // record doesn't point to a file that is gone.
        if (!data->partialFile.empty()) {
            std::remove(data->partialFile.c_str());
            data->partialFile.clear();
        }
        return result;
    });
}

void dn_render_image_process_release(unsigned long* handle) {
    guardExportVoid("dn_render_image_process_release", [&] {
        RenderImageProcessData* data = record(handle);
        if (!data) {
            return;
        }
        // Zeroing the handle afterwards keeps it from pointing to freed memory.
        delete data;
        *handle = 0;
    });
}
