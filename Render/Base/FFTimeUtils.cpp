/*
 * Converts audio frame counts of a stream to its time base with av_rescale_q_rnd, and from there
 * to seconds by multiplying with num / den.
 */
#include "Base/FFTimeUtils.h"

#include "Base/FFCompat.h"

namespace Orvanta {
namespace Core {

long FFTimeUtils::getAudioFrameDuration(AVStream* stream) {
    return av_rescale_q_rnd(FFCompat::audioFrameSize(stream), FFCompat::audioCodecTimeBase(stream),
                            stream->time_base, FFCompat::kAudioRounding);
}

double FFTimeUtils::getAudioFrameDurationInSeconds(AVStream* stream) {
    return getAudioFrameDuration(stream) *
           (static_cast<double>(stream->time_base.num) / stream->time_base.den);
}

long FFTimeUtils::getAudioPtsForAudioFrame(AVStream* stream, long n) {
    // Rescales the whole product once, so rounding does not add up over n frames: 300 frames of
    // 1024 at 1/48000 give exactly 6400 in 1/1000.
    return av_rescale_q_rnd(n * FFCompat::audioFrameSize(stream), FFCompat::audioCodecTimeBase(stream),
                            stream->time_base, FFCompat::kAudioRounding);
}

double FFTimeUtils::convertFFTimeToSeconds(long t, AVRational base) {
    return static_cast<double>(base.num) / base.den * t;
}

double FFTimeUtils::getAudioPtsInSecondsForAudioFrame(AVStream* stream, long n) {
    return convertFFTimeToSeconds(getAudioPtsForAudioFrame(stream, n), stream->time_base);
}

}  // namespace Core
}  // namespace Orvanta
