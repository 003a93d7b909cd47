// A CPU image of 32-bit pixels 0xAARRGGBB in native byte order (bytes B,
// G, R, A in memory), premultiplied, rows top to bottom without padding.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Common.h"

namespace Orvanta {
namespace Core {

class RasterImage {
public:
    // Largest width and height.
    static constexpr int kMaxSide = 16384;

    RasterImage() = default;
    ~RasterImage();
    DN_DISALLOW_COPY(RasterImage);

    // A transparent image. False, with an error logged and the image empty,
    // for a side over kMaxSide or a failed allocation; false without a log
    // for a side that is not positive.
    bool create(int width, int height);
    void reset();

    bool empty() const { return mPixels == nullptr; }
    int width() const { return mWidth; }
    int height() const { return mHeight; }
    // Bytes per row.
    uint32_t stride() const { return static_cast<uint32_t>(mWidth) * 4u; }
    uint32_t* pixels() { return mPixels; }
    const uint32_t* pixels() const { return mPixels; }

    // Premultiplied to straight alpha: c' = round(c * 255 / a); a = 0 gives 0.
    void convertToStraight();

    // Hands the pixel block (from malloc) over; the image is empty after.
    uint32_t* releasePixels();

private:
    uint32_t* mPixels = nullptr;
    int mWidth = 0;
    int mHeight = 0;
};

}  // namespace Core
}  // namespace Orvanta
