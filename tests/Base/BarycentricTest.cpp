/*
 * Checks that barycentric weights solved from a point and three vertices match the weights the
 * point was built from, and that those weights interpolate values back. Vertices come as 2D, 3D
 * and 4D vectors and as colours. Expected weights are compared through one shared helper, with a
 * looser tolerance where the point itself was computed in float. The remaining cases cover edges,
 * points off the plane, triangles without area and the inside test.
 */
#include <gtest/gtest.h>

#include "Base/Barycentric.h"
#include "Base/Color.h"
#include "Base/Vec2.h"
#include "Base/Vec3.h"
#include "Base/Vec4.h"

using namespace Orvanta::Core;

namespace {

// A tolerance of 0 turns this into an exact comparison, which the degenerate cases rely on.
void expectWeights(const Barycentric& b, float u, float v, float w, float tol = 1e-6f) {
    EXPECT_NEAR(b.u, u, tol);
    EXPECT_NEAR(b.v, v, tol);
    EXPECT_NEAR(b.w, w, tol);
}

struct WeightCase {
    float u, v, w;
    bool inside;
};

// Each row sums to 1, as weights solved from a point do; 0.6 + 0.6 - 0.2 is an example. A zero
// weight still counts as inside, so vertices and edge midpoints are true, while one negative
// weight makes a row false.
const WeightCase kWeights[] = {
    {1, 0, 0, true},          {0, 1, 0, true},        {0, 0, 1, true},
    {1.0f / 3, 1.0f / 3, 1.0f / 3, true},             {0.5f, 0.5f, 0, true},
    {0.2f, 0.3f, 0.5f, true}, {0.6f, 0.6f, -0.2f, false}, {-0.25f, 0.5f, 0.75f, false},
    {1.5f, -0.2f, -0.3f, false},
};

}  // namespace

// A point built from known weights gives them back, for every vertex type.
TEST(BarycentricTest, WeightsOfKnownPoints) {
    const Vec2 a2(1, 1), b2(9, 2), c2(3, 7);
    const Vec3 a3(0, 0, 1), b3(4, 1, -2), c3(-1, 5, 3);
    const Vec4 a4(1, 0, 0, 2), b4(0, 3, 1, -1), c4(2, 2, -2, 0);
    // Rows with negative weights push channels out of 0..1: 1.5, -0.2, -0.3 gives red 1.44 and
    // green -0.26. The weights can only be recovered if colour arithmetic does not clamp.
    const Color ac(1, 0, 0, 1), bc(0, 1, 0, 0.5f), cc(0.2f, 0.2f, 1, 0);
    for (const WeightCase& k : kWeights) {
        SCOPED_TRACE(testing::Message() << k.u << " " << k.v << " " << k.w);
        // For 0.5, 0.5, 0 the point is (5, 1.5), halfway from a2 to b2.
        Barycentric b2w(a2, b2, c2, a2 * k.u + b2 * k.v + c2 * k.w);
        expectWeights(b2w, k.u, k.v, k.w, 1e-5f);
        EXPECT_NEAR(b2w.u + b2w.v + b2w.w, 1, 1e-6f);
        Barycentric b3w(a3, b3, c3, a3 * k.u + b3 * k.v + c3 * k.w);
        expectWeights(b3w, k.u, k.v, k.w, 1e-5f);
        Barycentric b4w(a4, b4, c4, a4 * k.u + b4 * k.v + c4 * k.w);
        expectWeights(b4w, k.u, k.v, k.w, 1e-5f);
        Barycentric bcw(ac, bc, cc, ac * k.u + bc * k.v + cc * k.w);
        expectWeights(bcw, k.u, k.v, k.w, 1e-5f);
        // The inside test runs on the literal weights, not the solved ones, because rounding could
        // tip a zero weight just below 0.
        Barycentric given(k.u, k.v, k.w);
        EXPECT_EQ(given.isInside(), k.inside);
    }
}

TEST(BarycentricTest, VerticesCentroidAndEdges) {
    const Vec2 a(0, 0), b(4, 0), c(0, 4);
    expectWeights(Barycentric(a, b, c, a), 1, 0, 0);
    expectWeights(Barycentric(a, b, c, b), 0, 1, 0);
    expectWeights(Barycentric(a, b, c, c), 0, 0, 1);
    Barycentric centre(a, b, c, Vec2(4.0f / 3, 4.0f / 3));
    expectWeights(centre, 1.0f / 3, 1.0f / 3, 1.0f / 3);
    EXPECT_TRUE(centre.isInside());
    // (2, 2) is the midpoint of b and c, so u = 1 - 2/4 - 2/4 = 0. Here the inside test does run
    // on solved weights, with one exactly on the limit.
    Barycentric edge(a, b, c, Vec2(2, 2));
    EXPECT_TRUE(edge.isInside());
    expectWeights(edge, 0, 0.5f, 0.5f);
    EXPECT_TRUE(Barycentric(a, b, c, Vec2(2, 0)).isInside());
    EXPECT_FALSE(Barycentric(0.5f, 0.51f, -0.01f).isInside());
    // u = 1 - 3/4 - 3/4 = -0.5, beyond the edge from b to c.
    EXPECT_FALSE(Barycentric(a, b, c, Vec2(3, 3)).isInside());
}

// A point off the triangle's plane gets the weights of its projection.
TEST(BarycentricTest, PointOffThePlane) {
    const Vec3 a(0, 0, 0), b(2, 0, 0), c(0, 2, 0);
    // The height of 7 must drop out, leaving v = 0.5/2, w = 0.5/2 and u = 0.5.
    Barycentric above(a, b, c, Vec3(0.5f, 0.5f, 7));
    Barycentric onPlane(a, b, c, Vec3(0.5f, 0.5f, 0));
    expectWeights(above, onPlane.u, onPlane.v, onPlane.w);
    expectWeights(onPlane, 0.5f, 0.25f, 0.25f);
}

TEST(BarycentricTest, DegenerateTriangle) {
    const Vec2 p(1, 1);
    // With no area there is nothing to divide by, so the result falls back to exactly 1, 0, 0, the
    // first vertex, wherever the point lies.
    Barycentric same(p, p, p, Vec2(5, 5));
    expectWeights(same, 1, 0, 0, 0);
    // Three distinct vertices on one line take the same fallback, even for a point off that line.
    Barycentric line(Vec2(0, 0), Vec2(1, 1), Vec2(2, 2), Vec2(0, 1));
    expectWeights(line, 1, 0, 0, 0);
}

TEST(BarycentricTest, InterpolatesVectorsAndColours) {
    // Weights of exactly 0 and 1 must return b without rounding, hence the equality checks. A form
    // such as a + (b - a) * v could miss b in the last bit.
    Barycentric onlyB(0, 1, 0);
    const Vec2 a2(1.1f, -2.3f), b2(3.7f, 9.9f), c2(-5, 0.3f);
    Vec2 r2 = onlyB.interpolate(a2, b2, c2);
    EXPECT_EQ(r2.x, b2.x);
    EXPECT_EQ(r2.y, b2.y);
    const Vec3 a3(1, 2, 3), b3(0.1f, 0.7f, -3.3f), c3(9, 8, 7);
    Vec3 r3 = onlyB.interpolate(a3, b3, c3);
    EXPECT_EQ(r3.x, b3.x);
    EXPECT_EQ(r3.y, b3.y);
    EXPECT_EQ(r3.z, b3.z);
    const Vec4 a4(1, 2, 3, 4), b4(0.3f, -0.6f, 0.9f, 1.7f), c4(5, 6, 7, 8);
    Vec4 r4 = onlyB.interpolate(a4, b4, c4);
    EXPECT_EQ(r4.x, b4.x);
    EXPECT_EQ(r4.w, b4.w);
    const Color ac(1, 0, 0, 1), bc(0.1f, 0.7f, 0.3f, 0.25f), cc(0, 0, 1, 0);
    Color rc = onlyB.interpolate(ac, bc, cc);
    EXPECT_EQ(rc.r(), bc.r());
    EXPECT_EQ(rc.g(), bc.g());
    EXPECT_EQ(rc.b(), bc.b());
    EXPECT_EQ(rc.a(), bc.a());

    Barycentric mix(0.2f, 0.3f, 0.5f);
    Vec2 m2 = mix.interpolate(Vec2(10, 0), Vec2(0, 10), Vec2(0, 0));
    EXPECT_NEAR(m2.x, 2, 1e-6f);
    EXPECT_NEAR(m2.y, 3, 1e-6f);
    Vec3 m3 = mix.interpolate(Vec3(1, 0, 0), Vec3(0, 1, 0), Vec3(0, 0, 1));
    EXPECT_NEAR(m3.x, 0.2f, 1e-6f);
    EXPECT_NEAR(m3.y, 0.3f, 1e-6f);
    EXPECT_NEAR(m3.z, 0.5f, 1e-6f);
    Vec4 m4 = mix.interpolate(Vec4(1, 0, 0, 0), Vec4(0, 1, 0, 0), Vec4(0, 0, 1, 1));
    EXPECT_NEAR(m4.w, 0.5f, 1e-6f);
    // Alpha is interpolated like the other channels.
    Color mc = mix.interpolate(Color(1, 0, 0, 1), Color(0, 1, 0, 0.5f), Color(0, 0, 1, 0));
    EXPECT_NEAR(mc.r(), 0.2f, 1e-6f);
    EXPECT_NEAR(mc.g(), 0.3f, 1e-6f);
    EXPECT_NEAR(mc.b(), 0.5f, 1e-6f);
    // 0.2 * 1 + 0.3 * 0.5 + 0.5 * 0 = 0.35.
    EXPECT_NEAR(mc.a(), 0.35f, 1e-6f);

    // The weights of a point in the plane interpolate the vertices back to it.
    const Vec3 ta(0, 0, 0), tb(3, 1, 0), tc(1, 4, 2);
    // p is (1.7, 2.4, 1), in a triangle tilted against all three axes.
    Vec3 p = ta * 0.1f + tb * 0.4f + tc * 0.5f;
    Vec3 back = Barycentric(ta, tb, tc, p).interpolate(ta, tb, tc);
    EXPECT_NEAR(back.x, p.x, 1e-5f);
    EXPECT_NEAR(back.y, p.y, 1e-5f);
    EXPECT_NEAR(back.z, p.z, 1e-5f);
}
