/*
 * Works out on the CPU what a two-pass blur and a smoothed resize should draw. referencePass turns
 * the bytes into a float image, runs mergedPass vertically with a tap that premultiplies and keys
 * the colour, rounds the result to 8 bits, then runs mergedPass horizontally with a tap that
 * changes nothing. mergedPass knows nothing of keys or alpha; it only hands its reads to the tap.
 */
#include "BlurPassReference.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "EffectsTestUtil.h"

namespace EffectsTest {

TestUtil::FloatImage mergedPass(const TestUtil::FloatImage& source, int outWidth, int outHeight, double sigma,
                                int radius, bool vertical, const std::function<Texel(const Texel&)>& tap) {
    // Indexed by distance from the centre, so the entries 0 to radius are used, and those above 0
    // serve both sides.
    const std::vector<double> w = gaussianWeights(sigma, radius);
    std::vector<double> pairWeights;
    std::vector<double> pairOffsets;
    for (int first = 1; first <= radius; first += 2) {
        const double a = w[static_cast<size_t>(first)];
        // An odd radius leaves the last weight without a partner: radius 3 pairs 1 with 2, and 3
        // stands alone with b = 0, which puts its offset at exactly 3.
        const double b = first + 1 <= radius ? w[static_cast<size_t>(first) + 1] : 0.0;
        pairWeights.push_back(a + b);
        // One linear read between two texels replaces two reads. With a = 0.2 and b = 0.1 the
        // offset is 1.333 and the weight 0.3, which splits back into 0.2 and 0.1 where source and
        // output texels have the same size.
        pairOffsets.push_back((first * a + (first + 1) * b) / (a + b));
    }
    const double stepU = vertical ? 0.0 : 1.0 / outWidth;
    const double stepV = vertical ? 1.0 / outHeight : 0.0;
    TestUtil::FloatImage out(outWidth, outHeight);
    for (int y = 0; y < outHeight; ++y) {
        for (int x = 0; x < outWidth; ++x) {
            const double u = (x + 0.5) / outWidth;
            const double v = (y + 0.5) / outHeight;
            Texel sum = {0, 0, 0, 0};
            auto add = [&](double du, double dv, double weight) {
                // The tap runs before the weighting. For a tap that is not linear, such as the
                // luma key, applying it to the sum would give another result.
                const Texel t = tap(source.bilinear(u + du, v + dv));
                for (int c = 0; c < 4; ++c) {
                    sum[static_cast<size_t>(c)] += t[static_cast<size_t>(c)] * weight;
                }
            };
            add(0, 0, w[0]);
            for (size_t k = 0; k < pairWeights.size(); ++k) {
                add(stepU * pairOffsets[k], stepV * pairOffsets[k], pairWeights[k]);
                add(-stepU * pairOffsets[k], -stepV * pairOffsets[k], pairWeights[k]);
            }
            for (int c = 0; c < 4; ++c) {
                out.at(x, y, c) = sum[static_cast<size_t>(c)];
            }
        }
    }
    return out;
}

TestUtil::FloatImage smoothResize(const TestUtil::FloatImage& source, int outWidth, int outHeight,
                                  bool flip) {
    TestUtil::FloatImage out(outWidth, outHeight);
    // Only the fraction t within a grid cell is bent; the cell i stays. At output pixel centres
    // the doubled grid makes t = 0.5, which smoothstep keeps: for outWidth 2 and u = 0.25, p is
    // 1.5 and the result is 0.25 again.
    auto shaped = [](double pos, double grid) {
        const double p = pos * grid + 0.5;
        const double i = std::floor(p);
        const double t = p - i;
        return (i + t * t * (3 - 2 * t) - 0.5) / grid;
    };
    for (int y = 0; y < outHeight; ++y) {
        for (int x = 0; x < outWidth; ++x) {
            const double u = (x + 0.5) / outWidth;
            double v = (y + 0.5) / outHeight;
            if (flip) {
                v = 1 - v;
            }
            const Texel t = source.bilinear(shaped(u, 2.0 * outWidth), shaped(v, 2.0 * outHeight));
            for (int c = 0; c < 4; ++c) {
                out.at(x, y, c) = t[static_cast<size_t>(c)];
            }
        }
    }
    return out;
}

TestUtil::FloatImage stored(const TestUtil::FloatImage& image) {
    return TestUtil::FloatImage::fromBytes(image.toBytes(), image.width, image.height);
}

std::vector<uint8_t> referencePass(const std::vector<uint8_t>& rgba, int width, int height, int outWidth,
                                   int outHeight, double sigma, int radius, bool luma, double threshold,
                                   bool premultiplied) {
    auto first = [&](const Texel& in) {
        Texel c = in;
        if (!premultiplied) {
            for (int k = 0; k < 3; ++k) {
                c[static_cast<size_t>(k)] *= c[3];
            }
        }
        // Runs after the premultiply, so a half transparent pixel is judged by its dimmed colour.
        if (luma) {
            const double edge = 1 - threshold;
            const double v = c[0] * 0.299 + c[1] * 0.587 + c[2] * 0.114;
            // A ramp 0.01 wide above the edge. Threshold 0.3 puts the edge at 0.7: luma 0.705
            // gives t = 0.5 and alpha 0.5, and from 0.71 on the pixel is kept whole. Alpha is
            // scaled along with the colour.
            const double t = std::min(1.0, std::max(0.0, (v - edge) / 0.01));
            const double alpha = t * t * (3 - 2 * t);
            for (double& channel : c) {
                channel *= alpha;
            }
        }
        return c;
    };
    auto plain = [](const Texel& in) { return in; };
    const TestUtil::FloatImage source = TestUtil::FloatImage::fromBytes(rgba, width, height);
    // This pass already brings both axes to the output size, so the second one reads an image of
    // its own size. Dropping the 8-bit step would lose the rounding between the passes.
    const TestUtil::FloatImage middle =
        stored(mergedPass(source, outWidth, outHeight, sigma, radius, true, first));
    return mergedPass(middle, outWidth, outHeight, sigma, radius, false, plain).toBytes();
}

}  // namespace EffectsTest
