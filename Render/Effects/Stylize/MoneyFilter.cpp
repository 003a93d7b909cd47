/*
 * Draws the engraving look with one fragment shader fed by seven effect parameters. loadParams
 * fetches the parameter pointers, prepareForFrame reads their values at the frame into members,
 * and setUniforms passes those members to the shader for the draw. A draw therefore shows what the
 * last prepareForFrame left in the members. The pass itself belongs to GeneralEffectBase, which is
 * given the shader and its sampler name in the constructor.
 */
#include "Effects/Stylize/MoneyFilter.h"

#include "Composition/RenderEffectManager.h"
#include "GL/GLShader.h"

namespace Orvanta {
namespace Core {

// Each family call paints over the result of the one before, so their order matters: later ones
// need a darker picture. A family is skipped where luma exceeds 1 - mix(1.01, level, threshold).
// At threshold 0 that limit is -0.01, so no line appears; at threshold 1 the last family, level
// 0.8, draws where luma is at most 0.2. Lines repeat every 6 pixels, with edges softened over one
// pixel.
const char* const MoneyFilter::kFragmentShader =
    "varying highp vec2 uv;\n"
    "uniform sampler2D videoTexture;\n"
    "uniform highp vec2 viewPort;\n"
    "uniform highp float waveWidth;\n"
    "uniform highp float waveHeight;\n"
    "uniform highp float threshold;\n"
    "uniform highp vec4 bgColor;\n"
    "uniform highp float layerAlpha;\n"
    "uniform highp vec2 origin;\n"
    "uniform highp float bgAlpha;\n"
    "const highp vec3 W = vec3(0.2125, 0.7154, 0.0721);\n"
    "highp vec3 rgb2hsv(highp vec3 c) {\n"
    "    highp vec4 K = vec4(0.0, -1.0 / 3.0, 2.0 / 3.0, -1.0);\n"
    "    highp vec4 p = mix(vec4(c.bg, K.wz), vec4(c.gb, K.xy), step(c.b, c.g));\n"
    "    highp vec4 q = mix(vec4(p.xyw, c.r), vec4(c.r, p.yzx), step(p.x, c.r));\n"
    "    highp float d = q.x - min(q.w, q.y);\n"
    "    highp float e = 1.0e-10;\n"
    "    return vec3(abs(q.z + (q.w - q.y) / (6.0 * d + e)), d / (q.x + e), q.x);\n"
    "}\n"
    "highp vec3 hsv2rgb(highp vec3 c) {\n"
    "    highp vec4 K = vec4(1.0, 2.0 / 3.0, 1.0 / 3.0, 3.0);\n"
    "    highp vec3 p = abs(fract(c.xxx + K.xyz) * 6.0 - K.www);\n"
    "    return c.z * mix(K.xxx, clamp(p - K.xxx, 0.0, 1.0), c.y);\n"
    "}\n"
    "highp vec4 family(highp vec4 o, highp vec2 p, highp float luma, highp vec4 s, highp vec4 bg,\n"
    "                  highp float angle, highp float level, highp float ink, highp float thickness) {\n"
    "    if (luma > 1.0 - mix(1.01, level, threshold)) {\n"
    "        return o;\n"
    "    }\n"
    "    highp float ca = cos(angle);\n"
    "    highp float sa = sin(angle);\n"
    "    highp vec2 q = vec2(p.x * ca - p.y * sa, p.x * sa + p.y * ca);\n"
    "    highp float h = thickness / 2.0;\n"
    "    highp float bend = waveWidth == 0.0 ? 0.0 : sin(q.x / waveWidth) * waveHeight;\n"
    "    highp float dist = mod(q.y - bend, 6.0) - 2.0 * h;\n"
    "    highp float wave = smoothstep(h - 0.5, h + 0.5, abs(dist));\n"
    "    return mix(mix(s, bg, ink), o, wave);\n"
    "}\n"
    "void main() {\n"
    "    highp vec2 p = uv * viewPort - origin;\n"
    "    highp vec4 c = texture2D(videoTexture, uv);\n"
    "    highp vec4 s = mix(bgColor, vec4(c.rgb, 1.0), layerAlpha);\n"
    "    highp vec3 hsv = rgb2hsv(c.rgb);\n"
    "    hsv.yz = floor(hsv.yz * 6.0) / 6.0;\n"
    "    highp float luma = dot(hsv2rgb(hsv), W);\n"
    "    highp vec4 bg = mix(vec4(s.rgb, 0.0), vec4(1.0), bgAlpha);\n"
    "    highp vec4 o = bg;\n"
    "    o = family(o, p, luma, s, bg, -0.785398163, 0.0, 0.9, 0.5);\n"
    "    o = family(o, p, luma, s, bg, 0.0, 0.3, 0.3, 1.0);\n"
    "    o = family(o, p, luma, s, bg, 0.0, 0.5, 0.3, 1.8);\n"
    "    o = family(o, p, luma, s, bg, 1.570796327, 0.6, 0.2, 3.0);\n"
    "    o = family(o, p, luma, s, bg, 1.570796327, 0.7, 0.0, 4.0);\n"
    "    o = family(o, p, luma, s, bg, 0.0, 0.8, 0.0, 5.0);\n"
    "    gl_FragColor = vec4(o.rgb, o.a * c.a);\n"
    "}\n";

MoneyFilter::MoneyFilter(RenderLayer* layer) : GeneralEffectBase(layer, "DN_Money_Filter") {
    // The name given to vertexShader must be the varying that the fragment shader reads, or the
    // two will not link.
    setShader(kFragmentShader, EffectQuad::vertexShader("uv"));
    setSamplerName("videoTexture");
}

MoneyFilter::MoneyFilter(const MoneyFilter& other) : GeneralEffectBase(other) {
    // The base's copy constructor cannot reach this class's override, so the pointers are fetched
    // here; until then mParams holds nulls.
    MoneyFilter::loadParams();
}

MoneyFilter::~MoneyFilter() = default;

void MoneyFilter::loadParams() {
    for (int i = 0; i < 7; ++i) {
        // Slot i holds parameter i + 1, so mParams[2], the threshold, is parameter 3.
        mParams[i] = paramForIndex(i + 1);
    }
}

void MoneyFilter::prepareForFrame(const TimeUnit& time) {
    const long frame = time.frame(false);
    GeneralEffectParam1::LoadParamValueForFrame(mParams[0], frame, &mWaveWidth);
    GeneralEffectParam1::LoadParamValueForFrame(mParams[1], frame, &mWaveHeight);
    // The percentage is converted only when a value was loaded, 40 becoming 0.4; otherwise the
    // last threshold stays.
    if (GeneralEffectParam1::LoadParamValueForFrame(mParams[2], frame, &mThresholdPercent)) {
        mThreshold = mThresholdPercent / 100.0f;
    }
    GeneralEffectParam1::LoadParamValueForFrame(mParams[3], frame, &mColor);
    GeneralEffectParam1::LoadParamValueForFrame(mParams[4], frame, &mLayerColors);
    GeneralEffectParam1::LoadParamValueForFrame(mParams[5], frame, &mOrigin);
    GeneralEffectParam1::LoadParamValueForFrame(mParams[6], frame, &mTransparent);
    GeneralEffectBase::prepareForFrame(time);
}

void MoneyFilter::setUniforms(GLShader& shader, const TimeUnit&) {
    const Vec2i view = workingSize();
    shader.setUniform2f("viewPort", static_cast<float>(view.x), static_cast<float>(view.y));
    shader.setUniform1f("waveWidth", scaleByRatio(mWaveWidth));
    shader.setUniform1f("waveHeight", scaleByRatio(mWaveHeight));
    shader.setUniform1f("threshold", mThreshold);
    shader.setUniform4f("bgColor", mColor);
    // Used as a mix weight: 1 takes the picture's colour for the lines, 0 takes mColor.
    shader.setUniform1f("layerAlpha", mLayerColors ? 1.0f : 0.0f);
    shader.setUniform2f("origin", mOrigin);
    // At 0 the ground is the line colour with alpha 0 rather than white, so the soft line edges
    // fade out without a pale rim.
    shader.setUniform1f("bgAlpha", mTransparent ? 0.0f : 1.0f);
}

}  // namespace Core
}  // namespace Orvanta

DN_REGISTER_EFFECT(MoneyFilterHelper, "DN_Money_Filter", Orvanta::Core::MoneyFilter)
