// The encode-behind queue and the writers encoding behind it: frames
// arrive in order, memory stays at the given number of buffers, every path
// out joins the worker, and the streams equal those encoded on the
// caller's thread. The queue tests also run under ThreadSanitizer (their
// names contain "Tsan").
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "Media/FFMediaWriter.h"
#include "Media/FFTransparentVideoWriter.h"
#include "Media/FrameEncodeQueue.h"
#include "Media/NVMediaWriter.h"
#include "Media/NvPipeStandIn.h"
#include "MediaTestHelpers.h"
#include "support/TestUtil.h"

using namespace Orvanta::Core;

namespace {

// One RGBA frame takes 160 * 120 * 4 = 76,800 bytes, so a complete decode of the 40 frames is
// 3,072,000 bytes long.
constexpr int kW = 160;
constexpr int kH = 120;
constexpr int kFrames = 40;

// A frame whose bytes all derive from its index.
void fillFrame(uint8_t* frame, size_t bytes, int index) {
    for (size_t i = 0; i < bytes; ++i) {
        // The value wraps at 256: frame 1 starts 7, 8, 9 and frame 40 starts at 280 - 256 = 24. As
        // 7 is odd, no two of the 200 indices used below share a pattern.
        frame[i] = static_cast<uint8_t>(index * 7 + i);
    }
}

bool frameIs(const uint8_t* frame, size_t bytes, int index) {
    for (size_t i = 0; i < bytes; ++i) {
        // The cast repeats the wrap of fillFrame; without it the expected value would exceed 255
        // and never match a byte.
        if (frame[i] != static_cast<uint8_t>(index * 7 + i)) {
            return false;
        }
    }
    return true;
}

// Holds the worker inside its encode call until opened.
class Gate {
public:
    void wait() {
        std::unique_lock<std::mutex> hold(mLock);
        // The predicate covers both a gate opened before the wait and a spurious wake-up. Nothing
        // closes the gate again, so later waits return at once.
        mChanged.wait(hold, [this] { return mOpen; });
    }
    void open() {
        {
            // The flag changes under the lock, so a waiter cannot miss it between testing the
            // predicate and going to sleep. The notification follows after the lock is released,
            // so woken threads do not run straight into it.
            std::lock_guard<std::mutex> hold(mLock);
            mOpen = true;
        }
        mChanged.notify_all();
    }

private:
    std::mutex mLock;
    std::condition_variable mChanged;
    bool mOpen = false;
};

}  // namespace

TEST(FrameEncodeQueueTsan, FramesArriveInOrderThroughTheBuffers) {
    constexpr size_t kBytes = 4096;
    constexpr int kBuffers = 3;
    std::vector<int> order;
    // Collects the distinct addresses the worker sees, which shows how many buffers the queue
    // really uses.
    std::set<const uint8_t*> buffers;
    std::atomic<int> corrupt{0};
    {
        FrameEncodeQueue queue(kBytes, kBuffers, [&](const uint8_t* frame, int index, int fps) {
            // Only the worker touches these while the queue runs.
            order.push_back(index);
            buffers.insert(frame);
            if (fps != 25 || !frameIs(frame, kBytes, index)) {
                // The worker only counts mismatches; the test thread asserts on the total once the
                // worker is done.
                ++corrupt;
            }
        });
        // 200 frames through 3 buffers force constant reuse, so a buffer handed back too early
        // would show up as a wrong pattern.
        for (int i = 0; i < 200; ++i) {
            uint8_t* frame = queue.acquire();
            ASSERT_NE(frame, nullptr);
            fillFrame(frame, kBytes, i);
            queue.submit(i, 25);
        }
        // Everything submitted is encoded before finish returns, and from then on acquire yields
        // null instead of waiting.
        queue.finish();
        EXPECT_EQ(queue.acquire(), nullptr);  // no frames after the end
    }
    // The queue has been destroyed and its worker joined, so the vector can be read without a
    // lock.
    ASSERT_EQ(order.size(), 200u);
    for (int i = 0; i < 200; ++i) {
        EXPECT_EQ(order[i], i);
    }
    EXPECT_LE(buffers.size(), static_cast<size_t>(kBuffers));
    EXPECT_EQ(corrupt.load(), 0);
}

TEST(FrameEncodeQueueTsan, TheCallerWaitsForAFreeBuffer) {
    constexpr size_t kBytes = 64;
    Gate gate;
    std::atomic<int> encoded{0};
    std::atomic<int> handedOver{0};
    // A buffer stays in use until this callback returns. With the gate shut the worker holds one
    // of the two buffers and the other waits in the queue, so nothing becomes free.
    FrameEncodeQueue queue(kBytes, 2, [&](const uint8_t*, int, int) {
        gate.wait();
        ++encoded;
    });
    std::thread producer([&] {
        for (int i = 0; i < 6; ++i) {
            uint8_t* frame = queue.acquire();
            if (!frame) {
                return;
            }
            queue.submit(i, 25);
            // Counted after the submit, so a producer stuck in acquire for the third frame leaves
            // the count at 2.
            ++handedOver;
        }
    });
    // With the worker held, the two buffers are all that can be handed over.
    for (int spin = 0; spin < 2000 && handedOver.load() < 2; ++spin) {
        // Polls for up to 2000 * 5 ms = 10 s, but goes on as soon as both buffers are handed over.
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // EXPECT rather than ASSERT: returning here would destroy a thread that is still joinable,
    // which terminates the process.
    EXPECT_EQ(handedOver.load(), 2);
    EXPECT_EQ(encoded.load(), 0);
    // The order matters. The gate must open before the join, since the producer waits for a buffer
    // that only the worker can free, and the join comes before finish so that all six frames have
    // been submitted.
    gate.open();
    producer.join();
    queue.finish();
    EXPECT_EQ(encoded.load(), 6);
}

TEST(FrameEncodeQueueTsan, DiscardAndDestructionWithoutFinish) {
    constexpr size_t kBytes = 64;
    std::vector<int> order;
    {
        // The vector is declared outside the block because the callback still appends to it while
        // the queue's destructor runs.
        FrameEncodeQueue queue(kBytes, 3, [&](const uint8_t*, int index, int) { order.push_back(index); });
        ASSERT_NE(queue.acquire(), nullptr);
        queue.discard();  // the frame is not encoded, its buffer is free again
        // Five frames are more than the three buffers, so the producer side has to reuse buffers
        // here too, after the discard.
        for (int i = 0; i < 5; ++i) {
            ASSERT_NE(queue.acquire(), nullptr);
            queue.submit(i, 25);
        }
        // The destructor encodes what was handed over and joins the worker.
    }
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
}

namespace {

bool syntheticTexture(uint32_t texture, uint32_t target, uint32_t width, uint32_t height, uint8_t* rgba) {
    // Texture 0 must be turned away before the index is computed, as texture - 1 would wrap around
    // for it.
    if (target != 0x0DE1 || texture == 0) {
        return false;
    }
    // Texture n shows test frame n - 1, so texture 1 gives frame 0 and the numbering leaves 0 free
    // for the failing case.
    std::vector<uint8_t> frame = MediaTest::makeFrame(static_cast<int>(width), static_cast<int>(height),
                                                      static_cast<int>(texture - 1));
    std::copy(frame.begin(), frame.end(), rgba);
    return true;
}

// Texture 0 cannot be read: a frame whose read-back fails.
constexpr unsigned kUnreadable = 0;

std::string writeRawStream(const std::string& path, int behind, bool withUnreadable, int converters = 1) {
    // The reader is set through a global call, so the previous one is kept and put back. That
    // happens after the inner scope has destroyed the writer, when no frame can need this reader
    // any more.
    NvPipeTextureReader previous = NvPipe_SetTextureReader(syntheticTexture);
    {
        NVMediaWriter writer(path.c_str());
        writer.setEnableMux(true);
        writer.setEncodeBehind(behind);
        writer.setConvertThreads(converters);
        int error = -1;
        EXPECT_TRUE(writer.addVideoInput(kW, kH, 25.0f, &error));
        EXPECT_TRUE(writer.start());
        for (int i = 0; i < kFrames; ++i) {
            EXPECT_EQ(writer.writeVideoFrameData(static_cast<unsigned>(i + 1), i, 25), 0) << "frame " << i;
            if (withUnreadable && i == 10) {
                // The failing write comes between frames 10 and 11 and reuses index 10. Its error
                // must come back from this very call, also when encoding runs behind, and must not
                // disturb the frames around it.
                EXPECT_EQ(writer.writeVideoFrameData(kUnreadable, i, 25), 20021);
            }
        }
        EXPECT_EQ(writer.close(), 0);
    }
    NvPipe_SetTextureReader(previous);
    return TestUtil::readFile(path);
}

}  // namespace

// A depth of 0 encodes on the calling thread and gives the reference stream. Both runs include the
// unreadable texture, so the count of exactly 40 frames shows that it added none.
TEST(EncodeBehind, HardwareWriterStreamEqualsTheCallersThread) {
    TestUtil::TempDir dir;
    const std::string onCaller = writeRawStream(dir.file("inline.h264"), 0, true);
    const std::string behind = writeRawStream(dir.file("behind.h264"), 3, true);
    ASSERT_FALSE(onCaller.empty());
    // Comparing with == inside EXPECT_TRUE keeps the raw streams out of the failure message, which
    // reports only their sizes.
    EXPECT_TRUE(onCaller == behind) << "sizes " << onCaller.size() << " and " << behind.size();
    auto stream = MediaTest::probeStream(dir.file("behind.h264"), "v:0", true);
    EXPECT_EQ(stream["nb_read_frames"], std::to_string(kFrames));
}

TEST(EncodeBehind, HardwareWriterWithMoreConvertersKeepsTheStream) {
    TestUtil::TempDir dir;
    const std::string onCaller = writeRawStream(dir.file("inline.h264"), 0, true);
    ASSERT_FALSE(onCaller.empty());
    for (int converters : {2, 3}) {
        // The depths include fewer buffers than converters, such as 3 converters with 1 behind.
        // Conversions may finish out of order, yet the stream must stay byte for byte the same.
        for (int behind : {1, 2, 5}) {
            SCOPED_TRACE(std::to_string(converters) + " converters, " + std::to_string(behind) + " behind");
            const std::string path =
                dir.file("c" + std::to_string(converters) + std::to_string(behind) + ".h264");
            EXPECT_TRUE(writeRawStream(path, behind, true, converters) == onCaller);
        }
    }
}

namespace {

// The software writer's frames, encoded behind with that many converters
// (0: its default) unless behind is 0, decoded. In place: each frame is
// written into the writer's own buffer, one taken and given back first.
std::vector<uint8_t> softwareFrames(const std::string& path, int behind, int converters, bool inPlace = false) {
    {
        FFMediaWriter writer(path.c_str());
        writer.setEncodeBehind(behind);
        if (converters > 0) {
            writer.setConvertThreads(converters);
        }
        int error = -1;
        EXPECT_TRUE(writer.addVideoInput(kW, kH, 25.0f, &error));
        EXPECT_TRUE(writer.start());
        for (int i = 0; i < kFrames; ++i) {
            if (inPlace) {
                uint8_t* unused = writer.acquireFrameBuffer();
                EXPECT_NE(unused, nullptr);
                // The borrowed buffer is filled with white and given back. If the discard let it
                // through, the packet count or the decoded frames would change.
                std::fill(unused, unused + static_cast<size_t>(kW) * kH * 4, 0xff);
                writer.discardFrameBuffer();
                uint8_t* own = writer.acquireFrameBuffer();
                EXPECT_NE(own, nullptr);
                // EXPECT does not stop the function, so the null check keeps the copy from writing
                // through a missing buffer.
                if (own) {
                    const std::vector<uint8_t> frame = MediaTest::makeFrame(kW, kH, i);
                    std::copy(frame.begin(), frame.end(), own);
                    EXPECT_EQ(writer.submitFrameBuffer(i, 25), 0);
                }
                continue;
            }
            // The caller may reuse its buffer as soon as the write returns.
            std::vector<uint8_t> frame = MediaTest::makeFrame(kW, kH, i);
            EXPECT_GE(writer.writeVideoFrameData(frame.data(), i, 25, &error), 0);
            // Overwrites the source at once. An encoder still reading the caller's memory would
            // pick up zeros, and the decoded frames would differ from the reference.
            std::fill(frame.begin(), frame.end(), 0);
        }
        EXPECT_EQ(writer.close(), 0);
        // Read after the close, once delayed packets are out: one packet for each frame is
        // expected.
        EXPECT_EQ(writer.packetCount(), kFrames);
    }
    // Decoding waits until the writer is closed and destroyed, so the file is complete.
    return MediaTest::decodeRgba(path);
}

}  // namespace

TEST(EncodeBehind, SoftwareWriterFramesEqualTheCallersThread) {
    TestUtil::TempDir dir;
    const std::vector<uint8_t> onCaller = softwareFrames(dir.file("inline.mp4"), 0, 0);
    // The full size is checked first, so that two equally short or empty decodes cannot pass as
    // equal.
    ASSERT_EQ(onCaller.size(), static_cast<size_t>(kW) * kH * 4 * kFrames);
    EXPECT_TRUE(softwareFrames(dir.file("behind.mp4"), 2, 0) == onCaller);
}

// The reference is encoded once on the calling thread, and nine combinations of converters and
// depth are compared with its decoded pixels.
TEST(EncodeBehind, SoftwareWriterWithMoreConvertersKeepsTheFrames) {
    TestUtil::TempDir dir;
    const std::vector<uint8_t> onCaller = softwareFrames(dir.file("inline.mp4"), 0, 0);
    ASSERT_FALSE(onCaller.empty());
    for (int converters : {1, 2, 3}) {
        for (int behind : {1, 2, 5}) {
            SCOPED_TRACE(std::to_string(converters) + " converters, " + std::to_string(behind) + " behind");
            const std::string path = dir.file("c" + std::to_string(converters) + std::to_string(behind) + ".mp4");
            EXPECT_TRUE(softwareFrames(path, behind, converters) == onCaller);
        }
    }
}

TEST(EncodeBehind, SoftwareWriterBuffersFilledInPlaceKeepTheFrames) {
    TestUtil::TempDir dir;
    const std::vector<uint8_t> onCaller = softwareFrames(dir.file("inline.mp4"), 0, 0);
    ASSERT_FALSE(onCaller.empty());
    for (int converters : {1, 2}) {
        for (int behind : {1, 3}) {
            SCOPED_TRACE(std::to_string(converters) + " converters, " + std::to_string(behind) + " behind");
            const std::string path = dir.file("p" + std::to_string(converters) + std::to_string(behind) + ".mp4");
            // The reference came through the copying write, so equality also shows that both ways
            // of handing over a frame give the same picture.
            EXPECT_TRUE(softwareFrames(path, behind, converters, true) == onCaller);
        }
    }
    // Without encoding behind, or before the start, the writer lends nothing.
    FFMediaWriter notStarted(dir.file("none.mp4").c_str());
    int error = -1;
    ASSERT_TRUE(notStarted.addVideoInput(kW, kH, 25.0f, &error));
    notStarted.setEncodeBehind(2);
    // The depth is set, but the queue is not available before the start, so the answer is null
    // rather than a wait.
    EXPECT_EQ(notStarted.acquireFrameBuffer(), nullptr);
    ASSERT_TRUE(notStarted.start());
    FFMediaWriter unqueued(dir.file("unqueued.mp4").c_str());
    ASSERT_TRUE(unqueued.addVideoInput(kW, kH, 25.0f, &error));
    ASSERT_TRUE(unqueued.start());
    // This writer was started without a depth, so it has no buffers to lend. Both writers must
    // still close with 0 although no frame was written.
    EXPECT_EQ(unqueued.acquireFrameBuffer(), nullptr);
    EXPECT_EQ(unqueued.close(), 0);
    EXPECT_EQ(notStarted.close(), 0);
}

TEST(EncodeBehind, TransparentWriterFramesEqualTheCallersThread) {
    struct Case {
        const char* suffix;
        std::vector<std::string> decoder;  // libvpx keeps VP8's alpha
    };
    const Case cases[] = {{"mov", {}}, {"webm", {"-c:v", "libvpx"}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.suffix);
        TestUtil::TempDir dir;
        std::vector<std::vector<uint8_t>> decoded;
        std::vector<int> packets;
        // The depth of 0 runs first, so element 0 of decoded and packets is the reference and
        // element 1 the run encoded behind.
        for (int behind : {0, 2}) {
            const std::string path = dir.file("out" + std::to_string(behind) + "." + c.suffix);
            {
                FFTransparentVideoWriter writer(path.c_str());
                writer.setEncodeBehind(behind);
                int error = -1;
                ASSERT_TRUE(writer.addVideoInput(kW, kH, 25.0f, &error));
                ASSERT_TRUE(writer.start());
                for (int i = 0; i < kFrames; ++i) {
                    std::vector<uint8_t> frame = MediaTest::makeFrame(kW, kH, i);
                    EXPECT_GE(writer.writeVideoFrameData(frame.data(), i, 25, &error), 0);
                    std::fill(frame.begin(), frame.end(), 0);
                }
                EXPECT_EQ(writer.close(), 0);
                // After the close a write is refused with -1, here even with a null frame.
                EXPECT_EQ(writer.writeVideoFrameData(nullptr, kFrames, 25, &error), -1);
                packets.push_back(writer.packetCount());
            }
            decoded.push_back(MediaTest::decodeRgba(path, c.decoder));
        }
        // The size check includes the alpha channel, 4 bytes per pixel, and rules out a match
        // between two incomplete decodes.
        ASSERT_EQ(decoded[0].size(), static_cast<size_t>(kW) * kH * 4 * kFrames);
        EXPECT_TRUE(decoded[0] == decoded[1]);
        EXPECT_EQ(packets[0], packets[1]);
    }
}

// Leaves scopes without calling close, so the destructors alone have to deal with frames still
// queued and join the worker. The test passes by getting through this without a hang or a crash.
TEST(EncodeBehind, WriterDestroyedWithFramesQueued) {
    TestUtil::TempDir dir;
    NvPipeTextureReader previous = NvPipe_SetTextureReader(syntheticTexture);
    for (int converters : {1, 3}) {
        NVMediaWriter writer(dir.file("a" + std::to_string(converters) + ".h264").c_str());
        writer.setEnableMux(true);
        writer.setEncodeBehind(3);
        writer.setConvertThreads(converters);
        int error = -1;
        ASSERT_TRUE(writer.addVideoInput(kW, kH, 25.0f, &error));
        for (int i = 0; i < 5; ++i) {
            // Five frames exceed the depth of 3, so some may still be waiting at the end of the
            // scope. The results are ignored because only the destruction matters here.
            writer.writeVideoFrameData(static_cast<unsigned>(i + 1), i, 25);
        }
    }
    {
        FFMediaWriter writer(dir.file("b.mp4").c_str());
        writer.setEncodeBehind(3);
        int error = -1;
        ASSERT_TRUE(writer.addVideoInput(kW, kH, 25.0f, &error));
        ASSERT_TRUE(writer.start());
        std::vector<uint8_t> frame = MediaTest::makeFrame(kW, kH, 0);
        for (int i = 0; i < 5; ++i) {
            // The same buffer is passed five times, as the content plays no part in this test.
            writer.writeVideoFrameData(frame.data(), i, 25, &error);
        }
    }
    NvPipe_SetTextureReader(previous);
    // After a close no frame is taken.
    FFMediaWriter closed(dir.file("c.mp4").c_str());
    closed.setEncodeBehind(3);
    int error = -1;
    ASSERT_TRUE(closed.addVideoInput(kW, kH, 25.0f, &error));
    ASSERT_TRUE(closed.start());
    std::vector<uint8_t> frame = MediaTest::makeFrame(kW, kH, 0);
    EXPECT_EQ(closed.writeVideoFrameData(frame.data(), 0, 25, &error), 0);
    EXPECT_EQ(closed.close(), 0);
    // The late write must report -1 and leave the count at the single packet written before the
    // close, instead of waiting for a worker that has ended.
    EXPECT_EQ(closed.writeVideoFrameData(frame.data(), 1, 25, &error), -1);
    EXPECT_EQ(closed.packetCount(), 1);
}
