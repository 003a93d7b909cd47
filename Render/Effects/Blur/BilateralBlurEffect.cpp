#include "Effects/Blur/BilateralBlurEffect.h"

#include <cmath>
#include <locale>
#include <sstream>

#include "Composition/RenderEffectManager.h"
#include "Effects/Common/EffectData.h"
#include "Effects/Common/EffectLoadLog.h"
#include "Effects/Common/GaussianKernel.h"
#include "GL/Driver.h"
#include "GL/GLShader.h"
#include "Log/corelog.h"

namespace Orvanta {
namespace Core {

namespace {

// A tap's weight is 2 to the power of the squared colour distance times
// the range scale plus the squared offset times the spatial scale.
double rangeExponentScale(int sigma) {
    return GaussianKernel::exponentScale(1.0 / sigma);
}

double spatialExponentScale(int sigma) {
    return GaussianKernel::exponentScale(sigma);
}

}  // namespace

std::string BilateralBlurEffect::fragmentShader(int kernelSize, int sigma) {
    std::ostringstream text;
    text.imbue(std::locale::classic());
    // Full-float reads: a low-precision sampler's go through half floats,
    // which is slow on the CPU.
    text << "varying highp vec2 textureCoords;\n"
            "uniform highp sampler2D texture_d1n;\n"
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
    // Each tap's weight, the range density times both spatial densities
    // (bZ cancels the range density's factor), is one base-2 exponential
    // of the summed exponents; the densities' constant factors cancel in
    // the normalisation. A loop over the columns with each column's taps
    // written out: the program grows with the kernel's side, not its area,
    // and each tap's spatial part is a constant.
    const int k = (kernelSize - 1) / 2;
    const double rangeScale = rangeExponentScale(sigma);
    const double spatialScale = spatialExponentScale(sigma);
    text << "#define kSize " << k << "\n"
         << "void main() {\n"
            "    vec4 centre = texture2D(texture_d1n, textureCoords);\n"
            "    highp vec2 texel = 1.0 / viewSize;\n"
            "    vec3 sum = vec3(0.0);\n"
            "    float Z = 0.0;\n";
    BlockBilateralPass::writePixelWindow(text, k, "kSize", rangeScale, spatialScale, "texture_d1n",
                                         "textureCoords", "centre.rgb", "    ");
    text << "    gl_FragColor = vec4(sum / Z, centre.a);\n"
            "}\n";
    return text.str();
}

std::string BilateralBlurEffect::blockShader(int kernelSize, int sigma) {
    const int k = (kernelSize - 1) / 2;
    if (k <= 0) {
        return "";
    }
    std::ostringstream text;
    text.imbue(std::locale::classic());
    text << "#version 300 es\n"
            "in highp vec2 textureCoords;\n"
            "out highp vec4 fragColour;\n"
            "uniform highp sampler2D texture_d1n;\n"
            "uniform highp vec2 viewSize;\n"
            "uniform lowp float flip;\n"
         << GaussianKernel::kFastExp2
         << "float packColour(vec3 colour) {\n"
            "    vec3 bytes = floor(clamp(colour, 0.0, 1.0) * 255.0 + 0.5);\n"
            "    return dot(bytes, vec3(65536.0, 256.0, 1.0));\n"
            "}\n"
            "void main() {\n";
    const double rangeScale = rangeExponentScale(sigma);
    BlockBilateralPass::writeBlockStart(text, "texture_d1n");
    BlockBilateralPass::writePixelSums(text, rangeScale);
    BlockBilateralPass::writeWindow(text, k, rangeScale, spatialExponentScale(sigma), "texture_d1n", "    ");
    text << "    fragColour = vec4(packColour(sum0 / Z0), packColour(sum1 / Z1), packColour(sum2 / Z2),\n"
            "                      packColour(sum3 / Z3));\n"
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
        mBlockShader.reset();
        mPassThrough = true;
        return;
    }
    mPassThrough = false;
    const int size = kernelSize > kLargestKernel ? kLargestKernel : kernelSize;
    setShader(fragmentShader(size, sigma));
    // Compiled at its first draw.
    const std::string blocks = blockShader(size, sigma);
    mBlockShader.reset(blocks.empty() ? nullptr
                                      : EffectQuad::newShader(blocks, BlockBilateralPass::kVertexShader));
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
    // Reads at whole texels from the fragment's own fall on texel centres:
    // nearest reads give them with one fetch each.
    const unsigned int nearest = texelsMeetPixels(input) ? nearestSampler() : 0;
    if (nearest != 0 && mBlockShader && mBlockPass.draw(input, workingSize(), nearest, mQuad, [&] {
            return drawCommon(*mBlockShader, input, time);
        })) {
        return;
    }
    OpenGLSuite* gl = Driver::GL();
    if (nearest != 0) {
        gl->glBindSampler(0, nearest);
    }
    EffectFrame::drawSelf(input, time);
    if (nearest != 0) {
        gl->glBindSampler(0, 0);
    }
}

void BilateralBlurEffect::unprepare() {
    mBlockPass.release();
    EffectFrame::unprepare();
}

void BilateralBlurEffect::setUniforms(GLShader& shader, const TimeUnit&) {
    const Vec2i size = workingSize();
    shader.setUniform1i("blurSize", EffectData::saturateInt(scaleByRatio(mBlurSize)));
    shader.setUniform2f("viewSize", static_cast<float>(size.x), static_cast<float>(size.y));
}

}  // namespace Core
}  // namespace Orvanta

DN_REGISTER_EFFECT(BilateralBlurEffectHelper, "DN_Bilateral_Blur", Orvanta::Core::BilateralBlurEffect)
