/*
 * Checks how a closed polygon of corners becomes an inner and an outer ring and an interleaved
 * strip of vertices between them. Width, corners and texture coordinates are set first and take
 * effect with build; its results then stay until the next build or clear. The lists are passed by
 * address, so the tests keep them alive through build.
 */
#include <gtest/gtest.h>

#include <vector>

#include "Composition/PolygonEdgeBuilder.h"

using namespace Orvanta::Core;

namespace {

// The unit square runs counter-clockwise from the origin. Texture y runs against corner y, so
// corner (0, 0) carries (0, 1).
struct Square {
    std::vector<Vec2> corners{Vec2(0, 0), Vec2(1, 0), Vec2(1, 1), Vec2(0, 1)};
    std::vector<Vec3> coords{Vec3(0, 1, 0.5f), Vec3(1, 1, 0.5f), Vec3(1, 0, 0.5f), Vec3(0, 0, 0.5f)};
};

}  // namespace

TEST(PolygonEdgeBuilderTest, UnitSquareGetsAnInnerAndAnOuterRing) {
    Square square;
    PolygonEdgeBuilder builder;
    EXPECT_FLOAT_EQ(builder.edgeWidth(), 1.0f);
    const float width = 0.2f;
    builder.setEdgeWidth(width);
    EXPECT_FLOAT_EQ(builder.edgeWidth(), width * 1.01f);
    builder.setVertexBuffer(&square.corners);
    builder.setTextureCoordsBuffer3(&square.coords);
    EXPECT_EQ(builder.textureCoordSize(), 4u);
    builder.build();

    // The setter stores 1.01 times the given width, so 0.2 becomes 0.202. Half of it, 0.101, goes
    // to each side of the outline, which puts the first corner at (0.101, 0.101) inside and
    // (-0.101, -0.101) outside.
    const float h = width * 1.01f / 2;
    const std::vector<Vec2> inner{Vec2(h, h), Vec2(1 - h, h), Vec2(1 - h, 1 - h), Vec2(h, 1 - h)};
    const std::vector<Vec2> outer{Vec2(-h, -h), Vec2(1 + h, -h), Vec2(1 + h, 1 + h), Vec2(-h, 1 + h)};
    ASSERT_EQ(builder.innerVertices().size(), 4u);
    ASSERT_EQ(builder.outerVertices().size(), 4u);
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_NEAR(builder.innerVertices()[i].x, inner[i].x, 1e-6) << i;
        EXPECT_NEAR(builder.innerVertices()[i].y, inner[i].y, 1e-6) << i;
        EXPECT_NEAR(builder.outerVertices()[i].x, outer[i].x, 1e-6) << i;
        EXPECT_NEAR(builder.outerVertices()[i].y, outer[i].y, 1e-6) << i;
    }

    // 10 strip vertices of 6 floats, outer then inner, closing on the first
    // pair.
    const std::vector<float>& strip = builder.result();
    ASSERT_EQ(strip.size(), 60u);
    for (size_t v = 0; v < 10; ++v) {
        // Each vertex holds two position floats, three texture floats and a flag that is 1 on the
        // inner ring. Vertices 8 and 9 wrap round to corner 0.
        const float* f = &strip[v * 6];
        size_t corner = (v / 2) % 4;
        bool isInner = v % 2 == 1;
        const Vec2& p = isInner ? inner[corner] : outer[corner];
        EXPECT_NEAR(f[0], p.x, 1e-6) << v;
        EXPECT_NEAR(f[1], p.y, 1e-6) << v;
        EXPECT_EQ(f[2], square.coords[corner].x) << v;
        EXPECT_EQ(f[3], square.coords[corner].y) << v;
        EXPECT_EQ(f[4], square.coords[corner].z) << v;
        EXPECT_EQ(f[5], isInner ? 1.0f : 0.0f) << v;
    }
    // The last pair starts at float 8 * 6 = 48 and must repeat the first exactly, or the closing
    // seam could show a gap.
    for (int i = 0; i < 12; ++i) {
        EXPECT_EQ(strip[48 + i], strip[i]) << i;
    }
}

TEST(PolygonEdgeBuilderTest, UnusableInputsBuildNothing) {
    struct Case {
        const char* name;
        std::vector<Vec2> corners;
        std::vector<Vec3> coords;
        float width;
        bool setCorners;
        bool setCoords;
    };
    Square s;
    const Case cases[] = {
        {"two corners", {Vec2(0, 0), Vec2(1, 0)}, {Vec3(), Vec3()}, 1, true, true},
        {"texture list of another length", s.corners, {Vec3(), Vec3(), Vec3()}, 1, true, true},
        {"empty texture list", s.corners, {}, 1, true, true},
        {"zero width", s.corners, s.coords, 0, true, true},
        {"width at the limit", s.corners, s.coords, 1.9e-6f, true, true},
        {"no corners", s.corners, s.coords, 1, false, true},
        {"no texture coordinates", s.corners, s.coords, 1, true, false},
    };
    for (Case c : cases) {
        SCOPED_TRACE(c.name);
        PolygonEdgeBuilder builder;
        // A good build first, so that a failing one must empty it.
        builder.setVertexBuffer(&s.corners);
        builder.setTextureCoordsBuffer3(&s.coords);
        builder.build();
        ASSERT_FALSE(builder.result().empty());
        // Both 0 and 1.9e-6, stored as about 1.92e-6, count as too thin to build.
        builder.setEdgeWidth(c.width);
        // A null pointer replaces the good list of the first build, so the builder cannot fall
        // back on it.
        builder.setVertexBuffer(c.setCorners ? &c.corners : nullptr);
        builder.setTextureCoordsBuffer3(c.setCoords ? &c.coords : nullptr);
        builder.build();
        EXPECT_TRUE(builder.result().empty());
        EXPECT_TRUE(builder.innerVertices().empty());
        EXPECT_TRUE(builder.outerVertices().empty());
    }
}

TEST(PolygonEdgeBuilderTest, ClearAndNewTextureCoordinates) {
    Square square;
    PolygonEdgeBuilder builder;
    builder.setVertexBuffer(&square.corners);
    builder.setTextureCoordsBuffer3(&square.coords);
    builder.build();
    std::vector<Vec3> other(4, Vec3(0.25f, 0.75f, 0));
    // New coordinates keep the rings and the strip of the last build.
    builder.setTextureCoordsBuffer3(&other);
    EXPECT_EQ(builder.result().size(), 60u);
    EXPECT_EQ(builder.innerVertices().size(), 4u);
    builder.build();
    // Float 2 is the first texture value of the first vertex; it was 0 until this second build
    // picked up the new list.
    EXPECT_EQ(builder.result()[2], 0.25f);
    builder.clear();
    EXPECT_TRUE(builder.result().empty());
    EXPECT_TRUE(builder.innerVertices().empty());
    EXPECT_TRUE(builder.outerVertices().empty());
}

TEST(PolygonEdgeBuilderTest, ClockwiseCornersPutTheInnerRingOutside) {
    // The inner ring follows the counter-clockwise normals.
    std::vector<Vec2> corners{Vec2(0, 0), Vec2(0, 1), Vec2(1, 1), Vec2(1, 0)};
    std::vector<Vec3> coords(4);
    PolygonEdgeBuilder builder;
    builder.setEdgeWidth(0.1f);
    builder.setVertexBuffer(&corners);
    builder.setTextureCoordsBuffer3(&coords);
    builder.build();
    ASSERT_EQ(builder.innerVertices().size(), 4u);
    // Going clockwise turns the normals round: corner 0 moves by 0.0505 (0.1 * 1.01 / 2) to the
    // negative side in the inner ring and to the positive side in the outer one.
    EXPECT_LT(builder.innerVertices()[0].x, 0);
    EXPECT_GT(builder.outerVertices()[0].x, 0);
}
