/*
 * Raises colour to a power chosen per frame: loading fills one list, prepareForFrame picks its
 * entry for the time, and setUniforms passes that to the shader.
 */
#include "Effects/Color/GammaEffect.h"

#include "Composition/RenderEffectManager.h"
#include "Effects/Common/EffectData.h"
#include "Effects/Common/EffectLoadLog.h"
#include "GL/GLShader.h"

namespace Orvanta {
namespace Core {

const char* const GammaEffect::kFragmentShader =
    "varying highp vec2 textureCoords;\n"
    "uniform sampler2D texture_d1n;\n"
    "uniform float gamma;\n"
    "void main() {\n"
    "    vec4 color = texture2D(texture_d1n, textureCoords);\n"
    "    gl_FragColor = vec4(pow(color.rgb, vec3(gamma)), color.a);\n"
    "}\n";

GammaEffect::GammaEffect(RenderLayer* layer) : EffectFrame(layer) {
    setShader(kFragmentShader);
}

GammaEffect::GammaEffect(const GammaEffect& other)
    : EffectFrame(other), mGammas(other.mGammas), mGamma(other.mGamma) {}

GammaEffect::~GammaEffect() = default;

void GammaEffect::loadFromJson(const rapidjson::Value& json, Config* config) {
    EffectLoadLog log(matchName());
    EffectData::readNumbers(json, config, log, mGammas);
}

void GammaEffect::prepareForFrame(const TimeUnit& time) {
    // An empty list leaves mGamma unchanged, which is 1 by default and keeps the colours.
    if (!mGammas.empty()) {
        mGamma = mGammas[recordIndex(time, mGammas.size())];
    }
    EffectFrame::prepareForFrame(time);
}

void GammaEffect::setUniforms(GLShader& shader, const TimeUnit&) {
    shader.setUniform1f("gamma", mGamma);
}

}  // namespace Core
}  // namespace Orvanta

DN_REGISTER_EFFECT(GammaEffectHelper, "DN_Gamma", Orvanta::Core::GammaEffect)
