// Three worker threads that run queued tasks, the task of the smallest
// priority value first. Tasks of equal priority leave in heap order, not in
// queueing order.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <thread>
#include <utility>
#include <vector>

#include "Base/RenderSemaphore.h"
#include "Common.h"

namespace Orvanta {
namespace Core {

// Smaller values run earlier.
enum taskPriorityE : int32_t {
    kTaskPriorityHighest = 0,
    kTaskPriorityHigh = 1,
    kTaskPriorityNormal = 2,
    kTaskPriorityLow = 3,
};

using PriorityTask = std::pair<taskPriorityE, std::function<void()>>;

// a counts as lower than b when its priority value is greater, so the heap
// keeps the smallest value on top.
struct TaskPriorityCmp {
    bool operator()(const PriorityTask& a, const PriorityTask& b) const { return a.first > b.first; }
};

class ThreadPool {
public:
    static constexpr int kWorkerCount = 3;

    ThreadPool();
    // Stops and joins the workers when running; queued tasks are dropped
    // without running.
    ~ThreadPool();
    DN_DISALLOW_COPY(ThreadPool);

    // Starts the three workers; nothing while running. Queued tasks survive
    // a stop and run after the next start.
    void start();
    // Stops and joins the workers. Not from a worker.
    void stop();
    // Joins and deletes every worker. Not from a worker.
    void removeThread();

    void addTask(const PriorityTask& task);
    // Queued with kTaskPriorityNormal.
    void addTask(const std::function<void()>& task);
    // Drops every queued task; tasks already taken run to their end. Safe
    // from a task.
    void removeAllTask();
    // The best queued task, or an empty function when none is queued or the
    // pool is stopped.
    std::function<void()> take();

    // Stored only; the pool never calls it.
    void setCallBack(std::function<void()> callback);
    bool isWaitTask() const { return mWaiting.load(); }

    bool isRunning() const { return mRunning.load(); }
    size_t queuedCount();
    size_t workerCount();

private:
    void threadLoop();
    void updateWaitState();

    std::vector<std::thread*> mWorkers;
    std::vector<PriorityTask> mTasks;
    // Written by every worker, so atomic.
    std::atomic<bool> mWaiting{false};
    std::function<void()> mCallback;
    std::atomic<bool> mRunning{false};
    Semaphore mWorkerLock;
    Semaphore mQueueLock;
    // One count per wake-up; may exceed the queued tasks.
    Semaphore mWorkSignal;
};

}  // namespace Core
}  // namespace Orvanta
