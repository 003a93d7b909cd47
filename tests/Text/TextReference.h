// Outside numbers for the text tests: hb-shape's glyphs, metrics read from
// the raw font tables, the layout rules computed from them in double
// precision, and glyph outlines flattened straight from FreeType.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Text/FontMetrics.h"
#include "Text/TextBuilder.h"

namespace TextReference {

// One glyph of `hb-shape --show-extents --no-glyph-names` at the em size:
// font units, y up.
struct HbGlyph {
    unsigned glyph = 0;
    unsigned cluster = 0;
    int xAdvance = 0;
    int yAdvance = 0;
    int xOffset = 0;
    int yOffset = 0;
    int xBearing = 0;
    int yBearing = 0;
    int width = 0;
    int height = 0;
};
std::vector<HbGlyph> hbShape(const std::string& font, unsigned faceIndex, const std::string& text,
                             const std::vector<std::string>& extraArgs = {});

// The design metrics of one font of a file, from its head, hhea, OS/2, post
// and vhea bytes (vhea's descender with its sign).
Orvanta::Core::FontDesignMetrics tableMetrics(const std::string& bytes, uint32_t fontOffset);

struct FontInfo {
    std::string path;
    unsigned faceIndex = 0;
    Orvanta::Core::FontDesignMetrics design;

    double scale(double size) const { return size / design.unitsPerEm; }
    double ascent(double size) const { return design.ascent * scale(size); }
    double descent(double size) const { return design.descent * scale(size); }
    // How far the lowest glyph reaches below the baseline (head's yMin).
    double yMax(double size) const { return design.yMax * scale(size); }
    double vPitch(double size) const { return (design.vAscent - design.vDescent) * scale(size); }
};
FontInfo fontInfo(const std::string& path, unsigned faceIndex = 0);
// DejaVu Sans, and the first face of the Noto CJK collection.
const FontInfo& sans();
const FontInfo& noto();

// A builder in KeepFace mode on the font's file (its first face) at a size.
std::unique_ptr<Orvanta::Core::TextBuilder> builder(const FontInfo& font, const std::string& content,
                                                    float size);

// A character record by the layout's rules from hb-shape's numbers for the
// character shaped alone: cell size and the outline's box in the cell.
struct CharRecord {
    double advance = 0;
    double cellHeight = 0;
    double x0 = 0;
    double y0 = 0;
    double x1 = 0;
    double y1 = 0;
    // Where the glyph origin lies in the cell (horizontal cells).
    double originX = 0;
    double originY = 0;
};
CharRecord characterRecord(const FontInfo& font, const std::string& character, double size, bool upright);

struct Point {
    double x = 0;
    double y = 0;
};
// The unhinted outline of a glyph in pixels, y down, origin at (x, y),
// curves flattened into closed polygons.
std::vector<std::vector<Point>> glyphPolygons(const FontInfo& font, unsigned glyph, double size, double x,
                                              double y);
// The non-zero area of closed polygons with the fonts' nesting (shoelace).
double polygonArea(const std::vector<std::vector<Point>>& polygons);
// Distance from a point to the nearest polygon edge.
double distanceToOutline(const std::vector<std::vector<Point>>& polygons, double x, double y);

// fn run in a child process; the engine's log messages ("LEVEL text") it
// wrote, and whether it returned 0 in time.
struct Logged {
    bool ok = false;
    std::vector<std::string> messages;
    std::string output;
};
Logged runLogged(const std::function<int()>& fn, double timeoutSeconds = 60);

}  // namespace TextReference
