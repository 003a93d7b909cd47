// Export of an edit in a forked child process: the child runs the export
// and reports over a private message queue; in the parent a receiver thread
// attached to the Java virtual machine forwards the reports to a Java
// updater, and a monitor ends a child that does not start or falls silent.
#pragma once

#include <jni.h>
#include <sys/types.h>

#include <atomic>
#include <future>
#include <map>
#include <mutex>
#include <string>

#include "Common.h"
#include "Task/RenderDelegate.h"
#include "Task/RenderProcessData.h"

namespace Orvanta {
namespace Core {

struct GLContext;
class RenderEditTask;
class RenderThread;

// The parent's side of the reports.
class QKRenderProcessDelegate {
public:
    virtual ~QKRenderProcessDelegate() {}
    virtual void prepareDelegate() = 0;
    virtual void videoRenderStart() = 0;
    virtual void videoRenderUpdate(float progress) = 0;
    virtual void videoRenderCancel() = 0;
    virtual void videoRenderEnd(int code) = 0;
};

// Calls renderStarted(), renderUpdate(float), renderEnd(int) and
// renderCanceled() of a Java object from the thread that prepared it.
class QKRenderDelegateJavaBridge : public QKRenderProcessDelegate {
public:
    QKRenderDelegateJavaBridge() = default;
    ~QKRenderDelegateJavaBridge() override;
    QKRenderDelegateJavaBridge(const QKRenderDelegateJavaBridge&) = delete;
    QKRenderDelegateJavaBridge& operator=(const QKRenderDelegateJavaBridge&) = delete;

    void setJavaUpdater(JNIEnv* env, jobject updater);
    void removeJavaUpdater();

    void prepareDelegate() override;
    void videoRenderStart() override;
    void videoRenderUpdate(float progress) override;
    void videoRenderCancel() override;
    void videoRenderEnd(int code) override;

private:
    bool ready() const { return mVM && mEnv && mUpdater; }
    // Clears what an updater method threw.
    void afterCall(const char* method);

    JavaVM* mVM = nullptr;
    JNIEnv* mEnv = nullptr;
    jobject mUpdater = nullptr;
    jclass mUpdaterClass = nullptr;
    jmethodID mStarted = nullptr;
    jmethodID mUpdate = nullptr;
    jmethodID mEnd = nullptr;
    jmethodID mCanceled = nullptr;
    // Set when prepareDelegate attached its thread; only then is it detached.
    bool mAttached = false;
};

struct RenderEditProcessData {
    explicit RenderEditProcessData(int pid);
    ~RenderEditProcessData();
    RenderEditProcessData(const RenderEditProcessData&) = delete;
    RenderEditProcessData& operator=(const RenderEditProcessData&) = delete;

    void setMsgKey(int key) { mMsgKey = key; }
    // The queue of this export, private and read-write for its user only.
    void createMsgQueue();
    void createThread();
    void sendMessage(const char* text);
    void sendMessage(const char* text, bool log);
    void removeQueue();

    std::atomic<int> mPid;
    std::atomic<float> mProgress{0};
    int mMsgKey = 0;
    std::atomic<int> mMsgId{0};
    RenderProcessMessage mMessage;
    std::string mStatus = "init";
    std::atomic<bool> mReceiving{false};
    std::map<std::string, std::string> mInfo;
    RenderThread* mReceiverThread = nullptr;
    int mErrorCode = 0;
    std::atomic<bool> mStarted{false};
    std::atomic<int> mCountdown{0};
    // Guards status, error code, info and the message buffer.
    std::mutex mLock;
    // Set once the child was reaped.
    std::atomic<bool> mChildEnded{false};
    // Milliseconds of the last message from the child.
    std::atomic<long> mLastMessage{0};
    std::atomic<bool> mQueueOpen{false};
    // Set once the receiver's loop has begun.
    std::atomic<bool> mReceiverRan{false};
};

class RenderEditProcess : public RenderDelegate {
public:
    explicit RenderEditProcess(RenderEditTask* task);
    ~RenderEditProcess() override;
    RenderEditProcess(const RenderEditProcess&) = delete;
    RenderEditProcess& operator=(const RenderEditProcess&) = delete;

    void setBridge(QKRenderProcessDelegate* bridge) { mBridge = bridge; }
    QKRenderProcessDelegate* bridge() const { return mBridge; }
    void deleteBridge();
    void setIsChildProcess(bool child) { mIsChildProcess = child; }
    RenderEditProcessData* data() const { return mData; }
    RenderEditTask* renderTask() const { return mTask; }
    void createData(int pid);
    // A context of that size being made meanwhile, which startRender takes
    // when the edit has that size.
    void setPreparedContext(std::future<GLContext*> context, int width, int height);
    bool startRender();
    // A started child that sends nothing for this long is taken as hung and
    // ended (60 s); tests shorten it.
    static void setSilenceLimit(long milliseconds);

    void renderStarted() override;
    void renderUpdate(float progress) override;
    void renderEnd(bool success) override;
    void renderCancelled() override;
    void renderInfo() override;
    void renderError(int code) override;

private:
    RenderEditTask* mTask;
    RenderEditProcessData* mData = nullptr;
    bool mIsChildProcess = false;
    QKRenderProcessDelegate* mBridge = nullptr;
    // The task's delegate before this one, restored by the destructor.
    RenderDelegate* mPreviousDelegate = nullptr;
    std::future<GLContext*> mPreparedContext;
    int mPreparedWidth = 0;
    int mPreparedHeight = 0;
};

}  // namespace Core
}  // namespace Orvanta

// Runs the export in a child and returns once the child has ended. The
// child is the program "orvanta-edit-export" in the folder "orvanta-core"
// beside the library, given the edit's document on its standard input.
DN_EXPORT int dn_render_edit_process_start(Orvanta::Core::RenderEditProcess* process);

// The body of that program: runs the export and reports over the queue
// named by its arguments; never returns when they name one.
extern "C" DN_EXPORT int dn_render_edit_process_child_main(int argc, char** argv);
