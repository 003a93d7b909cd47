#include <gtest/gtest.h>

#include <random>

#include "Base/GlmRef.h"
#include "Composition/TransformManager.h"

using namespace Orvanta::Core;

namespace {

// C maps composition pixels to the centred y-up frame.
glm::mat4 conversion(float width, float height) {
    // Rows (1, 0, 0, -w/2), (0, -1, 0, h/2), (0, 0, -1, 0), (0, 0, 0, 1),
    // given column by column.
    return glm::mat4(1, 0, 0, 0,   //
                     0, -1, 0, 0,  //
                     0, 0, -1, 0,  //
                     -width / 2, height / 2, 0, 1);
}

void expectNear(const Mat4& a, const glm::mat4& b, float tolerance) {
    for (int c = 0; c < 4; ++c) {
        for (int r = 0; r < 4; ++r) {
            EXPECT_NEAR(a.m[4 * c + r], b[c][r], tolerance) << "row " << r << " column " << c;
        }
    }
}

}  // namespace

TEST(TransformManagerTest, ConvertsAMatrixToTheCentredFrame) {
    std::mt19937 random(7);
    std::uniform_real_distribution<float> value(-3, 3);
    const float sizes[][2] = {{1920, 1080}, {64, 64}, {7, 3}};
    for (const auto& size : sizes) {
        for (int n = 0; n < 20; ++n) {
            glm::mat4 m = glm::translate(glm::mat4(1),
                                         glm::vec3(value(random) * 100, value(random) * 100, value(random)));
            m = glm::rotate(m, value(random), glm::normalize(glm::vec3(value(random), value(random), 1)));
            m = glm::scale(m, glm::vec3(value(random), value(random), value(random)));
            glm::mat4 c = conversion(size[0], size[1]);
            glm::mat4 expected = c * m * glm::inverse(c);
            expectNear(TransformManager::ConvertCoordinateFrom2DTo3D(GlmRef::fromGlm(m), size[0], size[1]),
                       expected, 1e-3f);
        }
    }
}

TEST(TransformManagerTest, ConvertedMatricesMoveCentredPointsAlike) {
    // A translation by (10, 20) in pixels (y down) moves a centred point by
    // (10, -20); the identity stays the identity.
    Mat4 move(true);
    move.setTranslate(10, 20, 5);
    Mat4 converted = TransformManager::ConvertCoordinateFrom2DTo3D(move, 100, 50);
    Vec3 p = converted.mult(Vec3(0, 0, 0));
    EXPECT_FLOAT_EQ(p.x, 10);
    EXPECT_FLOAT_EQ(p.y, -20);
    EXPECT_FLOAT_EQ(p.z, -5);
    EXPECT_EQ(TransformManager::ConvertCoordinateFrom2DTo3D(Mat4(true), 100, 50), Mat4(true));
}
