/*
 * Cuts the layer into parallel stripes and hides a growing part of each by scaling its alpha.
 * Settings arrive through setValue, once at loading or again for each frame when they are
 * animated, and stay in template pixels until setUniforms scales them for the draw. drawSelf
 * handles the fully open and fully closed ends without the shader, and otherwise stores the
 * working size that setUniforms needs.
 */
#include "Effects/Transition/VenetianBlindsEffect.h"

#include <algorithm>
#include <cmath>

#include "Composition/RenderEffectManager.h"
#include "Effects/Common/EffectLoadLog.h"
#include "Effects/Common/KeyedSettings.h"
#include "Effects/Transition/WipeCorner.h"
#include "GL/GLShader.h"
#include "Manager/RenderManager.h"

namespace Orvanta {
namespace Core {

namespace {

// The order has to follow the Track enum, because the position in this list is the track number
// handed to setValue.
const char* const kTrackKeys[VenetianBlindsEffect::kTrackCount] = {"completion", "direction", "width", "feather"};

}  // namespace

// d is the pixel's distance from a line through the start point, and m is the middle between the
// two corners' distances. Stripes are counted from m, and the two sides use opposite limits so
// that the pattern continues across the middle. With a width of 40 and a completion of 0.25, the
// far side hides 0 to 10 past m, and the near side hides 30 to 40 before it, which is the same
// edge of each stripe.
std::string VenetianBlindsEffect::fragmentShader() {
    return std::string(
               "varying highp vec2 textureCoords;\n"
               "uniform sampler2D texture_d1n;\n"
               "uniform highp vec2 startPoint;\n"
               "uniform highp vec4 corner;\n"
               "uniform highp float completion;\n"
               "uniform highp float angle;\n"
               "uniform highp float width;\n"
               "uniform highp float feather;\n") +
           WipeCorner::kPointToLineLength +
           "void main() {\n"
           "    highp float a = angle * 0.017453292519943;\n"
           "    highp vec2 on = vec2(sin(a), cos(a));\n"
           "    highp float m = (pointToLineLength(corner.xy, vec2(0.0), on) +\n"
           "                     pointToLineLength(corner.zw, vec2(0.0), on)) * 0.5;\n"
           "    highp float d = pointToLineLength(gl_FragCoord.xy, startPoint, startPoint + on);\n"
           "    highp float side = d >= m ? 1.0 : 0.0;\n"
           "    highp float local = mod(abs(d - m), width);\n"
           "    highp float limit = side > 0.5 ? width * completion : width * (1.0 - completion);\n"
           "    highp float s = local >= limit ? 1.0 : 0.0;\n"
           "    highp float alpha = side > 0.5 ? s : 1.0 - s;\n"
           "    vec4 color = texture2D(texture_d1n, textureCoords);\n"
           "    gl_FragColor = vec4(color.rgb, color.a * alpha);\n"
           "}\n";
}

VenetianBlindsEffect::VenetianBlindsEffect(RenderLayer* layer) : EffectFrame(layer) {
    setShader(fragmentShader());
}

VenetianBlindsEffect::VenetianBlindsEffect(const VenetianBlindsEffect& other)
    : EffectFrame(other),
      mAnimated(other.mAnimated),
      mCompletion(other.mCompletion),
      mDirection(other.mDirection),
      mWidth(other.mWidth),
      mFeather(other.mFeather) {
    // mSize is left out of the copy, as drawSelf sets it before it draws.
    for (int i = 0; i < kTrackCount; ++i) {
        mTracks[i] = other.mTracks[i];
    }
}

VenetianBlindsEffect::~VenetianBlindsEffect() = default;

void VenetianBlindsEffect::setValue(int track, double value) {
    switch (track) {
        case kCompletion:
            // Only the completion is converted, from percent to a fraction: 35 becomes 0.35.
            mCompletion = static_cast<float>(value / 100.0);
            break;
        case kDirection:
            mDirection = static_cast<float>(value);
            break;
        case kWidth:
            mWidth = static_cast<float>(value);
            break;
        default:
            mFeather = static_cast<float>(value);
            break;
    }
}

void VenetianBlindsEffect::loadFromJson(const rapidjson::Value& json, Config* config) {
    EffectLoadLog log(matchName());
    // The flag is set only for a keyed data file; with any other result prepareForFrame leaves the
    // loaded values alone.
    mAnimated = KeyedSettings::load(json, config, log, kTrackKeys, mTracks, kTrackCount,
                                    [this](int track, double value) { setValue(track, value); }) ==
                EffectData::kKeyedFile;
}

void VenetianBlindsEffect::prepareForFrame(const TimeUnit& time) {
    if (mAnimated) {
        KeyedSettings::pick(mTracks, kTrackCount, time.frame(false),
                            [this](int track, double value) { setValue(track, value); });
    }
    EffectFrame::prepareForFrame(time);
}

float VenetianBlindsEffect::appliedWidth() const {
    // NaN fails the comparison below and so gives 1; turning the test round to width < 1 would let
    // it through.
    const float width = scaleByRatio(mWidth);
    // A stripe narrower than a pixel (or NaN) would make the stripe rule's
    // modulo undefined.
    return width >= 1.0f ? width : 1.0f;
}

void VenetianBlindsEffect::drawSelf(GLTexture input, const TimeUnit& time) {
    // Both end cases come before the check for a shader, so they work without one. When fully
    // closed and without a manager, nothing is drawn.
    if (std::fabs(mCompletion) <= 1e-6f) {
        passThrough(input);
        return;
    }
    if (std::fabs(mCompletion - 1.0f) <= 1e-6f) {
        if (RenderManager* manager = ratioManager()) {
            manager->initDefaultTexture();
            passThrough(manager->mEmptyTexture);
        }
        return;
    }
    if (input.id == 0 || !mShader) {
        return;
    }
    // Has to be set before drawCommon, since setUniforms places the start point and corners from
    // it.
    mSize = workingSize();
    drawCommon(*mShader, input, time);
}

void VenetianBlindsEffect::setUniforms(GLShader& shader, const TimeUnit&) {
    CalculateCorner(&shader, mDirection, mSize, "startPoint", "corner");
    shader.setUniform1f("completion", mCompletion);
    shader.setUniform1f("angle", mDirection);
    // Passes the limited width, not mWidth, because the shader uses it as the divisor of mod.
    shader.setUniform1f("width", appliedWidth());
    shader.setUniform1f("feather", scaleByRatio(mFeather));
}

}  // namespace Core
}  // namespace Orvanta

DN_REGISTER_EFFECT(VenetianBlindsEffectHelper, "ADBE Venetian Blinds", Orvanta::Core::VenetianBlindsEffect)
