// The text providers' draws computed on the CPU: each pixel centre of the
// destination is carried back through every character quad's affine onto
// its atlas cell, the atlas is sampled bilinearly, coloured as the
// fragment texts say and composited in character order.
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

enum class Compositing {
    // Blended over a destination cleared to (1, 1, 1, 0).
    BlendOverWhite,
    // Each character over the result so far ("previous under new") on a
    // destination cleared to (0, 0, 0, 0), only inside its quad.
    PreviousUnderNew,
};

// RGBA in 0..1, rows from the text rect's top, w x h pixels from the
// rect's whole-pixel corner.
std::vector<float> draw(const std::vector<Quad>& quads, const Orvanta::Core::TextBuilder::ImageDataS& atlas,
                        const Orvanta::Core::TextBuilder& builder, const Orvanta::Core::Rect& rect, int w, int h,
                        Compositing compositing);

// The largest channel difference, in 1/255, of a read-back (rows from the
// bottom) against a reference of draw().
int worstDifference(const std::vector<unsigned char>& readBack, const std::vector<float>& expected, int w, int h);

// The same for straight colour whose alpha may be near 0, where the colour
// shows nothing: colours compared multiplied by their alpha.
int worstPremultipliedDifference(const std::vector<unsigned char>& readBack, const std::vector<float>& expected,
                                 int w, int h);

}  // namespace TextDrawReference
