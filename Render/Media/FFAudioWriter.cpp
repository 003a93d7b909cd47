#include "Media/FFAudioWriter.h"

#include "Base/FFCompat.h"
#include "Log/corelog.h"

namespace Orvanta {
namespace Core {

FFAudioWriter::FFAudioWriter(const char* path) : mPath(path ? path : "") {
    DNLogInfo("FFAudioWriter(): %s", mPath.c_str());
    int ret = avformat_alloc_output_context2(&mFormatCtx, nullptr, nullptr, mPath.c_str());
    if (ret < 0 || !mFormatCtx) {
        DNLogError("Could not create output context:%d", ret);
        mFormatCtx = nullptr;
    }
}

FFAudioWriter::~FFAudioWriter() {
    if (mFormatCtx && mFormatCtx->pb && !(mFormatCtx->oformat->flags & AVFMT_NOFILE)) {
        avio_closep(&mFormatCtx->pb);
    }
    avcodec_free_context(&mAudioCodecCtx);
    if (mFormatCtx) {
        avformat_free_context(mFormatCtx);
        mFormatCtx = nullptr;
    }
    DNLogInfo("Audio writer release finish");
}

bool FFAudioWriter::addAudioInput(long bitRate, int sampleRate, int channels, AVRational timeBase,
                                  AVSampleFormat sampleFormat) {
    mHasAudio = true;
    if (!mFormatCtx || mHeaderWritten || mAudioCodecCtx) {
        return false;
    }
    const char* name = sampleFormat == AV_SAMPLE_FMT_S16 ? "libfdk_aac" : "aac";
    const AVCodec* codec = avcodec_find_encoder_by_name(name);
    if (!codec) {
        DNLogInfo("Could not find encoder: %s ", name);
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
    c->bit_rate = bitRate;
    c->sample_rate = sampleRate;
    c->sample_fmt = codec->sample_fmts ? codec->sample_fmts[0] : sampleFormat;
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

bool FFAudioWriter::addAudioInput(AVCodecParameters* parameters) {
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

bool FFAudioWriter::start() {
    if (!mFormatCtx || mHeaderWritten) {
        return false;
    }
    if (!(mFormatCtx->oformat->flags & AVFMT_NOFILE) && !mFormatCtx->pb) {
        if (avio_open(&mFormatCtx->pb, mPath.c_str(), AVIO_FLAG_WRITE) < 0) {
            DNLogInfo("Could not open output file");
            return false;
        }
    }
    if (avformat_write_header(mFormatCtx, nullptr) < 0) {
        DNLogInfo("Error occurred when write media header to output file");
        return false;
    }
    mHeaderWritten = true;
    return true;
}

int FFAudioWriter::writeAudioFrame(AVFrame* frame, long pts, int* gotPacket) {
    if (gotPacket) {
        *gotPacket = 0;
    }
    if (!mHasAudio || !mAudioCodecCtx || !mHeaderWritten) {
        return -1;
    }
    AVPacket* packet = av_packet_alloc();
    if (!packet) {
        return AVERROR(ENOMEM);
    }
    packet->pts = pts;
    int ret = FFCompat::sendFrame(mAudioCodecCtx, frame);
    if (ret < 0) {
        DNLogInfo("avcodec_encode_audio2() error, %d", ret);
        av_packet_free(&packet);
        return ret;
    }
    int result = 0;
    for (;;) {
        bool got = false;
        ret = FFCompat::receivePacket(mAudioCodecCtx, packet, &got);
        if (ret < 0) {
            DNLogInfo("avcodec_encode_audio2() error, %d", ret);
            result = ret;
            break;
        }
        if (!got) {
            break;
        }
        if (gotPacket) {
            *gotPacket = 1;
        }
        rescalePacketTs(mAudioCodecCtx, mAudioStream, packet);
        result = av_interleaved_write_frame(mFormatCtx, packet);
        av_packet_unref(packet);
        if (result < 0) {
            DNLogInfo("av_interleaved_write_frame() error, %d", result);
            break;
        }
        ++mNumPacket;
    }
    av_packet_free(&packet);
    return result;
}

int FFAudioWriter::writeAudioPacket(AVPacket* packet, AVStream* sourceStream) {
    if (mHasAudio || !mAudioStream || !packet || !sourceStream || !mHeaderWritten) {
        return -1;
    }
    rescalePacketTs(sourceStream, mAudioStream, packet);
    packet->pos = -1;
    int ret = av_interleaved_write_frame(mFormatCtx, packet);
    if (ret < 0) {
        DNLogInfo("av_interleaved_write_frame(): error, %d", ret);
    }
    return ret;
}

void FFAudioWriter::rescalePacketTs(AVStream* source, AVStream* destination, AVPacket* packet) {
    av_packet_rescale_ts(packet, source->time_base, destination->time_base);
    packet->stream_index = destination->index;
}

void FFAudioWriter::rescalePacketTs(AVCodecContext* source, AVStream* destination, AVPacket* packet) {
    av_packet_rescale_ts(packet, source->time_base, destination->time_base);
    packet->stream_index = destination->index;
}

int FFAudioWriter::flushAudioStream() {
    if (!mAudioCodecCtx) {
        return 0;
    }
    for (;;) {
        int got = 0;
        int ret = writeAudioFrame(nullptr, 1, &got);
        if (ret < 0) {
            return ret;
        }
        if (!got) {
            return 0;
        }
    }
}

int FFAudioWriter::flush() {
    return flushAudioStream();
}

int FFAudioWriter::close() {
    if (mClosed) {
        return mCloseResult;
    }
    mClosed = true;
    DNLogInfo("FFAudioWriter close()");
    int result = 0;
    if (!mHeaderWritten) {
        DNLogInfo("FFAudioWriter Error occurred");
        result = 1;
    } else {
        if (flush() < 0) {
            DNLogInfo("FFAudioWriter Flushing encoder failed");
            result = 1;
        }
        if (av_write_trailer(mFormatCtx) < 0) {
            DNLogInfo("FFAudioWriter Error occurred");
            result = 1;
        }
        if (mFormatCtx->pb && !(mFormatCtx->oformat->flags & AVFMT_NOFILE)) {
            avio_flush(mFormatCtx->pb);
            bool writeFailed = mFormatCtx->pb->error < 0;
            if (avio_closep(&mFormatCtx->pb) < 0 || writeFailed) {
                DNLogInfo("FFAudioWriter Error occurred");
                result = 1;
            }
        }
    }
    DNLogInfo("FFAudioWriter finish to close and video mNumPacket: %d", mNumPacket);
    mCloseResult = result;
    return result;
}

}  // namespace Core
}  // namespace Orvanta
