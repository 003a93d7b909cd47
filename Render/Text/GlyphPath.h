// A glyph outline in double precision, y growing downwards: closed
// contours of lines and quadratic and cubic Bézier curves.
#pragma once

#include <cstdint>
#include <vector>

#include <ft2build.h>
#include FT_FREETYPE_H

#include "Base/Affine.h"

namespace Orvanta {
namespace Core {

// A box from (x0, y0) to (x1, y1).
struct GlyphBox {
    double x0 = 0;
    double y0 = 0;
    double x1 = 0;
    double y1 = 0;

    double width() const { return x1 - x0; }
    double height() const { return y1 - y0; }
};

struct GlyphPoint {
    double x = 0;
    double y = 0;
};

class GlyphPath {
public:
    // Each command takes its points from the point list in order: a move
    // and a line one, a quadratic curve two (control, end), a cubic three.
    enum Command : uint8_t { Move, Line, Quad, Cubic, Close };

    void moveTo(double x, double y);
    void lineTo(double x, double y);
    void quadTo(double cx, double cy, double x, double y);
    void cubicTo(double c1x, double c1y, double c2x, double c2y, double x, double y);
    void close();
    void clear();

    bool empty() const { return mCommands.empty(); }
    const std::vector<Command>& commands() const { return mCommands; }
    const std::vector<GlyphPoint>& points() const { return mPoints; }

    // Appends the unhinted outline of a glyph (font units, FT_LOAD_NO_SCALE)
    // times scale, y flipped, with its origin at (x, y). False when FreeType
    // cannot load the glyph; a glyph without outline (a space) adds nothing.
    bool appendGlyph(FT_Face face, uint32_t glyph, double scale, double x, double y);

    // Every point mapped by the transform, in double precision.
    void transform(const Affine& m);

    // The exact box of the curves (their extremes, not the control points);
    // all zero for an empty path.
    GlyphBox boundingBox() const;

private:
    std::vector<Command> mCommands;
    std::vector<GlyphPoint> mPoints;
    bool mOpen = false;
};

}  // namespace Core
}  // namespace Orvanta
