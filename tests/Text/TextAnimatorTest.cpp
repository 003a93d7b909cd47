// A text animator: its property table, duplicates, the skew axis and the
// change protocol.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "SelectorTestUtil.h"
#include "Text/AnimateAnchor.h"
#include "Text/AnimateFillColor.h"
#include "Text/AnimateLineSpace.h"
#include "Text/AnimateOpacity.h"
#include "Text/AnimatePosition.h"
#include "Text/AnimateRotation.h"
#include "Text/AnimateScale.h"
#include "Text/AnimateSkew.h"
#include "Text/AnimateStrokeColor.h"
#include "Text/AnimateTracking.h"
#include "Text/AnimationTestUtil.h"
#include "Text/TextAnimator.h"

using AnimationTestUtil::parse;
using Orvanta::Core::BaseAnimation;
using Orvanta::Core::TextAnimator;
using SelectorTestUtil::expectWeights;
using SelectorTestUtil::layoutOf;

namespace {

// The parsed document is a temporary that dies with the return, so the animator may not hold on to
// any part of it.
TextAnimator makeAnimator(const std::string& json) {
    return TextAnimator(parse(json));
}

template <typename Property>
Property* propertyOf(TextAnimator& a, BaseAnimation::AnimationType type) {
    // A missing entry and an entry of another class both give null, so a non-null result proves
    // the key and the class together.
    auto it = a.mProperties.find(type);
    return it == a.mProperties.end() ? nullptr : dynamic_cast<Property*>(it->second);
}

// Counts how often it is asked whether it changed.
class CountingProperty final : public BaseAnimation {
public:
    // The base type is Opacity whatever key the test files the object under. The counter behind
    // mAsked must be alive at each call of changed().
    CountingProperty(bool answer, int* asked) : BaseAnimation(Opacity), mAnswer(answer), mAsked(asked) {}
    bool changed() const override {
        ++*mAsked;
        return mAnswer;
    }
    // Preparing does nothing, so the constructor's answer alone decides changed().
    void prepareForFrame(long) override {}
    void prepareForFloatFrame(double) override {}

private:
    bool mAnswer;
    int* mAsked;
};

TEST(TextAnimator, EveryMemberMakesItsProperty) {
    TextAnimator a = makeAnimator(R"({
        "anchor": {"value": [[1, 2]]}, "position": {"value": [[3, 4]]}, "scale": {"value": [[50, 50]]},
        "skew": {"value": [10]}, "skew_axis": {"value": [20]}, "rotate": {"value": [30]},
        "opacity": {"value": [40]}, "text_fill": {}, "text_stroke": {}, "text_track": {},
        "line_spacing": {}, "selector": [], "document": {"value": ["x"]}, "extra": {}})");
    EXPECT_TRUE(a.isValid());
    // Fourteen members give ten properties: skew_axis feeds the skew, selector the mixer, and
    // document and extra make none.
    ASSERT_EQ(a.mProperties.size(), 10u);
    EXPECT_NE(propertyOf<Orvanta::Core::AnimateAnchor>(a, BaseAnimation::Anchor), nullptr);
    EXPECT_NE(propertyOf<Orvanta::Core::AnimatePosition>(a, BaseAnimation::Position), nullptr);
    EXPECT_NE(propertyOf<Orvanta::Core::AnimateScale>(a, BaseAnimation::Scale), nullptr);
    EXPECT_NE(propertyOf<Orvanta::Core::AnimateSkew>(a, BaseAnimation::Skew), nullptr);
    EXPECT_NE(propertyOf<Orvanta::Core::AnimateRotation>(a, BaseAnimation::Rotation), nullptr);
    EXPECT_NE(propertyOf<Orvanta::Core::AnimateOpacity>(a, BaseAnimation::Opacity), nullptr);
    EXPECT_NE(propertyOf<Orvanta::Core::AnimateFillColor>(a, BaseAnimation::FillColor), nullptr);
    EXPECT_NE(propertyOf<Orvanta::Core::AnimateStrokeColor>(a, BaseAnimation::StrokeColor), nullptr);
    EXPECT_NE(propertyOf<Orvanta::Core::AnimateTracking>(a, BaseAnimation::Tracking), nullptr);
    EXPECT_NE(propertyOf<Orvanta::Core::AnimateLineSpace>(a, BaseAnimation::LineSpace), nullptr);
    EXPECT_FLOAT_EQ(propertyOf<Orvanta::Core::AnimateRotation>(a, BaseAnimation::Rotation)->readValue(), 30);
}

TEST(TextAnimator, SelectorsAloneMakeNoValidAnimator) {
    TextAnimator a = makeAnimator(R"({"selector": [{"type": 1, "end": {"value": [50, 100]}}]})");
    EXPECT_FALSE(a.isValid());
    EXPECT_TRUE(a.mProperties.empty());
    EXPECT_TRUE(a.changed());  // a new selector has changed
    const std::string content = "abcd";
    // A selector end of 50 percent covers the first two of four characters; frame 1 moves it to
    // 100 and covers all four. readValue() also settles the change, which is why changed() is
    // false right after it.
    expectWeights(a.mMixer.readValue(4, layoutOf(content)), {1, 1, 0, 0}, 0, "frame 0");
    EXPECT_FALSE(a.changed());
    a.prepareForFrame(1);
    EXPECT_TRUE(a.changed());
    expectWeights(a.mMixer.readValue(4, layoutOf(content)), {1, 1, 1, 1}, 0, "frame 1");
    // Going back to frame 0 moves the end from 100 to 50 again, which counts as a change just like
    // moving forward.
    a.prepareForFloatFrame(0.0);
    EXPECT_TRUE(a.changed());
}

// The axis has no table entry; it is the y of the skew's value, with the skew itself in x. It must
// be found whether it stands before or after the skew, and of two axis members the first, 45, wins
// over 90.
TEST(TextAnimator, SkewSeesItsAxisWhereverItStands) {
    for (const char* json : {R"({"skew": {"value": [10]}, "skew_axis": {"value": [45]}})",
                             R"({"skew_axis": {"value": [45]}, "skew": {"value": [10]}})",
                             R"({"skew_axis": {"value": [45]}, "opacity": {}, "skew": {"value": [10]},
                                 "skew_axis": {"value": [90]}})"}) {
        TextAnimator a = makeAnimator(json);
        auto* skew = propertyOf<Orvanta::Core::AnimateSkew>(a, BaseAnimation::Skew);
        ASSERT_NE(skew, nullptr) << json;
        const Orvanta::Core::Vec2 v = skew->readValue();
        EXPECT_FLOAT_EQ(v.x, 10) << json;
        EXPECT_FLOAT_EQ(v.y, 45) << json;
    }
    // The axis alone makes nothing; a skew without one has axis 0.
    EXPECT_TRUE(makeAnimator(R"({"skew_axis": {"value": [45]}})").mProperties.empty());
    TextAnimator a = makeAnimator(R"({"skew": {"value": [10]}})");
    EXPECT_FLOAT_EQ(propertyOf<Orvanta::Core::AnimateSkew>(a, BaseAnimation::Skew)->readValue().y, 0);
}

TEST(TextAnimator, FirstOfTwoMembersWinsAndWrongTypesAreIgnored) {
    // Only the first opacity survives, read as 20 percent = 0.2. The other members have types no
    // property can be made from and leave no table entry.
    TextAnimator a = makeAnimator(R"({"opacity": {"value": [20]}, "opacity": {"value": [80]},
        "rotate": [1, 2], "position": 5, "scale": "x", "anchor": null, "text_fill": [],
        "selector": {"type": 1}})");
    ASSERT_EQ(a.mProperties.size(), 1u);
    EXPECT_FLOAT_EQ(propertyOf<Orvanta::Core::AnimateOpacity>(a, BaseAnimation::Opacity)->readValue(), 0.2f);
    EXPECT_FALSE(a.mMixer.changed());  // the selector object is not an array: no selectors

    // Not an object: an empty animator.
    for (const char* json : {"[]", "3", "null"}) {
        TextAnimator e = makeAnimator(json);
        EXPECT_FALSE(e.isValid()) << json;
        EXPECT_FALSE(e.changed()) << json;
    }
}

TEST(TextAnimator, PreparesPropertiesAndSelectors) {
    TextAnimator a = makeAnimator(R"({"rotate": {"value": [0, 90]},
        "selector": [{"type": 1, "end": {"value": [50, 100]}}]})");
    auto* rotation = propertyOf<Orvanta::Core::AnimateRotation>(a, BaseAnimation::Rotation);
    ASSERT_NE(rotation, nullptr);
    const std::string content = "abcd";
    // Both the rotation and the mixer are read first, since a new animator counts as changed until
    // its parts have been read.
    rotation->readValue();
    a.mMixer.readValue(4, layoutOf(content));
    EXPECT_FALSE(a.changed());
    a.prepareForFloatFrame(0.5);
    EXPECT_TRUE(rotation->changed());
    // The rotation interpolates: frame 0.5 between 0 and 90 gives 45.
    EXPECT_FLOAT_EQ(rotation->readValue(), 45);
    EXPECT_FALSE(a.changed());  // end holds its first value until frame 1
    a.prepareForFrame(1);
    EXPECT_TRUE(a.changed());
    EXPECT_FLOAT_EQ(rotation->readValue(), 90);
    EXPECT_TRUE(a.changed());  // the selectors still changed
    expectWeights(a.mMixer.readValue(4, layoutOf(content)), {1, 1, 1, 1}, 0, "frame 1");
    EXPECT_FALSE(a.changed());

    // Parsing again rebuilds the properties; selectors stay unless replaced.
    a.parse(parse(R"({"opacity": {"value": [50]}})"));
    // The rotate property is gone from the table, so the rotation pointer from above must not be
    // used any more.
    ASSERT_EQ(a.mProperties.size(), 1u);
    EXPECT_NE(propertyOf<Orvanta::Core::AnimateOpacity>(a, BaseAnimation::Opacity), nullptr);
    // Frame 0 brings the end back to 50 percent, so the weights show the old selectors still at
    // work.
    a.prepareForFrame(0);
    expectWeights(a.mMixer.readValue(4, layoutOf(content)), {1, 1, 0, 0}, 0, "frame 0 after parse");
}

TEST(TextAnimator, ChangedStopsAtTheFirstPropertyThatChanged) {
    struct Case {
        bool first, second;
        bool result;
        int secondAsked;
    };
    // secondAsked is 0 in the rows where the first property answers true, since that answer ends
    // the search, and 1 where it answers false.
    for (const Case& c : {Case{true, true, true, 0}, Case{true, false, true, 0}, Case{false, true, true, 1},
                          Case{false, false, false, 1}}) {
        // A selector that changed: asked only when no property did.
        TextAnimator a = makeAnimator(R"({"selector": [{"type": 1}]})");
        // Reading settles the new selector's own change, so the result can come only from the two
        // properties.
        a.mMixer.readValue(1, layoutOf("a"));
        int firstAsked = 0, secondAsked = 0;
        // Anchor comes before LineSpace in the table, which is what makes this property the first
        // to be asked.
        a.mProperties[BaseAnimation::Anchor] = new CountingProperty(c.first, &firstAsked);
        a.mProperties[BaseAnimation::LineSpace] = new CountingProperty(c.second, &secondAsked);
        EXPECT_EQ(a.changed(), c.result);
        EXPECT_EQ(firstAsked, 1);
        EXPECT_EQ(secondAsked, c.secondAsked);
    }
    // A changed property answers without the selectors; unchanged
    // properties leave the answer to them.
    TextAnimator a = makeAnimator(R"({"selector": [{"type": 1}]})");
    int asked = 0;
    a.mProperties[BaseAnimation::Scale] = new CountingProperty(false, &asked);
    // The mixer has not been read yet, so its pending change gives true although the property
    // answered false.
    EXPECT_TRUE(a.changed());
    a.mMixer.readValue(1, layoutOf("a"));
    EXPECT_FALSE(a.changed());
}

}  // namespace
