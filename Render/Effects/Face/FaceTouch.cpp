/*
 * Smooths skin-coloured pixels with a bilateral blur and then whitens, reddens or pinks the whole
 * picture. The fragment programs are assembled as text from the pieces below, so the whole part of
 * the blur amount and the three on/off stages are baked in, while strengths, hue and range travel
 * as uniforms. prepareForFrame feeds parameter values through setters that raise mRebuild when the
 * text would differ, and drawSelf calls buildShader before drawing. With smoothing on, two
 * equivalent programs exist: one works on 2 x 2 blocks, the other draws pixel by pixel when the
 * block path cannot be used.
 */
#include "Effects/Face/FaceTouch.h"

#include <locale>
#include <sstream>
#include <vector>

#include "Composition/RenderEffectManager.h"
#include "Effects/Common/BlockBilateralPass.h"
#include "Effects/Common/GaussianKernel.h"
#include "GL/GLBase.h"
#include "GL/GLShader.h"

namespace Orvanta {
namespace Core {

namespace {

// The negated test also sends NaN to low, so a later cast to int or a uniform does not receive it.
float clampValue(float value, float low, float high) {
    if (!(value >= low)) {
        return low;
    }
    return value > high ? high : value;
}

// Leaves the body of colorAdjust open: the stage texts append statements that work on c, and
// kSkinTest supplies the return and the closing brace. The pieces therefore have to be written in
// that order.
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

// Screens the colour with itself, weighted by its own luma so dark pixels change little. A grey of
// 0.5 at whitening 1 screens to 0.75 and is mixed halfway, giving 0.625.
const char* const kWhitening =
    "    c = clamp(mix(c, 1.0 - (1.0 - c) * (1.0 - c), whitening * dot(lumaFactor, c)), 0.0, 1.0);\n";

// A factor of 1 + redden in the second mix extrapolates away from grey, which raises saturation.
// t4 keeps red and green and averages blue with green; its square root then brightens the result
// in proportion to luma. At redden 0 the colour passes through unchanged.
const char* const kReddening =
    "    {\n"
    "        vec3 r = mix(c, 1.0 - (1.0 - c) * (1.0 - c), 0.2 * redden);\n"
    "        vec3 t3 = mix(vec3(dot(r, lumaFactor)), r, 1.0 + redden);\n"
    "        vec3 t4 = mix(t3.xyy, t3, 0.5);\n"
    "        float t5 = dot(t4, lumaFactor);\n"
    "        c = clamp(mix(t3, mix(t4, sqrt(t4), t5), redden * t5), 0.0, 1.0);\n"
    "    }\n";

// Lifts blue most and red least. A grey of 0.25 gives p of about (0.353, 0.392, 0.441), and at
// pinking 1 a quarter of that change is applied, since the luma is 0.25.
const char* const kPinking =
    "    {\n"
    "        vec3 p = vec3(0.41 * sqrt(c.r) + 0.59 * c.r, 0.568 * sqrt(c.g) + 0.432 * c.g,\n"
    "                      0.7640001 * sqrt(c.b) + 0.2359999 * c.b);\n"
    "        c = clamp(mix(c, p, pinking * dot(lumaFactor, c)), 0.0, 1.0);\n"
    "    }\n";

// The test returns 1 for skin and falls to 0 over a narrow band below skinRange. The hue distance
// is divided by 0.5, so with a range of 0.1 a distance up to 0.045 counts fully and one of 0.05 no
// longer counts.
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

// A flip of 1 keeps y and -1 turns it into 1 - y. Smoothing is limited to pixels that pass the
// skin test, but colorAdjust runs on all of them; alpha stays that of the input.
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

// A tap's weight is 2 to the power of the squared colour distance times
// kRangeScale plus the squared x and y offsets times kSpatialScale.
const double kSpatialScale = GaussianKernel::exponentScale(FaceTouch::kSpatialSigma);
const double kRangeScale = GaussianKernel::exponentScale(FaceTouch::kRangeSigma);

// The taps are a loop over the columns (x offset) with each column's taps
// (y offset) written out: the program grows with the kernel's side, not its
// area. Each tap's weight, bZ times the two spatial densities times the
// range density, is one base-2 exponential of the summed exponents; bZ and
// the densities' constant factors cancel in the normalisation.
void writeBilateral(std::ostringstream& text, int blurWholePart) {
    // Without smoothing the function must still exist, because kMain calls it.
    if (blurWholePart <= 0) {
        text << "vec3 bilateralBlur(vec4 colour) {\n"
                "    return colour.rgb;\n"
                "}\n";
        return;
    }
    // Two neighbouring amounts share a kernel: 7 and 8 both give k = 3, while 1 and 2 give k = 0.
    const int k = (blurWholePart - 1) / 2;
    text << "vec3 bilateralBlur(vec4 colour) {\n"
            "    vec3 sum = vec3(0.0);\n"
            "    float Z = 0.0;\n"
            "    highp vec2 origin = vec2(textureCoords.x, textureCoords.y * sign(flip) + step(flip, 0.0));\n"
            "    highp vec2 texel = vec2(1.0 / viewSize.x, sign(flip) / viewSize.y);\n";
    // "origin" and "colour.rgb" are names in the GLSL written above, so renaming them there means
    // changing them here. The y step of texel carries the sign of flip, to walk the same way as
    // the flipped origin.
    BlockBilateralPass::writePixelWindow(text, k, std::to_string(k), kRangeScale, kSpatialScale,
                                         "videoTexture", "origin", "colour.rgb", "    ");
    text << "    return sum / Z;\n"
            "}\n";
}

// The block pass (BlockBilateralPass): each fragment smooths the skin of a
// 2 x 2 block of output pixels and packs their finished colours.
void writeBlockKernel(std::ostringstream& text, int blurWholePart) {
    const int k = (blurWholePart - 1) / 2;
    // packColour rounds the adjusted colour to bytes and stores them as one number: (255, 128, 0)
    // becomes 16744448. The largest value, 16777215, is still exact in a 32-bit float. Alpha is
    // not part of the packed value.
    text << GaussianKernel::kFastExp2
         << "float packColour(vec4 colour, vec3 sum, float Z, float skin) {\n"
            "    if (skin > 0.0) {\n"
            "        colour.rgb = sum / Z;\n"
            "    }\n"
            "    vec3 bytes = floor(clamp(colorAdjust(colour).rgb, 0.0, 1.0) * 255.0 + 0.5);\n"
            "    return dot(bytes, vec3(65536.0, 256.0, 1.0));\n"
            "}\n"
            "void main() {\n";
    BlockBilateralPass::writeBlockStart(text, "videoTexture");
    for (int pixel = 0; pixel < 4; ++pixel) {
        text << "    float skin" << pixel << " = skinTest(c" << pixel << ".rgb, skinColorRange);\n";
    }
    BlockBilateralPass::writePixelSums(text, kRangeScale);
    // One skin pixel is enough to run the window for the whole block; packColour then ignores the
    // sums of those pixels whose skin factor is 0.
    text << "    if (skin0 > 0.0 || skin1 > 0.0 || skin2 > 0.0 || skin3 > 0.0) {\n";
    BlockBilateralPass::writeWindow(text, k, kRangeScale, kSpatialScale, "videoTexture", "        ");
    text << "    }\n"
            "    fragColour = vec4(packColour(c0, sum0, Z0, skin0), packColour(c1, sum1, Z1, skin1),\n"
            "                      packColour(c2, sum2, Z2, skin2), packColour(c3, sum3, Z3, skin3));\n"
            "}\n";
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

namespace {

// block: the block pass's GLSL ES 3.00 opening, whose input's reads are
// full floats (a low-precision sampler's are converted to half floats and
// back, which is slow on the CPU).
void writeStages(std::ostringstream& text, bool whiten, bool redden, bool pinking, bool block) {
    // A stream starts with the global locale, which could write a decimal comma or digit grouping
    // into the numbers and break the GLSL.
    text.imbue(std::locale::classic());
    if (block) {
        // The version directive has to come before any other GLSL, so this branch is written ahead
        // of the shared declarations.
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
    // Amounts below 1 have no block program; buildShader uses the single-pass text alone for them.
    if (blurWholePart <= 0) {
        return "";
    }
    std::ostringstream text;
    writeStages(text, whiten, redden, pinking, true);
    writeBlockKernel(text, blurWholePart);
    return text.str();
}

FaceTouch::FaceTouch(RenderLayer* layer) : GeneralEffectBase(layer, "DN_Face_Touch") {
    // Must match the sampler's name in the generated programs.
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
    // The settings are copied, but the parameter bindings are looked up again for this object, and
    // the single-pass program and block pass are left to be set up by its own drawing.
    deleteShader();
    FaceTouch::loadParams();
}

FaceTouch::~FaceTouch() = default;

void FaceTouch::unprepare() {
    mBlockPass.release();
    GeneralEffectBase::unprepare();
}

void FaceTouch::loadParams() {
    // Parameter indices start at 1 and slots at 0. The order is blur amount, skin colour range,
    // whitening, reddening, pinking, as prepareForFrame reads them.
    for (int index = 1; index <= 5; ++index) {
        mParams[index - 1] = bindParam(index);
    }
}

void FaceTouch::setBlurAmount(float amount) {
    amount = clampValue(amount, 0, kLargestBlurAmount);
    // The program depends on the whole part alone: moving from 3.2 to 3.9 keeps it, reaching 4
    // rebuilds it. Clamping first keeps the casts in range.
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
    // setStage stands left of the || so that it still stores the value when a rebuild is already
    // pending; swapped, the short circuit would skip it.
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

// Slots without a bound parameter keep the value set before. The blur and the three colour stages
// go through their setters so that a change crossing a threshold marks the program for rebuilding.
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

// With smoothing, mShader holds the block program and mSinglePass the fallback; without it,
// mShader is the single-pass program and mSinglePass is null. drawSelf relies on that null to tell
// the two cases apart.
void FaceTouch::buildShader() {
    if (!mRebuild && mShader) {
        return;
    }
    const int blur = static_cast<int>(mBlurAmount);
    if (blur > 0) {
        setShader(blockShader(blur, mWhitenOn, mReddenOn, mPinkingOn), BlockBilateralPass::kVertexShader);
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
    // The block path is tried when the input's texels line up with the output pixels. If they do
    // not, or the block pass reports failure, the single-pass program draws the frame instead.
    if (!texelsMeetPixels(input) || !drawBlocks(input, time)) {
        drawCommon(*mSinglePass, input, time);
    }
}

// Expects mShader to be the block program, so it may be called only while mSinglePass is set. The
// callback lets the block pass decide when the packed drawing happens.
bool FaceTouch::drawBlocks(GLTexture input, const TimeUnit& time) {
    return mBlockPass.draw(input, workingSize(), nearestSampler(), mQuad,
                           [&] { return drawCommon(*mShader, input, time); });
}

// Strengths and range are kept on a 0 to 100 scale and divided here, while the hue is already 0 to
// 1. viewSize gives the shaders their one-pixel step.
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
