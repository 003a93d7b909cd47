/*
 * Takes an output container through its life: the context is created, streams and encoders are
 * added, the header opens the file, packets are written, and finish ends it. Encoded frames go
 * through one loop, encodePackets, which rescales each packet to its stream and muxes it;
 * writePacket does the same for packets that are already encoded. The functions keep no state
 * between calls, so the caller holds the container, stream and encoder pointers and releases the
 * container with freeContext. RgbaConverter stands apart and makes encoder frames from RGBA bytes.
 */
#include "Media/FFOutput.h"

#include <algorithm>

#include "Base/FFCompat.h"
#include "Base/ProcessUtil.h"
#include "Log/corelog.h"
#include "Media/VideoColor.h"

extern "C" {
#include <libavutil/error.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

namespace Orvanta {
namespace Core {
namespace FFOutput {

AVFormatContext* createContext(const std::string& path, LogFunction log) {
    AVFormatContext* context = nullptr;
    int ret = avformat_alloc_output_context2(&context, nullptr, nullptr, path.c_str());
    if (ret < 0 || !context) {
        log("Could not create output context:%d", ret);
        return nullptr;
    }
    return context;
}

// Closes a file that finish did not close, such as after a failed header. finish sets pb to null
// through avio_closep, so the file is not closed twice.
void freeContext(AVFormatContext** context) {
    AVFormatContext* format = *context;
    if (!format) {
        return;
    }
    if (format->pb && !(format->oformat->flags & AVFMT_NOFILE)) {
        avio_closep(&format->pb);
    }
    avformat_free_context(format);
    *context = nullptr;
}

bool addStream(AVFormatContext* format, const AVCodec* codec, AVStream** stream, AVCodecContext** context,
               LogFunction log, const char* failure) {
    *stream = format ? avformat_new_stream(format, codec) : nullptr;
    if (!*stream) {
        log("%s", failure);
        return false;
    }
    *context = avcodec_alloc_context3(codec);
    if (!*context) {
        log("%s", failure);
        return false;
    }
    // Containers such as MP4 keep the codec's global headers in the file header instead of the
    // packets. The flag has to be set before the encoder is opened to have an effect.
    if (format->oformat->flags & AVFMT_GLOBALHEADER) {
        (*context)->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    }
    return true;
}

bool openVideoEncoder(AVCodecContext* context, const AVCodec* codec, AVDictionary** options,
                      AVStream* stream) {
    int ret = avcodec_open2(context, codec, options);
    // Freed on both outcomes: avcodec_open2 leaves the options it did not recognise in the
    // dictionary.
    av_dict_free(options);
    if (ret < 0) {
        char text[64] = {0};
        av_make_error_string(text, sizeof(text), ret);
        DNLogInfo("Fail to avcodec_open2 video_codec:%s", text);
        return false;
    }
    // Must follow the open, which is when the encoder fills in its extradata.
    if (avcodec_parameters_from_context(stream->codecpar, context) < 0) {
        DNLogInfo("Could not initialize stream parameters");
        return false;
    }
    return true;
}

int encoderThreads(int height) {
    constexpr int kMaxThreads = 4;
    // Rounds up to whole 16-line rows and halves: 720 gives 45 rows and 22 pairs, so the limit of
    // 4 applies; 64 gives 4 rows and 2 threads. A height of 16 gives 0 pairs, raised to 1, since a
    // thread count of 0 would mean automatic.
    const int rowPairs = std::max(1, (height + 15) / 16 / 2);
    return std::min({kMaxThreads, ProcessUtil::allowedCpus(), rowPairs});
}

bool addAudioEncoder(AVFormatContext* format, const AVCodec* codec, const AudioSettings& settings,
                     AVStream** stream, AVCodecContext** context, LogFunction log) {
    if (!addStream(format, codec, stream, context, log, "Fail to allocating output audio stream")) {
        return false;
    }
    AVCodecContext* c = *context;
    c->sample_fmt = settings.sampleFormat;
    c->bit_rate = settings.bitRate;
    c->sample_rate = settings.sampleRate;
    av_channel_layout_default(&c->ch_layout, settings.channels);
    // For the stream this is only a request: the muxer may choose another time base when the
    // header is written, so packets are rescaled to whatever the stream then holds.
    c->time_base = settings.timeBase;
    (*stream)->time_base = settings.timeBase;
    if (avcodec_open2(c, codec, nullptr) < 0) {
        log("Fail to avcodec_open2 audio_codec");
        avcodec_free_context(context);
        return false;
    }
    // Logged at info level whatever level the other messages take.
    if (avcodec_parameters_from_context((*stream)->codecpar, c) < 0) {
        DNLogInfo("Could not initialize stream parameters");
        return false;
    }
    return true;
}

bool addAacEncoder(AVFormatContext* format, const AudioSettings& settings, AVStream** stream,
                   AVCodecContext** context, LogFunction log) {
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_AAC);
    if (!codec) {
        log("Could not find encoder: AAC");
        return false;
    }
    return addAudioEncoder(format, codec, settings, stream, context, log);
}

bool addCopiedStream(AVFormatContext* format, bool headerWritten, const AVCodecParameters* parameters,
                     AVStream** stream) {
    if (!format || !parameters || headerWritten) {
        DNLogInfo("Failed allocating output stream\n");
        return false;
    }
    AVStream* copy = avformat_new_stream(format, nullptr);
    if (!copy) {
        DNLogInfo("Failed allocating output stream\n");
        return false;
    }
    if (avcodec_parameters_copy(copy->codecpar, parameters) < 0) {
        DNLogInfo("Failed to copy codec parameters\n");
        return false;
    }
    // The source container's tag may not be valid in this one; 0 lets the muxer pick its own.
    copy->codecpar->codec_tag = 0;
    *stream = copy;
    return true;
}

namespace {

bool openAndWriteHeader(AVFormatContext* format, const std::string& path, const char* movFlags, bool appendOnly) {
    if (!format) {
        return false;
    }
    // An earlier attempt that failed after opening the file leaves pb set, and the next one goes
    // on with it.
    if (!(format->oformat->flags & AVFMT_NOFILE) && !format->pb) {
        if (avio_open(&format->pb, path.c_str(), AVIO_FLAG_WRITE) < 0) {
            DNLogInfo("Could not open output file");
            return false;
        }
    }
    if (appendOnly && format->pb) {
        // The muxer then never goes back into what it wrote.
        format->pb->seekable = 0;
    }
    if (movFlags) {
        // movflags is a private option of the MP4/MOV muxer, so the search has to include the
        // children. The result is ignored, so a muxer without the option still gets its header.
        av_opt_set(format, "movflags", movFlags, AV_OPT_SEARCH_CHILDREN);
    }
    if (avformat_write_header(format, nullptr) < 0) {
        DNLogInfo("Error occurred when write media header to output file");
        return false;
    }
    return true;
}

}  // namespace

bool writeHeader(AVFormatContext* format, const std::string& path, bool fastStart) {
    return openAndWriteHeader(format, path, fastStart ? "faststart" : nullptr, false);
}

bool writeAppendOnlyHeader(AVFormatContext* format, const std::string& path) {
    return openAndWriteHeader(format, path, "frag_keyframe+empty_moov+default_base_moof", true);
}

namespace {

// The loop of encode; beforeWrite (may be empty) sees each packet before it
// is rescaled and written.
int encodePackets(AVFormatContext* format, AVCodecContext* codec, AVStream* stream, const AVFrame* frame,
                  int* gotPacket, const EncodeMessages& messages,
                  const std::function<void(AVPacket*)>& beforeWrite, int* written) {
    // One frame sent may yield no packet, while the encoder holds it back, or several, so the loop
    // below reads until none is ready.
    int ret = FFCompat::sendFrame(codec, frame);
    if (ret < 0) {
        messages.log(messages.encodeFailed, ret);
        return ret;
    }
    AVPacket* packet = av_packet_alloc();
    if (!packet) {
        return AVERROR(ENOMEM);
    }
    int result = 0;
    for (;;) {
        bool got = false;
        ret = FFCompat::receivePacket(codec, packet, &got);
        if (ret < 0) {
            messages.log(messages.encodeFailed, ret);
            result = ret;
            break;
        }
        if (!got) {
            break;
        }
        // Raised but not cleared here, so callers zero it first, as drain does.
        if (gotPacket) {
            *gotPacket = 1;
        }
        // Runs while times are still in the encoder's time base, where a duration of 1 is one
        // frame. Rescaled from 1/30 to a stream base of 1/15360, that becomes 512, and pts 2
        // becomes 1024.
        if (beforeWrite) {
            beforeWrite(packet);
        }
        rescalePacketTs(codec->time_base, stream, packet);
        // The muxer takes over the packet's reference, even on failure, and leaves the packet
        // blank for the next round.
        result = av_interleaved_write_frame(format, packet);
        av_packet_unref(packet);
        if (result < 0) {
            messages.log(messages.writeFailed, result);
            break;
        }
        if (written) {
            ++*written;
        }
    }
    av_packet_free(&packet);
    return result;
}

}  // namespace

int encode(AVFormatContext* format, AVCodecContext* codec, AVStream* stream, const AVFrame* frame,
           int* gotPacket, const EncodeMessages& messages, int* written) {
    return encodePackets(format, codec, stream, frame, gotPacket, messages, {}, written);
}

int encodeVideo(AVFormatContext* format, AVCodecContext* codec, AVStream* stream, const AVFrame* frame,
                int* gotPacket, int* packetCount) {
    return encodePackets(
        format, codec, stream, frame, gotPacket,
        {DNLogInfo, "avcodec_encode_video2() error", "av_interleaved_write_frame(): error"},
        [packetCount](AVPacket* packet) {
            ++*packetCount;
            if (packet->duration == 0) {
                packet->duration = 1;  // one frame in the encoder time base
            }
        },
        nullptr);
}

// A write that yields packets is called again, even if it emptied the encoder, so success is
// reported by a last call that yields none.
int drain(const std::function<int(int* gotPacket)>& write) {
    for (;;) {
        int got = 0;
        int ret = write(&got);
        if (ret < 0) {
            return ret;
        }
        if (!got) {
            return 0;
        }
    }
}

// Changes the caller's packet in place, and a reference-counted one comes back blank, so it cannot
// be written a second time.
int writePacket(AVFormatContext* format, AVStream* source, AVStream* destination, AVPacket* packet,
                const char* failure) {
    rescalePacketTs(source->time_base, destination, packet);
    // An offset in the source file means nothing in this one; -1 marks it unknown.
    packet->pos = -1;
    int ret = av_interleaved_write_frame(format, packet);
    if (ret < 0) {
        DNLogInfo(failure, ret);
    }
    return ret;
}

void rescalePacketTs(AVRational source, AVStream* destination, AVPacket* packet) {
    av_packet_rescale_ts(packet, source, destination->time_base);
    packet->stream_index = destination->index;
}

// The flush comes before the trailer, which writes out packets still held for interleaving and
// completes the file. A failed step does not stop the later ones, so the trailer and the close are
// still tried.
int finish(AVFormatContext* format, bool headerWritten, const char* writerName,
           const std::function<int()>& flush) {
    if (!headerWritten) {
        DNLogInfo("%s Error occurred", writerName);
        return 1;
    }
    int result = 0;
    if (flush() < 0) {
        DNLogInfo("%s Flushing encoder failed", writerName);
        result = 1;
    }
    if (av_write_trailer(format) < 0) {
        DNLogInfo("%s Error occurred", writerName);
        result = 1;
    }
    if (format->pb && !(format->oformat->flags & AVFMT_NOFILE)) {
        avio_flush(format->pb);
        // Read before avio_closep frees pb. avio_flush returns nothing, so a failed write, such as
        // on a full disk, shows in this field.
        bool writeFailed = format->pb->error < 0;
        if (avio_closep(&format->pb) < 0 || writeFailed) {
            DNLogInfo("%s Error occurred", writerName);
            result = 1;
        }
    }
    return result;
}

// The encoder must already hold its pixel format and colour fields, as they are copied once here.
// Callers learn of a failure through ready().
void RgbaConverter::init(int width, int height, const AVCodecContext* encoder, int filter) {
    if (mScale || !encoder || width <= 0 || height <= 0) {
        return;
    }
    mWidth = width;
    mHeight = height;
    const AVPixelFormat format = encoder->pix_fmt;
    mRgbaFrame = av_frame_alloc();
    mTargetFrame = av_frame_alloc();
    if (!mRgbaFrame || !mTargetFrame) {
        release();
        return;
    }
    mRgbaFrame->format = AV_PIX_FMT_RGBA;
    mRgbaFrame->width = width;
    mRgbaFrame->height = height;
    mTargetFrame->format = format;
    mTargetFrame->width = width;
    mTargetFrame->height = height;
    // Encoders that describe each picture (ProRes) take these.
    mTargetFrame->colorspace = encoder->colorspace;
    mTargetFrame->color_primaries = encoder->color_primaries;
    mTargetFrame->color_trc = encoder->color_trc;
    mTargetFrame->color_range = encoder->color_range;
    // Only the target gets a buffer; mRgbaFrame borrows the caller's bytes in convert.
    if (av_frame_get_buffer(mTargetFrame, 0) < 0) {
        release();
        return;
    }
    mScale = sws_getContext(width, height, AV_PIX_FMT_RGBA, width, height, format, filter, nullptr, nullptr,
                            nullptr);
    if (!VideoColor::applyEncoderMatrix(mScale, encoder)) {
        release();
    }
}

// May be called repeatedly: av_frame_free accepts null and clears the pointers, and with mScale
// null init can set up again.
void RgbaConverter::release() {
    av_frame_free(&mRgbaFrame);
    av_frame_free(&mTargetFrame);
    if (mScale) {
        sws_freeContext(mScale);
        mScale = nullptr;
    }
}

// The returned frame stays the converter's and is overwritten by the next call, so the caller must
// not free it.
AVFrame* RgbaConverter::convert(unsigned char* rgba, int64_t pts) {
    if (!rgba || !mScale) {
        return nullptr;
    }
    mRgbaFrame->data[0] = rgba;
    mRgbaFrame->linesize[0] = mWidth * 4;
    // The encoder may still hold a reference to the last picture's buffer. The frame then gets a
    // new buffer, so the next picture cannot overwrite one that is still being encoded.
    if (av_frame_make_writable(mTargetFrame) < 0) {
        return nullptr;
    }
    sws_scale(mScale, mRgbaFrame->data, mRgbaFrame->linesize, 0, mHeight, mTargetFrame->data,
              mTargetFrame->linesize);
    // The caller's bytes are needed only during the call, so no pointer to them is kept.
    mRgbaFrame->data[0] = nullptr;
    mTargetFrame->width = mWidth;
    mTargetFrame->height = mHeight;
    // Leaves the choice of picture type to the encoder; another value would ask it for that type.
    mTargetFrame->pict_type = AV_PICTURE_TYPE_NONE;
    mTargetFrame->pts = pts;
    return mTargetFrame;
}

}  // namespace FFOutput
}  // namespace Core
}  // namespace Orvanta
