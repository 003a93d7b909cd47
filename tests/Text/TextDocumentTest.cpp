/*
 * Checks how a JSON text document changes a TextBuilder and what image, size and position
 * drawImage makes from one. The table test copies a prepared builder's settings into a State,
 * edits that copy by hand, loads the document and compares both as text. The drawing tests pass
 * their record through take, which copies the pixels and frees the record, and compare the result
 * with sizes worked out from TextReference's font measures. The font test works on a registry
 * shared by the calls in one runLogged block, so fonts must be registered there before drawing.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <rapidjson/document.h>

#include "Manager/RenderSettings.h"
#include "Text/TextBuilder.h"
#include "support/FontFixtures.h"
#include "support/TestUtil.h"
#include "TextReference.h"

using Orvanta::Core::Rect;
using Orvanta::Core::RenderSettings;
using Orvanta::Core::TextBuilder;
using Orvanta::Core::Vec2;
using TextReference::CharRecord;
using TextReference::sans;

namespace {

// Its middle is solid colour, so the fill test can read exact pixel values there without touching
// blended edges.
const char* const kFullBlock = "\xE2\x96\x88";  // U+2588

// Takes the length from the string and not from a terminator. A parse failure is recorded with
// EXPECT, since gtest's ASSERT macros cannot be used in a function that returns a value, and the
// document is still returned.
rapidjson::Document parse(const std::string& text) {
    rapidjson::Document d;
    d.Parse(text.c_str(), text.size());
    EXPECT_FALSE(d.HasParseError()) << text;
    return d;
}

// Every setting a text document can reach.
struct State {
    // The initial values here never reach a comparison, because stateOf overwrites each field. A
    // new setting has to be added here, in stateOf and in describe, or a difference in it goes
    // unnoticed.
    std::string content, font, family, style, file;
    uint32_t max = 0;
    float size = 0;
    int32_t lineSpace = 0;
    bool standardLineSpace = false;
    int32_t characterSpace = 0;
    bool applyFill = false;
    uint32_t fill = 0;
    uint32_t stroke = 0;
    float width = 0;
    int strokeStyle = 0;
    int align = 0;
    int direction = 0;
    int32_t boxX = 0, boxY = 0;
    uint32_t boxWidth = 0, boxHeight = 0;
    bool fromArea = false;
    int type = 0;
    bool adaptive = false;
    bool adaptiveFromBox = false;

    // Leaves fromArea alone, so a row whose document also changes that flag has to set it
    // separately.
    void box(int32_t x, int32_t y, uint32_t w, uint32_t h) {
        boxX = x;
        boxY = y;
        boxWidth = w;
        boxHeight = h;
    }
};

// Reads through the public getters only, so it can be called before and after loading without
// changing what is compared.
State stateOf(const TextBuilder& b) {
    State s;
    s.content = b.getContent();
    s.font = b.getFontName();
    s.family = b.getFontFamily();
    s.style = b.getFontStyle();
    s.file = b.getFontFile();
    s.max = b.getMaxCount();
    s.size = b.getFontSize();
    s.lineSpace = b.getLineSpace();
    s.standardLineSpace = b.isStandardLineSpace();
    s.characterSpace = b.getCharacterSpace();
    s.applyFill = b.getApplyFill();
    s.fill = b.getFontColor();
    s.stroke = b.getStrokeColor();
    s.width = b.getStrokeWidth();
    s.strokeStyle = b.getStrokeStyle();
    s.align = b.getAlignment();
    s.direction = b.getTextDirection();
    s.box(b.getBoxX(), b.getBoxY(), b.getBoxWidth(), b.getBoxHeight());
    s.fromArea = b.isBoxFromArea();
    s.type = b.getTextType();
    s.adaptive = b.isAdaptive();
    s.adaptiveFromBox = b.isAdaptiveFromBox();
    return s;
}

// One "name=value" group per line, for readable differences.
std::string describe(const State& s) {
    // Both sides of a comparison go through this text, so a field left out here is not tested at
    // all.
    std::ostringstream o;
    char color[3][32];
    snprintf(color[0], sizeof color[0], "%08X", s.fill);
    snprintf(color[1], sizeof color[1], "%08X", s.stroke);
    // Nine significant digits tell any two floats apart: 0.15f prints as 0.150000006, so a width
    // that differs in its last bit still shows up.
    snprintf(color[2], sizeof color[2], "%.9g", static_cast<double>(s.width));
    // The byte count makes a zero byte inside the content visible: "a", zero, "b" shows 3 bytes,
    // though a terminal may print only two letters.
    o << "content=" << s.content << " (" << s.content.size() << " bytes)\n"
      << "max=" << s.max << " size=" << s.size << "\n"
      << "lineSpace=" << s.lineSpace << " standard=" << s.standardLineSpace
      << " characterSpace=" << s.characterSpace << "\n"
      << "font=" << s.font << " family=" << s.family << " style=" << s.style << " file=" << s.file << "\n"
      << "applyFill=" << s.applyFill << " fill=" << color[0] << " stroke=" << color[1]
      << " width=" << color[2] << " strokeStyle=" << s.strokeStyle << "\n"
      << "align=" << s.align << " direction=" << s.direction << "\n"
      << "box=" << s.boxX << "," << s.boxY << "," << s.boxWidth << "," << s.boxHeight
      << " fromArea=" << s.fromArea << "\n"
      << "type=" << s.type << " adaptive=" << s.adaptive << " fromBox=" << s.adaptiveFromBox << "\n";
    return o.str();
}

using Prepare = std::function<void(TextBuilder&)>;
using Edit = std::function<void(State&)>;

// For rows that start from a builder's own defaults.
void asIs(TextBuilder&) {}
// For rows whose document must have no effect: the expected state stays the one taken just before
// loading.
void unchanged(State&) {}

// Finds an installed font by comparing the end of each line with "|family|style" and returns what
// stands before it; the first match wins. For "DejaVu Sans" and "Bold" the ending is 11 + 4 + 2 =
// 17 characters. The leading bar and the fixed end keep out "DejaVu Sans Mono" and "Bold Oblique".
// Without a match it records a failure and returns an empty string, which the caller has to check.
std::string fcListPath(const std::string& family, const std::string& style) {
    // The index [0] takes the first name where a font lists several. The doubled backslash hands
    // fc-list a backslash and an n, which it turns into the line break itself.
    TestUtil::ChildResult r =
        TestUtil::runCommand({"fc-list", "-f", "%{file}|%{family[0]}|%{style[0]}\\n"}, 60);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    for (const std::string& line : TestUtil::splitLines(r.out)) {
        // The length test has to come first: on a shorter line the unsigned subtraction would wrap
        // and compare would throw. Being strict, it also refuses a line with an empty path.
        if (line.size() > family.size() + style.size() + 2 &&
            line.compare(line.size() - family.size() - style.size() - 2, std::string::npos,
                         "|" + family + "|" + style) == 0) {
            return line.substr(0, line.size() - family.size() - style.size() - 2);
        }
    }
    ADD_FAILURE() << "fc-list has no " << family << " " << style;
    return std::string();
}

// Pixels copied out of a record, which is freed.
struct Pixels {
    // Tells a null record from an image, so tests check this before they look at width, height or
    // data.
    bool made = false;
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint32_t> data;

    // Rows follow one another without gaps: in an image 10 wide, at(3, 2) reads data[23]. The
    // caller keeps x and y inside the image.
    uint32_t at(int x, int y) const { return data[static_cast<size_t>(y) * width + x]; }
};

// Takes ownership of the record, which must not be used afterwards. The pixels are released with
// free and the record with delete, and the two must not be swapped. A null record gives an empty
// Pixels with made false.
Pixels take(TextBuilder::ImageDataS* record) {
    Pixels p;
    if (!record) {
        return p;
    }
    p.made = true;
    EXPECT_EQ(record->valid, 1);
    // The copy below relies on this: with four bytes per pixel and no padding between rows, the
    // whole image is one run of width * height words.
    EXPECT_EQ(record->stride, record->width * 4);
    p.width = record->width;
    p.height = record->height;
    // Each pixel is read as one 32-bit word, the form in which the fill test compares colours,
    // such as 0x80FF0000.
    const uint32_t* words = reinterpret_cast<const uint32_t*>(record->pixels);
    p.data.assign(words, words + static_cast<size_t>(p.width) * p.height);
    free(record->pixels);
    delete record;
    return p;
}

// The finished image of one horizontal line by the image-size rule: the
// cells' bounds grown by the stroke on every side; origin is where the
// layout origin lies in the image.
struct ImageRule {
    int width;
    int height;
    Vec2 origin;
};
// With bounds (-3, -18, 100, 24) and stroke 2 the image is 100 + 4 = 104 by 24 + 4 = 28, and the
// origin lies at (2 + 3, 2 + 18) = (5, 20). The stroke is added on both sides before rounding up,
// so a fraction costs at most one extra pixel.
ImageRule horizontalImage(double left, double top, double lineWidth, double lineHeight, double sw) {
    return {static_cast<int>(std::ceil(lineWidth + 2 * sw)), static_cast<int>(std::ceil(lineHeight + 2 * sw)),
            Vec2(static_cast<float>(sw - left), static_cast<float>(sw - top))};
}

}  // namespace

// Each document applied to a builder (prepared by the row), against the
// same builder changed by hand as the document says.
TEST(TextDocument, LoadFromJsonTable) {
    // The expect step edits a snapshot of the prepared builder, so a row names only the settings
    // its document changes and the defaults are not repeated in the table.
    struct Case {
        std::string json;
        Prepare prepare;
        Edit expect;
    };
    const Case cases[] = {
        // Box members by "type".
        {R"({"type": 3, "editSize": [10, 20, 300, 100]})", asIs, [](State& s) { s.box(10, 20, 300, 100); }},
        {R"({"type": 2, "editSize": [10, 20, 300, 100]})", asIs, [](State& s) { s.box(0, 0, 10, 20); }},
        {R"({"type": 3, "bound": [1, 2, 3, 4]})", asIs, [](State& s) { s.box(1, 2, 3, 4); }},
        {R"({"type": 2, "bound": [1, 2, 3, 4]})", asIs, unchanged},
        {R"({"type": 3, "editSize": [1, 2, 3]})", asIs, unchanged},
        {R"({"type": 2, "editSize": [7]})", asIs, unchanged},
        {R"({"type": 1, "editSize": [1, 2, 3, 4], "area": [1, 2, 3, 4]})", asIs, unchanged},
        {R"({"type": 3, "editSize": [1, 2, 3, 4]})", [](TextBuilder& b) { b.setBoxFromArea(true); },
         [](State& s) {
             // A box given by "editSize" also takes back the from-area flag that the row had set.
             s.box(1, 2, 3, 4);
             s.fromArea = false;
         }},
        {R"({"type": 2, "editSize": [5, 6]})", [](TextBuilder& b) { b.setBoxFromArea(true); },
         [](State& s) {
             // For type 2 the first two elements are width and height, and the position becomes 0,
             // 0; type 3 reads the same array as x, y, width, height.
             s.box(0, 0, 5, 6);
             s.fromArea = false;
         }},
        {R"({"type": 2, "area": [0, 0, 640, 360]})", asIs,
         [](State& s) {
             // The builder's default box counts as unset here, so the area fills it in as well as
             // raising the flag.
             s.box(0, 0, 640, 360);
             s.fromArea = true;
         }},
        // "area" keeps a box that is set, and replaces one with a zero side.
        {R"({"type": 2, "area": [0, 0, 640, 360]})", [](TextBuilder& b) { b.setTextBox(5, 6, 70, 80); },
         [](State& s) { s.fromArea = true; }},
        {R"({"type": 2, "area": [0, 0, 640, 360]})", [](TextBuilder& b) { b.setTextBox(5, 6, 0, 80); },
         [](State& s) {
             // One zero side is enough: the position 5, 6 and the height 80 are replaced too, not
             // just the zero width.
             s.box(0, 0, 640, 360);
             s.fromArea = true;
         }},
        {R"({"type": 3, "area": [0, 0, 640, 360]})", asIs, unchanged},
        // An "editSize" member of any type turns "area" off.
        {R"({"type": 2, "area": [0, 0, 640, 360], "editSize": "x"})", asIs, unchanged},
        {R"({"type": 2, "editSize": null, "area": [0, 0, 640, 360]})", asIs, unchanged},
        {R"({"type": 2, "area": [0, 0, 640, 360], "editSize": [1]})", asIs, unchanged},
        {R"({"type": 2, "area": [0, 0, 640, 360], "editSize": {}})", asIs, unchanged},
        {R"({"type": 2, "area": [0, 0, 640, 360], "editSize": [30, 40]})", asIs,
         [](State& s) { s.box(0, 0, 30, 40); }},
        // "type" absent, a string or a fraction: 3; read first wherever it is.
        {R"({"editSize": [1, 2, 3, 4]})", asIs, [](State& s) { s.box(1, 2, 3, 4); }},
        {R"({"type": "2", "editSize": [1, 2, 3, 4]})", asIs, [](State& s) { s.box(1, 2, 3, 4); }},
        {R"({"editSize": [1, 2, 3, 4], "type": 2.0})", asIs, [](State& s) { s.box(1, 2, 3, 4); }},
        {R"({"editSize": [1, 2, 3, 4], "type": 2})", asIs, [](State& s) { s.box(0, 0, 1, 2); }},
        // Arrays with an element that is not a 32-bit integer are skipped.
        {R"({"type": 3, "editSize": [10, "20", 300, 100]})", asIs, unchanged},
        {R"({"type": 3, "editSize": [10, 20, 300, 100.5]})", asIs, unchanged},
        {R"({"type": 3, "editSize": [10, 20, 300, 100, "x"]})", asIs, unchanged},
        {R"({"type": 3, "bound": [10, 20, 300, 5000000000]})", asIs, unchanged},
        {R"({"type": 2, "area": [0, null, 640, 360]})", asIs, unchanged},
        {R"({"type": 3, "editSize": [-10, -20, 300, 100]})", asIs,
         [](State& s) { s.box(-10, -20, 300, 100); }},
        // Sizes: integers only; the last member wins.
        {R"({"size": 36.5})", asIs, unchanged},
        {R"({"size": 36})", asIs, [](State& s) { s.size = 36; }},
        {R"({"size": 20, "size": 30})", asIs, [](State& s) { s.size = 30; }},
        // Stroke width: any number, 0 up to 0.1.
        {R"({"width": 0.1})", [](TextBuilder& b) { b.setStrokeWidth(5); }, [](State& s) { s.width = 0; }},
        {R"({"width": 0.15})", asIs, [](State& s) { s.width = 0.15f; }},
        {R"({"width": 3})", asIs, [](State& s) { s.width = 3; }},
        {R"({"width": -2})", [](TextBuilder& b) { b.setStrokeWidth(5); }, [](State& s) { s.width = 0; }},
        // Later members undo earlier ones.
        {R"({"line_height": 40, "adapt": false})", asIs,
         [](State& s) {
             // The height survives "adapt", which touches the standard line space flag but not the
             // number.
             s.lineSpace = 40;
             s.standardLineSpace = false;
         }},
        {R"({"line_height": 40, "adapt": true})", asIs,
         [](State& s) {
             s.lineSpace = 40;
             // "adapt" comes second and turns the flag on again after "line_height" had cleared
             // it. The next row swaps the two members and ends with the flag off, so members must
             // be applied in document order.
             s.standardLineSpace = true;
             s.adaptive = true;
         }},
        {R"({"adapt": true, "line_height": 40})", asIs,
         [](State& s) {
             s.lineSpace = 40;
             // Only the flag is undone by the later "line_height"; adaptive itself stays on.
             s.standardLineSpace = false;
             s.adaptive = true;
         }},
        {R"({"adapt": false})", [](TextBuilder& b) { b.setAdaptive(true, true); },
         [](State& s) {
             s.adaptive = false;
             // The from-box flag is cleared along with adaptive, so turning adaption off leaves
             // nothing of the prepared setAdaptive(true, true).
             s.adaptiveFromBox = false;
             s.standardLineSpace = false;
         }},
        // Stroke style and colours (alpha first).
        {R"({"strokeOverFill": true})", asIs, [](State& s) { s.strokeStyle = TextBuilder::StrokeOverFill; }},
        {R"({"strokeOverFill": false})",
         [](TextBuilder& b) { b.setStrokeStyle(TextBuilder::StrokeOverFill); },
         [](State& s) { s.strokeStyle = TextBuilder::StrokeUnderFill; }},
        {R"({"fill": "#80FF0000"})", asIs, [](State& s) { s.fill = 0x80FF0000; }},
        {R"({"stroke": "#0F0", "fill": "#8123"})", asIs,
         [](State& s) {
             // Short forms double each digit: "#0F0" has no alpha and becomes opaque FF 00 FF 00,
             // while "#8123" starts with its alpha and becomes 88 11 22 33.
             s.stroke = 0xFF00FF00;
             s.fill = 0x88112233;
         }},
        // A text that is no colour reads as white.
        {R"({"fill": "red"})", [](TextBuilder& b) { b.setFontColor(0x12345678); },
         [](State& s) { s.fill = 0xFFFFFFFF; }},
        // "box_text": an integer or a bool.
        {R"({"box_text": true})", asIs, [](State& s) { s.type = TextBuilder::BoxText; }},
        {R"({"box_text": false})", [](TextBuilder& b) { b.setTextType(TextBuilder::BoxText); },
         [](State& s) { s.type = TextBuilder::PointText; }},
        {R"({"box_text": 1})", asIs, [](State& s) { s.type = TextBuilder::BoxText; }},
        // "max" as unsigned 32 bits.
        {R"({"max": 2})", asIs, [](State& s) { s.max = 2; }},
        {R"({"max": -1})", [](TextBuilder& b) { b.setMaxCount(5); }, [](State& s) { s.max = 0xFFFFFFFFu; }},
        {R"({"max": 4294967295})", [](TextBuilder& b) { b.setMaxCount(5); },
         [](State& s) { s.max = 0xFFFFFFFFu; }},
        {R"({"max": 4294967296})", [](TextBuilder& b) { b.setMaxCount(5); }, unchanged},
        // Every other member with its type; the names stay as given.
        {R"({"default": "Hi\nthere", "character_space": 50, "font": "DejaVuSans-Bold", "font_family": "DejaVu Sans",
            "font_style": "Bold", "font_file": "DejaVuSans-Bold.ttf", "apply_fill": false, "align": 2,
            "direction": 1, "unknown": 1})",
         asIs,
         [](State& s) {
             // The raw string holds the JSON escape \n, which the parser turns into the real line
             // break expected here. The "unknown" member must be passed over without disturbing
             // the others.
             s.content = "Hi\nthere";
             s.characterSpace = 50;
             s.font = "DejaVuSans-Bold";
             s.family = "DejaVu Sans";
             s.style = "Bold";
             s.file = "DejaVuSans-Bold.ttf";
             s.applyFill = false;
             s.align = TextBuilder::AlignCenter;
             s.direction = TextBuilder::Vertical;
         }},
        {R"({"font": "P"})", [](TextBuilder& b) { b.setFontFromFile("f.ttf", "Family", "Style"); },
         [](State& s) { s.font = "P"; }},
        // The whole string, past a zero byte.
        {R"({"default": "a\u0000b"})", asIs, [](State& s) { s.content = std::string("a\0b", 3); }},
        // Members of other types, and names in other letter cases.
        {R"({"default": 5, "max": "2", "size": "36", "line_height": 1.5, "character_space": true, "font": 1,
            "font_family": [], "font_style": {}, "font_file": null, "apply_fill": 1, "fill": 255, "stroke": false,
            "width": "3", "strokeOverFill": 0, "align": 1.0, "direction": "1", "box_text": "1", "adapt": 1,
            "editSize": {"x": 1}, "bound": "1,2,3,4", "Size": 36, "size ": 36, "WIDTH": 3})",
         asIs, unchanged},
        // Values that are not objects.
        {"[1, 2]", asIs, unchanged},
        {"\"text\"", asIs, unchanged},
        {"null", asIs, unchanged},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        // A fresh builder for each row keeps settings from leaking into the next one.
        TextBuilder loaded(TextBuilder::NoCache);
        c.prepare(loaded);
        // Must be taken after prepare and before loading, otherwise it would miss the row's
        // starting point or already hold the document's changes.
        State expected = stateOf(loaded);
        c.expect(expected);
        // The parsed document is gone after this statement, so the settings read below must not
        // depend on its memory.
        loaded.loadFromJson(parse(c.json));
        EXPECT_EQ(describe(stateOf(loaded)), describe(expected));
    }
}

// "max" from a document limits the laid-out characters.
TEST(TextDocument, MaxCountLimitsTheLayout) {
    auto b = TextReference::builder(sans(), "", 40);
    // The line break does not use up the count: with "max" 2 both "a" and "b" are laid out, and
    // "c" and "d" are dropped.
    b->loadFromJson(parse(R"({"default": "a\nbcd", "max": 2})"));
    std::vector<TextBuilder::LayoutData> layouts;
    TextBuilder::ImageDataS* atlas = b->cacheTextureAndLayout(layouts);
    ASSERT_NE(atlas, nullptr);
    // Only the layouts matter in this test, so the atlas is released at once, in the same way as
    // in take.
    free(atlas->pixels);
    delete atlas;
    ASSERT_EQ(layouts.size(), 2u);
    EXPECT_EQ(*layouts[0].text, 'a');
    EXPECT_EQ(*layouts[1].text, 'b');
    EXPECT_EQ(layouts[1].lineIndex, 1);
}

// Where the image lies, against the image-size rule on hb-shape's advances
// and the font's hhea metrics.
TEST(TextDocument, DrawImagePosition) {
    const float size = 40;
    const double ascent = sans().ascent(size);
    const CharRecord h = TextReference::characterRecord(sans(), "H", size, false);
    const CharRecord g = TextReference::characterRecord(sans(), "g", size, false);
    // The rule measures whole cells, so the line is as wide as the advances of both letters,
    // whatever their ink covers.
    const double lineWidth = h.advance + g.advance;
    const std::string text = R"("default": "Hg", "size": 40)";
    // The rule on the Part's example: bounds (-3, -18, 100, 24), stroke 2.
    ImageRule example = horizontalImage(-3, -18, 100, 24, 2);
    EXPECT_EQ(example.origin, Vec2(5, 20));
    // An "img_start" of [100, 50] counts negated, and the image corner then lies a further (5, 20)
    // up and to the left of it.
    EXPECT_EQ(Vec2(-100, -50) - example.origin, Vec2(-105, -70));

    struct Case {
        std::string members;
        // Has to repeat the "width" in members, since the expected size is worked out from this
        // number and not from the JSON.
        double sw;
        bool box;     // box text at (10, 20) of width 300
        Vec2 offset;  // what the position is relative to the origin
    };
    // Array elements that are absent or not numbers count as 0, so ["x", 50] gives (0, -50).
    // "img_start" and the box corner are negated, while "a" is added as it stands and counts only
    // when neither of them applies.
    const Case cases[] = {
        {R"("img_start": [100, 50])", 0, false, Vec2(-100, -50)},
        {R"("img_start": [100, 50], "width": 2)", 2, false, Vec2(-100, -50)},
        {R"("type": 3, "img_start": [100.5, -50])", 0, false, Vec2(-100.5f, 50)},
        {R"("img_start": [100])", 0, false, Vec2(-100, 0)},
        {R"("img_start": ["x", 50])", 0, false, Vec2(0, -50)},
        // An "img_start" array wins over the box and "a".
        {R"("img_start": [], "a": [3, 4], "box_text": 1, "editSize": [10, 20, 300, 100])", 0, true,
         Vec2(0, 0)},
        {R"("box_text": 1, "editSize": [10, 20, 300, 100], "a": [3, 4])", 0, true, Vec2(-10, -20)},
        {R"("box_text": true, "editSize": [10, 20, 300, 100], "width": 2, "img_start": 7)", 2, true,
         Vec2(-10, -20)},
        {R"("a": [3, 4])", 0, false, Vec2(3, 4)},
        {R"("a": [3, 4], "img_start": {"x": 1})", 0, false, Vec2(3, 4)},
        {R"("a": [3.5])", 0, false, Vec2(3.5f, 0)},
        {R"("a": "3, 4")", 0, false, Vec2(0, 0)},
        // Other types place the image by its origin alone.
        {R"("type": 1, "img_start": [100, 50], "a": [3, 4])", 0, false, Vec2(0, 0)},
    };
    for (const Case& c : cases) {
        const std::string json = "{" + text + ", " + c.members + "}";
        SCOPED_TRACE(json);
        // Box text has its first baseline 0.7 of the font size below the box top: 20 + 40 * 0.7 =
        // 48, less the ascent for the top of the cell. Other text has its baseline at 0.
        const double top = c.box ? 20 + size * 0.7f - ascent : -ascent;
        // The image follows the line and not the box, so the box width of 300 does not appear
        // here.
        ImageRule want = horizontalImage(c.box ? 10 : 0, top, lineWidth, h.cellHeight, c.sw);
        // The parsed document and the plain string must lead to the same image and position.
        for (int form = 0; form < 2; ++form) {
            // A start value that no row expects, so a call that leaves the position unwritten
            // fails the checks below.
            Vec2 position(1234, 1234);
            Pixels image = take(form == 0 ? TextBuilder::drawImage(parse(json), sans().path, &position, true)
                                          : TextBuilder::drawImage(json, sans().path, &position, true));
            ASSERT_TRUE(image.made);
            EXPECT_EQ(image.width, static_cast<uint32_t>(want.width));
            EXPECT_EQ(image.height, static_cast<uint32_t>(want.height));
            // For "img_start" [100, 50] with stroke 2 and no box, x is -100 - 2 = -102 and y is
            // -50 - 2 - ascent.
            const Vec2 expected = c.offset - want.origin;
            EXPECT_NEAR(position.x, expected.x, 1e-3);
            EXPECT_NEAR(position.y, expected.y, 1e-3);
        }
    }

    // "type" 2: box text laid out as the old version, sized by the box, at
    // the negated origin, which that layout leaves at (0, 0).
    struct OldCase {
        std::string members;
        int width;
        int height;
    };
    // The first row is 200 + 2 * 2 by 100 + 2 * 2. In the second the box is set off by (10, 20)
    // and the image takes in that offset: 10 + 200 + 2 by 20 + 100 + 2.
    const OldCase old[] = {
        {R"("type": 2, "editSize": [200, 100], "width": 2, "img_start": [100, 50], "a": [3, 4])", 204, 104},
        {R"("type": 2, "area": [10, 20, 200, 100], "width": 2)", 212, 122},
    };
    for (const OldCase& c : old) {
        const std::string json = "{" + text + ", " + c.members + "}";
        SCOPED_TRACE(json);
        Vec2 position(1234, 1234);
        Pixels image = take(TextBuilder::drawImage(json, sans().path, &position, true));
        ASSERT_TRUE(image.made);
        EXPECT_EQ(image.width, static_cast<uint32_t>(c.width));
        EXPECT_EQ(image.height, static_cast<uint32_t>(c.height));
        EXPECT_EQ(position, Vec2(0, 0));
    }

    // No position asked for.
    EXPECT_TRUE(take(TextBuilder::drawImage("{" + text + "}", sans().path, nullptr, false)).made);

    // Text that does not parse, and values that are not objects: no image,
    // no position.
    for (const char* json : {"{\"default\": ", "[1, 2]", "", "\"Hg\""}) {
        // Here the odd start value has to survive: a call that gives no image must not write the
        // position.
        Vec2 position(1234, 1234);
        EXPECT_EQ(TextBuilder::drawImage(std::string(json), sans().path, &position, true), nullptr) << json;
        EXPECT_EQ(position, Vec2(1234, 1234)) << json;
    }
    Vec2 position(1234, 1234);
    EXPECT_EQ(TextBuilder::drawImage(parse("[1, 2]"), sans().path, &position, true), nullptr);
    EXPECT_EQ(position, Vec2(1234, 1234));
}

// The font of a document through the registry: its file name, then its
// family, style and PostScript name, then the default font. Which file drew
// the text shows in the width of a line of "m".
TEST(TextDocument, DrawImageFontOrder) {
    const std::string book = FontFixtures::dejavu("DejaVuSans.ttf");
    const std::string bold = fcListPath("DejaVu Sans", "Bold");
    // Stops the test here, because the path goes into the table and into loadFontFile below.
    ASSERT_FALSE(bold.empty());
    const float size = 40;
    // The expected width of "mmm" drawn without a stroke: three advances, rounded up once at the
    // end. An advance of 38.5 would give 115.5 and so 116.
    auto widthOf = [&](const std::string& path) {
        const CharRecord m = TextReference::characterRecord(TextReference::fontInfo(path), "m", size, false);
        return static_cast<uint32_t>(std::ceil(3 * m.advance));
    };
    const uint32_t bookWidth = widthOf(book);
    const uint32_t boldWidth = widthOf(bold);
    // The width is the only sign of which font was used, so the test proves nothing if both fonts
    // give the same one.
    ASSERT_NE(bookWidth, boldWidth);

    struct Case {
        std::string members;
        std::string fontFile;  // the argument
        uint32_t width;
    };
    // Each row gives hints that disagree or fail, to show which is tried first. A full path in
    // "font_file" finds nothing and ends at the default, whereas a path in the argument overrides
    // the document.
    const Case cases[] = {
        {R"("font_file": "DejaVuSans-Bold.ttf")", "", boldWidth},
        {R"("font_file": "DejaVuSans.ttf", "font_family": "DejaVu Sans", "font_style": "Bold")", "",
         bookWidth},
        {R"("font_family": "DejaVu Sans", "font_style": "Bold")", "", boldWidth},
        {R"("font_file": "missing.ttf", "font_family": "DejaVu Sans", "font_style": "Bold")", "", boldWidth},
        {R"("font_family": "DejaVu Sans", "font_style": "Book")", "", bookWidth},
        {R"("font_family": "Nothing", "font": "DejaVuSans-Bold")", "", boldWidth},
        // No family: the PostScript name is not looked up.
        {R"("font": "DejaVuSans-Bold")", "", bookWidth},
        {R"("font_file": "missing.ttf", "font_family": "Nothing")", "", bookWidth},
        {R"("font_file": ")" + bold + R"(")", "", bookWidth},
        {"", "", bookWidth},
        {R"("font_file": "DejaVuSans.ttf")", bold, boldWidth},
    };
    TextReference::Logged logged = TextReference::runLogged([&] {
        // Bold comes first, so the default is not simply the first font.
        EXPECT_TRUE(RenderSettings::loadFontFile(bold));
        // Also has to make the file known by name: the second row finds "DejaVuSans.ttf" ahead of
        // the bold family, though no loadFontFile call names it.
        RenderSettings::setDefaultFont(book);
        EXPECT_EQ(RenderSettings::getDefaultFont(), book);
        for (const Case& c : cases) {
            // The comma is added only when there are members, since a trailing one would make the
            // JSON invalid.
            std::string json =
                R"({"default": "mmm", "size": 40)" + (c.members.empty() ? "" : ", " + c.members) + "}";
            Pixels image = take(TextBuilder::drawImage(json, c.fontFile, nullptr, true));
            EXPECT_TRUE(image.made) << json;
            EXPECT_EQ(image.width, c.width) << json << " " << c.fontFile;
        }
        return 0;
    });
    EXPECT_TRUE(logged.ok) << logged.output;
    for (const std::string& message : logged.messages) {
        // Searching at position 0 only means that npos stands for "does not begin with ERROR";
        // warnings are allowed.
        EXPECT_EQ(message.rfind("ERROR", 0), std::string::npos) << message;
    }

    // No font registered: the registry says so and there is no image.
    logged = TextReference::runLogged([] {
        // This run expects an empty registry, so it relies on the fonts of the run above not
        // carrying over.
        Vec2 position;
        EXPECT_EQ(TextBuilder::drawImage(R"({"default": "mmm", "font_family": "DejaVu Sans"})", "", &position,
                                         true),
                  nullptr);
        return 0;
    });
    EXPECT_TRUE(logged.ok) << logged.output;
    ASSERT_FALSE(logged.messages.empty());
    // Only the first message is fixed; later ones may follow it.
    EXPECT_EQ(logged.messages.front(), "WARNING RenderSettings: Font not set");
}

// The fill colour of a document, straight or premultiplied.
TEST(TextDocument, DrawImageFillPixels) {
    const float size = 40;
    const std::string json =
        std::string(R"({"default": "H)") + kFullBlock + R"(", "size": 40, "fill": "#80FF0000"})";
    Pixels straight = take(TextBuilder::drawImage(json, sans().path, nullptr, false));
    Pixels premultiplied = take(TextBuilder::drawImage(json, sans().path, nullptr, true));
    ASSERT_TRUE(straight.made && premultiplied.made);
    ASSERT_EQ(straight.width, premultiplied.width);
    const CharRecord h = TextReference::characterRecord(sans(), "H", size, false);
    const CharRecord block = TextReference::characterRecord(sans(), kFullBlock, size, false);
    // The advance of "H" leads to the second cell, and half of x0 + x1 to the middle of the block
    // in it. Without a stroke the image begins at the cell corner, so cell coordinates serve as
    // pixel coordinates.
    const int cx = static_cast<int>(h.advance + (block.x0 + block.x1) / 2);
    const int cy = static_cast<int>((block.y0 + block.y1) / 2);
    // Red scaled by the alpha 0x80 of 0xFF.
    const uint32_t red = (0xFFu * 0x80u + 127) / 255;
    // Checks 7 by 7 pixels around the middle, far enough inside the block that coverage is full.
    // The straight image keeps red at 0xFF beside the alpha, and the premultiplied one has it
    // scaled.
    for (int dy = -3; dy <= 3; ++dy) {
        for (int dx = -3; dx <= 3; ++dx) {
            EXPECT_EQ(straight.at(cx + dx, cy + dy), 0x80FF0000u);
            EXPECT_EQ(premultiplied.at(cx + dx, cy + dy), 0x80000000u | (red << 16));
        }
    }
}
