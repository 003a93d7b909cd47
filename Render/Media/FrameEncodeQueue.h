// Encodes video frames on a thread of its own, behind a small bounded queue
// of frame buffers: the caller fills a free buffer and hands it over, and
// draws the next frame while the worker encodes this one. Frames are
// encoded in the order they were handed over; memory stays at the given
// number of buffers.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "Common.h"

namespace Orvanta {
namespace Core {

class FrameEncodeQueue {
public:
    // Runs on the worker, once per frame, in order.
    using Encode = std::function<void(const uint8_t* frame, int frameIndex, int fps)>;

    // buffers: how many frames may be in flight (at least 1).
    FrameEncodeQueue(size_t frameBytes, int buffers, Encode encode);
    // Encodes what was handed over, then ends the worker.
    ~FrameEncodeQueue();
    DN_DISALLOW_COPY(FrameEncodeQueue);

    // A buffer of frameBytes for the next frame; waits while every buffer is
    // queued or being encoded. Each acquire is followed by one submit.
    uint8_t* acquire();
    // Queues the buffer that acquire gave.
    void submit(int frameIndex, int fps);
    // Gives the buffer that acquire gave back unused.
    void discard();
    // Waits until every queued frame is encoded and ends the worker; later
    // frames are refused (acquire gives null).
    void finish();

    size_t frameBytes() const { return mFrameBytes; }

private:
    struct Job {
        uint8_t* frame;
        int frameIndex;
        int fps;
    };
    void run();

    const size_t mFrameBytes;
    const size_t mBuffers;
    Encode mEncode;
    std::vector<std::vector<uint8_t>> mStorage;
    std::mutex mLock;
    std::condition_variable mChanged;
    std::vector<uint8_t*> mFree;
    std::deque<Job> mQueued;
    uint8_t* mFilling = nullptr;
    bool mStopping = false;
    std::thread mWorker;
};

}  // namespace Core
}  // namespace Orvanta
