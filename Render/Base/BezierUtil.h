// Numerical routines of the Bezier curves: Gauss-Legendre arc length,
// Bernstein roots, line crossings (Cardano), alignment, inflections,
// three-point fitting ratios and curve-curve intersection by subdivision.
// All static, single precision.
#pragma once

#include <vector>

#include "Base/Vec2.h"

namespace Orvanta {
namespace Core {

class Bezier;

class BezierUtil {
public:
    // Derivative of a curve at t.
    typedef Vec2 (*DerivativeFunc)(float t, Bezier* curve);

    // 24-point Gauss-Legendre rule on [-1, 1]: opposite abscissae in pairs,
    // ordered outwards from the centre, and their weights.
    static const float mTvalues[24];
    static const float mCvalues[24];
    static constexpr int mTvalueSize = 24;

    static bool approximately(float a, float b, float precision);
    // m <= v <= M, or v within 1e-6 of either bound.
    static bool between(float v, float m, float M);
    static float arcfn(float t, DerivativeFunc derivative, Bezier* curve);
    // Arc length over t in [0, 1].
    static float length(DerivativeFunc derivative, Bezier* curve);
    // Signed angle at o from a to b; only its sign is meaningful.
    static float angle(Vec2 o, Vec2 a, Vec2 b);
    // Smallest distance to an entry of the table and the entry's index; the
    // first of equal minima wins. An empty table gives 2^63 and 0.
    static void closest(std::vector<Vec2>* table, Vec2 point, float* distance, int* index);
    static float abcratio(float t, int n);
    static float abcratio(int n) { return abcratio(0.5f, n); }
    static float projection_ratio(float t, int n);
    static float projection_ratio(int n) { return projection_ratio(0.5f, n); }
    // Intersection of the infinite lines 1-2 and 3-4.
    static bool lli8(float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4, Vec2* out);
    // Intersection of the segments p1-p2 and p3-p4, end points included.
    static bool lli4(Vec2 p1, Vec2 p2, Vec2 p3, Vec2 p4, Vec2* out);
    // Cubic tracing the straight segment; owned by the caller.
    static Bezier* makeline(Vec2 p1, Vec2 p2);
    // The points in the frame where p1->p2 is the positive x axis.
    static void align(std::vector<Vec2>* points, Vec2 p1, Vec2 p2, std::vector<Vec2>* out);
    // Inflection parameters of a cubic; fewer than 4 points throw
    // std::out_of_range.
    static void inflection(std::vector<Vec2>* points, std::vector<float>* out);
    // Roots of a linear or quadratic Bernstein polynomial, unfiltered.
    static void droots(std::vector<float>* values, std::vector<float>* out);
    // Parameters in [0, 1] where the curve crosses the line p1->p2.
    static void roots(std::vector<Vec2>* points, Vec2 p1, Vec2 p2, std::vector<float>* out);
    // Appends (t on c1, t on c2) pairs of intersections.
    static void pair_iteration(Bezier* c1, Bezier* c2, std::vector<Vec2>* out);

private:
    static void pairIteration(Bezier* c1, Bezier* c2, std::vector<Vec2>* out, int depth);
};

}  // namespace Core
}  // namespace Orvanta
