// The text providers' draws computed on the CPU: each pixel centre of the
// destination is carried back through every character quad's affine onto
// its atlas cell, the atlas is sampled bilinearly, coloured as the
// fragment texts say and composited in character order: each character
// straight "over" the result so far, only inside its quad, on a
// destination cleared to (0, 0, 0, 0).
#pragma once

#include <vector>

#include "Base/Color.h"
#include "Base/Rect.h"
#include "Text/TextBuilder.h"

namespace TextDrawReference {

struct Quad {
    // The unit square onto text pixels: x' = a x + c y + tx, y' = b x + d y + ty.
    double a = 1, c = 0, tx = 0, b = 0, d = 1, ty = 0;
    // The atlas cell: corner and size, 0 to 1.
    double u = 0, v = 0, du = 0, dv = 0;
    double alpha = 1;
    Orvanta::Core::Color fill;
    Orvanta::Core::Color stroke;
};

// RGBA in 0..1, rows from the text rect's top, w x h pixels from the
// rect's whole-pixel corner.
std::vector<float> draw(const std::vector<Quad>& quads, const Orvanta::Core::TextBuilder::ImageDataS& atlas,
                        const Orvanta::Core::TextBuilder& builder, const Orvanta::Core::Rect& rect, int w,
                        int h);

// The largest channel difference, in 1/255, of a read-back (rows from the
// bottom) against a reference of draw(), colours multiplied by their alpha:
// where alpha is near 0 the straight colour shows nothing.
int worstPremultipliedDifference(const std::vector<unsigned char>& readBack, const std::vector<float>& expected,
                                 int w, int h);

}  // namespace TextDrawReference
