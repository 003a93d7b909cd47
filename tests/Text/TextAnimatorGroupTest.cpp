// Text animation presets: loading, the window on the caller's time line,
// speed and loop, copies and derived loaders.
#include <gtest/gtest.h>

#include <rapidjson/pointer.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "Text/AnimateOpacity.h"
#include "Text/AnimateRotation.h"
#include "Text/AnimationTestUtil.h"
#include "Text/TextAnimatorGroup.h"
#include "support/TestUtil.h"

using AnimationTestUtil::parse;
using Orvanta::Core::AnimateOpacity;
using Orvanta::Core::BaseAnimation;
using Orvanta::Core::TextAnimator;
using Orvanta::Core::TextAnimatorGroup;

namespace {

// Reads what the group keeps to itself.
class ProbeGroup : public TextAnimatorGroup {
public:
    using TextAnimatorGroup::TextAnimatorGroup;
    // mLength is the preset's own length in seconds, mDuration that of the window on the caller's
    // time line. Loading sets the first and leaves the second at 0.
    double length() const { return mLength; }
    double duration() const { return mDuration; }
    double startTime() const { return mStartTime; }
    float speed() const { return mSpeed; }
    bool loop() const { return mLoop; }
};

// An opacity whose percent equals the frame, from frame 0 to 60.
std::string frameOpacity() {
    std::string values;
    // The values run to frame 60, past the 50 frames of the presets this is timed with. A group
    // that overran its length would read above 50 instead of being held there by the last value.
    for (int i = 0; i <= 60; ++i) {
        values += (i ? ", " : "") + std::to_string(i);
    }
    return R"({"opacity": {"index": 0, "value": [)" + values + "]}}";
}

// head is pasted straight before the animator member, so it must be empty or end in a comma.
std::string preset(const std::string& head, const std::string& animators) {
    return "{" + head + R"("animator": [)" + animators + "]}";
}

// The preset frame the first animator was prepared for.
double presetFrame(const TextAnimatorGroup& g) {
    // Needs a first animator whose table holds an opacity: at() throws if either is missing.
    // readValue() gives a fraction, so the value 12 comes back as 0.12 and is scaled by 100.
    // Reading also settles the opacity's pending change, which matters to changed().
    auto* opacity =
        dynamic_cast<AnimateOpacity*>(g.animations().at(0)->mProperties.at(BaseAnimation::Opacity));
    return opacity->readValue() * 100.0;
}

TEST(TextAnimatorGroup, ReadsThePreset) {
    struct Case {
        const char* what;
        std::string json;
        bool valid;
        int64_t frames;
        double length;
        float fps;
        std::string name;
        int32_t textSize;
        size_t animators;
    };
    const std::string two = frameOpacity() + ", " + R"({"rotate": {"value": [1]}})";
    // length is frames divided by fps: 50 / 25 = 2 seconds, and 0 when fps is 0 or missing. A
    // duration counts only as an integer, so 50.0 leaves both frames and length at 0. Validity
    // rests on a non-empty animator array alone: [{}, 3] still gives two animators and a valid
    // group, while good timing without animators does not.
    const std::vector<Case> cases = {
        {"fps 25, duration 50",
         preset(R"("description": "Fly in", "fps": 25, "duration": 50, "text_property": {"size": 72},)", two),
         true, 50, 2, 25, "Fly in", 72, 2},
        {"duration as a double", preset(R"("fps": 25, "duration": 50.0,)", two), true, 0, 0, 25, "", 0, 2},
        {"fps missing", preset(R"("duration": 50,)", two), true, 50, 0, 0, "", 0, 2},
        {"fps after duration", R"({"duration": 50, "fps": 25.5, "animator": [{}]})", true, 50, 50 / 25.5,
         25.5f, "", 0, 1},
        {"fps 0", preset(R"("fps": 0, "duration": 50,)", two), true, 50, 0, 0, "", 0, 2},
        {"empty animator array", R"({"description": "x", "fps": 30, "duration": 60, "animator": []})", false,
         60, 2, 30, "x", 0, 0},
        {"no animator", R"({"fps": 30, "duration": 60, "text_property": {"size": 40}})", false, 60, 2, 30, "",
         40, 0},
        {"animator not an array", R"({"animator": {"opacity": {}}})", false, 0, 0, 0, "", 0, 0},
        {"wrong types", R"({"description": 5, "fps": "25", "duration": "50", "text_property": {"size": 7.5},
                            "animator": [{}, 3]})",
         true, 0, 0, 0, "", 0, 2},
        {"not an object", "[1]", false, 0, 0, 0, "", 0, 0},
    };
    for (const Case& c : cases) {
        ProbeGroup g(parse(c.json));
        EXPECT_EQ(g.isValid(), c.valid) << c.what;
        EXPECT_EQ(g.frame(), c.frames) << c.what;
        EXPECT_DOUBLE_EQ(g.length(), c.length) << c.what;
        EXPECT_EQ(g.frameRate(), c.fps) << c.what;
        EXPECT_EQ(g.name(), c.name) << c.what;
        EXPECT_EQ(g.textSize(), c.textSize) << c.what;
        EXPECT_EQ(g.animations().size(), c.animators) << c.what;
        EXPECT_FALSE(g.isVisible()) << c.what;
        EXPECT_EQ(g.speed(), 1) << c.what;
        EXPECT_TRUE(g.loop()) << c.what;
        EXPECT_EQ(g.duration(), 0) << c.what;
    }
}

TEST(TextAnimatorGroup, ReadsPresetFiles) {
    TestUtil::TempDir dir;
    ASSERT_TRUE(TestUtil::writeFile(dir.file("ok.json"),
                                    "  " + preset(R"("fps": 25, "duration": 50,)", frameOpacity()) + "\n"));
    // The trailing {} is a second root value after a complete preset. The file is rejected whole,
    // so even its fps of 25 must not show up in the group.
    ASSERT_TRUE(TestUtil::writeFile(dir.file("bad.json"), preset(R"("fps": 25,)", frameOpacity()) + " {}"));
    ASSERT_TRUE(TestUtil::writeFile(dir.file("cut.json"), R"({"fps": 25, "duration": 50, "animator": [{)"));
    ASSERT_TRUE(TestUtil::writeFile(dir.file("empty.json"), ""));

    ProbeGroup ok(dir.file("ok.json"));
    EXPECT_TRUE(ok.isValid());
    EXPECT_EQ(ok.frame(), 50);
    EXPECT_DOUBLE_EQ(ok.length(), 2);
    EXPECT_EQ(ok.animations().size(), 1u);
    for (const std::string& path : {dir.file("bad.json"), dir.file("cut.json"), dir.file("empty.json"),
                                    dir.file("missing.json"), dir.path(), std::string()}) {
        ProbeGroup g(path);
        EXPECT_FALSE(g.isValid()) << path;
        EXPECT_TRUE(g.animations().empty()) << path;
        EXPECT_EQ(g.frame(), 0) << path;
        EXPECT_EQ(g.frameRate(), 0) << path;
        EXPECT_EQ(g.name(), "") << path;
        EXPECT_EQ(g.speed(), 1) << path;
        EXPECT_TRUE(g.loop()) << path;
    }
}

// The window is half open: start 10 and duration 5 cover 10 <= t < 15, so 14.999 is inside and 15
// is not.
TEST(TextAnimatorGroup, VisibleInsideItsWindow) {
    TextAnimatorGroup g(parse(preset(R"("fps": 25, "duration": 50,)", frameOpacity())));
    EXPECT_FALSE(g.isVisibleAtTime(0));  // the window starts empty
    g.setStartTime(10);
    g.setDuration(5);
    struct Case {
        double t;
        bool visible;
    };
    for (const Case& c :
         {Case{10, true}, Case{14.999, true}, Case{15, false}, Case{9.999, false}, Case{12, true}}) {
        EXPECT_EQ(g.isVisibleAtTime(c.t), c.visible) << c.t;
        g.prepareForTime(c.t);
        EXPECT_EQ(g.isVisible(), c.visible) << c.t;
    }

    TextAnimatorGroup none(parse(R"({"fps": 25, "duration": 50, "animator": []})"));
    none.setStartTime(10);
    none.setDuration(5);
    for (double t : {10.0, 12.0, 14.999}) {
        EXPECT_FALSE(none.isVisibleAtTime(t)) << t;
        none.prepareForTime(t);
        EXPECT_FALSE(none.isVisible()) << t;
        EXPECT_FALSE(none.changed()) << t;
    }
}

// The preset frame is (t - start) * speed, wrapped at the 2 second length when looping or clamped
// to it otherwise, times 25. At t 13.04 that is 3.04, wrapped to 1.04, frame 26; at speed 2 and t
// 11.5 it is 3, giving frame 25 when looping and 50 when held.
TEST(TextAnimatorGroup, PresetFramesOfTheCallersTime) {
    struct Case {
        const char* what;
        float speed;
        bool loop;
        double t;
        double frame;
    };
    const std::vector<Case> cases = {
        {"start", 1, true, 10, 0},
        {"half a second in", 1, true, 10.5, 12.5},
        {"wrapped at the length", 1, true, 12, 0},
        {"wrapped once", 1, true, 13.04, 26},
        {"held at the length", 1, false, 12, 50},
        {"held after the length", 1, false, 14.5, 50},
        {"not yet at the length", 1, false, 11.2, 30},
        {"speed 2, 1.5 s in", 2, true, 11.5, 25},
        {"speed 2, 0.5 s in", 2, true, 10.5, 25},
        {"speed 0.5, 3 s in", 0.5f, true, 13, 37.5},
        {"speed 2 held", 2, false, 11.5, 50},
    };
    for (const Case& c : cases) {
        ProbeGroup g(parse(preset(R"("fps": 25, "duration": 50,)", frameOpacity())));
        g.setStartTime(10);
        // The 10 second window is longer than the 2 second preset, so every t in the table is
        // visible and times past one pass depend on the loop flag.
        g.setDuration(10);
        g.setSpeed(c.speed);
        g.setLoop(c.loop);
        g.prepareForTime(c.t);
        EXPECT_TRUE(g.isVisible()) << c.what;
        EXPECT_NEAR(presetFrame(g), c.frame, 1e-4) << c.what;
    }
}

// Without fps, without a duration or without both, the length is 0 and there is nothing to wrap or
// clamp by. The frame must come out as 0, whether the group loops or holds.
TEST(TextAnimatorGroup, ZeroLengthStaysAtTheFirstFrame) {
    for (const char* head : {R"("duration": 50,)", R"("fps": 25,)", ""}) {
        TextAnimatorGroup g(parse(preset(head, frameOpacity())));
        g.setStartTime(0);
        g.setDuration(10);
        g.prepareForFrame(30);
        g.prepareForTime(3.3);
        EXPECT_TRUE(g.isVisible()) << head;
        EXPECT_EQ(presetFrame(g), 0) << head;
        g.setLoop(false);
        g.prepareForFrame(30);
        g.prepareForTime(3.3);
        EXPECT_EQ(presetFrame(g), 0) << head;
    }
}

// changed() needs a visible group and at least one property with a new value not yet read. The
// second animator carries a rotation so that reading the opacity alone does not settle the group.
TEST(TextAnimatorGroup, WholeFramesAndChanges) {
    TextAnimatorGroup g(
        parse(preset(R"("fps": 25, "duration": 50,)", frameOpacity() + R"(, {"rotate": {}})")));
    EXPECT_FALSE(g.changed());  // not visible yet
    // No start time or duration is set, so the window is still empty; preparing by whole frame
    // makes the group visible regardless of it.
    g.prepareForFrame(37);
    EXPECT_TRUE(g.isVisible());
    EXPECT_TRUE(g.changed());
    EXPECT_FLOAT_EQ(presetFrame(g), 37);
    EXPECT_TRUE(g.changed());  // the second animator's rotation was never read
    dynamic_cast<Orvanta::Core::AnimateRotation*>(g.animations()[1]->mProperties.at(BaseAnimation::Rotation))
        ->readValue();
    EXPECT_FALSE(g.changed());
    g.prepareForFrame(37);
    EXPECT_FALSE(g.changed());
    g.prepareForFrame(38);
    EXPECT_TRUE(g.changed());
    // Out of the window: not visible, so nothing changed.
    g.setStartTime(0);
    g.setDuration(1);
    // Frame 38 was prepared but never read, so a change is still pending; only leaving the window
    // 0 to 1 makes changed() false.
    g.prepareForTime(5);
    EXPECT_FALSE(g.isVisible());
    EXPECT_FALSE(g.changed());
}

// setFpsAndDuration works out the frame count, 30 * 1.5 = 45, sets both the preset length and the
// window to 1.5 seconds and puts the speed back to 1. The start time survives, so the window runs
// from 4 up to but not including 5.5.
TEST(TextAnimatorGroup, Setters) {
    ProbeGroup g(parse(preset(R"("fps": 25, "duration": 50,)", frameOpacity())));
    g.setSpeed(3);
    g.setStartTime(4);
    g.setFpsAndDuration(30, 1.5);
    EXPECT_EQ(g.frame(), 45);
    EXPECT_EQ(g.frameRate(), 30);
    EXPECT_EQ(g.speed(), 1);
    EXPECT_DOUBLE_EQ(g.length(), 1.5);
    EXPECT_DOUBLE_EQ(g.duration(), 1.5);
    EXPECT_TRUE(g.isVisibleAtTime(5.49));
    EXPECT_FALSE(g.isVisibleAtTime(5.5));
    g.setFpsAndDuration(30, 1.0 / 30 + 0.00002);  // rounds up beyond the tolerance only
    EXPECT_EQ(g.frame(), 1);
    // 0.0001 s at 30 fps is 0.003 of a frame, enough to round up to 2; the 0.00002 s before was
    // 0.0006 and was dropped.
    g.setFpsAndDuration(30, 1.0 / 30 + 0.0001);
    EXPECT_EQ(g.frame(), 2);
    g.setSpeed(2);
    g.resetUserData();
    EXPECT_EQ(g.speed(), 1);
    EXPECT_EQ(g.startTime(), 0);
    EXPECT_EQ(g.duration(), 0);
    EXPECT_EQ(g.frame(), 2);
}

TEST(TextAnimatorGroup, AnimationTypes) {
    TextAnimatorGroup g(parse(preset("", R"({"position": {}, "opacity": {}}, {"text_fill": {}})")));
    // Each property type has its own bit, and the mask joins those of all animators in the group.
    // Opacity is 0x40, the one bit shared by this 0xC4 and the 0x60 of opacity with rotate in
    // DerivedLoaders.
    EXPECT_EQ(g.generateAnimationTypes(), 0xC4u);
    TextAnimatorGroup all(parse(preset("", R"({"anchor": {}, "position": {}, "scale": {}, "skew": {},
        "rotate": {}, "opacity": {}, "text_fill": {}, "text_stroke": {}}, {"text_track": {}, "line_spacing": {},
        "selector": []}, {})")));
    EXPECT_EQ(all.generateAnimationTypes(), 0xDFEu);
    EXPECT_EQ(TextAnimatorGroup(parse("{}")).generateAnimationTypes(), 0u);
}

// A copy takes over settings and timing but points at the same TextAnimator objects. Visibility
// belongs to each group, whereas the prepared frame lives in the animators and is therefore common
// to all copies.
TEST(TextAnimatorGroup, CopiesShareTheAnimators) {
    auto original =
        std::make_unique<ProbeGroup>(parse(preset(R"("description": "d", "fps": 25, "duration": 50,
                                                                   "text_property": {"size": 30},)",
                                                  frameOpacity())));
    original->setStartTime(1);
    original->setDuration(4);
    original->setSpeed(2);
    original->setLoop(false);
    original->prepareForFrame(3);
    const std::vector<TextAnimator*> animators = original->animations();
    {
        ProbeGroup copy(*original);
        EXPECT_EQ(copy.animations(), animators);
        EXPECT_TRUE(copy.isValid());
        // The original became visible through prepareForFrame(3), yet visibility is not copied: a
        // copy has to be prepared itself.
        EXPECT_FALSE(copy.isVisible());
        EXPECT_EQ(copy.name(), "d");
        EXPECT_EQ(copy.textSize(), 30);
        EXPECT_EQ(copy.frame(), 50);
        EXPECT_DOUBLE_EQ(copy.length(), 2);
        EXPECT_EQ(copy.startTime(), 1);
        EXPECT_EQ(copy.duration(), 4);
        EXPECT_EQ(copy.speed(), 2);
        EXPECT_FALSE(copy.loop());
        // Preparing the copy moves the shared animators.
        copy.prepareForTime(1.4);
        EXPECT_TRUE(copy.isVisible());
        // (1.4 - 1) * speed 2 = 0.8 s, times 25 is frame 20. It is read through the original,
        // which was itself last prepared for frame 3.
        EXPECT_NEAR(presetFrame(*original), 20, 1e-4);
        TextAnimatorGroup copyOfCopy(copy);
        copyOfCopy.prepareForFrame(9);
        EXPECT_FLOAT_EQ(presetFrame(copy), 9);
    }
    // The copies are gone; the animators are not.
    original->prepareForFrame(11);
    EXPECT_FLOAT_EQ(presetFrame(*original), 11);
    original.reset();
}

// A loader of another preset layout, as a package-based group has it.
class PackageGroup : public TextAnimatorGroup {
public:
    // The empty path makes the base load nothing. The loader is then called from this body,
    // because a virtual call from the base constructor would not reach the override. Its result
    // has to be stored in mValid here, since this loadFromJson only returns it.
    explicit PackageGroup(const rapidjson::Value& description) : TextAnimatorGroup(std::string()) {
        mValid = loadFromJson(description);
    }
    bool loadFromJson(const rapidjson::Value& json) override {
        ++mLoads;
        const rapidjson::Value* animators = rapidjson::Pointer("/text_anim/animator").Get(json);
        if (!json.IsObject() || !animators || !animators->IsArray() || animators->Empty()) {
            return false;
        }
        for (const auto& e : animators->GetArray()) {
            mAnimators.push_back(new TextAnimator(e));
        }
        return true;
    }
    int mLoads = 0;
};

// Counts the loads of a derived loader that the base constructor must not use.
class CountingGroup : public TextAnimatorGroup {
public:
    // While the base constructor runs, the object is still a TextAnimatorGroup, so its virtual
    // calls stop at the base loader and the override below is not entered.
    explicit CountingGroup(const rapidjson::Value& json) : TextAnimatorGroup(json) {}
    bool loadFromJson(const rapidjson::Value&) override {
        ++mLoads;
        return false;
    }
    int mLoads = 0;
};

TEST(TextAnimatorGroup, DerivedLoaders) {
    const rapidjson::Document doc = parse(R"({"fps": 25, "duration": 50,
        "text_anim": {"animator": [{"opacity": {}}, {"rotate": {}}]}})");
    PackageGroup package(doc);
    EXPECT_EQ(package.mLoads, 1);
    EXPECT_TRUE(package.isValid());
    EXPECT_EQ(package.animations().size(), 2u);
    EXPECT_EQ(package.frame(), 0);  // this loader reads no timing
    EXPECT_EQ(package.generateAnimationTypes(), 0x60u);

    CountingGroup counting(parse(preset(R"("fps": 25,)", "{}")));
    EXPECT_EQ(counting.mLoads, 0);
    EXPECT_TRUE(counting.isValid());
    EXPECT_EQ(counting.frameRate(), 25);
    TextAnimatorGroup* base = &counting;
    // Once construction is over, a call through a base pointer does reach the override: it returns
    // false and counts one load.
    EXPECT_FALSE(base->loadFromJson(doc));
    EXPECT_EQ(counting.mLoads, 1);
}

}  // namespace
