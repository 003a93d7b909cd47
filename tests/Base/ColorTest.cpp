/*
 * Checks how Color is built from floats, a packed 32-bit value or hex text, and how it compares,
 * combines and prints. Most checks go through expectColor, which reads the four channels back,
 * while the formatting tests compare strings. Parsing and printing are first tested apart against
 * fixed tables, then joined in a round trip over 8-bit and 4-bit channel values. A channel below
 * zero makes a colour nil, which changes both equality and printing, so the nil rules have a test
 * of their own.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "Base/Color.h"

using namespace Orvanta::Core;

namespace {

// EXPECT rather than ASSERT lets one call report every wrong channel. The label what names the
// table row in the failure text, and the comparison allows a few units in the last float place.
void expectColor(const Color& c, float r, float g, float b, float a, const std::string& what = "") {
    EXPECT_FLOAT_EQ(c.r(), r) << what;
    EXPECT_FLOAT_EQ(c.g(), g) << what;
    EXPECT_FLOAT_EQ(c.b(), b) << what;
    EXPECT_FLOAT_EQ(c.a(), a) << what;
}

}  // namespace

TEST(ColorTest, ConstructionAndChannels) {
    expectColor(Color(), 1, 1, 1, 1);
    expectColor(Color(0.1f, 2.0f, -0.5f, 0.25f), 0.1f, 2.0f, -0.5f, 0.25f);
    // The packed bytes run alpha, red, green, blue from the top, so 0x80FF8000 gives alpha
    // 128/255, red 1, green 128/255 and blue 0.
    expectColor(Color(0x80FF8000u), 1, 128.0f / 255, 0, 128.0f / 255);
    expectColor(Color(0u), 0, 0, 0, 0);
    expectColor(Color(0xFF000000u), 0, 0, 0, 1);
    // A zero top byte means alpha 0 here, while the six-digit text "#123456" below is opaque.
    expectColor(Color(0x00123456u), 0x12 / 255.0f, 0x34 / 255.0f, 0x56 / 255.0f, 0);

    Color c;
    c.set(0.1f, 0.2f, 0.3f, 0.4f);
    expectColor(c, 0.1f, 0.2f, 0.3f, 0.4f);
    Color copy(c);
    expectColor(copy, 0.1f, 0.2f, 0.3f, 0.4f);
    copy = Color();
    expectColor(copy, 1, 1, 1, 1);
}

// The number of characters after the sign picks the layout: 3 is RGB, 4 is ARGB, 6 is RRGGBB and 8
// is AARRGGBB. The value is then cut from its low end, so "#12G" reads 0x12 as three digits 0, 1,
// 2. In "#-01" the minus wraps the value to all ones, which gives white.
TEST(ColorTest, HexForms) {
    struct Case {
        const char* text;
        float r, g, b, a;
    } cases[] = {
        {"#FF0000", 1, 0, 0, 1},
        {"#ff0000", 1, 0, 0, 1},
        {"#F00", 1, 0, 0, 1},
        {"#8F00", 1, 0, 0, 8.0f / 15},
        {"#80FF0000", 1, 0, 0, 128.0f / 255},
        {"#123", 1.0f / 15, 2.0f / 15, 3.0f / 15, 1},
        {"#A123", 1.0f / 15, 2.0f / 15, 3.0f / 15, 10.0f / 15},
        {"#123456", 0x12 / 255.0f, 0x34 / 255.0f, 0x56 / 255.0f, 1},
        {"#78123456", 0x12 / 255.0f, 0x34 / 255.0f, 0x56 / 255.0f, 0x78 / 255.0f},
        {"#00000000", 0, 0, 0, 0},
        {"#000", 0, 0, 0, 1},
        // Characters after the leading digits are ignored but counted.
        {"#12G", 0, 1.0f / 15, 2.0f / 15, 1},
        {"#FFGGGG", 0, 0, 0xFF / 255.0f, 1},
        // As the standard unsigned conversion: white space, sign, 0x prefix.
        {"# FF", 0, 1, 1, 1},
        {"#0x1", 0, 0, 1.0f / 15, 1},
        {"#-01", 1, 1, 1, 1},
    };
    for (const auto& c : cases) {
        expectColor(Color(std::string(c.text)), c.r, c.g, c.b, c.a, c.text);
    }
}

// Rejected text leaves the same white as the default constructor, so a caller can't tell it from
// "#FFFFFF" by the colour alone.
TEST(ColorTest, UnusableTextStaysWhite) {
    const char* texts[] = {
        "FF0000",     // no number sign
        "#12345",     // five characters
        "#",          // the sign alone
        "",           //
        "#zz",        // no digit, wrong length
        "#zzz",       // no digit, valid length
        "#zzzzzz",    //
        "#GG000000",  //
        "#1",
        "#12",
        "#1234567",
        "#123456789",
        "#FFFFFFFFFFFFFFFFFFFFFFFF",  // more than 64 bits of digits
        " #FF0000",
    };
    for (const char* t : texts) {
        expectColor(Color(std::string(t)), 1, 1, 1, 1, t);
    }
    // The explicit length keeps the NUL in the string. It counts as the third character, so 0xF0
    // is split as 0, F, 0 and gives green.
    std::string withNul("#F0\0", 4);
    expectColor(Color(withNul), 0, 1, 0, 1, "embedded NUL");
}

TEST(ColorTest, NilRulesAndEquality) {
    Color n;
    n.setNil();
    expectColor(n, -1, -1, -1, -1);
    EXPECT_TRUE(n.isNil());
    EXPECT_FALSE(Color().isNil());
    // One channel below zero is enough, however small and whichever it is.
    EXPECT_TRUE(Color(1, 1, 1, -0.001f).isNil());
    EXPECT_TRUE(Color(-1, 0, 0, 1).isNil());
    EXPECT_FALSE(Color(0, 0, 0, 0).isNil());
    // Negative zero isn't less than zero, so it doesn't count as nil.
    EXPECT_FALSE(Color(-0.0f, 0, 0, 0).isNil());

    // Two nil colours are equal whatever their channels.
    EXPECT_TRUE(Color(-1, -1, -1, -1) == Color(-0.5f, 0.3f, 0.2f, 0.1f));
    EXPECT_TRUE(Color(1, 1, 1, -1).equal(Color(0, 0, -2, 0)));
    // Nil against non-nil: channel by channel.
    EXPECT_TRUE(Color(-1, 0, 0, 1) != Color(0, 0, 0, 1));
    // Only the left side is nil, so the channels decide, and the alphas differ by just 1e-7.
    EXPECT_TRUE(Color(0.5f, 0, 0, -1e-7f) == Color(0.5f, 0, 0, 0));
    // A difference of 9e-7 is accepted and one of 2e-6 is not, which puts the tolerance between
    // them.
    EXPECT_TRUE(Color(0.5f, 0.5f, 0.5f, 0.5f) == Color(0.5000009f, 0.5f, 0.5f, 0.5f));
    EXPECT_TRUE(Color(0.5f, 0.5f, 0.5f, 0.5f) != Color(0.500002f, 0.5f, 0.5f, 0.5f));

    // Nil prints as zeros in both forms, even when the other channels are 1, as in the last two
    // checks.
    EXPECT_EQ(n.toHexString(true), "#00000000");
    EXPECT_EQ(n.toHexString(false), "#000000");
    EXPECT_EQ(Color(1, 1, 1, -0.5f).toHexString(true), "#00000000");
    EXPECT_EQ(Color(1, 1, 1, -0.5f).toHexString(false), "#000000");
}

TEST(ColorTest, ArithmeticAndLerp) {
    Color h(0.5f, 0.5f, 0.5f, 0.5f);
    expectColor(h * 2.0f, 1, 1, 1, 1);
    // Sums and differences aren't clamped: 0.5 + 1 stays 1.5, and 0.5 - 1 below stays -0.5.
    expectColor(h + Color(0.25f, 0.5f, 1, 0.5f), 0.75f, 1, 1.5f, 1);
    expectColor(h - Color(0.25f, 0.5f, 1, 0.5f), 0.25f, 0, -0.5f, 0);
    expectColor(h * Color(0.5f, 2, 0, 1), 0.25f, 1, 0, 0.5f);

    Color black(0, 0, 0, 0), white(1, 1, 1, 1);
    // lerp limits the factor to 0..1, so 2 gives the second colour and -1 the first.
    expectColor(Color::lerp(black, white, 2), 1, 1, 1, 1);
    expectColor(Color::lerp(black, white, -1), 0, 0, 0, 0);
    expectColor(Color::lerp(black, white, 0.25f), 0.25f, 0.25f, 0.25f, 0.25f);
    expectColor(Color::lerp(Color(1, 0, 0, 1), Color(0, 0, 1, 0), 0.5f), 0.5f, 0, 0.5f, 0.5f);
}

TEST(ColorTest, HexFormatting) {
    struct Case {
        Color c;
        const char* withAlpha;
        const char* without;
    } cases[] = {
        {Color(), "#FFFFFFFF", "#FFFFFF"},
        {Color(0.5f, 1.0f, 0.999f, 0), "#007FFFFE", "#7FFFFE"},
        {Color(1, 0, 0, 128.0f / 255), "#80FF0000", "#FF0000"},
        {Color(0, 0, 0, 0), "#00000000", "#000000"},
        // Channels beyond 1 saturate to two digits.
        {Color(2.0f, 1.5f, 0, 7), "#FFFFFF00", "#FFFF00"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.c.toHexString(true), c.withAlpha);
        EXPECT_EQ(c.c.toHexString(false), c.without);
    }
}

// Parsing and formatting are inverse for every 8-bit channel value.
TEST(ColorTest, HexRoundTrips) {
    char text[16];
    char upper[16];
    for (unsigned v = 0; v < 256; ++v) {
        // The factors 7 and 13 are odd, so alpha and green also pass through all 256 values, in
        // another order than red. As printing truncates, a parsed byte that landed just below its
        // integer would show up here.
        unsigned a = (v * 7 + 3) & 0xFF, g = (v * 13 + 5) & 0xFF, b = 255 - v;
        std::snprintf(text, sizeof(text), "#%02x%02x%02x%02x", a, v, g, b);
        std::snprintf(upper, sizeof(upper), "#%02X%02X%02X%02X", a, v, g, b);
        Color eight{std::string(text)};
        EXPECT_EQ(eight.toHexString(true), upper);
        // The packed constructor has to agree with the text one for the same four bytes.
        EXPECT_EQ(Color((a << 24) | (v << 16) | (g << 8) | b).toHexString(true), upper);
        std::snprintf(text, sizeof(text), "#%02x%02x%02x", v, g, b);
        std::snprintf(upper, sizeof(upper), "#%02X%02X%02X", v, g, b);
        Color six{std::string(text)};
        EXPECT_EQ(six.toHexString(false), upper);
        // upper + 1 skips the number sign. Six-digit text has no alpha, so the long form starts
        // with FF.
        EXPECT_EQ(six.toHexString(true), std::string("#FF") + (upper + 1));
    }
    for (unsigned v = 0; v < 16 * 16; ++v) {
        // Each short digit stands for itself doubled: 8 becomes 8/15, which is 136/255 and prints
        // as 88.
        unsigned a = v >> 4, r = v & 0xF, g = (v * 3) & 0xF, b = (v * 5 + 1) & 0xF;
        std::snprintf(text, sizeof(text), "#%X%X%X%X", a, r, g, b);
        std::snprintf(upper, sizeof(upper), "#%X%X%X%X%X%X%X%X", a, a, r, r, g, g, b, b);
        EXPECT_EQ(Color(std::string(text)).toHexString(true), upper) << text;
        std::snprintf(text, sizeof(text), "#%x%x%x", r, g, b);
        std::snprintf(upper, sizeof(upper), "#%X%X%X%X%X%X", r, r, g, g, b, b);
        EXPECT_EQ(Color(std::string(text)).toHexString(false), upper) << text;
    }
    EXPECT_EQ(Color(std::string("#80ff0000")).toHexString(true), "#80FF0000");
    EXPECT_EQ(Color(std::string("#F80")).toHexString(false), "#FF8800");
    EXPECT_EQ(Color(std::string("#F80")).toHexString(true), "#FFFF8800");
}
