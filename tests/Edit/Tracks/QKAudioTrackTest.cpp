// Audio tracks: their time operations at different speeds, the switches that
// silence them, copies, and their object of the edit document.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "Audio/AudioTrackInfo.h"
#include "Edit/EditAudioFixtures.h"
#include "Edit/EditMediaFixtures.h"
#include "Edit/Tracks/QKAudioTrackImpl.h"
#include "Edit/Base/QKJsonUtil.h"
#include "QKDNResource.h"

using namespace QKEdit;

namespace {

// A track of the tone without a composite, as the manager would build it.
std::unique_ptr<QKAudioTrackImpl> toneTrack(double duration = 0) {
    return std::make_unique<QKAudioTrackImpl>(
        nullptr, QKDNResource(QKDNResourceTypeAudioFile, EditFixtures::toneWav()), duration);
}

// Values are in seconds. The cases below keep three relations between them: in = start +
// sourceOffset / speed, out = in + sourceDuration / speed, and anchor = in - sourceOffset without
// any division by the speed. With speed 2, start 5, source offset 2 and source duration 1 the in
// point is 6, the out point 6.5 and the anchor 4.
struct Times {
    double start, in, out, anchor, sourceOffset, sourceDuration;
};

// Compares all six values at once, so that an operation which sets one of them correctly but
// shifts another still fails. A failure is reported at the line inside this helper, not at the
// caller's line.
void expectTimes(QKAudioTrackImpl& track, const Times& t) {
    EXPECT_NEAR(track.trackStartTime(), t.start, 1e-6);
    EXPECT_NEAR(track.trackDisplayTime(), t.in, 1e-6);
    // The track gives no out point here; it is the in point plus the duration on the timeline,
    // which already includes the speed.
    EXPECT_NEAR(track.trackDisplayTime() + track.trackDuration(), t.out, 1e-6);
    EXPECT_NEAR(track.startAnchor(), t.anchor, 1e-6);
    EXPECT_NEAR(track.sourceOffset(), t.sourceOffset, 1e-6);
    EXPECT_NEAR(track.sourceDuration(), t.sourceDuration, 1e-6);
}

// Gives the track's JSON object as text. The writer keeps a reference to the buffer, so the buffer
// has to be declared first and outlive it.
std::string write(QKAudioTrackImpl& track) {
    rapidjson::StringBuffer buffer;
    QKJsonWriter writer(buffer);
    track.toJson(writer);
    return std::string(buffer.GetString(), buffer.GetSize());
}

}  // namespace

// Pins the defaults that the later tests start from: speed 1, no group, the user switch on, but
// the mixer's record disabled.
TEST(QKAudioTrack, NewTrackRecord) {
    std::unique_ptr<QKAudioTrackImpl> track = toneTrack();
    EXPECT_TRUE(track->isValid());
    EXPECT_EQ(track->trackType(), QKDNTrackTypeAudio);
    const Orvanta::Audio::AudioTrackInfo* info = track->audioTrackInfo();
    EXPECT_EQ(info->path, EditFixtures::toneWav());
    EXPECT_FLOAT_EQ(info->duration, 1.0f);
    // The record's flag and the track's own enabled() differ on purpose: this one also needs a
    // group, while enabled() further down reports only the user's switch.
    EXPECT_FALSE(info->enabled);
    EXPECT_FLOAT_EQ(info->clipStart, -1.0f);
    EXPECT_FLOAT_EQ(info->clipEnd, -1.0f);
    EXPECT_FALSE(track->trackId().empty());
    EXPECT_TRUE(track->enabled());
    EXPECT_TRUE(track->isDirty());
    EXPECT_EQ(track->groupId(), "");
    EXPECT_EQ(track->composite(), nullptr);
    // Duration 0 takes the resource's.
    expectTimes(*track, {0, 0, 1, 0, 0, 1});
    // An explicit duration overrides the resource's length: 0.4 s at speed 1 uses 0.4 s of the
    // source.
    std::unique_ptr<QKAudioTrackImpl> shorter = toneTrack(0.4);
    expectTimes(*shorter, {0, 0, 0.4, 0, 0, 0.4});
    EXPECT_NE(shorter->trackId(), track->trackId());
    EXPECT_DOUBLE_EQ(track->trackSourceDuration(), 1.0);
    // trackSourceDuration() is the whole resource's length on the timeline, not the
    // sourceDuration() of the visible part: 1 s of tone at speed 4 fills 1 / 4 = 0.25 s.
    track->setSpeed(4.0f);
    EXPECT_DOUBLE_EQ(track->trackSourceDuration(), 0.25);
}

TEST(QKAudioTrack, TimeOperationsAtSpeed) {
    // Speed 2, then a duration of 4: out point 4 and source duration 8;
    // back to speed 1, the in point stays and the out point is 8.
    std::unique_ptr<QKAudioTrackImpl> a = toneTrack();
    a->setSpeed(2.0f);
    // The new duration is in timeline seconds and is not clamped to the 1 s tone: 4 s at speed 2
    // asks for 8 s of source.
    a->setDuration(4);
    expectTimes(*a, {0, 0, 4, 0, 0, 8});
    a->setSpeed(1.0f);
    expectTimes(*a, {0, 0, 8, 0, 0, 8});

    // The offset at speed 2 is half the source offset.
    std::unique_ptr<QKAudioTrackImpl> b = toneTrack();
    b->setSpeed(2.0f);
    // The offset is given in timeline seconds, so 1 s at speed 2 skips 2 s of source, even though
    // the tone lasts only 1 s. The start stays at 0, the in point becomes 1, the out point 1 + 1 /
    // 2 = 1.5, and the anchor 1 - 2 = -1.
    b->setOffsetTime(1);
    expectTimes(*b, {0, 1, 1.5, -1, 2, 1});
    EXPECT_NEAR(b->trackOffsetTime(), 1.0, 1e-6);

    // Moving keeps the source offset and duration.
    b->moveToTime(10);
    // The in point goes from 1 to 10, so start and anchor shift by the same 9 s, from 0 to 9 and
    // from -1 to 8.
    expectTimes(*b, {9, 10, 10.5, 8, 2, 1});
    // The visible window is half open: the in point 10 belongs to it, the out point 10.5 does not,
    // so tracks placed end to end are not both visible at the seam.
    EXPECT_TRUE(b->visibleAtTime(10));
    EXPECT_TRUE(b->visibleAtTime(10.4999));
    EXPECT_FALSE(b->visibleAtTime(10.5));
    EXPECT_FALSE(b->visibleAtTime(9.99));
}

// A speed change pivots around the in point. With in point 6 and source offset 2 the start is 6 -
// 2 / speed: 5 at speed 2, 4 at speed 1 and 5.5 at speed 4. The anchor has no speed in it and
// stays at 4 throughout.
TEST(QKAudioTrack, StartTimeKeepsTheInPointThroughSpeedChanges) {
    std::unique_ptr<QKAudioTrackImpl> track = toneTrack();
    track->setSpeed(2.0f);
    track->setOffsetTime(1);  // source offset 2
    // Setting the start shifts the whole track: start 0 to 5 carries the in point from 1 to 6 and
    // leaves the source range alone.
    track->setStartTime(5);
    expectTimes(*track, {5, 6, 6.5, 4, 2, 1});
    track->setSpeed(1.0f);
    expectTimes(*track, {4, 6, 7, 4, 2, 1});
    track->setSpeed(4.0f);
    expectTimes(*track, {5.5, 6, 6.25, 4, 2, 1});
}

// Setters must mark the track dirty only when a value really changes. The rows share one track and
// run in order, so each "same" row relies on what the earlier rows left; the row that sets speed
// 1.5 comes last because "same speed" expects 1.
TEST(QKAudioTrack, UnchangedValuesLeaveTheTrackClean) {
    std::unique_ptr<QKAudioTrackImpl> track = toneTrack();
    struct Row {
        const char* what;
        std::function<void(QKAudioTrackImpl&)> change;
        // Whether the change has to leave the track dirty. The user switch row expects false
        // because a track without a group is silent with the switch on or off.
        bool dirties;
    };
    const Row rows[] = {
        {"same volume", [](QKAudioTrackImpl& t) { t.setVolume(1.0f); }, false},
        {"volume within 1e-6", [](QKAudioTrackImpl& t) { t.setVolume(1.0000005f); }, false},
        {"new volume", [](QKAudioTrackImpl& t) { t.setVolume(0.5f); }, true},
        {"same pitch", [](QKAudioTrackImpl& t) { t.setPitch(1.0f); }, false},
        {"same fades", [](QKAudioTrackImpl& t) { t.setFadeInDuration(0); t.setFadeOutDuration(1e-7); }, false},
        {"fade in", [](QKAudioTrackImpl& t) { t.setFadeInDuration(0.1); }, true},
        {"same loop", [](QKAudioTrackImpl& t) { t.setLoop(false); }, false},
        {"loop", [](QKAudioTrackImpl& t) { t.setLoop(true); }, true},
        {"same place", [](QKAudioTrackImpl& t) { t.moveToTime(t.trackDisplayTime()); }, false},
        {"same duration", [](QKAudioTrackImpl& t) { t.setDuration(t.trackDuration()); }, false},
        {"same speed", [](QKAudioTrackImpl& t) { t.setSpeed(1.0f); }, false},
        {"refused speed", [](QKAudioTrackImpl& t) { t.setSpeed(0.0f); t.setSpeed(-2.0f); }, false},
        {"user switch, silent anyway", [](QKAudioTrackImpl& t) { t.setEnable(false); t.setEnable(true); }, false},
        {"speed", [](QKAudioTrackImpl& t) { t.setSpeed(1.5f); }, true},
    };
    for (const Row& row : rows) {
        // A new track starts dirty and earlier rows may have dirtied it, so the flag is cleared to
        // make it speak for this row alone.
        track->clearDirty();
        row.change(*track);
        EXPECT_EQ(track->isDirty(), row.dirties) << row.what;
    }
    EXPECT_FLOAT_EQ(track->speed(), 1.5f);
}

// The record is enabled only while the track is in a group and the user's switch is on. The test
// turns off one condition at a time.
TEST(QKAudioTrack, SilentUntilGrouped) {
    std::unique_ptr<QKAudioTrackImpl> track = toneTrack();
    // Fetched once and read again after each change, so the track has to update this same record
    // in place rather than replace it.
    const Orvanta::Audio::AudioTrackInfo* info = track->audioTrackInfo();
    EXPECT_FALSE(info->enabled);
    track->clearDirty();
    track->addToGroup("lane");
    EXPECT_EQ(track->groupId(), "lane");
    EXPECT_TRUE(info->enabled);
    EXPECT_TRUE(track->isDirty());
    track->setEnable(false);
    EXPECT_FALSE(info->enabled);
    EXPECT_FALSE(track->enabled());
    // The switch goes back on before the track leaves its group, so the silence checked below can
    // come only from the missing group.
    track->setEnable(true);
    track->removeFromGroup();
    EXPECT_EQ(track->groupId(), "");
    EXPECT_FALSE(info->enabled);
    EXPECT_TRUE(track->enabled());
}

TEST(QKAudioTrack, CopiesHaveTheirOwnIdAndNoGroup) {
    std::unique_ptr<QKAudioTrackImpl> track = toneTrack();
    track->setSpeed(2.0f);
    track->setOffsetTime(0.25);
    track->setVolume(0.3f);
    track->setEnable(false);
    // The source gets a group and a field so that their absence from the copy is a result of
    // cloning and not of there having been nothing to copy.
    track->addToGroup("lane");
    track->setField("k", "v");
    // clone() returns a raw pointer that the caller owns.
    std::unique_ptr<QKAudioTrackImpl> copy(track->clone());
    EXPECT_NE(copy->trackId(), track->trackId());
    EXPECT_EQ(copy->groupId(), "");
    EXPECT_FALSE(copy->audioTrackInfo()->enabled);
    EXPECT_FALSE(copy->enabled());
    EXPECT_FLOAT_EQ(copy->volume(), 0.3f);
    EXPECT_FLOAT_EQ(copy->speed(), 2.0f);
    // The offset of 0.25 s at speed 2 is 0.5 s of source, and the full 1 s of tone lasts 0.5 s,
    // which gives the out point 0.75 and the anchor 0.25 - 0.5 = -0.25.
    expectTimes(*copy, {0, 0.25, 0.75, -0.25, 0.5, 1});
    EXPECT_EQ(copy->resource()->resourcePath(), EditFixtures::toneWav());
    EXPECT_TRUE(copy->fields().empty());
    // A group alone does not make the copy audible, because it also took over the switch that was
    // turned off.
    copy->addToGroup("other");
    EXPECT_FALSE(copy->audioTrackInfo()->enabled);
}

class QKAudioTrackJson : public EditFixtures::AudioEditTest {};

TEST_F(QKAudioTrackJson, WrittenInOrderAndReadBack) {
    QKAudioTrackImpl* track = addTrack(EditFixtures::toneWav());
    ASSERT_NE(track, nullptr);
    track->setSpeed(2.0f);
    track->setOffsetTime(0.125);
    track->setStartTime(3);
    track->setVolume(0.5f);
    track->setFadeInDuration(0.25);
    track->setFadeOutDuration(0.125);
    track->setPitch(1.5f);
    track->setLoop(true);
    track->setEnable(false);
    track->setField("b", "2");
    track->setField("a", "1");
    // Offset 0.125 plus start 3 puts the in point at 3.125. The 1 s of source at speed 2 lasts 0.5
    // s, so the out point is 3.625.
    const double in = track->trackDisplayTime();
    const double out = in + track->trackDuration();
    EXPECT_NEAR(in, 3.125, 1e-6);

    const std::string text = write(*track);
    const std::string key = mInternal->addResource(track->resource());
    // The times are written in source terms: "start" is the anchor, 3.125 - 0.25 = 2.875, not the
    // start time 3, "offset" is the source offset 0.125 * 2 = 0.25, and "dur" the source duration
    // 1. The fields come out sorted by key although "b" was set first. The key matches only if
    // adding the same resource again returns the key already written.
    EXPECT_EQ(text, "{\"type\":3,\"pack\":\"" + key + "\",\"id\":\"" + track->trackId() +
                        "\",\"enable\":false,\"start\":2.875,\"offset\":0.25,\"dur\":1.0,\"vol\":0.5,"
                        "\"fade_in\":0.25,\"fade_out\":0.125,\"speed\":2.0,\"pitch\":1.5,\"loop\":true,"
                        "\"extra_data\":{\"a\":\"1\",\"b\":\"2\"}}");
    EXPECT_EQ(TestUtil::jqCompact({text}).size(), 1u);

    // Read back: same times at speed 2, disabled, silent until grouped,
    // with the resource of the registry. The original leaves the mix first
    // (one track per id) but stays alive: the registry points at its
    // resource.
    const std::string id = track->trackId();
    mAudio->removeTrack(id);
    rapidjson::Document json;
    ASSERT_TRUE(parseJsonText(text, json));
    // Starts at a value other than success, so the 0 expected below proves that the call wrote it.
    QKDN_ERROR_CODE error = -7;
    QKAudioTrackImpl* loaded = mAudio->addTrackFromJson(mInternal, json, &error);
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(error, 0);
    EXPECT_FALSE(loaded->enabled());
    EXPECT_FALSE(loaded->audioTrackInfo()->enabled);
    EXPECT_NEAR(loaded->trackDisplayTime(), in, 1e-6);
    EXPECT_NEAR(loaded->trackDisplayTime() + loaded->trackDuration(), out, 1e-6);
    EXPECT_FLOAT_EQ(loaded->speed(), 2.0f);
    EXPECT_FLOAT_EQ(loaded->volume(), 0.5f);
    EXPECT_FLOAT_EQ(loaded->pitch(), 1.5f);
    EXPECT_DOUBLE_EQ(loaded->fadeInDuration(), 0.25);
    EXPECT_TRUE(loaded->loop());
    EXPECT_EQ(loaded->getField("a"), "1");
    EXPECT_EQ(loaded->resource()->resourcePath(), EditFixtures::toneWav());
    EXPECT_EQ(loaded->audioTrackInfo()->path, EditFixtures::toneWav());
    // Writing the loaded track again must give identical text, which also covers the id, the fade
    // out and both fields not compared one by one above.
    EXPECT_EQ(write(*loaded), text);
    EXPECT_TRUE(loaded->isDirty());
    // The loaded track leaves the mix before it is freed. The original goes last, through the
    // manager.
    mAudio->removeTrack(loaded->trackId());
    delete loaded;
    mInternal->deleteTrack(id);
}

// The result must not depend on the order of the members, except that the later of "enable" and
// "c_enable" wins. Members of the wrong type and a speed that is not positive are ignored and
// leave the defaults.
TEST_F(QKAudioTrackJson, MemberOrderAndTypes) {
    const std::string key = "pack-key";
    QKDNResource tone(QKDNResourceTypeAudioFile, EditFixtures::toneWav());
    // The registry is filled by the document reader; the test files the
    // resource itself.
    const std::string registered = mInternal->addResource(&tone);
    struct Row {
        std::string members;
        // Expected in and out points. The first three rows hold the same members: in = 1 + 0.5 =
        // 1.5, since the offset is source time added to the anchor, and out = 1.5 + 2 / 2 = 2.5.
        // With every type wrong, the duration stays 0, so both points are 0.
        double in, out, speed;
        bool enabled;
    } rows[] = {
        {"\"start\":1,\"offset\":0.5,\"dur\":2,\"speed\":2", 1.5, 2.5, 2, true},
        {"\"speed\":2,\"start\":1,\"offset\":0.5,\"dur\":2", 1.5, 2.5, 2, true},
        {"\"dur\":2,\"speed\":2,\"offset\":0.5,\"start\":1", 1.5, 2.5, 2, true},
        {"\"start\":1,\"dur\":1,\"enable\":false,\"c_enable\":true", 1, 2, 1, true},
        {"\"c_enable\":true,\"enable\":false,\"dur\":1", 0, 1, 1, false},
        {"\"start\":\"1\",\"speed\":\"2\",\"enable\":1,\"dur\":true", 0, 0, 1, true},
        {"\"start\":2,\"dur\":1,\"speed\":-1", 2, 3, 1, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.members);
        rapidjson::Document json;
        ASSERT_TRUE(parseJsonText("{\"type\":3,\"pack\":\"" + registered + "\"," + row.members + "}", json));
        // Built by the constructor without adding it to a group, so the record stays disabled even
        // in the rows where the switch is on.
        std::unique_ptr<QKAudioTrackImpl> track(new QKAudioTrackImpl(mInternal, json));
        EXPECT_NEAR(track->trackDisplayTime(), row.in, 1e-6);
        EXPECT_NEAR(track->trackDisplayTime() + track->trackDuration(), row.out, 1e-6);
        EXPECT_FLOAT_EQ(track->speed(), static_cast<float>(row.speed));
        EXPECT_EQ(track->enabled(), row.enabled);
        EXPECT_FALSE(track->audioTrackInfo()->enabled);
    }
    // An unknown pack leaves the track without a path.
    rapidjson::Document json;
    // This key was never registered, unlike the one the rows use, so the lookup finds no resource.
    ASSERT_TRUE(parseJsonText("{\"type\":3,\"pack\":\"" + key + "\",\"dur\":1}", json));
    QKAudioTrackImpl orphan(mInternal, json);
    EXPECT_EQ(orphan.audioTrackInfo()->path, "");
    EXPECT_FALSE(orphan.isValid());
}
