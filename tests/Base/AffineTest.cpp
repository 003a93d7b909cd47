/*
 * Checks Affine against GLM's 3x3 matrices, and in places against points worked out by hand. Each
 * GLM test builds the same transform twice, once with Affine and once with GLM calls, and compares
 * them through expectAffine or by sending a point through both. GLM multiplies column vectors, so
 * the rightmost factor acts first; the expected products are written in that order. Tolerances
 * grow with the number of steps and the size of the translation.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "Base/Affine.h"
#include "GlmRef.h"

#include <glm/gtx/matrix_transform_2d.hpp>

using namespace Orvanta::Core;
using GlmRef::expectAffine;
using GlmRef::toGlm;

namespace {

const float kDeg = 0.017453292f;

glm::vec2 apply(const glm::mat3& g, Vec2 p) {
    glm::vec3 r = g * glm::vec3(p.x, p.y, 1);
    return glm::vec2(r.x, r.y);
}

void expectPoint(const Vec2& p, const glm::vec2& g, float tol) {
    EXPECT_NEAR(p.x, g.x, tol);
    EXPECT_NEAR(p.y, g.y, tol);
}

// The set mixes general matrices, a layer transform and a skewed one that mirrors through its
// negative y scale. All four have a determinant well away from zero, which InverseMatchesGlm
// relies on.
std::vector<Affine> sampleAffines() {
    Affine layer(true);
    layer.set(Vec2(30, 40), Vec2(200, 100), Vec2(2, 0.5f), 30);
    Affine skewed(true);
    skewed.setSkewX(20);
    skewed.rotate(-50);
    skewed.scale(1.5f, -0.8f);
    return {Affine(1.5f, 0.2f, -0.3f, 0.8f, 10, -4), Affine(0.1f, -2, 3, 0.5f, -7, 2), layer, skewed};
}

}  // namespace

TEST(AffineTest, StorageAndConstruction) {
    // The constructor takes a, b, c, d, tx, ty, while memory holds rows, so the second argument
    // ends up in the fourth float.
    Affine t(1, 2, 3, 4, 5, 6);
    float raw[6];
    static_assert(sizeof(Affine) == sizeof(raw), "six floats");
    std::memcpy(raw, &t, sizeof(raw));
    // Row by row: a, c, tx, b, d, ty.
    const float expected[6] = {1, 3, 5, 2, 4, 6};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(raw[i], expected[i]);
    }
    EXPECT_EQ(t.a, 1);
    EXPECT_EQ(t.b, 2);
    EXPECT_EQ(t.c, 3);
    EXPECT_EQ(t.d, 4);
    EXPECT_EQ(t.tx, 5);
    EXPECT_EQ(t.ty, 6);

    Affine id(true);
    Affine zero(false);
    for (Vec2 p : {Vec2(3, -4), Vec2(0, 0), Vec2(1e3f, 7)}) {
        Vec2 q = id.getTransform(p);
        EXPECT_EQ(q.x, p.x);
        EXPECT_EQ(q.y, p.y);
        Vec2 z = zero.getTransform(p);
        EXPECT_EQ(z.x, 0);
        EXPECT_EQ(z.y, 0);
    }

    Affine e(1, 2, 3, 4, 5, 6);
    e.tx += 1e-7f;
    EXPECT_TRUE(e == t);
    e.tx += 1e-5f;
    EXPECT_FALSE(e == t);
    EXPECT_TRUE(e != t);
    e.set(6, 5, 4, 3, 2, 1);
    EXPECT_EQ(e.a, 6);
    EXPECT_EQ(e.ty, 1);
}

TEST(AffineTest, ElementaryTransformsMatchGlm) {
    Affine t(false);
    // One object is reused without a reset, so each setter has to overwrite all six values;
    // anything left from the call before would show in the comparison.
    t.setTranslate(3, -2);
    expectAffine(t, glm::translate(glm::mat3(1.0f), glm::vec2(3, -2)), 0);
    t.setScale(2, -5);
    expectAffine(t, glm::scale(glm::mat3(1.0f), glm::vec2(2, -5)), 0);
    for (float deg : {0.0f, 30.0f, 90.0f, -135.0f}) {
        t.setRotate(deg);
        expectAffine(t, glm::rotate(glm::mat3(1.0f), deg * kDeg), 1e-6f);
        // A third of the angle stays clear of 90 degrees, where the tangent has no finite value:
        // 90 becomes 30 and -135 becomes -45.
        t.setSkewX(deg / 3);
        EXPECT_NEAR(t.c, std::tan(deg / 3 * kDeg), 1e-6f);
        EXPECT_EQ(t.b, 0);
        EXPECT_EQ(t.a, 1);
        t.setSkewY(deg / 3);
        EXPECT_NEAR(t.b, std::tan(deg / 3 * kDeg), 1e-6f);
        EXPECT_EQ(t.c, 0);
    }
    t.setRotate(90);
    Vec2 p(1, 0);
    t.transform(p);
    EXPECT_NEAR(p.x, 0, 1e-6f);
    EXPECT_NEAR(p.y, 1, 1e-6f);

    Affine sk(true);
    sk.setSkewX(45);
    Vec2 q = sk.getTransform(Vec2(0, 2));
    EXPECT_NEAR(q.x, 2, 1e-5f);
    EXPECT_NEAR(q.y, 2, 1e-6f);
}

// multiply applies this first and o after it; premultiply the reverse.
TEST(AffineTest, ProductsMatchGlm) {
    std::vector<Affine> ts = sampleAffines();
    for (size_t i = 0; i < ts.size(); ++i) {
        for (size_t j = 0; j < ts.size(); ++j) {
            const Affine& A = ts[i];
            const Affine& B = ts[j];
            Affine m(A);
            m.multiply(B);
            expectAffine(m, toGlm(B) * toGlm(A), 1e-4f);
            Affine pm(A);
            pm.premultiply(B);
            expectAffine(pm, toGlm(A) * toGlm(B), 1e-4f);

            Vec2 p(3.5f, -1.25f);
            Vec2 viaM = m.getTransform(p);
            // The same order is checked a second time without GLM, by sending a point through the
            // two transforms one after the other.
            Vec2 viaSteps = B.getTransform(A.getTransform(p));
            EXPECT_NEAR(viaM.x, viaSteps.x, 1e-3f);
            EXPECT_NEAR(viaM.y, viaSteps.y, 1e-3f);
            Vec2 viaP = pm.getTransform(p);
            Vec2 viaPSteps = A.getTransform(B.getTransform(p));
            EXPECT_NEAR(viaP.x, viaPSteps.x, 1e-3f);
            EXPECT_NEAR(viaP.y, viaPSteps.y, 1e-3f);
        }
    }
}

TEST(AffineTest, LocalStepsActFirst) {
    Affine t(true);
    t.translate(10, 0);
    t.scale(2, 2);
    // The scale, added last, acts first: 1 becomes 2 and then moves to 12. In the other order it
    // would be (1 + 10) x 2 = 22.
    Vec2 p = t.getTransform(Vec2(1, 0));
    EXPECT_EQ(p.x, 12);
    EXPECT_EQ(p.y, 0);

    Affine base = sampleAffines()[0];
    glm::mat3 g = toGlm(base);
    Affine a(base);
    a.translate(3, -1);
    expectAffine(a, glm::translate(g, glm::vec2(3, -1)), 1e-5f);
    a = base;
    a.scale(2, 0.5f);
    expectAffine(a, glm::scale(g, glm::vec2(2, 0.5f)), 1e-6f);
    a = base;
    a.rotate(35);
    expectAffine(a, glm::rotate(g, 35 * kDeg), 1e-6f);
    a = base;
    a.skewX(15);
    Affine sx(true);
    sx.setSkewX(15);
    expectAffine(a, g * toGlm(sx), 1e-6f);
    a = base;
    a.skewY(-25);
    Affine sy(true);
    sy.setSkewY(-25);
    expectAffine(a, g * toGlm(sy), 1e-6f);
}

TEST(AffineTest, LayerTransform) {
    Affine t(false);
    t.set(Vec2(50, 50), Vec2(100, 100), Vec2(2, 2), 0);
    Vec2 p = t.getTransform(Vec2(50, 50));
    EXPECT_EQ(p.x, 100);
    EXPECT_EQ(p.y, 100);
    // The anchor (50, 50) lands on the position (100, 100), and a point one unit to its right
    // lands two units to the right: (51 - 50) x 2 + 100 = 102.
    p = t.getTransform(Vec2(51, 50));
    EXPECT_EQ(p.x, 102);
    EXPECT_EQ(p.y, 100);

    Vec2 anchor(30, 40), pos(200, 100), scale(2, 0.5f);
    t.set(anchor, pos, scale, 30);
    glm::mat3 ref = glm::scale(glm::rotate(glm::translate(glm::mat3(1.0f), glm::vec2(200, 100)), 30 * kDeg),
                               glm::vec2(2, 0.5f));
    // Added last, so it acts first: the anchor moves to the origin, where scale and rotation leave
    // it, and then goes to the position.
    ref = glm::translate(ref, glm::vec2(-30, -40));
    expectAffine(t, ref, 1e-4f);
    Vec2 a = t.getTransform(anchor);
    EXPECT_NEAR(a.x, 200, 1e-4f);
    EXPECT_NEAR(a.y, 100, 1e-4f);
}

TEST(AffineTest, InverseMatchesGlm) {
    for (const Affine& t : sampleAffines()) {
        Affine inv(false);
        ASSERT_TRUE(t.inverse(inv));
        expectAffine(inv, glm::inverse(toGlm(t)), 1e-4f);
        expectAffine(t.getInverse(), glm::inverse(toGlm(t)), 1e-4f);
        Vec2 p(12, -7);
        Vec2 back = inv.getTransform(t.getTransform(p));
        EXPECT_NEAR(back.x, p.x, 1e-3f);
        EXPECT_NEAR(back.y, p.y, 1e-3f);
    }

    Affine singular(0, 0, 0, 0, 5, 6);
    Affine out(1, 2, 3, 4, 5, 6);
    // Without an inverse, inverse() returns false and leaves its output as it was, while
    // getInverse() gives the identity.
    EXPECT_FALSE(singular.inverse(out));
    EXPECT_TRUE(out == Affine(1, 2, 3, 4, 5, 6));
    EXPECT_TRUE(singular.getInverse() == Affine(true));

    // The determinant's magnitude decides: 1e-6 is still accepted, with either sign, and 0.9e-6 is
    // refused.
    Affine edge(1e-6f, 0, 0, 1, 0, 0);
    EXPECT_TRUE(edge.inverse(out));
    EXPECT_NEAR(out.a, 1e6f, 1);
    Affine below(0.9e-6f, 0, 0, 1, 0, 0);
    EXPECT_FALSE(below.inverse(out));
    Affine negative(-1e-6f, 0, 0, 1, 0, 0);
    EXPECT_TRUE(negative.inverse(out));
}

// The mean of the row lengths, which differs from the column lengths once
// a non-uniform scale is rotated.
TEST(AffineTest, AverageScaleUsesRows) {
    Affine t(true);
    t.setScale(1.23456f, 1.23456f);
    EXPECT_FLOAT_EQ(t.averageScale(), 1.2346f);

    for (float deg : {0.0f, 30.0f, 60.0f, 145.0f}) {
        t.set(Vec2(5, 5), Vec2(10, 20), Vec2(2, 0.5f), deg);
        glm::mat3 g = toGlm(t);
        glm::vec3 r0 = glm::row(g, 0);
        glm::vec3 r1 = glm::row(g, 1);
        float rows = (glm::length(glm::vec2(r0)) + glm::length(glm::vec2(r1))) * 0.5f;
        // The result is rounded to four decimals. At 30 degrees the rows are (1.732, -0.25) and
        // (1, 0.433), with lengths 1.75 and about 1.09, so the mean is about 1.42.
        EXPECT_NEAR(t.averageScale(), std::round(rows * 10000) / 10000, 1e-6f) << deg;
        if (deg == 30.0f) {
            // Column lengths would give (2 + 0.5) / 2.
            EXPECT_GT(std::fabs(t.averageScale() - 1.25f), 0.05f);
        }
    }
    // With a uniform scale, rows and columns have equal lengths, so the angle plays no part.
    t.set(Vec2(0, 0), Vec2(3, 4), Vec2(1.5f, 1.5f), 77);
    EXPECT_FLOAT_EQ(t.averageScale(), 1.5f);
}

TEST(AffineTest, TransformForms) {
    Affine t(1.5f, 0.2f, -0.3f, 0.8f, 10, -4);
    glm::vec2 ref = apply(toGlm(t), Vec2(2, 3));
    Vec2 p(2, 3);
    t.transform(p);
    expectPoint(p, ref, 1e-5f);
    expectPoint(t.getTransform(Vec2(2, 3)), ref, 1e-5f);
    float x = 2, y = 3;
    // Both coordinates are overwritten in place, so y must be computed from the old x: 0.2 x 2 +
    // 0.8 x 3 - 4 = -1.2. Using the new x, 12.1, would give 0.82.
    t.transform(x, y);
    EXPECT_NEAR(x, ref.x, 1e-5f);
    EXPECT_NEAR(y, ref.y, 1e-5f);
    float ox = 0, oy = 0;
    t.transform(2, 3, &ox, &oy);
    EXPECT_NEAR(ox, ref.x, 1e-5f);
    EXPECT_NEAR(oy, ref.y, 1e-5f);
}
