/*
 * Checks the vertices that the fill and stroke caches of a drawable compute for simple shapes
 * whose geometry can be worked out by hand. A test sets the style and the shape, calls
 * cacheShape(true), and then reads paths, points and vertices back. Both caches write into one
 * vertex store owned by the drawable, and each knows its part through a range of first index and
 * count. A rebuild can move either range, so positions are looked up again after each build. The
 * reserved count may be larger than the number of vertices a path uses.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <stdexcept>

#include "Base/Shape.h"
#include "GL/DrawableShape.h"
#include "GL/ShapeFillCache.h"
#include "GL/ShapeStrokeCache.h"
#include "GL/ShapeVertexBuffer.h"

using namespace Orvanta::Core;

namespace {

// A drawable without a layer; the caches are driven by hand, so nothing
// here touches GL.
struct Geometry {
    // The null layer and the drawable are enough here, because tests call the caches directly.
    Geometry() : drawable(new DrawableShape(nullptr, false)) {}
    std::unique_ptr<DrawableShape> drawable;
    std::unique_ptr<Shape> shape;

    // Takes ownership of s and hands the same pointer to the drawable, so callers pass a newly
    // created shape and do not delete it.
    void setShape(Shape* s) {
        shape.reset(s);
        drawable->setContentShape(s);
    }
    std::vector<ShapeBufferVertex>& store() { return drawable->getVertexBuffer().getShaderVertices(); }
    // The offset counts from the start of the cache's own range, which is read on every call
    // because a rebuild may have moved it. at() throws beyond the end of the store, but an offset
    // past this range could still land in the other cache's vertices.
    const ShapeBufferVertex& vertex(ShapeCache* cache, int offset) {
        return store().at(static_cast<size_t>(cache->getRange().first + offset));
    }
};

// Needs at least one point, since the first is read without a check. The caller owns the result
// and normally passes it straight to Geometry::setShape.
Shape* polyline(const std::vector<Vec2>& points, bool closed) {
    Shape* s = Shape::create();
    s->moveTo(points[0]);
    for (size_t i = 1; i < points.size(); ++i) {
        s->lineTo(points[i]);
    }
    if (closed) {
        s->closePath();
    }
    return s;
}

// Positions and texture coordinates get a small tolerance, while z and w must be exactly 0 and 1.
// In these tests u runs across an edge or stroke, and v drops below its usual 1 at faded cap ends.
void expectVertex(const ShapeBufferVertex& v, float x, float y, float u, float vv = 1) {
    EXPECT_NEAR(v.x, x, 1e-4);
    EXPECT_NEAR(v.y, y, 1e-4);
    EXPECT_EQ(v.z, 0);
    EXPECT_NEAR(v.u, u, 1e-6);
    EXPECT_NEAR(v.v, vv, 1e-6);
    EXPECT_EQ(v.w, 1);
}

}  // namespace

TEST(ShapeFillCacheTest, SquareWithoutAntiAlias) {
    Geometry g;
    g.setShape(Shape::createRect(0, 0, 100, 100));
    ShapeFillCache* fill = g.drawable->getFillCache();
    EXPECT_TRUE(fill->cacheShape(true));
    EXPECT_EQ(fill->getRange().first, 0);
    // Four fill vertices plus the six of the cover quad; without anti-aliasing there is no fringe.
    EXPECT_EQ(fill->getRange().second, 10);
    const PathCache& path = fill->getCachedPaths()->at(0);
    EXPECT_EQ(path.fillOffset, 0);
    EXPECT_EQ(path.fillCount, 4);
    EXPECT_EQ(path.strokeCount, 0);
    EXPECT_TRUE(path.convex);
    // The fill vertices are the points themselves.
    expectVertex(g.vertex(fill, 0), 0, 0, 0.5f);
    expectVertex(g.vertex(fill, 1), 0, 100, 0.5f);
    // Cover quad one unit round the bounds.
    const float quad[6][2] = {{-1, 101}, {101, 101}, {101, -1}, {-1, 101}, {101, -1}, {-1, -1}};
    // The quad starts at offset 4, behind the fill. Its six vertices form two triangles that share
    // the diagonal from (-1, 101) to (101, -1).
    for (int i = 0; i < 6; ++i) {
        expectVertex(g.vertex(fill, 4 + i), quad[i][0], quad[i][1], 0.5f);
    }
    // The bounding box is that of the shape alone, without the one-unit margin of the cover quad.
    EXPECT_EQ(fill->getBoundingBox(), Rect(0, 0, 100, 100));
    // Not forced and the store holds vertices: the geometry stays.
    EXPECT_FALSE(fill->cacheShape(false));
}

TEST(ShapeFillCacheTest, SquareWithAntiAlias) {
    Geometry g;
    g.drawable->setAntiAlias(true);
    g.setShape(Shape::createRect(0, 0, 100, 100));
    ShapeFillCache* fill = g.drawable->getFillCache();
    ASSERT_TRUE(fill->cacheShape(true));
    EXPECT_FLOAT_EQ(fill->getFringeWidth(), 1.0f);
    // Gives 20: one fill and two fringe vertices for each of the four points, a pair that closes
    // the fringe, and the cover quad.
    EXPECT_EQ(fill->getRange().second, 3 * 4 + 2 + 6);
    const PathCache& path = fill->getCachedPaths()->at(0);
    EXPECT_EQ(path.nbevel, 0);
    EXPECT_TRUE(path.convex);
    EXPECT_EQ(path.fillCount, 4);
    EXPECT_EQ(path.strokeOffset, 4);
    EXPECT_EQ(path.strokeCount, 2 * 4 + 2);
    const std::vector<PathFlattenPoint>& points = *fill->getCachedPoints();
    for (int i = 0; i < 4; ++i) {
        const PathFlattenPoint& p = points[i];
        // The offset vector of a right-angled corner is 1 long on each axis. Multiplied by half
        // the fringe width it gives the 0.5 by which the vertices are moved in and out.
        EXPECT_FLOAT_EQ(std::fabs(p.dmx), 1.0f);
        EXPECT_FLOAT_EQ(std::fabs(p.dmy), 1.0f);
        EXPECT_TRUE(p.flags & kPointLeft);
        EXPECT_FALSE(p.flags & (kPointBevel | kPointInnerBevel));
        // Fill vertex 0.5 inside in x and y.
        const ShapeBufferVertex& v = g.vertex(fill, i);
        EXPECT_FLOAT_EQ(v.x, p.x == 0 ? 0.5f : 99.5f);
        EXPECT_FLOAT_EQ(v.y, p.y == 0 ? 0.5f : 99.5f);
        // Fringe pair: from the fill vertex (u 0.5) to 0.5 outside (u 1).
        const ShapeBufferVertex& in = g.vertex(fill, 4 + 2 * i);
        const ShapeBufferVertex& out = g.vertex(fill, 5 + 2 * i);
        expectVertex(in, v.x, v.y, 0.5f);
        expectVertex(out, p.x == 0 ? -0.5f : 100.5f, p.y == 0 ? -0.5f : 100.5f, 1);
    }
    // Closing pair repeats the first pair's positions.
    expectVertex(g.vertex(fill, 12), g.vertex(fill, 4).x, g.vertex(fill, 4).y, 0.5f);
    expectVertex(g.vertex(fill, 13), g.vertex(fill, 5).x, g.vertex(fill, 5).y, 1);
    // The last two numbers are width and height: the box runs from -0.5 to 100.5 and so includes
    // the fringe.
    EXPECT_EQ(fill->getBoundingBox(), Rect(-0.5f, -0.5f, 101, 101));
    // The cover quad begins behind the closing pair and lies one unit outside the widened box,
    // hence -1.5 and 101.5.
    expectVertex(g.vertex(fill, 14), -1.5f, 101.5f, 0.5f);
}

TEST(ShapeFillCacheTest, SpikeGetsABevelAndEightFringeVertices) {
    Geometry g;
    g.drawable->setAntiAlias(true);
    // The edges meeting at (100, 10) rise and fall by 10 over 100 units, so a miter there would be
    // about ten times as long as the offset. The other two corners are nearly right angles and
    // keep theirs.
    g.setShape(polyline({{0, 0}, {0, 20}, {100, 10}}, true));
    ShapeFillCache* fill = g.drawable->getFillCache();
    ASSERT_TRUE(fill->cacheShape(true));
    const PathCache& path = fill->getCachedPaths()->at(0);
    ASSERT_EQ(path.count, 3);
    const PathFlattenPoint& tip = fill->getCachedPoints()->at(2);
    EXPECT_EQ(tip.x, 100);
    EXPECT_TRUE(tip.flags & kPointBevel);
    EXPECT_TRUE(tip.flags & kPointLeft);
    EXPECT_FALSE(fill->getCachedPoints()->at(0).flags & kPointBevel);
    EXPECT_FALSE(fill->getCachedPoints()->at(1).flags & kPointBevel);
    EXPECT_EQ(path.nbevel, 1);
    EXPECT_EQ(path.fillCount, 3);
    // Two for each plain corner, eight for the bevelled tip, and two to close the strip: 14.
    EXPECT_EQ(path.strokeCount, 2 + 2 + 8 + 2);
    // Reserves 29 although 3 + 14 + 6 = 23 are used. The reservation is worked out from the number
    // of bevels before the vertices are written, so it has to be an upper bound.
    EXPECT_EQ(fill->getRange().second, 3 * 3 + 12 * 1 + 2 + 6);
}

TEST(ShapeFillCacheTest, RebuildMovesTheRangeBehindTheStroke) {
    Geometry g;
    g.setShape(Shape::createRect(0, 0, 100, 100));
    ShapeFillCache* fill = g.drawable->getFillCache();
    ShapeStrokeCache* stroke = g.drawable->getStrokeCache();
    ASSERT_TRUE(fill->cacheShape(true));
    ASSERT_TRUE(stroke->cacheShape(true));
    const int fillCount = fill->getRange().second;
    const int strokeCount = stroke->getRange().second;
    EXPECT_EQ(fill->getRange().first, 0);
    EXPECT_EQ(stroke->getRange().first, fillCount);
    // A copy and not a reference: the rebuild below shifts the store, and a reference would then
    // show another vertex or none.
    ShapeBufferVertex strokeFirst = g.vertex(stroke, 0);
    // The rebuild removes the old fill range, which closes the gap and moves the stroke to 0, and
    // then appends the new one at the end. The total size stays the same.
    ASSERT_TRUE(fill->cacheShape(true));
    EXPECT_EQ(stroke->getRange().first, 0);
    EXPECT_EQ(fill->getRange().first, strokeCount);
    EXPECT_EQ(g.store().size(), static_cast<size_t>(fillCount + strokeCount));
    // The stroke's vertices moved down with their range.
    EXPECT_EQ(g.vertex(stroke, 0).x, strokeFirst.x);
    EXPECT_EQ(g.vertex(stroke, 0).y, strokeFirst.y);
}

TEST(ShapeFillCacheTest, NoShapeGivesOnlyTheCoverQuad) {
    Geometry g;
    // Without a shape there are no paths, yet cacheShape still succeeds. The fill reserves its six
    // cover vertices and the stroke an empty range.
    ShapeFillCache* fill = g.drawable->getFillCache();
    ASSERT_TRUE(fill->cacheShape(true));
    EXPECT_TRUE(fill->getCachedPaths()->empty());
    EXPECT_EQ(fill->getRange().second, 6);
    ASSERT_TRUE(g.drawable->getStrokeCache()->cacheShape(true));
    EXPECT_EQ(g.drawable->getStrokeCache()->getRange().second, 0);
}

TEST(ShapeVertexBufferTest, RangesAndBounds) {
    ShapeVertexBuffer buffer;
    // A range is a first index and a count. The first index given here is replaced on allocation:
    // b starts at 0 but ends up at 3, behind a.
    Range a(0, 3), b(0, 2), never(0, 5);
    buffer.allocShaderVertices(&a);
    buffer.allocShaderVertices(&b);
    EXPECT_EQ(b.first, 3);
    // The offset is counted in floats, six for each of the five vertices.
    EXPECT_EQ(buffer.getShaderVertexBufferOffset(), 5 * 6);
    // This range was never allocated, so removing it must leave the store and the other ranges as
    // they are, even though its numbers would match existing vertices.
    buffer.removeShaderVertices(&never);
    EXPECT_EQ(buffer.getShaderVertices().size(), 5u);
    EXPECT_EQ(b.first, 3);
    EXPECT_EQ(buffer.getRanges().size(), 2u);

    ShapeBufferVertex v[2];
    ShapeBufferVertex::SetVertex(&v[0], 1, 2, 0.25f, 0.75f);
    ShapeBufferVertex::SetVertex(&v[1], 3, 4, 0.5f, 1);
    // The first argument is a vertex index and the last a number of floats: 12 floats are two
    // vertices, so they land at 3 and 4.
    buffer.fillShaderVertices(3, v, 12);
    EXPECT_EQ(buffer.getShaderVertex(4)->x, 3);
    EXPECT_EQ(buffer.getShaderVertex(3)->u, 0.25f);
    EXPECT_EQ(buffer.getShaderVertex(5), nullptr);
    EXPECT_EQ(buffer.getShaderVertex(-1), nullptr);
    // The store holds indexes 0 to 4, so a start at 5 is already outside. Starting at 4, one
    // vertex would fit but two do not.
    EXPECT_THROW(buffer.fillShaderVertices(5, v, 6), std::out_of_range);
    // The copy may not run past the store either.
    EXPECT_THROW(buffer.fillShaderVertices(4, v, 12), std::out_of_range);

    // The buffer keeps pointers to the ranges: removing a changes b from 3 to 0 without b being
    // passed in. A range must therefore outlive its registration. The removed range keeps its own
    // numbers.
    buffer.removeShaderVertices(&a);
    EXPECT_EQ(b.first, 0);
    EXPECT_EQ(a.first, 0);
    EXPECT_EQ(a.second, 3);
    EXPECT_EQ(buffer.getShaderVertices().size(), 2u);
    // Vertex 4 has become vertex 1 now that the three before it are gone.
    EXPECT_EQ(buffer.getShaderVertex(1)->y, 4);
    buffer.flush();
    EXPECT_TRUE(buffer.getShaderVertices().empty());
    EXPECT_TRUE(buffer.getRanges().empty());
}

TEST(ShapeStrokeCacheTest, WidthIsClampedAndWidened) {
    // stored is what getStrokeWidth() returns after clamping to 1 to 200, half the distance of the
    // vertices from the line. With anti-aliasing half gains 0.5 for the fringe: 0.25 is raised to
    // 1, and 1 / 2 + 0.5 gives 1. Without it, 500 becomes 200 and half is 100.
    struct Case {
        float width;
        bool antiAlias;
        float stored;
        float half;
    };
    const Case cases[] = {
        {0.25f, true, 1, 1}, {500, false, 200, 100}, {10, false, 10, 5}, {-3, false, 1, 0.5f}};
    for (const Case& c : cases) {
        Geometry g;
        g.drawable->setAntiAlias(c.antiAlias);
        g.drawable->setStrokeWidth(c.width);
        g.drawable->setLineCap(DrawableShapeCapButt);
        g.setShape(Shape::createLine(10, 50, 90, 50));
        ShapeStrokeCache* stroke = g.drawable->getStrokeCache();
        ASSERT_TRUE(stroke->cacheShape(true));
        EXPECT_FLOAT_EQ(stroke->getStrokeWidth(), c.stored) << c.width;
        // The body pair of the start cap sits a half width off the line.
        EXPECT_NEAR(g.vertex(stroke, 2).y, 50 - c.half, 1e-4) << c.width;
        EXPECT_NEAR(g.vertex(stroke, 3).y, 50 + c.half, 1e-4) << c.width;
    }
}

TEST(ShapeStrokeCacheTest, OpenLineWithButtCaps) {
    Geometry g;
    g.drawable->setAntiAlias(true);
    g.drawable->setStrokeWidth(10);
    g.setShape(Shape::createLine(10, 50, 90, 50));
    ShapeStrokeCache* stroke = g.drawable->getStrokeCache();
    ASSERT_TRUE(stroke->cacheShape(true));
    const PathCache& path = stroke->getCachedPaths()->at(0);
    EXPECT_FALSE(path.closed);
    EXPECT_EQ(path.strokeCount, 4 + 4);
    // Both ends of an open line turn back on themselves: they count as
    // bevels in the (upper bound) allocation.
    EXPECT_EQ(path.nbevel, 2);
    // Reserves 44 vertices for the 8 that are written, partly because the two line ends are
    // counted as bevels.
    EXPECT_EQ(stroke->getRange().second, 2 * 2 + 2 + 10 * 2 + 18);
    // w = 5 + 0.5; the caps fade over one fringe width beyond the ends.
    expectVertex(g.vertex(stroke, 0), 9, 44.5f, 0, 0);
    expectVertex(g.vertex(stroke, 1), 9, 55.5f, 1, 0);
    expectVertex(g.vertex(stroke, 2), 10, 44.5f, 0);
    expectVertex(g.vertex(stroke, 3), 10, 55.5f, 1);
    expectVertex(g.vertex(stroke, 4), 90, 44.5f, 0);
    expectVertex(g.vertex(stroke, 5), 90, 55.5f, 1);
    expectVertex(g.vertex(stroke, 6), 91, 44.5f, 0, 0);
    expectVertex(g.vertex(stroke, 7), 91, 55.5f, 1, 0);
    // The box includes the fade at both ends: 9 to 91 in x and 44.5 to 55.5 in y.
    EXPECT_EQ(stroke->getBoundingBox(), Rect(9, 44.5f, 82, 11));
}

TEST(ShapeStrokeCacheTest, RoundCapsOfRadiusTen) {
    // max(2, ceil(pi / (2 acos(10 / 10.25)))) = 8.
    EXPECT_EQ(ShapeStrokeCache::hvCurveDivsS(10, 3.1415927f, 0.25f), 8);
    // A tiny radius would need barely more than one step, which rounds up to the lower limit of 2.
    // With a tolerance of 0 the angle per step is 0, so the result is held at 4096.
    EXPECT_EQ(ShapeStrokeCache::hvCurveDivsS(0.01f, 3.1415927f, 0.25f), 2);
    EXPECT_EQ(ShapeStrokeCache::hvCurveDivsS(10, 3.1415927f, 0), 4096);
    Geometry g;
    g.drawable->setStrokeWidth(20);
    g.drawable->setLineCap(DrawableShapeCapRound);
    g.setShape(Shape::createLine(20, 50, 80, 50));
    ShapeStrokeCache* stroke = g.drawable->getStrokeCache();
    ASSERT_TRUE(stroke->cacheShape(true));
    const PathCache& path = stroke->getCachedPaths()->at(0);
    // Each round cap has a pair on the line's edges and two vertices for each of its eight arc
    // steps: 2 + 2 * 8 = 18.
    EXPECT_EQ(path.strokeCount, 18 + 18);
    EXPECT_EQ(stroke->getRange().second, 2 * 2 + 2 + 10 * 2 + 4 * 8 + 4);
    // Every cap vertex lies on the end point or on the circle of radius 10.
    for (int i = 0; i < path.strokeCount; ++i) {
        const ShapeBufferVertex& v = g.vertex(stroke, i);
        // Distance to the nearer end of the line, so one check serves both caps.
        float d = std::min(std::hypot(v.x - 20, v.y - 50), std::hypot(v.x - 80, v.y - 50));
        EXPECT_TRUE(std::fabs(d) < 1e-4 || std::fabs(d - 10) < 1e-3) << i;
    }
    // Eight points over half a turn: the one nearest the axis is 3/7 of a
    // half turn round.
    const double reach = 10 * std::sin(3 * M_PI / 7);
    EXPECT_NEAR(stroke->getBoundingBox().getLeft(), 20 - reach, 1e-3);
    EXPECT_NEAR(stroke->getBoundingBox().getRight(), 80 + reach, 1e-3);
    EXPECT_NEAR(stroke->getBoundingBox().getTop(), 40, 1e-3);
}

TEST(ShapeStrokeCacheTest, SquareCaps) {
    Geometry g;
    g.drawable->setStrokeWidth(10);
    g.drawable->setLineCap(DrawableShapeCapSquare);
    g.setShape(Shape::createLine(20, 50, 80, 50));
    ShapeStrokeCache* stroke = g.drawable->getStrokeCache();
    ASSERT_TRUE(stroke->cacheShape(true));
    EXPECT_EQ(stroke->getCachedPaths()->at(0).strokeCount, 8 + 10);
    // Square caps extend the line by half the width at each end: 20 - 5 = 15 and 80 + 5 = 85,
    // which makes 70 wide.
    EXPECT_EQ(stroke->getBoundingBox(), Rect(15, 45, 70, 10));
}

TEST(ShapeStrokeCacheTest, ClosedSquareJoins) {
    // Round joins: w = 1.5 gives ncap = 3, and a quarter turn
    // ceil(0.5 * 3) = 2 arc steps: 4 + 2 * 2 vertices a corner.
    struct Case {
        // perCorner is the number of vertices a corner adds to the strip, and bevelBits the
        // expected number of corners counted as bevelled.
        DrawableShapeJoinStyle join;
        int perCorner;
        int bevelBits;
    };
    const Case cases[] = {
        {DrawableShapeJoinMiter, 2, 0}, {DrawableShapeJoinBevel, 8, 4}, {DrawableShapeJoinRound, 8, 4}};
    for (const Case& c : cases) {
        Geometry g;
        g.drawable->setLineJoin(c.join);
        g.setShape(Shape::createRect(0, 0, 100, 100));
        ShapeStrokeCache* stroke = g.drawable->getStrokeCache();
        ASSERT_TRUE(stroke->cacheShape(true));
        const PathCache& path = stroke->getCachedPaths()->at(0);
        EXPECT_TRUE(path.closed);
        EXPECT_EQ(path.nbevel, c.bevelBits) << c.join;
        // The 2 closes the strip onto its first pair: a miter gives 4 * 2 + 2 = 10, the other
        // joins 4 * 8 + 2 = 34.
        EXPECT_EQ(path.strokeCount, 4 * c.perCorner + 2) << c.join;
        EXPECT_GE(stroke->getRange().second, path.strokeCount);
    }
    EXPECT_EQ(ShapeStrokeCache::hvCurveDivsS(1.5f, 3.1415927f, 0.25f), 3);
}

TEST(ShapeStrokeCacheTest, SharpCornerBevelsUnderTheMiterLimit) {
    // Turning by pi - 2 atan(0.05) with ncap = 3 takes ceil(0.968 * 3) = 3
    // arc steps.
    struct Case {
        DrawableShapeJoinStyle join;
        int joinVertices;
    };
    const Case cases[] = {{DrawableShapeJoinMiter, 8}, {DrawableShapeJoinRound, 4 + 2 * 3}};
    for (const Case& c : cases) {
        Geometry g;
        g.drawable->setLineJoin(c.join);
        // The line runs out to (100, 5) and almost straight back, so the middle point is too sharp
        // for a miter and is flagged as a bevel even with the miter style.
        g.setShape(polyline({{0, 0}, {100, 5}, {0, 10}}, false));
        ShapeStrokeCache* stroke = g.drawable->getStrokeCache();
        ASSERT_TRUE(stroke->cacheShape(true));
        const PathCache& path = stroke->getCachedPaths()->at(0);
        EXPECT_TRUE(stroke->getCachedPoints()->at(1).flags & kPointBevel);
        // Four vertices for the cap at each end with the join between them: 16 in total for the
        // miter style and 18 for round.
        EXPECT_EQ(path.strokeCount, 4 + c.joinVertices + 4) << c.join;
        EXPECT_GE(stroke->getRange().second, path.strokeCount);
    }
    // A gentle corner keeps its miter.
    Geometry g;
    // The second segment turns by about 22 degrees, well within the limit, so the corner needs
    // just one pair and the total is 10.
    g.setShape(polyline({{0, 0}, {50, 0}, {100, 20}}, false));
    ShapeStrokeCache* stroke = g.drawable->getStrokeCache();
    ASSERT_TRUE(stroke->cacheShape(true));
    EXPECT_FALSE(stroke->getCachedPoints()->at(1).flags & kPointBevel);
    EXPECT_EQ(stroke->getCachedPaths()->at(0).strokeCount, 4 + 2 + 4);
}
