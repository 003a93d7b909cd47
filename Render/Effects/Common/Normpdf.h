// The normal density the generated blur kernels are written from.
#pragma once

namespace Orvanta {
namespace Core {

// 0.39894 * exp(-0.5 * x^2 / sigma^2) / sigma; the exponent's argument and
// the result are rounded to single precision.
float normpdf(float x, float sigma);

}  // namespace Core
}  // namespace Orvanta
