/*
 * Exercises Path from building and measuring to splitting, curve fitting, transforming and
 * intersecting. Expected values are worked out by hand or come from GeometryRef::bezierAt, which
 * evaluates a curve apart from Path. The length is cached behind dirty flags, so some tests call
 * getLength() first and then check what an edit marks dirty. Paths returned by pointer from the
 * factories, split() and duplicate() belong to the test, which deletes them, empty ones included.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "Base/Bezier.h"
#include "Base/Path.h"
#include "GeometryRef.h"

using namespace Orvanta::Core;
using GeometryRef::bezierAt;
using GeometryRef::P;

namespace {

// Squared distance from q to the path, by dense sampling of every segment.
double sampledDistanceSquared(Path* path, Vec2 q) {
    double best = 1e300;
    for (Line* seg : path->getSegments()) {
        // Samples lie on the curve, so the result is at or above the true distance, apart from
        // rounding. Coarse sampling can fail a tolerance check but cannot make one pass.
        for (int i = 0; i <= 2000; i++) {
            P p = bezierAt(seg->getPoints(), i / 2000.0);
            double dx = p.x - q.x;
            double dy = p.y - q.y;
            best = std::min(best, dx * dx + dy * dy);
        }
    }
    return best;
}

// An open L of two 10-unit sides, total length 20. The caller deletes it.
Path* twoSegments() {
    Path* p = new Path();
    p->moveTo(Vec2(0, 0));
    p->lineTo(Vec2(10, 0));
    p->lineTo(Vec2(10, 10));
    return p;
}

}  // namespace

TEST(Path, MoveToOnlyOnFreshPath) {
    Path p;
    EXPECT_FALSE(p.isDirty());
    p.moveTo(Vec2(1, 2));
    // The first moveTo wins; later ones are ignored both before and after a segment exists.
    p.moveTo(Vec2(5, 5));
    EXPECT_EQ(p.getFirstPoint(), Vec2(1, 2));
    p.lineTo(Vec2(3, 2));
    p.getLength();
    p.moveTo(Vec2(9, 9));
    EXPECT_EQ(p.getFirstPoint(), Vec2(1, 2));
    EXPECT_EQ(p.getLastPoint(), Vec2(3, 2));

    Path q;
    // Without a moveTo the path starts at the origin, so this segment is a 3-4-5 hypotenuse.
    q.lineTo(Vec2(3, 4));
    EXPECT_EQ(q.getSegments()[0]->startPoint(), Vec2(0, 0));
    EXPECT_FLOAT_EQ(q.getLength(), 5);
}

TEST(Path, RectLengthAndBox) {
    Path* r = Path::rect(Rect(0, 0, 10, 5));
    EXPECT_EQ(r->getSegments().size(), 4u);
    for (Line* s : r->getSegments()) {
        EXPECT_FALSE(s->isBezier());
    }
    EXPECT_TRUE(r->isClosed());
    EXPECT_FLOAT_EQ(r->getLength(), 30);
    EXPECT_EQ(r->getBbox(), Rect(0, 0, 10, 5));
    EXPECT_FALSE(r->isDirty());
    delete r;
}

// The counts fit a request limited to 3..100 and one segment fewer than that: 500 becomes 100 and
// gives 99, -4 becomes 3 and gives 2. The edge back to the start is flagged through isClosed(),
// not stored. With 100 evenly spaced points the last would sit about 2 * pi * 10 / 100 = 0.63 from
// the start, just over the 0.5 bound.
TEST(Path, SegmentCircleCounts) {
    struct Case {
        int asked;
        size_t segments;
    } cases[] = {{2, 2}, {3, 2}, {6, 5}, {7, 6}, {11, 10}, {100, 99}, {500, 99}, {-4, 2}};
    Vec2 c(50, 40);
    for (const auto& k : cases) {
        Path* p = Path::segmentCircle(c, 10, k.asked);
        EXPECT_EQ(p->getSegments().size(), k.segments) << k.asked;
        EXPECT_TRUE(p->isClosed());
        EXPECT_EQ(p->getFirstPoint(), Vec2(50, 30));
        // Points: the start and one per segment, all on the circle.
        for (Line* s : p->getSegments()) {
            EXPECT_NEAR(s->lastPoint().distance(c), 10, 1e-4);
        }
        // No point lands next to the start.
        EXPECT_GT(p->getLastPoint().distance(p->getFirstPoint()), 0.5f);
        delete p;
    }
}

TEST(Path, PointAtFraction) {
    Path* r = Path::rect(Rect(0, 0, 10, 5));
    // Fractions outside 0..1 are clamped. Those inside measure along the perimeter of 30: 0.25 is
    // 7.5 along the first edge, and 0.75 is 22.5, which is 7.5 into the third edge, at x = 10 -
    // 7.5.
    EXPECT_EQ(r->getPointAt(-1), r->getPointAt(0));
    EXPECT_EQ(r->getPointAt(0), Vec2(0, 0));
    EXPECT_EQ(r->getPointAt(2), r->getPointAt(1));
    EXPECT_NEAR(r->getPointAt(1).distance(Vec2(0, 0)), 0, 1e-5);
    EXPECT_EQ(r->getPointAt(0.5f), Vec2(10, 5));
    EXPECT_EQ(r->getPointAt(0.25f), Vec2(7.5f, 0));
    EXPECT_EQ(r->getPointAt(0.75f), Vec2(2.5f, 5));
    delete r;
    Path empty;
    EXPECT_EQ(empty.getPointAt(0.5f), Vec2(0, 0));
}

TEST(Path, SplitAtFractions) {
    Path* p = twoSegments();
    // Half of 20 falls exactly on the joint, and neither piece gets a zero-length segment. split()
    // leaves p as it was, which lets the later cuts reuse it.
    PathPair half = p->split(0.5f);
    ASSERT_EQ(half.first->getSegments().size(), 1u);
    ASSERT_EQ(half.second->getSegments().size(), 1u);
    EXPECT_EQ(half.first->getLastPoint(), Vec2(10, 0));
    EXPECT_EQ(half.second->getFirstPoint(), Vec2(10, 0));
    EXPECT_EQ(half.second->getLastPoint(), Vec2(10, 10));
    EXPECT_FLOAT_EQ(half.first->getLength(), 10);
    EXPECT_FALSE(half.first->isDirty());
    delete half.first;
    delete half.second;

    // The cut is 5 units in, so the second piece gets the other half of the first side plus the
    // whole second side.
    PathPair quarter = p->split(0.25f);
    ASSERT_EQ(quarter.first->getSegments().size(), 1u);
    ASSERT_EQ(quarter.second->getSegments().size(), 2u);
    EXPECT_EQ(quarter.first->getLastPoint(), Vec2(5, 0));
    EXPECT_EQ(quarter.second->getFirstPoint(), Vec2(5, 0));
    EXPECT_FLOAT_EQ(quarter.second->getLength(), 15);
    delete quarter.first;
    delete quarter.second;

    // A cut at either end yields an empty path on that side, not null.
    PathPair start = p->split(0);
    EXPECT_TRUE(start.first->getSegments().empty());
    EXPECT_EQ(start.second->getSegments().size(), 2u);
    EXPECT_FLOAT_EQ(start.second->getLength(), 20);
    delete start.first;
    delete start.second;
    PathPair end = p->split(1);
    EXPECT_EQ(end.first->getSegments().size(), 2u);
    EXPECT_TRUE(end.second->getSegments().empty());
    delete end.first;
    delete end.second;

    // Two fractions keep the part between them: units 5 to 15 of 20, from the middle of one side
    // to the middle of the next.
    Path* mid = p->split(0.25f, 0.75f);
    EXPECT_EQ(mid->getFirstPoint(), Vec2(5, 0));
    EXPECT_EQ(mid->getLastPoint(), Vec2(10, 5));
    EXPECT_FLOAT_EQ(mid->getLength(), 10);
    delete mid;
    Path* none = p->split(0.3f, 0.3f);
    EXPECT_TRUE(none->getSegments().empty());
    delete none;

    // Curves: the pieces trace the original.
    Path* curve = Path::bezier(Vec2(0, 0), Vec2(0, 100), Vec2(100, 100), Vec2(100, 0));
    float total = curve->getLength();
    PathPair pieces = curve->split(0.4f);
    // A single segment is cut at the curve parameter 0.4.
    P cut = bezierAt(curve->getSegments()[0]->getPoints(), 0.4);
    EXPECT_NEAR(pieces.first->getLastPoint().x, cut.x, 1e-3);
    EXPECT_NEAR(pieces.first->getLastPoint().y, cut.y, 1e-3);
    EXPECT_EQ(pieces.second->getFirstPoint(), pieces.first->getLastPoint());
    EXPECT_NEAR(pieces.first->getLength() + pieces.second->getLength(), total, 1e-3);
    delete pieces.first;
    delete pieces.second;
    delete curve;
    delete p;

    // Nothing to cut: a copy and an empty path.
    Path zero;
    zero.lineTo(Vec2(0, 0));
    PathPair z = zero.split(0.5f);
    EXPECT_EQ(z.first->getSegments().size(), 1u);
    EXPECT_TRUE(z.second->getSegments().empty());
    delete z.first;
    delete z.second;
}

TEST(Path, SplitKeepsDirection) {
    Path* p = twoSegments();
    p->setDirection(Path2DirectionReverse);
    PathPair pr = p->split(0.7f);
    EXPECT_EQ(pr.first->getDirection(), Path2DirectionReverse);
    EXPECT_EQ(pr.second->getDirection(), Path2DirectionReverse);
    EXPECT_FALSE(pr.first->isClosed());
    delete pr.first;
    delete pr.second;
    delete p;
}

TEST(Path, WindingDirection) {
    Path* open = twoSegments();
    // Without an argument, setDirection() works the direction out from the winding. The sum of x1
    // * y2 - x2 * y1 over the end points is +100 here, which goes with Reverse; the path with its
    // corner at (10, 10) visited first gives -100 and Normal.
    open->setDirection();
    EXPECT_EQ(open->getDirection(), Path2DirectionReverse);
    Path* closed = twoSegments();
    closed->lineTo(Vec2(0, 0));
    closed->setDirection();
    EXPECT_EQ(closed->getDirection(), Path2DirectionReverse);

    Path other;
    other.moveTo(Vec2(0, 0));
    other.lineTo(Vec2(10, 10));
    other.lineTo(Vec2(10, 0));
    other.setDirection();
    EXPECT_EQ(other.getDirection(), Path2DirectionNormal);

    // Only end points count: a curve bulging the other way changes nothing.
    Path bulge;
    bulge.moveTo(Vec2(0, 0));
    bulge.bezierTo(Vec2(5, -50), Vec2(5, -50), Vec2(10, 0));
    bulge.lineTo(Vec2(10, 10));
    bulge.setDirection();
    EXPECT_EQ(bulge.getDirection(), Path2DirectionReverse);

    Path empty;
    empty.setDirection(Path2DirectionReverse);
    // With no end points there is no winding to measure, so the direction set before stays.
    empty.setDirection();
    EXPECT_EQ(empty.getDirection(), Path2DirectionReverse);
    delete open;
    delete closed;
}

TEST(Path, LineStrip) {
    std::vector<Vec2> pts{Vec2(0, 0), Vec2(3, 4), Vec2(3, 10)};
    Path* p = Path::lineStrip(pts);
    EXPECT_EQ(p->getSegments().size(), 2u);
    EXPECT_EQ(p->getFirstPoint(), Vec2(0, 0));
    EXPECT_EQ(p->getLastPoint(), Vec2(3, 10));
    EXPECT_TRUE(p->isDirty());
    EXPECT_FLOAT_EQ(p->getLength(), 11);
    delete p;
    Path* empty = Path::lineStrip({});
    EXPECT_TRUE(empty->getSegments().empty());
    delete empty;
}

TEST(Path, SmoothLineStripCollinearAndDegenerate) {
    std::vector<Vec2> line;
    for (int i = 0; i <= 10; i++) {
        line.push_back(Vec2(i * 10.0f, i * 5.0f));
    }
    Path* p = Path::smoothLineStrip(line, false, 1);
    ASSERT_EQ(p->getSegments().size(), 1u);
    EXPECT_TRUE(p->getSegments()[0]->isBezier());
    EXPECT_EQ(p->getFirstPoint(), Vec2(0, 0));
    EXPECT_EQ(p->getLastPoint(), Vec2(100, 50));
    EXPECT_FALSE(p->isClosed());
    delete p;

    EXPECT_EQ(Path::smoothLineStrip({}, false, 1), nullptr);
    Path* single = Path::smoothLineStrip({Vec2(3, 3)}, false, 1);
    EXPECT_TRUE(single->getSegments().empty());
    delete single;
    // Repeated points leave nothing to fit, yet the closed flag is still set.
    Path* singleClosed = Path::smoothLineStrip({Vec2(3, 3), Vec2(3, 3)}, true, 1);
    EXPECT_TRUE(singleClosed->getSegments().empty());
    EXPECT_TRUE(singleClosed->isClosed());
    delete singleClosed;
}

TEST(Path, SmoothLineStripStaysWithinTolerance) {
    std::vector<Vec2> pts;
    for (int i = 0; i <= 60; i++) {
        float x = i * 5.0f;
        pts.push_back(Vec2(x, 50 * std::sin(x / 40.0f) + 20 * std::cos(x / 13.0f)));
    }
    // The tolerance is compared with a squared distance: 2.0 allows about 1.41 units and 10 about
    // 3.16.
    for (float tol : {0.5f, 2.0f, 10.0f}) {
        Path* p = Path::smoothLineStrip(pts, false, tol);
        ASSERT_FALSE(p->getSegments().empty());
        EXPECT_LT(p->getSegments().size(), pts.size() - 1);
        EXPECT_EQ(p->getFirstPoint(), pts.front());
        EXPECT_EQ(p->getLastPoint(), pts.back());
        for (const Vec2& q : pts) {
            EXPECT_LE(sampledDistanceSquared(p, q), tol) << tol;
        }
        // The chain is continuous.
        Vec2 at = p->getFirstPoint();
        for (Line* s : p->getSegments()) {
            EXPECT_EQ(s->startPoint(), at);
            at = s->lastPoint();
        }
        delete p;
    }

    // Closed: starts at the first fitted point (a copy of the last input).
    std::vector<Vec2> ring;
    for (int i = 0; i < 24; i++) {
        float a = i * 6.2831855f / 24;
        ring.push_back(Vec2(100 + 40 * std::cos(a), 100 + 40 * std::sin(a)));
    }
    Path* c = Path::smoothLineStrip(ring, true, 1);
    EXPECT_TRUE(c->isClosed());
    EXPECT_EQ(c->getFirstPoint(), ring.back());
    EXPECT_EQ(c->getSegments().back()->lastPoint(), c->getFirstPoint());
    EXPECT_EQ(c->getLastPoint(), c->getFirstPoint());
    for (const Vec2& q : ring) {
        EXPECT_LE(sampledDistanceSquared(c, q), 1.0);
    }
    delete c;

    // Tolerance 0 still terminates, with curves between neighbours.
    Path* exact = Path::smoothLineStrip(pts, false, 0);
    for (const Vec2& q : pts) {
        EXPECT_LE(sampledDistanceSquared(exact, q), 1e-6);
    }
    delete exact;
}

TEST(Path, FittingSteps) {
    std::vector<Vec2> pts{Vec2(0, 0), Vec2(1, 0), Vec2(3, 0), Vec2(6, 0)};
    std::vector<float> u;
    // The chords are 1, 2 and 3 long, 6 in total, so the running sums 0, 1, 3, 6 become 0, 1/6,
    // 1/2, 1.
    Path::chordLengthParameterize(pts, u, 0, 3);
    ASSERT_EQ(u.size(), 4u);
    EXPECT_FLOAT_EQ(u[0], 0);
    EXPECT_FLOAT_EQ(u[1], 1 / 6.0f);
    EXPECT_FLOAT_EQ(u[2], 0.5f);
    EXPECT_FLOAT_EQ(u[3], 1);
    std::vector<Vec2> ctrl{Vec2(0, 0), Vec2(0, 10), Vec2(10, 10), Vec2(10, 0)};
    for (double t : {0.0, 0.3, 0.5, 1.0}) {
        Vec2 v = Path::evaluate(3, ctrl, static_cast<float>(t));
        P r = bezierAt(ctrl, t);
        EXPECT_NEAR(v.x, r.x, 1e-5);
        EXPECT_NEAR(v.y, r.y, 1e-5);
    }
    // A Newton step moves u towards the parameter of a point on the curve.
    P on = bezierAt(ctrl, 0.3);
    // The starting guess 0.25 is off by 0.05, so the bound below passes only if the step comes
    // closer.
    float u1 = Path::findRoot(ctrl, Vec2(static_cast<float>(on.x), static_cast<float>(on.y)), 0.25f);
    EXPECT_LT(std::fabs(u1 - 0.3f), 0.05f);
    // The curve's start point is already in the list, so addCurve() appends just the other three.
    std::vector<Vec2> out{Vec2(0, 0)};
    Path::addCurve(out, Vec2(0, 0), Vec2(1, 1), Vec2(2, 2), Vec2(3, 3));
    EXPECT_EQ(out.size(), 4u);
}

TEST(Path, DuplicateAndCopies) {
    Path* p = twoSegments();
    p->closePath();
    p->setDirection(Path2DirectionReverse);
    float len = p->getLength();
    // duplicate() takes the cached length along, so updateCache() has nothing to do and the length
    // matches exactly. The segments are separate objects, so each path can be deleted on its own.
    Path* d = p->duplicate();
    EXPECT_FALSE(d->isDirty());
    EXPECT_EQ(d->getLength(), len);
    EXPECT_FALSE(d->updateCache());
    EXPECT_TRUE(d->isClosed());
    EXPECT_EQ(d->getDirection(), Path2DirectionReverse);
    EXPECT_NE(d->getSegments()[0], p->getSegments()[0]);

    // Copy construction and assignment carry over segments and direction but leave the path dirty,
    // even when the source is clean as d is below.
    Path copy(*p);
    EXPECT_TRUE(copy.isDirty());
    EXPECT_EQ(copy.getSegments().size(), 2u);
    EXPECT_FLOAT_EQ(copy.getLength(), len);
    EXPECT_EQ(copy.getDirection(), Path2DirectionReverse);

    Path assigned;
    assigned.lineTo(Vec2(1, 1));
    assigned = *d;
    EXPECT_TRUE(assigned.isDirty());
    EXPECT_EQ(assigned.getSegments().size(), 2u);
    EXPECT_EQ(assigned.getFirstPoint(), Vec2(0, 0));
    Path& self = assigned;
    // If assignment cleared its own segments before reading the source, this would end with none.
    assigned = self;
    EXPECT_EQ(assigned.getSegments().size(), 2u);
    delete d;
    delete p;
}

TEST(Path, QuadToIsTheQuadratic) {
    Path p;
    p.moveTo(Vec2(0, 0));
    // Stored as a cubic of the same shape, whose control points lie two thirds of the way from
    // each end to (50, 100): about (33.3, 66.7) and (66.7, 66.7).
    p.quadTo(Vec2(50, 100), Vec2(100, 0));
    ASSERT_EQ(p.getSegments().size(), 1u);
    Line* s = p.getSegments()[0];
    EXPECT_EQ(s->getOrder(), 3);
    std::vector<Vec2> quad{Vec2(0, 0), Vec2(50, 100), Vec2(100, 0)};
    for (int i = 0; i <= 10; i++) {
        P a = bezierAt(quad, i / 10.0);
        P b = bezierAt(s->getPoints(), i / 10.0);
        EXPECT_NEAR(a.x, b.x, 1e-3);
        EXPECT_NEAR(a.y, b.y, 1e-3);
    }
}

TEST(Path, GetYForX) {
    Path p;
    p.moveTo(Vec2(0, 0));
    p.lineTo(Vec2(1, 1));
    // The x values are evenly spaced, so x = 1 + t and y = 1 + 3t^2 - 2t^3. At x = 1.8, t is 0.8
    // and y is 1.896.
    p.bezierTo(Vec2(4 / 3.0f, 1), Vec2(5 / 3.0f, 2), Vec2(2, 2));
    float y = -7;
    EXPECT_TRUE(p.getYForX(0.25f, &y, 200));
    // The straight segment is eased as well: the expected y at 0.25 is 0.15625, not the 0.25 that
    // lies on the line itself.
    EXPECT_NEAR(y, GeometryRef::smoothstep(0.25), 1e-6);
    EXPECT_TRUE(p.getYForX(1.5f, &y, 200));
    EXPECT_NEAR(y, 1 + GeometryRef::smoothstep(0.5), 1e-3);
    EXPECT_TRUE(p.getYForX(1.8f, &y, 200));
    EXPECT_NEAR(y, 1 + GeometryRef::smoothstep(0.8), 1e-3);
    // A marker value: when x is outside the path's 0..2 range, the output must stay untouched.
    y = -7;
    EXPECT_FALSE(p.getYForX(3, &y, 200));
    EXPECT_FALSE(p.getYForX(-1, &y, 200));
    EXPECT_EQ(y, -7);
}

TEST(Path, TransformsAndDirtyMarks) {
    Path* p = twoSegments();
    p->getLength();
    p->offset(Vec2(1, 2));
    EXPECT_TRUE(p->isDirty());
    EXPECT_EQ(p->getFirstPoint(), Vec2(1, 2));
    EXPECT_EQ(p->getLastPoint(), Vec2(11, 12));
    EXPECT_EQ(p->getBbox(), Rect(1, 2, 10, 10));
    p->scale(2);
    EXPECT_FLOAT_EQ(p->getLength(), 40);
    EXPECT_EQ(p->getFirstPoint(), Vec2(2, 4));
    // The angle is in degrees about the given point: (22, 4) swings to (2, 24), so +x turns
    // towards +y.
    p->rotate(Vec2(2, 4), 90);
    EXPECT_NEAR(p->getSegments()[0]->lastPoint().x, 2, 1e-4);
    EXPECT_NEAR(p->getSegments()[0]->lastPoint().y, 24, 1e-4);
    Affine a(true);
    a.setTranslate(-2, -4);
    p->transform(a);
    EXPECT_NEAR(p->getFirstPoint().x, 0, 1e-5);
    EXPECT_NEAR(p->getFirstPoint().y, 0, 1e-5);
    EXPECT_NEAR(p->getLength(), 40, 1e-4);

    // Brings the cache up to date, so the dirty flags checked next come from the marking calls
    // alone.
    p->getLength();
    p->markPathSegmentDirty(1);
    EXPECT_TRUE(p->isDirty());
    EXPECT_TRUE(p->getSegments()[1]->isDirty());
    EXPECT_FALSE(p->getSegments()[0]->isDirty());
    // An index past the last segment must be ignored.
    p->markPathSegmentDirty(99);
    p->markPathDirty();
    EXPECT_TRUE(p->getSegments()[0]->isDirty());

    Line* first = p->getSegments()[0];
    // Reversing reorders the same Line objects, so a pointer taken earlier stays valid but moves
    // to the other end.
    p->reversePath();
    EXPECT_EQ(p->getSegments()[1], first);
    EXPECT_TRUE(p->isDirty());
    delete p;
}

TEST(Path, Intersections) {
    Path* a = Path::line(Vec2(0, 0), Vec2(10, 10));
    Path* b = twoSegments();
    Path* c = Path::line(Vec2(0, 10), Vec2(10, 0));
    std::vector<Vec2> out;
    a->intersects(c, &out);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0], Vec2(5, 5));
    out.clear();
    // c ends on the joint of b's two segments. Each segment reports the touch, and the repeated
    // point is kept, so (10, 0) appears twice.
    c->intersects(b, &out);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0], Vec2(10, 0));
    EXPECT_EQ(out[1], Vec2(10, 0));
    delete a;
    delete b;
    delete c;
}
