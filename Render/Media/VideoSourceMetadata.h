// What a frame provider reports about its content: size, pixel format,
// validity, frame count and rate, rotation and duration.
#pragma once

#include <cstdint>

#include "Base/TimeUnit.h"
#include "Media/ColorFormat.h"

namespace Orvanta {
namespace Core {

struct VideoSourceMetadata {
    // Not set by any provider.
    int32_t reserved = 0;
    // Format of the frames the provider outputs.
    ColorFormat colorFormat = kColorFormatNone;
    // The content was opened and can be decoded.
    bool valid = false;
    // Second validity flag; GIF validity accepts either.
    bool altValid = false;
    // Frame size in pixels, before any rotation.
    int32_t width = 0;
    int32_t height = 0;
    int64_t bitRate = 0;
    int64_t frameCount = 0;
    double frameRate = 0;
    // Degrees the picture must be turned (clockwise) to stand upright.
    double rotation = 0;
    // Seconds.
    double duration = 0;
    // Decoder time base: numerator as the frame, denominator as the rate.
    TimeUnit timeBase;
    // Not set by any provider.
    TimeUnit reservedTime;
    float pixelAspectRatio = 1.0f;
};

}  // namespace Core
}  // namespace Orvanta
