// CPU references of the generated blur passes, in double precision: the
// reads at the merged offsets (linear, clamped edges) that the shaders do,
// and the smoothed bilinear resize.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

#include "support/ImageUtil.h"

namespace EffectsTest {

using Texel = std::array<double, 4>;

// One pass into an image of outWidth x outHeight: at each pixel centre the
// centre read and both reads of each merged pair of the Gaussian (offsets
// in output texels, along y when vertical), each given to tap first.
TestUtil::FloatImage mergedPass(const TestUtil::FloatImage& source, int outWidth, int outHeight, double sigma,
                                int radius, bool vertical, const std::function<Texel(const Texel&)>& tap);

// The resize lookup: the read at p = (i + smoothstep-shaped t - 0.5) / g of
// the grid g = twice the output size; flip reads the source upside down.
TestUtil::FloatImage smoothResize(const TestUtil::FloatImage& source, int outWidth, int outHeight, bool flip);

// The image through 8-bit storage, as a texture holds it.
TestUtil::FloatImage stored(const TestUtil::FloatImage& image);

// One blur pass object on the CPU (both passes, into outWidth x
// outHeight): the first pass's reads premultiplied (when premultiplied is
// false) and keyed by luma (threshold variant, uniform 1 - threshold),
// stored in 8 bits; the second pass reads plainly.
std::vector<uint8_t> referencePass(const std::vector<uint8_t>& rgba, int width, int height, int outWidth,
                                   int outHeight, double sigma, int radius, bool luma, double threshold,
                                   bool premultiplied);

}  // namespace EffectsTest
