/*
 * Converts paths and shapes between the edit model and the engine and checks that geometry and
 * closed flags survive in both directions. An edit path stores points with an in and an out
 * tangent each, while an engine path stores a list of segments with their own control points.
 * expectEngineSegments compares across the two forms and expectSamePath compares an edit path with
 * its round trip. The later tests cover what has no segments, such as empty paths and single
 * points, which the conversions drop or reduce.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "Base/Line.h"
#include "Base/Path.h"
#include "Base/Shape.h"
#include "QKUtilTools.h"

using namespace QKEdit;
using Orvanta::Core::Line;
using Orvanta::Core::Path;
using Orvanta::Core::Shape;
using Orvanta::Core::Vec2;

namespace {

// A path with straight and curved segments, closed.
QKDNSegmentPath mixedPath() {
    // Five points make four segments: line, curve, line, curve. The path ends at (0, 1) and not at
    // its start, so the closing edge exists only through the closed flag.
    QKDNSegmentPath p;
    p.moveTo(0, 0);
    p.lineTo(10, 0);
    p.bezierTo(12, 2, 11, 9, 10, 10);
    p.lineTo(0, 10);
    p.bezierTo(-3, 7, -3, 3, 0, 1);
    p.closePath(true);
    return p;
}

// The engine segments expected for a segment path: (order, control points).
void expectEngineSegments(const Path& engine, const QKDNSegmentPath& p) {
    // The closing edge is not counted as a segment. The path needs at least one point, since
    // size() - 1 is unsigned and would wrap around for an empty one.
    ASSERT_EQ(engine.getSegments().size(), p.points.size() - 1);
    for (size_t i = 0; i + 1 < p.points.size(); ++i) {
        const Line* seg = engine.getSegments()[i];
        const std::vector<Vec2>& c = seg->getPoints();
        // A segment lists its start, its control points and its end, so a curve of order 3 has
        // four points and a line of order 1 has two. Neighbouring segments repeat the point they
        // share.
        std::vector<QKDNVec2> expected = {p.points[i]};
        if (p.isBezierCurve(i)) {
            ASSERT_EQ(seg->getOrder(), 3) << i;
            expected.push_back(p.controlPoint1(i));
            expected.push_back(p.controlPoint2(i));
        } else {
            ASSERT_EQ(seg->getOrder(), 1) << i;
        }
        expected.push_back(p.points[i + 1]);
        ASSERT_EQ(c.size(), expected.size()) << i;
        for (size_t k = 0; k < c.size(); ++k) {
            EXPECT_FLOAT_EQ(c[k].x, expected[k].x) << i << ":" << k;
            EXPECT_FLOAT_EQ(c[k].y, expected[k].y) << i << ":" << k;
        }
    }
}

void expectSamePath(const QKDNSegmentPath& a, const QKDNSegmentPath& b) {
    // Stops on a size mismatch, because the loop indexes both paths by the first one's size.
    ASSERT_EQ(a.points.size(), b.points.size());
    EXPECT_EQ(a.closed, b.closed);
    for (size_t i = 0; i < a.points.size(); ++i) {
        EXPECT_FLOAT_EQ(a.points[i].x, b.points[i].x) << i;
        EXPECT_FLOAT_EQ(a.points[i].y, b.points[i].y) << i;
        // Tangents are compared with an absolute tolerance, as EXPECT_FLOAT_EQ leaves almost no
        // room for rounding when a value should be 0.
        EXPECT_NEAR(a.inTangents[i].x, b.inTangents[i].x, 1e-5) << i;
        EXPECT_NEAR(a.inTangents[i].y, b.inTangents[i].y, 1e-5) << i;
        EXPECT_NEAR(a.outTangents[i].x, b.outTangents[i].x, 1e-5) << i;
        EXPECT_NEAR(a.outTangents[i].y, b.outTangents[i].y, 1e-5) << i;
    }
}

}  // namespace

TEST(QKShapeConversion, SegmentPathToEngineAndBack) {
    QKDNSegmentPath p = mixedPath();
    // Handles that take no part: the first in-tangent, the last out-tangent
    // and handles of straight segments are dropped.
    p.inTangents[0] = QKDNVec2(3, 3);
    p.outTangents.back() = QKDNVec2(4, 4);
    std::unique_ptr<Path> engine(QKUtilTools::ConvertQKPathToDnPath(p));
    ASSERT_TRUE(engine);
    EXPECT_TRUE(engine->isClosed());
    expectEngineSegments(*engine, p);

    QKDNSegmentPath back = QKUtilTools::ConvertDnPathToQKPath(*engine);
    // The conversion back gives zero for the two unused handles, so they are cleared in the
    // original before comparing.
    p.inTangents[0] = QKDNVec2();
    p.outTangents.back() = QKDNVec2();
    expectSamePath(back, p);
    EXPECT_EQ(back.inTangents[1].x, 0);
    EXPECT_EQ(back.outTangents[0].y, 0);

    // The points stay the same and only the flag changes, which shows that it travels separately
    // from the segments.
    p.closePath(false);
    std::unique_ptr<Path> open(QKUtilTools::ConvertQKPathToDnPath(p));
    EXPECT_FALSE(open->isClosed());
    EXPECT_FALSE(QKUtilTools::ConvertDnPathToQKPath(*open).closed);
}

TEST(QKShapeConversion, EmptyPaths) {
    QKDNSegmentPath closedEmpty;
    closedEmpty.closePath(true);
    std::unique_ptr<Path> engine(QKUtilTools::ConvertQKPathToDnPath(closedEmpty));
    ASSERT_TRUE(engine);
    EXPECT_TRUE(engine->getSegments().empty());
    // In this direction the closed flag of an empty path is lost, while the opposite direction
    // below keeps it.
    EXPECT_FALSE(engine->isClosed());

    // A single point has no segment; the engine's start point alone does not
    // come back.
    QKDNSegmentPath point;
    point.moveTo(3, 4);
    std::unique_ptr<Path> single(QKUtilTools::ConvertQKPathToDnPath(point));
    EXPECT_TRUE(single->getSegments().empty());
    EXPECT_TRUE(QKUtilTools::ConvertDnPathToQKPath(*single).empty());

    // The closed flag is copied onto an empty result.
    Path closedEngine;
    closedEngine.closePath();
    QKDNSegmentPath back = QKUtilTools::ConvertDnPathToQKPath(closedEngine);
    EXPECT_TRUE(back.empty());
    EXPECT_TRUE(back.closed);
}

TEST(QKShapeConversion, ShapeToEngineShape) {
    QKDNShape empty;
    // A shape without paths converts to a null pointer, but one whose paths are all empty converts
    // to a real shape with no paths, so callers have to handle both.
    EXPECT_EQ(QKUtilTools::ConvertQKShapeToDnShape(empty), nullptr);

    QKDNShape hollow;
    hollow.moveTo(1, 1);
    hollow.moveTo(2, 2);
    for (QKDNSegmentPath* p : hollow.segments()) {
        p->clear();
    }
    std::unique_ptr<Shape> none(QKUtilTools::ConvertQKShapeToDnShape(hollow));
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->getPaths().empty());

    QKDNShape s;
    s.rect(0, 0, 10, 20);
    s.moveTo(50, 50);
    // Clearing leaves an empty path in the middle of the shape. The engine shape skips it, so four
    // edit paths become three and the expected ones are numbers 0, 2 and 3.
    s.segments().back()->clear();
    s.circle(5, 5, 2);
    s.moveTo(-1, -1);
    s.bezierTo(0, 0, 1, -1);
    std::unique_ptr<Shape> engine(QKUtilTools::ConvertQKShapeToDnShape(s));
    ASSERT_TRUE(engine);
    ASSERT_EQ(engine->getPaths().size(), 3u);
    // These pointers refer to paths inside the shape, so it must not be edited while they are in
    // use.
    const std::vector<QKDNSegmentPath*> paths = s.segments();
    const QKDNSegmentPath* expected[] = {paths[0], paths[2], paths[3]};
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(engine->getPaths()[i]->isClosed(), expected[i]->closed);
        expectEngineSegments(*engine->getPaths()[i], *expected[i]);
    }
    // The rectangle: one closed path of three straight segments.
    EXPECT_EQ(engine->getPaths()[0]->getSegments().size(), 3u);
    EXPECT_TRUE(engine->getPaths()[0]->isClosed());

    QKDNShape back = QKUtilTools::ConvertDnShapeToQKShape(*engine);
    ASSERT_EQ(back.segments().size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        expectSamePath(*back.segments()[i], *expected[i]);
    }
}

TEST(QKShapeConversion, EnginePathWithoutSegmentsStartsNothing) {
    std::unique_ptr<Shape> engine(Shape::create());
    engine->moveTo(0, 0);
    engine->lineTo(5, 0);
    // A path with the closed flag but no segments, placed between two normal ones.
    Path* bare = new Path;
    bare->closePath();
    engine->appendPath(bare);
    engine->moveTo(1, 1);
    engine->bezierTo(2, 2, 3, 3, 4, 1);
    engine->closePath();

    QKDNShape s = QKUtilTools::ConvertDnShapeToQKShape(*engine);
    // Three engine paths give two edit paths, since the bare one has no segment to start a path
    // with.
    ASSERT_EQ(s.segments().size(), 2u);
    // The closed empty path leaves the path before it open.
    EXPECT_FALSE(s.segments()[0]->closed);
    EXPECT_EQ(s.segments()[0]->points.size(), 2u);
    // The curve after the bare path still starts a path of its own and keeps its own closed flag.
    EXPECT_TRUE(s.segments()[1]->closed);
    EXPECT_TRUE(s.segments()[1]->isBezierCurve(0));
}
