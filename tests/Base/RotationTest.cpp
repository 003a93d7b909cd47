/*
 * Checks rotation maths by building rotations a second time with GLM and comparing the two within
 * small tolerances. The Euler tests walk a shared table of six axis orders and feed it sample
 * angles, which become a quaternion and then a matrix, or which are read back from a GLM matrix.
 * The quaternion tests cover construction, axis and angle, products, directions and slerp against
 * the same reference. Inputs such as a zero quaternion or an unknown order have their expected
 * results written out by hand.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "Base/Euler.h"
#include "Base/Mat4.h"
#include "Base/Quaternion.h"
#include "GlmRef.h"

using namespace Orvanta::Core;
using GlmRef::expectMat;
using GlmRef::expectSameRotation;
using GlmRef::expectVec;
using GlmRef::toGlm;

namespace {

const float kPi = 3.14159265358979f;

struct OrderCase {
    Euler::RotationOrder order;
    const char* name;
    // Axis letters of the matrix product, left to right.
    const char* axes;
    // The angle that is clear of gimbal lock only below a quarter turn.
    char middle;
};

// In each row the middle letter is the second letter of the axes string. A new row must keep that,
// because sampleAngles limits only this one angle to the range that can be recovered.
const OrderCase kOrders[] = {
    {Euler::XYZ, "XYZ", "xyz", 'y'}, {Euler::YZX, "YZX", "yzx", 'z'}, {Euler::ZXY, "ZXY", "zxy", 'x'},
    {Euler::XZY, "XZY", "xzy", 'z'}, {Euler::YXZ, "YXZ", "yxz", 'x'}, {Euler::ZYX, "ZYX", "zyx", 'y'},
};

// The rotation matrix of the angles in the given axis order, built from
// GLM's axis rotations.
glm::mat4 glmEulerMatrix(float x, float y, float z, const char* axes) {
    glm::mat4 m(1.0f);
    for (const char* a = axes; *a; ++a) {
        switch (*a) {
            case 'x':
                // Each factor goes on the right, so "xyz" gives Rx * Ry * Rz. Applied to a column
                // vector, the z rotation therefore acts first and the x rotation last.
                m = m * glm::rotate(glm::mat4(1.0f), x, glm::vec3(1, 0, 0));
                break;
            case 'y':
                m = m * glm::rotate(glm::mat4(1.0f), y, glm::vec3(0, 1, 0));
                break;
            default:
                m = m * glm::rotate(glm::mat4(1.0f), z, glm::vec3(0, 0, 1));
                break;
        }
    }
    return m;
}

Mat4 matrixOf(const Quaternion& q) {
    Mat4 m(true);
    m.setWithQuaternion(q);
    return m;
}

// Angles whose middle one (the one taken with asin) lies within a quarter
// turn, so that the extraction gives them back.
std::vector<Vec3> sampleAngles(char middle) {
    // The triples are written as outer, middle, outer angle, and the second one stays within 1.5
    // in size. The loop below moves it to the axis that is asked for.
    std::vector<Vec3> triples = {Vec3(0.3f, -0.5f, 0.7f), Vec3(0, 0, 0), Vec3(1.2f, 0.1f, -2.9f),
                                 Vec3(-3.0f, 1.4f, 0.2f), Vec3(2.5f, -1.5f, 3.1f)};
    // The fixed seed gives the same angles on each run with a given standard library, so a failure
    // can be repeated.
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> full(-kPi, kPi);
    // The limit of 1.5 stops short of a quarter turn, about 1.5708, which keeps the random samples
    // out of gimbal lock.
    std::uniform_real_distribution<float> half(-1.5f, 1.5f);
    for (int i = 0; i < 20; ++i) {
        triples.emplace_back(full(rng), half(rng), full(rng));
    }
    std::vector<Vec3> angles;
    for (const Vec3& t : triples) {
        if (middle == 'x') {
            // Swaps the limited angle into x: the triple (1.2, 0.1, -2.9) becomes (0.1, 1.2,
            // -2.9). For z the last branch makes it (1.2, -2.9, 0.1).
            angles.emplace_back(t.y, t.x, t.z);
        } else if (middle == 'y') {
            angles.push_back(t);
        } else {
            angles.emplace_back(t.x, t.z, t.y);
        }
    }
    return angles;
}

}  // namespace

TEST(EulerTest, ConstructionAndSet) {
    Euler d;
    EXPECT_EQ(d.x, 0);
    EXPECT_EQ(d.y, 0);
    EXPECT_EQ(d.z, 0);
    EXPECT_EQ(d.order, Euler::XYZ);

    // The constructor stores an order of 0 as given. With set, below, 0 means that the order
    // already held stays in place.
    Euler zero(1, 2, 3, static_cast<Euler::RotationOrder>(0));
    EXPECT_EQ(static_cast<int>(zero.order), 0);

    d.set(0.1f, 0.2f, 0.3f, static_cast<Euler::RotationOrder>(0));
    EXPECT_EQ(d.order, Euler::XYZ);
    EXPECT_EQ(d.z, 0.3f);
    d.set(0.1f, 0.2f, 0.3f, Euler::ZYX);
    EXPECT_EQ(d.order, Euler::ZYX);

    Euler copy(d);
    EXPECT_TRUE(copy == d);
    // Equality has a tolerance: a shift of 5e-7 still counts as equal, while the total of about
    // 2.5e-6 after the next step does not.
    copy.x += 5e-7f;
    EXPECT_TRUE(copy == d);
    copy.x += 2e-6f;
    EXPECT_FALSE(copy == d);
    // The same three angles in another order are a different rotation, so the order takes part in
    // the comparison.
    Euler other(d.x, d.y, d.z, Euler::XYZ);
    EXPECT_FALSE(other == d);
}

// Euler -> quaternion -> matrix, against the product of GLM's axis
// rotations in the order's sequence; and the quaternion against GLM's.
TEST(EulerTest, QuaternionOfEveryOrderMatchesGlm) {
    for (const OrderCase& oc : kOrders) {
        SCOPED_TRACE(oc.name);
        for (const Vec3& a : sampleAngles(oc.middle)) {
            Quaternion q;
            q.setWithEuler(Euler(a.x, a.y, a.z, oc.order));
            glm::mat4 ref = glmEulerMatrix(a.x, a.y, a.z, oc.axes);
            expectMat(matrixOf(q), ref, 2e-6f);
            expectSameRotation(q, glm::quat_cast(ref), 2e-6f);
            EXPECT_NEAR(q.length(), 1.0f, 1e-6f);
        }
    }
}

// Matrix -> Euler gives the angles back, and the angles rebuild the matrix.
TEST(EulerTest, MatrixRoundTripForEveryOrder) {
    for (const OrderCase& oc : kOrders) {
        SCOPED_TRACE(oc.name);
        for (const Vec3& a : sampleAngles(oc.middle)) {
            // The matrix comes from GLM and not from Mat4's own setters, so an error shared by
            // both directions of the conversion cannot cancel out.
            Mat4 m = GlmRef::fromGlm(glmEulerMatrix(a.x, a.y, a.z, oc.axes));
            // The value 9 lies outside the range of the samples, so an angle that setWithMat4
            // failed to write would show up.
            Euler e(9, 9, 9, Euler::XYZ);
            e.setWithMat4(m, oc.order);
            EXPECT_EQ(e.order, oc.order);
            EXPECT_NEAR(e.x, a.x, 2e-5f);
            EXPECT_NEAR(e.y, a.y, 2e-5f);
            EXPECT_NEAR(e.z, a.z, 2e-5f);
            // The matrix is held to a tighter bound than the angles. Near a middle angle of 1.5
            // the slope of asin is 1 / cos(1.5), about 14, so a tiny error in the matrix grows in
            // the angle but shrinks again when the matrix is rebuilt.
            expectMat(m, glmEulerMatrix(e.x, e.y, e.z, oc.axes), 2e-6f);

            // Through a quaternion as the placement code does it.
            Quaternion q;
            q.setWithEuler(Euler(a.x, a.y, a.z, oc.order));
            Euler back;
            // The order has to be set first: setWithQuaternion is then given 0, which makes it use
            // the stored order. Without this line the default XYZ would be used for all six rows.
            back.set(0, 0, 0, oc.order);
            back.setWithQuaternion(q, static_cast<Euler::RotationOrder>(0));
            EXPECT_EQ(back.order, oc.order);
            EXPECT_NEAR(back.x, a.x, 2e-5f);
            EXPECT_NEAR(back.y, a.y, 2e-5f);
            EXPECT_NEAR(back.z, a.z, 2e-5f);
        }
    }
}

// With the middle angle at a quarter turn the lock row gives other angles
// that describe the same matrix.
TEST(EulerTest, GimbalLockKeepsTheMatrix) {
    for (const OrderCase& oc : kOrders) {
        for (float sign : {1.0f, -1.0f}) {
            SCOPED_TRACE(std::string(oc.name) + (sign > 0 ? " +" : " -"));
            Vec3 a(0.4f, -0.9f, 0.6f);
            // At a quarter turn the two outer axes line up and only a combination of their angles
            // matters. For XYZ with x 0.4 and z 0.6, the positive case acts as one turn of 1.0 and
            // the negative case as one of 0.2, so the original split cannot be recovered.
            float quarter = sign * kPi / 2;
            if (oc.middle == 'x') {
                a.x = quarter;
            } else if (oc.middle == 'y') {
                a.y = quarter;
            } else {
                a.z = quarter;
            }
            glm::mat4 ref = glmEulerMatrix(a.x, a.y, a.z, oc.axes);
            Euler e;
            e.setWithMat4(GlmRef::fromGlm(ref), oc.order);
            // The tolerance is much wider than in the round trip because asin is steep here: a
            // sine that is 1e-7 below 1 moves the angle by about sqrt(2e-7), or 4.5e-4.
            expectMat(matrixOf([&] {
                          Quaternion q;
                          q.setWithEuler(e);
                          return q;
                      }()),
                      ref, 2e-3f);
            // At least one angle must differ from the input, which shows that the lock branch ran
            // and the ordinary extraction did not.
            EXPECT_FALSE(std::fabs(e.x - a.x) < 1e-3f && std::fabs(e.y - a.y) < 1e-3f &&
                         std::fabs(e.z - a.z) < 1e-3f);
        }
    }
}

TEST(EulerTest, OrderZeroAndUnknownOrders) {
    Quaternion q(1, 2, 3, 4);
    // Order 0 clears all four components, w included, so the result is not a rotation. An unknown
    // order such as 7, below, leaves the quaternion untouched.
    q.setWithEuler(Euler(0.5f, 0.5f, 0.5f, static_cast<Euler::RotationOrder>(0)));
    EXPECT_EQ(q, Quaternion(0, 0, 0, 0));

    Quaternion keep(1, 2, 3, 4);
    keep.setWithEuler(Euler(0.5f, 0.5f, 0.5f, static_cast<Euler::RotationOrder>(7)));
    EXPECT_EQ(keep, Quaternion(1, 2, 3, 4));

    Mat4 m(true);
    m.setXRotation(0.5f);
    Euler e(1, 2, 3, Euler::XYZ);
    // An unknown order is still stored, but the three angles keep their old values.
    e.setWithMat4(m, static_cast<Euler::RotationOrder>(9));
    EXPECT_EQ(static_cast<int>(e.order), 9);
    EXPECT_EQ(e.x, 1);
    EXPECT_EQ(e.y, 2);
    EXPECT_EQ(e.z, 3);
}

TEST(QuaternionTest, ConstructionAndBasics) {
    Quaternion d;
    EXPECT_EQ(d, Quaternion(0, 0, 0, 1));
    EXPECT_EQ(Quaternion(1, 0, 0), Quaternion(1, 0, 0, 1));

    Quaternion half;
    half.setWithEuler(Euler(kPi / 2, 0, 0, Euler::XYZ));
    EXPECT_NEAR(half.x, 0.7071068f, 1e-6f);
    EXPECT_NEAR(half.y, 0, 1e-7f);
    EXPECT_NEAR(half.z, 0, 1e-7f);
    EXPECT_NEAR(half.w, 0.7071068f, 1e-6f);
    // Fixes the handedness: a positive quarter turn about x takes the y axis to the z axis.
    Vec3 p = matrixOf(half).mult(Vec3(0, 1, 0));
    EXPECT_NEAR(p.x, 0, 1e-6f);
    EXPECT_NEAR(p.y, 0, 1e-6f);
    EXPECT_NEAR(p.z, 1, 1e-6f);

    Quaternion z(0, 0, 0, 0);
    // A zero quaternion has no direction to keep, so normalize falls back to the identity where a
    // division by its length would give NaN.
    z.normalize();
    EXPECT_EQ(z, Quaternion(0, 0, 0, 1));
    Quaternion n(1, 2, 3, 4);
    n.normalize();
    EXPECT_NEAR(n.length(), 1, 1e-6f);
    EXPECT_NEAR(n.lengthSq(), 1, 1e-6f);

    float arr[6] = {0, 0, 1, 2, 3, 4};
    Quaternion a;
    // The second argument is an offset into the array: reading starts at arr[2], and toArray below
    // fills out[1] to out[4].
    a.setWithArray(arr, 2);
    EXPECT_EQ(a, Quaternion(1, 2, 3, 4));
    float out[5] = {};
    a.toArray(out, 1);
    EXPECT_EQ(out[1], 1);
    EXPECT_EQ(out[4], 4);

    Quaternion c(1, 2, 3, 4);
    c.conjugate();
    EXPECT_EQ(c, Quaternion(-1, -2, -3, 4));
    EXPECT_EQ(c.dot(Quaternion(1, 1, 1, 1)), -2.0f);
    Quaternion nan(NAN, 0, 0, 1);
    // NaN must make == false and != true, so the two operators stay exact opposites.
    EXPECT_FALSE(nan == nan);
    EXPECT_TRUE(nan != nan);
}

TEST(QuaternionTest, AxisAngleMatchesGlm) {
    const Vec3 axes[] = {Vec3(1, 0, 0), Vec3(0, 1, 0), Vec3(0.3f, -0.4f, 0.866f), Vec3(-2, 1, 0.5f)};
    const float angles[] = {0.0f, 0.7f, kPi / 2, -2.2f, 3.0f};
    for (const Vec3& axis : axes) {
        Vec3 unit(axis);
        unit.normalize();
        for (float angle : angles) {
            Quaternion q;
            // The method set scales the axis to unit length first, as the last axis with a length
            // of about 2.29 shows. The two-argument constructor does not.
            q.set(axis, angle);
            glm::quat g = glm::angleAxis(angle, toGlm(unit));
            expectSameRotation(q, g, 1e-6f);
            // The constructor uses the axis as given.
            Quaternion raw(axis, angle);
            EXPECT_NEAR(raw.x, axis.x * std::sin(angle / 2), 1e-6f);
            EXPECT_NEAR(raw.w, std::cos(angle / 2), 1e-6f);

            Mat4 r(true);
            r.setRotation(angle, axis);
            expectMat(r, glm::rotate(glm::mat4(1.0f), angle, toGlm(unit)), 1e-6f);
            expectMat(matrixOf(q), glm::mat4_cast(g), 1e-6f);

            // At angle 0 the axis is undefined, and a negative angle comes back as a positive one
            // about the opposite axis, so both are left out.
            if (angle > 0.1f) {
                // Angles go in as radians but getRotationAngle returns degrees, hence the
                // conversion of GLM's value.
                EXPECT_NEAR(q.getRotationAngle(), glm::degrees(glm::angle(g)), 1e-3f);
                expectVec(q.getRotationAxis(), glm::axis(g), 1e-4f);
            }
        }
    }
    Quaternion zeroAxis;
    // A zero axis is treated as the x axis. The identity, which has no axis either, reports z
    // instead.
    zeroAxis.set(Vec3(0, 0, 0), kPi / 2);
    expectSameRotation(zeroAxis, glm::angleAxis(kPi / 2, glm::vec3(1, 0, 0)), 1e-6f);

    expectVec(Quaternion().getRotationAxis(), glm::vec3(0, 0, 1), 0);
    for (const Vec3& axis : axes) {
        Quaternion q;
        q.set(axis, kPi / 2);
        EXPECT_NEAR(q.getRotationAngle(), 90.0f, 1e-4f);
    }
    // Rounding may put w just above 1.
    EXPECT_EQ(Quaternion(0, 0, 0, 1.0000001f).getRotationAngle(), 0.0f);
}

// The upper 3x3 to quaternion, through each of the four branches.
TEST(QuaternionTest, FromMatrixMatchesGlm) {
    // The first two matrices have a positive trace, for example 1 + 2cos(0.8), about 2.39. A turn
    // of 3.0 gives about -0.98, so the largest diagonal entry then decides the branch.
    std::vector<glm::mat4> rotations = {
        glm::mat4(1.0f),
        glm::rotate(glm::mat4(1.0f), 0.8f, glm::vec3(0.2f, 0.5f, -0.3f)),
        glm::rotate(glm::mat4(1.0f), 3.0f, glm::vec3(1, 0.1f, 0.1f)),   // x dominant
        glm::rotate(glm::mat4(1.0f), 3.0f, glm::vec3(0.1f, 1, 0.1f)),   // y dominant
        glm::rotate(glm::mat4(1.0f), 3.0f, glm::vec3(0.1f, 0.1f, 1)),   // z dominant
        glm::rotate(glm::mat4(1.0f), kPi, glm::vec3(1, 0, 0)),
        glm::rotate(glm::mat4(1.0f), -2.6f, glm::vec3(-0.4f, 0.7f, 0.2f)),
    };
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> u(-1, 1);
    for (int i = 0; i < 30; ++i) {
        glm::vec3 axis(u(rng), u(rng), u(rng));
        // A very short axis loses precision when it is normalized, so such draws are dropped and
        // fewer than 30 may be added.
        if (glm::length(axis) < 0.1f) {
            continue;
        }
        rotations.push_back(glm::rotate(glm::mat4(1.0f), 3.1f * u(rng), glm::normalize(axis)));
    }
    for (const glm::mat4& g : rotations) {
        Quaternion q;
        q.setWithMat4(GlmRef::fromGlm(g));
        expectSameRotation(q, glm::quat_cast(g), 2e-6f);
        // Matrix entries are products of two quaternion components, so their error is about twice
        // that of the quaternion, and the bound is doubled.
        expectMat(matrixOf(q), g, 4e-6f);
    }
}

TEST(QuaternionTest, ProductsMatchGlm) {
    Quaternion a;
    a.set(Vec3(0.3f, 1, -0.2f), 1.1f);
    Quaternion b;
    b.set(Vec3(-1, 0.2f, 0.5f), -0.7f);
    glm::quat ga = toGlm(a);
    glm::quat gb = toGlm(b);

    Quaternion ab;
    // The result is a * b, which applies b first. multiply gives the same product in place, while
    // premultiply puts its argument on the left.
    ab.multiplyQuaternions(a, b);
    expectSameRotation(ab, ga * gb, 1e-6f);
    Quaternion m(a);
    m.multiply(b);
    EXPECT_EQ(m, ab);
    Quaternion p(a);
    p.premultiply(b);
    expectSameRotation(p, gb * ga, 1e-6f);
    Quaternion self(a);
    // Here the target is also both operands, so all components must be read before the first one
    // is written.
    self.multiplyQuaternions(self, self);
    expectSameRotation(self, ga * ga, 1e-6f);

    const Vec3 points[] = {Vec3(1, 0, 0), Vec3(0.5f, -2, 3), Vec3(-4, 0.1f, 0.2f)};
    for (const Vec3& v : points) {
        glm::vec3 ref = ga * toGlm(v);
        expectVec(Quaternion::quaternionMulVec3(a, v), ref, 1e-5f);
        Vec3 w(v);
        w.applyQuaternion(a);
        expectVec(w, ref, 1e-5f);
    }

    Quaternion inv(a);
    inv.setInverse();
    expectSameRotation(inv, glm::inverse(ga), 1e-6f);
}

TEST(QuaternionTest, DirectionMatchesGlm) {
    const std::pair<Vec3, Vec3> cases[] = {
        {Vec3(1, 0, 0), Vec3(0, 1, 0)},
        {Vec3(0, 0, 1), Vec3(0.6f, 0, 0.8f)},
        {Vec3(0.267261f, 0.534522f, 0.801784f), Vec3(-0.408248f, 0.816497f, -0.408248f)},
    };
    for (const auto& c : cases) {
        Quaternion q(c.first, c.second);
        expectSameRotation(q, glm::rotation(toGlm(c.first), toGlm(c.second)), 1e-5f);
        expectVec(Quaternion::quaternionMulVec3(q, c.first), toGlm(c.second), 1e-5f);
    }

    Quaternion flip;
    // Opposite vectors have a zero cross product and so give no axis. For x the chosen one is y, a
    // half turn with w at 0. For z only the turned vector is checked, since a half turn about any
    // perpendicular axis would do.
    flip.setWithDirection(Vec3(1, 0, 0), Vec3(-1, 0, 0));
    EXPECT_NEAR(flip.x, 0, 0);
    EXPECT_EQ(flip.y, 1);
    EXPECT_EQ(flip.z, 0);
    EXPECT_EQ(flip.w, 0);
    Quaternion flipZ;
    flipZ.setWithDirection(Vec3(0, 0, 1), Vec3(0, 0, -1));
    expectVec(Quaternion::quaternionMulVec3(flipZ, Vec3(0, 0, 1)), glm::vec3(0, 0, -1), 1e-6f);
}

TEST(QuaternionTest, SlerpMatchesGlm) {
    Quaternion id;
    Quaternion quarter;
    quarter.set(Vec3(0, 0, 1), kPi / 2);
    Quaternion r(id);
    r.slerp(quarter, 0.5f);
    EXPECT_NEAR(r.x, 0, 1e-7f);
    EXPECT_NEAR(r.y, 0, 1e-7f);
    EXPECT_NEAR(r.z, 0.3826834f, 1e-6f);
    EXPECT_NEAR(r.w, 0.9238795f, 1e-6f);

    // Negating all components keeps the rotation but puts it on the far side of the sphere. slerp
    // must flip it back to take the short way, or the result would differ from r.
    Quaternion negated(-quarter.x, -quarter.y, -quarter.z, -quarter.w);
    Quaternion rn(id);
    rn.slerp(negated, 0.5f);
    EXPECT_EQ(rn, r);

    Quaternion a;
    a.set(Vec3(0.2f, 1, 0.4f), 0.9f);
    Quaternion b;
    b.set(Vec3(-0.7f, 0.3f, 1), 2.4f);
    for (float t : {0.0f, 0.1f, 0.25f, 0.5f, 0.8f, 1.0f}) {
        Quaternion s(a);
        s.slerp(b, t);
        expectSameRotation(s, glm::slerp(toGlm(a), toGlm(b), t), 2e-6f);
        Quaternion s2(a);
        s2.slerp(Quaternion(-b.x, -b.y, -b.z, -b.w), t);
        expectSameRotation(s2, glm::slerp(toGlm(a), toGlm(b), t), 2e-6f);
        // Despite its name, the static lerp is compared with GLM's slerp: it interpolates along
        // the arc, not along a straight line.
        expectSameRotation(Quaternion::lerp(a, b, t), glm::slerp(toGlm(a), toGlm(b), t), 2e-6f);
    }
    Quaternion one(a);
    one.slerp(b, 1.0f);
    EXPECT_EQ(one, b);
    Quaternion zero(a);
    zero.slerp(b, 0.0f);
    EXPECT_EQ(zero, a);

    // Nearly equal rotations take the midpoint.
    Quaternion near1;
    // This is a turn of 0.0008 about z. So close to the identity the factor 0.3 is ignored, and z
    // comes out as half of close.z, about 0.0002.
    Quaternion close(0, 0, std::sin(0.0004f), std::cos(0.0004f));
    near1.slerp(close, 0.3f);
    EXPECT_FLOAT_EQ(near1.z, 0.5f * close.z);
    EXPECT_FLOAT_EQ(near1.w, 0.5f * (1 + close.w));

    // With equal ends the result is that same rotation, even for factors outside 0 to 1.
    for (float t : {-1.0f, 0.3f, 7.0f}) {
        EXPECT_EQ(Quaternion::lerp(a, a, t), a);
    }
}
