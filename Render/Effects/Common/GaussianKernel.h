// The Gaussian of the engine's blurs, on the CPU: the sample radius of a
// blur size, the normalised weights, the neighbouring taps merged into one
// bilinear read each, and how numbers are written into generated shader
// text. Every blur takes these from here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "Effects/Common/Normpdf.h"

namespace Orvanta {
namespace Core {

struct GaussianKernel {
    // Pairs carried by varyings in the generated vertex stages; further
    // pairs are read with coordinates computed in the fragment stage.
    static constexpr int kVaryingPairs = 7;
    // The largest radius of the rule, kept from size 70 on.
    static constexpr int64_t kLargestRadius = 62;
    static constexpr float kLargestRadiusFrom = 70;

    // A blur size in pixels rounded to a whole sigma (halves away from
    // zero); NaN gives 0 and sizes beyond 1e6 are 1e6.
    static float roundSize(float pixels);
    // Taps on each side of the centre for a whole sigma: 0 below 1 (or NaN),
    // else floor(sqrt(-2 s^2 ln(sqrt(2 pi s^2) / 256))) made even, in single
    // precision; 62 from sigma 70 on.
    static int64_t sampleRadius(float sigma);
    // The kernel of a sigma and radius (clamped to 0..62; below 1 there are
    // no taps).
    static GaussianKernel make(float sigma, int64_t radius);
    // roundSize, sampleRadius and make.
    static GaussianKernel fromSize(float pixels);

    // As a standard output stream writes a double: six significant digits.
    static std::string number(double value);
    // number() made a GLSL float literal ("2" becomes "2.0").
    static std::string glslFloat(double value);
    // The factor of x^2 in the base-2 exponent of a Gaussian of sigma:
    // -log2(e) / (2 sigma^2).
    static double exponentScale(double sigma);
    // GLSL ES 3.00 function fastExp2(x) for weights of x <= 0: 2^x within a
    // relative 9e-5, its fraction through a cubic and its whole part put
    // into the exponent bits (from -126 on; below, 2^-126). Shared errors
    // of the weights cancel where they are normalised.
    static const char* const kFastExp2;

    float sigma = 0;
    int64_t radius = 0;
    // w[0..radius], normalised so that w[0] + 2 (w[1] + ... + w[radius]) = 1.
    std::vector<float> weights;
    // For pair k: the weight w[2k+1] + w[2k+2] and the offset in texels at
    // which one bilinear read gives both taps.
    std::vector<float> pairWeights;
    std::vector<float> pairOffsets;

    size_t pairCount() const { return pairWeights.size(); }
    // Pairs carried by varyings: min(pairs, 7).
    size_t varyingPairs() const;
};

}  // namespace Core
}  // namespace Orvanta
