/*
 * Runs queued functions on a fixed set of worker threads, with the queue kept as a heap under
 * mQueueLock and mWorkSignal waking the workers. Adding a task raises the signal; a woken worker
 * takes the best task under the lock and runs it after the lock is released. Stopping clears
 * mRunning, wakes the workers and joins them, while whatever is still in the heap stays there.
 */
#include "Media/ThreadPool.h"

#include <algorithm>

namespace Orvanta {
namespace Core {

ThreadPool::ThreadPool() : mWorkerLock(1), mQueueLock(1), mWorkSignal(0) {}

ThreadPool::~ThreadPool() {
    if (mRunning.load()) {
        stop();
    }
    std::vector<PriorityTask> dropped;
    {
        SemaphoreHold hold(mQueueLock);
        dropped.swap(mTasks);
    }
}

void ThreadPool::start() {
    // Test and set in one step, so concurrent calls create one set of workers. The flag must be up
    // before the threads exist, since threadLoop returns at once when it is down.
    if (mRunning.exchange(true)) {
        return;
    }
    SemaphoreHold hold(mWorkerLock);
    for (int i = 0; i < kWorkerCount; ++i) {
        mWorkers.push_back(new std::thread(&ThreadPool::threadLoop, this));
    }
}

void ThreadPool::stop() {
    mRunning.store(false);
    // One count per worker, raised after the flag is cleared: a worker blocked in wait() would
    // otherwise never see the change, and the join would hang.
    mWorkSignal.signal(kWorkerCount);
    removeThread();
}

void ThreadPool::removeThread() {
    SemaphoreHold hold(mWorkerLock);
    for (std::thread* worker : mWorkers) {
        if (worker->joinable()) {
            worker->join();
        }
        delete worker;
    }
    mWorkers.clear();
}

void ThreadPool::addTask(const PriorityTask& task) {
    {
        SemaphoreHold hold(mQueueLock);
        mTasks.push_back(task);
        std::push_heap(mTasks.begin(), mTasks.end(), TaskPriorityCmp());
    }
    mWorkSignal.signal(1);
}

void ThreadPool::addTask(const std::function<void()>& task) {
    addTask(PriorityTask(kTaskPriorityNormal, task));
}

void ThreadPool::removeAllTask() {
    std::vector<PriorityTask> dropped;
    {
        SemaphoreHold hold(mQueueLock);
        dropped.swap(mTasks);
    }
    // The removed tasks are destroyed here, outside the lock.
}

std::function<void()> ThreadPool::take() {
    std::function<void()> task;
    SemaphoreHold hold(mQueueLock);
    if (!mTasks.empty() && mRunning.load()) {
        // Copied before pop_heap, which moves the front element to the back for pop_back.
        task = mTasks.front().second;
        std::pop_heap(mTasks.begin(), mTasks.end(), TaskPriorityCmp());
        mTasks.pop_back();
        // Passes the wake-up on while tasks remain, so another worker looks at the queue too.
        if (!mTasks.empty()) {
            mWorkSignal.signal(1);
        }
    }
    return task;
}

void ThreadPool::setCallBack(std::function<void()> callback) {
    mCallback = std::move(callback);
    updateWaitState();
}

void ThreadPool::updateWaitState() {}

size_t ThreadPool::queuedCount() {
    SemaphoreHold hold(mQueueLock);
    return mTasks.size();
}

size_t ThreadPool::workerCount() {
    SemaphoreHold hold(mWorkerLock);
    return mWorkers.size();
}

void ThreadPool::threadLoop() {
    if (!mRunning.load()) {
        return;
    }
    while (mRunning.load()) {
        // A count can outlive its task, for instance after removeAllTask; take() then returns an
        // empty function and the loop waits again.
        mWorkSignal.wait();
        mWaiting.store(false);
        std::function<void()> task = take();
        if (task && mRunning.load()) {
            task();
        }
    }
}

}  // namespace Core
}  // namespace Orvanta
