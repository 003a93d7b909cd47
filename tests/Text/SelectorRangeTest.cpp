// The range selector: units, stretch, shapes, easing, amount, random order
// and the baked series.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "SelectorTestUtil.h"
#include "Text/AnimationTestUtil.h"
#include "Text/SelectorRange.h"
#include "Text/TextReference.h"

using AnimationTestUtil::parse;
using Orvanta::Core::BaseSelector;
using Orvanta::Core::SelectorRange;
using SelectorTestUtil::cubicBezierReference;
using SelectorTestUtil::expectWeights;
using SelectorTestUtil::Layout;
using SelectorTestUtil::layoutOf;
using SelectorTestUtil::Range;
using SelectorTestUtil::shapeReference;

namespace {

// Checks the range selector by turning JSON text into a selector, reading one weight per layout
// record and comparing the result with hand-worked numbers or with independent reference code.
// Most cases start from a Range, whose json() becomes a selector here; weightsOf() then reads it
// at once, while tests about frames or the changed flag keep the selector and call its prepare
// methods between reads. Random orders are read back from ramp weights, because there each unit
// has its own value, and are compared with a separately written generator and shuffle.
SelectorRange makeSelector(const std::string& json) {
    return SelectorRange(parse(json));
}

std::vector<float> weightsOf(const std::string& json, const std::string& content) {
    SelectorRange s = makeSelector(json);
    const Layout layout = layoutOf(content);
    // The character count is taken from the layout, so newlines, which have no record, are not
    // counted.
    return s.readValue(static_cast<unsigned>(layout.size()), layout);
}

// The MT19937 generator as its authors published it, apart from the
// standard library.
class Mt19937Reference {
public:
    explicit Mt19937Reference(uint32_t seed) {
        mState[0] = seed;
        for (uint32_t i = 1; i < 624; ++i) {
            // The uint32_t arithmetic wraps modulo 2^32, which the recurrence relies on.
            mState[i] = 1812433253u * (mState[i - 1] ^ (mState[i - 1] >> 30)) + i;
        }
    }
    // Hands out one state word per call and renews all 624 words together once they are used up.
    // The shifts and masks work on a copy, so the stored state is not affected by them.
    uint32_t next() {
        if (mIndex == 624) {
            for (int k = 0; k < 624; ++k) {
                // Takes the top bit of this word and the low 31 bits of the next one; the modulo
                // lets word 623 pair with word 0.
                const uint32_t y = (mState[k] & 0x80000000u) | (mState[(k + 1) % 624] & 0x7fffffffu);
                // The update is in place and must run upwards: from k = 227 on, (k + 397) % 624
                // points at words already renewed in this pass.
                mState[k] = mState[(k + 397) % 624] ^ (y >> 1) ^ ((y & 1u) ? 0x9908b0dfu : 0u);
            }
            mIndex = 0;
        }
        uint32_t y = mState[mIndex++];
        // These four steps have to stay in this order, since each works on the result of the one
        // before.
        y ^= y >> 11;
        y ^= (y << 7) & 0x9d2c5680u;
        y ^= (y << 15) & 0xefc60000u;
        y ^= y >> 18;
        return y;
    }

private:
    uint32_t mState[624];
    // Starting at the end makes the first next() renew the state before anything is handed out;
    // the seeded words themselves are never output.
    int mIndex = 624;
};

// The positions the weights of units 0 .. n - 1 end up in: swaps of i with
// a draw in [0, i], rejecting outputs at or above the largest multiple.
std::vector<int> referenceOrder(int n, uint32_t seed) {
    std::vector<int> order(n);
    for (int i = 0; i < n; ++i) {
        order[i] = i;
    }
    Mt19937Reference mt(seed);
    // Starts at 1 because unit 0 has nothing to swap with, so n units take n - 1 accepted draws.
    for (int i = 1; i < n; ++i) {
        const uint64_t r = static_cast<uint64_t>(i) + 1;
        // Splits the generator's range into r equal buckets. For i = 1, r is 2 and scaling
        // 2147483647, so outputs 4294967294 and 4294967295 are drawn again and the others divide
        // to 0 or 1.
        const uint64_t scaling = 0xFFFFFFFFull / r;
        uint64_t out;
        do {
            out = mt.next();
        } while (out >= r * scaling);
        // The division picks the bucket by the high part of the output. A modulo would also land
        // in [0, i] but give another order.
        std::swap(order[i], order[static_cast<size_t>(out / scaling)]);
    }
    return order;
}

// The unit a ramp-up weight over n units belongs to.
int unitOfRamp(float weight, int n) {
    // Works for a ramp over 0..100 at amount 100, where unit k weighs (k + 0.5) / n. Unit 2 of 6
    // weighs about 0.4167, and times 6 that is 2.5, truncated to 2; the half keeps float rounding
    // away from the next integer.
    return static_cast<int>(weight * n);
}

// One row of a table test: the selector text, the content it is applied to and the expected weight
// of each character that has a record. The label is printed on failure.
struct WeightCase {
    const char* what;
    std::string json;
    std::string content;
    std::vector<double> weights;
};

void expectCases(const std::vector<WeightCase>& cases, double tolerance) {
    for (const WeightCase& c : cases) {
        expectWeights(weightsOf(c.json, c.content), c.weights, tolerance, c.what);
    }
}

// Leaves the other parameters at Range's defaults: no offset, amount 100, basis 1 and percent-like
// units, so a test sets only what it is about.
Range ranged(double start, double end, int shape) {
    Range r;
    r.start = start;
    r.end = end;
    r.shape = shape;
    return r;
}

TEST(SelectorRange, SquareAndRamps) {
    Range square = ranged(0, 50, 1);
    // Four characters are 25 wide each, so 0..60 covers two fully and 10 of the third's 25, which
    // gives 0.4.
    Range square60 = ranged(0, 60, 1);
    Range smooth100 = square60;
    // The text must end with a comma, since json() writes "type" straight after it.
    smooth100.members = R"("smoothness": {"value": [100]},)";
    Range smooth50 = square60;
    smooth50.members = R"("smoothness": {"value": [50]},)";
    // 62.5 is the middle of the third unit (50..75), so its coverage is exactly one half, the edge
    // case of the step.
    Range smooth0 = ranged(0, 62.5, 1);
    smooth0.members = R"("smoothness": {"value": [0]},)";
    // The start cuts the first unit: 15 of its 25 are covered, giving 0.6.
    Range partial = ranged(10, 60, 1);
    Range offset = ranged(0, 50, 1);
    // The offset moves both ends, so the stretch becomes 25..75 and selects the two middle
    // characters.
    offset.offset = 25;
    expectCases(
        {
            {"square 0..50", square.json(), "abcd", {1, 1, 0, 0}},
            {"square 0..60, smoothness 100", smooth100.json(), "abcd", {1, 1, 0.4, 0}},
            {"square 0..60, no smoothness", square60.json(), "abcd", {1, 1, 0.4, 0}},
            // S = 0.5, P = 0.25: 0.4 becomes (0.4 - 0.25) / 0.5.
            {"square 0..60, smoothness 50", smooth50.json(), "abcd", {1, 1, 0.3, 0}},
            // A zero smoothness is a step; a half-covered unit is off.
            {"square 0..62.5, smoothness 0", smooth0.json(), "abcd", {1, 1, 0, 0}},
            {"square 10..60", partial.json(), "abcd", {0.6, 1, 0.4, 0}},
            {"square offset 25", offset.json(), "abcd", {0, 1, 1, 0}},
            {"ramp up", ranged(0, 100, 2).json(), "abcd", {0.125, 0.375, 0.625, 0.875}},
            {"ramp down", ranged(0, 100, 3).json(), "abcd", {0.875, 0.625, 0.375, 0.125}},
            {"ramp up 25..75", ranged(25, 75, 2).json(), "abcd", {0, 0.25, 0.75, 1}},
        },
        1e-6);
}

// Compares shapes 2 to 6 with the formulas in double at each unit's centre. The stretches include
// units outside both ends, none outside (0..100), and a narrow one, 30..45 over nine characters,
// that holds just one centre, 3.5 / 9.
TEST(SelectorRange, CurvedShapesFollowTheirFormulas) {
    struct Stretch {
        double start, end;
        int characters;
    };
    for (int shape : {2, 3, 4, 5, 6}) {
        for (const Stretch& st :
             {Stretch{20, 80, 5}, Stretch{4, 96, 10}, Stretch{0, 100, 7}, Stretch{30, 45, 9}}) {
            const std::string content(st.characters, 'x');
            std::vector<double> want;
            for (int i = 0; i < st.characters; ++i) {
                want.push_back(
                    shapeReference(shape, (i + 0.5) / st.characters, st.start / 100, st.end / 100, 1));
            }
            // The tolerance leaves room for the difference between float weights and the double
            // reference.
            expectWeights(weightsOf(ranged(st.start, st.end, shape).json(), content), want, 2e-6,
                          "shape " + std::to_string(shape) + " " + std::to_string(st.start) + ".." +
                              std::to_string(st.end));
        }
    }
    // The centre of the stretch gets the full amount, the units next to its
    // ends small positive weights (the smooth constant is a little over pi),
    // units outside nothing.
    for (int shape : {4, 5, 6}) {
        // Five characters have centres 0.1, 0.3, 0.5, 0.7 and 0.9, so the third sits in the middle
        // of 0.2..0.8 and the first and last lie outside.
        const std::vector<float> w = weightsOf(ranged(20, 80, shape).json(), "abcde");
        EXPECT_FLOAT_EQ(w[2], 1) << shape;
        EXPECT_EQ(w[0], 0) << shape;
        EXPECT_EQ(w[4], 0) << shape;
    }
    // The first centre, 0.05, is only 0.01 inside the stretch. The smooth formula gives an angle
    // of about -3.171 there and a weight near 0.0002; with pi itself as the constant it would be
    // about 0.0012 and miss the bound.
    const std::vector<float> edges = weightsOf(ranged(4, 96, 6).json(), std::string(10, 'x'));
    EXPECT_GT(edges[0], 0);
    EXPECT_LT(edges[0], 1e-3);
    EXPECT_GT(edges[9], 0);
    EXPECT_LT(edges[9], 1e-3);
}

TEST(SelectorRange, StartAboveEndSelectsTheSwappedStretch) {
    for (int shape = 1; shape <= 6; ++shape) {
        // The vectors are compared exactly, without a tolerance: swapped ends must lead to the
        // very same floats.
        EXPECT_EQ(weightsOf(ranged(70, 10, shape).json(), "abcdefg"),
                  weightsOf(ranged(10, 70, shape).json(), "abcdefg"))
            << shape;
    }
}

TEST(SelectorRange, AmountScalesWeightsAndTheUnitsOfGroupedBases) {
    Range half = ranged(0, 50, 1);
    half.amount = 50;
    Range rampHalf = ranged(0, 100, 2);
    rampHalf.amount = 50;
    Range words = ranged(0, 50, 1);
    words.basis = 3;
    // Copied from words so that the amount is the only difference between the two grouped cases.
    Range wordsHalf = words;
    wordsHalf.amount = 50;
    expectCases(
        {
            {"basis 1, amount 50", half.json(), "abcd", {0.5, 0.5, 0, 0}},
            {"basis 1 ramp, amount 50", rampHalf.json(), "abcd", {0.0625, 0.1875, 0.3125, 0.4375}},
            // Four words; the first half covers two of them at amount 100
            // and all four at amount 50, whose unit width is halved.
            {"words 0..50", words.json(), "ab cd ef gh", {1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0}},
            {"words 0..50, amount 50",
             wordsHalf.json(),
             "ab cd ef gh",
             {0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5}},
        },
        1e-6);
}

TEST(SelectorRange, UnitsOfWordsCharactersAndLines) {
    // Uses a ramp because it gives each unit a different weight, which shows how characters were
    // grouped; a full square would give 1 everywhere. With unit 2, end is an index that is divided
    // by the unit count D.
    auto with = [](int basis, int unit, double end) {
        Range r = ranged(0, end, 2);
        r.basis = basis;
        r.unit = unit;
        return r.json();
    };
    // The centres of three equal units, and so their ramp weights over the whole text. Note that
    // third is the first centre, 1/6, and not 1/3.
    const double third = 1.0 / 6, half = 0.5, last = 5.0 / 6;
    // For a ramp from 0, a weight is the unit's centre divided by the end, at most 1. Index end
    // 1.5 with D = 3 ends at 0.5, so the centres 1/6, 1/2 and 5/6 give 1/3, 1 and 1.
    expectCases(
        {
            // Ids 0 0 0 1 1: the space belongs to the first word.
            {"words, one space", with(3, 1, 100), "ab cd", {0.25, 0.25, 0.25, 0.75, 0.75}},
            // Both spaces keep id 0; the counter moves at the second.
            {"words, two spaces", with(3, 1, 100), "ab  cd", {0.25, 0.25, 0.25, 0.25, 0.75, 0.75}},
            // A trailing space advances the counter but makes no unit.
            {"words, trailing space", with(3, 1, 100), "ab ", {0.5, 0.5, 0.5}},
            // Index units: one word break, so end 1 is the whole text.
            {"words, index end 1", with(3, 2, 1), "ab cd", {0.25, 0.25, 0.25, 0.75, 0.75}},
            {"words, two spaces, index end 1", with(3, 2, 1), "ab  cd", {0.25, 0.25, 0.25, 0.25, 0.75, 0.75}},
            // Without a word break D is 0, counted as 1.
            {"words, no break, index end 1", with(3, 2, 1), "abc", {0.5, 0.5, 0.5}},
            {"words, no break, index end 0.5", with(3, 2, 0.5), "abc", {1, 1, 1}},
            // Ids 0 1 1 2: a space shares the unit of the character before.
            {"characters excluding spaces", with(2, 1, 100), "ab c", {third, half, half, last}},
            {"excluding spaces after a multi-byte letter",
             with(2, 1, 100),
             "a\xC3\xA9 b",
             {third, half, half, last}},
            // D = 4 - 1 spaces = 3.
            {"excluding spaces, index end 3", with(2, 2, 3), "ab c", {third, half, half, last}},
            {"excluding spaces, index end 1.5", with(2, 2, 1.5), "ab c", {1.0 / 3, 1, 1, 1}},
            // Only spaces: D = 0, counted as 1.
            {"only spaces, index end 1", with(2, 2, 1), "  ", {0.5, 0.5}},
            // Lines 0 and 2 make two units, in line order.
            {"lines 0 and 2", with(4, 1, 100), "ab\n\ncd", {0.25, 0.25, 0.75, 0.75}},
            {"lines 0 and 2, index end 2", with(4, 2, 2), "ab\n\ncd", {0.25, 0.25, 0.75, 0.75}},
            {"lines 0 and 2, index end 1", with(4, 2, 1), "ab\n\ncd", {0.5, 0.5, 1, 1}},
            // D = count for characters.
            {"characters, index end 2", with(1, 2, 2), "abcd", {0.25, 0.75, 1, 1}},
        },
        1e-6);
}

// Repeats the line and word grouping on records made by the text builder instead of layoutOf(), so
// the hand-made records are not the only evidence.
TEST(SelectorRange, LinesOfARealLayout) {
    auto b = TextReference::builder(TextReference::sans(), "ab\n\ncd", 24);
    std::vector<Orvanta::Core::TextBuilder::LayoutData> layouts;
    Orvanta::Core::TextBuilder::ImageDataS* atlas = b->cacheTextureAndLayout(layouts);
    ASSERT_NE(atlas, nullptr);
    // Only the layout records are needed. The pixel buffer is released first, because its pointer
    // is lost with the atlas struct.
    free(atlas->pixels);
    delete atlas;
    // The two newlines must leave no records; the reads below pass 4 as the count.
    ASSERT_EQ(layouts.size(), 4u);
    Range lines = ranged(0, 100, 2);
    lines.basis = 4;
    SelectorRange s = makeSelector(lines.json());
    expectWeights(s.readValue(4, layouts), {0.25, 0.25, 0.75, 0.75}, 1e-6, "lines");
    Range words = ranged(0, 100, 2);
    words.basis = 3;
    SelectorRange w = makeSelector(words.json());
    // No space separates "ab" from "cd", so the four characters form one word, whose centre is
    // 0.5.
    expectWeights(w.readValue(4, layouts), {0.5, 0.5, 0.5, 0.5}, 1e-6, "no word break across lines");
}

TEST(SelectorRange, UnlistedBasisOrShapeGivesNoWeights) {
    Range basis5 = ranged(0, 100, 1);
    basis5.basis = 5;
    Range basis0 = basis5;
    basis0.basis = 0;
    Range shape7 = ranged(0, 100, 7);
    Range shape0 = ranged(0, 100, 0);
    for (const std::string& json : {basis5.json(), basis0.json(), shape7.json(), shape0.json()}) {
        SelectorRange s = makeSelector(json);
        const Layout layout = layoutOf("abc");
        EXPECT_TRUE(s.changed());
        // An unlisted value yields an empty vector rather than zeros, and the read still clears
        // the changed flag, as the next check shows.
        EXPECT_TRUE(s.readValue(3, layout).empty()) << json;
        EXPECT_FALSE(s.changed());
    }
    SelectorRange s = makeSelector(ranged(0, 100, 1).json());
    // A count of zero gives no weights even though the layout has records.
    EXPECT_TRUE(s.readValue(0, layoutOf("abc")).empty());
    // More characters than records: only the records are weighted.
    EXPECT_EQ(s.readValue(5, layoutOf("abc")).size(), 3u);
}

TEST(SelectorRange, RandomOrderOfSixWeights) {
    // Seeds 0 and 1 on ramp weights w0 .. w5.
    const std::vector<std::vector<int>> orders = {{0, 2, 3, 5, 4, 1}, {5, 0, 3, 2, 4, 1}};
    for (int seed = 0; seed < 2; ++seed) {
        Range r = ranged(0, 100, 2);
        r.options = R"("random": true, "random_seed": {"value": [)" + std::to_string(seed) + "]},";
        r.members = R"("start": {"value": [0, 0]},)";  // animated, so frames are prepared
        SelectorRange s = makeSelector(r.json());
        const Layout layout = layoutOf("abcdef");
        // The same selector is read at several frames, the last beyond its series. The order must
        // depend on the seed alone, not on the frame or on earlier shuffles.
        for (long frame : {0L, 1L, 7L}) {
            s.prepareForFrame(frame);
            const std::vector<float> w = s.readValue(6, layout);
            // Stops here on a wrong size, since the loop indexes six weights.
            ASSERT_EQ(w.size(), 6u);
            for (int i = 0; i < 6; ++i) {
                // With seed 0, position 1 must hold the weight of unit 2, which is 2.5 / 6.
                EXPECT_EQ(unitOfRamp(w[i], 6), orders[seed][i]) << "seed " << seed << " frame " << frame;
            }
            // Ties referenceOrder() to the literal orders, so that the test with many units can
            // rely on it.
            EXPECT_EQ(referenceOrder(6, static_cast<uint32_t>(seed)), orders[seed]);
        }
    }
}

TEST(SelectorRange, ReferenceGeneratorIsMt19937) {
    // 5489 is the default seed of std::mt19937, and the C++ standard gives 4123659995 as its
    // 10000th output. Getting that far also runs the state renewal 17 times.
    Mt19937Reference mt(5489);
    uint32_t v = 0;
    for (int i = 0; i < 10000; ++i) {
        v = mt.next();
    }
    EXPECT_EQ(v, 4123659995u);
}

TEST(SelectorRange, RandomOrderOfManyUnits) {
    const int n = 5000;
    const std::string content(n, 'x');
    const Layout layout = layoutOf(content);
    struct Case {
        const char* seedJson;
        // The integer the seed text must end up as: 1.9 is cut to 1, -1 wraps to 0xFFFFFFFF, and
        // 123456789 becomes 123456792 because floats of that size are 8 apart.
        uint32_t seed;
    };
    // Seeds are read as floats before they are truncated.
    for (const Case& c :
         {Case{"0", 0}, Case{"1.9", 1}, Case{"-1", 0xFFFFFFFFu}, Case{"123456789", 123456792}}) {
        Range r = ranged(0, 100, 2);
        r.options = std::string(R"("random": true, "random_seed": {"value": [)") + c.seedJson + "]},";
        SelectorRange s = makeSelector(r.json());
        const std::vector<float> w = s.readValue(n, layout);
        ASSERT_EQ(w.size(), static_cast<size_t>(n));
        const std::vector<int> order = referenceOrder(n, c.seed);
        // Mismatches are counted and reported once, as a wrong order could otherwise print
        // thousands of failures.
        int mismatches = 0;
        for (int i = 0; i < n; ++i) {
            mismatches += unitOfRamp(w[i], n) != order[i];
        }
        EXPECT_EQ(mismatches, 0) << "seed " << c.seedJson;
        if (c.seed == 0) {
            // Literal positions for seed 0, which hold independently of the reference shuffle.
            const std::vector<int> first = {4278, 3267, 1515, 3028, 4699};
            for (int i = 0; i < 5; ++i) {
                EXPECT_EQ(unitOfRamp(w[i], n), first[i]) << i;
            }
            // g++ 12's uniform_int_distribution would put it at 3862.
            EXPECT_EQ(unitOfRamp(w[2631], n), 3293);
        }
    }
}

TEST(SelectorRange, RandomOrderShufflesUnitsOfGroupedBases) {
    Range r = ranged(0, 100, 2);
    r.basis = 3;
    r.options = R"("random": true, "random_seed": {"value": [1]},)";
    // Six words, seed 1: units 5 0 3 2 4 1, spread over their characters.
    const std::vector<float> w = weightsOf(r.json(), "a b c d e f");
    // Each space shares the unit of the letter before it, so the first five words have two
    // characters and the last has one. The shuffle moves whole units, and both characters of a
    // word keep equal weights.
    const std::vector<int> units = {5, 5, 0, 0, 3, 3, 2, 2, 4, 4, 1};
    ASSERT_EQ(w.size(), units.size());
    for (size_t i = 0; i < w.size(); ++i) {
        EXPECT_EQ(unitOfRamp(w[i], 6), units[i]) << i;
    }
}

TEST(SelectorRange, SeedSeriesAloneIsNotAnimated) {
    Range still = ranged(0, 100, 2);
    // Two seeds, but no other series with more than one value: frame 1 must still use seed 0.
    still.options = R"("random": true, "random_seed": {"value": [0, 1]},)";
    Range moving = still;
    // Both values are equal, so the weights' shape does not change. The second value only makes
    // the selector animated, and then frame 1 takes seed 1.
    moving.members = R"("smoothness": {"value": [100, 100]},)";
    // Keeps the animated smoothness from moving, so the unshuffled order comes from "random" being
    // false and not from the frame being ignored.
    Range notRandom = moving;
    notRandom.options = R"("random": false, "random_seed": {"value": [0, 1]},)";
    const Layout layout = layoutOf("abcdef");
    // Builds a new selector for each call, so no order is carried over from an earlier one.
    auto orderAt = [&](const std::string& json, long frame) {
        SelectorRange s = makeSelector(json);
        s.prepareForFrame(frame);
        std::vector<int> units;
        for (float w : s.readValue(6, layout)) {
            units.push_back(unitOfRamp(w, 6));
        }
        return units;
    };
    EXPECT_EQ(orderAt(still.json(), 1), (std::vector<int>{0, 2, 3, 5, 4, 1}));
    EXPECT_EQ(orderAt(moving.json(), 1), (std::vector<int>{5, 0, 3, 2, 4, 1}));
    EXPECT_EQ(orderAt(notRandom.json(), 1), (std::vector<int>{0, 1, 2, 3, 4, 5}));
}

TEST(SelectorRange, EasingOfTheWeights) {
    const std::string content(19, 'x');
    struct Ease {
        double high, low;
        // The 100, 100 curve gets a looser bound: its control points are (1, 0) and (0, 1), which
        // make it vertical at the middle, where a tiny error in x becomes a large one in y.
        double tolerance;
    };
    for (const Ease& e : {Ease{100, 100, 1e-3}, Ease{50, 0, 1e-4}, Ease{0, 50, 1e-4}, Ease{-50, -50, 1e-4},
                          Ease{30, -20, 1e-4}}) {
        Range r = ranged(0, 100, 2);
        r.members = R"("easeHigh": {"value": [)" + std::to_string(e.high) + R"(]}, "easeLow": {"value": [)" +
                    std::to_string(e.low) + "]},";
        const double h = e.high / 100, l = e.low / 100;
        // A positive high ease pulls the second control point left along the top, a negative one
        // lowers it on the right edge. High 30 gives (0.7, 1), high -50 gives (1, 0.5).
        const double x2 = h > 0 ? 1 - h : 1, y2 = h > 0 ? 1 : 1 + h;
        // The mirror image for the first control point: low 50 gives (0.5, 0), low -20 gives (0,
        // 0.2).
        const double x1 = l > 0 ? l : 0, y1 = l > 0 ? 0 : -l;
        std::vector<double> want;
        for (int i = 0; i < 19; ++i) {
            want.push_back(cubicBezierReference(x1, y1, x2, y2, (i + 0.5) / 19));
        }
        expectWeights(weightsOf(r.json(), content), want, e.tolerance,
                      "easeHigh " + std::to_string(e.high) + " easeLow " + std::to_string(e.low));
    }
    // Both 0: the weights stay as the shape gave them.
    Range r = ranged(0, 100, 2);
    r.members = R"("easeHigh": {"value": [0]}, "easeLow": {"value": [0]},)";
    // Zero tolerance: these weights are exact in float, so any pass through a curve that disturbs
    // them would show.
    expectWeights(weightsOf(r.json(), "abcd"), {0.125, 0.375, 0.625, 0.875}, 0, "no easing");
}

// A ramp over four characters and the weights expected for start and end.
std::vector<double> rampWeights(double start, double end) {
    std::vector<double> w;
    for (int i = 0; i < 4; ++i) {
        w.push_back(shapeReference(2, (i + 0.5) / 4, start / 100, end / 100, 1));
    }
    return w;
}

TEST(SelectorRange, SeriesFollowWholeAndFractionalFrames) {
    const std::string json = R"({"type": 1, "start": {"index": 10, "value": [0, 20, 40]},
        "end": {"index": 10, "value": [100, 80, 60]}, "offset": {"value": [0]},
        "options": {"shape": 2, "mode": {"index": 10, "value": [1, 2, 3]}}})";
    SelectorRange s = makeSelector(json);
    const Layout layout = layoutOf("abcd");
    struct Step {
        // The frame to prepare, which prepare method to use, and the start, end and mode expected
        // there.
        double frame;
        bool fractional;
        double start, end;
        int mode;
    };
    // Index 10 is the frame of the first value; earlier frames hold the first and later ones the
    // last. At 11.5, start is halfway from 20 to 40 and end halfway from 80 to 60, while the mode
    // is not blended and stays at frame 11's 2.
    const std::vector<Step> steps = {
        {0, false, 0, 100, 1},
        {10, false, 0, 100, 1},
        {11, false, 20, 80, 2},
        {12, false, 40, 60, 3},
        {99, false, 40, 60, 3},
        {-5, false, 0, 100, 1},
        // Start blends from its start frame on; end holds its first value.
        {10.5, true, 10, 100, 1},
        {11.5, true, 30, 70, 2},
        {11.75, true, 35, 65, 2},
        {9.5, true, 0, 100, 1},
        {12.5, true, 40, 60, 3},
        {13, true, 40, 60, 3},
    };
    // One selector runs through all steps, including jumps backwards, so a result must not depend
    // on the frame before it.
    for (const Step& st : steps) {
        if (st.fractional) {
            s.prepareForFloatFrame(st.frame);
        } else {
            s.prepareForFrame(static_cast<long>(st.frame));
        }
        EXPECT_EQ(s.getMixMode(), st.mode) << st.frame;
        expectWeights(s.readValue(4, layout), rampWeights(st.start, st.end), 1e-6,
                      "frame " + std::to_string(st.frame));
    }
}

TEST(SelectorRange, ChangedFlag) {
    const Layout layout = layoutOf("abcd");
    SelectorRange s = makeSelector(R"({"type": 1, "start": {"index": 10, "value": [0, 20, 40]}})");
    EXPECT_TRUE(s.changed());
    // Asked twice on purpose: the query itself must not clear the flag, only a read does.
    EXPECT_TRUE(s.changed());
    s.readValue(4, layout);
    EXPECT_FALSE(s.changed());
    // Frame 5 lies before index 10 and holds the first value, 0, which is what the selector
    // already has.
    s.prepareForFrame(5);
    EXPECT_FALSE(s.changed());
    s.prepareForFrame(11);
    EXPECT_TRUE(s.changed());
    s.prepareForFrame(5);  // moved back before it was read: still changed
    EXPECT_TRUE(s.changed());
    s.readValue(4, layout);
    // Frame 10 has the same start value as frame 5, so preparing it is not a change; 10.25 then
    // blends start to 5.
    s.prepareForFloatFrame(10.0);
    EXPECT_FALSE(s.changed());
    s.prepareForFloatFrame(10.25);
    EXPECT_TRUE(s.changed());
    s.readValue(4, layout);
    // A NaN frame must leave both the values and the flag as they were.
    s.prepareForFloatFrame(std::nan(""));
    EXPECT_FALSE(s.changed());

    // One value per series: never animated, so the flag stays clear.
    SelectorRange still = makeSelector(Range().json());
    still.readValue(4, layout);
    for (long f : {-1L, 0L, 1L, 100L}) {
        still.prepareForFrame(f);
        still.prepareForFloatFrame(f + 0.5);
    }
    EXPECT_FALSE(still.changed());
}

TEST(SelectorRange, MembersOfTheWrongTypeAreIgnored) {
    const std::vector<std::string> fullText = {
        // Not objects, empty lists, text values and integer-only members.
        R"({"type": 1, "start": [50], "end": {"value": []}, "options": {"shape": "2", "basis": 1.0}})",
        R"({"type": 1, "start": {"value": ["50"]}, "options": [1], "offset": 10})",
        R"({"type": 1, "end": {"index": 2.5, "value": {"0": 10}}, "options": {"mode": [2], "unit": true}})",
        R"([1, 2])",
    };
    // Each text must fall back to the defaults: the full stretch 0..100, a square and mode Add, so
    // all four weights are exactly 1.
    for (const std::string& json : fullText) {
        SelectorRange s = makeSelector(json);
        EXPECT_EQ(s.getMixMode(), BaseSelector::Add) << json;
        expectWeights(s.readValue(4, layoutOf("abcd")), {1, 1, 1, 1}, 0, json);
    }
    // A series named twice keeps what the second object gives; a second
    // "value" array appends.
    expectWeights(weightsOf(R"({"type": 1, "end": {"value": [10]}, "end": {"value": [50]}})", "abcd"),
                  {1, 1, 0, 0}, 0, "second end");
    // The end series becomes 50, 75, 100 over frames 0 to 2, selecting two, three and four
    // characters. In the mode list the floating 2.0 is passed over, which leaves 6, checked below
    // as Difference.
    SelectorRange twice = makeSelector(
        R"({"type": 1, "end": {"index": 0, "value": [50], "value": [75, 100]}, "options": {"mode": {"value": [6, 2.0]}}})");
    const Layout layout = layoutOf("abcd");
    expectWeights(twice.readValue(4, layout), {1, 1, 0, 0}, 0, "frame 0");
    EXPECT_EQ(twice.getMixMode(), BaseSelector::Difference);
    twice.prepareForFrame(1);
    expectWeights(twice.readValue(4, layout), {1, 1, 1, 0}, 0, "frame 1");
    twice.prepareForFrame(2);
    expectWeights(twice.readValue(4, layout), {1, 1, 1, 1}, 0, "frame 2");
}

}  // namespace
