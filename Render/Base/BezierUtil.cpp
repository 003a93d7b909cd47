/*
 * Holds the numeric work behind Bezier: arc length, root finding, line crossings and the
 * subdivision that finds where two curves meet. roots and inflection first call align, which lays
 * a chosen line along the x axis and so turns a crossing into a zero of y. Their results pass
 * through keepUnit, which leaves only parameters in 0..1, whereas droots returns its roots
 * unfiltered. pair_iteration splits two curves again and again, keeps the halves whose boxes meet,
 * and reports the parameters of pairs that have become small enough.
 */
#include "Base/BezierUtil.h"

#include <algorithm>
#include <cmath>

#include "Base/Bezier.h"

namespace Orvanta {
namespace Core {

namespace {

const float kTau = 6.2831855f;
const float kOneThird = 0.33333334f;
// Subdivision stops here even when the boxes have not shrunk (non-finite
// coordinates); converging pairs need far fewer levels.
const int kMaxPairDepth = 48;

float crt(float v) {
    // std::pow gives NaN for a negative base with a fractional exponent, so the sign is taken off
    // first and put back: -8 gives about -2.
    return v < 0 ? -std::pow(-v, kOneThird) : std::pow(v, kOneThird);
}

void keepUnit(float t, std::vector<float>* out) {
    // NaN fails both comparisons, so the root formulas can pass on the square root of a negative
    // number without checking it.
    if (t >= 0 && t <= 1) {
        out->push_back(t);
    }
}

// Roots in [0, 1] of a t^2 + b t + c, first (sqrt(D) - b) / 2a, then
// -(b + sqrt(D)) / 2a, each written without cancellation; a negligible a
// leaves the linear root.
void quadraticRoots(float a, float b, float c, std::vector<float>* out) {
    if (BezierUtil::approximately(a, 0, 1e-6f)) {
        if (!BezierUtil::approximately(b, 0, 1e-6f)) {
            keepUnit(-c / b, out);
        }
        return;
    }
    // A negative discriminant makes sq NaN and both roots are then dropped. For a = 1, b = -1, c =
    // 0.1875, sq is 0.5 and the roots come out as 0.75, then 0.25, so the output is not ascending.
    float sq = std::sqrt(b * b - 4 * a * c);
    if (b >= 0) {
        keepUnit(-2 * c / (sq + b), out);
        keepUnit(-(b + sq) / (2 * a), out);
    } else {
        keepUnit((sq - b) / (2 * a), out);
        keepUnit(2 * c / (sq - b), out);
    }
}

}  // namespace

// Sample positions on -1..1, matched by index with the weights in mCvalues; the order of the two
// tables must stay in step.
const float BezierUtil::mTvalues[24] = {
    -0.0640568929f, 0.0640568929f, -0.191118867f, 0.191118867f, -0.315042680f, 0.315042680f,
    -0.433793508f,  0.433793508f,  -0.545421471f, 0.545421471f, -0.648093652f, 0.648093652f,
    -0.740124192f,  0.740124192f,  -0.820001986f, 0.820001986f, -0.886415527f, 0.886415527f,
    -0.938274552f,  0.938274552f,  -0.974728556f, 0.974728556f, -0.995187220f, 0.995187220f,
};

const float BezierUtil::mCvalues[24] = {
    0.127938195f,  0.127938195f,  0.125837456f,  0.125837456f,  0.121670473f,  0.121670473f,
    0.115505668f,  0.115505668f,  0.107444270f,  0.107444270f,  0.0976186521f, 0.0976186521f,
    0.0861901615f, 0.0861901615f, 0.0733464814f, 0.0733464814f, 0.0592985849f, 0.0592985849f,
    0.0442774388f, 0.0442774388f, 0.0285313886f, 0.0285313886f, 0.0123412298f, 0.0123412298f,
};

bool BezierUtil::approximately(float a, float b, float precision) {
    return std::fabs(a - b) <= precision;
}

bool BezierUtil::between(float v, float m, float M) {
    return (m <= v && v <= M) || approximately(v, m, 1e-6f) || approximately(v, M, 1e-6f);
}

float BezierUtil::arcfn(float t, DerivativeFunc derivative, Bezier* curve) {
    Vec2 d = derivative(t, curve);
    return std::sqrt(d.x * d.x + d.y * d.y);
}

float BezierUtil::length(DerivativeFunc derivative, Bezier* curve) {
    // z maps the sample positions from -1..1 to 0..1 and also scales the sum to the shorter range.
    // The weights add up to about 2, so a curve with constant speed 5 gives 0.5 * 2 * 5 = 5.
    const float z = 0.5f;
    float sum = 0;
    for (int i = 0; i < mTvalueSize; i++) {
        sum += mCvalues[i] * arcfn(z * mTvalues[i] + z, derivative, curve);
    }
    return z * sum;
}

float BezierUtil::angle(Vec2 o, Vec2 a, Vec2 b) {
    Vec2 d1 = a - o;
    Vec2 d2 = b - o;
    // The sign of the result is the sign of this cross product, so swapping a and b flips it.
    // computeDirection and simple use just that sign.
    float cross = d1.x * d2.y - d1.y * d2.x;
    Vec2 n1 = d1 / d1.length();
    Vec2 n2 = d2 / d2.length();
    return std::atan2(cross, n1.dot(n2));
}

void BezierUtil::closest(std::vector<Vec2>* table, Vec2 point, float* distance, int* index) {
    // A null or empty table leaves this start value as the distance, with index 0. The strict
    // comparison keeps the first of several equally near points.
    float best = 9.223372e18f;
    int bestIndex = 0;
    if (table) {
        for (size_t i = 0; i < table->size(); i++) {
            float d = point.distance((*table)[i]);
            if (d < best) {
                best = d;
                bestIndex = static_cast<int>(i);
            }
        }
    }
    if (distance) {
        *distance = best;
    }
    if (index) {
        *index = bestIndex;
    }
}

float BezierUtil::abcratio(float t, int n) {
    if (t == 0 || t == 1) {
        return t;
    }
    // For t = 0.5 the sum is 0.5 with n = 2 and 0.25 with n = 3, giving ratios of 1 and 3; getABC
    // divides by the result.
    float bottom = std::pow(t, static_cast<float>(n)) + std::pow(1 - t, static_cast<float>(n));
    return std::fabs((bottom - 1) / bottom);
}

float BezierUtil::projection_ratio(float t, int n) {
    if (t == 0 || t == 1) {
        return t;
    }
    // For t = 0.25 and n = 2 this is 0.5625 / 0.625 = 0.9, the share of the start point in the
    // chord point that getABC computes.
    float top = std::pow(1 - t, static_cast<float>(n));
    float bottom = std::pow(t, static_cast<float>(n)) + top;
    return top / bottom;
}

bool BezierUtil::lli8(float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4,
                      Vec2* out) {
    // Both lines are endless here, and d is zero when they are parallel or the same. For (0,
    // 0)-(2, 2) and (0, 2)-(2, 0), d is -8 and the point is (1, 1).
    float d = (x1 - x2) * (y3 - y4) - (y1 - y2) * (x3 - x4);
    if (d == 0) {
        return false;
    }
    float l = x1 * y2 - y1 * x2;
    float m = x3 * y4 - y3 * x4;
    if (out) {
        out->set((l * (x3 - x4) - (x1 - x2) * m) / d, (l * (y3 - y4) - (y1 - y2) * m) / d);
    }
    return true;
}

bool BezierUtil::lli4(Vec2 p1, Vec2 p2, Vec2 p3, Vec2 p4, Vec2* out) {
    Vec2 r = p2 - p1;
    Vec2 s = p4 - p3;
    float den = r.cross(s);
    if (den == 0) {
        return false;
    }
    Vec2 w = p3 - p1;
    // t runs along p1-p2 and u along p3-p4. Both must lie in 0..1, ends included, for the segments
    // themselves to meet; otherwise out is left as it was.
    float t = w.cross(s) / den;
    float u = w.cross(r) / den;
    if (t >= 0 && t <= 1 && u >= 0 && u <= 1) {
        if (out) {
            *out = p1 + r * t;
        }
        return true;
    }
    return false;
}

Bezier* BezierUtil::makeline(Vec2 p1, Vec2 p2) {
    Vec2 d = p2 - p1;
    // Inner control points at the thirds make the cubic run along the line at even speed. The
    // caller owns the new curve.
    return new Bezier(p1, p1 + d / 3, p1 + d * 2 / 3, p2);
}

void BezierUtil::align(std::vector<Vec2>* points, Vec2 p1, Vec2 p2, std::vector<Vec2>* out) {
    if (!out) {
        return;
    }
    if (!points) {
        out->clear();
        return;
    }
    // Moving p1 to the origin and turning by the negative line angle puts p2 on the positive x
    // axis, so y becomes the signed distance from the line. With p1 = (1, 1) and p2 = (1, 3), the
    // point (1, 2) becomes about (1, 0).
    float a = -std::atan2(p2.y - p1.y, p2.x - p1.x);
    float ca = std::cos(a);
    float sa = std::sin(a);
    // A copy, so that out may be the input itself.
    std::vector<Vec2> src(*points);
    out->resize(src.size());
    for (size_t i = 0; i < src.size(); i++) {
        float x = src[i].x - p1.x;
        float y = src[i].y - p1.y;
        (*out)[i] = Vec2(x * ca - y * sa, x * sa + y * ca);
    }
}

void BezierUtil::inflection(std::vector<Vec2>* points, std::vector<float>* out) {
    if (out) {
        out->clear();
    }
    if (!points) {
        return;
    }
    std::vector<Vec2> q;
    // Aligning to the chord makes the first point and the last y zero, which leaves just the four
    // products below. The checked at(3) throws when there are fewer than four points.
    align(points, points->at(0), points->at(3), &q);
    float a = q[2].x * q[1].y;
    float b = q[3].x * q[1].y;
    float c = q[1].x * q[2].y;
    float d = q[3].x * q[2].y;
    // Coefficients of the cross product of the first and second derivative, a quadratic in t that
    // is zero where the curve changes its bending side.
    float alpha = 18 * (-3 * a + 2 * b + 3 * c - d);
    float beta = 18 * (3 * a - b - 3 * c);
    float gamma = 18 * (c - a);
    if (!out) {
        return;
    }
    quadraticRoots(alpha, beta, gamma, out);
}

void BezierUtil::droots(std::vector<float>* values, std::vector<float>* out) {
    if (!out) {
        return;
    }
    out->clear();
    if (!values) {
        return;
    }
    const std::vector<float>& p = *values;
    if (p.size() == 3) {
        float a = p[0];
        float b = p[1];
        float c = p[2];
        // The values are Bezier coefficients, not powers of t. For (1, -1, 0), d is 3 and the
        // roots are 1 and 1/3; when d is 0 the polynomial is linear, and (2, 0, -2) gives 0.5.
        float d = a - 2 * b + c;
        if (d != 0) {
            float m1 = -std::sqrt(b * b - a * c);
            float m2 = b - a;
            out->push_back(-(m1 + m2) / d);
            out->push_back(-(m2 - m1) / d);
        } else if (b != c) {
            out->push_back((2 * b - c) / (2 * (b - c)));
        }
    } else if (p.size() == 2) {
        float a = p[0];
        float b = p[1];
        if (a != b) {
            // Zero of the straight line from a at t = 0 to b at t = 1: values 2 and -2 give 0.5.
            out->push_back(a / (a - b));
        }
    }
}

void BezierUtil::roots(std::vector<Vec2>* points, Vec2 p1, Vec2 p2, std::vector<float>* out) {
    if (!out) {
        return;
    }
    out->clear();
    if (!points) {
        return;
    }
    std::vector<Vec2> q;
    align(points, p1, p2, &q);
    if (q.size() == 3) {
        float a = q[0].y;
        float b = q[1].y;
        float c = q[2].y;
        float d = a - 2 * b + c;
        if (d != 0) {
            float m1 = -std::sqrt(b * b - a * c);
            float m2 = -a + b;
            keepUnit(-(m1 + m2) / d, out);
            keepUnit(-(-m1 + m2) / d, out);
        } else if (b != c) {
            keepUnit((2 * b - c) / (2 * (b - c)), out);
        }
        return;
    }
    if (q.size() != 4) {
        return;
    }
    float pa = q[0].y;
    float pb = q[1].y;
    float pc = q[2].y;
    float pd = q[3].y;
    // Coefficient of t cubed. Dividing by it below gives t^3 + a t^2 + b t + c, so a negligible
    // value has to take the quadratic route first.
    float d = -pa + 3 * pb - 3 * pc + pd;
    if (approximately(d, 0, 1e-6f)) {
        // No cubic term: the crossings of a quadratic or a straight curve.
        quadraticRoots(3 * pa - 6 * pb + 3 * pc, -3 * pa + 3 * pb, pa, out);
        return;
    }
    float a = (3 * pa - 6 * pb + 3 * pc) / d;
    float b = (-3 * pa + 3 * pb) / d;
    float c = pa / d;
    // Substituting t = x - a / 3 removes the square term and leaves x^3 + p x + qq. That is why
    // each root below subtracts a / 3, and the sign of disc tells how many real roots there are.
    float p = (3 * b - a * a) / 3;
    float p3 = p / 3;
    float qq = (2 * a * a * a - 9 * a * b + 27 * c) / 27;
    float q2 = qq / 2;
    float disc = q2 * q2 + p3 * p3 * p3;
    if (disc < 0) {
        float mp3 = -p / 3;
        float r = std::sqrt(mp3 * mp3 * mp3);
        float t = -qq / (2 * r);
        // Rounding can push t slightly outside -1..1, where acos would return NaN.
        float cosphi = t < -1 ? -1 : (t > 1 ? 1 : t);
        float phi = std::acos(cosphi);
        float t1 = 2 * crt(r);
        // Three real roots, a third of a turn apart. For a = -1.5, b = 0.6875, c = -0.09375, qq is
        // 0 and phi a quarter turn, and the roots come out as about 0.75, 0.25 and 0.5, in that
        // order.
        keepUnit(t1 * std::cos(phi / 3) - a / 3, out);
        keepUnit(t1 * std::cos((phi + kTau) / 3) - a / 3, out);
        keepUnit(t1 * std::cos((phi + 2 * kTau) / 3) - a / 3, out);
    } else if (disc == 0) {
        // Two of the three roots coincide; the double one is -u1 - a / 3 and is reported once.
        float u1 = q2 < 0 ? crt(-q2) : -crt(q2);
        keepUnit(2 * u1 - a / 3, out);
        keepUnit(-u1 - a / 3, out);
    } else if (disc > 0) {
        float sd = std::sqrt(disc);
        float u1 = crt(sd - q2);
        float v1 = crt(q2 + sd);
        keepUnit(u1 - v1 - a / 3, out);
    }
}

void BezierUtil::pair_iteration(Bezier* c1, Bezier* c2, std::vector<Vec2>* out) {
    if (!c1 || !c2 || !out) {
        return;
    }
    pairIteration(c1, c2, out, 0);
}

void BezierUtil::pairIteration(Bezier* c1, Bezier* c2, std::vector<Vec2>* out, int depth) {
    Rect b1 = c1->getBbox();
    Rect b2 = c2->getBbox();
    const float r = 100000;
    const float threshold = 0.5f;
    // Once width plus height is below 0.5 for both boxes, the middle of each interval serves as
    // the crossing. Parameters below 1 / r = 0.00001 are set to 0, and a pair within the tolerance
    // of one already in out is not added again.
    if (b1.width + b1.height < threshold && b2.width + b2.height < threshold) {
        float m1 = (c1->getT1() + c1->getT2()) * r * 0.5f;
        float m2 = (c2->getT1() + c2->getT2()) * r * 0.5f;
        m1 = m1 < 1 ? 0 : m1 / r;
        m2 = m2 < 1 ? 0 : m2 / r;
        Vec2 pair(m1, m2);
        for (const Vec2& v : *out) {
            if (v.equal(pair, 1e-6f)) {
                return;
            }
        }
        out->push_back(pair);
        return;
    }
    // Reaching the depth limit ends this branch without adding a result.
    if (depth >= kMaxPairDepth) {
        return;
    }
    // split gives the halves their share of the parent's interval, so the parameters reported at
    // the bottom refer to the curves the search began with.
    LinePair s1 = c1->split(0.5f);
    LinePair s2 = c2->split(0.5f);
    Bezier* halves[4] = {static_cast<Bezier*>(s1.first), static_cast<Bezier*>(s1.second),
                         static_cast<Bezier*>(s2.first), static_cast<Bezier*>(s2.second)};
    Bezier* l1 = halves[0];
    Bezier* r1 = halves[1];
    Bezier* l2 = halves[2];
    Bezier* r2 = halves[3];
    Bezier* pairs[4][2] = {{l1, l2}, {l1, r2}, {r1, r2}, {r1, l2}};
    bool keep[4];
    for (int i = 0; i < 4; i++) {
        // A crossing can lie only where both boxes meet, so the other combinations need no further
        // search.
        keep[i] = pairs[i][0]->getBbox().intersects(pairs[i][1]->getBbox());
    }
    for (int i = 0; i < 4; i++) {
        if (keep[i]) {
            pairIteration(pairs[i][0], pairs[i][1], out, depth + 1);
        }
    }
    // Each half appears in two of the pairs, so the four can be freed only after all the recursive
    // calls. c1 and c2 still belong to the caller.
    for (Bezier* h : halves) {
        delete h;
    }
}

}  // namespace Core
}  // namespace Orvanta
