// Decodes the video stream of one media file with FFmpeg and keeps one
// decoded frame, the current frame, which callers position by time. The
// file is measured once at construction (see getMetadata).
#pragma once

#include <atomic>

#include <cstdint>
#include <string>

#include "Base/TimeUnit.h"
#include "Common.h"
#include "Media/ColorFormat.h"
#include "Media/VideoSourceMetadata.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/pixfmt.h>
}

struct SwsContext;

namespace Orvanta {
namespace Core {

class FFVideoReader {
public:
    // The current frame and what is known about it.
    struct DecodeFrameContext {
        // A frame has been decoded since construction.
        bool hasFrame = false;
        // Set with every new frame, cleared once it was converted.
        bool needsConversion = false;
        // Presentation time in seconds.
        double time = 0;
        // Decoder gop size, 15 when the decoder gives none.
        int32_t gopSize = 15;
        // Best-effort presentation timestamp, stream time-base units.
        int64_t pts = 0;
        // Packet duration, stream time-base units; 0 when unknown.
        int64_t duration = 0;
        AVPacket* packet = nullptr;
        AVFrame* frame = nullptr;
    };

    // Opens and measures the file. A file that cannot be decoded gives a
    // reader that is not valid; nothing throws.
    FFVideoReader(std::string path, ColorFormat colorFormat);
    virtual ~FFVideoReader();
    DN_DISALLOW_COPY(FFVideoReader);

    bool validForDecode() const { return mVideoStream != nullptr; }
    const std::string& getFilePath() const { return mPath; }
    VideoSourceMetadata& getMetadata() { return mMetadata; }
    DecodeFrameContext* getDecodeFrameContext() const { return mDecodeFrameContext; }

    // Decodes the next frame in stream order into the current frame.
    bool readNextFrame();
    // Positions the current frame at a time. False when the current frame
    // already shows that time or the seek failed; true when the reader
    // repositioned or decoded.
    bool readFrame(const TimeUnit& time);

    // Seeks to a stream timestamp and decodes up to the frame showing it.
    bool seek(int64_t pts);
    // Frame-accurate search by repeated coarse seeks; absolute microseconds.
    bool seekToMicroseconds(int64_t target);
    bool seekToFrame(int64_t frame);
    // Seeks the file's default stream back to a key frame at or before the
    // value (microseconds) and flushes the decoder.
    bool roughSeekToMilliseconds(int64_t value);

    // The current frame as decoded.
    AVFrame* getFrame() const;
    // The current frame in the output pixel format, at the metadata size;
    // converted at most once per frame.
    AVFrame* getColorConvertedFrame();
    bool shouldDoColorConversion() const;
    // Frames converted from now on to packed RGBA lie in memory bottom row
    // first (GL order). Off by default; may be set from any thread.
    void setConvertBottomUp(bool bottomUp) { mConvertBottomUp = bottomUp; }
    // The rows of the frame getColorConvertedFrame gave last lie bottom row first.
    bool convertedBottomUp() const { return mConvertedBottomUp; }

    static double getFPSFromAVStream(const AVStream* stream);
    // Degrees (clockwise) the picture must be turned to stand upright.
    static double getRotation(const AVStream* stream);
    static AVPixelFormat AVPixelFormatFromAVSourceColorFormat(ColorFormat format);
    static ColorFormat AVSourceColorFormatFromAVPixelFormat(AVPixelFormat format);

private:
    struct VideoStreamContext {
        int32_t index = -1;
        AVCodecContext* context = nullptr;
        AVStream* stream = nullptr;
    };

    // Short-lived record for counting frames by scanning packets.
    struct Stream {
        int32_t streamIndex = -1;
        AVStream* stream = nullptr;
        AVCodecContext* context = nullptr;
        int32_t frameRateNum = 1;
        int32_t frameRateDen = 1;
        int64_t startTime = 0;
        int64_t frameCount = 0;
    };

    int64_t getFixedDuration() const;
    static int openCodecContext(int* streamIndex, AVCodecContext** context, AVFormatContext* format,
                                AVMediaType type);
    void setupColorConversion();
    void destroyColorConversion();
    int64_t getStreamStartTime(Stream& stream);
    int64_t getStreamFrames(Stream& stream);

    // Reads the next packet of the video stream and sends it, or sends the
    // drain request once the demuxer has no more packets.
    int sendNextPacket();
    // Stream start time in time-base units, 0 when unknown.
    int64_t streamStartTime() const;
    // Length of the current frame in time-base units; one frame at the
    // metadata rate when the container gives none.
    int64_t currentFrameSpan() const;
    // Decodes forward until the current frame shows target.
    void decodeUpTo(int64_t target);

    std::string mPath;
    ColorFormat mColorFormat;
    AVPixelFormat mDecoderPixelFormat = AV_PIX_FMT_NONE;
    AVPixelFormat mOutputPixelFormat = AV_PIX_FMT_NONE;
    SwsContext* mSwsContext = nullptr;
    AVFrame* mConvertedFrame = nullptr;
    std::atomic<bool> mConvertBottomUp{false};
    bool mConvertedBottomUp = false;
    // Geometry the scaler was set up for.
    int mScaleWidth = 0;
    int mScaleHeight = 0;
    int mScaleFormat = AV_PIX_FMT_NONE;
    // Colour details the scaler was set up for.
    AVColorSpace mScaleColorspace = AVCOL_SPC_UNSPECIFIED;
    AVColorRange mScaleRange = AVCOL_RANGE_UNSPECIFIED;
    AVFrame* mReceiveFrame = nullptr;
    bool mDemuxerDrained = false;
    bool mEndOfStream = false;
    AVFormatContext* mFormatContext = nullptr;
    VideoStreamContext* mVideoStream = nullptr;
    DecodeFrameContext* mDecodeFrameContext = nullptr;
    VideoSourceMetadata mMetadata;
};

}  // namespace Core
}  // namespace Orvanta
