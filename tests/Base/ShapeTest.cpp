/*
 * Tests how shapes are built from contours, measured, transformed, split, copied and read from
 * JSON. Curves are checked by sampling their control points with bezierAt and comparing the
 * samples with the exact circle or ellipse. Several drawing calls depend on a current path, which
 * moveTo starts and closePath or clear ends, so the order of calls is part of what is tested.
 * Shapes returned by the create functions, duplicate and split belong to the caller and are
 * deleted here. Log output is checked in a child process, and one list of malformed JSON serves
 * both the check of the resulting shapes and the count of error lines.
 */
#include <gtest/gtest.h>

#include <rapidjson/document.h>

#include <cmath>
#include <string>
#include <vector>

#include "Base/Mat4.h"
#include "Base/Shape.h"
#include "GeometryRef.h"
#include "support/TestUtil.h"

using namespace Orvanta::Core;
using GeometryRef::bezierAt;
using GeometryRef::P;

namespace {

const double kPi = 3.14159265358979323846;

// Largest relative deviation of the shape's outline from the circle.
double maxRadialDeviation(const Shape& s, double cx, double cy, double r) {
    double worst = 0;
    for (Path* p : s.getPaths()) {
        for (Line* seg : p->getSegments()) {
            for (int i = 0; i <= 200; i++) {
                P q = bezierAt(seg->getPoints(), i / 200.0);
                // Dividing by r makes the deviation relative, so one bound serves all sizes: 3e-4
                // is 0.009 units at radius 30.
                worst = std::max(worst, std::fabs(std::hypot(q.x - cx, q.y - cy) / r - 1));
            }
        }
    }
    return worst;
}

// Gives one point more than the path has segments and leaves out the inner control points of
// curves. The closing edge does not appear, since closing adds no segment.
std::vector<Vec2> endPoints(Path* p) {
    std::vector<Vec2> out{p->getFirstPoint()};
    for (Line* s : p->getSegments()) {
        out.push_back(s->lastPoint());
    }
    return out;
}

// The parse result is not checked here: after a parse error the new document is still null, so
// addPathFromJson has to reject that as it does other wrong types.
void loadJson(Shape& s, const char* text) {
    rapidjson::Document doc;
    doc.Parse(text);
    s.addPathFromJson(doc);
}

// Each entry must add no path and log exactly one error, so a new entry has to do both. Some fail
// to parse, some have the wrong type at some depth, and some hold a bad number: 1e39 is a valid
// double but beyond the range of float. Others put a bad part after a good path, which must reject
// the good path too.
const char* const kMalformedShapes[] = {
    "",
    "not json",
    "{",
    "[",
    "null",
    "true",
    "42",
    "\"lines\"",
    "{}",
    R"({"lines": [[[0,0],[1,1]]]})",
    "[]",
    "[1]",
    "[null]",
    "[[]]",
    R"(["x"])",
    "[{}]",
    R"([{"open": true, "hole": true}])",
    R"([{"lines": 5}])",
    R"([{"lines": {}}])",
    R"([{"lines": []}])",
    R"([{"lines": null}])",
    R"([{"lines": [1, 2]}])",
    R"([{"lines": [[[0,0]]]}])",
    R"([{"lines": [[[0,0],[1,1],[2,2]]]}])",
    R"([{"lines": [[[0,0],[1,1],[2,2],[3,3],[4,4]]]}])",
    R"([{"lines": [[[0],[1,1]]]}])",
    R"([{"lines": [[[],[1,1]]]}])",
    R"([{"lines": [[["a","b"],[1,1]]]}])",
    R"([{"lines": [[[0,0],null]]}])",
    R"([{"lines": [[[0,0],[1,{}]]]}])",
    R"([{"lines": [[[0,0],[true,1]]]}])",
    R"([{"lines": [[[0,0],{"x":1,"y":1}]]}])",
    R"([{"lines": [[[0,0],[1e39,0]]]}])",
    R"([{"lines": [[[0,0],[1e400,0]]]}])",
    R"([{"lines": [[[NaN,0],[1,1]]]}])",
    R"([{"lines": [[[0,0],[1,1]]]}, 7])",
    R"([{"lines": [[[0,0],[1,1]]]}, {"lines": [[[0,0],["1",1]]]}])",
    R"([{"lines": [[[0,0],[1,1]]])",
    R"([{"lines": [[[0,0],[1,1],[2,2],[3,"3"]]]}])",
    "[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]",
    "\xEF\xBB\xBF\xFF\xFE",
};

}  // namespace

TEST(Shape, MoveToStartsContours) {
    Shape s;
    EXPECT_TRUE(s.isDirty());
    // A second moveTo does not move the first start point but opens another contour, so the first
    // remains as a path without segments.
    s.moveTo(1, 1);
    s.moveTo(2, 2);
    ASSERT_EQ(s.getPaths().size(), 2u);
    EXPECT_TRUE(s.getPaths()[0]->getSegments().empty());
    EXPECT_EQ(s.getPaths()[1]->getFirstPoint(), Vec2(2, 2));

    s.lineTo(5, 2);
    s.closePath();
    // After closePath there is no current path, so this line and the two curves that follow are
    // dropped and the closed contour keeps its single segment.
    s.lineTo(9, 9);
    s.bezierTo(1, 1, 2, 2, 3, 3);
    s.quadTo(1, 1, 2, 2);
    EXPECT_EQ(s.getPaths().size(), 2u);
    EXPECT_EQ(s.getPaths()[1]->getSegments().size(), 1u);
    EXPECT_TRUE(s.getPaths()[1]->isClosed());

    // An arc after closePath starts a new contour.
    s.arc(0, 0, 5, 0, 1, 2);
    ASSERT_EQ(s.getPaths().size(), 3u);
    EXPECT_EQ(s.getPaths()[2]->getFirstPoint(), Vec2(5, 0));
}

TEST(Shape, RectAndRoundRect) {
    Shape* r = Shape::createRect(1, 2, 10, 5);
    ASSERT_EQ(r->getPaths().size(), 1u);
    // The outline runs along y first and has three lines for four corners. Their lengths 5 + 10 +
    // 5 give the 20 expected below.
    EXPECT_EQ(endPoints(r->getPaths()[0]),
              (std::vector<Vec2>{Vec2(1, 2), Vec2(1, 7), Vec2(11, 7), Vec2(11, 2)}));
    EXPECT_TRUE(r->getPaths()[0]->isClosed());
    // Closing adds no segment, so the closing edge has no length.
    EXPECT_FLOAT_EQ(r->getLength(), 20);
    EXPECT_EQ(r->getBbox(), Rect(1, 2, 10, 5));

    // Below 0.1 the corners stay square.
    Shape* sq = Shape::createRoundRect(1, 2, 10, 5, 0.05f, RoundRectAll);
    EXPECT_EQ(endPoints(sq->getPaths()[0]), endPoints(r->getPaths()[0]));
    delete sq;
    delete r;

    // Radius beyond half the width: the horizontal radius is half the width.
    Shape* wide = Shape::createRoundRect(0, 0, 10, 40, 8, RoundRectAll);
    Path* p = wide->getPaths()[0];
    // The radius of 8 is cut to 5 in x but stays 8 in y, so the first corner runs from (5, 0) to
    // (0, 8).
    EXPECT_EQ(p->getFirstPoint(), Vec2(5, 0));
    ASSERT_EQ(p->getSegments().size(), 7u);
    EXPECT_EQ(p->getSegments()[0]->lastPoint(), Vec2(0, 8));
    EXPECT_EQ(wide->getBbox(), Rect(0, 0, 10, 40));
    delete wide;

    // Rounded corners are quarter circles.
    Shape* round = Shape::createRoundRect(0, 0, 100, 60, 20, RoundRectAll);
    double worst = 0;
    // The centres are listed in the order in which the path reaches the corners, because the index
    // goes up by one with each curve.
    double centres[4][2] = {{20, 20}, {20, 40}, {80, 40}, {80, 20}};
    int corner = 0;
    for (Line* seg : round->getPaths()[0]->getSegments()) {
        if (!seg->isBezier()) {
            continue;
        }
        for (int i = 0; i <= 100; i++) {
            P q = bezierAt(seg->getPoints(), i / 100.0);
            double d = std::hypot(q.x - centres[corner][0], q.y - centres[corner][1]);
            worst = std::max(worst, std::fabs(d / 20 - 1));
        }
        corner++;
    }
    EXPECT_EQ(corner, 4);
    // One cubic per quarter circle strays from the true circle by about 2.7e-4 of the radius, so
    // this bound leaves little room for a wrong control point.
    EXPECT_LT(worst, 3e-4);
    delete round;

    // Only the named corners are rounded.
    Shape* one = Shape::createRoundRect(0, 0, 10, 10, 2, static_cast<RoundRectType>(RoundRectBottomRight));
    p = one->getPaths()[0];
    // The top left corner is square here, so the path starts at the corner itself and not a radius
    // away from it.
    EXPECT_EQ(p->getFirstPoint(), Vec2(0, 0));
    int curves = 0;
    for (Line* seg : p->getSegments()) {
        curves += seg->isBezier() ? 1 : 0;
    }
    EXPECT_EQ(curves, 1);
    delete one;

    // Negative width: corners still bend into the rectangle.
    Shape* neg = Shape::createRoundRect(10, 0, -10, 10, 3, RoundRectAll);
    // The rectangle covers x from 0 to 10, drawn from the right. The start is 10 - 3 = 7, so the
    // radius follows the sign of the width; otherwise it would be 13, outside the rectangle.
    EXPECT_EQ(neg->getPaths()[0]->getFirstPoint(), Vec2(7, 0));
    Rect b = neg->getBbox();
    EXPECT_NEAR(b.x, 0, 1e-5);
    EXPECT_NEAR(b.getRight(), 10, 1e-5);
    for (Line* seg : neg->getPaths()[0]->getSegments()) {
        // A Bezier curve stays within the hull of its control points, so checking these is enough
        // to keep the whole curve inside.
        for (const Vec2& c : seg->getPoints()) {
            EXPECT_GE(c.x, -1e-5f);
            EXPECT_LE(c.x, 10 + 1e-5f);
        }
    }
    delete neg;
}

TEST(Shape, CirclesAndEllipsesFollowTheCurve) {
    Shape* c = Shape::createCircle(Vec2(50, 40), 30);
    ASSERT_EQ(c->getPaths().size(), 1u);
    EXPECT_EQ(c->getPaths()[0]->getSegments().size(), 4u);
    EXPECT_TRUE(c->getPaths()[0]->isClosed());
    EXPECT_LT(maxRadialDeviation(*c, 50, 40, 30), 3e-4);
    EXPECT_NEAR(c->getLength(), 2 * kPi * 30, 2 * kPi * 30 * 3e-4);
    Rect b = c->getBbox();
    EXPECT_NEAR(b.x, 20, 1e-4);
    EXPECT_NEAR(b.width, 60, 1e-4);
    delete c;

    Shape* e = Shape::createEllipse(0, 0, 40, 10);
    double worst = 0;
    for (Line* seg : e->getPaths()[0]->getSegments()) {
        for (int i = 0; i <= 200; i++) {
            P q = bezierAt(seg->getPoints(), i / 200.0);
            // The last two arguments of createEllipse are radii, not diameters: the divisors are
            // 40 squared and 10 squared.
            worst = std::max(worst, std::fabs(std::sqrt(q.x * q.x / 1600 + q.y * q.y / 100) - 1));
        }
    }
    EXPECT_LT(worst, 3e-4);
    delete e;
}

TEST(Shape, ArcSweeps) {
    // Direction 2 sweeps towards larger angles and 1 towards smaller ones, with one curve for each
    // started quarter turn. From 0 to a quarter turn, direction 2 needs one curve and direction 1
    // goes the long way with three. Sweeps beyond a full turn, such as 0 to 3 pi or 1 to -9, are
    // cut to one turn, and equal angles still give one curve.
    struct Case {
        float a0, a1;
        int dir;
        size_t pieces;
        double sweep;  // signed, radians
    } cases[] = {
        {0, static_cast<float>(3 * kPi), 2, 4, 2 * kPi},
        {0, static_cast<float>(kPi / 2), 2, 1, kPi / 2},
        {0, static_cast<float>(kPi / 2), 1, 3, -1.5 * kPi},
        {static_cast<float>(kPi / 2), 0, 2, 3, 1.5 * kPi},
        {static_cast<float>(kPi / 2), 0, 1, 1, -kPi / 2},
        {1, -9, 1, 4, -2 * kPi},
        {0.3f, 0.3f, 2, 1, 0},
    };
    for (const auto& k : cases) {
        Shape s;
        s.arc(10, 20, 50, k.a0, k.a1, k.dir);
        ASSERT_EQ(s.getPaths().size(), 1u);
        Path* p = s.getPaths()[0];
        EXPECT_EQ(p->getSegments().size(), k.pieces) << k.a0 << " " << k.a1 << " " << k.dir;
        EXPECT_LT(maxRadialDeviation(s, 10, 20, 50), 3e-4);
        EXPECT_NEAR(p->getFirstPoint().x, 10 + 50 * std::cos(k.a0), 1e-3);
        EXPECT_NEAR(p->getFirstPoint().y, 20 + 50 * std::sin(k.a0), 1e-3);
        // The end point alone cannot tell the directions apart: from 0, sweeps of pi / 2 and -1.5
        // pi end at the same place, which is why the midpoint is checked as well.
        double end = k.a0 + k.sweep;
        EXPECT_NEAR(p->getLastPoint().x, 10 + 50 * std::cos(end), 1e-3);
        EXPECT_NEAR(p->getLastPoint().y, 20 + 50 * std::sin(end), 1e-3);
        // The middle of the outline lies on the swept side.
        double mid = k.a0 + k.sweep / 2;
        Vec2 m = p->getPointAt(0.5f);
        EXPECT_NEAR(m.x, 10 + 50 * std::cos(mid), 0.1);
        EXPECT_NEAR(m.y, 20 + 50 * std::sin(mid), 0.1);
        // The added 1e-4 is for the row with equal angles, where the relative tolerance would be
        // zero.
        EXPECT_NEAR(s.getLength(), 50 * std::fabs(k.sweep), 50 * std::fabs(k.sweep) * 3e-4 + 1e-4);
        for (Line* seg : p->getSegments()) {
            for (const Vec2& c : seg->getPoints()) {
                // A sweep of zero is where a division could produce NaN in the control points, so
                // they are checked one by one.
                EXPECT_TRUE(std::isfinite(c.x) && std::isfinite(c.y));
            }
        }
    }
    // With a current path the arc is joined by a line.
    Shape j;
    j.moveTo(0, 0);
    j.arc(100, 0, 10, 0, static_cast<float>(kPi), 2);
    ASSERT_EQ(j.getPaths().size(), 1u);
    EXPECT_FALSE(j.getPaths()[0]->getSegments()[0]->isBezier());
    // The arc begins at 100 + 10 on the x axis, and the joining line runs there from the current
    // point.
    EXPECT_EQ(j.getPaths()[0]->getSegments()[0]->lastPoint(), Vec2(110, 0));
    // NaN angles draw nothing.
    Shape n;
    n.arc(0, 0, 10, NAN, 1, 2);
    EXPECT_TRUE(n.getPaths().empty());
}

TEST(Shape, ArcToRoundsTheCorner) {
    Shape s;
    s.moveTo(0, 0);
    s.arcTo(10, 0, 10, 10, 2);
    Path* p = s.getPaths()[0];
    ASSERT_GE(p->getSegments().size(), 2u);
    // A line to the tangent point, then the arc about (8, 2).
    EXPECT_FALSE(p->getSegments()[0]->isBezier());
    EXPECT_NEAR(p->getSegments()[0]->lastPoint().x, 8, 1e-4);
    EXPECT_NEAR(p->getSegments()[0]->lastPoint().y, 0, 1e-4);
    // At a right angle the tangent points lie one radius from the corner, at (8, 0) and (10, 2).
    // The path stops at the second and does not go on to (10, 10).
    EXPECT_NEAR(p->getLastPoint().x, 10, 1e-4);
    EXPECT_NEAR(p->getLastPoint().y, 2, 1e-4);
    double worst = 0;
    // Starts at 1 to skip the straight line, whose points are not on the circle.
    for (size_t i = 1; i < p->getSegments().size(); i++) {
        for (int k = 0; k <= 100; k++) {
            P q = bezierAt(p->getSegments()[i]->getPoints(), k / 100.0);
            worst = std::max(worst, std::fabs(std::hypot(q.x - 8, q.y - 2) / 2 - 1));
        }
    }
    EXPECT_LT(worst, 3e-4);

    // Turning the other way: centre below the first leg.
    Shape o;
    o.moveTo(0, 0);
    o.arcTo(10, 0, 10, -10, 2);
    Path* q = o.getPaths()[0];
    EXPECT_NEAR(q->getLastPoint().x, 10, 1e-4);
    EXPECT_NEAR(q->getLastPoint().y, -2, 1e-4);
    // The line is 8 long and the quarter arc about 3.14, so 0.9 of the length is about 10.03 and
    // falls on the arc.
    Vec2 m = q->getPointAt(0.9f);
    EXPECT_NEAR(std::hypot(m.x - 8, m.y + 2), 2, 1e-3);

    // Degenerate corners: a single line to the corner.
    struct Case {
        // The rows are: start on the corner, a straight line, end on the corner, radius 0, a full
        // turn back, and almost a full turn back. In the last the legs are about 1e-5 radians
        // apart, which would put the tangent point some 400000 units away.
        Vec2 start, corner, end;
        float r;
    } cases[] = {
        {Vec2(5, 5), Vec2(5, 5), Vec2(10, 10), 2},
        {Vec2(0, 0), Vec2(5, 0), Vec2(10, 0), 2},
        {Vec2(0, 0), Vec2(5, 5), Vec2(5, 5), 2},
        {Vec2(0, 0), Vec2(5, 0), Vec2(5, 5), 0},
        {Vec2(0, 0), Vec2(10, 0), Vec2(5, 0), 2},
        {Vec2(0, 0), Vec2(10, 0), Vec2(0, 0.0001f), 2},
    };
    for (const auto& k : cases) {
        Shape d;
        d.moveTo(k.start);
        d.arcTo(k.corner, k.end, k.r);
        ASSERT_EQ(d.getPaths()[0]->getSegments().size(), 1u);
        EXPECT_FALSE(d.getPaths()[0]->getSegments()[0]->isBezier());
        EXPECT_EQ(d.getPaths()[0]->getLastPoint(), k.corner);
    }
    // Without a current path nothing happens.
    Shape none;
    // Unlike arc, which opens its own contour, arcTo needs a current point to draw from.
    none.arcTo(1, 1, 2, 2, 1);
    EXPECT_TRUE(none.getPaths().empty());
}

TEST(Shape, SegmentCircleAndStrips) {
    Shape s;
    s.moveTo(0, 0);
    // The circle opens its own path and leaves the earlier moveTo as an empty one. Six points need
    // five segments, and the lineTo after it is ignored because the circle leaves no current path.
    s.segmentCircle(Vec2(0, 0), 10, 6);
    s.lineTo(50, 50);
    ASSERT_EQ(s.getPaths().size(), 2u);
    EXPECT_EQ(s.getPaths()[1]->getSegments().size(), 5u);
    EXPECT_TRUE(s.getPaths()[0]->getSegments().empty());
    s.lineStrip({Vec2(0, 0), Vec2(1, 0), Vec2(1, 1)});
    EXPECT_EQ(s.getPaths().size(), 3u);
    s.smoothLineStrip({Vec2(0, 0), Vec2(10, 0), Vec2(20, 0)}, false, 1);
    EXPECT_EQ(s.getPaths().size(), 4u);
    s.smoothLineStrip({}, false, 1);
    EXPECT_EQ(s.getPaths().size(), 4u);
}

TEST(Shape, NullPathIsLogged) {
    // The exit code carries the check on the shape out of the child, while the captured output
    // carries the log lines.
    auto result = TestUtil::runInChild([] {
        Shape s;
        s.appendPath(nullptr);
        // An empty strip yields no path and is reported in the same way as the null pointer above,
        // which makes the two hits expected below.
        s.smoothLineStrip({}, true, 1);
        return s.getPaths().empty() ? 0 : 1;
    });
    ASSERT_TRUE(result.exited);
    EXPECT_EQ(result.exitCode, 0);
    int hits = 0;
    for (const std::string& line : TestUtil::splitLines(result.out)) {
        if (TestUtil::matchesRegex(line, R"(.*\[INFO\] \[OrvantaCore\] .* : path is nullptr )")) {
            hits++;
        }
    }
    EXPECT_EQ(hits, 2) << result.out;
}

TEST(Shape, CopiesAndCurrentPath) {
    Shape s;
    s.rect(0, 0, 10, 10);
    s.moveTo(20, 20);
    s.lineTo(30, 20);
    float len = s.getLength();

    Shape copy(s);
    EXPECT_TRUE(copy.isDirty());
    ASSERT_EQ(copy.getPaths().size(), 2u);
    // The copy has path objects of its own, so the line added to it later must not reach the
    // source. That line also shows that the current path is carried over to the copy's own last
    // path.
    EXPECT_NE(copy.getPaths()[0], s.getPaths()[0]);
    EXPECT_FLOAT_EQ(copy.getLength(), len);
    copy.lineTo(30, 30);
    EXPECT_EQ(copy.getPaths()[1]->getSegments().size(), 2u);
    EXPECT_EQ(s.getPaths()[1]->getSegments().size(), 1u);

    Shape assigned;
    assigned.rect(5, 5, 1, 1);
    assigned = s;
    EXPECT_EQ(assigned.getPaths().size(), 2u);
    Shape& self = assigned;
    // Assigning a shape to itself must keep both paths; releasing them before copying would leave
    // nothing to copy.
    assigned = self;
    EXPECT_EQ(assigned.getPaths().size(), 2u);

    Shape* dup = s.duplicate();
    EXPECT_FLOAT_EQ(dup->getLength(), len);
    dup->lineTo(40, 40);
    EXPECT_EQ(dup->getPaths()[1]->getSegments().size(), 2u);
    delete dup;

    Shape closed;
    closed.rect(0, 0, 1, 1);
    Shape* d2 = closed.duplicate();
    // The source was closed, so its duplicate has no current path and the line is dropped.
    d2->lineTo(9, 9);
    EXPECT_EQ(d2->getPaths()[0]->getSegments().size(), 3u);
    delete d2;

    Shape target;
    target.moveTo(1, 1);
    // copy replaces the contents: the path from moveTo is gone and the count is 2, not 3.
    target.copy(&s);
    EXPECT_EQ(target.getPaths().size(), 2u);
    EXPECT_FLOAT_EQ(target.getLength(), len);
    EXPECT_EQ(target.getBbox(), s.getBbox());
    target.copy(&target);
    EXPECT_EQ(target.getPaths().size(), 2u);

    target.clear();
    EXPECT_TRUE(target.getPaths().empty());
    // clear also drops the current path, so a line drawn straight afterwards has nothing to
    // extend.
    target.lineTo(1, 1);
    EXPECT_TRUE(target.getPaths().empty());
}

TEST(Shape, BoxesLengthsAndTransforms) {
    Shape s;
    s.rect(0, 0, 10, 10);
    s.rect(20, 5, 10, 20);
    EXPECT_EQ(s.getBbox(), Rect(0, 0, 30, 25));
    EXPECT_FLOAT_EQ(s.getLength(), 80);
    // Returns whether there was anything to update. Reading the box and the length has already
    // brought the shape up to date, so the answer is false.
    EXPECT_FALSE(s.commitShape());

    s.translate(5, -5);
    EXPECT_TRUE(s.isDirty());
    EXPECT_EQ(s.getBbox(), Rect(5, -5, 30, 25));
    // Scaling is about the origin and not the shape's corner, so the position changes with the
    // size: x 5 becomes 10 and y -5 becomes -2.5.
    s.scale(2, 0.5f);
    EXPECT_EQ(s.getBbox(), Rect(10, -2.5f, 60, 12.5f));
    // The angle is in degrees, and a quarter turn maps (x, y) to (-y, x). The y range -2.5 to 10
    // becomes x from -10 to 2.5, and the x range 10 to 70 becomes y.
    s.rotate(90);
    Rect r = s.getBbox();
    EXPECT_NEAR(r.x, -10, 1e-4);
    EXPECT_NEAR(r.y, 10, 1e-4);
    EXPECT_NEAR(r.width, 12.5f, 1e-4);
    EXPECT_NEAR(r.height, 60, 1e-4);

    Mat4 m = Mat4::identity();
    m.translate(1, 2, 0);
    s.applyMatrix(&m);
    EXPECT_NEAR(s.getBbox().x, -9, 1e-4);
    EXPECT_NEAR(s.getBbox().y, 12, 1e-4);
    // A null matrix is ignored, and the box worked out after the next transform relies on that.
    s.applyMatrix(nullptr);

    Affine a(true);
    a.setTranslate(9, -12);
    s.transform(a);
    // Unlike translate, transform leaves the shape's dirty flag down, yet the box read next
    // already includes the move.
    EXPECT_FALSE(s.isDirty());
    EXPECT_NEAR(s.getBbox().x, 0, 1e-4);
    EXPECT_NEAR(s.getBbox().y, 0, 1e-4);

    // Index 7 is past the two paths, but the shape is still marked, so commitShape reports work to
    // do.
    s.markShapePathDirty(7);
    EXPECT_TRUE(s.commitShape());
    s.markShapeDirty();
    EXPECT_TRUE(s.getPaths()[0]->isDirty());
    EXPECT_TRUE(s.commitShape());
}

TEST(Shape, Directions) {
    Shape s;
    EXPECT_EQ(s.getBackPathDirection(), Path2DirectionNormal);
    // Without any path this does nothing, and it must not fail.
    s.setBackPathDirection();
    s.moveTo(0, 0);
    s.lineTo(10, 0);
    s.lineTo(10, 10);
    // Without an argument the direction is worked out from the points. This triangle has a signed
    // area of +50 by the shoelace formula, which counts as reverse.
    s.setBackPathDirection();
    EXPECT_EQ(s.getBackPathDirection(), Path2DirectionReverse);
    s.closePath();
    // Acts on the last path even when it is closed, so it does not need a current path as the
    // drawing calls do.
    s.setBackPathDirection(Path2DirectionNormal);
    EXPECT_EQ(s.getPaths()[0]->getDirection(), Path2DirectionNormal);
    s.rect(0, 0, 1, 1);
    s.setPathDirection(Path2DirectionReverse, 0);
    // An index past the last path is ignored.
    s.setPathDirection(Path2DirectionReverse, 5);
    EXPECT_EQ(s.getPaths()[0]->getDirection(), Path2DirectionReverse);
    EXPECT_EQ(s.getBackPathDirection(), Path2DirectionNormal);
}

TEST(Shape, SplitByLength) {
    Shape s;
    s.moveTo(0, 0);
    s.lineTo(10, 0);
    s.moveTo(0, 10);
    s.lineTo(10, 10);

    // The total length is 20, so the cut at 10 falls exactly between the two paths. Neither half
    // may receive an empty piece of the other's path.
    ShapePair half = s.split(0.5f);
    ASSERT_EQ(half.first->getPaths().size(), 1u);
    ASSERT_EQ(half.second->getPaths().size(), 1u);
    EXPECT_EQ(endPoints(half.first->getPaths()[0]), (std::vector<Vec2>{Vec2(0, 0), Vec2(10, 0)}));
    EXPECT_EQ(endPoints(half.second->getPaths()[0]), (std::vector<Vec2>{Vec2(0, 10), Vec2(10, 10)}));
    EXPECT_FALSE(half.first->isDirty());
    delete half.first;
    delete half.second;

    // The cut at length 15 takes the whole first path and 5 units of the second, which is then
    // divided at (5, 10).
    ShapePair q = s.split(0.75f);
    ASSERT_EQ(q.first->getPaths().size(), 2u);
    ASSERT_EQ(q.second->getPaths().size(), 1u);
    EXPECT_EQ(q.first->getPaths()[1]->getLastPoint(), Vec2(5, 10));
    EXPECT_FLOAT_EQ(q.first->getLength(), 15);
    EXPECT_FLOAT_EQ(q.second->getLength(), 5);
    delete q.first;
    delete q.second;

    // At either end one side is a shape without paths and not a null pointer, so both still have
    // to be deleted.
    ShapePair start = s.split(0);
    EXPECT_TRUE(start.first->getPaths().empty());
    EXPECT_EQ(start.second->getPaths().size(), 2u);
    delete start.first;
    delete start.second;
    ShapePair end = s.split(1);
    EXPECT_EQ(end.first->getPaths().size(), 2u);
    EXPECT_TRUE(end.second->getPaths().empty());
    delete end.first;
    delete end.second;

    // Keeps the stretch from length 5 to 15: the second half of the first path and the first half
    // of the second.
    Shape* mid = s.split(0.25f, 0.75f);
    EXPECT_FLOAT_EQ(mid->getLength(), 10);
    ASSERT_EQ(mid->getPaths().size(), 2u);
    EXPECT_EQ(mid->getPaths()[0]->getFirstPoint(), Vec2(5, 0));
    EXPECT_EQ(mid->getPaths()[1]->getLastPoint(), Vec2(5, 10));
    delete mid;
    Shape* none = s.split(0.4f, 0.4f);
    EXPECT_TRUE(none->getPaths().empty());
    delete none;

    // Zero-length paths: no fraction is reached, everything goes first.
    Shape z;
    z.moveTo(1, 1);
    z.lineTo(1, 1);
    z.moveTo(2, 2);
    z.lineTo(2, 2);
    ShapePair zs = z.split(0.5f);
    EXPECT_EQ(zs.first->getPaths().size(), 2u);
    EXPECT_TRUE(zs.second->getPaths().empty());
    delete zs.first;
    delete zs.second;
}

TEST(Shape, DistanceToSegment) {
    // The result is the squared distance, so 3 units give 9. Beyond either end the nearer end
    // point counts, and 3 and 4 units give 25.
    EXPECT_FLOAT_EQ(DeDistPtSegS(5, 3, 0, 0, 10, 0), 9);
    EXPECT_FLOAT_EQ(DeDistPtSegS(-3, 4, 0, 0, 10, 0), 25);
    EXPECT_FLOAT_EQ(DeDistPtSegS(13, 4, 0, 0, 10, 0), 25);
    // Both ends coincide, so the distance is taken to that point without dividing by the segment's
    // length.
    EXPECT_FLOAT_EQ(DeDistPtSegS(3, 4, 0, 0, 0, 0), 25);
}

TEST(Shape, MaskJsonContours) {
    const char* triangle = R"([{"lines": [[[0,0],[10,0]], [[10,0],[10,10]]]}])";
    Shape s;
    loadJson(s, triangle);
    ASSERT_EQ(s.getPaths().size(), 1u);
    Path* p = s.getPaths()[0];
    EXPECT_EQ(endPoints(p), (std::vector<Vec2>{Vec2(0, 0), Vec2(10, 0), Vec2(10, 10)}));
    EXPECT_TRUE(p->isClosed());
    EXPECT_EQ(p->getDirection(), Path2DirectionNormal);

    Shape open;
    loadJson(open, R"([{"lines": [[[0,0],[10,0]], [[10,0],[10,10]]], "open": true}])");
    ASSERT_EQ(open.getPaths().size(), 1u);
    EXPECT_FALSE(open.getPaths()[0]->isClosed());

    Shape hole;
    // Only a real boolean opens the path: the number 1 is not accepted, so the contour is closed.
    // A hole is expressed by the reversed direction.
    loadJson(hole, R"([{"lines": [[[0,0],[10,0]], [[10,0],[10,10]]], "hole": true, "open": 1}])");
    ASSERT_EQ(hole.getPaths().size(), 1u);
    EXPECT_EQ(hole.getPaths()[0]->getDirection(), Path2DirectionReverse);
    EXPECT_TRUE(hole.getPaths()[0]->isClosed());

    // Curves, later start points ignored, odd segments skipped, floats.
    Shape mixed;
    // The second segment starts where the curve ended, at (10, 0), and its own (99, 99) is
    // ignored. The three-point segment, the 7 and the single point are skipped, leaving two
    // segments. The path with no lines is dropped, so two of the three remain.
    loadJson(mixed, R"([
        {"lines": [[[1.5,2],[0,10],[10,10],[10,0]], [[99,99],[20,0]], [[1,1],[2,2],[3,3]], 7, [[4,4]]]},
        {"lines": []},
        {"lines": [[[50,50],[60,60]]], "hole": false}
    ])");
    ASSERT_EQ(mixed.getPaths().size(), 2u);
    Path* m = mixed.getPaths()[0];
    ASSERT_EQ(m->getSegments().size(), 2u);
    EXPECT_EQ(m->getFirstPoint(), Vec2(1.5f, 2));
    EXPECT_TRUE(m->getSegments()[0]->isBezier());
    EXPECT_EQ(m->getSegments()[0]->getPoints(),
              (std::vector<Vec2>{Vec2(1.5f, 2), Vec2(0, 10), Vec2(10, 10), Vec2(10, 0)}));
    EXPECT_EQ(m->getSegments()[1]->getPoints(), (std::vector<Vec2>{Vec2(10, 0), Vec2(20, 0)}));
    EXPECT_EQ(mixed.getPaths()[1]->getDirection(), Path2DirectionNormal);

    // Appended after existing contours.
    Shape more;
    more.rect(0, 0, 1, 1);
    loadJson(more, triangle);
    EXPECT_EQ(more.getPaths().size(), 2u);
}

TEST(Shape, MalformedMaskJsonGivesEmptyShapes) {
    for (const char* text : kMalformedShapes) {
        Shape s;
        loadJson(s, text);
        EXPECT_TRUE(s.getPaths().empty()) << text;
        EXPECT_EQ(s.getLength(), 0);
    }
    // A rejected value leaves existing contours alone.
    Shape kept;
    kept.rect(0, 0, 1, 1);
    // The first path is valid, but the stray 7 rejects the whole document, so the count stays at 1
    // and nothing is added in part.
    loadJson(kept, R"([{"lines": [[[0,0],[1,1]]]}, 7])");
    EXPECT_EQ(kept.getPaths().size(), 1u);
}

TEST(Shape, MalformedMaskJsonIsLogged) {
    size_t count = sizeof(kMalformedShapes) / sizeof(kMalformedShapes[0]);
    auto result = TestUtil::runInChild([] {
        for (const char* text : kMalformedShapes) {
            Shape s;
            loadJson(s, text);
        }
        return 0;
    });
    ASSERT_TRUE(result.exited);
    EXPECT_EQ(result.exitCode, 0);
    size_t errors = 0;
    bool noPaths = false;
    bool badPoint = false;
    for (const std::string& line : TestUtil::splitLines(result.out)) {
        // Each malformed entry must produce one such line, neither none nor several, because the
        // total is compared with the size of the list.
        if (line.find("[ERROR]") != std::string::npos) {
            errors++;
        }
        // The two messages are looked for over the whole output, so it is enough that some entry
        // causes each of them.
        noPaths = noPaths || line.find("shape json names no paths") != std::string::npos;
        badPoint = badPoint || line.find("shape json path 0 has a malformed point") != std::string::npos;
    }
    EXPECT_EQ(errors, count) << result.out;
    EXPECT_TRUE(noPaths);
    EXPECT_TRUE(badPoint);
}
