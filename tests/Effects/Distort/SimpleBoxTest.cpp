/*
 * Checks the folding box effect against matrices built with GLM and against the pixels it draws.
 * Geometry tests call prepareForFrame, which settles the box size for the frame, then
 * buildGeometry, and then read the vertices without drawing. Pixel tests add picture layers named
 * f0 to f5, which the effect's parameters refer to, and draw the whole box. Expected values are in
 * units of e, half the box's edge, with the cube centred on the origin. Vertices come in slots of
 * four whose order differs from the face numbers, so the tests map slot to face before comparing.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>

#include <glm/gtc/matrix_transform.hpp>

#include "Composition/LayerSizeExtendData.h"
#include "Effects/Common/EffectsTestUtil.h"
#include "Effects/Common/PictureLayer.h"
#include "Effects/Distort/SimpleBox.h"
#include "SolidTestUtil.h"
#include "support/EffectScene.h"
#include "support/GLTestFixture.h"
#include "support/ImageUtil.h"

using namespace Orvanta::Core;
using EffectsTest::number;
using EffectsTest::Param;
using EffectsTest::PictureLayer;
using TestUtil::EffectScene;
using TestUtil::Rgba;

namespace {

class SimpleBoxTest : public TestUtil::GLTestFixture {};

// The colours must stay well apart, because a hidden face is recognised by the absence of its
// colour within a tolerance of 2.
const Rgba kFaceColours[6] = {{255, 0, 0, 255},   {0, 255, 0, 255},   {0, 0, 255, 255},
                              {255, 255, 0, 255}, {0, 255, 255, 255}, {255, 0, 255, 255}};
// Centre and outward normal of each face of the closed cube, in units of e.
const glm::vec3 kNormals[6] = {{0, 0, 1}, {0, 0, -1}, {0, 1, 0}, {0, -1, 0}, {-1, 0, 0}, {1, 0, 0}};

std::vector<Param> faces(double closed, std::vector<Param> more = {}) {
    // Face i takes the numbers 3 + 5i to 5 + 5i, so face 5 uses 28, 29 and 30. The value closed is
    // 0 for the flat cross and 100 for the cube. Extra parameters go last.
    std::vector<Param> p;
    for (int i = 0; i < 6; ++i) {
        p.push_back(number(3 + 5 * i, 1));
        p.push_back(EffectsTest::layerId(4 + 5 * i, "f" + std::to_string(i)));
        p.push_back(number(5 + 5 * i, closed));
    }
    p.insert(p.end(), more.begin(), more.end());
    return p;
}

glm::mat4 glmHinge(const glm::vec3& p, const glm::vec3& axis, float degrees) {
    // Read from right to left: the hinge moves to the origin, the turn is made, and the hinge
    // moves back, so points on the hinge line stay where they are. With p = (0, -e, e) and 90
    // degrees about x, the front face's upper edge at (0, e, e) ends at (0, -e, 3e).
    return glm::translate(glm::mat4(1), p) * glm::rotate(glm::mat4(1), glm::radians(degrees), axis) *
           glm::translate(glm::mat4(1), -p);
}

void setLayerSize(EffectScene& scene, int w, int h) {
    // The size record and the layer's own width and height are changed together, so that the next
    // draw finds one consistent size.
    LayerSizeExtendData& d = scene.layer()->layerSizeExtendData();
    d.contentSize.set(w, h);
    d.finalSize.set(w, h);
    d.previousSize.set(w, h);
    scene.layer()->setWidth(w);
    scene.layer()->setHeight(h);
}

// Each face the camera sees shows its colour at its projected centre; no
// pixel shows a hidden face's colour.
void expectVisibleFaces(const std::vector<uint8_t>& out, int size, float e, const glm::mat4& model) {
    const glm::mat4 mvp = EffectsTest::glmDefaultViewProjection(size, size) * model;
    // Distance at which half the picture's height spans 19.8 degrees, about 178 for a size of 128.
    // The visibility test below puts the camera there on the z axis.
    const double focal = size * 0.5 / std::tan(glm::radians(19.8));
    int visible = 0;
    for (int i = 0; i < 6; ++i) {
        const glm::vec3 centre = kNormals[i] * e;
        const glm::vec3 world = glm::vec3(model * glm::vec4(centre, 1));
        // The upper 3 x 3 part is enough for the normals because the models used here only turn
        // the cube and do not stretch it.
        const glm::vec3 normal = glm::mat3(model) * kNormals[i];
        // A face is seen when its normal points towards the camera. Perspective matters here, so
        // the direction is taken from the face's centre to the camera and not simply along z.
        const bool seen = glm::dot(normal, glm::vec3(0, 0, focal) - world) > 0;
        int count = 0;
        for (int y = 0; y < size; ++y) {
            for (int x = 0; x < size; ++x) {
                count += TestUtil::near(TestUtil::pixelAt(out, size, size, x, y), kFaceColours[i], 2) ? 1 : 0;
            }
        }
        if (seen) {
            ++visible;
            const auto p = EffectsTest::projectToPixel(mvp, centre, size, size);
            const Rgba got = TestUtil::pixelAt(out, size, size, p.first, p.second);
            EXPECT_TRUE(TestUtil::near(got, kFaceColours[i], 2))
                << "face " << i << " at " << p.first << ", " << p.second << ": " << got[0] << " " << got[1]
                << " " << got[2] << " " << got[3];
        } else {
            EXPECT_EQ(count, 0) << "hidden face " << i;
        }
    }
    // Fixes the number of visible faces, so that a wrong model matrix cannot pass by declaring
    // most faces hidden.
    EXPECT_EQ(visible, 3);
}

}  // namespace

TEST_F(SimpleBoxTest, FoldMatricesMatchGlm) {
    const float e = 16;
    const glm::vec3 x(1, 0, 0), z(0, 0, 1);
    for (float fold : {0.0f, 0.5f, 1.0f}) {
        // Fold 0 is the closed cube and fold 1 the flat cross. The back face is kept by name
        // because the top one hangs on it: the top first turns about its own hinge at (0, e, -e),
        // then follows the back. The bottom does not move and has the identity.
        const glm::mat4 back = glmHinge({0, -e, -e}, x, -90 * fold);
        const glm::mat4 expected[6] = {
            glmHinge({0, -e, e}, x, 90 * fold),         back,
            back * glmHinge({0, e, -e}, x, -90 * fold), glm::mat4(1),
            glmHinge({-e, -e, 0}, z, 90 * fold),        glmHinge({e, -e, 0}, z, -90 * fold)};
        // Face 2 is left out since its full movement includes that of the back face. The vertex
        // check below covers it.
        for (int face : {0, 1, 3, 4, 5}) {
            EXPECT_LT(EffectsTest::relativeDifference(SimpleBox::foldMatrix(face, fold, e), expected[face]),
                      1e-5)
                << face << " " << fold;
        }
        // The top face folds with the back one: its corners follow GLM.
        EffectScene scene(64, 64);
        // The parameter counts the other way round from fold: 0 becomes 100, 0.5 becomes 50 and 1
        // becomes 0.
        const double closed = 100 * (1 - fold);
        std::unique_ptr<RenderEffect> effect =
            scene.create(EffectsTest::generalBlock("DN_Simple_Box", faces(closed)));
        auto* box = dynamic_cast<SimpleBox*>(effect.get());
        ASSERT_NE(box, nullptr);
        box->prepareForFrame(scene.time(0));
        ASSERT_EQ(box->boxSize(), 32);
        box->buildGeometry();
        const std::vector<SolidVertex>& v = box->vertices();
        ASSERT_EQ(v.size(), 24u);
        // Faces are built in the order left, right, front, back, top, bottom.
        const int order[6] = {4, 5, 0, 1, 2, 3};
        for (int slot = 0; slot < 6; ++slot) {
            for (int k = 0; k < 4; ++k) {
                const SolidVertex& p = v[slot * 4 + k];
                // Undoing the expected fold must bring a vertex back to the closed cube. There its
                // distance along the face's normal is e, whichever of the four corners it is, so
                // the order of corners within a slot does not matter.
                const glm::vec3 closedCorner =
                    glm::vec3(glm::inverse(expected[order[slot]]) * glm::vec4(p.x, p.y, p.z, 1));
                // Unfolded, every corner lies on the closed cube's face.
                const glm::vec3 n = kNormals[order[slot]];
                EXPECT_NEAR(glm::dot(closedCorner, n), e, 1e-3) << order[slot] << " " << fold;
            }
        }
    }
}

TEST_F(SimpleBoxTest, FlatCrossAndClosedCube) {
    EffectScene scene(80, 64);
    const float e = 16;
    std::unique_ptr<RenderEffect> flat = scene.create(EffectsTest::generalBlock("DN_Simple_Box", faces(0)));
    auto* box = dynamic_cast<SimpleBox*>(flat.get());
    box->prepareForFrame(scene.time(0));
    EXPECT_EQ(box->boxSize(), 32);
    box->buildGeometry();
    struct Extent {
        int face;
        float x0, x1, z0, z1;
    };
    // Rows follow the slot order, each with its face number. For e = 16 the left face covers x
    // from -48 to -16, and the top one, beyond the back, z from -80 to -48. The flat faces all lie
    // in the bottom's plane at y = -16.
    const Extent cross[6] = {{4, -3 * e, -e, -e, e}, {5, e, 3 * e, -e, e},       {0, -e, e, e, 3 * e},
                             {1, -e, e, -3 * e, -e}, {2, -e, e, -5 * e, -3 * e}, {3, -e, e, -e, e}};
    for (int slot = 0; slot < 6; ++slot) {
        const Extent& c = cross[slot];
        for (int k = 0; k < 4; ++k) {
            const SolidVertex& p = box->vertices()[slot * 4 + k];
            EXPECT_NEAR(p.y, -e, 1e-3) << c.face;
            EXPECT_TRUE(std::fabs(p.x - c.x0) < 1e-3 || std::fabs(p.x - c.x1) < 1e-3)
                << c.face << " x " << p.x;
            EXPECT_TRUE(std::fabs(p.z - c.z0) < 1e-3 || std::fabs(p.z - c.z1) < 1e-3)
                << c.face << " z " << p.z;
        }
    }
    // Closed: each face on its side of a cube of edge 32.
    std::unique_ptr<RenderEffect> closed =
        scene.create(EffectsTest::generalBlock("DN_Simple_Box", faces(100)));
    box = dynamic_cast<SimpleBox*>(closed.get());
    box->prepareForFrame(scene.time(0));
    box->buildGeometry();
    const int order[6] = {4, 5, 0, 1, 2, 3};
    for (int slot = 0; slot < 6; ++slot) {
        for (int k = 0; k < 4; ++k) {
            const SolidVertex& p = box->vertices()[slot * 4 + k];
            EXPECT_NEAR(glm::dot(glm::vec3(p.x, p.y, p.z), kNormals[order[slot]]), e, 1e-3);
            // Together with the line above, which fixes the side, these checks place the vertex on
            // a corner of the cube, at 16 or -16 on each axis.
            EXPECT_NEAR(std::fabs(p.x), e, 1e-3);
            EXPECT_NEAR(std::fabs(p.y), e, 1e-3);
            EXPECT_NEAR(std::fabs(p.z), e, 1e-3);
        }
        // Two triangles for each of the six faces.
        EXPECT_EQ(box->triangleFaces().size(), 12u);
    }
}

TEST_F(SimpleBoxTest, TurnedCubeShowsItsVisibleFaces) {
    EffectScene scene(128, 128);
    // The names must match those that faces() writes, and the layers are held here so that they
    // last through both draws.
    std::vector<std::unique_ptr<PictureLayer>> layers;
    for (int i = 0; i < 6; ++i) {
        const Rgba& c = kFaceColours[i];
        layers.emplace_back(
            new PictureLayer(scene, "f" + std::to_string(i), TestUtil::solidPixels(8, 8, c), 8, 8));
    }
    // Numbers 45 to 47 are the turns about x, y and z in degrees and have to agree with the model
    // matrix below.
    std::unique_ptr<RenderEffect> effect = scene.create(EffectsTest::generalBlock(
        "DN_Simple_Box", faces(100, {number(45, 30), number(46, 45), number(47, 0)})));
    auto* box = dynamic_cast<SimpleBox*>(effect.get());
    // Drawn small first, then larger: the depth buffer follows the output size.
    setLayerSize(scene, 96, 96);
    std::vector<uint8_t> out = scene.draw(effect.get());
    ASSERT_EQ(EffectScene::destinationSize(effect.get()), Vec2i(96, 96));
    EXPECT_EQ(box->boxSize(), 48);
    const glm::mat4 model = EffectsTest::glmModel({0, 0, 0}, {30, 45, 0}, {1, 1, 1});
    expectVisibleFaces(out, 96, 24, model);
    // The same effect object is drawn again on purpose: a new one would not show whether buffers
    // from the 96 x 96 draw are replaced. The edge grows from 48 to 64, so e goes from 24 to 32.
    setLayerSize(scene, 128, 128);
    out = scene.draw(effect.get());
    EXPECT_LT(
        EffectsTest::relativeDifference(box->mvp(), EffectsTest::glmDefaultViewProjection(128, 128) * model),
        1e-5);
    expectVisibleFaces(out, 128, 32, model);
    // The box reaches beyond the first 96 x 96 pixels (the old depth buffer's).
    int right = 0, top = 0;
    for (int y = 0; y < 128; ++y) {
        for (int x = 0; x < 128; ++x) {
            // The faces are opaque, so alpha 255 marks a pixel of the box. The limits x >= 100 and
            // y < 28 lie four pixels beyond the old size, as 128 - 96 = 32 rows at the top are
            // new.
            const bool drawn = TestUtil::pixelAt(out, 128, 128, x, y)[3] == 255;
            right += drawn && x >= 100 ? 1 : 0;
            top += drawn && y < 28 ? 1 : 0;
        }
    }
    EXPECT_GT(right, 50);
    EXPECT_GT(top, 50);
}

// Partly transparent faces keep their straight colour: the front face seen
// straight on is its colour "over" the back face where that lies behind it,
// and its own colour around it.
TEST_F(SimpleBoxTest, PartlyTransparentFacesAreStraightOverEachOther) {
    const int size = 128;
    EffectScene scene(size, size);
    const Rgba front{200, 60, 30, 120}, back{40, 180, 220, 200};
    // Faces 2 to 5 name layers that this test does not create, so the sides add nothing and the
    // ring around the back face can be expected to show the front colour alone.
    PictureLayer f0(scene, "f0", TestUtil::solidPixels(8, 8, front), 8, 8);
    PictureLayer f1(scene, "f1", TestUtil::solidPixels(8, 8, back), 8, 8);
    std::unique_ptr<RenderEffect> effect =
        scene.create(EffectsTest::generalBlock("DN_Simple_Box", faces(100)));
    const std::vector<uint8_t> out = scene.draw(effect.get());
    ASSERT_EQ(EffectScene::destinationSize(effect.get()), Vec2i(size, size));
    const float e = 32;
    const glm::mat4 mvp = EffectsTest::glmDefaultViewProjection(size, size);
    // Pixel bounds of the face at z, one pixel inside.
    auto square = [&](float z) {
        // The upper left and lower right corners are enough, since a face seen straight on
        // projects to an upright square. Perspective makes the one at z = -e smaller than the one
        // at z = e, which leaves the ring.
        const auto a = EffectsTest::projectToPixel(mvp, glm::vec3(-e, e, z), size, size);
        const auto b = EffectsTest::projectToPixel(mvp, glm::vec3(e, -e, z), size, size);
        return std::array<int, 4>{a.first + 1, a.second + 1, b.first - 1, b.second - 1};
    };
    const std::array<int, 4> outer = square(e), inner = square(-e);
    ASSERT_LT(outer[0] + 4, inner[0]);
    // Alpha is 120 / 255 + 200 / 255 * (1 - 120 / 255) = 0.886, or about 226. Red is (200 * 0.471
    // + 40 * 0.415) / 0.886, or about 125.
    const Rgba both = EffectsTest::straightOver(back, front);
    int worst = 0, alone = 0, covered = 0;
    for (int y = outer[1]; y <= outer[3]; ++y) {
        for (int x = outer[0]; x <= outer[2]; ++x) {
            const bool in = x >= inner[0] && x <= inner[2] && y >= inner[1] && y <= inner[3];
            const bool edge =
                x >= inner[0] - 2 && x <= inner[2] + 2 && y >= inner[1] - 2 && y <= inner[3] + 2;
            // Skips a narrow band around the back face, where rounding of its projected edge could
            // put a pixel on either side.
            if (edge && !in) {
                continue;
            }
            (in ? covered : alone) += 1;
            const Rgba& expected = in ? both : front;
            const Rgba got = TestUtil::pixelAt(out, size, size, x, y);
            for (int k = 0; k < 4; ++k) {
                worst = std::max(worst, std::abs(got[k] - expected[k]));
            }
        }
    }
    // Both regions must be well filled, or the small difference required below would prove little.
    EXPECT_GT(alone, 100);
    EXPECT_GT(covered, 100);
    EXPECT_LE(worst, 2);
    EXPECT_EQ(TestUtil::pixelAt(out, size, size, 2, 2), (Rgba{0, 0, 0, 0}));
}
