/*
 * Turns the difference between a picture and its blurred copy into a detail map, dark where the
 * two agree and bright at edges. The blur texture has to be set before drawSelf, whose draw calls
 * back setUniforms to bind it beside the input.
 */
#include "Effects/Face/BeautyHighPassFilter.h"

#include "GL/GLShader.h"

namespace Orvanta {
namespace Core {

// Squaring drops the sign, so lighter and darker detail count alike. At intensity 24 a difference
// of 0.1 gives 2 * 0.01 * 24 = 0.48, and from about 0.145 the result clamps to 1. Only the input's
// coordinate is flipped.
const char* const BeautyHighPassFilter::kFragmentShader =
    "varying highp vec2 textureCoordinate;\n"
    "uniform sampler2D inputTexture;\n"
    "uniform sampler2D blurTexture;\n"
    "uniform lowp float inputFlip;\n"
    "uniform highp float intensity;\n"
    "void main() {\n"
    "    highp vec2 uv = vec2(textureCoordinate.x, textureCoordinate.y * sign(inputFlip) + step(inputFlip, "
    "0.0));\n"
    "    highp vec4 source = texture2D(inputTexture, uv);\n"
    "    highp vec3 d = source.rgb - texture2D(blurTexture, textureCoordinate).rgb;\n"
    "    gl_FragColor = vec4(clamp(2.0 * d * d * intensity, 0.0, 1.0), source.a);\n"
    "}\n";

BeautyHighPassFilter::BeautyHighPassFilter(RenderLayer* layer) : BeautyPass(layer) {}

BeautyHighPassFilter::BeautyHighPassFilter(RenderManager* manager, bool useNewDestination)
    : BeautyPass(manager, useNewDestination) {}

BeautyHighPassFilter::BeautyHighPassFilter(const BeautyHighPassFilter& other)
    : BeautyPass(other), mIntensity(other.mIntensity) {}

BeautyHighPassFilter::~BeautyHighPassFilter() = default;

void BeautyHighPassFilter::drawSelf(GLTexture input, const TimeUnit& time) {
    buildShader(kPlainVertexShader, kFragmentShader);
    // Two units: the input and the blur.
    drawPass(input, time, 2);
}

void BeautyHighPassFilter::setUniforms(GLShader& shader, const TimeUnit&) {
    shader.setUniform1f("inputFlip", inputFlip());
    bindTexture(shader, "blurTexture", mBlurTexture, 1);
    shader.setUniform1f("intensity", static_cast<float>(mIntensity));
}

}  // namespace Core
}  // namespace Orvanta
