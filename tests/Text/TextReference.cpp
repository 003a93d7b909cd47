/*
 * Builds reference values for text tests from sources other than the TextBuilder: glyph runs from
 * the hb-shape tool, design metrics from the raw font tables, and outlines from FreeType. A
 * FontInfo carries the path, face index and metrics that the other helpers take. Shaped glyph
 * boxes are merged into one character record, while outlines are flattened into polygons whose
 * area and distance to a point can be measured. Results use a y axis that points down, so values
 * read from fonts, where y points up, change sign on the way in. A last helper runs a test body
 * through a child and collects its output.
 */
#include "TextReference.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iostream>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include "support/FontFixtures.h"
#include "support/TestUtil.h"

using Orvanta::Core::FontDesignMetrics;

namespace TextReference {

std::vector<HbGlyph> hbShape(const std::string& font, unsigned faceIndex, const std::string& text,
                             const std::vector<std::string>& extraArgs) {
    std::vector<std::string> argv = {"hb-shape", "--no-glyph-names", "--show-extents",
                                     "--face-index=" + std::to_string(faceIndex), "--text=" + text};
    argv.insert(argv.end(), extraArgs.begin(), extraArgs.end());
    argv.push_back(font);
    TestUtil::ChildResult result = TestUtil::runCommand(argv, 60);
    // A failed expectation does not return, so whatever output there is still gets parsed.
    EXPECT_TRUE(result.exited && result.exitCode == 0) << result.err;
    // [glyph=cluster@xoff,yoff+xadv,yadv<xb,yb,w,h>|...]; the offsets and
    // the vertical advance only when not zero.
    std::vector<HbGlyph> glyphs;
    const std::string& out = result.out;
    const char* p = strchr(out.c_str(), '[');
    // For example, "[36=0+1401<16,1493,1368,-1493>|" gives glyph 36, cluster 0, advance 1401,
    // bearings 16 and 1493, width 1368 and height -1493. Each turn leaves p on '|', which starts
    // another glyph, or on ']', which ends the loop. A malformed entry breaks out before
    // push_back, so only complete glyphs are kept.
    while (p && (*p == '[' || *p == '|')) {
        char* end = nullptr;
        // Reads one number and leaves end on the character after it; the checks below depend on
        // that to tell which optional part follows.
        auto next = [&](const char* from) {
            long v = strtol(from, &end, 10);
            return static_cast<int>(v);
        };
        HbGlyph g;
        g.glyph = static_cast<unsigned>(next(p + 1));
        if (*end != '=') {
            break;
        }
        g.cluster = static_cast<unsigned>(next(end + 1));
        if (*end == '@') {
            g.xOffset = next(end + 1);
            g.yOffset = next(end + 1);
        }
        if (*end != '+') {
            break;
        }
        g.xAdvance = next(end + 1);
        if (*end == ',') {
            g.yAdvance = next(end + 1);
        }
        if (*end != '<') {
            break;
        }
        g.xBearing = next(end + 1);
        g.yBearing = next(end + 1);
        g.width = next(end + 1);
        g.height = next(end + 1);
        if (*end != '>') {
            break;
        }
        glyphs.push_back(g);
        p = end + 1;
    }
    EXPECT_FALSE(glyphs.empty()) << out;
    return glyphs;
}

// Reads big tables by byte offset and keeps the values in font units; scaling to a size happens
// later.
FontDesignMetrics tableMetrics(const std::string& bytes, uint32_t fontOffset) {
    FontFixtures::Sfnt font(bytes, fontOffset);
    FontDesignMetrics m;
    m.unitsPerEm = font.u16("head", 18);
    m.xMin = font.s16("head", 36);
    // Negating swaps the extremes: the table's yMax at offset 42 becomes the top edge yMin, and
    // its yMin at 38 becomes yMax. A glyph box from -400 to 1900 is stored as yMin -1900 and yMax
    // 400.
    m.yMin = -font.s16("head", 42);
    m.xMax = font.s16("head", 40);
    m.yMax = -font.s16("head", 38);
    uint16_t os2Version = font.u16("OS/2", 0);
    // Bit 7 of fsSelection asks for the typographic ascender, descender and line gap instead of
    // those in hhea, so all three must come from the same table.
    bool typo = (font.u16("OS/2", 62) & 0x80) != 0;
    m.ascent = typo ? font.s16("OS/2", 68) : font.s16("hhea", 4);
    // Descenders are normally negative in the font, so the sign change yields a positive distance
    // below the baseline.
    m.descent = -(typo ? font.s16("OS/2", 70) : font.s16("hhea", 6));
    m.lineGap = typo ? font.s16("OS/2", 72) : font.s16("hhea", 8);
    if (font.has("vhea")) {
        m.vAscent = font.s16("vhea", 4);
        m.vDescent = font.s16("vhea", 6);
    }
    // These two fields exist only from OS/2 version 2 on; reading them in an older table would go
    // past its fields.
    if (os2Version >= 2) {
        m.xHeight = font.s16("OS/2", 86);
        m.capHeight = font.s16("OS/2", 88);
    }
    m.strikethroughThickness = font.s16("OS/2", 26);
    m.strikethroughPosition = -font.s16("OS/2", 28);
    m.underlinePosition = -font.s16("post", 8);
    m.underlineThickness = font.s16("post", 10);
    return m;
}

FontInfo fontInfo(const std::string& path, unsigned faceIndex) {
    std::string bytes = TestUtil::readFile(path);
    FontInfo info;
    info.path = path;
    info.faceIndex = faceIndex;
    info.design = tableMetrics(bytes, FontFixtures::fontOffsets(bytes).at(faceIndex));
    return info;
}

// The font is read and parsed on the first call only, and the returned reference stays valid for
// the rest of the run.
const FontInfo& sans() {
    static const FontInfo info = fontInfo(FontFixtures::dejavu("DejaVuSans.ttf"));
    return info;
}

const FontInfo& noto() {
    static const FontInfo info = fontInfo(FontFixtures::kNotoSansCjkRegular, 0);
    return info;
}

std::unique_ptr<Orvanta::Core::TextBuilder> builder(const FontInfo& font, const std::string& content,
                                                    float size) {
    using Orvanta::Core::TextBuilder;
    auto b = std::make_unique<TextBuilder>(content, TextBuilder::KeepFace);
    EXPECT_TRUE(b->setFontFromFile(font.path, "", ""));
    b->setFontSize(size);
    return b;
}

// Shapes the character, unites the glyph boxes around a moving pen, then places the united box in
// a cell, either directly or turned by a quarter for upright.
CharRecord characterRecord(const FontInfo& font, const std::string& character, double size, bool upright) {
    const double s = font.scale(size);
    // The run's box, y down; glyphs without outline add nothing.
    bool any = false;
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    double pen = 0;
    std::vector<HbGlyph> glyphs = hbShape(font.path, font.faceIndex, character);
    for (const HbGlyph& g : glyphs) {
        if (g.width != 0 || g.height != 0) {
            double gx0 = (pen + g.xOffset + g.xBearing) * s;
            double gx1 = (pen + g.xOffset + g.xBearing + g.width) * s;
            double gy0 = -(g.yOffset + g.yBearing) * s;
            // The height from hb-shape is normally negative, as it runs down from the top bearing.
            // With bearing 1500 and height -1600 the box goes from -1500 to 100 before scaling.
            double gy1 = -(g.yOffset + g.yBearing + g.height) * s;
            // The first box with an outline replaces the zeros; taking min and max with them would
            // wrongly pull the baseline origin into the box.
            x0 = any ? std::min(x0, gx0) : gx0;
            x1 = any ? std::max(x1, gx1) : gx1;
            y0 = any ? std::min(y0, gy0) : gy0;
            y1 = any ? std::max(y1, gy1) : gy1;
            any = true;
        }
        pen += g.xAdvance;
    }
    const double advanceWidth = glyphs.empty() ? 0 : glyphs[0].xAdvance * s;
    const double ascent = font.ascent(size);
    CharRecord r;
    if (!upright) {
        // The origin moves right just far enough to keep ink out of negative x: with x0 = -2 it
        // becomes 2, and the stored left edge is 0.
        r.originX = std::max(-x0, 0.0);
        r.originY = std::max(-y0, ascent);
        if (any) {
            r.x0 = x0 + r.originX;
            r.x1 = x1 + r.originX;
            r.y0 = y0 + r.originY;
            r.y1 = y1 + r.originY;
        }
        r.cellHeight = ascent + font.yMax(size);
        r.advance = std::max(advanceWidth, r.x1);
    } else {
        r.advance = ascent + font.yMax(size);
        r.cellHeight = std::max(advanceWidth, std::max(x1 - x0, x1));
        // (x, y) -> (y + ascent, cellHeight - x).
        if (any) {
            r.x0 = y0 + ascent;
            r.x1 = y1 + ascent;
            // Subtracting from the cell height reverses the order, so x1 gives the top edge. With
            // cellHeight 10, x0 = 1 and x1 = 8, the box spans 2 to 9.
            r.y0 = r.cellHeight - x1;
            r.y1 = r.cellHeight - x0;
        }
    }
    return r;
}

namespace {

// State passed through FreeType's user pointer. The curve callbacks receive no start point, so
// last keeps the previous one, and polygons must outlive the decomposition.
struct Flatten {
    std::vector<std::vector<Point>>* polygons;
    double scale;
    double x;
    double y;
    Point last;

    // With scale 0.01 and origin (10, 20), the font point (500, 700) maps to (15, 13).
    Point map(const FT_Vector* v) const { return {x + v->x * scale, y - v->y * scale}; }
    void add(Point p) {
        polygons->back().push_back(p);
        last = p;
    }
};

constexpr int kSteps = 64;

// FreeType starts each contour with a move, so the polygon opened here is the one that add()
// appends to. Returning 0 lets the decomposition go on.
int flattenMove(const FT_Vector* to, void* user) {
    auto* f = static_cast<Flatten*>(user);
    f->polygons->emplace_back();
    f->add(f->map(to));
    return 0;
}

int flattenLine(const FT_Vector* to, void* user) {
    auto* f = static_cast<Flatten*>(user);
    f->add(f->map(to));
    return 0;
}

int flattenConic(const FT_Vector* control, const FT_Vector* to, void* user) {
    auto* f = static_cast<Flatten*>(user);
    Point p0 = f->last, p1 = f->map(control), p2 = f->map(to);
    // Starts at 1 because p0 is already stored; the last step has t = 1 and lands on the end
    // point.
    for (int i = 1; i <= kSteps; ++i) {
        double t = static_cast<double>(i) / kSteps, u = 1 - t;
        f->add(
            {u * u * p0.x + 2 * u * t * p1.x + t * t * p2.x, u * u * p0.y + 2 * u * t * p1.y + t * t * p2.y});
    }
    return 0;
}

int flattenCubic(const FT_Vector* c1, const FT_Vector* c2, const FT_Vector* to, void* user) {
    auto* f = static_cast<Flatten*>(user);
    Point p0 = f->last, p1 = f->map(c1), p2 = f->map(c2), p3 = f->map(to);
    for (int i = 1; i <= kSteps; ++i) {
        double t = static_cast<double>(i) / kSteps, u = 1 - t;
        double a = u * u * u, b = 3 * u * u * t, c = 3 * u * t * t, d = t * t * t;
        f->add({a * p0.x + b * p1.x + c * p2.x + d * p3.x, a * p0.y + b * p1.y + c * p2.y + d * p3.y});
    }
    return 0;
}

}  // namespace

// Throws if FreeType cannot start, but returns no polygons when the face or glyph fails to load.
std::vector<std::vector<Point>> glyphPolygons(const FontInfo& font, unsigned glyph, double size, double x,
                                              double y) {
    std::vector<std::vector<Point>> polygons;
    FT_Library library = nullptr;
    if (FT_Init_FreeType(&library) != 0) {
        throw std::runtime_error("FreeType");
    }
    FT_Face face = nullptr;
    if (FT_New_Face(library, font.path.c_str(), static_cast<FT_Long>(font.faceIndex), &face) == 0 &&
        FT_Load_Glyph(face, glyph, FT_LOAD_NO_SCALE) == 0) {
        FT_Outline_Funcs funcs = {flattenMove, flattenLine, flattenConic, flattenCubic, 0, 0};
        Flatten f{&polygons, font.scale(size), x, y, {}};
        FT_Outline_Decompose(&face->glyph->outline, &funcs, &f);
    }
    if (face) {
        // The face is released before its library, since closing the library also discards the
        // faces it still owns.
        FT_Done_Face(face);
    }
    FT_Done_FreeType(library);
    return polygons;
}

// Shoelace sum over all contours. Holes wound the opposite way subtract, so the absolute value is
// taken only at the end. A 2 by 3 rectangle sums to 12 and gives 6.
double polygonArea(const std::vector<std::vector<Point>>& polygons) {
    double sum = 0;
    for (const auto& polygon : polygons) {
        for (size_t i = 0; i < polygon.size(); ++i) {
            const Point& a = polygon[i];
            const Point& b = polygon[(i + 1) % polygon.size()];
            sum += a.x * b.y - b.x * a.y;
        }
    }
    return std::fabs(sum) / 2;
}

// Gives the unsigned distance to the nearest edge, also for points inside, and infinity when there
// are no points.
double distanceToOutline(const std::vector<std::vector<Point>>& polygons, double x, double y) {
    double best = INFINITY;
    for (const auto& polygon : polygons) {
        for (size_t i = 0; i < polygon.size(); ++i) {
            const Point& a = polygon[i];
            const Point& b = polygon[(i + 1) % polygon.size()];
            double dx = b.x - a.x, dy = b.y - a.y;
            double length2 = dx * dx + dy * dy;
            // Clamping keeps the nearest point on the segment: from (13, 4) to the edge (0,
            // 0)-(10, 0), t is 1 and the distance 5. Zero-length edges, as when a contour's last
            // point repeats its first, use t = 0 to avoid dividing by zero.
            double t = length2 > 0 ? std::clamp(((x - a.x) * dx + (y - a.y) * dy) / length2, 0.0, 1.0) : 0;
            best = std::min(best, std::hypot(a.x + t * dx - x, a.y + t * dy - y));
        }
    }
    return best;
}

Logged runLogged(const std::function<int()>& fn, double timeoutSeconds) {
    TestUtil::ChildResult result = TestUtil::runInChild(
        [&] {
            int code = fn();
            std::cout.flush();
            // Turns failed expectations into a nonzero exit code, so ok becomes false even if fn
            // returned 0.
            return ::testing::Test::HasFailure() ? 100 : code;
        },
        timeoutSeconds);
    Logged logged;
    logged.ok = !result.timedOut && result.exited && result.exitCode == 0;
    logged.output = result.out + result.err;
    logged.messages = TestUtil::logMessages(result.out);
    return logged;
}

}  // namespace TextReference
