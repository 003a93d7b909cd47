// What a frame provider reports about its content.
#pragma once

#include <cstdint>

#include "Base/TimeUnit.h"
#include "Media/ColorFormat.h"

namespace Orvanta {
namespace Core {

struct VideoSourceMetadata {
    int32_t reserved = 0;
    ColorFormat colorFormat = kColorFormatNone;  // format of the frames handed out
    bool valid = false;
    bool altValid = false;
    int32_t width = 0;  // before any rotation
    int32_t height = 0;
    int64_t bitRate = 0;
    int64_t frameCount = 0;
    double frameRate = 0;  // frames per second
    double rotation = 0;   // degrees to stand upright
    double duration = 0;   // seconds; 0 when unknown
    TimeUnit timeBase;     // numerator as frame, denominator as rate
    TimeUnit reservedTime;
    float pixelAspectRatio = 1.0f;
};

}  // namespace Core
}  // namespace Orvanta
