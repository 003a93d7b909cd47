/*
 * Pins down the arithmetic and edge rules of Range, Rect and Box3. Literal cases fix the
 * boundaries, and seeded random cases then compare results with independent calculations: counts
 * of unit cells for rectangles, per-axis gaps for boxes. The two shapes treat contact differently:
 * rectangles that share only an edge or corner touch but do not intersect, while boxes that share
 * a corner do intersect. Several expected values are exact floats, so reordering the arithmetic in
 * these types can break a test even when the result is mathematically equal.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <random>

#include "Base/Box3.h"
#include "Base/Range.h"
#include "Base/Rect.h"

using namespace Orvanta::Core;

namespace {

// Compares each member exactly instead of using Rect's operator==, whose tolerance would hide
// small drift.
void expectRect(const Rect& r, float x, float y, float w, float h) {
    EXPECT_EQ(r.x, x);
    EXPECT_EQ(r.y, y);
    EXPECT_EQ(r.width, w);
    EXPECT_EQ(r.height, h);
}

// With the default tolerance of 0 the values must be equal. This works for FLT_MAX too, since
// equal finite values differ by 0.
void expectVec3(const Vec3& v, float x, float y, float z, float tol = 0) {
    EXPECT_NEAR(v.x, x, tol);
    EXPECT_NEAR(v.y, y, tol);
    EXPECT_NEAR(v.z, z, tol);
}

}  // namespace

TEST(RangeTest, Constructors) {
    Range full(true);
    EXPECT_EQ(full.first, 0);
    EXPECT_EQ(full.second, 2147483647);
    Range none(false);
    EXPECT_EQ(none.first, 0);
    EXPECT_EQ(none.second, 0);
    // The int must select the integer constructor; converted to bool, 5 would give first 0. The
    // second value stays 0.
    Range one(5);
    EXPECT_EQ(one.first, 5);
    EXPECT_EQ(one.second, 0);
    Range two(-3, 4);
    Range copy(two);
    EXPECT_EQ(copy.first, -3);
    EXPECT_EQ(copy.second, 4);
    copy = full;
    EXPECT_EQ(copy.second, 2147483647);
}

TEST(RectTest, EdgesCentreAndCorners) {
    expectRect(Rect(), 0, 0, 0, 0);
    expectRect(Rect(Vec2(1, 2), Vec2(3, 4)), 1, 2, 3, 4);
    // Adding a member or a virtual function to Rect would stop the build here.
    static_assert(sizeof(Rect) == sizeof(Vec4), "a rectangle is stored as four floats");

    // Y grows downwards, so the bottom is 20 + 40 = 60 and the centre is (10 + 15, 20 + 20) = (25,
    // 40).
    Rect r(10, 20, 30, 40);
    EXPECT_EQ(r.getPoint(), Vec2(10, 20));
    EXPECT_EQ(r.getTopLeft(), Vec2(10, 20));
    EXPECT_EQ(r.getSize(), Vec2(30, 40));
    EXPECT_EQ(r.getLeft(), 10);
    EXPECT_EQ(r.getTop(), 20);
    EXPECT_EQ(r.getRight(), 40);
    EXPECT_EQ(r.getBottom(), 60);
    EXPECT_EQ(r.getCenterX(), 25);
    EXPECT_EQ(r.getCenterY(), 40);
    EXPECT_EQ(r.getCenter(), Vec2(25, 40));
    EXPECT_EQ(r.getTopRight(), Vec2(40, 20));
    EXPECT_EQ(r.getBottomLeft(), Vec2(10, 60));
    EXPECT_EQ(r.getBottomRight(), Vec2(40, 60));
    EXPECT_EQ(r.getArea(), 1200);

    r.setLeft(0);  // moves, size stays
    expectRect(r, 0, 20, 30, 40);
    r.setTop(0);
    expectRect(r, 0, 0, 30, 40);
    r.setRight(50);  // left edge stays
    expectRect(r, 0, 0, 50, 40);
    // Like setRight, this changes the size and not the position: the top stays at 0 and the height
    // becomes 10 - 0.
    r.setBottom(10);
    expectRect(r, 0, 0, 50, 10);
    // Keeps the size and moves the corner to 100 - 50/2 = 75 and 100 - 10/2 = 95.
    r.setCenter(Vec2(100, 100));
    expectRect(r, 75, 95, 50, 10);
    r.setCenterX(0);
    r.setCenterY(0);
    expectRect(r, -25, -5, 50, 10);
    r.setPoint(Vec2(1, 1));
    r.setSize(Vec2(2, 3));
    expectRect(r, 1, 1, 2, 3);

    // One side that is zero or negative is enough to make a rectangle empty; its position plays no
    // part.
    struct ECase {
        Rect r;
        bool empty;
    } ecases[] = {{{0, 0, 1, 1}, false}, {{0, 0, 0, 1}, true}, {{0, 0, 1, -1}, true}, {{5, 5, 0, 0}, true}};
    for (const auto& c : ecases) {
        EXPECT_EQ(c.r.isEmpty(), c.empty);
    }

    // Equality within the tolerance, inclusive.
    EXPECT_TRUE(Rect(0, 0, 10, 10) == Rect(1e-6f, 0, 10, 10));
    EXPECT_TRUE(Rect(0, 0, 10, 10) != Rect(0, 2e-6f, 10, 10));
    // Floats near 10 are about 1e-6 apart, so this width is roughly ten steps away and well
    // outside the tolerance.
    EXPECT_TRUE(Rect(0, 0, 10, 10) != Rect(0, 0, 10.00001f, 10));
    // The tolerance applies in both directions, so a slightly negative height still equals 0.
    EXPECT_TRUE(Rect() == Rect(0, 0, 1e-6f, -1e-6f));
}

TEST(RectTest, ContainmentAndOverlapCases) {
    Rect base(0, 0, 10, 10);
    // Intersecting needs shared area, touching only a shared point, and containment accepts equal
    // edges. The last case ends at x = -5 + 4.9 = -0.1, so a small gap on one axis rules out even
    // touching.
    struct Case {
        Rect o;
        bool contains, intersects, touches;
    } cases[] = {
        {{10, 0, 5, 5}, false, false, true},   // shares the right edge
        {{0, 10, 10, 1}, false, false, true},  // shares the bottom edge
        {{10, 10, 1, 1}, false, false, true},  // shares a corner
        {{9, 9, 5, 5}, false, true, true},
        {{0, 0, 10, 10}, true, true, true},
        {{2, 2, 3, 3}, true, true, true},
        {{-1, 0, 5, 5}, false, true, true},
        {{11, 0, 5, 5}, false, false, false},
        {{-5, -5, 4.9f, 20}, false, false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(base.containsRect(c.o), c.contains) << c.o.x << "," << c.o.y;
        EXPECT_EQ(base.intersects(c.o), c.intersects) << c.o.x << "," << c.o.y;
        // Overlap must not depend on which rectangle is asked.
        EXPECT_EQ(c.o.intersects(base), c.intersects) << c.o.x << "," << c.o.y;
        EXPECT_EQ(base.touches(c.o), c.touches) << c.o.x << "," << c.o.y;
    }

    // All edges belong to the rectangle, including the right and bottom ones, so (10, 10) is
    // inside.
    struct PCase {
        Vec2 p;
        bool inside;
    } pcases[] = {{{10, 10}, true}, {{0, 0}, true}, {{5, 5}, true}, {{10.001f, 5}, false}, {{-0.001f, 5}, false}};
    for (const auto& c : pcases) {
        EXPECT_EQ(base.containsPoint(c.p), c.inside) << c.p.x << "," << c.p.y;
    }
}

TEST(RectTest, CombiningAndGrowing) {
    // The result runs from the larger start, 5, to the smaller end, 1, so the size is 1 - 5 = -4.
    // It is not clamped to zero, so callers can recognise a miss by its negative size.
    expectRect(Rect(0, 0, 1, 1).intersect(Rect(5, 5, 1, 1)), 5, 5, -4, -4);
    // X runs from max(0, 5) to min(10, 15) and y from max(0, -5) to min(10, 5), which gives a 5 by
    // 5 square.
    expectRect(Rect(0, 0, 10, 10).intersect(Rect(5, -5, 10, 10)), 5, 0, 5, 5);
    expectRect(Rect(0, 0, 1, 1).unite(Rect(5, 5, 1, 1)), 0, 0, 6, 6);
    // An empty rectangle's corner still counts.
    expectRect(Rect(-3, -3, 0, 0).unite(Rect(0, 0, 2, 2)), -3, -3, 5, 5);

    Rect r(0, 0, 10, 10);
    // The left edge moves to -5 while the right one stays at 10, so the width is 15; the bottom
    // moves from 10 to 15.
    r.include(Vec2(-5, 15));
    expectRect(r, -5, 0, 15, 15);
    r.include(Vec2(20, -2));
    expectRect(r, -5, -2, 25, 17);
    // These fractions have no exact float form, so recomputing the width as right minus left could
    // change its last bit. A point already inside must therefore leave all members alone.
    Rect inside(0.1f, 0.2f, 0.3f, 0.7f);
    inside.include(Vec2(0.25f, 0.5f));
    expectRect(inside, 0.1f, 0.2f, 0.3f, 0.7f);  // unchanged, bit for bit
    expectRect(Rect(0, 0, 1, 1).getInclude(Vec2(3, 4)), 0, 0, 3, 4);

    // Each amount is applied on both sides: the width is 10 + 2 * 1 = 12 and the height 10 + 2 * 2
    // = 14.
    expectRect(Rect(0, 0, 10, 10).expand(Vec2(1, 2)), -1, -2, 12, 14);
    expectRect(Rect(0, 0, 10, 10).expand(3), -3, -3, 16, 16);
    // The factor is not a plain multiplier of the size: each side moves out by size * (factor -
    // 1), here 10, so the width becomes 10 + 2 * 10 = 30.
    expectRect(Rect(0, 0, 10, 10).scale(2, 2), -10, -10, 30, 30);
    // A factor of 0.5 moves the top and the bottom inwards by 20 * 0.5 = 10 each, which leaves no
    // height.
    expectRect(Rect(0, 0, 10, 20).scale(1, 0.5f), 0, 10, 10, 0);
    Rect same(1, 2, 3, 4);
    // The return value is dropped on purpose: expand must leave the rectangle it is called on
    // unchanged.
    same.expand(5);
    expectRect(same, 1, 2, 3, 4);
}

// Integer rectangles against counts of unit cells and lattice points.
TEST(RectTest, OverlapMatchesCellCounts) {
    std::mt19937 rng(41);
    // Positions up to 6 and lengths up to 6 keep every edge within -6 to 12, so the grid below
    // covers both rectangles completely.
    std::uniform_int_distribution<int> pos(-6, 6);
    std::uniform_int_distribution<int> len(1, 6);
    for (int i = 0; i < 400; ++i) {
        Rect a(pos(rng), pos(rng), len(rng), len(rng));
        Rect b(pos(rng), pos(rng), len(rng), len(rng));
        int cells = 0;
        bool sharedPoint = false;
        bool bInA = true;
        for (int x = -12; x <= 12; ++x) {
            for (int y = -12; y <= 12; ++y) {
                // A cell is named by its lowest corner and must fit as a whole. With integer edges
                // no cell is cut, so the number of shared cells equals the overlap area.
                auto cellIn = [&](const Rect& r) {
                    return x >= r.x && x + 1 <= r.x + r.width && y >= r.y && y + 1 <= r.y + r.height;
                };
                // Edges are included. Integer rectangles that meet at all also share a lattice
                // point, so testing lattice points is enough to decide touching.
                auto pointIn = [&](const Rect& r) {
                    return x >= r.x && x <= r.x + r.width && y >= r.y && y <= r.y + r.height;
                };
                cells += cellIn(a) && cellIn(b);
                sharedPoint = sharedPoint || (pointIn(a) && pointIn(b));
                if (cellIn(b) && !cellIn(a)) {
                    bInA = false;
                }
                EXPECT_EQ(a.containsPoint(Vec2(x, y)), pointIn(a));
            }
        }
        EXPECT_EQ(a.intersects(b), cells > 0);
        EXPECT_EQ(a.touches(b), sharedPoint);
        EXPECT_EQ(a.containsRect(b), bInA);
        Rect o = a.intersect(b);
        // Without overlap both sides can be negative, as in -4 by -4 above, and their product
        // would look like a real area.
        if (cells > 0) {
            EXPECT_EQ(o.getArea(), cells);
        }
        Rect u = a.unite(b);
        EXPECT_EQ(u.x, std::min(a.x, b.x));
        EXPECT_EQ(u.getBottom(), std::max(a.getBottom(), b.getBottom()));
        EXPECT_TRUE(u.containsRect(a) && u.containsRect(b));
    }
}

TEST(Box3Test, EmptyBoxAndConstruction) {
    // The inverted limits are the starting state for growing: any ordinary coordinate is below
    // FLT_MAX and above -FLT_MAX, so the first point replaces both corners.
    Box3 e;
    expectVec3(e.min, FLT_MAX, FLT_MAX, FLT_MAX);
    expectVec3(e.max, -FLT_MAX, -FLT_MAX, -FLT_MAX);
    EXPECT_TRUE(e.isEmpty());
    e.expandByPoint(Vec3(-1, -2, -3));
    expectVec3(e.min, -1, -2, -3);
    expectVec3(e.max, -1, -2, -3);
    EXPECT_FALSE(e.isEmpty());

    // Equal corners alone do not make a box empty: at (1, 1, 1) it is not, at the origin it is.
    // One inverted axis is enough, as with y from 2 to 1.
    struct Case {
        Box3 b;
        bool empty;
    } cases[] = {
        {{Vec3(0, 0, 0), Vec3(0, 0, 0)}, true},
        {{Vec3(1, 1, 1), Vec3(1, 1, 1)}, false},
        {{Vec3(0, 0, 0), Vec3(1, 1, 1)}, false},
        {{Vec3(0, 2, 0), Vec3(1, 1, 1)}, true},
        {{Vec3(0, 0, 0), Vec3(0, 0, 1e-30f)}, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.b.isEmpty(), c.empty);
    }

    // The first nine values are the points (1, 5, -2), (-3, 2, 4) and (0, 0, 0); the 99 would show
    // up in the maximum if it were read.
    float pts[] = {1, 5, -2, -3, 2, 4, 0, 0, 0, 99};
    Box3 a;
    a.setFromArray(pts, 9);
    expectVec3(a.min, -3, 0, -2);
    expectVec3(a.max, 1, 5, 4);
    a.setFromArray(pts, 10);  // the trailing partial point is ignored
    expectVec3(a.max, 1, 5, 4);
    a.setFromArray(nullptr, 9);
    EXPECT_TRUE(a.isEmpty());

    Vec3 vs[] = {Vec3(1, 1, 1), Vec3(-1, 2, 0), Vec3(0, 0, 5)};
    Box3 p;
    p.setFromPoints(vs, 3);
    expectVec3(p.min, -1, 0, 0);
    expectVec3(p.max, 1, 2, 5);
    // A count of zero empties the box instead of keeping the bounds from the call before.
    p.setFromPoints(vs, 0);
    EXPECT_TRUE(p.isEmpty());
    expectVec3(p.min, FLT_MAX, FLT_MAX, FLT_MAX);
    p.setFromPoints(nullptr, 3);
    EXPECT_TRUE(p.isEmpty());
    p.setFromPoints(vs, 1);
    expectVec3(p.min, 1, 1, 1);
    expectVec3(p.max, 1, 1, 1);

    Box3 c;
    // Half the size goes to each side of the centre, so x runs from 1 - 1 to 1 + 1.
    c.setFromCenterAndSize(Vec3(1, 2, 3), Vec3(2, 4, 6));
    expectVec3(c.min, 0, 0, 0);
    expectVec3(c.max, 2, 4, 6);
    expectVec3(c.getCenter(), 1, 2, 3);
    expectVec3(c.getSize(), 2, 4, 6);
    // The nearest float is one step above 6, a difference of about 5e-7, which the tolerant
    // comparison accepts.
    EXPECT_TRUE(c == Box3(Vec3(0, 0, 0), Vec3(2, 4, 6.0000005f)));
    EXPECT_FALSE(c == Box3(Vec3(0, 0, 0), Vec3(2, 4, 6.1f)));
    c.set(Vec3(1, 1, 1), Vec3(2, 2, 2));
    expectVec3(c.min, 1, 1, 1);
    c.makeEmpty();
    EXPECT_TRUE(c.isEmpty());
}

TEST(Box3Test, QueriesAndCombinations) {
    Box3 b(Vec3(0, 0, 0), Vec3(2, 4, 8));
    EXPECT_TRUE(b.containsPoint(Vec3(2, 4, 8)));
    EXPECT_TRUE(b.containsPoint(Vec3(0, 0, 0)));
    EXPECT_FALSE(b.containsPoint(Vec3(2.001f, 1, 1)));
    EXPECT_TRUE(b.containsBox(Box3(Vec3(0, 1, 2), Vec3(2, 4, 8))));
    EXPECT_FALSE(b.containsBox(Box3(Vec3(-1, 1, 2), Vec3(1, 2, 3))));
    // Gives the position as a fraction of the size on each axis: 1/2, 1/4 and 2/8.
    expectVec3(b.getParameter(Vec3(1, 1, 2)), 0.5f, 0.25f, 0.25f);

    // One separated axis is enough for a miss: the second case is apart only on x, the fourth only
    // on z.
    struct ICase {
        Box3 o;
        bool hits;
    } icases[] = {
        {{Vec3(2, 4, 8), Vec3(3, 5, 9)}, true},  // shares a corner
        {{Vec3(2.1f, 0, 0), Vec3(3, 1, 1)}, false},
        {{Vec3(-1, -1, -1), Vec3(0.5f, 0.5f, 0.5f)}, true},
        {{Vec3(0, 0, -2), Vec3(1, 1, -0.1f)}, false},
    };
    for (const auto& c : icases) {
        EXPECT_EQ(b.intersectsBox(c.o), c.hits);
        EXPECT_EQ(c.o.intersectsBox(b), c.hits);
    }

    Box3 i = b;
    // Despite its name this is no query: it shrinks the box in place to the common part.
    i.intersects(Box3(Vec3(1, 1, 1), Vec3(5, 5, 5)));
    expectVec3(i.min, 1, 1, 1);
    expectVec3(i.max, 2, 4, 5);
    Box3 d = b;
    // The plain corners would be min (5, 5, 5) and max (2, 4, 6), inverted on x and y. The box is
    // reset to the standard empty state instead, so it can be grown again.
    d.intersects(Box3(Vec3(5, 5, 5), Vec3(6, 6, 6)));
    EXPECT_TRUE(d.isEmpty());
    expectVec3(d.min, FLT_MAX, FLT_MAX, FLT_MAX);

    Box3 u = b;
    u.unionBox(Box3(Vec3(-1, 1, 1), Vec3(1, 9, 1)));
    expectVec3(u.min, -1, 0, 0);
    expectVec3(u.max, 2, 9, 8);
    Box3 withEmpty = b;
    // The inverted limits of the empty box lose every min and max comparison, so the union changes
    // nothing.
    withEmpty.unionBox(Box3());
    EXPECT_TRUE(withEmpty == b);

    Box3 g = b;
    g.expandByVector(Vec3(1, 2, 3));
    expectVec3(g.min, -1, -2, -3);
    expectVec3(g.max, 3, 6, 11);
    // A negative amount shrinks the box by 1 on each side. The translation by 1 below then brings
    // the maximum back to (3, 6, 11).
    g.expandByScalar(-1);
    expectVec3(g.min, 0, -1, -2);
    g.translate(Vec3(1, 1, 1));
    expectVec3(g.min, 1, 0, -1);
    expectVec3(g.max, 3, 6, 11);

    expectVec3(b.clampPoint(Vec3(-5, 2, 10)), 0, 2, 8);
    EXPECT_EQ(b.distanceToPoint(Vec3(1, 1, 1)), 0);
    // The gaps are 3, 4 and 0, so the distance is the square root of 9 + 16.
    EXPECT_EQ(b.distanceToPoint(Vec3(5, 8, 8)), 5);

    // Distances against the per-axis gap formula in double precision.
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> coord(-10, 10);
    for (int k = 0; k < 200; ++k) {
        Vec3 p(coord(rng), coord(rng), coord(rng));
        // The gap is how far the point lies beyond the nearer side, and 0 between the sides. The
        // constants repeat the corners of b and must change along with it.
        double gx = std::max({0.0, 0.0 - p.x, p.x - 2.0});
        double gy = std::max({0.0, 0.0 - p.y, p.y - 4.0});
        double gz = std::max({0.0, 0.0 - p.z, p.z - 8.0});
        EXPECT_NEAR(b.distanceToPoint(p), std::sqrt(gx * gx + gy * gy + gz * gz), 1e-5);
        // Converting float to double loses nothing, so containment can be compared exactly, unlike
        // the distance.
        EXPECT_EQ(b.containsPoint(p), gx == 0 && gy == 0 && gz == 0);
    }
}
