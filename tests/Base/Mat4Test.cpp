/*
 * Checks Mat4, and the Vec3 and Quaternion operations that work with it, mostly against GLM. Each
 * such test builds the same input on both sides through toGlm and compares element by element with
 * a tolerance suited to the operation. Where the storage order, a fallback or an exact value
 * matters, fixed numbers are used instead. The tests rest on one convention: elements are stored
 * by columns, vectors stand on the right, and in-place steps multiply on the right.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "Base/Affine.h"
#include "Base/Mat4.h"
#include "Base/Quaternion.h"
#include "GlmRef.h"

using namespace Orvanta::Core;
using GlmRef::expectMat;
using GlmRef::expectSameRotation;
using GlmRef::expectVec;
using GlmRef::fromGlm;
using GlmRef::toGlm;

namespace {

const float kPi = 3.14159265358979f;

// A general invertible matrix with perspective terms.
std::vector<Mat4> sampleMatrices() {
    // The first matrix is also used alone by later tests, so its place in the list matters. Its
    // last row isn't 0, 0, 0, 1, so errors in the w terms show.
    std::vector<Mat4> out;
    out.push_back(Mat4(2, 0.5f, -1, 3, 0.1f, 1.5f, 0.3f, -2, 0.7f, -0.4f, 1.2f, 4, 0.05f, 0.02f, -0.1f, 1, false));
    out.push_back(Mat4(1, 2, 3, 4, 0, 1, 4, 2, 5, 6, 0, 1, 1, 0, 2, 3, false));
    // The fixed seed gives the same matrices on each run with one standard library, so a failure
    // can be repeated.
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> u(-2, 2);
    for (int i = 0; i < 8; ++i) {
        float v[16];
        for (float& f : v) {
            f = u(rng);
        }
        out.push_back(Mat4(v, true));
    }
    return out;
}

void expectVec3(const Vec3& v, float x, float y, float z, float tol) {
    EXPECT_NEAR(v.x, x, tol);
    EXPECT_NEAR(v.y, y, tol);
    EXPECT_NEAR(v.z, z, tol);
}

}  // namespace

TEST(Mat4Test, ConstructionAndElementAccess) {
    Mat4 id(true);
    Mat4 zero(false);
    for (int i = 0; i < 16; ++i) {
        // The diagonal sits at indices 0, 5, 10 and 15, the multiples of 5.
        EXPECT_EQ(id.m[i], (i % 5 == 0) ? 1.0f : 0.0f);
        EXPECT_EQ(zero.m[i], 0.0f);
    }
    EXPECT_EQ(Mat4::identity(), id);

    // The last argument says whether the values come by columns. With false they are read by rows,
    // so 5, the start of the second row, lands in m[1].
    Mat4 rows(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, false);
    EXPECT_EQ(rows.m[1], 5);
    EXPECT_EQ(rows.m[4], 2);
    Mat4 cols(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, true);
    EXPECT_EQ(cols.m[1], 2);
    EXPECT_EQ(cols.m[4], 5);
    // GLM's constructor takes the values column by column as well.
    expectMat(cols, glm::mat4(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16), 0);
    float values[16];
    for (int i = 0; i < 16; ++i) {
        values[i] = static_cast<float>(i + 1);
    }
    EXPECT_EQ(Mat4(values, false), rows);
    EXPECT_EQ(Mat4(values, true), cols);
    Mat4 set(false);
    // set has no order flag and reads its values by rows.
    set.set(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16);
    EXPECT_EQ(set, rows);

    Vec4 a(1, 2, 3, 4), b(5, 6, 7, 8), c(9, 10, 11, 12), d(13, 14, 15, 16);
    // With four vectors the flag works the other way round: false makes them the columns and true
    // the rows. Swapping this would silently transpose the matrix.
    EXPECT_EQ(Mat4(a, b, c, d, false), cols);
    EXPECT_EQ(Mat4(a, b, c, d, true), rows);

    EXPECT_EQ(rows.getRow(1), Vec4(5, 6, 7, 8));
    EXPECT_EQ(rows.getColumn(2), Vec4(3, 7, 11, 15));
    Mat4 r(true);
    // Row r of column c is at 4c + r, so the last row fills m[3], m[7], m[11] and m[15], while the
    // last column below fills m[12] to m[15].
    r.setRow(3, Vec4(1, 2, 3, 4));
    EXPECT_EQ(r.m[3], 1);
    EXPECT_EQ(r.m[15], 4);
    r.setColumn(3, Vec4(7, 8, 9, 1));
    EXPECT_EQ(r.m[12], 7);
    EXPECT_EQ(r.m[14], 9);
    // Indices outside 0..3 are ignored.
    Mat4 before(r);
    r.setRow(4, Vec4(9, 9, 9, 9));
    r.setColumn(-1, Vec4(9, 9, 9, 9));
    EXPECT_EQ(r, before);
    // Reading outside the range gives a default Vec4 rather than touching memory past the array.
    EXPECT_EQ(r.getRow(7), Vec4());
    EXPECT_EQ(r.getColumn(-2), Vec4());

    Mat4 t(false);
    // transpose writes to its argument and leaves the source alone, while setTranspose below
    // changes the matrix itself.
    rows.transpose(t);
    EXPECT_EQ(t, cols);
    EXPECT_EQ(rows.m[1], 5);
    Mat4 tt(rows);
    tt.setTranspose();
    EXPECT_EQ(tt, cols);
    expectMat(tt, glm::transpose(toGlm(rows)), 0);

    Mat4 p(true);
    // Only the translation slots change; the identity's diagonal stays.
    p.position(Vec3(4, 5, 6));
    EXPECT_EQ(p.m[12], 4);
    EXPECT_EQ(p.m[14], 6);
    EXPECT_EQ(p.m[0], 1);

    Mat4 eq(rows);
    // m[7] is 14, where neighbouring floats lie about 9.5e-7 apart. This step moves it by one
    // float, which still counts as equal, and the next one brings the difference to about 2.9e-6,
    // which doesn't.
    eq.m[7] += 5e-7f;
    EXPECT_TRUE(eq == rows);
    eq.m[7] += 2e-6f;
    EXPECT_TRUE(eq != rows);
    p.setZero();
    EXPECT_EQ(p, zero);
    p.setIdentity();
    EXPECT_EQ(p, id);
}

TEST(Mat4Test, AffineConversion) {
    Affine t(1.5f, 0.2f, -0.3f, 0.8f, 10, -4);
    Mat4 m(false);
    m.setWithAffine(t);
    // The six affine values go to slots 0, 1, 4, 5, 12 and 13, and the other slots keep identity
    // values.
    EXPECT_EQ(m.m[0], 1.5f);
    EXPECT_EQ(m.m[1], 0.2f);
    EXPECT_EQ(m.m[4], -0.3f);
    EXPECT_EQ(m.m[5], 0.8f);
    EXPECT_EQ(m.m[12], 10);
    EXPECT_EQ(m.m[13], -4);
    EXPECT_EQ(m.m[10], 1);
    EXPECT_EQ(m.m[15], 1);
    EXPECT_EQ(m.m[2], 0);
    EXPECT_TRUE(m.getAffine() == t);
    // The affine's and the matrix's images of a point agree.
    Vec2 p = t.getTransform(Vec2(3, -7));
    // The z of 5 can't affect x and y, because the third column has zeros there.
    Vec3 q = m.mult(Vec3(3, -7, 5));
    EXPECT_NEAR(q.x, p.x, 1e-5f);
    EXPECT_NEAR(q.y, p.y, 1e-5f);
}

TEST(Mat4Test, ArithmeticMatchesGlm) {
    std::vector<Mat4> ms = sampleMatrices();
    // Each matrix is paired with the next one, which gives nine different products.
    for (size_t i = 0; i + 1 < ms.size(); ++i) {
        const Mat4& a = ms[i];
        const Mat4& b = ms[i + 1];
        glm::mat4 ga = toGlm(a), gb = toGlm(b);

        expectMat(a * b, ga * gb, 1e-5f);
        Mat4 out(false);
        Mat4::mult(a, b, out);
        expectMat(out, ga * gb, 1e-5f);
        // The output may be either operand, so the product has to be complete before anything is
        // stored. Writing straight into the output would spoil values still needed.
        Mat4 alias(a);
        Mat4::mult(alias, b, alias);
        expectMat(alias, ga * gb, 1e-5f);
        Mat4 alias2(b);
        Mat4::mult(a, alias2, alias2);
        expectMat(alias2, ga * gb, 1e-5f);
        Mat4 inPlace(a);
        // The member form puts its argument on the right, giving a * b and not b * a.
        inPlace.mult(b);
        expectMat(inPlace, ga * gb, 1e-5f);

        expectMat(a + b, ga + gb, 1e-6f);
        expectMat(a - b, ga - gb, 1e-6f);
        expectMat(a * 2.5f, ga * 2.5f, 1e-6f);
        Mat4 s(a);
        s.subtract(b);
        expectMat(s, ga - gb, 1e-6f);
        // Adding b back undoes the subtraction, up to rounding.
        s.add(b);
        expectMat(s, ga, 1e-6f);
        EXPECT_TRUE(((a + b) - b) == a);
        Mat4 sum(false);
        Mat4::add(a, b, sum);
        expectMat(sum, ga + gb, 1e-6f);
        Mat4::subtract(a, b, sum);
        expectMat(sum, ga - gb, 1e-6f);

        Vec4 v(0.5f, -1.5f, 2, 1.25f);
        glm::vec4 gv = ga * glm::vec4(v.x, v.y, v.z, v.w);
        Vec4 r = a * v;
        EXPECT_NEAR(r.x, gv.x, 1e-5f);
        EXPECT_NEAR(r.y, gv.y, 1e-5f);
        EXPECT_NEAR(r.z, gv.z, 1e-5f);
        EXPECT_NEAR(r.w, gv.w, 1e-5f);
        EXPECT_EQ(a.mult(v), r);

        // A Vec3 is taken as a point with w = 1. mult drops the resulting w, while multAndProject
        // divides by it.
        Vec3 p(0.5f, -1.5f, 2);
        glm::vec4 gp = ga * glm::vec4(0.5f, -1.5f, 2, 1);
        expectVec(a.mult(p), glm::vec3(gp), 1e-5f);
        expectVec(a * p, glm::vec3(gp), 1e-5f);
        // The tolerance is wider because dividing by a small w enlarges the rounding error.
        expectVec(a.multAndProject(p), glm::vec3(gp) / gp.w, 1e-4f);
        // With w = 0 the translation has no effect, as needed for directions.
        glm::vec4 gd = ga * glm::vec4(0.5f, -1.5f, 2, 0);
        expectVec(a.multWithoutTranslate(p), glm::vec3(gd), 1e-5f);

        // The tolerance grows with the determinant but never falls below 1e-4, so values near zero
        // aren't held to an impossible limit.
        EXPECT_NEAR(a.determinant(), glm::determinant(ga), 1e-4f * std::fmax(1.0f, std::fabs(glm::determinant(ga))));
    }
}

TEST(Mat4Test, InverseMatchesGlm) {
    for (const Mat4& m : sampleMatrices()) {
        Mat4 inv(false);
        ASSERT_TRUE(m.getInverse(inv));
        expectMat(inv, glm::inverse(toGlm(m)), 2e-4f);
        // Multiplying back tests the inverse without relying on GLM's own inverse.
        expectMat(m * inv, glm::mat4(1.0f), 2e-5f);
    }

    Mat4 s(true);
    // Powers of two have exact reciprocals, so the expected scales 0.5, 0.25 and 0.125 carry no
    // rounding.
    s.setScale(2, 4, 8);
    Mat4 inv(false);
    ASSERT_TRUE(s.getInverse(inv));
    Mat4 expected(true);
    expected.setScale(0.5f, 0.25f, 0.125f);
    EXPECT_EQ(inv, expected);

    Mat4 singular(true);
    // A zero column makes the determinant exactly 0.
    singular.setColumn(1, Vec4(0, 0, 0, 0));
    Mat4 out(false);
    EXPECT_FALSE(singular.getInverse(out));
    // On failure the output becomes the identity. It started as zero, so this shows that it was
    // written.
    EXPECT_EQ(out, Mat4(true));
    EXPECT_EQ(singular.determinant(), 0);

    // No tolerance: a tiny determinant is still inverted.
    Mat4 tiny(true);
    // The determinant is about 1e-9, which a check against a small limit would reject.
    tiny.setScale(1e-3f, 1e-3f, 1e-3f);
    ASSERT_TRUE(tiny.getInverse(out));
    EXPECT_NEAR(out.m[0], 1000, 1e-2f);
}

TEST(Mat4Test, BuildersMatchGlm) {
    Mat4 m(false);
    m.setTranslate(1, 2, 3);
    // The values are only copied into place, so no tolerance is needed.
    expectMat(m, glm::translate(glm::mat4(1.0f), glm::vec3(1, 2, 3)), 0);
    expectVec3(m.mult(Vec3(0, 0, 0)), 1, 2, 3, 0);
    expectVec3(m.multWithoutTranslate(Vec3(0, 0, 0)), 0, 0, 0, 0);
    m.setTranslate(Vec3(-1, 0, 4));
    expectMat(m, glm::translate(glm::mat4(1.0f), glm::vec3(-1, 0, 4)), 0);
    m.setScale(2, 3, 4);
    expectMat(m, glm::scale(glm::mat4(1.0f), glm::vec3(2, 3, 4)), 0);
    m.setScale(Vec3(5, 6, 7));
    expectMat(m, glm::scale(glm::mat4(1.0f), glm::vec3(5, 6, 7)), 0);

    const float angles[] = {0.4f, -1.3f, kPi};
    for (float a : angles) {
        m.setXRotation(a);
        expectMat(m, glm::rotate(glm::mat4(1.0f), a, glm::vec3(1, 0, 0)), 1e-6f);
        m.setYRotation(a);
        expectMat(m, glm::rotate(glm::mat4(1.0f), a, glm::vec3(0, 1, 0)), 1e-6f);
        m.setZRotation(a);
        expectMat(m, glm::rotate(glm::mat4(1.0f), a, glm::vec3(0, 0, 1)), 1e-6f);
        // This axis isn't of unit length and setRotation scales it itself; for GLM it is
        // normalised here.
        m.setRotation(a, 1, -2, 0.5f);
        expectMat(m, glm::rotate(glm::mat4(1.0f), a, glm::normalize(glm::vec3(1, -2, 0.5f))), 1e-6f);
    }
    // An axis of zero length can't be normalised, so the x axis is used instead.
    m.setRotation(0.7f, 0, 0, 0);
    expectMat(m, glm::rotate(glm::mat4(1.0f), 0.7f, glm::vec3(1, 0, 0)), 1e-6f);

    m.setPerspective(0.9f, 1.6f, 0.5f, 250);
    expectMat(m, glm::perspective(0.9f, 1.6f, 0.5f, 250.0f), 1e-5f);
    m.setPerspective(kPi / 2, 1, 1, 100);
    // The camera looks along -z, so this point lies on the near plane at distance 1. It gets w = 1
    // and z = -1, the near end of the clip range.
    Vec4 clip = m.mult(Vec4(0, 0, -1, 1));
    EXPECT_NEAR(clip.w, 1, 1e-6f);
    EXPECT_NEAR(clip.z, -1, 1e-5f);

    m.setFrustum(-2, 3, -1, 1.5f, 0.5f, 80);
    expectMat(m, glm::frustum(-2.0f, 3.0f, -1.0f, 1.5f, 0.5f, 80.0f), 1e-6f);

    // Third argument top, fourth bottom: GLM's bottom and top swapped.
    m.setOrtho(-960, 960, 540, -540, -1, 100);
    expectMat(m, glm::ortho(-960.0f, 960.0f, -540.0f, 540.0f, -1.0f, 100.0f), 1e-7f);
    // With top 0 and bottom 100, y grows downwards: 0 maps to 1 and 100 to -1.
    m.setOrtho(0, 100, 0, 100, -1, 1);
    EXPECT_NEAR(m.mult(Vec3(0, 0, 0)).y, 1, 1e-6f);
    EXPECT_NEAR(m.mult(Vec3(0, 100, 0)).y, -1, 1e-6f);
    expectMat(m, glm::ortho(0.0f, 100.0f, 100.0f, 0.0f, -1.0f, 1.0f), 1e-7f);
}

// setLookAt writes the camera's axes, the transposed rotation of GLM's
// view matrix, and leaves the rest of the matrix alone.
TEST(Mat4Test, LookAtMatchesGlm) {
    const Vec3 eyes[] = {Vec3(0, 0, 10), Vec3(3, 4, -5), Vec3(-2, 7, 1)};
    const Vec3 targets[] = {Vec3(0, 0, 0), Vec3(1, -1, 2)};
    for (const Vec3& eye : eyes) {
        for (const Vec3& target : targets) {
            // Sixteen different values fill the matrix, so a write to a slot that should stay
            // untouched is noticed.
            Mat4 m(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, false);
            Mat4 before(m);
            m.setLookAt(eye, target, Vec3(0, 1, 0));
            glm::mat3 view(glm::lookAt(toGlm(eye), toGlm(target), glm::vec3(0, 1, 0)));
            // For a pure rotation the transpose is the inverse, which turns the view rotation into
            // the camera's axes, one per column.
            glm::mat3 axes = glm::transpose(view);
            for (int c = 0; c < 3; ++c) {
                for (int r = 0; r < 3; ++r) {
                    EXPECT_NEAR(m.m[4 * c + r], axes[c][r], 1e-6f);
                }
                EXPECT_EQ(m.m[4 * c + 3], before.m[4 * c + 3]);
            }
            // The last column keeps its old values, so the eye position isn't stored; a caller
            // that needs it must set it separately.
            for (int i = 12; i < 16; ++i) {
                EXPECT_EQ(m.m[i], before.m[i]);
            }
            Mat4 nine(before);
            nine.setLookAt(eye.x, eye.y, eye.z, target.x, target.y, target.z, 0, 1, 0);
            EXPECT_EQ(nine, m);
        }
    }
    Mat4 same(true);
    // Eye and target coincide, so there is no viewing direction, and the third column falls back
    // to (1, 0, 0).
    same.setLookAt(Vec3(1, 1, 1), Vec3(1, 1, 1), Vec3(0, 1, 0));
    expectVec3(Vec3(same.m[8], same.m[9], same.m[10]), 1, 0, 0, 0);
    Mat4 parallel(true);
    // The view runs along the up vector, so their cross product is zero and the first column falls
    // back to the x axis.
    parallel.setLookAt(Vec3(0, 5, 0), Vec3(0, 0, 0), Vec3(0, 1, 0));
    expectVec3(Vec3(parallel.m[0], parallel.m[1], parallel.m[2]), 1, 0, 0, 0);
}

// The in-place steps multiply on the right, as GLM's translate, scale and
// rotate do.
TEST(Mat4Test, InPlaceStepsMatchGlm) {
    Mat4 base = sampleMatrices()[0];
    glm::mat4 g = toGlm(base);

    Mat4 m(base);
    m.translate(1, -2, 3);
    expectMat(m, glm::translate(g, glm::vec3(1, -2, 3)), 1e-5f);
    // Each step changes m, so it starts again from base before the next overload.
    m = base;
    m.translate(Vec3(1, -2, 3));
    expectMat(m, glm::translate(g, glm::vec3(1, -2, 3)), 1e-5f);
    m = base;
    // The fourth component is ignored; 99 would change the result clearly if it were used.
    m.translate(Vec4(1, -2, 3, 99));
    expectMat(m, glm::translate(g, glm::vec3(1, -2, 3)), 1e-5f);

    m = base;
    m.scale(2, 0.5f, -3);
    expectMat(m, glm::scale(g, glm::vec3(2, 0.5f, -3)), 1e-6f);
    m = base;
    m.scale(Vec3(2, 0.5f, -3));
    expectMat(m, glm::scale(g, glm::vec3(2, 0.5f, -3)), 1e-6f);
    m = base;
    m.scale(Vec4(2, 0.5f, -3, 99));
    expectMat(m, glm::scale(g, glm::vec3(2, 0.5f, -3)), 1e-6f);

    // GLM gets the unit axis, while the rotate overloads get the raw one and have to normalise it.
    glm::vec3 axis = glm::normalize(glm::vec3(0.3f, 1, -0.5f));
    m = base;
    m.rotate(0.8f, 0.3f, 1, -0.5f);
    expectMat(m, glm::rotate(g, 0.8f, axis), 1e-5f);
    m = base;
    m.rotate(0.8f, Vec3(0.3f, 1, -0.5f));
    expectMat(m, glm::rotate(g, 0.8f, axis), 1e-5f);
    m = base;
    m.rotate(0.8f, Vec4(0.3f, 1, -0.5f, 0));
    expectMat(m, glm::rotate(g, 0.8f, axis), 1e-5f);
    m = base;
    m.rotateX(0.6f);
    expectMat(m, glm::rotate(g, 0.6f, glm::vec3(1, 0, 0)), 1e-5f);
    m = base;
    m.rotateY(0.6f);
    expectMat(m, glm::rotate(g, 0.6f, glm::vec3(0, 1, 0)), 1e-5f);
    m = base;
    m.rotateZ(0.6f);
    expectMat(m, glm::rotate(g, 0.6f, glm::vec3(0, 0, 1)), 1e-5f);

    Mat4 s(true);
    s.setScale(2, 2, 2);
    // The translation reaches a point before the earlier scale does, so the origin moves to 10 and
    // is then doubled to 20. Multiplying on the left would give 10.
    s.translate(10, 0, 0);
    expectVec3(s.mult(Vec3(0, 0, 0)), 20, 0, 0, 0);
}

TEST(Mat4Test, ComposeMatchesGlm) {
    Quaternion q;
    q.set(Vec3(0.2f, -1, 0.4f), 1.3f);
    Vec3 pos(10, -20, 5), scale(2, 3, 4), anchor(7, -3, 1);
    glm::mat4 T = glm::translate(glm::mat4(1.0f), toGlm(pos));
    // GLM converts the very same quaternion, so this compares the matrix layout and not how the
    // quaternion was set from axis and angle.
    glm::mat4 R = glm::mat4_cast(toGlm(q));
    glm::mat4 S = glm::scale(glm::mat4(1.0f), toGlm(scale));
    glm::mat4 A = glm::translate(glm::mat4(1.0f), -toGlm(anchor));

    Mat4 m(false);
    m.compose(pos, q, scale);
    // A point is scaled first, then turned, then moved.
    expectMat(m, T * R * S, 1e-5f);
    Mat4 la(false);
    la.compose(anchor, pos, q, scale);
    // The anchor is subtracted before scaling, so it moves to the origin, where scale and rotation
    // leave it.
    expectMat(la, T * R * S * A, 1e-4f);
    // The anchor lands on the position.
    expectVec(la.mult(anchor), toGlm(pos), 1e-4f);
}

TEST(Mat4Test, DecomposeRoundTrips) {
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> u(-1, 1);
    // Scales stay positive and well above zero. A zero scale would lose its axis, and a negative
    // one can't be told apart from a different rotation.
    std::uniform_real_distribution<float> k(0.2f, 5);
    for (int i = 0; i < 25; ++i) {
        Quaternion q;
        q.set(Vec3(u(rng), u(rng), u(rng) + 0.01f), 3 * u(rng));
        Vec3 pos(100 * u(rng), 100 * u(rng), 100 * u(rng));
        Vec3 scale(k(rng), k(rng), k(rng));
        Mat4 m(false);
        m.compose(pos, q, scale);

        Vec3 p2, s2;
        Quaternion q2;
        m.decompose(p2, q2, s2);
        expectVec(p2, toGlm(pos), 1e-5f);
        expectVec(s2, toGlm(scale), 1e-5f);
        // The sign of the quaternion may differ, as both signs describe one rotation.
        expectSameRotation(q2, toGlm(q), 1e-5f);
        // Building the matrix again from the parts shows that they fit together, not just one by
        // one.
        Mat4 again(false);
        again.compose(p2, q2, s2);
        expectMat(again, toGlm(m), 1e-4f);

        Vec3 anchor(u(rng) * 50, u(rng) * 50, u(rng) * 50);
        Mat4 la(false);
        la.compose(anchor, pos, q, scale);
        Vec3 p3, s3;
        Quaternion q3;
        // The same anchor has to be passed as in compose, because the stored translation also
        // contains the turned and scaled anchor. Undoing that costs accuracy, hence the wider
        // tolerance for the position.
        la.decompose(anchor, p3, q3, s3);
        expectVec(p3, toGlm(pos), 1e-3f);
        expectVec(s3, toGlm(scale), 1e-5f);
        expectSameRotation(q3, toGlm(q), 1e-5f);
    }

    // A mirrored matrix gives a negative x scale.
    Mat4 mirror(true);
    // A matrix shows that it is mirrored but not along which axis, so the sign goes to x by
    // convention. Here that matches the input and leaves no rotation.
    mirror.setScale(-2, 3, 4);
    Vec3 p, s;
    Quaternion q;
    mirror.decompose(p, q, s);
    expectVec3(s, -2, 3, 4, 1e-6f);
    expectSameRotation(q, glm::quat(1, 0, 0, 0), 1e-6f);

    Mat4 flat(true);
    flat.setScale(2, 0, 5);
    flat.decompose(p, q, s);
    // A zero scale comes back as 1e-6, while the other two axes stay exact.
    EXPECT_EQ(s.y, 1e-6f);
    EXPECT_EQ(s.x, 2);
    EXPECT_EQ(s.z, 5);
}

TEST(Mat4Test, MaxScaleAndConversionMatrix) {
    Mat4 m(true);
    m.setZRotation(0.5f);
    m.scale(2, -7, 3);
    // The result is the largest column length, so the rotation doesn't matter and -7 counts as 7.
    EXPECT_NEAR(m.getMaxScaleOnAxis(), 7, 1e-5f);

    Mat4 c = Mat4::getAEToGLConversionMatrix(1920, 1080);
    // The point (x, y, z) becomes (x - 960, 540 - y, -z): the top left corner goes to (-960, 540)
    // and the middle of the picture to the origin.
    expectVec3(c.mult(Vec3(0, 0, 0)), -960, 540, 0, 0);
    expectVec3(c.mult(Vec3(1920, 1080, 10)), 960, -540, -10, 0);
    glm::mat4 ref = glm::scale(glm::translate(glm::mat4(1.0f), glm::vec3(-960, 540, 0)), glm::vec3(1, -1, -1));
    expectMat(c, ref, 0);

    Mat4 w0(false);
    // A zero matrix gives w = 0, and the division isn't guarded, so 0/0 yields NaN.
    Vec3 inf = w0.multAndProject(Vec3(1, 2, 3));
    EXPECT_TRUE(std::isnan(inf.x));
}

TEST(Mat4Test, Vec3MatrixOperationsMatchGlm) {
    Mat4 m = sampleMatrices()[0];
    glm::mat4 g = toGlm(m);
    Vec3 v(1.5f, -2, 0.25f);
    glm::vec4 h = g * glm::vec4(1.5f, -2, 0.25f, 1);

    Vec3 a(v);
    // Like mult, this takes the vector as a point and drops w, while applyProjection below divides
    // by it.
    a.applyMatrix4(m);
    expectVec(a, glm::vec3(h), 1e-5f);
    Vec3 p(v);
    p.applyProjection(m);
    expectVec(p, glm::vec3(h) / h.w, 1e-5f);
    Vec3 d(v);
    // Uses just the upper 3x3 part and returns a unit vector, so the translation and the original
    // length are lost.
    d.transformDirection(m);
    expectVec(d, glm::normalize(glm::mat3(g) * glm::vec3(1.5f, -2, 0.25f)), 1e-6f);

    Vec3 col;
    for (int c = 0; c < 4; ++c) {
        col.setFromMatrixColumn(m, c);
        expectVec(col, glm::vec3(g[c]), 0);
    }
    col.set(1, 2, 3);
    // Column 4 doesn't exist, so the vector keeps its former value.
    col.setFromMatrixColumn(m, 4);
    expectVec3(col, 1, 2, 3, 0);
    Vec3 pos;
    // The position is the upper part of the last column.
    pos.setFromMatrixPosition(m);
    expectVec(pos, glm::vec3(g[3]), 0);

    Quaternion q;
    q.set(Vec3(1, 2, 3), 0.9f);
    Vec3 r(v);
    r.applyQuaternion(q);
    // GLM's product of a quaternion and a vector rotates the vector, as applyQuaternion must.
    expectVec(r, toGlm(q) * glm::vec3(1.5f, -2, 0.25f), 1e-5f);
}
