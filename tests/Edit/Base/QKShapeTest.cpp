/*
 * Checks how paths store and change geometry: points with relative handles, the primitives built
 * from them, drawing verbs, transforms and copying. Expected values come from outside the shape
 * code: closed-form constants, sampled curves measured against an ideal ellipse, and glm matrices.
 * Segment i runs from point i to point i + 1, and cubic turns its stored handles into absolute
 * control points for sampling. Tests that expect a single path fetch a copy through only, so they
 * call it again after a further change.
 */
#include <gtest/gtest.h>

#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>

#include <cmath>
#include <functional>
#include <random>
#include <vector>

#include "Base/GeometryRef.h"
#include "QKDNShape.h"

using namespace QKEdit;

namespace {

// The four-cubic circle constant in closed form: 4/3 (sqrt 2 - 1).
const double kKappa = 4.0 / 3.0 * (std::sqrt(2.0) - 1.0);

// A tol of 0 demands exact equality, because EXPECT_NEAR accepts a difference equal to its bound.
void expectVec(const QKDNVec2& v, double x, double y, double tol = 1e-6) {
    EXPECT_NEAR(v.x, x, tol);
    EXPECT_NEAR(v.y, y, tol);
}

void expectZeroHandles(const QKDNSegmentPath& p) {
    for (size_t i = 0; i < p.points.size(); ++i) {
        EXPECT_EQ(p.inTangents[i].x, 0) << i;
        EXPECT_EQ(p.inTangents[i].y, 0) << i;
        EXPECT_EQ(p.outTangents[i].x, 0) << i;
        EXPECT_EQ(p.outTangents[i].y, 0) << i;
    }
}

// The cubic of segment i as four control points.
std::vector<Orvanta::Core::Vec2> cubic(const QKDNSegmentPath& p, size_t i) {
    auto v = [](const QKDNVec2& q) { return Orvanta::Core::Vec2(q.x, q.y); };
    // Point i + 1 must exist, so the last point cannot be passed. A circle can pass segment 3
    // because its fifth point repeats the first.
    return {v(p.points[i]), v(p.controlPoint1(i)), v(p.controlPoint2(i)), v(p.points[i + 1])};
}

// Largest relative deviation of the curved segments from the ellipse
// ((x - cx) / rx)^2 + ((y - cy) / ry)^2 = 1 over 200 values of t.
double ellipseDeviation(const QKDNSegmentPath& p, const std::vector<size_t>& segments, double cx, double cy,
                        double rx, double ry) {
    double worst = 0;
    for (size_t i : segments) {
        EXPECT_TRUE(p.isBezierCurve(i)) << i;
        for (int k = 0; k < 200; ++k) {
            // Dividing by 199 puts the last sample at t = 1, so both end points are measured too.
            GeometryRef::P q = GeometryRef::bezierAt(cubic(p, i), k / 199.0);
            // Scaling by the radii maps the ellipse to the unit circle, so the distance from 1 is
            // a relative error. The four-cubic approximation peaks near 2.7e-4, which is why
            // callers allow 3e-4.
            worst = std::max(worst, std::fabs(std::hypot((q.x - cx) / rx, (q.y - cy) / ry) - 1));
        }
    }
    return worst;
}

QKDNSegmentPath only(const QKDNShape& s) {
    EXPECT_EQ(s.segments().size(), 1u);
    // The empty fallback keeps a missing path a plain test failure instead of an access past the
    // end.
    return s.segments().empty() ? QKDNSegmentPath() : *s.segments()[0];
}

}  // namespace

TEST(QKSegmentPath, StartsEmptyAndOpen) {
    QKDNSegmentPath p;
    EXPECT_TRUE(p.empty());
    EXPECT_FALSE(p.closed);
    // Asking for a segment that does not exist answers false and (0, 0). The same is expected
    // below once the path has a single point.
    EXPECT_FALSE(p.isBezierCurve(0));
    expectVec(p.controlPoint1(0), 0, 0, 0);
    p.lineTo(1, 1);
    p.bezierTo(1, 1, 2, 2);
    p.bezierTo(1, 1, 2, 2, 3, 3);
    EXPECT_TRUE(p.empty());
    p.closePath(true);
    EXPECT_TRUE(p.closed);
    p.moveTo(4, 5);
    EXPECT_FALSE(p.closed);
    ASSERT_EQ(p.points.size(), 1u);
    EXPECT_FALSE(p.isBezierCurve(0));
    expectVec(p.controlPoint2(0), 0, 0, 0);
}

TEST(QKSegmentPath, HandlesWithinOneMillionthCountAsZero) {
    // The limit applies to each component: 1e-6 still counts as zero, 1.5e-6 does not. One handle
    // beyond it is enough to make the segment a curve.
    struct Row {
        float ox, oy, ix, iy;
        bool curve;
    } rows[] = {
        {0, 0, 0, 0, false},          {1e-6f, -1e-6f, 1e-6f, 0, false}, {2e-6f, 0, 0, 0, true},
        {0, 0, 0, -1.5e-6f, true},    {0, 1, 0, 0, true},               {0, 0, 5, 5, true},
    };
    for (const Row& r : rows) {
        QKDNSegmentPath p;
        p.moveTo(0, 0);
        p.lineTo(10, 0);
        // Handles are set directly because bezierTo takes absolute coordinates, and floats near 10
        // are about 1e-6 apart, too coarse for these rows.
        p.outTangents[0] = QKDNVec2(r.ox, r.oy);
        p.inTangents[1] = QKDNVec2(r.ix, r.iy);
        EXPECT_EQ(p.isBezierCurve(0), r.curve) << r.ox << " " << r.oy << " " << r.ix << " " << r.iy;
        EXPECT_FALSE(p.isBezierCurve(1));
        expectVec(p.controlPoint1(0), r.ox, r.oy);
        expectVec(p.controlPoint2(0), 10 + r.ix, r.iy);
    }
}

TEST(QKSegmentPath, QuadraticIsRaisedByTwoThirds) {
    QKDNSegmentPath p;
    p.moveTo(0, 0);
    // The out-tangent is 2/3 of (3, 3) - (0, 0), giving (2, 2); the in-tangent is 2/3 of (3, 3) -
    // (6, 0), giving (-2, 2).
    p.bezierTo(3, 3, 6, 0);
    ASSERT_EQ(p.points.size(), 2u);
    expectVec(p.outTangents[0], 2, 2);
    expectVec(p.inTangents[1], -2, 2);
    expectVec(p.points[1], 6, 0, 0);
    expectVec(p.outTangents[1], 0, 0, 0);

    // CP1 = P0 + 2/3 (P1 - P0), CP2 = P2 + 2/3 (P1 - P2), in double precision.
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> u(-100, 100);
    for (int i = 0; i < 100; ++i) {
        float x0 = u(rng), y0 = u(rng), cx = u(rng), cy = u(rng), x = u(rng), y = u(rng);
        QKDNSegmentPath q;
        q.moveTo(x0, y0);
        q.bezierTo(cx, cy, x, y);
        expectVec(q.controlPoint1(0), x0 + 2.0 / 3 * (cx - x0), y0 + 2.0 / 3 * (cy - y0), 1e-4);
        expectVec(q.controlPoint2(0), x + 2.0 / 3 * (cx - x), y + 2.0 / 3 * (cy - y), 1e-4);
    }
}

TEST(QKSegmentPath, CubicReplacesTheLastOutTangent) {
    QKDNSegmentPath p;
    p.moveTo(1, 1);
    p.bezierTo(2, 3, 4, 5, 6, 7);
    // Sets the out-tangent of point 1 to (7, 9) - (6, 7) = (1, 2), while the in-tangent (-2, -2)
    // that the first call gave the same point must stay.
    p.bezierTo(7, 9, 8, 8, 9, 9);
    ASSERT_EQ(p.points.size(), 3u);
    expectVec(p.outTangents[0], 1, 2);
    expectVec(p.inTangents[1], -2, -2);
    expectVec(p.outTangents[1], 1, 2);
    expectVec(p.inTangents[2], -1, -1);
    EXPECT_TRUE(p.isBezierCurve(0));
    EXPECT_TRUE(p.isBezierCurve(1));
}

TEST(QKShape, RectIsFourStraightPointsClosed) {
    QKDNShape s;
    s.rect(0, 0, 10, 20);
    QKDNSegmentPath p = only(s);
    ASSERT_EQ(p.points.size(), 4u);
    // The outline runs along x = 0 first. The first point is not repeated, because the closed flag
    // supplies the fourth edge.
    expectVec(p.points[0], 0, 0, 0);
    expectVec(p.points[1], 0, 20, 0);
    expectVec(p.points[2], 10, 20, 0);
    expectVec(p.points[3], 10, 0, 0);
    EXPECT_TRUE(p.closed);
    expectZeroHandles(p);
}

TEST(QKShape, RoundRectCornersAreQuarterEllipses) {
    struct Row {
        float x, y, w, h, r;
        // Radii expected after limiting r to half of each side separately and giving it that
        // side's sign: 100 by 50 with r 40 gives 40 and min(40, 25) = 25, and a width of -100
        // gives -40.
        float rx, ry;
    } rows[] = {
        {0, 0, 100, 50, 40, 40, 25},
        {0, 0, -100, 50, 40, -40, 25},
        {5, 7, 30, -80, 10, 10, -10},
        {-3, 2, 20, 20, 0.1f, 0.1f, 0.1f},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.w << "x" << r.h << " r " << r.r);
        QKDNShape s;
        s.roundRect(r.x, r.y, r.w, r.h, r.r);
        QKDNSegmentPath p = only(s);
        ASSERT_EQ(p.points.size(), 8u);
        EXPECT_TRUE(p.closed);
        const double X = r.x + r.w, Y = r.y + r.h;
        // Each corner has two points, so even segments are corners and odd ones are edges. In the
        // first two rows points 1 and 2 coincide at y = 25, and the edge of zero length is still
        // expected.
        const double pts[8][2] = {{r.x + r.rx, r.y}, {r.x, r.y + r.ry}, {r.x, Y - r.ry}, {r.x + r.rx, Y},
                                  {X - r.rx, Y},     {X, Y - r.ry},     {X, r.y + r.ry}, {X - r.rx, r.y}};
        for (int i = 0; i < 8; ++i) {
            expectVec(p.points[i], pts[i][0], pts[i][1], 1e-5);
        }
        // Handles of the corners are kappa times the radius, along the edges.
        expectVec(p.outTangents[0], -kKappa * r.rx, 0, 1e-5);
        expectVec(p.inTangents[1], 0, -kKappa * r.ry, 1e-5);
        // The fourth edge joins point 7 to point 0 through the closed flag, so it has no stored
        // segment to test.
        for (size_t i : {1u, 3u, 5u}) {
            EXPECT_FALSE(p.isBezierCurve(i)) << i;
        }
        const double arx = std::fabs(r.rx), ary = std::fabs(r.ry);
        EXPECT_LT(ellipseDeviation(p, {0}, r.x + r.rx, r.y + r.ry, arx, ary), 3e-4);
        EXPECT_LT(ellipseDeviation(p, {2}, r.x + r.rx, Y - r.ry, arx, ary), 3e-4);
        EXPECT_LT(ellipseDeviation(p, {4}, X - r.rx, Y - r.ry, arx, ary), 3e-4);
        EXPECT_LT(ellipseDeviation(p, {6}, X - r.rx, r.y + r.ry, arx, ary), 3e-4);
    }
}

TEST(QKShape, RoundRectBelowATenthIsRect) {
    QKDNShape a, b;
    a.roundRect(0, 0, 100, 50, 0.05f);
    b.rect(0, 0, 100, 50);
    QKDNSegmentPath p = only(a), q = only(b);
    // The point count tells the two forms apart, eight when rounded and four here. A radius of
    // 0.1f still rounds, as the last row of the previous test shows.
    ASSERT_EQ(p.points.size(), q.points.size());
    for (size_t i = 0; i < p.points.size(); ++i) {
        EXPECT_EQ(p.points[i].x, q.points[i].x);
        EXPECT_EQ(p.points[i].y, q.points[i].y);
    }
    EXPECT_TRUE(p.closed);
    expectZeroHandles(p);
}

TEST(QKShape, CircleHandlesAndOutline) {
    QKDNShape unit;
    unit.circle(0, 0, 1);
    QKDNSegmentPath p = only(unit);
    ASSERT_EQ(p.points.size(), 5u);
    EXPECT_TRUE(p.closed);
    expectVec(p.points[0], -1, 0, 0);
    expectVec(p.outTangents[0], 0, kKappa);
    expectVec(p.points[1], 0, 1, 0);
    expectVec(p.inTangents[1], -kKappa, 0);
    // The repeated first point gives the fourth curve a stored end, and exact equality means that
    // closing adds no short extra edge.
    EXPECT_EQ(p.points[4].x, p.points[0].x);
    EXPECT_EQ(p.points[4].y, p.points[0].y);

    QKDNShape big;
    big.circle(10, -5, 100);
    QKDNSegmentPath c = only(big);
    for (size_t i = 0; i < 4; ++i) {
        const double dx = c.controlPoint1(i).x - c.points[i].x, dy = c.controlPoint1(i).y - c.points[i].y;
        EXPECT_NEAR(std::hypot(dx, dy), kKappa * 100, 1e-4) << i;
    }
    EXPECT_LT(ellipseDeviation(c, {0, 1, 2, 3}, 10, -5, 100, 100), 3e-4);

    QKDNShape e;
    e.ellipse(1, 2, 30, 10);
    EXPECT_LT(ellipseDeviation(only(e), {0, 1, 2, 3}, 1, 2, 30, 10), 3e-4);
}

TEST(QKShape, VerbsWithoutACurrentPathDoNothing) {
    QKDNShape s;
    s.lineTo(1, 1);
    s.bezierTo(1, 1, 2, 2);
    s.bezierTo(1, 1, 2, 2, 3, 3);
    s.closePath();
    EXPECT_TRUE(s.segments().empty());

    s.moveTo(0, 0);
    // One point is not enough for the shape to close, unlike closePath(true) on a bare path, which
    // sets the flag even without points.
    s.closePath();
    EXPECT_FALSE(only(s).closed);

    s.lineTo(5, 0);
    s.closePath();
    EXPECT_TRUE(only(s).closed);
    // The closed path stays current.
    s.lineTo(5, 5);
    ASSERT_EQ(only(s).points.size(), 3u);
    EXPECT_TRUE(only(s).closed);

    s.moveTo(9, 9);
    EXPECT_EQ(s.segments().size(), 2u);
    // clear must also forget the current path, or the lineTo below would add to one that is no
    // longer listed.
    s.clear();
    EXPECT_TRUE(s.segments().empty());
    s.lineTo(1, 1);
    EXPECT_TRUE(s.segments().empty());
}

TEST(QKShape, TransformsMatchGlm) {
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> u(-1, 1);
    QKDNShape s;
    s.moveTo(1, 0);
    s.bezierTo(2, 0, 0.5f, 0.5f, 0, 1);
    s.lineTo(-0.5f, 0.25f);
    for (int i = 0; i < 20; ++i) {
        s.bezierTo(u(rng), u(rng), u(rng), u(rng), u(rng), u(rng));
    }
    const QKDNSegmentPath before = only(s);

    // glm matrices are column-major: a, b fill the first column, c, d the second and tx, ty the
    // fourth. So the affine row takes (1, 0) to (0.5 + 0.125, 0.25 - 0.5) = (0.625, -0.25).
    struct Row {
        const char* name;
        std::function<void(QKDNShape&)> apply;
        glm::mat4 reference;
    } rows[] = {
        {"rotate 90", [](QKDNShape& t) { t.rotate(90); },
         glm::rotate(glm::mat4(1), glm::radians(90.0f), glm::vec3(0, 0, 1))},
        {"rotate -33", [](QKDNShape& t) { t.rotate(-33); },
         glm::rotate(glm::mat4(1), glm::radians(-33.0f), glm::vec3(0, 0, 1))},
        {"translate", [](QKDNShape& t) { t.translate(5, 0); }, glm::translate(glm::mat4(1), glm::vec3(5, 0, 0))},
        {"scale", [](QKDNShape& t) { t.scale(2, -0.5f); }, glm::scale(glm::mat4(1), glm::vec3(2, -0.5f, 1))},
        {"affine", [](QKDNShape& t) { t.applyTransform(QKDNAffine(0.5f, 0.25f, -0.75f, 1, 0.125f, -0.5f)); },
         glm::mat4(0.5f, 0.25f, 0, 0, -0.75f, 1, 0, 0, 0, 0, 1, 0, 0.125f, -0.5f, 0, 1)},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        QKDNShape t = s;
        r.apply(t);
        const QKDNSegmentPath after = only(t);
        auto map = [&](const QKDNVec2& p) { return r.reference * glm::vec4(p.x, p.y, 0, 1); };
        for (size_t i = 0; i < before.points.size(); ++i) {
            const glm::vec4 p = map(before.points[i]);
            expectVec(after.points[i], p.x, p.y);
            for (auto h : {std::make_pair(&before.inTangents[i], &after.inTangents[i]),
                           std::make_pair(&before.outTangents[i], &after.outTangents[i])}) {
                // Straight segments must stay exactly straight; rounding left in a zero handle
                // could turn a line into a curve.
                if (QKDNSegmentPath::isZeroHandle(*h.first)) {
                    EXPECT_EQ(h.second->x, 0);
                    EXPECT_EQ(h.second->y, 0);
                } else {
                    // A handle is an offset, so its tip is mapped as a point and the mapped point
                    // is subtracted. That cancels the translation.
                    const glm::vec4 a = map(QKDNVec2(before.points[i].x + h.first->x,
                                                     before.points[i].y + h.first->y));
                    expectVec(*h.second, a.x - p.x, a.y - p.y);
                }
            }
        }
    }

    // The examples: (1, 0) turns to (0, 1), and so does its handle (1, 0).
    QKDNSegmentPath turned = before;
    turned.rotate(90);
    expectVec(turned.points[0], 0, 1);
    expectVec(turned.outTangents[0], 0, 1);
    QKDNSegmentPath moved = before;
    moved.translate(5, 0);
    for (size_t i = 0; i < before.points.size(); ++i) {
        EXPECT_EQ(moved.points[i].x, before.points[i].x + 5);
        EXPECT_EQ(moved.points[i].y, before.points[i].y);
        EXPECT_NEAR(moved.inTangents[i].x, before.inTangents[i].x, 1e-6);
        EXPECT_NEAR(moved.outTangents[i].x, before.outTangents[i].x, 1e-6);
        EXPECT_NEAR(moved.inTangents[i].y, before.inTangents[i].y, 1e-6);
        EXPECT_NEAR(moved.outTangents[i].y, before.outTangents[i].y, 1e-6);
    }
}

TEST(QKShape, CopiesAreIndependent) {
    QKDNShape a;
    a.rect(0, 0, 1, 1);
    a.moveTo(5, 5);
    QKDNShape b(a);
    ASSERT_EQ(b.segments().size(), 2u);
    // segments() yields pointers, so differing addresses show that the path was duplicated rather
    // than shared.
    EXPECT_NE(b.segments()[0], a.segments()[0]);
    // The copy's current path is its own last path.
    b.lineTo(6, 6);
    EXPECT_EQ(b.segments()[1]->points.size(), 2u);
    EXPECT_EQ(a.segments()[1]->points.size(), 1u);
    b.translate(1, 0);
    EXPECT_EQ(a.segments()[0]->points[0].x, 0);

    QKDNShape c;
    c.circle(0, 0, 3);
    c = a;
    ASSERT_EQ(c.segments().size(), 2u);
    c.lineTo(7, 7);
    EXPECT_EQ(a.segments()[1]->points.size(), 1u);
    // c must own its paths, so emptying the source leaves both of them in place.
    a.clear();
    EXPECT_EQ(c.segments().size(), 2u);

    // Copies of a shape without a current path have none either.
    QKDNShape empty;
    QKDNShape d(empty);
    d.lineTo(1, 1);
    EXPECT_TRUE(d.segments().empty());

    QKDNShape& self = c;
    std::vector<QKDNSegmentPath*> before = c.segments();
    c = self;
    // Self-assignment must keep the very same path objects. Their points (5, 5) and (7, 7) stay as
    // well, so the next lineTo makes three.
    EXPECT_EQ(c.segments(), before);
    c.lineTo(8, 8);
    EXPECT_EQ(c.segments()[1]->points.size(), 3u);
}
