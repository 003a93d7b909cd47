// Frames handed over in turn to several converter threads, each behind a
// FrameEncodeQueue of its own: conversions of consecutive frames overlap,
// and what each conversion gives is delivered in the order the frames were
// handed over. Memory stays at the given number of frame buffers (at least
// one per converter).
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "Common.h"

namespace Orvanta {
namespace Core {

class FrameEncodeQueue;

class FrameConvertQueues {
public:
    // On converter k's thread, alongside the other converters: true when the
    // frame was converted. Null converts nothing ahead of the delivery.
    using Convert = std::function<bool(int converter, const uint8_t* frame, int frameIndex)>;
    // Then on the same thread, one frame at a time in hand-over order, with
    // the frame still readable and what convert returned.
    using Deliver =
        std::function<void(int converter, const uint8_t* frame, bool converted, int frameIndex, int fps)>;

    // frames: how many frames may be in flight; converters: at least 1.
    FrameConvertQueues(size_t frameBytes, int frames, int converters, Convert convert, Deliver deliver);
    // Delivers what was handed over, then ends the converters.
    ~FrameConvertQueues();
    DN_DISALLOW_COPY(FrameConvertQueues);

    // The next converter's buffer for the next frame; waits while all of its
    // buffers are in use. Each acquire is followed by one submit or discard.
    uint8_t* acquire();
    void submit(int frameIndex, int fps);
    void discard();
    // Waits until every frame handed over is delivered; later frames are
    // refused (acquire gives null).
    void finish();

    int converters() const { return static_cast<int>(mQueues.size()); }
    size_t frameBytes() const { return mFrameBytes; }

private:
    void convertInTurn(int converter, uint64_t turn, const uint8_t* frame, int frameIndex, int fps);

    const size_t mFrameBytes;
    Convert mConvert;
    Deliver mDeliver;
    std::mutex mTurnLock;
    std::condition_variable mTurnChanged;
    uint64_t mTurn = 0;
    uint64_t mSubmitted = 0;
    // Last: their workers use the members above.
    std::vector<std::unique_ptr<FrameEncodeQueue>> mQueues;
};

}  // namespace Core
}  // namespace Orvanta
