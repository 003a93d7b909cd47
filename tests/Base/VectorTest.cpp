/*
 * Tests the vector types Vec2, Vec2i, Vec3 and Vec4 together with cyclicDifference. Tables hold
 * the edge cases with worked results, while random inputs are compared with GLM or a plain formula
 * in double precision. The generators have fixed seeds, so a failing index can be run again.
 * Helpers compare components within a tolerance, where 0 asks for equal values, and sameBits asks
 * for identical bits.
 */
#include <gtest/gtest.h>

#define GLM_ENABLE_EXPERIMENTAL
#include <glm/glm.hpp>
#include <glm/gtx/rotate_vector.hpp>
#include <glm/gtx/vector_angle.hpp>

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstring>
#include <random>

#include "Base/Vec2.h"
#include "Base/Vec2i.h"
#include "Base/Vec3.h"
#include "Base/Vec4.h"

using namespace Orvanta::Core;

namespace {

// Stricter than ==: it tells 0.0 from -0.0, and it accepts a NaN with the same bits.
bool sameBits(float a, float b) {
    return std::memcmp(&a, &b, sizeof(float)) == 0;
}

// A tolerance of 0 demands equal values but still lets 0.0 match -0.0. The checks do not abort, so
// a failure reports both components.
void expectVec2(const Vec2& v, float x, float y, float tol = 1e-6f) {
    EXPECT_NEAR(v.x, x, tol);
    EXPECT_NEAR(v.y, y, tol);
}

void expectVec3(const Vec3& v, float x, float y, float z, float tol = 1e-6f) {
    EXPECT_NEAR(v.x, x, tol);
    EXPECT_NEAR(v.y, y, tol);
    EXPECT_NEAR(v.z, z, tol);
}

}  // namespace

TEST(Vec2Test, ConstructionAndAccess) {
    Vec2 d;
    EXPECT_EQ(d.x, 0);
    EXPECT_EQ(d.y, 0);
    Vec2 v(3, -4);
    EXPECT_EQ(v.getX(), 3);
    EXPECT_EQ(v.getY(), -4);
    v.setX(5);
    v.setY(6);
    EXPECT_EQ(v.x, 5);
    EXPECT_EQ(v.y, 6);
    v.set(Vec2(1, 2));
    expectVec2(v, 1, 2, 0);
    v.setZero();
    EXPECT_TRUE(v.isZero());

    float arr[] = {1, 2, 3, 4};
    // The offset counts floats, not vectors: 2 starts at the third element and reads 3 and 4.
    v.fromArray(arr, 2);
    expectVec2(v, 3, 4, 0);
    // A null array must leave the vector as it was.
    v.fromArray(nullptr, 0);
    expectVec2(v, 3, 4, 0);
    // isZero has no tolerance: even 1e-30 counts as non-zero, while -0.0 counts as zero.
    EXPECT_FALSE(Vec2(0, 1e-30f).isZero());
    EXPECT_TRUE(Vec2(-0.0f, 0).isZero());
}

// == allows about 1e-6 in each component: 1.0000009 equals 1, and 1.000002 does not. A NaN
// component makes the vectors unequal.
TEST(Vec2Test, Equality) {
    struct Case {
        Vec2 a, b;
        bool eq;
    } cases[] = {
        {{1, 1}, {1.0000009f, 1}, true},
        {{1, 1}, {1.000002f, 1}, false},
        {{1, 1}, {1, 0.9999991f}, true},
        {{1, 1}, {1, 0.999998f}, false},
        {{0, 0}, {0, 2e-6f}, false},
        {{0, 0}, {NAN, 0}, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.a == c.b, c.eq) << c.b.x << "," << c.b.y;
        EXPECT_EQ(c.a != c.b, !c.eq);
    }
    // equal tests each component on its own and includes the limit, so a difference of exactly 0.5
    // passes and 0.6 fails.
    EXPECT_TRUE(Vec2(0, 0).equal(Vec2(0.5f, -0.5f), 0.5f));
    EXPECT_FALSE(Vec2(0, 0).equal(Vec2(0.5f, -0.6f), 0.5f));

    // Strict on the squared distance: false at exactly the tolerance.
    EXPECT_FALSE(Vec2::equalWithTolerance(0, 0, 0.5f, 0, 0.5f));
    // 0.25² + 0.25² = 0.125 is below 0.5² = 0.25. Further down, a distance of 0.49 gives 0.2401
    // and passes, while 0.5 gives 0.25 and fails.
    EXPECT_TRUE(Vec2::equalWithTolerance(0, 0, 0.25f, 0.25f, 0.5f));
    EXPECT_FALSE(Vec2::equalWithTolerance(Vec2(1, 1), Vec2(1, 1.5f), 0.5f));
    EXPECT_TRUE(Vec2::equalWithTolerance(Vec2(1, 1), Vec2(1, 1.49f), 0.5f));
}

// Collinear means a zero cross product, orthogonal a zero dot product. (1, 2) and (3, 1) have
// cross -5 and dot 5, so they are neither; the zero vector makes both products zero and counts as
// both.
TEST(Vec2Test, CollinearOrthogonalNegligible) {
    struct Case {
        Vec2 a, b;
        bool collinear, orthogonal;
    } cases[] = {
        {{1, 1}, {1, -1}, false, true},
        {{1, 1}, {1, 1}, true, false},
        {{2, 0}, {-5, 0}, true, false},
        {{0, 3}, {7, 0}, false, true},
        {{1, 2}, {3, 1}, false, false},
        {{0, 0}, {1, 1}, true, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.a.isCollinear(c.b), c.collinear) << c.a.x << "," << c.a.y << " " << c.b.x << "," << c.b.y;
        EXPECT_EQ(c.a.isOrthogonal(c.b), c.orthogonal) << c.a.x << "," << c.a.y << " " << c.b.x << "," << c.b.y;
    }

    // The limit itself is excluded: 9e-7 is negligible, 1e-6 is not, whatever the sign.
    struct NCase {
        float v;
        bool negligible;
    } ncases[] = {{0, true}, {9e-7f, true}, {-9e-7f, true}, {1e-6f, false}, {-1e-6f, false}, {1, false}};
    for (const auto& c : ncases) {
        EXPECT_EQ(Vec2::negligible(c.v), c.negligible) << c.v;
    }
    // A vector is negligible only when both components are; one large component makes it
    // non-negligible.
    EXPECT_TRUE(Vec2(5e-7f, -5e-7f).negligible());
    EXPECT_FALSE(Vec2(5e-7f, -5e-7f).nonNegligible());
    EXPECT_TRUE(Vec2(5e-7f, 1).nonNegligible());
}

// The operands are small numbers whose results floats hold exactly, so most checks can use a
// tolerance of 0.
TEST(Vec2Test, ArithmeticOperatorsAndNamedForms) {
    Vec2 a(6, -8), b(2, 4);
    expectVec2(a + b, 8, -4, 0);
    expectVec2(a + 1.0f, 7, -7, 0);
    expectVec2(a - b, 4, -12, 0);
    expectVec2(a - 1.0f, 5, -9, 0);
    expectVec2(a * b, 12, -32, 0);
    expectVec2(a.dotProduction(b), 12, -32, 0);
    expectVec2(a * 0.5f, 3, -4, 0);
    expectVec2(a / b, 3, -2, 0);
    expectVec2(a / 2.0f, 3, -4, 0);
    expectVec2(a.negate(), -6, 8, 0);
    expectVec2(a, 6, -8, 0);  // operands unchanged

    // Each named form does what its compound assignment does.
    auto check = [&](void (Vec2::*named)(const Vec2&), void (Vec2::*compound)(const Vec2&)) {
        // Both forms start from a fresh copy of a, so no call sees the result of an earlier one.
        Vec2 p = a, q = a;
        (p.*named)(b);
        (q.*compound)(b);
        EXPECT_TRUE(sameBits(p.x, q.x) && sameBits(p.y, q.y));
    };
    // add and += also exist for a float; the parameter type of the lambda picks the overload that
    // takes a vector.
    check(&Vec2::add, &Vec2::operator+=);
    check(&Vec2::sub, &Vec2::operator-=);
    check(&Vec2::mult, &Vec2::operator*=);
    check(&Vec2::divide, &Vec2::operator/=);
    // The scalar overloads are also compared with a given result, since two forms that agree could
    // both be wrong.
    auto checkScalar = [&](void (Vec2::*named)(float), void (Vec2::*compound)(float), float s, Vec2 expected) {
        Vec2 p = a, q = a;
        (p.*named)(s);
        (q.*compound)(s);
        expectVec2(p, expected.x, expected.y, 0);
        expectVec2(q, expected.x, expected.y, 0);
    };
    checkScalar(&Vec2::add, &Vec2::operator+=, 2, Vec2(8, -6));
    checkScalar(&Vec2::sub, &Vec2::operator-=, 2, Vec2(4, -10));
    checkScalar(&Vec2::mult, &Vec2::operator*=, 2, Vec2(12, -16));
    checkScalar(&Vec2::divide, &Vec2::operator/=, 2, Vec2(3, -4));

    // Remainder has the sign of the dividend, as fmod.
    Vec2 m = Vec2(-7.5f, 7.5f) % Vec2(2, -2);
    // 7.5 leaves 1.5 after three steps of 2; the sign follows 7.5 or -7.5 and not the divisor.
    expectVec2(m, -1.5f, 1.5f, 0);
    expectVec2(Vec2(5, -5).modulo(Vec2(3, 3)), 2, -2, 0);

    // Division by zero follows IEEE.
    Vec2 z = Vec2(1, -1) / 0.0f;
    // 1 / 0 gives plus infinity, -1 / 0 minus infinity, and 0 / 0 NaN.
    EXPECT_TRUE(std::isinf(z.x) && z.x > 0);
    EXPECT_TRUE(std::isinf(z.y) && z.y < 0);
    EXPECT_TRUE(std::isnan((Vec2(0, 0) / Vec2(0, 0)).x));

    // The dot product is 6 * 2 - 8 * 4 = -20, the cross product 6 * 4 - 2 * (-8) = 40.
    EXPECT_EQ(a.dot(b), -20);
    EXPECT_EQ(a.cross(b), 40);
    // The arguments are x1, y1, x2, y2, giving 4 - 6 = -2.
    EXPECT_EQ(Vec2::cross(1, 2, 3, 4), 1 * 4 - 3 * 2);
    EXPECT_EQ(a.lengthSquare(), 100);
    EXPECT_EQ(a.length(), 10);
    EXPECT_EQ(Vec2(1, 1).distance(Vec2(4, 5)), 5);
    EXPECT_EQ(Vec2::distanceSquared(Vec2(1, 1), Vec2(4, 5)), 25);
}

TEST(Vec2Test, NormalizeAndLength) {
    // A zero vector has no direction, so normalize falls back to (1, 0); setLength then yields (7,
    // 0) instead of NaN.
    Vec2 z;
    z.normalize();
    expectVec2(z, 1, 0, 0);
    Vec2 zl;
    zl.setLength(7);
    expectVec2(zl, 7, 0, 0);

    std::mt19937 rng(17);
    std::uniform_real_distribution<float> dist(-100, 100);
    for (int i = 0; i < 200; ++i) {
        Vec2 v(dist(rng), dist(rng));
        Vec2 n = v;
        n.normalize();
        // The reference is computed in double so that its own rounding stays far below the
        // tolerance.
        glm::dvec2 ref = glm::normalize(glm::dvec2(v.x, v.y));
        EXPECT_NEAR(n.x, ref.x, 1e-6);
        EXPECT_NEAR(n.y, ref.y, 1e-6);
        Vec2 s = v;
        s.setLength(3);
        EXPECT_NEAR(s.length(), 3, 1e-5);
    }

    // Vectors whose squared length leaves single precision keep their
    // direction.
    for (Vec2 v : {Vec2(3e-30f, 4e-30f), Vec2(3e30f, 4e30f), Vec2(1e-45f, 0)}) {
        // In single precision the squares of 3e-30 vanish to 0 and those of 3e30 become infinite;
        // in double both fit. 1e-45f becomes the smallest positive float.
        glm::dvec2 ref = glm::normalize(glm::dvec2(v.x, v.y));
        v.normalize();
        EXPECT_NEAR(v.x, ref.x, 1e-6);
        EXPECT_NEAR(v.y, ref.y, 1e-6);
    }

    float x = 3, y = 4;
    // The static form scales both numbers in place and returns the length they had before.
    EXPECT_EQ(Vec2::normalize(&x, &y), 5);
    EXPECT_NEAR(x, 0.6f, 1e-7);
    EXPECT_NEAR(y, 0.8f, 1e-7);
    float tx = 5e-7f, ty = 0;
    // Below the threshold the length is still returned, although the vector is not scaled.
    EXPECT_NEAR(Vec2::normalize(&tx, &ty), 5e-7f, 1e-12);
    EXPECT_EQ(tx, 5e-7f);  // below the threshold: unchanged
    // A null pointer gives 0.
    EXPECT_EQ(Vec2::normalize(nullptr, &ty), 0);
}

TEST(Vec2Test, ProjectLerpMinMaxClamp) {
    // (3, 4) · (2, 0) = 6, divided by the squared length 4 and multiplied by (2, 0), gives (3, 0).
    // Projecting onto a zero vector gives zero, not NaN.
    expectVec2(Vec2(3, 4).project(Vec2(2, 0)), 3, 0);
    expectVec2(Vec2(3, 4).project(Vec2(0, 0)), 0, 0, 0);
    expectVec2(Vec2(1, 1).project(Vec2(1, -1)), 0, 0);
    expectVec2(Vec2::lerp(Vec2(0, 10), Vec2(10, 0), 0.25f), 2.5f, 7.5f);
    // The parameter is not limited to 0..1: at 2 the result runs past the second point, to (20,
    // -10).
    expectVec2(Vec2::lerp(Vec2(0, 10), Vec2(10, 0), 2), 20, -10);

    Vec2 v(1, 5);
    // getMin and getMax change the vector itself, component by component: (1, 5) becomes (1, 2)
    // and then (1, 4).
    v.getMin(Vec2(3, 2));
    expectVec2(v, 1, 2, 0);
    v.getMax(Vec2(0, 4));
    expectVec2(v, 1, 4, 0);

    // The last two rows have a lower bound above the upper one, which shows the order of the
    // tests. 3 is above 1 and is cut to 1 without being raised to 2 afterwards; 0.5 is not above 1
    // but below 2, so it becomes 2.
    struct Case {
        Vec2 v, lo, hi, out;
    } cases[] = {
        {{5, -5}, {0, 0}, {1, 1}, {1, 0}},
        {{0.5f, 0.5f}, {0, 0}, {1, 1}, {0.5f, 0.5f}},
        {{0.5f, 0.5f}, {2, 2}, {1, 1}, {2, 2}},  // lower bound wins
        {{3, 3}, {2, 2}, {1, 1}, {1, 1}},  // above both: the upper test decides
    };
    // Taken by value because clamp changes the vector.
    for (auto c : cases) {
        c.v.clamp(c.lo, c.hi);
        expectVec2(c.v, c.out.x, c.out.y, 0);
    }
}

TEST(Vec2Test, PerpendicularsSlopeAndSigns) {
    Vec2 v(2, 3);
    // A left turn maps (x, y) to (-y, x), a right turn to (y, -x). normal agrees with the left
    // turn, and prepen applies it in place.
    expectVec2(v.perpindicularLeft(), -3, 2, 0);
    expectVec2(v.normal(), -3, 2, 0);
    expectVec2(v.perpindicularRight(), 3, -2, 0);
    Vec2 p = v;
    p.prepen();
    expectVec2(p, -3, 2, 0);
    EXPECT_EQ(v.slope(), 1.5f);

    // Each component keeps its size and takes its sign from o: (1, 2) with (-1, 1) becomes (-1,
    // 2).
    struct Case {
        Vec2 v, o, out;
    } cases[] = {
        {{1, 2}, {-1, 1}, {-1, 2}},
        {{-1, -2}, {1, 1}, {1, 2}},
        {{1, 2}, {0, 0}, {-1, -2}},  // zero counts as not positive
        {{-1, 0}, {0, 1}, {-1, -0.0f}},
    };
    for (auto c : cases) {
        c.v.followSigns(c.o);
        expectVec2(c.v, c.out.x, c.out.y, 0);
    }
}

TEST(Vec2Test, DuplicatesAreasAndSides) {
    // Duplicates must be less than 0.25 apart on each axis, not in distance: 0.2499 on both axes
    // still counts, although the points are about 0.35 apart. Exactly 0.25 does not.
    struct Case {
        Vec2 a, b;
        bool dup;
    } cases[] = {
        {{0, 0}, {0.25f, 0}, false},
        {{0, 0}, {0.2499f, 0.2499f}, true},
        {{1, 1}, {0.76f, 1.24f}, true},
        {{0, 0}, {0, -0.25f}, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Vec2::isDuplicate(c.a, c.b), c.dup) << c.b.x << "," << c.b.y;
    }

    // This is the cross product, twice the triangle's area: the triangle covers 0.5 and the result
    // is 1. Counter-clockwise order is positive, and swapping two points flips the sign.
    EXPECT_EQ(Vec2::signedArea(Vec2(0, 0), Vec2(1, 0), Vec2(0, 1)), 1);
    EXPECT_EQ(Vec2::signedArea(Vec2(0, 0), Vec2(0, 1), Vec2(1, 0)), -1);
    // The rows ask whether the last two points lie on different sides of the line through the
    // first two. (0, 1) and (0, -1) do, (0, 1) and (3, 2) do not.
    EXPECT_TRUE(Vec2::intersecting(Vec2(0, 0), Vec2(1, 0), Vec2(0, 1), Vec2(0, -1)));
    EXPECT_FALSE(Vec2::intersecting(Vec2(0, 0), Vec2(1, 0), Vec2(0, 1), Vec2(3, 2)));
    // A point on the line counts as the non-positive side.
    EXPECT_TRUE(Vec2::intersecting(Vec2(0, 0), Vec2(1, 0), Vec2(0, 1), Vec2(5, 0)));
    // (0, -1) is on the negative side and (5, 0) on the line itself; both count as non-positive,
    // so nothing is crossed.
    EXPECT_FALSE(Vec2::intersecting(Vec2(0, 0), Vec2(1, 0), Vec2(0, -1), Vec2(5, 0)));
}

TEST(Vec2Test, AnglesInDegrees) {
    // Angles run counter-clockwise from the x axis and are negative below it; the zero vector is
    // given angle 0.
    struct Case {
        Vec2 v;
        float angle;
    } cases[] = {
        {{0, 1}, 90}, {{0, 0}, 0}, {{1, 0}, 0}, {{-1, 0}, 180}, {{0, -2}, -90}, {{1, 1}, 45}, {{-1, -1}, -135},
    };
    for (const auto& c : cases) {
        EXPECT_NEAR(c.v.getAngle(), c.angle, 1e-4) << c.v.x << "," << c.v.y;
    }
    // The sign tells the direction of the turn: clockwise to (0, -1) is -90, counter-clockwise to
    // (0, 1) is 90.
    EXPECT_NEAR(Vec2(1, 0).angleBetween(Vec2(0, -1)), -90, 1e-4);
    EXPECT_NEAR(Vec2(1, 0).angleBetween(Vec2(0, 1)), 90, 1e-4);
    EXPECT_NEAR(Vec2(1, 0).angleBetween(Vec2(-1, 0)), 180, 1e-4);

    Vec2 s(3, 4);
    // setAngle replaces the direction and keeps the length, here 5.
    s.setAngle(90);
    expectVec2(s, 0, 5, 1e-5f);

    Vec2 r(1, 0);
    r.rotate(90);
    expectVec2(r, 0, 1, 1e-6f);

    Vec2 same(0.1f, 0.7f);
    same.rotate(0);
    EXPECT_TRUE(sameBits(same.x, 0.1f) && sameBits(same.y, 0.7f));
    // Floats near 1e7 are 1 apart, so moving 0.1 to this pivot and back would lose it. An angle of
    // 0 must therefore leave the bits alone instead of running the general formula.
    Vec2 around(0.1f, 0.7f);
    around.rotateAround(0, Vec2(1e7f, -3.3f));
    EXPECT_TRUE(sameBits(around.x, 0.1f) && sameBits(around.y, 0.7f));
    // rotateRound returns the result, while rotateAround changes its own vector.
    Vec2 copy = Vec2(0.1f, 0.7f).rotateRound(0, Vec2(1e7f, -3.3f));
    EXPECT_TRUE(sameBits(copy.x, 0.1f) && sameBits(copy.y, 0.7f));

    // Rotations and signed angles against GLM in double precision.
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> coord(-50, 50);
    // Up to two full turns either way, so that angles beyond 360 are covered too.
    std::uniform_real_distribution<float> deg(-720, 720);
    for (int i = 0; i < 200; ++i) {
        Vec2 v(coord(rng), coord(rng));
        Vec2 c(coord(rng), coord(rng));
        float d = deg(rng);
        double rad = static_cast<double>(d) * M_PI / 180;
        glm::dvec2 ref = glm::rotate(glm::dvec2(v.x, v.y), rad);
        Vec2 rv = v;
        rv.rotate(d);
        EXPECT_NEAR(rv.x, ref.x, 1e-4);
        EXPECT_NEAR(rv.y, ref.y, 1e-4);

        // Turning about c is a shift to the origin, a rotation and a shift back.
        glm::dvec2 refAround = glm::rotate(glm::dvec2(v.x - c.x, v.y - c.y), rad) + glm::dvec2(c.x, c.y);
        Vec2 ra = v;
        ra.rotateAround(d, c);
        Vec2 rr = v.rotateRound(d, c);
        EXPECT_NEAR(ra.x, refAround.x, 2e-4);
        EXPECT_NEAR(ra.y, refAround.y, 2e-4);
        // The in-place and the returning form must agree to the last bit, not just within the
        // tolerance.
        EXPECT_TRUE(sameBits(ra.x, rr.x) && sameBits(ra.y, rr.y));

        Vec2 o(coord(rng), coord(rng));
        // GLM expects unit vectors here and answers in radians, hence the normalising and the
        // factor 180 / pi.
        double refAngle = glm::orientedAngle(glm::normalize(glm::dvec2(v.x, v.y)),
                                             glm::normalize(glm::dvec2(o.x, o.y))) *
                          180 / M_PI;
        EXPECT_NEAR(v.angleBetween(o), refAngle, 1e-3);
        EXPECT_NEAR(v.getAngle(), std::atan2(static_cast<double>(v.y), v.x) * 180 / M_PI, 1e-3);
    }
}

TEST(Vec2Test, Quadrants) {
    // Zero counts as positive, so (0, 0) is in quadrant 1, (-1, 0) in 2 and (0, -1) in 4. NaN
    // fails the comparison and lands on the negative side: two NaNs give 3.
    struct Case {
        Vec2 v;
        int q;
    } cases[] = {
        {{0, 0}, 1},  {{1, 1}, 1},   {{-1, 0}, 2}, {{-1, 1}, 2}, {{-1, -1}, 3},
        {{0, -1}, 4}, {{1, -1}, 4},  {{NAN, 1}, 2}, {{1, NAN}, 4}, {{NAN, NAN}, 3},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.v.getQuadrant(), c.q) << c.v.x << "," << c.v.y;
    }

    // The rows speak of sides, not values: (2, 3) and (5, 7) share quadrant 1 and are not
    // opposite. Two vectors are opposite when both sides differ, or when one differs and the other
    // component is zero in both.
    struct OCase {
        Vec2 a, b;
        bool opposite;
    } ocases[] = {
        {{1, 1}, {-1, -1}, true},   // x and y differ
        {{1, 1}, {-1, 1}, false},   // x differ, shared non-zero y
        {{1, 0}, {-1, 0}, true},    // x differ, shared zero y
        {{0, 1}, {0, -1}, true},    // shared zero x, y differ
        {{1, 1}, {1, -1}, false},   // shared non-zero x
        {{0, 1}, {0, 1}, false},    // shared zero x, same y
        {{2, 3}, {5, 7}, false},
        {{-1, 2}, {1, -3}, true},
    };
    for (const auto& c : ocases) {
        EXPECT_EQ(Vec2::oppositeQuadrant(c.a, c.b), c.opposite)
            << c.a.x << "," << c.a.y << " " << c.b.x << "," << c.b.y;
    }
}

TEST(Vec2Test, LinesAnchorsAndFrames) {
    Vec2 p(3, 4);
    // Seen from the origin along the x axis, (3, 4) lies 4 off the line with its foot at 3.
    // Starting at (5, 0) the foot is 2 behind, and the length stays positive.
    EXPECT_NEAR(p.distanceToLine(Vec2(0, 0), Vec2(10, 0)), 4, 1e-6);
    EXPECT_NEAR(p.lineProjectionLength(Vec2(0, 0), Vec2(10, 0)), 3, 1e-6);
    EXPECT_NEAR(p.lineProjectionLength(Vec2(5, 0), Vec2(10, 0)), 2, 1e-6);  // unsigned
    // A degenerate line is the point itself.
    EXPECT_NEAR(p.distanceToLine(Vec2(0, 0), Vec2(0, 0)), 5, 1e-6);
    // Without a direction there is nothing to project on, so the length is 0.
    EXPECT_EQ(p.lineProjectionLength(Vec2(1, 1), Vec2(1, 1)), 0);

    std::mt19937 rng(9);
    std::uniform_real_distribution<float> coord(-20, 20);
    for (int i = 0; i < 100; ++i) {
        Vec2 q(coord(rng), coord(rng)), a(coord(rng), coord(rng)), b(coord(rng), coord(rng));
        glm::dvec2 dq(q.x, q.y), da(a.x, a.y), db(b.x, b.y);
        glm::dvec2 d = db - da;
        // The foot of the perpendicular: the share of d covered by q - a is dot(q - a, d) / dot(d,
        // d), counted from a.
        glm::dvec2 foot = da + d * (glm::dot(dq - da, d) / glm::dot(d, d));
        // The cross product is the area spanned by d and q - a; dividing by the length of d leaves
        // the height.
        double refDist = std::fabs((d.x * (dq.y - da.y) - d.y * (dq.x - da.x))) / glm::length(d);
        EXPECT_NEAR(q.distanceToLine(a, b), refDist, 1e-3);
        EXPECT_NEAR(q.lineProjectionLength(a, b), glm::length(foot - da), 1e-3);
    }

    // The vector must point from b to a, or the other way when inward is set. It is negated
    // otherwise, and the return value tells whether that happened. With a projection of exactly 0
    // the vector is turned.
    struct ACase {
        Vec2 v, a, b;
        bool inward, negated;
    } acases[] = {
        {{1, 0}, {1, 0}, {0, 0}, false, false},  // already points from b to a
        {{-1, 0}, {1, 0}, {0, 0}, false, true},
        {{1, 0}, {1, 0}, {0, 0}, true, true},
        {{-1, 0}, {1, 0}, {0, 0}, true, false},
        {{0, 1}, {1, 0}, {0, 0}, false, true},  // zero projection is not outward
    };
    for (const auto& c : acases) {
        // Works on a copy because the call may negate it, while c.v is still needed for the
        // expected value.
        Vec2 v = c.v;
        EXPECT_EQ(Vec2::anchorOutward(v, c.a, c.b, c.inward), c.negated);
        Vec2 expected = c.negated ? c.v.negate() : c.v;
        expectVec2(v, expected.x, expected.y, 0);
    }
    // The answer is true here for a vector that already points outward, where anchorOutward
    // returns false in the first row above.
    EXPECT_TRUE(Vec2::anchorOutwardD(Vec2(1, 1), Vec2(1, 1), Vec2(0, 0)));
    Vec2 in(1, 0);
    // Behaves as anchorOutward with inward set: (1, 0) points away from b, so it is turned and
    // true comes back.
    EXPECT_TRUE(Vec2::anchorInward(in, Vec2(1, 0), Vec2(0, 0)));
    expectVec2(in, -1, 0, 0);

    // One frame has its origin in the centre with y up, the other at the top left with y down. For
    // this size x shifts by 50 and y becomes 25 - y, so (-50, 25) maps to (0, 0).
    Vec2 size(100, 50);
    expectVec2(Vec2::centerToTopLefetPoint(Vec2(0, 0), size), 50, 25, 0);
    expectVec2(Vec2::centerToTopLefetPoint(Vec2(-50, 25), size), 0, 0, 0);
    expectVec2(Vec2::topLeftToCenterPoint(Vec2(0, 0), size), -50, 25, 0);
    expectVec2(Vec2::topLeftToCenterPoint(Vec2(100, 50), size), 50, -25, 0);
    // (12, -7) goes to (62, 32) and back; the two conversions must undo each other.
    Vec2 round = Vec2::topLeftToCenterPoint(Vec2::centerToTopLefetPoint(Vec2(12, -7), size), size);
    expectVec2(round, 12, -7, 0);
}

TEST(Vec2Test, SegmentIntersectionCases) {
    // Expected results: code 1 when the crossing lies on both segments, 3 when only on the second,
    // 4 when only on the first, 5 on neither, 0 for parallel lines and 2 for a shared line. sa and
    // sb tell how far along each segment the crossing lies, with 0 and 1 as its ends. For the
    // shared line, out is (1, 0), halfway along the first segment.
    struct Case {
        Vec2 a1, a2, b1, b2;
        int code;
        Vec2 out;
        bool hasParams;
        double sa, sb;
    } cases[] = {
        {{0, 0}, {2, 0}, {1, -1}, {1, 1}, 1, {1, 0}, true, 0.5, 0.5},
        {{0, 0}, {1, 0}, {2, -1}, {2, 1}, 3, {2, 0}, true, 2, 0.5},
        {{2, -1}, {2, 1}, {0, 0}, {1, 0}, 4, {2, 0}, true, 0.5, 2},
        {{0, 0}, {1, 0}, {3, 1}, {3, 2}, 5, {3, 0}, true, 3, -1},
        {{0, 0}, {1, 1}, {0, 1}, {1, 2}, 0, {0, 0}, false, 0, 0},      // parallel, distinct
        {{0, 0}, {2, 0}, {5, 0}, {7, 0}, 2, {1, 0}, false, 0, 0},      // one line
        {{0, 0}, {2, 2}, {2, 0}, {0, 2}, 1, {1, 1}, true, 0.5, 0.5},
        {{0, 0}, {1, 0}, {1, 0}, {1, 1}, 1, {1, 0}, true, 1, 0},        // touching endpoints
    };
    for (const auto& c : cases) {
        // Start values that no row expects: out must be written for every code, while the
        // parameters must still read -7 for codes 0 and 2.
        Vec2 out(9, 9);
        double ta = -7, tb = -7;
        EXPECT_EQ(Vec2::intersect(c.a1, c.a2, c.b1, c.b2, out, &ta, &tb), c.code);
        expectVec2(out, c.out.x, c.out.y, 1e-6f);
        if (c.hasParams) {
            EXPECT_NEAR(ta, c.sa, 1e-7);
            EXPECT_NEAR(tb, c.sb, 1e-7);
        } else {
            EXPECT_EQ(ta, -7);
            EXPECT_EQ(tb, -7);
        }
    }
    Vec2 out;
    // The two parameter pointers may be left out.
    EXPECT_EQ(Vec2::intersect(Vec2(0, 0), Vec2(2, 0), Vec2(1, -1), Vec2(1, 1), out), 1);
}

// Random segments against a plain line-line solution in double precision.
TEST(Vec2Test, SegmentIntersectionMatchesDoubleSolution) {
    std::mt19937 rng(23);
    std::uniform_real_distribution<float> coord(-10, 10);
    int checked = 0;
    for (int i = 0; i < 2000; ++i) {
        Vec2 a1(coord(rng), coord(rng)), a2(coord(rng), coord(rng));
        Vec2 b1(coord(rng), coord(rng)), b2(coord(rng), coord(rng));
        // Solve a1 + s (a2 - a1) = b1 + t (b2 - b1) by Cramer's rule.
        double ux = a2.x - a1.x, uy = a2.y - a1.y;
        double vx = b2.x - b1.x, vy = b2.y - b1.y;
        double rx = b1.x - a1.x, ry = b1.y - a1.y;
        // Determinant of the two equations s * u - t * v = r, with u and v the segment directions
        // and r = b1 - a1. It is zero for parallel segments.
        double det = ux * -vy - (-vx) * uy;
        // Nearly parallel pairs are skipped, because small rounding errors would move their
        // crossing a long way.
        if (std::fabs(det) < 1) {
            continue;
        }
        double s = (rx * -vy - (-vx) * ry) / det;
        double t = (ux * ry - uy * rx) / det;
        // Close to an end of a segment rounding alone could change the returned code, so such
        // pairs are not compared.
        auto nearEdge = [](double p) { return std::fabs(p) < 1e-3 || std::fabs(p - 1) < 1e-3; };
        if (nearEdge(s) || nearEdge(t)) {
            continue;
        }
        bool inA = s >= 0 && s <= 1;
        bool inB = t >= 0 && t <= 1;
        // The same codes as in the table above: 1 on both, 3 only on the second, 4 only on the
        // first, 5 on neither.
        int expected = inA && inB ? 1 : (inB ? 3 : (inA ? 4 : 5));
        Vec2 out;
        double ta = 0, tb = 0;
        ASSERT_EQ(Vec2::intersect(a1, a2, b1, b2, out, &ta, &tb), expected) << i;
        // The tolerance grows with the parameters, since a crossing far outside the segments
        // magnifies rounding.
        double tol = 1e-4 * (1 + std::fabs(s) + std::fabs(t));
        EXPECT_NEAR(ta, s, tol);
        EXPECT_NEAR(tb, t, tol);
        EXPECT_NEAR(out.x, a1.x + s * ux, 1e-3 * (1 + std::fabs(s)));
        EXPECT_NEAR(out.y, a1.y + s * uy, 1e-3 * (1 + std::fabs(s)));
        checked++;
    }
    // Keeps the test from passing with nothing checked, should the two filters ever reject most
    // pairs.
    EXPECT_GT(checked, 1500);
}

TEST(Vec2iTest, IntegerArithmetic) {
    EXPECT_EQ(Vec2i(3, 4).length(), 5);
    EXPECT_EQ(Vec2i(3, 4).lengthSquare(), 25);
    EXPECT_EQ(Vec2i(1, 1).distance(Vec2i(4, 5)), 5);
    // Scaling and division cut toward zero: 2.5 becomes 2, and -2.5 becomes -2 rather than -3.
    EXPECT_EQ(Vec2i(5, 5) * 0.5f, Vec2i(2, 2));
    EXPECT_EQ(Vec2i(-5, 5) * 0.5f, Vec2i(-2, 2));
    EXPECT_EQ(Vec2i(-5, 7) / 2, Vec2i(-2, 3));
    EXPECT_EQ(Vec2i(-5, 7) / Vec2i(2, -3), Vec2i(-2, -2));
    // The remainder takes the sign of the dividend: -5 % 2 is -1 and 7 % -3 is 1.
    EXPECT_EQ(Vec2i(-5, 7) % Vec2i(2, -3), Vec2i(-1, 1));
    EXPECT_EQ(Vec2i(-5, 7).modulo(Vec2i(3, 3)), Vec2i(-2, 1));
    EXPECT_EQ(Vec2i(1, 2) + Vec2i(3, 4), Vec2i(4, 6));
    EXPECT_EQ(Vec2i(1, 2) + 1, Vec2i(2, 3));
    EXPECT_EQ(Vec2i(1, 2) - Vec2i(3, 4), Vec2i(-2, -2));
    EXPECT_EQ(Vec2i(1, 2) - 1, Vec2i(0, 1));
    EXPECT_EQ(Vec2i(2, 3) * Vec2i(4, -5), Vec2i(8, -15));
    EXPECT_TRUE(Vec2i(0, 0).isZero());
    EXPECT_FALSE(Vec2i(0, 1).isZero());
    EXPECT_TRUE(Vec2i(1, 2).equal(Vec2i(1, 2)));
    EXPECT_TRUE(Vec2i(1, 2) != Vec2i(2, 1));

    // A chain in which each step works on the last result, so an error carries on to the later
    // checks. The first two additions give (11, -19) and then (12, -18).
    Vec2i v(10, -20);
    v += Vec2i(1, 1);
    v.add(1);
    EXPECT_EQ(v, Vec2i(12, -18));
    v -= 2;
    v.sub(Vec2i(0, 2));
    EXPECT_EQ(v, Vec2i(10, -22));
    v.mult(2);
    EXPECT_EQ(v, Vec2i(20, -44));
    v.mult(Vec2i(1, -1));
    v *= Vec2i(2, 1);
    EXPECT_EQ(v, Vec2i(40, 44));
    // 40 * 0.26 = 10.4 and 44 * 0.26 = 11.44, both cut to whole numbers.
    v *= 0.26f;
    EXPECT_EQ(v, Vec2i(10, 11));
    v /= 3;
    EXPECT_EQ(v, Vec2i(3, 3));
    v.divide(Vec2i(2, 3));
    EXPECT_EQ(v, Vec2i(1, 1));

    Vec2 f = Vec2i(-3, 7).toVec2();
    EXPECT_EQ(f.x, -3.0f);
    EXPECT_EQ(f.y, 7.0f);

    int arr[] = {4, 5, 6};
    Vec2i a;
    // The offset counts integers; 1 starts at the second element.
    a.fromArray(arr, 1);
    EXPECT_EQ(a, Vec2i(5, 6));
    a.fromArray(nullptr, 0);
    EXPECT_EQ(a, Vec2i(5, 6));
    a.set(Vec2i(7, 8));
    EXPECT_EQ(a, Vec2i(7, 8));
    a.setZero();
    EXPECT_TRUE(a.isZero());
}

// Inputs outside the integer range stay defined.
TEST(Vec2iTest, DegenerateIntegerInputs) {
    // A zero divisor gives 0 in that component only; the other one divides as usual, so -7 / 2 is
    // still -3.
    EXPECT_EQ(Vec2i(7, -7) / 0, Vec2i(0, 0));
    EXPECT_EQ(Vec2i(7, -7) / Vec2i(0, 2), Vec2i(0, -3));
    EXPECT_EQ(Vec2i(7, -7) % Vec2i(0, 2), Vec2i(0, -1));
    // The true quotient, 2147483648, does not fit in an int, and plain C++ division would be
    // undefined. The expected result is INT_MIN, with remainder 0.
    EXPECT_EQ(Vec2i(INT_MIN, 5) / -1, Vec2i(INT_MIN, -5));
    EXPECT_EQ(Vec2i(INT_MIN, 5) % Vec2i(-1, -1), Vec2i(0, 0));
    // Integer addition wraps around, whereas the float scaling below stops at the limits: 4e9
    // becomes INT_MAX.
    EXPECT_EQ(Vec2i(INT_MAX, 0) + 1, Vec2i(INT_MIN, 1));
    EXPECT_EQ(Vec2i(2000000000, -2000000000) * 2.0f, Vec2i(INT_MAX, INT_MIN));
    // Scaling by NaN gives 0 rather than an undefined conversion.
    EXPECT_EQ(Vec2i(1, 1) * NAN, Vec2i(0, 0));
    // lengthSquare is 32-bit arithmetic: 50000² + 0 wraps.
    EXPECT_EQ(Vec2i(50000, 0).lengthSquare(), static_cast<int>(2500000000u));
}

TEST(Vec3Test, ConstructionAndComponents) {
    expectVec3(Vec3(), 0, 0, 0, 0);
    expectVec3(Vec3(2.5f), 2.5f, 2.5f, 2.5f, 0);
    expectVec3(Vec3(Vec2(1, 2), 3), 1, 2, 3, 0);
    Vec3 v(1, 2, 3);
    // Index 0 sets x and 1 sets y; the others tried here, 5 and -1, both set z.
    v.set(0, 9);
    v.set(1, 8);
    v.set(5, 7);
    expectVec3(v, 9, 8, 7, 0);
    v.set(-1, 6);
    expectVec3(v, 9, 8, 6, 0);
    v.set(Vec2(4, 5), 6);
    expectVec3(v, 4, 5, 6, 0);
    EXPECT_EQ(v.getVec2(), Vec2(4, 5));
    v.setZero();
    EXPECT_TRUE(v.isZero());

    EXPECT_TRUE(Vec3(1, 2, 3) == Vec3(1.0000009f, 2, 3));
    EXPECT_TRUE(Vec3(1, 2, 3) != Vec3(1, 2, 3.00001f));
    // As for Vec2, each component is compared on its own and the limit is included: all three
    // differ by exactly 0.5.
    EXPECT_TRUE(Vec3(1, 2, 3).equal(Vec3(1.5f, 2.5f, 2.5f), 0.5f));

    // k is the index of the component with the largest size, ignoring the sign. On a tie the later
    // component wins, so the zero vector gives 2.
    struct Case {
        Vec3 v;
        int k;
    } cases[] = {
        {{3, 1, 2}, 0}, {{-3, 1, 2}, 0}, {{1, 3, 2}, 1}, {{1, 2, -3}, 2},
        {{3, 3, 1}, 1},  // tie x/y goes to y
        {{3, 1, 3}, 2},  // tie x/z goes to z
        {{1, 3, -3}, 2}, // tie y/z goes to z
        {{0, 0, 0}, 2},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.v.largestAbsComponent(), c.k) << c.v.x << "," << c.v.y << "," << c.v.z;
    }

    float arr[6] = {0, 1, 2, 3, 4, 5};
    Vec3 a;
    a.fromArray(arr, 2);
    expectVec3(a, 2, 3, 4, 0);
    // toArray writes from the offset on, so the three values land in elements 1 to 3.
    float out[5] = {};
    a.toArray(out, 1);
    EXPECT_EQ(out[1], 2);
    EXPECT_EQ(out[2], 3);
    EXPECT_EQ(out[3], 4);
    // floor goes down, not toward zero: -1.5 becomes -2.
    expectVec3(Vec3(1.5f, -1.5f, 2).floor(), 1, -2, 2, 0);
}

TEST(Vec3Test, ArithmeticAgainstGlm) {
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> coord(-10, 10);
    for (int i = 0; i < 100; ++i) {
        Vec3 a(coord(rng), coord(rng), coord(rng));
        Vec3 b(coord(rng), coord(rng), coord(rng));
        glm::dvec3 ga(a.x, a.y, a.z), gb(b.x, b.y, b.z);
        glm::dvec3 c = glm::cross(ga, gb);
        expectVec3(a.cross(b), c.x, c.y, c.z, 1e-4f);
        EXPECT_NEAR(a.dot(b), glm::dot(ga, gb), 1e-4);
        EXPECT_NEAR(a.length(), glm::length(ga), 1e-5);
        EXPECT_NEAR(a.distance(b), glm::distance(ga, gb), 1e-5);
        // Squared distances reach 1200 here, where neighbouring floats are about 1e-4 apart, hence
        // the wider tolerance.
        EXPECT_NEAR(a.distanceSquare(b), glm::dot(ga - gb, ga - gb), 1e-3);
        // This angle is in radians and has no sign, unlike the signed degrees of Vec2.
        EXPECT_NEAR(a.angleBetween(b), glm::angle(glm::normalize(ga), glm::normalize(gb)), 1e-5);
        Vec3 n = a;
        n.normalize();
        glm::dvec3 gn = glm::normalize(ga);
        expectVec3(n, gn.x, gn.y, gn.z, 1e-6f);
        glm::dvec3 l = glm::mix(ga, gb, 0.3);
        expectVec3(Vec3::lerp(a, b, 0.3f), l.x, l.y, l.z, 1e-5f);
    }

    // The operands are powers of two apart from sign, so quotients and reciprocals are exact and
    // can be compared with tolerance 0.
    Vec3 a(2, 4, 8), b(1, 2, -4);
    expectVec3(a + b, 3, 6, 4, 0);
    expectVec3(a - b, 1, 2, 12, 0);
    expectVec3(a * b, 2, 8, -32, 0);
    expectVec3(a / b, 2, 2, -2, 0);
    expectVec3(a + 1.0f, 3, 5, 9, 0);
    expectVec3(a - 1.0f, 1, 3, 7, 0);
    expectVec3(a * 0.5f, 1, 2, 4, 0);
    expectVec3(a / 2.0f, 1, 2, 4, 0);
    expectVec3(a.negate(), -2, -4, -8, 0);
    expectVec3(a.invert(), 0.5f, 0.25f, 0.125f, 0);
    // The chain runs (3, 6, 4), (2, 5, 3), (4, 10, 6), (2, 5, 3) through the named forms; the
    // operators below then take it to (2, 2, 2).
    Vec3 m = a;
    m.add(b);
    m.sub(1.0f);
    m.mult(Vec3(2, 2, 2));
    m.divide(2.0f);
    expectVec3(m, 2, 5, 3, 0);
    m += Vec3(1, 1, 1);
    m -= 1.0f;
    m *= 2.0f;
    m /= Vec3(2, 5, 3);
    expectVec3(m, 2, 2, 2, 0);
    // setNegate and setInvert change the vector, while negate and invert above return a new one.
    m.setNegate();
    expectVec3(m, -2, -2, -2, 0);
    m.setInvert();
    expectVec3(m, -0.5f, -0.5f, -0.5f, 0);
}

TEST(Vec3Test, LengthAnglesAndClamps) {
    // The fallback direction for a zero vector is the x axis.
    Vec3 z;
    z.normalize();
    expectVec3(z, 1, 0, 0, 0);
    Vec3 zl;
    zl.setLength(4);
    expectVec3(zl, 4, 0, 0, 0);
    // The squares, around 1e-60, vanish in single precision. The true length is 3e-30, which gives
    // thirds.
    Vec3 tiny(1e-30f, 2e-30f, 2e-30f);
    tiny.normalize();
    expectVec3(tiny, 1.0f / 3, 2.0f / 3, 2.0f / 3, 1e-6f);

    EXPECT_NEAR(Vec3(1, 0, 0).angleBetween(Vec3(0, 1, 0)), static_cast<float>(M_PI / 2), 1e-7);
    EXPECT_NEAR(Vec3(1, 0, 0).angleBetween(Vec3(-1, 0, 0)), static_cast<float>(M_PI), 1e-6);
    // Parallel vectors whose cosine rounds above 1 still give 0.
    for (Vec3 v : {Vec3(1, 1, 1), Vec3(0.1f, 0.7f, 0.3f), Vec3(3, -7, 11)}) {
        // acos of a value above 1 is NaN, so the cosine has to be limited first. The tolerance is
        // wide because acos is steep near 1: an error of 6e-8 there already turns into about
        // 3.5e-4.
        EXPECT_NEAR(v.angleBetween(v * 3), 0, 1e-3) << v.x;
        EXPECT_NEAR(v.angleBetween(v * -3), static_cast<float>(M_PI), 1e-3) << v.x;
    }

    Vec3 v(5, -5, 0.5f);
    v.clamp(Vec3(0, 0, 0), Vec3(1, 1, 1));
    expectVec3(v, 1, 0, 0.5f, 0);
    Vec3 w(0.5f, 0.5f, 0.5f);
    // In x the lower bound 2 exceeds the upper bound 1; 0.5 is below the lower one and becomes 2.
    w.clamp(Vec3(2, 0, 0), Vec3(1, 1, 1));
    expectVec3(w, 2, 0.5f, 0.5f, 0);
    Vec3 g(1, 5, 3);
    g.getMin(Vec3(2, 2, 2));
    expectVec3(g, 1, 2, 2, 0);
    g.getMax(Vec3(0, 3, 1));
    expectVec3(g, 1, 3, 2, 0);
}

TEST(Vec3Test, OrthoGivesUnitOrthogonalVector) {
    // Deterministic cases: the auxiliary axis comes from this vector's own
    // value before the call.
    struct Case {
        // start is the value of r before the call. In these rows its largest component picks the
        // auxiliary axis: z or all zero gives y, x gives z, and y gives x. out is the cross
        // product of v with that axis at unit length, or a fallback when the two are parallel.
        Vec3 start, v, out;
    } cases[] = {
        {{0, 0, 0}, {0, 0, 2}, {-1, 0, 0}},  // aux y: (0,0,2) x (0,1,0)
        {{0, 0, 1}, {1, 0, 0}, {0, 0, 1}},   // aux y
        {{1, 0, 0}, {0, 1, 0}, {1, 0, 0}},   // aux z
        {{0, 1, 0}, {0, 0, 1}, {0, 1, 0}},   // aux x
        {{0, 0, 0}, {0, 3, 0}, {1, 0, 0}},   // v along aux y: fallback (1, 0, 0)
        {{0, 1, 0}, {4, 0, 0}, {0, 0, 1}},   // v along aux x: not the parallel (1, 0, 0)
        {{0, 0, 0}, {0, 0, 0}, {1, 0, 0}},
    };
    for (const auto& c : cases) {
        // r is input and output at once, so it has to be set to start for each row.
        Vec3 r = c.start;
        r.ortho(c.v);
        expectVec3(r, c.out.x, c.out.y, c.out.z, 1e-6f);
    }

    std::mt19937 rng(11);
    std::uniform_real_distribution<float> coord(-10, 10);
    for (int i = 0; i < 300; ++i) {
        Vec3 v(coord(rng), coord(rng), coord(rng));
        Vec3 r(coord(rng), coord(rng), coord(rng));
        r.ortho(v);
        EXPECT_NEAR(r.length(), 1, 1e-6);
        // v is normalised for the check, so that the tolerance does not depend on its length.
        EXPECT_NEAR(glm::dot(glm::dvec3(r.x, r.y, r.z), glm::normalize(glm::dvec3(v.x, v.y, v.z))), 0, 1e-6);
    }
    // Axis-aligned inputs from every starting axis.
    for (int s = 0; s < 3; ++s) {
        // These nine pairs include the ones where v lies along the auxiliary axis, which random
        // vectors practically never hit. The result must still have unit length and be exactly
        // perpendicular.
        for (int k = 0; k < 3; ++k) {
            Vec3 r, v;
            r.set(s, 1);
            v.set(k, -2);
            r.ortho(v);
            EXPECT_NEAR(r.length(), 1, 1e-6);
            EXPECT_EQ(r.dot(v), 0) << s << " " << k;
        }
    }
}

TEST(Vec3Test, CyclicAndRotationalDifference) {
    // d is a - b, moved by one period when it lies beyond half a period: 340 becomes -20, and 190
    // becomes -170. Exactly half stays as it is, with either sign. A period of 0 turns the
    // wrapping off.
    struct Case {
        float a, b, period, d;
    } cases[] = {
        {350, 10, 360, -20}, {10, 350, 360, 20}, {180, 0, 360, 180}, {-180, 0, 360, -180},
        {190, 0, 360, -170}, {5, 3, 360, 2},     {720, 0, 360, 360},  // one wrap at most
        {5, 3, 0, 2},        {-5, 3, 0, -8},     {3.5f, 0.1f, 2, 1.4f},
    };
    for (const auto& c : cases) {
        EXPECT_NEAR(cyclicDifference(c.a, c.b, c.period), c.d, 1e-5) << c.a << " " << c.b << " " << c.period;
    }
    // Applies the same rule to each component with a period of 360.
    expectVec3(Vec3(350, 10, 90).rotationalDifference(Vec3(10, 350, 0)), -20, 20, 90, 1e-5f);
}

TEST(Vec4Test, BasicsAndEquality) {
    Vec4 v(1, 2, 3, 4);
    EXPECT_EQ(Vec4(Vec3(1, 2, 3), 4).w, 4);
    EXPECT_TRUE(v.getVec3() == Vec3(1, 2, 3));
    EXPECT_FALSE(v.isZero());
    Vec4 z;
    EXPECT_TRUE(z.isZero());
    z.set(1, 1, 1, 1);
    z.setZero();
    EXPECT_TRUE(z.isZero());

    // Strict on the sum of squared differences.
    EXPECT_FALSE(Vec4(0, 0, 0, 0).equal(Vec4(0.5f, 0, 0, 0), 0.5f));
    // 3 * 0.0625 + 0.0576 = 0.2451 stays below 0.25, while four times 0.0625 reaches it and fails.
    // Vec2 and Vec3 compare each component in equal instead.
    EXPECT_TRUE(Vec4(0, 0, 0, 0).equal(Vec4(0.25f, 0.25f, 0.25f, 0.24f), 0.5f));
    EXPECT_FALSE(Vec4(0, 0, 0, 0).equal(Vec4(0.25f, 0.25f, 0.25f, 0.25f), 0.5f));
    EXPECT_TRUE(Vec4(1, 2, 3, 4) == Vec4(1.0000005f, 2, 3, 4));
    EXPECT_TRUE(Vec4(1, 2, 3, 4) != Vec4(1, 2, 3, 4.000002f));

    // The sum of the sizes without signs: 1 + 2 + 3 + 4.
    EXPECT_EQ(Vec4(1, -2, 3, -4).lengthManhattan(), 10);
    EXPECT_EQ(Vec4(1, 1, 1, 1).length(), 2);
    EXPECT_EQ(Vec4(1, 2, 3, 4).dot(Vec4(1, 1, 1, 1)), 10);
    EXPECT_EQ(Vec4(1, 1, 1, 1).distance(Vec4(2, 2, 2, 2)), 2);
    Vec4 a = Vec4(2, 4, 6, 8);
    EXPECT_TRUE(a + Vec4(1, 1, 1, 1) == Vec4(3, 5, 7, 9));
    EXPECT_TRUE(a - 1.0f == Vec4(1, 3, 5, 7));
    EXPECT_TRUE(a * 0.5f == Vec4(1, 2, 3, 4));
    EXPECT_TRUE(a / Vec4(2, 4, 6, 8) == Vec4(1, 1, 1, 1));
    EXPECT_TRUE(a.negate() == Vec4(-2, -4, -6, -8));
    // 1 / 6 has no exact float, so this relies on the tolerance of ==.
    EXPECT_TRUE(a.invert() == Vec4(0.5f, 0.25f, 1.0f / 6, 0.125f));
    // Adding and subtracting 1 cancel out; (2, 4, 6, 16) is then halved to (1, 2, 3, 8).
    a.add(1.0f);
    a.sub(Vec4(1, 1, 1, 1));
    a.mult(Vec4(1, 1, 1, 2));
    a.divide(2.0f);
    EXPECT_TRUE(a == Vec4(1, 2, 3, 8));

    Vec4 n;
    n.normalize();
    EXPECT_TRUE(n == Vec4(1, 0, 0, 0));
    // The length is 5, so setting it to 10 doubles each component.
    Vec4 l(0, 3, 0, 4);
    l.setLength(10);
    EXPECT_TRUE(l == Vec4(0, 6, 0, 8));
}

namespace {

// Spherical interpolation in double, used as the yardstick for Vec4::lerp: the operands are
// weighted by sines of the angle between them, and the result has unit length.
glm::dvec4 referenceSlerp(glm::dvec4 a, glm::dvec4 b, double t) {
    a = glm::normalize(a);
    b = glm::normalize(b);
    double c = glm::dot(a, b);
    // Negating one operand when the dot product is negative keeps the angle at 90 degrees or less,
    // so the shorter arc is taken.
    if (c < 0) {
        b = -b;
        c = -c;
    }
    // Rounding can lift the dot product of unit vectors just above 1, where acos gives NaN.
    c = std::min(1.0, c);
    double theta = std::acos(c);
    // For equal directions both sines are 0 and the weights would be 0 / 0.
    if (theta < 1e-12) {
        return a;
    }
    glm::dvec4 r = a * (std::sin((1 - t) * theta) / std::sin(theta)) + b * (std::sin(t * theta) / std::sin(theta));
    return glm::normalize(r);
}

}  // namespace

TEST(Vec4Test, SphericalLerpEdgeCases) {
    Vec4 r = Vec4::lerp(Vec4(1, 0, 0, 0), Vec4(0, 1, 0, 0), 0.5f);
    // Halfway between perpendicular unit vectors both weights are sin 45° / sin 90° = 0.7071.
    EXPECT_NEAR(r.x, 0.70710677f, 1e-6);
    EXPECT_NEAR(r.y, 0.70710677f, 1e-6);
    EXPECT_EQ(r.z, 0);
    EXPECT_EQ(r.w, 0);

    // t exactly 0 or 1 hands back the operand as given.
    Vec4 a(2, 0, 0, 0), b(0, 3, 0, 0);
    // The lengths 2 and 3 must survive, so the ends skip the normalising that other parameters go
    // through.
    EXPECT_TRUE(sameBits(Vec4::lerp(a, b, 0).x, 2));
    EXPECT_TRUE(sameBits(Vec4::lerp(a, b, 1).y, 3));

    // a against -a takes the short way: the second is negated first.
    Vec4 u(0.5f, 0.5f, 0.5f, 0.5f);
    Vec4 s = Vec4::lerp(u, u.negate(), 0.3f);
    // Once negated, the second operand equals u, so each point on the way is u again.
    EXPECT_TRUE(s.equal(u, 1e-6f));
    // The dot product is -0.7071, so q2 is negated and lies 45 degrees from q1. The middle is at
    // 22.5 degrees, about (0.9239, 0.3827).
    Vec4 q1(1, 0, 0, 0), q2(-0.70710677f, -0.70710677f, 0, 0);
    Vec4 m = Vec4::lerp(q1, q2, 0.5f);
    glm::dvec4 ref = referenceSlerp(glm::dvec4(1, 0, 0, 0), glm::dvec4(-0.70710677, -0.70710677, 0, 0), 0.5);
    EXPECT_NEAR(m.x, ref.x, 1e-6);
    EXPECT_NEAR(m.y, ref.y, 1e-6);

    // Close vectors interpolate linearly, then normalise.
    Vec4 c1(1, 0, 0, 0), c2(0.995f, 0.0998f, 0, 0);
    // The dot product is 0.995. The weights 0.75 and 0.25 give about (0.9988, 0.0250), which is
    // then scaled to unit length.
    Vec4 near = Vec4::lerp(c1, c2, 0.25f);
    glm::dvec4 lin = glm::normalize(glm::dvec4(1, 0, 0, 0) * 0.75 + glm::dvec4(0.995f, 0.0998f, 0, 0) * 0.25);
    EXPECT_NEAR(near.x, lin.x, 1e-6);
    EXPECT_NEAR(near.y, lin.y, 1e-6);
    EXPECT_NEAR(near.length(), 1, 1e-6);
}

// Random unit vectors against a double-precision slerp.
TEST(Vec4Test, SphericalLerpMatchesDoubleSlerp) {
    std::mt19937 rng(29);
    // Normally distributed components give directions spread evenly over the sphere once
    // normalised.
    std::normal_distribution<float> gauss(0, 1);
    std::uniform_real_distribution<float> param(0, 1);
    int slerpChecked = 0;
    for (int i = 0; i < 500; ++i) {
        Vec4 a(gauss(rng), gauss(rng), gauss(rng), gauss(rng));
        Vec4 b(gauss(rng), gauss(rng), gauss(rng), gauss(rng));
        a.normalize();
        b.normalize();
        float t = param(rng);
        Vec4 r = Vec4::lerp(a, b, t);
        glm::dvec4 ref = referenceSlerp(glm::dvec4(a.x, a.y, a.z, a.w), glm::dvec4(b.x, b.y, b.z, b.w), t);
        // The absolute value matches the negation inside the interpolation: a pair with dot
        // product -0.999 counts as close too.
        double c = std::fabs(glm::dot(glm::dvec4(a.x, a.y, a.z, a.w), glm::dvec4(b.x, b.y, b.z, b.w)));
        // Below the linear threshold nlerp departs from slerp by well under 1e-3.
        double tol = 1 - c < 0.011 ? 1e-3 : 2e-5;
        // Counts the pairs held to the strict tolerance, since the comparison adds 0 or 1.
        slerpChecked += tol < 1e-3;
        EXPECT_NEAR(r.x, ref.x, tol) << i;
        EXPECT_NEAR(r.y, ref.y, tol) << i;
        EXPECT_NEAR(r.z, ref.z, tol) << i;
        EXPECT_NEAR(r.w, ref.w, tol) << i;
        EXPECT_NEAR(r.length(), 1, 1e-6);
    }
    // Guarantees that most of the 500 pairs were measured against the strict limit and not the
    // loose one.
    EXPECT_GT(slerpChecked, 450);
}
