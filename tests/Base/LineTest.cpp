/*
 * Checks the dirty-flag caching of CacheableObject and the geometry of Line, which builds on it.
 * Length and bounding box are cached values, so the tests follow when a change marks the line
 * dirty and when a query brings it up to date. The other tests cover evaluation, projection,
 * intersection, splitting and transforms with hand-worked numbers, and use GeometryRef where a
 * curve or the smoothstep needs an independent result. Lines returned by pointer belong to the
 * test, which deletes them.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "Base/Bezier.h"
#include "Base/CacheableObject.h"
#include "Base/Line.h"
#include "GeometryRef.h"

using namespace Orvanta::Core;

namespace {

// Compares the stored bits with no tolerance, so even 0.0 and -0.0 count as different.
bool sameBits(const Vec2& a, const Vec2& b) {
    return std::memcmp(&a.x, &b.x, sizeof(float)) == 0 && std::memcmp(&a.y, &b.y, sizeof(float)) == 0;
}

// Counts the calls of cache(), so a test can tell a real recomputation from a skipped one.
class CountingCache : public CacheableObject {
public:
    void cache() override { calls++; }
    int calls = 0;
};

}  // namespace

TEST(CacheableObject, RecomputesOnlyWhenDirty) {
    CountingCache c;
    // A new object starts dirty. updateCache returns true when it recomputed and false when there
    // was nothing to do.
    EXPECT_TRUE(c.isDirty());
    EXPECT_TRUE(c.updateCache());
    EXPECT_FALSE(c.updateCache());
    EXPECT_EQ(c.calls, 1);
    c.markDirty();
    EXPECT_TRUE(c.updateCache());
    // Passing false clears the flag without computing, so the next update does nothing and the
    // count stays at 2.
    c.markDirty(false);
    EXPECT_FALSE(c.updateCache());
    EXPECT_EQ(c.calls, 2);
}

TEST(Line, LengthAndBoxOfStraightSegment) {
    Line l(0, 0, 3, 4);
    EXPECT_TRUE(l.isDirty());
    EXPECT_TRUE(l.updateCache());
    EXPECT_FALSE(l.updateCache());
    EXPECT_FLOAT_EQ(l.length(), 5.0f);
    Line r(Vec2(3, -4), Vec2(-1, 2));
    // No updateCache call comes first, so getBbox has to refresh the cache itself. The box is the
    // smallest corner, (-1, -4), and the size, 4 by 6.
    Rect b = r.getBbox();
    EXPECT_EQ(b, Rect(-1, -4, 4, 6));
    EXPECT_FLOAT_EQ(r.length(), std::sqrt(16.0f + 36.0f));
    EXPECT_FALSE(l.isBezier());
    EXPECT_EQ(l.getOrder(), 1);
    EXPECT_EQ(l.getT1(), 0);
    EXPECT_EQ(l.getT2(), 1);
}

// Only the first two points are used and the third is ignored. Fewer than two, or a null vector,
// throws.
TEST(Line, ConstructFromVector) {
    std::vector<Vec2> pts{Vec2(1, 2), Vec2(3, 4), Vec2(9, 9)};
    Line l(&pts);
    EXPECT_EQ(l.getPoints().size(), 2u);
    EXPECT_EQ(l.lastPoint(), Vec2(3, 4));
    std::vector<Vec2> one{Vec2(1, 2)};
    EXPECT_THROW(Line bad(&one), std::out_of_range);
    EXPECT_THROW(Line none(nullptr), std::out_of_range);
}

TEST(Line, GetEndsExactAndExtrapolates) {
    Line l(Vec2(0.1f, 0.7f), Vec2(1.3f, -2.9f));
    // Evaluating a + (b - a) * t can round at t = 1, so the ends are compared bit for bit.
    EXPECT_TRUE(sameBits(l.get(0), Vec2(0.1f, 0.7f)));
    EXPECT_TRUE(sameBits(l.get(1), Vec2(1.3f, -2.9f)));
    Line m(0, 0, 10, 4);
    // The parameter isn't clamped: 2 lands one full length past the end.
    EXPECT_EQ(m.get(2), Vec2(20, 8));
    EXPECT_EQ(m.get(-0.5f), Vec2(-5, -2));
    EXPECT_EQ(m.get(0.25f), Vec2(2.5f, 1));
}

// With u the position between the ends, the result is (3 - 2u)u²: x = 2.5 gives u = 0.25 and
// 0.15625, or u = 0.75 and 0.84375 on the reversed line. Below the smaller x the result is -1 and
// above the larger one 2, whichever way the line runs.
TEST(Line, GetTForXIsSmoothstep) {
    struct Case {
        Vec2 a, b;
        float x, expected;
    } cases[] = {
        {Vec2(0, 0), Vec2(10, 10), 5, 0.5f},      {Vec2(0, 0), Vec2(10, 10), 2.5f, 0.15625f},
        {Vec2(0, 0), Vec2(10, 10), -1, -1},       {Vec2(0, 0), Vec2(10, 10), 11, 2},
        {Vec2(10, 10), Vec2(0, 0), 2.5f, 0.84375f}, {Vec2(10, 10), Vec2(0, 0), -1, -1},
        {Vec2(10, 10), Vec2(0, 0), 11, 2},         {Vec2(0, 0), Vec2(10, 10), 0, 0},
        {Vec2(0, 0), Vec2(10, 10), 10, 1},
    };
    for (const auto& c : cases) {
        Line l(c.a, c.b);
        EXPECT_FLOAT_EQ(l.getTForX(c.x, 200), c.expected) << c.x;
    }
    // The ordinate at the result follows the smoothstep between the ends.
    Line l(0, 0, 1, 1);
    // On this line y equals the parameter, so get(t).y shows the smoothstep value directly.
    for (int i = 0; i <= 20; i++) {
        double x = i / 20.0;
        float t = l.getTForX(static_cast<float>(x), 0);
        EXPECT_NEAR(l.get(t).y, GeometryRef::smoothstep(x), 1e-6);
    }
    // A vertical segment gives no parameter in 0..1.
    Line v(5, 0, 5, 10);
    float t = v.getTForX(5, 0);
    // Written as a negated range so that NaN passes too, since its comparisons are false.
    EXPECT_FALSE(t >= 0 && t <= 1);
}

TEST(Line, OnUsesSquaredTolerance) {
    Line l(0, 0, 10, 0);
    float t = -1;
    EXPECT_TRUE(l.on(Vec2(2.5f, 0), &t, 0.01f));
    EXPECT_FLOAT_EQ(t, 0.25f);
    // d0 + d1 exceeds the length by 2 * (sqrt(25 + 2.25) - 5) = 0.44.
    EXPECT_TRUE(l.on(Vec2(5, 1.5f), nullptr, 4));
    // The limit is sqrt(0.1) = 0.32, which is less than the excess of 0.44.
    EXPECT_FALSE(l.on(Vec2(5, 1.5f), nullptr, 0.1f));
    // Excess of 2 * (sqrt(25 + 16) - 5) = 2.81 is beyond sqrt(4).
    EXPECT_FALSE(l.on(Vec2(5, 4), nullptr, 4));
}

TEST(Line, ProjectIsFootOfPerpendicular) {
    Line l(0, 0, 10, 0);
    float t = 0;
    float d = 0;
    // The foot lies 3 along a length of 10, so t is 0.3, and d is the plain distance, not its
    // square.
    EXPECT_EQ(l.project(Vec2(3, 4), &t, &d), Vec2(3, 0));
    EXPECT_FLOAT_EQ(t, 0.3f);
    EXPECT_FLOAT_EQ(d, 4);
    // Not clamped to the segment.
    EXPECT_EQ(l.project(Vec2(15, -2), &t, &d), Vec2(15, 0));
    EXPECT_FLOAT_EQ(t, 1.5f);
    EXPECT_FLOAT_EQ(d, 2);
    Line diag(1, 1, 5, 5);
    Vec2 foot = diag.project(Vec2(1, 5), &t, &d);
    EXPECT_EQ(foot, Vec2(3, 3));
    EXPECT_NEAR(d, std::sqrt(8.0), 1e-5);
}

TEST(Line, NormalIsLeftPerpendicularOfDirection) {
    Line l(1, 1, 4, 5);
    // The direction (3, 4) turns into (-4, 3). It keeps its length of 5 and is the same at every
    // parameter.
    EXPECT_EQ(l.normal(0.3f), Vec2(-4, 3));
    EXPECT_EQ(l.normal(0.9f), Vec2(-4, 3));
}

TEST(Line, OverlapIsStrict) {
    Line a(0, 0, 10, 10);
    Line edge(10, 0, 20, 10);
    Line inside(5, 5, 15, 20);
    Line far(30, 30, 40, 40);
    // The two boxes share only the side x = 10, and a shared side doesn't count as overlap.
    EXPECT_FALSE(a.overlaps(&edge));
    EXPECT_TRUE(a.overlaps(&inside));
    EXPECT_FALSE(a.overlaps(&far));
    EXPECT_FALSE(a.overlaps(nullptr));
}

// Lines that meet at an end count as a hit. Parallel lines, separate pieces of one line and a
// crossing beyond the end give nothing.
TEST(Line, StraightIntersections) {
    struct Case {
        Line a, b;
        bool hit;
        Vec2 at;
    } cases[] = {
        {Line(0, 0, 10, 10), Line(0, 10, 10, 0), true, Vec2(5, 5)},
        {Line(0, 0, 10, 0), Line(10, 0, 10, 10), true, Vec2(10, 0)},
        {Line(0, 0, 10, 0), Line(0, 1, 10, 1), false, Vec2()},
        {Line(0, 0, 10, 0), Line(20, 0, 30, 0), false, Vec2()},
        {Line(0, 0, 10, 0), Line(11, -1, 11, 1), false, Vec2()},
    };
    for (auto& c : cases) {
        std::vector<Vec2> out;
        c.a.intersects(&c.b, &out);
        ASSERT_EQ(out.size(), c.hit ? 1u : 0u);
        if (c.hit) {
            EXPECT_EQ(out[0], c.at);
        }
    }
}

// Against a curve the output holds parameters, not points: x belongs to the curve and y to the
// line. The arch peaks at 7.5, so the line at height 5 crosses it twice.
TEST(Line, LineAgainstCurveGivesParameterPairs) {
    Line l(0, 5, 10, 5);
    Bezier arch(Vec2(0, 0), Vec2(0, 10), Vec2(10, 10), Vec2(10, 0));
    std::vector<Vec2> out;
    l.intersects(&arch, &out);
    ASSERT_EQ(out.size(), 2u);
    for (const Vec2& pair : out) {
        GeometryRef::P p = GeometryRef::bezierAt(arch.getPoints(), pair.x);
        EXPECT_NEAR(p.y, 5, 1e-3);
        EXPECT_NEAR(p.x, 10 * pair.y, 1e-3);
    }
}

TEST(Line, SplitMapsIntervals) {
    Line l(0, 0, 8, 4);
    l.setT1(0.5f);
    l.setT2(1);
    // The line covers 0.5 to 1 of its source, so a split at 0.25 falls at 0.5 + 0.25 * 0.5 =
    // 0.625, where both halves meet.
    LinePair pr = l.split(0.25f);
    EXPECT_EQ(pr.first->startPoint(), Vec2(0, 0));
    EXPECT_EQ(pr.first->lastPoint(), Vec2(2, 1));
    EXPECT_EQ(pr.second->startPoint(), Vec2(2, 1));
    EXPECT_EQ(pr.second->lastPoint(), Vec2(8, 4));
    EXPECT_FLOAT_EQ(pr.first->getT1(), 0.5f);
    EXPECT_FLOAT_EQ(pr.first->getT2(), 0.625f);
    EXPECT_FLOAT_EQ(pr.second->getT1(), 0.625f);
    EXPECT_FLOAT_EQ(pr.second->getT2(), 1);
    EXPECT_FLOAT_EQ(pr.first->length() + pr.second->length(), l.length());
    delete pr.first;
    delete pr.second;

    Line* sub = l.subline(0.25f, 0.75f);
    EXPECT_EQ(sub->startPoint(), Vec2(2, 1));
    EXPECT_EQ(sub->lastPoint(), Vec2(6, 3));
    delete sub;
}

TEST(Line, DuplicateKeepsCacheState) {
    Line l(0, 0, 3, 4);
    Line* dirty = l.duplicate();
    EXPECT_TRUE(dirty->isDirty());
    delete dirty;
    l.updateCache();
    Line* clean = l.duplicate();
    // The copy takes over the clean flag as well as the points, so its cached length has to be
    // valid already.
    EXPECT_FALSE(clean->isDirty());
    EXPECT_FLOAT_EQ(clean->length(), 5);
    EXPECT_EQ(clean->getPoints(), l.getPoints());
    delete clean;
}

TEST(Line, TransformsMarkDirtyUnlessNoOp) {
    Line l(1, 0, 3, 0);
    l.updateCache();
    // A turn by 0, a scale of 1 and a zero offset change nothing, so the cached values stay valid.
    l.rotate(Vec2(0, 0), 0);
    l.scale(1);
    l.offset(Vec2(0, 0));
    EXPECT_FALSE(l.isDirty());

    l.scale(2);
    EXPECT_TRUE(l.isDirty());
    EXPECT_FLOAT_EQ(l.length(), 4);
    l.offset(Vec2(1, 1));
    EXPECT_TRUE(l.isDirty());
    EXPECT_EQ(l.startPoint(), Vec2(3, 1));
    // The angle is in degrees. The end is at (7, 1) by now, 4 to the right of the centre, and
    // moves to 4 above it.
    l.rotate(Vec2(3, 1), 90);
    EXPECT_EQ(l.lastPoint(), Vec2(3, 5));
    // Cleans the line first, so the flag checked below can come only from transform.
    l.updateCache();
    Affine a(true);
    a.setTranslate(10, 0);
    l.transform(a);
    EXPECT_TRUE(l.isDirty());
    Rect b = l.getBbox();
    EXPECT_NEAR(b.x, 13, 1e-5);
    EXPECT_NEAR(b.y, 1, 1e-5);
    EXPECT_NEAR(b.width, 0, 1e-5);
    EXPECT_NEAR(b.height, 4, 1e-5);
}

// Without points the queries return zero values instead of reading past the end.
TEST(Line, EmptyLineIsHarmless) {
    Line l;
    EXPECT_EQ(l.length(), 0);
    EXPECT_EQ(l.getBbox(), Rect());
    EXPECT_EQ(l.point(3), Vec2());
    EXPECT_EQ(l.startPoint(), Vec2());
}
