// Metrics of a font face in font units, and of a font at a size in pixels.
// y grows downwards: ascents are distances above the baseline, descents
// and positions below it are positive. The vertical descent is the one
// exception: it keeps the sign of the vhea table (negative in the usual
// case), so vAscent - vDescent is the pitch of a column.
#pragma once

#include <cstdint>

namespace Orvanta {
namespace Core {

struct FontDesignMetrics {
    int32_t unitsPerEm = 0;
    // Horizontal lines: hhea, or the OS/2 typographic values when the font
    // asks for them (USE_TYPO_METRICS).
    int32_t ascent = 0;
    int32_t descent = 0;
    int32_t lineGap = 0;
    // Vertical lines from vhea, the descender as stored (signed); 0 when the
    // face has no vertical metrics.
    int32_t vAscent = 0;
    int32_t vDescent = 0;
    // OS/2 version 2 and later; 0 otherwise.
    int32_t xHeight = 0;
    int32_t capHeight = 0;
    // Box of all glyphs (head).
    int32_t xMin = 0;
    int32_t yMin = 0;
    int32_t xMax = 0;
    int32_t yMax = 0;
    int32_t underlinePosition = 0;
    int32_t underlineThickness = 0;
    int32_t strikethroughPosition = 0;
    int32_t strikethroughThickness = 0;
};

// The design metrics times size / units per em.
struct FontMetrics {
    float size = 0;
    float ascent = 0;
    float vAscent = 0;
    float descent = 0;
    float vDescent = 0;
    float lineGap = 0;
    float xHeight = 0;
    float capHeight = 0;
    float xMin = 0;
    float yMin = 0;
    float xMax = 0;
    float yMax = 0;
    float underlinePosition = 0;
    float underlineThickness = 0;
    float strikethroughPosition = 0;
    float strikethroughThickness = 0;
};

}  // namespace Core
}  // namespace Orvanta
