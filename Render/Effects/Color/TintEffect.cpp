/*
 * Recolours a picture by its luminance in one fragment pass. loadFromJson turns a flat run of
 * floats into mFrames, prepareForFrame copies the record for the current time into mBlack, mWhite
 * and mFactor, and setUniforms hands those three to the shader, so a draw uses whatever was
 * prepared last.
 */
#include "Effects/Color/TintEffect.h"

#include "Composition/RenderEffectManager.h"
#include "Effects/Color/ColorShaderText.h"
#include "Effects/Common/EffectLoadLog.h"
#include "Effects/Common/FloatRecords.h"
#include "GL/GLShader.h"

namespace Orvanta {
namespace Core {

const std::string& TintEffect::fragmentShader() {
    // The outer mix runs from the picture to the tint: factor 0.25 gives three quarters picture
    // and one quarter ramp colour. The alpha of black and white is uploaded but not used here.
    static const std::string text = std::string(
                                        "varying highp vec2 textureCoords;\n"
                                        "uniform sampler2D texture_d1n;\n"
                                        "uniform highp vec4 black;\n"
                                        "uniform highp vec4 white;\n"
                                        "uniform highp float factor;\n") +
                                    ColorShaderText::kLuminance +
                                    "void main() {\n"
                                    "    highp vec4 color = texture2D(texture_d1n, textureCoords);\n"
                                    "    highp float luminance = dot(color.rgb, luminanceWeighting);\n"
                                    "    highp vec3 tint = mix(black.rgb, white.rgb, luminance);\n"
                                    "    gl_FragColor = vec4(mix(color.rgb, tint, factor), color.a);\n"
                                    "}\n";
    return text;
}

TintEffect::TintEffect(RenderLayer* layer) : EffectFrame(layer) {
    setShader(fragmentShader());
}

TintEffect::TintEffect(const TintEffect& other)
    : EffectFrame(other),
      mFrames(other.mFrames),
      mBlack(other.mBlack),
      mWhite(other.mWhite),
      mFactor(other.mFactor) {}

TintEffect::~TintEffect() = default;

void TintEffect::loadFromJson(const rapidjson::Value& json, Config* config) {
    EffectLoadLog log(matchName());
    std::vector<float> numbers;
    const size_t records = FloatRecords::read(json, config, log, 9, numbers);
    // Record i starts at float i * 9, so record 2 covers floats 18 to 26. The stride has to equal
    // the count passed to read.
    for (size_t i = 0; i < records; ++i) {
        const float* n = numbers.data() + i * 9;
        DataPack pack;
        pack.black = Color(n[0], n[1], n[2], n[3]);
        pack.white = Color(n[4], n[5], n[6], n[7]);
        pack.factor = n[8];
        mFrames.push_back(pack);
    }
}

void TintEffect::prepareForFrame(const TimeUnit& time) {
    // Without records the member defaults stay: a black to white ramp at factor 1, which is a full
    // greyscale.
    if (!mFrames.empty()) {
        const DataPack& pack = mFrames[recordIndex(time, mFrames.size())];
        mBlack = pack.black;
        mWhite = pack.white;
        mFactor = pack.factor;
    }
    EffectFrame::prepareForFrame(time);
}

void TintEffect::setUniforms(GLShader& shader, const TimeUnit&) {
    // These names must match the uniforms declared in fragmentShader.
    shader.setUniform4f("black", mBlack);
    shader.setUniform4f("white", mWhite);
    shader.setUniform1f("factor", mFactor);
}

}  // namespace Core
}  // namespace Orvanta

DN_REGISTER_EFFECT(TintEffectHelper, "ADBE Tint", Orvanta::Core::TintEffect)
