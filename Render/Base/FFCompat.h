// Small adaptations to the FFmpeg 5.1 API, kept in one place.
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/avutil.h>
#include <libavutil/mathematics.h>
}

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

}  // namespace FFCompat
}  // namespace Core
}  // namespace Orvanta
