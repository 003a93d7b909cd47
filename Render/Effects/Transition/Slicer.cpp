/*
 * Cuts the picture into parallel slices, shifts each along its own length by a random amount and
 * can lay a second layer's picture over about half of them. prepareForFrame loads the parameters,
 * drawSelf fetches the second picture and starts the shared draw, and setUniforms hands everything
 * to the shader. mSecond links the last two steps and is filled for the length of one draw. The
 * slices exist only in the shader, where each pixel finds its own slice by walking from the start
 * point.
 */
#include "Effects/Transition/Slicer.h"

#include <algorithm>

#include "Composition/RenderEffectManager.h"
#include "Effects/Transition/WipeCorner.h"
#include "GL/Driver.h"
#include "GL/GLBase.h"
#include "GL/GLShader.h"
#include "Manager/RenderManager.h"

namespace Orvanta {
namespace Core {

namespace {

// The slice walk stops after kMaxSlices slices (at least a pixel each);
// llvmpipe skips loops whose bound is 32768 or more.
const char* const kHead =
    "precision highp float;\n"
    "varying highp vec2 uv;\n"
    "uniform sampler2D t0;\n"
    "uniform sampler2D t1;\n"
    "uniform float t0_flip;\n"
    "uniform float t1_flip;\n"
    "uniform float hasCustomLayer;\n"
    "uniform vec2 viewSize;\n"
    "uniform vec2 startPoint;\n"
    "uniform vec4 corner;\n"
    "uniform vec4 corner2;\n"
    "uniform float angle;\n"
    "uniform float count;\n"
    "uniform float offsetRandom;\n"
    "uniform float offsetRandomSeed;\n"
    "uniform float bothDirection;\n"
    "uniform float sizeRandom;\n"
    "uniform float sizeRandomSeed;\n"
    "uniform float layerRandomSeed;\n"
    "uniform float layerAlpha;\n"
    "uniform int edgeType;\n"
    "const int kMaxSlices = 16384;\n";

// Each pixel adds up slice sizes until they pass its distance d. Sizes depend only on index and
// seed, so all pixels find the same borders. With M = 1000, count 10 and no size randomness, d =
// 250 passes 100 and 200 and lands in slice 2. The minimum of 1 keeps the walk moving when
// randomness shrinks a slice to nothing. A position of 1.3 reads 0.3 with edge type 1, 0.7 with
// type 2, and is transparent with type 0. frag counts y from the top, hence c.y is turned back
// before reading.
const char* const kBody =
    "float nrand(vec2 n) {\n"
    "    return fract(sin(dot(n, vec2(12.98, 78.233))) * 58.54);\n"
    "}\n"
    "float random(vec2 n, float limit) {\n"
    "    return (nrand(n) * 2.0 - 1.0) * limit;\n"
    "}\n"
    "vec4 normalBlend(vec4 prev, vec4 src) {\n"
    "    return vec4(mix(prev.rgb, src.rgb, src.a), prev.a * (1.0 - src.a) + src.a);\n"
    "}\n"
    "vec2 edgeMap(vec2 t) {\n"
    "    if (edgeType == 1) {\n"
    "        return abs(fract(t));\n"
    "    }\n"
    "    if (edgeType == 2) {\n"
    "        vec2 f = fract(t);\n"
    "        return mix(f, 1.0 - f, mod(floor(t), 2.0));\n"
    "    }\n"
    "    return t;\n"
    "}\n"
    "float insideAlpha(vec2 t) {\n"
    "    if (edgeType != 0) {\n"
    "        return 1.0;\n"
    "    }\n"
    "    return (all(greaterThanEqual(t, vec2(0.0))) && all(lessThan(t, vec2(1.0)))) ? 1.0 : 0.0;\n"
    "}\n"
    "vec4 readAt(sampler2D tex, vec2 c, float flip) {\n"
    "    return texture2D(tex, vec2(c.x, c.y * sign(flip) + step(flip, 0.0)));\n"
    "}\n"
    "float sliceSize(float index, float seg) {\n"
    "    return max(1.0, seg + random(vec2(index, sizeRandomSeed), sizeRandom) * seg);\n"
    "}\n"
    "void main() {\n"
    "    vec2 frag = vec2(uv.x, 1.0 - uv.y) * viewSize;\n"
    "    float a = angle * 0.017453292519943;\n"
    "    vec2 on = vec2(sin(a), cos(a));\n"
    "    float M = pointToLineLength(corner.xy, vec2(0.0), on) + pointToLineLength(corner.zw, vec2(0.0), on);\n"
    "    float d = pointToLineLength(frag, startPoint, startPoint + on);\n"
    "    float seg = M / count;\n"
    "    float index = 0.0;\n"
    "    float end = sliceSize(index, seg);\n"
    "    for (int i = 0; i < kMaxSlices; ++i) {\n"
    "        if (d > end) {\n"
    "            index += 1.0;\n"
    "            end += sliceSize(index, seg);\n"
    "        } else {\n"
    "            break;\n"
    "        }\n"
    "    }\n"
    "    vec2 offsetSeed = vec2(index, offsetRandomSeed + 2.0);\n"
    "    float o = mix(nrand(offsetSeed) * offsetRandom, random(offsetSeed, offsetRandom), bothDirection) * M;\n"
    "    vec2 t = (frag + o * on) / viewSize;\n"
    "    vec2 c = edgeMap(t);\n"
    "    c.y = 1.0 - c.y;\n"
    "    float inside = insideAlpha(t);\n"
    "    vec4 c0 = readAt(t0, c, t0_flip) * inside;\n"
    "    vec4 c1 = readAt(t1, c, t1_flip) * inside;\n"
    "    c1.a *= layerAlpha;\n"
    "    c1 = mix(c0, normalBlend(c0, c1), hasCustomLayer);\n"
    "    gl_FragColor = nrand(vec2(index, layerRandomSeed + 4.0)) >= 0.4999 ? c1 : c0;\n"
    "}\n";

// The distance helper goes in before kBody, which calls it, and after kHead, which sets the
// default float precision.
std::string fragmentSource() {
    return std::string(kHead) + WipeCorner::kPointToLineLength + kBody;
}

}  // namespace

Slicer::Slicer(RenderLayer* layer) : GeneralEffectBase(layer, "DN_Slicer") {
    setShader(fragmentSource(), EffectQuad::kPlainVertexShader);
    // The name has to match the sampler that kHead declares for the input picture.
    setSamplerName("t0");
}

// The copy sets its own shader from the same fixed text and binds its own parameters. loadParams
// is called with its class name, as virtual dispatch in a constructor would not reach a further
// derived class anyway.
Slicer::Slicer(const Slicer& other) : GeneralEffectBase(other) {
    setShader(fragmentSource(), EffectQuad::kPlainVertexShader);
    setSamplerName("t0");
    Slicer::loadParams();
}

Slicer::~Slicer() = default;

// The angle and size must be the ones sent as "angle" and "viewSize", because the shader measures
// every distance from the start point written here.
void Slicer::CalculateCorner(GLShader* shader, float angle, const Vec2& size, const std::string& startName,
                             const std::string& cornerName, const std::string& corner2Name) {
    WipeCorner::write(shader, angle, size, WipeCorner::kFromTopTurningRight, true, startName, cornerName,
                      corner2Name);
}

void Slicer::loadParams() {
    // Binding goes by position, so slot i holds parameter i and slot 0 stays unused.
    // prepareForFrame relies on these numbers; a reordered parameter list would load values into
    // the wrong members.
    for (int i = 1; i <= 11; ++i) {
        mBound[i] = bindParam(i);
    }
}

void Slicer::prepareForFrame(const TimeUnit& time) {
    const long f = time.frame(false);
    GeneralEffectParam1::LoadParamValueForFrame(mBound[1], f, &mCount);
    // The shader divides the picture's extent by the count, so 0 or a negative number must not get
    // through.
    mCount = std::max(mCount, 1);
    GeneralEffectParam1::LoadParamValueForFrame(mBound[2], f, &mAngle);
    GeneralEffectParam1::LoadParamValueForFrame(mBound[3], f, &mSizeRandom, true);
    GeneralEffectParam1::LoadParamValueForFrame(mBound[4], f, &mSizeSeed);
    GeneralEffectParam1::LoadParamValueForFrame(mBound[5], f, &mOffset, true);
    GeneralEffectParam1::LoadParamValueForFrame(mBound[6], f, &mOffsetSeed);
    GeneralEffectParam1::LoadParamValueForFrame(mBound[7], f, &mBothDirections);
    GeneralEffectParam1::LoadParamValueForFrame(mBound[8], f, &mLayerId);
    GeneralEffectParam1::LoadParamValueForFrame(mBound[9], f, &mLayerAlpha, true);
    GeneralEffectParam1::LoadParamValueForFrame(mBound[10], f, &mLayerSeed);
    // The shader compares this value with 0, 1 and 2: clear outside the picture, repeat, mirror.
    GeneralEffectParam1::LoadParamValueForFrame(mBound[11], f, &mEdgeType, true);
    GeneralEffectBase::prepareForFrame(time);
}

void Slicer::drawSelf(GLTexture input, const TimeUnit& time) {
    if (!mShader) {
        return;
    }
    // This must come before the draw, since setUniforms reads mSecond to decide whether a second
    // picture is present. The empty texture has id 0, which means none.
    mSecond = layerPictureFromParam(mLayerId, input, time, GLTexture());
    drawCommon(*mShader, input, time);
    // Unit 1 was bound only if there was a second picture. It is released and unit 0 made active
    // again, so that later draws do not inherit this state.
    if (mSecond.id != 0) {
        OpenGLSuite* gl = Driver::GL();
        gl->glActiveTexture(GL_TEXTURE1);
        gl->glBindTexture(GL_TEXTURE_2D, 0);
        gl->glActiveTexture(GL_TEXTURE0);
    }
    // Dropped after each draw, so the next frame cannot pick up an old texture id.
    mSecond = GLTexture();
}

void Slicer::setUniforms(GLShader& shader, const TimeUnit&) {
    const Vec2i size = workingSize();
    const Vec2 view(static_cast<float>(size.x), static_cast<float>(size.y));
    CalculateCorner(&shader, mAngle, view, "startPoint", "corner", "corner2");
    shader.setUniform2f("viewSize", view);
    shader.setUniform1f("t0_flip", EffectQuad::flipValue(getSourceTexture()));
    // Without a second picture the shader still samples t1, but hasCustomLayer 0 mixes that result
    // out completely, so both outcomes of the per-slice choice look the same.
    if (mSecond.id != 0) {
        shader.setUniform1f("hasCustomLayer", 1);
        shader.setUniformTexture("t1", GL_TEXTURE_2D, static_cast<int>(mSecond.id), 1);
        shader.setUniform1f("t1_flip", EffectQuad::flipValue(mSecond));
        // Texture calls act on the active unit, so the code that follows must find unit 0
        // selected.
        Driver::GL()->glActiveTexture(GL_TEXTURE0);
    } else {
        shader.setUniform1f("hasCustomLayer", 0);
    }
    shader.setUniform1f("angle", mAngle);
    shader.setUniform1f("count", static_cast<float>(mCount));
    shader.setUniform1f("offsetRandom", mOffset);
    // The seeds are scaled down before they enter the hash, 1234 becoming 0.1234. The shader adds
    // 2 to this one and 4 to the layer seed, so equal seeds still give different numbers for size,
    // shift and layer choice.
    shader.setUniform1f("offsetRandomSeed", static_cast<float>(mOffsetSeed / 10000.0));
    shader.setUniform1f("bothDirection", mBothDirections ? 1.0f : 0.0f);
    shader.setUniform1f("sizeRandom", mSizeRandom);
    shader.setUniform1f("sizeRandomSeed", static_cast<float>(mSizeSeed / 10000.0));
    shader.setUniform1f("layerRandomSeed", static_cast<float>(mLayerSeed / 10000.0));
    shader.setUniform1f("layerAlpha", mLayerAlpha);
    shader.setUniform1i("edgeType", mEdgeType);
}

}  // namespace Core
}  // namespace Orvanta

DN_REGISTER_EFFECT(SlicerHelper, "DN_Slicer", Orvanta::Core::Slicer)
