#include "Media/FFMediaWriter.h"

#include "Base/FFCompat.h"
#include "Log/corelog.h"

extern "C" {
#include <libavutil/error.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

namespace Orvanta {
namespace Core {

FFMediaWriter::FFMediaWriter(const char* path) : MediaWriter(FFMPEG_MEDIA_WRITER), mPath(path ? path : "") {
    int ret = avformat_alloc_output_context2(&mFormatCtx, nullptr, nullptr, mPath.c_str());
    if (ret < 0 || !mFormatCtx) {
        DNLogError("Could not create output context:%d", ret);
        mFormatCtx = nullptr;
    }
}

FFMediaWriter::~FFMediaWriter() {
    freeSwsScaleContexts();
    closeFile();
    avcodec_free_context(&mVideoCodecCtx);
    avcodec_free_context(&mAudioCodecCtx);
    if (mFormatCtx) {
        avformat_free_context(mFormatCtx);
        mFormatCtx = nullptr;
    }
}

void FFMediaWriter::closeFile() {
    if (mFormatCtx && mFormatCtx->pb && !(mFormatCtx->oformat->flags & AVFMT_NOFILE)) {
        avio_closep(&mFormatCtx->pb);
    }
}

void FFMediaWriter::setBitrateControl(float factor) {
    mBitrateFactor = factor;
}

bool FFMediaWriter::addVideoInput(int width, int height, float fps, int* error) {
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
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_H264);
    if (!codec) {
        DNLogInfo("Could not find encoder: libx264");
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
    c->sample_aspect_ratio = AVRational{1, 1};
    c->width = width;
    c->height = height;
    c->time_base = AVRational{1000, static_cast<int>(fps * 1000)};
    c->pix_fmt = AV_PIX_FMT_YUV420P;
    c->refs = 4;
    c->gop_size = static_cast<int>(fps);
    c->bit_rate = static_cast<int64_t>(static_cast<float>(width * height) * fps * mBitrateFactor);
    mVideoStream->time_base = c->time_base;

    AVDictionary* options = nullptr;
    av_dict_set(&options, "preset", "ultrafast", 0);
    if (mFormatCtx->oformat->flags & AVFMT_GLOBALHEADER) {
        c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    }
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

bool FFMediaWriter::addAudioInput(long bitRate, int sampleRate, int channels, AVRational timeBase,
                                  AVSampleFormat sampleFormat) {
    mHasAudio = true;
    if (!mFormatCtx || mHeaderWritten || mAudioCodecCtx) {
        return false;
    }
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_AAC);
    if (!codec) {
        DNLogInfo("Could not find encoder: AAC");
        return false;
    }
    mAudioStream = avformat_new_stream(mFormatCtx, codec);
    if (!mAudioStream) {
        DNLogInfo("Fail to allocating output audio stream");
        return false;
    }
    mAudioCodecCtx = avcodec_alloc_context3(codec);
    if (!mAudioCodecCtx) {
        DNLogInfo("Fail to allocating output audio stream");
        return false;
    }
    AVCodecContext* c = mAudioCodecCtx;
    c->sample_fmt = sampleFormat;
    c->bit_rate = bitRate;
    c->sample_rate = sampleRate;
    av_channel_layout_default(&c->ch_layout, channels);
    c->time_base = timeBase;
    mAudioStream->time_base = timeBase;
    if (mFormatCtx->oformat->flags & AVFMT_GLOBALHEADER) {
        c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    }
    if (avcodec_open2(c, codec, nullptr) < 0) {
        DNLogInfo("Fail to avcodec_open2 audio_codec");
        avcodec_free_context(&mAudioCodecCtx);
        return false;
    }
    if (avcodec_parameters_from_context(mAudioStream->codecpar, c) < 0) {
        DNLogInfo("Could not initialize stream parameters");
        return false;
    }
    return true;
}

bool FFMediaWriter::addAudioInput(AVCodecParameters* parameters) {
    if (!mFormatCtx || !parameters || mHeaderWritten) {
        DNLogInfo("Failed allocating output stream\n");
        return false;
    }
    AVStream* stream = avformat_new_stream(mFormatCtx, nullptr);
    if (!stream) {
        DNLogInfo("Failed allocating output stream\n");
        return false;
    }
    if (avcodec_parameters_copy(stream->codecpar, parameters) < 0) {
        DNLogInfo("Failed to copy codec parameters\n");
        return false;
    }
    stream->codecpar->codec_tag = 0;
    mAudioStream = stream;
    return true;
}

bool FFMediaWriter::start() {
    if (!mFormatCtx || mHeaderWritten) {
        return false;
    }
    if (!(mFormatCtx->oformat->flags & AVFMT_NOFILE) && !mFormatCtx->pb) {
        if (avio_open(&mFormatCtx->pb, mPath.c_str(), AVIO_FLAG_WRITE) < 0) {
            DNLogInfo("Could not open output file");
            return false;
        }
    }
    // Index in front of the media data once the trailer is written.
    av_opt_set(mFormatCtx, "movflags", "faststart", AV_OPT_SEARCH_CHILDREN);
    if (avformat_write_header(mFormatCtx, nullptr) < 0) {
        DNLogInfo("Error occurred when write media header to output file");
        return false;
    }
    mHeaderWritten = true;
    initSwsScaleContexts();
    return true;
}

void FFMediaWriter::initSwsScaleContexts() {
    if (!mHasVideo || mSwsCtx || mWidth <= 0 || mHeight <= 0) {
        return;
    }
    mRgbaFrame = av_frame_alloc();
    mYuvFrame = av_frame_alloc();
    if (!mRgbaFrame || !mYuvFrame) {
        freeSwsScaleContexts();
        return;
    }
    mRgbaFrame->format = AV_PIX_FMT_RGBA;
    mRgbaFrame->width = mWidth;
    mRgbaFrame->height = mHeight;
    mYuvFrame->format = AV_PIX_FMT_YUV420P;
    mYuvFrame->width = mWidth;
    mYuvFrame->height = mHeight;
    if (av_frame_get_buffer(mYuvFrame, 0) < 0) {
        freeSwsScaleContexts();
        return;
    }
    mSwsCtx = sws_getContext(mWidth, mHeight, AV_PIX_FMT_RGBA, mWidth, mHeight, AV_PIX_FMT_YUV420P,
                             SWS_BICUBIC, nullptr, nullptr, nullptr);
    if (!mSwsCtx) {
        freeSwsScaleContexts();
    }
}

void FFMediaWriter::freeSwsScaleContexts() {
    if (!mHasVideo) {
        return;
    }
    av_frame_free(&mRgbaFrame);
    av_frame_free(&mYuvFrame);
    if (mSwsCtx) {
        sws_freeContext(mSwsCtx);
        mSwsCtx = nullptr;
    }
}

int FFMediaWriter::writeVideoFrameData(unsigned char* rgba, int frameIndex, int fps, int* error) {
    (void)fps;
    if (!rgba || !mSwsCtx || !mHeaderWritten || mClosed) {
        return -1;
    }
    // The caller's rows are wrapped, not copied; the first row is the top.
    mRgbaFrame->data[0] = rgba;
    mRgbaFrame->linesize[0] = mWidth * 4;
    if (av_frame_make_writable(mYuvFrame) < 0) {
        return -1;
    }
    sws_scale(mSwsCtx, mRgbaFrame->data, mRgbaFrame->linesize, 0, mHeight, mYuvFrame->data,
              mYuvFrame->linesize);
    mRgbaFrame->data[0] = nullptr;
    mYuvFrame->width = mWidth;
    mYuvFrame->height = mHeight;
    mYuvFrame->pict_type = AV_PICTURE_TYPE_NONE;
    mYuvFrame->pts = frameIndex;
    // The error output is left alone: a packet coming out is no error.
    (void)error;
    return writeVideoFrame(mYuvFrame, nullptr);
}

int FFMediaWriter::writeVideoFrameData(unsigned int texture, int frameIndex, int fps) {
    (void)texture;
    (void)frameIndex;
    (void)fps;
    return -1;
}

int FFMediaWriter::writeEncodedPacket(AVPacket* packet, AVCodecContext* codec, AVStream* stream,
                                      const char* failure) {
    rescalePacketTs(codec, stream, packet);
    int ret = av_interleaved_write_frame(mFormatCtx, packet);
    if (ret < 0) {
        DNLogInfo("%s", failure);
    }
    return ret;
}

int FFMediaWriter::writeVideoFrame(AVFrame* frame, int* gotPacket) {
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
        result =
            writeEncodedPacket(packet, mVideoCodecCtx, mVideoStream, "av_interleaved_write_frame(): error");
        av_packet_unref(packet);
        if (result < 0) {
            break;
        }
    }
    av_packet_free(&packet);
    return result;
}

int FFMediaWriter::writeAudioFrame(AVFrame* frame, long pts, int* gotPacket) {
    (void)pts;
    if (gotPacket) {
        *gotPacket = 0;
    }
    if (!mHasAudio || !mAudioCodecCtx || !mHeaderWritten) {
        return -1;
    }
    int ret = FFCompat::sendFrame(mAudioCodecCtx, frame);
    if (ret < 0) {
        DNLogInfo("avcodec_encode_audio2() error");
        return ret;
    }
    AVPacket* packet = av_packet_alloc();
    if (!packet) {
        return AVERROR(ENOMEM);
    }
    int result = 0;
    for (;;) {
        bool got = false;
        ret = FFCompat::receivePacket(mAudioCodecCtx, packet, &got);
        if (ret < 0) {
            DNLogInfo("avcodec_encode_audio2() error");
            result = ret;
            break;
        }
        if (!got) {
            break;
        }
        if (gotPacket) {
            *gotPacket = 1;
        }
        packet->stream_index = mAudioStream->index;
        result =
            writeEncodedPacket(packet, mAudioCodecCtx, mAudioStream, "av_interleaved_write_frame() error");
        av_packet_unref(packet);
        if (result < 0) {
            break;
        }
    }
    av_packet_free(&packet);
    return result;
}

int FFMediaWriter::writeAudioPacket(AVPacket* packet, AVStream* sourceStream) {
    if (mHasAudio || !mAudioStream || !packet || !sourceStream || !mHeaderWritten) {
        return -1;
    }
    rescalePacketTs(sourceStream, mAudioStream, packet);
    packet->pos = -1;
    int ret = av_interleaved_write_frame(mFormatCtx, packet);
    if (ret < 0) {
        DNLogInfo("av_interleaved_write_frame(): error");
    }
    return ret;
}

void FFMediaWriter::rescalePacketTs(AVCodecContext* source, AVStream* destination, AVPacket* packet) {
    av_packet_rescale_ts(packet, source->time_base, destination->time_base);
    packet->stream_index = destination->index;
}

void FFMediaWriter::rescalePacketTs(AVStream* source, AVStream* destination, AVPacket* packet) {
    av_packet_rescale_ts(packet, source->time_base, destination->time_base);
    packet->stream_index = destination->index;
}

int FFMediaWriter::flushVideoStream() {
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

int FFMediaWriter::flushAudioStream() {
    if (!mAudioCodecCtx) {
        return 0;
    }
    for (;;) {
        int got = 0;
        int ret = writeAudioFrame(nullptr, 0, &got);
        if (ret < 0) {
            return ret;
        }
        if (!got) {
            return 0;
        }
    }
}

int FFMediaWriter::flush() {
    int audio = flushAudioStream();
    int video = mVideoCodecCtx ? flushVideoStream() : 0;
    return (audio < 0 || video < 0) ? -1 : 0;
}

int FFMediaWriter::close() {
    if (mClosed) {
        return mCloseResult;
    }
    mClosed = true;
    if (!mHeaderWritten) {
        DNLogInfo("FFMediaWriter Error occurred");
        mCloseResult = 1;
        return mCloseResult;
    }
    int result = 0;
    if (flush() < 0) {
        DNLogInfo("FFMediaWriter Flushing encoder failed");
        result = 1;
    }
    if (av_write_trailer(mFormatCtx) < 0) {
        DNLogInfo("FFMediaWriter Error occurred");
        result = 1;
    }
    if (mFormatCtx->pb && !(mFormatCtx->oformat->flags & AVFMT_NOFILE)) {
        avio_flush(mFormatCtx->pb);
        bool writeFailed = mFormatCtx->pb->error < 0;
        if (avio_closep(&mFormatCtx->pb) < 0 || writeFailed) {
            DNLogInfo("FFMediaWriter Error occurred");
            result = 1;
        }
    }
    mCloseResult = result;
    return result;
}

}  // namespace Core
}  // namespace Orvanta
