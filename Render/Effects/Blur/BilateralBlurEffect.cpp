#include "Effects/Blur/BilateralBlurEffect.h"

#include <cmath>
#include <locale>
#include <sstream>

#include "Composition/RenderEffectManager.h"
#include "Effects/Common/EffectData.h"
#include "Effects/Common/EffectLoadLog.h"
#include "Effects/Common/GaussianKernel.h"
#include "Effects/Common/Normpdf.h"
#include "GL/GLShader.h"
#include "Log/corelog.h"

namespace Orvanta {
namespace Core {

std::string BilateralBlurEffect::fragmentShader(int kernelSize, int sigma) {
    std::ostringstream text;
    text.imbue(std::locale::classic());
    text << "varying highp vec2 textureCoords;\n"
            "uniform sampler2D texture_d1n;\n"
            "uniform int blurSize;\n"
            "uniform highp vec2 viewSize;\n"
         << "#define SIGMA " << GaussianKernel::number(static_cast<float>(sigma)) << "\n"
         << "#define BSIGMA " << GaussianKernel::number(1.0 / sigma) << "\n";
    if (kernelSize <= 0) {
        text << "void main() {\n"
                "    gl_FragColor = texture2D(texture_d1n, textureCoords);\n"
                "}\n";
        return text.str();
    }
    const int k = (kernelSize - 1) / 2;
    const int n = 2 * k + 1;
    std::vector<float> weights(static_cast<size_t>(n));
    for (int i = 0; i <= k; ++i) {
        weights[static_cast<size_t>(k - i)] = weights[static_cast<size_t>(k + i)] =
            normpdf(static_cast<float>(i), static_cast<float>(sigma));
    }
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
    weight << std::showpoint;
    for (int i = 0; i < n; ++i) {
        weight.str("");
        weight << weights[static_cast<size_t>(i)];
        text << "    kernel[" << i << "] = " << weight.str() << ";\n";
    }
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

BilateralBlurEffect::BilateralBlurEffect(RenderLayer* layer) : EffectFrame(layer) {}

BilateralBlurEffect::BilateralBlurEffect(const BilateralBlurEffect& other)
    : EffectFrame(other), mSizes(other.mSizes) {
    deleteShader();
}

BilateralBlurEffect::~BilateralBlurEffect() = default;

void BilateralBlurEffect::loadFromJson(const rapidjson::Value& json, Config* config) {
    EffectLoadLog log(matchName());
    EffectData::readNumbers(json, config, log, mSizes);
}

void BilateralBlurEffect::setBlurScale(float size) {
    if (size != mBlurSize) {
        mBlurSize = size;
        mRebuild = true;
    }
}

void BilateralBlurEffect::prepareForFrame(const TimeUnit& time) {
    if (!mSizes.empty()) {
        setBlurScale(mSizes[recordIndex(time, mSizes.size())]);
    }
    EffectFrame::prepareForFrame(time);
}

int BilateralBlurEffect::kernelSize(float size) {
    if (std::isnan(size) || size <= -1) {
        DNLogError("DN_Bilateral_Blur: size %g is not usable, the layer passes through",
                   static_cast<double>(size));
        return -1;
    }
    if (size >= kLargestKernel + 1) {
        DNLogError("DN_Bilateral_Blur: size %g is above %d and is clamped", static_cast<double>(size),
                   kLargestKernel);
        return kLargestKernel;
    }
    return static_cast<int>(size);
}

void BilateralBlurEffect::rebuildShader(int kernelSize, int sigma) {
    mRebuild = false;
    ++mShaderBuilds;
    if (kernelSize < 0) {
        deleteShader();
        mPassThrough = true;
        return;
    }
    mPassThrough = false;
    setShader(fragmentShader(kernelSize > kLargestKernel ? kLargestKernel : kernelSize, sigma));
}

void BilateralBlurEffect::drawSelf(GLTexture input, const TimeUnit& time) {
    if (input.id == 0) {
        return;
    }
    if (mRebuild) {
        rebuildShader(kernelSize(mBlurSize), kSigma);
    }
    if (mPassThrough || !mShader) {
        passThrough(input);
        return;
    }
    EffectFrame::drawSelf(input, time);
}

void BilateralBlurEffect::setUniforms(GLShader& shader, const TimeUnit&) {
    const Vec2i size = workingSize();
    shader.setUniform1i("blurSize", EffectData::saturateInt(scaleByRatio(mBlurSize)));
    shader.setUniform2f("viewSize", static_cast<float>(size.x), static_cast<float>(size.y));
}

}  // namespace Core
}  // namespace Orvanta

DN_REGISTER_EFFECT(BilateralBlurEffectHelper, "DN_Bilateral_Blur", Orvanta::Core::BilateralBlurEffect)
