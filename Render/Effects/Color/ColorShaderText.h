// GLSL pieces the colour effects share, written once: the luminance
// weights, the push of a channel towards 1 or 0, the hue rotation in YIQ
// and the levels functions.
#pragma once

namespace Orvanta {
namespace Core {

class ColorShaderText {
public:
    // luminanceWeighting = (0.2125, 0.7154, 0.0721).
    static const char* const kLuminance;
    // pushChannel(c, k): mix(c, 1, k) for k >= 0, else mix(c, 0, -k).
    static const char* const kChannelPush;
    // The YIQ constants (vec4, fourth weight 0) and adjustHue(color,
    // hueAdjust): the angle in the I-Q plane less hueAdjust radians, alpha
    // untouched; a colour without chroma keeps its value.
    static const char* const kYiqHue;
    // GammaCorrection, LevelsControlInputRange, LevelsControlInput,
    // LevelsControlOutputRange and LevelsControl on vec3. The input range
    // divides by at least 1e-5, so an empty range is a step at its minimum;
    // a gamma below 1e-5 counts as 1e-5.
    static const char* const kLevels;
};

}  // namespace Core
}  // namespace Orvanta
