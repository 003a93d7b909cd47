// The single-pass shaders the face touch and the bilateral blur drew before
// their weights became one base-2 exponential a tap: the references their
// present output is held to.
#pragma once

#include <locale>
#include <sstream>
#include <string>
#include <vector>

#include "Effects/Face/FaceTouch.h"
#include "Effects/Common/GaussianKernel.h"
#include "Effects/Common/Normpdf.h"

namespace EffectsTest {

using Orvanta::Core::FaceTouch;
using Orvanta::Core::GaussianKernel;
using Orvanta::Core::normpdf;

// The bilateral blur's stage: the spatial weights in an array filled at the
// start of main, the range density a function.
inline std::string previousBilateralShader(int kernelSize, int sigma) {
    // The classic locale keeps the decimal point and leaves out digit grouping; a comma in a
    // number would break the GLSL. Sigma is a divisor below and must not be 0.
    std::ostringstream text;
    text.imbue(std::locale::classic());
    text << "varying highp vec2 textureCoords;\n"
            "uniform sampler2D texture_d1n;\n"
            "uniform int blurSize;\n"
            "uniform highp vec2 viewSize;\n"
         << "#define SIGMA " << GaussianKernel::number(static_cast<float>(sigma)) << "\n"
         << "#define BSIGMA " << GaussianKernel::number(1.0 / sigma) << "\n";
    // Without a kernel the stage is a plain copy, so the code below can count on at least one tap.
    if (kernelSize <= 0) {
        text << "void main() {\n"
                "    gl_FragColor = texture2D(texture_d1n, textureCoords);\n"
                "}\n";
        return text.str();
    }
    // The radius rounds down, so an even size acts like the odd one below it: 9 and 10 both give k
    // = 4 and n = 9, which is 81 reads a pixel.
    const int k = (kernelSize - 1) / 2;
    const int n = 2 * k + 1;
    std::vector<float> weights(static_cast<size_t>(n));
    // One density fills both sides of the centre; i = 0 writes the middle entry k twice with the
    // same value.
    for (int i = 0; i <= k; ++i) {
        weights[static_cast<size_t>(k - i)] = weights[static_cast<size_t>(k + i)] =
            normpdf(static_cast<float>(i), static_cast<float>(sigma));
    }
    // bZ is the same for each tap, so it scales sum and Z alike and cancels in sum / Z apart from
    // rounding.
    text << "#define kSize " << k << "\n"
         << "float kernel[" << n << "];\n"
         << "const float bZ = " << GaussianKernel::number(1.0 / normpdf(0, static_cast<float>(1.0 / sigma)))
         << ";\n"
         << "float normpdf(in float x, in float sigma) {\n"
            "    return 0.39894 * exp(-0.5 * x * x / (sigma * sigma)) / sigma;\n"
            "}\n"
            "float normpdf3(in vec3 v, in float sigma) {\n"
            "    return 0.39894 * exp(-0.5 * dot(v, v) / (sigma * sigma)) / sigma;\n"
            "}\n"
            "float normalizeColorChannel(in float value, in float minValue, in float maxValue) {\n"
            "    return (value - minValue) / (maxValue - minValue);\n"
            "}\n"
            "void main() {\n";
    std::ostringstream weight;
    weight.imbue(std::locale::classic());
    // Without showpoint a whole value such as 0 would print with no decimal point, and GLSL ES
    // does not turn an integer into a float by itself.
    weight << std::showpoint;
    for (int i = 0; i < n; ++i) {
        // Emptying the stream drops the previous weight's digits but keeps its locale and format
        // flags.
        weight.str("");
        weight << weights[static_cast<size_t>(i)];
        text << "    kernel[" << i << "] = " << weight.str() << ";\n";
    }
    // Each tap is weighted by its colour difference from the centre and by one kernel entry per
    // axis. The offset is added in pixels and divided by viewSize again. Alpha is taken from the
    // centre and not blurred.
    text << "    vec4 centre = texture2D(texture_d1n, textureCoords);\n"
            "    vec3 sum = vec3(0.0);\n"
            "    float Z = 0.0;\n"
            "    for (int i = -kSize; i <= kSize; ++i) {\n"
            "        for (int j = -kSize; j <= kSize; ++j) {\n"
            "            vec3 neighbour = texture2D(texture_d1n,\n"
            "                (textureCoords * viewSize + vec2(float(i), float(j))) / viewSize).rgb;\n"
            "            float factor = normpdf3(neighbour - centre.rgb, BSIGMA) * bZ * kernel[kSize + j] *\n"
            "                           kernel[kSize + i];\n"
            "            Z += factor;\n"
            "            sum += factor * neighbour;\n"
            "        }\n"
            "    }\n"
            "    gl_FragColor = vec4(sum / Z, centre.a);\n"
            "}\n";
    return text.str();
}

// The face touch's stage with the previous bilateral loop: the constant
// factor times one exponential of the summed exponents a tap.
inline std::string previousFaceTouchShader(int blurWholePart) {
    std::string text = FaceTouch::fragmentShader(0, true, false, false);
    // This must match the generated function character for character, since it is searched for as
    // plain text.
    const std::string plain = "vec3 bilateralBlur(vec4 colour) {\n    return colour.rgb;\n}\n";
    // Integer division again: 9 gives k = 4 and 81 taps, 8 gives k = 3 and 49 taps.
    const int k = (blurWholePart - 1) / 2;
    // The spatial weight is a product of one Gaussian per axis. Its two peaks multiply to peak *
    // peak and its exponents add up to i * i + j * j over the squared sigma, so one exp serves
    // both axes and the colour range.
    const double peak = normpdf(0, FaceTouch::kSpatialSigma);
    std::ostringstream loop;
    loop.imbue(std::locale::classic());
    // With a positive flip the origin keeps y; with a negative one it becomes 1 - y, and the texel
    // step changes sign too, so the taps walk the same way through the picture.
    loop << "vec3 bilateralBlur(vec4 colour) {\n"
            "    vec3 sum = vec3(0.0);\n"
            "    float Z = 0.0;\n"
            "    highp vec2 origin = vec2(textureCoords.x, textureCoords.y * sign(flip) + step(flip, 0.0));\n"
            "    highp vec2 texel = vec2(1.0 / viewSize.x, sign(flip) / viewSize.y);\n"
         << "    for (int i = -" << k << "; i <= " << k << "; ++i) {\n"
         << "        for (int j = -" << k << "; j <= " << k << "; ++j) {\n"
         << "            vec3 cc = texture2D(videoTexture, origin + vec2(float(i), float(j)) * texel).rgb;\n"
            "            vec3 d = cc - colour.rgb;\n"
         << "            float factor = " << GaussianKernel::glslFloat(peak * peak) << " * exp(-0.5 * (dot(d, d) / "
         << GaussianKernel::glslFloat(FaceTouch::kRangeSigma * FaceTouch::kRangeSigma) << " + float(i * i + j * j) / "
         << GaussianKernel::glslFloat(FaceTouch::kSpatialSigma * FaceTouch::kSpatialSigma) << "));\n"
         << "            Z += factor;\n"
            "            sum += factor * cc;\n"
            "        }\n"
            "    }\n"
            "    return sum / Z;\n"
            "}\n";
    const size_t at = text.find(plain);
    // When the function is not found, the stage is returned as generated, without the loop.
    if (at != std::string::npos) {
        text.replace(at, plain.size(), loop.str());
    }
    return text;
}

}  // namespace EffectsTest
