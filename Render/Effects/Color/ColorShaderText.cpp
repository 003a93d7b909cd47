/*
 * Holds GLSL fragments that effects join into their own shader text ahead of main. Each piece
 * declares what its functions use, so a piece can be added without the others, but only once per
 * shader, as a second copy would define the same names again.
 */
#include "Effects/Color/ColorShaderText.h"

namespace Orvanta {
namespace Core {

// The weights add up to 1, so a grey has its own value as luminance and does not change when
// saturation is scaled.
const char* const ColorShaderText::kLuminance =
    "const mediump vec3 luminanceWeighting = vec3(0.2125, 0.7154, 0.0721);\n";

// For c = 0.4, k = 0.25 gives 0.55 and k = -0.25 gives 0.3. A k within -1 to 1 keeps a channel in
// 0 to 1; beyond that it overshoots.
const char* const ColorShaderText::kChannelPush =
    "float pushChannel(float c, float k) {\n"
    "    return k >= 0.0 ? mix(c, 1.0, k) : mix(c, 0.0, -k);\n"
    "}\n";

// The chroma test avoids atan(0, 0), which GLSL leaves undefined. Nothing is clamped: turning pure
// red by pi gives about (-0.40, 0.60, 0.60).
const char* const ColorShaderText::kYiqHue =
    "const highp vec4 kRGBToYPrime = vec4(0.299, 0.587, 0.114, 0.0);\n"
    "const highp vec4 kRGBToI = vec4(0.595716, -0.274453, -0.321263, 0.0);\n"
    "const highp vec4 kRGBToQ = vec4(0.211456, -0.522591, 0.31135, 0.0);\n"
    "const highp vec4 kYIQToR = vec4(1.0, 0.9563, 0.6210, 0.0);\n"
    "const highp vec4 kYIQToG = vec4(1.0, -0.2721, -0.6474, 0.0);\n"
    "const highp vec4 kYIQToB = vec4(1.0, -1.1070, 1.7046, 0.0);\n"
    "highp vec4 adjustHue(highp vec4 color, highp float hueAdjust) {\n"
    "    highp float yPrime = dot(color, kRGBToYPrime);\n"
    "    highp float i = dot(color, kRGBToI);\n"
    "    highp float q = dot(color, kRGBToQ);\n"
    "    highp float chroma = sqrt(i * i + q * q);\n"
    "    highp float hue = (chroma > 0.0 ? atan(q, i) : 0.0) - hueAdjust;\n"
    "    q = chroma * sin(hue);\n"
    "    i = chroma * cos(hue);\n"
    "    highp vec4 yiq = vec4(yPrime, i, q, 0.0);\n"
    "    return vec4(dot(yiq, kYIQToR), dot(yiq, kYIQToG), dot(yiq, kYIQToB), color.a);\n"
    "}\n";

// The input is clamped to 0..1 before pow, which is undefined for a negative base. With input
// range 0.2 to 0.6, gamma 2 and output range 0.1 to 0.9, 0.3 becomes 0.25, then 0.5, then 0.5.
const char* const ColorShaderText::kLevels =
    "highp vec3 GammaCorrection(highp vec3 color, highp vec3 gamma) {\n"
    "    return pow(color, 1.0 / max(gamma, vec3(1e-5)));\n"
    "}\n"
    "highp vec3 LevelsControlInputRange(highp vec3 color, highp vec3 minInput, highp vec3 maxInput) {\n"
    "    return min(max(color - minInput, vec3(0.0)) / max(maxInput - minInput, vec3(1e-5)), vec3(1.0));\n"
    "}\n"
    "highp vec3 LevelsControlInput(highp vec3 color, highp vec3 minInput, highp vec3 gamma, highp vec3 "
    "maxInput) {\n"
    "    return GammaCorrection(LevelsControlInputRange(color, minInput, maxInput), gamma);\n"
    "}\n"
    "highp vec3 LevelsControlOutputRange(highp vec3 color, highp vec3 minOutput, highp vec3 maxOutput) {\n"
    "    return mix(minOutput, maxOutput, color);\n"
    "}\n"
    "highp vec3 LevelsControl(highp vec3 color, highp vec3 minInput, highp vec3 gamma, highp vec3 maxInput,\n"
    "                         highp vec3 minOutput, highp vec3 maxOutput) {\n"
    "    return LevelsControlOutputRange(LevelsControlInput(color, minInput, gamma, maxInput), minOutput, "
    "maxOutput);\n"
    "}\n";

}  // namespace Core
}  // namespace Orvanta
