/*
 * Turns a text and its font settings into pixels, either as one picture or as an atlas of single
 * glyphs with a layout record for each. Both paths go through layout, which shapes the characters
 * into a Pass and places them as point or box text; vertical text is laid out as turned lines.
 * Placing yields 1 when done, 0 when an adaptive text lacks room and a negative number on failure,
 * and shrinkUntilFits tries smaller sizes while it sees 0. Records point into mContent, so the
 * content must stay unchanged while they are in use.
 */
#include "Text/TextBuilder.h"

#include <FreeImage.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <utility>

#include <hb.h>
#include <rapidjson/document.h>

#include "Base/Affine.h"
#include "Base/Color.h"
#include "Base/FileManager.h"
#include "Log/corelog.h"
#include "Manager/RenderSettings.h"
#include "Media/ImageLoader.h"
#include "Text/Font.h"
#include "Text/FontData.h"
#include "Text/RasterContext.h"
#include "Text/RasterImage.h"
#include "Template/JsonRead.h"
#include "Template/TemplateLimits.h"

namespace Orvanta {
namespace Core {

namespace {

// Stands in for a missing limit; positions do not normally reach it, so nothing wraps or
// overflows.
constexpr double kNoLimit = 2147483647.0;
constexpr double kPi = 3.14159265358979323846;

// Number of leading 1 bits of a byte.
size_t leadingOnes(unsigned char byte) {
    // For a UTF-8 lead byte this is the length of the sequence: 0xE4 is 11100100 and gives 3. The
    // bound of 8 ends the loop for 0xFF.
    size_t n = 0;
    while (n < 8 && (byte & (0x80u >> n))) {
        ++n;
    }
    return n;
}

bool isContinuation(unsigned char byte) {
    return (byte & 0xC0) == 0x80;
}

// The text cut after TemplateLimits::kMaxTextCharacters characters, with a
// warning when it is cut.
std::string boundedText(std::string text) {
    size_t characters = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        // Only bytes that begin a character are counted and considered for the cut, so the text is
        // not cut inside a sequence.
        if (isContinuation(static_cast<unsigned char>(text[i]))) {
            continue;
        }
        if (characters == TemplateLimits::kMaxTextCharacters) {
            DNLogWarn("Text of %zu bytes is cut after %zu characters", text.size(),
                      TemplateLimits::kMaxTextCharacters);
            text.resize(i);
            break;
        }
        ++characters;
    }
    return text;
}

// A pixel size from a double: rounded up, and past the largest image side
// when it would not fit an int.
int imageSide(double value) {
    double side = std::ceil(value);
    // Written as a negation so that NaN, which fails each comparison, also ends as too large. A
    // value of 10.2 has become 11 by now.
    if (!(side < static_cast<double>(RasterImage::kMaxSide) + 1)) {
        return RasterImage::kMaxSide + 1;
    }
    // A double below INT_MIN cannot be cast to int with a defined result.
    return side < static_cast<double>(INT_MIN) ? INT_MIN : static_cast<int>(side);
}

// The union of rectangles; the first replaces the empty start.
struct RectUnion {
    // The negative size marks an empty start; any keeps this rectangle from being united with real
    // ones.
    Rect rect{0, 0, -1, -1};
    bool any = false;

    void add(const Rect& r) {
        rect = any ? rect.unite(r) : r;
        any = true;
    }
};

// The pixels change owner: the image gives them up and releaseImageData frees them later. Size and
// stride are read while the image still has its pixels.
TextBuilder::ImageDataS* toImageData(RasterImage& image) {
    auto* data = new TextBuilder::ImageDataS;
    data->valid = 1;
    data->width = static_cast<uint32_t>(image.width());
    data->height = static_cast<uint32_t>(image.height());
    data->stride = image.stride();
    data->format = 2;
    data->pixels = reinterpret_cast<unsigned char*>(image.releasePixels());
    return data;
}

void releaseImageData(TextBuilder::ImageDataS* data) {
    if (data) {
        // The pixel block is returned with free and the record with delete; the two must not be
        // mixed.
        free(data->pixels);
        delete data;
    }
}

}  // namespace

// What one layout pass makes.
struct TextBuilder::Pass {
    // layouts is the caller's vector and outlives the pass, while the shaped characters and their
    // outlines end with it. Line breaks are characters without a layout record, so the two lists
    // differ in length and order links them.
    explicit Pass(std::vector<LayoutData>& out) : layouts(out) {}

    std::vector<LayoutData>& layouts;
    std::vector<CharacterData> characters;
    // The character record of each layout record.
    std::vector<size_t> order;
    FontMetrics metrics;
    float size = 0;
    float lineSpace = 0;
    // Characters shaped, line breaks included.
    uint32_t shaped = 0;
    bool noCharacter = false;
    double lineLimit = kNoLimit;
    double crossLimit = kNoLimit;
    double originX = 0;
    double originY = 0;

    const CharacterData& characterOf(size_t layoutIndex) const { return characters[order[layoutIndex]]; }
};

TextBuilder::TextBuilder(FontCacheMode mode) : mFontCacheMode(mode) {}

TextBuilder::TextBuilder(std::string content, FontCacheMode mode)
    : mFontCacheMode(mode), mContent(boundedText(std::move(content))) {}

// Takes over the style and layout settings, but not the content, the font file and names or a
// loaded face; those have to be set on the copy.
TextBuilder::TextBuilder(const TextBuilder& other)
    : mFontMetrics(),
      mFontCacheMode(other.mFontCacheMode),
      mAdaptive(other.mAdaptive),
      mTextType(other.mTextType),
      mCanvasWidth(other.mCanvasWidth),
      mCanvasHeight(other.mCanvasHeight),
      mBoxX(other.mBoxX),
      mBoxY(other.mBoxY),
      mBoxWidth(other.mBoxWidth),
      mBoxHeight(other.mBoxHeight),
      mCharacterSpace(other.mCharacterSpace),
      mLineSpace(other.mLineSpace),
      mStandardLineSpace(other.mStandardLineSpace),
      mFontSize(other.mFontSize),
      mFontColor(other.mFontColor),
      mBackgroundColor(other.mBackgroundColor),
      mApplyFill(other.mApplyFill),
      mTextDirection(other.mTextDirection),
      mAlignment(other.mAlignment),
      mStrokeWidth(other.mStrokeWidth),
      mStrokeColor(other.mStrokeColor),
      mStrokeStyle(other.mStrokeStyle),
      mLayoutAsOldVersion(other.mLayoutAsOldVersion) {}

TextBuilder::~TextBuilder() = default;

bool TextBuilder::setFontFromFile(const std::string& file, const std::string& family,
                                  const std::string& style) {
    // The name is dropped when a family or style is given, because loadFontFaceFromFile would
    // accept a face by its name before looking at the other two.
    if (!family.empty()) {
        mFontFamily = family;
        mFontName.clear();
    }
    if (!style.empty()) {
        mFontStyle = style;
        mFontName.clear();
    }
    // Outside KeepFace only the path is noted; acquireFace opens the file when the text is drawn.
    if (mFontCacheMode != KeepFace) {
        mFontFile = file;
        return true;
    }
    // The old face goes first, so a failed load leaves no face at all, and mFontFile still names
    // the earlier file.
    mFontFace.reset();
    mFontFace = loadFontFaceFromFile(file, mFontName, mFontFamily, mFontStyle);
    if (!mFontFace) {
        return false;
    }
    mFontFile = file;
    return true;
}

// Returns the first usable face that fits, and an empty family lets the first usable one fit. When
// none fits, the first usable face serves as a substitute; null means the file gave no usable
// face.
std::unique_ptr<FontFace> TextBuilder::loadFontFaceFromFile(const std::string& file, const std::string& name,
                                                            const std::string& family,
                                                            const std::string& style) {
    FontData data;
    uint32_t error = data.createFromFile(file);
    if (error) {
        DNLogError("TextBuilder: Failed to load a font (err=%u)", error);
        return nullptr;
    }
    std::unique_ptr<FontFace> first;
    for (uint32_t i = 0; i < data.faceCount(); ++i) {
        auto face = std::make_unique<FontFace>();
        error = face->createFromData(data, i);
        if (error || !face->isUsable()) {
            DNLogError("TextBuilder: Failed to load a font-face (err=%u)", error);
            continue;
        }
        if ((!name.empty() && name == face->postScriptName()) || family.empty() ||
            (family == face->familyName() && (style.empty() || style == face->subfamilyName()))) {
            return face;
        }
        if (!first) {
            first = std::move(face);
        }
    }
    return first;
}

uint32_t TextBuilder::convertColor(float a, float r, float g, float b) {
    // Clamped first: a nil component (-1) must not spill into the others.
    auto byte = [](float v) -> uint32_t {
        // The negated test sends NaN to 0 together with negative values. Between the ends the
        // fraction is cut, so 0.5 becomes 127.
        if (!(v > 0)) {
            return 0;
        }
        return v >= 1 ? 255u : static_cast<uint32_t>(v * 255.0f);
    };
    // Alpha is the top byte: a = 1, r = 1, g = 0.5, b = 0 gives 0xFFFF7F00.
    return (byte(a) << 24) | (byte(r) << 16) | (byte(g) << 8) | byte(b);
}

void TextBuilder::setContent(const std::string& content) {
    mContent = boundedText(content);
}

// Counts the bytes that start a character, so a two-byte letter counts once. Counting stops at a
// NUL byte, and line breaks are included.
uint32_t TextBuilder::characterSize(const std::string& text) {
    uint32_t count = 0;
    for (const char* p = text.c_str(); *p; ++p) {
        if (!isContinuation(static_cast<unsigned char>(*p))) {
            ++count;
        }
    }
    return count;
}

// The face belongs to mFontFace or, under NoCache, to loaded. The caller therefore has to keep
// loaded alive for as long as it uses the returned pointer.
const FontFace* TextBuilder::acquireFace(std::unique_ptr<FontFace>& loaded) {
    if (mFontFace) {
        return mFontFace.get();
    }
    loaded = loadFontFaceFromFile(mFontFile, mFontName, mFontFamily, mFontStyle);
    if (loaded && mFontCacheMode != NoCache) {
        mFontFace = std::move(loaded);
        return mFontFace.get();
    }
    return loaded.get();
}

// Shapes each character by itself, so there are no ligatures or kerning between characters, and
// appends one record for each. Outlines are shifted into a cell whose origin is the top left
// corner, which lets the placing code work with plain rectangles.
void TextBuilder::shapeCharacters(const Font& font, float size, float charSpace, Pass& pass) {
    const FontMetrics& m = font.metrics();
    const bool vertical = mTextDirection == Vertical;
    const double scale = font.scale();
    // One buffer serves the whole loop. The loop is left only by its condition or by break, so the
    // destroy call at the end is reached.
    hb_buffer_t* buffer = hb_buffer_create();
    const char* text = mContent.c_str();
    const size_t length = strlen(text);
    uint32_t counted = 0;
    for (size_t i = 0; i < length; ++i) {
        const auto lead = static_cast<unsigned char>(text[i]);
        if (isContinuation(lead)) {
            continue;
        }
        size_t n = 1;
        if (lead >= 0x80) {
            // n is checked against the bytes that remain before HarfBuzz is given the sequence.
            n = leadingOnes(lead);
            // A cut or impossible sequence is dropped; nothing past the
            // content is read.
            if (n > 4 || n > length - i) {
                continue;
            }
            // Line breaks do not count towards mMaxCount. With a maximum of 2, "a\nbc" keeps a,
            // the break and b, and stops at c.
            ++counted;
        } else if (lead != '\n' && lead != '\r') {
            ++counted;
        }
        if (counted > mMaxCount) {
            break;
        }

        // Clearing also forgets script and direction, so they have to be guessed again for each
        // character.
        hb_buffer_clear_contents(buffer);
        hb_buffer_add_utf8(buffer, text + i, static_cast<int>(n), 0, static_cast<int>(n));
        hb_buffer_guess_segment_properties(buffer);
        hb_shape(font.hbUnitFont(), buffer, nullptr, 0);
        unsigned glyphCount = 0;
        const hb_glyph_info_t* infos = hb_buffer_get_glyph_infos(buffer, &glyphCount);
        const hb_glyph_position_t* positions = hb_buffer_get_glyph_positions(buffer, &glyphCount);

        CharacterData c;
        // The pen runs in HarfBuzz units and is scaled only when handed on. The y offset changes
        // sign because HarfBuzz counts upwards and the outline downwards.
        double pen = 0;
        for (unsigned g = 0; g < glyphCount; ++g) {
            c.outline.appendGlyph(font.ftFace(), infos[g].codepoint, scale,
                                  (pen + positions[g].x_offset) * scale, -positions[g].y_offset * scale);
            pen += positions[g].x_advance;
        }
        const double advanceWidth = glyphCount > 0 ? positions[0].x_advance * font.scale() : 0.0;
        const GlyphBox b = c.outline.boundingBox();
        if (!vertical || n == 1) {
            // Moves ink that begins left of the origin to 0 and puts the baseline at the ascent,
            // or lower if the glyph rises above it. A box starting at (-2, -30) with an ascent of
            // 25 moves by (2, 30).
            Affine place(1, 0, 0, 1, static_cast<float>(std::max(-b.x0, 0.0)),
                         static_cast<float>(std::max(-b.y0, static_cast<double>(m.ascent))));
            c.outline.transform(place);
            c.bounds = c.outline.boundingBox();
            c.cellHeight = static_cast<double>(m.ascent) + m.yMax;
            // At least as far as the ink reaches, so a glyph wider than its advance does not run
            // into the next cell.
            c.advance = std::max(advanceWidth, c.bounds.x1);
        } else {
            // Upright in a column: turned by -90 degrees, (x, y) -> (y, -x).
            c.advance = static_cast<double>(m.ascent) + m.yMax;
            c.cellHeight = std::max(advanceWidth, std::max(b.x1 - b.x0, b.x1));
            // The shift brings the turned glyph back into its cell: with an ascent of 25 and a
            // cell height of 40 the point (10, -20) turns to (-20, -10) and lands on (5, 30).
            Affine place(0, -1, 1, 0, m.ascent, static_cast<float>(c.cellHeight));
            c.outline.transform(place);
            c.bounds = c.outline.boundingBox();
        }
        c.metrics = m;
        // Points into mContent and is not a copy; the text goes on behind the character up to the
        // closing NUL.
        c.text = text + i;
        c.byteCount = static_cast<uint8_t>(n);
        // Spacing is given in thousandths of the font size: 50 at size 40 is 2 pixels.
        c.charSpacing = (charSpace / 1000.0f) * size;
        pass.characters.push_back(std::move(c));
        ++pass.shaped;
    }
    hb_buffer_destroy(buffer);
}

// Returns true as soon as an attempt gives anything but 0, failures included, so the caller must
// still look at result. False means that the size came down to 1 without a fit.
bool TextBuilder::shrinkUntilFits(int& result,
                                  const std::function<int(float, float, float, float)>& attempt) const {
    // From the box's extent across the lines, or the font size when smaller.
    const float extent = static_cast<float>(mTextDirection == Vertical ? mBoxWidth : mBoxHeight);
    float s = mAdaptiveFromBox ? extent : std::min(extent, mFontSize);
    float charSpace = static_cast<float>(mCharacterSpace);
    float lineSpace = static_cast<float>(mLineSpace);
    float strokeWidth = mStrokeWidth;
    for (;;) {
        result = attempt(s, charSpace, lineSpace, strokeWidth);
        if (result != 0) {
            return true;
        }
        // Each round takes off a tenth, but at least 1 pixel, so the loop ends. A size of 50 goes
        // to 45 and a size of 8 to 7. A starting size of 0 does not get here, since the attempts
        // answer it with -1.
        const float d = std::max(0.1f * s, 1.0f);
        const float k = (s - d) / s;
        s *= k;
        // Spacings and stroke shrink by the same factor, which keeps the proportions of the text.
        charSpace *= k;
        lineSpace *= k;
        strokeWidth *= k;
        if (s <= 1) {
            return false;
        }
    }
}

int TextBuilder::layout(const FontFace& face, float size, float charSpace, float lineSpace, Pass& pass) {
    // The vector is reused from one shrinking attempt to the next, so records of the last attempt
    // must go. The pass itself is only appended to and has to be new for each call.
    pass.layouts.clear();
    if (mContent.empty() || !(size > 0)) {
        return -1;
    }
    Font font;
    uint32_t error = font.createFromFace(face, size);
    if (error) {
        DNLogError("TextBuilder: Failed to create a font of size %f (err=%u)", size, error);
        return -1;
    }
    mFontMetrics = font.metrics();
    pass.metrics = font.metrics();
    pass.size = size;
    // The standard spacing replaces the one passed in: size 40 gives 48.
    pass.lineSpace = mStandardLineSpace ? size * 1.2f : lineSpace;
    shapeCharacters(font, size, charSpace, pass);
    if (pass.characters.empty()) {
        pass.noCharacter = true;
        return -1;
    }

    const bool horizontal = mTextDirection != Vertical;
    if (mTextType == BoxText) {
        // Answers -1 and not 0, because shrinking the font cannot help a box without area.
        if (mBoxWidth == 0 || mBoxHeight == 0) {
            DNLogWarn("TextBuilder(gpu): Box size is zero");
            return -1;
        }
        // The line limit runs along the writing direction and the cross limit across the lines, so
        // a vertical text swaps width and height.
        pass.lineLimit = horizontal ? mBoxWidth : mBoxHeight;
        pass.crossLimit = horizontal ? mBoxHeight : mBoxWidth;
        if (horizontal) {
            pass.originX = mBoxX;
            pass.originY = mBoxY;
        } else {
            // The top-right corner turned by -90 degrees: (x, y) -> (y, -x).
            pass.originX = mBoxY;
            // A box at x = 10 that is 100 wide starts at -110. Since y grows from line to line and
            // x is -y, the columns run from right to left.
            pass.originY = -(static_cast<double>(mBoxX) + mBoxWidth);
        }
        return placeBoxText(pass);
    }
    const uint32_t along = horizontal ? mCanvasWidth : mCanvasHeight;
    const uint32_t across = horizontal ? mCanvasHeight : mCanvasWidth;
    // A canvas side of 0 means that there is no limit in that direction.
    pass.lineLimit = along ? along : kNoLimit;
    pass.crossLimit = across ? across : kNoLimit;
    return placePointText(pass);
}

namespace {

bool isLineBreak(const TextBuilder::CharacterData& c) {
    // Only '\n' breaks a line; '\r' is placed like other characters.
    return c.byteCount == 1 && *c.text == '\n';
}

TextBuilder::LayoutData layoutOf(const TextBuilder::CharacterData& c) {
    TextBuilder::LayoutData l;
    l.advance = c.advance;
    l.cellHeight = c.cellHeight;
    l.ascent = c.metrics.ascent;
    l.descent = c.metrics.descent;
    l.lineGap = c.metrics.lineGap;
    l.capHeight = c.metrics.capHeight;
    l.text = c.text;
    l.charSpacing = c.charSpacing;
    l.byteCount = c.byteCount;
    return l;
}

// How far the pen moves after a character, before its spacing.
double penAdvance(const TextBuilder::CharacterData& c, const FontMetrics& m, bool vertical) {
    if (vertical && c.byteCount > 1) {
        // Upright characters step down the column by the vertical pitch. A font without usable
        // vertical metrics gives less than 1, and ascent plus descent takes its place.
        double pitch = static_cast<double>(m.vAscent) - m.vDescent;
        return pitch < 1 ? static_cast<double>(m.ascent) + m.descent : pitch;
    }
    return c.advance;
}

}  // namespace

void TextBuilder::appendRecord(Pass& pass, size_t index, double x, double y, int line) const {
    const CharacterData& c = pass.characters[index];
    LayoutData l = layoutOf(c);
    l.layoutRect = Rect(static_cast<float>(x), static_cast<float>(y), static_cast<float>(c.advance),
                        static_cast<float>(c.cellHeight));
    l.lineIndex = static_cast<int16_t>(line);
    // Both lists grow together here; characterOf depends on entry i of order belonging to layout
    // record i.
    pass.layouts.push_back(l);
    pass.order.push_back(index);
}

int TextBuilder::overflow(const Pass& pass, size_t index) const {
    // 0 asks the caller to try a smaller size. Without adaption the answer is 1: the characters
    // placed so far are kept and the rest is dropped.
    if (mAdaptive) {
        return 0;
    }
    DNLogWarn("TextBuilder: Text dropped for want of room: %zu of %zu characters",
              pass.characters.size() - index, pass.characters.size());
    return 1;
}

// The first baseline lies at y = 0, so cells start at minus the ascent. Vertical text is centred
// across its column instead, by half the cell's extent.
int TextBuilder::placePointText(Pass& pass) {
    const FontMetrics& m = pass.metrics;
    const bool vertical = mTextDirection == Vertical;
    const double ascent = m.ascent;
    double x = 0;
    double y = 0;
    int line = 0;
    for (size_t k = 0; k < pass.characters.size(); ++k) {
        const CharacterData& c = pass.characters[k];
        double offsetY = -ascent;
        if (vertical) {
            if (c.byteCount > 1) {
                double h = m.vAscent > 0.1f ? static_cast<double>(m.vAscent) - m.vDescent : c.cellHeight;
                offsetY = -h * 0.5;
            } else {
                offsetY = -(ascent + m.descent) * 0.5;
            }
        }
        // With a limit of 100, a pen at 90 and an advance of 15 the character moves to the next
        // line. It is placed there without a second width test, so a character wider than the
        // limit still appears.
        bool wrap = isLineBreak(c) || x + c.advance > pass.lineLimit;
        if (wrap) {
            line += 1;
            y += pass.lineSpace;
            // Only new lines are tested for room, so the first line is placed even when the canvas
            // is too small for it.
            if (ascent + y > pass.crossLimit) {
                return overflow(pass, k);
            }
            x = 0;
            if (isLineBreak(c)) {
                // The break raises the line number but adds no record, which is why line numbers
                // in the records can have gaps.
                continue;
            }
        }
        appendRecord(pass, k, x, y + offsetY, line);
        x += penAdvance(c, m, vertical) + c.charSpacing;
    }
    return 1;
}

int TextBuilder::placeBoxText(Pass& pass) {
    const FontMetrics& m = pass.metrics;
    const bool vertical = mTextDirection == Vertical;
    const double lineEnd = pass.lineLimit + pass.originX;
    const double crossEnd = pass.crossLimit + pass.originY;
    double x = pass.originX;
    // The first baseline lies 0.7 of the size below the top of the box: top 10 and size 40 give
    // 38.
    double y = pass.originY + pass.size * 0.7f;
    int line = 0;
    bool lineStart = true;
    for (size_t k = 0; k < pass.characters.size(); ++k) {
        const CharacterData& c = pass.characters[k];
        const bool upright = vertical && c.byteCount > 1;
        const double offsetY = upright ? -pass.size * 0.8f : -m.ascent;
        const double extent = upright ? m.ascent : c.advance;
        // A line break moves y without testing it, so the test is made here, at the first
        // character of the line.
        bool overflows = lineStart && y > crossEnd;
        if (!overflows && isLineBreak(c)) {
            line += 1;
            x = pass.originX;
            y += pass.lineSpace;
            lineStart = true;
            continue;
        }
        if (!overflows && x + extent > lineEnd) {
            line += 1;
            y += pass.lineSpace;
            // The wrapped line is tested at once, before its character is placed, because
            // lineStart may be false at this point.
            overflows = y > crossEnd;
            x = pass.originX;
        }
        if (overflows) {
            return overflow(pass, k);
        }
        appendRecord(pass, k, x, y + offsetY, line);
        x += penAdvance(c, m, vertical) + c.charSpacing;
        lineStart = false;
    }
    return 1;
}

// Moves whole lines sideways. A line is a run of neighbouring records with the same lineIndex, so
// the records must stay in placing order. With placed set it moves the animated rectangles,
// otherwise the layout ones.
void TextBuilder::alignLines(std::vector<LayoutData>& layouts, bool placed) const {
    const bool vertical = mTextDirection == Vertical;
    const float extent = static_cast<float>(vertical ? mBoxHeight : mBoxWidth);
    for (size_t start = 0; start < layouts.size();) {
        size_t end = start + 1;
        while (end < layouts.size() && layouts[end].lineIndex == layouts[start].lineIndex) {
            ++end;
        }
        float maxRight = -2147483647.0f;
        float minLeft = 2147483647.0f;
        for (size_t i = start; i < end; ++i) {
            const Rect& r = placed ? layouts[i].placedRect : layouts[i].layoutRect;
            maxRight = std::max(maxRight, r.getRight());
            minLeft = std::min(minLeft, r.getLeft());
        }
        const LayoutData& last = layouts[end - 1];
        if (vertical && last.byteCount > 1) {
            // The cell of an upright character is longer than its ascent and descent. At the end
            // of a column the surplus would push the alignment off: an advance of 50 with 35 and
            // 10 takes away 5.
            maxRight -= std::max(0.0f, static_cast<float>(last.advance - (last.ascent + last.descent)));
        }
        // In a box 300 long, a line of 100 moves by 200 to the right end or by 100 to the centre.
        // Point text has no box and is aligned around its own start: the same line moves by -100
        // or -50. Other alignments leave it in place.
        float d = 0;
        if (mTextType == BoxText) {
            if (mAlignment == AlignRight) {
                d = extent - (maxRight - minLeft);
            } else if (mAlignment == AlignCenter) {
                d = (extent - (maxRight - minLeft)) * 0.5f;
            }
        } else if (mAlignment == AlignRight) {
            d = minLeft - maxRight;
        } else if (mAlignment == AlignCenter) {
            d = (minLeft - maxRight) * 0.5f;
        }
        for (size_t i = start; i < end; ++i) {
            Rect& r = placed ? layouts[i].placedRect : layouts[i].layoutRect;
            r.x += d;
        }
        start = end;
    }
}

// Computes placedRect from layoutRect and the animation values of one frame. layoutRect is not
// changed, so calling it frame after frame does not add up shifts.
bool TextBuilder::layoutWithAnim(std::vector<LayoutData>& layouts,
                                 const std::vector<AnimationData>& anims) const {
    if (layouts.empty()) {
        DNLogWarn("layout_datas empty");
        return false;
    }
    // Records without animation data keep the defaults.
    const AnimationData none;
    auto animOf = [&](size_t i) -> const AnimationData& { return i < anims.size() ? anims[i] : none; };
    const bool vertical = mTextDirection == Vertical;
    float accX = 0;
    float accY = 0;
    for (size_t start = 0; start < layouts.size();) {
        size_t end = start + 1;
        while (end < layouts.size() && layouts[end].lineIndex == layouts[start].lineIndex) {
            ++end;
        }
        // The shift of a line is the average over its characters less the base, and it carries on
        // to the lines after it. Values of 10 and 20 with a base of 5 move this line and the
        // following ones by 10. The first line stays where it is.
        if (start > 0) {
            Vec2 sum;
            for (size_t i = start; i < end; ++i) {
                const Vec2& v = animOf(i).lineSpacing;
                // Vertical text is laid out turned, so the two components trade places.
                sum += vertical ? Vec2(v.y, v.x) : v;
            }
            const float count = static_cast<float>(end - start);
            accX += sum.x / count - layouts[start].lineSpacingBase.x;
            accY += sum.y / count - layouts[start].lineSpacingBase.y;
        }
        float pen = accX;
        for (size_t i = start; i < end; ++i) {
            LayoutData& l = layouts[i];
            // x is the extra space before a character and y the space after it. With (2, 3) and no
            // base, the first character stays, the second moves by 3 + 2 = 5 and the pen goes on
            // at 8. A line start drops its x so that the line does not leave its edge.
            Vec2 t = animOf(i).tracking - l.trackingBase;
            if (i == start) {
                t.x = 0;
            }
            l.placedRect = l.layoutRect;
            l.placedRect.x = l.layoutRect.x + pen + t.x;
            l.placedRect.y = l.layoutRect.y + accY;
            pen += t.x + t.y;
        }
        start = end;
    }
    // Comes last because tracking changes the widths of the lines.
    alignLines(layouts, true);
    return true;
}

// A snapshot of the settings that shape the atlas and its layout. Colours are left out on purpose:
// the atlas holds coverage only and is the same for each colour.
TextBuilder::AtlasKey TextBuilder::atlasKey() const {
    AtlasKey k;
    k.content = mContent;
    k.fontFile = mFontFile;
    k.fontName = mFontName;
    k.fontFamily = mFontFamily;
    k.fontStyle = mFontStyle;
    k.faceSerial = mFaceSerial;
    k.fontSize = mFontSize;
    k.strokeWidth = mStrokeWidth;
    k.characterSpace = mCharacterSpace;
    k.lineSpace = mLineSpace;
    k.maxCount = mMaxCount;
    k.boxX = mBoxX;
    k.boxY = mBoxY;
    k.boxWidth = mBoxWidth;
    k.boxHeight = mBoxHeight;
    k.canvasWidth = mCanvasWidth;
    k.canvasHeight = mCanvasHeight;
    k.textType = mTextType;
    k.direction = mTextDirection;
    k.alignment = mAlignment;
    k.standardLineSpace = mStandardLineSpace;
    k.adaptive = mAdaptive;
    k.adaptiveFromBox = mAdaptiveFromBox;
    k.layoutAsOldVersion = mLayoutAsOldVersion;
    k.boxFromArea = mBoxFromArea;
    return k;
}

bool TextBuilder::matchesAtlasKey(const AtlasKey& k) const {
    // Floats compare by their bits: a NaN size matches itself.
    auto same = [](float a, float b) { return std::memcmp(&a, &b, sizeof(float)) == 0; };
    // Has to compare the same fields as atlasKey copies. A setting added to only one of the two
    // would either go unnoticed or not be compared.
    return k.content == mContent && k.fontFile == mFontFile && k.fontName == mFontName &&
           k.fontFamily == mFontFamily && k.fontStyle == mFontStyle && k.faceSerial == mFaceSerial &&
           same(k.fontSize, mFontSize) && same(k.strokeWidth, mStrokeWidth) &&
           k.characterSpace == mCharacterSpace && k.lineSpace == mLineSpace && k.maxCount == mMaxCount &&
           k.boxX == mBoxX && k.boxY == mBoxY && k.boxWidth == mBoxWidth && k.boxHeight == mBoxHeight &&
           k.canvasWidth == mCanvasWidth && k.canvasHeight == mCanvasHeight && k.textType == mTextType &&
           k.direction == mTextDirection && k.alignment == mAlignment &&
           k.standardLineSpace == mStandardLineSpace && k.adaptive == mAdaptive &&
           k.adaptiveFromBox == mAdaptiveFromBox && k.layoutAsOldVersion == mLayoutAsOldVersion &&
           k.boxFromArea == mBoxFromArea;
}

int TextBuilder::cacheTextureAndLayout(const FontFace* face, ImageDataS** atlas,
                                       std::vector<LayoutData>& layouts, float size, float charSpace,
                                       float lineSpace, double strokeWidth) {
    if (mContent.empty() || std::fabs(size) <= 0.000001f || size < 0) {
        DNLogWarn("text:%s font_size:%f", mContent.c_str(), size);
        return -1;
    }
    if (!face || !atlas) {
        return -1;
    }
    // A new pass for each call, as the shrinking loop may come here several times with the same
    // layouts vector.
    Pass pass(layouts);
    const int placed = layout(*face, size, charSpace, lineSpace, pass);
    if (pass.noCharacter) {
        DNLogWarn("TextBuilder(gpu): No available character");
        return -1;
    }
    // Passes 0 on to the shrinking loop; the atlas pointer is not touched on this way.
    if (placed <= 0) {
        return placed;
    }
    // Text made of line breaks alone has characters but no records, and so nothing to draw.
    if (layouts.empty()) {
        return -1;
    }

    // A grid of ceil(sqrt(n)) columns, 1 pixel between cells, a margin of
    // the stroke width around each glyph.
    const size_t columns = static_cast<size_t>(std::ceil(std::sqrt(static_cast<double>(pass.shaped))));
    // A negative (or NaN) width strokes nothing and adds no margin.
    const double sw = std::max(0.0, strokeWidth);
    const double sw2 = 2 * sw;
    const double rowH = static_cast<double>(pass.metrics.ascent) + pass.metrics.yMax + sw2;
    double rowY = 0;
    int width = 0;
    int height = 0;
    size_t rows = 0;
    for (size_t r = 0; r < columns; ++r) {
        const size_t start = r * columns;
        if (start >= layouts.size()) {
            height += imageSide(rowH + 1);
            break;
        }
        double x = 0;
        size_t j = 0;
        for (; j < columns && start + j < layouts.size(); ++j) {
            LayoutData& l = layouts[start + j];
            const CharacterData& c = pass.characterOf(start + j);
            l.glyphBounds = Rect(static_cast<float>(c.bounds.x0), static_cast<float>(c.bounds.y0),
                                 static_cast<float>(c.bounds.width()), static_cast<float>(c.bounds.height()));
            // The cell includes the stroke margin on both sides. With a stroke of 2 and an advance
            // of 20 it is 24 wide, and the next one starts 25 further on.
            l.atlasRect = Rect(static_cast<float>(x), static_cast<float>(rowY),
                               static_cast<float>(sw2 + c.advance), static_cast<float>(sw2 + c.cellHeight));
            x += sw2 + c.advance + 1;
        }
        width = std::max(width, imageSide(x));
        height += imageSide(rowH + 1);
        rowY += rowH + 1;
        rows = r + 1;
        // A row that is not full is the last one.
        if (j < columns) {
            break;
        }
    }

    // One image, new and so transparent: the fill's coverage goes into the
    // alpha byte, the stroke's into bits 16 to 23. Each byte is composed on
    // its own, so this equals filling one image, stroking another and
    // OR-ing the stroke's alpha into bits 16 to 23; doing both per cell
    // keeps the cell's rows in cache.
    RasterImage fill;
    if (!fill.create(width, height)) {
        return -1;
    }
    // A stroke thinner than 0.1 is not drawn, though its margin stays in the cells.
    const bool stroke = sw >= 0.1;
    RasterContext context(fill);
    context.setFillColor(0xFF000000);
    context.setStrokeColor(0xFF000000);
    context.setStrokeWidth(sw);
    double y = 0;
    for (size_t r = 0; r < rows; ++r) {
        // The second walk must take the same steps as the first, which stored atlasRect; a change
        // to the spacing in one of them would make the records point beside their glyphs.
        context.resetTransform();
        context.translate(sw, sw + y);
        for (size_t i = r * columns; i < std::min(layouts.size(), (r + 1) * columns); ++i) {
            const CharacterData& c = pass.characterOf(i);
            context.setChannel(3);
            context.fillPath(c.outline);
            // Fill and stroke of a cell overlap, and each stays in its own channel, so whoever
            // draws with the atlas can colour them separately.
            if (stroke) {
                context.setChannel(2);
                context.strokePath(c.outline);
            }
            context.translate(sw2 + c.advance + 1, 0);
        }
        y += rowH + 1;
    }
    *atlas = toImageData(fill);
    return 1;
}

TextBuilder::ImageDataS* TextBuilder::cacheTextureAndLayout(std::vector<LayoutData>& layouts) {
    if (mContent.empty() || std::fabs(mFontSize) <= 0.000001f || mFontSize < 0) {
        DNLogWarn("text:%s font_size:%f", mContent.c_str(), mFontSize);
        return nullptr;
    }
    // Declared out here because face may point into it until the atlas is finished.
    std::unique_ptr<FontFace> loaded;
    const FontFace* face = acquireFace(loaded);
    if (!face) {
        return nullptr;
    }
    ImageDataS* atlas = nullptr;
    if (mTextType == BoxText && mAdaptive) {
        int result = 0;
        // The atlas is set only by a successful attempt, so a failed or endless shrink returns
        // null and rounds without room leave nothing to release.
        shrinkUntilFits(result, [&](float s, float cs, float ls, float sw) {
            return cacheTextureAndLayout(face, &atlas, layouts, s, cs, ls, sw);
        });
    } else {
        cacheTextureAndLayout(face, &atlas, layouts, mFontSize, static_cast<float>(mCharacterSpace),
                              static_cast<float>(mLineSpace), mStrokeWidth);
    }
    return atlas;
}

int TextBuilder::cache(const FontFace* face, RasterImage& image, Vec2& origin, float size, float charSpace,
                       float lineSpace, float strokeWidth) {
    // Emptied first, so that a failure, or an earlier attempt while shrinking, leaves no old
    // picture behind.
    image.reset();
    if (mContent.empty() || !(size > 0) || !face) {
        return -1;
    }
    std::vector<LayoutData> layouts;
    Pass pass(layouts);
    const int placed = layout(*face, size, charSpace, lineSpace, pass);
    if (placed <= 0) {
        return placed;
    }
    const bool vertical = mTextDirection == Vertical;
    // Ink: the glyph outlines where the layout put them, before alignment.
    RectUnion ink;
    for (size_t i = 0; i < layouts.size(); ++i) {
        const GlyphBox& b = pass.characterOf(i).bounds;
        LayoutData& l = layouts[i];
        if (mTextType == BoxText) {
            l.glyphBounds = Rect(static_cast<float>(b.x0), static_cast<float>(b.y0),
                                 static_cast<float>(b.width()), static_cast<float>(b.height()));
        }
        // Measured before alignLines shifts the records, because the old layout compares the ink
        // with the unaligned origin.
        ink.add(Rect(static_cast<float>(l.layoutRect.x + b.x0), static_cast<float>(l.layoutRect.y + b.y0),
                     static_cast<float>(b.width()), static_cast<float>(b.height())));
    }
    alignLines(layouts, false);
    RectUnion bounds;
    for (const LayoutData& l : layouts) {
        bounds.add(l.layoutRect);
    }
    // Only line breaks: the result counts as done and the image stays empty. The old layout goes
    // on, since its image size comes from the box and not from the text.
    if (layouts.empty() && !mLayoutAsOldVersion) {
        return 1;
    }

    // A negative (or NaN) width strokes nothing and adds no margin.
    const double sw = std::max(0.0, static_cast<double>(strokeWidth));
    const Rect& b = bounds.rect;
    int width = 0;
    int height = 0;
    // The old layout sizes the image by the box. From an area the box's own offset is included: x
    // = 10, width 100 and a stroke of 2 give 112. Otherwise the stroke is added on both sides,
    // giving 104.
    if (mLayoutAsOldVersion) {
        if (mBoxFromArea) {
            width = imageSide(std::max(mBoxX, 0) + static_cast<double>(mBoxWidth) + sw);
            height = imageSide(std::max(mBoxY, 0) + static_cast<double>(mBoxHeight) + sw);
        } else {
            width = imageSide(mBoxWidth + 2 * sw);
            height = imageSide(mBoxHeight + 2 * sw);
        }
    } else if (!vertical) {
        width = imageSide(b.width + 2 * sw);
        height = imageSide(b.height + 2 * sw);
        // The origin says where the layout's point (0, 0) falls in the image: bounds starting at x
        // = -30 with a stroke of 2 put it at 32.
        origin = Vec2(static_cast<float>(sw - b.x), static_cast<float>(sw - b.y));
    } else {
        width = imageSide(b.height + 2 * sw);
        height = imageSide(b.width + 2 * sw);
        origin = Vec2(static_cast<float>(width + b.y - sw), static_cast<float>(sw - b.x));
    }
    // Answers 1 and not 0, so that an adaptive text does not go on shrinking over an image that
    // could not be made.
    if (!image.create(width, height)) {
        return 1;
    }

    // Transparent from creation.
    RasterContext context(image);
    // Without a fill the colour is fully transparent, so the outline alone remains visible.
    context.setFillColor(mApplyFill ? mFontColor : 0x00000000);
    if (sw > 0) {
        context.setStrokeColor(mStrokeColor);
        context.setStrokeWidth(sw);
    }
    size_t drawCount = layouts.size();
    if (mLayoutAsOldVersion) {
        if (vertical) {
            context.rotate(kPi / 2);
        }
        // Ink that sticks out before the origin is pulled in, and the minimum with 0 keeps other
        // text in place: ink beginning 3 left of the origin moves right by 3.
        const double dx = std::min(ink.rect.x - pass.originX, 0.0);
        const double dy = std::min(ink.rect.y - pass.originY, 0.0);
        context.translate(sw - dx, sw - dy);
        // Tests the real ink, which can reach lower than the baselines checked while placing. An
        // adaptive text gives 0 and is tried again at a smaller size, where the image is reset.
        if (ink.rect.getBottom() > pass.crossLimit + pass.originY) {
            if (mAdaptive) {
                return 0;
            }
            // The last line is left out when there are others.
            const int16_t lastLine = layouts.empty() ? 0 : layouts.back().lineIndex;
            // Walks back over the records of the last line. If that reaches 0 there is only one
            // line, and it is drawn although it sticks out.
            size_t firstOfLast = drawCount;
            while (firstOfLast > 0 && layouts[firstOfLast - 1].lineIndex == lastLine) {
                --firstOfLast;
            }
            if (firstOfLast > 0) {
                drawCount = firstOfLast;
            }
        }
    } else if (!vertical) {
        context.translate(sw - b.x, sw - b.y);
    } else {
        // Turns the lines back into columns: layout point (x, y) lands on (width - (y + sw - b.y),
        // x + sw - b.x). For (0, 0) this is the origin computed above, so the two must be changed
        // together.
        context.translate(width, 0);
        context.rotate(kPi / 2);
        context.translate(sw - b.x, sw - b.y);
    }
    for (size_t i = 0; i < drawCount; ++i) {
        const LayoutData& l = layouts[i];
        const GlyphPath& outline = pass.characterOf(i).outline;
        context.save();
        context.translate(l.layoutRect.x, l.layoutRect.y);
        // What is drawn later covers what was drawn before, so the order decides whether the
        // stroke lies over or under the fill.
        if (sw <= 0) {
            context.fillPath(outline);
        } else if (mStrokeStyle == StrokeUnderFill) {
            context.strokePath(outline);
            context.fillPath(outline);
        } else {
            context.fillPath(outline);
            context.strokePath(outline);
        }
        context.restore();
    }
    return 1;
}

// The background picture used when the text cannot be drawn. Each side comes from the box, else
// from the canvas, else it is 50.
void TextBuilder::drawBlank(RasterImage& image) {
    auto side = [](uint32_t box, uint32_t canvas) {
        const uint32_t v = box ? box : (canvas ? canvas : 50);
        // Compared while still unsigned, since a very large value could turn negative as an int.
        return v > static_cast<uint32_t>(RasterImage::kMaxSide) ? RasterImage::kMaxSide + 1
                                                                : static_cast<int>(v);
    };
    if (!image.create(side(mBoxWidth, mCanvasWidth), side(mBoxHeight, mCanvasHeight))) {
        return;
    }
    RasterContext context(image);
    context.setFillColor(mBackgroundColor);
    context.fillAll();
}

TextBuilder::ImageDataS* TextBuilder::drawToData(Vec2* origin, bool premultiplied) {
    std::unique_ptr<FontFace> loaded;
    const FontFace* face = acquireFace(loaded);
    if (!face) {
        return nullptr;
    }
    Vec2 at(0, 0);
    RasterImage image;
    int result = 0;
    if (mTextType == BoxText && mAdaptive) {
        bool ended = shrinkUntilFits(result, [&](float s, float cs, float ls, float sw) {
            return cache(face, image, at, s, cs, ls, sw);
        });
        // result may be negative although the loop ended, so both are tested before the picture is
        // accepted.
        if (!ended || (result != 0 && result != 1)) {
            drawBlank(image);
        }
    } else {
        result = cache(face, image, at, mFontSize, static_cast<float>(mCharacterSpace),
                       static_cast<float>(mLineSpace), mStrokeWidth);
        if (result != 1) {
            drawBlank(image);
        }
    }
    // Drawing is over, so the face can go; face must not be used after this when it pointed here.
    loaded.reset();
    if (origin) {
        *origin = at;
    }
    if (image.empty()) {
        return nullptr;
    }
    // A blank image too: its background colour was premultiplied.
    if (!premultiplied) {
        image.convertToStraight();
    }
    return toImageData(image);
}

// The premultiplied argument has no effect: the file is written from straight alpha in either
// case.
bool TextBuilder::drawToFile(const std::string& path, Vec2* origin, bool premultiplied) {
    DN_UNUSED(premultiplied);
    ImageDataS* data = drawToData(origin, false);
    if (!data) {
        return false;
    }
    if (!data->valid) {
        releaseImageData(data);
        return false;
    }
    const bool saved = saveImage(*data, path);
    releaseImageData(data);
    return saved;
}

void TextBuilder::releaseImage(ImageDataS* data) {
    releaseImageData(data);
}

bool TextBuilder::saveImage(const ImageDataS& data, const std::string& path) {
    std::string suffix = FileManager::suffix(path);
    // The cast through unsigned char is needed because toupper is undefined for negative values,
    // which bytes of non-ASCII names can have.
    std::transform(suffix.begin(), suffix.end(), suffix.begin(),
                   [](unsigned char ch) { return static_cast<char>(std::toupper(ch)); });
    // FreeImage is set up by the image loader.
    ImageLoader::instance();
    // FreeImage copies the pixels into its own bitmap, so data stays with the caller. The last
    // argument says that the first row is the top one.
    FIBITMAP* bitmap = FreeImage_ConvertFromRawBits(
        data.pixels, static_cast<int>(data.width), static_cast<int>(data.height),
        static_cast<int>(data.stride), 32, 0x00FF0000, 0x0000FF00, 0x000000FF, TRUE);
    if (!bitmap) {
        return false;
    }
    bool saved = false;
    // Only a PNG suffix, in either case, keeps the alpha. Other suffixes produce a JPEG, which has
    // no alpha and therefore needs the 24-bit copy.
    if (suffix == "PNG") {
        saved = FreeImage_Save(FIF_PNG, bitmap, path.c_str(), PNG_DEFAULT) != FALSE;
    } else if (FIBITMAP* rgb = FreeImage_ConvertTo24Bits(bitmap)) {
        saved = FreeImage_Save(FIF_JPEG, rgb, path.c_str(), JPEG_DEFAULT) != FALSE;
        FreeImage_Unload(rgb);
    }
    FreeImage_Unload(bitmap);
    return saved;
}

namespace {

bool named(const rapidjson::Value& name, const char* key) {
    // Lengths are compared first, so a name that merely begins with the key does not match and
    // memcmp stays inside both texts.
    const size_t n = strlen(key);
    return name.GetStringLength() == n && memcmp(name.GetString(), key, n) == 0;
}

std::string stringOf(const rapidjson::Value& v) {
    return std::string(v.GetString(), v.GetStringLength());
}

// The document's "type": its integer value, else 3.
int documentType(const rapidjson::Value& json) {
    auto type = json.FindMember("type");
    return type != json.MemberEnd() && type->value.IsInt() ? type->value.GetInt() : 3;
}

// The first count elements of an array of more than count - 1 elements,
// all of them 32-bit integers; false for anything else.
bool readInts(const rapidjson::Value& v, size_t count, int32_t* out) {
    if (!v.IsArray() || v.Size() < count) {
        return false;
    }
    // All elements are checked before the first is written, so out is unchanged when the answer is
    // false. An element past count that is not an integer also makes it fail.
    for (const rapidjson::Value& element : v.GetArray()) {
        if (!element.IsInt()) {
            return false;
        }
    }
    for (size_t i = 0; i < count; ++i) {
        out[i] = v[static_cast<rapidjson::SizeType>(i)].GetInt();
    }
    return true;
}

// Up to the first two numeric elements of an array, in place.
void readPoint(const rapidjson::Value& v, Vec2& point) {
    float* coordinates[2] = {&point.x, &point.y};
    for (rapidjson::SizeType i = 0; i < 2 && i < v.Size(); ++i) {
        if (v[i].IsNumber()) {
            *coordinates[i] = static_cast<float>(v[i].GetDouble());
        }
    }
}

// A colour text as 0xAARRGGBB; false when it reads as nil.
bool readColor(const rapidjson::Value& v, uint32_t& argb) {
    // A nil colour leaves argb alone, so the colour set before stays in force.
    const Color color(stringOf(v));
    if (color.isNil()) {
        return false;
    }
    argb = TextBuilder::convertColor(color.a(), color.r(), color.g(), color.b());
    return true;
}

}  // namespace

// Applies the members in document order, so a later one can override an earlier one. A member with
// an unexpected type is skipped and the setting keeps its value.
void TextBuilder::loadFromJson(const rapidjson::Value& json) {
    if (!json.IsObject()) {
        return;
    }
    // The type and the presence of "editSize" decide how box members are read, so they are looked
    // up ahead; the members may come in either order.
    const int type = documentType(json);
    const bool hasEditSize = json.HasMember("editSize");
    for (auto member = json.MemberBegin(); member != json.MemberEnd(); ++member) {
        const rapidjson::Value& name = member->name;
        const rapidjson::Value& v = member->value;
        int32_t box[4] = {0, 0, 0, 0};
        if (named(name, "default")) {
            if (v.IsString()) {
                setContent(stringOf(v));
            }
        } else if (named(name, "max")) {
            if (v.IsInt()) {
                // A negative number wraps to a very large one: -1 becomes 4294967295 and in
                // practice lifts the limit.
                mMaxCount = static_cast<uint32_t>(v.GetInt());
            } else if (v.IsUint()) {
                mMaxCount = v.GetUint();
            }
        } else if (named(name, "size")) {
            if (v.IsInt()) {
                mFontSize = static_cast<float>(v.GetInt());
            }
        } else if (named(name, "line_height")) {
            if (v.IsInt()) {
                setLineSpace(v.GetInt());
            }
        } else if (named(name, "character_space")) {
            if (v.IsInt()) {
                mCharacterSpace = v.GetInt();
            }
        } else if (named(name, "font")) {
            if (v.IsString()) {
                mFontName = stringOf(v);
            }
        } else if (named(name, "font_family")) {
            if (v.IsString()) {
                mFontFamily = stringOf(v);
            }
        } else if (named(name, "font_style")) {
            if (v.IsString()) {
                mFontStyle = stringOf(v);
            }
        } else if (named(name, "font_file")) {
            if (v.IsString()) {
                mFontFile = stringOf(v);
            }
        } else if (named(name, "apply_fill")) {
            if (v.IsBool()) {
                mApplyFill = v.GetBool();
            }
        } else if (named(name, "fill")) {
            if (v.IsString()) {
                readColor(v, mFontColor);
            }
        } else if (named(name, "stroke")) {
            if (v.IsString()) {
                readColor(v, mStrokeColor);
            }
        } else if (named(name, "width")) {
            if (v.IsNumber()) {
                const float width = static_cast<float>(v.GetDouble());
                // Widths up to 0.1, negative ones and NaN all become 0, which means no stroke.
                mStrokeWidth = width > 0.1f ? width : 0;
            }
        } else if (named(name, "strokeOverFill")) {
            if (v.IsBool()) {
                mStrokeStyle = v.GetBool() ? StrokeOverFill : StrokeUnderFill;
            }
        } else if (named(name, "align")) {
            if (v.IsInt()) {
                // The integer is not checked against the enum. alignLines treats a value it does
                // not know like left alignment, and an unknown direction is laid out as
                // horizontal.
                mAlignment = static_cast<TextAlignmentType>(v.GetInt());
            }
        } else if (named(name, "direction")) {
            if (v.IsInt()) {
                mTextDirection = static_cast<TextDirectionType>(v.GetInt());
            }
        } else if (named(name, "editSize") || named(name, "bound")) {
            // Type 3 gives x, y, width and height under either name. Type 2 gives only a width and
            // a height, so the position of the box is kept.
            if (type == 3 && readInts(v, 4, box)) {
                setTextBox(box[0], box[1], static_cast<uint32_t>(box[2]), static_cast<uint32_t>(box[3]));
                mBoxFromArea = false;
            } else if (type == 2 && named(name, "editSize") && readInts(v, 2, box)) {
                mBoxWidth = static_cast<uint32_t>(box[0]);
                mBoxHeight = static_cast<uint32_t>(box[1]);
                mBoxFromArea = false;
            }
        } else if (named(name, "area")) {
            // The area yields to "editSize" wherever that stands in the document. It fills the box
            // only if a side is still 0, but marks the box as coming from an area in both cases.
            if (type == 2 && !hasEditSize && readInts(v, 4, box)) {
                mBoxFromArea = true;
                if (mBoxWidth == 0 || mBoxHeight == 0) {
                    setTextBox(box[0], box[1], static_cast<uint32_t>(box[2]), static_cast<uint32_t>(box[3]));
                }
            }
        } else if (named(name, "box_text")) {
            if (v.IsInt()) {
                mTextType = static_cast<TextType>(v.GetInt());
            } else if (v.IsBool()) {
                mTextType = v.GetBool() ? BoxText : PointText;
            }
        } else if (named(name, "adapt")) {
            if (v.IsBool()) {
                setAdaptive(v.GetBool(), false);
            }
        }
    }
}

// Draws a whole JSON document with a builder that lives only for this call. position receives the
// place of the image's top left corner relative to the point the document is anchored to.
TextBuilder::ImageDataS* TextBuilder::drawImage(const rapidjson::Value& json, const std::string& fontFile,
                                                Vec2* position, bool premultiplied) {
    if (!json.IsObject()) {
        return nullptr;
    }
    TextBuilder builder(NoCache);
    builder.loadFromJson(json);
    // The first source that names a file wins: the argument, then the document's font file, then
    // its font names, and finally the default font.
    std::string file = fontFile;
    if (file.empty()) {
        file = RenderSettings::findFontByFileName(builder.mFontFile);
    }
    if (file.empty()) {
        file = RenderSettings::findFontByFontName(builder.mFontFamily, builder.mFontStyle, builder.mFontName);
    }
    if (file.empty()) {
        file = RenderSettings::getDefaultFont();
    }
    // Keeps the names the document gave for the choice of face.
    builder.setFontFromFile(file, "", "");

    // Set after loadFromJson, so a type 2 document is box text in the old layout whatever its
    // "box_text" member says.
    const int type = documentType(json);
    if (type == 2) {
        builder.setTextType(BoxText);
        builder.setLayoutAsOldVersion(true);
    }
    Vec2 offset(0, 0);
    // The first of these that applies is used: the negated image start, the negated box position,
    // or the point "a" as it stands. Without them the offset is 0.
    if (type == 3) {
        auto start = json.FindMember("img_start");
        if (start != json.MemberEnd() && start->value.IsArray()) {
            Vec2 at(0, 0);
            readPoint(start->value, at);
            offset = Vec2(0, 0) - at;
        } else if (builder.mTextType == BoxText) {
            offset = Vec2(-static_cast<float>(builder.mBoxX), -static_cast<float>(builder.mBoxY));
        } else {
            auto a = json.FindMember("a");
            if (a != json.MemberEnd() && a->value.IsArray()) {
                readPoint(a->value, offset);
            }
        }
    }
    Vec2 origin(0, 0);
    ImageDataS* data = builder.drawToData(&origin, premultiplied);
    // The origin lies inside the image, so subtracting it leads to the image's corner: an origin
    // of (32, 40) and no offset give (-32, -40). It is written even if no image was made.
    if (position) {
        *position = type == 3 ? offset - origin : Vec2(0, 0) - origin;
    }
    return data;
}

TextBuilder::ImageDataS* TextBuilder::drawImage(const std::string& json, const std::string& fontFile,
                                                Vec2* position, bool premultiplied) {
    // The parsed document lives until drawImage returns; the builder inside it copies the texts it
    // needs.
    rapidjson::Document document;
    if (!parseJsonDocument(document, json)) {
        return nullptr;
    }
    return drawImage(static_cast<const rapidjson::Value&>(document), fontFile, position, premultiplied);
}

}  // namespace Core
}  // namespace Orvanta
