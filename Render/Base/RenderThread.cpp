/*
 * Runs work on one background thread that sleeps on mWake until a caller posts to it. async()
 * appends to mQueue and posts one count; sync() fills the single mSyncSlot, posts one count and
 * blocks on mSyncDone until the worker has run it. Each pass of the worker loop uses up one count
 * and looks at the slot before the queue. Nested locks are taken in the order mSyncSlotFree,
 * mQueueLock, mRunLock, and new code has to keep to it.
 */
#include "Base/RenderThread.h"

#include "Log/corelog.h"

namespace Orvanta {
namespace Core {

pthread_t RenderThreadGetThreadID() {
    return pthread_self();
}

RenderThread::RenderThread() : mStartRecord(new StartRecord) {
    // The owner is set before the thread starts, because the worker reads it from the record
    // without a lock.
    mStartRecord->owner = this;
    mWorker.reset(new std::thread(&RenderThread::threadFunctionS, mStartRecord.get()));
}

RenderThread::~RenderThread() {
    // The flag goes up before the post, so a worker woken by this count sees it and leaves the
    // loop.
    mStopping.store(true);
    mWake.signal(1);
    if (mWorker && mWorker->joinable()) {
        mWorker->join();
    }
    mWorker.reset();
    mStartRecord.reset();
    // Tasks still queued and a pending synchronous function are destroyed
    // with the members, without running.
}

void RenderThread::threadFunctionS(StartRecord* record) {
    record->threadId = pthread_self();
    record->startSemaphore.signal(1);
    record->started.store(true, std::memory_order_release);
    RenderThread* self = record->owner;

    while (!self->mStopping.load()) {
        self->mWake.wait();

        // With one task queued and one sync() call waiting, mWake holds 2: the first pass runs the
        // slot, the second the task.
        if (self->mSyncPending.load(std::memory_order_acquire)) {
            self->mSyncSlot();
            self->mSyncSlot = nullptr;
            self->mSyncPending.store(false, std::memory_order_release);
            self->mSyncDone.signal(1);
            self->mSyncSlotFree.signal(1);
            continue;
        }

        // No queued task starts once the thread is being destroyed.
        if (self->mStopping.load()) {
            break;
        }

        self->mQueueLock.wait();
        // Clearing the queue leaves its counts in mWake, so waking to an empty queue is normal.
        if (self->mQueue.empty()) {
            self->mQueueLock.signal(1);
            continue;
        }
        // Moved out and popped under the lock but run after its release, so that a task can itself
        // call async().
        std::function<void()> task = std::move(self->mQueue.front().first);
        self->mQueue.pop_front();
        self->mQueueLock.signal(1);

        self->mRunLock.wait();
        task();
        self->mRunLock.signal(1);
    }
}

bool RenderThread::onWorker() {
    return pthread_equal(RenderThreadGetThreadID(), getThreadID()) != 0;
}

void RenderThread::async(const std::function<void()>& task, bool clearable) {
    if (!task) {
        DNLogError("RenderThread: empty task ignored");
        return;
    }
    mQueueLock.wait();
    mQueue.emplace_back(task, clearable);
    mQueueLock.signal(1);
    mWake.signal(1);
}

void RenderThread::sync(const std::function<void()>& fn) {
    if (!fn) {
        DNLogError("RenderThread: empty sync function ignored");
        return;
    }
    // The worker would wait for itself here, so it runs fn in place.
    if (onWorker()) {
        fn();
        return;
    }
    // The gate stays held until mSyncDone has been taken, so one caller cannot use up the count
    // meant for another.
    mSyncGate.wait();
    mSyncSlotFree.wait();
    mSyncSlot = fn;
    mSyncPending.store(true, std::memory_order_release);
    mWake.signal(1);
    mSyncDone.wait();
    mSyncGate.signal(1);
}

bool RenderThread::hasAsyncTasks() {
    mQueueLock.wait();
    bool result = !mQueue.empty();
    mQueueLock.signal(1);
    return result;
}

bool RenderThread::hasTask() {
    return hasAsyncTasks();
}

void RenderThread::clearAsyncQueue(bool waitForRunning) {
    // A task that clears the queue runs while the worker holds mRunLock, and would block on it
    // forever.
    bool takeRunLock = waitForRunning && !onWorker();
    std::deque<Task> removed;
    mQueueLock.wait();
    if (takeRunLock) {
        mRunLock.wait();
    }
    std::deque<Task> kept;
    for (auto& task : mQueue) {
        if (task.second) {
            removed.push_back(std::move(task));
        } else {
            kept.push_back(std::move(task));
        }
    }
    mQueue.swap(kept);
    if (takeRunLock) {
        mRunLock.signal(1);
    }
    mQueueLock.signal(1);
    // The removed tasks are destroyed here, outside the locks.
}

void RenderThread::clearAllTask() {
    std::deque<Task> removed;
    if (onWorker()) {
        mQueueLock.wait();
        removed.swap(mQueue);
        mQueueLock.signal(1);
        return;
    }
    mSyncSlotFree.wait();
    mQueueLock.wait();
    mRunLock.wait();
    removed.swap(mQueue);
    mRunLock.signal(1);
    mQueueLock.signal(1);
    mSyncSlotFree.signal(1);
    removed.clear();
}

pthread_t RenderThread::getThreadID() {
    StartRecord* record = mStartRecord.get();
    if (!record->started.load(std::memory_order_acquire)) {
        // Pass the count on so that every waiting caller gets through.
        record->startSemaphore.wait();
        record->startSemaphore.signal(1);
    }
    return record->threadId;
}

void RenderThread::threadJoin() {
    if (mWorker && mWorker->joinable()) {
        mWorker->join();
    }
}

}  // namespace Core
}  // namespace Orvanta
