/*
 * Checks the face warps drawn on the GPU against a second model of the same warps, written here in
 * double precision. Landmarks made by FaceLandmarkHost go to the effect by one of two routes:
 * 468-point faces are set on the scene that FaceReshape draws from, and 68-point faces are pushed
 * into FaceReshapeEffect with addFace before drawing. The same points then feed eyeWarp or
 * mouthWarp, and warped() turns those into an expected picture that is compared byte by byte.
 * Further tests cover the face limit, drawing without faces, refused input and layers whose
 * content has an offset.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>

#include "Composition/LayerSizeExtendData.h"
#include "Composition/RenderEffectManager.h"
#include "Effects/Common/EffectsTestUtil.h"
#include "Effects/Face/FaceReshape.h"
#include "Effects/Face/FaceReshapeEffect.h"
#include "FaceTestUtil.h"
#include "support/GLTestFixture.h"

using namespace Orvanta::Core;
using FaceTest::FaceScene;
using TestUtil::FaceLandmarkHost;

namespace {

class FaceReshapeTest : public TestUtil::GLTestFixture {};

struct P2 {
    double x = 0;
    double y = 0;
};

// Points lie as x, y pairs, so i must stay below half the size of the vector; nothing checks it.
P2 pointOf(const std::vector<double>& face, int i) {
    return {face[2 * i], face[2 * i + 1]};
}

P2 mid(const P2& a, const P2& b) {
    return {(a.x + b.x) / 2, (a.y + b.y) / 2};
}

double dist(const P2& a, const P2& b) {
    return std::hypot(a.x - b.x, a.y - b.y);
}

// c moved about centre by weight w (w itself for s >= 0, 1 / w otherwise).
P2 scaleAbout(const P2& c, const P2& centre, double w, double s) {
    // The result is a place to read from, not a place to move to. A factor below 1 reads nearer
    // the centre and so enlarges the picture there, and one above 1 shrinks it. The floor of 1e-4
    // keeps 1 / w finite when w has been clamped to 0.
    const double f = s >= 0 ? w : 1 / std::max(w, 1e-4);
    return {centre.x + (c.x - centre.x) * f, centre.y + (c.y - centre.y) * f};
}

// Strongest at the centre and gone at the radius. With s = 2.5, k is 0.3, so w is 0.7 at the
// centre, 0.775 at half the radius and 1 at the edge. Further out 1 - w0 * w0 turns negative and
// the clamp holds w at 1, which leaves the point where it is.
P2 bulge(const P2& c, const P2& centre, double radius, double s) {
    const double k = std::abs(s) * 0.12;
    const double w0 = dist(c, centre) / radius;
    const double w = std::clamp(1 - k * (1 - w0 * w0), 0.0, 1.0);
    return scaleAbout(c, centre, w, s);
}

// The normalised signed distance of p from the ellipse of semi-axes a (x)
// and b (y) about the centre: the closest ellipse point r found by search,
// |r - p| / |r|, positive inside.
double ellipseBySearch(const P2& point, double a, double b, const P2& centre) {
    // The ellipse is symmetric about both axes, so the point is folded into the first quadrant and
    // t needs to run only from 0 to a quarter turn.
    const P2 p{std::abs(point.x - centre.x), std::abs(point.y - centre.y)};
    auto at = [&](double t) { return P2{a * std::cos(t), b * std::sin(t)}; };
    const int steps = 400;
    double best = 0;
    double bestDistance = 1e30;
    for (int i = 0; i <= steps; ++i) {
        const double t = 1.5707963267948966 * i / steps;
        const double d = dist(at(t), p);
        if (d < bestDistance) {
            bestDistance = d;
            best = t;
        }
    }
    // The scan finds the best of 401 samples; the search then narrows one step to either side of
    // it, cut off at the ends of the quarter. Dropping a third at a time needs a single minimum in
    // the bracket, which is why the coarse scan comes first.
    double lo = std::max(0.0, best - 1.5707963267948966 / steps);
    double hi = std::min(1.5707963267948966, best + 1.5707963267948966 / steps);
    // Sixty rounds shrink the bracket by (2/3)^60, about 3e-11, far below what a byte of colour
    // can show.
    for (int i = 0; i < 60; ++i) {
        const double m1 = lo + (hi - lo) / 3;
        const double m2 = hi - (hi - lo) / 3;
        if (dist(at(m1), p) < dist(at(m2), p)) {
            hi = m2;
        } else {
            lo = m1;
        }
    }
    const P2 r = at((lo + hi) / 2);
    const double inside = (p.x / a) * (p.x / a) + (p.y / b) * (p.y / b) < 1 ? 1 : -1;
    // Dividing by the length of r gives 1 at the centre, 0 on the ellipse and negative values
    // outside. At the centre with b < a, for example, the closest point is (0, b), so the result
    // is b / b = 1.
    return dist(r, p) / std::hypot(r.x, r.y) * inside;
}

// Eye centres in pixels with the distance between them, which sets the radius of the warp in
// eyeWarp.
struct Eyes {
    P2 left;
    P2 right;
    double distance = 0;
};

Eyes eyes68(const std::vector<double>& f) {
    Eyes e;
    e.left = mid(pointOf(f, 36), pointOf(f, 39));
    e.right = mid(pointOf(f, 42), pointOf(f, 45));
    e.distance = dist(e.left, e.right);
    return e;
}

// Unlike eyes68, x and y come from different pairs of points, so on a turned face the centre is
// not simply the midpoint of one pair.
Eyes eyes468(const std::vector<double>& f) {
    Eyes e;
    e.left = {(f[2 * 33] + f[2 * 133]) / 2, (f[2 * 145 + 1] + f[2 * 159 + 1]) / 2};
    e.right = {(f[2 * 362] + f[2 * 263]) / 2, (f[2 * 374 + 1] + f[2 * 386 + 1]) / 2};
    e.distance = dist(e.left, e.right);
    return e;
}

P2 eyeWarp(const P2& c, const Eyes& e, double s) {
    // Both centres move 5% of the way towards each other: eyes at x = 40 and 60 are warped about
    // 41 and 59.
    const P2 l{e.left.x + (e.right.x - e.left.x) * 0.05, e.left.y + (e.right.y - e.left.y) * 0.05};
    const P2 r{e.right.x + (e.left.x - e.right.x) * 0.05, e.right.y + (e.left.y - e.right.y) * 0.05};
    // The left warp runs first and its result feeds the right one. The centres are 0.9 of the eye
    // distance apart while the two radii add up to 0.66 of it, so the discs do not overlap.
    return bulge(bulge(c, l, 0.33 * e.distance, s), r, 0.33 * e.distance, s);
}

// Mouth points: left and right corner, top and bottom.
P2 mouthWarp(const P2& c, const std::vector<double>& f, const int (&m)[4], double s) {
    const P2 centre{(f[2 * m[0]] + f[2 * m[1]]) / 2, (f[2 * m[2] + 1] + f[2 * m[3] + 1]) / 2};
    const double vl = dist(centre, pointOf(f, m[2]));
    // Only 0.6 of the way to the corner is used, so the ellipse is narrower than the mouth points
    // themselves.
    const double hl = dist(centre, pointOf(f, m[1])) * 0.6;
    const double k = std::abs(s) * 0.12;
    const double d = std::clamp(ellipseBySearch(c, hl, vl, centre), -2.0, 2.0);
    // Here d is 1 at the centre and 0 on the ellipse, so the warp peaks on the ellipse and fades
    // both inwards and outwards. With s = 3, k is 0.36 and w is 0.64 on the ellipse, but 1 at the
    // centre and wherever d is -1 or less. With s = -3 the factor on the ellipse is 1 / 0.64,
    // about 1.56.
    const double w = std::clamp(1 - k * (1 - d * d), 0.0, 1.0);
    return scaleAbout(c, centre, w, s);
}

// The picture with every output pixel centre moved by warp and read
// bilinearly from the input.
std::vector<uint8_t> warped(const std::vector<uint8_t>& picture, int size,
                            const std::function<P2(P2)>& warp) {
    const TestUtil::FloatImage in = TestUtil::FloatImage::fromBytes(picture, size, size);
    TestUtil::FloatImage out(size, size);
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            // The warp maps output to input, so each output pixel gets exactly one read and no
            // holes can appear. Pixel centres lie at half coordinates, and bilinear takes
            // positions as fractions of the size.
            const P2 c = warp({x + 0.5, y + 0.5});
            const std::array<double, 4> v = in.bilinear(c.x / size, c.y / size);
            for (int k = 0; k < 4; ++k) {
                out.at(x, y, k) = v[k];
            }
        }
    }
    return out.toBytes();
}

std::vector<float> floats(const std::vector<double>& v) {
    return std::vector<float>(v.begin(), v.end());
}

// The order is the one mouthWarp reads: the first two give the centre's x, the last two its y, the
// second the half-width and the third the half-height.
const int kMouth68[4] = {48, 54, 51, 57};
const int kMouth468[4] = {61, 291, 0, 17};

}  // namespace

TEST_F(FaceReshapeTest, WarpsMatchACpuEvaluation) {
    const int size = 96;
    struct Case {
        const char* name;
        bool mesh;  // 468 points gathered, else 68 added
        double eye;
        double mouth;
        double degrees;
    };
    // The cases without strength must give back the picture; the others set either the eyes or the
    // mouth, never both, so the order of the two warps in the model below is not put to the test.
    const Case cases[] = {
        {"no strength", false, 0, 0, 0},
        {"no strength, mesh", true, 0, 0, 0},
        {"eyes enlarged", false, 2.5, 0, 10},
        {"eyes shrunk", false, -2.5, 0, 0},
        {"eyes enlarged, mesh", true, 2.5, 0, -15},
        {"mouth larger", false, 0, 3, 0},
        {"mouth smaller", false, 0, -3, 20},
        {"mouth larger, mesh", true, 0, 3, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FaceScene face(size);
        const std::vector<uint8_t> picture = FaceTest::smoothPicture(size, size);
        face.setPicture(picture);
        TestUtil::FacePlacement placement = FaceTest::centred(size, c.degrees);
        placement.width = size * 0.9;
        std::unique_ptr<FaceReshapeBase> effect;
        std::vector<double> points;
        if (c.mesh) {
            points = FaceLandmarkHost::face468(placement);
            face.setFaces({points});
            effect.reset(new FaceReshape(face.layer()));
        } else {
            points = FaceLandmarkHost::face68(placement);
            // The raw pointer is kept just long enough to add the face; effect owns the object
            // from the reset on.
            auto* host = new FaceReshapeEffect(face.layer());
            const std::vector<float> values = floats(points);
            host->addFace(values.data(), values.size());
            effect.reset(host);
        }
        effect->updateEyeEnlargeStrength(static_cast<float>(c.eye));
        effect->updateMouthAdjustStrength(static_cast<float>(c.mouth));
        const std::vector<uint8_t> out = face.draw(effect.get());
        // Without this check the cases of no strength would also pass if the face had never been
        // taken up.
        ASSERT_EQ(effect->faces().size(), 1u);
        const Eyes e = c.mesh ? eyes468(points) : eyes68(points);
        const std::vector<uint8_t> expected = warped(picture, size, [&](P2 p) {
            if (c.mouth != 0) {
                p = mouthWarp(p, points, c.mesh ? kMouth468 : kMouth68, c.mouth);
            }
            return c.eye != 0 ? eyeWarp(p, e, c.eye) : p;
        });
        EXPECT_LE(TestUtil::maxDifference(out, expected), 2);
        // Guards against a match that means nothing: had neither side warped, the comparison above
        // would pass too.
        if (c.eye != 0 || c.mouth != 0) {
            EXPECT_GT(TestUtil::maxDifference(out, picture), 20);
        }
    }
}

TEST_F(FaceReshapeTest, WarpsOnlyAsManyFacesAsTheEffectTakes) {
    const int size = 128;
    // Small faces in a row; each one's eyes enlarged.
    std::vector<TestUtil::FacePlacement> placements;
    for (int i = 0; i < 4; ++i) {
        placements.push_back({16.0 + 32 * i, 64, 26, 0});
    }
    for (bool mesh : {false, true}) {
        SCOPED_TRACE(mesh ? "468 points" : "68 points");
        FaceScene face(size);
        const std::vector<uint8_t> picture = FaceTest::smoothPicture(size, size);
        face.setPicture(picture);
        std::unique_ptr<FaceReshapeBase> effect;
        std::vector<std::vector<double>> faces;
        // One face more than the effect warps: two of three with 468 points, three of four with
        // 68.
        const size_t count = mesh ? 3 : 4;
        for (size_t i = 0; i < count; ++i) {
            faces.push_back(mesh ? FaceLandmarkHost::face468(placements[i])
                                 : FaceLandmarkHost::face68(placements[i]));
        }
        if (mesh) {
            face.setFaces(faces);
            effect.reset(new FaceReshape(face.layer()));
        } else {
            auto* host = new FaceReshapeEffect(face.layer());
            for (const std::vector<double>& f : faces) {
                const std::vector<float> values = floats(f);
                host->addFace(values.data(), values.size());
            }
            effect.reset(host);
        }
        effect->updateEyeEnlargeStrength(3);
        const std::vector<uint8_t> out = face.draw(effect.get());
        const size_t warpedFaces = mesh ? 2 : 3;
        // The last face is left out of the model, so an effect that warped it as well would differ
        // from the expected picture around its eyes.
        const std::vector<uint8_t> expected = warped(picture, size, [&](P2 p) {
            for (size_t i = 0; i < warpedFaces; ++i) {
                p = eyeWarp(p, mesh ? eyes468(faces[i]) : eyes68(faces[i]), 3);
            }
            return p;
        });
        EXPECT_LE(TestUtil::maxDifference(out, expected), 2);
    }
}

TEST_F(FaceReshapeTest, WithoutFacesCopiesTheInputWhateverTheStrengths) {
    FaceScene face(64, 100, false);
    const std::vector<uint8_t> picture = FaceTest::smoothPicture(64, 64);
    for (const char* name : {"DN_Face_ReShape", "DN_Face_ReShape_Mediapipe"}) {
        for (bool flagged : {true, false}) {
            face.setPicture(picture, flagged);
            std::unique_ptr<RenderEffect> created(RenderEffectManager::createEffect(name, face.layer()));
            // Both names must create an effect with the common base, through which the strengths
            // are set.
            auto* effect = dynamic_cast<FaceReshapeBase*>(created.get());
            ASSERT_NE(effect, nullptr) << name;
            effect->updateEyeEnlargeStrength(3);
            effect->updateFaceSlimStrength(2);
            EXPECT_LE(TestUtil::maxDifference(face.draw(effect), picture), 1) << name << flagged;
            std::unique_ptr<RenderEffect> clone(RenderEffectManager::cloneEffect(effect, face.layer()));
            ASSERT_NE(clone, nullptr);
            EXPECT_EQ(clone->matchName(), name);
        }
    }
}

TEST_F(FaceReshapeTest, EveryFeatureMovesThePictureAndStaysFinite) {
    // Strong strengths of every feature on two faces: finite, changed output.
    const int size = 96;
    using Setter = void (FaceReshapeBase::*)(float);
    const Setter setters[] = {
        &FaceReshapeBase::updateFaceShaveStrength,   &FaceReshapeBase::updateEyeEnlargeStrength,
        &FaceReshapeBase::updateChinChangeStrength,  &FaceReshapeBase::updateFaceSlimStrength,
        &FaceReshapeBase::updateMouthAdjustStrength, &FaceReshapeBase::updateNoseAdjustStrength,
        &FaceReshapeBase::updateNoseWidthStrength,   &FaceReshapeBase::updateForeHeadStrength,
    };
    // The bound repeats the length of the setter table and has to change with it.
    for (size_t i = 0; i < 8; ++i) {
        for (float strength : {3.0f, -9.0f}) {
            FaceScene face(size);
            const std::vector<uint8_t> picture = FaceTest::smoothPicture(size, size);
            face.setPicture(picture);
            FaceReshapeEffect effect(face.layer());
            for (const TestUtil::FacePlacement& p :
                 {TestUtil::FacePlacement{30, 48, 40, 0}, TestUtil::FacePlacement{66, 48, 40, 10}}) {
                const std::vector<float> values = floats(FaceLandmarkHost::face68(p));
                effect.addFace(values.data(), values.size());
            }
            (effect.*setters[i])(strength);
            const std::vector<uint8_t> out = face.draw(&effect);
            EXPECT_GT(TestUtil::maxDifference(out, picture), 4) << i << " " << strength;
            // Every pixel is a read of the picture: its blue wave stays in range.
            int outside = 0;
            for (size_t k = 2; k < out.size(); k += 4) {
                // The conditional binds more loosely than ||, so a pixel failing several tests
                // still counts once. k points at blue, which makes k + 1 the alpha.
                outside += out[k] < 60 || out[k] > 196 || out[k + 1] == 0 ? 1 : 0;
            }
            EXPECT_EQ(outside, 0) << i << " " << strength;
        }
    }
}

TEST_F(FaceReshapeTest, HostFacesMustBeWhole) {
    TestUtil::EffectScene scene(16, 16);
    std::vector<float> values(136, 1.0f);
    const std::vector<std::string> errors = EffectsTest::errorsOf([&] {
        FaceReshapeEffect effect(scene.layer());
        // A whole face is 68 pairs, 136 values. The buffer holds exactly that many, so the call
        // with 137 relies on the size being refused before the data is read.
        effect.addFace(values.data(), 100);
        effect.addFace(values.data(), 0);
        effect.addFace(values.data(), 137);
        effect.addFace(values.data(), 136);
        std::printf("faces %zu\n", effect.faces().size());
    });
    EXPECT_EQ(errors.size(), 2u);
    FaceReshapeEffect effect(scene.layer());
    effect.addFace(values.data(), 100);
    EXPECT_TRUE(effect.faces().empty());
    effect.addFace(values.data(), 136);
    ASSERT_EQ(effect.faces().size(), 1u);
    EXPECT_TRUE(effect.faces()[0]->valid);
    effect.clearFaces();
    EXPECT_TRUE(effect.faces().empty());
    // The 468-point effect takes no faces from addFace, even of a size the other effect accepts.
    FaceReshape mesh(scene.layer());
    mesh.addFace(values.data(), 136);
    EXPECT_TRUE(mesh.faces().empty());
}

TEST_F(FaceReshapeTest, FacesSitAtTheContentOriginOfAGrownLayer) {
    // An earlier effect grew the 64 x 64 layer to 96 x 96, content at (16, 16).
    for (bool mesh : {false, true}) {
        SCOPED_TRACE(mesh ? "468 points" : "68 points");
        FaceScene face(64);
        LayerSizeExtendData& record = face.layer()->layerSizeExtendData();
        record.finalSize.set(96, 96);
        record.previousSize.set(96, 96);
        record.totalOffset.set(16, 16);
        const std::vector<uint8_t> picture = FaceTest::smoothPicture(96, 96);
        face.scene().setInput(picture, 96, 96, true);
        TestUtil::FacePlacement placement = FaceTest::centred(64, 10);
        std::vector<double> points =
            mesh ? FaceLandmarkHost::face468(placement) : FaceLandmarkHost::face68(placement);
        std::unique_ptr<FaceReshapeBase> effect;
        if (mesh) {
            face.setFaces({points});
            effect.reset(new FaceReshape(face.layer()));
        } else {
            auto* host = new FaceReshapeEffect(face.layer());
            const std::vector<float> values = floats(points);
            host->addFace(values.data(), values.size());
            effect.reset(host);
        }
        effect->updateEyeEnlargeStrength(3);
        effect->draw(face.scene().input(), face.scene().time(0));
        const std::vector<uint8_t> out = TestUtil::flipRows(face.scene().readOutput(effect.get()), 96, 96, 4);
        // Taken before the loop below shifts the points in place; afterwards the original
        // positions are gone.
        const Eyes unmoved = mesh ? eyes468(points) : eyes68(points);
        // One loop can shift x and y alike because the content offset is 16 on both axes.
        for (size_t i = 0; i < points.size(); ++i) {
            points[i] += 16;
        }
        const Eyes e = mesh ? eyes468(points) : eyes68(points);
        const std::vector<uint8_t> expected = warped(picture, 96, [&](P2 p) { return eyeWarp(p, e, 3); });
        EXPECT_LE(TestUtil::maxDifference(out, expected), 2);
        // Without the origin the warp would lie elsewhere.
        const std::vector<uint8_t> elsewhere =
            warped(picture, 96, [&](P2 p) { return eyeWarp(p, unmoved, 3); });
        EXPECT_GT(TestUtil::maxDifference(out, elsewhere), 8);
    }
}
