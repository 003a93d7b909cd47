// A worker thread that runs queued tasks one at a time, in order, and runs
// single functions synchronously for other threads.
#pragma once

#include <pthread.h>

#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <thread>
#include <utility>

#include "Base/RenderSemaphore.h"
#include "Common.h"

namespace Orvanta {
namespace Core {

// pthread_self() of the caller.
pthread_t RenderThreadGetThreadID();

class RenderThread {
public:
    RenderThread();
    virtual ~RenderThread();
    DN_DISALLOW_COPY(RenderThread);

    // Appends the task to the queue; clearable tasks are the ones that
    // clearAsyncQueue removes.
    void async(const std::function<void()>& task, bool clearable);
    // Runs fn on the worker before any queued task that has not started and
    // returns once it has returned. On the worker itself fn runs directly.
    void sync(const std::function<void()>& fn);

    bool hasAsyncTasks();
    bool hasTask();

    // Drops every queued clearable task; with waitForRunning a running task
    // finishes first.
    void clearAsyncQueue(bool waitForRunning);
    // Drops every queued task.
    void clearAllTask();

    // Blocks until the worker has recorded its id.
    pthread_t getThreadID();
    void threadJoin();

private:
    struct StartRecord {
        std::atomic<bool> started{false};
        pthread_t threadId{};
        Semaphore startSemaphore{0};
        RenderThread* owner = nullptr;
    };
    using Task = std::pair<std::function<void()>, bool>;

    static void threadFunctionS(StartRecord* record);
    bool onWorker();

    std::unique_ptr<StartRecord> mStartRecord;
    std::unique_ptr<std::thread> mWorker;
    Semaphore mSyncDone{0};
    Semaphore mSyncSlotFree{1};
    Semaphore mSyncGate{1};
    Semaphore mQueueLock{1};
    Semaphore mRunLock{1};
    Semaphore mWake{0};
    std::function<void()> mSyncSlot;
    // Set once the slot is filled, cleared once it is emptied; the worker
    // reads the slot only when it is set.
    std::atomic<bool> mSyncPending{false};
    std::deque<Task> mQueue;
    std::atomic<bool> mStopping{false};
};

}  // namespace Core
}  // namespace Orvanta
