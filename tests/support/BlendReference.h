// CPU reference of the blend modes and of compositing, in double
// precision. Where a mode is one of the W3C Compositing and Blending
// Level 1 modes its W3C definition is written out, with the engine's
// documented departures marked; the other modes follow the engine's own
// published formulas.
#pragma once

#include <array>

namespace BlendReference {

using Rgb = std::array<double, 3>;
using Rgba = std::array<double, 4>;

// B(Cb, Cs): cb is the backdrop (below), cs the source (above).
Rgb blend(int mode, const Rgb& cb, const Rgb& cs);

// W3C source-over with blending: Cs' = (1 - ab) Cs + ab B(Cb, Cs), then
// co = as Cs' + (1 - as) ab Cb, ao = as + ab (1 - as); returns the
// non-premultiplied colour co / ao and ao. A result of alpha 0 has colour 0.
Rgba composite(int mode, const Rgba& backdrop, const Rgba& source);

}  // namespace BlendReference
