/*
 * Draws repeated copies of the picture, each cut to a geometric shape and given a shadow or a
 * stroke, over the picture itself. prepareForFrame reads the parameters and drops the shader when
 * the shape kind changes; drawSelf then builds a new one by joining the common fragment source
 * with the distance function of that kind. setUniforms works out one inverse transform per copy,
 * so the shader can go from an output pixel back to the picture. A kind outside 1 to 9 has no
 * distance function, and the picture is passed through.
 */
#include "Effects/Stylize/ShapeEcho.h"

#include "Composition/LayerSizeExtendData.h"
#include "Composition/RenderEffectManager.h"
#include "Composition/RenderLayer.h"
#include "Effects/Common/EffectData.h"
#include "GL/GLShader.h"
#include "Log/corelog.h"

namespace Orvanta {
namespace Core {

namespace {

// Opens a function that each kind's text must close. The signature must stay equal to the one
// declared in kFragmentShader, or the call there finds no definition.
const char* const kHead =
    "highp float shapeFunc(highp vec2 u, highp vec2 o, highp float s1, highp float s2) {\n";

// Builds a regular polygon's distance function. The angle is measured from the middle of the
// nearest sector, so cos times the length is the distance along that side's normal; subtracting s1
// makes it 0 on the side and negative inside. A sector of 2.094 is a third of a full turn and
// gives three sides.
std::string polygon(const char* offset, const char* sector) {
    return std::string(kHead) + "    highp vec2 P = o - u;\n    highp float a = atan(P.x, P.y) + " + offset +
           ";\n    return cos(floor(0.5 + a / " + sector + ") * " + sector + " - a) * length(P) - s1;\n}\n";
}

}  // namespace

// The distance d is in pixels, positive where the picture shows. The edge weight is cut to 0 from
// d = 1 upwards, so the shadow or stroke lies outside the cut: a stroke of width 10 is full down
// to d = -9 and gone at -10. The loop runs from 19 down to 0, which leaves echo 0 on top. Lookups
// outside the picture are mirrored. The two arrays of 20 and the loop start must change together
// with kMaxEchoes.
const char* const ShapeEcho::kFragmentShader =
    "varying highp vec2 uv;\n"
    "uniform sampler2D videoTexture;\n"
    "uniform lowp float flip;\n"
    "uniform highp vec2 viewPort;\n"
    "uniform highp float shapeSize1;\n"
    "uniform highp float shapeSize2;\n"
    "uniform highp vec2 center;\n"
    "uniform highp float drawShadow;\n"
    "uniform highp float shadowSize;\n"
    "uniform highp float shadowAlpha;\n"
    "uniform highp vec4 shadowColor;\n"
    "uniform int instances;\n"
    "uniform highp float shapeSize1Offset;\n"
    "uniform highp float shapeSize2Offset;\n"
    "uniform highp float opacityOffset;\n"
    "uniform highp float bgAlpha;\n"
    "uniform highp float alphaFactor;\n"
    "uniform highp mat3 transforms[20];\n"
    "uniform highp float echoVisible[20];\n"
    "uniform highp mat3 shapeTransform;\n"
    "highp float shapeFunc(highp vec2 u, highp vec2 o, highp float s1, highp float s2);\n"
    "highp vec4 blendOver(highp vec4 under, highp vec4 over) {\n"
    "    return vec4((1.0 - over.a) * under.rgb + over.a * over.rgb, over.a + under.a * (1.0 - over.a));\n"
    "}\n"
    "highp float mirrored(highp float t) {\n"
    "    t = abs(t);\n"
    "    highp float f = fract(t);\n"
    "    return mod(floor(t), 2.0) == 0.0 ? f : 1.0 - f;\n"
    "}\n"
    "highp float edgeWeight(highp float d, highp float w) {\n"
    "    highp float e = d - 1.0;\n"
    "    highp float soft = 1.0 - smoothstep(0.0, max(w, 1e-4), abs(e));\n"
    "    highp float stroke = 1.0 - smoothstep(w, w + 1.0, abs(e));\n"
    "    return clamp(mix(mix(stroke, soft, drawShadow), 0.0, step(0.0, e)), 0.0, 1.0);\n"
    "}\n"
    "highp vec4 echo(int i, highp vec2 pos) {\n"
    "    highp float fi = float(i);\n"
    "    highp vec2 p = (transforms[i] * vec3(pos, 1.0)).xy;\n"
    "    highp vec2 q = (shapeTransform * vec3(p, 1.0)).xy;\n"
    "    highp float d = alphaFactor * shapeFunc(q, center, shapeSize1 + fi * shapeSize1Offset,\n"
    "                                            shapeSize2 + fi * shapeSize2Offset);\n"
    "    highp float a = smoothstep(0.0, 1.0, d);\n"
    "    highp float edge = edgeWeight(d, shadowSize);\n"
    "    highp vec2 t = vec2(p.x / viewPort.x, (1.0 - p.y / viewPort.y) * sign(flip) + step(flip, 0.0));\n"
    "    highp vec4 color = texture2D(videoTexture, vec2(mirrored(t.x), mirrored(t.y)));\n"
    "    color.a *= a;\n"
    "    color = blendOver(vec4(shadowColor.rgb, shadowColor.a * edge * edge * shadowAlpha), color);\n"
    "    color.a *= clamp(1.0 - opacityOffset * fi, 0.0, 1.0);\n"
    "    return color;\n"
    "}\n"
    "void main() {\n"
    "    highp vec2 pos = vec2(uv.x, 1.0 - uv.y) * viewPort;\n"
    "    highp vec4 background = texture2D(videoTexture, vec2(uv.x, uv.y * sign(flip) + step(flip, 0.0)));\n"
    "    background.a *= bgAlpha;\n"
    "    for (int i = 19; i >= 0; --i) {\n"
    "        if (i < instances && echoVisible[i] > 0.5) {\n"
    "            background = blendOver(background, echo(i, pos));\n"
    "        }\n"
    "    }\n"
    "    gl_FragColor = background;\n"
    "}\n";

// Each text returns a value that is negative inside the shape and positive outside, which
// alphaFactor in setUniforms relies on.
std::string ShapeEcho::shapeFunc(int kind) {
    const std::string head = kHead;
    switch (kind) {
        case 1:
            return head + "    return length(u - o) - s1;\n}\n";
        // A ring between the radii s2 and s1. With 300 and 50, a pixel at distance 100 gives
        // max(-200, -50) = -50, so it is inside.
        case 2:
            return head + "    highp float l = length(o - u);\n    return max(l - s1, -(l - s2));\n}\n";
        // A cross turned by 45 degrees. The arms reach s1 / 2 from the centre and are s1 / 2 - s2
        // wide to each side: 150 and 100 for sizes 300 and 50.
        case 3:
            return head +
                   "    highp vec2 P = o - u;\n"
                   "    highp float h = 1.4142135623730951 / 2.0;\n"
                   "    highp float x = h * (P.x - P.y);\n"
                   "    highp float y = h * (P.x + P.y);\n"
                   "    highp float r1 = max(abs(x - s2), abs(x + s2));\n"
                   "    highp float r2 = max(abs(y - s2), abs(y + s2));\n"
                   "    highp float r3 = max(abs(x), abs(y));\n"
                   "    return max(min(r1, r2), r3) - s1 / 2.0;\n}\n";
        // The offset is half a sector here and in the other two polygons, which turns the shape so
        // that a corner lies where a side's middle would be.
        case 4:
            return polygon("1.0471975511965976", "2.0943951023931953");
        case 5:
            // A rectangle whose half width is s1 and half height s2, so a size of 300 is 600 wide.
            // The first term measures outside it and the second inside.
            return head +
                   "    highp vec2 d = max((o - vec2(s1, s2)) - u, u - (o + vec2(s1, s2)));\n"
                   "    return length(max(vec2(0.0), d)) + min(0.0, max(d.x, d.y));\n}\n";
        case 6:
            return polygon("0.5235987755982988", "1.0471975511965976");
        case 7:
            return polygon("0.39269908169872414", "0.7853981633974483");
        // A T shape: the arm along y is shifted by s2 to one side, so its outer edge meets the end
        // of the stem. With 300 and 50 it covers x from -50 to 150.
        case 8:
            return head +
                   "    highp vec2 P = o - u;\n"
                   "    highp float x = -P.y;\n"
                   "    highp float y = P.x;\n"
                   "    highp float r1 = max(abs(x - s2 + s2), abs(x - s2 - s2));\n"
                   "    highp float r2 = max(abs(y - s2), abs(y + s2));\n"
                   "    highp float r3 = max(abs(x), abs(y));\n"
                   "    return max(min(r1, r2), r3) - s1 / 2.0;\n}\n";
        // A square of half side s1, turned by 45 degrees, with the quarter where x and y are both
        // positive cut away. s2 has no effect on this kind.
        case 9:
            return head +
                   "    highp vec2 P = o - u;\n"
                   "    highp float x = (P.x - P.y) / 1.4142135623730951;\n"
                   "    highp float y = (P.x + P.y) / 1.4142135623730951;\n"
                   "    highp float r1 = max(abs(x), abs(y)) - s1;\n"
                   "    highp float r2 = max(abs(x - s1), abs(y - s1)) - s1;\n"
                   "    return max(r1, -r2);\n}\n";
        // An empty text leaves the shader without its distance function, so drawSelf must turn
        // such kinds away before building.
        default:
            return std::string();
    }
}

std::string ShapeEcho::shapeFunc() const {
    return shapeFunc(mKind);
}

// No shader is set here, because its source depends on the kind, which prepareForFrame reads.
ShapeEcho::ShapeEcho(RenderLayer* layer) : GeneralEffectBase(layer, "DN_Shape_Echo") {
    setSamplerName("videoTexture");
}

ShapeEcho::ShapeEcho(const ShapeEcho& other) : GeneralEffectBase(other) {
    // Drops a shader that the base may have set up, so that buildShader makes one for this
    // object's own kind.
    deleteShader();
    ShapeEcho::loadParams();
}

ShapeEcho::~ShapeEcho() = default;

void ShapeEcho::loadParams() {
    for (int i = 0; i < 27; ++i) {
        // Slot and parameter index are the same number, so the indices in prepareForFrame are
        // parameter indices.
        mParams[i] = paramForIndex(i);
    }
}

void ShapeEcho::prepareForFrame(const TimeUnit& time) {
    const long f = time.frame(false);
    // A parameter that is absent leaves the fallback.
    auto number = [&](int index, float fallback) {
        float value = fallback;
        GeneralEffectParam1::LoadParamValueForFrame(mParams[index], f, &value);
        return value;
    };
    // Dividing values keep their last value while absent.
    auto percent = [&](int index, float& value) {
        if (mParams[index]) {
            GeneralEffectParam1::LoadParamValueForFrame(mParams[index], f, &value, true);
        }
    };
    auto vec = [&](int index, Vec2 fallback) {
        GeneralEffectParam1::LoadParamValueForFrame(mParams[index], f, &fallback);
        return fallback;
    };
    auto colour = [&](int index) {
        Color value;
        GeneralEffectParam1::LoadParamValueForFrame(mParams[index], f, &value);
        return value;
    };
    // An absent switch counts as on, because the fallback is 1. Any value other than exactly 1 is
    // off.
    auto on = [&](int index) { return number(index, 1) == 1.0f; };

    const int32_t kind = EffectData::saturateInt(number(1, 1));
    // buildShader keeps an existing shader, so without this deletion a new kind would still be
    // drawn with the old shape.
    if (kind != mKind) {
        mKind = kind;
        deleteShader();
    }
    mSize1 = number(2, 300);
    mSize2 = number(3, 50);
    mCenter = vec(4, Vec2());
    mRotation = number(5, 0);
    mInvert = on(6);
    mHide = on(7);
    mShadow = on(9);
    mShadowWidth = number(10, 100);
    mShadowColor = colour(11);
    percent(12, mShadowOpacity);
    mStrokeWidth = number(13, 10);
    mStrokeColor = colour(14);
    percent(15, mStrokeOpacity);
    int32_t count = EffectData::saturateInt(number(18, 5));
    // The count bounds the loops over arrays of kMaxEchoes entries. A count of -3 becomes 0 and
    // one too large becomes kMaxEchoes, with one message per object.
    if (count < 0 || count > kMaxEchoes) {
        if (!mReportedCount) {
            DNLogError("%s: %d echoes asked for, 0 to %d drawn", matchName().c_str(), count, kMaxEchoes);
            mReportedCount = true;
        }
        count = count < 0 ? 0 : kMaxEchoes;
    }
    mCount = count;
    // Growth is added once per echo number: a size of 300 with a growth of 20 gives echo 3 a size
    // of 360.
    mSizeGrowth = Vec2(number(19, 0), number(20, 0));
    mPositionStep = Vec2(number(21, 0), number(22, 0));
    percent(23, mScaleStep.x);
    percent(24, mScaleStep.y);
    mRotationStep = number(25, 0);
    percent(26, mOpacityStep);
    GeneralEffectBase::prepareForFrame(time);
}

void ShapeEcho::buildShader() {
    if (!mShader) {
        // The shape function goes after the main source, which is possible because that source
        // declares it beforehand.
        setShader(std::string(kFragmentShader) + shapeFunc(), EffectQuad::vertexShader("uv"));
    }
}

void ShapeEcho::drawSelf(GLTexture input, const TimeUnit& time) {
    if (input.id == 0) {
        return;
    }
    // Must come before buildShader, as there is no shape text for these kinds. The flag keeps the
    // message from repeating on each frame.
    if (mKind < 1 || mKind > 9) {
        if (!mReportedKind) {
            DNLogError("%s: shape kind %d is not 1 to 9, the picture passes through", matchName().c_str(),
                       mKind);
            mReportedKind = true;
        }
        passThrough(input);
        return;
    }
    buildShader();
    drawCommon(*mShader, input, time);
}

void ShapeEcho::setUniforms(GLShader& shader, const TimeUnit&) {
    const Vec2i view = workingSize();
    // The parent's offset is added before scaling, since both it and the centre are in unscaled
    // units. Without a parent it is zero. The step below is a difference between positions, so it
    // takes no offset.
    const Vec2 origin = mParent ? mParent->layerSizeExtendData().totalOffset : Vec2();
    const Vec2 center(scaleByRatio(mCenter.x + origin.x), scaleByRatio(mCenter.y + origin.y));
    const Vec2 step(scaleByRatio(mPositionStep.x), scaleByRatio(mPositionStep.y));
    shader.setUniform2f("viewPort", static_cast<float>(view.x), static_cast<float>(view.y));
    shader.setUniform1f("shapeSize1", scaleByRatio(mSize1));
    shader.setUniform1f("shapeSize2", scaleByRatio(mSize2));
    shader.setUniform2f("center", center);
    shader.setUniform1f("drawShadow", mShadow ? 1.0f : 0.0f);
    // Shadow and stroke share the same uniforms, and mShadow chooses which set of width, opacity
    // and colour fills them.
    shader.setUniform1f("shadowSize", scaleByRatio(mShadow ? mShadowWidth : mStrokeWidth));
    shader.setUniform1f("shadowAlpha", mShadow ? mShadowOpacity : mStrokeOpacity);
    shader.setUniform4f("shadowColor", mShadow ? mShadowColor : mStrokeColor);
    shader.setUniform1i("instances", mCount);
    shader.setUniform1f("shapeSize1Offset", scaleByRatio(mSizeGrowth.x));
    shader.setUniform1f("shapeSize2Offset", scaleByRatio(mSizeGrowth.y));
    shader.setUniform1f("opacityOffset", mOpacityStep);
    shader.setUniform1f("bgAlpha", mHide ? 0.0f : 1.0f);
    // Shape distances are negative inside, so -1 keeps the inside and 1 the outside. For a circle
    // of size 300, a pixel at distance 100 gives -200, which -1 turns into 200, fully visible.
    shader.setUniform1f("alphaFactor", mInvert ? 1.0f : -1.0f);

    float visible[kMaxEchoes] = {};
    for (int i = 0; i < kMaxEchoes; ++i) {
        // Slots past the count are reset too, because the whole array is sent and would otherwise
        // carry values from an earlier frame.
        mTransforms[i] = Affine(true);
        mDrawn[i] = false;
        if (i >= mCount) {
            continue;
        }
        const float k = static_cast<float>(i);
        Affine transform(true);
        // Each change grows with k, so echo 0 stays in place at full size. With a scale step of
        // 0.25, echo 2 is drawn at 0.5 and echo 4 reaches 0.
        transform.set(center, Vec2(center.x - k * step.x, center.y - k * step.y),
                      Vec2(1.0f - k * mScaleStep.x, 1.0f - k * mScaleStep.y), k * mRotationStep);
        // An echo scaled to nothing has no inverse and is not drawn.
        mDrawn[i] = transform.inverse(mTransforms[i]);
        visible[i] = mDrawn[i] ? 1.0f : 0.0f;
    }
    shader.setUniformMatrix3f("transforms", mTransforms, kMaxEchoes);
    shader.setUniform1fv("echoVisible", visible, kMaxEchoes);
    // Turns the shape alone: the shader applies it after the echo's inverse and uses the result
    // for the distance, while the picture lookup keeps the unturned position.
    Affine shape(true);
    shape.set(center, center, Vec2(1, 1), mRotation);
    shader.setUniformMatrix3f("shapeTransform", &shape, 1);
}

}  // namespace Core
}  // namespace Orvanta

// Uses the same name as the one the constructor passes to the base; the two must be kept equal.
DN_REGISTER_EFFECT(ShapeEchoHelper, "DN_Shape_Echo", Orvanta::Core::ShapeEcho)
