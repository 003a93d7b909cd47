// Small adaptations to the FFmpeg 5.1 API, kept in one place.
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/avutil.h>
#include <libavutil/channel_layout.h>
#include <libavutil/mathematics.h>
}

#include <cstdint>

namespace Orvanta {
namespace Core {
namespace FFCompat {

// Streams no longer carry a codec context: the audio frame size comes from
// the codec parameters and the codec time base is one tick per sample.
inline int audioFrameSize(const AVStream* stream) {
    return stream->codecpar ? stream->codecpar->frame_size : 0;
}

inline AVRational audioCodecTimeBase(const AVStream* stream) {
    int rate = stream->codecpar ? stream->codecpar->sample_rate : 0;
    if (rate <= 0) {
        return stream->time_base;
    }
    return AVRational{1, rate};
}

// Rounding used for audio time stamps: nearest, passing INT64 min/max.
constexpr AVRounding kAudioRounding = static_cast<AVRounding>(AV_ROUND_NEAR_INF | AV_ROUND_PASS_MINMAX);

// The one-call encoders are gone: a frame is sent (null starts draining,
// and a second null is not an error) and packets are received until none
// is ready. receivePacket reports "no packet" as success with *got = 0.
inline int sendFrame(AVCodecContext* context, const AVFrame* frame) {
    int ret = avcodec_send_frame(context, frame);
    if (!frame && ret == AVERROR_EOF) {
        return 0;
    }
    return ret;
}

inline int receivePacket(AVCodecContext* context, AVPacket* packet, bool* got) {
    *got = false;
    int ret = avcodec_receive_packet(context, packet);
    if (ret == AVERROR(EAGAIN) || ret == AVERROR_EOF) {
        return 0;
    }
    if (ret < 0) {
        return ret;
    }
    *got = true;
    return 0;
}

// Channel counts live in AVChannelLayout now; a layout of unspecified
// order still knows its channel count but has no mask.
inline int channelCount(const AVCodecParameters* parameters) {
    return parameters ? parameters->ch_layout.nb_channels : 0;
}

inline uint64_t channelMask(const AVCodecParameters* parameters) {
    if (!parameters) {
        return 0;
    }
    if (parameters->ch_layout.order == AV_CHANNEL_ORDER_NATIVE) {
        return parameters->ch_layout.u.mask;
    }
    AVChannelLayout layout;
    av_channel_layout_default(&layout, parameters->ch_layout.nb_channels);
    uint64_t mask = layout.order == AV_CHANNEL_ORDER_NATIVE ? layout.u.mask : 0;
    av_channel_layout_uninit(&layout);
    return mask;
}

// The display matrix of a stream (nine 16.16/2.30 fixed-point values), or
// null; it moved from the stream's side data to the codec parameters in
// later versions.
inline const int32_t* displayMatrix(const AVStream* stream) {
    size_t size = 0;
    const uint8_t* data = av_stream_get_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, &size);
    if (!data || size < 9 * sizeof(int32_t)) {
        return nullptr;
    }
    return reinterpret_cast<const int32_t*>(data);
}

// Duration of a decoded frame in stream time-base units (renamed to
// AVFrame::duration later).
inline int64_t frameDuration(const AVFrame* frame) {
    return frame->pkt_duration;
}

}  // namespace FFCompat
}  // namespace Core
}  // namespace Orvanta
