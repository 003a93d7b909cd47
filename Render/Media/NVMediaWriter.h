// Hardware H.264 writer: encodes GL textures through NvPipe and appends the
// frames to a raw H.264 elementary stream for the mux step.
#pragma once

#include <atomic>
#include <cstdint>
#include <fstream>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "Common.h"
#include "Media/MediaWriter.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/samplefmt.h>
}

struct NvPipe;

namespace Orvanta {
namespace Core {

class FrameConvertQueues;
class FrameEncodeQueue;
class GLTextureReadThread;
struct GLContext;

class NVMediaWriter : public MediaWriter {
public:
    explicit NVMediaWriter(const char* path);
    ~NVMediaWriter() override;
    DN_DISALLOW_COPY(NVMediaWriter);

    void setBitrateControl(float factor) override;
    void setGPUIndex(int index);
    void setEnableMux(bool enable) override;
    // Textures are read back on the caller's thread and encoded behind.
    void setEncodeBehind(int frames) override;
    // Encoding behind converts that many read-backs at once (1 unless set),
    // each on a thread of its own; the stream is the same. Set before the
    // first frame.
    void setConvertThreads(int count);
    bool addVideoInput(int width, int height, float fps, int* error) override;
    bool start() override;
    int close() override;
    int writeVideoFrameData(unsigned char* rgba, int frameIndex, int fps, int* error) override;
    int writeVideoFrameData(unsigned int texture, int frameIndex, int fps) override;
    // Encoding behind, exchangeVideoTexture reads textures back on a GL
    // context of the writer's own, sharing objects with share (the caller's
    // context), on a thread of its own. Set before the first frame.
    void setReadContext(GLContext* share);
    // With the caller's context current: hands a drawn texture of the frame
    // size over to be read back behind the render (its rows in reverse with
    // reverseRows), and returns a texture of the same size and kind for the
    // caller to draw into next; the writer deletes the textures it holds
    // when it closes. 0 with error 0 when it cannot (no read context, or
    // not encoding behind): the texture stays the caller's, for
    // writeVideoFrameData. 0 with an error when a frame failed.
    unsigned int exchangeVideoTexture(unsigned int texture, bool reverseRows, int frameIndex, int fps, int* error);

    bool addAudioInput(long bitRate, int sampleRate, int channels, AVRational timeBase,
                       AVSampleFormat sampleFormat);
    int writeAudioFrame(AVFrame* frame, long pts, int* gotPacket);

    static int getNaluType(const void* data, int size);
    static bool FindStartCode2(unsigned char* p);
    static bool FindStartCode3(unsigned char* p);
    void flushFrameCache();

    static void rescalePacketTs(AVStream* source, AVStream* destination, AVPacket* packet);
    static void rescalePacketTs(AVRational source, AVStream* destination, AVPacket* packet);
    static void rescalePacketTs(AVCodecContext* source, AVStream* destination, AVPacket* packet);

    const std::vector<uint8_t>& sequenceParams() const { return mSequenceParams; }
    AVStream* videoStream() const { return mVideoStream; }
    AVCodecContext* videoCodecContext() const { return mVideoCodecCtx; }
    uint64_t bitRate() const { return mBitRate; }

protected:
    // Container mode: the packet cache that flushFrameCache writes out, and
    // whether the container header was written (frames and the trailer need
    // it).
    std::list<AVPacket*> mPacketCache;
    int mCachedPacketCount = 0;
    AVFormatContext* mFormatCtx = nullptr;
    bool mHeaderWritten = false;

private:
    // Appends an encoded frame of the given size to the raw file.
    int writeEncoded(uint64_t size);
    int encodeBehind(unsigned int texture, int frameIndex, int fps);
    // Reads the texture into the next converter's buffer and hands it over;
    // 0, or the error code.
    int readBehind(unsigned int texture, int frameIndex, int fps);
    void startBehind();
    // The two steps behind the render, each on its queue's thread.
    void convertFrame(const uint8_t* rgba, int frameIndex, int fps);
    // With more converters: converts into the converter's own picture, then
    // hands it to the encoder in the frame's turn.
    bool convertOwn(int converter, const uint8_t* rgba);
    void deliverConverted(int converter, bool converted, int frameIndex, int fps);
    void encodePicture(const uint8_t* picture);

    NvPipe* mEncoder = nullptr;
    int mWidth = 0;
    int mHeight = 0;
    float mFps = 0;
    std::string mPath;
    // Encoded frames; left uninitialised, only the bytes of each frame are touched.
    std::unique_ptr<uint8_t[]> mFrameBuffer;
    size_t mFrameBufferSize = 0;
    std::vector<uint8_t> mSequenceParams;
    bool mHasVideo = false;
    bool mHasAudio = false;
    AVStream* mVideoStream = nullptr;
    AVCodecContext* mVideoCodecCtx = nullptr;
    AVStream* mAudioStream = nullptr;
    AVCodecContext* mAudioCodecCtx = nullptr;
    std::ofstream mRawFile;
    bool mRawFileFailed = false;
    bool mRawMode = false;
    float mBitrateFactor = 0.25f;
    uint64_t mBitRate = 0;
    int mGPUIndex = 0;
    bool mClosed = false;
    int mCloseResult = 1;
    int mEncodeBehindFrames = 0;
    int mConvertThreads = 1;
    // Encoding behind the render in two steps, one frame apart: read-backs
    // are converted into pictures, pictures are encoded. Last, the convert
    // step after the encode step it feeds: they use the encoder and the raw
    // file. Frames go to the converters in turn.
    std::unique_ptr<FrameEncodeQueue> mEncodeQueue;
    std::unique_ptr<FrameConvertQueues> mConvertQueues;
    // With more converters: each one's picture.
    std::vector<std::vector<uint8_t>> mConverted;
    // 20021 once a frame failed its conversion or encoding behind the render.
    std::atomic<int> mBehindError{0};
    // Reading back behind the render: the frames go from it to the
    // converters. Last, as it feeds them.
    GLContext* mReadShare = nullptr;
    std::unique_ptr<GLTextureReadThread> mReadThread;
};

}  // namespace Core
}  // namespace Orvanta
