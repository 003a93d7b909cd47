// Conversions of audio frame counts of an FFmpeg stream into time stamps.
#pragma once

#include "Common.h"

extern "C" {
#include <libavutil/rational.h>
}

struct AVStream;

namespace Orvanta {
namespace Core {

class FFTimeUtils {
public:
    static long getAudioFrameDuration(AVStream* stream);
    static double getAudioFrameDurationInSeconds(AVStream* stream);
    static long getAudioPtsForAudioFrame(AVStream* stream, long n);
    static double convertFFTimeToSeconds(long t, AVRational base);
    static double getAudioPtsInSecondsForAudioFrame(AVStream* stream, long n);
};

}  // namespace Core
}  // namespace Orvanta
