/*
 * Runs one render in a forked child and follows it over a private System V message queue, on which
 * the message type separates the two directions. The parent makes the queue, forks, then starts a
 * monitor that kills a child which does not report its start and a receiver that turns the child's
 * texts into the record's status, progress, error and info. The child listens for a terminate text
 * beside its render. After the fork each side has its own record, so news crosses only by queue,
 * signal and exit status. Once the child is reaped, its exit status settles the result.
 */
#include "Task/RenderProcessData.h"

#include <sys/ipc.h>
#include <sys/msg.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "Base/FileManager.h"
#include "Base/RenderThread.h"
#include "Log/corelog.h"
#include "Manager/RenderSettings.h"
#include "Task/ChildProcess.h"
#include "Task/RenderProcessTask.h"
#include "Task/RenderTask.h"
#include "Template/Config.h"

namespace Orvanta {
namespace Core {

// These texts serve both as messages and as values of the record's status. handleChildText stores
// and returns the constant instead of the received buffer, so a status outlives its message and
// can be compared by address.
const char* const kProcessStatusInit = "init";
const char* const kProcessStatusStart = "start";
const char* const kProcessStatusEnd = "end";
const char* const kProcessStatusFail = "fail";
const char* const kProcessStatusCancel = "cancel";
const char* const kProcessStatusCrash = "crash";

std::function<void(int)> shutdown_handler;

namespace {

// With a pause of one second after each failure, the listener gives up at its 31st, after about
// half a minute.
constexpr int kListenerMaxFailures = 30;
// Failures are counted over the receiver's whole run without a pause or a reset, so the 11th ends
// it.
constexpr int kReceiverMaxFailures = 10;
constexpr int kMonitorCountdown = 5;
// The receiver polls so that it notices the end of a child that died
// without a last message and without removing the queue.
constexpr auto kReceiverPoll = std::chrono::milliseconds(5);

// What the signal handler may touch: plain values set before it is installed.
volatile sig_atomic_t gChildQueueId = -1;
volatile sig_atomic_t gChildPid = 0;

using ChildProcess::sleepSeconds;
using ChildProcess::writeNumber;
using ChildProcess::writeText;

void childShutdown(int signal) {
    crashOnSignal(signal, static_cast<int>(gChildQueueId), static_cast<int>(gChildPid));
}

// Whole number in decimal; false for anything else.
bool parseInt(const char* text, int& value) {
    errno = 0;
    char* end = nullptr;
    long parsed = strtol(text, &end, 10);
    // An empty text leaves end at its start and trailing characters stop it early, so "" and "12a"
    // both fail. The range test matters where long is 64 bits wide: 3000000000 fits there but is
    // refused.
    if (end == text || *end != '\0' || errno != 0 || parsed < INT32_MIN || parsed > INT32_MAX) {
        return false;
    }
    value = static_cast<int>(parsed);
    return true;
}

bool parseFloat(const char* text, float& value) {
    errno = 0;
    char* end = nullptr;
    float parsed = strtof(text, &end);
    // strtof accepts the word nan; parsed != parsed is true for that value alone and refuses it.
    if (end == text || *end != '\0' || errno != 0 || parsed != parsed) {
        return false;
    }
    value = parsed;
    return true;
}

void sendCallback(RenderProcessCallback callback, unsigned long* handle, const char* text) {
    if (callback && text) {
        callback(handle, text);
    }
}

}  // namespace

// Runs inside the signal handler, so it writes through writeText and writeNumber instead of the
// logger. Signals other than SIGABRT and SIGTERM are only reported, and the process goes on.
void crashOnSignal(int signal, int queueId, int pid) {
    writeText("[Orvanta-Core] Child process signal handler, receive signal : ");
    writeNumber(signal);
    writeText(", will kill current child process\n");
    if (signal != SIGABRT && signal != SIGTERM) {
        return;
    }
    if (queueId >= 0) {
        RenderProcessMessage message;
        message.mtype = kMessageToParent;
        memcpy(message.mtext, "crash", 6);
        // IPC_NOWAIT keeps a full queue from holding up a process that is about to end.
        if (msgsnd(queueId, &message, kProcessMessageTextSize, IPC_NOWAIT) == -1) {
            writeText("[Orvanta-Core] Pid ");
            writeNumber(pid);
            writeText(" --> fail send message : crash ");
            writeNumber(queueId);
            writeText("\n");
        }
        writeText("[Orvanta-Core] Pid ");
        writeNumber(pid);
        writeText(" --> send  :  crash\n");
        msgctl(queueId, IPC_RMID, nullptr);
    }
    // Blocked while this handler runs; delivered if the exit below is slow.
    kill(getpid(), signal);
    // After an abort the process ends by SIGKILL, which cannot be blocked, and the parent sees a
    // death by signal. After SIGTERM it leaves at once with exit status 255, through _exit, which
    // runs no exit handlers.
    if (signal != SIGTERM) {
        sleepSeconds(2);
        kill(getpid(), SIGKILL);
        writeText("[Orvanta-Core] Pid ");
        writeNumber(pid);
        writeText(" killed by 9\n");
    }
    _exit(255);
}

void signal_handler(int signal) {
    if (shutdown_handler) {
        shutdown_handler(signal);
    }
}

RenderProcessData::RenderProcessData(int dataKey, RenderTask* task, bool ownsTask)
    : mDataKey(dataKey), mTask(task), mOwnsTask(ownsTask) {}

RenderProcessData::~RenderProcessData() = default;

std::string RenderProcessData::queuePath() const {
    std::string folder;
    if (mTask && mTask->renderConfig()) {
        folder = mTask->renderConfig()->folder();
    }
    return folder.empty() ? "/tmp" : folder;
}

// The key only serves the log. ftok uses just the low 8 bits of the id, so 1 and 257 give the same
// key for one folder, but no queue is looked up by it.
int RenderProcessData::queueLogKey() const { return static_cast<int>(ftok(queuePath().c_str(), mDataKey)); }

void RenderProcessData::logQueueCreated() const {
    std::string folder;
    if (mTask && mTask->renderConfig()) {
        folder = mTask->renderConfig()->folder();
    }
    DNLogInfo("Create msg queue: msgKey %u, msgID %u, mDataKey %u, %s", static_cast<unsigned>(mMsgKey),
              static_cast<unsigned>(mMsgId), static_cast<unsigned>(mDataKey), folder.c_str());
}

void RenderProcessData::createMsg() {
    // The queue was created private to this render before the fork; the
    // child only takes it over.
    mMsgKey = queueLogKey();
    logQueueCreated();
}

bool RenderProcessData::sendMessage(long type, const char* text) const {
    RenderProcessMessage message;
    message.mtype = type;
    snprintf(message.mtext, sizeof(message.mtext), "%s", text);
    // Without IPC_NOWAIT the call waits while the queue is full, until the other side reads or the
    // queue is removed.
    if (!mQueueOpen.load() || msgsnd(mMsgId, &message, kProcessMessageTextSize, 0) == -1) {
        DNLogWarn("Pid %d --> fail send message : %s %u", mPid.load(), text, static_cast<unsigned>(mMsgId));
        return false;
    }
    return true;
}

void RenderProcessData::removeQueue() {
    // The exchange lets just one of the receiver, start and release remove the queue. Removal
    // wakes a process blocked on it, such as the child's listener, with an error.
    if (mQueueOpen.exchange(false)) {
        msgctl(mMsgId, IPC_RMID, nullptr);
    }
}

std::map<std::string, std::string> RenderProcessData::infoCopy() {
    std::lock_guard<std::mutex> guard(mInfoLock);
    return mInfo;
}

// Puts one text from the child into the record. The result is the text for the host's callback,
// null when the host is not to be called, and finished tells the receiver to stop reading.
const char* RenderProcessData::handleChildText(const char* text, bool& finished) {
    finished = false;
    const int pid = mPid.load();
    static const char* const kWholeTexts[] = {kProcessStatusStart, kProcessStatusEnd, kProcessStatusFail,
                                              kProcessStatusCancel, kProcessStatusCrash};
    for (const char* status : kWholeTexts) {
        if (strcmp(text, status) != 0) {
            continue;
        }
        mStatus.store(status);
        // An end counts as a start too, so the monitor does not take a child that has already
        // finished for one that failed to start.
        if (status == kProcessStatusStart || status == kProcessStatusEnd) {
            mStarted.store(true);
        }
        DNLogInfo("Parent process: receive child %d status : %s", pid, status);
        finished = status != kProcessStatusStart;
        return status;
    }
    // Splits at the first colon, so later ones stay in the value: "path:/a:b" becomes the key path
    // with the value /a:b. Other texts without a colon are ignored.
    const char* colon = strchr(text, ':');
    if (!colon) {
        return nullptr;
    }
    std::string key(text, static_cast<size_t>(colon - text));
    const char* value = colon + 1;
    if (key == "update") {
        float progress = 0;
        if (!parseFloat(value, progress)) {
            DNLogWarn("Parent process: child %d sent a progress that is no number: %s", pid, value);
            return nullptr;
        }
        // "update:0.5" stores 0.5, and the host gets only the word update; it fetches the number
        // with dn_render_process_progress.
        mProgress.store(progress);
        DNLogInfo("RenderTask current progress: %f", progress);
        return "update";
    }
    if (key == "error") {
        int code = 0;
        if (!parseInt(value, code)) {
            DNLogWarn("Parent process: child %d sent an error code that is no number: %s", pid, value);
            return nullptr;
        }
        mError.store(code);
        DNLogInfo("Parent process received error code from child process %d : %s %d", pid, key.c_str(), code);
        return nullptr;
    }
    size_t count = 0;
    {
        std::lock_guard<std::mutex> guard(mInfoLock);
        // emplace keeps the first value of a key: a second message with the same key changes
        // nothing.
        mInfo.emplace(key, value);
        count = mInfo.size();
    }
    DNLogInfo("Parent process received info message from child process %d : %s %s, info size: %d", pid,
              key.c_str(), value, static_cast<int>(count));
    return nullptr;
}

// Sleeps for the given time, or less once the child has ended: start waits
// for the monitor, and a reaped child needs no more of its waits.
void waitUnlessEnded(std::chrono::milliseconds time, const std::atomic<bool>& childEnded) {
    const auto until = std::chrono::steady_clock::now() + time;
    while (!childEnded.load()) {
        const auto now = std::chrono::steady_clock::now();
        if (now >= until) {
            return;
        }
        // Short sleeps notice the child's end within about 5 ms; the minimum keeps the last one
        // from running past the deadline, so with 2 ms left it asks for 2.
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(until - now, kReceiverPoll));
    }
}

// Gives the child about two seconds to report its start. The countdown begins at 5, and each round
// takes one and waits 500 ms, so the check at taken == 1 comes after four waits. If the child has
// started by then, one more wait follows and the next round finds 0 and ends the thread.
void runProcessMonitor(RenderProcessData* data, std::atomic<int>* countdown, std::atomic<bool>* childEnded) {
    while (true) {
        const int taken = countdown->fetch_sub(1);
        if (taken <= 0 || childEnded->load()) {
            DNLogInfo("Child process monitor thread exit");
            return;
        }
        if (taken == 1 && !data->mStarted.load()) {
            const int pid = data->mPid.load();
            const int error = errno;
            const std::string output = data->mTask ? data->mTask->outputFile() : std::string();
            DNLogError("Child process start failed, kill child pid : %d, %s, errno: %d %s", pid, output.c_str(),
                       error, strerror(error));
            fprintf(stderr, "----- Child Process start failed %d\n", pid);
            // SIGTERM comes first so that the child's handler can still send its crash text and
            // remove the queue; SIGKILL follows only if that did not end it within two seconds.
            if (!childEnded->load()) {
                kill(pid, SIGTERM);
            }
            waitUnlessEnded(std::chrono::seconds(2), *childEnded);
            // Not reaped yet, so the pid still names our child.
            if (!childEnded->load()) {
                kill(pid, SIGKILL);
            }
            return;
        }
        waitUnlessEnded(std::chrono::milliseconds(500), *childEnded);
    }
}

// Runs on its own thread while the child lives, and once more in start for messages that thread
// did not read. Either way it ends by removing the queue.
void runProcessReceiver(RenderProcessData* data, RenderProcessCallback callback, unsigned long* handle) {
    int failures = 0;
    RenderProcessMessage message;
    auto finish = [data] {
        data->removeQueue();
        DNLogInfo("Child process msg receive thread exit");
    };
    while (true) {
        // Has to be read before the queue is. start clears mReceiving only after the child is
        // reaped, so an empty queue found afterwards is final; with the order turned round, a last
        // message could slip in between the two steps and be lost.
        const bool draining = !data->mReceiving.load();
        message = RenderProcessMessage();
        ssize_t got = -1;
        if (data->mQueueOpen.load()) {
            got = msgrcv(data->mMsgId, &message, kProcessMessageTextSize, kMessageToParent, IPC_NOWAIT);
        } else {
            errno = EIDRM;
        }
        if (got == -1) {
            const int error = errno;
            if (error == ENOMSG || error == EINTR) {
                if (draining) {
                    finish();
                    return;
                }
                std::this_thread::sleep_for(kReceiverPoll);
                continue;
            }
            if (draining) {
                finish();
                return;
            }
            ++failures;
            DNLogWarn("Parent process: receive child %d status : %s on msg rcv failed", data->mPid.load(),
                      data->mStatus.load());
            if (failures > kReceiverMaxFailures) {
                data->mStatus.store(kProcessStatusCrash);
                DNLogInfo("Parent process: child process %d failedCount: %d, %s", data->mPid.load(), failures,
                          data->mStatus.load());
                finish();
                return;
            }
            continue;
        }
        message.mtext[kProcessMessageTextSize - 1] = '\0';
        bool finished = false;
        // The record is updated before the callback runs, so a host that asks for the progress
        // from there gets the new value.
        const char* forHost = data->handleChildText(message.mtext, finished);
        sendCallback(callback, handle, forHost);
        if (finished) {
            finish();
            return;
        }
    }
}

void runChildListener(int queueId, RenderProcessData* data, std::atomic<int>* exitStatus) {
    int failures = 0;
    RenderProcessMessage message;
    const int pid = data->mPid.load();
    while (true) {
        message = RenderProcessMessage();
        DNLogInfo("Child process: enter while loop");
        // Waits without a time limit and takes only messages of type kMessageToChild, so the
        // child's own messages to the parent on the same queue are left alone.
        if (msgrcv(queueId, &message, kProcessMessageTextSize, kMessageToChild, 0) == -1) {
            if (errno == EINTR) {
                continue;
            }
            ++failures;
            DNLogWarn("Child process: %d, receive msg failed", pid);
            if (failures > kListenerMaxFailures) {
                DNLogWarn("Child process: %d, failed receive msg too many times: %d, break!", pid, failures);
                return;
            }
            std::this_thread::sleep_for(std::chrono::seconds(1));
            continue;
        }
        message.mtext[kProcessMessageTextSize - 1] = '\0';
        if (strcmp(message.mtext, "terminate") == 0) {
            DNLogWarn("Child process: %d, has received msg: %s", pid, message.mtext);
            data->sendMessage(kMessageToParent, kProcessStatusCancel);
            DNLogInfo("Child process has been terminated...");
            // Stored before the task is told to stop: the render may return right after that, and
            // renderChild then reads this status as its result. In the other order a cancelled
            // render could exit with 0.
            exitStatus->store(kChildCancelExitStatus);
            if (data->mTask) {
                data->mTask->setShouldStop(true);
            }
            return;
        }
    }
}

namespace {

// The child's whole life; its exit status.
int renderChild(RenderProcessData* parent, int parentPid) {
    const std::string output = parent->mTask ? parent->mTask->outputFile() : std::string();
    DNLogInfo("Child process dn_render_process_start() : %s", output.c_str());

    // The child gets a record of its own with a fresh mInfoLock, because another thread of the
    // parent may have held the inherited one at the moment of the fork.
    auto* data = new RenderProcessData(parent->mDataKey, parent->mTask, parent->mOwnsTask);
    data->mPid.store(getpid());
    data->mMsgKey = parent->mMsgKey;
    data->mMsgId = parent->mMsgId;
    data->mQueueOpen.store(parent->mQueueOpen.load());
    data->mStatus.store(parent->mStatus.load());
    data->mReceiving.store(parent->mReceiving.load());
    data->mMessage.mtype = kMessageToParent;

    // The mux program runs in the child's own group, so it ends with the
    // child in the parent's wait instead of outliving it.
    setpgid(0, 0);
    gChildPid = data->mPid.load();
    gChildQueueId = data->mQueueOpen.load() ? data->mMsgId : -1;
    shutdown_handler = childShutdown;
    ChildProcess::installSignals(signal_handler, {SIGTERM, SIGABRT}, SIGTERM, parentPid);

    data->createMsg();

    std::atomic<int> exitStatus{0};
    auto* listener = new RenderThread();
    const int queueId = data->mMsgId;
    listener->async([queueId, data, &exitStatus] { runChildListener(queueId, data, &exitStatus); }, false);

    // Nothing else is called on the object: the render takes place within its construction and
    // destruction.
    auto* processTask = new RenderProcessTask(data);
    delete processTask;

    DNLogInfo("Child process render_process_main() end");
    // The listener may still wait on the queue: the caller leaves at once,
    // without exit handlers.
    return exitStatus.load();
}

}  // namespace

int runRenderProcess(RenderProcessData* data, RenderProcessCallback callback, unsigned long* handle) {
    const std::string output = data->mTask ? data->mTask->outputFile() : std::string();
    DNLogInfo("Start render process for output file : %s", output.c_str());

    // The queue is private to this render and exists before the child does,
    // so concurrent renders never share one and a cancel always has a target.
    data->mMsgKey = data->queueLogKey();
    const int queueId = msgget(IPC_PRIVATE, IPC_CREAT | 0600);
    if (queueId == -1) {
        // No child is forked that nobody could follow, cancel or reap.
        DNLogInfo("Failed create msg queue, child pid : %d, %s", 0, output.c_str());
        return -1;
    }
    data->mMsgId = queueId;
    data->mQueueOpen.store(true);

    // The writers' files are made here, so that their names are known after
    // the child's end; a folder that takes none is the child's to report.
    RenderTask* task = data->mTask;
    const bool writes = task && task->enableOutputFile();
    if (writes) {
        task->reserveTemporaryFiles();
    }
    // Taken before the fork, so that after a failed render an output the child wrote can be told
    // from a file that was there before.
    const FileManager::Identity before = FileManager::identity(output);

    const int parentPid = getpid();
    int forkError = 0;
    const pid_t pid = ChildProcess::forkLocked(&forkError);
    if (pid == 0) {
        ChildProcess::runChild([data, parentPid] { return renderChild(data, parentPid); });
    }
    if (pid == -1) {
        data->removeQueue();
        data->mStatus.store(kProcessStatusFail);
        DNLogInfo("Fork process failed, fork ret: %d, errno: %d : %s ", pid, forkError, strerror(forkError));
        errno = forkError;
        perror("fork");
        return 20040;
    }

    DNLogInfo("Child process created success with child pid : %d, %s", pid, output.c_str());
    data->mPid.store(pid);
    data->logQueueCreated();

    // Clears what an earlier start on the same handle left. A start message already sent is not
    // lost: it waits in the queue for the receiver made below.
    data->mStarted.store(false);
    // The monitor uses these two locals by reference, so it has to be deleted, which waits for its
    // end, before the function returns.
    std::atomic<int> countdown{kMonitorCountdown};
    std::atomic<bool> childEnded{false};
    auto* monitor = new RenderThread();
    monitor->async([data, &countdown, &childEnded] { runProcessMonitor(data, &countdown, &childEnded); }, false);

    data->mReceiverThread = new RenderThread();
    data->mReceiverThread->async([data, callback, handle] { runProcessReceiver(data, callback, handle); }, false);

    int status = 0;
    const bool reaped = ChildProcess::waitChild(pid, status);
    const int exitedNormally = WIFEXITED(status) ? 1 : 0;
    const int exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 0;
    DNLogInfo("Child process exited, status : %d, child pid : %d, exitcode : %d, exitstatus : %d", status, pid,
              exitedNormally, exitStatus);

    // Only now, with the child reaped, is an empty queue known to be final. childEnded keeps the
    // monitor from signalling a pid that may already belong to another process.
    data->mReceiving.store(false);
    childEnded.store(true);
    // The receiver drains what the child sent, so the record and the host's
    // callback have the child's last word before start returns.
    delete data->mReceiverThread;
    data->mReceiverThread = nullptr;
    // A child that ended before the receiver's thread took up its loop
    // drops the loop with the thread: the messages are read here instead.
    // After a receiver that ran, the queue is gone and this reads nothing.
    runProcessReceiver(data, callback, handle);

    int result = 0;
    const bool signalled = WIFSIGNALED(status);
    if (signalled) {
        DNLogError("Child process %d killed by %d", pid, WTERMSIG(status));
        data->mStatus.store(kProcessStatusCrash);
    }
    // The exit status has the last word over the messages: kChildCancelExitStatus gives -2 and
    // cancel, any other bad end -1 and crash, replacing an error code the child sent.
    if (!reaped || signalled || WIFSTOPPED(status) || (WIFEXITED(status) && exitStatus != 0)) {
        sendCallback(callback, handle, kProcessStatusCrash);
        if (WIFEXITED(status) && exitStatus == kChildCancelExitStatus) {
            data->mError.store(-2);
            data->mStatus.store(kProcessStatusCancel);
            result = -2;
        } else {
            data->mError.store(-1);
            data->mStatus.store(kProcessStatusCrash);
            result = -1;
        }
        DNLogInfo("Child process %d status : %s", pid, data->mStatus.load());
    }

    if (writes) {
        // A child cancelled or killed, during the mux too, leaves neither
        // its files nor an output it may have finished: the result is the
        // file's.
        if (result != 0) {
            FileManager::removeIfReplaced(output, before);
        }
        task->removeTemporaryFiles(result == 0);
    }

    delete monitor;  // waits for the monitor to end
    return result;
}

}  // namespace Core
}  // namespace Orvanta
