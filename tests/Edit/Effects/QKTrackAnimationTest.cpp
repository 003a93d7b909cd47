// Track animations: playback of the baked frames (snapping, interpolation,
// shorter-arc rotation), their conversion into the track's pixels, the
// manager's choice, time mapping, list and JSON, and the picture of a media
// track moved and faded on llvmpipe.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include <rapidjson/document.h>
#include <rapidjson/pointer.h>

#include "Composition/RenderNullLayer.h"
#include "Composition/TransformManager.h"
#include "Edit/Base/QKJsonUtil.h"
#include "Edit/Effects/QKTrackAnimationEffectImpl.h"
#include "Edit/Effects/QKTrackAnimationManager.h"
#include "Manager/RenderManager.h"
#include "Edit/PackageEffectFixtures.h"
#include "QKDNMediaTrack.h"
#include "QKDNResource.h"
#include "QKDNTrackGroup.h"
#include "Edit/TrackAnimationFixtures.h"

using namespace QKEdit;
using namespace Orvanta::Core;
using namespace EditFixtures;

namespace {

constexpr Rgba kBlue = {0, 0, 255, 255};
// Frame rate of the baked packages. Tests divide a frame number by it to get the seconds that
// processTransformData takes.
constexpr double kFps = 25;

// What one record holds, in the track's pixels.
struct Values {
    double ax, ay, px, py, sx, sy, rz, alpha;
};

// Blends each value linearly except the angle, which is taken from b unchanged. It therefore suits
// only records whose angles are equal, as in the table test where they are all 0.
Values lerp(const Values& a, const Values& b, double f) {
    auto m = [f](double x, double y) { return (1 - f) * x + f * y; };
    return {m(a.ax, b.ax), m(a.ay, b.ay), m(a.px, b.px), m(a.py, b.py),
            m(a.sx, b.sx), m(a.sy, b.sy), b.rz,          m(a.alpha, b.alpha)};
}

// Reads back the one transform an animation writes, which must sit at key 0 whatever time was
// asked for. The checks are EXPECT rather than ASSERT because a function that returns a value
// cannot use ASSERT, so a missing key is handled by returning zeros instead of letting at(0)
// throw.
Values written(const TransformManager& target) {
    const auto& frames = target.transforms();
    EXPECT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames.count(0), 1u);
    if (frames.count(0) == 0) {
        return {};
    }
    const TransformManager::TransformData& d = *frames.at(0);
    EXPECT_EQ(d.rotation().x, 0);
    EXPECT_EQ(d.rotation().y, 0);
    return {d.anchor().x, d.anchor().y, d.position().x, d.position().y,
            d.scale().x,  d.scale().y,  d.rotation().z, d.alpha()};
}

// The tolerance grows with the wanted value once that exceeds 1, because the baked frames are
// floats. With the default 1e-4, a wanted -380 may be off by 0.038, while a wanted 0.25 may be off
// by 0.0001.
void expectNear(const Values& got, const Values& want, const std::string& what, double tolerance = 1e-4) {
    const double g[] = {got.ax, got.ay, got.px, got.py, got.sx, got.sy, got.rz, got.alpha};
    const double w[] = {want.ax, want.ay, want.px, want.py, want.sx, want.sy, want.rz, want.alpha};
    for (int i = 0; i < 8; ++i) {
        EXPECT_NEAR(g[i], w[i], tolerance * std::max(1.0, std::fabs(w[i]))) << what << " value " << i;
    }
}

// Frames moving x from 32 by one pixel a frame on a 64 x 64 package: the
// rescaled x of frame i is i.
std::vector<BakedFrame> stepFrames(int count, float offset = 0) {
    std::vector<BakedFrame> frames;
    for (int i = 0; i < count; ++i) {
        BakedFrame f;
        f.ax = 32;
        f.ay = 32;
        f.px = 32 + offset + static_cast<float>(i);
        f.py = 32;
        frames.push_back(f);
    }
    return frames;
}

// Angle a minus b in (-180, 180].
double angleBetween(double a, double b) {
    // fmod keeps the sign of its first argument and stays inside (-360, 360), so one correction by
    // 360 is enough. For example, 350 minus 10 is 340 and becomes -20.
    double d = std::fmod(a - b, 360.0);
    if (d > 180) {
        d -= 360;
    } else if (d <= -180) {
        d += 360;
    }
    return d;
}

// A track whose average speed the test sets.
class SpeedTrack : public TestRenderTrack {
public:
    using TestRenderTrack::TestRenderTrack;
    // Stands in for a speed worked out from real media, so a test can change the time scale of the
    // look-up directly.
    double averageSpeed() override { return mSpeed; }
    double mSpeed = 1.0;
};

class QKTrackAnimationTest : public PackageEffectTest {
protected:
    QKDNResource package(const std::string& name, const TrackAnimationSpec& spec) {
        return QKDNResource(QKDNResourceTypeTrackAnimation, trackAnimationPackage(mDir, name, spec));
    }
    // The 51-frame step package of 2 s at 25 fps.
    QKDNResource steps(const std::string& name, float offset = 0) {
        // Frame i lies at i / 25 s, so the last of the 51 records, number 50, falls exactly on 2
        // s. An offset of 100 turns the rescaled x of frame i into 100 + i, which tells two
        // packages apart by the x they give.
        TrackAnimationSpec spec;
        spec.assetWidth = 64;
        spec.assetHeight = 64;
        spec.values = stepFrames(51, offset);
        return package(name, spec);
    }
    // Played once unless the test sets another extend type.
    QKTrackAnimationEffectImpl* add(QKRenderTrackImpl* track, const QKDNResource& resource,
                                    double duration = 10, int index = -1) {
        // Starts at a value that is not success, so the check for 0 also proves that the call
        // wrote the code. A null result is passed on, and callers must assert on it before use.
        QKDN_ERROR_CODE error = -1;
        auto* animation = dynamic_cast<QKTrackAnimationEffectImpl*>(
            track->addTrackAnimation(resource, duration, index, &error));
        EXPECT_EQ(error, 0);
        if (animation) {
            // Set after the add, so it overrides an extend type that the package's own settings
            // may have given.
            animation->setEffectExtendType(QKDNEffectTimeExtendOnce);
        }
        return animation;
    }
    // The x the animate layer holds after an update at the local time.
    static double animatedX(QKTrackAnimationManager* manager) {
        // Key 0 is where the current transform is kept, so this reads the latest applied one. When
        // an update returns false, the value here is still the one from the update before.
        return manager->animateLayer()->transformManager().position(0).x;
    }
    static std::string json(QKTrackAnimationManager* manager) {
        rapidjson::StringBuffer buffer;
        QKJsonWriter writer(buffer);
        manager->toJson(writer);
        return buffer.GetString();
    }
    static rapidjson::Document parsed(const std::string& text) {
        rapidjson::Document document;
        EXPECT_TRUE(parseJsonText(text, document)) << text;
        return document;
    }
};

}  // namespace

// Each value changes by a different step per frame, so a mix-up between two fields or between x
// and y shows as a wrong number.
TEST_F(QKTrackAnimationTest, PlaybackSnapsAndInterpolatesTheRescaledFrames) {
    TrackAnimationSpec spec;
    spec.assetWidth = 64;
    spec.assetHeight = 64;
    std::vector<Values> want;
    for (int i = 0; i < 10; ++i) {
        BakedFrame f;
        f.ax = 32.0f + i;
        f.ay = 32.0f + 2 * i;
        f.px = 32.0f + 3 * i;
        f.py = 32.0f - i;
        f.sx = 1 + 0.1f * i;
        f.sy = 1 + 0.2f * i;
        f.t = 1 - 0.1f * i;
        spec.values.push_back(f);
        // Rescaling takes away half of the 64-pixel package, so an anchor of 32 + i becomes i and
        // a position of 32 + 3i becomes 3i. Scale and opacity pass through unchanged.
        want.push_back({double(i), 2.0 * i, 3.0 * i, -1.0 * i, 1 + 0.1 * i, 1 + 0.2 * i, 0, 1 - 0.1 * i});
    }
    TestRenderTrack* track = addTrack(kSize, kSize, kBlue);
    QKTrackAnimationEffectImpl* animation = add(track, package("table", spec));
    ASSERT_NE(animation, nullptr);
    struct Row {
        double frame;
        Values want;
    } rows[] = {
        {-3, want[0]},
        {0, want[0]},
        {4.995, want[5]},
        {5, want[5]},
        {5.005, lerp(want[5], want[6], 0.005)},
        {4.5, lerp(want[4], want[5], 0.5)},
        {2.25, lerp(want[2], want[3], 0.25)},
        {9, want[9]},
        {12.5, want[9]},
        {1e12, want[9]},
    };
    // Times before the first frame hold frame 0 and times past frame 9 hold frame 9, even at 1e12,
    // which no 32-bit frame index could hold. Snapping works only upwards: 4.995 gives frame 5
    // itself, while 5.005 is blended by 0.005. The tolerance can tell these apart, since at 4.995
    // a blended px would be 14.985 instead of 15.
    for (const Row& row : rows) {
        TransformManager target;
        EXPECT_TRUE(animation->processTransformData(row.frame / kFps, &target));
        expectNear(written(target), row.want, "frame " + std::to_string(row.frame));
    }
    // Halfway the values are the means.
    TransformManager target;
    // Checked against plain numbers so that the result does not rest on the lerp helper alone: px
    // is 13.5 and opacity 0.55.
    animation->processTransformData(4.5 / kFps, &target);
    EXPECT_NEAR(written(target).px, (12 + 15) / 2.0, 1e-4);
    EXPECT_NEAR(written(target).alpha, (0.6 + 0.5) / 2, 1e-5);
    // The target keeps exactly the last transform written.
    animation->processTransformData(0, &target);
    expectNear(written(target), want[0], "again at 0");
}

TEST_F(QKTrackAnimationTest, RotationTakesTheShorterArc) {
    // The steps are chosen for their turns. From 90 to 350 the short way is -100, so frame 1.5
    // gives 40. From 350 to 10 it is +20 through zero, so frame 2.5 gives 0 and frame 2.75 gives
    // 5. From 20 to 20.05 the change is too small to blend, so 4.2 already gives the later angle.
    const double angles[] = {0, 90, 350, 10, 20, 20.05, 40};
    TrackAnimationSpec spec;
    for (double a : angles) {
        BakedFrame f;
        f.r = static_cast<float>(a);
        spec.values.push_back(f);
    }
    TestRenderTrack* track = addTrack(kSize, kSize, kBlue);
    QKTrackAnimationEffectImpl* animation = add(track, package("turns", spec));
    ASSERT_NE(animation, nullptr);
    struct Row {
        double frame;
        double want;
    } rows[] = {{0.5, 45}, {0.25, 22.5}, {2.5, 0},     {2.75, 5},
                {1.5, 40}, {4.2, 20.05}, {4.7, 20.05}, {5.5, 30.025}};
    for (const Row& row : rows) {
        TransformManager target;
        animation->processTransformData(row.frame / kFps, &target);
        const Values got = written(target);
        // Compared as a difference of angles, because a result of 360 and a wanted 0 are the same
        // direction.
        EXPECT_NEAR(angleBetween(got.rz, row.want), 0, 0.01) << "frame " << row.frame << " gives " << got.rz;
        // Frame k's value exactly within the tolerance band.
        if (row.want == 20.05) {
            EXPECT_FLOAT_EQ(static_cast<float>(got.rz), 20.05f);
        }
    }
}

// The anchor loses half the asset size and the position loses half the composition size; both are
// then multiplied by track width over composition width. In "half width" the factor is 540 / 1080,
// so the anchor x is (640 - 540) * 0.5 = 50 and the position y is (200 - 960) * 0.5 = -380. An
// asset size with a side that is not positive is replaced as a whole by the composition's, so the
// 0 x 10 row gives 10 - 50 = -40 and 5 - 25 = -20.
TEST_F(QKTrackAnimationTest, FramesAreRescaledToTheTrack) {
    struct Row {
        const char* name;
        int width, height, assetWidth, assetHeight, trackWidth;
        BakedFrame frame;
        Values want;
    } rows[] = {
        {"no asset size", 64, 64, -1, -1, 64, {0, 0, 32, 32, 1, 1, 0, 1}, {-32, -32, 0, 0, 1, 1, 0, 1}},
        {"asset 200 x 100",
         400,
         400,
         200,
         100,
         400,
         {0, 0, 200, 200, 1, 1, 0, 1},
         {-100, -50, 0, 0, 1, 1, 0, 1}},
        {"half width",
         1080,
         1920,
         1080,
         1920,
         540,
         {640, 1060, 100, 200, 2, 3, 30, 0.25f},
         {50, 50, -220, -380, 2, 3, 30, 0.25}},
        {"asset 0 x 10 uses the composition",
         100,
         50,
         0,
         10,
         100,
         {10, 5, 50, 25, 1, 1, 0, 1},
         {-40, -20, 0, 0, 1, 1, 0, 1}},
    };
    int n = 0;
    for (const Row& row : rows) {
        TrackAnimationSpec spec;
        spec.width = row.width;
        spec.height = row.height;
        spec.assetWidth = row.assetWidth;
        spec.assetHeight = row.assetHeight;
        spec.values = {row.frame};
        // The height is 16 in every row and matches none of the compositions, which shows that the
        // width alone sets the factor for both axes.
        TestRenderTrack* track = addTrack(row.trackWidth, 16, kBlue);
        // The running number gives each row a package folder of its own.
        QKTrackAnimationEffectImpl* animation = add(track, package("scale" + std::to_string(n++), spec));
        ASSERT_NE(animation, nullptr) << row.name;
        const auto& rescaled = animation->rescaleTransform()->transforms();
        ASSERT_EQ(rescaled.size(), 1u) << row.name;
        EXPECT_EQ(rescaled.begin()->second->anchor().z, 0) << row.name;
        TransformManager target;
        animation->processTransformData(0, &target);
        expectNear(written(target), row.want, row.name);
    }
}

// The package's start index is recorded in mFrameOffset of both transform sets, but the keys still
// count from 0. With an index of 12, time 0 must give the first record (5) and two frames later
// the third (7), the same as with an index of 0.
TEST_F(QKTrackAnimationTest, StartIndexDoesNotShiftTheFrames) {
    for (int index : {0, 12}) {
        TrackAnimationSpec spec;
        spec.assetWidth = 64;
        spec.assetHeight = 64;
        spec.index = index;
        spec.values = stepFrames(3, 5);
        TestRenderTrack* track = addTrack(kSize, kSize, kBlue);
        QKTrackAnimationEffectImpl* animation = add(track, package("index" + std::to_string(index), spec));
        ASSERT_NE(animation, nullptr);
        EXPECT_EQ(animation->originalTransform()->mFrameOffset, index);
        EXPECT_EQ(animation->rescaleTransform()->mFrameOffset, index);
        EXPECT_EQ(animation->rescaleTransform()->transforms().begin()->first, 0);
        TransformManager target;
        animation->processTransformData(0, &target);
        EXPECT_FLOAT_EQ(written(target).px, 5) << index;
        animation->processTransformData(2 / kFps, &target);
        EXPECT_FLOAT_EQ(written(target).px, 7) << index;
    }
}

TEST_F(QKTrackAnimationTest, ResourcesAreCheckedAndTheOldPackageStays) {
    TestRenderTrack* track = addTrack(kSize, kSize, kBlue);
    QKTrackAnimationEffectImpl* animation = add(track, steps("first"));
    ASSERT_NE(animation, nullptr);
    // Kept to show by pointer comparison that a refused resource leaves the very same package in
    // place.
    QKPackage* before = animation->package();
    TestUtil::PackageSpec other;
    other.moduleType = 4;
    const QKDNResource overlay(QKDNResourceTypeAnimation, TestUtil::writePackage(mDir, "overlay", other));
    // The overlay package has to be valid in itself; otherwise the -202 below could come from a
    // broken package and not from its being the wrong type.
    ASSERT_TRUE(overlay.isValid());
    struct Row {
        QKDNResource resource;
        QKDN_ERROR_CODE code;
    } rows[] = {{overlay, -202}, {QKDNResource(), -201}};
    for (const Row& row : rows) {
        // Starts at success here, so the expected failure code can only have been written by the
        // call.
        QKDN_ERROR_CODE error = 0;
        EXPECT_FALSE(animation->setResource(row.resource, &error));
        EXPECT_EQ(error, row.code);
        EXPECT_EQ(animation->package(), before);
        EXPECT_EQ(animation->rescaleTransform()->transforms().size(), 51u);
        QKDN_ERROR_CODE trackError = 0;
        // The track applies the same checks when adding and returns the same codes. Nothing may
        // enter its list on failure, which the count of 1 after the loop confirms.
        EXPECT_EQ(track->addTrackAnimation(row.resource, 1, -1, &trackError), nullptr);
        EXPECT_EQ(trackError, row.code);
    }
    EXPECT_EQ(track->numTrackAnimationEffects(), 1);
    // A package without a usable "transform" keeps the frames it had.
    TestUtil::PackageSpec bare;
    bare.moduleType = 5;
    QKDN_ERROR_CODE error = -1;
    EXPECT_TRUE(animation->setResource(
        QKDNResource(QKDNResourceTypeTrackAnimation, TestUtil::writePackage(mDir, "bare", bare)), &error));
    EXPECT_EQ(error, 0);
    // The package is replaced although its frames are not, so the 51 frames in use no longer
    // belong to the package now set.
    EXPECT_NE(animation->package(), before);
    EXPECT_EQ(animation->rescaleTransform()->transforms().size(), 51u);
}

// The package asks for absolute follow (0) and looping (1), both different from the defaults of
// start and stretch, so each expectation shows which source won.
TEST_F(QKTrackAnimationTest, PackageSettingsApplyOnlyWhenAsked) {
    TrackAnimationSpec spec;
    spec.values = stepFrames(2);
    spec.follow = 0;
    spec.extend = 1;
    const std::string folder = trackAnimationPackage(mDir, "settings", spec);
    TestRenderTrack* track = addTrack(kSize, kSize, kBlue);
    QKDNResource plain(QKDNResourceTypeTrackAnimation, folder);
    plain.setApplyResourceSettings(false);
    // Added through the track and not through add(), which would overwrite the extend type under
    // test.
    auto* own = dynamic_cast<QKTrackAnimationEffectImpl*>(track->addTrackAnimation(plain, 1, -1, nullptr));
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(own->followType(), QKDNEffectTimeFollowStart);
    EXPECT_EQ(own->extendType(), QKDNEffectTimeExtendStretch);
    const QKDNResource asked(QKDNResourceTypeTrackAnimation, folder);
    // Applying the package's settings is the default of a resource, so the second animation needs
    // no setter call.
    ASSERT_TRUE(asked.applyResourceSettings());
    auto* applied =
        dynamic_cast<QKTrackAnimationEffectImpl*>(track->addTrackAnimation(asked, 1, -1, nullptr));
    ASSERT_NE(applied, nullptr);
    EXPECT_EQ(applied->followType(), QKDNEffectTimeFollowAbsolute);
    EXPECT_EQ(applied->extendType(), QKDNEffectTimeExtendLoop);
}

// The template lasts 2 s. Types 0 and 1 wrap, so 2.5 gives 0.5 and exactly 4.0 gives 0, not the
// end. Type 3 holds the end, so 9.5 gives 2. Type 2 stretches the template over the duration, so
// with 4 s a local 3.0 gives 1.5. Speed is applied before wrapping: 1.5 at speed 2 is 3.0, which
// wraps to 1.0.
TEST_F(QKTrackAnimationTest, ExtendTypesMapTheAnimationTime) {
    struct Row {
        int extend;
        float speed;
        double duration;
        double local;
        double want;
    } rows[] = {
        {1, 1, 10, 0.5, 0.5},  {1, 1, 10, 2.5, 0.5}, {1, 1, 10, 4.0, 0},     {3, 1, 10, 1.0, 1.0},
        {3, 1, 10, 3.0, 2.0},  {3, 1, 10, 9.5, 2.0}, {2, 1, 4, 1.0, 0.5},    {2, 1, 4, 3.0, 1.5},
        {0, 2, 10, 0.75, 1.5}, {0, 2, 10, 1.5, 1.0}, {0, 1, 10, 2.25, 0.25},
    };
    const QKDNResource resource = steps("steps");
    int n = 0;
    for (const Row& row : rows) {
        TestRenderTrack* track = addTrack(kSize, kSize, kBlue);
        QKTrackAnimationEffectImpl* animation = add(track, resource, row.duration);
        ASSERT_NE(animation, nullptr);
        animation->setEffectExtendType(static_cast<QKDNEffectTimeExtendType>(row.extend));
        animation->setSpeed(row.speed);
        QKTrackAnimationManager* manager = track->trackAnimationManager();
        EXPECT_TRUE(manager->updateTrackAnimation(row.local)) << n;
        // The step package moves one pixel a frame, so x divided by the frame rate is the
        // animation time that was looked up; 1.5 s reads as 37.5.
        EXPECT_NEAR(animatedX(manager), row.want * kFps, 1e-3)
            << "row " << n << ": type " << row.extend << " at " << row.local;
        ++n;
    }
}

TEST_F(QKTrackAnimationTest, UnknownExtendTypeAndBadPackagesDoNotApply) {
    TestRenderTrack* track = addTrack(kSize, kSize, kBlue);
    QKTrackAnimationEffectImpl* animation = add(track, steps("steps"));
    ASSERT_NE(animation, nullptr);
    QKTrackAnimationManager* manager = track->trackAnimationManager();
    ASSERT_TRUE(manager->updateTrackAnimation(0.2));
    EXPECT_NEAR(animatedX(manager), 5, 1e-4);
    animation->setEffectExtendType(static_cast<QKDNEffectTimeExtendType>(7));
    // The update reports failure and leaves the layer alone: x stays at 5 from the call before,
    // where 0.4 s would have given 10.
    EXPECT_FALSE(manager->updateTrackAnimation(0.4));
    EXPECT_NEAR(animatedX(manager), 5, 1e-4);
    // Taken out so that the next updates depend only on the animation added after it.
    EXPECT_TRUE(manager->removeTrackAnimation(animation->uuid()));

    // "/size" width 0: logged, never applied.
    TrackAnimationSpec flat;
    // The scale factor has the package width below the line, so a width of 0 can give no frames.
    // The add itself still succeeds; one logged error and an empty frame set are the only signs.
    flat.width = 0;
    flat.values = stepFrames(3);
    const QKDNResource zeroWide = package("zero-wide", flat);
    QKTrackAnimationEffectImpl* wide = nullptr;
    const std::vector<std::string> errors = TestUtil::errorsIn([&] { wide = add(track, zeroWide); });
    ASSERT_NE(wide, nullptr);
    EXPECT_EQ(errors.size(), 1u);
    EXPECT_TRUE(wide->rescaleTransform()->transforms().empty());
    EXPECT_FALSE(manager->updateTrackAnimation(0.04));
    EXPECT_TRUE(manager->removeTrackAnimation(wide->uuid()));

    // A template of no length under the loop types plays time 0.
    TrackAnimationSpec still;
    still.assetWidth = 64;
    still.assetHeight = 64;
    still.frames = 0;
    still.values = stepFrames(5, 3);
    QKTrackAnimationEffectImpl* none = add(track, package("no-length", still));
    ASSERT_NE(none, nullptr);
    // With a length of 0 there is nothing to wrap the time by. Falling back to time 0 gives the
    // first record's 3; using 0.13 s directly would give 6.25.
    EXPECT_EQ(none->packageDuration(), 0);
    for (int extend : {0, 1}) {
        none->setEffectExtendType(static_cast<QKDNEffectTimeExtendType>(extend));
        ASSERT_TRUE(manager->updateTrackAnimation(0.13)) << extend;
        EXPECT_NEAR(animatedX(manager), 3, 1e-4) << extend;
    }
}

// The two packages differ by 100 in x, so the number read tells which animation was applied.
TEST_F(QKTrackAnimationTest, LaterVisibleAnimationWinsAndRemovalIsImmediate) {
    TestRenderTrack* track = addTrack(kSize, kSize, kBlue);
    QKTrackAnimationEffectImpl* first = add(track, steps("low"));
    QKTrackAnimationEffectImpl* second = add(track, steps("high", 100));
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    QKTrackAnimationManager* manager = track->trackAnimationManager();
    ASSERT_TRUE(manager->updateTrackAnimation(0.2));
    EXPECT_NEAR(animatedX(manager), 105, 1e-4);
    // Outside the later one's window the earlier applies.
    second->setStartTime(1);
    ASSERT_TRUE(manager->updateTrackAnimation(0.2));
    EXPECT_NEAR(animatedX(manager), 5, 1e-4);
    // The later animation counts its time from its own start, so 1.2 s is 0.2 s into it and gives
    // frame 5. The earlier one would give 30 at this moment, as it does once the later is removed.
    ASSERT_TRUE(manager->updateTrackAnimation(1.2));
    EXPECT_NEAR(animatedX(manager), 100 + 5, 1e-4);

    // Copied before the removal, because the id is looked up and removed again after the animation
    // has left the list.
    const std::string uuid = second->uuid();
    EXPECT_TRUE(track->removeTrackAnimation(uuid));
    EXPECT_EQ(manager->numTrackAnimations(), 1);
    EXPECT_EQ(track->getTrackAnimation(uuid), nullptr);
    EXPECT_FALSE(track->removeTrackAnimation(uuid));
    ASSERT_TRUE(manager->updateTrackAnimation(1.2));
    EXPECT_NEAR(animatedX(manager), 30, 1e-4);
    EXPECT_TRUE(track->removeTrackAnimation(first->uuid()));
    EXPECT_FALSE(manager->updateTrackAnimation(1.2));
    EXPECT_EQ(track->numTrackAnimationEffects(), 0);
}

TEST_F(QKTrackAnimationTest, AverageSpeedScalesTheLookUp) {
    auto* track = new SpeedTrack(mInternal, kSize, kSize, kBlue);
    // Entered into the edit's track map by hand, since addTrack returns a plain TestRenderTrack
    // and not one with a settable speed.
    mInternal->tracks()[track->trackId()] = track;
    track->mSpeed = 2;
    QKTrackAnimationEffectImpl* animation = add(track, steps("steps"));
    ASSERT_NE(animation, nullptr);
    animation->setEffectExtendType(QKDNEffectTimeExtendOnce);
    QKTrackAnimationManager* manager = track->trackAnimationManager();
    ASSERT_TRUE(manager->updateTrackAnimation(0.4));
    // The local time is multiplied by the average speed: 0.4 s at speed 2 looks up 0.8 s, which is
    // frame 20.
    EXPECT_NEAR(animatedX(manager), 0.8 * kFps, 1e-3);
}

// Three animations are already in the list. An index up to 3 is used as given, while 7 and -1 both
// append.
TEST_F(QKTrackAnimationTest, InsertionIndexPlacesTheAnimation) {
    const QKDNResource resource = steps("steps");
    struct Row {
        int index;
        size_t want;
    } rows[] = {{0, 0}, {2, 2}, {3, 3}, {7, 3}, {-1, 3}};
    for (const Row& row : rows) {
        TestRenderTrack* track = addTrack(kSize, kSize, kBlue);
        for (int i = 0; i < 3; ++i) {
            ASSERT_NE(add(track, resource), nullptr);
        }
        QKTrackAnimationEffectImpl* inserted = add(track, resource, 1, row.index);
        ASSERT_NE(inserted, nullptr);
        std::vector<QKTrackAnimationEffectImpl*> list;
        track->trackAnimationManager()->getTrackAnimations(list);
        ASSERT_EQ(list.size(), 4u);
        // Compared by pointer, because all four animations share one resource and could not be
        // told apart by content.
        EXPECT_EQ(list[row.want], inserted) << "index " << row.index;
    }
}

TEST_F(QKTrackAnimationTest, UnregisteredPacksAreKeptButNeverApplied) {
    TestRenderTrack* track = addTrack(kSize, kSize, kBlue);
    QKTrackAnimationEffectImpl* valid = add(track, steps("steps"));
    ASSERT_NE(valid, nullptr);
    valid->setStartTime(0.5);
    const std::string written = json(track->trackAnimationManager());
    rapidjson::Document document = parsed(written);
    const rapidjson::Value* pack = rapidjson::Pointer("/t_anims/0/t_anim/pack").Get(document);
    ASSERT_TRUE(pack && pack->IsString());
    // The same object naming a key nobody registered.
    std::string unknown = written;
    const std::string key = std::string("\"") + pack->GetString() + "\"";
    // Edited as text and not through the document, so that everything else stays the same byte for
    // byte and the saved result can be compared with this string at the end. The quotes are part
    // of the search so that only a whole JSON string matches.
    unknown.replace(unknown.find(key), key.size(), "\"no-such-pack\"");

    TestRenderTrack* other = addTrack(kSize, kSize, kBlue);
    QKTrackAnimationEffectImpl* earlier = add(other, steps("steps"));
    ASSERT_NE(earlier, nullptr);
    QKTrackAnimationManager* manager = other->trackAnimationManager();
    // Loading appends to the list and does not clear it, so the animation already there stays
    // first.
    manager->loadFromJson(parsed(unknown));
    ASSERT_EQ(manager->numTrackAnimations(), 2);
    std::vector<QKTrackAnimationEffectImpl*> list;
    manager->getTrackAnimations(list);
    EXPECT_FALSE(list[1]->isValid());
    EXPECT_EQ(list[1]->uuid(), valid->uuid());
    // The invalid later one is skipped.
    ASSERT_TRUE(manager->updateTrackAnimation(0.6));
    // At 0.6 s both windows are open. The earlier animation gives 15; the later one, which starts
    // at 0.5, would give 2.5 if it were applied.
    EXPECT_NEAR(animatedX(manager), 0.6 * kFps, 1e-3);
    EXPECT_TRUE(manager->removeTrackAnimation(earlier->uuid()));
    EXPECT_FALSE(manager->updateTrackAnimation(0.6));
    // An animation whose pack cannot be found is written back with its key unchanged, so loading
    // and saving an edit loses nothing.
    EXPECT_EQ(json(manager), unknown);
    // A copy of an invalid animation is refused.
    QKDN_ERROR_CODE error = 0;
    EXPECT_EQ(other->addTrackAnimationByCopy(list[1], -1, &error), nullptr);
    // The same code as for an empty resource.
    EXPECT_EQ(error, -201);
}

TEST_F(QKTrackAnimationTest, JsonRoundTripAndCopies) {
    TestRenderTrack* track = addTrack(kSize, kSize, kBlue);
    QKTrackAnimationEffectImpl* animation = add(track, steps("steps"), 3);
    ASSERT_NE(animation, nullptr);
    animation->setStartTime(0.25);
    animation->setEffectExtendType(QKDNEffectTimeExtendLoop);
    const std::string written = json(track->trackAnimationManager());

    TestRenderTrack* other = addTrack(kSize, kSize, kBlue);
    // A separate manager on the second track, so that loading does not touch the track's own list.
    QKTrackAnimationManager read(other);
    read.loadFromJson(parsed(written));
    ASSERT_EQ(read.numTrackAnimations(), 1);
    std::vector<QKTrackAnimationEffectImpl*> list;
    read.getTrackAnimations(list);
    EXPECT_TRUE(list[0]->isValid());
    EXPECT_EQ(list[0]->uuid(), animation->uuid());
    EXPECT_EQ(json(&read), written);
    // 2.5 s after the start is still inside the 3 s duration and wraps once over the 2 s template
    // to 0.5 s, which is frame 12.5.
    ASSERT_TRUE(read.updateTrackAnimation(0.25 + 2.5));
    EXPECT_NEAR(animatedX(&read), 0.5 * kFps, 1e-3);

    // Copies: new uuid, same timing and package folder.
    QKDN_ERROR_CODE error = -1;
    auto* copy =
        dynamic_cast<QKTrackAnimationEffectImpl*>(other->addTrackAnimationByCopy(animation, 0, &error));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(error, 0);
    EXPECT_NE(copy->uuid(), animation->uuid());
    EXPECT_EQ(copy->startTime(), animation->startTime());
    EXPECT_EQ(copy->duration(), animation->duration());
    EXPECT_EQ(copy->extendType(), animation->extendType());
    EXPECT_EQ(copy->resource()->resourcePath(), animation->resource()->resourcePath());
    // Copying a whole manager binds the copies to the given track; here the source list belongs to
    // a different one.
    QKTrackAnimationManager copied(other, track->trackAnimationManager());
    EXPECT_EQ(copied.numTrackAnimations(), 1);

    // Without a package "t_anim" is empty and reads back invalid.
    QKTrackAnimationManager empty(other);
    // Only the base part is present, so the animation gets its uuid but no package.
    empty.loadFromJson(parsed(R"({"t_anims":[{"base":{"uuid":"u1"}}]})"));
    ASSERT_EQ(empty.numTrackAnimations(), 1);
    // Invalid copies are dropped.
    QKTrackAnimationManager copiedEmpty(other, &empty);
    EXPECT_EQ(copiedEmpty.numTrackAnimations(), 0);
    const std::string out = json(&empty);
    EXPECT_NE(out.find("\"t_anim\":{}"), std::string::npos) << out;
    QKTrackAnimationManager again(other);
    again.loadFromJson(parsed(out));
    std::vector<QKTrackAnimationEffectImpl*> back;
    again.getTrackAnimations(back);
    ASSERT_EQ(back.size(), 1u);
    EXPECT_FALSE(back[0]->isValid());
    // Not an array: nothing.
    again.loadFromJson(parsed(R"({"t_anims":{}})"));
    // The entry loaded before stays as well, so a malformed list neither adds nor clears.
    EXPECT_EQ(again.numTrackAnimations(), 1);
}

// ---- pictures ----

namespace {

// 64 x 64 black with a white 8 x 8 square at (28, 28).
const std::string& markerPng() {
    // Static, so the picture is made on first use, shared by the tests after it and kept until the
    // process ends.
    static TestUtil::TempDir folder("orvanta-track-animation");
    return TestUtil::madeOnce(folder, "marker.png", [](const std::string&, const std::string& path) {
        TestUtil::ffmpeg({"-f", "lavfi", "-i", "color=c=black:size=64x64", "-f", "lavfi", "-i",
                          "color=c=white:size=8x8", "-filter_complex", "[0][1]overlay=28:28,format=rgba",
                          "-frames:v", "1", path});
    });
}

struct Centroid {
    // x and y stay at -1 for a black picture, so a frame with nothing drawn cannot pass for a
    // square at the corner.
    double x = -1, y = -1, weight = 0;
};

// Weighted by the red channel, pixel centres.
Centroid centroid(const std::vector<uint8_t>& pixels, int width) {
    Centroid c;
    double sx = 0, sy = 0;
    for (size_t i = 0; i + 3 < pixels.size(); i += 4) {
        const double w = pixels[i];
        // i / 4 is the pixel number; its remainder by the width is the column and its quotient the
        // row. The half puts the sample at the pixel's centre: the square covers columns 28 to 35,
        // whose centres average exactly 32.
        sx += w * (static_cast<double>((i / 4) % width) + 0.5);
        sy += w * (static_cast<double>((i / 4) / width) + 0.5);
        c.weight += w;
    }
    if (c.weight > 0) {
        c.x = sx / c.weight;
        c.y = sy / c.weight;
    }
    return c;
}

// Adds a real media track and pixel reading to the helpers of the base fixture. Tests declared for
// the base are not run again for this class.
class TrackAnimationPictureTest : public QKTrackAnimationTest {
protected:
    QKDNRenderTrack* marker() {
        QKDN_ERROR_CODE error = -1;
        QKDNMediaTrack* track =
            mEdit->createMediaTrack(QKDNResource(QKDNResourceTypeMediaFile, markerPng()), 10, &error);
        EXPECT_NE(track, nullptr);
        EXPECT_EQ(error, 0);
        if (track) {
            // The track is drawn only once it sits in a group, so a new group is appended for it.
            // The 10 s duration of track and edit leaves room to look at times after a 1 s
            // animation has ended.
            mEdit->addGroupAtIndex(-1)->addTrack(track, 0);
        }
        mEdit->setDuration(10);
        return track;
    }
    // 1 s at 25 fps: x from 32 to 64 and opacity as given.
    QKDNResource slide(const std::string& name, float distance, float fadeTo) {
        TrackAnimationSpec spec;
        spec.assetWidth = 64;
        spec.assetHeight = 64;
        spec.frames = 25;
        // 26 records for 25 frames: the last lies at exactly 1 s and holds the full distance and
        // the final opacity. With a distance of 32, frame 10 has moved 12.8 pixels.
        for (int i = 0; i <= 25; ++i) {
            BakedFrame f;
            f.ax = 32;
            f.ay = 32;
            f.px = 32 + distance * static_cast<float>(i) / 25;
            f.py = 32;
            f.t = 1 + (fadeTo - 1) * static_cast<float>(i) / 25;
            spec.values.push_back(f);
        }
        return package(name, spec);
    }
    std::vector<uint8_t> at(double seconds) {
        mEdit->setCurrentTime(seconds);
        return drawn();
    }
};

}  // namespace

// The resting place is measured first and the motion is compared with it, so a small constant
// offset in drawing does not count as movement.
TEST_F(TrackAnimationPictureTest, MarkerMovesAlongTheFrames) {
    QKDNRenderTrack* track = marker();
    ASSERT_NE(track, nullptr);
    const Centroid rest = centroid(at(0.5), kSize);
    EXPECT_NEAR(rest.x, 32, 0.5);
    EXPECT_NEAR(rest.y, 32, 0.5);
    QKDN_ERROR_CODE error = -1;
    ASSERT_NE(track->addTrackAnimation(slide("slide", 32, 1), 1, -1, &error), nullptr);
    // The times stop at 0.6, where the square's right edge is at 36 + 19.2 = 55.2. From 0.875 on
    // it would leave the 64-pixel picture, which would shift the centroid and lower the weight.
    for (double t : {0.0, 0.25, 0.5, 0.6}) {
        const Centroid c = centroid(at(t), kSize);
        EXPECT_NEAR(c.x - rest.x, 32 * t, 1) << t;
        EXPECT_NEAR(c.y, rest.y, 1) << t;
        // An unchanged weight shows that the square was neither cut off nor dimmed while it moved.
        EXPECT_NEAR(c.weight, rest.weight, rest.weight * 0.02) << t;
    }
    // Past its window the track is back in its own place.
    const Centroid after = centroid(at(2), kSize);
    EXPECT_NEAR(after.x, rest.x, 0.5);
}

TEST_F(TrackAnimationPictureTest, OpacityFadesTheTrack) {
    QKDNRenderTrack* track = marker();
    ASSERT_NE(track, nullptr);
    ASSERT_NE(track->addTrackAnimation(slide("fade", 0, 0), 1, -1, nullptr), nullptr);
    const std::vector<uint8_t> pixels = at(0.5);
    // Byte offset of pixel (32, 32), which lies inside the white square.
    const size_t centre = (32 * kSize + 32) * 4;
    ASSERT_GT(pixels.size(), centre + 3);
    // Half-way through the fade the opacity is 0.5, so white over the black background comes out
    // at 255 * 0.5 = 127.5.
    EXPECT_NEAR(pixels[centre], 127.5, 2.5) << int(pixels[centre + 3]);
    EXPECT_NEAR(centroid(pixels, kSize).x, 32, 0.5);
}

// The order of the two transforms is what counts: the 16-pixel move is halved by the track's scale
// and ends at x = 48. Applied after the placement, it would end at 56.
TEST_F(TrackAnimationPictureTest, TrackPlacementStillAppliesThroughTheParent) {
    QKDNRenderTrack* track = marker();
    ASSERT_NE(track, nullptr);
    track->setTrackPosition(40, 30);
    track->setTrackScale(0.5f, 0.5f);
    const Centroid rest = centroid(at(0.5), kSize);
    EXPECT_NEAR(rest.x, 40, 0.5);
    EXPECT_NEAR(rest.y, 30, 0.5);
    ASSERT_NE(track->addTrackAnimation(slide("slide", 32, 1), 1, -1, nullptr), nullptr);
    const Centroid moved = centroid(at(0.5), kSize);
    // The animation's 16 px in the track's pixels, then the track's scale.
    EXPECT_NEAR(moved.x, 40 + 0.5 * 16, 1);
    EXPECT_NEAR(moved.y, 30, 1);
    // The looser 5 percent allows for resampling at the edges of the square, which is only about 4
    // pixels wide at this scale.
    EXPECT_NEAR(moved.weight, rest.weight, rest.weight * 0.05);
}

// The single record has a raw x of 48, which is 16 from the centre. On a track 32 wide the factor
// halves, so the same record must give 8.
TEST_F(QKTrackAnimationTest, TrackSizeChangeRescalesTheFrames) {
    TrackAnimationSpec spec;
    spec.assetWidth = 64;
    spec.assetHeight = 64;
    spec.values = stepFrames(1, 16);
    TestRenderTrack* track = addTrack(kSize, kSize, kBlue);
    QKTrackAnimationEffectImpl* animation = add(track, package("resized", spec));
    ASSERT_NE(animation, nullptr);
    TransformManager target;
    animation->processTransformData(0, &target);
    EXPECT_FLOAT_EQ(written(target).px, 16);
    track->setSize(32, 32);
    // The change is announced before the next look-up, which must then use frames rescaled to the
    // new size.
    track->markTrackContentChanged();
    animation->processTransformData(0, &target);
    EXPECT_FLOAT_EQ(written(target).px, 8);
    // The original frames keep their raw values, so each rescale starts from them and factors do
    // not build up over several size changes.
    EXPECT_FLOAT_EQ(animation->originalTransform()->transforms().at(0)->position().x, 48);
}
