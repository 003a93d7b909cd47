#include "Media/FrameEncodeQueue.h"

#include <algorithm>
#include <utility>

namespace Orvanta {
namespace Core {

FrameEncodeQueue::FrameEncodeQueue(size_t frameBytes, int buffers, Encode encode)
    : mFrameBytes(frameBytes), mEncode(std::move(encode)) {
    mStorage.resize(static_cast<size_t>(std::max(1, buffers)));
    for (std::vector<uint8_t>& storage : mStorage) {
        storage.resize(frameBytes);
        mFree.push_back(storage.data());
    }
    mWorker = std::thread([this] { run(); });
}

FrameEncodeQueue::~FrameEncodeQueue() {
    finish();
}

uint8_t* FrameEncodeQueue::acquire() {
    std::unique_lock<std::mutex> hold(mLock);
    mChanged.wait(hold, [this] { return mStopping || !mFree.empty(); });
    if (mStopping || mFilling) {
        return nullptr;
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
        if (mStopping && !mWorker.joinable()) {
            return;
        }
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
        hold.unlock();
        mEncode(job.frame, job.frameIndex, job.fps);
        hold.lock();
        mFree.push_back(job.frame);
        mChanged.notify_all();
    }
}

}  // namespace Core
}  // namespace Orvanta
