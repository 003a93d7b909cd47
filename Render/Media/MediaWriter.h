// The interface shared by the video writers.
#pragma once

#include <cstdint>

namespace Orvanta {
namespace Core {

enum MediaWriterType : int32_t {
    FFMPEG_MEDIA_WRITER = 0,         // software H.264
    NV_MEDIA_WRITER = 1,             // hardware H.264, takes GL textures
    FF_TRANSPARENT_VIDEO_WRITER = 2  // video with alpha
};

class MediaWriter {
public:
    explicit MediaWriter(MediaWriterType type) : mType(type) {}
    virtual ~MediaWriter();

    virtual void setBitrateControl(float factor) = 0;
    virtual void setEnableMux(bool enable);
    // Writers that can encode on a thread of their own do so behind a queue
    // of this many frames (0: on the caller's thread, the default). Frame
    // writes then return once the frame is queued; close() waits for the
    // queue. Call before the first frame.
    virtual void setEncodeBehind(int frames);
    virtual bool addVideoInput(int width, int height, float fps, int* error) = 0;
    virtual bool start() = 0;
    // 0 on success.
    virtual int close() = 0;
    virtual int writeVideoFrameData(unsigned char* rgba, int frameIndex, int fps, int* error) = 0;
    virtual int writeVideoFrameData(unsigned int texture, int frameIndex, int fps) = 0;

    MediaWriterType type() const { return mType; }

private:
    MediaWriterType mType;
};

}  // namespace Core
}  // namespace Orvanta
