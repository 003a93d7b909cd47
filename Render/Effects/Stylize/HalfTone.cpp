/*
 * Draws the picture as a rotated screen of dots, nearly all of it in the fragment shader.
 * prepareForFrame() loads the parameters and derives the shader's channel index and range from
 * them, drawSelf() either draws or passes the picture through, depending on drawable(), and
 * setUniforms() converts lengths to output pixels and degrees to radians.
 */
#include "Effects/Stylize/HalfTone.h"

#include <cmath>

#include "Composition/RenderEffectManager.h"
#include "Effects/Common/EffectData.h"
#include "GL/GLShader.h"
#include "Log/corelog.h"

namespace Orvanta {
namespace Core {

// cellValue() is 0 inside a dot and 1 outside. M turns the pixel into the grid, where size 10 and
// q.x 23 give the cell centre 23 - 3 + 5 = 25; multiplying from the left by (c + o) applies the
// transpose, which turns the centre back. A sample of 0.1, not inverted and with affectRange 0,
// gives w 0.9 and radius 5.4. That is more than half a cell, so main() also tests the four
// neighbours and keeps the minimum. A w of exactly 1, as from a transparent sample, draws no dot.
const char* const HalfTone::kFragmentShader =
    "varying highp vec2 uv;\n"
    "uniform sampler2D videoTexture;\n"
    "uniform highp vec2 viewPort;\n"
    "uniform highp float size;\n"
    "uniform highp float rotation;\n"
    "uniform highp vec2 origin;\n"
    "uniform highp float bgAlpha;\n"
    "uniform int affectType;\n"
    "uniform highp float affectRange;\n"
    "uniform highp float invertAffect;\n"
    "uniform highp vec4 foreground;\n"
    "uniform highp vec4 background;\n"
    "const highp vec3 W = vec3(0.2125, 0.7154, 0.0721);\n"
    "highp float cellValue(highp vec2 p, highp vec2 o, highp mat2 M) {\n"
    "    highp vec2 q = M * p;\n"
    "    highp vec2 c = q - mod(q, size) + size / 2.0;\n"
    "    highp vec2 s = (c + o) * M;\n"
    "    highp vec4 k = texture2D(videoTexture, (s + origin) / viewPort);\n"
    "    highp float a = dot(k.rgb, W) * k.a;\n"
    "    if (affectType == 1) {\n"
    "        a = k.r * k.a;\n"
    "    } else if (affectType == 2) {\n"
    "        a = k.g * k.a;\n"
    "    } else if (affectType == 3) {\n"
    "        a = k.b * k.a;\n"
    "    }\n"
    "    highp float w = mix(1.0 - a, a, invertAffect);\n"
    "    if (w < affectRange || w == 1.0) {\n"
    "        w = 0.0;\n"
    "    }\n"
    "    highp float d = w * (1.0 - affectRange) * size * 0.6;\n"
    "    return d < 0.5 ? 1.0 : smoothstep(d - 0.5, d + 0.5, length(s - p));\n"
    "}\n"
    "void main() {\n"
    "    highp vec2 p = uv * viewPort - origin;\n"
    "    highp float cr = cos(rotation);\n"
    "    highp float sr = sin(rotation);\n"
    "    highp mat2 M = mat2(cr, -sr, sr, cr);\n"
    "    highp float alpha = cellValue(p, vec2(0.0), M);\n"
    "    alpha = min(alpha, cellValue(p, vec2(-size, 0.0), M));\n"
    "    alpha = min(alpha, cellValue(p, vec2(size, 0.0), M));\n"
    "    alpha = min(alpha, cellValue(p, vec2(0.0, -size), M));\n"
    "    alpha = min(alpha, cellValue(p, vec2(0.0, size), M));\n"
    "    highp vec3 rgb = mix(foreground.rgb, mix(foreground.rgb, background.rgb, alpha), bgAlpha);\n"
    "    gl_FragColor = vec4(rgb, mix(1.0 - alpha, 1.0, bgAlpha));\n"
    "}\n";

// The names "uv" and "videoTexture" must match the varying and the sampler that the fragment
// source declares.
HalfTone::HalfTone(RenderLayer* layer) : GeneralEffectBase(layer, "DN_Half_Tone") {
    setShader(kFragmentShader, EffectQuad::vertexShader("uv"));
    setSamplerName("videoTexture");
}

HalfTone::HalfTone(const HalfTone& other) : GeneralEffectBase(other) {
    HalfTone::loadParams();
}

HalfTone::~HalfTone() = default;

// Parameter numbers start at 1 and the array at 0, so mParams[6] is parameter 7, the channel.
void HalfTone::loadParams() {
    for (int i = 0; i < 9; ++i) {
        mParams[i] = paramForIndex(i + 1);
    }
}

// The shader takes mod() by the cell size, so the size must still be above 0 after scaling. Type 0
// is luminance and 1 to 3 are red, green and blue; -1 marks a channel that cannot be drawn.
bool HalfTone::drawable() const {
    return scaleByRatio(mSize) > 0 && mAffectType >= 0 && mAffectType <= 3;
}

void HalfTone::prepareForFrame(const TimeUnit& time) {
    const long frame = time.frame(false);
    GeneralEffectParam1::LoadParamValueForFrame(mParams[0], frame, &mSize);
    GeneralEffectParam1::LoadParamValueForFrame(mParams[1], frame, &mRotation);
    GeneralEffectParam1::LoadParamValueForFrame(mParams[2], frame, &mOrigin);
    GeneralEffectParam1::LoadParamValueForFrame(mParams[3], frame, &mForeground);
    GeneralEffectParam1::LoadParamValueForFrame(mParams[4], frame, &mBackground);
    GeneralEffectParam1::LoadParamValueForFrame(mParams[5], frame, &mTransparent);
    if (GeneralEffectParam1::LoadParamValueForFrame(mParams[6], frame, &mChannel)) {
        // Channels 1 to 4; any other value is the default, no channel.
        const int32_t type = EffectData::saturateInt(mChannel - 1.0f);
        // Channel 2 becomes type 1, red; channel 5 would be type 4 and becomes -1, which
        // drawable() refuses.
        mAffectType = type >= 0 && type <= 3 ? type : -1;
    }
    if (GeneralEffectParam1::LoadParamValueForFrame(mParams[7], frame, &mRange)) {
        // The shader uses this both as a cutoff and to shrink the dots. A range of 100 gives 0, so
        // dots have full size; 30 gives 0.7, so values of w under 0.7 draw nothing and the others
        // get 0.3 of the radius.
        mAffectRange = 1.0f - mRange / 100.0f;
    }
    GeneralEffectParam1::LoadParamValueForFrame(mParams[8], frame, &mInvert);
    GeneralEffectBase::prepareForFrame(time);
}

void HalfTone::drawSelf(GLTexture input, const TimeUnit& time) {
    if (input.id == 0) {
        return;
    }
    if (!drawable()) {
        if (!mReported) {
            DNLogError("%s: cell size %g or channel %g cannot be drawn, the picture passes through",
                       matchName().c_str(), mSize, mChannel);
            mReported = true;
        }
        passThrough(input);
        return;
    }
    EffectFrame::drawSelf(input, time);
}

void HalfTone::setUniforms(GLShader& shader, const TimeUnit&) {
    const Vec2i view = workingSize();
    shader.setUniform2f("viewPort", static_cast<float>(view.x), static_cast<float>(view.y));
    // Size and origin are scaled alike, so the screen keeps its place and proportions at a reduced
    // resolution.
    shader.setUniform1f("size", scaleByRatio(mSize));
    shader.setUniform1f("rotation", mRotation * Affine::kDegToRad);
    shader.setUniform2f("origin", scaleByRatio(mOrigin.x), scaleByRatio(mOrigin.y));
    shader.setUniform4f("foreground", mForeground);
    shader.setUniform4f("background", mBackground);
    // At 0 the output is the foreground colour with the dot coverage as alpha; at 1 it is opaque,
    // with the background between the dots.
    shader.setUniform1f("bgAlpha", mTransparent ? 0.0f : 1.0f);
    shader.setUniform1i("affectType", mAffectType);
    shader.setUniform1f("affectRange", mAffectRange);
    shader.setUniform1f("invertAffect", mInvert ? 1.0f : 0.0f);
}

}  // namespace Core
}  // namespace Orvanta

DN_REGISTER_EFFECT(HalfToneHelper, "DN_Half_Tone", Orvanta::Core::HalfTone)
