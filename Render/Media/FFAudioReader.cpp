/*
 * Opens the audio stream of a media file, works out its length and hands out decoded frames one at
 * a time. The constructor does the whole setup and sets mAudioStream only after its checks pass,
 * so hasAudio() is the test for success. readNextAudioFrame() drives the decoder and calls
 * readNextAudioPacket() when it runs short of input; both reuse the single packet and frame in
 * mDecodeResult. The clip setters bound what is read, and seekAudioFrame() moves the position and
 * makes an ended reader usable again.
 */
#include "Media/FFAudioReader.h"

#include <cmath>
#include <cstdio>

#include "Base/FFCompat.h"
#include "Log/corelog.h"
#include "Media/LocalMediaInput.h"

namespace Orvanta {
namespace Core {

namespace {

// Uncompressed PCM has no fixed frame size; its streams are still audio.
bool isPcm(AVCodecID id) {
    // Relies on the order of FFmpeg's codec ids: the PCM ids open the audio range and the ADPCM
    // ids follow them.
    return id >= AV_CODEC_ID_FIRST_AUDIO && id < AV_CODEC_ID_ADPCM_IMA_QT;
}

}  // namespace

// Any early return leaves mAudioStream null and the contexts opened so far in their members, where
// the destructor frees them.
FFAudioReader::FFAudioReader(const char* path) : mPath(path ? path : "") {
    if (LocalMediaInput::open(&mFormatCtx, mPath) < 0) {
        DNLogError("fail to open source file: %s", mPath.c_str());
        mFormatCtx = nullptr;
        return;
    }
    if (avformat_find_stream_info(mFormatCtx, nullptr) < 0) {
        DNLogWarn("FFMPEG ERR %s %s", "fail to find the audio stream info from :", mPath.c_str());
        return;
    }
    if (openCodecContext(&mStreamIndex, &mDecoderCtx, mFormatCtx, AVMEDIA_TYPE_AUDIO) < 0) {
        return;
    }
    mDecodeResult = new DecodeResult();
    mDecodeResult->packet = av_packet_alloc();
    mDecodeResult->frame = av_frame_alloc();
    if (!mDecodeResult->packet || !mDecodeResult->frame) {
        return;
    }

    AVStream* stream = mFormatCtx->streams[mStreamIndex];
    AVCodecParameters* parameters = stream->codecpar;
    // Buffer sizes downstream depend on the frame size, so a codec that reports none is refused
    // unless it is PCM.
    if (parameters->frame_size < 1 && !isPcm(parameters->codec_id)) {
        DNLogWarn("FFMPEG ERR %s %s", "invalid audio stream from :", mPath.c_str());
        return;
    }
    mAudioStream = stream;
    mCodecParameters = parameters;
    mTimeBase = stream->time_base;
    mSampleRate = parameters->sample_rate;
    mBitRate = static_cast<int>(parameters->bit_rate);
    mSampleFormat = mDecoderCtx->sample_fmt;
    mSampleSize = av_get_bytes_per_sample(mSampleFormat);
    mChannelLayout = static_cast<int64_t>(FFCompat::channelMask(parameters));
    mChannels = FFCompat::channelCount(parameters);
    mFrameSize = parameters->frame_size;

    // A lone AAC stream may be a raw ADTS file, whose length is found by counting frames. The
    // count reads mSampleRate and its closing seek needs mTimeBase, so both are set before this
    // point.
    if (mFormatCtx->nb_streams <= 1 && parameters->codec_id == AV_CODEC_ID_AAC) {
        mDuration = getAACDurationMs();
    }
    // Also reached when the count gave up, as it does for AAC inside an MP4 container.
    if (mDuration == 0) {
        mDuration = getFixedDuration();
    }
}

FFAudioReader::~FFAudioReader() {
    if (mDecodeResult) {
        av_packet_free(&mDecodeResult->packet);
        av_frame_free(&mDecodeResult->frame);
        delete mDecodeResult;
        mDecodeResult = nullptr;
    }
    avcodec_free_context(&mDecoderCtx);
    if (mFormatCtx) {
        avformat_close_input(&mFormatCtx);
    }
}

AVCodecID FFAudioReader::getCodecID() const {
    return mDecoderCtx ? mDecoderCtx->codec_id : AV_CODEC_ID_FIRST_UNKNOWN;
}

// Writes streamIndex only on success. A failure after the allocation leaves the context in
// *context, and the caller has to free it.
int FFAudioReader::openCodecContext(int* streamIndex, AVCodecContext** context, AVFormatContext* format,
                                    AVMediaType type) {
    const char* typeName = av_get_media_type_string(type);
    const AVCodec* decoder = nullptr;
    int ret = av_find_best_stream(format, type, -1, -1, &decoder, 0);
    if (ret < 0 || !decoder) {
        fprintf(stderr, "Could not find %s stream in file\n", typeName);
        return ret < 0 ? ret : AVERROR_DECODER_NOT_FOUND;
    }
    int index = ret;
    AVStream* stream = format->streams[index];
    *context = avcodec_alloc_context3(decoder);
    if (!*context) {
        fprintf(stderr, "Failed to allocate the %s codec context\n", typeName);
        return AVERROR(ENOMEM);
    }
    ret = avcodec_parameters_to_context(*context, stream->codecpar);
    if (ret < 0) {
        fprintf(stderr, "Failed to copy %s codec parameters to decoder context\n", typeName);
        return ret;
    }
    ret = avcodec_open2(*context, decoder, nullptr);
    if (ret < 0) {
        fprintf(stderr, "Failed to open %s codec\n", typeName);
        return ret;
    }
    *streamIndex = index;
    return 0;
}

// The container counts in microseconds, the result in milliseconds: a duration of 5000000 with a
// start of 200000 gives 5000 - 200 = 4800. An unknown duration is negative in FFmpeg and yields 0.
int64_t FFAudioReader::getFixedDuration() const {
    if (!mFormatCtx) {
        return 0;
    }
    int64_t start = mFormatCtx->start_time > 0 ? mFormatCtx->start_time / 1000 : 0;
    int64_t duration = mFormatCtx->duration / 1000;
    if (mFormatCtx->duration < 0 || duration < start) {
        return 0;
    }
    return duration - start;
}

// Reads the ADTS header at an absolute byte offset and returns the frame's length, header
// included, or 0 when no valid header is there. It moves the shared I/O position, which the caller
// must restore.
uint16_t FFAudioReader::getAdtsFrameLength(AVFormatContext* format, long offset, int* headerSize) {
    if (!format || !format->pb || offset < 0) {
        return 0;
    }
    AVIOContext* pb = format->pb;
    unsigned char sync[2];
    if (avio_seek(pb, offset, SEEK_SET) < 0 || avio_read(pb, sync, 2) != 2) {
        return 0;
    }
    // The mask checks the sync bits and the two layer bits, which must be 0, and ignores the MPEG
    // version and CRC bits: 0xF1 and 0xF9 both pass.
    if (sync[0] != 0xFF || (sync[1] & 0xF6) != 0xF0) {
        return 0;
    }
    bool protectionAbsent = sync[1] & 0x01;
    unsigned char b[3];
    if (avio_seek(pb, offset + 3, SEEK_SET) < 0 || avio_read(pb, b, 3) != 3) {
        return 0;
    }
    // The 13-bit length spans three bytes as 2 + 8 + 3 bits: 0x40, 0x2E, 0x7F give 0 + 368 + 3 =
    // 371.
    uint16_t length = static_cast<uint16_t>(((b[0] & 0x03) << 11) | (b[1] << 3) | (b[2] >> 5));
    // The header has two more bytes when a CRC is present. Refusing shorter lengths also
    // guarantees that the walk in getAACDurationMs() moves forward.
    int header = protectionAbsent ? 7 : 9;
    if (length < header) {
        return 0;
    }
    if (headerSize) {
        *headerSize = header;
    }
    return length;
}

int64_t FFAudioReader::getAACDurationMs() {
    if (!mFormatCtx || !mFormatCtx->pb || mSampleRate <= 0) {
        return 0;
    }
    int64_t size = avio_size(mFormatCtx->pb);
    int64_t offset = 0;
    int64_t frames = 0;
    int64_t result = 0;
    while (size > 0 && offset < size) {
        uint16_t length = getAdtsFrameLength(mFormatCtx, static_cast<long>(offset), nullptr);
        // One bad header voids the whole count, so the result stays 0 and the constructor falls
        // back to the container's duration.
        if (length == 0) {
            frames = -1;
            break;
        }
        ++frames;
        offset += length;
    }
    if (frames > 0) {
        // An AAC frame holds 1024 samples: at 44100 Hz that rounds up to 23220 microseconds, so
        // 100 frames last 2322 ms.
        int64_t microsPerFrame = static_cast<int64_t>(std::ceil(1024000000.0 / mSampleRate));
        result = frames * microsPerFrame / 1000;
    }
    // The walk moved the file position without the demuxer knowing, so both are taken back to the
    // start before packets are read.
    avio_seek(mFormatCtx->pb, 0, SEEK_SET | AVSEEK_FORCE);
    seekAudioFrame(0);
    return result;
}

bool FFAudioReader::seekAudioFrame(long milliseconds) {
    if (!mFormatCtx || mStreamIndex < 0 || mTimeBase.num == 0) {
        DNLogWarn("Failed to seek next audio frame\n");
        return false;
    }
    // Milliseconds become stream ticks in two steps: 1500 ms at a time base of 1/44100 is
    // 66150000, then 66150 after the division by 1000.
    int64_t scaled = static_cast<int64_t>(milliseconds) * mTimeBase.den / mTimeBase.num;
    auto timestamp = static_cast<int64_t>(static_cast<float>(scaled) / 1000.0f);
    if (av_seek_frame(mFormatCtx, mStreamIndex, timestamp, AVSEEK_FLAG_ANY) < 0) {
        DNLogWarn("Failed to seek next audio frame\n");
        return false;
    }
    // Drops frames from the old position; a drained decoder also accepts no packets until it is
    // flushed.
    if (mDecoderCtx) {
        avcodec_flush_buffers(mDecoderCtx);
    }
    mInputEnded = false;
    mDraining = false;
    return true;
}

// Takes the start as a negative offset: -2000 begins 2000 ms into the source, and positive values
// count as 0. With a duration of 5000, -8000 is held at -5000.
void FFAudioReader::setClipStart(long milliseconds) {
    int64_t start = milliseconds < 0 ? milliseconds : 0;
    if (start < -mDuration) {
        start = -mDuration;
    }
    mClipStart = start;
    seekAudioFrame(static_cast<long>(-mClipStart));
}

// Turns an end relative to the clip into a source position: 3000 with a clip start of -2000 gives
// 5000. Set the start first, since a later change does not move the end.
void FFAudioReader::setClipEnd(long milliseconds) {
    int64_t end = milliseconds - mClipStart;
    if (end < 0) {
        end = 0;
    }
    if (end > mDuration) {
        end = mDuration;
    }
    mClipEnd = end;
}

// On true the packet holds a reference that the caller must release. End of file and read errors
// both return false.
bool FFAudioReader::readNextAudioPacket() {
    if (!mDecodeResult || !mFormatCtx || !mAudioStream) {
        return false;
    }
    mDecodeResult->valid = false;
    AVPacket* packet = mDecodeResult->packet;
    for (;;) {
        if (av_read_frame(mFormatCtx, packet) < 0) {
            break;
        }
        if (packet->stream_index == mStreamIndex) {
            return true;
        }
        // Packets of other streams must be released before the next read reuses the packet.
        av_packet_unref(packet);
    }
    av_packet_unref(packet);
    packet->data = nullptr;
    packet->size = 0;
    packet->stream_index = mStreamIndex;
    fprintf(stderr, "Failed to read next audio frame\n");
    return false;
}

// Asks the decoder for a frame first and sends a packet only when it wants more, since one packet
// can yield several frames or none. The frame stays the reader's and is overwritten by the next
// call.
bool FFAudioReader::readNextAudioFrame() {
    if (!mDecodeResult || !mAudioStream || !mDecoderCtx) {
        return false;
    }
    DecodeResult* result = mDecodeResult;
    result->valid = false;
    AVFrame* frame = result->frame;
    for (;;) {
        // Frames the decoder still holds come first.
        int ret = avcodec_receive_frame(mDecoderCtx, frame);
        if (ret == 0) {
            break;
        }
        av_frame_unref(frame);
        if (ret == AVERROR_EOF) {
            return false;
        }
        if (ret != AVERROR(EAGAIN)) {
            fprintf(stderr, "Error during decoding video\n");
            return false;
        }
        // The drain signal is already sent, so asking for input again would loop without end.
        if (mDraining) {
            return false;
        }
        if (mInputEnded || !readNextAudioPacket()) {
            // End of input: the empty packet drains the decoder.
            mInputEnded = true;
            mDraining = true;
            if (avcodec_send_packet(mDecoderCtx, nullptr) < 0) {
                return false;
            }
            continue;
        }
        AVPacket* packet = result->packet;
        // Only packets starting after the clip end stop the reading: at 1/44100 with an end of
        // 2000 ms, pts 88200 is still decoded and 89224 (2023 ms) is not. Packets without a
        // timestamp pass unchecked.
        if (mClipEnd > 0 && packet->pts != AV_NOPTS_VALUE) {
            auto ms = static_cast<int64_t>(static_cast<double>(packet->pts) * av_q2d(mTimeBase) * 1000.0);
            if (ms > mClipEnd) {
                av_packet_unref(packet);
                return false;
            }
        }
        ret = avcodec_send_packet(mDecoderCtx, packet);
        av_packet_unref(packet);
        if (ret < 0) {
            fprintf(stderr, "Error sending a packet for decoding\n");
            return false;
        }
    }
    // Decoders may leave pts unset, so FFmpeg's estimate replaces it for users of the frame.
    frame->pts = frame->best_effort_timestamp;
    result->valid = true;
    result->time = static_cast<double>(mTimeBase.num) / mTimeBase.den *
                   static_cast<double>(frame->best_effort_timestamp);
    return true;
}

}  // namespace Core
}  // namespace Orvanta
