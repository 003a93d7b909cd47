/*
 * Turns a blur size into the numbers a blur shader needs and writes numbers as shader text.
 * fromSize rounds the size to a sigma, sampleRadius picks the taps for it, and make computes one
 * side of the symmetric kernel, normalises it and merges neighbouring taps into pairs. The pairs
 * are built from the normalised weights, so the order of the steps inside make matters.
 */
#include "Effects/Common/GaussianKernel.h"

#include <algorithm>
#include <cmath>
#include <locale>
#include <sstream>

namespace Orvanta {
namespace Core {

const char* const GaussianKernel::kFastExp2 =
    "highp float fastExp2(highp float x) {\n"
    "    x = max(x, -126.0);\n"
    "    highp float whole = floor(x);\n"
    "    highp float f = x - whole;\n"
    "    highp float power = 1.0 + f * (0.69511626 + f * (0.22764737 + f * 0.077064867));\n"
    "    return intBitsToFloat(floatBitsToInt(power) + int(whole) * 8388608);\n"
    "}\n";

namespace {

constexpr float kTwoPi = 6.2831855f;
constexpr float kLargestSize = 1e6f;

}  // namespace

float GaussianKernel::roundSize(float pixels) {
    // Tested first because NaN would slip through the clamp below: std::min hands it on and
    // std::max then answers -1e6.
    if (std::isnan(pixels)) {
        return 0;
    }
    return std::roundf(std::max(-kLargestSize, std::min(pixels, kLargestSize)));
}

int64_t GaussianKernel::sampleRadius(float sigma) {
    if (std::isnan(sigma) || sigma < 1) {
        return 0;
    }
    // Past its peak the rule falls again and has no value from 103 on.
    if (sigma >= kLargestRadiusFrom) {
        return kLargestRadius;
    }
    const float square = sigma * sigma;
    const float root = std::floor(std::sqrt(-2.0f * square * std::log(std::sqrt(kTwoPi * square) / 256.0f)));
    auto radius = static_cast<int64_t>(root);
    // An odd radius goes up by one so the taps pair up without a remainder. Sigma 2: the root is
    // about 5.6, floor gives 5, and the radius becomes 6, that is 3 pairs.
    return radius + radius % 2;
}

GaussianKernel GaussianKernel::make(float sigma, int64_t radius) {
    GaussianKernel kernel;
    kernel.sigma = sigma;
    kernel.radius = std::max<int64_t>(0, std::min(radius, kLargestRadius));
    if (kernel.radius < 1) {
        return kernel;
    }
    const float square = sigma * sigma;
    const float scale = 1.0f / std::sqrt(kTwoPi * square);
    kernel.weights.resize(static_cast<size_t>(kernel.radius) + 1);
    float sum = 0;
    for (size_t i = 0; i < kernel.weights.size(); ++i) {
        const auto distance = static_cast<float>(i);
        kernel.weights[i] = scale * std::exp(-(distance * distance) / (2.0f * square));
        // The list holds one side only, so each tap but the centre counts twice in the sum.
        sum += i == 0 ? kernel.weights[i] : 2.0f * kernel.weights[i];
    }
    for (float& weight : kernel.weights) {
        weight /= sum;
    }
    const size_t pairs = static_cast<size_t>(kernel.radius / 2 + kernel.radius % 2);
    for (size_t k = 0; k < pairs; ++k) {
        const size_t first = 2 * k + 1;
        const float a = kernel.weights[first];
        // An odd radius passed to make directly leaves the last pair with one tap: radius 3 gives
        // taps 1 and 2, then 3 alone with b = 0 and offset 3. With a = 0.2 and b = 0.1 at texels 1
        // and 2 the offset is 0.4 / 0.3, about 1.33.
        const float b = first + 1 < kernel.weights.size() ? kernel.weights[first + 1] : 0.0f;
        const float weight = a + b;
        kernel.pairWeights.push_back(weight);
        kernel.pairOffsets.push_back(weight > 0 ? (static_cast<float>(first) * a + static_cast<float>(first + 1) * b) / weight
                                                : static_cast<float>(first));
    }
    return kernel;
}

GaussianKernel GaussianKernel::fromSize(float pixels) {
    const float sigma = roundSize(pixels);
    return make(sigma, sampleRadius(sigma));
}

size_t GaussianKernel::varyingPairs() const {
    return std::min(pairCount(), static_cast<size_t>(kVaryingPairs));
}

std::string GaussianKernel::number(double value) {
    std::ostringstream out;
    // The global locale could write a decimal comma or group digits, which GLSL would not parse as
    // one number.
    out.imbue(std::locale::classic());
    out << value;
    return out.str();
}

double GaussianKernel::exponentScale(double sigma) {
    constexpr double kLog2e = 1.4426950408889634;
    return -0.5 * kLog2e / (sigma * sigma);
}

std::string GaussianKernel::glslFloat(double value) {
    std::string text = number(value);
    // Text with a point or an exponent, such as 1e+06, is a float literal already and stays as it
    // is.
    if (text.find_first_of(".eEn") == std::string::npos) {
        text += ".0";
    }
    return text;
}

}  // namespace Core
}  // namespace Orvanta
