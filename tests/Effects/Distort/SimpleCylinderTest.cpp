/*
 * Checks the cylinder effect at three levels: its vertex and index lists against the formula, its
 * matrices against GLM, and its drawn pixels against points projected on the CPU. The drawing
 * tests wrap a picture of known colour blocks around the surface, so the colour read at a pixel
 * tells which part of the cylinder landed there. Each of them makes an EffectScene, adds a
 * PictureLayer under the id "stripes", creates the effect from a parameter block naming that id,
 * and draws before it reads matrices, geometry or pixels.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <set>

#include <glm/gtc/matrix_transform.hpp>

#include "Composition/RenderCameraLayer.h"
#include "Effects/Common/EffectsTestUtil.h"
#include "Effects/Common/PictureLayer.h"
#include "Effects/Distort/SimpleCylinder.h"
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

class SimpleCylinderTest : public TestUtil::GLTestFixture {};

const char* const kName = "DN_Simple_Cylinder";
constexpr int kStripes = 7;
// Any two colours differ by at least 127 in some channel, far more than the tolerance of 8 in
// stripeAt, so a pixel can't match two stripes. A new colour has to keep that distance and stay
// opaque.
const Rgba kStripeColours[kStripes] = {{255, 0, 0, 255},   {0, 255, 0, 255},   {0, 0, 255, 255},
                                       {255, 255, 0, 255}, {0, 255, 255, 255}, {255, 0, 255, 255},
                                       {255, 128, 0, 255}};

// 70 x 64 of seven vertical stripes, 10 pixels each.
std::vector<uint8_t> stripes() {
    // Seven blocks need eight edges, 0 to 70, hence the <= in the loop.
    std::vector<int> columns;
    for (int i = 0; i <= kStripes; ++i) {
        columns.push_back(10 * i);
    }
    return EffectsTest::blockPicture(
        columns, {0, 64}, std::vector<std::array<int, 4>>(kStripeColours, kStripeColours + kStripes));
}

// Parameters 2 and 3 get the same radius, which makes a straight tube. The values start and end
// are percentages of a full turn: 0 to 100 closes the cylinder and 0 to 50 leaves half of it. The
// transform parameters, from index 15 up, go in through more; those left out keep the effect's
// defaults.
std::vector<Param> shape(double radius, double segments, double start, double end,
                         std::vector<Param> more = {}) {
    std::vector<Param> p = {EffectsTest::layerId(1, "stripes"),
                            number(2, radius),
                            number(3, radius),
                            number(4, segments),
                            number(5, 1),
                            number(6, start),
                            number(7, end)};
    p.insert(p.end(), more.begin(), more.end());
    return p;
}

// Gives the stripe's index, -1 for a fully transparent pixel and -2 for another colour, such as
// the blend where two stripes meet.
int stripeAt(const std::vector<uint8_t>& out, int width, int height, int x, int y) {
    const Rgba got = TestUtil::pixelAt(out, width, height, x, y);
    for (int i = 0; i < kStripes; ++i) {
        if (TestUtil::near(got, kStripeColours[i], 8)) {
            return i;
        }
    }
    return got[3] == 0 ? -1 : -2;
}

}  // namespace

// Works on the geometry alone, without a draw: setShape stores the shape and buildGeometry has to
// follow it before the lists are read. The three cases cover a partial turn, a cone with its tip
// at the top (radius 0) and a negative start angle.
TEST_F(SimpleCylinderTest, TorsoFollowsItsFormula) {
    EffectScene scene(64, 64);
    SimpleCylinder cylinder(scene.layer());
    struct Case {
        float top, bottom;
        int radial, height;
        float start, length;
    };
    for (const Case& c :
         {Case{30, 50, 5, 3, 0.3f, 4}, Case{0, 20, 4, 1, 0, 6.2831853f}, Case{10, 10, 3, 2, -1, 2}}) {
        cylinder.setShape(c.top, c.bottom, c.radial, c.height, c.start, c.length, Vec2i(50, 40));
        cylinder.buildGeometry();
        const std::vector<SolidVertex>& v = cylinder.vertices();
        // One column more than there are segments: the seam of a closed cylinder needs two
        // vertices at the same place, one with u = 0 and one with u = 1. The first case has 6 * 4
        // = 24 vertices.
        ASSERT_EQ(v.size(), static_cast<size_t>((c.radial + 1) * (c.height + 1)));
        // A multiset compares the triangles in any order but still catches missing or doubled
        // ones. The order of the three indices within a triangle counts, so the winding is checked
        // too.
        std::multiset<std::array<uint32_t, 3>> expectedTriangles;
        for (int y = 0; y <= c.height; ++y) {
            const float t = static_cast<float>(y) / static_cast<float>(c.height);
            const float r = t * (c.bottom - c.top) + c.top;
            for (int x = 0; x <= c.radial; ++x) {
                const float u = static_cast<float>(x) / static_cast<float>(c.radial);
                const float theta = u * c.length + c.start;
                const SolidVertex& p = v[static_cast<size_t>(y * (c.radial + 1) + x)];
                // These are exact float comparisons, so r and theta above must be computed with
                // the same operations in the same order as in the effect. The height of 40 given
                // to setShape runs from y = 20 at the top to -20 at the bottom.
                EXPECT_EQ(p.x, r * std::sin(theta));
                EXPECT_EQ(p.y, 20 - t * 40);
                EXPECT_EQ(p.z, r * std::cos(theta));
                EXPECT_EQ(p.u, u);
                EXPECT_EQ(p.v, 1 - t);
            }
        }
        for (int x = 0; x < c.radial; ++x) {
            for (int y = 0; y < c.height; ++y) {
                // The corners of one grid cell: a and d on the upper ring, b and e on the lower.
                // With 4 radial segments the first cell has a = 0, d = 1, b = 5, e = 6 and gives
                // the triangles 0 5 1 and 5 6 1.
                const uint32_t a = y * (c.radial + 1) + x, b = (y + 1) * (c.radial + 1) + x, d = a + 1,
                               e = b + 1;
                expectedTriangles.insert({a, b, d});
                expectedTriangles.insert({b, e, d});
            }
        }
        std::multiset<std::array<uint32_t, 3>> got;
        const std::vector<uint32_t>& i = cylinder.indices();
        ASSERT_EQ(i.size(), static_cast<size_t>(c.radial * c.height * 6));
        for (size_t k = 0; k < i.size(); k += 3) {
            got.insert({i[k], i[k + 1], i[k + 2]});
        }
        EXPECT_EQ(got, expectedTriangles);
    }
}

TEST_F(SimpleCylinderTest, MatricesMatchGlm) {
    EffectScene scene(200, 100);
    PictureLayer picture(scene, "stripes", stripes(), 70, 64);
    // Position is in parameters 15 to 17, rotation in degrees in 20 to 22 and scale in percent in
    // 25 to 27, so 100, 50, 200 must come out as the scale 1, 0.5, 2 of the GLM model below.
    std::unique_ptr<RenderEffect> effect = scene.create(EffectsTest::generalBlock(
        kName, shape(40, 16, 0, 100,
                     {number(15, 10), number(16, -20), number(17, 30), number(20, 30), number(21, 45),
                      number(22, 10), number(25, 100), number(26, 50), number(27, 200)})));
    auto* cylinder = dynamic_cast<SimpleCylinder*>(effect.get());
    ASSERT_NE(cylinder, nullptr);
    scene.draw(effect.get());
    const glm::mat4 model = EffectsTest::glmModel({10, -20, 30}, {30, 45, 10}, {1, 0.5f, 2});
    EXPECT_LT(EffectsTest::relativeDifference(cylinder->model(), model), 1e-5);
    EXPECT_LT(EffectsTest::relativeDifference(cylinder->mvp(),
                                              EffectsTest::glmDefaultViewProjection(200, 100) * model),
              1e-5);
    // The size is that of the picture layer, not that of the 200 x 100 scene.
    EXPECT_EQ(cylinder->sourceSize(), Vec2i(70, 64));
    // The sorted triangles go from far to near.
    const std::vector<uint32_t>& i = cylinder->indices();
    const glm::mat4 mvp = EffectsTest::toGlm(cylinder->mvp());
    // Starts beyond 1, the largest depth inside the view, so that the first triangle passes
    // whatever its depth.
    float last = 2;
    for (size_t k = 0; k < i.size(); k += 3) {
        // The depth of a triangle is taken at its centroid. After the division by w a larger z is
        // farther away, so the values may only fall, apart from 1e-6 for rounding between
        // triangles of equal depth.
        glm::vec3 c(0);
        for (int j = 0; j < 3; ++j) {
            const SolidVertex& p = cylinder->vertices()[i[k + j]];
            c += glm::vec3(p.x, p.y, p.z) / 3.0f;
        }
        const glm::vec4 clip = mvp * glm::vec4(c, 1);
        EXPECT_LE(clip.z / clip.w, last + 1e-6f);
        last = clip.z / clip.w;
    }
}

TEST_F(SimpleCylinderTest, StripesLandWhereGlmProjectsThem) {
    const int size = 128;
    EffectScene scene(size, size);
    PictureLayer picture(scene, "stripes", stripes(), 70, 64);
    const double radius = 40;
    // Stripe 0 is centred on theta 0, which points at the camera.
    const double start = -100.0 / (2 * kStripes);
    std::unique_ptr<RenderEffect> closed =
        scene.create(EffectsTest::generalBlock(kName, shape(radius, 140, start, 100 + start)));
    std::vector<uint8_t> out = scene.draw(closed.get());
    // No transform parameters are set, so the camera matrix alone projects the cylinder's points.
    const glm::mat4 mvp = EffectsTest::glmDefaultViewProjection(size, size);
    const double half = 3.14159265358979 / kStripes;
    for (int side : {-1, 1}) {
        // The edge of stripe 0 at the equator: where the row turns from
        // stripe 0 to its neighbour, within a pixel of GLM's projection.
        const double theta = side * half;
        const glm::vec4 clip = mvp * glm::vec4(radius * std::sin(theta), 0, radius * std::cos(theta), 1);
        // From clip space to a pixel coordinate: the edge at 25.7 degrees lies at x = 17.4, z =
        // 36.0 and lands about 21.8 pixels from the middle, near 85.8 on the right and 42.2 on the
        // left.
        const double edge = (clip.x / clip.w + 1) / 2 * size;
        const int row = size / 2;
        const Rgba inner = kStripeColours[0];
        const Rgba outer = kStripeColours[side > 0 ? 1 : kStripes - 1];
        int x = size / 2;
        // Filtering can blend the colours at the edge, so the pixel is given to the stripe with
        // the smaller summed channel difference instead of being matched exactly.
        auto closer = [&](int column) {
            const Rgba got = TestUtil::pixelAt(out, size, size, column, row);
            int toInner = 0, toOuter = 0;
            for (int k = 0; k < 3; ++k) {
                toInner += std::abs(got[k] - inner[k]);
                toOuter += std::abs(got[k] - outer[k]);
            }
            return toOuter < toInner;
        };
        // Walks outwards from the middle; the bounds on x end the search inside the image if the
        // neighbour never shows.
        while (x > 0 && x < size - 1 && !closer(x)) {
            x += side;
        }
        // The boundary lies between the last inner pixel centre and this one.
        const double found = x + 0.5 - side * 0.5;
        EXPECT_NEAR(found, edge, 1.0) << side;
        EXPECT_EQ(stripeAt(out, size, size, x + 3 * side, row), side > 0 ? 1 : kStripes - 1) << side;
    }
    const auto centre = EffectsTest::projectToPixel(mvp, glm::vec3(0, 0, radius), size, size);
    EXPECT_EQ(stripeAt(out, size, size, centre.first, centre.second), 0);
    // The top and bottom edges at y = +-32.
    const auto top = EffectsTest::projectToPixel(mvp, glm::vec3(0, 32, radius), size, size);
    EXPECT_EQ(stripeAt(out, size, size, top.first, top.second + 2), 0);
    // The far rim is smaller in perspective and projects lower than the near one, so nothing of
    // the cylinder can show above the near top edge.
    EXPECT_EQ(stripeAt(out, size, size, top.first, top.second - 2), -1);
    // No pixel of the far side.
    int far = 0;
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            const int s = stripeAt(out, size, size, x, y);
            // Stripes 3 and 4 span 128.6 to 231.4 degrees, wholly on the back, and the opaque near
            // side has to cover them.
            far += (s == 3 || s == 4) ? 1 : 0;
        }
    }
    EXPECT_EQ(far, 0);

    // A half cylinder (start 0, end 50) turned to open towards the camera shows its inside.
    std::unique_ptr<RenderEffect> open =
        scene.create(EffectsTest::generalBlock(kName, shape(radius, 140, 0, 50, {number(21, 90)})));
    out = scene.draw(open.get());
    const glm::mat4 openMvp = mvp * EffectsTest::glmModel({0, 0, 0}, {0, 90, 0}, {1, 1, 1});
    const auto deepest = EffectsTest::projectToPixel(openMvp, glm::vec3(radius, 0, 0), size, size);
    EXPECT_EQ(stripeAt(out, size, size, deepest.first, deepest.second), 3);
    // The rims: theta 0 at the right, pi at the left of the opening, seen from inside.
    const auto rim0 = EffectsTest::projectToPixel(openMvp, glm::vec3(0, 0, radius), size, size);
    // Near the rim the surface is seen at a steep angle and the end stripe is only about 7 pixels
    // wide, so three pixels inwards lands near its middle.
    EXPECT_EQ(stripeAt(out, size, size, rim0.first - 3, rim0.second), 0);
    const auto rim1 = EffectsTest::projectToPixel(openMvp, glm::vec3(0, 0, -radius), size, size);
    EXPECT_EQ(stripeAt(out, size, size, rim1.first + 3, rim1.second), kStripes - 1);

    // Segment counts of 0 or below draw nothing.
    for (double segments : {0.0, -1.0, 0.4}) {
        std::unique_ptr<RenderEffect> none =
            scene.create(EffectsTest::generalBlock(kName, shape(radius, segments, 0, 100)));
        out = scene.draw(none.get());
        EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](uint8_t b) { return b == 0; })) << segments;
    }
    // Above 1024 segments the count is clamped.
    std::unique_ptr<RenderEffect> many =
        scene.create(EffectsTest::generalBlock(kName, shape(radius, 1e9, 0, 100)));
    scene.draw(many.get());
    EXPECT_EQ(dynamic_cast<SimpleCylinder*>(many.get())->radialSegments(), SimpleCylinder::kMaxSegments);
}

TEST_F(SimpleCylinderTest, FollowsTheCompositionsCamera) {
    const int w = 160, h = 120;
    struct Case {
        glm::vec3 position;
        float yDegrees;
    };
    for (const Case& c :
         {Case{{w / 2.0f + 20, h / 2.0f - 10, -250}, 0}, Case{{w / 2.0f - 30, h / 2.0f, -400}, 20}}) {
        // A camera layer at a position of the composition (y down, z into the screen).
        char camera[256];
        // The numbers are written with %g, whose six digits hold these positions and angles
        // exactly.
        snprintf(camera, sizeof(camera),
                 "[{\"type\": 4, \"uuid\": \"camera\", \"focal\": 300, \"range\": [0, 0, 1000], "
                 "\"transform\": {\"p\": [%g, %g, %g], \"r\": [0, %g, 0]}}]",
                 c.position.x, c.position.y, c.position.z, c.yDegrees);
        EffectScene scene(w, h);
        PictureLayer picture(scene, "stripes", stripes(), 70, 64);
        // The root composition reads the camera as a layer of its own.
        rapidjson::Document doc = EffectScene::parse(std::string("{\"layers\": ") + camera + "}");
        // The qualified name calls the version of RenderComp itself, without virtual dispatch.
        scene.manager()->RenderComp::loadFromJson(doc, scene.config());
        // Stops here if no camera was found, as the matrices below would then be compared for the
        // wrong camera.
        ASSERT_NE(scene.manager()->cameraLayerInternal(scene.time(0)), nullptr);

        std::unique_ptr<RenderEffect> effect = scene.create(EffectsTest::generalBlock(
            kName, shape(30, 32, 0, 100, {number(15, 5), number(16, 6), number(17, -7), number(21, 30)})));
        scene.draw(effect.get());
        auto* cylinder = dynamic_cast<SimpleCylinder*>(effect.get());
        // The same camera in GL space: at (x - w/2, h/2 - y, -z), turned the other way about y.
        const glm::vec3 eye(c.position.x - w / 2.0f, h / 2.0f - c.position.y, -c.position.z);
        const glm::mat4 world = glm::translate(glm::mat4(1), eye) *
                                glm::rotate(glm::mat4(1), glm::radians(-c.yDegrees), glm::vec3(0, 1, 0));
        // The focal length of 300 is in pixels, so the vertical field of view is 2 * atan(60 /
        // 300), about 22.6 degrees.
        const float fovy = static_cast<float>(2 * std::atan(h * 0.5 / 300));
        // The view matrix is the inverse of the camera's placement, and the model acts on a point
        // first.
        const glm::mat4 expected = glm::perspective(fovy, static_cast<float>(w) / h, 1.0f, 200000.0f) *
                                   glm::inverse(world) *
                                   EffectsTest::glmModel({5, 6, -7}, {0, 30, 0}, {1, 1, 1});
        EXPECT_LT(EffectsTest::relativeDifference(cylinder->mvp(), expected), 1e-5) << c.yDegrees;
    }
}

// A partly transparent picture keeps its straight colour: where the near
// side lies over the far side it is its colour "over" the far side's, and
// where the near side shows alone its own colour.
TEST_F(SimpleCylinderTest, PartlyTransparentSidesAreStraightOverEachOther) {
    const int size = 128;
    EffectScene scene(size, size);
    const Rgba nearColour{220, 90, 30, 110}, farColour{30, 160, 230, 190};
    // The left half faces the camera (theta -90 to 90 degrees), the right half away.
    PictureLayer picture(scene, "stripes",
                         EffectsTest::blockPicture({0, 35, 70}, {0, 64}, {nearColour, farColour}), 70, 64);
    const double radius = 40;
    // From -25 to 75 percent is a full turn from -90 to 270 degrees, which brings the seam to the
    // left side and the middle of the picture to the right.
    std::unique_ptr<RenderEffect> effect =
        scene.create(EffectsTest::generalBlock(kName, shape(radius, 140, -25, 75)));
    const std::vector<uint8_t> out = scene.draw(effect.get());
    const glm::mat4 mvp = EffectsTest::glmDefaultViewProjection(size, size);
    const auto nearTop = EffectsTest::projectToPixel(mvp, glm::vec3(0, 32, radius), size, size);
    const auto farTop = EffectsTest::projectToPixel(mvp, glm::vec3(0, 32, -radius), size, size);
    // The near rim projects to row 22 and the far rim to row 37. A gap of more than 6 leaves at
    // least four rows for the second loop, which could otherwise run over nothing and pass.
    ASSERT_GT(farTop.second - nearTop.second, 6);
    // With alpha 110 over 190 the result has alpha 110 + 190 * 145 / 255, about 218, and red about
    // 126; a premultiplied result would have a darker red.
    const Rgba both = EffectsTest::straightOver(farColour, nearColour);
    int worst = 0;
    for (int y = size / 2 - 10; y <= size / 2 + 10; ++y) {
        for (int x = size / 2 - 10; x <= size / 2 + 10; ++x) {
            const Rgba got = TestUtil::pixelAt(out, size, size, x, y);
            for (int k = 0; k < 4; ++k) {
                worst = std::max(worst, std::abs(got[k] - both[k]));
            }
        }
    }
    // Between the far and the near top edge the near side shows alone.
    for (int y = nearTop.second + 2; y <= farTop.second - 2; ++y) {
        // Only a few columns are read because the far rim curves upwards to the sides, where it
        // would enter these rows.
        for (int x = size / 2 - 4; x <= size / 2 + 4; ++x) {
            const Rgba got = TestUtil::pixelAt(out, size, size, x, y);
            for (int k = 0; k < 4; ++k) {
                worst = std::max(worst, std::abs(got[k] - nearColour[k]));
            }
        }
    }
    // Two steps of 255 leave room for rounding in the blend and the way back to straight colour.
    EXPECT_LE(worst, 2);
}
