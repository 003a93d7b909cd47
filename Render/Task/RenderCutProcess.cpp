/*
 * Runs a cut in a forked child behind a set of plain functions. The host's handle holds the
 * address of a RenderCutTask; the setters change that task in the parent, and start forks so that
 * the child works on its own copy with the same settings. Results come back through the exit
 * status and the files, as nothing the child changes in its task reaches the parent. The temporary
 * files are therefore named before the fork, and both sides know what to remove. A handle is
 * created first, started as needed and released last.
 */
#include "Task/RenderCutProcess.h"

#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <functional>
#include <utility>

#include "Base/FileManager.h"
#include "Log/corelog.h"
#include "Task/ChildProcess.h"
#include "Task/ExportGuard.h"
#include "Task/RenderCutProcessTask.h"
#include "Task/RenderCutTask.h"

using Orvanta::Core::FileManager;
using Orvanta::Core::guardExport;
using Orvanta::Core::guardExportVoid;
using Orvanta::Core::handleTarget;
using Orvanta::Core::withHandleTarget;
using Orvanta::Core::RenderCutProcessTask;
using Orvanta::Core::RenderCutTask;
namespace ChildProcess = Orvanta::Core::ChildProcess;

namespace {

RenderCutTask* cutTask(unsigned long* handle) { return handleTarget<RenderCutTask>(handle); }

// Gives the setters their result: 0 once fn has run, -1 when the handle holds no task.
template <typename Fn>
int withTask(unsigned long* handle, Fn fn) {
    return withHandleTarget<RenderCutTask>(handle, fn);
}

// The child's signal handling of this family.
std::function<void(int)> shutdown_handler;

// sigaction takes a plain function, so this one passes the signal on; with no shutdown_handler set
// the signal is swallowed.
void signal_handler(int signal) {
    if (shutdown_handler) {
        shutdown_handler(signal);
    }
}

int render_process_main(RenderCutTask* task) {
    DNLogInfo("RenderCut Child process %d start", static_cast<int>(getpid()));
    // Takes over the child's copy of the task and deletes it on return, so task must not be used
    // after this. The parent's copy is a separate object.
    RenderCutProcessTask processTask(task);
    // A cut that failed is a failure of the child.
    return processTask.startRender() ? 0 : 1;
}

int cutChild(RenderCutTask* task, pid_t parentPid) {
    DNLogInfo("RenderCut Child process started whith pid %d, %s", static_cast<int>(getpid()),
              task->outputFile().c_str());
    // The mux program runs in the child's own group, so it ends with the
    // child (in its signal handler and in the parent's wait) instead of
    // outliving it.
    setpgid(0, 0);
    // Comes before installSignals, as the handler reads what is stored here. The three names are
    // those the parent reserved before the fork.
    ChildProcess::prepareEndOnSignal(
        "RenderCut", {task->tempVideoFile(), task->tempAudioFile(), task->partialOutputFile()}, true);
    shutdown_handler = ChildProcess::endOnShutdownSignal;
    // SIGTERM is both handled and the death signal, so the host's death leads to the same clean-up
    // as a request to end.
    ChildProcess::installSignals(signal_handler, {SIGTERM, SIGABRT}, SIGTERM, parentPid);
    return render_process_main(task);
}

}  // namespace

int dn_create_render_cut_process(unsigned long* handle, std::string sourceFile, std::string outputFile,
                                 Orvanta::Core::RenderCutTaskType type) {
    return guardExport<int>(-1, "dn_create_render_cut_process", [&]() -> int {
        if (!handle) {
            return -1;
        }
        // The handle's variable now owns the task, until dn_render_cut_process_release deletes it.
        auto* task = new RenderCutTask(std::move(sourceFile), std::move(outputFile), type);
        *handle = reinterpret_cast<unsigned long>(task);
        return 0;
    });
}

// The handle takes over a task the caller made: release deletes it, so the caller must not, and it
// has to come from new.
int dn_create_render_cut_process_from_cut_task(unsigned long* handle, RenderCutTask* task) {
    return guardExport<int>(-1, "dn_create_render_cut_process_from_cut_task", [&]() -> int {
        if (!handle) {
            return -1;
        }
        *handle = reinterpret_cast<unsigned long>(task);
        return 0;
    });
}

int dn_render_cut_process_set_size(unsigned long* handle, int width, int height) {
    return guardExport<int>(-1, "dn_render_cut_process_set_size", [&]() -> int {
        return withTask(handle, [&](RenderCutTask* task) { task->setSize(width, height); });
    });
}

int dn_render_cut_process_set_transform(unsigned long* handle, int anchorX, int anchorY, int positionX,
                                        int positionY, float scale, float rotation) {
    return guardExport<int>(-1, "dn_render_cut_process_set_transform", [&]() -> int {
        return withTask(handle, [&](RenderCutTask* task) {
            task->setAnchor(static_cast<float>(anchorX), static_cast<float>(anchorY));
            task->setPosition(static_cast<float>(positionX), static_cast<float>(positionY));
            task->setScale(scale);
            task->setRotation(rotation);
        });
    });
}

int dn_render_cut_process_set_start_time(unsigned long* handle, float seconds) {
    return guardExport<int>(-1, "dn_render_cut_process_set_start_time", [&]() -> int {
        return withTask(handle, [&](RenderCutTask* task) { task->setStartTime(seconds); });
    });
}

int dn_render_cut_process_set_duration(unsigned long* handle, float seconds) {
    return guardExport<int>(-1, "dn_render_cut_process_set_duration", [&]() -> int {
        return withTask(handle, [&](RenderCutTask* task) { task->setDuration(seconds); });
    });
}

// Gives 0 for a finished cut, 1 for a failed one or an exception, and -1 when the handle holds no
// task.
int dn_render_cut_process_start(unsigned long* handle) {
    return guardExport<int>(1, "dn_render_cut_process_start", [&]() -> int {
        RenderCutTask* task = cutTask(handle);
        if (!task) {
            return -1;
        }
        // Made here, so that the names are known after the child's end;
        // a failure is the child's to report.
        task->reserveTemporaryFiles();
        // Taken before the fork, while the output is still as the host left it; later it could
        // describe a file the child has written.
        const FileManager::Identity before = FileManager::identity(task->outputFile());
        // The failure callback can still use the names in the parent's copy, even when the child's
        // finish() has cleared its own.
        const int result = ChildProcess::runStatusChild(
            "RenderCut", "RenderCut Child pid %d killed by %d", task->outputFile(),
            [task](pid_t parentPid) { return cutChild(task, parentPid); },
            [task, &before](pid_t) {
                // A child that did not get to the end leaves no temporary
                // files and no output it may have finished (its programs
                // ended with it in waitChild).
                std::remove(task->tempVideoFile().c_str());
                std::remove(task->tempAudioFile().c_str());
                std::remove(task->partialOutputFile().c_str());
                FileManager::removeIfReplaced(task->outputFile(), before);
            });
        // Needed after success as well: otherwise deleting the task later would try to remove
        // files by these old names.
        task->forgetTemporaryFiles();
        return result;
    });
}

void dn_render_cut_process_release(unsigned long* handle) {
    guardExportVoid("dn_render_cut_process_release", [&] {
        RenderCutTask* task = cutTask(handle);
        if (!task) {
            return;
        }
        // The variable is set to 0 afterwards, so a second release, or a setter called late, finds
        // no task and does nothing.
        delete task;
        *handle = 0;
    });
}
