/*
 * Opens a media file with FFmpeg, works out its length, and serves float samples by position from
 * a cache of one decoded block. The constructor prepares the demuxer, decoder and converter, and
 * sets mValid only when length and sample rate are known. readSamples() seeks when the requested
 * position differs from mDecodePosition, then copies from the left and right blocks and has
 * readNextBlock() refill them. A refill passes through decodeNextBlock(), which feeds packets to
 * the decoder, and convertFrame(), which turns each frame into planar floats. Position, block and
 * drain state carry over between calls, so consecutive reads continue without a seek.
 */
#include "Audio/AudioFFmpegReader.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "Base/FFCompat.h"
#include "Media/LocalMediaInput.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/samplefmt.h>
#include <libswresample/swresample.h>
}

namespace Orvanta {
namespace Audio {

namespace {

// Block size used when the stream reports no frame size. It then also sets how much silence
// zeroBlock() supplies at a time.
constexpr int32_t kDefaultBlockCapacity = 4096;
// Lengths beyond this are treated as unknown; they only come from broken
// or crafted duration fields.
constexpr double kMaxLength = 4.0e15;

// Turns a duration into whole samples, dropping the fraction: 2,500,000 microseconds at 44100 Hz
// give 110250. A result of 0 means unknown, and the negated comparison sends NaN there too.
int64_t lengthFromMicroseconds(int64_t microseconds, double sampleRate) {
    const double samples = std::trunc(static_cast<double>(microseconds) * sampleRate / 1000000.0);
    if (!(samples > 0) || samples > kMaxLength) {
        return 0;
    }
    return static_cast<int64_t>(samples);
}

}  // namespace

// Failures are reported by leaving mValid false. An early return may leave some contexts
// allocated, and the destructor frees whatever exists.
AudioFFmpegReader::AudioFFmpegReader(const char* path) {
    const char* name = path ? path : "";
    mFormatContext = nullptr;
    int err = Orvanta::Core::LocalMediaInput::open(&mFormatContext, name);
    if (err < 0) {
        printf("Could not open audio input file '%s' (error '%d')\n", name, err);
        mFormatContext = nullptr;
        return;
    }
    // A file whose header lists no sound stream needs no decoding of its
    // pictures to tell.
    const bool noAudio = Orvanta::Core::LocalMediaInput::declaresNoAudio(mFormatContext);
    if (!noAudio) {
        err = avformat_find_stream_info(mFormatContext, nullptr);
        if (err < 0) {
            printf("Could not find stream info (error '%d')\n", err);
            return;
        }
    }
    const AVCodec* codec = nullptr;
    // On success the result is the stream index, and the call also picks the decoder. Both are
    // needed, so a stream without a decoder is rejected as well.
    err = noAudio ? AVERROR_STREAM_NOT_FOUND
                  : av_find_best_stream(mFormatContext, AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);
    if (err < 0 || !codec) {
        printf("Could not find audio stream (error '%d')\n", err < 0 ? err : AVERROR_DECODER_NOT_FOUND);
        return;
    }
    mStreamIndex = err;
    AVStream* stream = mFormatContext->streams[mStreamIndex];
    mCodecContext = avcodec_alloc_context3(codec);
    if (!mCodecContext) {
        printf("Could not allocate a decoding context\n");
        return;
    }
    err = avcodec_parameters_to_context(mCodecContext, stream->codecpar);
    if (err < 0) {
        printf("Could not initialize the stream parameters with demuxer information\n");
        return;
    }
    // Packet timestamps count in the stream's time base, which the decoder does not learn from the
    // codec parameters.
    mCodecContext->pkt_timebase = stream->time_base;
    err = avcodec_open2(mCodecContext, codec, nullptr);
    if (err < 0) {
        printf("Could not open input codec (error '%d')\n", err);
        return;
    }

    // A missing or negative start time counts as 0. The value stays in stream time base units,
    // since readSamples() adds it to seek targets in those units.
    const int64_t startTime =
        stream->start_time == AV_NOPTS_VALUE || stream->start_time < 0 ? 0 : stream->start_time;
    mStartOffset = static_cast<double>(startTime);
    mSampleRate = stream->codecpar->sample_rate;
    // Describes the decoder's output format, for example 16 for two-byte samples. The delivered
    // samples are 32-bit floats regardless.
    mBitsPerSample = 8 * av_get_bytes_per_sample(mCodecContext->sample_fmt);
    mChannelCount = stream->codecpar->ch_layout.nb_channels;
    // Tells the base class that the delivered words already hold float bits, so it must not scale
    // them as integers.
    mFloatSamples = true;

    const int frameSize = Core::FFCompat::audioFrameSize(stream);
    mBlockCapacity = frameSize > 0 ? frameSize : kDefaultBlockCapacity;
    mLeftBlock.assign(static_cast<size_t>(mBlockCapacity), 0.0f);
    mRightBlock.assign(static_cast<size_t>(mBlockCapacity), 0.0f);

    mPacket = av_packet_alloc();
    mFrame = av_frame_alloc();
    if (!mPacket || !mFrame) {
        return;
    }

    // A lone AAC stream may be a raw ADTS file, whose exact length comes from counting frames: 100
    // frames of 1024 samples give 102400. Inside a container such as MP4 the first header check
    // fails, the count is 0, and the duration fields decide instead.
    if (mFormatContext->nb_streams == 1 && stream->codecpar->codec_id == AV_CODEC_ID_AAC) {
        const int64_t frames = countAdtsFrames(nullptr);
        if (frames > 0 && stream->codecpar->frame_size > 0) {
            mLength = frames * stream->codecpar->frame_size;
        }
    }
    if (mLength == 0 && stream->duration != AV_NOPTS_VALUE && stream->duration > startTime) {
        const int64_t us = av_rescale_q(stream->duration - startTime, stream->time_base, AV_TIME_BASE_Q);
        mLength = lengthFromMicroseconds(us, mSampleRate);
    }
    // The container's duration is the last resort, used only while the frame count and the
    // stream's duration have given no length.
    if (mLength <= 0 && mFormatContext->duration != AV_NOPTS_VALUE) {
        const int64_t startUs = av_rescale_q(startTime, stream->time_base, AV_TIME_BASE_Q);
        if (mFormatContext->duration > startUs) {
            mLength = lengthFromMicroseconds(mFormatContext->duration - startUs, mSampleRate);
        }
    }
    if (mLength < 0) {
        mLength = 0;
    }
    // A file of unknown length is treated as unreadable, even though its decoder opened.
    mValid = mLength > 0 && mSampleRate > 0;

    // Planar float frames are copied directly and need no converter. For other formats it is built
    // now, so a failure shows up as an invalid reader and not in the middle of a read.
    if (mValid && mCodecContext->sample_fmt != AV_SAMPLE_FMT_FLTP) {
        AVChannelLayout layout;
        av_channel_layout_default(&layout, mChannelCount);
        av_channel_layout_uninit(&mCodecContext->ch_layout);
        av_channel_layout_copy(&mCodecContext->ch_layout, &layout);
        // Layout and rate are the same on both sides, so only the sample format changes and no
        // samples are added by rate conversion.
        err = swr_alloc_set_opts2(&mResampler, &layout, AV_SAMPLE_FMT_FLTP, mCodecContext->sample_rate,
                                  &layout, mCodecContext->sample_fmt, mCodecContext->sample_rate, 0, nullptr);
        if (err >= 0) {
            err = swr_init(mResampler);
        }
        av_channel_layout_uninit(&layout);
        if (err < 0) {
            printf("Could not open resample context: (error '%d')\n", err);
            swr_free(&mResampler);
            mValid = false;
            return;
        }
        // Records what the converter was built for, so convertFrame() can tell when a frame no
        // longer matches.
        mResamplerFormat = mCodecContext->sample_fmt;
        mResamplerChannels = mChannelCount;
        mResamplerRate = mCodecContext->sample_rate;
    }
}

// These FFmpeg free functions accept pointers that hold null, so a reader whose constructor
// stopped early is torn down the same way.
AudioFFmpegReader::~AudioFFmpegReader() {
    swr_free(&mResampler);
    av_frame_free(&mFrame);
    av_packet_free(&mPacket);
    avcodec_free_context(&mCodecContext);
    if (mFormatContext) {
        avformat_close_input(&mFormatContext);
    }
}

// Hops from header to header using the length stored in each, without decoding. One bad header
// makes the whole result 0, so a partial count is never returned.
int64_t AudioFFmpegReader::countAdtsFrames(double* durationMs) {
    if (!mFormatContext || !mFormatContext->url) {
        return 0;
    }
    // A separate reader of the file, so the demuxer keeps its position.
    AVIOContext* io = nullptr;
    if (avio_open(&io, mFormatContext->url, AVIO_FLAG_READ) < 0 || !io) {
        return 0;
    }
    const int64_t size = avio_size(io);
    int64_t offset = 0;
    int64_t count = 0;
    bool ok = size > 0;
    while (ok && offset < size) {
        uint8_t header[7];
        // A full header must be readable at every hop, so fewer than 7 stray bytes at the end also
        // make the count 0. A last frame whose data is cut short still counts, as its header was
        // read.
        if (avio_seek(io, offset, SEEK_SET) < 0 || avio_read(io, header, 7) != 7) {
            ok = false;
            break;
        }
        // Checks the 12 sync bits and that the two layer bits are zero. The mask ignores the
        // version and CRC bits, so a second byte of F1 or F9 passes, while FB, as found in MP3,
        // leaves F2 and fails.
        if (header[0] != 0xFF || (header[1] & 0xF6) != 0xF0) {
            ok = false;
            break;
        }
        // A cleared lowest bit means a two-byte CRC follows the 7-byte header.
        const int headerSize = (header[1] & 1) ? 7 : 9;
        // The frame length is a 13-bit number spread over three bytes. With bytes 80, 2E and 7F in
        // hex, the parts are 0, 368 and 3, giving 371 bytes.
        const int frameLength = ((header[3] & 3) << 11) | (header[4] << 3) | (header[5] >> 5);
        // The length includes the header, so a smaller value is invalid. This also guarantees
        // progress, because a length of 0 would keep the loop on the same header forever.
        if (frameLength < headerSize) {
            ok = false;
            break;
        }
        offset += frameLength;
        ++count;
    }
    avio_closep(&io);
    if (!ok) {
        count = 0;
    }
    // Each frame counts as 1024 samples, with its duration rounded up to a whole microsecond. At
    // 44100 Hz that is 23220, so 100 frames give 2322 ms.
    if (durationMs) {
        *durationMs =
            mSampleRate > 0 ? static_cast<double>(count) * std::ceil(1024000000.0 / mSampleRate) / 1000.0 : 0;
    }
    return count;
}

// Grows both blocks together and never shrinks them. mBlockCapacity keeps its value, so
// zeroBlock() stays within the vectors.
void AudioFFmpegReader::ensureBlockCapacity(int32_t samples) {
    if (samples > static_cast<int32_t>(mLeftBlock.size())) {
        mLeftBlock.resize(static_cast<size_t>(samples), 0.0f);
        mRightBlock.resize(static_cast<size_t>(samples), 0.0f);
    }
}

// Queues one full block of silence as if it had been decoded, so readSamples() needs no special
// case for the end of the stream.
void AudioFFmpegReader::zeroBlock() {
    std::fill(mLeftBlock.begin(), mLeftBlock.begin() + mBlockCapacity, 0.0f);
    std::fill(mRightBlock.begin(), mRightBlock.begin() + mBlockCapacity, 0.0f);
    mBlockSamples = mBlockCapacity;
    mBlockOffset = 0;
}

// Fills the two blocks from one frame. An empty frame succeeds with 0 samples, which makes
// readSamples() ask for the next one; only a converter failure returns false.
bool AudioFFmpegReader::convertFrame(AVFrame* frame, int32_t* numSamples) {
    const int channels = frame->ch_layout.nb_channels;
    const int samples = frame->nb_samples;
    if (channels <= 0 || samples <= 0 || !frame->extended_data) {
        *numSamples = 0;
        return true;
    }
    const float* planes[2] = {nullptr, nullptr};
    int converted = samples;
    if (frame->format == AV_SAMPLE_FMT_FLTP) {
        planes[0] = reinterpret_cast<const float*>(frame->extended_data[0]);
        // A mono frame feeds both blocks. Channels after the second are not used.
        planes[1] = channels > 1 ? reinterpret_cast<const float*>(frame->extended_data[1]) : planes[0];
    } else {
        // The format or layout may change inside a stream: follow the frame.
        if (!mResampler || mResamplerFormat != frame->format || mResamplerChannels != channels ||
            mResamplerRate != frame->sample_rate) {
            swr_free(&mResampler);
            AVChannelLayout layout;
            av_channel_layout_default(&layout, channels);
            int err = swr_alloc_set_opts2(&mResampler, &layout, AV_SAMPLE_FMT_FLTP, frame->sample_rate,
                                          &layout, static_cast<AVSampleFormat>(frame->format),
                                          frame->sample_rate, 0, nullptr);
            if (err >= 0) {
                err = swr_init(mResampler);
            }
            av_channel_layout_uninit(&layout);
            if (err < 0) {
                printf("Could not open resample context: (error '%d')\n", err);
                swr_free(&mResampler);
                mResamplerFormat = -1;
                return false;
            }
            mResamplerFormat = frame->format;
            mResamplerChannels = channels;
            mResamplerRate = frame->sample_rate;
        }
        // The converter does not mix down, so it needs an output plane for every channel. The
        // planes lie one after another: with 1024 samples, channel 1 starts at index 1024.
        mConvertStorage.resize(static_cast<size_t>(channels) * static_cast<size_t>(samples));
        std::vector<uint8_t*> out(static_cast<size_t>(channels));
        for (int c = 0; c < channels; ++c) {
            out[static_cast<size_t>(c)] =
                reinterpret_cast<uint8_t*>(mConvertStorage.data() + static_cast<size_t>(c) * samples);
        }
        converted = swr_convert(mResampler, out.data(), samples,
                                const_cast<const uint8_t**>(frame->extended_data), samples);
        if (converted < 0) {
            printf("Could not convert audio samples (error '%d')\n", converted);
            return false;
        }
        planes[0] = mConvertStorage.data();
        // The second plane starts at the input count, not the converted count, because the planes
        // were laid out before the conversion.
        planes[1] = channels > 1 ? mConvertStorage.data() + samples : planes[0];
    }
    // Must come before the copies, since a frame may be longer than the size the stream announced.
    ensureBlockCapacity(converted);
    std::memcpy(mLeftBlock.data(), planes[0], sizeof(float) * static_cast<size_t>(converted));
    std::memcpy(mRightBlock.data(), planes[1], sizeof(float) * static_cast<size_t>(converted));
    *numSamples = converted;
    return true;
}

// Reads at most one packet per call and leaves repeating to readNextBlock().
int AudioFFmpegReader::decodeNextBlock(int32_t* numSamples) {
    *numSamples = 0;
    // A packet may hold more than one frame: take those first.
    int err = avcodec_receive_frame(mCodecContext, mFrame);
    // EAGAIN means the decoder wants more input. Once draining has begun, no more packets may be
    // sent until a flush, so this step is skipped.
    if (err == AVERROR(EAGAIN) && !mDrainSent) {
        err = av_read_frame(mFormatContext, mPacket);
        bool endOfFile = false;
        if (err < 0) {
            if (err != AVERROR_EOF) {
                printf("Could not read frame (error '%d')\n", err);
                return err;
            }
            endOfFile = true;
            *numSamples = -1;
        }
        // Packets of other streams, such as video, are released and reported as no result. Each
        // one uses up one of readNextBlock()'s attempts.
        if (!endOfFile && mPacket->stream_index != mStreamIndex) {
            av_packet_unref(mPacket);
            return 1;
        }
        // At the end of the file a null packet starts draining, which releases the frames the
        // decoder still holds back.
        err = avcodec_send_packet(mCodecContext, endOfFile ? nullptr : mPacket);
        av_packet_unref(mPacket);
        if (endOfFile) {
            mDrainSent = true;
        }
        // An end-of-file answer to the send is not a failure here. The receive call below decides
        // whether any frames remain.
        if (err < 0 && err != AVERROR_EOF) {
            printf("Could not send packet for decoding (error '%d')\n", err);
            return err;
        }
        err = avcodec_receive_frame(mCodecContext, mFrame);
    }
    if (err == AVERROR(EAGAIN)) {
        return 1;
    }
    if (err == AVERROR_EOF) {
        *numSamples = -1;
        return 1;
    }
    if (err < 0) {
        printf("Could not decode frame (error '%d')\n", err);
        return err;
    }
    // The AAC frame that starts at time 0 is dropped.
    if (mCodecContext->codec_id == AV_CODEC_ID_AAC && mFrame->pts == 0) {
        // Reported as nothing decoded, so readNextBlock() carries on to the following frame.
        av_frame_unref(mFrame);
        *numSamples = 0;
        return 1;
    }
    const bool ok = convertFrame(mFrame, numSamples);
    av_frame_unref(mFrame);
    if (!ok) {
        *numSamples = 0;
        return AVERROR(EINVAL);
    }
    return 0;
}

// Makes up to 30 attempts to get a block. The end of the stream counts as success and yields
// silence, so reads past the end return zeros and true.
bool AudioFFmpegReader::readNextBlock() {
    for (int attempt = 0; attempt < 30; ++attempt) {
        int32_t numSamples = 0;
        const int result = decodeNextBlock(&numSamples);
        if (result <= 0) {
            // On an error the count may be 0 or -1. Storing 0 marks the block as empty, so the
            // next read tries to decode again.
            mBlockSamples = std::max(numSamples, 0);
            mBlockOffset = 0;
            return result == 0;
        }
        if (numSamples == -1) {
            zeroBlock();
            return true;
        }
    }
    return false;
}

// The int32_t destinations receive the raw bits of floats, which works because both types are 32
// bits wide.
bool AudioFFmpegReader::readSamples(int32_t** channels, int32_t channelCount, int32_t offset,
                                    int64_t filePosition, int32_t count) {
    if (!mValid) {
        for (int32_t c = 0; c < channelCount; ++c) {
            if (channels[c] && count > 0) {
                std::memset(channels[c] + offset, 0, sizeof(int32_t) * static_cast<size_t>(count));
            }
        }
        return false;
    }
    // Reads that follow on from each other match here and keep decoding. Only a jump pays for a
    // flush and a seek.
    if (filePosition != mDecodePosition) {
        // Puts the block's end before its offset, so samples cached from the old position are not
        // served.
        mBlockSamples = -1;
        // The flush also ends draining. mDrainSent must be reset with it, or no packet would be
        // read after a jump back from the end.
        avcodec_flush_buffers(mCodecContext);
        mDrainSent = false;
        AVStream* stream = mFormatContext->streams[mStreamIndex];
        // Converts samples to seconds, microseconds and then stream units. Position 88200 at 44100
        // Hz is 2,000,000 microseconds, or 88200 in a 1/44100 time base, plus the start offset.
        // The upper limit keeps the cast within int64_t.
        const double seconds = static_cast<double>(filePosition) / mSampleRate;
        const int64_t us = static_cast<int64_t>(std::min(std::max(seconds, 0.0) * 1000000.0, 9.0e18));
        const int64_t timestamp =
            av_rescale_q(us, AV_TIME_BASE_Q, stream->time_base) + static_cast<int64_t>(mStartOffset);
        // A failed seek does not fail the call by itself: a silent block is queued and copied out
        // like decoded audio.
        if (av_seek_frame(mFormatContext, mStreamIndex, timestamp, AVSEEK_FLAG_ANY) < 0) {
            mDecodePosition = -1;
            zeroBlock();
        } else {
            mDecodePosition = filePosition;
        }
    }
    // Comes after the seek, so a call with no samples can still move the reader to a new position.
    if (count <= 0) {
        return true;
    }
    // Only two channels are decoded; further destinations get silence.
    for (int32_t c = 2; c < channelCount; ++c) {
        if (channels[c]) {
            std::memset(channels[c] + offset, 0, sizeof(int32_t) * static_cast<size_t>(count));
        }
    }
    // Each pass either refills an empty block or copies what fits. With blocks of 1024, a request
    // for 3000 is served as 1024, 1024 and 952.
    while (count > 0) {
        if (mBlockOffset >= mBlockSamples) {
            if (!readNextBlock()) {
                // Only the part not yet delivered is silenced. Samples copied in earlier passes
                // stay in place.
                for (int32_t c = 0; c < channelCount && c < 2; ++c) {
                    if (channels[c]) {
                        std::memset(channels[c] + offset, 0, sizeof(int32_t) * static_cast<size_t>(count));
                    }
                }
                return false;
            }
            continue;
        }
        const int32_t n = std::min(count, mBlockSamples - mBlockOffset);
        if (channels[0]) {
            std::memcpy(channels[0] + offset, mLeftBlock.data() + mBlockOffset,
                        sizeof(float) * static_cast<size_t>(n));
        }
        if (channelCount > 1 && channels[1]) {
            std::memcpy(channels[1] + offset, mRightBlock.data() + mBlockOffset,
                        sizeof(float) * static_cast<size_t>(n));
        }
        // Advances by what was delivered, so a request starting right after this one needs no
        // seek.
        mDecodePosition += n;
        mBlockOffset += n;
        offset += n;
        count -= n;
    }
    return true;
}

}  // namespace Audio
}  // namespace Orvanta
