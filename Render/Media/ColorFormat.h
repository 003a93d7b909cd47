// Pixel layout codes of decoded pixels.
#pragma once

#include <cstdint>

namespace Orvanta {
namespace Core {

enum ColorFormat : int32_t {
    kColorFormatNone = 0,
    // 3 bytes a pixel.
    kColorFormatRGB = 1,
    // 4 bytes a pixel, 8 bits a channel; stills from the image loader are
    // in the byte order blue, green, red, alpha.
    kColorFormatRGBA = 2,
    // Planar YUV 4:2:0.
    kColorFormatYUV420P = 3,
};

}  // namespace Core
}  // namespace Orvanta
