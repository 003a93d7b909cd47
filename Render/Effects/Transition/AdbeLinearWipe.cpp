/*
 * Wipes the picture away along a straight edge by scaling its alpha, with an optional soft edge.
 * prepareForFrame loads completion, angle and feather for the frame, and drawSelf turns them into
 * uniforms and draws one quad. The edge is worked out per pixel in the fragment shader, in pixels
 * of the working size, so the corner values and viewSize must come from the same size.
 */
#include "Effects/Transition/AdbeLinearWipe.h"

#include "Composition/RenderEffectManager.h"
#include "Effects/Common/BlurPassSupport.h"
#include "Effects/Transition/WipeCorner.h"
#include "GL/Driver.h"
#include "GL/GLShader.h"

namespace Orvanta {
namespace Core {

std::string AdbeLinearWipe::fragmentShader() {
    return std::string(
               "varying highp vec2 uv;\n"
               "uniform sampler2D currTexture;\n"
               "uniform highp vec2 startPoint;\n"
               "uniform highp vec4 corner;\n"
               "uniform highp vec4 corner2;\n"
               "uniform highp vec2 viewSize;\n"
               "uniform highp float completion;\n"
               "uniform highp float wipeAngle;\n"
               "uniform highp float emergence;\n") +
           WipeCorner::kPointToLineLength +
           "void main() {\n"
           "    highp float w = radians(wipeAngle);\n"
           // (0, 1) turned by 270 degrees less the wipe angle.
           "    highp vec2 on = vec2(-cos(w), -sin(w));\n"
           "    highp float M = pointToLineLength(corner.xy, vec2(0.0), on) +\n"
           "                    pointToLineLength(corner.zw, vec2(0.0), on);\n"
           "    highp vec2 P = vec2(gl_FragCoord.x, viewSize.y - gl_FragCoord.y);\n"
           "    highp float d = pointToLineLength(P, startPoint, startPoint + on);\n"
           "    highp float D = (M + emergence) * completion;\n"
           // An edge below 1 px is hard.
           "    highp float alpha = emergence >= 1.0 ? smoothstep(D - emergence, D, d) : step(D, d);\n"
           "    vec4 color = texture2D(currTexture, uv);\n"
           "    gl_FragColor = vec4(color.rgb, color.a * alpha);\n"
           "}\n";
}

AdbeLinearWipe::AdbeLinearWipe(RenderLayer* layer) : GeneralEffectBase(layer, "ADBE Linear Wipe") {
    mShader = BlurPassSupport::newShader(EffectQuad::kUvVertexShader, fragmentShader());
}

AdbeLinearWipe::AdbeLinearWipe(const AdbeLinearWipe& other)
    : GeneralEffectBase(other),
      mCompletion(other.mCompletion),
      mWipeAngle(other.mWipeAngle),
      mFeather(other.mFeather) {
    mShader = BlurPassSupport::newShader(EffectQuad::kUvVertexShader, fragmentShader());
    // The parameter bindings are not in the list above, so the copy binds its own.
    AdbeLinearWipe::loadParams();
}

AdbeLinearWipe::~AdbeLinearWipe() = default;

void AdbeLinearWipe::loadFromJson(const rapidjson::Value& json, Config* config) {
    GeneralEffectBase::loadFromJson(json, config);
}

void AdbeLinearWipe::loadParams() {
    mCompletionParam = bindParam(1);
    mAngleParam = bindParam(2);
    mFeatherParam = bindParam(3);
}

void AdbeLinearWipe::prepareForFrame(const TimeUnit& time) {
    const long frame = time.frame(false);
    GeneralEffectParam1::LoadParamValueForFrame(mCompletionParam, frame, &mCompletion, true);
    GeneralEffectParam1::LoadParamValueForFrame(mAngleParam, frame, &mWipeAngle);
    GeneralEffectParam1::LoadParamValueForFrame(mFeatherParam, frame, &mFeather);
    GeneralEffectBase::prepareForFrame(time);
}

// Uses the same limit of 1 as the shader. Returning 0 below it also keeps a tiny feather out of
// the travel: a scaled 0.75 leaves D at M * completion.
float AdbeLinearWipe::appliedFeather() const {
    const float feather = scaleByRatio(mFeather);
    return feather >= 1.0f ? feather : 0.0f;
}

void AdbeLinearWipe::CalculateCorner(float degrees, const Vec2i& size, const std::string& startName,
                                     const std::string& cornerName, const std::string& corner2Name) {
    // Writes uniforms into mShader, so its program must already be in use, as drawSelf sees to.
    WipeCorner::write(mShader, degrees, size, WipeCorner::kFromTopTurningLeft, startName, cornerName, corner2Name);
}

void AdbeLinearWipe::drawSelf(GLTexture input, const TimeUnit&) {
    if (!mShader) {
        return;
    }
    mQuad.create();
    mShader->useProgram();
    // Program 0 means there is none in GL, so the draw ends before the quad is bound or a uniform
    // is set.
    if (mShader->program() == 0) {
        return;
    }
    BlurPassSupport::bindQuad(*mShader, mQuad.buffer());
    const Vec2i size = workingSize();
    CalculateCorner(mWipeAngle, size, "startPoint", "corner", "corner2");
    mShader->setUniform2f("viewSize", static_cast<float>(size.x), static_cast<float>(size.y));
    mShader->setUniform1f("flip", EffectQuad::flipValue(input));
    mShader->setUniform1f("completion", mCompletion);
    mShader->setUniform1f("wipeAngle", mWipeAngle);
    mShader->setUniform1f("emergence", appliedFeather());
    mShader->setUniformTexture("currTexture", GL_TEXTURE_2D, static_cast<int>(input.id), 0);
    mQuad.drawFan();
    BlurPassSupport::unbindQuad(*mShader);
    Driver::GL()->glBindVertexArray(0);
}

}  // namespace Core
}  // namespace Orvanta

DN_REGISTER_EFFECT(AdbeLinearWipeHelper, "ADBE Linear Wipe", Orvanta::Core::AdbeLinearWipe)
