// The per-frame text of a text layer.
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "Text/AnimateDocument.h"
#include "Text/AnimationTestUtil.h"

using AnimationTestUtil::make;
using Orvanta::Core::AnimateDocument;
using Orvanta::Core::BaseAnimation;

namespace {

// Shared keyframes, ten frames apart: A covers everything below 10, B covers 10 to 19 and C covers
// 20 onwards. Tests that use it depend on these exact bounds.
const char* const kAbc =
    R"({"value": [{"index": 0, "value": "A"}, {"index": 10, "value": "B"}, {"index": 20, "value": "C"}]})";

// Moves the animation to one frame through either prepare call and returns the text shown there.
// Reading clears the change flag, so a caller that wants to check changed() has to do so without
// this helper. The cast drops a fraction, so pass whole frames when fractional is false.
std::string textAt(AnimateDocument& d, double frame, bool fractional) {
    if (fractional) {
        d.prepareForFloatFrame(frame);
    } else {
        d.prepareForFrame(static_cast<long>(frame));
    }
    return d.readValue();
}

TEST(DocumentAnimation, TextsHoldUntilTheNextListedFrame) {
    auto d = make<AnimateDocument>(kAbc);
    // Starts below the first listed frame, because the first text also covers the frames before
    // its own: -5 gives A just as 0 does.
    for (long f = -5; f <= 20; ++f) {
        const char* want = f < 10 ? "A" : (f < 20 ? "B" : "C");
        EXPECT_EQ(textAt(d, f, false), want) << f;
    }
    // Texts are neither blended nor rounded to the nearest frame: 9.99 still shows A and 19.999
    // still shows B. The frames jump back and forth, so the lookup cannot lean on the frame
    // before. 1e300 lies outside the range of long, where a plain cast from double is undefined.
    const std::vector<std::pair<double, const char*>> fractional = {
        {9.99, "A"}, {10.5, "B"}, {-0.5, "A"}, {19.999, "B"}, {-9.5, "A"}, {1e300, "C"}, {-1e300, "A"}};
    for (const auto& f : fractional) {
        EXPECT_EQ(textAt(d, f.first, true), f.second) << f.first;
    }
    // Frames are compared at full width. Cut to 32 bits, the last two would become 5 and 15 and
    // show A and B instead of C and A.
    const std::vector<std::pair<long, const char*>> far = {{100000, "C"},
                                                           {std::numeric_limits<long>::max(), "C"},
                                                           {std::numeric_limits<long>::min(), "A"},
                                                           // Not its low 32 bits, 5.
                                                           {(1L << 32) + 5, "C"},
                                                           {-(1L << 32) + 15, "A"}};
    for (const auto& f : far) {
        d.prepareForFrame(f.first);
        EXPECT_EQ(d.readValue(), f.second) << f.first;
    }
}

// Each case builds a fresh animation, checks the text it shows before any prepare call, then
// visits the frames in the listed order.
TEST(DocumentAnimation, ParseRules) {
    struct Case {
        const char* json;
        std::vector<std::pair<long, const char*>> frames;  // frame and text, after construction
        const char* first;                                 // the text after construction
    };
    // A member of the wrong type counts as missing. With index 3.0 the element falls back to the
    // frame before, -4, which N already holds, so F is dropped; "7" goes the same way and frame 7
    // still shows N. Likewise 4294967296 does not fit 32 bits, falls back to 0 and loses to A,
    // while the number 5 as a text repeats A.
    const std::vector<Case> cases = {
        // Listed out of order: the smallest frame comes first.
        {R"({"value": [{"index": 20, "value": "C"}, {"index": 0, "value": "A"}]})",
         {{19, "A"}, {20, "C"}},
         "A"},
        // The first text for a frame wins.
        {R"({"value": [{"index": 5, "value": "X"}, {"index": 5, "value": "Y"}]})",
         {{0, "X"}, {5, "X"}, {9, "X"}},
         "X"},
        // A missing index repeats the frame before; the first element's is 0.
        {R"({"value": [{"value": "A"}, {"value": "B"}]})", {{0, "A"}, {3, "A"}}, "A"},
        // A missing text repeats the text before; the first element's is empty.
        {R"({"value": [{"index": 0, "value": "A"}, {"index": 10}]})", {{9, "A"}, {10, "A"}}, "A"},
        {R"({"value": [{"index": 3}, {"index": 6, "value": "Z"}]})", {{0, ""}, {6, "Z"}}, ""},
        // An index must be a 32-bit integer, a text a string.
        {R"({"value": [{"index": -4, "value": "N"}, {"index": 3.0, "value": "F"}, {"index": "7", "value": "S"}]})",
         {{-5, "N"}, {-4, "N"}, {7, "N"}},
         "N"},
        {R"({"value": [{"index": 0, "value": "A"}, {"index": 2, "value": 5}, {"index": 4, "value": ""}]})",
         {{1, "A"}, {2, "A"}, {4, ""}},
         "A"},
        {R"({"value": [{"index": 0, "value": "A"}, {"index": 4294967296, "value": "B"}]})", {{1, "A"}}, "A"},
        // Two arrays: the second starts again at frame 0 and finds it taken.
        {R"({"value": [{"index": 0, "value": "A"}], "value": [{"value": "B"}]})", {{0, "A"}, {5, "A"}}, "A"},
        {R"({"value": [{"index": 0, "value": "A"}], "value": [{"index": 5, "value": "B"}]})",
         {{4, "A"}, {5, "B"}},
         "A"},
        // Elements that are not objects are skipped; other members are ignored.
        {R"({"index": 3, "value": [{"index": 0, "value": "A"}, "B", 7, [], {"index": 2, "value": "C"}]})",
         {{1, "A"}, {2, "C"}},
         "A"},
        {R"({"value": {"index": 0, "value": "A"}, "Value": [{"value": "B"}]})", {{0, ""}}, ""},
        {R"({"value": []})", {{0, ""}}, ""},
        {"{}", {{0, ""}}, ""},
        {"[]", {{0, ""}}, ""},
        // UTF-8 texts are kept byte for byte.
        {R"({"value": [{"index": 0, "value": "\u00e9\u4e2d"}, {"index": 1, "value": "a\u0000b"}]})",
         {{0, "\xc3\xa9\xe4\xb8\xad"}},
         "\xc3\xa9\xe4\xb8\xad"},
    };
    for (const Case& c : cases) {
        auto d = make<AnimateDocument>(c.json);
        // The flag is set from construction, even for inputs without a usable element, so the
        // first text gets picked up although it may be empty.
        EXPECT_TRUE(d.changed()) << c.json;
        EXPECT_EQ(d.readValue(), c.first) << c.json;
        for (const auto& f : c.frames) {
            d.prepareForFrame(f.first);
            EXPECT_EQ(d.readValue(), f.second) << c.json << " frame " << f.first;
        }
    }
    // Texts with a zero byte compare with their length.
    auto d = make<AnimateDocument>(
        R"({"value": [{"index": 0, "value": "a\u0000b"}, {"index": 1, "value": "a"}]})");
    // The length is given because a plain literal would end at the zero byte and compare as "a".
    EXPECT_EQ(d.readValue(), std::string("a\0b", 3));
    d.prepareForFrame(1);
    // Both texts start with "a" and differ only from the zero byte on. A comparison as C strings
    // would find them equal and miss this change.
    EXPECT_TRUE(d.changed());
    EXPECT_EQ(d.readValue(), "a");
}

// The flag follows the text, not the list element, and stays set until readValue clears it; asking
// twice gives the same answer. The element at 10 has no text and repeats A, so going from frame 9
// to 10 reports nothing.
TEST(DocumentAnimation, ChangeOnlyWhenTheTextChanges) {
    auto d = make<AnimateDocument>(
        R"({"value": [{"index": 0, "value": "A"}, {"index": 10}, {"index": 20, "value": "B"}]})");
    EXPECT_TRUE(d.changed());
    EXPECT_TRUE(d.changed());
    EXPECT_EQ(d.readValue(), "A");
    EXPECT_FALSE(d.changed());
    d.prepareForFrame(9);
    d.prepareForFrame(10);
    EXPECT_FALSE(d.changed());
    d.prepareForFloatFrame(20.5);
    EXPECT_TRUE(d.changed());
    EXPECT_TRUE(d.changed());
    EXPECT_EQ(d.readValue(), "B");
    d.prepareForFrame(25);
    EXPECT_FALSE(d.changed());
    // A NaN frame has no place in the list and leaves the state alone. Had it fallen back to the
    // first text, the move from B to A would have set the flag.
    d.prepareForFloatFrame(std::numeric_limits<double>::quiet_NaN());
    EXPECT_FALSE(d.changed());
    // Through the base, as the provider holds it.
    BaseAnimation& base = d;
    // The call through the base acts on the same state that d reads: 3.5 lies before frame 10, so
    // B gives way to A.
    base.prepareForFloatFrame(3.5);
    EXPECT_TRUE(base.changed());
    EXPECT_EQ(d.readValue(), "A");
}

// With a single text its index plays no part: frame -100 shows the text listed at 7, and no
// prepare call sets the flag again after the first read.
TEST(DocumentAnimation, OneTextIsShownForEveryFrame) {
    auto d = make<AnimateDocument>(R"({"value": [{"index": 7, "value": "only"}]})");
    EXPECT_EQ(d.readValue(), "only");
    for (long f : {-100L, 0L, 7L, 100L}) {
        d.prepareForFrame(f);
        EXPECT_FALSE(d.changed()) << f;
    }
    EXPECT_EQ(d.readValue(), "only");
}

// Once setContent has stored a text, the keyframes no longer take part, whichever prepare call is
// used.
TEST(DocumentAnimation, SetContentFreezesTheText) {
    auto d = make<AnimateDocument>(kAbc);
    d.prepareForFrame(15);
    EXPECT_EQ(d.readValue(), "B");
    d.setContent("user");
    EXPECT_TRUE(d.changed());
    // Prepare calls must not clear a change that nobody has read yet. The frames would otherwise
    // select A, B and C in turn.
    for (double f : {0.0, 10.0, 25.0, 12.5}) {
        d.prepareForFrame(static_cast<long>(f));
        d.prepareForFloatFrame(f);
        EXPECT_TRUE(d.changed()) << f;
    }
    EXPECT_EQ(d.readValue(), "user");
    // The same frames after the read: now the flag must stay clear, since the stored text does not
    // move.
    for (double f : {0.0, 10.0, 25.0, 12.5}) {
        d.prepareForFrame(static_cast<long>(f));
        d.prepareForFloatFrame(f);
        EXPECT_FALSE(d.changed()) << f;
    }
    EXPECT_EQ(d.readValue(), "user");
    // An empty string is a text like any other here: it replaces "user", sets the flag and is read
    // back as empty.
    d.setContent("");
    EXPECT_TRUE(d.changed());
    EXPECT_EQ(d.readValue(), "");
}

}  // namespace
