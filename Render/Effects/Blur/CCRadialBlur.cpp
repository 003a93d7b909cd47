/*
 * Smears a layer around a centre point with a fragment shader written as text for one blur kind at
 * a time. fragmentShader joins a shared frame (reading, summing, counting the steps) with the
 * pieces kindText holds for the kind. prepareForFrame loads the frame's values and drops the
 * shader when the kind changes; drawSelf then has buildShader make the new one. Amount, quality
 * and centre reach the shader as uniforms, so they can change without a rebuild.
 */
#include "Effects/Blur/CCRadialBlur.h"

#include <cmath>

#include "Composition/LayerSizeExtendData.h"
#include "Composition/RenderEffectManager.h"
#include "Composition/RenderLayer.h"
#include "GL/GLShader.h"
#include "Manager/RenderManager.h"
#include "Manager/RenderSettings.h"

namespace Orvanta {
namespace Core {

namespace {

// The parts in which the kinds differ. The texts are pasted into main() of fragmentShader and rely
// on its names: setup may use pos, center and blur and must declare len, the blur's length in
// pixels, and body calls add().
struct KindText {
    // Declarations before the loop: strength or radial angle, and len.
    const char* setup;
    // Whether the loop runs while i <= len (else i < len).
    bool inclusive;
    // Samples an iteration.
    int samples;
    // The loop body, with i and weight set.
    const char* body;
    // Whether a sample's weight falls as 1 - i / len, down to 0 at the far end, instead of staying
    // 1.
    bool fading;
};

const KindText* kindText(int kind) {
    // Since len = length(d) * strength, the offset (i / len) * d * strength is i pixels long,
    // pointing away from the centre. With blur 50, a pixel 100 px from the centre gets strength
    // 0.25 and samples up to 25 px towards the centre. zoom3 halves the strength and goes both
    // ways, 12.5 px each.
    static const KindText zoom1{
        "    highp float strength = abs(blur) / 200.0;\n"
        "    highp vec2 d = pos - center;\n"
        "    highp float len = length(d) * strength;\n",
        true, 1, "        add(pos - (i / len) * d * strength, weight);\n", false};
    static const KindText zoom2{zoom1.setup, true, 1, zoom1.body, true};
    static const KindText zoom3{
        "    highp float strength = abs(blur) / 400.0;\n"
        "    highp vec2 d = pos - center;\n"
        "    highp float len = length(d) * strength;\n",
        true, 2,
        "        add(pos - (i / len) * d * strength, weight);\n"
        "        add(pos + (i / len) * d * strength, weight);\n",
        false};
    // Here len is the length of the arc, so i again counts pixels, along the circle. A blur of 90
    // degrees at 100 px from the centre gives len = 157.
    static const KindText spin5{
        "    highp float radial = blur * 0.017453292519943;\n"
        "    highp float len = abs(distance(pos, center) * radial);\n",
        false, 1, "        add(center + rotate(radial * i / len) * (pos - center), weight);\n", false};
    static const KindText spin6{spin5.setup, true, 2,
                                "        add(center + rotate(radial * i / len) * (pos - center), weight);\n"
                                "        add(center + rotate(-radial * i / len) * (pos - center), weight);\n",
                                false};
    static const KindText spin7{spin5.setup, false, 1, spin5.body, true};
    switch (kind) {
        case 1:
            return &zoom1;
        case 2:
            return &zoom2;
        case 3:
            return &zoom3;
        case 5:
            return &spin5;
        case 6:
            return &spin6;
        case 7:
            return &spin7;
        default:
            return nullptr;
    }
}

}  // namespace

const char* const CCRadialBlur::kVertexShader =
    "attribute vec2 position;\n"
    "attribute vec2 inCoords;\n"
    "varying highp vec2 textureCoords;\n"
    "void main() {\n"
    "    textureCoords = inCoords;\n"
    "    gl_Position = vec4(position, 0.0, 1.0);\n"
    "}\n";

std::string CCRadialBlur::fragmentShader(int kind) {
    // In read(), flip 1 leaves y as it is and flip -1 turns it into 1 - y. inside() is 1 for
    // coordinates from 0 up to but not including 1, so samples beyond the picture come back as
    // transparent black instead of a smeared edge.
    std::string text =
        "varying highp vec2 textureCoords;\n"
        "uniform sampler2D texture_d1n;\n"
        "uniform lowp float flip;\n"
        "uniform highp vec2 texSize;\n"
        "uniform highp vec2 center;\n"
        "uniform highp float blur;\n"
        "uniform highp float quality;\n"
        "float inside(highp vec2 p) {\n"
        "    return step(0.0, p.x) * (1.0 - step(1.0, p.x)) * step(0.0, p.y) * (1.0 - step(1.0, p.y));\n"
        "}\n"
        "vec4 read(highp vec2 p) {\n"
        "    return texture2D(texture_d1n, vec2(p.x, p.y * sign(flip) + step(flip, 0.0))) * inside(p);\n"
        "}\n";
    const KindText* k = kindText(kind);
    if (!k) {
        return text +
               "void main() {\n"
               "    gl_FragColor = read(textureCoords);\n"
               "}\n";
    }
    // Kinds that take two samples an iteration get 512 iterations instead of 1024, which keeps the
    // total within kMaxSamples.
    const int iterations = kMaxSamples / k->samples;
    const std::string cap = std::to_string(iterations);
    // add() takes content pixels with y down and turns them back into texture coordinates. Colour
    // is weighted by alpha and divided by colorWeight, so transparent samples don't darken it;
    // alpha is divided by the weight of all samples, so it fades towards the edges.
    text +=
        "highp mat2 rotate(highp float a) {\n"
        "    return mat2(cos(a), -sin(a), sin(a), cos(a));\n"
        "}\n"
        "vec3 colorSum;\n"
        "float alphaSum;\n"
        "float colorWeight;\n"
        "float alphaWeight;\n"
        "void add(highp vec2 q, float weight) {\n"
        "    vec4 s = read(vec2(q.x / texSize.x, 1.0 - q.y / texSize.y));\n"
        "    colorSum += s.rgb * s.a * weight;\n"
        "    alphaSum += s.a * weight;\n"
        "    colorWeight += s.a * weight;\n"
        "    alphaWeight += weight;\n"
        "}\n"
        "void main() {\n"
        "    vec4 c = read(textureCoords);\n"
        "    highp vec2 pos = vec2(textureCoords.x, 1.0 - textureCoords.y) * texSize;\n"
        "    highp float stepSize = quality > 0.0 ? 1.0 / pow(quality, 1.5) : 1.0e30;\n"
        "    colorSum = c.rgb * c.a;\n"
        "    alphaSum = c.a;\n"
        "    colorWeight = c.a;\n"
        "    alphaWeight = 1.0;\n";
    text += k->setup;
    // Quality 0 gives a step of 1e30; held to len, it leaves exactly one iteration, i = 1, when
    // len is above 1.
    text += "    stepSize = min(stepSize, len);\n";
    // The iterations i = 1, 1 + step, ... up to len; past the cap they are
    // spread evenly over the same range.
    if (k->inclusive) {
        // len 10 and step 3 give floor(9 / 3) + 1 = 4 iterations: i = 1, 4, 7, 10. Below len 1
        // there are none, which also keeps a len of 0 at the centre out of the divisions.
        text += "    highp float n = len >= 1.0 ? floor((len - 1.0) / stepSize) + 1.0 : 0.0;\n";
    } else {
        // With len 10 and step 3 this gives 3 iterations, i = 1, 4, 7, leaving out i = len.
        text += "    highp float n = len > 1.0 ? ceil((len - 1.0) / stepSize) : 0.0;\n";
    }
    // For a cap of 1024, len 2049 at step 1 becomes step 2 with 1024 iterations. GLSL ES 1.00 may
    // demand a constant loop bound, so the loop runs to the cap and breaks at n.
    text += "    if (n > " + cap + ".0) {\n"
            "        stepSize = (len - 1.0) / " + cap + ".0;\n"
            "        n = " + cap + ".0;\n"
            "    }\n"
            "    for (int k = 0; k < " + cap + "; k++) {\n"
            "        if (float(k) >= n) {\n"
            "            break;\n"
            "        }\n"
            "        highp float i = 1.0 + float(k) * stepSize;\n";
    text += k->fading ? "        float weight = 1.0 - i / len;\n" : "        float weight = 1.0;\n";
    text += k->body;
    text +=
        "    }\n"
        "    vec3 rgb = colorWeight > 0.0 ? colorSum / colorWeight : vec3(0.0);\n"
        "    gl_FragColor = vec4(rgb, alphaSum / alphaWeight);\n"
        "}\n";
    return text;
}

CCRadialBlur::CCRadialBlur(RenderLayer* layer) : GeneralEffectBase(layer, "CC Radial Blur") {}

CCRadialBlur::CCRadialBlur(const CCRadialBlur& other)
    : GeneralEffectBase(other), mKind(other.mKind), mAmount(other.mAmount), mQuality(other.mQuality) {
    // The parameter pointers are bound again instead of being taken from the other effect. The
    // qualified call names this class's version, the one a constructor would run anyway.
    deleteShader();
    CCRadialBlur::loadParams();
}

CCRadialBlur::~CCRadialBlur() = default;

void CCRadialBlur::loadParams() {
    mKindParam = bindParam(1);
    mAmountParam = bindParam(2);
    mQualityParam = bindParam(3);
    mCenterParam = bindParam(4);
}

void CCRadialBlur::prepareForFrame(const TimeUnit& time) {
    const long frame = time.frame(false);
    float kind = static_cast<float>(mKind);
    GeneralEffectParam1::LoadParamValueForFrame(mKindParam, frame, &kind);
    // Kinds outside the table hand the picture on.
    const int truncated = std::isfinite(kind) && std::fabs(kind) < 1e6f ? static_cast<int>(kind) : 0;
    // Truncation takes 6.9 to 6. NaN, infinities and values from 1e6 up were made 0 beforehand, as
    // converting a float that doesn't fit an int is undefined.
    if (truncated != mKind) {
        mKind = truncated;
        deleteShader();
    }
    GeneralEffectParam1::LoadParamValueForFrame(mAmountParam, frame, &mAmount);
    GeneralEffectParam1::LoadParamValueForFrame(mQualityParam, frame, &mQuality);
    GeneralEffectParam1::LoadParamValueForFrame(mCenterParam, frame, &mCenter);
    GeneralEffectBase::prepareForFrame(time);
}

// Does nothing while a shader exists, so a new kind takes effect only after deleteShader().
void CCRadialBlur::buildShader() {
    if (!mShader) {
        setShader(fragmentShader(mKind), kVertexShader);
    }
}

void CCRadialBlur::drawSelf(GLTexture input, const TimeUnit& time) {
    if (input.id == 0) {
        return;
    }
    buildShader();
    drawCommon(*mShader, input, time);
}

void CCRadialBlur::setUniforms(GLShader& shader, const TimeUnit&) {
    RenderManager* manager = ratioManager();
    Vec2i size;
    Vec2 origin;
    if (mParent) {
        size = mParent->layerSizeExtendData().finalSize;
        origin = mParent->layerSizeExtendData().totalOffset;
    }
    // The centre is given relative to the content, while the shader works in the layer as extended
    // by effects: (100, 50) with a total offset of (20, 20) becomes (120, 70). Size and centre are
    // then both converted by the resolution ratio, so they stay in the same units.
    Vec2 center = origin + mCenter;
    if (manager) {
        size = manager->renderSettings().convertByResolutionRatio(size);
        center = manager->renderSettings().convertByResolutionRatio(center);
    }
    shader.setUniform2f("texSize", static_cast<float>(size.x), static_cast<float>(size.y));
    shader.setUniform2f("center", center);
    // The sign only matters to kinds 5 and 7, where it sets the direction of turning: the zoom
    // kinds take abs(blur) and kind 6 turns both ways.
    shader.setUniform1f("blur", -mAmount);
    // Percent to a fraction: 100 gives a step of 1 pixel, 10 gives 1 / 0.1^1.5, about 32 pixels.
    shader.setUniform1f("quality", mQuality / 100.0f);
}

}  // namespace Core
}  // namespace Orvanta

DN_REGISTER_EFFECT(CCRadialBlurHelper, "CC Radial Blur", Orvanta::Core::CCRadialBlur)
