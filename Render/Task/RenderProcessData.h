// The record of one template render run in a child process, and the
// message protocol between the parent and the child.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <string>

namespace Orvanta {
namespace Core {

class RenderTask;
class RenderThread;

// Host callback: the handle given to start or cancel, and a fixed message
// text ("start", "update", "end", "fail", "cancel", "crash").
typedef void (*RenderProcessCallback)(unsigned long* handle, const char* message);

constexpr size_t kProcessMessageTextSize = 256;
constexpr long kMessageToChild = 1;
constexpr long kMessageToParent = 2;
// Exit status of a child that was told to terminate.
constexpr int kChildCancelExitStatus = 10;

// One queue message on the wire.
struct RenderProcessMessage {
    long mtype = 0;
    char mtext[kProcessMessageTextSize] = {};
};

// The six status texts; a record's status always points at one of them.
extern const char* const kProcessStatusInit;
extern const char* const kProcessStatusStart;
extern const char* const kProcessStatusEnd;
extern const char* const kProcessStatusFail;
extern const char* const kProcessStatusCancel;
extern const char* const kProcessStatusCrash;

struct RenderProcessData {
    RenderProcessData(int dataKey, RenderTask* task, bool ownsTask);
    ~RenderProcessData();
    RenderProcessData(const RenderProcessData&) = delete;
    RenderProcessData& operator=(const RenderProcessData&) = delete;

    int mDataKey;
    std::atomic<int> mPid{0};
    RenderTask* mTask;
    bool mOwnsTask;
    std::atomic<float> mProgress{0};
    int mMsgKey = 0;
    int mMsgId = 0;
    RenderProcessMessage mMessage;
    std::atomic<const char*> mStatus{kProcessStatusInit};
    std::atomic<bool> mReceiving{true};
    std::atomic<bool> mStarted{false};
    std::map<std::string, std::string> mInfo;
    std::mutex mInfoLock;
    RenderThread* mReceiverThread = nullptr;
    std::atomic<int> mError{0};
    // True while mMsgId names this render's queue: set when it is created,
    // cleared when it is removed, so nothing is sent on a stale id.
    std::atomic<bool> mQueueOpen{false};

    // The template folder of the task's configuration, "/tmp" when empty.
    std::string queuePath() const;
    // The key that names this render in the log lines.
    int queueLogKey() const;
    void logQueueCreated() const;
    // The child's side: its queue is the one created before the fork.
    void createMsg();

    // Sends one text with the given type from a buffer of the caller's own;
    // a failure is logged with the pid. False when nothing was sent.
    bool sendMessage(long type, const char* text) const;
    // Removes the queue once; later sends and receives fail at once.
    void removeQueue();

    // Applies one child-to-parent text to the record. Returns the text for
    // the host's callback (null for none); sets finished for the texts
    // after which the child sends nothing that matters.
    const char* handleChildText(const char* text, bool& finished);
    std::map<std::string, std::string> infoCopy();
};

// Parent side: forks, follows the child and maps its end to the record.
// Returns the result of dn_render_process_start.
int runRenderProcess(RenderProcessData* data, RenderProcessCallback callback, unsigned long* handle);

// Parent threads.
void runProcessMonitor(RenderProcessData* data, std::atomic<int>* countdown, std::atomic<bool>* childEnded);
void runProcessReceiver(RenderProcessData* data, RenderProcessCallback callback, unsigned long* handle);

// Child side: the listener for "terminate".
void runChildListener(int queueId, RenderProcessData* data, std::atomic<int>* exitStatus);

// Sleeps for the given time, or less once childEnded is set.
void waitUnlessEnded(std::chrono::milliseconds time, const std::atomic<bool>& childEnded);

// A child's end on SIGTERM or SIGABRT, async-signal-safe: posts "crash" to
// the parent on queueId (when not negative), removes the queue, and ends
// the process (255 for SIGTERM, SIGKILL after 2 s for SIGABRT). Other
// signals only write the notice.
void crashOnSignal(int signal, int queueId, int pid);

// The child's signal handling: shutdown_handler is called by signal_handler,
// which is what is installed for SIGTERM and SIGABRT.
extern std::function<void(int)> shutdown_handler;
void signal_handler(int signal);

}  // namespace Core
}  // namespace Orvanta
