/*
 * Feeds shapes and bare points to FlattenShape and checks the polylines that come out. All
 * contours share one point list, and a path record names its slice by first and count. Shapes go
 * through flatten; tests that call addPoint, polyAreaS or tesselateBezierS directly open a record
 * with addPath first. Orientation is checked against a separate area sum as well as FlattenShape's
 * own.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>

#include "Base/Path.h"
#include "Base/Shape.h"
#include "GL/FlattenShape.h"

using namespace Orvanta::Core;

namespace {

// Signed area with the y axis down, computed here from the plain positions.
double screenArea(FlattenShape& f, const PathCache& path) {
    double sum = 0;
    for (int i = 0; i < path.count; ++i) {
        const PathFlattenPoint& a = f.getPoints()[path.first + i];
        // The index wraps inside the contour, so the last point pairs with the first and a
        // leftover closing point beyond count is not read.
        const PathFlattenPoint& b = f.getPoints()[path.first + (i + 1) % path.count];
        sum += static_cast<double>(a.x) * b.y - static_cast<double>(b.x) * a.y;
    }
    // Counter-clockwise on screen (y down) is negative in the usual shoelace.
    return -sum / 2;
}

}  // namespace

// The fifth point equals the first, so the contour is marked closed and count drops to 4. The
// shoelace sum is -20000, an area of +10000, so the winding of 1 needs no reversal and (0, 0)
// stays first.
TEST(FlattenShapeTest, SquareOfFourLinesBackToItsStart) {
    std::unique_ptr<Shape> shape(Shape::create());
    shape->moveTo(0, 0);
    shape->lineTo(0, 100);
    shape->lineTo(100, 100);
    shape->lineTo(100, 0);
    shape->lineTo(0, 0);
    FlattenShape f;
    f.flatten(shape.get(), 1);
    ASSERT_EQ(f.getPaths().size(), 1u);
    const PathCache& path = f.getPaths()[0];
    EXPECT_EQ(path.count, 4);
    EXPECT_TRUE(path.closed);
    EXPECT_EQ(path.first, 0);
    EXPECT_EQ(path.winding, 1);
    EXPECT_EQ(f.getPoints()[0].x, 0);
    EXPECT_EQ(f.getPoints()[0].y, 0);
    EXPECT_TRUE(f.getPoints()[0].flags & kPointCorner);
    // The closing point stays in the list, outside the contour.
    EXPECT_EQ(f.getPoints().size(), 5u);
    EXPECT_GT(screenArea(f, path), 0);
}

// A point at the position of the last one is not stored; its flags are or-ed into the stored
// point.
TEST(FlattenShapeTest, ZeroLengthSegmentMergesItsCornerFlag) {
    FlattenShape f;
    f.addPath();
    f.addPoint(Vec2(1, 2), 0);
    f.addPoint(Vec2(1, 2), kPointCorner);
    ASSERT_EQ(f.getPoints().size(), 1u);
    EXPECT_EQ(f.getPaths()[0].count, 1);
    EXPECT_EQ(f.getPoints()[0].flags, static_cast<uint32_t>(kPointCorner));
}

// The input has a screen area of -10000. The normal direction wants a positive area, so the points
// are reversed and begin (0, 100), (100, 100); the reverse direction takes them as they are. The
// winding holds the requested direction in both cases.
TEST(FlattenShapeTest, OrientationFollowsThePathDirection) {
    struct Case {
        Path2Direction direction;
        bool reversed;
    };
    const Case cases[] = {{Path2DirectionNormal, true}, {Path2DirectionReverse, false}};
    for (const Case& c : cases) {
        // Clockwise on screen (y down).
        std::unique_ptr<Shape> shape(Shape::create());
        shape->moveTo(0, 0);
        shape->lineTo(100, 0);
        shape->lineTo(100, 100);
        shape->lineTo(0, 100);
        shape->closePath();
        shape->setPathDirection(c.direction, 0);
        FlattenShape f;
        f.flatten(shape.get(), 1);
        const PathCache& path = f.getPaths()[0];
        ASSERT_EQ(path.count, 4);
        EXPECT_EQ(path.winding, static_cast<int>(c.direction));
        const PathFlattenPoint& second = f.getPoints()[1];
        if (c.reversed) {
            EXPECT_EQ(f.getPoints()[0].x, 0);
            EXPECT_EQ(f.getPoints()[0].y, 100);
            EXPECT_EQ(second.x, 100);
            EXPECT_EQ(second.y, 100);
            EXPECT_GT(screenArea(f, path), 0);
        } else {
            EXPECT_EQ(second.x, 100);
            EXPECT_EQ(second.y, 0);
            EXPECT_LT(screenArea(f, path), 0);
        }
        EXPECT_NEAR(f.polyAreaS(path.first, path.count), c.reversed ? 10000 : -10000, 1e-3);
    }
}

// The shoelace sum of this triangle is -1, hence an area of +0.5. Reversing swaps (0, 0) with (1,
// 0) and flips the sign. Two points enclose nothing and give 0.
TEST(FlattenShapeTest, PolyAreaSignConvention) {
    FlattenShape f;
    f.addPath();
    f.addPoint(Vec2(0, 0), 1);
    f.addPoint(Vec2(0, 1), 1);
    f.addPoint(Vec2(1, 0), 1);
    EXPECT_FLOAT_EQ(f.polyAreaS(0, 3), 0.5f);
    f.polyReverseS(0, 3);
    EXPECT_FLOAT_EQ(f.polyAreaS(0, 3), -0.5f);
    EXPECT_EQ(f.getPoints()[0].x, 1);
    EXPECT_EQ(f.polyAreaS(0, 2), 0);
}

// Two points have no area and so no orientation to correct: (10, 10) must stay first. The ends
// differ, so the contour stays open.
TEST(FlattenShapeTest, TwoPointContourIsNeverReversed) {
    std::unique_ptr<Shape> shape(Shape::createLine(10, 10, 0, 0));
    FlattenShape f;
    f.flatten(shape.get(), 1);
    ASSERT_EQ(f.getPaths().size(), 1u);
    EXPECT_EQ(f.getPaths()[0].count, 2);
    EXPECT_FALSE(f.getPaths()[0].closed);
    EXPECT_EQ(f.getPoints()[0].x, 10);
}

// The repeated points merge into the first, which then counts as its own closing point. The record
// remains with count 0, so code that walks the paths must cope with an empty contour.
TEST(FlattenShapeTest, ContourThatNeverLeavesItsStartEndsEmptyAndClosed) {
    std::unique_ptr<Shape> shape(Shape::create());
    shape->moveTo(5, 5);
    shape->lineTo(5, 5);
    shape->lineTo(5, 5);
    FlattenShape f;
    f.flatten(shape.get(), 1);
    ASSERT_EQ(f.getPaths().size(), 1u);
    EXPECT_EQ(f.getPaths()[0].count, 0);
    EXPECT_TRUE(f.getPaths()[0].closed);
}

TEST(FlattenShapeTest, PathsWithoutSegmentsGiveNoRecord) {
    std::unique_ptr<Shape> shape(Shape::create());
    shape->moveTo(5, 5);
    FlattenShape f;
    f.flatten(shape.get(), 1);
    EXPECT_TRUE(f.getPaths().empty());
    f.flatten(nullptr, 1);
    EXPECT_TRUE(f.getPaths().empty());
}

// The control points lie on the chord, so nothing is subdivided: start plus end make a count of 2.
TEST(FlattenShapeTest, StraightCubicAddsOnlyItsEndPoint) {
    std::unique_ptr<Shape> shape(Shape::create());
    shape->moveTo(0, 0);
    shape->bezierTo(10, 10, 20, 20, 30, 30);
    FlattenShape f;
    f.flatten(shape.get(), 1);
    ASSERT_EQ(f.getPaths()[0].count, 2);
    EXPECT_EQ(f.getPoints()[1].x, 30);
    EXPECT_TRUE(f.getPoints()[1].flags & kPointCorner);
}

TEST(FlattenShapeTest, QuarterCircleCountsByScale) {
    struct Case {
        float scale;
        int added;
    };
    // A larger scale gives a coarser curve, from 32 added points at 0.25 down to 8 at scale 8.
    const Case cases[] = {{1, 16}, {2, 16}, {4, 16}, {8, 8}, {0.25f, 32}};
    for (const Case& c : cases) {
        std::unique_ptr<Shape> shape(Shape::create());
        shape->moveTo(100, 0);
        // 55.22848 is 100 times the usual factor for a cubic quarter circle. Such a curve strays
        // from the true circle by about 0.03 at this radius, within the 0.1 allowed below.
        shape->bezierTo(100, 55.22848f, 55.22848f, 100, 0, 100);
        FlattenShape f;
        f.flatten(shape.get(), c.scale);
        ASSERT_EQ(f.getPaths().size(), 1u);
        EXPECT_EQ(f.getPaths()[0].count - 1, c.added) << "scale " << c.scale;
        // Only the segment's end point carries the corner flag.
        int corners = 0;
        for (const PathFlattenPoint& p : f.getPoints()) {
            corners += (p.flags & kPointCorner) ? 1 : 0;
        }
        EXPECT_EQ(corners, 2);
        // Every point lies near the circle.
        for (const PathFlattenPoint& p : f.getPoints()) {
            EXPECT_NEAR(std::hypot(p.x, p.y), 100.0, 0.1);
        }
    }
}

TEST(FlattenShapeTest, QuadraticSubdivision) {
    FlattenShape f;
    f.addPath();
    f.addPoint(Vec2(0, 0), 1);
    f.tesselateBezierS(Vec2(0, 0), Vec2(50, 0), Vec2(50, 50), 0, 1, 1);
    int added = f.getPaths()[0].count - 1;
    EXPECT_GT(added, 1);
    EXPECT_EQ(f.getPoints().back().x, 50);
    EXPECT_EQ(f.getPoints().back().y, 50);
    EXPECT_EQ(f.getPoints().back().flags, 1u);
    // Every point lies on the curve (1 - t)^2 p0 + 2 t (1 - t) p1 + t^2 p2.
    for (const PathFlattenPoint& p : f.getPoints()) {
        double best = 1e9;
        // Nearest distance to 4097 samples. The curve moves at most 100 units per unit of t, so
        // samples are at most about 0.025 apart and a point on the curve is within about 0.0125 of
        // one, under the limit of 0.02.
        for (int i = 0; i <= 4096; ++i) {
            double t = i / 4096.0;
            double x = 2 * t * (1 - t) * 50 + t * t * 50;
            double y = t * t * 50;
            best = std::min(best, std::hypot(x - p.x, y - p.y));
        }
        EXPECT_LT(best, 0.02);
    }
    // A finer tolerance takes more points.
    FlattenShape fine;
    fine.addPath();
    fine.addPoint(Vec2(0, 0), 1);
    fine.tesselateBezierS(Vec2(0, 0), Vec2(50, 0), Vec2(50, 50), 0, 1, 0.25f);
    EXPECT_GT(fine.getPaths()[0].count - 1, added);
    // A straight quadratic adds its end only.
    f.tesselateBezierS(Vec2(50, 50), Vec2(60, 60), Vec2(70, 70), 0, 1, 1);
    EXPECT_EQ(f.getPaths()[0].count - 1, added + 1);
}

// Merging compares with the last point of the shared list, even across contours. The second
// contour's (10, 0) is not stored again, so its slice starts at index 2 with (20, 5).
TEST(FlattenShapeTest, ContourStartingOnThePreviousLastPointDoesNotRepeatIt) {
    std::unique_ptr<Shape> shape(Shape::create());
    shape->moveTo(0, 0);
    shape->lineTo(10, 0);
    shape->moveTo(10, 0);
    shape->lineTo(20, 5);
    shape->lineTo(30, 0);
    FlattenShape f;
    f.flatten(shape.get(), 1);
    ASSERT_EQ(f.getPaths().size(), 2u);
    EXPECT_EQ(f.getPaths()[0].count, 2);
    EXPECT_EQ(f.getPaths()[1].first, 2);
    EXPECT_EQ(f.getPaths()[1].count, 2);
    EXPECT_EQ(f.getPoints().size(), 4u);
    EXPECT_EQ(f.getPoints()[2].x, 20);
}

// Clearing keeps the point storage, so a reused object need not allocate again for a shape of the
// same size. The address is compared because getPoints hands out a reference.
TEST(FlattenShapeTest, ClearKeepsCapacity) {
    std::unique_ptr<Shape> shape(Shape::createCircle(50, 50, 40));
    FlattenShape f;
    f.flatten(shape.get(), 1);
    size_t capacity = f.getPoints().capacity();
    std::vector<PathFlattenPoint>* list = &f.getPoints();
    f.clear();
    EXPECT_TRUE(f.getPoints().empty());
    EXPECT_TRUE(f.getPaths().empty());
    EXPECT_EQ(f.getPoints().capacity(), capacity);
    EXPECT_EQ(&f.getPoints(), list);
}
