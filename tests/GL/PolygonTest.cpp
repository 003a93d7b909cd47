/*
 * Checks polygon geometry against figures simple enough to work out by hand: area, point tests,
 * scaled integer points, offsetting, splitting and conversion from and to shapes. Offsetting and
 * splitting hand back new polygons through a list, which a small owner struct frees when the test
 * ends. Curved or offset results are compared with a tolerance, plain ones exactly.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "Base/Shape.h"
#include "GL/Polygon.h"

using namespace Orvanta::Core;

namespace {

// Deletes the polygons that expandPolygon and splitOverlapPolygon put into the list, also when an
// ASSERT leaves the test early. It must not be copied, since both copies would delete the same
// polygons.
struct Owned {
    std::vector<Polygon*> list;
    ~Owned() {
        for (Polygon* p : list) {
            delete p;
        }
    }
};

Rect bounds(const Polygon& p) {
    // The start values lie far outside the test figures, so the first point replaces them all. A
    // polygon without points would give a rectangle of negative size.
    float l = 1e9f, t = 1e9f, r = -1e9f, b = -1e9f;
    for (const Vec2& v : p.points()) {
        l = std::min(l, v.x);
        r = std::max(r, v.x);
        t = std::min(t, v.y);
        b = std::max(b, v.y);
    }
    return Rect(l, t, r - l, b - t);
}

}  // namespace

TEST(PolygonTest, AreaInEitherWinding) {
    Polygon ccw({{0, 0}, {1, 0}, {1, 1}, {0, 1}});
    Polygon cw({{0, 0}, {0, 1}, {1, 1}, {1, 0}});
    EXPECT_FLOAT_EQ(ccw.getArea(), 1);
    EXPECT_FLOAT_EQ(cw.getArea(), 1);
    EXPECT_FLOAT_EQ(Polygon().getArea(), 0);
    // A right triangle with legs 4 and 3: 4 * 3 / 2 = 6.
    EXPECT_FLOAT_EQ(Polygon({{0, 0}, {4, 0}, {0, 3}}).getArea(), 6);
}

TEST(PolygonTest, PointInside) {
    Polygon square({{0, 0}, {1, 0}, {1, 1}, {0, 1}});
    EXPECT_TRUE(square.isPointInside(Vec2(0.5f, 0.5f)));
    EXPECT_FALSE(square.isPointInside(Vec2(1.5f, 0.5f)));
    EXPECT_FALSE(square.isPointInside(Vec2(0.5f, -0.5f)));
    EXPECT_FALSE(Polygon().isPointInside(Vec2(0, 0)));
    // Even-odd: the middle of a pentagram is outside.
    Polygon star({{50, 0}, {79, 90}, {2, 35}, {98, 35}, {21, 90}});
    // A ray to the right from (50, 50) crosses two edges, at about x = 66 and x = 77, which is
    // even and so outside. From (50, 10), in the top spike, it crosses one.
    EXPECT_FALSE(star.isPointInside(Vec2(50, 50)));
    EXPECT_TRUE(star.isPointInside(Vec2(50, 10)));
}

TEST(PolygonTest, ScaledPointsAreTruncatedHundredths) {
    Polygon p;
    p.addPoint(Vec2(0.123f, 4.567f));
    p.addPoint(-1.239f, 2.0f);
    ASSERT_EQ(p.privateScaledPoints().size(), 2u);
    // 0.123 becomes 12.3 and then 12, and 4.567 becomes 456.7 and then 456, where rounding would
    // give 457. The cut is towards zero: -123.9 becomes -123, not -124.
    EXPECT_EQ(p.privateScaledPoints()[0].X, 12);
    EXPECT_EQ(p.privateScaledPoints()[0].Y, 456);
    EXPECT_EQ(p.privateScaledPoints()[1].X, -123);
    EXPECT_EQ(p.privateScaledPoints()[1].Y, 200);
    EXPECT_EQ(p.getPointCount(), 2);
    p.clear();
    EXPECT_EQ(p.getPointCount(), 0);
    EXPECT_TRUE(p.privateScaledPoints().empty());
    // Values beyond what the integer points hold are clamped, not wrapped.
    p.addPoint(1e30f, -1e30f);
    EXPECT_GT(p.privateScaledPoints()[0].X, 0);
    EXPECT_LT(p.privateScaledPoints()[0].Y, 0);
}

TEST(PolygonTest, ExpandAndShrinkTheTenSquare) {
    Polygon square({{0, 0}, {10, 0}, {10, 10}, {0, 10}});
    Owned grown;
    // Each side moves out by 1, so the square runs from -1 to 11: 12 wide, with an area of 144.
    square.expandPolygon(grown.list, 1);
    ASSERT_EQ(grown.list.size(), 1u);
    Rect b = bounds(*grown.list[0]);
    EXPECT_NEAR(b.x, -1, 0.02);
    EXPECT_NEAR(b.y, -1, 0.02);
    EXPECT_NEAR(b.width, 12, 0.02);
    EXPECT_NEAR(b.height, 12, 0.02);
    // Mitred corners: the corners are kept square.
    EXPECT_EQ(grown.list[0]->getPointCount(), 4);
    EXPECT_NEAR(grown.list[0]->getArea(), 144, 0.5);

    Owned shrunk;
    // Each side moves in by 2, which leaves 6 * 6 = 36.
    square.expandPolygon(shrunk.list, -2);
    ASSERT_EQ(shrunk.list.size(), 1u);
    EXPECT_NEAR(shrunk.list[0]->getArea(), 36, 0.5);
    Owned gone;
    // The sides are 5 from the centre, so moving them in by 6 leaves nothing, and the list stays
    // empty.
    square.expandPolygon(gone.list, -6);
    EXPECT_TRUE(gone.list.empty());
}

TEST(PolygonTest, FigureEightSplitsIntoTwo) {
    // The diagonals cross at (5, 5) and leave two triangles of base 10 and height 5, 25 each. They
    // wind in opposite directions, so a signed area over the whole outline would cancel to 0.
    Polygon eight({{0, 0}, {10, 10}, {10, 0}, {0, 10}});
    Owned pieces;
    eight.splitOverlapPolygon(pieces.list);
    ASSERT_EQ(pieces.list.size(), 2u);
    float total = 0;
    for (Polygon* p : pieces.list) {
        EXPECT_NEAR(p->getArea(), 25, 0.1);
        total += p->getArea();
    }
    EXPECT_NEAR(total, 50, 0.2);
    Owned simple;
    Polygon({{0, 0}, {10, 0}, {10, 10}, {0, 10}}).splitOverlapPolygon(simple.list);
    EXPECT_EQ(simple.list.size(), 1u);
}

TEST(PolygonTest, OutlineFromAShape) {
    std::unique_ptr<Shape> shape(Shape::createRect(0, 0, 10, 20));
    shape->rect(30, 0, 5, 5);
    Polygon p;
    // A stale point: flatFromShape must replace it, or the count below would be 9 instead of 4 +
    // 4.
    p.addPoint(99, 99);
    p.flatFromShape(shape.get(), 0.25f);
    ASSERT_EQ(p.getPointCount(), 8);
    EXPECT_EQ(p.points()[0].x, 0);
    // Index 4 is the first corner of the second rectangle; its scaled x is 30 * 100 = 3000.
    EXPECT_EQ(p.points()[4].x, 30);
    EXPECT_EQ(p.privateScaledPoints()[4].X, 3000);

    std::unique_ptr<Shape> circle(Shape::createCircle(0, 0, 50));
    Polygon c;
    c.flatFromShape(circle.get(), 0.25f);
    EXPECT_GT(c.getPointCount(), 16);
    // The exact area is about 7854, and the flattened outline may miss it by 1 percent, about 79.
    EXPECT_NEAR(c.getArea(), 3.14159265 * 2500, 3.14159265 * 2500 * 0.01);
}

TEST(PolygonTest, SmoothToShapeIsAnOpenCurveThroughThePoints) {
    Polygon p({{0, 0}, {10, 5}, {20, 0}, {30, 5}});
    std::unique_ptr<Shape> shape(p.smoothToShape(0.5f));
    ASSERT_NE(shape, nullptr);
    ASSERT_EQ(shape->getPaths().size(), 1u);
    // A closed path would add a stretch from (30, 5) back to (0, 0), so the ends must stay the
    // first and last input points.
    EXPECT_FALSE(shape->getPaths()[0]->isClosed());
    EXPECT_EQ(shape->getPaths()[0]->getFirstPoint(), Vec2(0, 0));
    EXPECT_EQ(shape->getPaths()[0]->getLastPoint(), Vec2(30, 5));
}
