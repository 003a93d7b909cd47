#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <set>

#include "Base/Mediaflow.h"
#include "Composition/LayerSizeExtendData.h"
#include "Composition/RenderAVLayer.h"
#include "Composition/RenderEffectManager.h"
#include "Effects/Face/FaceLandmarkDisplay.h"
#include "Effects/Face/FaceLandmarkTessellation.h"
#include "Effects/Face/FaceReshape.h"
#include "FaceTestUtil.h"
#include "Media/AVSource.h"
#include "support/GLTestFixture.h"

using namespace Orvanta::Core;
using FaceTest::FaceScene;
using TestUtil::FaceLandmarkHost;

namespace {

class FaceLandmarkTest : public TestUtil::GLTestFixture {};

// The limits are loose, so a line pixel slightly blended with the picture still counts.
bool isRed(const TestUtil::Rgba& p) {
    return p[0] > 200 && p[1] < 60 && p[2] < 60;
}

// Alpha is tested too, so an empty, fully transparent pixel does not pass as a black dot.
bool isBlack(const TestUtil::Rgba& p) {
    return p[0] < 30 && p[1] < 30 && p[2] < 30 && p[3] > 200;
}

// Whether a pixel within one pixel of (x, y) passes the test.
template <typename Test>
bool near(const std::vector<uint8_t>& image, int w, int h, double x, double y, Test test) {
    // floor picks the pixel that holds the point, also for negative positions, where a plain cast
    // would round towards 0. Neighbours outside the image are skipped, so a point near the border
    // is safe to ask about.
    const int cx = static_cast<int>(std::floor(x));
    const int cy = static_cast<int>(std::floor(y));
    for (int dy = -1; dy <= 1; ++dy) {
        for (int dx = -1; dx <= 1; ++dx) {
            const int px = cx + dx;
            const int py = cy + dy;
            if (px >= 0 && py >= 0 && px < w && py < h && test(FaceTest::pixel(image, w, px, py))) {
                return true;
            }
        }
    }
    return false;
}

double segmentDistance(double px, double py, double ax, double ay, double bx, double by) {
    const double vx = bx - ax;
    const double vy = by - ay;
    // This is the squared length. A segment of length 0 takes t as 0, which gives the distance to
    // its single point.
    const double len = vx * vx + vy * vy;
    double t = len > 0 ? ((px - ax) * vx + (py - ay) * vy) / len : 0;
    // Clamping keeps the closest point on the segment. For (5, 3) and the segment (0, 0) to (4,
    // 0), t is 20 / 16 and becomes 1, so the distance is measured to the end (4, 0), about 3.16.
    t = std::max(0.0, std::min(1.0, t));
    return std::hypot(px - ax - t * vx, py - ay - t * vy);
}

// Checks the mesh of each face at scale: every segment's midpoint is red;
// pixels more than 2.5 pixels from all segments keep the picture.
void expectMeshes(const std::vector<uint8_t>& out, int w, int h,
                  const std::vector<std::vector<double>>& faces, double scale,
                  const std::vector<uint8_t>& picture) {
    int missing = 0;
    // The distance to the closest segment is gathered over all faces before any pixel is judged,
    // because a pixel far from one face may lie on another. Pixels that no segment comes near keep
    // 1e9.
    std::vector<double> nearest(static_cast<size_t>(w) * h, 1e9);
    for (const std::vector<double>& face : faces) {
        // The table is a list of lines, so two entries make one segment.
        for (size_t i = 0; i < kFaceLandmarkTessellationIndexCount; i += 2) {
            const uint32_t a = kFaceLandmarkTessellationIndex[i];
            const uint32_t b = kFaceLandmarkTessellationIndex[i + 1];
            // A landmark index addresses an x, y pair, so its values are at 2 * a and 2 * a + 1.
            const double ax = face[2 * a] * scale, ay = face[2 * a + 1] * scale;
            const double bx = face[2 * b] * scale, by = face[2 * b + 1] * scale;
            // A segment shorter than a pixel may light no pixel at all.
            if (std::hypot(bx - ax, by - ay) >= 1.5 &&
                !near(out, w, h, (ax + bx) / 2, (ay + by) / 2, isRed)) {
                ++missing;
            }
            // Only a box around the segment is visited, to save time. Its margin of 4 pixels is
            // wider than the 2.5 pixel limit used below, so a pixel left out could not have come
            // under that limit.
            const int x0 = std::max(0, static_cast<int>(std::min(ax, bx)) - 4);
            const int x1 = std::min(w - 1, static_cast<int>(std::max(ax, bx)) + 4);
            const int y0 = std::max(0, static_cast<int>(std::min(ay, by)) - 4);
            const int y1 = std::min(h - 1, static_cast<int>(std::max(ay, by)) + 4);
            for (int y = y0; y <= y1; ++y) {
                for (int x = x0; x <= x1; ++x) {
                    double& n = nearest[static_cast<size_t>(y) * w + x];
                    // Distances are taken from the pixel's centre.
                    n = std::min(n, segmentDistance(x + 0.5, y + 0.5, ax, ay, bx, by));
                }
            }
        }
    }
    EXPECT_EQ(missing, 0);
    int changed = 0;
    int far = 0;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            if (nearest[static_cast<size_t>(y) * w + x] > 2.5) {
                ++far;
                if (!TestUtil::near(FaceTest::pixel(out, w, x, y), FaceTest::pixel(picture, w, x, y), 1)) {
                    ++changed;
                }
            }
        }
    }
    // At least a quarter of the image must lie away from the mesh, otherwise the check for
    // unchanged pixels would prove little.
    EXPECT_GT(far, w * h / 4);
    EXPECT_EQ(changed, 0);
}

}  // namespace

TEST(FaceLandmarkTable, HoldsTheMeshSegmentsInOrder) {
    // 20448 bytes are 5112 indices of 4 bytes, which make 2556 segments or 852 triangles.
    ASSERT_EQ(sizeof(kFaceLandmarkTessellationIndex), 20448u);
    // The first triangle, 127, 34, 139, is written as the edges 127-34, 34-139 and 139-127.
    const uint32_t start[] = {127, 34, 34, 139, 139, 127};
    const uint32_t end[] = {339, 448, 448, 255, 255, 339};
    for (size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(kFaceLandmarkTessellationIndex[i], start[i]) << i;
        EXPECT_EQ(kFaceLandmarkTessellationIndex[kFaceLandmarkTessellationIndexCount - 6 + i], end[i]) << i;
    }
    std::set<uint32_t> used(kFaceLandmarkTessellationIndex,
                            kFaceLandmarkTessellationIndex + kFaceLandmarkTessellationIndexCount);
    // 468 distinct values from 0 to 467 mean that every landmark is used and none lies outside a
    // 468 point face.
    EXPECT_EQ(used.size(), 468u);
    EXPECT_EQ(*used.begin(), 0u);
    EXPECT_EQ(*used.rbegin(), 467u);
    // Each triangle is given as its three edges in turn.
    for (size_t t = 0; t < kFaceLandmarkTessellationIndexCount; t += 6) {
        const uint32_t* e = kFaceLandmarkTessellationIndex + t;
        // Each edge starts where the one before it ended, and the third returns to the first
        // point.
        EXPECT_TRUE(e[1] == e[2] && e[3] == e[4] && e[5] == e[0]) << t;
    }
}

// The faces are counted once per frame and the landmarks fetched once per face, so two faces cost
// one and two calls. Without a graph or without the host functions, no call is made and no face is
// kept.
TEST_F(FaceLandmarkTest, GatheringCallsTheHostOnlyWithAGraphAndFreesEveryBuffer) {
    struct Case {
        const char* name;
        bool graph;
        bool entries;
        int faces;
        int countCalls;
        int landmarkCalls;
    };
    const Case cases[] = {
        {"no graph", false, true, 2, 0, 0},
        {"null entries", true, false, 2, 0, 0},
        {"two faces", true, true, 2, 1, 2},
        {"none found", true, true, 0, 1, 0},
    };
    for (const Case& c : cases) {
        FaceScene face(64, 100, c.graph);
        std::vector<std::vector<double>> faces(static_cast<size_t>(c.faces),
                                               FaceLandmarkHost::face468(FaceTest::centred(64)));
        face.setFaces(faces);
        if (!c.entries) {
            // The function table is a shared instance, so the entries are cleared after the scene
            // has been built.
            MediaFlowFunc::instance()->faceCount = nullptr;
            MediaFlowFunc::instance()->faceLandmarks = nullptr;
        }
        FaceReshape effect(face.layer());
        // The freed count is a running total across scenes, so the difference from this value is
        // compared.
        const int freedBefore = FaceLandmarkHost::buffersFreed();
        effect.prepareForFrame(face.scene().time(0));
        EXPECT_EQ(face.host().countCalls(), c.countCalls) << c.name;
        EXPECT_EQ(face.host().landmarkCalls(), c.landmarkCalls) << c.name;
        EXPECT_EQ(face.host().otherCalls(), 0) << c.name;
        EXPECT_TRUE(face.host().outputsWereFresh()) << c.name;
        // Each landmark call hands out two buffers, and the next check requires all of them to be
        // freed.
        EXPECT_EQ(face.host().buffersHandedOut(), 2 * c.landmarkCalls) << c.name;
        EXPECT_EQ(FaceLandmarkHost::buffersFreed() - freedBefore, face.host().buffersHandedOut()) << c.name;
        EXPECT_EQ(effect.faces().size(), static_cast<size_t>(c.landmarkCalls)) << c.name;
    }
}

// The content is still 64 x 64 inside the grown layer. Scaling by 96 x 80 instead would stretch x
// by 1.5 and y by 1.25. The content offset is not added to the gathered points either.
TEST_F(FaceLandmarkTest, GatheredFacesScaleByTheContentSize) {
    // An earlier effect grew the layer to 96 x 80 with its content at (16, 8).
    FaceScene face(64);
    LayerSizeExtendData& record = face.layer()->layerSizeExtendData();
    record.finalSize.set(96, 80);
    record.totalOffset.set(16, 8);
    const std::vector<double> points = FaceLandmarkHost::face468(FaceTest::centred(64));
    face.setFaces({points});
    FaceReshape effect(face.layer());
    effect.prepareForFrame(face.scene().time(0));
    ASSERT_EQ(effect.faces().size(), 1u);
    const std::vector<float>& got = effect.faces()[0]->landmarks;
    // 468 points of two values each.
    ASSERT_EQ(got.size(), 936u);
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_NEAR(got[i], points[i], 1e-3) << i;
    }
}

// With no graph there are no faces, and the effect hands on the input texture itself, including
// its flip flag, instead of drawing a copy.
TEST_F(FaceLandmarkTest, TessellationWithoutAGraphPassesTheInputThrough) {
    FaceScene face(64, 100, false);
    face.setPicture(FaceTest::smoothPicture(64, 64));
    std::unique_ptr<RenderEffect> effect(
        RenderEffectManager::createEffect("DN_Face_Landmark_Tessellation", face.layer()));
    ASSERT_NE(effect, nullptr);
    effect->draw(face.scene().input(), face.scene().time(0));
    EXPECT_EQ(effect->getOutputTexture().id, face.scene().input().id);
    EXPECT_TRUE(effect->getOutputTexture().flip);
}

// The faces are given in layer pixels for every case. At ratio 50 the 128 pixel layer is drawn at
// 64, so the expected mesh is scaled by 0.5.
TEST_F(FaceLandmarkTest, TessellationDrawsTheMeshOfEveryFace) {
    struct Case {
        const char* name;
        int ratio;
        std::vector<TestUtil::FacePlacement> placements;
    };
    const int size = 128;
    TestUtil::FacePlacement left{36, 64, 60, 0};
    TestUtil::FacePlacement right{94, 60, 56, -20};
    const Case cases[] = {
        {"one face", 100, {FaceTest::centred(size, 10)}},
        {"two faces", 100, {left, right}},
        {"ratio 50", 50, {FaceTest::centred(size, 10)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FaceScene face(size, c.ratio);
        std::vector<std::vector<double>> faces;
        for (const TestUtil::FacePlacement& p : c.placements) {
            faces.push_back(FaceLandmarkHost::face468(p));
        }
        face.setFaces(faces);
        const int out = size * c.ratio / 100;
        const std::vector<uint8_t> picture = FaceTest::smoothPicture(out, out);
        // The input is marked as flipped, while the output must be upright and carry no flag.
        face.setPicture(picture, true, out);
        FaceLandmarkTessellation effect(face.layer());
        const std::vector<uint8_t> image = face.draw(&effect);
        ASSERT_EQ(face.outputWidth(), out);
        expectMeshes(image, out, out, faces, c.ratio / 100.0, picture);
        EXPECT_FALSE(effect.getOutputTexture().flip);
    }
}

// The clone takes its faces from the same scene and must match the first image exactly.
TEST_F(FaceLandmarkTest, TessellationCloneDrawsTheSameMesh) {
    FaceScene face(64);
    face.setFaces({FaceLandmarkHost::face468(FaceTest::centred(64))});
    face.setPicture(FaceTest::smoothPicture(64, 64));
    FaceLandmarkTessellation effect(face.layer());
    const std::vector<uint8_t> first = face.draw(&effect);
    std::unique_ptr<RenderEffect> clone(RenderEffectManager::cloneEffect(&effect, face.layer()));
    ASSERT_NE(clone, nullptr);
    EXPECT_EQ(clone->matchName(), "DN_Face_Landmark_Tessellation");
    EXPECT_EQ(TestUtil::maxDifference(face.draw(clone.get()), first), 0);
}

// Covers faces with exactly 68 points, in both input orientations, and a face with 468 points, of
// which the rest must not be drawn.
TEST_F(FaceLandmarkTest, DisplayDrawsTheFirst68PointsAsBlackDots) {
    const int size = 96;
    struct Case {
        const char* name;
        bool flagged;
        std::vector<double> points;
    };
    const std::vector<double> points468 = FaceLandmarkHost::face468(FaceTest::centred(size));
    const Case cases[] = {
        {"68 points", false, FaceLandmarkHost::face68(FaceTest::centred(size, 15))},
        {"68 points, flagged input", true, FaceLandmarkHost::face68(FaceTest::centred(size))},
        {"468 points", false, points468},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FaceScene face(size);
        face.setPicture(FaceTest::smoothPicture(size, size), c.flagged);
        std::unique_ptr<RenderEffect> created(
            RenderEffectManager::createEffect("DN_Face_Landmark_Display", face.layer()));
        auto* effect = dynamic_cast<FaceLandmarkDisplay*>(created.get());
        ASSERT_NE(effect, nullptr);
        std::vector<float> values(c.points.begin(), c.points.end());
        // The second argument counts floats, not points: 68 points are passed as 136.
        effect->updateLandmark(values.data(), values.size());
        const std::vector<uint8_t> image = face.draw(effect);
        for (size_t i = 0; i < 68; ++i) {
            EXPECT_TRUE(near(image, size, size, c.points[2 * i], c.points[2 * i + 1], isBlack))
                << i << " at " << c.points[2 * i] << "," << c.points[2 * i + 1];
        }
        // Points after the 68th, 4 pixels away from the drawn ones, stay unpainted.
        int checked = 0;
        // A later point is checked when it lies more than 5 pixels from each of the first 68,
        // since a closer one may be covered by a dot. With 68 points this loop does not run.
        for (size_t i = 68; 2 * i < c.points.size(); ++i) {
            bool clear = true;
            for (size_t j = 0; j < 68; ++j) {
                clear = clear && std::hypot(c.points[2 * i] - c.points[2 * j],
                                            c.points[2 * i + 1] - c.points[2 * j + 1]) > 5;
            }
            if (clear) {
                ++checked;
                EXPECT_FALSE(isBlack(FaceTest::pixel(image, size, static_cast<int>(c.points[2 * i]),
                                                     static_cast<int>(c.points[2 * i + 1]))))
                    << i;
            }
        }
        if (c.points.size() > 136) {
            // Makes sure enough points were far away for the check above to mean something.
            EXPECT_GT(checked, 100);
        }
    }
}

// Unlike the mesh effect without faces, this effect draws even with no points: the picture is
// copied upright and the flag cleared, whichever way the input was stored.
TEST_F(FaceLandmarkTest, DisplayWithoutPointsCopiesTheLayerUpright) {
    FaceScene face(64);
    const std::vector<uint8_t> picture = FaceTest::smoothPicture(64, 64);
    for (bool flagged : {true, false}) {
        face.setPicture(picture, flagged);
        FaceLandmarkDisplay effect(face.layer());
        EXPECT_LE(TestUtil::maxDifference(face.draw(&effect), picture), 1) << flagged;
        EXPECT_FALSE(effect.getOutputTexture().flip);
    }
}

// Values are taken in x, y pairs, so the fifth of five floats is dropped. A count of 0 clears the
// points kept from the call before.
TEST(FaceLandmarkDisplay, KeepsWholePairs) {
    TestUtil::EffectScene scene(8, 8);
    FaceLandmarkDisplay effect(scene.layer());
    const float values[] = {1, 2, 3, 4, 5};
    effect.updateLandmark(values, 5);
    EXPECT_EQ(effect.landmarks(), std::vector<float>({1, 2, 3, 4}));
    effect.updateLandmark(values, 0);
    EXPECT_TRUE(effect.landmarks().empty());
}

// The host's points are relative to the content, so the effect has to add the content's offset
// when it draws into the larger layer.
TEST_F(FaceLandmarkTest, TheMeshSitsAtTheContentOriginOfAGrownLayer) {
    // An earlier effect grew the 64 x 64 layer to 96 x 80, content at (16, 8).
    FaceScene face(64);
    LayerSizeExtendData& record = face.layer()->layerSizeExtendData();
    record.finalSize.set(96, 80);
    record.previousSize.set(96, 80);
    record.totalOffset.set(16, 8);
    std::vector<double> points = FaceLandmarkHost::face468(FaceTest::centred(64, 5));
    face.setFaces({points});
    const std::vector<uint8_t> picture = FaceTest::smoothPicture(96, 80);
    face.scene().setInput(picture, 96, 80, true);
    FaceLandmarkTessellation effect(face.layer());
    effect.draw(face.scene().input(), face.scene().time(0));
    ASSERT_EQ(TestUtil::EffectScene::destinationSize(&effect), Vec2i(96, 80));
    // The rows are turned over so that the image has the same row order as the picture it is
    // compared with.
    const std::vector<uint8_t> image = TestUtil::flipRows(face.scene().readOutput(&effect), 96, 80, 4);
    for (size_t i = 0; i < points.size(); i += 2) {
        // The expected points are moved only after the draw; the scene was given the unshifted
        // ones.
        points[i] += 16;
        points[i + 1] += 8;
    }
    expectMeshes(image, 96, 80, {points}, 1.0, picture);
}
