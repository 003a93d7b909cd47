// A thread with cooperative stopping and a 0-10 priority scale. Subclasses
// implement run() and check threadShouldExit() regularly.
#pragma once

#include <pthread.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Audio/CriticalSection.h"
#include "Audio/WaitableEvent.h"

namespace Orvanta {
namespace Audio {

class Thread {
public:
    using ThreadID = pthread_t;

    explicit Thread(const std::string& name, size_t stackSize = 0);
    virtual ~Thread();
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;

    virtual void run() = 0;

    void startThread();
    // -1 means 9.
    void startThread(int32_t priority);
    // Asks the thread to stop and waits up to timeoutMs (negative: without
    // limit). A thread that does not end in time is given up on: false is
    // returned with the handle cleared. The abandoned run keeps being asked
    // to exit, and the object is not destroyed before it has ended.
    bool stopThread(int32_t timeoutMs);

    void signalThreadShouldExit();
    bool threadShouldExit() const;
    // Polls every 2 ms; a negative timeout waits without limit.
    bool waitForThreadToExit(int32_t timeoutMs) const;
    bool isThreadRunning() const;
    ThreadID getThreadId() const;

    // Waits on / signals the thread's wake-up event.
    bool wait(int32_t timeoutMs);
    void notify() const;

    // -1 means 9. On the thread itself the priority is applied and not
    // stored; otherwise it is applied to the running thread (stored when the
    // OS accepts it) or stored for the next start.
    bool setPriority(int32_t priority);
    int32_t getPriority() const;
    void setAffinityMask(uint32_t mask);

    static void sleep(int32_t milliseconds);
    static void yield();
    static ThreadID getCurrentThreadId();
    static void setCurrentThreadName(const std::string& name);
    static bool setCurrentThreadPriority(int32_t priority);
    static void setCurrentThreadAffinityMask(uint32_t mask);
    // The Thread running on the calling OS thread; null for threads not
    // started by this class.
    static Thread* getCurrentThread();
    static bool currentThreadShouldExit();

    // Applies a 0-10 priority (clamped) to an OS thread: 0 selects the
    // time-sharing policy, anything else round-robin real time.
    static bool setThreadPriority(ThreadID handle, int32_t priority);
    // The OS policy and priority used for a 0-10 priority (clamped).
    static void osPriorityFor(int32_t priority, int* policy, int* osPriority);

protected:
    // Waits without limit until runs given up on by stopThread have ended;
    // destructors of subclasses call it before their members go.
    void waitForAbandonedRuns();

    // Delete the object when run() returns.
    bool mSelfDelete = false;

private:
    struct RunState;
    struct StartInfo;
    // The run state of the calling thread, when this class started it.
    static thread_local RunState* sCurrentRunState;
    static void* threadEntryPoint(void* arg);
    void threadMain();
    void launchThread();

    const std::string mLabel;
    std::atomic<ThreadID> mHandle{0};
    std::atomic<ThreadID> mOsThreadId{0};
    CriticalSection mControlLock;
    WaitableEvent mGoEvent;
    WaitableEvent mWakeEvent;
    std::atomic<int32_t> mPriority{5};
    const size_t mStackSize;
    std::atomic<uint32_t> mAffinityMask{0};
    std::atomic<uint32_t> mExitRequested{0};
    // Shared with the running OS thread so that a thread given up on never
    // touches this object again.
    std::shared_ptr<RunState> mRunState;
    std::vector<std::shared_ptr<RunState>> mAbandonedRuns;
};

}  // namespace Audio
}  // namespace Orvanta
