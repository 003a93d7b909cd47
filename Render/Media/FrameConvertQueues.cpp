/*
 * Spreads frames round robin over one FrameEncodeQueue per converter and puts the results back in
 * order. On the caller's side mSubmitted picks the queue; on the workers' side mTurn, guarded by
 * mTurnLock, admits one converter at a time to the delivery. mSubmitted has no lock, so calls to
 * acquire, submit and discard must not overlap.
 */
#include "Media/FrameConvertQueues.h"

#include <algorithm>
#include <utility>

#include "Media/FrameEncodeQueue.h"

namespace Orvanta {
namespace Core {

FrameConvertQueues::FrameConvertQueues(size_t frameBytes, int frames, int converters, Convert convert,
                                       Deliver deliver)
    : mFrameBytes(frameBytes), mConvert(std::move(convert)), mDeliver(std::move(deliver)) {
    // Rounded up below: 5 frames over 2 converters give (5 + 1) / 2 = 3 buffers each.
    const int count = std::max(1, converters);
    // Each converter's frames are every count-th of the stream.
    const int buffers = (std::max(1, frames) + count - 1) / count;
    for (int k = 0; k < count; ++k) {
        mQueues.emplace_back(new FrameEncodeQueue(
            frameBytes, buffers,
            [this, k, count, turn = static_cast<uint64_t>(k)](const uint8_t* frame, int index, int fps) mutable {
                convertInTurn(k, turn, frame, index, fps);
                // Matches the choice by mSubmitted: with 3 converters, converter 1 serves turns 1,
                // 4, 7.
                turn += static_cast<uint64_t>(count);
            }));
    }
}

FrameConvertQueues::~FrameConvertQueues() {
    finish();
}

uint8_t* FrameConvertQueues::acquire() {
    return mQueues[mSubmitted % mQueues.size()]->acquire();
}

void FrameConvertQueues::submit(int frameIndex, int fps) {
    mQueues[mSubmitted % mQueues.size()]->submit(frameIndex, fps);
    ++mSubmitted;
}

// mSubmitted stays, so the next frame uses this queue again and no turn is skipped; a gap would
// block later deliveries.
void FrameConvertQueues::discard() {
    mQueues[mSubmitted % mQueues.size()]->discard();
}

void FrameConvertQueues::finish() {
    for (std::unique_ptr<FrameEncodeQueue>& queue : mQueues) {
        queue->finish();
    }
}

void FrameConvertQueues::convertInTurn(int converter, uint64_t turn, const uint8_t* frame, int frameIndex,
                                       int fps) {
    const bool converted = !mConvert || mConvert(converter, frame, frameIndex);
    {
        std::unique_lock<std::mutex> hold(mTurnLock);
        mTurnChanged.wait(hold, [this, turn] { return mTurn == turn; });
    }
    // Runs unlocked yet alone, because mTurn moves on only afterwards.
    mDeliver(converter, frame, converted, frameIndex, fps);
    {
        std::lock_guard<std::mutex> hold(mTurnLock);
        ++mTurn;
    }
    mTurnChanged.notify_all();
}

}  // namespace Core
}  // namespace Orvanta
