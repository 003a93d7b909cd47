// RGBA to planar YCbCr 4:2:0 at the same size, in one matrix and range.
// Luma is each pixel's; chroma is that of the mean of each 2x2 block
// (centred), the last column or row repeated at an odd size. Alpha is
// dropped. The converter holds no state beyond its coefficients, so one
// serves any number of threads at once.
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" {
#include <libavutil/pixfmt.h>
}

namespace Orvanta {
namespace Core {

class Yuv420Converter {
public:
    // BT.601, limited range.
    Yuv420Converter();
    Yuv420Converter(AVColorSpace matrix, bool fullRange);

    // planes[0] takes width x height luma samples, planes[1] (Cb) and
    // planes[2] (Cr) ceil(width / 2) x ceil(height / 2); rows linesizes
    // apart. Sizes below 1 convert nothing.
    void convert(const uint8_t* rgba, size_t pitch, int width, int height, uint8_t* const planes[3],
                 const int linesizes[3]) const;

private:
    void convertRows(const uint8_t* row0, const uint8_t* row1, int width, bool secondRow, uint8_t* luma0,
                     uint8_t* luma1, uint8_t* cb, uint8_t* cr) const;

    // Red, green and blue coefficients in 1/32768.
    int16_t mLuma[3];
    int16_t mCb[3];
    int16_t mCr[3];
    int32_t mLumaOffset;
    int32_t mChromaOffset;
};

}  // namespace Core
}  // namespace Orvanta
