/*
 * Fills a layer with one colour or a gradient, using a fragment program put together from text
 * pieces for the current fill type and blend mode. prepareForFrame() reads the parameters of the
 * frame, rebuilds the stop list and drops the program when the type or the mode has changed;
 * drawSelf() then builds a new one if needed and draws through the base class. setUniforms()
 * supplies the stops and the geometry, packed the way the shader's defines unpack them. Geometry
 * is held in layer units and gets the layer's offset and the resolution ratio only when it is
 * sent.
 */
#include "Effects/Stylize/DNFill.h"

#include <algorithm>
#include <cmath>

#include "Composition/LayerSizeExtendData.h"
#include "Composition/RenderEffectManager.h"
#include "Composition/RenderLayer.h"
#include "Effects/Common/EffectData.h"
#include "GL/Driver.h"
#include "GL/GLShader.h"
#include "Log/corelog.h"

namespace Orvanta {
namespace Core {

// A positive flip leaves y as it is. A negative one gives -y + 1, which turns the picture over:
// 0.25 is read at 0.75.
const char* const DNFill::kVertexShader =
    "attribute vec2 avertex;\n"
    "attribute vec2 atcoord;\n"
    "uniform lowp float flip;\n"
    "varying highp vec2 vtcoord;\n"
    "void main() {\n"
    "    vtcoord = vec2(atcoord.x, atcoord.y * sign(flip) + step(flip, 0.0));\n"
    "    gl_Position = vec4(avertex, 0.0, 1.0);\n"
    "}\n";

namespace {

const char* blendFunction(int blendMode) {
    switch (blendMode) {
        case DNFill::kMultiply:
            return "highp vec3 BlendFunc(highp vec3 base, highp vec3 blend) { return base * blend; }\n";
        case DNFill::kAdd:
            return "highp vec3 BlendFunc(highp vec3 base, highp vec3 blend) { return min(base + blend, "
                   "vec3(1.0)); }\n";
        case DNFill::kScreen:
            return "highp vec3 BlendFunc(highp vec3 base, highp vec3 blend) {\n"
                   "    return vec3(1.0) - (vec3(1.0) - base) * (vec3(1.0) - blend);\n"
                   "}\n";
        case DNFill::kOverlay:
            return "highp float overlayOne(highp float base, highp float blend) {\n"
                   "    return base < 0.5 ? 2.0 * base * blend : 1.0 - 2.0 * (1.0 - base) * (1.0 - blend);\n"
                   "}\n"
                   "highp vec3 BlendFunc(highp vec3 base, highp vec3 blend) {\n"
                   "    return vec3(overlayOne(base.r, blend.r), overlayOne(base.g, blend.g), "
                   "overlayOne(base.b, "
                   "blend.b));\n"
                   "}\n";
        default:
            return "highp vec3 BlendFunc(highp vec3 base, highp vec3 blend) { return blend; }\n";
    }
}

}  // namespace

std::string DNFill::fragmentShader(int fillType, int blendMode) {
    std::string text =
        "uniform sampler2D videoTexture;\n"
        "varying highp vec2 vtcoord;\n"
        "uniform highp vec2 viewPort;\n"
        "uniform highp vec3 ufrag[3];\n"
        "#define extent ufrag[0].xy\n"
        "#define strokeMult ufrag[0].z\n"
        "#define tex_type ufrag[1].x\n"
        "#define complexPoint ufrag[1].yz\n"
        "#define radius ufrag[2].x\n"
        "#define numColors int(ufrag[2].y)\n"
        "#define alpha ufrag[2].z\n"
        "uniform highp vec4 ucolors[11];\n";
    // A solid fill reads ucolors[0] and nothing else, so it has no use for positions.
    if (fillType != kSolid) {
        text += "uniform highp float ucolorStops[11];\n";
    }
    text += blendFunction(blendMode);
    text +=
        "void main() {\n"
        "    highp vec4 base = texture2D(videoTexture, vtcoord);\n"
        "    highp vec4 c = ucolors[0];\n";
    if (fillType != kSolid) {
        // gl_FragCoord counts y from the bottom, while the points from setUniforms() count it from
        // the top, hence the subtraction from viewPort.y.
        text +=
            "    highp vec2 pt = vec2(gl_FragCoord.x, viewPort.y - gl_FragCoord.y);\n"
            "    highp float s = 0.0;\n";
        if (fillType == kLinear) {
            // Projects pt onto the line between the two points: s is 0 at complexPoint and 1 at
            // extent. With complexPoint (0, 0), extent (100, 0) and pt (25, 0) it is 2500 / 10000
            // = 0.25. Two equal points give 0, not a division by zero.
            text +=
                "    highp vec2 r = complexPoint - extent;\n"
                "    highp float len2 = dot(r, r);\n"
                "    s = len2 > 0.0 ? dot(complexPoint - pt, r) / len2 : 0.0;\n";
        } else if (fillType == kRadial) {
            // Along the ray from the focal point through pt, the part of the
            // way to the circle; no circle fills with the last stop.
            text +=
                "    highp vec2 fd = extent - complexPoint;\n"
                "    highp vec2 d = extent - pt;\n"
                "    highp float dl = length(d);\n"
                "    if (radius <= 0.0) {\n"
                "        s = 1.0;\n"
                "    } else if (dl > 1e-6) {\n"
                "        highp vec2 dn = normalize(vec2(-d.y, d.x));\n"
                "        highp float e = dot(fd, dn);\n"
                "        highp float g = dot(fd, d) / dl;\n"
                "        highp float L = sqrt(max(radius * radius - e * e, 0.0)) + g;\n"
                "        s = L > 0.0 ? min(1.0, dl / L) : 1.0;\n"
                "    }\n";
        } else {
            // The angle becomes a share of a full turn, and subtracting the floor moves the
            // negative half into 0 to 1. Straight right of the centre is 0; v = (0, -1) gives
            // -0.25 and so 0.75.
            text +=
                "    highp vec2 v = pt - complexPoint;\n"
                "    highp float w = atan(v.y, v.x) * 0.15915494309;\n"
                "    s = clamp(w - floor(w), 0.0, 1.0);\n";
        }
        // Each step replaces the colour so far once s has passed stop i and leaves it alone before
        // stop i - 1. With stops at 0, 0.5 and 1 and s = 0.75, the first step ends on colour 1 and
        // the second mixes half of colour 2 into it. The positions must rise strictly, since
        // smoothstep is undefined for equal edges; the map in mStops guarantees that. The loop
        // bound is a constant, as GLSL ES 1.00 demands, and the break applies the real count.
        text +=
            "    for (int i = 1; i < 11; ++i) {\n"
            "        if (i >= numColors) {\n"
            "            break;\n"
            "        }\n"
            "        c = mix(c, ucolors[i], smoothstep(ucolorStops[i - 1], ucolorStops[i], s));\n"
            "    }\n";
    }
    // Ties the fill to the layer's shape: where the layer is fully transparent, so is the fill.
    text += "    c.a = c.a * base.a;\n";
    if (blendMode == kReplace) {
        text += "    gl_FragColor = c;\n";
    } else {
        // The result is straight colour, so the weighted sum is divided by the combined alpha. The
        // test before it keeps that division away from zero.
        text +=
            "    highp float a = c.a + base.a * (1.0 - c.a);\n"
            "    if (a <= 0.0) {\n"
            "        gl_FragColor = vec4(0.0);\n"
            "        return;\n"
            "    }\n"
            "    highp float k = c.a / a;\n"
            "    highp vec3 rgb = (1.0 - k) * base.rgb + k * ((1.0 - base.a) * c.rgb + base.a * "
            "BlendFunc(base.rgb, "
            "c.rgb));\n"
            "    gl_FragColor = vec4(rgb, a);\n";
    }
    text += "}\n";
    return text;
}

DNFill::DNFill(RenderLayer* layer) : GeneralEffectBase(layer, "DN_Fill") {
    setSamplerName("videoTexture");
}

// The copy's parameter pointers start out null, and a base constructor cannot reach this class's
// loadParams(), so they are bound here. The copy also starts as a solid, normal fill; a program
// for another type would not match that, and buildShader() would keep using it.
DNFill::DNFill(const DNFill& other) : GeneralEffectBase(other) {
    deleteShader();
    DNFill::loadParams();
}

DNFill::~DNFill() = default;

// Parameter i sits at mParams1To11[i - 1]. Each stop takes three indices, for colour, opacity and
// position, and the next stop begins five further on: 13 to 15, then 18 to 20, up to 63 to 65 for
// the eleventh.
void DNFill::loadParams() {
    for (int i = 0; i < 11; ++i) {
        mParams1To11[i] = paramForIndex(i + 1);
    }
    for (int k = 0; k < kMaxStops; ++k) {
        for (int j = 0; j < 3; ++j) {
            mStopParams[k][j] = paramForIndex(13 + 5 * k + j);
        }
    }
}

// mStops maps a position to an index in mColors, so iteration runs by position while colours stay
// in order of arrival. An index stays valid when mColors grows, but the two containers must be
// cleared together.
void DNFill::insertColorRecord(float position, const Color& color) {
    auto found = mStops.find(position);
    if (found != mStops.end()) {
        mColors[found->second] = color;
        return;
    }
    mColors.push_back(color);
    mStops.emplace(position, mColors.size() - 1);
}

std::vector<std::pair<float, Color>> DNFill::stops() const {
    std::vector<std::pair<float, Color>> out;
    for (const auto& stop : mStops) {
        out.emplace_back(stop.first, mColors[stop.second]);
    }
    return out;
}

void DNFill::prepareForFrame(const TimeUnit& time) {
    const long frame = time.frame(false);
    auto number = [&](int index, float fallback) {
        float value = fallback;
        GeneralEffectParam1::LoadParamValueForFrame(mParams1To11[index - 1], frame, &value);
        return value;
    };
    auto point = [&](int index) {
        Vec2 value;
        GeneralEffectParam1::LoadParamValueForFrame(mParams1To11[index - 1], frame, &value);
        return value;
    };
    mStops.clear();
    mColors.clear();

    // The parameter counts from 1 and the enum from 0: a value of 2 means linear. An absent value
    // ends up as -1 and takes the fallback below, which is logged once per object, not once a
    // frame.
    int32_t type = EffectData::saturateInt(number(1, 0) - 1.0f);
    if (type < kSolid || type > kAngular) {
        if (!mReportedType) {
            DNLogError("%s: fill type %d is not 0 to 3, drawn solid", matchName().c_str(), type);
            mReportedType = true;
        }
        type = kSolid;
    }
    // The type is baked into the program text, so the old program must go; buildShader() makes the
    // next one in drawSelf().
    if (type != mFillType) {
        mFillType = type;
        deleteShader();
    }
    int32_t blend = EffectData::saturateInt(number(10, 0) - 1.0f);
    if (blend < kNormal || blend > kReplace) {
        if (!mReportedBlend) {
            DNLogError("%s: blend mode %d is not 0 to 5, blended normally", matchName().c_str(), blend);
            mReportedBlend = true;
        }
        blend = kNormal;
    }
    if (blend != mBlendMode) {
        mBlendMode = blend;
        deleteShader();
    }

    switch (mFillType) {
        case kSolid: {
            Color color;
            GeneralEffectParam1::LoadParamValueForFrame(mParams1To11[1], frame, &color);
            insertColorRecord(0, color);
            break;
        }
        case kLinear:
            mPointB = point(3);
            mPointA = point(4);
            break;
        case kRadial: {
            mPointB = point(6);
            mRadius = number(5, 0);
            float h = mRadius * (number(8, 0) / 100.0f);
            // A focal point exactly on the circle would leave no distance to the circle for rays
            // pointing outwards, so it is pulled in by one unit: radius 100 at 100 percent gives
            // 99.
            if (h == mRadius) {
                h -= 1.0f;
            }
            const float a = number(7, 0) * Affine::kDegToRad;
            // Y counts downwards here, so the sine is subtracted: at 90 degrees the focal point
            // lies straight above the centre.
            mPointA = Vec2(mPointB.x + h * std::cos(a), mPointB.y - h * std::sin(a));
            break;
        }
        default:
            mPointB = point(9);
            break;
    }

    if (mFillType != kSolid) {
        int32_t count = EffectData::saturateInt(number(11, 0)) + 1;
        // The uniform arrays and the shader's loop have room for eleven stops, and the code below
        // relies on at least one.
        if (count < 1 || count > kMaxStops) {
            if (!mReportedStops) {
                DNLogError("%s: %d colour stops asked for, 1 to %d used", matchName().c_str(), count,
                           kMaxStops);
                mReportedStops = true;
            }
            count = count < 1 ? 1 : kMaxStops;
        }
        for (int k = 0; k < count; ++k) {
            Color color;
            GeneralEffectParam1::LoadParamValueForFrame(mStopParams[k][0], frame, &color);
            // Absent opacity is opaque; absent positions spread the stops.
            float opacity = 100;
            GeneralEffectParam1::LoadParamValueForFrame(mStopParams[k][1], frame, &opacity);
            // Five stops without positions land on 0, 25, 50, 75 and 100; a single stop lands on
            // 0. Stops that share a position merge, and the later colour wins.
            float position = count > 1 ? 100.0f * k / (count - 1) : 0.0f;
            GeneralEffectParam1::LoadParamValueForFrame(mStopParams[k][2], frame, &position);
            insertColorRecord(position / 100.0f, Color(color.r(), color.g(), color.b(), opacity / 100.0f));
        }
    }
    GeneralEffectBase::prepareForFrame(time);
}

void DNFill::buildShader() {
    if (!mShader) {
        setShader(fragmentShader(mFillType, mBlendMode), kVertexShader);
    }
}

void DNFill::drawSelf(GLTexture input, const TimeUnit& time) {
    if (input.id == 0) {
        return;
    }
    buildShader();
    drawCommon(*mShader, input, time);
}

void DNFill::setUniforms(GLShader& shader, const TimeUnit&) {
    const Vec2i size = workingSize();
    const Vec2 origin = mParent ? mParent->layerSizeExtendData().totalOffset : Vec2();
    shader.setUniform2f("viewPort", static_cast<float>(size.x), static_cast<float>(size.y));
    // Empty until the first prepareForFrame(), which always inserts at least one stop.
    if (!mStops.empty()) {
        float colors[kMaxStops * 4] = {};
        float positions[kMaxStops] = {};
        int count = 0;
        for (const auto& stop : mStops) {
            // insertColorRecord() is public and sets no limit, so the arrays are guarded here too.
            if (count == kMaxStops) {
                break;
            }
            const Color& c = mColors[stop.second];
            colors[count * 4] = c.r();
            colors[count * 4 + 1] = c.g();
            colors[count * 4 + 2] = c.b();
            colors[count * 4 + 3] = c.a();
            positions[count] = stop.first;
            ++count;
        }
        shader.setUniform4fv("ucolors", colors, count);
        shader.setUniform1fv("ucolorStops", positions, count);
    }
    // Three vec3 values: pointA fills ufrag[0].xy (extent), pointB fills ufrag[1].yz
    // (complexPoint), and the radius and stop count fill ufrag[2].xy. The order must follow the
    // defines in fragmentShader(). The count comes from the map, so merged stops are not counted
    // twice.
    const float frag[9] = {scaleByRatio(mPointA.x + origin.x),
                           scaleByRatio(mPointA.y + origin.y),
                           1,
                           0,
                           scaleByRatio(mPointB.x + origin.x),
                           scaleByRatio(mPointB.y + origin.y),
                           scaleByRatio(mRadius),
                           static_cast<float>(std::min<size_t>(mStops.size(), kMaxStops)),
                           1};
    shader.setUniform3fv("ufrag", frag, 3);
}

}  // namespace Core
}  // namespace Orvanta

DN_REGISTER_EFFECT(DNFillHelper, "DN_Fill", Orvanta::Core::DNFill)
