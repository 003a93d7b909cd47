/*
 * Draws neon strokes in two steps: a DistanceField pass turns the input's shape into a distance
 * map, then one quad evaluates each stroke per pixel from that map. prepareForFrame loads and
 * limits the parameter values and creates the DistanceField, so it has to run before drawSelf,
 * which draws nothing without one. The neon shader is built on the first draw. Both objects are
 * owned here as raw pointers; releaseGL deletes them for unprepare and for the destructor, and the
 * next prepareForFrame and draw make them again.
 */
#include "Effects/Stylize/NeonEffect.h"

#include <algorithm>
#include <cmath>

#include "Composition/LayerSizeExtendData.h"
#include "Composition/RenderEffectManager.h"
#include "Composition/RenderLayer.h"
#include "Effects/Stylize/DistanceField.h"
#include "GL/Driver.h"
#include "GL/GLShader.h"
#include "Log/corelog.h"
#include "Manager/RenderManager.h"
#include "Manager/RenderSettings.h"

namespace Orvanta {
namespace Core {

namespace {

// flip must be 1 or -1: 1 gives y unchanged, -1 gives 1 - y, and 0 would collapse y to the
// constant 1.
const char* const kNeonVertex =
    "attribute vec2 position;\n"
    "attribute vec2 input_uv;\n"
    "uniform lowp float flip;\n"
    "varying highp vec2 uv;\n"
    "void main() {\n"
    "    uv = vec2(input_uv.x, input_uv.y * sign(flip) + step(flip, 0.0));\n"
    "    gl_Position = vec4(position, 0.0, 1.0);\n"
    "}\n";

}  // namespace

// Distances are fractions of the end distance, so a stroke at 1.0 lies at that distance. With
// start 1, end 100 and three strokes, the positions are 0.01, 0.505 and 1.0; a single stroke sits
// at the start. The strokes are summed, and the last line divides by alpha, so the output is not
// premultiplied. GLSL ES restricts loop bounds and uniform array indexing in fragment shaders,
// hence the fixed 256 with a break and the search loop in colorAt. The 256 must follow
// kMaxStrokes, and the 8 must follow kColorSlots.
const char* const NeonEffect::kFragmentShader =
    "varying highp vec2 uv;\n"
    "uniform sampler2D t0;\n"
    "uniform sampler2D t1;\n"
    "uniform highp vec2 viewSize;\n"
    "uniform highp vec4 strokeColors[8];\n"
    "uniform int strokeCount;\n"
    "uniform int colorCount;\n"
    "uniform int colorType;\n"
    "uniform int visibleDirection;\n"
    "uniform highp float visibleSeed;\n"
    "uniform highp float visibleValue;\n"
    "uniform highp float colorSeed;\n"
    "uniform highp float edgeStartDist;\n"
    "uniform highp float edgeEndDist;\n"
    "uniform highp float edgeSize;\n"
    "uniform highp float glowSize;\n"
    "uniform highp float glowAlpha;\n"
    "uniform highp float glowRandom;\n"
    "uniform highp float glowSeed;\n"
    "uniform highp float composite;\n"
    "highp float hash1(highp vec2 p) {\n"
    "    return fract(sin(dot(p, vec2(127.1, 311.7))) * 43758.5453);\n"
    "}\n"
    "vec4 colorAt(int index) {\n"
    "    vec4 c = strokeColors[0];\n"
    "    for (int k = 1; k < 8; k++) {\n"
    "        if (k == index) {\n"
    "            c = strokeColors[k];\n"
    "        }\n"
    "    }\n"
    "    return c;\n"
    "}\n"
    // (position, visibility alpha) of stroke s of n.
    "highp vec2 strokeInfo(highp float s, highp float n, highp float startDist) {\n"
    "    highp float percent = s / max(1.0, n - 1.0);\n"
    "    highp float pos = s < 0.5 ? startDist : startDist + (1.0 - startDist) * percent;\n"
    "    highp float value = percent;\n"
    "    if (visibleDirection == 1) {\n"
    "        value = 1.0 - percent;\n"
    "    } else if (visibleDirection == 2) {\n"
    "        value = step(visibleValue, hash1(vec2(s + 2.0, visibleSeed)));\n"
    "    }\n"
    "    highp float alpha = (value <= visibleValue ? 1.0 : 0.0) * sign(visibleValue);\n"
    "    return vec2(pos, alpha);\n"
    "}\n"
    "vec4 pickColor(highp float s) {\n"
    "    highp float count = float(colorCount);\n"
    "    if (colorType == 1) {\n"
    "        highp float r = hash1(vec2(s / float(strokeCount), colorSeed));\n"
    "        return colorAt(int(floor(min(r * count, count - 0.1))));\n"
    "    }\n"
    "    if (colorType == 2) {\n"
    "        highp float q = s / max(1.0, float(strokeCount) - 1.0) * (count - 1.0);\n"
    "        return mix(colorAt(int(floor(q))), colorAt(int(ceil(q))), fract(q));\n"
    "    }\n"
    "    return colorAt(int(mod(s, count)));\n"
    "}\n"
    "vec4 drawStroke(highp float s, highp float pos, vec4 color, highp float dist, highp float onePix,\n"
    "                highp float width, highp float glow) {\n"
    "    highp float r = hash1(vec2(s + 1.0, glowSeed));\n"
    "    highp float strength = glowAlpha;\n"
    "    if (glowRandom != 0.0 && r < glowRandom) {\n"
    "        strength = r / glowRandom * glowAlpha;\n"
    "    }\n"
    "    highp float d0 = pos;\n"
    "    highp float d1 = pos + width;\n"
    "    highp float middle = pos + width * 0.5;\n"
    "    highp float g = dist < middle ? smoothstep(d0 - glow, d0, dist) : 1.0 - smoothstep(d1, d1 + glow, dist);\n"
    "    vec4 glowColor = color * pow(g, 1.0 / 2.2) * strength;\n"
    "    highp float v = dist < middle ? smoothstep(d0, d0 + onePix, dist) : 1.0 - smoothstep(d1, d1 + onePix, dist);\n"
    "    highp float edge = clamp(abs(dist - middle) / (width * 0.5), 0.0, 1.0);\n"
    "    edge = mix(1.0, edge * edge, clamp(strength * 10.0, 0.0, 1.0));\n"
    "    edge = clamp(edge, 0.001, 1.0);\n"
    "    vec4 strokeColor = vec4(color.rgb / edge * v, color.a * v);\n"
    "    return glowColor + strokeColor;\n"
    "}\n"
    "vec4 blend(vec4 prev, vec4 src) {\n"
    "    float a = src.a + prev.a * (1.0 - src.a);\n"
    "    if (a <= 0.0) {\n"
    "        return vec4(0.0);\n"
    "    }\n"
    "    vec3 rgb = (1.0 - src.a / a) * prev.rgb +\n"
    "               (src.a / a) * ((1.0 - prev.a) * src.rgb + prev.a * min(vec3(1.0), prev.rgb + src.rgb));\n"
    "    return vec4(rgb, a);\n"
    "}\n"
    "void main() {\n"
    "    highp float dist = texture2D(t0, gl_FragCoord.xy / viewSize).r;\n"
    "    highp float end = max(edgeEndDist, 0.001);\n"
    "    highp float onePix = 2.0 / end;\n"
    "    highp float width = max(edgeSize / end, 0.0001);\n"
    "    highp float glow = max(glowSize / end, 0.0001);\n"
    "    highp float startDist = edgeStartDist / end;\n"
    "    vec4 sum = vec4(0.0);\n"
    "    for (int s = 0; s < 256; s++) {\n"
    "        if (s >= strokeCount) {\n"
    "            break;\n"
    "        }\n"
    "        highp float fs = float(s);\n"
    "        highp vec2 info = strokeInfo(fs, float(strokeCount), startDist);\n"
    "        vec4 color = pickColor(fs);\n"
    "        color.a *= info.y;\n"
    "        sum += drawStroke(fs, info.x, color, dist, onePix, width, glow);\n"
    "    }\n"
    "    vec4 origin = texture2D(t1, uv);\n"
    "    vec4 result = mix(sum, blend(origin, sum), composite);\n"
    "    gl_FragColor = result.a > 0.0 ? vec4(result.rgb / result.a, result.a) : vec4(0.0);\n"
    "}\n";

// White stands in for a colour slot until a parameter value is loaded into it.
NeonEffect::NeonEffect(RenderLayer* layer) : GeneralEffectBase(layer, "DN_Neon") {
    for (Color& c : mColors) {
        c = Color(1, 1, 1, 1);
    }
}

// The other effect's shader and distance map are not taken over: releaseGL deletes both pointers,
// so sharing them would delete them twice.
NeonEffect::NeonEffect(const NeonEffect& other) : GeneralEffectBase(other) {
    for (Color& c : mColors) {
        c = Color(1, 1, 1, 1);
    }
    NeonEffect::loadParams();
}

NeonEffect::~NeonEffect() {
    releaseGL();
}

// Parameters are looked up by name, so these strings must match the names in the effect's data
// exactly.
void NeonEffect::loadParams() {
    mTypeParam = bindParam(std::string("Neon Type"));
    mStrokeCountParam = bindParam(std::string("Stroke Count"));
    mStartParam = bindParam(std::string("Start Distance"));
    mEndParam = bindParam(std::string("End Distance"));
    mWidthParam = bindParam(std::string("Stroke Width"));
    mSmoothParam = bindParam(std::string("Smooth"));
    mDirectionParam = bindParam(std::string("Direction"));
    mVisibilityParam = bindParam(std::string("Visibility"));
    mVisibilitySeedParam = bindParam(std::string("Visibility Seed"));
    mColorTypeParam = bindParam(std::string("Color Type"));
    mColorCountParam = bindParam(std::string("Color Count"));
    for (int i = 0; i < kColorSlots; ++i) {
        // Names count from 1 while slots count from 0: slot 0 is "Color 1" and slot 7 is "Color
        // 8".
        mColorParams[i] = paramForName("Color " + std::to_string(i + 1));
    }
    mRandomSeedParam = bindParam(std::string("Random Seed"));
    mGlowSizeParam = bindParam(std::string("Glow Size"));
    mGlowOpacityParam = bindParam(std::string("Glow Opacity"));
    mGlowRandomParam = bindParam(std::string("Glow Random"));
    mGlowRandomSeedParam = bindParam(std::string("Glow Random Seed"));
    mCompositeParam = bindParam(std::string("Composite"));
    mQualityParam = bindParam(std::string("Quality"));
}

// With the default values the reach is 100 + 10 + 50 = 160 and the downscale is 4, giving 40; 32
// is too small and 64 is enough, so the result is 6. The downscale is raised to at least 1 to
// avoid dividing by zero.
int NeonEffect::calculateJFAIteration(int distance, int downscale) {
    const float c = std::ceil(static_cast<float>(distance) / static_cast<float>(std::max(1, downscale)));
    // Starting at 1 means that a distance of 0, or one up to 2 after downscaling, still gets one
    // pass.
    for (int i = 1; i <= 10; ++i) {
        if (std::ldexp(1.0f, i) >= c) {
            return i;
        }
    }
    // Reached when the downscaled distance is above 1024; larger distances get no further passes.
    return 11;
}

void NeonEffect::prepareForFrame(const TimeUnit& time) {
    const long f = time.frame(false);
    using P = GeneralEffectParam1;
    P::LoadParamValueForFrame(mTypeParam, f, &mType, true);
    P::LoadParamValueForFrame(mStrokeCountParam, f, &mStrokeCount);
    P::LoadParamValueForFrame(mStartParam, f, &mStartDistance);
    P::LoadParamValueForFrame(mEndParam, f, &mEndDistance);
    P::LoadParamValueForFrame(mWidthParam, f, &mStrokeWidth);
    P::LoadParamValueForFrame(mSmoothParam, f, &mSmooth);
    P::LoadParamValueForFrame(mDirectionParam, f, &mDirection, true);
    P::LoadParamValueForFrame(mVisibilityParam, f, &mVisibility, true);
    P::LoadParamValueForFrame(mVisibilitySeedParam, f, &mVisibilitySeed);
    P::LoadParamValueForFrame(mColorTypeParam, f, &mColorType, true);
    P::LoadParamValueForFrame(mColorCountParam, f, &mColorCount);
    // The count comes from a parameter, so it is limited before it indexes the arrays. Slots past
    // the count are not loaded and keep their earlier colour.
    const int colors = std::min(std::max(mColorCount, 0), kColorSlots);
    for (int i = 0; i < colors; ++i) {
        P::LoadParamValueForFrame(mColorParams[i], f, &mColors[i]);
    }
    P::LoadParamValueForFrame(mRandomSeedParam, f, &mRandomSeed);
    P::LoadParamValueForFrame(mGlowSizeParam, f, &mGlowSize);
    P::LoadParamValueForFrame(mGlowOpacityParam, f, &mGlowOpacity, true);
    P::LoadParamValueForFrame(mGlowRandomParam, f, &mGlowRandom, true);
    P::LoadParamValueForFrame(mGlowRandomSeedParam, f, &mGlowRandomSeed);
    P::LoadParamValueForFrame(mCompositeParam, f, &mComposite, true);
    P::LoadParamValueForFrame(mQualityParam, f, &mQuality, true);
    // Keeps the start fraction in the shader at or below 1. Above that, 1 - startDist would be
    // negative and the later strokes would run back towards the edge.
    if (mStartDistance > mEndDistance) {
        mStartDistance = mEndDistance;
    }
    // The shader's loop ends at 256, so a larger count could not be drawn in full. The flag
    // belongs to the object and is not reset here, so the message does not repeat on each frame.
    if (mStrokeCount > kMaxStrokes) {
        if (!mReportedStrokeCount) {
            DNLogError("%s: stroke count %d held at %d", matchName().c_str(), mStrokeCount, kMaxStrokes);
            mReportedStrokeCount = true;
        }
        mStrokeCount = kMaxStrokes;
    }
    // Made again after unprepare, which deletes it. drawSelf relies on this and does not create
    // one itself.
    if (!mDistanceField) {
        mDistanceField = new DistanceField(ratioManager());
    }
    GeneralEffectBase::prepareForFrame(time);
}

// Does nothing once the shader exists, so drawSelf can call it on each draw. The attribute
// locations are given straight after creation because GL applies them when the program is linked.
void NeonEffect::buildShader() {
    if (!mNeonShader) {
        mNeonShader = new GLShader(kNeonVertex, kFragmentShader);
        mNeonShader->addAttributeBinding("position", 0);
        mNeonShader->addAttributeBinding("input_uv", 1);
    }
}

GLTexture NeonEffect::getOutputTexture() {
    // Names the RenderPass version directly, so an override in a class between the two is not run.
    return RenderPass::getOutputTexture();
}

void NeonEffect::drawSelf(GLTexture input, const TimeUnit&) {
    // Returns before touching any GL state, so the target keeps what it held.
    if (input.id == 0 || !mDistanceField) {
        return;
    }
    Vec2 size;
    // The size comes from this effect when it has its own or has no parent. Otherwise it is the
    // parent's content size, and the parent's width and height stand in when both content sides
    // are 0.
    if (mUseOwnSize || !mParent) {
        size.set(static_cast<float>(width(false)), static_cast<float>(height(false)));
    } else {
        const Vec2i content = mParent->layerSizeExtendData().contentSize;
        if (content.x == 0 && content.y == 0) {
            size.set(static_cast<float>(mParent->width(false)), static_cast<float>(mParent->height(false)));
        } else {
            size.set(static_cast<float>(content.x), static_cast<float>(content.y));
        }
    }
    // A quality below 0 draws at full resolution.
    const int downscale = std::max(1, mQuality + 1);
    // The farthest distance at which a stroke or its glow can still show, since the last stroke
    // starts at the end distance. The cap of 1e9 keeps the later cast to int in range, and the max
    // with 0 does the same for negative sums.
    const float reach = std::min(1e9f, std::ceil(mEndDistance + mStrokeWidth + mGlowSize));
    const int iterations = calculateJFAIteration(static_cast<int>(std::max(0.0f, reach)), downscale);
    // Must come before the neon quad is drawn, which samples this result as t0.
    mDistanceField->draw(input, size, downscale, iterations, mType, mEndDistance, mSmooth);

    // The shader divides gl_FragCoord by this size to find its place in the distance map, so it is
    // in scaled pixels, not layer units.
    const Vec2 view(scaleByRatio(size.x), scaleByRatio(size.y));
    buildShader();
    OpenGLSuite* gl = Driver::GL();
    // The shader mixes the strokes with the layer itself, so GL blending would mix the result a
    // second time with the target's old content.
    gl->glDisable(GL_BLEND);
    mNeonShader->useProgram();
    // Checked after useProgram; a program of 0 means there is nothing to draw with, and setting
    // uniforms would have no target.
    if (mNeonShader->program() == 0) {
        return;
    }
    mNeonQuad.bind(*mNeonShader);
    float colors[4 * kColorSlots];
    for (int i = 0; i < kColorSlots; ++i) {
        // Four floats per slot in r, g, b, a order, so the green of slot 2 is at 4 * 2 + 1 = 9.
        // The whole array is sent, whatever the colour count.
        colors[4 * i] = mColors[i].r();
        colors[4 * i + 1] = mColors[i].g();
        colors[4 * i + 2] = mColors[i].b();
        colors[4 * i + 3] = mColors[i].a();
    }
    mNeonShader->setUniform4fv("strokeColors", colors, kColorSlots);
    // A negative count becomes 0, which ends the shader's loop at once and leaves the strokes
    // empty. The upper limit was applied in prepareForFrame.
    mNeonShader->setUniform1i("strokeCount", std::max(0, mStrokeCount));
    // At least 1, because the shader takes the stroke number modulo this count. A count of 0
    // therefore paints with the first slot.
    mNeonShader->setUniform1i("colorCount", std::min(std::max(mColorCount, 1), kColorSlots));
    // 1 picks a hashed colour per stroke, 2 spreads the colours as a gradient, and other values
    // cycle through them. For 2, with five strokes and three colours, stroke 1 gets 1 / 4 * 2 =
    // 0.5, halfway between the first two colours.
    mNeonShader->setUniform1i("colorType", mColorType);
    // 0 shows strokes from the first on, 1 from the last back, 2 a hashed choice. With five
    // strokes and visibility 0.5, 0 shows the first three and 1 the last three.
    mNeonShader->setUniform1i("visibleDirection", mDirection);
    // Second argument of the shader's hash, so a seed of 1234 gives 0.1234. The two other seeds
    // are scaled the same way, but each use has a different first argument, so equal seeds do not
    // give equal patterns.
    mNeonShader->setUniform1f("visibleSeed", static_cast<float>(mVisibilitySeed) / 10000.0f);
    // The shader also multiplies by the sign of this value, so 0 hides the first stroke too,
    // although its fraction 0 would pass the comparison.
    mNeonShader->setUniform1f("visibleValue", mVisibility);
    mNeonShader->setUniform1f("colorSeed", static_cast<float>(mRandomSeed) / 10000.0f);
    // These lengths share one scale, so it cancels when the shader divides by the end distance: at
    // half size a width of 10 over 100 becomes 5 over 50, still 0.1. The soft edge is 2 / end, so
    // it stays two pixels wide.
    mNeonShader->setUniform1f("edgeStartDist", scaleByRatio(mStartDistance));
    mNeonShader->setUniform1f("edgeEndDist", scaleByRatio(mEndDistance));
    mNeonShader->setUniform1f("edgeSize", scaleByRatio(mStrokeWidth));
    mNeonShader->setUniform1f("glowSize", scaleByRatio(mGlowSize));
    mNeonShader->setUniform1f("glowAlpha", mGlowOpacity);
    // The shader divides by this value, so very small ones are switched off. At 0.5, a stroke
    // whose hash is 0.2 glows at 0.2 / 0.5 = 0.4 of the opacity, and one whose hash is 0.5 or more
    // keeps it in full.
    mNeonShader->setUniform1f("glowRandom", mGlowRandom < 0.01f ? 0.0f : mGlowRandom);
    mNeonShader->setUniform1f("glowSeed", static_cast<float>(mGlowRandomSeed) / 10000.0f);
    // Mix weight between the strokes alone at 0 and the strokes blended over the layer at 1.
    mNeonShader->setUniform1f("composite", static_cast<float>(mComposite));
    mNeonShader->setUniform2f("viewSize", view.x, view.y);
    mNeonShader->setUniformTexture("t0", GL_TEXTURE_2D, static_cast<int>(mDistanceField->readTexture()), 0);
    mNeonShader->setUniformTexture("t1", GL_TEXTURE_2D, static_cast<int>(input.id), 1);
    // Affects the layer lookup alone; the distance map is read by pixel position and is not
    // flipped.
    mNeonShader->setUniform1f("flip", input.flip ? -1.0f : 1.0f);
    mNeonQuad.drawFan();
    mNeonQuad.unbind(*mNeonShader);
    // Unit 1 is cleared first so that unit 0, GL's default, is the active one on return.
    gl->glActiveTexture(GL_TEXTURE1);
    gl->glBindTexture(GL_TEXTURE_2D, 0);
    gl->glActiveTexture(GL_TEXTURE0);
    gl->glBindTexture(GL_TEXTURE_2D, 0);
}

// The pointers are nulled so that a second call, such as the destructor's after unprepare, deletes
// nothing twice, and so that buildShader and prepareForFrame see that new objects are needed.
void NeonEffect::releaseGL() {
    delete mNeonShader;
    mNeonShader = nullptr;
    delete mDistanceField;
    mDistanceField = nullptr;
    mNeonQuad.release();
}

void NeonEffect::unprepare() {
    // Goes before the base's own clean-up. Another prepareForFrame is needed before drawSelf will
    // draw again.
    releaseGL();
    GeneralEffectBase::unprepare();
}

}  // namespace Core
}  // namespace Orvanta

// Uses the same name as the one the constructor passes to the base; the two must be kept equal.
DN_REGISTER_EFFECT(NeonEffectHelper, "DN_Neon", Orvanta::Core::NeonEffect)
