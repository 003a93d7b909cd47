/*
 * Checks where the text layout puts each character, against positions worked out from hb-shape
 * numbers and font metrics. A case builds a TextBuilder, sets direction, box or spacing, gets the
 * records through layoutOf(), and compares them with CharRecords that References computes.
 * layoutRect is the plain placement; layoutWithAnim() then fills placedRect with tracking, line
 * spacing and alignment added. Other cases follow text that shrinks to its box or loses
 * characters. Log messages are compared in the order of the calls, so moving a call inside a
 * logged block also moves its expected message.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Text/TextBuilder.h"
#include "support/FontFixtures.h"
#include "support/TestUtil.h"
#include "TextReference.h"

using Orvanta::Core::AnimationData;
using Orvanta::Core::FontFace;
using Orvanta::Core::Rect;
using Orvanta::Core::TextBuilder;
using Orvanta::Core::Vec2;
using TextReference::builder;
using TextReference::CharRecord;
using TextReference::FontInfo;
using TextReference::noto;
using TextReference::sans;
using LayoutList = std::vector<TextBuilder::LayoutData>;

namespace {

// Tolerance in pixels for values built on shaped advances or outline boxes. Line positions, which
// rest on font metrics, are held to 1e-3 instead.
constexpr double kPx = 0.05;

// The layout records of the atlas rendering; the atlas itself is dropped.
LayoutList layoutOf(TextBuilder& b, bool* madeAtlas = nullptr) {
    LayoutList layouts;
    TextBuilder::ImageDataS* atlas = b.cacheTextureAndLayout(layouts);
    if (madeAtlas) {
        *madeAtlas = atlas != nullptr;
    }
    // The record is the caller's to release, its pixels with free() and the struct with delete.
    // Text that never fits its box gives no atlas, and the layouts are returned all the same.
    if (atlas) {
        free(atlas->pixels);
        delete atlas;
    }
    return layouts;
}

// Splits UTF-8 text into characters.
std::vector<std::string> characters(const std::string& text) {
    std::vector<std::string> out;
    for (unsigned char c : text) {
        // Bytes of the form 10xxxxxx continue the character before them, so \xC3\xA9 becomes one
        // entry of two bytes, while e\xCC\x81 becomes two entries, the letter and the accent. A
        // continuation byte at the very start has nothing to join and opens its own entry.
        if ((c & 0xC0) == 0x80 && !out.empty()) {
            out.back() += static_cast<char>(c);
        } else {
            out.emplace_back(1, static_cast<char>(c));
        }
    }
    return out;
}

// Reference records, one per distinct character.
class References {
public:
    References(const FontInfo& font, double size, bool vertical)
        : mFont(font), mSize(size), mVertical(vertical) {}
    const CharRecord& operator()(const std::string& c) {
        // A character is shaped on its first use and then answered from the map. std::map keeps
        // its nodes in place, so a reference handed out earlier stays valid while more records are
        // added.
        auto it = mRecords.find(c);
        if (it == mRecords.end()) {
            // In vertical text a character of two or more bytes stands upright; a single-byte one
            // such as "a" lies along the column and keeps its horizontal record.
            bool upright = mVertical && c.size() > 1;
            it = mRecords.emplace(c, TextReference::characterRecord(mFont, c, mSize, upright)).first;
        }
        return it->second;
    }

private:
    const FontInfo& mFont;
    double mSize;
    bool mVertical;
    std::map<std::string, CharRecord> mRecords;
};

std::string textOf(const TextBuilder::LayoutData& l) {
    // A record points into the builder's content, where more text may follow, so the byte count
    // decides where the character stops.
    return std::string(l.text, l.byteCount);
}

}  // namespace

// Every character shaped alone: cell sizes and outline boxes by the
// layout's formulas on hb-shape's numbers, records in logical order.
TEST(TextLayout, CharacterRecordsFollowHbShape) {
    struct Case {
        const FontInfo* font;
        std::string content;
        bool vertical;
    };
    const Case cases[] = {
        {&sans(), "Ag", false},
        {&sans(), "\xC3\xA9", false},                          // é
        {&sans(), "e\xCC\x81", false},                         // e and a combining acute: two cells
        {&sans(), "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D", false},  // Hebrew, right to left
        {&sans(), "\xD8\xB3\xD9\x84\xD8\xA7\xD9\x85", false},  // Arabic, right to left
        {&sans(), "Ag \xC3\xA9", true},
        {&noto(), "\xE4\xB8\xAD\xE6\x96\x87", false},  // CJK
        {&noto(),
         "\xE4\xB8\xAD\xE6\x96\x87"
         "a",
         true},
    };
    const float size = 40;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.content + (c.vertical ? " vertical" : ""));
        auto b = builder(*c.font, c.content, size);
        b->setTextDirection(c.vertical ? TextBuilder::Vertical : TextBuilder::Horizontal);
        LayoutList layouts = layoutOf(*b);
        std::vector<std::string> chars = characters(c.content);
        // One record per UTF-8 character, even for Arabic letters and the combining accent, so
        // index i means the same character in both lists.
        ASSERT_EQ(layouts.size(), chars.size());
        References refs(*c.font, size, c.vertical);
        // Records are expected to point into the builder's own copy of the text, so addresses are
        // compared and at moves on by whole characters: in "Ag é" the last record starts 3 bytes
        // in.
        const char* at = b->getContent().c_str();
        double x = 0;
        for (size_t i = 0; i < layouts.size(); ++i) {
            const TextBuilder::LayoutData& l = layouts[i];
            const CharRecord& r = refs(chars[i]);
            SCOPED_TRACE(i);
            EXPECT_EQ(l.text, at);
            EXPECT_EQ(textOf(l), chars[i]);
            at += chars[i].size();
            EXPECT_NEAR(l.advance, r.advance, kPx);
            EXPECT_NEAR(l.cellHeight, r.cellHeight, kPx);
            EXPECT_NEAR(l.layoutRect.width, r.advance, kPx);
            EXPECT_NEAR(l.layoutRect.height, r.cellHeight, kPx);
            EXPECT_NEAR(l.glyphBounds.x, r.x0, kPx);
            EXPECT_NEAR(l.glyphBounds.y, r.y0, kPx);
            EXPECT_NEAR(l.glyphBounds.getRight(), r.x1, kPx);
            EXPECT_NEAR(l.glyphBounds.getBottom(), r.y1, kPx);
            EXPECT_NEAR(l.ascent, c.font->ascent(size), 1e-3);
            EXPECT_NEAR(l.descent, c.font->descent(size), 1e-3);
            EXPECT_EQ(l.lineIndex, 0);
            // Logical order along the line, no bidi reordering.
            EXPECT_NEAR(l.layoutRect.x, x, kPx);
            // An upright character moves the pen by the column pitch, a single-byte one by its own
            // advance. In the last case at size 40 the Noto pitch is 40, so the three characters
            // start at 0, 40 and 80.
            if (c.vertical && chars[i].size() > 1) {
                // The column pitch, or ascent + descent without vertical metrics.
                const double pitch = c.font->vPitch(size);
                x += pitch < 1 ? c.font->ascent(size) + c.font->descent(size) : pitch;
            } else {
                x += r.advance;
            }
        }
    }
}

TEST(TextLayout, ColumnPitchIsTheVerticalAdvance) {
    const float size = 40;
    auto b = builder(noto(), "\xE4\xB8\xAD\xE6\x96\x87\xE5\xAD\x97", size);
    b->setTextDirection(TextBuilder::Vertical);
    LayoutList layouts = layoutOf(*b);
    ASSERT_EQ(layouts.size(), 3u);
    std::vector<TextReference::HbGlyph> ttb =
        TextReference::hbShape(noto().path, 0, "\xE4\xB8\xAD", {"--direction=ttb"});
    ASSERT_EQ(ttb.size(), 1u);
    // HarfBuzz counts y upwards, so a step down the column is negative and is turned round before
    // it is compared.
    const double pitch = -ttb[0].yAdvance * noto().scale(size);
    EXPECT_NEAR(pitch, 40.0, 1e-9);
    // Vertical text is laid out as a line on its side: the way down the column is layout x, and
    // the offset across it is layout y.
    EXPECT_NEAR(layouts[1].layoutRect.x - layouts[0].layoutRect.x, pitch, 1e-3);
    EXPECT_NEAR(layouts[2].layoutRect.x - layouts[1].layoutRect.x, pitch, 1e-3);
    // Centred across the column: offset -(vAscent - vDescent) / 2.
    EXPECT_NEAR(layouts[0].layoutRect.y, -pitch / 2, 1e-3);
}

TEST(TextLayout, PointTextLinesAndLimits) {
    const float size = 40;
    const double ascent = sans().ascent(size);
    References refs(sans(), size, false);
    {
        // Two letters, a line break and two letters.
        auto b = builder(sans(), "ab\ncd", size);
        LayoutList layouts = layoutOf(*b);
        ASSERT_EQ(layouts.size(), 4u);
        const int lines[] = {0, 0, 1, 1};
        for (size_t i = 0; i < 4; ++i) {
            EXPECT_EQ(layouts[i].lineIndex, lines[i]);
        }
        // The first baseline of point text is y = 0, and a layout rect begins one ascent above its
        // baseline.
        EXPECT_NEAR(layouts[0].layoutRect.y, -ascent, 1e-3);
        EXPECT_NEAR(layouts[1].layoutRect.x, refs("a").advance, kPx);
        EXPECT_FLOAT_EQ(layouts[2].layoutRect.x, 0);
        EXPECT_NEAR(layouts[2].layoutRect.y, size * 1.2 - ascent, 1e-3);
        b->setLineSpace(50);
        layouts = layoutOf(*b);
        EXPECT_NEAR(layouts[2].layoutRect.y, 50 - ascent, 1e-3);
    }
    {
        // A line break does not count towards the maximum.
        auto b = builder(sans(), "a\nbc", size);
        b->setMaxCount(2);
        LayoutList layouts = layoutOf(*b);
        ASSERT_EQ(layouts.size(), 2u);
        EXPECT_EQ(textOf(layouts[0]), "a");
        EXPECT_EQ(textOf(layouts[1]), "b");
        // A copy has no maximum.
        TextBuilder copy(*b);
        copy.setContent("a\nbc");
        copy.setFontFromFile(sans().path, "", "");
        EXPECT_EQ(layoutOf(copy).size(), 3u);
    }
    {
        // Vertical point text, canvas 300 x 0: columns of unlimited length,
        // at most 300 pixels of them across.
        std::string content;
        // The first column has 60 characters, which shows that its length is not limited; the
        // others have 2 each, so the total count tells how many columns were kept.
        for (int line = 0; line < 20; ++line) {
            content += std::string(line == 0 ? 60 : 2, 'x') + "\n";
        }
        auto b = builder(sans(), content, size);
        b->setTextDirection(TextBuilder::Vertical);
        b->setCanvasSize(300, 0);
        LayoutList layouts = layoutOf(*b);
        // Column k lies at y = 48 k and fits while ascent + 48 k <= 300.
        const int columns = static_cast<int>(std::floor((300 - ascent) / (size * 1.2f))) + 1;
        ASSERT_EQ(layouts.size(), 60u + 2u * (columns - 1));
        EXPECT_EQ(layouts[59].lineIndex, 0);
        EXPECT_NEAR(layouts[59].layoutRect.x, 59 * refs("x").advance, 1e-2);
        EXPECT_EQ(layouts.back().lineIndex, columns - 1);
        // Single-byte characters of a column are centred on it.
        EXPECT_NEAR(layouts[0].layoutRect.y, -(ascent + sans().descent(size)) / 2, 1e-3);
    }
    {
        // A canvas width wraps horizontal point text.
        auto b = builder(sans(), "xxxxxxxxxx", size);
        const double advance = refs("x").advance;
        // A width of 4.5 advances takes four characters and not a fifth, and the half advance
        // leaves room for rounding down. Ten characters then fall into lines of 4, 4 and 2.
        b->setCanvasSize(static_cast<uint32_t>(std::floor(4.5 * advance)), 0);
        LayoutList layouts = layoutOf(*b);
        ASSERT_EQ(layouts.size(), 10u);
        const int lines[] = {0, 0, 0, 0, 1, 1, 1, 1, 2, 2};
        for (size_t i = 0; i < 10; ++i) {
            EXPECT_EQ(layouts[i].lineIndex, lines[i]) << i;
        }
        EXPECT_FLOAT_EQ(layouts[4].layoutRect.x, 0);
    }
}

// Box text against a CPU reference of the placement on hb-shape advances.
TEST(TextLayout, BoxTextWrapsLikeTheReference) {
    const std::string content = "The quick brown fox\njumps over the lazy dog";
    const float size = 30;
    const int32_t space = 50;  // thousandths of the size
    const double ascent = sans().ascent(size);
    References refs(sans(), size, false);
    for (uint32_t width : {90u, 120u, 200u, 333u, 1000u}) {
        SCOPED_TRACE(width);
        auto b = builder(sans(), content, size);
        b->setTextType(TextBuilder::BoxText);
        b->setTextBox(10, 20, width, 400);
        b->setCharacterSpace(space);
        LayoutList layouts = layoutOf(*b);

        struct Placed {
            double x, y;
            int line;
        };
        std::vector<Placed> want;
        // The first baseline is 0.7 x size below the box top: 20 + 21 = 41. y follows the
        // baseline, and the ascent comes off when a position is stored.
        double x = 10, y = 20 + size * 0.7f;
        int line = 0;
        for (const std::string& c : characters(content)) {
            if (c == "\n") {
                ++line;
                x = 10;
                y += size * 1.2f;
                continue;
            }
            const CharRecord& r = refs(c);
            // Wrapping is by character, not by word. The spacing after the character is left out
            // of the test, so a last character may end on the right edge at width + 10 with its
            // spacing hanging over.
            if (x + r.advance > width + 10) {
                ++line;
                y += size * 1.2f;
                x = 10;
            }
            want.push_back({x, y - ascent, line});
            x += r.advance + space / 1000.0 * size;
        }
        ASSERT_EQ(layouts.size(), want.size());
        for (size_t i = 0; i < want.size(); ++i) {
            EXPECT_NEAR(layouts[i].layoutRect.x, want[i].x, kPx) << i;
            EXPECT_NEAR(layouts[i].layoutRect.y, want[i].y, 1e-3) << i;
            EXPECT_EQ(layouts[i].lineIndex, want[i].line) << i;
            EXPECT_NEAR(layouts[i].charSpacing, 1.5, 1e-6);
        }
    }
}

TEST(TextLayout, VerticalBoxStartsAtTheTurnedCorner) {
    const float size = 40;
    auto b = builder(sans(), "ab", size);
    b->setTextType(TextBuilder::BoxText);
    b->setTextDirection(TextBuilder::Vertical);
    b->setTextBox(100, 10, 200, 300);
    LayoutList layouts = layoutOf(*b);
    ASSERT_EQ(layouts.size(), 2u);
    // (100 + 200, 10) turned by -90 degrees is (10, -300), exactly.
    EXPECT_FLOAT_EQ(layouts[0].layoutRect.x, 10);
    // The first baseline lies 0.7 x 40 = 28 pixels in from the turned edge, at -272, and the cell
    // begins one ascent before it.
    EXPECT_NEAR(layouts[0].layoutRect.y, -300 + size * 0.7 - sans().ascent(size), 1e-3);
}

TEST(TextLayout, OverflowOfTheBox) {
    // A box lower than 0.7 x size: the first character already overflows.
    const float size = 40;
    TextReference::Logged logged = TextReference::runLogged([&]() -> int {
        auto b = builder(sans(), "abc", size);
        b->setTextType(TextBuilder::BoxText);
        b->setTextBox(0, 0, 500, 20);
        std::unique_ptr<FontFace> face = TextBuilder::loadFontFaceFromFile(sans().path, "", "", "");
        TextBuilder::ImageDataS* atlas = nullptr;
        LayoutList layouts;
        // The first baseline would be at 28, below the 20 pixels of the box. With shrinking on,
        // the overflow is reported as 0 with no atlas; with shrinking off the same box gives -1
        // and an empty list.
        b->setAdaptive(true, false);
        EXPECT_EQ(b->cacheTextureAndLayout(face.get(), &atlas, layouts, size, 0, 0, 0), 0);
        EXPECT_EQ(atlas, nullptr);
        b->setAdaptive(false, false);
        EXPECT_EQ(b->cacheTextureAndLayout(face.get(), &atlas, layouts, size, 0, 0, 0), -1);
        EXPECT_EQ(atlas, nullptr);
        EXPECT_TRUE(layouts.empty());
        // Two lines fit, the third is dropped.
        b->setTextBox(0, 0, 500, 80);
        b->setStandardLineSpace(true);
        b->setContent("a\nb\nc");
        layouts = layoutOf(*b);
        EXPECT_EQ(layouts.size(), 2u);
        return 0;
    });
    EXPECT_TRUE(logged.ok) << logged.output;
    // The two calls on the low box leave one message between them. The second message counts five
    // characters for "a\nb\nc", so line breaks are part of the total although they get no record.
    EXPECT_EQ(logged.messages, (std::vector<std::string>{
                                   "WARNING TextBuilder: Text dropped for want of room: 3 of 3 characters",
                                   "WARNING TextBuilder: Text dropped for want of room: 1 of 5 characters"}));
}

// The shrink loop: sizes 40, 36, 32.4 ... (0.9 each time), then 1 pixel a
// step once a tenth is under a pixel; it gives up at 1 pixel or less.
TEST(TextLayout, AdaptiveShrinkSizes) {
    // Repeats the layout's size sequence so that a step number can be turned into a font size.
    // From 12 it runs 12, 10.8, 9.72, 8.72, 7.72: once a tenth is under a pixel the step is 1.
    auto sizesFrom = [](float s) {
        std::vector<float> sizes;
        while (s > 1) {
            sizes.push_back(s);
            const float d = std::max(0.1f * s, 1.0f);
            s *= (s - d) / s;
        }
        return sizes;
    };
    const std::vector<float> from40 = sizesFrom(40);
    ASSERT_GE(from40.size(), 4u);
    EXPECT_FLOAT_EQ(from40[1], 36.0f);
    EXPECT_FLOAT_EQ(from40[2], 32.4f);
    EXPECT_FLOAT_EQ(from40[3], 29.16f);

    // "AAAA" in one line needs 4 advances; a wrapped second line overflows
    // the box for the sizes tried, so the first size whose line fits the
    // box width is taken.
    struct Case {
        float fontSize;
        uint32_t boxHeight;
        bool fromBox;
        size_t step;
    };
    const Case cases[] = {
        {40, 40, false, 0}, {40, 40, false, 1}, {40, 40, false, 2}, {40, 40, false, 4},
        {40, 40, false, 6}, {12, 12, false, 1}, {12, 12, false, 2}, {12, 12, false, 3},
        {12, 12, false, 4}, {12, 12, false, 5}, {90, 40, true, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.fontSize) + " step " + std::to_string(c.step));
        // The sequence starts at the smaller of font size and box height, or at the box height
        // when fromBox is set. The last case starts at 40 rather than 90, and its step 3 is 29.16.
        const std::vector<float> sizes =
            sizesFrom(c.fromBox ? c.boxHeight : std::min<float>(c.boxHeight, c.fontSize));
        ASSERT_LT(c.step, sizes.size());
        auto lineWidth = [](float s) { return 4 * References(sans(), s, false)("A").advance; };
        const double fits = lineWidth(sizes[c.step]);
        const double tooWide = c.step > 0 ? lineWidth(sizes[c.step - 1]) : fits + 10;
        // The box width is put halfway between the line at the wanted size and the line one step
        // larger, so the wanted size is the first to fit: lines of 100 and 110 would give a box of
        // 105. Step 0 has no larger size and uses fits + 10 as the upper bound.
        const uint32_t width = static_cast<uint32_t>(std::floor((fits + tooWide) / 2));
        // At small sizes the two line widths are close, and rounding down could land on or below
        // the wanted one; these checks stop the case before it tests something else.
        ASSERT_GT(width - fits, 0.1);
        ASSERT_GT(tooWide - width, 0.1);
        for (bool image : {false, true}) {
            auto b = builder(sans(), "AAAA", c.fontSize);
            b->setTextType(TextBuilder::BoxText);
            b->setTextBox(0, 0, width, c.boxHeight);
            b->setAdaptive(true, c.fromBox);
            if (image) {
                TextBuilder::ImageDataS* data = b->drawToData(nullptr, true);
                ASSERT_NE(data, nullptr);
                free(data->pixels);
                delete data;
            } else {
                EXPECT_EQ(layoutOf(*b).size(), 4u);
            }
            EXPECT_FLOAT_EQ(b->getFontMetrics().size, sizes[c.step]);
        }
    }

    // Every character on a line of its own never fits 10 pixels (5.5 x the
    // size from 10 down to 2): no atlas, and a blank image of the box.
    auto b = builder(sans(), "AAAA", 40);
    b->setTextType(TextBuilder::BoxText);
    b->setTextBox(0, 0, 1, 10);
    b->setAdaptive(true, false);
    bool madeAtlas = true;
    layoutOf(*b, &madeAtlas);
    EXPECT_FALSE(madeAtlas);
    EXPECT_LE(b->getFontMetrics().size, 2.0f);
    TextBuilder::ImageDataS* data = b->drawToData(nullptr, true);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->width, 1u);
    EXPECT_EQ(data->height, 10u);
    free(data->pixels);
    delete data;
}

TEST(TextLayout, TrackingLineSpacingAndAlignment) {
    const float size = 40;
    References refs(sans(), size, false);
    {
        // Tracking (2, 2): the first character's leading 2 is dropped.
        auto b = builder(sans(), "abc", size);
        LayoutList layouts = layoutOf(*b);
        ASSERT_EQ(layouts.size(), 3u);
        std::vector<AnimationData> anims(3);
        for (AnimationData& a : anims) {
            a.tracking = Vec2(2, 2);
        }
        EXPECT_TRUE(b->layoutWithAnim(layouts, anims));
        // Tracking is put before and after a character. "b" moves by the trailing 2 of "a" and its
        // own leading 2, which makes 4, and "c" by twice that. The y component changes nothing in
        // horizontal text.
        const float moves[] = {0, 4, 8};
        for (size_t i = 0; i < 3; ++i) {
            EXPECT_NEAR(layouts[i].placedRect.x - layouts[i].layoutRect.x, moves[i], 1e-4);
            EXPECT_FLOAT_EQ(layouts[i].placedRect.y, layouts[i].layoutRect.y);
            EXPECT_FLOAT_EQ(layouts[i].placedRect.width, layouts[i].layoutRect.width);
        }
        // Tracking already in the layout is taken off.
        for (auto& l : layouts) {
            // The difference 2 - 1 = 1 is applied on each side, so the third character moves by 4
            // where it moved by 8.
            l.trackingBase = Vec2(1, 1);
        }
        b->layoutWithAnim(layouts, anims);
        EXPECT_NEAR(layouts[2].placedRect.x - layouts[2].layoutRect.x, 4, 1e-4);
    }
    {
        // Line spacing: line k moves by the sum of the averages of lines 1..k.
        auto b = builder(sans(), "ab\nc\nd", size);
        LayoutList layouts = layoutOf(*b);
        ASSERT_EQ(layouts.size(), 4u);
        std::vector<AnimationData> anims(4);
        // There is one AnimationData per record, not per line: 0 and 1 are "a" and "b", 2 is "c",
        // 3 is "d". The last line therefore moves by 10 + 6 = 16 down and 0 + 4 across.
        anims[0].lineSpacing = Vec2(0, 100);  // line 0 never moves
        anims[2].lineSpacing = Vec2(0, 10);
        anims[3].lineSpacing = Vec2(4, 6);
        EXPECT_TRUE(b->layoutWithAnim(layouts, anims));
        const float dy[] = {0, 0, 10, 16};
        const float dx[] = {0, 0, 0, 4};
        for (size_t i = 0; i < 4; ++i) {
            EXPECT_NEAR(layouts[i].placedRect.y - layouts[i].layoutRect.y, dy[i], 1e-4) << i;
            EXPECT_NEAR(layouts[i].placedRect.x - layouts[i].layoutRect.x, dx[i], 1e-4) << i;
        }
        // Vertical text swaps the components.
        b->setTextDirection(TextBuilder::Vertical);
        layouts = layoutOf(*b);
        EXPECT_TRUE(b->layoutWithAnim(layouts, anims));
        EXPECT_NEAR(layouts[3].placedRect.y - layouts[3].layoutRect.y, 4, 1e-4);
        EXPECT_NEAR(layouts[3].placedRect.x - layouts[3].layoutRect.x, 16, 1e-4);
    }
    {
        // Alignment of a line "ab": box text against the box width, point
        // text against the origin.
        const double lineWidth = refs("a").advance + refs("b").advance;
        struct Case {
            TextBuilder::TextType type;
            TextBuilder::TextAlignmentType alignment;
            double shift;
        };
        const Case cases[] = {
            {TextBuilder::BoxText, TextBuilder::AlignLeft, 0},
            {TextBuilder::BoxText, TextBuilder::AlignRight, 200 - lineWidth},
            {TextBuilder::BoxText, TextBuilder::AlignCenter, (200 - lineWidth) / 2},
            {TextBuilder::PointText, TextBuilder::AlignRight, -lineWidth},
            {TextBuilder::PointText, TextBuilder::AlignCenter, -lineWidth / 2},
        };
        for (const Case& c : cases) {
            auto b = builder(sans(), "ab", size);
            b->setTextType(c.type);
            // The box is set for point text too, where it must have no effect: the shifts expected
            // of the last two cases do not contain 200.
            b->setTextBox(0, 0, 200, 100);
            b->setAlignment(c.alignment);
            LayoutList layouts = layoutOf(*b);
            ASSERT_EQ(layouts.size(), 2u);
            // Alignment is not part of the layout itself: layoutRect still begins at 0, and the
            // shift shows in placedRect after layoutWithAnim(), which here gets default records so
            // that nothing else moves the text.
            EXPECT_FLOAT_EQ(layouts[0].layoutRect.x, 0);
            b->layoutWithAnim(layouts, std::vector<AnimationData>(2));
            EXPECT_NEAR(layouts[0].placedRect.x, c.shift, kPx) << c.type << " " << c.alignment;
            EXPECT_NEAR(layouts[1].placedRect.x, c.shift + refs("a").advance, kPx);
        }
    }
    TextReference::Logged logged = TextReference::runLogged([&] {
        LayoutList none;
        return TextBuilder(TextBuilder::NoCache).layoutWithAnim(none, {}) ? 1 : 0;
    });
    EXPECT_TRUE(logged.ok);
    EXPECT_EQ(logged.messages, std::vector<std::string>{"WARNING layout_datas empty"});
}

TEST(TextLayout, ContentEdges) {
    const float size = 40;
    struct Case {
        std::string content;
        std::vector<std::string> placed;
    };
    // \xE4 opens a character of three bytes, so with one continuation byte left, or none, it
    // cannot be completed. The text with a zero byte is built with its length, since a plain
    // literal would already end at the zero.
    const Case cases[] = {
        // A lead byte that announces more bytes than remain is dropped.
        {"a\xE4\xB8", {"a"}},
        {"\xE4", {}},
        // Five or more leading ones: dropped, its continuation bytes skipped.
        {"\xF8\x88\x80\x80\x80"
         "b",
         {"b"}},
        {"\xFF"
         "b",
         {"b"}},
        // Up to the first zero byte.
        {std::string("ab\0cd", 5), {"a", "b"}},
        // "\r" is placed like any character.
        {"a\rb", {"a", "\r", "b"}},
    };
    for (const Case& c : cases) {
        auto b = builder(sans(), c.content, size);
        LayoutList layouts = layoutOf(*b);
        ASSERT_EQ(layouts.size(), c.placed.size()) << c.content;
        for (size_t i = 0; i < layouts.size(); ++i) {
            EXPECT_EQ(textOf(layouts[i]), c.placed[i]);
        }
    }
    TextReference::Logged logged = TextReference::runLogged([&] {
        // No atlas may come from sizes this small. The last one prints as 0.000001 because the
        // message has six decimals.
        for (float s : {0.0f, -2.0f, 0.0000009f}) {
            auto b = builder(sans(), "a", s);
            LayoutList layouts;
            if (b->cacheTextureAndLayout(layouts)) {
                return 1;
            }
        }
        // The three calls below fail for different reasons, each with its own message: no text,
        // text without one whole character, and a box whose sides were not set.
        auto empty = builder(sans(), "", size);
        LayoutList layouts;
        empty->cacheTextureAndLayout(layouts);
        auto cut = builder(sans(), "\xE4", size);
        cut->cacheTextureAndLayout(layouts);
        auto box = builder(sans(), "a", size);
        box->setTextType(TextBuilder::BoxText);
        box->cacheTextureAndLayout(layouts);
        return 0;
    });
    EXPECT_TRUE(logged.ok) << logged.output;
    EXPECT_EQ(logged.messages, (std::vector<std::string>{
                                   "WARNING text:a font_size:0.000000",
                                   "WARNING text:a font_size:-2.000000",
                                   "WARNING text:a font_size:0.000001",
                                   "WARNING text: font_size:40.000000",
                                   "WARNING TextBuilder(gpu): No available character",
                                   "WARNING TextBuilder(gpu): Box size is zero",
                               }));
}
