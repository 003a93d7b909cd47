/*
 * Converts two rows at a time, because each chroma sample covers a 2x2 block. The constructor
 * turns matrix and range into integer coefficients and offsets; convert() walks the row pairs and
 * convertRows() does the arithmetic. With SSE2, groups of eight pixels take the vector path and
 * the rest the scalar loops, and both use the same coefficients, offsets and shifts.
 */
#include "Media/Yuv420Converter.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "Media/VideoColor.h"

namespace Orvanta {
namespace Core {

namespace {

// Coefficients are fractions of 1 << 15, which lets them sit in the signed 16-bit lanes that
// _mm_madd_epi16 multiplies.
constexpr int kShift = 15;

int16_t fixed(double value) {
    return static_cast<int16_t>(std::lround(value * (1 << kShift)));
}

// Needed at the edge of full range: a pure blue block gives Cb (1020 * 16384 + mChromaOffset) >>
// 17 = 256, stored as 255.
uint8_t clampByte(int value) {
    return static_cast<uint8_t>(std::min(255, std::max(0, value)));
}

#if defined(__SSE2__)
// Sums the two halves of each pixel's products: four pixels' values from
// the multiply-adds of pixels 0-1 (a) and 2-3 (b).
inline __m128i pairSums(__m128i a, __m128i b) {
    // Each pixel arrives as two 32-bit sums, red with green and blue with the unused alpha. The
    // shuffles gather the first sums and the second sums of all four pixels, so one addition
    // completes them.
    const __m128 af = _mm_castsi128_ps(a);
    const __m128 bf = _mm_castsi128_ps(b);
    const __m128i even = _mm_castps_si128(_mm_shuffle_ps(af, bf, _MM_SHUFFLE(2, 0, 2, 0)));
    const __m128i odd = _mm_castps_si128(_mm_shuffle_ps(af, bf, _MM_SHUFFLE(3, 1, 3, 1)));
    return _mm_add_epi32(even, odd);
}

// Luma of the four pixels in p, as 32-bit values.
inline __m128i lumaOf4(__m128i p, __m128i coefficients, __m128i offset) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i lo = _mm_madd_epi16(_mm_unpacklo_epi8(p, zero), coefficients);
    const __m128i hi = _mm_madd_epi16(_mm_unpackhi_epi8(p, zero), coefficients);
    return _mm_srai_epi32(_mm_add_epi32(pairSums(lo, hi), offset), kShift);
}

// The sums of the two 2x2 blocks in four pixels of each row, as
// 16-bit R, G, B, A of block 0 then block 1.
inline __m128i blockSums(__m128i top, __m128i bottom) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i lo = _mm_add_epi16(_mm_unpacklo_epi8(top, zero), _mm_unpacklo_epi8(bottom, zero));
    const __m128i hi = _mm_add_epi16(_mm_unpackhi_epi8(top, zero), _mm_unpackhi_epi8(bottom, zero));
    // Rows are already added; shifting by 8 bytes brings the right pixel of a block onto the left
    // one. A sum is at most 4 * 255 = 1020, far inside 16 bits.
    const __m128i first = _mm_add_epi16(lo, _mm_srli_si128(lo, 8));
    const __m128i second = _mm_add_epi16(hi, _mm_srli_si128(hi, 8));
    return _mm_unpacklo_epi64(first, second);
}

// Writes four samples, one for each block. The two extra bits of shift divide the four-pixel sum
// down to its mean, and the saturating packs clamp as clampByte does.
inline void storeChroma(__m128i blocks01, __m128i blocks23, __m128i coefficients, __m128i offset,
                        uint8_t* dst) {
    const __m128i sums =
        pairSums(_mm_madd_epi16(blocks01, coefficients), _mm_madd_epi16(blocks23, coefficients));
    const __m128i values = _mm_srai_epi32(_mm_add_epi32(sums, offset), kShift + 2);
    const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(values, values), _mm_setzero_si128());
    const int packed = _mm_cvtsi128_si32(bytes);
    // Copies exactly four bytes, and dst needs no alignment.
    std::memcpy(dst, &packed, 4);
}
#endif

}  // namespace

Yuv420Converter::Yuv420Converter() : Yuv420Converter(AVCOL_SPC_BT470BG, false) {}

Yuv420Converter::Yuv420Converter(AVColorSpace matrix, bool fullRange) {
    double kr = 0.0;
    double kb = 0.0;
    VideoColor::lumaWeights(matrix, &kr, &kb);
    // Limited range squeezes 0..255 into 219 steps of luma and 224 of chroma.
    const double lumaScale = fullRange ? 1.0 : 219.0 / 255.0;
    const double chromaScale = fullRange ? 1.0 : 224.0 / 255.0;
    // Each row of coefficients sums exactly to its scale (luma) or to 0
    // (chroma), so white stays at the top and greys carry no colour.
    mLuma[0] = fixed(kr * lumaScale);
    mLuma[2] = fixed(kb * lumaScale);
    // Green takes what rounding leaves over. At full range fixed(1.0) is 32768, which wraps to
    // -32768 in 16 bits, but the cast back wraps again: with 0.299 and 0.114, -32768 - 9798 - 3736
    // becomes 19234, the same as 32768 - 9798 - 3736.
    mLuma[1] = static_cast<int16_t>(fixed(lumaScale) - mLuma[0] - mLuma[2]);
    const double cb = chromaScale / (2.0 * (1.0 - kb));
    mCb[0] = fixed(-kr * cb);
    mCb[2] = fixed(chromaScale / 2.0);
    mCb[1] = static_cast<int16_t>(-mCb[0] - mCb[2]);
    const double cr = chromaScale / (2.0 * (1.0 - kr));
    mCr[0] = fixed(chromaScale / 2.0);
    mCr[2] = fixed(-kb * cr);
    mCr[1] = static_cast<int16_t>(-mCr[0] - mCr[2]);
    // The second term is one half, so the shift rounds to nearest. In limited range black gives
    // 540672 >> 15 = 16 and white (255 * 28142 + 540672) >> 15 = 235.
    mLumaOffset = ((fullRange ? 0 : 16) << kShift) + (1 << (kShift - 1));
    // Chroma comes from sums of four pixels.
    mChromaOffset = (128 << (kShift + 2)) + (1 << (kShift + 1));
}

void Yuv420Converter::convert(const uint8_t* rgba, size_t pitch, int width, int height,
                              uint8_t* const planes[3], const int linesizes[3]) const {
    if (!rgba || width < 1 || height < 1) {
        return;
    }
    for (int y = 0; y < height; y += 2) {
        const bool second = y + 1 < height;
        const uint8_t* row0 = rgba + static_cast<size_t>(y) * pitch;
        // At an odd height the last row stands in for the missing one, so the chroma sums still
        // hold four pixels. Height 5 ends with y = 4, no second luma row and chroma row 2.
        const uint8_t* row1 = second ? row0 + pitch : row0;
        uint8_t* luma0 = planes[0] + static_cast<ptrdiff_t>(y) * linesizes[0];
        uint8_t* luma1 = second ? luma0 + linesizes[0] : nullptr;
        const ptrdiff_t chromaRow = y / 2;
        convertRows(row0, row1, width, second, luma0, luma1, planes[1] + chromaRow * linesizes[1],
                    planes[2] + chromaRow * linesizes[2]);
    }
}

void Yuv420Converter::convertRows(const uint8_t* row0, const uint8_t* row1, int width, bool secondRow,
                                  uint8_t* luma0, uint8_t* luma1, uint8_t* cb, uint8_t* cr) const {
    int x = 0;
#if defined(__SSE2__)
    // The fourth coefficient is 0, which drops alpha from the sums.
    const __m128i lumaCoefficients =
        _mm_setr_epi16(mLuma[0], mLuma[1], mLuma[2], 0, mLuma[0], mLuma[1], mLuma[2], 0);
    const __m128i cbCoefficients = _mm_setr_epi16(mCb[0], mCb[1], mCb[2], 0, mCb[0], mCb[1], mCb[2], 0);
    const __m128i crCoefficients = _mm_setr_epi16(mCr[0], mCr[1], mCr[2], 0, mCr[0], mCr[1], mCr[2], 0);
    const __m128i lumaOffset = _mm_set1_epi32(mLumaOffset);
    const __m128i chromaOffset = _mm_set1_epi32(mChromaOffset);
    // Eight pixels are 32 bytes of each row; the bound keeps loads and stores within width. x
    // stays even, so the scalar loop below starts on a block boundary.
    for (; x + 8 <= width; x += 8) {
        const uint8_t* p0 = row0 + static_cast<size_t>(x) * 4;
        const uint8_t* p1 = row1 + static_cast<size_t>(x) * 4;
        const __m128i a0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p0));
        const __m128i a1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p0 + 16));
        const __m128i b0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p1));
        const __m128i b1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p1 + 16));
        const __m128i top = _mm_packs_epi32(lumaOf4(a0, lumaCoefficients, lumaOffset),
                                            lumaOf4(a1, lumaCoefficients, lumaOffset));
        // The pack yields the eight bytes twice; only the lower half is stored.
        _mm_storel_epi64(reinterpret_cast<__m128i*>(luma0 + x), _mm_packus_epi16(top, top));
        if (secondRow) {
            const __m128i bottom = _mm_packs_epi32(lumaOf4(b0, lumaCoefficients, lumaOffset),
                                                   lumaOf4(b1, lumaCoefficients, lumaOffset));
            _mm_storel_epi64(reinterpret_cast<__m128i*>(luma1 + x), _mm_packus_epi16(bottom, bottom));
        }
        const __m128i blocks01 = blockSums(a0, b0);
        const __m128i blocks23 = blockSums(a1, b1);
        storeChroma(blocks01, blocks23, cbCoefficients, chromaOffset, cb + x / 2);
        storeChroma(blocks01, blocks23, crCoefficients, chromaOffset, cr + x / 2);
    }
#endif
    const auto luma = [this](const uint8_t* p) {
        return clampByte((mLuma[0] * p[0] + mLuma[1] * p[1] + mLuma[2] * p[2] + mLumaOffset) >> kShift);
    };
    // Uses its own counter because the chroma loop still needs x. With width 21 the vector path
    // ends at 16, luma finishes pixels 16 to 20, and chroma samples 8, 9 and 10 follow.
    for (int i = x; i < width; ++i) {
        luma0[i] = luma(row0 + static_cast<size_t>(i) * 4);
        if (secondRow) {
            luma1[i] = luma(row1 + static_cast<size_t>(i) * 4);
        }
    }
    for (; x < width; x += 2) {
        // The last column stands in for its missing neighbour.
        const int next = x + 1 < width ? 4 : 0;
        const uint8_t* p0 = row0 + static_cast<size_t>(x) * 4;
        const uint8_t* p1 = row1 + static_cast<size_t>(x) * 4;
        int sums[3];
        for (int c = 0; c < 3; ++c) {
            sums[c] = p0[c] + p0[next + c] + p1[c] + p1[next + c];
        }
        cb[x / 2] = clampByte((mCb[0] * sums[0] + mCb[1] * sums[1] + mCb[2] * sums[2] + mChromaOffset) >>
                              (kShift + 2));
        cr[x / 2] = clampByte((mCr[0] * sums[0] + mCr[1] * sums[1] + mCr[2] * sums[2] + mChromaOffset) >>
                              (kShift + 2));
    }
}

}  // namespace Core
}  // namespace Orvanta
