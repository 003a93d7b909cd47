// Conversions between the engine's transform types and GLM, the outside
// reference of the transform tests.
#pragma once

#include <gtest/gtest.h>

#define GLM_ENABLE_EXPERIMENTAL
#include <glm/glm.hpp>
#include <glm/gtc/matrix_access.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>
#include <glm/gtc/type_ptr.hpp>
#include <glm/gtx/quaternion.hpp>

#include <cmath>

#include "Base/Affine.h"
#include "Base/Mat4.h"
#include "Base/Quaternion.h"
#include "Base/Vec3.h"

namespace GlmRef {

using Orvanta::Core::Affine;
using Orvanta::Core::Mat4;
using Orvanta::Core::Quaternion;
using Orvanta::Core::Vec3;

// Both store column-major, element (r, c) at 4c + r.
inline glm::mat4 toGlm(const Mat4& m) {
    return glm::make_mat4(m.m);
}

inline Mat4 fromGlm(const glm::mat4& g) {
    return Mat4(glm::value_ptr(g), true);
}

inline glm::quat toGlm(const Quaternion& q) {
    return glm::quat(q.w, q.x, q.y, q.z);
}

inline glm::vec3 toGlm(const Vec3& v) {
    return glm::vec3(v.x, v.y, v.z);
}

// The 3x3 homogeneous form of a 2D affine transform.
inline glm::mat3 toGlm(const Affine& t) {
    return glm::mat3(t.a, t.b, 0, t.c, t.d, 0, t.tx, t.ty, 1);
}

inline void expectMat(const Mat4& m, const glm::mat4& g, float tol) {
    for (int c = 0; c < 4; ++c) {
        for (int r = 0; r < 4; ++r) {
            EXPECT_NEAR(m.m[4 * c + r], g[c][r], tol) << "row " << r << " column " << c;
        }
    }
}

inline void expectAffine(const Affine& t, const glm::mat3& g, float tol) {
    EXPECT_NEAR(t.a, g[0][0], tol);
    EXPECT_NEAR(t.b, g[0][1], tol);
    EXPECT_NEAR(t.c, g[1][0], tol);
    EXPECT_NEAR(t.d, g[1][1], tol);
    EXPECT_NEAR(t.tx, g[2][0], tol);
    EXPECT_NEAR(t.ty, g[2][1], tol);
    EXPECT_NEAR(g[0][2], 0, tol);
    EXPECT_NEAR(g[1][2], 0, tol);
    EXPECT_NEAR(g[2][2], 1, tol);
}

inline void expectVec(const Vec3& v, const glm::vec3& g, float tol) {
    EXPECT_NEAR(v.x, g.x, tol);
    EXPECT_NEAR(v.y, g.y, tol);
    EXPECT_NEAR(v.z, g.z, tol);
}

// Equal as rotations: q and -q describe the same one.
inline void expectSameRotation(const Quaternion& q, const glm::quat& g, float tol) {
    float s = (q.x * g.x + q.y * g.y + q.z * g.z + q.w * g.w) < 0 ? -1.0f : 1.0f;
    EXPECT_NEAR(q.x, s * g.x, tol);
    EXPECT_NEAR(q.y, s * g.y, tol);
    EXPECT_NEAR(q.z, s * g.z, tol);
    EXPECT_NEAR(q.w, s * g.w, tol);
}

}  // namespace GlmRef
