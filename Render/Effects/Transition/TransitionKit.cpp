/*
 * Assembles the fragment program that bends, colours and cross-fades two pictures, and works out
 * its inputs for each draw. prepareForFrame loads the bound parameters into members and turns
 * pixel settings into fractions of a reference size. drawSelf then fetches the next picture, makes
 * sure the program fits the layer mode and draws, with setUniforms and makeTransform deriving the
 * uniforms from those members. The wiggle keeps no state between frames: it is computed from the
 * time and a fixed digit string, so the same time and settings give the same shake.
 * prepareForFrame has to run before drawSelf.
 */
#include "Effects/Transition/TransitionKit.h"

#include <cmath>

#include "Composition/LayerSizeExtendData.h"
#include "Composition/RenderEffectManager.h"
#include "Composition/RenderLayer.h"
#include "GL/Driver.h"
#include "GL/GLBase.h"
#include "GL/GLShader.h"
#include "Manager/RenderManager.h"

namespace Orvanta {
namespace Core {

namespace {

// Ends inside the opening of uvMode, so exactly one of the two bodies below has to follow
// directly, or the program does not compile.
const char* const kHead =
    "precision highp float;\n"
    "varying highp vec2 uv;\n"
    "uniform sampler2D previousTexture;\n"
    "uniform sampler2D nextTexture;\n"
    "uniform float previousFlip;\n"
    "uniform float nextFlip;\n"
    "uniform int layerMode;\n"
    "uniform vec2 viewPort;\n"
    "uniform float factor;\n"
    "uniform float lensDistortion0;\n"
    "uniform float lensDistortion1;\n"
    "uniform float chromaticAberration;\n"
    "uniform mat3 transform0;\n"
    "uniform mat3 transform1;\n"
    "uniform vec4 tintColor;\n"
    "uniform float tint;\n"
    "uniform float hueAdjust;\n"
    "uniform float saturation;\n"
    "uniform float brightness;\n"
    "uniform float contrast;\n"
    "const vec3 kLuminance = vec3(0.2125, 0.7154, 0.0721);\n"
    "const vec4 kToY = vec4(0.299, 0.587, 0.114, 0.0);\n"
    "const vec4 kToI = vec4(0.595716, -0.274453, -0.321263, 0.0);\n"
    "const vec4 kToQ = vec4(0.211456, -0.522591, 0.31135, 0.0);\n"
    "const vec3 kToR = vec3(1.0, 0.9563, 0.6210);\n"
    "const vec3 kToG = vec3(1.0, -0.2721, -0.6474);\n"
    "const vec3 kToB = vec3(1.0, -1.1070, 1.7046);\n"
    "vec2 uvMode(vec2 c, int type) {\n";

// Type 1 repeats the picture, since mod(g, 1.0) is 0. Type 2 mirrors each odd tile: for c = 1.25,
// g is 1 and f is 0.25, so the result is 0.75, where type 1 would give 0.25.
const char* const kRepeat =
    "    vec2 g = floor(c);\n"
    "    vec2 f = abs(fract(c));\n"
    "    return mix(f, 1.0 - f, mod(g, float(type)));\n"
    "}\n";

const char* const kUnchanged =
    "    return c;\n"
    "}\n";

// lens leaves the centre fixed and moves points further the farther out they lie. sampleColor
// reads red and blue with a slightly larger and smaller lens strength, which makes the colour
// fringes, while green and alpha share one read. colorProcess takes the luminance before tinting,
// so the saturation mixes towards the untinted grey. pictureUv turns gl_FragCoord to a top-left
// origin because the matrices work with y down, then turns the result back for sampling.
const char* const kFunctions =
    "vec2 lens(vec2 c, float k) {\n"
    "    vec2 d = c - 0.5;\n"
    "    return d * (1.0 + k * dot(d, d)) + 0.5;\n"
    "}\n"
    "vec4 readAt(sampler2D tex, vec2 c, float flip) {\n"
    "    return texture2D(tex, vec2(c.x, c.y * sign(flip) + step(flip, 0.0)));\n"
    "}\n"
    "vec4 sampleColor(sampler2D tex, vec2 c, float flip, float k) {\n"
    "    vec4 g = readAt(tex, uvMode(lens(c, k), layerMode), flip);\n"
    "    float r = readAt(tex, uvMode(lens(c, k + chromaticAberration), layerMode), flip).r;\n"
    "    float b = readAt(tex, uvMode(lens(c, k - chromaticAberration), layerMode), flip).b;\n"
    "    return vec4(r, g.g, b, g.a);\n"
    "}\n"
    "vec4 colorProcess(vec4 c) {\n"
    "    float lum = dot(c.rgb, kLuminance);\n"
    "    vec4 t = vec4(mix(c.rgb, tintColor.rgb * lum, tint), c.a);\n"
    "    float Y = dot(t, kToY);\n"
    "    float I = dot(t, kToI);\n"
    "    float Q = dot(t, kToQ);\n"
    "    float hue = I == 0.0 ? 0.0 : atan(Q, I);\n"
    "    float chroma = sqrt(I * I + Q * Q);\n"
    "    hue -= hueAdjust;\n"
    "    vec3 yiq = vec3(Y, chroma * cos(hue), chroma * sin(hue));\n"
    "    vec3 rgb = vec3(dot(yiq, kToR), dot(yiq, kToG), dot(yiq, kToB));\n"
    "    rgb = mix(vec3(lum), rgb, saturation);\n"
    "    rgb += brightness;\n"
    "    rgb = (rgb - 0.5) * contrast + 0.5;\n"
    "    return vec4(rgb, c.a);\n"
    "}\n"
    "vec2 pictureUv(mat3 m) {\n"
    "    vec2 P = vec2(gl_FragCoord.x, viewPort.y - gl_FragCoord.y);\n"
    "    vec3 p = m * vec3(P, 1.0);\n"
    "    return vec2(p.x / viewPort.x, 1.0 - p.y / viewPort.y);\n"
    "}\n"
    "void main() {\n"
    "    vec2 uv0 = pictureUv(transform0);\n"
    "    vec2 uv1 = pictureUv(transform1);\n"
    "    vec4 start = vec4(0.0);\n"
    "    vec4 end = vec4(0.0);\n";

const char* const kAlwaysFetch =
    "    start = colorProcess(sampleColor(previousTexture, uv0, previousFlip, lensDistortion0));\n"
    "    end = colorProcess(sampleColor(nextTexture, uv1, nextFlip, lensDistortion1));\n";

// The floor of a coordinate is 0 only from 0 up to just below 1, so a pixel outside the picture
// keeps the transparent black that main starts with. The test uses the coordinates before the lens
// bends them.
const char* const kInsideFetch =
    "    if (abs(floor(uv0.x)) + abs(floor(uv0.y)) <= 0.0001) {\n"
    "        start = colorProcess(sampleColor(previousTexture, uv0, previousFlip, lensDistortion0));\n"
    "    }\n"
    "    if (abs(floor(uv1.x)) + abs(floor(uv1.y)) <= 0.0001) {\n"
    "        end = colorProcess(sampleColor(nextTexture, uv1, nextFlip, lensDistortion1));\n"
    "    }\n";

// Mixed with weights by alpha, so that a picture fading into a transparent
// one keeps its colour; the output stays straight, as the composite takes it.
const char* const kMix =
    "    vec4 mixed = mix(vec4(start.rgb * start.a, start.a), vec4(end.rgb * end.a, end.a), factor);\n"
    "    gl_FragColor = mixed.a > 0.0 ? vec4(mixed.rgb / mixed.a, mixed.a) : vec4(0.0);\n"
    "}\n";

// One full turn in radians: a hue setting of 0.25 becomes a quarter turn of the hue angle when the
// adjustment is at its peak.
constexpr float kTurn = 6.2831855f;
// The digit window starts at most here (six digits are read).
constexpr uint32_t kLastStart = 10016;

}  // namespace

// The order of the pieces matters: the head opens uvMode, the chosen body closes it, and the
// functions end inside main, which kMix closes. With repetition there is no outside, so both
// pictures are read without a test.
std::string TransitionKit::fragmentShader(int32_t layerMode) {
    const bool repeat = layerMode != 0;
    return std::string(kHead) + (repeat ? kRepeat : kUnchanged) + kFunctions + (repeat ? kAlwaysFetch : kInsideFetch) +
           kMix;
}

// The sampler name has to match the uniform in kHead that holds the effect's own layer.
TransitionKit::TransitionKit(RenderLayer* layer) : GeneralEffectBase(layer, "DN_Transition_Kit") {
    setSamplerName("previousTexture");
}

// Only the base is copied, so mBound starts out null and the parameters have to be bound again for
// this object.
TransitionKit::TransitionKit(const TransitionKit& other) : GeneralEffectBase(other) {
    setSamplerName("previousTexture");
    TransitionKit::loadParams();
}

TransitionKit::~TransitionKit() = default;

void TransitionKit::loadParams() {
    // These indices have to match the ones prepareForFrame reads; the others stay null. The
    // largest, 33, is the last slot of mBound.
    for (int i : {1, 2, 3, 5, 6, 7, 8, 9, 10, 11, 12, 13, 16, 17, 18, 19, 20, 23, 24, 25, 28, 29, 30, 31, 32, 33}) {
        mBound[i] = bindParam(i);
    }
}

// Out and back, a progress of 0.25 gives 0.5, 0.5 gives the peak of 1, and 0.75 gives 0.5 again,
// so a movement is gone at both ends.
float TransitionKit::ActionProgress(float progress, int32_t mode) {
    if (mode == kOutAndBack) {
        return 1.0f - std::fabs(1.0f - 2.0f * progress);
    }
    return progress;
}

void TransitionKit::GetDstValueForIndex(uint32_t index, float* out, int count, float amplitude) {
    const char* digits = piDigits();
    for (int k = 0; k < count; ++k) {
        // Steps and components are numbered in one row, so with a count of 2 step 3 uses the
        // numbers 6 and 7 and the axes get different values.
        const uint32_t n = index * static_cast<uint32_t>(count) + static_cast<uint32_t>(k);
        const float s = std::sin(static_cast<float>(n) * 0.017453292f) * 10000.0f;
        uint32_t c = s > 0 ? static_cast<uint32_t>(s) : 0;
        // Keeps the six-digit window inside the string: 10016 + 6 is 10022, the digit count.
        if (c > kLastStart) {
            c = 0;
        }
        uint32_t number = 0;
        for (uint32_t i = c; i < c + 6; ++i) {
            number = number * 10 + static_cast<uint32_t>(digits[i] - '0');
        }
        out[k] = static_cast<float>((number / 1000000.0 - 0.5) * 2.0 * amplitude);
    }
}

void TransitionKit::GetResultForFrame(double x, float* out, int count, float amplitude, float frequency) {
    // A negative frequency counts as none.
    const double t = x * (frequency > 0 ? frequency : 0.0f);
    const double whole = std::floor(t);
    // Going through a signed 64-bit integer keeps a negative step defined; it wraps to a large
    // index instead of being converted straight from a negative double.
    const uint32_t i = static_cast<uint32_t>(static_cast<uint64_t>(static_cast<int64_t>(whole)));
    const double f = t - whole;
    // On a whole step the value is taken directly. A frequency of 0 also ends here with the values
    // of step 0, which are not zero in general; makeTransform removes them by weighting with the
    // action progress.
    if (std::fabs(f) <= 1e-6) {
        GetDstValueForIndex(i, out, count, amplitude);
        return;
    }
    // The buffers hold two values, so count must not exceed 2.
    float a[2] = {0, 0};
    float b[2] = {0, 0};
    GetDstValueForIndex(i, a, count, amplitude);
    GetDstValueForIndex(i + 1, b, count, amplitude);
    for (int k = 0; k < count; ++k) {
        out[k] = static_cast<float>((1.0 - f) * a[k] + f * b[k]);
    }
}

// The size that anchor and wiggle settings in pixels are measured against. The original size
// counts as soon as one side is not zero, then the layer's content size; without a layer the
// result is zero, which prepareForFrame checks before dividing.
Vec2 TransitionKit::referenceSize() const {
    if (mOriginalSize.x != 0 || mOriginalSize.y != 0) {
        return Vec2(static_cast<float>(mOriginalSize.x), static_cast<float>(mOriginalSize.y));
    }
    if (!mParent) {
        return Vec2();
    }
    const Vec2i& own = mParent->layerSizeExtendData().contentSize;
    return Vec2(static_cast<float>(own.x), static_cast<float>(own.y));
}

void TransitionKit::prepareForFrame(const TimeUnit& time) {
    const long f = time.frame(false);
    auto percent = [&](int index, float& value) {
        GeneralEffectParam1::LoadParamValueForFrame(mBound[index], f, &value, true);
    };
    auto plain = [&](int index, float& value) {
        GeneralEffectParam1::LoadParamValueForFrame(mBound[index], f, &value);
    };
    auto mode = [&](int index, int32_t& value) {
        GeneralEffectParam1::LoadParamValueForFrame(mBound[index], f, &value, true);
    };
    GeneralEffectParam1::LoadParamValueForFrame(mBound[1], f, &mNextLayerId);
    // This assignment may overwrite a rebuild still pending, but buildShader also compares the
    // built mode, so a changed mode is still noticed.
    mRebuild = GeneralEffectParam1::LoadParamValueForFrame(mBound[2], f, &mLayerMode, true);
    percent(3, mProgress);
    const Vec2 reference = referenceSize();
    // A zero reference size leaves the anchor and the wiggle amplitude at 0.
    if (mBound[5]) {
        Vec2 anchor;
        GeneralEffectParam1::LoadParamValueForFrame(mBound[5], f, &anchor);
        // Stored as a fraction so that makeTransform can apply it to the content size: 480 of a
        // reference width of 1920 is 0.25, which becomes 240 on content 960 wide, before offset
        // and ratio.
        mAnchor.x = reference.x != 0 ? anchor.x / reference.x : 0;
        mAnchor.y = reference.y != 0 ? anchor.y / reference.y : 0;
    }
    percent(6, mPosition.x);
    percent(7, mPosition.y);
    mode(8, mPositionMode);
    percent(9, mScale.x);
    percent(10, mScale.y);
    mode(11, mScaleMode);
    plain(12, mRotation);
    mode(13, mRotationMode);
    if (mBound[16]) {
        float wiggle = 0;
        GeneralEffectParam1::LoadParamValueForFrame(mBound[16], f, &wiggle);
        // Both axes share this one amplitude, measured against the width.
        mWigglePosition = reference.x != 0 ? wiggle / reference.x : 0;
    }
    plain(17, mWiggleRotation);
    percent(18, mWiggleScale);
    plain(19, mWiggleFrequency);
    GeneralEffectParam1::LoadParamValueForFrame(mBound[20], f, &mSameWiggle);
    percent(23, mLens);
    percent(24, mAberration);
    mode(25, mLensMode);
    GeneralEffectParam1::LoadParamValueForFrame(mBound[28], f, &mTintColor);
    percent(29, mTint);
    percent(30, mHue);
    percent(31, mSaturation);
    percent(32, mBrightness);
    percent(33, mContrast);
    GeneralEffectBase::prepareForFrame(time);
}

void TransitionKit::generateSourceTime(const TimeUnit& time,
                                       std::map<std::string, std::vector<double>>& sourceTimes) {
    // Reads the id into a local copy, so asking for source times leaves the id used for drawing
    // unchanged. The member's value is the starting point.
    std::string id = mNextLayerId;
    GeneralEffectParam1::LoadParamValueForFrame(mBound[1], time.frame(false), &id);
    layerSourceTimesFromParam(id, time, sourceTimes);
}

// Builds the movement from picture to output and hands back its inverse, because the shader starts
// from an output pixel and looks up the picture. Each part is weighted by its own action progress,
// which also slows the wiggle's frequency near the start.
void TransitionKit::makeTransform(const TimeUnit& time, int sign, const Vec2& size, Affine& out) {
    const float gp = ActionProgress(mProgress, mPositionMode);
    const float gs = ActionProgress(mProgress, mScaleMode);
    const float gr = ActionProgress(mProgress, mRotationMode);
    const float extendedWidth = mParent ? static_cast<float>(mParent->layerSizeExtendData().finalSize.x)
                                        : static_cast<float>(width(false));
    const float positionAmplitude = mWigglePosition * scaleByRatio(extendedWidth);
    const double x = time.seconds();
    const int count = mSameWiggle ? 1 : 2;
    float wp[2] = {0, 0};
    float ws[2] = {0, 0};
    float wr = 0;
    GetResultForFrame(x, wp, count, positionAmplitude, mWiggleFrequency * gp);
    GetResultForFrame(x, ws, count, mWiggleScale, mWiggleFrequency * gs);
    if (mSameWiggle) {
        // One shared value makes the position shake along a diagonal and the scale shake evenly on
        // both axes.
        wp[1] = wp[0];
        ws[1] = ws[0];
    }
    GetResultForFrame(x, &wr, 1, mWiggleRotation, mWiggleFrequency * gr);
    mPositionWiggle = Vec2(wp[0], wp[1]);
    mScaleWiggle = Vec2(ws[0], ws[1]);
    mRotationWiggle = wr;

    const Vec2 t(mPosition.x * size.x, mPosition.y * size.y);
    const Vec2 s(1 + mScale.x, 1 + mScale.y);
    const float r = mRotation;
    Vec2 anchor;
    if (mParent) {
        const LayerSizeExtendData& extend = mParent->layerSizeExtendData();
        anchor = Vec2(scaleByRatio(mAnchor.x * static_cast<float>(extend.contentSize.x) + extend.totalOffset.x),
                      scaleByRatio(mAnchor.y * static_cast<float>(extend.contentSize.y) + extend.totalOffset.y));
    } else {
        anchor = Vec2(scaleByRatio(mAnchor.x * static_cast<float>(width(false))),
                      scaleByRatio(mAnchor.y * static_cast<float>(height(false))));
    }
    const Vec2 moved((t.x + wp[0]) * gp, (t.y + wp[1]) * gp);
    // Blends from 1 to the full scale: with a scale setting of 1, s is 2, and halfway the factor
    // is 2 * 0.5 + 0.5 = 1.5.
    const Vec2 scaled((s.x + ws[0]) * gs + (1 - gs), (s.y + ws[1]) * gs + (1 - gs));
    Vec2 position(size.x * 0.5f + moved.x, size.y * 0.5f + moved.y);
    Vec2 scale = scaled;
    float rotation = (r + wr) * gr;
    // The next picture runs the same movement shifted back by its full amount, so apart from the
    // wiggle it comes to rest as the progress reaches 1. With s = 2 its scale goes from 0.5 to 1
    // while the previous picture's goes from 1 to 2. The position mode alone selects this, for
    // scale and rotation too. A zero s gives 0 instead of a division.
    if (sign < 0 && mPositionMode != kOutAndBack) {
        position = Vec2(position.x - t.x, position.y - t.y);
        scale = Vec2(s.x != 0 ? scaled.x / s.x : 0, s.y != 0 ? scaled.y / s.y : 0);
        rotation -= r;
    }
    Affine forward(true);
    forward.set(anchor, position, scale, rotation);
    out = forward.getInverse();
}

void TransitionKit::buildShader() {
    if (mShader && !mRebuild && mBuiltMode == mLayerMode) {
        return;
    }
    setShader(fragmentShader(mLayerMode), EffectQuad::kPlainVertexShader);
    mBuiltMode = mLayerMode;
    mRebuild = false;
}

Vec2 TransitionKit::frameSize() {
    const Vec2i size = workingSize();
    return Vec2(static_cast<float>(size.x), static_cast<float>(size.y));
}

void TransitionKit::drawSelf(GLTexture input, const TimeUnit& time) {
    GLTexture empty;
    if (RenderManager* manager = ratioManager()) {
        manager->initDefaultTexture();
        empty = manager->mEmptyTexture;
    }
    // Has to come before drawCommon, because setUniforms reads mNext. The empty texture is passed
    // along as the fallback picture.
    mNext = layerPictureFromParam(mNextLayerId, input, time, empty);
    buildShader();
    drawCommon(*mShader, input, time);
    OpenGLSuite* gl = Driver::GL();
    gl->glActiveTexture(GL_TEXTURE1);
    // Leaves unit 1 unbound and unit 0 active for later draws, and the next line drops the
    // picture, which is needed for this draw only.
    gl->glBindTexture(GL_TEXTURE_2D, 0);
    gl->glActiveTexture(GL_TEXTURE0);
    mNext = GLTexture();
}

void TransitionKit::setUniforms(GLShader& shader, const TimeUnit& time) {
    const Vec2 size = frameSize();
    shader.setUniform1f("previousFlip", EffectQuad::flipValue(getSourceTexture()));
    shader.setUniformTexture("nextTexture", GL_TEXTURE_2D, static_cast<int>(mNext.id), 1);
    shader.setUniform1f("nextFlip", EffectQuad::flipValue(mNext));
    Driver::GL()->glActiveTexture(GL_TEXTURE0);
    shader.setUniform1i("layerMode", mLayerMode);
    shader.setUniform2f("viewPort", size);
    shader.setUniform1f("factor", mProgress);
    const float gl = ActionProgress(mProgress, mLensMode);
    shader.setUniform1f("lensDistortion0", -mLens * gl);
    // In the straight mode the next picture unbends while the previous one bends: with a lens of
    // 0.4 and a progress of 0.25 the strengths are 0.3 and -0.1. Out and back, both share the same
    // strength.
    shader.setUniform1f("lensDistortion1", mLensMode != kOutAndBack ? mLens - mLens * gl : -mLens * gl);
    shader.setUniform1f("chromaticAberration", gl * mAberration);
    Affine transforms[2] = {Affine(true), Affine(true)};
    makeTransform(time, 1, size, transforms[0]);
    makeTransform(time, -1, size, transforms[1]);
    shader.setUniformMatrix3f("transform0", &transforms[0], 1);
    shader.setUniformMatrix3f("transform1", &transforms[1], 1);
    // The colour changes run out and back whatever the other modes are, so at progress 0 and 1
    // saturation and contrast are 1 and the other amounts 0. A saturation of -0.5 at progress 0.25
    // gives 0.5 * -0.5 + 1 = 0.75.
    const float gc = ActionProgress(mProgress, kOutAndBack);
    shader.setUniform4f("tintColor", mTintColor);
    shader.setUniform1f("tint", gc * mTint);
    shader.setUniform1f("hueAdjust", gc * mHue * kTurn);
    shader.setUniform1f("saturation", gc * mSaturation + 1);
    shader.setUniform1f("brightness", gc * mBrightness);
    shader.setUniform1f("contrast", gc * mContrast + 1);
}

}  // namespace Core
}  // namespace Orvanta

DN_REGISTER_EFFECT(TransitionKitHelper, "DN_Transition_Kit", Orvanta::Core::TransitionKit)
