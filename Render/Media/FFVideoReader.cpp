/*
 * Opens a media file through FFmpeg, picks its best video stream and hands out decoded frames by
 * time, by frame number or one after another, converted to the requested pixel format on demand.
 * sendNextPacket() feeds the decoder, and readNextFrame() moves each decoded picture into
 * mDecodeFrameContext, which the seeking methods and getColorConvertedFrame() share. The
 * constructor fills mMetadata, whose rate and duration the seeks rely on. mDemuxerDrained and
 * mEndOfStream record that input has run out, so a seek clears both and flushes the decoder before
 * decoding goes on.
 */
#include "Media/FFVideoReader.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "Base/DnTime.h"
#include "Base/FFCompat.h"
#include "Base/ProcessUtil.h"
#include "Log/corelog.h"
#include "Media/LocalMediaInput.h"
#include "Media/VideoColor.h"

extern "C" {
#include <libavutil/display.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

namespace Orvanta {
namespace Core {

namespace {

// Frame 2^29: far past the end of any real stream.
constexpr int64_t kFarFrame = 536870912;
// Formats whose timestamps may jump or run backwards are searched by time.
constexpr int kUnreliableTimestamps = AVFMT_TS_DISCONT | AVFMT_TS_NONSTRICT | AVFMT_TS_NEGATIVE;
// Bound on the coarse seeks of one frame-accurate search.
constexpr int kMaxCoarseSeeks = 64;

// Decoding threads: one fewer than the CPUs the process may run on (the
// drawing and the encoder need one), at least one and at most four.
int decodeThreads() {
    constexpr int kMaxThreads = 4;
    return std::max(1, std::min(kMaxThreads, ProcessUtil::allowedCpus() - 1));
}

// Compares as float with a small margin, so a duration below about a microsecond counts as
// missing.
bool isZeroValue(double value) {
    return std::fabs(static_cast<float>(value)) <= 1e-6f;
}

}  // namespace

// A failure is logged and leaves the reader without a video stream, with whatever was opened so
// far kept for the destructor. The order matters: the decode and stream contexts must exist before
// streamStartTime() and the packet scan below use them.
FFVideoReader::FFVideoReader(std::string path, ColorFormat colorFormat)
    : mPath(std::move(path)), mColorFormat(colorFormat) {
    mReceiveFrame = av_frame_alloc();
    av_log_set_level(AV_LOG_ERROR);

    int ret = LocalMediaInput::open(&mFormatContext, mPath);
    if (ret < 0) {
        DNLogError("Could not open source file %s error: %d", mPath.c_str(), ret);
        mFormatContext = nullptr;
        return;
    }
    ret = avformat_find_stream_info(mFormatContext, nullptr);
    if (ret < 0) {
        DNLogError("Could not find stream file %s error: %d", mPath.c_str(), ret);
        return;
    }
    int index = -1;
    AVCodecContext* context = nullptr;
    ret = openCodecContext(&index, &context, mFormatContext, AVMEDIA_TYPE_VIDEO);
    if (ret < 0) {
        DNLogError("Could not open codec file %s error: %d", mPath.c_str(), ret);
        mMetadata.valid = false;
        return;
    }

    mDecoderPixelFormat = context->pix_fmt;
    // kColorFormatNone keeps the decoder's own format, and then no conversion takes place.
    mOutputPixelFormat = mColorFormat == kColorFormatNone
                             ? mDecoderPixelFormat
                             : AVPixelFormatFromAVSourceColorFormat(mColorFormat);

    mDecodeFrameContext = new DecodeFrameContext();
    mDecodeFrameContext->packet = av_packet_alloc();
    mDecodeFrameContext->frame = av_frame_alloc();
    // Used by readFrame() as the distance in frames worth decoding through instead of seeking; 15
    // stands in when the codec gives none.
    mDecodeFrameContext->gopSize = context->gop_size != 0 ? context->gop_size : 15;

    AVStream* stream = mFormatContext->streams[index];
    mVideoStream = new VideoStreamContext();
    mVideoStream->index = index;
    mVideoStream->context = context;
    mVideoStream->stream = stream;
    // Starting at the stream's start lets a first readFrame() shortly after it decode forward
    // without a seek.
    mDecodeFrameContext->pts = streamStartTime();

    if (stream->nb_frames != 0) {
        mMetadata.frameCount = stream->nb_frames;
    }
    mMetadata.valid = true;
    mMetadata.frameRate = getFPSFromAVStream(stream);
    mMetadata.duration = static_cast<double>(getFixedDuration()) / 1000000.0;
    mMetadata.rotation = getRotation(stream);
    mMetadata.width = context->width;
    mMetadata.height = context->height;
    mMetadata.colorFormat = AVSourceColorFormatFromAVPixelFormat(mOutputPixelFormat);
    mMetadata.bitRate = context->bit_rate;
    if (context->time_base.den > 0) {
        mMetadata.timeBase =
            TimeUnit(static_cast<long>(context->time_base.num), static_cast<double>(context->time_base.den));
    }
    // 0/1 means "unknown" to FFmpeg: keep square pixels then.
    if (stream->sample_aspect_ratio.num > 0 && stream->sample_aspect_ratio.den > 0) {
        mMetadata.pixelAspectRatio = static_cast<float>(stream->sample_aspect_ratio.num) /
                                     static_cast<float>(stream->sample_aspect_ratio.den);
    }

    // Repair what the container leaves out.
    if (isZeroValue(mMetadata.duration)) {
        if (mMetadata.frameRate > 0) {
            mMetadata.duration = static_cast<double>(mMetadata.frameCount) / mMetadata.frameRate;
        }
    } else if (mMetadata.frameRate == 0) {
        mMetadata.frameRate = static_cast<double>(mMetadata.frameCount) / mMetadata.duration;
    }
    if (mMetadata.frameCount == 0) {
        // Rounded like every seconds-to-frames conversion, so 2.002 s at
        // 30000/1001 fps is 60 frames, not 59.99999 truncated.
        mMetadata.frameCount = DnSeconds2Frames(mMetadata.duration, mMetadata.frameRate, false);
    }
    // There is still no duration, so the length is measured from packet timestamps. The scan moves
    // the demuxer, which is harmless here because nothing has been decoded yet, and
    // getStreamFrames() rewinds at its end.
    if (DnSecondsLEqualThan(mMetadata.duration, 0, true)) {
        Stream scan;
        scan.streamIndex = index;
        scan.stream = stream;
        scan.context = context;
        if (stream->r_frame_rate.num != 0 && stream->r_frame_rate.den != 0) {
            scan.frameRateNum = stream->r_frame_rate.num;
            scan.frameRateDen = stream->r_frame_rate.den;
        }
        scan.startTime = getStreamStartTime(scan);
        scan.frameCount = getStreamFrames(scan);
        // A count of 0 means the scan could not measure, and 1 says too little about length; both
        // leave the metadata as it was.
        if (scan.frameCount > 1 && mMetadata.frameRate > 0) {
            mMetadata.frameCount = scan.frameCount;
            mMetadata.duration = static_cast<double>(scan.frameCount) / mMetadata.frameRate;
        }
    }
}

// The codec context is freed before the struct that holds its pointer. The FFmpeg free calls
// accept a null pointer, so a reader whose opening failed midway is released the same way.
FFVideoReader::~FFVideoReader() {
    if (mVideoStream) {
        avcodec_free_context(&mVideoStream->context);
        delete mVideoStream;
        mVideoStream = nullptr;
    }
    if (mDecodeFrameContext) {
        av_packet_free(&mDecodeFrameContext->packet);
        av_frame_free(&mDecodeFrameContext->frame);
        delete mDecodeFrameContext;
        mDecodeFrameContext = nullptr;
    }
    if (mFormatContext) {
        avformat_close_input(&mFormatContext);
    }
    av_frame_free(&mReceiveFrame);
    destroyColorConversion();
}

// The outputs are written only on success, and the caller then owns the codec context. Each
// failure after the allocation frees it here.
int FFVideoReader::openCodecContext(int* streamIndex, AVCodecContext** context, AVFormatContext* format,
                                    AVMediaType type) {
    const char* typeName = av_get_media_type_string(type);
    const AVCodec* decoder = nullptr;
    int ret = av_find_best_stream(format, type, -1, -1, &decoder, 0);
    if (ret < 0) {
        return ret;
    }
    if (!decoder) {
        return AVERROR_DECODER_NOT_FOUND;
    }
    AVStream* stream = format->streams[ret];
    AVCodecContext* created = avcodec_alloc_context3(decoder);
    if (!created) {
        DNLogError("Failed to allocate the %s codec context\n", typeName);
        return AVERROR(ENOMEM);
    }
    int result = avcodec_parameters_to_context(created, stream->codecpar);
    if (result < 0) {
        DNLogError("Failed to copy %s codec parameters to decoder context\n", typeName);
        avcodec_free_context(&created);
        return result;
    }
    // Tells the decoder which unit the packet timestamps are in; it uses this when it works out
    // frame timestamps. Like the thread count, it has to be set before the codec is opened.
    created->pkt_timebase = stream->time_base;
    created->thread_count = decodeThreads();
    // Frames are always reference counted now; "refcounted_frames" is gone.
    result = avcodec_open2(created, decoder, nullptr);
    if (result < 0) {
        DNLogWarn("Failed to open %s codec", typeName);
        avcodec_free_context(&created);
        return result;
    }
    *context = created;
    *streamIndex = ret;
    return 0;
}

// Prefers the average rate, then FFmpeg's guess at the base rate, and last one frame per time base
// tick. Returns 0 when none of them is known, which callers treat as an unknown rate.
double FFVideoReader::getFPSFromAVStream(const AVStream* stream) {
    if (!stream) {
        return 0;
    }
    if (stream->avg_frame_rate.num != 0 && stream->avg_frame_rate.den != 0) {
        return av_q2d(stream->avg_frame_rate);
    }
    if (stream->r_frame_rate.num != 0 && stream->r_frame_rate.den != 0) {
        return av_q2d(stream->r_frame_rate);
    }
    if (stream->time_base.num != 0 && stream->time_base.den != 0) {
        return 1.0 / av_q2d(stream->time_base);
    }
    return 0;
}

// Clockwise degrees. A usable, nonzero "rotate" tag wins over the display matrix.
double FFVideoReader::getRotation(const AVStream* stream) {
    if (!stream) {
        return 0;
    }
    AVDictionaryEntry* tag = av_dict_get(stream->metadata, "rotate", nullptr, 0);
    const int32_t* matrix = FFCompat::displayMatrix(stream);
    double angle = 0;
    if (tag && tag->value && *tag->value && std::strcmp(tag->value, "0") != 0) {
        char* tail = nullptr;
        angle = std::strtod(tag->value, &tail);
        // Text after the number makes the whole tag invalid, so "90deg" falls back to the matrix.
        if (*tail) {
            angle = 0;
        }
    }
    if (angle == 0 && matrix) {
        // FFmpeg reports the matrix angle counterclockwise, hence the minus sign. It gives NaN for
        // a matrix that cannot be inverted, which the check below turns into 0.
        angle = -av_display_rotation_get(matrix);
    }
    if (!std::isfinite(angle)) {
        return 0;
    }
    // Brings the angle into one turn: -90 becomes 270. The added 0.0025 is 0.9 degrees, so 359.5
    // becomes -0.5 and stays next to zero instead of reading as almost a full turn.
    return angle - 360 * std::floor(angle / 360 + 0.0025);
}

// Formats without a counterpart become AV_PIX_FMT_NONE, for which setupColorConversion() builds no
// scaler.
AVPixelFormat FFVideoReader::AVPixelFormatFromAVSourceColorFormat(ColorFormat format) {
    switch (format) {
        case kColorFormatRGB:
            return AV_PIX_FMT_RGB24;
        case kColorFormatRGBA:
            return AV_PIX_FMT_RGBA;
        case kColorFormatYUV420P:
            return AV_PIX_FMT_YUV420P;
        default:
            return AV_PIX_FMT_NONE;
    }
}

ColorFormat FFVideoReader::AVSourceColorFormatFromAVPixelFormat(AVPixelFormat format) {
    switch (format) {
        case AV_PIX_FMT_RGB24:
            return kColorFormatRGB;
        case AV_PIX_FMT_RGBA:
            return kColorFormatRGBA;
        case AV_PIX_FMT_YUV420P:
            return kColorFormatYUV420P;
        default:
            return kColorFormatNone;
    }
}

int64_t FFVideoReader::getFixedDuration() const {
    if (!mFormatContext) {
        return 0;
    }
    // The format's duration is already the span from its start time on
    // (a transport stream starting at 1.4 s and lasting 2 s reports 2 s),
    // so the start time is not subtracted again.
    int64_t duration = mFormatContext->duration;
    // An unknown duration is AV_NOPTS_VALUE, a large negative number, and so counts as 0 too.
    return duration < 0 ? 0 : duration;
}

// In stream time base ticks. An unknown start counts as 0, so targets and frame timestamps can be
// compared without a special case.
int64_t FFVideoReader::streamStartTime() const {
    int64_t start = mVideoStream->stream->start_time;
    return start == AV_NOPTS_VALUE ? 0 : start;
}

// How long the current frame is shown, in stream ticks. Without a duration on the frame it follows
// from the rate: 25 fps with a 1/90000 time base gives 3600. The result is at least 1, so a frame
// always covers its own timestamp, and the upper bound keeps the cast to an integer in range.
int64_t FFVideoReader::currentFrameSpan() const {
    if (mDecodeFrameContext->duration > 0) {
        return mDecodeFrameContext->duration;
    }
    double timeBase = av_q2d(mVideoStream->stream->time_base);
    if (mMetadata.frameRate > 0 && timeBase > 0) {
        double span = std::round(1.0 / (mMetadata.frameRate * timeBase));
        if (span >= 1 && span < 1e15) {
            return static_cast<int64_t>(span);
        }
    }
    return 1;
}

// Gives the decoder one packet of the video stream, or the end-of-input signal when reading fails.
// Other streams' packets are dropped on the way.
int FFVideoReader::sendNextPacket() {
    AVPacket* packet = mDecodeFrameContext->packet;
    bool drain = false;
    for (;;) {
        if (av_read_frame(mFormatContext, packet) < 0) {
            av_packet_unref(packet);
            drain = true;
            mDemuxerDrained = true;
            break;
        }
        // Empty packets are skipped too, because the decoder would take one as the end of input.
        if (packet->stream_index != mVideoStream->index || !packet->data || packet->size <= 0) {
            av_packet_unref(packet);
            continue;
        }
        break;
    }
    // A null packet puts the decoder into draining, where it gives out the frames it still holds.
    // The packet is unreferenced whatever the result, since the decoder keeps its own reference.
    int ret = avcodec_send_packet(mVideoStream->context, drain ? nullptr : packet);
    av_packet_unref(packet);
    return ret;
}

// Advances by one frame in output order. On false the current frame is left untouched, so after
// the end of the stream the last picture remains available.
bool FFVideoReader::readNextFrame() {
    if (!validForDecode() || mEndOfStream) {
        return false;
    }
    DecodeFrameContext* current = mDecodeFrameContext;
    // Frames already inside the decoder come out before more input goes in.
    for (;;) {
        int ret = avcodec_receive_frame(mVideoStream->context, mReceiveFrame);
        if (ret >= 0) {
            int64_t pts = mReceiveFrame->best_effort_timestamp;
            // Missing timestamps are filled in: first the frame's own pts, then the previous
            // frame's end, and for a first frame the start of the stream.
            if (pts == AV_NOPTS_VALUE) {
                pts = mReceiveFrame->pts;
            }
            if (pts == AV_NOPTS_VALUE) {
                pts = current->hasFrame ? current->pts + currentFrameSpan() : streamStartTime();
            }
            mReceiveFrame->pts = pts;
            // av_frame_move_ref overwrites its destination, so the old picture's reference has to
            // be dropped first or its buffers would leak.
            av_frame_unref(current->frame);
            av_frame_move_ref(current->frame, mReceiveFrame);
            current->hasFrame = true;
            // Marks the converted copy as stale; getColorConvertedFrame() clears this once it has
            // converted the picture.
            current->needsConversion = true;
            current->pts = pts;
            current->time = static_cast<double>(pts) * av_q2d(mVideoStream->stream->time_base);
            current->duration = FFCompat::frameDuration(current->frame);
            return true;
        }
        av_frame_unref(mReceiveFrame);
        if (ret == AVERROR_EOF) {
            mEndOfStream = true;
            return false;
        }
        // EAGAIN means the decoder needs more input and is the one code that keeps the loop going.
        if (ret != AVERROR(EAGAIN)) {
            DNLogWarn("Error during decoding video, %d", ret);
            return false;
        }
        if (mDemuxerDrained) {
            // Nothing more to give a decoder that still asks for input.
            return false;
        }
        if (sendNextPacket() < 0) {
            DNLogWarn("Error sending a packet for decoding");
            return false;
        }
    }
}

// Stops at the first frame that ends after the target, which is the frame on screen at that
// moment. With 3600-tick frames and target 9000, the frames at 0 and 3600 are passed and the one
// at 7200 is kept. If the stream ends first, its last decoded frame stays current.
void FFVideoReader::decodeUpTo(int64_t target) {
    while (readNextFrame()) {
        if (target < mDecodeFrameContext->pts + currentFrameSpan()) {
            return;
        }
    }
}

// Makes the frame shown at a time current, counted from the stream's start. False can also mean
// that the current frame already covers that time, so there is nothing new to fetch.
bool FFVideoReader::readFrame(const TimeUnit& time) {
    if (!validForDecode()) {
        return false;
    }
    DecodeFrameContext* current = mDecodeFrameContext;
    double timeBase = av_q2d(mVideoStream->stream->time_base);
    double seconds = DnSecondsClamp(time.seconds(), 0, mMetadata.duration);
    if (!std::isfinite(seconds) || timeBase <= 0) {
        return false;
    }
    // A stream starting at 126000 with a 1/90000 time base puts 1.5 s at 126000 + 135000 = 261000.
    int64_t target = streamStartTime() + std::llround(seconds / timeBase);
    int64_t now = current->pts;
    if (current->hasFrame && now <= target && target < now + currentFrameSpan()) {
        return false;
    }
    if (target > now && mMetadata.frameRate > 0) {
        // The length of one group of pictures in ticks: 12 frames at 25 fps with a 1/12800 time
        // base make 6144. A target within that distance ahead is reached by decoding on, which
        // avoids going back to a key frame and decoding the same pictures again.
        double window = std::round(current->gopSize / mMetadata.frameRate / timeBase);
        if (window >= static_cast<double>(target - now)) {
            decodeUpTo(target);
            return true;
        }
    }
    if (!(mFormatContext->iformat->flags & kUnreliableTimestamps)) {
        return seek(target);
    }
    double startSeconds = timeBase * static_cast<double>(streamStartTime());
    return seekToMicroseconds(static_cast<int64_t>((startSeconds + time.seconds()) * 1000000.0));
}

// Takes stream ticks. The demuxer goes to a key frame at or before the position, because pictures
// in between depend on earlier ones, and decodeUpTo() covers the rest.
bool FFVideoReader::seek(int64_t pts) {
    if (!validForDecode()) {
        return false;
    }
    mDemuxerDrained = false;
    mEndOfStream = false;
    if (av_seek_frame(mFormatContext, mVideoStream->index, pts, AVSEEK_FLAG_BACKWARD) < 0) {
        DNLogError("av_seek_frame failed.\n");
        return false;
    }
    // Drops pictures from the old position and ends draining; a decoder that has reached its end
    // accepts no packets until it is flushed.
    avcodec_flush_buffers(mVideoStream->context);
    decodeUpTo(pts);
    return true;
}

// Moves the demuxer without decoding, so the current frame stays the old one until readNextFrame()
// is called.
bool FFVideoReader::roughSeekToMilliseconds(int64_t value) {
    if (!validForDecode()) {
        return false;
    }
    // Stream index -1 makes FFmpeg read the value in AV_TIME_BASE units, which are microseconds.
    // Negative positions are raised to 0.
    if (av_seek_frame(mFormatContext, -1, value < 0 ? 0 : value, AVSEEK_FLAG_BACKWARD) < 0) {
        DNLogWarn("av_seek_frame failed.\n");
        return false;
    }
    avcodec_flush_buffers(mVideoStream->context);
    // The flushed decoder reads from the new position again.
    mDemuxerDrained = false;
    mEndOfStream = false;
    return true;
}

// Finds a frame by the times of the decoded pictures instead of trusting where the demuxer lands.
// Each round seeks roughly and decodes one frame. A landing before the target is followed by
// decoding forward, a landing after it by another seek from further back. The target is on the
// stream's own clock, start time included.
bool FFVideoReader::seekToMicroseconds(int64_t target) {
    if (!validForDecode()) {
        return false;
    }
    mDemuxerDrained = false;
    mEndOfStream = false;
    if (mMetadata.duration == 0 && mMetadata.frameRate > 0) {
        mMetadata.duration = static_cast<double>(mMetadata.frameCount) / mMetadata.frameRate;
    }
    if (mMetadata.frameRate == 0 && mMetadata.duration > 0) {
        mMetadata.frameRate = static_cast<double>(mMetadata.frameCount) / mMetadata.duration;
    }
    const DecodeFrameContext* current = mDecodeFrameContext;
    double timeBase = av_q2d(mVideoStream->stream->time_base);
    // One second before the end. For targets past this point a failed read may just mean the end
    // was reached, so the search steps back instead of giving up.
    const int64_t limit = static_cast<int64_t>(mMetadata.duration * 1000000.0 - 1000000.0);
    int64_t seekPoint = target;
    int64_t lastLanding = target;
    int64_t step = 2;
    int tries = 0;

    int64_t t = 0;
    int64_t diff = 0;
    double tolerance = 0;
    int64_t span = 0;
    // Measures the frame just decoded, in microseconds. At 25 fps the tolerance is 500 / 25 = 20
    // and a typical span is 40000. Landing where the last round did counts as a try, so a seek
    // that makes no progress ends the search.
    auto land = [&]() {
        t = static_cast<int64_t>(current->time * 1000000.0);
        diff = std::llabs(t - target);
        tolerance = mMetadata.frameRate > 0 ? 500.0 / mMetadata.frameRate : 0;
        span = static_cast<int64_t>(static_cast<double>(currentFrameSpan()) * timeBase * 1000000.0);
        if (t == lastLanding) {
            ++tries;
        }
    };

    for (int coarse = 0; coarse < kMaxCoarseSeeks; ++coarse) {
        roughSeekToMilliseconds(seekPoint);
        if (!readNextFrame()) {
            if (target <= limit) {
                return false;
            }
            ++tries;
            // Steps back half a second at a time to find a decodable frame near the end. The
            // search settles for what it has once more than nine tries are used up.
            seekPoint -= 500000;
            if (tries > 9) {
                return true;
            }
            continue;
        }
        land();
        // Remembers that a frame before the target was seen. If the next one lies beyond the
        // target, no frame in between exists and that one is accepted.
        bool passed = t < target;
        if (t <= target) {
            // The frame whose span holds the target shows it.
            if (diff <= tolerance || target < t + span) {
                return true;
            }
            for (;;) {
                if (!readNextFrame()) {
                    return false;
                }
                land();
                if (t < target) {
                    passed = true;
                    if (diff <= tolerance || tries > 9 || target < t + span) {
                        return true;
                    }
                    continue;
                }
                if (t == target) {
                    return true;
                }
                break;
            }
        }
        if (diff <= tolerance || passed) {
            return true;
        }
        // Backs off by a growing multiple of the overshoot. With target 1000000 and a first
        // landing at 1200000, the next seek goes to 1000000 - 2 * 200000 = 600000, and the round
        // after that uses a factor of 3.
        seekPoint -= step * (t - target);
        ++step;
        lastLanding = t;
        if (tries > 9) {
            return true;
        }
    }
    return true;
}

// Frame 50 at 25 fps in a stream starting at 1.5 s becomes (1.5 + 2) * 1000000 = 3500000
// microseconds. Without a usable rate a frame number has no time, and the call fails.
bool FFVideoReader::seekToFrame(int64_t frame) {
    if (!validForDecode()) {
        return false;
    }
    if (mMetadata.frameRate == 0 && mMetadata.duration > 0) {
        mMetadata.frameRate = static_cast<double>(mMetadata.frameCount) / mMetadata.duration;
    }
    if (mMetadata.frameRate <= 0) {
        return false;
    }
    // Frame times count from the stream's start, as readFrame's do.
    double start = av_q2d(mVideoStream->stream->time_base) * static_cast<double>(streamStartTime());
    return seekToMicroseconds(
        static_cast<int64_t>((start + static_cast<double>(frame) / mMetadata.frameRate) * 1000000.0));
}

// The picture in the decoder's format, still owned by the reader. The next successful read
// replaces its contents.
AVFrame* FFVideoReader::getFrame() const {
    return mDecodeFrameContext ? mDecodeFrameContext->frame : nullptr;
}

bool FFVideoReader::shouldDoColorConversion() const {
    return validForDecode() && mOutputPixelFormat != mDecoderPixelFormat;
}

// The returned frame belongs to the reader and is reused for later pictures, so a caller that
// needs it longer has to copy it. Repeated calls for one picture convert it once.
AVFrame* FFVideoReader::getColorConvertedFrame() {
    if (!validForDecode()) {
        return nullptr;
    }
    DecodeFrameContext* current = mDecodeFrameContext;
    if (!shouldDoColorConversion() || !current->hasFrame) {
        mConvertedBottomUp = false;
        return current->frame;
    }
    if (!current->needsConversion && mConvertedFrame) {
        return mConvertedFrame;
    }
    const AVFrame* frame = current->frame;
    // The scaler is tied to the size, format and colour of its input. Any of these can change
    // within a stream, and a change means building a new one.
    if (!mSwsContext || frame->width != mScaleWidth || frame->height != mScaleHeight ||
        frame->format != mScaleFormat || frame->colorspace != mScaleColorspace ||
        frame->color_range != mScaleRange) {
        setupColorConversion();
    }
    if (!mSwsContext || !mConvertedFrame) {
        return nullptr;
    }
    const bool bottomUp = mConvertBottomUp && mConvertedFrame->format == AV_PIX_FMT_RGBA;
    if (bottomUp) {
        const int stride = mConvertedFrame->linesize[0];
        // Starts at the last row and walks up with a negative stride, so the picture is flipped
        // while it is converted. For 1080 rows of 7680 bytes the first row goes to offset 1079 *
        // 7680 = 8286720.
        uint8_t* rows[4] = {mConvertedFrame->data[0] + static_cast<ptrdiff_t>(mConvertedFrame->height - 1) * stride,
                            nullptr, nullptr, nullptr};
        const int strides[4] = {-stride, 0, 0, 0};
        sws_scale(mSwsContext, frame->data, frame->linesize, 0, frame->height, rows, strides);
    } else {
        sws_scale(mSwsContext, frame->data, frame->linesize, 0, frame->height, mConvertedFrame->data,
                  mConvertedFrame->linesize);
    }
    mConvertedBottomUp = bottomUp;
    current->needsConversion = false;
    return mConvertedFrame;
}

void FFVideoReader::setupColorConversion() {
    // The scaler reads the current frame as it is (its size, format and
    // colour may differ from what the stream announced) and writes the
    // metadata size.
    const AVFrame* frame = mDecodeFrameContext->frame;
    int width = mMetadata.width;
    int height = mMetadata.height;
    if (mOutputPixelFormat == AV_PIX_FMT_NONE || mDecoderPixelFormat == AV_PIX_FMT_NONE ||
        frame->format < 0 || frame->width <= 0 || frame->height <= 0 || width <= 0 || height <= 0) {
        return;
    }
    if (mSwsContext) {
        sws_freeContext(mSwsContext);
    }
    mSwsContext = VideoColor::readerScaler(frame, width, height, mOutputPixelFormat);
    if (!mSwsContext) {
        // No width matches 0, since a usable frame has a positive one, so the next conversion
        // tries the setup again.
        mScaleWidth = mScaleHeight = 0;
        return;
    }
    mScaleWidth = frame->width;
    mScaleHeight = frame->height;
    mScaleFormat = frame->format;
    mScaleColorspace = frame->colorspace;
    mScaleRange = frame->color_range;
    // The output size and format come from the metadata and stay the same, so the buffer outlives
    // a change of scaler. Alignment 1 packs the rows without padding.
    if (!mConvertedFrame) {
        mConvertedFrame = av_frame_alloc();
        if (!mConvertedFrame) {
            return;
        }
        mConvertedFrame->width = width;
        mConvertedFrame->height = height;
        mConvertedFrame->format = mOutputPixelFormat;
        if (av_frame_get_buffer(mConvertedFrame, 1) < 0) {
            av_frame_free(&mConvertedFrame);
        }
    }
}

void FFVideoReader::destroyColorConversion() {
    if (mSwsContext) {
        sws_freeContext(mSwsContext);
        mSwsContext = nullptr;
    }
    av_frame_free(&mConvertedFrame);
}

// Without an announced start, the first video packet that carries a timestamp gives it. Reading
// ends there, and 0 is the answer if no such packet turns up.
int64_t FFVideoReader::getStreamStartTime(Stream& stream) {
    if (stream.stream->start_time != AV_NOPTS_VALUE) {
        return stream.stream->start_time;
    }
    avcodec_flush_buffers(stream.context);
    if (av_seek_frame(mFormatContext, stream.streamIndex, 0, 0) < 0) {
        return 0;
    }
    AVPacket* packet = mDecodeFrameContext->packet;
    int64_t start = 0;
    while (av_read_frame(mFormatContext, packet) >= 0) {
        bool found = packet->stream_index == stream.streamIndex && packet->pts != AV_NOPTS_VALUE;
        if (found) {
            start = packet->pts;
        }
        av_packet_unref(packet);
        if (found) {
            break;
        }
    }
    return start;
}

// Counts frames without decoding: it seeks close to the end, reads the remaining packets and turns
// the highest timestamp into a number of frames. A missing rate or time base gives 0.
int64_t FFVideoReader::getStreamFrames(Stream& stream) {
    int64_t last = stream.startTime;
    avcodec_flush_buffers(stream.context);
    AVRational frameLength{stream.frameRateDen, stream.frameRateNum};
    AVRational timeBase = stream.stream->time_base;
    if (timeBase.num <= 0 || timeBase.den <= 0 || frameLength.num <= 0 || frameLength.den <= 0) {
        return 0;
    }
    // A position far past the end makes the backward seek land on the last key frame, so just the
    // tail of the file has to be read.
    int64_t far = av_rescale_q(kFarFrame, frameLength, timeBase) + stream.startTime;
    av_seek_frame(mFormatContext, stream.streamIndex, far, AVSEEK_FLAG_BACKWARD);
    AVPacket* packet = mDecodeFrameContext->packet;
    while (av_read_frame(mFormatContext, packet) >= 0) {
        // Packets arrive in decoding order, so with reordered pictures the last packet need not
        // have the highest timestamp.
        if (packet->stream_index == stream.streamIndex && packet->pts != AV_NOPTS_VALUE &&
            packet->pts > last) {
            last = packet->pts;
        }
        av_packet_unref(packet);
    }
    // The last timestamp marks where the last frame begins, hence the added 1. At 25 fps with a
    // 1/1000 time base, a last timestamp of 1960 from start 0 gives 49 + 1 = 50 frames.
    int64_t count = av_rescale_q_rnd(last - stream.startTime, timeBase, frameLength, AV_ROUND_DOWN) + 1;
    // Goes back to the beginning for the first real read. If position 0 cannot be reached, the
    // stream's own start is tried.
    if (av_seek_frame(mFormatContext, stream.streamIndex, 0, AVSEEK_FLAG_BACKWARD) < 0) {
        av_seek_frame(mFormatContext, stream.streamIndex, stream.startTime, AVSEEK_FLAG_BACKWARD);
    }
    avcodec_flush_buffers(mVideoStream ? mVideoStream->context : stream.context);
    stream.frameCount = count;
    return count;
}

}  // namespace Core
}  // namespace Orvanta
