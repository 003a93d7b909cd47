// The effect base over a track with a settable average speed, source offset
// and duration: defaults, display and source seconds, placement by follow
// type, visibility, one cycle, copies and the "base" JSON block.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include <rapidjson/document.h>

#include "Edit/Effects/QKAnimationEffectImpl.h"
#include "Edit/Effects/QKBaseEffectImpl.h"
#include "Edit/Effects/QKFilterEffectImpl.h"
#include "Edit/Effects/QKGenericEffectImpl.h"
#include "Edit/Packages/QKPackage.h"
#include "Edit/Effects/QKTrackAnimationEffectImpl.h"
#include "Edit/Effects/QKVideoEffectImpl.h"
#include "Edit/EditTestTracks.h"
#include "support/TestUtil.h"

using namespace QKEdit;
using EditFixtures::EditTrackTest;
using EditFixtures::TestRenderTrack;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// A track whose average speed the test sets.
class SpeedTrack : public TestRenderTrack {
public:
    using TestRenderTrack::TestRenderTrack;
    // Effects ask for this at each conversion, so a change takes hold on times that are already
    // stored.
    double averageSpeed() override { return mAverageSpeed; }
    void setAverageSpeed(double speed) { mAverageSpeed = speed; }
    // Source offset and duration stored as given, whatever the speed.
    void setSource(double offset, double duration) {
        const double speed = mAverageSpeed;
        // The track's setters scale by the average speed. Holding it at 1 during both calls makes
        // that a multiplication by one; the real speed is put back afterwards.
        mAverageSpeed = 1.0;
        setOffsetTime(offset);
        setDuration(duration);
        mAverageSpeed = speed;
    }

private:
    double mAverageSpeed = 1.0;
};

// The smallest kind: an optional package, and a count of timeline updates.
class TestEffect : public QKBaseEffectImpl {
public:
    TestEffect(QKRenderTrackImpl* track, QKDNEffectType type = QKDNEffectTypeAnimation)
        : QKBaseEffectImpl(track, type) {}
    // Only the base part is copied. The package stays empty and the update count starts at 0.
    TestEffect(QKRenderTrackImpl* track, TestEffect* source) : QKBaseEffectImpl(track, source) {}

    // Null until givePackage() is called, which is how the cases get an effect without a package.
    QKPackage* package() override { return mPackage.get(); }
    // Only counts, so a case can tell an accepted change from a refused one.
    void updateTimeLine() override { ++updates; }

    // A package whose one pass lasts seconds.
    void givePackage(double seconds) {
        mPackage = std::make_unique<QKPackage>(QKDNResourceTypeAnimation);
        // The length is the only thing filled in; the cycle arithmetic needs nothing else from the
        // package.
        mPackage->resourceData()->setDuration(seconds);
    }
    double storedStart() const { return mStartTime; }
    double storedDuration() const { return mDuration; }
    // Writes the source seconds straight into the fields, past the speed conversion, the checks
    // and the timeline update of the public setters.
    void store(double start, double duration) {
        mStartTime = start;
        mDuration = duration;
    }

    int updates = 0;

private:
    std::unique_ptr<QKPackage> mPackage;
};

std::string writeEffect(TestEffect& effect) {
    rapidjson::StringBuffer buffer;
    QKJsonWriter writer(buffer);
    // The effect writes only its "base" member, so the enclosing object has to be opened and
    // closed around it.
    writer.StartObject();
    effect.toJson(writer);
    writer.EndObject();
    return buffer.GetString();
}

void readEffect(TestEffect& effect, const std::string& text) {
    rapidjson::Document document;
    document.Parse(text.c_str(), text.size());
    // A failed assertion leaves this helper only. The effect is then unread and the caller carries
    // on, with the text shown in the message.
    ASSERT_FALSE(document.HasParseError()) << text;
    effect.loadFromJson(document);
}

bool logged(const std::string& out, const std::string& level, const std::string& text) {
    for (const std::string& line : TestUtil::splitLines(out)) {
        // Level and text must be found on the same line; a match spread over two lines does not
        // count.
        if (line.find("[" + level + "]") != std::string::npos && line.find(text) != std::string::npos) {
            return true;
        }
    }
    return false;
}

class QKBaseEffectTest : public EditTrackTest {
protected:
    SpeedTrack* addSpeedTrack() {
        auto* track = new SpeedTrack(mInternal, 16, 16, EditFixtures::Rgba{255, 0, 0, 255});
        // Entered under its own id, so the edit knows the track as it knows those made by the
        // fixture.
        mInternal->tracks()[track->trackId()] = track;
        return track;
    }
};

}  // namespace

TEST(QKBaseEffectKinds, PlaceholderKindsSitOnTheBase) {
    // The extra parentheses are needed: without them the macro would take the comma between the
    // template arguments as one between its own.
    EXPECT_TRUE((std::is_base_of<QKBaseEffectImpl, QKFilterEffectImpl>::value));
    EXPECT_TRUE((std::is_base_of<QKBaseEffectImpl, QKAnimationEffectImpl>::value));
    EXPECT_TRUE((std::is_base_of<QKBaseEffectImpl, QKVideoEffectImpl>::value));
    EXPECT_TRUE((std::is_base_of<QKBaseEffectImpl, QKGenericEffectImpl>::value));
    EXPECT_TRUE((std::is_base_of<QKBaseEffectImpl, QKTrackAnimationEffectImpl>::value));
    // One shared interface object: the conversions are not ambiguous.
    EXPECT_TRUE((std::is_convertible<QKFilterEffectImpl*, QKDNBaseEffect*>::value));
    // A conversion to an ambiguous base is not allowed, so this would turn false if the interface
    // were inherited twice without being virtual.
    EXPECT_TRUE((std::is_convertible<QKGenericEffectImpl*, QKDNBaseEffect*>::value));
    EXPECT_TRUE((std::is_convertible<QKTrackAnimationEffectImpl*, QKDNBaseEffect*>::value));
}

TEST_F(QKBaseEffectTest, NewEffectDefaults) {
    SpeedTrack* track = addSpeedTrack();
    // The track gets a real length, so a duration of 0 below belongs to the effect and does not
    // come from an empty track.
    track->setSource(0, 10);
    TestEffect effect(track, QKDNEffectTypeFilter);
    TestEffect other(track);
    EXPECT_EQ(effect.type(), QKDNEffectTypeFilter);
    EXPECT_EQ(effect.speed(), 1.0f);
    EXPECT_EQ(effect.startTime(), 0.0);
    EXPECT_EQ(effect.duration(), 0.0);
    EXPECT_EQ(effect.followType(), QKDNEffectTimeFollowStart);
    EXPECT_EQ(effect.extendType(), QKDNEffectTimeExtendStretch);
    EXPECT_TRUE(TestUtil::matchesRegex(effect.uuid(), "effect_.+")) << effect.uuid();
    EXPECT_NE(effect.uuid(), other.uuid());
    EXPECT_FALSE(effect.isValid());
    EXPECT_TRUE(effect.fields().empty());
    // The times straddle 0 closely because the window test has a small tolerance at its start. A
    // window of no length must not become visible through it.
    for (double t : {-1e-7, 0.0, 1e-7, 1.0, 9.0}) {
        EXPECT_FALSE(effect.visibleAtTime(t)) << t;
    }
    EXPECT_EQ(effect.updates, 0);
}

TEST_F(QKBaseEffectTest, DisplaySecondsAreScaledBySourceSpeed) {
    SpeedTrack* track = addSpeedTrack();
    track->setAverageSpeed(2.0);
    TestEffect effect(track);
    effect.setStartTime(1.5);
    // Source seconds are display seconds times the average speed: 1.5 * 2 = 3, and 4 * 2 = 8 for
    // the duration.
    EXPECT_EQ(effect.storedStart(), 3.0);
    EXPECT_EQ(effect.startTime(), 1.5);
    effect.setDuration(4);
    EXPECT_EQ(effect.storedDuration(), 8.0);
    EXPECT_EQ(effect.duration(), 4.0);
    // One for each setter call; the getters add none.
    EXPECT_EQ(effect.updates, 2);
    // The speed is read at every use.
    track->setAverageSpeed(4.0);
    // The stored values stay at 3 and 8 and are now divided by 4, giving 0.75 and 2.
    EXPECT_EQ(effect.startTime(), 0.75);
    EXPECT_EQ(effect.duration(), 2.0);

    // At exactly 1.0 the stored start comes back bit for bit.
    track->setAverageSpeed(1.0);
    for (double start : {0.1, 1.0 / 3.0, 123.456789e-3, -7.25}) {
        effect.setStartTime(start);
        const double read = effect.startTime();
        // Compares the bytes, which is stricter than a comparison of values. Numbers such as 0.1
        // have no exact binary form, so a rounding step on the way in or out would show.
        EXPECT_EQ(std::memcmp(&read, &start, sizeof read), 0) << start;
    }
}

TEST_F(QKBaseEffectTest, PlacementByFollowType) {
    // The track's source runs from 2 to 12. With start 1 and duration 3, follow 0 keeps the start
    // at 1, follow 1 gives 2 + 1 = 3, follow 2 counts back from the end, 12 - 1 - 3 = 8, and
    // follow 3 takes the whole of 2 to 12. Other numbers give an empty window at 0. Visibility
    // begins and ends about a microsecond early: 5e-7 before the start is in, and 5e-7 before the
    // end is already out.
    struct Row {
        int follow;
        double start, duration;  // stored, source seconds
        double rawStart, rawDuration;
        std::vector<double> visible, hidden;
    } rows[] = {
        {0, 1, 3, 1, 3, {1 - 5e-7, 1, 3.99}, {1 - 1.5e-6, 4 - 5e-7, 4}},
        {1, 1, 3, 3, 3, {2.9999995, 3, 5.99}, {3 - 1.5e-6, 5.9999995, 6}},
        {2, 1, 3, 8, 3, {8, 10.9999, 11 - 1.5e-6}, {8 - 1.5e-6, 11 - 5e-7, 11}},
        {3, 1, 3, 2, 10, {2, 11.99}, {1.99, 12 - 5e-7, 12}},
        {5, 1, 3, 0, 0, {}, {-1e-7, 0, 1, 2, 3}},
        {-1, 1, 3, 0, 0, {}, {0, 1, 2, 3}},
    };
    SpeedTrack* track = addSpeedTrack();
    track->setSource(2, 10);
    for (const Row& row : rows) {
        SCOPED_TRACE("follow " + std::to_string(row.follow));
        TestEffect effect(track);
        // The cast lets numbers without a named value, such as 5 and -1, reach the effect.
        effect.setEffectFollowType(QKDNEffectTimeFollowType(row.follow));
        // Stored directly, so the row's numbers arrive unscaled and uncut.
        effect.store(row.start, row.duration);
        EXPECT_DOUBLE_EQ(effect.rawStartTime(), row.rawStart);
        EXPECT_DOUBLE_EQ(effect.rawDuration(), row.rawDuration);
        for (double t : row.visible) {
            // The average speed is 1 here, so display and source seconds are the same number.
            EXPECT_TRUE(effect.visibleAtTime(t)) << t;
        }
        for (double t : row.hidden) {
            EXPECT_FALSE(effect.visibleAtTime(t)) << t;
        }
    }
}

TEST_F(QKBaseEffectTest, WholeTrackAndUnknownFollowTypes) {
    SpeedTrack* track = addSpeedTrack();
    track->setSource(2, 10);
    track->setAverageSpeed(2.0);
    TestEffect whole(track);
    whole.setStartTime(1.5);
    whole.setEffectFollowType(QKDNEffectTimeFollowWholeTrack);
    // The stored start is 3, but under this follow type it has no say in where the effect begins.
    EXPECT_EQ(whole.startTime(), 0.0);
    EXPECT_EQ(whole.duration(), track->trackDuration());
    // The track's full source length. The raw getters do not divide by the average speed of 2.
    EXPECT_EQ(whole.rawDuration(), 10.0);
    whole.setDuration(1.25);
    // The requested 1.25 s would be 2.5 source seconds; the whole track's 10 is stored in its
    // place.
    EXPECT_EQ(whole.storedDuration(), 10.0);
    // The stored start is not converted when the anchor changes.
    whole.setEffectFollowType(QKDNEffectTimeFollowStart);
    EXPECT_EQ(whole.storedStart(), 3.0);
    // The old stored start of 3 counts again, now from the source offset: 2 + 3 = 5.
    EXPECT_EQ(whole.rawStartTime(), 5.0);

    TestEffect nowhere(track);
    nowhere.setStartTime(1.5);
    nowhere.setEffectFollowType(QKDNEffectTimeFollowType(5));
    nowhere.setDuration(4);
    // An unknown follow type allows no length, so the 8 source seconds asked for are cut to 0.
    EXPECT_EQ(nowhere.storedDuration(), 0.0);
    // The display getter still divides the stored 3 by the speed of 2, although the raw start of
    // an unknown type is 0. The two getters need not agree.
    EXPECT_EQ(nowhere.startTime(), 1.5);
    EXPECT_EQ(nowhere.rawStartTime(), 0.0);
    // The window starts at 0 but has no length, so even its first moment is outside.
    EXPECT_FALSE(nowhere.visibleAtTime(0));
}

TEST_F(QKBaseEffectTest, SettersStoreUncheckedAndUpdateTheTimeline) {
    SpeedTrack* track = addSpeedTrack();
    TestEffect effect(track);
    effect.setEffectFollowType(QKDNEffectTimeFollowType(-3));
    effect.setEffectExtendType(QKDNEffectTimeExtendType(9));
    effect.setSpeed(-2.5f);
    effect.setStartTime(-1);
    effect.setDuration(-2);
    EXPECT_EQ(effect.followType(), -3);
    EXPECT_EQ(effect.extendType(), 9);
    EXPECT_EQ(effect.speed(), -2.5f);
    EXPECT_EQ(effect.startTime(), -1.0);
    // The exception among the setters: a negative duration becomes 0, while a negative start or
    // speed is kept as given.
    EXPECT_EQ(effect.storedDuration(), 0.0);
    // One for each of the five calls, the shortened duration included.
    EXPECT_EQ(effect.updates, 5);
}

TEST_F(QKBaseEffectTest, NonFiniteTimesAndSpeedsAreRefused) {
    SpeedTrack* track = addSpeedTrack();
    track->setAverageSpeed(2.0);
    TestEffect effect(track);
    effect.setStartTime(1);
    effect.setDuration(2);
    effect.setSpeed(0.5f);
    // The three calls above have counted already; from here on the count must stay at 0.
    effect.updates = 0;
    // The messages can only be read from the output of a child process. What the child does to the
    // effect is not seen here, so the state is judged inside it and handed back as the exit code.
    const TestUtil::ChildResult child = TestUtil::runInChild([&] {
        effect.setStartTime(kNaN);
        effect.setStartTime(kInf);
        // Finite as passed in, but doubled by the average speed it exceeds the largest double,
        // about 1.8e308. The check therefore has to look at the converted value.
        effect.setStartTime(1e308);  // infinite in source seconds
        effect.setDuration(-kInf);
        effect.setDuration(kNaN);
        effect.setSpeed(std::numeric_limits<float>::quiet_NaN());
        effect.setSpeed(std::numeric_limits<float>::infinity());
        // The output is buffered when it does not go to a terminal, so it is flushed before the
        // child ends.
        fflush(stdout);
        // The values from before the refused calls: 1 * 2 = 2, 2 * 2 = 4, and the speed of 0.5.
        const bool kept = effect.storedStart() == 2.0 && effect.storedDuration() == 4.0 && effect.speed() == 0.5f;
        return kept && effect.updates == 0 ? 0 : 1;
    });
    ASSERT_TRUE(child.exited) << child.err;
    EXPECT_EQ(child.exitCode, 0);
    EXPECT_TRUE(logged(child.out, "ERROR", "start")) << child.out;
    EXPECT_TRUE(logged(child.out, "ERROR", "duration")) << child.out;
    EXPECT_TRUE(logged(child.out, "ERROR", "speed")) << child.out;
    // Whatever was refused, the next document is valid JSON.
    EXPECT_EQ(TestUtil::jqCompact({writeEffect(effect)}).size(), 1u);
}

TEST_F(QKBaseEffectTest, OneCycleOfThePackage) {
    SpeedTrack* track = addSpeedTrack();
    TestEffect effect(track);
    // Without a package there is no pass to fit, so the call changes nothing and counts no update.
    effect.setDurationOfOneCycle(4);
    EXPECT_EQ(effect.speed(), 1.0f);
    EXPECT_EQ(effect.durationOfOneCycle(), 0.0);
    EXPECT_EQ(effect.updates, 0);

    effect.givePackage(2);
    EXPECT_TRUE(effect.isValid());
    EXPECT_EQ(effect.durationOfOneCycle(), 2.0);
    effect.setDurationOfOneCycle(4);
    // The speed is the package length over the wanted length: 2 / 4 = 0.5. Reading back divides
    // again, 2 / 0.5 = 4.
    EXPECT_EQ(effect.speed(), 0.5f);
    EXPECT_EQ(effect.durationOfOneCycle(), 4.0);
    EXPECT_EQ(effect.updates, 1);

    // Display seconds: at average speed 2 a pass of 4 display seconds is 8
    // source seconds.
    track->setAverageSpeed(2.0);
    effect.setDurationOfOneCycle(4);
    // 2 / 8 = 0.25. The way back is 2 / 0.25 = 8 source seconds, shown as 8 / 2 = 4.
    EXPECT_EQ(effect.speed(), 0.25f);
    EXPECT_EQ(effect.durationOfOneCycle(), 4.0);

    // Zero would be a division by zero, a negative length would give a negative speed, and NaN
    // would spread into it. All three leave the speed alone.
    for (double seconds : {0.0, -1.0, kNaN}) {
        effect.setDurationOfOneCycle(seconds);
        EXPECT_EQ(effect.speed(), 0.25f) << seconds;
    }
    // The two accepted calls only; the refused ones add nothing.
    EXPECT_EQ(effect.updates, 2);
}

TEST_F(QKBaseEffectTest, CopyForACopiedTrack) {
    SpeedTrack* track = addSpeedTrack();
    // This track keeps the average speed of 1, which makes stored and displayed times differ
    // between source and copy.
    SpeedTrack* other = addSpeedTrack();
    track->setAverageSpeed(2.0);
    TestEffect source(track, QKDNEffectTypeVideoEffect);
    source.setStartTime(1.5);
    source.setDuration(4);
    source.setEffectFollowType(QKDNEffectTimeFollowEnd);
    source.setEffectExtendType(QKDNEffectTimeExtendOnce);
    source.setSpeed(0.75f);
    source.setField("k", "v");
    TestEffect copy(other, &source);
    EXPECT_EQ(copy.type(), QKDNEffectTypeVideoEffect);
    // The stored source seconds are taken over as they are, 1.5 * 2 = 3 and 4 * 2 = 8, not
    // converted to the new track's speed.
    EXPECT_EQ(copy.storedStart(), 3.0);
    EXPECT_EQ(copy.storedDuration(), 8.0);
    EXPECT_EQ(copy.followType(), QKDNEffectTimeFollowEnd);
    EXPECT_EQ(copy.extendType(), QKDNEffectTimeExtendOnce);
    EXPECT_EQ(copy.speed(), 0.75f);
    EXPECT_NE(copy.uuid(), source.uuid());
    EXPECT_TRUE(TestUtil::matchesRegex(copy.uuid(), "effect_.+"));
    // User fields stay behind: "k" is set on the source only.
    EXPECT_TRUE(copy.fields().empty());
    // Read against the new track's speed of 1.
    EXPECT_EQ(copy.startTime(), 3.0);
}

TEST_F(QKBaseEffectTest, BaseBlockIsWrittenInOrder) {
    SpeedTrack* track = addSpeedTrack();
    track->setAverageSpeed(2.0);
    TestEffect effect(track, QKDNEffectTypeTrackAnimation);
    // Reading is the way to give an effect a known uuid, so the whole text can be compared below.
    readEffect(effect, R"({"base":{"uuid":"effect_fixed"}})");
    effect.setStartTime(1.5);
    effect.setDuration(4);
    effect.setSpeed(0.3f);
    effect.setEffectExtendType(QKDNEffectTimeExtendLoop);
    const std::vector<std::string> plain = TestUtil::jqCompact({writeEffect(effect)});
    ASSERT_EQ(plain.size(), 1u);
    // No "extra_data" member appears as long as there are no user fields.
    EXPECT_EQ(plain[0],
              R"({"base":{"uuid":"effect_fixed","type":7,"start":3,"dur":8,"fo_type":1,"ext_type":1,)"
              R"("speed":0.30000001192092896}})");
    // jq prints whole numbers without a fraction; the text writes them as doubles
    // and the speed as the widened float.
    const std::string text = writeEffect(effect);
    EXPECT_NE(text.find(R"("start":3.0,"dur":8.0,)"), std::string::npos) << text;
    rapidjson::Document document;
    document.Parse(text.c_str());
    ASSERT_TRUE(document.IsObject());
    // The comparison is exact: the float is widened, not rounded to 0.3, and enough digits are
    // written to get it back.
    EXPECT_EQ(document["base"]["speed"].GetDouble(), static_cast<double>(0.3f));
    EXPECT_EQ(document["base"]["speed"].GetDouble(), 0.30000001192092896);

    // Set in reverse order on purpose: the pattern below expects the names sorted, and the block
    // as the last member of "base".
    effect.setField("b", "2");
    effect.setField("a", "1");
    const std::vector<std::string> withFields = TestUtil::jqCompact({writeEffect(effect)});
    ASSERT_EQ(withFields.size(), 1u);
    EXPECT_TRUE(TestUtil::matchesRegex(withFields[0],
                                       R"(.*"speed":[^,]*,"extra_data":\{"a":"1","b":"2"\}\}\})"))
        << withFields[0];
}

TEST_F(QKBaseEffectTest, BaseBlockIsRead) {
    SpeedTrack* track = addSpeedTrack();
    track->setAverageSpeed(2.0);
    // The effect starts with uuid effect_x, start 1, duration 2, follow 1, extend 2 and speed 1. A
    // row that expects one of these says that the member is absent or was passed over. A bad
    // member does not stop the others: a speed of 1e39 is beyond float, yet the duration beside it
    // is taken. 4294967296 is 2 to the power of 32, so it does not fit a 32-bit integer, and the
    // follow type stays at 1 and is not cut to 0.
    struct Row {
        const char* name;
        const char* json;
        const char* uuid;
        double start, duration;
        int follow, extend;
        float speed;
        const char* field;  // value of user field "k"
    } rows[] = {
        {"all members", R"({"base":{"uuid":"effect_a","type":5,"start":3,"dur":8.5,"fo_type":2,"ext_type":0,)"
                        R"("speed":2,"extra_data":{"k":"v","n":1}}})",
         "effect_a", 3, 8.5, 2, 0, 2.0f, "v"},
        {"type string, speed applies", R"({"base":{"type":"filter","speed":2}})", "effect_x", 1, 2, 1, 2, 2.0f,
         ""},
        {"base array", R"({"base":[{"start":9}],"speed":3})", "effect_x", 1, 2, 1, 2, 1.0f, ""},
        {"base string", R"({"base":"x"})", "effect_x", 1, 2, 1, 2, 1.0f, ""},
        {"no base", R"({"start":9,"extra_data":{"k":"v"}})", "effect_x", 1, 2, 1, 2, 1.0f, ""},
        {"empty base", R"({"base":{}})", "effect_x", 1, 2, 1, 2, 1.0f, ""},
        {"user fields only", R"({"base":{"extra_data":{"k":"w"}}})", "effect_x", 1, 2, 1, 2, 1.0f, "w"},
        {"later name wins", R"({"base":{"start":4,"start":5.5,"uuid":"effect_1","uuid":"effect_2"}})", "effect_2",
         5.5, 2, 1, 2, 1.0f, ""},
        {"first base taken", R"({"base":{"start":4},"base":{"start":6}})", "effect_x", 4, 2, 1, 2, 1.0f, ""},
        {"wrong kinds skipped",
         R"({"base":{"uuid":5,"start":"7","dur":null,"fo_type":1.5,"ext_type":"0","speed":true,"other":1}})",
         "effect_x", 1, 2, 1, 2, 1.0f, ""},
        {"other kind ignored", R"({"base":{"type":4,"start":0.25}})", "effect_x", 0.25, 2, 1, 2, 1.0f, ""},
        {"own kind", R"({"base":{"type":5}})", "effect_x", 1, 2, 1, 2, 1.0f, ""},
        {"speed beyond float", R"({"base":{"speed":1e39,"dur":6}})", "effect_x", 1, 6, 1, 2, 1.0f, ""},
        {"large integers", R"({"base":{"start":12345678901234,"fo_type":4294967296}})", "effect_x",
         12345678901234.0, 2, 1, 2, 1.0f, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TestEffect effect(track, QKDNEffectTypeAnimation);
        // Fills the fields without a timeline update, so the count at the end speaks for the
        // reading alone.
        effect.store(1, 2);
        readEffect(effect, R"({"base":{"uuid":"effect_x"}})");
        // The second read goes over the first; members it does not name keep their values.
        readEffect(effect, row.json);
        EXPECT_EQ(effect.uuid(), row.uuid);
        // The kind is fixed when the effect is made, whatever the document says.
        EXPECT_EQ(effect.type(), QKDNEffectTypeAnimation);
        // The average speed is 2, so a start of 3 would show up as 6 if reading scaled it.
        EXPECT_EQ(effect.storedStart(), row.start);
        EXPECT_EQ(effect.storedDuration(), row.duration);
        EXPECT_EQ(effect.followType(), row.follow);
        EXPECT_EQ(effect.extendType(), row.extend);
        EXPECT_EQ(effect.speed(), row.speed);
        // A field that was never set reads as an empty string.
        EXPECT_EQ(effect.getField("k"), row.field);
        // Stored as source seconds, without a timeline update.
        EXPECT_EQ(effect.updates, 0);
    }
}

TEST_F(QKBaseEffectTest, ReadingLogsARefusedKind) {
    SpeedTrack* track = addSpeedTrack();
    TestEffect effect(track, QKDNEffectTypeGeneric);
    const TestUtil::ChildResult child = TestUtil::runInChild([&] {
        readEffect(effect, R"({"base":{"type":8}})");
        // Divides the output in two, so messages from the matching kind can be told from those of
        // the refused one.
        std::printf("@\n");
        readEffect(effect, R"({"base":{"type":4}})");
        readEffect(effect, R"({"base":{"speed":1e39}})");
        fflush(stdout);
        // Neither refusal may leave a trace: the kind stays and the speed is still the default.
        return effect.type() == QKDNEffectTypeGeneric && effect.speed() == 1.0f ? 0 : 1;
    });
    ASSERT_TRUE(child.exited) << child.err;
    EXPECT_EQ(child.exitCode, 0);
    const size_t mark = child.out.find("@\n");
    ASSERT_NE(mark, std::string::npos) << child.out;
    // Type 8 is the effect's own kind here, so it passes in silence.
    EXPECT_FALSE(logged(child.out.substr(0, mark), "WARNING", "kind")) << child.out;
    EXPECT_TRUE(logged(child.out.substr(mark), "WARNING", "kind 4")) << child.out;
    EXPECT_TRUE(logged(child.out.substr(mark), "ERROR", "speed")) << child.out;
}

TEST_F(QKBaseEffectTest, WrittenBlockReadsBack) {
    SpeedTrack* track = addSpeedTrack();
    track->setAverageSpeed(2.0);
    TestEffect source(track, QKDNEffectTypeFilter);
    // Neither this nor the third below has an exact binary form, so the equal values further down
    // require every needed digit in the text.
    source.setStartTime(0.1);
    source.setDuration(1.0 / 3.0);
    source.setEffectFollowType(QKDNEffectTimeFollowEnd);
    source.setEffectExtendType(QKDNEffectTimeExtendLoopAtSpeed);
    source.setSpeed(0.3f);
    // Two bytes of UTF-8 and a pair of quotes: the first must pass through unchanged, the second
    // must be escaped in the text and restored on reading.
    source.setField("name", "caf\xC3\xA9 \"quoted\"");
    TestEffect copy(track, QKDNEffectTypeFilter);
    readEffect(copy, writeEffect(source));
    // Reading takes over the uuid, where the copying constructor makes a new one.
    EXPECT_EQ(copy.uuid(), source.uuid());
    EXPECT_EQ(copy.storedStart(), source.storedStart());
    EXPECT_EQ(copy.storedDuration(), source.storedDuration());
    EXPECT_EQ(copy.startTime(), source.startTime());
    EXPECT_EQ(copy.followType(), QKDNEffectTimeFollowEnd);
    EXPECT_EQ(copy.extendType(), QKDNEffectTimeExtendLoopAtSpeed);
    EXPECT_EQ(copy.speed(), 0.3f);
    EXPECT_EQ(copy.fields(), source.fields());
}
