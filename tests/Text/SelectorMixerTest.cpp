// Folding the weights of an animator's selectors.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "SelectorTestUtil.h"
#include "Text/AnimationTestUtil.h"
#include "Text/SelectorMixer.h"

using AnimationTestUtil::parse;
using Orvanta::Core::SelectorMixer;
using SelectorTestUtil::expectWeights;
using SelectorTestUtil::Layout;
using SelectorTestUtil::layoutOf;
using SelectorTestUtil::Range;

namespace {

// A square selector over four characters in a mode.
std::string square(double start, double end, int mode, double amount = 100) {
    // With four characters each one covers 25 percent, so 0 to 50 selects the first two and 25 to
    // 75 the middle two. The amount is a percentage as well: 250 gives selected characters a
    // weight of 2.5.
    Range r;
    r.start = start;
    r.end = end;
    r.mode = mode;
    r.amount = amount;
    return r.json();
}

// Runs one fold with a new mixer, so no state passes between cases. The layout has four characters
// whatever the count, so a larger count asks for more weights than there are records.
std::vector<float> mix(const std::string& selectors, unsigned count = 4) {
    SelectorMixer mixer(parse(selectors));
    const std::string content = "abcd";
    return mixer.readValue(count, layoutOf(content));
}

// Elements with an unknown type, a type that is not a number, no type at all, or that are not
// objects are dropped. That leaves an empty list, which gives weight 1 throughout and reports no
// change.
TEST(SelectorMixer, NoSelectorsSelectEverything) {
    for (const char* json : {"[]", "{}", "null", R"([{"type": 2}, {"type": "1"}, {"kind": 1}, [1], 1])"}) {
        SelectorMixer mixer(parse(json));
        EXPECT_FALSE(mixer.changed()) << json;
        expectWeights(mixer.readValue(4, layoutOf("abcd")), {1, 1, 1, 1}, 0, json);
        // The number of weights follows the count passed in, not the two characters of the layout.
        expectWeights(mixer.readValue(6, layoutOf("ab")), {1, 1, 1, 1, 1, 1}, 0, json);
    }
    SelectorMixer empty;
    EXPECT_FALSE(empty.changed());
    expectWeights(empty.readValue(3, layoutOf("abc")), {1, 1, 1}, 0, "default");
}

TEST(SelectorMixer, FirstSelector) {
    struct Case {
        std::string selector;
        std::vector<double> weights;
    };
    // For the amount -30 the selected characters weigh -0.3, and inverting towards -1 gives -1 +
    // 0.3 = -0.7. The others weigh 0 and become 1 - 0 = 1.
    const std::vector<Case> cases = {
        {square(0, 50, 1), {1, 1, 0, 0}},
        // Subtracting inverts the selector's own weights.
        {square(0, 50, 2), {0, 0, 1, 1}},
        // Negative weights invert towards -1.
        {square(0, 50, 2, -30), {-0.7, -0.7, 1, 1}},
        // Other modes hand the weights on unchanged, beyond [-1, 1] too.
        {square(0, 50, 3, 250), {2.5, 2.5, 0, 0}},
        {square(0, 50, 0), {1, 1, 0, 0}},
        {square(0, 50, 7), {1, 1, 0, 0}},
    };
    for (const Case& c : cases) {
        expectWeights(mix("[" + c.selector + "]"), c.weights, 1e-6, c.selector);
    }
}

TEST(SelectorMixer, LaterSelectorsCombineByTheirMode) {
    // 1 1 0 0 and 0 1 1 0.
    struct Case {
        int mode;
        std::vector<double> weights;
    };
    // The two selectors meet in each combination once: first only, both, second only, neither.
    // Mode 6, for example, keeps the places where exactly one of them selects, and mode 2 those
    // where the first does and the second does not.
    const std::vector<Case> cases = {
        {1, {1, 1, 1, 0}},  // 2 clamped to 1
        {2, {1, 0, 0, 0}},
        {3, {0, 1, 0, 0}},
        {4, {0, 1, 0, 0}},
        {5, {1, 1, 1, 0}},
        {6, {1, 0, 1, 0}},
        // Other modes drop their weights.
        {0, {1, 1, 0, 0}},
        {7, {1, 1, 0, 0}},
        {-1, {1, 1, 0, 0}},
    };
    for (const Case& c : cases) {
        expectWeights(mix("[" + square(0, 50, 1) + ", " + square(25, 75, c.mode) + "]"), c.weights, 0,
                      "mode " + std::to_string(c.mode));
    }
    // Clamping below, and subtracting a negative weight.
    expectWeights(mix("[" + square(0, 50, 1, -80) + ", " + square(0, 75, 1, -80) + "]"), {-1, -1, -0.8, 0},
                  1e-6, "add negatives");
    // Subtracting multiplies by the inverted weight: -0.5 inverts to -0.5, and 0.5 * -0.5 = -0.25.
    // The last two characters have weight 0, which inverts to 1 and leaves 0.5.
    expectWeights(mix("[" + square(0, 100, 1, 50) + ", " + square(0, 50, 2, -50) + "]"),
                  {-0.25, -0.25, 0.5, 0.5}, 1e-6, "subtract negative");
    // The difference of -1 and 1 is 2, clamped to 1; against weight 0 it is already 1.
    expectWeights(mix("[" + square(0, 100, 1, -100) + ", " + square(0, 50, 6) + "]"), {1, 1, 1, 1}, 0,
                  "difference clamped");
}

// A basis or shape that yields no weights does not remove the selector from the fold. It takes
// part with zeros, so the outcome still depends on its mode and place.
TEST(SelectorMixer, SelectorsWithoutWeightsCountAsZero) {
    Range basis5;
    basis5.basis = 5;
    Range shape9;
    shape9.shape = 9;
    shape9.mode = 1;
    expectWeights(mix("[" + basis5.json() + "]"), {0, 0, 0, 0}, 0, "first, basis 5");
    expectWeights(mix("[" + shape9.json() + "]"), {0, 0, 0, 0}, 0, "first, shape 9");
    // The zeros are inverted to ones here, so a first selector without weights selects everything
    // when it subtracts.
    basis5.mode = 2;
    expectWeights(mix("[" + basis5.json() + "]"), {1, 1, 1, 1}, 0, "first subtracting, basis 5");
    expectWeights(mix("[" + square(0, 50, 1) + ", " + shape9.json() + "]"), {1, 1, 0, 0}, 0,
                  "second, adding");
    // Copies the selector with its basis 5 and replaces just the mode. Intersecting with zeros
    // clears what the first selector had chosen.
    Range intersect = basis5;
    intersect.mode = 3;
    expectWeights(mix("[" + square(0, 50, 1) + ", " + intersect.json() + "]"), {0, 0, 0, 0}, 0,
                  "second, intersecting");
    // More characters than layout records: the selector weights the records.
    expectWeights(mix("[" + square(0, 100, 1) + "]", 6), {1, 1, 1, 1, 0, 0}, 0, "short layout");
}

TEST(SelectorMixer, PreparesAndReportsChanges) {
    // The end moves from 50 at frame 0 to 75 at frame 1. The still selector covers only the first
    // character, which the moving one selects too, so the results follow the moving one.
    const std::string moving = R"({"type": 1, "end": {"value": [50, 75]}})";
    const std::string still = R"({"type": 1, "end": {"value": [25]}})";
    SelectorMixer mixer(parse("[" + still + ", " + moving + "]"));
    const std::string content = "abcd";
    const Layout layout = layoutOf(content);
    // One selector with an unread value is enough for the mixer to report a change, and reading
    // the mixer clears it.
    EXPECT_TRUE(mixer.changed());
    expectWeights(mixer.readValue(4, layout), {1, 1, 0, 0}, 0, "frame 0");
    EXPECT_FALSE(mixer.changed());
    mixer.prepareForFrame(1);
    EXPECT_TRUE(mixer.changed());
    expectWeights(mixer.readValue(4, layout), {1, 1, 1, 0}, 0, "frame 1");
    // Going back from frame 1 returns the end to 50, which is a change again.
    mixer.prepareForFloatFrame(0.5);
    EXPECT_TRUE(mixer.changed());
    expectWeights(mixer.readValue(4, layout), {1, 1, 0, 0}, 0, "frame 0.5");
    mixer.prepareForFloatFrame(0.75);
    EXPECT_FALSE(mixer.changed());  // end holds its first value through its start frame
    mixer.prepareForFloatFrame(1.5);
    EXPECT_TRUE(mixer.changed());
    expectWeights(mixer.readValue(4, layout), {1, 1, 1, 0}, 0, "frame 1.5");

    // Loading again replaces the selectors.
    mixer.loadFromJson(parse("[" + square(50, 100, 1) + "]"));
    expectWeights(mixer.readValue(4, layout), {0, 0, 1, 1}, 0, "reloaded");
    // An empty list reports no change, although the weights go from 0 0 1 1 to all ones. After
    // loading, read the weights again instead of waiting for changed().
    mixer.loadFromJson(parse("{}"));
    EXPECT_FALSE(mixer.changed());
    expectWeights(mixer.readValue(4, layout), {1, 1, 1, 1}, 0, "emptied");
}

}  // namespace
