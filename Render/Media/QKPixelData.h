// One decoded frame, shared through std::shared_ptr by the frame cache and
// the source that uploads it. Destroying it frees the pixels.
#pragma once

#include <cstdint>
#include <cstdlib>

#include "Base/TimeUnit.h"
#include "Common.h"
#include "Media/ColorFormat.h"

namespace Orvanta {
namespace Core {

struct QKPixelData {
    QKPixelData() = default;
    ~QKPixelData() { free(pixels); }
    DN_DISALLOW_COPY(QKPixelData);

    // malloc'ed buffer, released with free; null while not loaded.
    unsigned char* pixels = nullptr;
    // Pixels present; set once, never cleared.
    bool loaded = false;
    // A still-image decode for this entry is under way.
    bool loading = false;
    int32_t width = 0;
    int32_t height = 0;
    // width x height x 3 for kColorFormatRGB, x 4 for every other format.
    int64_t byteSize = 0;
    ColorFormat format = kColorFormatNone;
    // Rows stored bottom row first (pixels from the image loader).
    bool bottomUp = false;
    // Timestamp of the decoded frame.
    TimeUnit time = TimeUnit(0.0, 30.0);
};

}  // namespace Core
}  // namespace Orvanta
