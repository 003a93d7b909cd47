/*
 * Checks the pixels that TextBuilder produces: the atlas of separate character cells and the
 * finished text image. Atlas cases compare the cell grid, the fill channel and the stroke channel
 * with a rule, with FreeType's own rendering and with distances to the glyph outline. Image cases
 * check size and origin, colours, files, blank pictures and the limit on a side. Drawn records
 * pass through take(), which copies the pixels and releases the record, so a case works on a
 * Pixels value and asserts made before it reads a pixel.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include "Text/TextBuilder.h"
#include "support/FontFixtures.h"
#include "support/TestUtil.h"
#include "TextReference.h"

using Orvanta::Core::Rect;
using Orvanta::Core::TextBuilder;
using Orvanta::Core::Vec2;
using TestUtil::TempDir;
using TextReference::builder;
using TextReference::CharRecord;
using TextReference::FontInfo;
using TextReference::noto;
using TextReference::sans;
using LayoutList = std::vector<TextBuilder::LayoutData>;

namespace {

// A solid rectangle. Its middle is fully covered whatever the rounding at the edges, so exact
// colours can be asked for there.
const char* const kFullBlock = "\xE2\x96\x88";  // U+2588

// Pixels copied out of a record, which is freed.
struct Pixels {
    bool made = false;
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint32_t> data;

    uint32_t at(int x, int y) const { return data[static_cast<size_t>(y) * width + x]; }
    // In an atlas the top byte of a word is fill cover and the next one stroke cover. In a
    // finished image the same two bytes are alpha and red, so fill() is also used to read the
    // alpha there.
    uint8_t fill(int x, int y) const { return static_cast<uint8_t>(at(x, y) >> 24); }
    uint8_t stroke(int x, int y) const { return static_cast<uint8_t>(at(x, y) >> 16); }
};

// Takes over the record: the pixels are copied and freed and the struct is deleted, so the pointer
// must not be used again. Null gives an empty Pixels with made false.
Pixels take(TextBuilder::ImageDataS* record) {
    Pixels p;
    if (!record) {
        return p;
    }
    p.made = true;
    EXPECT_EQ(record->valid, 1);
    EXPECT_EQ(record->format, 2u);
    EXPECT_EQ(record->stride, record->width * 4);
    p.width = record->width;
    p.height = record->height;
    const uint32_t* words = reinterpret_cast<const uint32_t*>(record->pixels);
    p.data.assign(words, words + static_cast<size_t>(p.width) * p.height);
    free(record->pixels);
    delete record;
    return p;
}

Pixels atlasOf(TextBuilder& b, LayoutList& layouts) {
    return take(b.cacheTextureAndLayout(layouts));
}

unsigned glyphOf(const FontInfo& font, const std::string& character) {
    return TextReference::hbShape(font.path, font.faceIndex, character).at(0).glyph;
}

// FreeType's own unhinted rendering of a glyph whose origin lies at (ox, oy)
// of a w x h image (y down).
std::vector<uint8_t> freetypeCoverage(const FontInfo& font, unsigned glyph, double size, double ox, double oy,
                                      int w, int h) {
    std::vector<uint8_t> out(static_cast<size_t>(w) * h, 0);
    FT_Library library = nullptr;
    FT_Init_FreeType(&library);
    FT_Face face = nullptr;
    EXPECT_EQ(FT_New_Face(library, font.path.c_str(), static_cast<FT_Long>(font.faceIndex), &face), 0);
    // At 72 dpi a point is a pixel, and sizes are in 1/64: 15.625 becomes 1000 exactly, while 33.3
    // is rounded from 2131.2 to 2131.
    EXPECT_EQ(FT_Set_Char_Size(face, 0, static_cast<FT_F26Dot6>(std::lround(size * 64)), 72, 72), 0);
    EXPECT_EQ(FT_Load_Glyph(face, glyph, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP), 0);
    // FreeType places bitmaps on whole pixels, so the whole part of the origin is kept for the
    // copy and just the fraction moves the outline. Its y axis points up, hence the minus: oy =
    // 10.25 moves the outline by -16 units.
    const double baseX = std::floor(ox);
    const double baseY = std::floor(oy);
    FT_Outline_Translate(&face->glyph->outline, std::lround((ox - baseX) * 64),
                         -std::lround((oy - baseY) * 64));
    EXPECT_EQ(FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL), 0);
    const FT_Bitmap& bitmap = face->glyph->bitmap;
    for (unsigned r = 0; r < bitmap.rows; ++r) {
        for (unsigned c = 0; c < bitmap.width; ++c) {
            int x = static_cast<int>(baseX) + face->glyph->bitmap_left + static_cast<int>(c);
            // bitmap_top is measured upwards from the origin to the top row, so it is subtracted
            // in an image whose y runs down.
            int y = static_cast<int>(baseY) - face->glyph->bitmap_top + static_cast<int>(r);
            if (x >= 0 && x < w && y >= 0 && y < h) {
                out[static_cast<size_t>(y) * w + x] = bitmap.buffer[r * bitmap.pitch + c];
            }
        }
    }
    // The bitmap belongs to the face's glyph slot, so the copy has to be finished before the face
    // is released.
    FT_Done_Face(face);
    FT_Done_FreeType(library);
    return out;
}

// The image size and layout origin of a finished horizontal or vertical
// image from the bounds of its cells.
struct ImageRule {
    int width;
    int height;
    Vec2 origin;
};
ImageRule imageRule(const Rect& b, double sw, bool vertical) {
    if (!vertical) {
        // The stroke width is added in full on each of the four sides, and the origin is where
        // layout point (0, 0) falls in the image.
        return {static_cast<int>(std::ceil(b.width + 2 * sw)), static_cast<int>(std::ceil(b.height + 2 * sw)),
                Vec2(static_cast<float>(sw - b.x), static_cast<float>(sw - b.y))};
    }
    // The column is turned upright: layout x becomes image y, and layout y runs from right to
    // left. Bounds (0, -20, 80, 58) with a stroke of 2 give an image 62 x 84 and the origin (40,
    // 2); the cell edge at y = -20 then lies at 40 + 20 = 60, one stroke width from the right
    // side.
    int width = static_cast<int>(std::ceil(b.height + 2 * sw));
    return {width, static_cast<int>(std::ceil(b.width + 2 * sw)),
            Vec2(static_cast<float>(width + b.y - sw), static_cast<float>(sw - b.x))};
}

std::map<std::string, std::string> ffprobe(const std::string& path) {
    TestUtil::ChildResult r =
        TestUtil::runCommand({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                              "stream=codec_name,width,height,pix_fmt", "-of", "default=nw=1", path});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    std::map<std::string, std::string> fields;
    for (const std::string& line : TestUtil::splitLines(r.out)) {
        size_t eq = line.find('=');
        if (eq != std::string::npos) {
            fields[line.substr(0, eq)] = line.substr(eq + 1);
        }
    }
    return fields;
}

// Polygon corners whose angle is below the given one (radians).
std::vector<TextReference::Point> sharpCorners(const std::vector<std::vector<TextReference::Point>>& polygons,
                                               double angle) {
    std::vector<TextReference::Point> corners;
    for (const auto& polygon : polygons) {
        const size_t n = polygon.size();
        for (size_t i = 0; i < n; ++i) {
            const TextReference::Point& p = polygon[i];
            // Neighbours wrap round, since the polygon is closed; adding n first keeps i - 1 from
            // going below zero in unsigned arithmetic.
            const TextReference::Point& a = polygon[(i + n - 1) % n];
            const TextReference::Point& b = polygon[(i + 1) % n];
            double ax = a.x - p.x, ay = a.y - p.y, bx = b.x - p.x, by = b.y - p.y;
            double la = std::hypot(ax, ay), lb = std::hypot(bx, by);
            // Repeated points give an edge of no length, which has no angle, and are passed over.
            // The clamp keeps a cosine that rounding pushed just past 1 inside the range of acos.
            if (la > 1e-9 && lb > 1e-9 &&
                std::acos(std::clamp((ax * bx + ay * by) / (la * lb), -1.0, 1.0)) < angle) {
                corners.push_back(p);
            }
        }
    }
    return corners;
}

}  // namespace

// The cell grid of the atlas against the rule computed on the records.
TEST(TextAtlas, GridFollowsTheRule) {
    const float size = 40;
    const double rowBase = sans().ascent(size) + sans().yMax(size);
    // Lengths around the square numbers: 1, 2, 4, 5, 9 and 10 characters give 1, 2, 2, 3, 3 and 4
    // columns. The last two texts have line breaks, which get no record.
    const std::vector<std::string> contents = {"a",         "ab",         "abcd",      "abcde",
                                               "abcdefghi", "abcdefghij", "ab\ncd\ne", "W\n\n\nW"};
    for (const std::string& content : contents) {
        for (double sw : {0.0, 2.0}) {
            SCOPED_TRACE(content + " sw " + std::to_string(sw));
            auto b = builder(sans(), content, size);
            b->setStrokeWidth(static_cast<float>(sw));
            LayoutList layouts;
            Pixels atlas = atlasOf(*b, layouts);
            ASSERT_TRUE(atlas.made);
            const size_t n = TextBuilder::characterSize(content);
            const size_t columns = static_cast<size_t>(std::ceil(std::sqrt(static_cast<double>(n))));
            const double rowH = rowBase + 2 * sw;
            int width = 0, height = 0;
            double rowY = 0;
            for (size_t r = 0; r < columns; ++r) {
                // The first row with nothing left to put in it still adds its height, once. "ab"
                // fills row 0 with two columns and gets an empty row 1, whereas "abcde" with three
                // columns ends in the partly filled row 1 and adds nothing more.
                if (r * columns >= layouts.size()) {
                    height += static_cast<int>(std::ceil(rowH + 1));
                    break;
                }
                double x = 0;
                size_t j = 0;
                for (; j < columns && r * columns + j < layouts.size(); ++j) {
                    const TextBuilder::LayoutData& l = layouts[r * columns + j];
                    EXPECT_NEAR(l.atlasRect.x, x, 1e-3);
                    EXPECT_NEAR(l.atlasRect.y, rowY, 1e-3);
                    EXPECT_NEAR(l.atlasRect.width, 2 * sw + l.advance, 1e-3);
                    EXPECT_NEAR(l.atlasRect.height, 2 * sw + l.cellHeight, 1e-3);
                    x += 2 * sw + l.advance + 1;
                }
                width = std::max(width, static_cast<int>(std::ceil(x)));
                height += static_cast<int>(std::ceil(rowH + 1));
                // The image height adds rows rounded up, but cell positions go on unrounded: with
                // rowH = 70.3 two rows make the image 144 high, while rowY reaches 142.6.
                rowY += rowH + 1;
                if (j < columns) {
                    break;
                }
            }
            EXPECT_EQ(atlas.width, static_cast<uint32_t>(width));
            EXPECT_EQ(atlas.height, static_cast<uint32_t>(height));
        }
    }
    // Two characters: two columns, and the empty second row still counts.
    auto b = builder(sans(), "ab", size);
    LayoutList layouts;
    Pixels atlas = atlasOf(*b, layouts);
    EXPECT_EQ(atlas.height, 2 * static_cast<uint32_t>(std::ceil(rowBase + 1)));
}

TEST(TextAtlas, StrokeChannelFromATenth) {
    // The widths lie on both sides of 0.1 and on it. The check below uses the same float literal,
    // so the third width counts as reaching the limit.
    for (float sw : {0.0f, 0.05f, 0.1f, 2.0f}) {
        auto b = builder(sans(), "ab", 40);
        b->setStrokeWidth(sw);
        LayoutList layouts;
        Pixels atlas = atlasOf(*b, layouts);
        ASSERT_TRUE(atlas.made);
        uint32_t strokeSum = 0, fillSum = 0, low = 0;
        for (uint32_t p : atlas.data) {
            strokeSum += (p >> 16) & 0xFF;
            fillSum += p >> 24;
            low |= p & 0xFFFF;
        }
        EXPECT_GT(fillSum, 0u);
        EXPECT_EQ(low, 0u);
        EXPECT_EQ(strokeSum > 0, sw >= 0.1f) << sw;
    }
}

// A letter's fill against FreeType's rendering at the same sub-pixel
// offset, and its total against the outline's area. FreeType rounds the
// scaled outline to 1/64 pixel and then the offset again; the atlas rounds
// once. Where every size and offset is a multiple of 1/64 pixel (32 px
// DejaVu, 15.625 px Noto: one font unit is 1/64 pixel) the two agree
// exactly; elsewhere the roundings differ by up to 1/64 pixel (up to 6).
TEST(TextAtlas, FillMatchesFreeTypeAndTheOutlineArea) {
    struct Case {
        const FontInfo* font;
        std::string content;
        float size;
        float sw;
        int worst;
    };
    const Case cases[] = {
        {&sans(), "a&g@", 32, 0, 0},
        {&sans(), "a&g@", 32, 2, 0},
        {&noto(), "\xE4\xB8\xAD\xE9\xBE\x8D", 15.625f, 0, 0},
        {&sans(), "a&g@", 40, 0, 6},
        {&sans(), "Qj%", 33.3f, 1.5f, 6},
        {&noto(), "\xE4\xB8\xAD\xE9\xBE\x8D", 40, 0, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        auto b = builder(*c.font, c.content, c.size);
        b->setStrokeWidth(c.sw);
        LayoutList layouts;
        Pixels atlas = atlasOf(*b, layouts);
        ASSERT_TRUE(atlas.made);
        for (const TextBuilder::LayoutData& l : layouts) {
            const std::string character(l.text, l.byteCount);
            SCOPED_TRACE(character);
            const CharRecord r = TextReference::characterRecord(*c.font, character, c.size, false);
            // The glyph origin in atlas pixels: the corner of the cell, the stroke margin, then
            // the origin inside the cell. FreeType and the outline polygons are given this same
            // fractional point, without which the cover at the edges could not agree.
            const double ox = l.atlasRect.x + c.sw + r.originX;
            const double oy = l.atlasRect.y + c.sw + r.originY;
            const unsigned glyph = glyphOf(*c.font, character);
            std::vector<uint8_t> want =
                freetypeCoverage(*c.font, glyph, c.size, ox, oy, static_cast<int>(atlas.width),
                                 static_cast<int>(atlas.height));
            int worst = 0;
            double total = 0, sum = 0;
            int count = 0;
            const int x0 = static_cast<int>(l.atlasRect.x),
                      x1 = static_cast<int>(std::ceil(l.atlasRect.getRight()));
            const int y0 = static_cast<int>(l.atlasRect.y),
                      y1 = static_cast<int>(std::ceil(l.atlasRect.getBottom()));
            for (int y = y0; y < std::min<int>(y1, atlas.height); ++y) {
                for (int x = x0; x < std::min<int>(x1, atlas.width); ++x) {
                    int diff = std::abs(atlas.fill(x, y) - want[static_cast<size_t>(y) * atlas.width + x]);
                    worst = std::max(worst, diff);
                    total += diff;
                    sum += atlas.fill(x, y);
                    ++count;
                }
            }
            EXPECT_LE(worst, c.worst) << c.size;
            // The mean is held much tighter than the worst pixel: an error of 6 levels spread over
            // the whole cell would pass the check before and fail this one.
            EXPECT_LE(total / count, 0.25) << c.size;
            // Cover summed over the cell and divided by 255 is the inked area in pixels, so it
            // must match the area enclosed by the outline to one percent. This check does not use
            // the FreeType bitmap.
            const double area =
                TextReference::polygonArea(TextReference::glyphPolygons(*c.font, glyph, c.size, ox, oy));
            EXPECT_NEAR(sum / 255, area, area * 0.01);
        }
    }
}

// A stroke of width 4 covers everything within 1 pixel of the outline and
// nothing beyond 2 x 4 + 1 pixels (miters reach 2 widths out at most).
// Corners sharper than the miter limit (29 degrees) get a bevel, which
// leaves the tip of the corner out: pixels near such corners are not held
// to full cover.
TEST(TextAtlas, StrokeAroundTheOutline) {
    const double sw = 4;
    for (const std::string& character :
         {std::string("a"), std::string("M"), std::string("&"), std::string("W")}) {
        SCOPED_TRACE(character);
        auto b = builder(sans(), character, 40);
        b->setStrokeWidth(static_cast<float>(sw));
        LayoutList layouts;
        Pixels atlas = atlasOf(*b, layouts);
        ASSERT_TRUE(atlas.made);
        ASSERT_EQ(layouts.size(), 1u);
        const CharRecord r = TextReference::characterRecord(sans(), character, 40, false);
        auto polygons = TextReference::glyphPolygons(sans(), glyphOf(sans(), character), 40,
                                                     layouts[0].atlasRect.x + sw + r.originX,
                                                     layouts[0].atlasRect.y + sw + r.originY);
        // A miter is cut when 1 / sin(angle / 2) exceeds 4, which is the case below 2 x asin(1/4),
        // about 29 degrees.
        const auto sharp = sharpCorners(polygons, 2 * std::asin(0.25));
        int near = 0, far = 0;
        for (uint32_t y = 0; y < atlas.height; ++y) {
            for (uint32_t x = 0; x < atlas.width; ++x) {
                double d = TextReference::distanceToOutline(polygons, x + 0.5, y + 0.5);
                bool nearSharp = false;
                for (const TextReference::Point& p : sharp) {
                    nearSharp = nearSharp || std::hypot(p.x - x - 0.5, p.y - y - 0.5) < sw;
                }
                // The stroke reaches 2 pixels to either side of the outline. A pixel whose centre
                // is within 1 has its furthest corner within 1.71, so all of it is covered; 254
                // leaves room for one level of rounding.
                if (d <= sw / 2 - 1 && !nearSharp) {
                    EXPECT_GE(atlas.stroke(x, y), 254) << x << "," << y << " d " << d;
                    ++near;
                } else if (d > 2 * sw + 1) {
                    // Half the width times the miter limit is 2 x 4 = 8 pixels, and one more
                    // allows for the extent of a pixel.
                    EXPECT_EQ(atlas.stroke(x, y), 0) << x << "," << y;
                    ++far;
                }
            }
        }
        // Without these counts the case would also pass if no pixel fell into either class.
        EXPECT_GT(near, 100);
        EXPECT_GT(far, 0);
    }
}

TEST(TextImage, SizeAndOriginFollowTheCells) {
    // The rule on the bounds (-3, -18, 100, 24) with a stroke of 2.
    ImageRule example = imageRule(Rect(-3, -18, 100, 24), 2, false);
    EXPECT_EQ(example.width, 104);
    EXPECT_EQ(example.height, 28);
    EXPECT_EQ(example.origin, Vec2(5, 20));

    const float size = 40;
    const double ascent = sans().ascent(size);
    const CharRecord h = TextReference::characterRecord(sans(), "H", size, false);
    const CharRecord g = TextReference::characterRecord(sans(), "g", size, false);
    const double lineWidth = h.advance + g.advance;
    struct Case {
        TextBuilder::TextType type;
        TextBuilder::TextAlignmentType alignment;
        float sw;
        Rect bounds;
    };
    // Point text is aligned against x = 0, so centred text starts at minus half its width; box
    // text is placed from the corner (10, 20) and aligned within the width 300. The first box line
    // has its baseline at 20 + 28 = 48, and the cell top is one ascent higher.
    const Case cases[] = {
        {TextBuilder::PointText, TextBuilder::AlignLeft, 0,
         Rect(0, static_cast<float>(-ascent), static_cast<float>(lineWidth),
              static_cast<float>(h.cellHeight))},
        {TextBuilder::PointText, TextBuilder::AlignCenter, 2,
         Rect(static_cast<float>(-lineWidth / 2), static_cast<float>(-ascent), static_cast<float>(lineWidth),
              static_cast<float>(h.cellHeight))},
        {TextBuilder::PointText, TextBuilder::AlignRight, 1.3f,
         Rect(static_cast<float>(-lineWidth), static_cast<float>(-ascent), static_cast<float>(lineWidth),
              static_cast<float>(h.cellHeight))},
        {TextBuilder::BoxText, TextBuilder::AlignLeft, 2,
         Rect(10, static_cast<float>(20 + size * 0.7f - ascent), static_cast<float>(lineWidth),
              static_cast<float>(h.cellHeight))},
        {TextBuilder::BoxText, TextBuilder::AlignRight, 3,
         Rect(static_cast<float>(10 + 300 - lineWidth), static_cast<float>(20 + size * 0.7f - ascent),
              static_cast<float>(lineWidth), static_cast<float>(h.cellHeight))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.type) + " " + std::to_string(c.alignment));
        auto b = builder(sans(), "Hg", size);
        b->setTextType(c.type);
        b->setTextBox(10, 20, 300, 100);
        b->setAlignment(c.alignment);
        b->setStrokeWidth(c.sw);
        Vec2 origin(-1, -1);
        Pixels image = take(b->drawToData(&origin, true));
        ASSERT_TRUE(image.made);
        ImageRule want = imageRule(c.bounds, c.sw, false);
        EXPECT_EQ(image.width, static_cast<uint32_t>(want.width));
        EXPECT_EQ(image.height, static_cast<uint32_t>(want.height));
        EXPECT_NEAR(origin.x, want.origin.x, 1e-3);
        EXPECT_NEAR(origin.y, want.origin.y, 1e-3);
    }

    // Vertical: the columns turned upright into the image.
    auto b = builder(noto(), "\xE4\xB8\xAD\xE6\x96\x87", size);
    b->setTextDirection(TextBuilder::Vertical);
    b->setStrokeWidth(2);
    const CharRecord cjk = TextReference::characterRecord(noto(), "\xE4\xB8\xAD", size, true);
    const double pitch = noto().vPitch(size);
    Vec2 origin;
    Pixels image = take(b->drawToData(&origin, true));
    ASSERT_TRUE(image.made);
    // Along the column the bounds run one pitch for the first character plus the advance of the
    // second; across it they start half a pitch before the axis. imageRule() swaps the two sides.
    ImageRule want =
        imageRule(Rect(0, static_cast<float>(-pitch / 2), static_cast<float>(pitch + cjk.advance),
                       static_cast<float>(cjk.cellHeight)),
                  2, true);
    EXPECT_EQ(image.width, static_cast<uint32_t>(want.width));
    EXPECT_EQ(image.height, static_cast<uint32_t>(want.height));
    EXPECT_NEAR(origin.x, want.origin.x, 1e-3);
    EXPECT_NEAR(origin.y, want.origin.y, 1e-3);
    // Upright: the ink of one character is as wide and as high as in a
    // horizontal line.
    b->setContent("\xE4\xB8\xAD");
    // The ink is found through the alpha channel below, and a stroke would widen it.
    b->setStrokeWidth(0);
    image = take(b->drawToData(nullptr, true));
    ASSERT_TRUE(image.made);
    // The limits start crossed over, so the first inked pixel sets all four. right and bottom name
    // the last inked pixel, which is why 1 is added for the extent.
    uint32_t left = image.width, right = 0, top = image.height, bottom = 0;
    for (uint32_t y = 0; y < image.height; ++y) {
        for (uint32_t x = 0; x < image.width; ++x) {
            if (image.fill(x, y) > 128) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
        }
    }
    // The expected ink comes from the horizontal record. A glyph left lying on its side would have
    // its width and height exchanged; 1 pixel is allowed for partly covered edges.
    const CharRecord flat = TextReference::characterRecord(noto(), "\xE4\xB8\xAD", size, false);
    EXPECT_NEAR(right + 1 - left, flat.x1 - flat.x0, 1.0);
    EXPECT_NEAR(bottom + 1 - top, flat.y1 - flat.y0, 1.0);
}

TEST(TextImage, OldVersionLayoutSizesByTheBox) {
    struct Case {
        bool fromArea;
        int width;
        int height;
    };
    // The expected sizes equal 200 + 2 x 2 by 100 + 2 x 2 without the flag, and 10 + 200 + 2 by 20
    // + 100 + 2 with it.
    for (const Case& c : {Case{false, 204, 104}, Case{true, 212, 122}}) {
        auto b = builder(sans(), "Hg", 40);
        b->setTextType(TextBuilder::BoxText);
        b->setLayoutAsOldVersion(true);
        b->setBoxFromArea(c.fromArea);
        b->setTextBox(10, 20, 200, 100);
        b->setStrokeWidth(2);
        // Not zero to begin with, so the (0, 0) checked below has to be written by the draw.
        Vec2 origin(7, 7);
        Pixels image = take(b->drawToData(&origin, true));
        ASSERT_TRUE(image.made);
        EXPECT_EQ(image.width, static_cast<uint32_t>(c.width));
        EXPECT_EQ(image.height, static_cast<uint32_t>(c.height));
        // No origin in old-version layout.
        EXPECT_EQ(origin, Vec2(0, 0));
    }
}

// Old-version layout: ink below the box leaves the last line out, or with
// adaptive on shrinks the text until its ink fits.
TEST(TextImage, OldVersionInkBelowTheBox) {
    const float size = 40;
    // Line 1's baseline (96) lies in the box (20 to 100), the tail of its
    // "g" below; without the rule the "g" would be drawn from about lineTop.
    const double lineTop = 20 + size * 0.7f + size * 1.2f - sans().ascent(size);
    for (bool adaptive : {false, true}) {
        auto b = builder(sans(), "a\ng", size);
        b->setTextType(TextBuilder::BoxText);
        b->setLayoutAsOldVersion(true);
        b->setTextBox(0, 20, 200, 80);
        b->setAdaptive(adaptive, false);
        b->setStandardLineSpace(true);
        Pixels image = take(b->drawToData(nullptr, true));
        ASSERT_TRUE(image.made);
        uint32_t lowInk = 0, ink = 0;
        for (uint32_t y = 0; y < image.height; ++y) {
            for (uint32_t x = 0; x < image.width; ++x) {
                ink += image.fill(x, y);
                lowInk += y >= lineTop + 5 ? image.fill(x, y) : 0;
            }
        }
        EXPECT_GT(ink, 0u);
        if (adaptive) {
            // Shrunk text may keep both lines, so the low rows are not judged here; a smaller
            // final size is the sign that the shrink took place.
            EXPECT_LT(b->getFontMetrics().size, size);
        } else {
            EXPECT_EQ(lowInk, 0u);
            EXPECT_FLOAT_EQ(b->getFontMetrics().size, size);
        }
    }
}

TEST(TextImage, PixelsAndFiles) {
    TempDir dir;
    const float size = 40;
    auto b = builder(sans(), std::string("H") + kFullBlock, size);
    // Colours are written alpha first: 0x80FF0000 is red at alpha 128. Multiplied by its alpha the
    // red becomes 255 x 128 / 255 = 128, which gives the 0x80800000 checked below.
    b->setFontColor(0x80FF0000);

    Pixels straight = take(b->drawToData(nullptr, false));
    Pixels premultiplied = take(b->drawToData(nullptr, true));
    ASSERT_TRUE(straight.made && premultiplied.made);
    // The middle of the full block.
    const CharRecord h = TextReference::characterRecord(sans(), "H", size, false);
    const CharRecord block = TextReference::characterRecord(sans(), kFullBlock, size, false);
    // The block is the second cell, so its ink starts one "H" advance in. This point text has no
    // stroke or alignment set, so the image corner is the corner of the first cell and cell
    // coordinates are used as they are.
    const int cx = static_cast<int>(h.advance + (block.x0 + block.x1) / 2);
    const int cy = static_cast<int>((block.y0 + block.y1) / 2);
    for (int dy = -3; dy <= 3; ++dy) {
        for (int dx = -3; dx <= 3; ++dx) {
            EXPECT_EQ(straight.at(cx + dx, cy + dy), 0x80FF0000u);
            EXPECT_EQ(premultiplied.at(cx + dx, cy + dy), 0x80800000u);
        }
    }

    // PNG, whatever the flag, holds straight alpha.
    for (bool flag : {false, true}) {
        std::string png = dir.file(flag ? "text1.png" : "text2.PnG");
        ASSERT_TRUE(b->drawToFile(png, nullptr, flag));
        auto probe = ffprobe(png);
        EXPECT_EQ(probe["codec_name"], "png");
        EXPECT_EQ(probe["pix_fmt"], "rgba");
        EXPECT_EQ(probe["width"], std::to_string(straight.width));
        EXPECT_EQ(probe["height"], std::to_string(straight.height));
        std::string raw = dir.file("decoded.rgba");
        // ffmpeg decodes the file to bare RGBA bytes, so the comparison does not rest on the code
        // that wrote it. The rows have no padding, hence exactly 4 bytes a pixel.
        TestUtil::ffmpeg({"-i", png, "-f", "rawvideo", "-pix_fmt", "rgba", raw});
        std::string bytes = TestUtil::readFile(raw);
        ASSERT_EQ(bytes.size(), straight.width * straight.height * 4u);
        size_t at = (static_cast<size_t>(cy) * straight.width + cx) * 4;
        EXPECT_EQ(static_cast<uint8_t>(bytes[at]), 255);
        EXPECT_EQ(static_cast<uint8_t>(bytes[at + 1]), 0);
        EXPECT_EQ(static_cast<uint8_t>(bytes[at + 2]), 0);
        EXPECT_EQ(static_cast<uint8_t>(bytes[at + 3]), 128);
        // Every pixel as drawn.
        size_t mismatches = 0;
        for (size_t i = 0; i < straight.data.size(); ++i) {
            uint32_t p = straight.data[i];
            // The file gives R, G, B, A, while the words hold alpha, red, green and blue from the
            // top byte down. Each char goes through uint8_t first, since a signed char of 0x80
            // would widen to 0xFFFFFF80 and spill over the other channels.
            uint32_t decoded = (static_cast<uint32_t>(static_cast<uint8_t>(bytes[4 * i + 3])) << 24) |
                               (static_cast<uint32_t>(static_cast<uint8_t>(bytes[4 * i])) << 16) |
                               (static_cast<uint32_t>(static_cast<uint8_t>(bytes[4 * i + 1])) << 8) |
                               static_cast<uint8_t>(bytes[4 * i + 2]);
            mismatches += decoded != p;
        }
        EXPECT_EQ(mismatches, 0u);
    }
    // Any other suffix: JPEG.
    for (const char* name : {"text.JpG", "text.jpeg", "text"}) {
        std::string jpeg = dir.file(name);
        ASSERT_TRUE(b->drawToFile(jpeg, nullptr, true)) << name;
        auto probe = ffprobe(jpeg);
        EXPECT_EQ(probe["codec_name"], "mjpeg") << name;
        EXPECT_EQ(probe["width"], std::to_string(straight.width));
    }
    // The folder does not exist, so the file cannot be created, and the draw has to report that
    // with false.
    EXPECT_FALSE(b->drawToFile(dir.file("missing/text.png"), nullptr, false));
}

TEST(TextImage, FillOffAndStrokeOrder) {
    const float size = 40;
    // A width of 6 puts 3 pixels of stroke on either side of the outline, more than the steps
    // tested around the edge and less than the distance to the middle of the block.
    const float sw = 6;
    const double ascent = sans().ascent(size);
    const CharRecord block = TextReference::characterRecord(sans(), kFullBlock, size, false);
    struct Case {
        bool applyFill;
        TextBuilder::TextStrokeStyle style;
        uint32_t middle;  // straight colour in the middle of the block
        uint32_t inside;  // 1 to 2 pixels inside its left edge
    };
    // The pixel just inside the edge tells the first two cases apart: both layers cover it, so it
    // takes the colour of the upper one. In the middle the fill is alone.
    const Case cases[] = {
        {true, TextBuilder::StrokeUnderFill, 0xFFFF0000u, 0xFFFF0000u},
        {true, TextBuilder::StrokeOverFill, 0xFFFF0000u, 0xFF0000FFu},
        // No fill: the interior is cut out of the stroke under it.
        {false, TextBuilder::StrokeUnderFill, 0x00000000u, 0x00000000u},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.applyFill) + " " + std::to_string(c.style));
        auto b = builder(sans(), kFullBlock, size);
        b->setFontColor(0xFFFF0000);
        b->setStrokeColor(0xFF0000FF);
        b->setStrokeWidth(sw);
        b->setStrokeStyle(c.style);
        b->setApplyFill(c.applyFill);
        Vec2 origin;
        Pixels image = take(b->drawToData(&origin, false));
        ASSERT_TRUE(image.made);
        // Cell coordinates to the image: the line's top lies at -ascent.
        const double top = origin.y - ascent;
        const int cx = static_cast<int>(origin.x + (block.x0 + block.x1) / 2);
        const int cy = static_cast<int>(top + (block.y0 + block.y1) / 2);
        // This pixel holds the left edge itself and may be partly covered. The pixels next to it
        // lie wholly on one side each, and within the 3 pixels that the stroke reaches.
        const int edge = static_cast<int>(std::floor(origin.x + block.x0));
        EXPECT_EQ(image.at(cx, cy), c.middle);
        EXPECT_EQ(image.at(edge + 1, cy), c.inside);
        // Outside the glyph the stroke remains in every case.
        EXPECT_EQ(image.at(edge - 1, cy), 0xFF0000FFu);
    }
}

TEST(TextImage, BlankImages) {
    struct Case {
        std::string content;
        uint32_t canvasWidth, canvasHeight, boxWidth, boxHeight;
        bool box;
        uint32_t width, height;
    };
    // Each side is chosen by itself: the box if it is not zero, else the canvas, else 50. In the
    // third case the width comes from the box, 20, and the height from the canvas, 32.
    const Case cases[] = {
        {"", 0, 0, 0, 0, false, 50, 50},
        {"", 64, 0, 0, 0, false, 64, 50},
        {"", 64, 32, 20, 0, false, 20, 32},
        // A box with a zero side draws nothing: a blank of the canvas.
        {"abc", 64, 32, 0, 10, true, 64, 10},
    };
    for (const Case& c : cases) {
        auto b = builder(sans(), c.content, 40);
        b->setCanvasSize(c.canvasWidth, c.canvasHeight);
        b->setTextBox(0, 0, c.boxWidth, c.boxHeight);
        b->setTextType(c.box ? TextBuilder::BoxText : TextBuilder::PointText);
        // Half transparent, since with an opaque background the straight and the multiplied form
        // would be the same number.
        b->setBackgroundColor(0x80FF0000);
        for (bool premultiplied : {false, true}) {
            Pixels image = take(b->drawToData(nullptr, premultiplied));
            ASSERT_TRUE(image.made);
            EXPECT_EQ(image.width, c.width);
            EXPECT_EQ(image.height, c.height);
            // Straight when asked for, as a drawn text is.
            const uint32_t want = premultiplied ? 0x80800000u : 0x80FF0000u;
            size_t other = 0;
            for (uint32_t p : image.data) {
                other += p != want;
            }
            EXPECT_EQ(other, 0u) << c.content << premultiplied;
        }
    }
}

TEST(TextImage, NoImageOverTheLargestSide) {
    TextReference::Logged logged = TextReference::runLogged([]() -> int {
        // 20000 pixels per em: a cell higher than 16384 pixels.
        auto b = builder(sans(), "A", 20000);
        LayoutList layouts;
        // Both ways of drawing must give up with null. The return codes tell the failures apart: 1
        // for the text, 2 for the blank image.
        if (b->cacheTextureAndLayout(layouts) != nullptr || b->drawToData(nullptr, true) != nullptr) {
            return 1;
        }
        // The blank image of a huge box either.
        auto blank = builder(sans(), "", 20);
        // One side over the limit is enough, however few pixels the image has in all: 20000 x 10
        // is refused.
        blank->setTextBox(0, 0, 20000, 10);
        return blank->drawToData(nullptr, true) == nullptr ? 0 : 2;
    });
    EXPECT_TRUE(logged.ok) << logged.output;
    // One error per attempt: the atlas, the drawn image and the blank one. The sizes are matched
    // by a pattern, since those of the letter follow from the font.
    ASSERT_EQ(logged.messages.size(), 3u) << logged.output;
    for (const std::string& m : logged.messages) {
        EXPECT_TRUE(TestUtil::matchesRegex(
            m, "ERROR TextBuilder: Image of [0-9]+x[0-9]+ is over 16384 pixels a side"))
            << m;
    }
}
