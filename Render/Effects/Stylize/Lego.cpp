/*
 * Redraws the picture as a grid of flat bricks with shaded studs. prepareForFrame() loads the
 * brick size, gridRes() turns it into a count of whole bricks for the view, and both drawSelf()
 * and setUniforms() use that count: the first to pass the picture through when no brick fits, the
 * second to feed the shader.
 */
#include "Effects/Stylize/Lego.h"

#include "Composition/RenderEffectManager.h"
#include "Effects/Common/EffectData.h"
#include "GL/GLShader.h"
#include "Log/corelog.h"
#include "Manager/RenderManager.h"
#include "Manager/RenderSettings.h"

namespace Orvanta {
namespace Core {

// With 10 bricks across, uv.x 0.37 gives g 3.7, brick 3 and offset t 0.2 from the brick's centre;
// the whole brick samples the picture at 0.3, hence one flat colour. Shading starts at 0.5 and is
// doubled at the end, so 0.5 leaves the colour as it is. A seam mixes it to 0.44, which is 0.88 of
// the colour. P is the brick's width in pixels and softens the stud's edges over about a pixel.
const char* const Lego::kFragmentShader =
    "varying highp vec2 uv;\n"
    "uniform sampler2D videoTexture;\n"
    "uniform highp vec2 viewPort;\n"
    "uniform highp vec2 gridRes;\n"
    "const highp float studRad = 0.3;\n"
    "const highp float studHeight = 0.2;\n"
    "const highp float studBorder = 0.03;\n"
    "void main() {\n"
    "    highp vec2 g = uv * gridRes;\n"
    "    highp vec2 C = floor(g);\n"
    "    highp vec4 k = texture2D(videoTexture, C / gridRes);\n"
    "    highp vec2 t = g - C - vec2(0.5);\n"
    "    highp float r = length(t);\n"
    "    highp float light = smoothstep(-0.3, 0.3, t.y);\n"
    "    highp float P = viewPort.x / gridRes.x;\n"
    "    highp vec3 shading = vec3(0.5);\n"
    "    highp float e = abs(r - (studRad - 0.015));\n"
    "    if (e <= 0.015) {\n"
    "        shading = mix(shading, vec3(light), 0.5 * clamp(P * (0.015 - e), 0.0, 1.0));\n"
    "    }\n"
    "    if (abs(t.x) <= studRad - 1.0 / P && t.y <= 0.0) {\n"
    "        highp float angle = acos(t.x / studRad);\n"
    "        highp float yInt = -sin(angle) * studRad;\n"
    "        highp float shade = 0.5 * smoothstep(0.0, studHeight, (yInt - t.y) * 1.5 * exp(-t.x * t.x));\n"
    "        highp float cover = t.y <= yInt ? 1.0 : clamp(1.0 - P * abs(r - studRad), 0.0, 1.0);\n"
    "        shading = mix(shading, vec3(shade), 0.5 * cover);\n"
    "    }\n"
    "    if (0.5 - t.x <= studBorder) {\n"
    "        shading = mix(shading, vec3(0.3), 0.3);\n"
    "    }\n"
    "    if (0.5 + t.y <= studBorder) {\n"
    "        shading = mix(shading, vec3(0.3), 0.3);\n"
    "    }\n"
    "    gl_FragColor = vec4(k.rgb * 2.0 * shading, k.a);\n"
    "}\n";

Lego::Lego(RenderLayer* layer) : GeneralEffectBase(layer, "DN_Lego") {
    setShader(kFragmentShader, EffectQuad::vertexShader("uv"));
    setSamplerName("videoTexture");
}

Lego::Lego(const Lego& other) : GeneralEffectBase(other) {
    Lego::loadParams();
}

Lego::~Lego() = default;

void Lego::loadParams() {
    mSizeParam = paramForIndex(1);
}

void Lego::prepareForFrame(const TimeUnit& time) {
    float size = static_cast<float>(mBrickSize);
    // The stored size changes only when the load succeeds; otherwise the last one stands.
    if (GeneralEffectParam1::LoadParamValueForFrame(mSizeParam, time.frame(false), &size)) {
        mBrickSize = EffectData::saturateInt(size);
    }
    GeneralEffectBase::prepareForFrame(time);
}

Vec2 Lego::gridRes(const Vec2i& view) const {
    RenderManager* manager = ratioManager();
    const int brick = manager ? manager->renderSettings().convertByResolutionRatio(mBrickSize) : mBrickSize;
    if (brick < 1) {
        return Vec2();
    }
    // Integer division drops the partial brick, and the shader stretches the rest over the view:
    // 1920 by 1080 with brick 50 gives 38 by 21 bricks, each about 50.5 by 51.4 pixels. The test
    // above also keeps a zero out of the division.
    return Vec2(static_cast<float>(view.x / brick), static_cast<float>(view.y / brick));
}

void Lego::drawSelf(GLTexture input, const TimeUnit& time) {
    if (input.id == 0) {
        return;
    }
    const Vec2 grid = gridRes(workingSize());
    // The shader divides by the grid, so a zero count on either axis must not reach it.
    if (grid.x < 1 || grid.y < 1) {
        if (!mReported) {
            DNLogError("%s: brick size %d gives no whole brick, the picture passes through",
                       matchName().c_str(), mBrickSize);
            mReported = true;
        }
        passThrough(input);
        return;
    }
    EffectFrame::drawSelf(input, time);
}

void Lego::setUniforms(GLShader& shader, const TimeUnit&) {
    const Vec2i view = workingSize();
    shader.setUniform2f("viewPort", static_cast<float>(view.x), static_cast<float>(view.y));
    shader.setUniform2f("gridRes", gridRes(view));
}

}  // namespace Core
}  // namespace Orvanta

DN_REGISTER_EFFECT(LegoHelper, "DN_Lego", Orvanta::Core::Lego)
