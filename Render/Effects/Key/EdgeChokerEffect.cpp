/*
 * Shrinks a matte in a single fragment pass. The setters keep widths and margins in template
 * units, and setUniforms scales them at each draw, so a change of resolution needs no new shader.
 */
#include "Effects/Key/EdgeChokerEffect.h"

#include "Composition/RenderEffectManager.h"
#include "GL/GLShader.h"

namespace Orvanta {
namespace Core {

// The 64 angles step by PI / 32, one full turn. Only the circle is sampled, not its inside.
// Offsets are added in pixels, so the circle stays round in a picture that is not square, and
// clamping keeps samples within the picture. Alpha 0.8 with a lowest sample of 0.5 gives 0.4; with
// width 0 it gives 0.64. Outside the clip only alpha becomes 0, the colour stays.
const std::string& EdgeChokerEffect::fragmentShader() {
    static const std::string text =
        "#define PI 3.14159265359\n"
        "#define SAMPLES 64\n"
        "varying highp vec2 textureCoords;\n"
        "uniform sampler2D texture_d1n;\n"
        "uniform highp vec2 iResolution;\n"
        "uniform highp float WIDTH;\n"
        "uniform highp vec4 rect;\n"
        "void main() {\n"
        "    highp vec2 p = textureCoords;\n"
        "    highp vec4 c = texture2D(texture_d1n, p);\n"
        "    highp float limit = c.a;\n"
        "    if (p.x >= rect.z && p.x <= 1.0 - rect.w && p.y >= rect.x && p.y <= 1.0 - rect.y) {\n"
        "        if (WIDTH > 0.0) {\n"
        "            for (int i = 1; i <= SAMPLES; i++) {\n"
        "                highp float angle = float(i) * PI / 32.0;\n"
        "                highp vec2 offset = WIDTH * vec2(cos(angle), sin(angle));\n"
        "                highp vec2 q = clamp((p * iResolution + offset) / iResolution, 0.0, 1.0);\n"
        "                limit = min(limit, texture2D(texture_d1n, q).a);\n"
        "            }\n"
        "        }\n"
        "    } else {\n"
        "        limit = 0.0;\n"
        "    }\n"
        "    gl_FragColor = vec4(c.rgb, c.a * limit);\n"
        "}\n";
    return text;
}

EdgeChokerEffect::EdgeChokerEffect(RenderLayer* layer) : EffectFrame(layer) {
    setShader(fragmentShader());
}

EdgeChokerEffect::EdgeChokerEffect(const EdgeChokerEffect& other)
    : EffectFrame(other), mEdgeWidth(other.mEdgeWidth), mClip(other.mClip) {}

EdgeChokerEffect::~EdgeChokerEffect() = default;

void EdgeChokerEffect::setUniforms(GLShader& shader, const TimeUnit&) {
    const Vec2i size = workingSize();
    shader.setUniform2f("iResolution", static_cast<float>(size.x), static_cast<float>(size.y));
    shader.setUniform1f("WIDTH", scaleByRatio(mEdgeWidth));
    // The order must match the shader: rect.x and rect.y bound v, rect.z and rect.w bound u.
    shader.setUniform4f("rect", scaleByRatio(mClip[0]), scaleByRatio(mClip[1]), scaleByRatio(mClip[2]),
                        scaleByRatio(mClip[3]));
}

}  // namespace Core
}  // namespace Orvanta

DN_REGISTER_EFFECT(EdgeChokerEffectHelper, "DN_EdgeChokerEffect", Orvanta::Core::EdgeChokerEffect)
