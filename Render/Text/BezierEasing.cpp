/*
 * Maps an input x to an eased value along a cubic Bezier curve from (0, 0) to (1, 1) with two
 * control points. The curve is parametric, so ease first solves for the t whose x matches, then
 * evaluates y there. A table of sampled x values supplies the first guess, which Newton steps or
 * bisection refine depending on the slope.
 */
#include "Text/BezierEasing.h"

#include <cmath>
#include <utility>

namespace Orvanta {
namespace Core {

namespace {

struct Coefficients {
    float a;
    float b;
    float c;
};

// Polynomial form of one coordinate with its ends fixed at 0 and 1. For p1 0.25 and p2 0.75 this
// gives a -0.5, b 0.75, c 0.75, which sum to 1 at t = 1.
Coefficients coefficients(float p1, float p2) {
    const double d1 = p1;
    const double d2 = p2;
    return {static_cast<float>(1.0 - 3.0 * d2 + 3.0 * d1), static_cast<float>(3.0 * d2 - 6.0 * d1),
            static_cast<float>(3.0 * d1)};
}

}  // namespace

void BezierEasing::setPoints(std::vector<float> points) {
    // Pads with zeros or cuts to exactly four numbers, because ease reads all four by index.
    points.resize(4, 0.0f);
    mPoints = std::move(points);
}

float BezierEasing::bezier(float t, float p1, float p2) {
    const Coefficients k = coefficients(p1, p2);
    return ((k.a * t + k.b) * t + k.c) * t;
}

float BezierEasing::slope(float t, float p1, float p2) {
    const Coefficients k = coefficients(p1, p2);
    const double dt = t;
    return static_cast<float>(3.0 * k.a * dt * dt + 2.0 * k.b * dt + k.c);
}

void BezierEasing::precompute() {
    for (int32_t i = 0; i < mSplineTableSize; ++i) {
        mSampleValues[i] = bezier(static_cast<float>(i) * mSampleStepSize, mPoints[0], mPoints[2]);
    }
    mPrecomputed = true;
}

float BezierEasing::ease(float x) {
    const float x1 = mPoints[0];
    const float y1 = mPoints[1];
    const float x2 = mPoints[2];
    const float y2 = mPoints[3];
    // Both control points lie on the diagonal, so y equals x and no solving is needed.
    const bool linear = x1 == y1 && x2 == y2;
    if (!mPrecomputed && !linear) {
        precompute();
    }
    if (linear) {
        return x;
    }
    if (x == 0.0f) {
        return 0.0f;
    }
    if (x == 1.0f) {
        return 1.0f;
    }

    const int32_t last = mSplineTableSize - 1;
    float start = 0.0f;
    int32_t i = 1;
    for (; i != last && mSampleValues[i] <= x; ++i) {
        start += mSampleStepSize;
    }
    // Step back to the segment's left sample; the loop stops at last, so i + 1 stays inside the
    // table.
    --i;
    const float span = mSampleValues[i + 1] - mSampleValues[i];
    float t = start;
    if (span != 0.0f) {
        // Linear interpolation: samples 0.2 and 0.4 with x 0.3 put t half a step past start.
        t = start + (x - mSampleValues[i]) / span * mSampleStepSize;
    }

    const float s = slope(t, x1, x2);
    if (s >= mNewtonMinSlope) {
        float sl = s;
        for (int32_t step = 0; step < mNewtonIterations; ++step) {
            if (step > 0) {
                sl = slope(t, x1, x2);
            }
            if (sl == 0.0f) {
                break;
            }
            t -= (bezier(t, x1, x2) - x) / sl;
        }
    } else if (s != 0.0f) {
        float t0 = start;
        float t1 = start + mSampleStepSize;
        for (int32_t step = 0; step < mSubdivisionMaxIterations; ++step) {
            t = t0 + (t1 - t0) * 0.5f;
            const float err = bezier(t, x1, x2) - x;
            // The curve's x is past the target, so t is too large and becomes the upper bound.
            if (err > 0.0f) {
                t1 = t;
            } else {
                t0 = t;
            }
            if (std::fabs(err) <= mSubdivisionPrecision) {
                break;
            }
        }
    }
    return bezier(t, y1, y2);
}

}  // namespace Core
}  // namespace Orvanta
