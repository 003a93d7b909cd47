// Easing through a cubic Bezier curve from (0, 0) to (1, 1) with the inner
// control points (x1, y1) and (x2, y2): ease(x) finds the curve parameter
// whose x coordinate is x (table guess, then Newton steps or bisection) and
// returns the y coordinate there.
#pragma once

#include <cstdint>
#include <vector>

namespace Orvanta {
namespace Core {

class BezierEasing {
public:
    BezierEasing() = default;

    // x1, y1, x2, y2; missing numbers count as 0, extra ones are ignored.
    void setPoints(std::vector<float> points);
    float ease(float x);

private:
    static float bezier(float t, float p1, float p2);
    static float slope(float t, float p1, float p2);
    void precompute();

    int32_t mNewtonIterations = 4;
    float mNewtonMinSlope = 0.001f;
    float mSubdivisionPrecision = 1e-7f;
    int32_t mSubdivisionMaxIterations = 10;
    int32_t mSplineTableSize = 11;
    float mSampleStepSize = 0.1f;
    bool mPrecomputed = false;
    float mSampleValues[11] = {};
    std::vector<float> mPoints = std::vector<float>(4, 0.0f);
};

}  // namespace Core
}  // namespace Orvanta
