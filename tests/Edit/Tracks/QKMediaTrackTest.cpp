// Media clips drawn through the edit on llvmpipe: source frames at speeds,
// freeze, backward play and a speed curve against ffmpeg's decode of the
// source; default durations, resource replacement, clones, crop, mask and
// blend mode against CPU references; refused resources.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "Base/TimeRemapper.h"
#include "Edit/Model/QKCompositeImpl.h"
#include "Edit/Model/QKEditManagerInternal.h"
#include "Edit/Tracks/QKMediaTrackImpl.h"
#include "Edit/EditMediaFixtures.h"
#include "Edit/EditTestTracks.h"
#include "GL/Driver.h"
#include "GL/GLBase.h"
#include "Manager/RenderManager.h"
#include "Media/AVSource.h"
#include "QKDNEditManager.h"
#include "QKDNMediaTrack.h"
#include "QKDNResource.h"
#include "QKDNTrackGroup.h"
#include "support/GLTestFixture.h"
#include "support/ImageUtil.h"

using namespace QKEdit;
using namespace Orvanta::Core;

namespace {

// The edit has the size of the fixture pictures, so a clip at its default placement covers the
// whole edit and can be compared with its reference pixel by pixel, without scaling.
constexpr int kW = 64;
constexpr int kH = 48;
constexpr int kFps = 30;
// One RGBA frame takes 64 x 48 x 4 = 12288 bytes. Decoded videos are cut into frames by this
// number alone, so a fixture of another size would be sliced wrongly.
constexpr size_t kFrameBytes = static_cast<size_t>(kW) * kH * 4;

// Every frame of a fixture video, decoded by ffmpeg, top row first.
const std::vector<uint8_t>& referenceFrames(const std::string& path) {
    // Each path is decoded once per process. A std::map does not move its elements on insertion,
    // so a reference handed out earlier stays valid when another file is added.
    static std::map<std::string, std::vector<uint8_t>> cache;
    auto it = cache.find(path);
    if (it == cache.end()) {
        it = cache.emplace(path, TestUtil::decodeRGBA(path)).first;
    }
    return it->second;
}

// Copies one frame out of the decoded video; the index must not be negative. Past the end it
// returns an empty vector, which maxRgbDifference turns into a failed comparison instead of a read
// out of range.
std::vector<uint8_t> referenceFrame(const std::string& path, long index) {
    const std::vector<uint8_t>& all = referenceFrames(path);
    const size_t from = static_cast<size_t>(index) * kFrameBytes;
    if (from + kFrameBytes > all.size()) {
        return {};
    }
    return std::vector<uint8_t>(all.begin() + from, all.begin() + from + kFrameBytes);
}

// Largest channel difference over the colour channels.
int maxRgbDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    // 256 is one more than two bytes can differ by, so pictures of unequal size, or no picture at
    // all, fail whatever tolerance the caller uses.
    if (a.size() != b.size() || a.empty()) {
        return 256;
    }
    int worst = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        // Byte 3 of each pixel is alpha and is left out.
        if (i % 4 != 3) {
            worst = std::max(worst, std::abs(int(a[i]) - int(b[i])));
        }
    }
    return worst;
}

// The reference frame nearest to the picture.
long bestFrame(const std::string& path, const std::vector<uint8_t>& picture) {
    // Compares the picture with each reference frame in turn. On a tie the earliest frame wins,
    // because only a smaller difference replaces the best one, and a video without frames gives
    // -1. It copies every frame, which is acceptable because the tests call it only inside failure
    // messages.
    const size_t count = referenceFrames(path).size() / kFrameBytes;
    long best = -1;
    int bestDiff = 1 << 30;
    for (size_t i = 0; i < count; ++i) {
        const int d = maxRgbDifference(referenceFrame(path, static_cast<long>(i)), picture);
        if (d < bestDiff) {
            bestDiff = d;
            best = static_cast<long>(i);
        }
    }
    return best;
}

// Gives each test a fresh edit of 64 x 48 at 30 fps with one track group and a duration of 10.
// Clips go in through addClip, and frameAt draws the edit and reads it back for comparison with
// the ffmpeg references.
class MediaClipTest : public TestUtil::GLTestFixture {
protected:
    void SetUp() override {
        // The base fixture comes first, since the edit is created inside what it sets up; TearDown
        // runs in the opposite order.
        GLTestFixture::SetUp();
        mEdit = std::make_unique<QKDNEditManager>(QKDNOptions(kW, kH, kFps), true, 0, -1);
        mInternal = mEdit->internal();
        mGroup = mEdit->addGroupAtIndex(0);
        mEdit->setDuration(10);
    }
    void TearDown() override {
        // The edit must be gone before the base fixture is torn down. For a test that has already
        // reset it, this does nothing.
        mEdit.reset();
        GLTestFixture::TearDown();
    }

    // Creates a clip and by default puts it into the group at time 0. A duration of 0 leaves the
    // length to the edit, for example 4 s for the sound clip and 3 s for a texture. A refused
    // resource gives null, since the cast passes null through, so callers assert on the result
    // before using it.
    QKMediaTrackImpl* addClip(const QKDNResource& resource, double duration = 0, QKDN_ERROR_CODE* error = nullptr,
                              bool group = true) {
        QKDNMediaTrack* track = mEdit->createMediaTrack(resource, duration, error);
        if (track && group) {
            mGroup->addTrack(track, 0);
        }
        return dynamic_cast<QKMediaTrackImpl*>(track);
    }

    // The drawn edit, top row first.
    std::vector<uint8_t> frameAt(double seconds) {
        // The order matters: the time is set before the draw, and the pixels are read between
        // beginReadContent and endReadContent. The edit stays at this time afterwards, so a later
        // plain draw repeats it.
        mEdit->setCurrentTime(seconds);
        mEdit->draw();
        mEdit->beginReadContent();
        std::vector<uint8_t> pixels = TestUtil::readPixelsRGBA(0, 0, kW, kH);
        mEdit->endReadContent();
        return pixels;
    }

    std::unique_ptr<QKDNEditManager> mEdit;
    // This pointer and mGroup are obtained from mEdit and are not deleted here; they must not be
    // used once a test has reset the edit.
    QKEditManagerInternal* mInternal = nullptr;
    QKDNTrackGroup* mGroup = nullptr;
};

}  // namespace

// Each row computes by hand which source frame should be visible at a few edit times and compares
// the drawn edit with that frame of ffmpeg's decode.
TEST_F(MediaClipTest, FramesFollowSpeedFreezeAndBackwardPlay) {
    const std::string path = EditFixtures::soundClip();
    struct Row {
        const char* name;
        double speed;
        // A negative value means no freeze. The time is counted in played time, not source time:
        // 0.5 at speed 2 holds source second 1.0, which is frame 30.
        double freeze;
        bool backward;
        double start;
    } rows[] = {
        {"speed 1", 1, -1, false, 0},
        {"speed 2", 2, -1, false, 0},
        {"speed 1 from 0.5 s", 1, -1, false, 0.5},
        {"freeze at 1 s", 1, 1.0, false, 0},
        {"freeze at 0.5 s at speed 2", 2, 0.5, false, 0},
        // Half a frame late, so that backward times fall inside frames.
        {"backward", 1, -1, true, 1.0 / 60},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        QKMediaTrackImpl* clip = addClip(QKDNResource(QKDNResourceTypeMediaFile, path));
        ASSERT_NE(clip, nullptr);
        clip->setSpeed(r.speed);
        clip->moveToTime(r.start);
        if (r.freeze >= 0) {
            clip->setFreezeTime(r.freeze);
        }
        clip->setPlayback(r.backward);
        // The source lasts 4 s, so speed 2 leaves 2 s on the timeline. Freezing and playing
        // backward do not change the length.
        EXPECT_NEAR(clip->trackDuration(), 4.0 / r.speed, 1e-6);
        const double sourceLength = 4.0;
        // Times are given as edit frames. Those before the clip starts or at its end are skipped
        // below: with a start of 0.5 s, frames 0 and 7 drop out, and frame 15 is the first one
        // checked and shows source frame 0.
        for (long k : {0L, 7L, 15L, 31L, 44L, 58L}) {
            const double t = k / double(kFps);
            if (t < r.start || t >= r.start + clip->trackDuration() - 1e-6) {
                continue;
            }
            SCOPED_TRACE(testing::Message() << "frame " << k);
            double source = (t - r.start) * r.speed;
            if (r.freeze >= 0) {
                // While frozen, the source time no longer depends on t, so all sampled frames
                // expect the same picture.
                source = r.freeze * r.speed;
            }
            if (r.backward) {
                // Backward time counts from the end of the source. Frame 7 with the start at 1/60
                // s gives 4 - 0.2167 = 3.7833 s, which is 113.5 frames and so index 113. Without
                // the half frame it would sit exactly on the border at 113.0.
                source = sourceLength - source;
            }
            // The small addition keeps a product such as 7 / 30.0 * 30 from landing just under the
            // whole number and being floored to the frame before.
            const long index = static_cast<long>(std::floor(source * kFps + 1e-6));
            const std::vector<uint8_t> picture = frameAt(t);
            // A difference of 2 per channel leaves room for rounding between the two colour
            // conversions. The text after the macro, with its search through all frames, is
            // evaluated only when the check fails.
            EXPECT_LE(maxRgbDifference(picture, referenceFrame(path, index)), 2)
                << "want frame " << index << ", nearest is " << bestFrame(path, picture);
        }
        // Without this the clip would still be in the edit when the next row draws.
        mEdit->deleteTrack(clip->trackId());
    }
}

namespace {

// Σ (1/fps) / y' over one sample per source frame, y' = 1 + (y - 1) ratio
// above 1; y from a function of x in 0..1 sampled from the left edge.
double curveDisplay(double (*y)(double), double ratio, double sourceSeconds) {
    // The display time is summed independently of the clip's own code. For 4 s there are 120
    // samples; flat 2 with ratio 0.5 gives a speed of 1.5, so the sum is 120 / 30 / 1.5 = 2.667 s.
    // The 1e-9 keeps rounding noise from adding a sample.
    const long count = static_cast<long>(std::ceil(sourceSeconds * kFps - 1e-9));
    double sum = 0;
    for (long i = 0; i < count; ++i) {
        double v = y(double(i) / count);
        // The ratio softens only speeds above 1; slower ones go in as they are.
        if (v > 1) {
            v = 1 + (v - 1) * ratio;
        }
        sum += (1.0 / kFps) / v;
    }
    return sum;
}

double flat1(double) { return 1; }
double flat2(double) { return 2; }
// Speed 1 at the left edge and 3 at the right. These are plain functions so that a table row can
// hold one by pointer and the test can ask whether it is flat2.
double ramp(double x) { return 1 + 2 * x; }

}  // namespace

// Checks that a speed curve sets the clip's duration and average speed, that a flat curve picks
// the expected frames, and that a constant speed afterwards clears everything the curve had set.
TEST_F(MediaClipTest, SpeedCurveSetsDurationAndFrames) {
    const std::string path = EditFixtures::soundClip();
    struct Row {
        const char* name;
        double (*y)(double);
        double ratio;
        double speed;  // 0: not checked
    } rows[] = {
        {"flat 1", flat1, 1.0, 1.0},
        {"flat 2", flat2, 1.0, 2.0},
        {"flat 2 softened", flat2, 0.5, 1.5},
        {"ramp 1 to 3", ramp, 1.0, 0},
        {"ramp softened", ramp, 0.3, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        QKMediaTrackImpl* clip = addClip(QKDNResource(QKDNResourceTypeMediaFile, path));
        ASSERT_NE(clip, nullptr);
        QKDNSegmentPath curve;
        // The curve is handed over as nine points joined by lines. All three functions are
        // straight, so the polyline follows them without error.
        curve.moveTo(0, static_cast<float>(r.y(0)));
        for (int i = 1; i <= 8; ++i) {
            curve.lineTo(i / 8.0f, static_cast<float>(r.y(i / 8.0)));
        }
        clip->setSpeedByCurve(curve, r.ratio);
        EXPECT_TRUE(clip->hasSpeedCurve());
        EXPECT_DOUBLE_EQ(clip->speedCurveRatio(), r.ratio);
        // One frame of tolerance, since the clip need not sample the curve at the same places as
        // curveDisplay.
        EXPECT_NEAR(clip->trackDuration(), curveDisplay(r.y, r.ratio, 4.0), 1.0 / kFps);
        // With a curve set, speed() reports the average: the source length divided by the time the
        // clip takes on the timeline.
        EXPECT_NEAR(clip->speed(), 4.0 / clip->trackDuration(), 1e-9);
        if (r.speed > 0) {
            EXPECT_NEAR(clip->speed(), r.speed, 0.02);
        }
        // Only an even speed of 2 gives a simple mapping, edit frame k to source frame 2k. The
        // last one checked, 50, asks for frame 100 of 120.
        if (r.y == flat2 && r.ratio == 1.0) {
            for (long k : {0L, 9L, 30L, 50L}) {
                SCOPED_TRACE(testing::Message() << "frame " << k);
                const std::vector<uint8_t> picture = frameAt(k / double(kFps));
                EXPECT_LE(maxRgbDifference(picture, referenceFrame(path, 2 * k)), 2)
                    << "nearest is " << bestFrame(path, picture);
            }
        }
        // A constant speed replaces the curve and its remapper.
        clip->setSpeed(1.0);
        EXPECT_FALSE(clip->hasSpeedCurve());
        EXPECT_DOUBLE_EQ(clip->speedCurveRatio(), 1.0);
        EXPECT_TRUE(clip->speedCurvePath().empty());
        EXPECT_NEAR(clip->trackDuration(), 4.0, 1e-6);
        // The values above are checked straight after setSpeed, the remapper only after a draw.
        mEdit->draw();
        EXPECT_EQ(clip->getTimeRemapper(), nullptr);
        mEdit->deleteTrack(clip->trackId());
    }
}

// With no duration given, a video takes its source length, a texture 3 s and a composite its own
// length. A still image takes the duration it is given here and has no source length.
TEST_F(MediaClipTest, DefaultDurationsAndStaticKinds) {
    QKMediaTrackImpl* video = addClip(QKDNResource(QKDNResourceTypeMediaFile, EditFixtures::soundClip()));
    ASSERT_NE(video, nullptr);
    EXPECT_NEAR(video->trackDuration(), 4.0, 1e-6);
    EXPECT_FALSE(video->isStaticImage());
    EXPECT_NEAR(video->trackSourceDuration(), 4.0, 1e-6);

    // The texture belongs to the test, which deletes it at the end.
    const unsigned int texture = Orvanta::Core::CreateTexture(8, 8, true, nullptr);
    QKMediaTrackImpl* textured = addClip(QKDNResource(texture, 8, 8, false));
    ASSERT_NE(textured, nullptr);
    EXPECT_NEAR(textured->trackDuration(), 3.0, 1e-6);
    EXPECT_TRUE(textured->isStaticImage());
    EXPECT_EQ(textured->mediaAudio(), nullptr);

    // 45 frames at the edit's 30 fps are the 1.5 s expected of the clip that shows this composite.
    QKDNComposite* sub = mEdit->createComposite(kW, kH, 45, nullptr);
    ASSERT_NE(sub, nullptr);
    QKMediaTrackImpl* nested = addClip(QKDNResource(sub));
    ASSERT_NE(nested, nullptr);
    EXPECT_NEAR(nested->trackDuration(), 1.5, 1e-6);
    EXPECT_FALSE(nested->isStaticImage());
    EXPECT_EQ(nested->mediaAudio(), nullptr);

    QKMediaTrackImpl* still = addClip(QKDNResource(QKDNResourceTypeMediaFile, EditFixtures::patternPng()), 2.5);
    ASSERT_NE(still, nullptr);
    EXPECT_NEAR(still->trackDuration(), 2.5, 1e-6);
    EXPECT_TRUE(still->isStaticImage());
    EXPECT_EQ(still->trackSourceDuration(), 0);
    EXPECT_EQ(still->mediaAudio(), nullptr);
    EXPECT_NE(video->mediaAudio(), nullptr);

    QKMediaTrackImpl* gif = addClip(QKDNResource(QKDNResourceTypeMediaFile, EditFixtures::gifNamedPng()));
    ASSERT_NE(gif, nullptr);
    // This animated picture brings a length of its own, about 1 s, and so does not count as static
    // although it has no sound. The wider tolerance allows for a length that is not exact.
    EXPECT_NEAR(gif->trackDuration(), 1.0, 0.05);
    EXPECT_FALSE(gif->isStaticImage());
    EXPECT_EQ(gif->mediaAudio(), nullptr);
    mEdit->draw();
    // The edit goes first, because its textured clip still refers to the texture deleted on the
    // next line.
    mEdit.reset();
    Orvanta::Core::Driver::GL()->glDeleteTextures(1, &texture);
}

// A replacement may shorten a clip but never lengthens it in these rows. A refused one leaves
// source, path and duration as they were.
TEST_F(MediaClipTest, ReplaceMediaResourceKeepsOrShrinksTheDuration) {
    struct Row {
        const char* name;
        double speed;
        // 0 keeps the length that follows from the speed. In the row at speed 2 that is 4 / 2 = 2
        // s at first, and the 2 s replacement then allows only 2 / 2 = 1 s.
        double duration;
        QKDNResource replacement;
        bool result;
        QKDN_ERROR_CODE error;
        double after;
    } rows[] = {
        {"shorter source", 1, 3.0, QKDNResource(QKDNResourceTypeMediaFile, EditFixtures::muteClip()), true, 0, 2.0},
        {"long enough", 1, 1.5, QKDNResource(QKDNResourceTypeMediaFile, EditFixtures::muteClip()), true, 0, 1.5},
        {"at speed 2", 2, 0, QKDNResource(QKDNResourceTypeMediaFile, EditFixtures::muteClip()), true, 0, 1.0},
        {"invalid", 1, 3.0, QKDNResource(), false, -201, 3.0},
        {"audio file", 1, 3.0, QKDNResource(QKDNResourceTypeAudioFile, EditFixtures::toneWav()), false, -202, 3.0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        QKMediaTrackImpl* clip = addClip(QKDNResource(QKDNResourceTypeMediaFile, EditFixtures::soundClip()));
        ASSERT_NE(clip, nullptr);
        clip->setSpeed(r.speed);
        if (r.duration > 0) {
            clip->setDuration(r.duration);
        }
        clip->setPlayback(true);
        mEdit->draw();
        // Kept only to be compared; it must not be followed after the replacement, when the old
        // source may be gone.
        Orvanta::Core::AVSource* before = clip->layerMediaSource();
        // 7 is none of the expected codes, so a call that never wrote the error, success included,
        // would be noticed.
        QKDN_ERROR_CODE error = 7;
        EXPECT_EQ(clip->replaceMediaResource(r.replacement, &error), r.result);
        EXPECT_EQ(error, r.error);
        EXPECT_NEAR(clip->trackDuration(), r.after, 1e-6);
        EXPECT_EQ(clip->layerMediaSource() != before, r.result);
        EXPECT_EQ(clip->resource()->resourcePath(),
                  r.result ? EditFixtures::muteClip() : EditFixtures::soundClip());
        // The new source plays forward; the flag stays.
        EXPECT_TRUE(clip->isPlayback());
        if (r.result) {
            EXPECT_EQ(clip->trackOffsetTime(), 0);
            EXPECT_EQ(clip->mediaAudio(), nullptr);
            // Although the backward flag is still set, time 0 must show the first frame of the new
            // source and not its last.
            const std::vector<uint8_t> picture = frameAt(0);
            EXPECT_LE(maxRgbDifference(picture, referenceFrame(EditFixtures::muteClip(), 0)), 2);
        }
        mEdit->deleteTrack(clip->trackId());
    }
}

// Sets as many properties as possible on one clip and checks that both ways of cloning carry them
// over, while identity, group and audio are the copy's own.
TEST_F(MediaClipTest, CloneKeepsSpeedOffsetAndDisplayDuration) {
    QKMediaTrackImpl* clip = addClip(QKDNResource(QKDNResourceTypeMediaFile, EditFixtures::soundClip()));
    ASSERT_NE(clip, nullptr);
    clip->setSpeed(2);
    clip->setOffsetTime(0.5);
    clip->setDuration(1.2);
    clip->moveToTime(0.8);
    clip->setLoop(true);
    clip->setCropData(32, 24, QKDNAffine(1, 0, 0, 1, -4, -2));
    QKDNShape mask;
    mask.rect(2, 2, 20, 10);
    clip->setMaskShape(mask);
    clip->setMaskShapeInverse(true);

    for (int way = 0; way < 2; ++way) {
        SCOPED_TRACE(way == 0 ? "by id" : "by object");
        QKDNTrack* copy = way == 0 ? mEdit->cloneTrack(clip->trackId()) : mEdit->cloneTrack(clip);
        auto* twin = dynamic_cast<QKMediaTrackImpl*>(copy);
        ASSERT_NE(twin, nullptr);
        EXPECT_NE(twin->trackId(), clip->trackId());
        // The original sits in the group; the copy is in none until someone adds it.
        EXPECT_EQ(twin->groupId(), "");
        EXPECT_DOUBLE_EQ(twin->speed(), 2);
        EXPECT_NEAR(twin->trackOffsetTime(), 0.5, 1e-6);
        // The 1.2 s are display time. Were the speed of 2 applied again while cloning, the copy
        // would come out at 0.6 or 2.4 s.
        EXPECT_NEAR(twin->trackDuration(), 1.2, 1e-6);
        EXPECT_NEAR(twin->trackDisplayTime(), 0.8, 1e-6);
        EXPECT_NEAR(twin->trackStartTime(), clip->trackStartTime(), 1e-6);
        EXPECT_TRUE(twin->loop());
        EXPECT_TRUE(twin->hasCrop());
        EXPECT_EQ(twin->trackWidth(), 32);
        EXPECT_TRUE(twin->hasMask());
        EXPECT_TRUE(twin->isMaskShapeInverse());
        ASSERT_NE(twin->mediaAudio(), nullptr);
        // Two clips sharing one audio object would affect each other, so the copy must have a
        // separate one.
        EXPECT_NE(twin->mediaAudio(), clip->mediaAudio());
        // The edit finds the copy under its new id straight away, without it being in a group.
        EXPECT_EQ(mEdit->track(twin->trackId()), copy);
    }
}

// Covers the error codes for refused resources, the ban on composites that would show themselves,
// and the protection of a composite while a clip shows it.
TEST_F(MediaClipTest, RefusedResourcesAndShownComposites) {
    QKDN_ERROR_CODE error = 7;
    EXPECT_EQ(mEdit->createMediaTrack(QKDNResource(), &error), nullptr);
    EXPECT_EQ(error, -201);
    EXPECT_EQ(mEdit->createMediaTrack(QKDNResource(QKDNResourceTypeAudioFile, EditFixtures::toneWav()), &error),
              nullptr);
    EXPECT_EQ(error, -202);

    // Both composites start empty, so neither shows the other until the next step.
    QKCompositeImpl* a = mInternal->createComposite(kW, kH, 60, nullptr);
    QKCompositeImpl* b = mInternal->createComposite(kW, kH, 60, nullptr);
    ASSERT_TRUE(a && b);
    // A shows B; B may not show A, nor A itself.
    QKDNMediaTrack* aShowsB = a->createMediaTrack(QKDNResource(b), &error);
    ASSERT_NE(aShowsB, nullptr);
    EXPECT_EQ(error, 0);
    EXPECT_EQ(b->createMediaTrack(QKDNResource(a), &error), nullptr);
    EXPECT_EQ(error, -202);
    EXPECT_EQ(a->createMediaTrack(QKDNResource(a), &error), nullptr);
    EXPECT_EQ(error, -202);
    QKMediaTrackImpl* video = addClip(QKDNResource(QKDNResourceTypeMediaFile, EditFixtures::muteClip()));
    ASSERT_NE(video, nullptr);
    // The variable still holds -202 from the call before. Without the reset, a replacement that
    // wrote nothing would pass the check.
    error = 7;
    // The ban on cycles holds for replacing too: this clip sits inside A, so it may not be
    // switched to show A.
    EXPECT_FALSE(dynamic_cast<QKMediaTrackImpl*>(aShowsB)->replaceMediaResource(QKDNResource(a), &error));
    EXPECT_EQ(error, -202);
    // The root may show A.
    EXPECT_NE(mEdit->createMediaTrack(QKDNResource(a), &error), nullptr);

    // A composite that a clip shows stays.
    mEdit->deleteComposite(b->uuid());
    // The delete request has no effect and reports nothing, so the lookup has to show that B is
    // still there.
    EXPECT_EQ(mInternal->composite(b->uuid()), b);
    // This was the only clip showing B, and with it gone the second delete request succeeds.
    a->deleteTrack(aShowsB->trackId());
    mEdit->deleteComposite(b->uuid());
    EXPECT_EQ(mInternal->composite(b->uuid()), nullptr);
    mEdit->draw();
}

TEST(MediaClipChild, NoSourceGivesNoTrack) {
    // Runs in a child with a context of its own, apart from the other tests. The returned number
    // becomes the exit code: 3 means that a track was made after all, 4 that the error was not -1.
    auto result = EditFixtures::inChildWithContext([] {
        // A render root of an unusable size delivers no sources.
        QKDNEditManager edit(QKDNOptions(16385, 64, 30), true, 0, -1);
        QKDN_ERROR_CODE error = 7;
        if (edit.createMediaTrack(QKDNResource(QKDNResourceTypeMediaFile, EditFixtures::muteClip()), &error)) {
            return 3;
        }
        return error == -1 ? 0 : 4;
    });
    // The exit code means something only if the child ended by itself, so that is asserted first.
    ASSERT_TRUE(result.exited) << result.err;
    EXPECT_EQ(result.exitCode, 0) << result.out;
}

namespace {

// The pattern picture as ffmpeg decodes it, top row first.
const std::vector<uint8_t>& patternPixels() {
    static const std::vector<uint8_t> pixels = TestUtil::decodeRGBA(EditFixtures::patternPng());
    return pixels;
}

// Opaque, not background black.
bool lit(const std::vector<uint8_t>& pixels, int x, int y) {
    // The three colour channels must add up to more than 96: a grey of 33 is lit, one of 32 is
    // not. Alpha is not looked at, and x and y must lie inside the picture.
    const uint8_t* p = &pixels[(static_cast<size_t>(y) * kW + x) * 4];
    return p[0] + p[1] + p[2] > 96;
}

}  // namespace

// Works out for each pixel of the edit which source pixel the crop should show there and compares
// it with the drawn picture.
TEST_F(MediaClipTest, CropShowsTheWindowOfTheSource) {
    // The source lookups below use kW as the row length, which holds only if the pattern has the
    // size of the edit.
    ASSERT_EQ(patternPixels().size(), kFrameBytes);
    struct Row {
        const char* name;
        int w, h;
        QKDNAffine transform;
    } rows[] = {
        {"shifted window", 32, 24, QKDNAffine(1, 0, 0, 1, -16, -8)},
        {"window at the origin", 40, 30, QKDNAffine(1, 0, 0, 1, 0, 0)},
        {"half size", 32, 24, QKDNAffine(0.5f, 0, 0, 0.5f, 0, 0)},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        QKMediaTrackImpl* clip = addClip(QKDNResource(QKDNResourceTypeMediaFile, EditFixtures::patternPng()), 2);
        ASSERT_NE(clip, nullptr);
        clip->setCropData(r.w, r.h, r.transform);
        EXPECT_TRUE(clip->hasCrop());
        EXPECT_EQ(clip->trackWidth(), r.w);
        EXPECT_EQ(clip->trackHeight(), r.h);
        const std::vector<uint8_t> picture = frameAt(0);
        ASSERT_NE(clip->cropSource(), nullptr);
        EXPECT_EQ(clip->layerOriginSource(), clip->cropSource());
        // The window is centred on the edit; window point q shows source
        // point M^-1 q.
        const int left = (kW - r.w) / 2;
        const int top = (kH - r.h) / 2;
        const QKDNAffine& m = r.transform;
        int worst = 0;
        for (int y = 0; y < kH; ++y) {
            for (int x = 0; x < kW; ++x) {
                // Black is expected outside the window, and also inside it where the transform
                // points beyond the source.
                uint8_t want[3] = {0, 0, 0};
                const int qx = x - left, qy = y - top;
                if (qx >= 0 && qy >= 0 && qx < r.w && qy < r.h) {
                    // The inverse uses only scale and offset, as no row turns or skews. The pixel
                    // centre is mapped: with an offset of -16 the first window column gives 16.5,
                    // source column 16; at half size it gives 0.5 / 0.5 = 1, source column 1.
                    const double sx = (qx + 0.5 - m.tx) / m.a;
                    const double sy = (qy + 0.5 - m.ty) / m.d;
                    if (sx >= 0 && sy >= 0 && sx < kW && sy < kH) {
                        const uint8_t* s = &patternPixels()[(static_cast<size_t>(sy) * kW + size_t(sx)) * 4];
                        std::copy(s, s + 3, want);
                    }
                }
                // Edges between colours may be filtered.
                const uint8_t* got = &picture[(static_cast<size_t>(y) * kW + x) * 4];
                bool edge = false;
                for (int dy = -1; dy <= 1 && !edge; ++dy) {
                    for (int dx = -1; dx <= 1 && !edge; ++dx) {
                        // At the rim the neighbour is clamped to the picture, so a border pixel is
                        // compared with itself there and not with memory outside.
                        const int nx = std::clamp(x + dx, 0, kW - 1), ny = std::clamp(y + dy, 0, kH - 1);
                        edge = lit(picture, nx, ny) != lit(picture, x, y);
                    }
                }
                // Only the scaled row may skip pixels next to a change between lit and dark. At
                // scale 1 nothing is filtered, and every pixel has to match.
                if (r.transform.a != 1 && edge) {
                    continue;
                }
                for (int c = 0; c < 3; ++c) {
                    worst = std::max(worst, std::abs(int(got[c]) - int(want[c])));
                }
            }
        }
        EXPECT_LE(worst, 2);
        mEdit->deleteTrack(clip->trackId());
    }
}

TEST_F(MediaClipTest, CropOfTheSourceSizeBindsTheMediaSource) {
    QKMediaTrackImpl* clip = addClip(QKDNResource(QKDNResourceTypeMediaFile, EditFixtures::patternPng()), 2);
    ASSERT_NE(clip, nullptr);
    clip->setCropData(kW, kH, QKDNAffine());
    EXPECT_TRUE(clip->hasCrop());
    const std::vector<uint8_t> picture = frameAt(0);
    // A crop with the source's own size and no transform changes nothing, so no crop source is
    // made and the layer takes the media source directly, though hasCrop() still says true.
    EXPECT_EQ(clip->cropSource(), nullptr);
    EXPECT_EQ(clip->layerOriginSource(), clip->layerMediaSource());
    EXPECT_EQ(clip->trackWidth(), kW);
    EXPECT_LE(maxRgbDifference(picture, patternPixels()), 2);
    // A zero size is no crop at all.
    clip->setCropData(0, kH, QKDNAffine());
    EXPECT_FALSE(clip->hasCrop());
}

TEST_F(MediaClipTest, MaskShowsTheShapeOrItsOutside) {
    struct Row {
        const char* name;
        bool inverse;
        QKDNAffine transform;
    } rows[] = {
        {"inside", false, QKDNAffine()},
        {"inverse", true, QKDNAffine()},
        {"moved", false, QKDNAffine(1, 0, 0, 1, 6, 4)},
    };
    // A source that is lit everywhere.
    const std::string white = EditFixtures::dir().file("white.png");
    TestUtil::writePng(white, kW, kH, std::vector<uint8_t>(kFrameBytes, 255));
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        QKMediaTrackImpl* clip = addClip(QKDNResource(QKDNResourceTypeMediaFile, white), 2);
        ASSERT_NE(clip, nullptr);
        QKDNShape shape;
        // Position 8, 6 and size 36 x 22, so the shape covers x from 8 to 44 and y from 6 to 28,
        // the limits used below.
        shape.rect(8, 6, 36, 22);
        clip->setMaskShape(shape);
        clip->setMaskShapeInverse(r.inverse);
        clip->setMaskTransform(r.transform);
        EXPECT_TRUE(clip->hasMask());
        const std::vector<uint8_t> picture = frameAt(0);
        int both = 0, either = 0;
        for (int y = 0; y < kH; ++y) {
            for (int x = 0; x < kW; ++x) {
                // The pixel centre is moved back by the mask's offset rather than moving the
                // shape. No row scales or turns the mask, so tx and ty are enough.
                const double cx = x + 0.5 - r.transform.tx, cy = y + 0.5 - r.transform.ty;
                const bool inside = cx >= 8 && cx < 44 && cy >= 6 && cy < 28;
                // The shape painter's inverse fill lights the anti-aliased
                // fringe inside two edges of the shape; the ring of pixels
                // along the outline is left out for it.
                const bool ring = cx >= 7 && cx < 45 && cy >= 5 && cy < 29 && !(cx >= 9 && cx < 43 && cy >= 7 && cy < 27);
                if (r.inverse && ring) {
                    continue;
                }
                const bool want = inside != r.inverse;
                const bool got = lit(picture, x, y);
                // Counts the pixels that are both wanted and lit, and those that are either. Their
                // quotient falls for missing pixels as well as for extra ones.
                both += want && got;
                either += want || got;
            }
        }
        // The shape has 36 x 22 = 792 pixels; 7 missing ones still pass with 785 / 792 = 0.991,
        // while 8 fail.
        EXPECT_GE(double(both) / either, 0.99);
        // A shape without paths removes the mask.
        clip->setMaskShape(QKDNShape());
        EXPECT_FALSE(clip->hasMask());
        const std::vector<uint8_t> unmasked = frameAt(0);
        // Counts bytes, alpha included: without the mask, the picture must be exactly opaque white
        // again.
        EXPECT_EQ(std::count(unmasked.begin(), unmasked.end(), 255), static_cast<long>(kFrameBytes));
        mEdit->deleteTrack(clip->trackId());
    }
}

TEST_F(MediaClipTest, MultiplyBlendFollowsTheFormula) {
    const uint8_t below[4] = {200, 100, 50, 255};
    const uint8_t above[4] = {128, 255, 64, 255};
    std::vector<unsigned int> textures;
    for (const uint8_t* colour : {below, above}) {
        // Each texture holds a single colour across the whole edit, so it does not matter which
        // pixel is read later. Both are opaque, which leaves the blend formula as the only
        // influence on the result.
        std::vector<uint8_t> pixels(kFrameBytes);
        for (size_t i = 0; i < pixels.size(); ++i) {
            pixels[i] = colour[i % 4];
        }
        textures.push_back(Orvanta::Core::CreateTexture(kW, kH, true, pixels.data()));
    }
    QKMediaTrackImpl* bottom = addClip(QKDNResource(textures[0], kW, kH, false));
    QKMediaTrackImpl* top = addClip(QKDNResource(textures[1], kW, kH, false));
    ASSERT_TRUE(bottom && top);
    top->setBlendMode(QKDNBlendModeMultiply);
    EXPECT_EQ(top->blendMode(), QKDNBlendModeMultiply);
    const std::vector<uint8_t> picture = frameAt(0);
    for (int c = 0; c < 3; ++c) {
        // The product of the two bytes scaled back to 0..255: 200 x 128 / 255 = 100.4 for red, 100
        // x 255 / 255 = 100 for green and 50 x 64 / 255 = 12.5 for blue.
        const double want = below[c] * above[c] / 255.0;
        EXPECT_NEAR(picture[(static_cast<size_t>(20) * kW + 30) * 4 + c], want, 2.0) << "channel " << c;
    }
    // The clips use the test's textures, so the edit is dropped before they are deleted.
    mEdit.reset();
    Orvanta::Core::Driver::GL()->glDeleteTextures(2, textures.data());
}
