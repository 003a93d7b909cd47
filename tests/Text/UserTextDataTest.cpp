/*
 * Checks a record of text settings that also remembers which settings were given. A setter stores
 * its value and raises a change bit even when the value stays the same, and equality compares the
 * bits as well as the values. bitsOf gathers the change queries into one mask, and made builds a
 * finished record from a lambda so that table rows can hold pairs of them. The tests go from new
 * and reset records, through equality case by case, to copies, which must carry the bits along and
 * stay independent of their source.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "Base/Color.h"
#include "Text/TextDataCommon.h"

using Orvanta::Core::Color;
using Orvanta::Core::UserTextData;

namespace {

// The change bits as the queries report them.
uint32_t bitsOf(const UserTextData& d) {
    // One bit per query, in an order chosen here for the tests. A record with content and font
    // size set gives 0x1 | 0x10 = 0x11.
    return (d.contentChanged() ? 0x1u : 0) | (d.fontFileChanged() ? 0x2u : 0) |
           (d.fillColorChanged() ? 0x4u : 0) | (d.strokeColorChanged() ? 0x8u : 0) |
           (d.fontSizeChanged() ? 0x10u : 0) | (d.strokeWidthChanged() ? 0x20u : 0) |
           (d.strokeStyleChanged() ? 0x40u : 0) | (d.adaptChanged() ? 0x80u : 0);
}

// Exact comparison is fine here, as the values passed in, 0 and -1, are represented exactly in a
// float.
void expectChannels(const Color& c, float v) {
    EXPECT_EQ(c.r(), v);
    EXPECT_EQ(c.g(), v);
    EXPECT_EQ(c.b(), v);
    EXPECT_EQ(c.a(), v);
}

using Change = std::function<void(UserTextData&)>;

// Returns by value, so the table relies on copies or moves keeping the change bits;
// CopiesKeepTheChangeBits checks the copies.
UserTextData made(const Change& change) {
    UserTextData d;
    change(d);
    return d;
}

}  // namespace

// A new record and a reset one are not the same: both have no bits set, but colours start as 0 in
// all channels and are -1 after a reset.
TEST(UserTextData, FreshAndReset) {
    UserTextData fresh;
    EXPECT_EQ(fresh.getContent(), "");
    EXPECT_EQ(fresh.getFontFile(), "");
    expectChannels(fresh.getFillColor(), 0);
    expectChannels(fresh.getStrokeColor(), 0);
    // Transparent black counts as a real colour, so a new record does not report its fill as nil.
    EXPECT_FALSE(fresh.getFillColor().isNil());
    EXPECT_EQ(fresh.getFontSize(), 0);
    EXPECT_EQ(fresh.getStrokeWidth(), 0);
    EXPECT_FALSE(fresh.strokeOverFill());
    // -1 is the value before any call of setAdapt, which leaves 0 and 1 as values a user can set.
    EXPECT_EQ(fresh.adapt(), -1);
    EXPECT_EQ(bitsOf(fresh), 0u);

    UserTextData d;
    d.setContent("text");
    d.setFontFile("/fonts/a.ttf");
    d.setFillColor(Color(1, 0, 0, 1));
    d.setStrokeColor(Color(0, 0, 1, 1));
    d.setFontSize(30);
    d.setStrokeWidth(2);
    d.setStrokeOverFill(true);
    d.setAdapt(1);
    // Eight setters were called, so all eight bits are up: 0xFF.
    EXPECT_EQ(bitsOf(d), 0xFFu);
    EXPECT_EQ(d.getContent(), "text");
    EXPECT_EQ(d.getFontFile(), "/fonts/a.ttf");
    EXPECT_EQ(d.getFillColor(), Color(1, 0, 0, 1));
    EXPECT_EQ(d.getStrokeColor(), Color(0, 0, 1, 1));
    EXPECT_EQ(d.getFontSize(), 30);
    EXPECT_EQ(d.getStrokeWidth(), 2);
    EXPECT_TRUE(d.strokeOverFill());
    EXPECT_EQ(d.adapt(), 1);

    // Must clear the values and the bits together; a bit left up would announce a setting that is
    // gone.
    d.reset();
    EXPECT_EQ(d.getContent(), "");
    EXPECT_EQ(d.getFontFile(), "");
    expectChannels(d.getFillColor(), -1);
    expectChannels(d.getStrokeColor(), -1);
    EXPECT_EQ(d.getFontSize(), 0);
    EXPECT_EQ(d.getStrokeWidth(), 0);
    EXPECT_FALSE(d.strokeOverFill());
    EXPECT_EQ(d.adapt(), -1);
    EXPECT_EQ(bitsOf(d), 0u);
}

// Pairs of records: their change bits and whether they compare equal.
TEST(UserTextData, ChangeBitsAndEquality) {
    struct Case {
        std::string name;
        UserTextData a;
        UserTextData b;
        uint32_t bits;  // of a
        bool equal;
    };
    // Line breaks: CR LF becomes one line feed and so does a lone CR, so a\r\nb\rc matches
    // a\nb\nc. Nil colours are equal whichever channel is negative, as (-1, 0, 0, 0) and (0, 0, 0,
    // -5) show. Stroke widths may differ by up to 1e-6: 1.0000005 still equals 1, while 1.000002
    // is 2e-6 away and does not.
    const Case cases[] = {
        {"fresh", UserTextData(), UserTextData(), 0, true},
        // Line breaks stored as line feeds.
        {"CR LF and CR", made([](UserTextData& d) { d.setContent("a\r\nb\rc\n\r\n"); }),
         made([](UserTextData& d) { d.setContent("a\nb\nc\n\n"); }), 0x1, true},
        // A field set to the value it has still raises its bit.
        {"content", made([](UserTextData& d) { d.setContent(""); }), UserTextData(), 0x1, false},
        {"font file", made([](UserTextData& d) { d.setFontFile(""); }), UserTextData(), 0x2, false},
        {"fill", made([](UserTextData& d) { d.setFillColor(Color(0u)); }), UserTextData(), 0x4, false},
        {"stroke", made([](UserTextData& d) { d.setStrokeColor(Color(0u)); }), UserTextData(), 0x8, false},
        {"size", made([](UserTextData& d) { d.setFontSize(0); }), UserTextData(), 0x10, false},
        {"width", made([](UserTextData& d) { d.setStrokeWidth(0); }), UserTextData(), 0x20, false},
        {"over fill", made([](UserTextData& d) { d.setStrokeOverFill(false); }), UserTextData(), 0x40, false},
        {"adapt", made([](UserTextData& d) { d.setAdapt(-1); }), UserTextData(), 0x80, false},
        // Reset colours are nil, unlike the transparent black of a new one.
        {"reset", made([](UserTextData& d) { d.reset(); }), UserTextData(), 0, false},
        {"reset twice", made([](UserTextData& d) { d.reset(); }), made([](UserTextData& d) { d.reset(); }), 0,
         true},
        {"nil colours", made([](UserTextData& d) { d.setFillColor(Color(-1, 0, 0, 0)); }),
         made([](UserTextData& d) { d.setFillColor(Color(0, 0, 0, -5)); }), 0x4, true},
        {"colours", made([](UserTextData& d) { d.setStrokeColor(Color(1, 0, 0, 1)); }),
         made([](UserTextData& d) { d.setStrokeColor(Color(1, 0, 0, 0.99f)); }), 0x8, false},
        // Stroke widths within 1e-6.
        {"width 1.0000005", made([](UserTextData& d) { d.setStrokeWidth(1.0f); }),
         made([](UserTextData& d) { d.setStrokeWidth(1.0000005f); }), 0x20, true},
        {"width 1.00001", made([](UserTextData& d) { d.setStrokeWidth(1.0f); }),
         made([](UserTextData& d) { d.setStrokeWidth(1.00001f); }), 0x20, false},
        {"width 1.000002", made([](UserTextData& d) { d.setStrokeWidth(1.0f); }),
         made([](UserTextData& d) { d.setStrokeWidth(1.000002f); }), 0x20, false},
        // Each other value, and the bits alone.
        {"content value", made([](UserTextData& d) { d.setContent("a"); }),
         made([](UserTextData& d) { d.setContent("b"); }), 0x1, false},
        {"size value", made([](UserTextData& d) { d.setFontSize(10); }),
         made([](UserTextData& d) { d.setFontSize(11); }), 0x10, false},
        {"file value", made([](UserTextData& d) { d.setFontFile("a.ttf"); }),
         made([](UserTextData& d) { d.setFontFile("b.ttf"); }), 0x2, false},
        {"over fill value", made([](UserTextData& d) { d.setStrokeOverFill(true); }),
         made([](UserTextData& d) { d.setStrokeOverFill(false); }), 0x40, false},
        {"adapt value", made([](UserTextData& d) { d.setAdapt(0); }),
         made([](UserTextData& d) { d.setAdapt(1); }), 0x80, false},
        {"bits only", made([](UserTextData& d) { d.setFontSize(10); }), made([](UserTextData& d) {
             d.setFontSize(10);
             // -1 is the value adapt has already, so the values agree and the masks alone differ:
             // 0x10 against 0x90.
             d.setAdapt(-1);
         }),
         0x10, false},
        {"order of setting", made([](UserTextData& d) {
             // Size before content here and the reverse in the partner: the bits are only
             // combined, so both end at 0x11 and no order is remembered.
             d.setFontSize(10);
             d.setContent("x");
         }),
         made([](UserTextData& d) {
             d.setContent("x");
             d.setFontSize(10);
         }),
         0x11, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The table gives the bits of the first record only; those of the second matter through
        // the comparison.
        EXPECT_EQ(bitsOf(c.a), c.bits);
        EXPECT_EQ(c.a == c.b, c.equal);
        // Equality has to hold in both directions, and != must be its exact opposite.
        EXPECT_EQ(c.b == c.a, c.equal);
        EXPECT_EQ(c.a != c.b, !c.equal);
    }
    // Reads the text back, which shows that the breaks are converted in storage and not merely
    // treated as equal.
    EXPECT_EQ(made([](UserTextData& d) { d.setContent("a\r\nb\rc"); }).getContent(), "a\nb\nc");

    // A copy taken before a setter call differs afterwards.
    UserTextData d;
    d.setFontSize(10);
    const UserTextData before = d;
    // The style was false before, so this call changes no value. The raised bit alone makes the
    // record differ from its earlier copy.
    d.setStrokeOverFill(false);
    EXPECT_NE(d, before);
    EXPECT_TRUE(d.strokeStyleChanged());
    EXPECT_FALSE(before.strokeStyleChanged());
}

TEST(UserTextData, CopiesKeepTheChangeBits) {
    UserTextData d;
    d.setContent("x");
    d.setFillColor(Color(0.5f, 0.25f, 1, 1));
    d.setStrokeWidth(3);
    d.setAdapt(0);
    const UserTextData copy(d);
    // Content, fill, stroke width and adapt were set, the other four were not: 0xA5 in total.
    EXPECT_EQ(bitsOf(copy), 0x1u | 0x4u | 0x20u | 0x80u);
    EXPECT_EQ(copy, d);
    UserTextData assigned;
    // Gives the target a value and a bit that the source lacks. Assignment must replace both and
    // not merge them, so the font file is empty afterwards.
    assigned.setFontFile("other.ttf");
    assigned = d;
    EXPECT_EQ(bitsOf(assigned), bitsOf(d));
    EXPECT_EQ(assigned, d);
    EXPECT_EQ(assigned.getFontFile(), "");
    EXPECT_EQ(assigned.getFillColor(), Color(0.5f, 0.25f, 1, 1));
    // The copy is independent.
    d.reset();
    // The source has been reset by now, so bits or text shared with it would show up here as lost.
    EXPECT_EQ(bitsOf(copy), 0x1u | 0x4u | 0x20u | 0x80u);
    EXPECT_EQ(copy.getContent(), "x");
}
