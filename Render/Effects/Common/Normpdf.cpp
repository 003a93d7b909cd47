/*
 * Computes a Gaussian weight for a caller that passes a non-zero sigma; x 0 with sigma 2 gives
 * 0.19947.
 */
#include "Effects/Common/Normpdf.h"

#include <cmath>

namespace Orvanta {
namespace Core {

float normpdf(float x, float sigma) {
    const auto exponent =
        static_cast<float>(-0.5 * static_cast<double>(x) * x / (static_cast<double>(sigma) * sigma));
    return static_cast<float>(0.39894 * std::exp(static_cast<double>(exponent)) / sigma);
}

}  // namespace Core
}  // namespace Orvanta
