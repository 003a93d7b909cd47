#include "Effects/Face/FaceTouch.h"

#include <locale>
#include <sstream>
#include <vector>

#include "Composition/RenderEffectManager.h"
#include "Effects/Common/GaussianKernel.h"
#include "GL/Driver.h"
#include "GL/GLBase.h"
#include "GL/GLFrameBufferManager.h"
#include "GL/GLShader.h"

namespace Orvanta {
namespace Core {

namespace {

float clampValue(float value, float low, float high) {
    if (!(value >= low)) {
        return low;
    }
    return value > high ? high : value;
}

const char* const kDeclarations =
    "uniform float skinColorRange;\n"
    "uniform float redden;\n"
    "uniform float whitening;\n"
    "uniform float pinking;\n"
    "uniform float skinHue;\n"
    "uniform highp vec2 viewSize;\n"
    "uniform lowp float flip;\n"
    "vec4 colourOut;\n"
    "const vec3 lumaFactor = vec3(0.299, 0.587, 0.114);\n"
    "vec4 colorAdjust(vec4 fragColor) {\n"
    "    vec3 c = fragColor.rgb;\n";

const char* const kWhitening =
    "    c = clamp(mix(c, 1.0 - (1.0 - c) * (1.0 - c), whitening * dot(lumaFactor, c)), 0.0, 1.0);\n";

const char* const kReddening =
    "    {\n"
    "        vec3 r = mix(c, 1.0 - (1.0 - c) * (1.0 - c), 0.2 * redden);\n"
    "        vec3 t3 = mix(vec3(dot(r, lumaFactor)), r, 1.0 + redden);\n"
    "        vec3 t4 = mix(t3.xyy, t3, 0.5);\n"
    "        float t5 = dot(t4, lumaFactor);\n"
    "        c = clamp(mix(t3, mix(t4, sqrt(t4), t5), redden * t5), 0.0, 1.0);\n"
    "    }\n";

const char* const kPinking =
    "    {\n"
    "        vec3 p = vec3(0.41 * sqrt(c.r) + 0.59 * c.r, 0.568 * sqrt(c.g) + 0.432 * c.g,\n"
    "                      0.7640001 * sqrt(c.b) + 0.2359999 * c.b);\n"
    "        c = clamp(mix(c, p, pinking * dot(lumaFactor, c)), 0.0, 1.0);\n"
    "    }\n";

const char* const kSkinTest =
    "    return vec4(c, fragColor.a);\n"
    "}\n"
    "vec3 rgb2hsv(vec3 c) {\n"
    "    vec4 K = vec4(0.0, -1.0 / 3.0, 2.0 / 3.0, -1.0);\n"
    "    vec4 p = mix(vec4(c.bg, K.wz), vec4(c.gb, K.xy), step(c.b, c.g));\n"
    "    vec4 q = mix(vec4(p.xyw, c.r), vec4(c.r, p.yzx), step(p.x, c.r));\n"
    "    float d = q.x - min(q.w, q.y);\n"
    "    float e = 1.0e-10;\n"
    "    return vec3(abs(q.z + (q.w - q.y) / (6.0 * d + e)), d / (q.x + e), q.x);\n"
    "}\n"
    "float skinTest(vec3 rgb, float skinRange) {\n"
    "    float hue = rgb2hsv(rgb).x;\n"
    "    float dist = hue - skinHue;\n"
    "    dist += mix(sign(dist), 0.0, step(-0.5, -abs(dist)));\n"
    "    return 1.0 - smoothstep(skinRange - 0.01, skinRange, abs(dist) / 0.5);\n"
    "}\n";

const char* const kMain =
    "void main() {\n"
    "    vec2 uv = vec2(textureCoords.x, textureCoords.y * sign(flip) + step(flip, 0.0));\n"
    "    colourOut = texture2D(videoTexture, uv);\n"
    "    float skinFactor = skinTest(colourOut.rgb, skinColorRange);\n"
    "    if (skinFactor > 0.0) {\n"
    "        colourOut.rgb = bilateralBlur(colourOut);\n"
    "    }\n"
    "    gl_FragColor = colorAdjust(colourOut);\n"
    "}\n";

constexpr double kLog2e = 1.4426950408889634;
// A tap's weight is 2 to the power of the squared colour distance times
// kRangeScale plus the squared x and y offsets times kSpatialScale.
constexpr double kSpatialScale =
    -0.5 * kLog2e / (static_cast<double>(FaceTouch::kSpatialSigma) * FaceTouch::kSpatialSigma);
const double kRangeScale = -0.5 * kLog2e / static_cast<double>(FaceTouch::kRangeSigma * FaceTouch::kRangeSigma);

// The taps are a loop over the columns (x offset) with each column's taps
// (y offset) written out: the program grows with the kernel's side, not its
// area. Each tap's weight, bZ times the two spatial densities times the
// range density, is one base-2 exponential of the summed exponents; bZ and
// the densities' constant factors cancel in the normalisation.
void writeBilateral(std::ostringstream& text, int blurWholePart) {
    if (blurWholePart <= 0) {
        text << "vec3 bilateralBlur(vec4 colour) {\n"
                "    return colour.rgb;\n"
                "}\n";
        return;
    }
    const int k = (blurWholePart - 1) / 2;
    const double spatialScale = kSpatialScale;
    const std::string rangeScale = GaussianKernel::glslFloat(kRangeScale);
    text << "vec3 bilateralBlur(vec4 colour) {\n"
            "    vec3 sum = vec3(0.0);\n"
            "    float Z = 0.0;\n"
            "    highp vec2 origin = vec2(textureCoords.x, textureCoords.y * sign(flip) + step(flip, 0.0));\n"
            "    highp vec2 texel = vec2(1.0 / viewSize.x, sign(flip) / viewSize.y);\n"
         << "    for (int i = -" << k << "; i <= " << k << "; ++i) {\n"
         << "        highp float x = origin.x + float(i) * texel.x;\n"
         << "        float column = float(i * i) * " << GaussianKernel::glslFloat(spatialScale) << ";\n";
    for (int j = -k; j <= k; ++j) {
        text << "        {\n"
                "            vec3 cc = texture2D(videoTexture, vec2(x, origin.y + "
             << GaussianKernel::glslFloat(j) << " * texel.y)).rgb;\n"
             << "            vec3 d = cc - colour.rgb;\n"
             << "            float factor = exp2(dot(d, d) * " << rangeScale << " + (column + "
             << GaussianKernel::glslFloat(spatialScale * j * j) << "));\n"
             << "            Z += factor;\n"
                "            sum += factor * cc;\n"
                "        }\n";
    }
    text << "    }\n"
            "    return sum / Z;\n"
            "}\n";
}


// One column of the block kernel's window, offset i from the block's
// first column: the block's left pixels (0 and 2) see it at column offset
// i, its right pixels (1 and 3) at i - 1; a column outside a pixel's kernel
// weighs nothing for it. A tap's exponent is written out from
// |cc - c|^2 = |cc|^2 - 2 cc.c + |c|^2: the tap's part is shared by the
// pixels, each pixel's part is a constant per column.
void writeBlockColumn(std::ostringstream& text, int k, const char* indent) {
    const std::string spatialScale = GaussianKernel::glslFloat(kSpatialScale);
    const std::string rangeScale = GaussianKernel::glslFloat(kRangeScale);
    text << indent << "highp float x = (first.x + float(i)) * texel.x;\n";
    for (int pixel = 0; pixel < 4; ++pixel) {
        const bool isLeft = pixel % 2 == 0;
        text << indent << "float column" << pixel << " = " << (isLeft ? "i <= " : "i >= ") << (isLeft ? k : 1 - k)
             << " ? own" << pixel << " + float(" << (isLeft ? "i * i" : "(i - 1) * (i - 1)") << ") * "
             << spatialScale << " : -1.0e4;\n";
    }
    for (int row = -k; row <= k + 1; ++row) {
        text << indent << "{\n"
             << indent << "    vec3 cc = texture(videoTexture, vec2(x, (first.y + "
             << GaussianKernel::glslFloat(row) << " * down) * texel.y)).rgb;\n"
             << indent << "    float tap = dot(cc, cc) * " << rangeScale << ";\n";
        // The tap's part with the row's spatial term, for the lower and the
        // upper row of the block.
        for (int half = 0; half < 2; ++half) {
            const int j = row - half;
            if (j >= -k && j <= k) {
                text << indent << "    float tap" << half << " = tap + " << GaussianKernel::glslFloat(kSpatialScale * j * j)
                     << ";\n";
            }
        }
        for (int pixel = 0; pixel < 4; ++pixel) {
            const int j = row - pixel / 2;
            if (j < -k || j > k) {
                continue;
            }
            text << indent << "    {\n"
                 << indent << "        float factor = fastExp2(dot(cc, towards" << pixel << ") + (tap"
                 << pixel / 2 << " + column" << pixel << "));\n"
                 << indent << "        Z" << pixel << " += factor;\n"
                 << indent << "        sum" << pixel << " += factor * cc;\n"
                 << indent << "    }\n";
        }
        text << indent << "}\n";
    }
}

// The pass that smooths a 2 x 2 block of output pixels a fragment: the
// four kernels share the 30 x 30 reads of their joint window. Reads are at
// texel centres (the input is at the working size, read nearest). Each
// pixel's finished colour is rounded to bytes and packed into one float
// channel as r * 65536 + g * 256 + b: channel 0 and 1 are the block's lower
// row left to right, 2 and 3 its upper row. GLSL ES 3.00: the weights'
// exponential is the cheaper fastExp2.
void writeBlockKernel(std::ostringstream& text, int blurWholePart) {
    const int k = (blurWholePart - 1) / 2;
    const std::string rangeScale = GaussianKernel::glslFloat(kRangeScale);
    text << GaussianKernel::kFastExp2
         << "float packColour(vec4 colour, vec3 sum, float Z, float skin) {\n"
            "    if (skin > 0.0) {\n"
            "        colour.rgb = sum / Z;\n"
            "    }\n"
            "    vec3 bytes = floor(clamp(colorAdjust(colour).rgb, 0.0, 1.0) * 255.0 + 0.5);\n"
            "    return dot(bytes, vec3(65536.0, 256.0, 1.0));\n"
            "}\n"
            "void main() {\n"
            "    highp vec2 texel = 1.0 / viewSize;\n"
            "    highp float down = sign(flip);\n"
            "    // The block from the varying: gl_FragCoord may carry too few bits.\n"
            "    highp vec2 blocks = floor((viewSize + 1.0) * 0.5);\n"
            "    highp vec2 first = floor(textureCoords * blocks) * 2.0 + 0.5;\n"
            "    if (flip <= 0.0) {\n"
            "        first.y = viewSize.y - first.y;\n"
            "    }\n"
            "    vec4 c0 = texture(videoTexture, first * texel);\n"
            "    vec4 c1 = texture(videoTexture, vec2(first.x + 1.0, first.y) * texel);\n"
            "    vec4 c2 = texture(videoTexture, vec2(first.x, first.y + down) * texel);\n"
            "    vec4 c3 = texture(videoTexture, vec2(first.x + 1.0, first.y + down) * texel);\n";
    for (int pixel = 0; pixel < 4; ++pixel) {
        text << "    float skin" << pixel << " = skinTest(c" << pixel << ".rgb, skinColorRange);\n"
             << "    vec3 sum" << pixel << " = vec3(0.0);\n"
             << "    float Z" << pixel << " = 0.0;\n"
             << "    vec3 towards" << pixel << " = c" << pixel << ".rgb * " << GaussianKernel::glslFloat(-2 * kRangeScale)
             << ";\n"
             << "    float own" << pixel << " = dot(c" << pixel << ".rgb, c" << pixel << ".rgb) * " << rangeScale
             << ";\n";
    }
    text << "    if (skin0 > 0.0 || skin1 > 0.0 || skin2 > 0.0 || skin3 > 0.0) {\n"
         << "        for (int i = -" << k << "; i <= " << k + 1 << "; ++i) {\n";
    writeBlockColumn(text, k, "            ");
    text << "        }\n"
            "    }\n"
            "    fragColour = vec4(packColour(c0, sum0, Z0, skin0), packColour(c1, sum1, Z1, skin1),\n"
            "                        packColour(c2, sum2, Z2, skin2), packColour(c3, sum3, Z3, skin3));\n"
            "}\n";
}

// Spreads the packed blocks over the output; alpha is the input's.
const char* const kUnpackShader =
    "varying highp vec2 textureCoords;\n"
    "uniform highp sampler2D blocks;\n"
    "uniform sampler2D videoTexture;\n"
    "uniform highp vec2 viewSize;\n"
    "uniform highp vec2 blockSize;\n"
    "uniform lowp float inputFlip;\n"
    "void main() {\n"
    "    highp vec2 pixel = floor(textureCoords * viewSize);\n"
    "    highp vec2 block = floor(pixel * 0.5);\n"
    "    highp vec2 odd = pixel - block * 2.0;\n"
    "    highp vec4 channels = texture2D(blocks, (block + 0.5) / blockSize);\n"
    "    highp float value = dot(channels, vec4((1.0 - odd.x) * (1.0 - odd.y), odd.x * (1.0 - odd.y),\n"
    "                                        (1.0 - odd.x) * odd.y, odd.x * odd.y));\n"
    "    highp float high = floor(value / 65536.0);\n"
    "    highp float middle = floor(value / 256.0);\n"
    "    vec3 rgb = vec3(high, middle - high * 256.0, value - middle * 256.0) / 255.0;\n"
    "    highp vec2 at = pixel + 0.5;\n"
    "    if (inputFlip <= 0.0) {\n"
    "        at.y = viewSize.y - at.y;\n"
    "    }\n"
    "    gl_FragColor = vec4(rgb, texture2D(videoTexture, at / viewSize).a);\n"
    "}\n";

// A float RGBA texture for the packed blocks; 0 when the size is refused.
unsigned int createBlockTexture(int width, int height) {
    if (!TextureSizeSupported(width, height)) {
        return 0;
    }
    OpenGLSuite* gl = Driver::GL();
    GLuint texture = 0;
    gl->glGenTextures(1, &texture);
    gl->glBindTexture(GL_TEXTURE_2D, texture);
    gl->glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA32F, width, height, 0, GL_RGBA, GL_FLOAT, nullptr);
    gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    gl->glBindTexture(GL_TEXTURE_2D, 0);
    return texture;
}

}  // namespace

const char* const FaceTouch::kVertexShader =
    "attribute vec2 position;\n"
    "attribute vec2 inCoords;\n"
    "varying highp vec2 textureCoords;\n"
    "void main() {\n"
    "    textureCoords = inCoords;\n"
    "    gl_Position = vec4(position, 0.0, 1.0);\n"
    "}\n";

const char* const FaceTouch::kBlockVertexShader =
    "#version 300 es\n"
    "in vec2 position;\n"
    "in vec2 inCoords;\n"
    "out highp vec2 textureCoords;\n"
    "void main() {\n"
    "    textureCoords = inCoords;\n"
    "    gl_Position = vec4(position, 0.0, 1.0);\n"
    "}\n";

namespace {

// block: the block pass's GLSL ES 3.00 opening, whose input's reads are
// full floats (a low-precision sampler's are converted to half floats and
// back, which is slow on the CPU).
void writeStages(std::ostringstream& text, bool whiten, bool redden, bool pinking, bool block) {
    text.imbue(std::locale::classic());
    if (block) {
        text << "#version 300 es\n"
                "in highp vec2 textureCoords;\n"
                "out highp vec4 fragColour;\n"
                "uniform highp sampler2D videoTexture;\n";
    } else {
        text << "varying highp vec2 textureCoords;\n"
                "uniform sampler2D videoTexture;\n";
    }
    text << kDeclarations;
    if (whiten) {
        text << kWhitening;
    }
    if (redden) {
        text << kReddening;
    }
    if (pinking) {
        text << kPinking;
    }
    text << kSkinTest;
}

}  // namespace

std::string FaceTouch::fragmentShader(int blurWholePart, bool whiten, bool redden, bool pinking) {
    std::ostringstream text;
    writeStages(text, whiten, redden, pinking, false);
    writeBilateral(text, blurWholePart);
    text << kMain;
    return text.str();
}

std::string FaceTouch::blockShader(int blurWholePart, bool whiten, bool redden, bool pinking) {
    if (blurWholePart <= 0) {
        return "";
    }
    std::ostringstream text;
    writeStages(text, whiten, redden, pinking, true);
    writeBlockKernel(text, blurWholePart);
    return text.str();
}

FaceTouch::FaceTouch(RenderLayer* layer) : GeneralEffectBase(layer, "DN_Face_Touch") {
    setSamplerName("videoTexture");
}

FaceTouch::FaceTouch(const FaceTouch& other)
    : GeneralEffectBase(other),
      mBlurAmount(other.mBlurAmount),
      mSkinColorRange(other.mSkinColorRange),
      mWhiten(other.mWhiten),
      mRedden(other.mRedden),
      mPinking(other.mPinking),
      mWhitenOn(other.mWhitenOn),
      mReddenOn(other.mReddenOn),
      mPinkingOn(other.mPinkingOn),
      mSkinHue(other.mSkinHue) {
    deleteShader();
    FaceTouch::loadParams();
}

FaceTouch::~FaceTouch() = default;

void FaceTouch::unprepare() {
    mBlocks.reset();
    GeneralEffectBase::unprepare();
}

void FaceTouch::loadParams() {
    for (int index = 1; index <= 5; ++index) {
        mParams[index - 1] = bindParam(index);
    }
}

void FaceTouch::setBlurAmount(float amount) {
    amount = clampValue(amount, 0, kLargestBlurAmount);
    if (static_cast<int>(amount) != static_cast<int>(mBlurAmount)) {
        mRebuild = true;
    }
    mBlurAmount = amount;
}

void FaceTouch::setSkinColorRange(float range) {
    mSkinColorRange = clampValue(range, 0, 100);
}

namespace {

// Stores a stage's value; true when the stage turned on or off.
bool setStage(float value, float& stored, bool& on) {
    stored = clampValue(value, 0, 100);
    const bool now = stored >= 1;
    const bool changed = now != on;
    on = now;
    return changed;
}

}  // namespace

void FaceTouch::setWhiten(float whiten) {
    mRebuild = setStage(whiten, mWhiten, mWhitenOn) || mRebuild;
}

void FaceTouch::setRedden(float redden) {
    mRebuild = setStage(redden, mRedden, mReddenOn) || mRebuild;
}

void FaceTouch::setPinking(float pinking) {
    mRebuild = setStage(pinking, mPinking, mPinkingOn) || mRebuild;
}

void FaceTouch::setSkinHue(float hue) {
    mSkinHue = clampValue(hue, 0, 1);
}

void FaceTouch::prepareForFrame(const TimeUnit& time) {
    const long frame = time.frame(false);
    float value = 0;
    if (mParams[0]) {
        value = mBlurAmount;
        GeneralEffectParam1::LoadParamValueForFrame(mParams[0], frame, &value);
        setBlurAmount(value);
    }
    if (mParams[1]) {
        // Taken as it is: the parameter path does not clamp.
        GeneralEffectParam1::LoadParamValueForFrame(mParams[1], frame, &mSkinColorRange);
    }
    if (mParams[2]) {
        value = mWhiten;
        GeneralEffectParam1::LoadParamValueForFrame(mParams[2], frame, &value);
        setWhiten(value);
    }
    if (mParams[3]) {
        value = mRedden;
        GeneralEffectParam1::LoadParamValueForFrame(mParams[3], frame, &value);
        setRedden(value);
    }
    if (mParams[4]) {
        value = mPinking;
        GeneralEffectParam1::LoadParamValueForFrame(mParams[4], frame, &value);
        setPinking(value);
    }
    GeneralEffectBase::prepareForFrame(time);
}

std::string FaceTouch::shaderText() const {
    return fragmentShader(static_cast<int>(mBlurAmount), mWhitenOn, mReddenOn, mPinkingOn);
}

void FaceTouch::buildShader() {
    if (!mRebuild && mShader) {
        return;
    }
    const int blur = static_cast<int>(mBlurAmount);
    if (blur > 0) {
        setShader(blockShader(blur, mWhitenOn, mReddenOn, mPinkingOn), kBlockVertexShader);
        mSinglePass.reset(EffectQuad::newShader(shaderText(), kVertexShader));
    } else {
        setShader(shaderText(), kVertexShader);
        mSinglePass.reset();
    }
    mRebuild = false;
    ++mShaderBuilds;
}

void FaceTouch::drawSelf(GLTexture input, const TimeUnit& time) {
    if (input.id == 0) {
        return;
    }
    buildShader();
    if (!mSinglePass) {
        GeneralEffectBase::drawSelf(input, time);
        return;
    }
    if (!texelsMeetPixels(input) || !drawBlocks(input, time)) {
        drawCommon(*mSinglePass, input, time);
    }
}

bool FaceTouch::drawBlocks(GLTexture input, const TimeUnit& time) {
    OpenGLSuite* gl = Driver::GL();
    const unsigned int nearest = nearestSampler();
    const Vec2i size = workingSize();
    const int width = (size.x + 1) / 2;
    const int height = (size.y + 1) / 2;
    if (nearest == 0 || mBlocksRefused) {
        return false;
    }
    GLint framebuffer = 0;
    GLint viewport[4] = {0, 0, 0, 0};
    gl->glGetIntegerv(GL_FRAMEBUFFER_BINDING, &framebuffer);
    gl->glGetIntegerv(GL_VIEWPORT, viewport);
    if (!mBlocks || mBlocks->width() != width || mBlocks->height() != height) {
        mBlocks.reset();
        const unsigned int texture = createBlockTexture(width, height);
        if (texture == 0) {
            return false;
        }
        mBlocks.reset(new GLRenderDestination(width, height, static_cast<int>(texture), true));
        gl->glBindFramebuffer(GL_FRAMEBUFFER, mBlocks->framebuffer());
        gl->glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
        mBlocksRefused = gl->glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE;
        gl->glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(framebuffer));
        if (mBlocksRefused) {
            mBlocks.reset();
            return false;
        }
    }
    mBlocks->bindDestination();
    gl->glBindSampler(0, nearest);
    const bool drawn = drawCommon(*mShader, input, time);
    gl->glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(framebuffer));
    gl->glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
    if (!mUnpack && drawn) {
        mUnpack.reset(EffectQuad::newShader(kUnpackShader, kVertexShader));
    }
    GLTexture blocks;
    blocks.id = mBlocks->texture();
    const bool spread = drawn && mQuad.draw(*mUnpack, blocks, [&](GLShader& shader) {
        shader.setUniformTexture("videoTexture", GL_TEXTURE_2D, static_cast<int>(input.id), 1);
        gl->glBindSampler(1, nearest);
        gl->glActiveTexture(GL_TEXTURE0);
        shader.setUniform2f("viewSize", static_cast<float>(size.x), static_cast<float>(size.y));
        shader.setUniform2f("blockSize", static_cast<float>(width), static_cast<float>(height));
        shader.setUniform1f("inputFlip", EffectQuad::flipValue(input));
    }, "blocks");
    gl->glActiveTexture(GL_TEXTURE1);
    gl->glBindTexture(GL_TEXTURE_2D, 0);
    gl->glBindSampler(1, 0);
    gl->glActiveTexture(GL_TEXTURE0);
    gl->glBindSampler(0, 0);
    return spread;
}

void FaceTouch::setUniforms(GLShader& shader, const TimeUnit&) {
    const Vec2i size = workingSize();
    shader.setUniform2f("viewSize", static_cast<float>(size.x), static_cast<float>(size.y));
    shader.setUniform1f("redden", mRedden / 100);
    shader.setUniform1f("skinHue", mSkinHue);
    shader.setUniform1f("pinking", mPinking / 100);
    shader.setUniform1f("whitening", mWhiten / 100);
    shader.setUniform1f("skinColorRange", mSkinColorRange / 100);
}

}  // namespace Core
}  // namespace Orvanta

DN_REGISTER_EFFECT(FaceTouchHelper, "DN_Face_Touch", Orvanta::Core::FaceTouch)
