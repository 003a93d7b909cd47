/*
 * Displaces a layer's pixels in one fragment pass: mapValue() gives a pixel its grey amount, and
 * displaceAt() turns that amount into a moved, turned and scaled sampling position. loadParams
 * binds the parameter pointers, prepareForFrame loads their values for a frame, and drawSelf
 * fetches the map and chooses the program before setUniforms hands the values to the shader.
 * prepareForFrame therefore has to run before drawSelf for the same time. mMapMode decides which
 * parameters are loaded, which program is built and which uniforms are set, so these three have to
 * stay in step.
 */
#include "Effects/Distort/DisplacementMap.h"

#include <algorithm>

#include "Composition/LayerSizeExtendData.h"
#include "Composition/RenderAVLayer.h"
#include "Composition/RenderEffectManager.h"
#include "Composition/RenderLayer.h"
#include "GL/Driver.h"
#include "GL/GLShader.h"
#include "Log/corelog.h"
#include "Manager/RenderManager.h"

namespace Orvanta {
namespace Core {

namespace {

constexpr float kDegToRad = 0.017453292f;

const char* const kCommonHead =
    "varying highp vec2 uv;\n"
    "uniform sampler2D videoTexture;\n"
    "uniform lowp float v_flip;\n"
    "uniform highp float mapGamma;\n"
    "uniform highp float invertMap;\n"
    "uniform highp float showMap;\n"
    "uniform highp float reflect;\n"
    "uniform highp vec2 displaceOffset;\n"
    "uniform highp vec2 displaceCenter;\n"
    "uniform highp vec2 displaceScale;\n"
    "uniform highp float displaceRotation;\n"
    "uniform highp float displaceAlpha;\n"
    "uniform int edgeType;\n"
    "uniform highp float chromaticAberration;\n"
    "uniform highp vec2 viewPort;\n";

// The map is stretched over the layer, as it is read at the layer's own uv. A positive m_flip
// keeps y and a negative one gives 1 - y, so 0.2 is read at 0.2 or 0.8. Channel 0 has no branch
// and falls through to the luminance sum.
const char* const kLayerMap =
    "uniform sampler2D mapTexture;\n"
    "uniform lowp float m_flip;\n"
    "uniform int mapChannel;\n"
    "highp float mapValue() {\n"
    "    highp vec4 m = texture2D(mapTexture, vec2(uv.x, uv.y * sign(m_flip) + step(m_flip, 0.0)));\n"
    "    if (mapChannel == 1) {\n"
    "        return m.r;\n"
    "    } else if (mapChannel == 2) {\n"
    "        return m.g;\n"
    "    } else if (mapChannel == 3) {\n"
    "        return m.b;\n"
    "    } else if (mapChannel == 4) {\n"
    "        return m.a;\n"
    "    }\n"
    "    return dot(m.rgb, vec3(0.2125, 0.7154, 0.0721));\n"
    "}\n";

// Blends the random greys of the 5 by 5 cells around a pixel, weighted by the distance to each
// cell's jittered point; a point 1.414 cells away or more adds nothing. The exponent k sets the
// softness: blur 0 gives 64 and nearly flat cells, blur 0.5 gives 1 + 63 / 64, about 1.98, and
// blur 1 gives 1, the softest mix.
const char* const kPatternMap =
    "uniform highp vec2 columnsRows;\n"
    "uniform highp vec2 patternOffset;\n"
    "uniform highp float patternRotation;\n"
    "uniform highp float patternBlur;\n"
    "uniform highp vec2 patternRandom;\n"
    "uniform highp float patternRandomSeed;\n"
    "uniform highp float colorRandomSeed;\n"
    "highp float hash1(highp vec2 p) {\n"
    "    return fract(sin(dot(p, vec2(127.1, 311.7))) * 43758.5453);\n"
    "}\n"
    "highp vec3 hash3(highp vec2 p) {\n"
    "    highp vec3 q = vec3(dot(p, vec2(127.1, 311.7)), dot(p, vec2(269.5, 183.3)), dot(p, vec2(419.2, "
    "371.9)));\n"
    "    return fract(sin(q) * 43758.5453);\n"
    "}\n"
    "highp float mapValue() {\n"
    "    highp vec2 st = vec2(uv.x, 1.0 - uv.y) - 0.5;\n"
    "    highp float cr = cos(patternRotation);\n"
    "    highp float sr = sin(patternRotation);\n"
    "    highp vec2 p = mat2(cr, -sr, sr, cr) * (st * viewPort) - patternOffset * viewPort;\n"
    "    highp vec2 cell = viewPort / columnsRows;\n"
    "    highp float k = 1.0 + 63.0 * pow(max(1.0 - patternBlur, 0.0), 6.0);\n"
    "    highp vec2 i = floor(p / cell);\n"
    "    highp vec2 f = fract(p / cell);\n"
    "    highp float value = 0.0;\n"
    "    highp float weight = 0.0;\n"
    "    for (int y = -2; y <= 2; ++y) {\n"
    "        for (int x = -2; x <= 2; ++x) {\n"
    "            highp vec2 g = vec2(float(x), float(y));\n"
    "            highp vec3 o = hash3(i + g + patternRandomSeed) * vec3(patternRandom, 1.0);\n"
    "            highp vec2 d = g - f + o.xy;\n"
    "            highp float w = pow(1.0 - smoothstep(0.0, 1.414, length(d)), k);\n"
    "            value += hash1(i + g + colorRandomSeed) * w;\n"
    "            weight += w;\n"
    "        }\n"
    "    }\n"
    "    return weight > 0.0 ? value / weight : 0.0;\n"
    "}\n";

// Gamma comes first, then inversion, then reflect, which stretches 0..1 to -1..1 so that mid grey
// 0.5 moves nothing. Positions are in pixels around the displacement centre, which keeps a
// rotation from shearing a layer that is not square. Scale acts on the sampling position: 1.5 at
// amount 1 gives s = 0.5, which reads half as far out and doubles the picture. Mirror edges turn
// 1.25 into 0.75; edge type 3 has no branch and leaves the position to the texture's wrap mode.
const char* const kCommonMain =
    "highp vec4 displaceAt(highp vec2 pos, highp float t, highp float aa) {\n"
    "    highp float r = displaceRotation * t;\n"
    "    highp vec2 s = 1.0 - (displaceScale - 1.0) * t;\n"
    "    highp mat2 M = mat2(cos(r) * s.x, -sin(r) * s.y, sin(r) * s.x, cos(r) * s.y);\n"
    "    highp vec2 c = (M * pos - displaceOffset * t * viewPort) / viewPort + displaceCenter;\n"
    "    highp float edgeAlpha = 1.0;\n"
    "    if (edgeType == 1) {\n"
    "        c = abs(fract(c));\n"
    "    } else if (edgeType == 2) {\n"
    "        highp vec2 fr = fract(c);\n"
    "        c = mix(fr, 1.0 - fr, mod(floor(c), 2.0));\n"
    "    } else if (edgeType == 0) {\n"
    "        edgeAlpha = (c.x >= 0.0 && c.x < 1.0 && c.y >= 0.0 && c.y < 1.0) ? 1.0 : 0.0;\n"
    "    }\n"
    "    highp vec4 color = texture2D(videoTexture, vec2(c.x, (1.0 - c.y) * sign(v_flip) + step(v_flip, "
    "0.0)));\n"
    "    return vec4(color.rgb, (color.a + displaceAlpha * aa) * edgeAlpha);\n"
    "}\n"
    "void main() {\n"
    "    highp float a = pow(mapValue(), mapGamma);\n"
    "    a = mix(a, 1.0 - a, invertMap);\n"
    "    highp float av = mix(a, (a - 0.5) * 2.0, reflect);\n"
    "    highp vec2 pos = (vec2(uv.x, 1.0 - uv.y) - displaceCenter) * viewPort;\n"
    "    highp float red = displaceAt(pos, av - chromaticAberration, av).r;\n"
    "    highp vec4 middle = displaceAt(pos, av, av);\n"
    "    highp float blue = displaceAt(pos, av + chromaticAberration, av).b;\n"
    "    gl_FragColor = mix(vec4(red, middle.g, blue, middle.a), vec4(a, a, a, 1.0), showMap);\n"
    "}\n";

}  // namespace

// Each map part defines its own mapValue(), so exactly one goes in, ahead of the main part that
// calls it.
std::string DisplacementMap::fragmentShader(int mapMode) {
    return std::string(kCommonHead) + (mapMode == kLayer ? kLayerMap : kPatternMap) + kCommonMain;
}

DisplacementMap::DisplacementMap(RenderLayer* layer) : GeneralEffectBase(layer, "DN_Displacement_Map") {
    setSamplerName("videoTexture");
}

// Only the base is copied, so this class's members start from their initialisers and mParams would
// stay null without loadParams. The base constructor could not have filled it, since a virtual
// call made there does not reach this override.
DisplacementMap::DisplacementMap(const DisplacementMap& other) : GeneralEffectBase(other) {
    deleteShader();
    DisplacementMap::loadParams();
}

DisplacementMap::~DisplacementMap() = default;

void DisplacementMap::loadParams() {
    for (int i = 0; i < 35; ++i) {
        mParams[i] = paramForIndex(i);
    }
}

void DisplacementMap::prepareForFrame(const TimeUnit& time) {
    const long f = time.frame(false);
    // subtractOne is set for menu choices, which are stored from 1 while the enums and the shader
    // count from 0; the log below adds the 1 back.
    auto integer = [&](int index, int32_t& value, bool subtractOne) {
        GeneralEffectParam1::LoadParamValueForFrame(mParams[index], f, &value, subtractOne);
    };
    auto percent = [&](int index, float& value) {
        GeneralEffectParam1::LoadParamValueForFrame(mParams[index], f, &value, true);
    };
    auto flag = [&](int index, bool& value) {
        GeneralEffectParam1::LoadParamValueForFrame(mParams[index], f, &value);
    };

    integer(2, mMapModeRaw, true);
    mMapMode = mMapModeRaw == kLayer ? kLayer : kPattern;
    // Only the active mode's values are loaded. The other mode's members keep what they had, and
    // setUniforms does not send them.
    if (mMapMode == kPattern) {
        integer(4, mColumns, false);
        integer(5, mRows, false);
        percent(6, mPatternOffset.x);
        percent(7, mPatternOffset.y);
        GeneralEffectParam1::LoadParamValueForFrame(mParams[8], f, &mPatternRotation);
        percent(9, mPatternBlur);
        percent(10, mPatternRandom.x);
        percent(11, mPatternRandom.y);
        integer(12, mPatternSeed, false);
        integer(13, mColorSeed, false);
    } else {
        GeneralEffectParam1::LoadParamValueForFrame(mParams[16], f, &mMapLayerId);
        integer(17, mMapChannelRaw, true);
        mMapChannel = mMapChannelRaw >= 0 && mMapChannelRaw <= 4 ? mMapChannelRaw : 0;
    }
    GeneralEffectParam1::LoadParamValueForFrame(mParams[19], f, &mMapGamma);
    flag(20, mInvertMap);
    flag(21, mShowMap);
    flag(24, mReflect);
    percent(25, mDisplaceOffset.x);
    percent(26, mDisplaceOffset.y);
    percent(27, mDisplaceCenter.x);
    percent(28, mDisplaceCenter.y);
    percent(29, mDisplaceScale.x);
    percent(30, mDisplaceScale.y);
    GeneralEffectParam1::LoadParamValueForFrame(mParams[31], f, &mDisplaceRotation);
    percent(32, mDisplaceAlpha);
    integer(33, mEdgeTypeRaw, true);
    mEdgeType = mEdgeTypeRaw >= kTransparent && mEdgeTypeRaw <= kClamp ? mEdgeTypeRaw : kTransparent;
    percent(34, mAberration);
    if (!mReported &&
        (mMapModeRaw != mMapMode || mMapChannelRaw != mMapChannel || mEdgeTypeRaw != mEdgeType)) {
        DNLogError(
            "%s: map mode %d, channel %d or edge type %d out of range; pattern, luminance and transparent "
            "edges used",
            matchName().c_str(), mMapModeRaw + 1, mMapChannelRaw + 1, mEdgeTypeRaw + 1);
        mReported = true;
    }
    GeneralEffectBase::prepareForFrame(time);
}

void DisplacementMap::generateSourceTime(const TimeUnit& time,
                                         std::map<std::string, std::vector<double>>& times) {
    // Works on local copies that start from the members, so asking for source times does not
    // disturb the values prepareForFrame set for drawing.
    int32_t mode = mMapModeRaw;
    GeneralEffectParam1::LoadParamValueForFrame(mParams[2], time.frame(false), &mode, true);
    if (mode != kLayer || mInSourceTime) {
        return;
    }
    std::string id = mMapLayerId;
    GeneralEffectParam1::LoadParamValueForFrame(mParams[16], time.frame(false), &id);
    RenderLayer* layer = getLayerFromParam(id, time);
    auto* av = dynamic_cast<RenderAVLayer*>(layer);
    if (!av || !mParent || av->layerID() == mParent->layerID()) {
        return;
    }
    // Map layers that name each other ask only once.
    mInSourceTime = true;
    av->generateSourceTime(time, times);
    mInSourceTime = false;
}

// The manager's empty texture is the fallback in pattern mode, for a map layer that is not found
// and for one that is not a RenderAVLayer. Without a manager the fallback is a default GLTexture.
GLTexture DisplacementMap::mapTexture(GLTexture input, const TimeUnit& time) {
    RenderManager* manager = ratioManager();
    GLTexture map;
    if (manager) {
        manager->initDefaultTexture();
        map = manager->mEmptyTexture;
    }
    if (mMapMode != kLayer || !mParent) {
        return map;
    }
    RenderLayer* layer = getLayerFromParam(mMapLayerId, time);
    if (!layer) {
        return map;
    }
    // A layer that serves as its own map is not prepared again from inside its own drawing. An
    // adjustment layer uses the effect's input as the map; another layer is prepared for this time
    // before its texture is taken.
    if (layer == mParent) {
        if (layer->isAdjustmentLayer()) {
            return input;
        }
    } else {
        layer->prepareForFrame(time);
    }
    if (auto* av = dynamic_cast<RenderAVLayer*>(layer)) {
        return av->getPureSourceTexture();
    }
    return map;
}

// Gives the pixel size the shader uses as viewPort. The parent's plain size steps in only when
// both sides of the extended size are zero.
Vec2 DisplacementMap::viewSize() const {
    Vec2i size;
    if (mUseOwnSize || !mParent) {
        size.set(width(false), height(false));
    } else {
        size = mParent->layerSizeExtendData().finalSize;
        if (size.x == 0 && size.y == 0) {
            size.set(mParent->width(false), mParent->height(false));
        }
    }
    return Vec2(static_cast<float>(size.x), static_cast<float>(size.y));
}

void DisplacementMap::drawSelf(GLTexture input, const TimeUnit& time) {
    if (input.id == 0) {
        return;
    }
    // Fetched before the program is set up, because this can make another layer prepare itself and
    // setUniforms needs mMap to bind it.
    mMap = mapTexture(input, time);
    // The mode can change from frame to frame and the two programs have different uniforms, so a
    // change of mode forces a rebuild.
    if (!mShader || mBuiltMode != mMapMode) {
        setShader(fragmentShader(mMapMode), EffectQuad::kPlainVertexShader);
        mBuiltMode = mMapMode;
    }
    drawCommon(*mShader, input, time);
    if (mMapMode == kLayer) {
        OpenGLSuite* gl = Driver::GL();
        // Releases the map from unit 1 and makes unit 0 active again, so that later code which
        // binds without choosing a unit does not land on unit 1.
        gl->glActiveTexture(GL_TEXTURE1);
        gl->glBindTexture(GL_TEXTURE_2D, 0);
        gl->glActiveTexture(GL_TEXTURE0);
    }
    mMap = GLTexture();
}

void DisplacementMap::setUniforms(GLShader& shader, const TimeUnit&) {
    const GLTexture input = getSourceTexture();
    shader.setUniform1f("v_flip", EffectQuad::flipValue(input));
    if (mMapMode == kLayer) {
        shader.setUniformTexture("mapTexture", GL_TEXTURE_2D, static_cast<int>(mMap.id), 1);
        shader.setUniform1f("m_flip", EffectQuad::flipValue(mMap));
        shader.setUniform1i("mapChannel", mMapChannel);
        Driver::GL()->glActiveTexture(GL_TEXTURE0);
    } else {
        // At least 1, because the shader divides viewPort by these counts: 1920 by 1080 with 30
        // columns and 30 rows gives cells of 64 by 36.
        shader.setUniform2f("columnsRows", static_cast<float>(std::max(mColumns, 1)),
                            static_cast<float>(std::max(mRows, 1)));
        shader.setUniform2f("patternOffset", mPatternOffset);
        shader.setUniform1f("patternRotation", mPatternRotation * kDegToRad);
        shader.setUniform1f("patternBlur", mPatternBlur);
        shader.setUniform2f("patternRandom", mPatternRandom);
        // The shader adds this to the cell numbers before hashing, so a seed of 5000 moves them by
        // 0.5.
        shader.setUniform1f("patternRandomSeed", static_cast<float>(mPatternSeed) / 10000.0f);
        shader.setUniform1f("colorRandomSeed", static_cast<float>(mColorSeed) / 10000.0f);
    }
    shader.setUniform1f("mapGamma", mMapGamma);
    shader.setUniform1f("invertMap", mInvertMap ? 1.0f : 0.0f);
    shader.setUniform1f("showMap", mShowMap ? 1.0f : 0.0f);
    shader.setUniform1f("reflect", mReflect ? 1.0f : 0.0f);
    shader.setUniform2f("displaceOffset", mDisplaceOffset);
    shader.setUniform2f("displaceCenter", mDisplaceCenter);
    shader.setUniform2f("displaceScale", mDisplaceScale);
    shader.setUniform1f("displaceRotation", mDisplaceRotation * kDegToRad);
    shader.setUniform1f("displaceAlpha", mDisplaceAlpha);
    shader.setUniform1i("edgeType", mEdgeType);
    // Changes the displacement amount, not the position directly: 0.5 becomes 0.05, so at amount
    // 0.4 red is sampled with 0.35 and blue with 0.45.
    shader.setUniform1f("chromaticAberration", mAberration * 0.1f);
    shader.setUniform2f("viewPort", viewSize());
}

}  // namespace Core
}  // namespace Orvanta

DN_REGISTER_EFFECT(DisplacementMapHelper, "DN_Displacement_Map", Orvanta::Core::DisplacementMap)
