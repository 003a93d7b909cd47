/*
 * Tests cubic and quadratic Bezier curves and the numeric helpers beneath them. Most curve results
 * are compared with an independent double precision evaluation of the same control points: dense
 * sampling for boxes and projections, fine polylines for length, finite differences for
 * derivatives. Other cases use curves simple enough to solve by hand. Functions that return a
 * Bezier or Line pointer, or fill a vector with them, hand ownership to the test, which deletes
 * them. Output vectors and variables are often preloaded with stale values, to show what a call
 * overwrites and what it leaves alone.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "Base/Bezier.h"
#include "Base/BezierUtil.h"
#include "GeometryRef.h"

using namespace Orvanta::Core;
using GeometryRef::bezierAt;
using GeometryRef::P;

namespace {

// Compares representations, not values, so 0 and -0 differ here although == would call them equal.
bool sameBits(const Vec2& a, const Vec2& b) {
    return std::memcmp(&a.x, &b.x, sizeof(float)) == 0 && std::memcmp(&a.y, &b.y, sizeof(float)) == 0;
}

void expectNear(const Vec2& v, P p, double tol) {
    EXPECT_NEAR(v.x, p.x, tol);
    EXPECT_NEAR(v.y, p.y, tol);
}

// Nearest point of the curve by dense sampling.
P bruteNearest(const std::vector<Vec2>& c, Vec2 q, double* bestT, double* bestD) {
    P best{0, 0};
    *bestD = 1e300;
    const int n = 200000;
    // Steps of 1/200000 include both ends. The strict comparison keeps the smallest parameter
    // among equal distances, and the first sample always replaces the huge start value, so bestT
    // gets set.
    for (int i = 0; i <= n; i++) {
        double t = static_cast<double>(i) / n;
        P p = bezierAt(c, t);
        double d = GeometryRef::dist(p, q);
        if (d < *bestD) {
            *bestD = d;
            *bestT = t;
            best = p;
        }
    }
    return best;
}

// x(t) = 30t^2 - 20t^3 and y(t) = 30t(1 - t), so the top is 7.5 at t = 0.5. Tests copy it before
// changing anything, which keeps them independent of each other.
const Bezier kArch(Vec2(0, 0), Vec2(0, 10), Vec2(10, 10), Vec2(10, 0));

}  // namespace

// The order is the number of points less one, so only three or four points are accepted; other
// counts and a null vector throw. A new curve must already have its caches built, hence not dirty.
TEST(Bezier, ConstructionKindsAndCleanCaches) {
    Bezier q(0, 0, 5, 10, 10, 0);
    Bezier c(0, 0, 1, 2, 3, 4, 5, 6);
    EXPECT_EQ(q.getOrder(), 2);
    EXPECT_EQ(c.getOrder(), 3);
    EXPECT_TRUE(q.isBezier());
    EXPECT_FALSE(q.isDirty());
    EXPECT_FALSE(c.isDirty());
    std::vector<Vec2> three{Vec2(0, 0), Vec2(1, 1), Vec2(2, 0)};
    std::vector<Vec2> four{Vec2(0, 0), Vec2(1, 1), Vec2(2, 1), Vec2(3, 0)};
    std::vector<Vec2> two{Vec2(0, 0), Vec2(1, 1)};
    std::vector<Vec2> five(5);
    EXPECT_EQ(Bezier(&three).getOrder(), 2);
    EXPECT_EQ(Bezier(&four).getOrder(), 3);
    EXPECT_THROW(Bezier bad(&two), std::invalid_argument);
    EXPECT_THROW(Bezier bad(&five), std::invalid_argument);
    EXPECT_THROW(Bezier bad(nullptr), std::invalid_argument);
}

TEST(Bezier, ExtremaAndBoundingBoxes) {
    Bezier arch = kArch;
    std::vector<float> axes[2];
    std::vector<float> combined;
    arch.extrema(axes, &combined);
    ASSERT_EQ(axes[0].size(), 3u);
    // x' = 60t(1 - t) gives 0 and 1, and x'' = 60 - 120t gives 0.5. The per-axis list is therefore
    // not sorted, while the combined one is. On y only the first derivative, 30 - 60t, has a root.
    EXPECT_FLOAT_EQ(axes[0][0], 0);
    EXPECT_FLOAT_EQ(axes[0][1], 1);
    EXPECT_FLOAT_EQ(axes[0][2], 0.5f);
    ASSERT_EQ(axes[1].size(), 1u);
    EXPECT_FLOAT_EQ(axes[1][0], 0.5f);
    EXPECT_EQ(combined, (std::vector<float>{0, 0.5f, 1}));
    EXPECT_EQ(arch.getBbox(), Rect(0, 0, 10, 7.5f));

    // With all coordinates below zero, a maximum that started from 0 would show up as a box that
    // is too large. The top is -12 + 0.75 * 8 = -6, so the height is 6.
    Bezier negative(Vec2(-30, -12), Vec2(-28, -4), Vec2(-22, -4), Vec2(-20, -12));
    EXPECT_EQ(negative.getBbox(), Rect(-30, -12, 10, 6));

    // x and y extrema at the same parameter appear once.
    Bezier loop(Vec2(0, 0), Vec2(10, 10), Vec2(10, 10), Vec2(0, 0));
    // combined still holds 0, 0.5, 1 from the first curve, so the equality also shows that the
    // call replaces old content.
    loop.extrema(axes, &combined);
    EXPECT_EQ(combined, (std::vector<float>{0.5f}));

    // Boxes against dense sampling.
    std::vector<std::vector<Vec2>> curves = {
        {Vec2(0, 0), Vec2(100, 0), Vec2(0, 100), Vec2(100, 100)},
        {Vec2(3, 7), Vec2(-40, 12), Vec2(25, -30), Vec2(9, 8)},
        {Vec2(0, 0), Vec2(50, 100), Vec2(100, 0)},
        {Vec2(-5, 2), Vec2(20, -9), Vec2(1, 1)},
    };
    for (auto& pts : curves) {
        Bezier b(&pts);
        double minX = 1e300, minY = 1e300, maxX = -1e300, maxY = -1e300;
        // The sampled box can only be slightly too small, since samples may miss the true
        // extremum; at 100001 samples that gap is far below the 1e-3 tolerance.
        for (int i = 0; i <= 100000; i++) {
            P p = bezierAt(pts, i / 100000.0);
            minX = std::min(minX, p.x);
            minY = std::min(minY, p.y);
            maxX = std::max(maxX, p.x);
            maxY = std::max(maxY, p.y);
        }
        Rect r = b.getBbox();
        EXPECT_NEAR(r.x, minX, 1e-3);
        EXPECT_NEAR(r.y, minY, 1e-3);
        EXPECT_NEAR(r.getRight(), maxX, 1e-3);
        EXPECT_NEAR(r.getBottom(), maxY, 1e-3);
    }
}

TEST(Bezier, EndsAndLookupTable) {
    Bezier c(Vec2(0.1f, 0.3f), Vec2(1.7f, 2.9f), Vec2(3.3f, -1.1f), Vec2(4.9f, 0.7f));
    // These coordinates have no exact float form, so the ends must come back bit for bit, with no
    // rounding from evaluating the polynomial.
    EXPECT_TRUE(sameBits(c.get(0), Vec2(0.1f, 0.3f)));
    EXPECT_TRUE(sameBits(c.get(1), Vec2(4.9f, 0.7f)));
    // The argument counts steps, not entries: 4 gives five points at t = 0, 0.25, 0.5, 0.75, 1. So
    // 0 steps gives one point, and a negative count gives none.
    std::vector<Vec2>& lut = c.getLut(4);
    ASSERT_EQ(lut.size(), 5u);
    EXPECT_TRUE(sameBits(lut.front(), c.get(0)));
    EXPECT_TRUE(sameBits(lut.back(), c.get(1)));
    for (int i = 0; i <= 4; i++) {
        expectNear(lut[i], bezierAt(c.getPoints(), i / 4.0), 1e-5);
    }
    EXPECT_EQ(c.getLut(50).size(), 51u);
    EXPECT_EQ(c.getLut(0).size(), 1u);
    EXPECT_TRUE(c.getLut(-3).empty());
}

TEST(Bezier, LengthMatchesFinePolyline) {
    std::vector<std::vector<Vec2>> curves = {
        {Vec2(0, 0), Vec2(0, 10), Vec2(10, 10), Vec2(10, 0)},
        {Vec2(0, 0), Vec2(100, 0), Vec2(0, 100), Vec2(100, 100)},
        {Vec2(-30, -12), Vec2(-28, -4), Vec2(-22, -4), Vec2(-20, -12)},
        {Vec2(0, 0), Vec2(50, 100), Vec2(100, 0)},
        {Vec2(10, 10), Vec2(200, 40), Vec2(120, 300), Vec2(400, 250)},
    };
    for (auto& pts : curves) {
        Bezier b(&pts);
        double ref = GeometryRef::polylineLength(pts, 200000);
        // The error is relative because the curves range from about ten to several hundred units
        // in size.
        EXPECT_LT(std::fabs(b.length() - ref) / ref, 1e-4) << b.length() << " vs " << ref;
    }
    // A 3-4-5 triangle makes the exact length 5.
    Bezier* line = BezierUtil::makeline(Vec2(0, 0), Vec2(3, 4));
    EXPECT_NEAR(line->length(), 5.0f, 1e-5);
    delete line;
}

TEST(Bezier, DerivativeAndNormal) {
    Bezier c(Vec2(0, 0), Vec2(100, 0), Vec2(0, 100), Vec2(100, 100));
    for (double t : {0.0, 0.2, 0.5, 0.9}) {
        // Central differences in double serve as the reference. At t = 0 the lower sample lies at
        // -1e-5, just outside the curve's own range.
        double h = 1e-5;
        P a = bezierAt(c.getPoints(), t - h);
        P b = bezierAt(c.getPoints(), t + h);
        Vec2 d = c.derivative(static_cast<float>(t));
        EXPECT_NEAR(d.x, (b.x - a.x) / (2 * h), 1e-2);
        EXPECT_NEAR(d.y, (b.y - a.y) / (2 * h), 1e-2);
        Vec2 n = c.normal(static_cast<float>(t));
        // Only unit length and the right angle to the derivative are checked; which side the
        // normal points to is not.
        EXPECT_NEAR(n.length(), 1, 1e-6);
        EXPECT_NEAR(n.dot(d), 0, 1e-3);
    }
}

TEST(Bezier, SplitHalvesRejoin) {
    std::vector<std::vector<Vec2>> curves = {
        {Vec2(0, 0), Vec2(0, 10), Vec2(10, 10), Vec2(10, 0)},
        {Vec2(3, 7), Vec2(-40, 12), Vec2(25, -30), Vec2(9, 8)},
        {Vec2(0, 0), Vec2(50, 100), Vec2(100, 0)},
    };
    for (auto& pts : curves) {
        Bezier b(&pts);
        for (float t0 : {0.5f, 0.3f, 0.85f}) {
            // Both halves belong to the caller. Each records the part of the original it covers in
            // T1 and T2, yet is evaluated over its own 0..1.
            LinePair pr = b.split(t0);
            ASSERT_TRUE(pr.first->isBezier());
            EXPECT_EQ(pr.first->getOrder(), b.getOrder());
            EXPECT_FLOAT_EQ(pr.first->getT1(), 0);
            EXPECT_FLOAT_EQ(pr.first->getT2(), t0);
            EXPECT_FLOAT_EQ(pr.second->getT1(), t0);
            EXPECT_FLOAT_EQ(pr.second->getT2(), 1);
            expectNear(pr.first->lastPoint(), bezierAt(pts, t0), 1e-4);
            // The join must be the identical point in both halves, not merely close, so that the
            // pieces leave no gap.
            EXPECT_EQ(pr.first->lastPoint(), pr.second->startPoint());
            for (int i = 0; i <= 10; i++) {
                double s = i / 10.0;
                expectNear(pr.first->get(static_cast<float>(s)), bezierAt(pts, s * t0), 1e-4);
                // For t0 = 0.3, the second half at s = 0.5 is the original at 0.3 + 0.5 * 0.7 =
                // 0.65.
                expectNear(pr.second->get(static_cast<float>(s)), bezierAt(pts, t0 + s * (1 - t0)), 1e-4);
            }
            EXPECT_NEAR(pr.first->length() + pr.second->length(), b.length(), 1e-3);
            delete pr.first;
            delete pr.second;
        }
    }
    Bezier arch = kArch;
    LinePair pr = arch.split(0.5f);
    expectNear(pr.first->get(0.5f), bezierAt(arch.getPoints(), 0.25), 1e-5);
    delete pr.first;
    delete pr.second;

    std::vector<Vec2> hull;
    arch.hull(0.5f, &hull);
    // The hull holds the control points and every level of interpolation down to the curve point:
    // 4 + 3 + 2 + 1 = 10 for a cubic, and 3 + 2 + 1 = 6 for a quadratic.
    EXPECT_EQ(hull.size(), 10u);
    hull.clear();
    Bezier(Vec2(0, 0), Vec2(1, 1), Vec2(2, 0)).hull(0.5f, &hull);
    EXPECT_EQ(hull.size(), 6u);

    // The middle half of the arch: its own 0.5 falls on the arch's 0.25 + 0.5 * 0.5 = 0.5. The
    // caller owns the result.
    Line* mid = arch.subline(0.25f, 0.75f);
    expectNear(mid->startPoint(), bezierAt(arch.getPoints(), 0.25), 1e-4);
    expectNear(mid->lastPoint(), bezierAt(arch.getPoints(), 0.75), 1e-4);
    expectNear(mid->get(0.5f), bezierAt(arch.getPoints(), 0.5), 1e-4);
    delete mid;
}

TEST(Bezier, ProjectionMatchesBruteForce) {
    Bezier c(Vec2(10, 10), Vec2(200, 40), Vec2(120, 300), Vec2(400, 250));
    Vec2 queries[] = {Vec2(100, 100), Vec2(250, 150), Vec2(300, 300), Vec2(150, 200), Vec2(380, 240)};
    for (const Vec2& q : queries) {
        float t = -1;
        float d = -1;
        Vec2 p = c.project(q, &t, &d);
        double bt;
        double bd;
        bruteNearest(c.getPoints(), q, &bt, &bd);
        // The parameter and the distance are checked separately from the returned point, and the
        // point is then measured against the query, so the three outputs must agree with each
        // other.
        EXPECT_NEAR(d, bd, 1e-2) << q.x << "," << q.y;
        EXPECT_NEAR(t, bt, 2e-3);
        EXPECT_NEAR(p.distance(q), d, 1e-3);
    }
    // Beyond an end: that end, parameter 0 or 1.
    float t = -1;
    float d = -1;
    // The nearest point is the start itself, returned exactly, with distance hypot(60, 60), about
    // 84.85.
    EXPECT_EQ(c.project(Vec2(-50, -50), &t, &d), Vec2(10, 10));
    EXPECT_EQ(t, 0);
    EXPECT_NEAR(d, std::hypot(60, 60), 1e-3);
    EXPECT_EQ(c.project(Vec2(500, 250), &t, &d), Vec2(400, 250));
    EXPECT_EQ(t, 1);
}

TEST(Bezier, OnCurve) {
    Bezier c(Vec2(0, 0), Vec2(100, 0), Vec2(0, 100), Vec2(100, 100));
    P p = bezierAt(c.getPoints(), 0.3);
    float t = -1;
    // The point is about (46.8, 21.6). The last argument is the distance within which a point
    // counts as on the curve.
    EXPECT_TRUE(c.on(Vec2(static_cast<float>(p.x), static_cast<float>(p.y)), &t, 1.0f));
    EXPECT_NEAR(t, 0.3, 0.01);
    EXPECT_TRUE(c.on(Vec2(100, 100), &t, 0.5f));
    EXPECT_FLOAT_EQ(t, 1);
    // (0, 100) is a control point the curve bends towards without reaching, so it must be
    // rejected.
    EXPECT_FALSE(c.on(Vec2(0, 100), &t, 1.0f));
}

TEST(Bezier, GetTForXOnEasingAndSmoothstepCurves) {
    Bezier ease(Vec2(0, 0), Vec2(0.42f, 0), Vec2(0.58f, 1), Vec2(1, 1));
    EXPECT_EQ(ease.getTForX(0, 200), 0);
    // Results outside 0..1 are signals, not parameters: -1 for x below the curve's range and 2 for
    // x above it. Zero steps also gives 2, even though 0.5 is in range.
    EXPECT_EQ(ease.getTForX(-0.5f, 200), -1);
    EXPECT_EQ(ease.getTForX(1.5f, 200), 2);
    EXPECT_FLOAT_EQ(ease.getTForX(1, 200), 1);
    EXPECT_EQ(ease.getTForX(0.5f, 0), 2);
    for (int i = 1; i < 20; i++) {
        float x = i / 20.0f;
        float t = ease.getTForX(x, 200);
        // This curve's t has no simple closed form in x, so the result is put back into the curve
        // and x is compared instead.
        EXPECT_NEAR(ease.get(t).x, x, 2e-3);
    }
    // x(t) = t and y(t) = 3t^2 - 2t^3: the smoothstep as a cubic.
    Bezier smooth(Vec2(0, 0), Vec2(1 / 3.0f, 0), Vec2(2 / 3.0f, 1), Vec2(1, 1));
    for (int i = 0; i <= 40; i++) {
        double x = i / 40.0;
        float t = smooth.getTForX(static_cast<float>(x), 200);
        EXPECT_NEAR(t, x, 1e-3);
        EXPECT_NEAR(smooth.get(t).y, GeometryRef::smoothstep(x), 1e-3);
    }
    // A falling curve.
    Bezier back(Vec2(1, 0), Vec2(2 / 3.0f, 0), Vec2(1 / 3.0f, 1), Vec2(0, 1));
    // Here x(t) = 1 - t, so x = 0.25 is at t = 0.75. The signals still follow x and not t: -1 lies
    // below the range although the low end of x is at t = 1.
    EXPECT_NEAR(back.getTForX(0.25f, 200), 0.75, 1e-3);
    EXPECT_EQ(back.getTForX(-1, 200), -1);
    EXPECT_EQ(back.getTForX(2, 200), 2);
}

TEST(Bezier, Simplicity) {
    // The end tangents (3, 1) and (3, -1) differ by about 37 degrees, and both inner points lie on
    // one side of the chord. The next curve has them on opposite sides, which is enough to fail.
    EXPECT_TRUE(Bezier(Vec2(0, 0), Vec2(3, 1), Vec2(7, 1), Vec2(10, 0)).simple());
    EXPECT_FALSE(Bezier(Vec2(0, 0), Vec2(3, 1), Vec2(7, -1), Vec2(10, 0)).simple());
    // Normals turn by more than 60 degrees.
    EXPECT_FALSE(Bezier(Vec2(0, 0), Vec2(0, 10), Vec2(10, 10), Vec2(10, 0)).simple());
    // A straight curve is simple despite rounding in its normals.
    Bezier* line = BezierUtil::makeline(Vec2(0.3f, 0.7f), Vec2(97.1f, 13.9f));
    EXPECT_TRUE(line->simple());
    delete line;
    // Coincident control points have no normal.
    EXPECT_FALSE(Bezier(Vec2(1, 1), Vec2(1, 1), Vec2(1, 1), Vec2(1, 1)).simple());
}

TEST(Bezier, ReduceCoversCurveWithSimplePieces) {
    std::vector<Vec2> pts{Vec2(0, 0), Vec2(0, 100), Vec2(100, 100), Vec2(100, 0)};
    Bezier c(&pts);
    std::vector<Bezier*> pieces;
    c.reduce(&pieces);
    // The curve turns by 180 degrees and a simple piece by no more than 60, so fewer than three
    // pieces cannot cover it.
    ASSERT_GE(pieces.size(), 3u);
    float expectT = 0;
    for (Bezier* b : pieces) {
        EXPECT_TRUE(b->simple());
        // Each piece must begin where the one before ended. With the start at 0 and the final
        // check at 1, this rules out gaps, overlaps and pieces out of order.
        EXPECT_NEAR(b->getT1(), expectT, 1e-4);
        expectNear(b->startPoint(), bezierAt(pts, b->getT1()), 1e-2);
        expectNear(b->lastPoint(), bezierAt(pts, b->getT2()), 1e-2);
        expectT = b->getT2();
        delete b;
    }
    EXPECT_NEAR(expectT, 1, 1e-4);
}

TEST(Bezier, FittingThroughThreePoints) {
    Vec2 a(0, 0), b(40, 60), e(100, 10);
    for (float t : {0.25f, 0.5f, 0.7f}) {
        // For t = 0.5 the middle control point is (b - a/4 - e/4) / 0.5 = (30, 115), which puts
        // the curve through (40, 60) at that parameter.
        Bezier* q = Bezier::quadraticFromPoints(a, b, e, t);
        EXPECT_EQ(q->getOrder(), 2);
        expectNear(b, bezierAt(q->getPoints(), t), 1e-3);
        EXPECT_EQ(q->startPoint(), a);
        EXPECT_EQ(q->lastPoint(), e);
        delete q;
        Bezier* c = Bezier::cubicFromPoints(a, b, e, t);
        EXPECT_EQ(c->getOrder(), 3);
        expectNear(b, bezierAt(c->getPoints(), t), 1e-2);
        delete c;
    }
    // At t = 0 or 1 the curve is at an end, so no middle point can pull it through b. Instead b
    // replaces that end and is also used as the middle point.
    Bezier* q0 = Bezier::quadraticFromPoints(a, b, e, 0);
    EXPECT_EQ(q0->getPoints(), (std::vector<Vec2>{b, b, e}));
    delete q0;
    Bezier* q1 = Bezier::quadraticFromPoints(a, b, e, 1);
    EXPECT_EQ(q1->getPoints(), (std::vector<Vec2>{a, b, b}));
    delete q1;
}

TEST(Bezier, RaiseKeepsTheCurve) {
    Bezier q(Vec2(0, 0), Vec2(50, 100), Vec2(100, 0));
    // The inner points move to two thirds of the way from each end to the old middle, about (33.3,
    // 66.7) and (66.7, 66.7), which leaves the shape unchanged. A cubic cannot be raised and gives
    // null, as checked below.
    Bezier* c = q.raise();
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->getOrder(), 3);
    for (int i = 0; i <= 10; i++) {
        double t = i / 10.0;
        P a = bezierAt(q.getPoints(), t);
        P b = bezierAt(c->getPoints(), t);
        EXPECT_NEAR(a.x, b.x, 1e-4);
        EXPECT_NEAR(a.y, b.y, 1e-4);
    }
    EXPECT_EQ(c->raise(), nullptr);
    delete c;
}

TEST(Bezier, InflectionsAndDirection) {
    Bezier s(Vec2(0, 0), Vec2(100, 0), Vec2(0, 100), Vec2(100, 100));
    // The 7 must be gone after the call. The curve is symmetric about (50, 50), so it changes its
    // bend at 0.5.
    std::vector<float> out{7};
    s.inflections(&out);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_NEAR(out[0], 0.5f, 1e-5);
    Bezier arch = kArch;
    arch.inflections(&out);
    EXPECT_TRUE(out.empty());
    Bezier q(Vec2(0, 0), Vec2(1, 1), Vec2(2, 0));
    // Inflections need four control points, so a quadratic throws instead of returning an empty
    // list.
    EXPECT_THROW(q.inflections(&out), std::out_of_range);

    // Second control point counter-clockwise of the chord in a y-up frame.
    EXPECT_TRUE(Bezier(Vec2(0, 0), Vec2(3, 5), Vec2(7, 5), Vec2(10, 0)).computeDirection());
    EXPECT_FALSE(Bezier(Vec2(0, 0), Vec2(3, -5), Vec2(7, -5), Vec2(10, 0)).computeDirection());
}

TEST(Bezier, TransformsRebuildCaches) {
    Bezier arch = kArch;
    float len = arch.length();
    Rect box = arch.getBbox();
    // Moving by zero, turning by zero and scaling by 1 must leave length and box exactly equal,
    // not merely near.
    arch.offset(Vec2(0, 0));
    EXPECT_FALSE(arch.isDirty());
    EXPECT_EQ(arch.length(), len);
    EXPECT_EQ(arch.getBbox(), box);
    arch.rotate(Vec2(3, 3), 0);
    arch.scale(1);
    EXPECT_EQ(arch.getBbox(), box);

    arch.offset(Vec2(5, -2));
    EXPECT_FALSE(arch.isDirty());
    // The transforms build on each other: the box (5, -2, 10, 7.5) doubles about the origin to
    // (10, -4, 20, 15), and the translation brings it to (0, 0, 20, 15). Turning by 90 degrees
    // maps (x, y) to (-y, x), giving x from -15 to 0 and y from 0 to 20.
    EXPECT_EQ(arch.getBbox(), Rect(5, -2, 10, 7.5f));
    arch.scale(2);
    EXPECT_FALSE(arch.isDirty());
    EXPECT_NEAR(arch.length(), 2 * len, 1e-4);
    Affine a(true);
    a.setTranslate(-10, 4);
    arch.transform(a);
    EXPECT_EQ(arch.getBbox(), Rect(0, 0, 20, 15));
    arch.rotate(Vec2(0, 0), 90);
    Rect r = arch.getBbox();
    EXPECT_NEAR(r.x, -15, 1e-4);
    EXPECT_NEAR(r.y, 0, 1e-4);
    EXPECT_NEAR(r.width, 15, 1e-4);
    EXPECT_NEAR(r.height, 20, 1e-4);

    // Edits through the points need markDirty.
    arch.getPoints()[3] = Vec2(100, 0);
    arch.markDirty();
    EXPECT_NEAR(arch.getBbox().getRight(), 100, 1e-4);
}

TEST(Bezier, DuplicateResetsInterval) {
    Bezier c = kArch;
    // An interval other than 0..1 marks a curve as part of a larger one. The duplicate keeps the
    // points but starts as a whole curve, so its interval is 0..1 again.
    c.setT1(0.2f);
    c.setT2(0.4f);
    Line* d = c.duplicate();
    EXPECT_TRUE(d->isBezier());
    EXPECT_FALSE(d->isDirty());
    EXPECT_EQ(d->getT1(), 0);
    EXPECT_EQ(d->getT2(), 1);
    EXPECT_EQ(d->getPoints(), c.getPoints());
    delete d;
}

TEST(Bezier, CurveCurveIntersections) {
    Bezier a(Vec2(0, 0), Vec2(30, 100), Vec2(70, 100), Vec2(100, 0));
    Bezier b(Vec2(0, 80), Vec2(30, -20), Vec2(70, -20), Vec2(100, 80));
    std::vector<Vec2> out;
    // Each result is a pair of parameters, x on this curve and y on the other, not a position.
    a.intersects(&b, &out);
    ASSERT_FALSE(out.empty());
    bool left = false;
    bool right = false;
    for (const Vec2& pair : out) {
        // Both curves share x(t), and 300t(1 - t) = 80 - 300t(1 - t) puts the crossings at height
        // 40, t about 0.158 and 0.842. One crossing may be reported more than once, so the test
        // asks for hits on both sides of x = 50 and not for a count.
        P pa = bezierAt(a.getPoints(), pair.x);
        P pb = bezierAt(b.getPoints(), pair.y);
        EXPECT_LT(GeometryRef::dist(pa, pb), 1.0);
        left = left || pa.x < 50;
        right = right || pa.x > 50;
    }
    EXPECT_TRUE(left);
    EXPECT_TRUE(right);

    Bezier far(Vec2(500, 500), Vec2(530, 600), Vec2(570, 600), Vec2(600, 500));
    out.clear();
    a.intersects(&far, &out);
    EXPECT_TRUE(out.empty());
}

TEST(Bezier, SelfIntersections) {
    // A loop: the curve crosses itself once.
    Bezier loop(Vec2(0, 0), Vec2(150, 100), Vec2(-50, 100), Vec2(100, 0));
    std::vector<Vec2> out;
    // A null other curve asks for crossings of the curve with itself.
    loop.intersects(nullptr, &out);
    ASSERT_FALSE(out.empty());
    for (const Vec2& pair : out) {
        // The crossing is at t about 0.173 and 0.827. A pair with nearly equal parameters would
        // only be the curve meeting itself at the same place, which is no crossing.
        EXPECT_GT(std::fabs(pair.x - pair.y), 0.1);
        P a = bezierAt(loop.getPoints(), pair.x);
        P b = bezierAt(loop.getPoints(), pair.y);
        EXPECT_LT(GeometryRef::dist(a, b), 1.0);
    }
    // Few pieces: nothing.
    Bezier gentle(Vec2(0, 0), Vec2(3, 1), Vec2(7, 1), Vec2(10, 0));
    std::vector<Bezier*> pieces;
    gentle.reduce(&pieces);
    EXPECT_LT(pieces.size(), 3u);
    for (Bezier* p : pieces) {
        delete p;
    }
    out.clear();
    gentle.selfIntersects(&out);
    EXPECT_TRUE(out.empty());
}

TEST(BezierUtil, GaussLegendreTables) {
    EXPECT_EQ(BezierUtil::mTvalueSize, 24);
    EXPECT_NEAR(BezierUtil::mTvalues[0], -0.0640569, 1e-6);
    EXPECT_NEAR(BezierUtil::mTvalues[23], 0.9951872, 1e-6);
    EXPECT_NEAR(BezierUtil::mCvalues[0], 0.1279382, 1e-6);
    EXPECT_NEAR(BezierUtil::mCvalues[23], 0.0123412, 1e-6);
    // Nodes are stored in pairs of opposite sign with equal weights, and the pairs run outwards
    // from the centre.
    for (int i = 0; i < 24; i += 2) {
        EXPECT_EQ(BezierUtil::mTvalues[i], -BezierUtil::mTvalues[i + 1]);
        EXPECT_EQ(BezierUtil::mCvalues[i], BezierUtil::mCvalues[i + 1]);
        if (i > 0) {
            EXPECT_GT(BezierUtil::mTvalues[i + 1], BezierUtil::mTvalues[i - 1]);
        }
    }
    // Exact for polynomials up to degree 47: integral of x^k over [-1, 1].
    for (int k = 0; k <= 46; k++) {
        double sum = 0;
        for (int i = 0; i < 24; i++) {
            sum += BezierUtil::mCvalues[i] * std::pow(static_cast<double>(BezierUtil::mTvalues[i]), k);
        }
        // Odd powers cancel over the symmetric interval; even ones give 2 / (k + 1), such as 2/3
        // for k = 2. The tolerance allows for tables held in float.
        double exact = (k % 2) ? 0.0 : 2.0 / (k + 1);
        EXPECT_NEAR(sum, exact, 2e-6) << k;
    }
}

TEST(BezierUtil, ComparisonsAndRatios) {
    EXPECT_TRUE(BezierUtil::approximately(1, 1.05f, 0.1f));
    EXPECT_FALSE(BezierUtil::approximately(1, 1.2f, 0.1f));
    EXPECT_TRUE(BezierUtil::between(0.5f, 0, 1));
    // The bounds are slightly soft: an overshoot of 5e-7 from rounding passes, 0.01 does not.
    EXPECT_TRUE(BezierUtil::between(1.0000005f, 0, 1));
    EXPECT_FALSE(BezierUtil::between(1.01f, 0, 1));
    // At t = 0.5 and order 3, t^3 + (1 - t)^3 = 0.25, and |0.25 - 1| / 0.25 = 3. For order 2 the
    // sum is 0.5, which gives 1. Called with the order alone, both ratios match the result for t =
    // 0.5.
    EXPECT_FLOAT_EQ(BezierUtil::abcratio(0.5f, 3), 3);
    EXPECT_FLOAT_EQ(BezierUtil::abcratio(3), 3);
    EXPECT_FLOAT_EQ(BezierUtil::projection_ratio(0.5f, 3), 0.5f);
    EXPECT_FLOAT_EQ(BezierUtil::projection_ratio(3), 0.5f);
    EXPECT_FLOAT_EQ(BezierUtil::abcratio(0.5f, 2), 1);
    for (float t : {0.0f, 1.0f}) {
        // At both ends t itself is returned and the formula is skipped; for the projection ratio
        // the formula would give 1 at t = 0.
        EXPECT_EQ(BezierUtil::abcratio(t, 3), t);
        EXPECT_EQ(BezierUtil::projection_ratio(t, 3), t);
    }
    // (1 - t)^2 / ((1 - t)^2 + t^2) at t = 0.25: 0.5625 / 0.625.
    EXPECT_FLOAT_EQ(BezierUtil::projection_ratio(0.25f, 2), 0.9f);
}

TEST(BezierUtil, Angle) {
    // The first point is the vertex, and the sign is positive when turning from the x axis towards
    // the y axis.
    EXPECT_GT(BezierUtil::angle(Vec2(0, 0), Vec2(1, 0), Vec2(0, 1)), 0);
    EXPECT_LT(BezierUtil::angle(Vec2(0, 0), Vec2(1, 0), Vec2(0, -1)), 0);
    EXPECT_NEAR(BezierUtil::angle(Vec2(1, 1), Vec2(3, 1), Vec2(1, 5)), M_PI / 2, 1e-6);
}

TEST(BezierUtil, Droots) {
    std::vector<float> out{9, 9};
    std::vector<float> v{1, 1, 1};
    // Coefficients are in Bernstein form, so 1, 1, 1 is the constant 1 and has no root. The two
    // old entries in out must be cleared even then.
    BezierUtil::droots(&v, &out);
    EXPECT_TRUE(out.empty());
    v = {1, 2};
    BezierUtil::droots(&v, &out);
    // 1 - t + 2t = 1 + t has its root at -1. Roots are not limited to 0..1 here, so a caller that
    // needs curve parameters has to filter them.
    EXPECT_EQ(out, (std::vector<float>{-1}));
    v = {-1, 0, 3};
    // -(1 - t)^2 + 3t^2 = 2t^2 + 2t - 1, with roots at about 0.366 and -1.366.
    BezierUtil::droots(&v, &out);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_NEAR(out[0], 1 / (1 + std::sqrt(3.0)), 1e-6);
    EXPECT_NEAR(out[1], -(1 + std::sqrt(3.0)) / 2, 1e-6);
    v = {2, 2};
    BezierUtil::droots(&v, &out);
    EXPECT_TRUE(out.empty());
    v = {1, 2, 3, 4};
    // Only two or three coefficients are solved; four give an empty result and no error.
    BezierUtil::droots(&v, &out);
    EXPECT_TRUE(out.empty());
    // Linear middle case: 4(1-t)^2 + 2*2t(1-t) + 0 has its root where b != c.
    v = {4, 2, 0};
    BezierUtil::droots(&v, &out);
    EXPECT_EQ(out, (std::vector<float>{1}));
}

TEST(BezierUtil, RootsAgainstLine) {
    // Aligned y: -1, 3, -3, 1, i.e. 20 (t - 0.5)(t^2 - t + 0.1).
    std::vector<Vec2> cubic{Vec2(0, -1), Vec2(1, 3), Vec2(2, -3), Vec2(3, 1)};
    std::vector<float> out;
    BezierUtil::roots(&cubic, Vec2(0, 0), Vec2(3, 0), &out);
    ASSERT_EQ(out.size(), 3u);
    // The three roots come unsorted, about 0.887, 0.113 and 0.5, which is why other tests sort
    // before comparing.
    EXPECT_NEAR(out[0], (1 + std::sqrt(0.6)) / 2, 1e-5);
    EXPECT_NEAR(out[1], (1 - std::sqrt(0.6)) / 2, 1e-5);
    EXPECT_NEAR(out[2], 0.5, 1e-5);

    // One real root (discriminant above 0), against a tilted line.
    std::vector<Vec2> one{Vec2(0, 0), Vec2(10, 30), Vec2(20, 10), Vec2(30, 40)};
    BezierUtil::roots(&one, Vec2(0, 20), Vec2(30, 20), &out);
    ASSERT_EQ(out.size(), 1u);
    // The root is checked by its height on the curve: at t = 0.5, (0 + 90 + 30 + 40) / 8 = 20.
    EXPECT_NEAR(bezierAt(one, out[0]).y, 20, 1e-3);

    std::vector<Vec2> flat{Vec2(0, 2), Vec2(5, 2), Vec2(10, 2)};
    // A curve parallel to the line at distance 2 has no root, and the entry left from the previous
    // call must go.
    BezierUtil::roots(&flat, Vec2(0, 0), Vec2(10, 0), &out);
    EXPECT_TRUE(out.empty());

    std::vector<Vec2> quad{Vec2(0, 0), Vec2(50, 100), Vec2(100, 0)};
    BezierUtil::roots(&quad, Vec2(0, 25), Vec2(100, 25), &out);
    ASSERT_EQ(out.size(), 2u);
    // 200 t (1 - t) = 25.
    std::sort(out.begin(), out.end());
    EXPECT_NEAR(out[0], (1 - std::sqrt(0.5)) / 2, 1e-5);
    EXPECT_NEAR(out[1], (1 + std::sqrt(0.5)) / 2, 1e-5);
}

TEST(BezierUtil, ClosestEntry) {
    float d = 0;
    int i = 5;
    std::vector<Vec2> empty;
    // With nothing to compare, the huge starting distance remains and the index is set to 0. That
    // index is not a valid entry, so callers must check for an empty table.
    BezierUtil::closest(&empty, Vec2(1, 1), &d, &i);
    EXPECT_FLOAT_EQ(d, 9.223372e18f);
    EXPECT_EQ(i, 0);
    std::vector<Vec2> table{Vec2(5, 5), Vec2(0, 1), Vec2(1, 0), Vec2(0, -1)};
    BezierUtil::closest(&table, Vec2(0, 0), &d, &i);
    // Entries 1, 2 and 3 are all at distance 1; the first one wins.
    EXPECT_EQ(i, 1);
    EXPECT_FLOAT_EQ(d, 1);
}

TEST(BezierUtil, LineIntersections) {
    Vec2 out(7, 7);
    // The segments only touch, at (10, 0), and a shared end counts as an intersection.
    EXPECT_TRUE(BezierUtil::lli4(Vec2(0, 0), Vec2(10, 0), Vec2(10, 0), Vec2(10, 10), &out));
    EXPECT_EQ(out, Vec2(10, 0));
    out = Vec2(7, 7);
    EXPECT_FALSE(BezierUtil::lli4(Vec2(0, 0), Vec2(10, 0), Vec2(0, 1), Vec2(10, 1), &out));
    // The lines would meet at (20, 0), beyond the first segment's end at 10. On failure out keeps
    // its old value, so (7, 7) must survive both calls.
    EXPECT_FALSE(BezierUtil::lli4(Vec2(0, 0), Vec2(10, 0), Vec2(20, -1), Vec2(20, 1), &out));
    EXPECT_EQ(out, Vec2(7, 7));
    // Infinite lines meet outside the segments.
    EXPECT_TRUE(BezierUtil::lli8(0, 0, 10, 0, 20, -1, 20, 1, &out));
    EXPECT_EQ(out, Vec2(20, 0));
    out = Vec2(7, 7);
    EXPECT_FALSE(BezierUtil::lli8(0, 0, 1, 1, 0, 1, 1, 2, &out));
    EXPECT_EQ(out, Vec2(7, 7));
}

TEST(BezierUtil, MakelineAndAlign) {
    Bezier* l = BezierUtil::makeline(Vec2(0, 0), Vec2(3, 6));
    // The inner points sit at one and two thirds, which makes the cubic run along the line at
    // constant speed.
    EXPECT_EQ(l->getPoints(), (std::vector<Vec2>{Vec2(0, 0), Vec2(1, 2), Vec2(2, 4), Vec2(3, 6)}));
    delete l;
    std::vector<Vec2> pts{Vec2(1, 1), Vec2(4, 5), Vec2(1, 6)};
    std::vector<Vec2> out;
    // Aligning moves the first line point to the origin and turns the second onto the positive x
    // axis. (4, 5) - (1, 1) = (3, 4) has length 5 and so becomes (5, 0).
    BezierUtil::align(&pts, Vec2(1, 1), Vec2(4, 5), &out);
    ASSERT_EQ(out.size(), 3u);
    EXPECT_NEAR(out[0].x, 0, 1e-6);
    EXPECT_NEAR(out[1].x, 5, 1e-5);
    EXPECT_NEAR(out[1].y, 0, 1e-5);
    // (0, 5) from p1, rotated by -atan2(4, 3).
    EXPECT_NEAR(out[2].x, 4, 1e-5);
    EXPECT_NEAR(out[2].y, 3, 1e-5);
}

TEST(BezierUtil, PairIteration) {
    Bezier* a = BezierUtil::makeline(Vec2(0, 0), Vec2(100, 100));
    Bezier* b = BezierUtil::makeline(Vec2(0, 100), Vec2(100, 0));
    std::vector<Vec2> out;
    BezierUtil::pair_iteration(a, b, &out);
    ASSERT_FALSE(out.empty());
    for (size_t i = 0; i < out.size(); i++) {
        EXPECT_NEAR(out[i].x, 0.5, 0.01);
        EXPECT_NEAR(out[i].y, 0.5, 0.01);
        for (size_t j = 0; j < i; j++) {
            // Neighbouring subdivisions can find the same crossing, so the results must not repeat
            // a pair within 1e-6.
            EXPECT_FALSE(out[i].equal(out[j], 1e-6f));
        }
    }
    // Off-centre crossing: (25, 25) on a at 0.25, on c at 0.75.
    Bezier* c = BezierUtil::makeline(Vec2(100, -50), Vec2(0, 50));
    // Emptied before each further call, so that pairs from an earlier crossing cannot affect the
    // checks.
    out.clear();
    BezierUtil::pair_iteration(a, c, &out);
    ASSERT_FALSE(out.empty());
    for (const Vec2& p : out) {
        EXPECT_NEAR(p.x, 0.25, 0.01);
        EXPECT_NEAR(p.y, 0.75, 0.01);
    }
    Bezier* far = BezierUtil::makeline(Vec2(500, 500), Vec2(600, 400));
    out.clear();
    BezierUtil::pair_iteration(a, far, &out);
    EXPECT_TRUE(out.empty());
    delete a;
    delete b;
    delete c;
    delete far;
}

TEST(BezierUtil, RootsWithoutCubicTerm) {
    // y(t) = 30 t (1 - t): the cubic coefficient vanishes.
    std::vector<Vec2> arch{Vec2(0, 0), Vec2(0, 10), Vec2(10, 10), Vec2(10, 0)};
    std::vector<float> out;
    BezierUtil::roots(&arch, Vec2(0, 5), Vec2(10, 5), &out);
    ASSERT_EQ(out.size(), 2u);
    std::sort(out.begin(), out.end());
    // 30t(1 - t) = 5 means t(1 - t) = 1/6, so t = (1 ± sqrt(1 - 4/6)) / 2. Dividing by the
    // vanished cubic coefficient would not yield a finite root.
    EXPECT_NEAR(out[0], (1 - std::sqrt(1 / 3.0)) / 2, 1e-5);
    EXPECT_NEAR(out[1], (1 + std::sqrt(1 / 3.0)) / 2, 1e-5);
    // A straight cubic crossed by a vertical line.
    std::vector<Vec2> straight{Vec2(0, 0), Vec2(10, 0), Vec2(20, 0), Vec2(30, 0)};
    // Here the quadratic term vanishes as well and only 30t = 12 is left, giving the single root
    // 0.4.
    BezierUtil::roots(&straight, Vec2(12, -5), Vec2(12, 5), &out);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_NEAR(out[0], 0.4, 1e-5);
}

TEST(BezierUtil, InflectionWhereCurvatureVanishes) {
    std::vector<Vec2> pts{Vec2(0, 0), Vec2(80, 10), Vec2(10, 90), Vec2(100, 70)};
    std::vector<float> out;
    BezierUtil::inflection(&pts, &out);
    // Sign changes of x'y'' - y'x'' by sampling.
    auto cross = [&](double t) {
        double h = 1e-4;
        P a = bezierAt(pts, t - h), b = bezierAt(pts, t), c = bezierAt(pts, t + h);
        double dx = (c.x - a.x) / (2 * h), dy = (c.y - a.y) / (2 * h);
        double ddx = (c.x - 2 * b.x + a.x) / (h * h), ddy = (c.y - 2 * b.y + a.y) / (h * h);
        return dx * ddy - dy * ddx;
    };
    std::vector<double> changes;
    // Starting at 0.001 keeps the lower difference sample, t - 1e-4, inside the curve.
    double prev = cross(0.001);
    for (int i = 2; i < 1000; i++) {
        double t = i / 1000.0;
        double v = cross(t);
        if ((v > 0) != (prev > 0)) {
            // The recorded t is the sample after the sign change, so it can lag the true
            // inflection by up to 0.001; the tolerance of 2e-3 covers that.
            changes.push_back(t);
        }
        prev = v;
    }
    ASSERT_EQ(out.size(), changes.size());
    ASSERT_FALSE(out.empty());
    // changes is in ascending order by construction, so out has to be sorted before the two are
    // matched by index.
    std::sort(out.begin(), out.end());
    for (size_t i = 0; i < out.size(); i++) {
        EXPECT_NEAR(out[i], changes[i], 2e-3);
    }
    std::vector<Vec2> three{Vec2(0, 0), Vec2(1, 1), Vec2(2, 0)};
    EXPECT_THROW(BezierUtil::inflection(&three, &out), std::out_of_range);
}
