/*
 * Moves buffers round a cycle between the caller and one worker thread: free, being filled,
 * queued, being encoded, free again. mLock guards the lists and flags. Both sides wait on the same
 * mChanged, so a change wakes all waiters and each checks its own condition.
 */
#include "Media/FrameEncodeQueue.h"

#include <algorithm>
#include <utility>

namespace Orvanta {
namespace Core {

FrameEncodeQueue::FrameEncodeQueue(size_t frameBytes, int buffers, Encode encode)
    : mFrameBytes(frameBytes),
      mBuffers(static_cast<size_t>(std::max(1, buffers))),
      mEncode(std::move(encode)) {
    mStorage.reserve(mBuffers);
    mWorker = std::thread([this] { run(); });
}

FrameEncodeQueue::~FrameEncodeQueue() {
    finish();
}

uint8_t* FrameEncodeQueue::acquire() {
    std::unique_lock<std::mutex> hold(mLock);
    mChanged.wait(hold, [this] { return mStopping || !mFree.empty() || mStorage.size() < mBuffers; });
    // mFilling holds a single buffer, so a second acquire without submit or discard between gives
    // null once the wait ends.
    if (mStopping || mFilling) {
        return nullptr;
    }
    if (mFree.empty()) {
        // Each buffer is made, and its memory first touched, by the thread
        // that first fills it, not by the one that made the queue. Its slot
        // is taken first; the reserve keeps the slots in place.
        const size_t slot = mStorage.size();
        mStorage.emplace_back();
        // Unlocked while allocating, so the worker can take and return frames meanwhile.
        hold.unlock();
        std::vector<uint8_t> made(mFrameBytes);
        hold.lock();
        mStorage[slot] = std::move(made);
        mFree.push_back(mStorage[slot].data());
        // finish may have run during the allocation; the new buffer is already in mFree and simply
        // stays there.
        if (mStopping || mFilling) {
            return nullptr;
        }
    }
    mFilling = mFree.back();
    mFree.pop_back();
    return mFilling;
}

void FrameEncodeQueue::submit(int frameIndex, int fps) {
    {
        std::lock_guard<std::mutex> hold(mLock);
        if (!mFilling) {
            return;
        }
        mQueued.push_back(Job{mFilling, frameIndex, fps});
        mFilling = nullptr;
    }
    mChanged.notify_all();
}

void FrameEncodeQueue::discard() {
    {
        std::lock_guard<std::mutex> hold(mLock);
        if (!mFilling) {
            return;
        }
        mFree.push_back(mFilling);
        mFilling = nullptr;
    }
    mChanged.notify_all();
}

void FrameEncodeQueue::finish() {
    {
        std::lock_guard<std::mutex> hold(mLock);
        // A repeated call ends here, such as the destructor's after an explicit finish.
        if (mStopping && !mWorker.joinable()) {
            return;
        }
        // Refuses new buffers at once, while run still empties mQueued before it returns.
        mStopping = true;
    }
    mChanged.notify_all();
    if (mWorker.joinable()) {
        mWorker.join();
    }
}

void FrameEncodeQueue::run() {
    std::unique_lock<std::mutex> hold(mLock);
    while (true) {
        mChanged.wait(hold, [this] { return mStopping || !mQueued.empty(); });
        if (mQueued.empty()) {
            return;  // stopping, nothing left
        }
        const Job job = mQueued.front();
        mQueued.pop_front();
        // Encoding runs unlocked so the caller can fill another buffer. This one is in neither
        // list until mEncode returns, so acquire cannot hand it out early.
        hold.unlock();
        mEncode(job.frame, job.frameIndex, job.fps);
        hold.lock();
        mFree.push_back(job.frame);
        mChanged.notify_all();
    }
}

}  // namespace Core
}  // namespace Orvanta
