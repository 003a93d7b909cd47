/*
 * Blends the input with its blurred copy, using a weight worked out for each pixel. The owner sets
 * both textures and the intensity before the draw; drawSelf then prepares the shader and runs the
 * pass, and setUniforms supplies the values. Source alpha passes through unchanged.
 */
#include "Effects/Face/BeautyAdjustFilter.h"

#include "GL/GLShader.h"

namespace Orvanta {
namespace Core {

// The brightness ramp v rises from 0 at blue 0.2 to 1 at 0.4, using the darker of source and blur.
// A detail value m of 0 keeps the full weight and 0.2 halves it, so with v = 1 and intensity 0.5,
// m = 0.2 gives k = 0.25. Only the input's coordinate follows inputFlip.
const char* const BeautyAdjustFilter::kFragmentShader =
    "varying highp vec2 textureCoordinate;\n"
    "uniform sampler2D inputTexture;\n"
    "uniform sampler2D blurTexture;\n"
    "uniform sampler2D highPassBlurTexture;\n"
    "uniform lowp float inputFlip;\n"
    "uniform highp float intensity;\n"
    "void main() {\n"
    "    highp vec2 uv = vec2(textureCoordinate.x, textureCoordinate.y * sign(inputFlip) + step(inputFlip, "
    "0.0));\n"
    "    highp vec4 source = texture2D(inputTexture, uv);\n"
    "    highp vec3 blur = texture2D(blurTexture, textureCoordinate).rgb;\n"
    "    highp vec3 highPass = texture2D(highPassBlurTexture, textureCoordinate).rgb;\n"
    "    highp float v = clamp((min(source.b, blur.b) - 0.2) * 5.0, 0.0, 1.0);\n"
    "    highp float m = max(max(highPass.r, highPass.g), highPass.b);\n"
    "    highp float k = (1.0 - m / (m + 0.2)) * v * intensity;\n"
    "    gl_FragColor = vec4(mix(source.rgb, blur, k), source.a);\n"
    "}\n";

BeautyAdjustFilter::BeautyAdjustFilter(RenderLayer* layer) : BeautyPass(layer) {}

BeautyAdjustFilter::BeautyAdjustFilter(RenderManager* manager, bool useNewDestination)
    : BeautyPass(manager, useNewDestination) {}

// The texture names start at 0 in the copy, so both setters must be called before it draws.
BeautyAdjustFilter::BeautyAdjustFilter(const BeautyAdjustFilter& other)
    : BeautyPass(other), mIntensity(other.mIntensity) {}

BeautyAdjustFilter::~BeautyAdjustFilter() = default;

void BeautyAdjustFilter::drawSelf(GLTexture input, const TimeUnit& time) {
    buildShader(kPlainVertexShader, kFragmentShader);
    drawPass(input, time, 3);
}

void BeautyAdjustFilter::setUniforms(GLShader& shader, const TimeUnit&) {
    shader.setUniform1f("inputFlip", inputFlip());
    bindTexture(shader, "blurTexture", mBlurTexture, 1);
    bindTexture(shader, "highPassBlurTexture", mHighPassBlurTexture, 2);
    // Nothing caps the percentage: above 100, k can exceed 1 and mix then goes past the blurred
    // colour.
    shader.setUniform1f("intensity", static_cast<float>(mIntensity) / 100.0f);
}

}  // namespace Core
}  // namespace Orvanta
