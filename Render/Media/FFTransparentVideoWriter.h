// Video with alpha: ProRes 4444 in ".mov" or VP8 with alpha in ".webm".
#pragma once

#include <memory>
#include <string>

#include "Common.h"
#include "Media/FFOutput.h"
#include "Media/MediaWriter.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace Orvanta {
namespace Core {

class FrameEncodeQueue;

class FFTransparentVideoWriter : public MediaWriter {
public:
    enum CodecKind : int32_t { CODEC_VP8 = 2, CODEC_PRORES = 4 };

    explicit FFTransparentVideoWriter(const char* path);
    ~FFTransparentVideoWriter() override;
    DN_DISALLOW_COPY(FFTransparentVideoWriter);

    void setBitrateControl(float factor) override;
    // Frames written after start() are converted and encoded on a thread of
    // their own, with up to this many frames in flight.
    void setEncodeBehind(int frames) override;
    bool addVideoInput(int width, int height, float fps, int* error) override;
    bool start() override;
    int close() override;
    int writeVideoFrameData(unsigned char* rgba, int frameIndex, int fps, int* error) override;
    int writeVideoFrameData(unsigned int texture, int frameIndex, int fps) override;

    bool addMovVideoInput(int width, int height, float fps, int* error);
    bool addWebmVideoInput(int width, int height, float fps, int* error);

    int writeVideoFrame(AVFrame* frame, int* gotPacket);
    int flushVideoStream();
    int flush();
    void initSwsScaleContexts();
    void freeSwsScaleContexts();

    static void rescalePacketTs(AVCodecContext* source, AVStream* destination, AVPacket* packet);
    static void rescalePacketTs(AVStream* source, AVStream* destination, AVPacket* packet);

    int codecKind() const { return mCodecKind; }
    int packetCount() const { return mNumPacket; }
    AVCodecContext* videoCodecContext() const { return mVideoCodecCtx; }

private:
    struct CodecSetup;
    static const CodecSetup& setupFor(int kind);
    bool addVideoInput(const CodecSetup& setup, int width, int height, float fps, int* error);

    std::string mPath;
    int mCodecKind = CODEC_VP8;
    int mWidth = 0;
    int mHeight = 0;
    int mNumPacket = 0;
    bool mHasVideo = false;
    bool mHeaderWritten = false;
    bool mClosed = false;
    int mCloseResult = 1;
    AVFormatContext* mFormatCtx = nullptr;
    AVStream* mVideoStream = nullptr;
    AVCodecContext* mVideoCodecCtx = nullptr;
    FFOutput::RgbaConverter mConverter;  // RGBA to the codec's pixel format
    int mEncodeBehindFrames = 0;
    // Owns the converter and the encoder while it exists.
    std::unique_ptr<FrameEncodeQueue> mEncodeQueue;
};

}  // namespace Core
}  // namespace Orvanta
