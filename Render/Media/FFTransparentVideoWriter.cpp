#include "Media/FFTransparentVideoWriter.h"

#include <cctype>
#include <cstring>

#include "Base/FFCompat.h"
#include "Log/corelog.h"

extern "C" {
#include <libavutil/error.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

namespace Orvanta {
namespace Core {

struct FFTransparentVideoWriter::CodecSetup {
    const char* encoder;
    AVPixelFormat pixelFormat;
    const char* options[4][2];
    int scaleFilter;
    const char* missingMessage;
};

namespace {

std::string lowerSuffix(const std::string& path) {
    size_t dot = path.rfind('.');
    std::string suffix = dot == std::string::npos ? path : path.substr(dot + 1);
    for (char& c : suffix) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return suffix;
}

}  // namespace

const FFTransparentVideoWriter::CodecSetup& FFTransparentVideoWriter::setupFor(int kind) {
    static const CodecSetup prores = {
        "prores_ks",
        AV_PIX_FMT_YUVA444P10LE,
        {{"profile", "4444"}, {"bits_per_mb", "8000"}, {"vendor", "apl0"}, {nullptr, nullptr}},
        SWS_BICUBIC,
        "Could not find encoder: Apple ProRes 444"};
    static const CodecSetup vp8 = {
        "libvpx",
        AV_PIX_FMT_YUVA420P,
        {{"speed", "4"}, {"quality", "realtime"}, {"cpu-used", "4"}, {"auto-alt-ref", "0"}},
        SWS_FAST_BILINEAR,
        "Could not find encoder:  libvpx"};
    return kind == CODEC_PRORES ? prores : vp8;
}

FFTransparentVideoWriter::FFTransparentVideoWriter(const char* path)
    : MediaWriter(FF_TRANSPARENT_VIDEO_WRITER), mPath(path ? path : "") {
    DNLogInfo("FFTransparentVideoWriter(): %s", mPath.c_str());
    mCodecKind = lowerSuffix(mPath) == "mov" ? CODEC_PRORES : CODEC_VP8;
    int ret = avformat_alloc_output_context2(&mFormatCtx, nullptr, nullptr, mPath.c_str());
    if (ret < 0 || !mFormatCtx) {
        DNLogError("Could not create output context:%d", ret);
        mFormatCtx = nullptr;
    }
}

FFTransparentVideoWriter::~FFTransparentVideoWriter() {
    if (mHasVideo) {
        freeSwsScaleContexts();
    }
    if (mFormatCtx && mFormatCtx->pb && !(mFormatCtx->oformat->flags & AVFMT_NOFILE)) {
        avio_closep(&mFormatCtx->pb);
    }
    avcodec_free_context(&mVideoCodecCtx);
    if (mFormatCtx) {
        avformat_free_context(mFormatCtx);
        mFormatCtx = nullptr;
    }
    DNLogInfo("FFTransparentVideoWriter release finish");
}

void FFTransparentVideoWriter::setBitrateControl(float factor) {
    (void)factor;
}

AVPixelFormat FFTransparentVideoWriter::pixelFormat() const {
    return setupFor(mCodecKind).pixelFormat;
}

bool FFTransparentVideoWriter::addVideoInput(int width, int height, float fps, int* error) {
    if (mCodecKind == CODEC_PRORES) {
        return addMovVideoInput(width, height, fps, error);
    }
    if (mCodecKind == CODEC_VP8) {
        return addWebmVideoInput(width, height, fps, error);
    }
    return false;
}

bool FFTransparentVideoWriter::addMovVideoInput(int width, int height, float fps, int* error) {
    return addVideoInput(setupFor(CODEC_PRORES), width, height, fps, error);
}

bool FFTransparentVideoWriter::addWebmVideoInput(int width, int height, float fps, int* error) {
    return addVideoInput(setupFor(CODEC_VP8), width, height, fps, error);
}

bool FFTransparentVideoWriter::addVideoInput(const CodecSetup& setup, int width, int height, float fps,
                                             int* error) {
    mHasVideo = true;
    mWidth = width;
    mHeight = height;
    auto fail = [&]() {
        avcodec_free_context(&mVideoCodecCtx);
        if (error) {
            *error = 20020;
        }
        return false;
    };
    if (!mFormatCtx || mHeaderWritten || mVideoCodecCtx) {
        return fail();
    }
    const AVCodec* codec = avcodec_find_encoder_by_name(setup.encoder);
    if (!codec) {
        DNLogInfo("%s", setup.missingMessage);
        return fail();
    }
    mVideoStream = avformat_new_stream(mFormatCtx, codec);
    if (!mVideoStream) {
        DNLogInfo("Fail to allocating output video stream");
        return fail();
    }
    mVideoCodecCtx = avcodec_alloc_context3(codec);
    if (!mVideoCodecCtx) {
        DNLogInfo("Fail to allocating output video stream");
        return fail();
    }
    AVCodecContext* c = mVideoCodecCtx;
    c->height = height;
    c->width = width;
    c->sample_aspect_ratio = AVRational{1, 1};
    c->time_base = AVRational{1000, static_cast<int>(fps * 1000)};
    c->pix_fmt = setup.pixelFormat;
    c->refs = 4;
    c->gop_size = static_cast<int>(fps);
    c->bit_rate = static_cast<int64_t>(static_cast<float>(width * height) * fps);
    mVideoStream->time_base = c->time_base;

    const char* name = mFormatCtx->oformat->name;
    if (!std::strcmp(name, "mp4") || !std::strcmp(name, "mov") || !std::strcmp(name, "3gp") ||
        (mFormatCtx->oformat->flags & AVFMT_GLOBALHEADER)) {
        c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    }
    for (const auto& option : setup.options) {
        if (option[0]) {
            av_opt_set(c->priv_data, option[0], option[1], 0);
        }
    }
    AVDictionary* options = nullptr;
    int ret = avcodec_open2(c, codec, &options);
    av_dict_free(&options);
    if (ret < 0) {
        char text[64] = {0};
        av_make_error_string(text, sizeof(text), ret);
        DNLogInfo("Fail to avcodec_open2 video_codec:%s", text);
        return fail();
    }
    if (avcodec_parameters_from_context(mVideoStream->codecpar, c) < 0) {
        DNLogInfo("Could not initialize stream parameters");
        return fail();
    }
    if (error) {
        *error = 0;
    }
    return true;
}

bool FFTransparentVideoWriter::start() {
    if (!mFormatCtx || mHeaderWritten) {
        return false;
    }
    if (!(mFormatCtx->oformat->flags & AVFMT_NOFILE) && !mFormatCtx->pb) {
        if (avio_open(&mFormatCtx->pb, mPath.c_str(), AVIO_FLAG_WRITE) < 0) {
            DNLogInfo("Could not open output file");
            return false;
        }
    }
    if (mCodecKind == CODEC_PRORES) {
        av_opt_set(mFormatCtx, "movflags", "faststart", AV_OPT_SEARCH_CHILDREN);
    }
    if (avformat_write_header(mFormatCtx, nullptr) < 0) {
        DNLogInfo("Error occurred when write media header to output file");
        return false;
    }
    mHeaderWritten = true;
    initSwsScaleContexts();
    return true;
}

void FFTransparentVideoWriter::initSwsScaleContexts() {
    if (!mHasVideo || mSwsCtx || mWidth <= 0 || mHeight <= 0) {
        return;
    }
    mRgbaFrame = av_frame_alloc();
    mTargetFrame = av_frame_alloc();
    if (!mRgbaFrame || !mTargetFrame) {
        freeSwsScaleContexts();
        return;
    }
    mRgbaFrame->format = AV_PIX_FMT_RGBA;
    mRgbaFrame->width = mWidth;
    mRgbaFrame->height = mHeight;
    mTargetFrame->format = pixelFormat();
    mTargetFrame->width = mWidth;
    mTargetFrame->height = mHeight;
    if (av_frame_get_buffer(mTargetFrame, 0) < 0) {
        freeSwsScaleContexts();
        return;
    }
    mSwsCtx = sws_getContext(mWidth, mHeight, AV_PIX_FMT_RGBA, mWidth, mHeight, pixelFormat(),
                             setupFor(mCodecKind).scaleFilter, nullptr, nullptr, nullptr);
    if (!mSwsCtx) {
        freeSwsScaleContexts();
    }
}

void FFTransparentVideoWriter::freeSwsScaleContexts() {
    if (!mHasVideo) {
        return;
    }
    av_frame_free(&mRgbaFrame);
    av_frame_free(&mTargetFrame);
    if (mSwsCtx) {
        sws_freeContext(mSwsCtx);
        mSwsCtx = nullptr;
    }
}

int FFTransparentVideoWriter::writeVideoFrameData(unsigned char* rgba, int frameIndex, int fps, int* error) {
    (void)fps;
    if (!rgba || !mSwsCtx || !mHeaderWritten || mClosed) {
        return -1;
    }
    mRgbaFrame->data[0] = rgba;
    mRgbaFrame->linesize[0] = mWidth * 4;
    if (av_frame_make_writable(mTargetFrame) < 0) {
        return -1;
    }
    sws_scale(mSwsCtx, mRgbaFrame->data, mRgbaFrame->linesize, 0, mHeight, mTargetFrame->data,
              mTargetFrame->linesize);
    mRgbaFrame->data[0] = nullptr;
    mTargetFrame->width = mWidth;
    mTargetFrame->height = mHeight;
    mTargetFrame->pict_type = AV_PICTURE_TYPE_NONE;
    mTargetFrame->pts = frameIndex;
    (void)error;
    return writeVideoFrame(mTargetFrame, nullptr);
}

int FFTransparentVideoWriter::writeVideoFrameData(unsigned int texture, int frameIndex, int fps) {
    (void)texture;
    (void)frameIndex;
    (void)fps;
    return -1;
}

int FFTransparentVideoWriter::writeVideoFrame(AVFrame* frame, int* gotPacket) {
    if (gotPacket) {
        *gotPacket = 0;
    }
    if (!mHasVideo || !mVideoCodecCtx || !mHeaderWritten) {
        return -1;
    }
    int ret = FFCompat::sendFrame(mVideoCodecCtx, frame);
    if (ret < 0) {
        DNLogInfo("avcodec_encode_video2() error");
        return ret;
    }
    AVPacket* packet = av_packet_alloc();
    if (!packet) {
        return AVERROR(ENOMEM);
    }
    int result = 0;
    for (;;) {
        bool got = false;
        ret = FFCompat::receivePacket(mVideoCodecCtx, packet, &got);
        if (ret < 0) {
            DNLogInfo("avcodec_encode_video2() error");
            result = ret;
            break;
        }
        if (!got) {
            break;
        }
        if (gotPacket) {
            *gotPacket = 1;
        }
        ++mNumPacket;
        if (packet->duration == 0) {
            packet->duration = 1;  // one frame in the encoder time base
        }
        rescalePacketTs(mVideoCodecCtx, mVideoStream, packet);
        result = av_interleaved_write_frame(mFormatCtx, packet);
        av_packet_unref(packet);
        if (result < 0) {
            DNLogInfo("av_interleaved_write_frame(): error");
            break;
        }
    }
    av_packet_free(&packet);
    return result;
}

void FFTransparentVideoWriter::rescalePacketTs(AVCodecContext* source, AVStream* destination,
                                               AVPacket* packet) {
    av_packet_rescale_ts(packet, source->time_base, destination->time_base);
    packet->stream_index = destination->index;
}

void FFTransparentVideoWriter::rescalePacketTs(AVStream* source, AVStream* destination, AVPacket* packet) {
    av_packet_rescale_ts(packet, source->time_base, destination->time_base);
    packet->stream_index = destination->index;
}

int FFTransparentVideoWriter::flushVideoStream() {
    for (;;) {
        int got = 0;
        int ret = writeVideoFrame(nullptr, &got);
        if (ret < 0) {
            return ret;
        }
        if (!got) {
            return 0;
        }
    }
}

int FFTransparentVideoWriter::flush() {
    return flushVideoStream();
}

int FFTransparentVideoWriter::close() {
    if (mClosed) {
        return mCloseResult;
    }
    mClosed = true;
    DNLogInfo("FFTransparentVideoWriter close()");
    int result = 0;
    if (!mHeaderWritten) {
        DNLogInfo("FFTransparentVideoWriter Error occurred");
        result = 1;
    } else {
        if (flush() < 0) {
            DNLogInfo("FFTransparentVideoWriter Flushing encoder failed");
            result = 1;
        }
        if (av_write_trailer(mFormatCtx) < 0) {
            DNLogInfo("FFTransparentVideoWriter Error occurred");
            result = 1;
        }
        if (mFormatCtx->pb && !(mFormatCtx->oformat->flags & AVFMT_NOFILE)) {
            avio_flush(mFormatCtx->pb);
            bool writeFailed = mFormatCtx->pb->error < 0;
            if (avio_closep(&mFormatCtx->pb) < 0 || writeFailed) {
                DNLogInfo("FFTransparentVideoWriter Error occurred");
                result = 1;
            }
        }
    }
    DNLogInfo("FFTransparentVideoWriter finish to close and video mNumPacket: %d", mNumPacket);
    mCloseResult = result;
    return result;
}

}  // namespace Core
}  // namespace Orvanta
