/*
 * Runs a video export in a separate child program and relays its progress to a Java updater, so
 * that a crash while rendering does not take the host process down. The parent creates a System V
 * message queue, hands the edit over as a JSON document on the child's standard input and starts
 * the child. It then waits while one thread receives the child's texts and another ends a child
 * that hangs. The child restores the edit, renders it and sends each event as a short text.
 * RenderEditProcess is the task's render delegate on both sides: in the child its callbacks send
 * texts, in the parent the receiver calls them again to reach Java. The threads share
 * RenderEditProcessData, through atomics and mLock.
 */
#include "Jni/RenderEditProcess.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <limits.h>
#include <spawn.h>
#include <sys/ipc.h>
#include <sys/mman.h>
#include <sys/msg.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <future>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "Base/RenderThread.h"
#include "Base/dntime.h"
#include "Edit/Base/QKJsonUtil.h"
#include "GL/GLContext.h"
#include "Jni/RenderEditTask.h"
#include "Log/corelog.h"
#include "Manager/RenderSettings.h"
#include "Media/MediaUtil.h"
#include "QKDNEditManager.h"
#include "Task/ChildProcess.h"
#include "rapidjson/pointer.h"

// Handed to posix_spawn as it is, so the child inherits this process's environment.
extern char** environ;

namespace Orvanta {
namespace Core {

namespace {

// Returned by dn_render_edit_process_start, and passed to the updater's renderEnd, when the
// document file or the child program could not be set up.
constexpr int kErrorForkFailed = -601;
// The child is a program of its own: loading it and setting up (the library,
// the GL driver, decoders, the writer) can take seconds on a busy machine.
// Before "start" the monitor ends a child that has said nothing for this
// many passes (about 10 s); each keep-alive of its set-up gives them again.
constexpr int kChildSetupCountdown = 20;
// Counts failed reads, not an empty queue. Ten failures are retried and the eleventh ends the
// receiver with "crash"; at one try every 5 ms that is about 50 ms.
constexpr int kReceiverMaxFailures = 10;
constexpr long kSilenceLimitMs = 60000;
// Atomic because setSilenceLimit may change it while a monitor thread is reading it; the monitor
// loads it again on each pass.
std::atomic<long> gSilenceLimitMs{kSilenceLimitMs};
constexpr auto kMonitorPass = std::chrono::milliseconds(500);
// The receiver polls instead of blocking in msgrcv, so that it also notices when mReceiving is
// cleared.
constexpr auto kReceiverPoll = std::chrono::milliseconds(5);
// How long runParent waits, after the child has ended, for a receiver thread that has not begun
// yet.
constexpr auto kReceiverStartLimit = std::chrono::milliseconds(10000);
// The export child's program, in this folder beside the library.
const char* const kChildFolder = "orvanta-core";
const char* const kChildProgram = "orvanta-edit-export";
// Sent by the child while it closes its writers and muxes; it only resets
// the silence clock.
const char* const kKeepAlive = "alive";

// What the child's signal handler reads; set before it is installed.
volatile sig_atomic_t gChildQueueId = -1;
// A signal handler may interrupt the program at any instruction, so it reads plain volatile
// sig_atomic_t values and not the locked record.
volatile sig_atomic_t gChildPid = 0;

// This family's own handlers (the template family has the same names).
namespace edit {

void shutdown_handler(int signal) {
    crashOnSignal(signal, static_cast<int>(gChildQueueId), static_cast<int>(gChildPid));
}

void signal_handler(int signal) {
    shutdown_handler(signal);
}

}  // namespace edit

// One text to the parent, waiting for room and retried when interrupted.
bool sendText(int queue, RenderProcessMessage& message, const char* text) {
    // msgsnd demands a positive type, and the receiver asks msgrcv for this same type.
    message.mtype = kMessageToParent;
    // A text that is too long is cut here and still ends in a zero byte.
    snprintf(message.mtext, sizeof(message.mtext), "%s", text);
    int sent = -1;
    do {
        // The full buffer size is sent whatever the text's length, matching the size the receiver
        // asks for. With no flags the call waits while the queue is full; if the queue is removed
        // meanwhile it fails, which ends the loop because the error is not EINTR.
        sent = msgsnd(queue, &message, kProcessMessageTextSize, 0);
    } while (sent == -1 && errno == EINTR);
    return sent != -1;
}

// Tells the texts that set the status from the "key:value" ones. The keep-alive is left out on
// purpose: it must not change the status and is handled separately in handleText.
bool isWholeText(const char* text) {
    static const char* const kTexts[] = {"crash", "start", "end", "fail", "cancel"};
    for (const char* whole : kTexts) {
        if (strcmp(text, whole) == 0) {
            return true;
        }
    }
    return false;
}

}  // namespace

// ---- Java bridge ----

QKRenderDelegateJavaBridge::~QKRenderDelegateJavaBridge() {
    removeJavaUpdater();
}

// Called on the Java thread that starts the export. The receiver thread uses the updater later, so
// a global reference is taken: the local one ends when the native call returns. With a null env or
// updater the bridge stays empty and prepareDelegate does nothing.
void QKRenderDelegateJavaBridge::setJavaUpdater(JNIEnv* env, jobject updater) {
    if (!env || !updater) {
        return;
    }
    env->GetJavaVM(&mVM);
    mUpdater = env->NewGlobalRef(updater);
}

// Must run on the thread that will make the callbacks, because a JNIEnv is valid on its own thread
// only. That is the receiver thread, or the starting thread when no child could be started.
void QKRenderDelegateJavaBridge::prepareDelegate() {
    if (!mUpdater || !mVM) {
        return;
    }
    JNIEnv* env = nullptr;
    if (mVM->GetEnv(reinterpret_cast<void**>(&env), JNI_VERSION_1_6) == JNI_EDETACHED) {
        if (mVM->AttachCurrentThread(reinterpret_cast<void**>(&env), nullptr) != JNI_OK) {
            DNLogError("Render edit process: the thread could not attach to the Java VM");
            return;
        }
        // Remembered so that removeJavaUpdater detaches a thread that was attached here, and
        // leaves alone one that was already attached when the bridge came to it.
        mAttached = true;
    }
    mEnv = env;
    jclass cls = env->GetObjectClass(mUpdater);
    if (cls) {
        mUpdaterClass = static_cast<jclass>(env->NewGlobalRef(cls));
        auto method = [env, cls](const char* name, const char* signature) -> jmethodID {
            jmethodID id = env->GetMethodID(cls, name, signature);
            // A failed lookup leaves a Java exception pending, and further JNI calls are not
            // allowed until it is cleared. The id becomes null and that one callback is skipped,
            // so an updater need not have all four methods.
            if (env->ExceptionCheck()) {
                env->ExceptionClear();
                DNLogWarn("Render edit process: the updater has no %s%s", name, signature);
                return nullptr;
            }
            return id;
        };
        mStarted = method("renderStarted", "()V");
        mUpdate = method("renderUpdate", "(F)V");
        mEnd = method("renderEnd", "(I)V");
        mCanceled = method("renderCanceled", "()V");
    }
    // A thread attached from native code does not return to Java, so its local references would
    // otherwise last until it detaches.
    env->DeleteLocalRef(cls);
}

// An exception thrown by the updater must not stay pending, or the next callback would be made in
// an illegal state. It is logged and dropped, and the export goes on.
void QKRenderDelegateJavaBridge::afterCall(const char* method) {
    if (mEnv->ExceptionCheck()) {
        mEnv->ExceptionClear();
        DNLogWarn("Render edit process: the updater's %s threw; cleared", method);
    }
}

void QKRenderDelegateJavaBridge::videoRenderStart() {
    if (ready() && mStarted) {
        mEnv->CallVoidMethod(mUpdater, mStarted);
        afterCall("renderStarted");
    }
}

void QKRenderDelegateJavaBridge::videoRenderUpdate(float progress) {
    if (ready() && mUpdate) {
        mEnv->CallVoidMethod(mUpdater, mUpdate, static_cast<jfloat>(progress));
        afterCall("renderUpdate");
    }
}

void QKRenderDelegateJavaBridge::videoRenderCancel() {
    if (ready() && mCanceled) {
        mEnv->CallVoidMethod(mUpdater, mCanceled);
        afterCall("renderCanceled");
    }
}

void QKRenderDelegateJavaBridge::videoRenderEnd(int code) {
    if (ready() && mEnd) {
        mEnv->CallVoidMethod(mUpdater, mEnd, static_cast<jint>(code));
        afterCall("renderEnd");
    }
}

// Should run on the thread that called prepareDelegate, since the detach below affects the calling
// thread. The receiver sees to this by deleting the bridge itself at the end of its run.
void QKRenderDelegateJavaBridge::removeJavaUpdater() {
    if (!mVM) {
        return;
    }
    // The references go on this thread, attached for the purpose if needed.
    JNIEnv* env = nullptr;
    bool attachedNow = false;
    if (mVM->GetEnv(reinterpret_cast<void**>(&env), JNI_VERSION_1_6) == JNI_EDETACHED) {
        if (mVM->AttachCurrentThread(reinterpret_cast<void**>(&env), nullptr) != JNI_OK) {
            env = nullptr;
        } else {
            attachedNow = true;
        }
    }
    // Without an env the references cannot be deleted, but the fields are still reset below.
    if (env) {
        if (mUpdater) {
            env->DeleteGlobalRef(mUpdater);
        }
        if (mUpdaterClass) {
            env->DeleteGlobalRef(mUpdaterClass);
        }
    }
    // Comes after the global references are deleted, because env is no longer valid once the
    // thread is detached.
    if (attachedNow || mAttached) {
        mVM->DetachCurrentThread();
    }
    mAttached = false;
    mUpdater = nullptr;
    mUpdaterClass = nullptr;
    mEnv = nullptr;
    // A null mVM makes a second call return at once, as when the destructor follows an explicit
    // removal.
    mVM = nullptr;
    mStarted = mUpdate = mEnd = mCanceled = nullptr;
}

// ---- Record ----

RenderEditProcessData::RenderEditProcessData(int pid) : mPid(pid) {
    mMessage.mtype = kMessageToParent;
}

// Does not remove the message queue. The child has a record of the same queue, and removing it
// there would throw away texts the parent has yet to read.
RenderEditProcessData::~RenderEditProcessData() {
    DNLogInfo("RenderProcessData release");
    delete mReceiverThread;  // joins the receiver
}

void RenderEditProcessData::createMsgQueue() {
    // IPC_PRIVATE makes a new queue each time, so two exports cannot meet in one. It is reached by
    // its id, which the child gets on its command line; mode 0600 limits it to the same user.
    const int id = msgget(IPC_PRIVATE, IPC_CREAT | 0600);
    mMsgId.store(id);
    // Zero is a valid queue id, so only -1 counts as failure.
    mQueueOpen.store(id != -1);
    DNLogInfo("Create msg queue: msgKey 0x%x, msgID %u", static_cast<unsigned>(mMsgKey),
              static_cast<unsigned>(id));
}

void RenderEditProcessData::createThread() {
    mReceiverThread = new RenderThread();
}

void RenderEditProcessData::sendMessage(const char* text) {
    // mMessage is one buffer shared by the callers, among them the render callbacks and the
    // keep-alive, so filling and sending it must not overlap. The lock stays held while sendText
    // waits for room.
    std::lock_guard<std::mutex> guard(mLock);
    // A text that cannot be sent is logged and the export goes on; the caller is not told.
    if (!mQueueOpen.load() || !sendText(mMsgId.load(), mMessage, text)) {
        DNLogWarn("Pid %d --> fail send message : %s %u", mPid.load(), text,
                  static_cast<unsigned>(mMsgId.load()));
    }
}

void RenderEditProcessData::sendMessage(const char* text, bool log) {
    if (log) {
        DNLogInfo("Pid %d --> send message :  %s", mPid.load(), text);
    }
    sendMessage(text);
}

void RenderEditProcessData::removeQueue() {
    // The exchange lets one caller do the removal and turns later calls into no-ops. Removal
    // discards unread texts, so it belongs after the receiver's loop or on the path where no child
    // was started.
    if (mQueueOpen.exchange(false)) {
        msgctl(mMsgId.load(), IPC_RMID, nullptr);
    }
}

// ---- Process ----

RenderEditProcess::RenderEditProcess(RenderEditTask* task) : mTask(task) {
    // Takes the delegate's place and keeps the earlier one for the destructor. A null task is
    // allowed: childExport uses it when there is no document, and startRender then fails.
    if (mTask) {
        mPreviousDelegate = mTask->renderDelegate();
        mTask->setRenderDelegate(this);
    }
}

// The record goes first, since deleting it joins a receiver thread that may still use this object
// and its bridge.
RenderEditProcess::~RenderEditProcess() {
    delete mData;
    mData = nullptr;
    // Still valid only if startRender did not fetch the context. get() then waits for the thread
    // making it, so that the context can be released.
    if (mPreparedContext.valid()) {
        GLContextDoneUse(mPreparedContext.get());
    }
    if (mIsChildProcess) {
        // The Java references belong to the parent: nothing of them is
        // touched here.
        mBridge = nullptr;
        // In the child the task was made by childExport for this object alone, so it is deleted
        // here. In the parent the task belongs to the caller and just gets its old delegate back.
        delete mTask;
        return;
    }
    deleteBridge();
    // Skipped if another delegate was set in the meantime, so that one is not overwritten.
    if (mTask && mTask->renderDelegate() == this) {
        mTask->setRenderDelegate(mPreviousDelegate);
    }
}

void RenderEditProcess::setSilenceLimit(long milliseconds) {
    gSilenceLimitMs.store(milliseconds);
}

// Called at the end of the receiver, after a failed start and from the destructor. Setting the
// pointer to null is what makes the repeated calls harmless.
void RenderEditProcess::deleteBridge() {
    delete mBridge;
    mBridge = nullptr;
}

void RenderEditProcess::createData(int pid) {
    // A process object can be started again: the old record goes, with its status, error code and
    // progress, and a new one takes its place.
    delete mData;
    mData = new RenderEditProcessData(pid);
}

void RenderEditProcess::setPreparedContext(std::future<GLContext*> context, int width, int height) {
    // The size is kept next to the future because the context is begun before the edit exists,
    // from the options in the document.
    mPreparedContext = std::move(context);
    mPreparedWidth = width;
    mPreparedHeight = height;
}

// Runs in the child. The order matters: get a context of the edit's size, make it current, give it
// to the task, then save. False becomes a non-zero exit status in render_process_main.
bool RenderEditProcess::startRender() {
    if (!mTask || !mTask->editManager()) {
        return false;
    }
    QKEdit::QKDNEditManager* edit = mTask->editManager();
    // The child's own context; it lives until the child ends.
    GLContext* context = nullptr;
    if (mPreparedContext.valid()) {
        // The first pictures decode, the encoder opens and the sound starts
        // while the context is made.
        mTask->prepareExport();
        // Waits for the context thread and empties the future, so the destructor does not release
        // this context a second time.
        context = mPreparedContext.get();
        // The restored edit has the last word on the size. If the context was made for 1280x720
        // and the edit says 720x1280, it is given up and one of the right size is made below.
        if (edit->width() != mPreparedWidth || edit->height() != mPreparedHeight) {
            GLContextDoneUse(context);
            context = nullptr;
        }
    }
    if (!context) {
        context = GLContextGet(edit->width(), edit->height(), nullptr);
    }
    if (!context || !GLContextMakeCurrent(context)) {
        DNLogError("RenderEdit Child process: no GL context");
        // prepareExport may already have begun work for this export, so it is called off before
        // returning.
        mTask->abandonExport();
        return false;
    }
    // As a host's context: the writer reads the output back on a context
    // shared with it while the next frame is drawn.
    mTask->setGLContext(context);
    if (mIsChildProcess) {
        // Gives the monitor its full countdown again before saveVideo, which may take a while to
        // reach "start".
        mData->sendMessage(kKeepAlive);
    }
    return mTask->saveVideo() == 0;
}

// This callback and those below serve both sides. In the child the task calls them and they send a
// text; in the parent the receiver calls them on reading that text, and they go on to Java.
void RenderEditProcess::renderStarted() {
    if (mIsChildProcess) {
        mData->sendMessage("start", true);
    } else if (mBridge) {
        mBridge->videoRenderStart();
    }
}

void RenderEditProcess::renderUpdate(float progress) {
    if (mIsChildProcess) {
        char text[64];
        // Progress 0.5 travels as "update:0.500000" and is parsed back in handleText. Even the
        // largest float printed with %f fits in 64 bytes.
        snprintf(text, sizeof(text), "update:%f", static_cast<double>(progress));
        // Not logged, unlike the other texts, because progress is sent over and over during an
        // export.
        mData->sendMessage(text, false);
    } else if (mBridge) {
        mBridge->videoRenderUpdate(progress);
    }
}

void RenderEditProcess::renderEnd(bool success) {
    if (mIsChildProcess) {
        mData->sendMessage(success ? "end" : "fail", true);
    } else if (mBridge) {
        // The updater gets the code from the record, not the success flag. It is copied under the
        // lock and the lock is released before the call, so Java code does not run while mLock is
        // held.
        int code = 0;
        {
            std::lock_guard<std::mutex> guard(mData->mLock);
            code = mData->mErrorCode;
        }
        mBridge->videoRenderEnd(code);
    }
}

void RenderEditProcess::renderCancelled() {
    if (mIsChildProcess) {
        mData->sendMessage("cancel", true);
    } else if (mBridge) {
        mBridge->videoRenderCancel();
    }
}

// Child only. The four times reach the parent as "key:value" texts and end up in mInfo through the
// last branch of handleText.
void RenderEditProcess::renderInfo() {
    if (!mIsChildProcess || !mTask) {
        return;
    }
    const RenderTaskInfo* info = mTask->renderTaskInfo();
    char text[kProcessMessageTextSize];
    snprintf(text, sizeof(text), "duration:%f", static_cast<double>(info->duration));
    mData->sendMessage(text, true);
    snprintf(text, sizeof(text), "renderTime:%f", info->renderTime);
    mData->sendMessage(text, true);
    snprintf(text, sizeof(text), "encodeTime:%f", info->encodeTime);
    mData->sendMessage(text, true);
    snprintf(text, sizeof(text), "totalTime:%f", info->totalTime);
    mData->sendMessage(text, true);
}

// Has to be sent before "end" or "fail", because the receiver stops reading at either of them. The
// parent needs no branch here: the updater gets the code with renderEnd.
void RenderEditProcess::renderError(int code) {
    if (mIsChildProcess) {
        char text[32];
        snprintf(text, sizeof(text), "error:%d", code);
        mData->sendMessage(text, true);
    }
}

namespace {

// The child's body; its exit status.
int render_process_main(RenderEditProcess* process) {
    DNLogInfo("RenderEdit Child process %d start", static_cast<int>(getpid()));
    // Set before startRender, since the callbacks and the destructor choose their side by this
    // flag.
    process->setIsChildProcess(true);
    const bool ok = process->startRender();
    delete process;
    // With any non-zero status runParent returns -1, even if the child had sent "fail" in good
    // order.
    return ok ? 0 : 255;
}

// One text from the child; true when the receiver is done.
bool handleText(RenderEditProcess* process, const char* text) {
    RenderEditProcessData* data = process->data();
    const int pid = data->mPid.load();
    if (isWholeText(text)) {
        {
            std::lock_guard<std::mutex> guard(data->mLock);
            data->mStatus = text;
            // A child that crashed reports failure whatever it sent before.
            if (strcmp(text, "crash") == 0) {
                data->mErrorCode = -1;
            }
        }
        DNLogInfo("Child process %d receive status : %s", pid, text);
        if (strcmp(text, "start") == 0) {
            // Set before the callback, which may take long in Java. From here the monitor uses the
            // silence clock instead of the start-up countdown.
            data->mStarted.store(true);
            process->renderStarted();
            return false;
        }
        if (strcmp(text, "end") == 0) {
            // The child may still be closing down after "end". Marking it started keeps the
            // start-up countdown from killing it.
            data->mStarted.store(true);
        } else if (strcmp(text, "cancel") == 0) {
            process->renderCancelled();
        }
        // "crash", "end", "fail" and "cancel" are last words: the receiver stops reading after any
        // of them.
        return true;
    }
    const char* colon = strchr(text, ':');
    if (!colon) {
        // A keep-alive while the child sets up: not started, not hung.
        if (strcmp(text, kKeepAlive) == 0 && !data->mStarted.load() && !data->mChildEnded.load()) {
            data->mCountdown.store(kChildSetupCountdown);
        }
        return false;
    }
    // "error:-5" splits into the key "error" and the value "-5"; only the first colon counts. A
    // key other than update and error is stored as information.
    const std::string key(text, static_cast<size_t>(colon - text));
    const char* value = colon + 1;
    if (key == "update") {
        const float progress = static_cast<float>(strtod(value, nullptr));
        data->mProgress.store(progress);
        process->renderUpdate(progress);
    } else if (key == "error") {
        const int code = static_cast<int>(strtol(value, nullptr, 10));
        {
            std::lock_guard<std::mutex> guard(data->mLock);
            data->mErrorCode = code;
        }
        DNLogInfo("Child process %d receive error code : %s %d", pid, key.c_str(), code);
    } else {
        size_t count = 0;
        {
            std::lock_guard<std::mutex> guard(data->mLock);
            data->mInfo.emplace(key, value);
            count = data->mInfo.size();
        }
        DNLogInfo("Child process %d receive info message : %s %s, info size: %d", pid, key.c_str(), value,
                  static_cast<int>(count));
    }
    return false;
}

// For a child that gave no last word or whose queue cannot be read. It replaces an error code the
// child may have sent earlier.
void markCrashed(RenderEditProcessData* data) {
    std::lock_guard<std::mutex> guard(data->mLock);
    data->mStatus = "crash";
    data->mErrorCode = -1;
}

// Reads texts until a last word, a drained queue or too many failures, then removes the queue,
// reports the end and drops the bridge. Usually runs on its own thread; runParent calls it
// directly if that thread never began.
void runReceiver(RenderEditProcess* process) {
    RenderEditProcessData* data = process->data();
    // Set first, because runParent waits for it before it deletes the thread object.
    data->mReceiverRan.store(true);
    if (process->bridge()) {
        process->bridge()->prepareDelegate();
    }
    DNLogInfo("Child process msg receive thread start");
    int failures = 0;
    RenderProcessMessage message;
    while (true) {
        // Cleared once the child was reaped: what it sent is all in the queue.
        const bool draining = !data->mReceiving.load();
        // The flag above is read before the queue on purpose. Read after an empty msgrcv, it could
        // miss a child that sent "end" and was reaped in between, and a finished export would
        // count as crashed.
        message = RenderProcessMessage();
        ssize_t got = -1;
        if (data->mQueueOpen.load()) {
            got =
                msgrcv(data->mMsgId.load(), &message, kProcessMessageTextSize, kMessageToParent, IPC_NOWAIT);
        } else {
            // A closed queue is treated like a failed read, so it takes the counted path below
            // instead of looping for ever.
            errno = EIDRM;
        }
        if (got == -1) {
            const int error = errno;
            // An empty queue or an interrupted call is normal and does not count towards the
            // failure limit.
            if (error == ENOMSG || error == EINTR) {
                if (draining) {
                    // The child ended without a last word.
                    markCrashed(data);
                    break;
                }
                std::this_thread::sleep_for(kReceiverPoll);
                continue;
            }
            ++failures;
            std::string status;
            {
                std::lock_guard<std::mutex> guard(data->mLock);
                status = data->mStatus;
            }
            DNLogWarn("Child process %d receive status : %s on msgrcv failed", data->mPid.load(),
                      status.c_str());
            if (failures > kReceiverMaxFailures) {
                markCrashed(data);
                DNLogInfo("Child process %d receive failcount : %d, %s", data->mPid.load(), failures,
                          "crash");
                break;
            }
            if (draining) {
                markCrashed(data);
                break;
            }
            std::this_thread::sleep_for(kReceiverPoll);
            continue;
        }
        // Any text resets the silence clock, keep-alives included.
        data->mLastMessage.store(getCurrentTime());
        // The bytes come from another process, so the end of the string is enforced before strcmp
        // and strchr run over it.
        message.mtext[kProcessMessageTextSize - 1] = '\0';
        if (handleText(process, message.mtext)) {
            break;
        }
    }
    // Done before the callback, so a child still waiting for room in the queue is woken with an
    // error instead of hanging.
    data->removeQueue();
    int code = 0;
    {
        std::lock_guard<std::mutex> guard(data->mLock);
        code = data->mErrorCode;
    }
    process->renderEnd(code == 0);
    // Deleted on this thread because it is the one prepareDelegate may have attached, and the
    // bridge detaches the thread it is deleted on.
    process->deleteBridge();
    DNLogInfo("Child process msg receive thread exit");
}

void endChild(pid_t pid, RenderEditProcessData* data) {
    // SIGTERM comes first because the child has a handler for it; SIGKILL follows only if the
    // child has not been reaped after two seconds.
    kill(pid, SIGTERM);
    waitUnlessEnded(std::chrono::seconds(2), data->mChildEnded);
    // Not reaped yet, so the pid still names our child.
    if (!data->mChildEnded.load()) {
        kill(pid, SIGKILL);
    }
}

// Uses two clocks. Before "start" it counts passes down, and a keep-alive restarts the count;
// after "start" it compares the time of the last text with the silence limit. Either one running
// out ends the child, which in turn releases waitChild in runParent.
void runMonitor(RenderEditProcessData* data) {
    const pid_t pid = data->mPid.load();
    while (!data->mChildEnded.load()) {
        if (!data->mStarted.load()) {
            // fetch_sub returns the value before the subtraction. From 20, the first pass takes 20
            // at once and the twentieth takes 1, after nineteen waits of 500 ms or about 9.5 s.
            const int taken = data->mCountdown.fetch_sub(1);
            if (taken <= 0) {
                break;
            }
            // mStarted is read again because "start" may have arrived since the check above; such
            // a child must not be killed.
            if (taken == 1 && !data->mStarted.load()) {
                const int error = errno;
                DNLogError("Child process start failed, kill child pid : %d, errno: %d %s", pid, error,
                           strerror(error));
                fprintf(stderr, "Child Process start failed %d\n", pid);
                endChild(pid, data);
                break;
            }
        } else if (getCurrentTime() - data->mLastMessage.load() > gSilenceLimitMs.load()) {
            DNLogError("Child process %d silent for %ld ms, killing it", pid, gSilenceLimitMs.load());
            endChild(pid, data);
            break;
        }
        // The wait can end early when the child does, so runParent is not held up for a full pass
        // when it deletes the monitor.
        waitUnlessEnded(kMonitorPass, data->mChildEnded);
    }
    DNLogInfo("Child process monitor thread exit");
}

// What was at the output path before the export, so that a child that
// dies mid-way leaves no file of its own there.
struct OutputMark {
    bool existed = false;
    struct stat before {};
};

OutputMark markOutput(const std::string& path) {
    OutputMark mark;
    // With an empty path or no file there, existed stays false, and whatever is found at the path
    // later counts as the child's.
    mark.existed = !path.empty() && stat(path.c_str(), &mark.before) == 0;
    return mark;
}

// After a child that ended without a last word of its own: its partial
// files go, and the output too when the child wrote it.
void removeUnfinished(const std::string& output, const OutputMark& mark,
                      const RenderEditTask::TemporaryFiles& files) {
    // The temporary files go in any case, even when there is no output path to compare.
    files.remove();
    if (output.empty()) {
        return;
    }
    struct stat now {};
    if (stat(output.c_str(), &now) != 0) {
        return;
    }
    // The file counts as untouched only if device, inode, size and modification time to the
    // nanosecond all match. A new file moved over the old one has another inode even at the same
    // size, so it is removed; an earlier export the child did not reach is kept.
    const bool same = mark.existed && now.st_dev == mark.before.st_dev && now.st_ino == mark.before.st_ino &&
                      now.st_size == mark.before.st_size &&
                      now.st_mtim.tv_sec == mark.before.st_mtim.tv_sec &&
                      now.st_mtim.tv_nsec == mark.before.st_mtim.tv_nsec;
    if (!same) {
        DNLogInfo("Child process left %s unfinished; removed", output.c_str());
        unlink(output.c_str());
    }
}

// Runs on the thread that started the export and blocks until the child is reaped. It returns the
// error code from the record after a clean exit, and -1 when the child was killed, was not reaped
// or exited with a non-zero status.
int runParent(RenderEditProcess* process, pid_t pid, const OutputMark& mark,
              const RenderEditTask::TemporaryFiles& files) {
    RenderEditProcessData* data = process->data();
    DNLogInfo("Child process created success with child pid : %d", pid);
    data->mPid.store(pid);

    // Both threads read these fields and mPid as soon as they run, so everything is set before
    // either is started.
    data->mStarted.store(false);
    data->mCountdown.store(kChildSetupCountdown);
    data->mLastMessage.store(getCurrentTime());
    data->mReceiving.store(true);
    auto* monitor = new RenderThread();
    monitor->async([data] { runMonitor(data); }, false);
    data->createThread();
    data->mReceiverThread->async([process] { runReceiver(process); }, false);

    // The child leads its own process group, so whatever it started (the
    // mux) ends with it in waitChild.
    int status = 0;
    const bool reaped = ChildProcess::waitChild(pid, status);
    DNLogInfo("Child process exited, status : %d, child pid : %d, exitcode : %d, exitstatus : %d", status,
              pid, WIFEXITED(status) ? 1 : 0, WIFEXITED(status) ? WEXITSTATUS(status) : 0);
    // Set first after the reaping, because endChild checks it before SIGKILL and the system may
    // now give the pid to another process.
    data->mChildEnded.store(true);
    // Cleared only now that the child can send nothing more, so for the receiver an empty queue
    // means the end.
    data->mReceiving.store(false);
    data->mCountdown.store(1);
    // The receiver reads what the child sent and reports the end first. Its
    // thread drops a task that has not begun when it is destroyed, so the
    // loop is waited for, and run here should it never begin.
    waitUnlessEnded(kReceiverStartLimit, data->mReceiverRan);
    delete data->mReceiverThread;
    // Keeps the record's destructor from deleting the thread again.
    data->mReceiverThread = nullptr;
    if (!data->mReceiverRan.load()) {
        DNLogWarn("Child process %d: the receiver never ran; its messages are read here", pid);
        // mReceiving is already false, so this call reads what is left in the queue and returns.
        // The updater still gets its renderEnd.
        runReceiver(process);
    }

    int result = 0;
    if (reaped && WIFSIGNALED(status)) {
        DNLogError("Child process %d killed by %d", pid, WTERMSIG(status));
    }
    std::string text;
    {
        std::lock_guard<std::mutex> guard(data->mLock);
        text = data->mStatus;
    }
    // Looks at the child's own last word, before the exit status can turn it into "crash" below. A
    // child that sent "fail" and exited with 255 thus keeps its files here, while one that stopped
    // after "start" has them removed.
    if (text != "end" && text != "fail" && text != "cancel") {
        RenderEditTask* task = process->renderTask();
        removeUnfinished(task ? task->outputFile() : std::string(), mark, files);
    }
    // The exit status outranks the texts: a child that sent "end" and then died while closing down
    // still gives -1.
    if (!reaped || WIFSIGNALED(status) || WIFSTOPPED(status) ||
        (WIFEXITED(status) && WEXITSTATUS(status) != 0)) {
        {
            std::lock_guard<std::mutex> guard(data->mLock);
            data->mStatus = "crash";
            text = data->mStatus;
        }
        DNLogInfo("Child process %d status : %s", pid, text.c_str());
        result = -1;
    } else {
        std::lock_guard<std::mutex> guard(data->mLock);
        result = data->mErrorCode;
    }
    delete monitor;  // waits for the monitor
    return result;
}

// The export child's program: in kChildFolder beside the module that holds
// this code (the library, or a program linked with its objects).
std::string childProgram() {
    Dl_info info;
    std::string module;
    // Looking up the address of a function in this module gives the path of the library that holds
    // it, wherever it was loaded from.
    if (dladdr(reinterpret_cast<void*>(&dn_render_edit_process_start), &info) != 0 && info.dli_fname &&
        info.dli_fname[0] != '\0') {
        module = info.dli_fname;
    }
    char resolved[PATH_MAX];
    // Links are resolved so that the folder is the one the library really lies in. If that fails,
    // the path of the running program is used instead.
    if (!module.empty() && realpath(module.c_str(), resolved)) {
        module = resolved;
    } else {
        const ssize_t n = readlink("/proc/self/exe", resolved, sizeof(resolved) - 1);
        // readlink does not write a terminating zero, so the string is built from the returned
        // length.
        module = n > 0 ? std::string(resolved, static_cast<size_t>(n)) : std::string();
    }
    // "/app/lib/libx.so" gives "/app/lib/orvanta-core/orvanta-edit-export". Without a slash the
    // current folder is used.
    const size_t slash = module.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string(".") : module.substr(0, slash);
    return folder + "/" + kChildFolder + "/" + kChildProgram;
}

// A file of the edit's document for the child's standard input; -1 on
// failure.
int documentFile(const std::string& document) {
    // A memory file takes a document of any length before the child runs, where a pipe would block
    // once full. Close-on-exec keeps it out of other programs started at the same time.
    const int fd = memfd_create("orvanta-edit-document", MFD_CLOEXEC);
    if (fd < 0) {
        return -1;
    }
    size_t done = 0;
    // write may take only part of the data, so the loop goes on from where it stopped. An empty
    // document writes nothing, and the child then reports that it has none.
    while (done < document.size()) {
        const ssize_t n = write(fd, document.data() + done, document.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            close(fd);
            return -1;
        }
        done += static_cast<size_t>(n);
    }
    // The child's descriptor shares this file offset. Without the rewind it would start at the end
    // and read nothing.
    if (lseek(fd, 0, SEEK_SET) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// Starts the child program with the document on its standard input, in a
// process group of its own, with default signal handling and nothing else
// of this process open. The child's id, or -1 with *error set.
pid_t spawnChild(const std::vector<std::string>& argv, int input, int* error) {
    std::vector<char*> args;
    for (const std::string& arg : argv) {
        // These pointers lead into the strings of argv, which must stay unchanged until the spawn
        // is done.
        args.push_back(const_cast<char*>(arg.c_str()));
    }
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
    // The actions run in the order they were added. The document has to become standard input
    // first, because the next action closes everything above standard error, the original
    // descriptor included.
    posix_spawn_file_actions_adddup2(&actions, input, STDIN_FILENO);
    posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
    sigset_t none;
    sigset_t all;
    sigemptyset(&none);
    sigfillset(&all);
    // A signal mask and ignored signals survive exec, so a signal blocked in the calling thread
    // would stay blocked in the child, SIGTERM from endChild among them.
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setpgroup(&attributes, 0);
    // posix_spawn ignores the group, mask and default set above unless the matching flag is given.
    posix_spawnattr_setflags(&attributes,
                             POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    pid_t pid = -1;
    int rc = 0;
    {
        // Held for the spawn alone; runParent waits for the child without it.
        std::lock_guard<std::mutex> forkGuard(*RenderSettings::mForkLocker);
        rc = posix_spawn(&pid, args[0], &actions, &attributes, args.data(), environ);
    }
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawn returns the error number instead of setting errno, so it is handed to the caller
    // through the error argument.
    if (rc != 0) {
        DNLogError("The export program %s could not be started: %s", args[0], strerror(rc));
        *error = rc;
        return -1;
    }
    return pid;
}

std::string formatted(const char* format, double value) {
    char text[64];
    snprintf(text, sizeof(text), format, value);
    return text;
}

// The options of the edit the document holds.
QKEdit::QKDNOptions optionsOf(const rapidjson::Value& document) {
    auto number = [&document](const char* pointer, int fallback) {
        // A missing entry and one of the wrong type both give the fallback, so an incomplete
        // document still yields usable options.
        const rapidjson::Value* value = rapidjson::Pointer(pointer).Get(document);
        return value && value->IsInt() ? value->GetInt() : fallback;
    };
    auto flag = [&document](const char* pointer, bool fallback) {
        const rapidjson::Value* value = rapidjson::Pointer(pointer).Get(document);
        return value && value->IsBool() ? value->GetBool() : fallback;
    };
    QKEdit::QKDNOptions options(number("/options/width", 0), number("/options/height", 0),
                                number("/options/fps", 30));
    options.setPreviewScale(static_cast<QKEdit::QKDNPreviewScale>(number("/options/scale", 100)));
    options.setEnableAudio(flag("/options/audio", true));
    options.setEnableSourceManager(flag("/options/cache", false));
    // The key must match the document's letter for letter; one that is not found gives 300 without
    // an error.
    options.setSourceManagerCacheSize(number("/options/cahce_s", 300));
    const rapidjson::Value* font = rapidjson::Pointer("/options/font").Get(document);
    if (font && font->IsString() && font->GetStringLength() > 0) {
        options.setDefaultFontFile(std::string(font->GetString(), font->GetStringLength()));
    }
    return options;
}

std::string readAll(int fd) {
    std::string text;
    char buffer[65536];
    for (;;) {
        const ssize_t n = read(fd, buffer, sizeof(buffer));
        if (n > 0) {
            // Interrupted reads are repeated. Any other error ends the text like the end of the
            // file, and the caller finds out when the JSON does not parse.
            text.append(buffer, static_cast<size_t>(n));
        } else if (n == 0 || errno != EINTR) {
            return text;
        }
    }
}

// The export the child was started for: the edit of the document on its
// standard input; a process without a task when there is none.
RenderEditProcess* childExport(const std::string& output, float bitrate) {
    const std::string document = readAll(STDIN_FILENO);
    rapidjson::Document json;
    if (document.empty() || !QKEdit::parseJsonText(document, json) || !json.IsObject()) {
        DNLogError("RenderEdit Child process: no edit document");
        // Without a task startRender returns false, so the child leaves through the usual path
        // with status 255.
        return new RenderEditProcess(nullptr);
    }
    const QKEdit::QKDNOptions options = optionsOf(json);
    // The GL context is made while the edit is restored: each takes a good
    // part of the child's start.
    const int width = options.width(false);
    const int height = options.height(false);
    // launch::async forces a thread of its own; the default policy could put the work off until
    // get(). The size is captured by value because the lambda may outlast this function.
    std::future<GLContext*> context =
        std::async(std::launch::async, [width, height] { return GLContextGet(width, height, nullptr); });
    auto* edit = new QKEdit::QKDNEditManager(options, document, true, 0, -1);
    auto* task = new RenderEditTask(edit, true);
    task->setOutputFile(output);
    task->setBitrateControl(bitrate);
    auto* process = new RenderEditProcess(task);
    // The future moves into the process object, which either uses the context in startRender or
    // releases it in its destructor.
    process->setPreparedContext(std::move(context), width, height);
    return process;
}

}  // namespace

}  // namespace Core
}  // namespace Orvanta

using namespace Orvanta::Core;

// Runs one export from start to end and returns 0 on success, -601 when no child could be started,
// and otherwise -1 or the child's error code. A null process counts as nothing to do and gives 0.
int dn_render_edit_process_start(RenderEditProcess* process) {
    if (!process) {
        return 0;
    }
    try {
        DNLogInfo("Start render process");
        // The record holds this process's own pid at first; runParent replaces it with the
        // child's.
        process->createData(getpid());
        RenderEditProcessData* data = process->data();
        data->setMsgKey(static_cast<int>(reinterpret_cast<uintptr_t>(process) & 0xffffffffu));
        // The queue exists before the child does; without it nothing is started.
        data->createMsgQueue();
        if (!data->mQueueOpen.load()) {
            DNLogInfo("Failed create msg queue, child pid : %d", 0);
            return -1;
        }
        RenderEditTask* task = process->renderTask();
        // A missing task or edit does not stop the start. The document is then empty, and the
        // child fails on it and reports that.
        QKEdit::QKDNEditManager* edit = task ? task->editManager() : nullptr;
        // The child is a fresh program: it shares no decoder, file offset,
        // thread or GL object with this process. It restores the edit from
        // its document.
        const std::string document = edit ? edit->toJson() : std::string();
        const std::string output = task ? task->outputFile() : std::string();
        const pid_t parentPid = getpid();
        // The parent makes the child's temporary files, so that it knows what
        // to remove should the child die; without them the child fails.
        const RenderEditTask::TemporaryFiles files =
            task && task->givenTemporaryFiles().complete() ? task->givenTemporaryFiles()
            : output.empty()                              ? RenderEditTask::TemporaryFiles()
                                                          : RenderEditTask::reserveTemporaryFiles(output);
        // The arguments after the program's path are key and value pairs, the form the child's
        // loop reads. %.9g gives enough digits for a float to come back exactly, so 0.25 is sent
        // as "0.25".
        std::vector<std::string> argv = {childProgram(),
                                               "--queue",
                                               std::to_string(data->mMsgId.load()),
                                               "--parent",
                                               std::to_string(parentPid),
                                               "--output",
                                               output,
                                               "--bitrate",
                                               formatted("%.9g", task ? task->bitrateControl() : 0.25f),
                                               "--log-level",
                                               std::to_string(Log::LOGGER_LOG_LEVEL)};
        // The four names are passed together or not at all; the pipe is extra and sent only when
        // there is one.
        if (files.complete()) {
            argv.insert(argv.end(), {"--video", files.video, "--sound", files.sound, "--partial", files.partial,
                                     "--log", files.log});
            if (!files.pipe.empty()) {
                argv.insert(argv.end(), {"--pipe", files.pipe});
            }
        }
        // Taken before the spawn, while the child cannot yet have touched the output.
        const OutputMark mark = markOutput(output);
        int forkError = 0;
        pid_t pid = -1;
        const int input = documentFile(document);
        if (input < 0) {
            forkError = errno;
        } else {
            pid = spawnChild(argv, input, &forkError);
            // The child has its own descriptor by now, or none was started; either way this one is
            // finished with.
            close(input);
        }
        // No receiver exists on this path, so this thread does its part: it removes the files and
        // the queue, prepares the bridge and reports a start followed by an end.
        if (pid == -1) {
            files.remove();
            data->removeQueue();
            {
                std::lock_guard<std::mutex> guard(data->mLock);
                data->mStatus = "fail";
            }
            DNLogInfo("Fork process failed, fork ret: %d, errno: %d : %s ", pid, forkError,
                      strerror(forkError));
            ChildProcess::writeText("fork: ");
            ChildProcess::writeText(strerror(forkError));
            ChildProcess::writeText("\n");
            if (process->bridge()) {
                process->bridge()->prepareDelegate();
            }
            process->renderStarted();
            {
                std::lock_guard<std::mutex> guard(data->mLock);
                // Stored before renderEnd, which takes the updater's code from the record.
                data->mErrorCode = kErrorForkFailed;
            }
            process->renderEnd(false);
            DNLogError("Fork process else failed with pid : %d, err: %d ", static_cast<int>(parentPid), pid);
            // The bridge was prepared on this thread, so it is deleted here too.
            process->deleteBridge();
            return kErrorForkFailed;
        }
        return runParent(process, pid, mark, files);
    } catch (const std::exception& e) {
        // Exceptions stop here and become -1, so callers deal with return values only.
        DNLogError("Render edit process: %s", e.what());
    } catch (...) {
        DNLogError("Render edit process: unknown exception");
    }
    return -1;
}

// Entry point of the child program. It reads the arguments, restores the edit, connects to the
// parent's queue and renders; its result is the exit status that runParent looks at.
int dn_render_edit_process_child_main(int argc, char** argv) {
    int queue = -1;
    pid_t parent = 0;
    std::string output;
    float bitrate = 0.25f;
    int level = Log::LOGGER_LOG_LEVEL;
    RenderEditTask::TemporaryFiles files;
    // Takes two arguments at a time. A key without a value at the end is left out, and an unknown
    // key is skipped along with its value.
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string key = argv[i];
        const char* value = argv[i + 1];
        if (key == "--queue") {
            queue = static_cast<int>(strtol(value, nullptr, 10));
        } else if (key == "--parent") {
            parent = static_cast<pid_t>(strtol(value, nullptr, 10));
        } else if (key == "--output") {
            output = value;
        } else if (key == "--bitrate") {
            bitrate = strtof(value, nullptr);
        } else if (key == "--log-level") {
            level = static_cast<int>(strtol(value, nullptr, 10));
        } else if (key == "--video") {
            files.video = value;
        } else if (key == "--sound") {
            files.sound = value;
        } else if (key == "--partial") {
            files.partial = value;
        } else if (key == "--log") {
            files.log = value;
        } else if (key == "--pipe") {
            files.pipe = value;
        }
    }
    // The starting values -1 and 0 make a missing option fail here, as does a parent id that is
    // not a number, which strtol reads as 0. Queue 0 is accepted because it is a valid id.
    if (queue < 0 || parent <= 0) {
        ChildProcess::writeText("orvanta-edit-export: started by the engine for an edit export only\n");
        return 2;
    }
    setLoggerLevel(level);
    ChildProcess::runChild([queue, parent, &output, bitrate, &files] {
        DNLogInfo("Child process dn_render_process_start()");
        gChildPid = getpid();
        gChildQueueId = queue;
        ChildProcess::installSignals(edit::signal_handler, {SIGTERM, SIGABRT}, SIGTERM, parent);
        // Loaded; restoring the edit and making the GL context follow.
        RenderProcessMessage loaded;
        // Sent with a message of its own, since the record with sendMessage exists only after
        // childExport returns, and restoring a large edit may take most of the countdown.
        sendText(queue, loaded, kKeepAlive);
        RenderEditProcess* process = childExport(output, bitrate);
        process->createData(parent);
        RenderEditProcessData* data = process->data();
        // The child joins the queue whose id it was given; calling createMsgQueue here would make
        // a second one that nobody reads.
        data->mMsgId.store(queue);
        data->mQueueOpen.store(true);
        data->sendMessage(kKeepAlive);
        // There is no task when the document was missing or could not be parsed.
        if (RenderEditTask* task = process->renderTask()) {
            // Lets the task report life during long steps without progress, such as closing the
            // writers, so the monitor does not take them for a hang.
            task->setKeepAlive([data] { data->sendMessage(kKeepAlive); });
            // The names come from the parent, which can then remove the files if this process
            // dies.
            task->setTemporaryFiles(files);
        }
        DNLogInfo("Child process start before render_process_main()");
        return render_process_main(process);
    });
}
