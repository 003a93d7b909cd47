// Software H.264 writer: RGBA frames encoded with libx264 into an MP4 file,
// optionally with one AAC audio stream.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Common.h"
#include "Media/FFOutput.h"
#include "Media/MediaWriter.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/samplefmt.h>
}

namespace Orvanta {
namespace Core {

class FrameConvertQueues;

class FFMediaWriter : public MediaWriter {
public:
    explicit FFMediaWriter(const char* path);
    ~FFMediaWriter() override;
    DN_DISALLOW_COPY(FFMediaWriter);

    void setBitrateControl(float factor) override;
    // Frames are copied and encoded behind; not with an audio stream, whose
    // packets share the file with the caller's thread.
    void setEncodeBehind(int frames) override;
    // Encoding behind converts that many frames at once (two, or one on a
    // single CPU, unless set), each on a thread of its own, and encodes them
    // in order; the stream is the same. Set before the first frame.
    void setConvertThreads(int count);
    // Set before start: the file is read while it is written (by the mux
    // that follows it), so it is written append-only, in fragments, instead
    // of with its index moved to the front at the end.
    void setAppendOnly(bool appendOnly);
    bool addVideoInput(int width, int height, float fps, int* error) override;
    bool start() override;
    int close() override;
    int writeVideoFrameData(unsigned char* rgba, int frameIndex, int fps, int* error) override;
    int writeVideoFrameData(unsigned int texture, int frameIndex, int fps) override;
    // When frames are encoded behind: the writer's buffer for the next frame,
    // for the caller to fill with the rows writeVideoFrameData would take
    // (width x height RGBA, tightly packed); each buffer given is followed by
    // one submitFrameBuffer or discardFrameBuffer. Null otherwise: the frame
    // then goes through writeVideoFrameData.
    uint8_t* acquireFrameBuffer();
    // Hands the filled buffer over as that frame; returns what
    // writeVideoFrameData returns.
    int submitFrameBuffer(int frameIndex, int fps);
    void discardFrameBuffer();

    bool addAudioInput(long bitRate, int sampleRate, int channels, AVRational timeBase,
                       AVSampleFormat sampleFormat);
    bool addAudioInput(AVCodecParameters* parameters);

    int writeVideoFrame(AVFrame* frame, int* gotPacket);
    int writeAudioFrame(AVFrame* frame, long pts, int* gotPacket);
    int writeAudioPacket(AVPacket* packet, AVStream* sourceStream);

    static void rescalePacketTs(AVCodecContext* source, AVStream* destination, AVPacket* packet);
    static void rescalePacketTs(AVStream* source, AVStream* destination, AVPacket* packet);

    int flushVideoStream();
    int flushAudioStream();
    int flush();

    void initSwsScaleContexts();
    void freeSwsScaleContexts();

    int width() const { return mWidth; }
    int height() const { return mHeight; }
    int packetCount() const { return mNumPacket; }
    AVCodecContext* videoCodecContext() const { return mVideoCodecCtx; }
    AVCodecContext* audioCodecContext() const { return mAudioCodecCtx; }
    float bitrateFactor() const { return mBitrateFactor; }

private:
    bool encodesBehind() const;
    void startBehind();

    std::string mPath;
    int mWidth = 0;
    int mHeight = 0;
    int mNumPacket = 0;
    bool mHasVideo = false;
    bool mHasAudio = false;
    bool mHeaderWritten = false;
    bool mAppendOnly = false;
    bool mClosed = false;
    int mCloseResult = 1;
    AVFormatContext* mFormatCtx = nullptr;
    AVStream* mVideoStream = nullptr;
    AVCodecContext* mVideoCodecCtx = nullptr;
    AVStream* mAudioStream = nullptr;
    AVCodecContext* mAudioCodecCtx = nullptr;
    FFOutput::RgbaConverter mConverter;  // RGBA to YUV 4:2:0 planar
    float mBitrateFactor = 0.25f;
    int mEncodeBehindFrames = 0;
    int mConvertThreads = 0;  // 0: the default
    // Encoding behind: the converters after the writer's own, and each
    // converter's last picture.
    std::vector<std::unique_ptr<FFOutput::RgbaConverter>> mBehindConverters;
    std::vector<AVFrame*> mBehindFrames;
    // Last: it uses the converters, the encoder and the file.
    std::unique_ptr<FrameConvertQueues> mEncodeQueue;
};

}  // namespace Core
}  // namespace Orvanta
