// The render track over a test track: defaults, timing, the placement's
// tolerance, keyframes, matrices, fitting, hit tests, flips, clones and the
// codes of the effect and transition operations.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <sys/stat.h>
#include <vector>

#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/type_ptr.hpp>

#include "Edit/Effects/QKAnimationManager.h"
#include "Edit/Effects/QKFilterManager.h"
#include "Edit/EditTestTracks.h"
#include "QKDNResource.h"
#include "QKDNTrackGroup.h"
#include "support/TestUtil.h"

using namespace QKEdit;
using EditFixtures::EditTrackTest;
using EditFixtures::Rgba;
using EditFixtures::TestRenderTrack;

namespace {

constexpr Rgba kRed = {255, 0, 0, 255};

// Adds one helper to the shared track fixture, for tests that need to see whether a single setter
// marks the transform as changed.
class QKRenderTrackTest : public EditTrackTest {
protected:
    // Pushes the placement so that the transform is clean.
    void clean(TestRenderTrack* t) {
        t->updateTrackTransformToLayer();
        // A failed ASSERT leaves only this helper, not the test that called it; the failure is
        // still recorded.
        ASSERT_FALSE(t->transformDirty());
    }
};

// A track whose content plays at twice the speed.
class FastTrack : public TestRenderTrack {
public:
    using TestRenderTrack::TestRenderTrack;
    // Keyframe times are scaled by this value, and a factor other than 1 makes it visible whether
    // a call takes display times or stored keys.
    double averageSpeed() override { return 2.0; }
};

// A package folder of the module type.
std::string packageFolder(const TestUtil::TempDir& dir, const std::string& name, int moduleType) {
    // Writes the smallest package these tests need: one 32 x 32 composition of 25 frames at 25
    // fps, that is 1 s. The result of mkdir is not looked at, because a missing folder makes the
    // write below fail the test.
    const std::string folder = dir.file(name);
    mkdir(folder.c_str(), 0755);
    EXPECT_TRUE(TestUtil::writeFile(folder + "/config.json",
                                    "{\"mod_type\":" + std::to_string(moduleType) +
                                        ",\"uuid\":\"pkg-" + name +
                                        "\",\"fps\":25,\"main\":\"main\","
                                        "\"comps\":[{\"name\":\"main\",\"size\":[32,32],\"duration\":25}]}"));
    return folder;
}

}  // namespace

TEST_F(QKRenderTrackTest, Defaults) {
    TestRenderTrack* t = addTrack(16, 8, kRed);
    // A new track is placed at (32, 32) and not at the origin. The flip test relies on this when
    // it reads the layer's position.
    EXPECT_FLOAT_EQ(t->trackPosition().x, 32);
    EXPECT_FLOAT_EQ(t->trackPosition().y, 32);
    EXPECT_FLOAT_EQ(t->trackScale().x, 1);
    EXPECT_FLOAT_EQ(t->trackScale().y, 1);
    EXPECT_FLOAT_EQ(t->trackRotation(), 0);
    EXPECT_FLOAT_EQ(t->trackOpacity(), 1);
    EXPECT_FALSE(t->verticalFlippedTrack());
    EXPECT_FALSE(t->horizontalFlippedTrack());
    EXPECT_TRUE(t->enabled());
    EXPECT_FALSE(t->loop());
    EXPECT_DOUBLE_EQ(t->trackStartTime(), 0);
    EXPECT_DOUBLE_EQ(t->trackOffsetTime(), 0);
    EXPECT_DOUBLE_EQ(t->trackDuration(), 0);
    // rfind with position 0 can match only at the start, so this asks whether the id begins with
    // the prefix. The next check wants something after its six characters.
    EXPECT_EQ(t->trackId().rfind("track_", 0), 0u);
    EXPECT_GT(t->trackId().size(), 6u);
    EXPECT_NE(addTrack(16, 8, kRed)->trackId(), t->trackId());
    EXPECT_EQ(t->groupId(), "");
    // The cast brings both sides to the same base type before the pointers are compared.
    EXPECT_EQ(t->composite(), static_cast<QKDNComposite*>(mInternal));
    // A new track counts as changed from the start, so its placement still has to be pushed to the
    // layer.
    EXPECT_TRUE(t->transformDirty());
    EXPECT_FALSE(t->hasTransition());
    EXPECT_DOUBLE_EQ(t->transitionDuration(), 0);
    EXPECT_EQ(t->transitionResource(), nullptr);
}

// The display time is the start plus the offset, 2 + 1 = 3, and the track is visible from there
// for its duration, up to but not including 6.
TEST_F(QKRenderTrackTest, Timing) {
    TestRenderTrack* t = addTrack(16, 16, kRed);
    t->setStartTime(2);
    t->setOffsetTime(1);
    t->setDuration(3);
    EXPECT_DOUBLE_EQ(t->trackStartTime(), 2);
    EXPECT_DOUBLE_EQ(t->trackDisplayTime(), 3);
    EXPECT_DOUBLE_EQ(t->trackOffsetTime(), 1);
    EXPECT_DOUBLE_EQ(t->trackDuration(), 3);
    const struct {
        double time;
        bool visible;
    } rows[] = {{2.9, false}, {3.0, true}, {4.5, true}, {5.9, true}, {6.0, false}, {7.0, false}};
    for (const auto& r : rows) {
        EXPECT_EQ(t->visibleAtTime(r.time), r.visible) << r.time;
    }
    // Sets the display time and works back to the start: 10 minus the offset of 1 gives 9. Offset
    // and duration are untouched.
    t->moveToTime(10);
    EXPECT_DOUBLE_EQ(t->trackStartTime(), 9);
    EXPECT_DOUBLE_EQ(t->trackDisplayTime(), 10);
    EXPECT_DOUBLE_EQ(t->trackOffsetTime(), 1);
    EXPECT_DOUBLE_EQ(t->trackDuration(), 3);
    // A later start keeps the offset.
    t->setStartTime(0);
    EXPECT_DOUBLE_EQ(t->trackDisplayTime(), 1);
}

// Tiny changes must not mark the transform as changed. The rows share one track and run in order,
// so each setter is measured against the values the earlier rows left behind.
TEST_F(QKRenderTrackTest, PlacementIgnoresChangesWithinTolerance) {
    TestRenderTrack* t = addTrack(16, 16, kRed);
    t->setTrackOpacity(0.5f);
    t->setTrackPosition(10, 10);
    t->setTrackScale(2, 2);
    t->setTrackRotation(45);
    const struct {
        const char* what;
        std::function<void()> change;
        // Whether the call must leave the transform marked as changed. Setting a flip does so even
        // when the value, here false, is the one it already has.
        bool changes;
    } rows[] = {
        {"opacity 0.5005", [&] { t->setTrackOpacity(0.5005f); }, false},
        {"opacity 0.502", [&] { t->setTrackOpacity(0.502f); }, true},
        {"position within", [&] { t->setTrackPosition(10.0005f, 9.9995f); }, false},
        {"position x", [&] { t->setTrackPosition(10.002f, 9.9995f); }, true},
        {"scale within", [&] { t->setTrackScale(2.0009f, 2.0f); }, false},
        {"scale y", [&] { t->setTrackScale(2.0f, 2.003f); }, true},
        {"rotation within", [&] { t->setTrackRotation(45.0008f); }, false},
        {"rotation", [&] { t->setTrackRotation(46); }, true},
        {"flip", [&] { t->setTrackVerticalFlip(false); }, true},
    };
    for (const auto& r : rows) {
        // Pushes the placement first, since otherwise a mark left by the row before would hide
        // that this change was ignored.
        clean(t);
        r.change();
        EXPECT_EQ(t->transformDirty(), r.changes) << r.what;
    }
    // Changes that count are stored exactly as given. The row with 0.5005 came before this value
    // and was dropped.
    EXPECT_NEAR(t->trackOpacity(), 0.502f, 1e-6);
    EXPECT_NEAR(t->trackPosition().x, 10.002f, 1e-6);
    EXPECT_NEAR(t->trackScale().y, 2.003f, 1e-6);
    // Values are not clamped.
    t->setTrackOpacity(-3);
    t->setTrackScale(0, -2);
    EXPECT_FLOAT_EQ(t->trackOpacity(), -3);
    EXPECT_FLOAT_EQ(t->trackScale().y, -2);
}

// A keyframe is accepted only if its value suits the property, the property has a slot and the
// easing is one of the plain curves. Refused calls must leave no trace in the lists.
TEST_F(QKRenderTrackTest, KeyframeRefusals) {
    TestRenderTrack* t = addTrack(16, 16, kRed);
    const QKDNVariant number(0.3f);
    const QKDNVariant vec(QKDNVec2(1, 2));
    // Easing types are written as numbers here: 0 and 1 are accepted in this test, while 32 and 40
    // are refused.
    const QKDNProgressInterpolatorType linear = QKDNProgressInterpolatorType(1);
    const QKDNProgressInterpolatorType path = QKDNProgressInterpolatorType(32);
    const struct {
        const char* what;
        QKDNKeyframeType type;
        const QKDNVariant* value;
        QKDNProgressInterpolatorType easing;
    } rows[] = {
        {"position needs a Vec2", QKDNKeyframeTypePosition, &number, linear},
        {"scale needs a Vec2", QKDNKeyframeTypeScale, &number, linear},
        {"opacity needs a number", QKDNKeyframeTypeOpacity, &vec, linear},
        {"rotation needs a number", QKDNKeyframeTypeRotation, &vec, linear},
        {"no property", QKDNKeyframeTypeNone, &number, linear},
        {"outside the slots", QKDNKeyframeType(7), &number, linear},
        {"path easing", QKDNKeyframeTypeOpacity, &number, path},
        {"easing outside the curves", QKDNKeyframeTypeOpacity, &number, QKDNProgressInterpolatorType(40)},
    };
    for (const auto& r : rows) {
        EXPECT_FALSE(t->addKeyframeData(r.type, 500, *r.value, r.easing)) << r.what;
    }
    // After all the refusals, every list must still be empty, including those of the properties
    // that were tried.
    for (int type = 0; type <= 4; ++type) {
        EXPECT_EQ(t->keyframeSize(QKDNKeyframeType(type)), 0) << type;
        EXPECT_TRUE(t->keyframes(QKDNKeyframeType(type)).empty()) << type;
    }
    // No list yet.
    EXPECT_FALSE(t->setKeyframeData(QKDNKeyframeTypeOpacity, 500, number));
    EXPECT_FALSE(t->setKeyframeInterpolator(QKDNKeyframeTypeOpacity, 500, linear));
    QKDNVariant from, to;
    // Without a list there is nothing to interpolate between, and the ratio is 0.
    EXPECT_FLOAT_EQ(t->keyframeInterpolateRatio(QKDNKeyframeTypeOpacity, 500, from, to), 0);
    // With one.
    ASSERT_TRUE(t->addKeyframeData(QKDNKeyframeTypeOpacity, 500, number, linear));
    EXPECT_FALSE(t->setKeyframeData(QKDNKeyframeTypeOpacity, 500, vec));
    // Changing a value needs a keyframe at exactly that time. 400 does not pick the one at 500,
    // and none is created.
    EXPECT_FALSE(t->setKeyframeData(QKDNKeyframeTypeOpacity, 400, number));
    EXPECT_TRUE(t->setKeyframeData(QKDNKeyframeTypeOpacity, 500, QKDNVariant(0.7f)));
    EXPECT_FALSE(t->setKeyframeInterpolator(QKDNKeyframeTypeOpacity, 500, path));
    EXPECT_TRUE(t->setKeyframeInterpolator(QKDNKeyframeTypeOpacity, 500, QKDNProgressInterpolatorType(0)));
    // Calls with no property are refused or do nothing; the one opacity keyframe has to survive
    // them.
    EXPECT_FALSE(t->setKeyframeInterpolator(QKDNKeyframeTypeNone, 500, linear));
    EXPECT_EQ(t->keyframeSize(QKDNKeyframeTypeOpacity), 1);
    t->removeKeyframeData(QKDNKeyframeTypeNone, 500);
    t->clearKeyFrames(QKDNKeyframeTypeNone);
    EXPECT_EQ(t->keyframeSize(QKDNKeyframeTypeOpacity), 1);
}

// When the last keyframes go, the property does not fall back to its default but takes over a
// keyframe's value.
TEST_F(QKRenderTrackTest, ClearingKeepsTheEarliestValue) {
    TestRenderTrack* t = addTrack(16, 16, kRed);
    const QKDNProgressInterpolatorType linear = QKDNProgressInterpolatorType(1);
    // The later keyframe is added first on purpose. After clearing, the scale must be 2 from time
    // 0 and not 3 from time 1000, so it is the time that decides and not the order of adding.
    ASSERT_TRUE(t->addKeyframeData(QKDNKeyframeTypeScale, 1000, QKDNVariant(QKDNVec2(3, 3)), linear));
    ASSERT_TRUE(t->addKeyframeData(QKDNKeyframeTypeScale, 0, QKDNVariant(QKDNVec2(2, 2)), linear));
    t->clearKeyFrames(QKDNKeyframeTypeScale);
    EXPECT_EQ(t->keyframeSize(QKDNKeyframeTypeScale), 0);
    EXPECT_FLOAT_EQ(t->trackScale().x, 2);
    EXPECT_FLOAT_EQ(t->trackScale().y, 2);

    // Removing the only keyframe, at its time, leaves its value.
    ASSERT_TRUE(t->addKeyframeData(QKDNKeyframeTypeOpacity, 500, QKDNVariant(0.25f), linear));
    // There is no keyframe at 400, so nothing is removed.
    t->removeKeyframeData(QKDNKeyframeTypeOpacity, 400);
    EXPECT_EQ(t->keyframeSize(QKDNKeyframeTypeOpacity), 1);
    t->removeKeyframeData(QKDNKeyframeTypeOpacity, 500);
    EXPECT_EQ(t->keyframeSize(QKDNKeyframeTypeOpacity), 0);
    EXPECT_FLOAT_EQ(t->trackOpacity(), 0.25f);

    // Removing one of two keeps the other.
    ASSERT_TRUE(t->addKeyframeData(QKDNKeyframeTypeRotation, 0, QKDNVariant(10.0f), linear));
    ASSERT_TRUE(t->addKeyframeData(QKDNKeyframeTypeRotation, 1000, QKDNVariant(20.0f), linear));
    t->removeKeyframeData(QKDNKeyframeTypeRotation, 0);
    const auto left = t->keyframes(QKDNKeyframeTypeRotation);
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left.begin()->first, 1000);
    // The last one left goes the same way.
    t->setTrackRotation(5);
    t->removeKeyframeData(QKDNKeyframeTypeRotation, 1000);
    EXPECT_EQ(t->keyframeSize(QKDNKeyframeTypeRotation), 0);
    EXPECT_FLOAT_EQ(t->trackRotation(), 20);
}

// With an average speed of 2, adding and changing keyframes take display times, while the stored
// keys are twice as large.
TEST_F(QKRenderTrackTest, KeysFollowTheAverageSpeed) {
    auto* t = new FastTrack(mInternal, 16, 16, kRed);
    // The track is made by hand because a subclass is needed, so the test itself enters it in the
    // composite's list under its id.
    mInternal->tracks()[t->trackId()] = t;
    const QKDNProgressInterpolatorType linear = QKDNProgressInterpolatorType(1);
    ASSERT_TRUE(t->addKeyframeData(QKDNKeyframeTypeOpacity, 0, QKDNVariant(0.0f), linear));
    ASSERT_TRUE(t->addKeyframeData(QKDNKeyframeTypeOpacity, 500, QKDNVariant(1.0f), linear));
    const auto keys = t->keyframes(QKDNKeyframeTypeOpacity);
    ASSERT_EQ(keys.size(), 2u);
    // key(t) = (long)(t x 2 + 0.001): the stored keys are source times.
    EXPECT_EQ(keys.rbegin()->first, 1000);
    // Setting a value goes through the same conversion: display time 500 reaches the keyframe
    // stored at 1000.
    EXPECT_TRUE(t->setKeyframeData(QKDNKeyframeTypeOpacity, 500, QKDNVariant(0.8f)));
    // Interpolator and ratio take stored keys as they are.
    EXPECT_FALSE(t->setKeyframeInterpolator(QKDNKeyframeTypeOpacity, 500, linear));
    EXPECT_TRUE(t->setKeyframeInterpolator(QKDNKeyframeTypeOpacity, 1000, linear));
    const struct {
        long ms;
        // 125 ms becomes key 250, a quarter of the way from 0 to 0.8, hence 0.2. 900 ms becomes
        // 1800, which lies past the last key, and the value there holds at 0.8.
        float opacity;
    } rows[] = {{0, 0.0f}, {125, 0.2f}, {250, 0.4f}, {500, 0.8f}, {900, 0.8f}};
    for (const auto& r : rows) {
        // A value outside the curve, so a row passes only if the update really wrote the opacity.
        t->setTrackOpacity(-1);
        t->updateKeyframeData(r.ms);
        EXPECT_NEAR(t->trackOpacity(), r.opacity, 1e-5) << r.ms;
    }
}

// Splits random matrices into scale, rotation and position, compares them with values computed
// here in double, and puts them together again.
TEST_F(QKRenderTrackTest, MatrixDecomposition) {
    TestRenderTrack* t = addTrack(16, 16, kRed);
    // A fixed seed gives the same matrices on each run with the same library, so a failing index
    // can be looked up.
    std::mt19937 random(7);
    // Stays short of half a turn, where +180 and -180 degrees mean the same rotation but differ as
    // numbers. The sizes below stay away from 0 for a similar reason: a matrix without extent has
    // no rotation to recover.
    std::uniform_real_distribution<float> angle(-3.1f, 3.1f);
    std::uniform_real_distribution<float> size(0.2f, 4.0f);
    std::uniform_real_distribution<float> offset(-500.0f, 500.0f);
    for (int i = 0; i < 200; ++i) {
        const float r = angle(random), sx = size(random), sy = size(random);
        const QKDNAffine m(sx * std::cos(r), sx * std::sin(r), -sy * std::sin(r), sy * std::cos(r), offset(random),
                           offset(random));
        t->setTrackTransform(m);
        // The x scale is the length of (a, b), and the y scale is the determinant divided by it.
        // For scales 2 and 3 at 90 degrees the matrix is a=0, b=2, c=-3, d=0: length 2,
        // determinant 6, so y is 6 / 2 = 3 and atan2(2, 0) gives 90.
        const double refSx = std::sqrt(double(m.a) * m.a + double(m.b) * m.b);
        const double det = double(m.a) * m.d - double(m.b) * m.c;
        EXPECT_NEAR(t->trackScale().x, refSx, 1e-4 * refSx) << i;
        EXPECT_NEAR(t->trackScale().y, det / refSx, 1e-4 * refSx) << i;
        EXPECT_NEAR(t->trackRotation(), std::atan2(m.b, m.a) * 180.0 / M_PI, 1e-2) << i;
        EXPECT_FLOAT_EQ(t->trackPosition().x, m.tx);
        EXPECT_FLOAT_EQ(t->trackPosition().y, m.ty);
        // And back.
        const QKDNAffine back = t->trackTransform();
        EXPECT_NEAR(back.a, m.a, 1e-3) << i;
        EXPECT_NEAR(back.b, m.b, 1e-3) << i;
        EXPECT_NEAR(back.c, m.c, 1e-3) << i;
        EXPECT_NEAR(back.d, m.d, 1e-3) << i;
    }
    // A mirrored matrix still maps the same way.
    const QKDNAffine mirrored(-2, 0, 0, 1, 5, 6);
    t->setTrackTransform(mirrored);
    const QKDNAffine back = t->trackTransform();
    EXPECT_NEAR(back.a, -2, 1e-4);
    EXPECT_NEAR(back.b, 0, 1e-4);
    EXPECT_NEAR(back.c, 0, 1e-4);
    EXPECT_NEAR(back.d, 1, 1e-4);
}

TEST_F(QKRenderTrackTest, FitsToTheComposite) {
    // An upright composite and a lying track of the same numbers make the two ratios differ
    // clearly: 1080 / 1920 = 0.5625 and 1920 / 1080 = 1.7778.
    auto* sub = static_cast<QKCompositeImpl*>(mEdit->createComposite(1080, 1920, 30, nullptr));
    ASSERT_NE(sub, nullptr);
    TestRenderTrack* t = addTrack(1920, 1080, kRed, sub);
    // Fitting must reset this rotation but keep the flip set on the next line.
    t->setTrackRotation(30);
    t->setTrackHorizontalFlip(true);
    const struct {
        bool fill;
        int margin;
        // Without fill the smaller ratio is taken, with fill the larger. The margin is taken off
        // on both sides: 1080 - 80 = 1000 over 1920, and 1920 - 80 = 1840 over 1080.
        float scale;
    } rows[] = {{false, 0, 0.5625f}, {true, 0, 1.7778f}, {false, 40, 1000.0f / 1920}, {true, 40, 1840.0f / 1080}};
    for (const auto& r : rows) {
        t->fitToComposite(r.fill, r.margin);
        EXPECT_NEAR(t->trackScale().x, r.scale, 1e-4) << r.fill << r.margin;
        EXPECT_NEAR(t->trackScale().y, r.scale, 1e-4);
        EXPECT_FLOAT_EQ(t->trackPosition().x, 540);
        EXPECT_FLOAT_EQ(t->trackPosition().y, 960);
        EXPECT_FLOAT_EQ(t->trackRotation(), 0);
        EXPECT_TRUE(t->horizontalFlippedTrack());
    }
    // A track without size changes nothing.
    TestRenderTrack* empty = addTrack(0, 100, kRed, sub);
    empty->setTrackScale(3, 3);
    empty->fitToComposite(false, 0);
    EXPECT_FLOAT_EQ(empty->trackScale().x, 3);
    EXPECT_TRUE(std::isfinite(empty->trackScale().y));
}

// Compares the hit test with an independent one: the track's corners are mapped by a glm matrix,
// and a point is inside if a ray from it crosses the outline an odd number of times.
TEST_F(QKRenderTrackTest, HitTestAgainstMappedCorners) {
    TestRenderTrack* t = addTrack(20, 10, kRed);
    // A new track has a duration of 0 and is visible at no time; without this nothing could be
    // hit.
    t->setDuration(5);
    t->setTrackPosition(30, 35);
    // The negative y scale mirrors the track and reverses the order of its corners, which must not
    // change what is hit.
    t->setTrackScale(1.5f, -0.8f);
    t->setTrackRotation(37);
    glm::mat4 m(1.0f);
    // Points are scaled first, then turned, then moved, so the scale acts along the track's own
    // axes and the position is its centre.
    m = glm::translate(m, glm::vec3(30, 35, 0));
    m = glm::rotate(m, glm::radians(37.0f), glm::vec3(0, 0, 1));
    m = glm::scale(m, glm::vec3(1.5f, -0.8f, 1));
    glm::vec2 c[4];
    const glm::vec2 local[4] = {{-10, -5}, {10, -5}, {10, 5}, {-10, 5}};
    for (int i = 0; i < 4; ++i) {
        const glm::vec4 p = m * glm::vec4(local[i], 0, 1);
        c[i] = glm::vec2(p.x, p.y);
    }
    auto reference = [&](float x, float y) {
        bool in = false;
        // j trails i by one, so the loop visits all four edges, beginning with the one from the
        // last corner to the first.
        for (int i = 0, j = 3; i < 4; j = i++) {
            // The first condition lets through only edges that cross the height of the point. It
            // also keeps level edges out, for which the division would be by zero.
            if ((c[i].y > y) != (c[j].y > y) && x < (c[j].x - c[i].x) * (y - c[i].y) / (c[j].y - c[i].y) + c[i].x) {
                in = !in;
            }
        }
        return in;
    };
    std::mt19937 random(11);
    std::uniform_real_distribution<float> coord(0, 64);
    int inside = 0;
    for (int i = 0; i < 2000; ++i) {
        const float x = coord(random), y = coord(random);
        const bool want = reference(x, y);
        inside += want;
        ASSERT_EQ(t->trackHitTest(x, y), want) << x << "," << y;
    }
    // The track covers 30 x 8 = 240 of 64 x 64 = 4096 units, so about 117 of 2000 points should
    // fall inside. The check makes sure the comparison did not run on misses alone.
    EXPECT_GT(inside, 100);
    // Flips do not matter; outside its time span nothing is hit.
    t->setTrackHorizontalFlip(true);
    EXPECT_TRUE(t->trackHitTest(30, 35));
    // The span now begins at 1 while the edit's time has not moved, so the same point is no longer
    // hit.
    t->moveToTime(1);
    EXPECT_FALSE(t->trackHitTest(30, 35));
}

// A flip must leave the public track transform alone and show only in the matrix that maps the
// content into the layer.
TEST_F(QKRenderTrackTest, FlipsShowOnlyInTheLocalTransform) {
    TestRenderTrack* t = addTrack(20, 10, kRed);
    t->setTrackRotation(20);
    const QKDNAffine before = t->trackTransform();
    const struct {
        bool horizontal, vertical;
        float sx, sy;
    } rows[] = {{false, false, 1, 1}, {true, false, -1, 1}, {false, true, 1, -1}, {true, true, -1, -1}};
    for (const auto& r : rows) {
        t->setTrackHorizontalFlip(r.horizontal);
        t->setTrackVerticalFlip(r.vertical);
        const QKDNAffine now = t->trackTransform();
        EXPECT_FLOAT_EQ(now.a, before.a);
        EXPECT_FLOAT_EQ(now.b, before.b);
        EXPECT_FLOAT_EQ(now.tx, before.tx);
        // The layer is written only by this call, so it has to come before the layer's values are
        // read.
        t->updateTrackTransformToLayer();
        // The content is moved by half its size of 20 x 10 first and mirrored after that, so it
        // flips about its own centre: with a horizontal flip the corner (0, 0) goes to (-10, -5)
        // and then to (10, -5).
        const glm::mat4 want = glm::scale(glm::mat4(1.0f), glm::vec3(r.sx, r.sy, 1)) *
                               glm::translate(glm::mat4(1.0f), glm::vec3(-10, -5, 0));
        const float* w = glm::value_ptr(want);
        const Orvanta::Core::Mat4& got = t->getLayerLocalAETransform();
        for (int i = 0; i < 16; ++i) {
            EXPECT_FLOAT_EQ(got.m[i], w[i]) << r.horizontal << r.vertical << " element " << i;
        }
        // The layer itself carries the placement.
        EXPECT_FLOAT_EQ(t->getRotation(0).z, 20);
        EXPECT_FLOAT_EQ(t->getPosition(0).x, 32);
    }
}

TEST_F(QKRenderTrackTest, ClonesCopyPlacementTimingAndKeyframes) {
    TestRenderTrack* t = addTrack(20, 10, kRed);
    t->setStartTime(1);
    t->setOffsetTime(0.5);
    t->setDuration(2);
    t->setLoop(true);
    t->setEnable(false);
    t->setTrackPosition(3, 4);
    t->setTrackScale(2, 3);
    t->setTrackRotation(15);
    t->setTrackOpacity(0.4f);
    t->setTrackVerticalFlip(true);
    ASSERT_TRUE(t->addKeyframeData(QKDNKeyframeTypePosition, 100, QKDNVariant(QKDNVec2(1, 1)),
                                   QKDNProgressInterpolatorType(1)));
    // Looking up a filter that does not exist still creates the filter list. The clone must then
    // have such a list too, but no animation list, since none was made here.
    t->getFilter("x");
    // Joining the group at 1.5 fits start 1 plus offset 0.5, so the start stays at 1 and the copy
    // is expected to have it.
    mInternal->addGroupAtIndex(-1)->addTrack(t, 1.5);
    auto* copy = dynamic_cast<TestRenderTrack*>(mInternal->cloneTrack(t->trackId()));
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy->trackId(), t->trackId());
    EXPECT_EQ(copy->groupId(), "");
    EXPECT_DOUBLE_EQ(copy->trackStartTime(), 1);
    EXPECT_DOUBLE_EQ(copy->trackDisplayTime(), 1.5);
    EXPECT_DOUBLE_EQ(copy->trackDuration(), 2);
    EXPECT_TRUE(copy->loop());
    EXPECT_FALSE(copy->enabled());
    EXPECT_FLOAT_EQ(copy->trackPosition().x, 3);
    EXPECT_FLOAT_EQ(copy->trackScale().y, 3);
    EXPECT_FLOAT_EQ(copy->trackRotation(), 15);
    EXPECT_FLOAT_EQ(copy->trackOpacity(), 0.4f);
    EXPECT_TRUE(copy->verticalFlippedTrack());
    EXPECT_EQ(copy->keyframes(QKDNKeyframeTypePosition).size(), 1u);
    EXPECT_NE(copy->filterManager(), nullptr);
    EXPECT_EQ(copy->animationManager(), nullptr);
    // The copies are independent.
    copy->clearKeyFrames(QKDNKeyframeTypePosition);
    EXPECT_EQ(t->keyframeSize(QKDNKeyframeTypePosition), 1);
}

// Each effect operation is tried with input it must refuse and has to return null with the right
// code. After that a transition is set, changed and removed.
TEST_F(QKRenderTrackTest, EffectAndTransitionCodes) {
    TestUtil::TempDir dir;
    const QKDNResource filter(QKDNResourceTypeFilter, packageFolder(dir, "filter", 2));
    const QKDNResource animation(QKDNResourceTypeAnimation, packageFolder(dir, "anim", 4));
    const QKDNResource video(QKDNResourceTypeVideoEffect, packageFolder(dir, "video", 3));
    const QKDNResource trackAnimation(QKDNResourceTypeTrackAnimation, packageFolder(dir, "tanim", 5));
    const QKDNResource transition(QKDNResourceTypeTransition, packageFolder(dir, "trans", 1));
    // This path is never created, which is what makes the resource invalid.
    const QKDNResource invalid(QKDNResourceTypeFilter, dir.file("missing"));
    // If a package were broken, the rows below would get the code for an invalid resource instead
    // of the one they test, so this is settled first.
    for (const QKDNResource* r : {&filter, &animation, &video, &trackAnimation, &transition}) {
        ASSERT_TRUE(r->isValid());
    }
    ASSERT_FALSE(invalid.isValid());
    TestRenderTrack* media = addTrack(16, 16, kRed);
    TestRenderTrack* text = addTrack(16, 16, kRed, nullptr, QKDNTrackTypeText);
    const struct {
        const char* what;
        // The operations return different pointer types; casting to void* lets one table hold them
        // all, as only null or not null matters.
        std::function<void*(QKDN_ERROR_CODE*)> call;
        QKDN_ERROR_CODE code;
    } rows[] = {
        {"filter invalid", [&](QKDN_ERROR_CODE* e) { return (void*)media->addFilter(invalid, 1, -1, e); }, -201},
        {"filter of type 11", [&](QKDN_ERROR_CODE* e) { return (void*)media->addFilter(animation, 1, -1, e); }, -202},
        {"filter on text", [&](QKDN_ERROR_CODE* e) { return (void*)text->addFilter(filter, 1, -1, e); }, -301},
        {"animation invalid", [&](QKDN_ERROR_CODE* e) { return (void*)text->addAnimation(invalid, 1, 0, e); }, -201},
        {"animation of type 9", [&](QKDN_ERROR_CODE* e) { return (void*)text->addAnimation(filter, 1, 0, e); }, -202},
        {"video on text", [&](QKDN_ERROR_CODE* e) { return (void*)text->addVideoEffect(video, 1, 0, e); }, -301},
        {"video of type 9", [&](QKDN_ERROR_CODE* e) { return (void*)media->addVideoEffect(filter, 1, 0, e); }, -202},
        {"generic on text",
         [&](QKDN_ERROR_CODE* e) { return (void*)text->addGenericEffect(QKDNGenericEffectGaussianBlur, 1, 0, e); },
         -301},
        {"generic of type 7",
         [&](QKDN_ERROR_CODE* e) { return (void*)media->addGenericEffect(QKDNGenericEffectType(7), 1, 0, e); },
         -1},
        {"track animation of type 11",
         [&](QKDN_ERROR_CODE* e) { return (void*)text->addTrackAnimation(animation, 1, 0, e); }, -202},
        {"copy of null", [&](QKDN_ERROR_CODE* e) { return (void*)media->addFilterByCopy(nullptr, 0, e); }, -201},
        {"copy on text", [&](QKDN_ERROR_CODE* e) { return (void*)text->addVideoEffectByCopy(nullptr, 0, e); }, -301},
        {"generic copy on text",
         [&](QKDN_ERROR_CODE* e) { return (void*)text->addGenericEffectByCopy(nullptr, 0, e); }, -301},
        {"animation copy of null",
         [&](QKDN_ERROR_CODE* e) { return (void*)text->addAnimationByCopy(nullptr, 0, e); }, -201},
        {"track animation copy of null",
         [&](QKDN_ERROR_CODE* e) { return (void*)text->addTrackAnimationByCopy(nullptr, 0, e); }, -201},
    };
    for (const auto& r : rows) {
        QKDN_ERROR_CODE error = 99;
        // The rows with a null copy also show the order of the checks: on a text track, video and
        // generic effects answer -301 before they look at the argument, while animations, which
        // text accepts, reach the null check and answer -201.
        EXPECT_EQ(r.call(&error), nullptr) << r.what;
        EXPECT_EQ(error, r.code) << r.what;
        // A null out-parameter is allowed.
        EXPECT_EQ(r.call(nullptr), nullptr) << r.what;
    }
    // Transitions.
    QKDN_ERROR_CODE error = 99;
    EXPECT_FALSE(media->setTransition(filter, 0.5, &error));
    EXPECT_EQ(error, -202);
    EXPECT_FALSE(media->setTransition(invalid, 0.5, &error));
    EXPECT_EQ(error, -201);
    // Two refused attempts must not leave a half-set transition behind.
    EXPECT_FALSE(media->hasTransition());
    EXPECT_TRUE(media->setTransition(transition, 0.5, &error));
    EXPECT_EQ(error, 0);
    EXPECT_TRUE(media->hasTransition());
    EXPECT_NE(media->transitionEffect(), nullptr);
    media->setTransitionDuration(0.75);
    EXPECT_DOUBLE_EQ(media->transitionDuration(), 0.75);
    // Removing clears the duration and the resource too, so the 0.75 set above must not show up
    // again.
    media->removeTransition();
    EXPECT_FALSE(media->hasTransition());
    EXPECT_DOUBLE_EQ(media->transitionDuration(), 0);
    EXPECT_EQ(media->transitionResource(), nullptr);
}

// Some calls create the manager behind a kind of effect and others only look. The order of the
// steps matters, since a manager once made stays and would hide what a later call does.
TEST_F(QKRenderTrackTest, WhichCallsMakeAList) {
    TestRenderTrack* t = addTrack(16, 16, kRed);
    // Counting, listing and the generic and track animation lookups make none.
    EXPECT_EQ(t->numFilters() + t->numAnimations() + t->numVideoEffects() + t->numGenericEffects() +
                  t->numTrackAnimationEffects(),
              0);
    EXPECT_EQ(t->getGenericEffect("x"), nullptr);
    EXPECT_EQ(t->getTrackAnimation("x"), nullptr);
    EXPECT_FALSE(t->removeTrackAnimation("x"));
    // The two null entries stand for content the caller already has; the getter must neither clear
    // them nor add to them when there are no filters.
    std::vector<QKDNFilterEffect*> filters(2, nullptr);
    t->getFilters(filters);
    EXPECT_EQ(filters.size(), 2u);
    EXPECT_EQ(t->filterManager(), nullptr);
    EXPECT_EQ(t->genericEffectManager(), nullptr);
    EXPECT_EQ(t->trackAnimationManager(), nullptr);
    // These make one.
    EXPECT_EQ(t->getFilter("x"), nullptr);
    EXPECT_NE(t->filterManager(), nullptr);
    EXPECT_FALSE(t->removeAnimation("x"));
    EXPECT_NE(t->animationManager(), nullptr);
    EXPECT_EQ(t->getVideoEffect("x"), nullptr);
    EXPECT_NE(t->videoEffectManager(), nullptr);
    // Unlike the lookup of a generic effect above, the attempt to remove one creates the list,
    // even though it finds nothing.
    EXPECT_FALSE(t->removeGenericEffect("x"));
    EXPECT_NE(t->genericEffectManager(), nullptr);
    // Getters append to the caller's vector.
    std::vector<QKDNAnimationEffect*> animations(2, nullptr);
    t->getAnimations(animations);
    EXPECT_EQ(animations.size(), 2u);
    // The animation list exists by now but is empty, so no animation is reported.
    EXPECT_FALSE(t->hasVideoAnimationAtTime(0));
}
