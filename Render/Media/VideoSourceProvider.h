// The frame provider over one video file: an FFVideoReader with RGBA output
// whose current frame is uploaded into a texture.
//
// With read-ahead on, once a frame has been taken (uploaded or copied, or
// found current) the provider decodes and converts the frame of the next
// expected time on a thread of its own, the time after the last one by the
// same step. A request for that time then finds the frame ready; any other
// request waits for the read-ahead and reads as without it, so the frames
// are the same either way.
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "Media/BaseVideoSourceProvider.h"
#include "Media/FFVideoReader.h"

namespace Orvanta {
namespace Core {

struct GLContext;

class VideoSourceProvider : public BaseVideoSourceProvider {
public:
    // Opens the file; the context is not kept and may be null (probing).
    VideoSourceProvider(const std::string& path, GLContext* context);
    ~VideoSourceProvider() override;

    bool isValid() override;
    const std::string& getFilePath() override;
    bool readNextFrame(RenderManager* manager) override;
    bool readFrame(RenderManager* manager, const TimeUnit& time) override;
    // Needs a current GL context.
    bool updateTextureWithCurrentFrameData(RenderManager* manager, GLTexture* texture) override;
    bool ownTexture() override;
    // width x height RGBA pixels of the current frame, rows packed.
    unsigned char* getCurrentFrameData() override;
    TimeUnit getCurrentTimeStamp() override;
    ColorFormat outputColorFormat() override;
    // The decoded picture had no alpha channel.
    bool lastUploadOpaque() override { return mUploadOpaque; }
    bool uploadsAgain() override { return true; }
    void forgetUpload() override { mUploadForgotten = true; }

    // The metadata of the file as a provider opened on it reports it. A file
    // is opened once: later calls for the same unchanged file (same inode,
    // size and modification time) return what was found then.
    static VideoSourceMetadata probe(const std::string& path);

    FFVideoReader* reader() const { return mReader.get(); }
    // Frames converted from now on are uploaded in GL order (bottom row
    // first, texture flip false) instead of top row first (flip true). Off
    // by default; frame data read back stays top row first.
    void setUploadInGLOrder(bool glOrder);
    // Off by default, and off again after readNextFrame; the reader is only
    // touched by one thread at a time.
    void setReadAhead(bool enable);
    // With read-ahead on: decodes the frame of time on the provider's thread
    // as if it were the next one expected, so that a first request for it
    // finds it ready.
    void readAheadAt(const TimeUnit& time);
    // Read-aheads whose time was then asked for (for tests and benchmarks).
    long readAheadHits() const { return mReadAheadHits; }

private:
    // Waits until no read-ahead runs.
    void waitReadAhead();
    // Waits, then forgets the read-ahead; true when it moved the reader to a
    // frame that nobody has taken.
    bool takeReadAhead();
    // Starts reading the frame after the last requested time.
    void startReadAhead();
    // Hands the worker the frame of time to read next.
    void requestReadAhead(const TimeUnit& time);
    void readAheadLoop();

    // The converted RGBA picture of the current frame when it covers the
    // metadata size; null otherwise.
    const AVFrame* currentPicture();

    std::unique_ptr<FFVideoReader> mReader;
    bool mUploadOpaque = false;
    // The texture lost the current frame: it is uploaded again.
    bool mUploadForgotten = false;

    // Read-ahead state; the worker owns the reader while mBusy is set.
    bool mReadAhead = false;
    bool mHaveLastTime = false;
    TimeUnit mLastTime;
    double mLastStep = 0;
    bool mAheadValid = false;  // mAheadTime was read, mAheadResult is its result
    TimeUnit mAheadTime;
    bool mAheadResult = false;
    long mReadAheadHits = 0;
    std::mutex mLock;
    std::condition_variable mChanged;
    bool mBusy = false;
    bool mStopping = false;
    std::thread mWorker;
};

}  // namespace Core
}  // namespace Orvanta
