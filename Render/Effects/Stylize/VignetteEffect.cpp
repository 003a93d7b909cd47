/*
 * Mixes the picture towards a solid colour by distance from a centre, using one record per frame.
 * prepareForFrame copies the frame's record into the current values and must run before drawSelf,
 * whose uniforms are made from them. The centre passes through two spaces on the way: a fraction
 * of the content, then texture coordinates of the extended layer. drawSelf keeps the input's flip
 * flag in mFlipped because setUniforms does not receive the texture.
 */
#include "Effects/Stylize/VignetteEffect.h"

#include "Composition/LayerSizeExtendData.h"
#include "Composition/RenderEffectManager.h"
#include "Composition/RenderLayer.h"
#include "Effects/Common/EffectData.h"
#include "Effects/Common/EffectLoadLog.h"
#include "GL/GLShader.h"

namespace Orvanta {
namespace Core {

namespace {

constexpr size_t kShortRecord = 8;
constexpr size_t kLongRecord = 10;

float centreOnAxis(float pixels, int size) {
    return size != 0 ? pixels / static_cast<float>(size) : 0.5f;
}

}  // namespace

// Distance is measured in texture coordinates, so from a middle centre the edges lie at 0.5 and
// the corners at about 0.707. With start 0.2 and end 0.6, a pixel at 0.4 gets an even mix. The
// target has alpha 1, so transparent pixels beyond the end become opaque.
const std::string& VignetteEffect::fragmentShader() {
    // smoothstep is undefined for start >= end: a hard edge at start.
    static const std::string text =
        "varying highp vec2 textureCoords;\n"
        "uniform sampler2D texture_d1n;\n"
        "uniform highp float vignetteStart;\n"
        "uniform highp float vignetteEnd;\n"
        "uniform highp vec2 vignetteCenter;\n"
        "uniform highp vec3 vignetteColor;\n"
        "void main() {\n"
        "    highp vec4 color = texture2D(texture_d1n, textureCoords);\n"
        "    highp float d = distance(textureCoords, vignetteCenter);\n"
        "    highp float percent = vignetteStart < vignetteEnd ? smoothstep(vignetteStart, vignetteEnd, d)\n"
        "                                                      : step(vignetteStart, d);\n"
        "    gl_FragColor = mix(color, vec4(vignetteColor, 1.0), percent);\n"
        "}\n";
    return text;
}

VignetteEffect::VignetteEffect(RenderLayer* layer) : EffectFrame(layer) {
    setShader(fragmentShader());
}

VignetteEffect::VignetteEffect(const VignetteEffect& other) : EffectFrame(other), mFrames(other.mFrames) {}

VignetteEffect::~VignetteEffect() = default;

void VignetteEffect::loadFromJson(const rapidjson::Value& json, Config* config) {
    EffectLoadLog log(matchName());
    EffectData::readRecords(json, config, log, [this](const rapidjson::Value& value) {
        float n[kLongRecord] = {0};
        // The ten-number form is tried first. A record that only fits eight gets a centre of (0,
        // 0), which prepareForFrame takes as not given.
        const bool withCenter = EffectData::toFloats(value, kLongRecord, n);
        if (!withCenter && !EffectData::toFloats(value, kShortRecord, n)) {
            return false;
        }
        mFrames.emplace_back(Vec2(n[0], n[1]), withCenter ? Vec2(n[8], n[9]) : Vec2(),
                             Color(n[2], n[3], n[4], n[5]), n[6], n[7]);
        return true;
    });
}

void VignetteEffect::prepareForFrame(const TimeUnit& time) {
    if (!mFrames.empty()) {
        const AnimationData& data = mFrames[recordIndex(time, mFrames.size())];
        mCenter = data.center;
        mPixelCenter = data.pixelCenter;
        mColor = data.color;
        mStart = data.start;
        mEnd = data.end;
        // Exact zeros mark a missing centre, so a record that asks for (0, 0) also takes its pixel
        // centre. The record itself stays unchanged, so the fraction follows the content size from
        // frame to frame.
        if (mCenter.x == 0 && mCenter.y == 0) {
            Vec2i content;
            if (mParent) {
                content = mParent->layerSizeExtendData().contentSize;
            }
            mCenter.set(centreOnAxis(mPixelCenter.x, content.x), centreOnAxis(mPixelCenter.y, content.y));
        }
    }
    EffectFrame::prepareForFrame(time);
}

Vec2 VignetteEffect::textureCenter(bool flipped) {
    Vec2 c = mCenter;
    if (mParent) {
        // Content point to the grown picture; an axis without content size
        // or picture size keeps the centre as it is.
        const LayerSizeExtendData& size = mParent->layerSizeExtendData();
        // For example, centre 0.25 on content of 100 with offset 50 in a final size of 200 gives
        // (25 + 50) / 200 = 0.375.
        auto axis = [](float centre, int content, float offset, int final) {
            return content != 0 && final != 0
                       ? (centre * static_cast<float>(content) + offset) / static_cast<float>(final)
                       : centre;
        };
        c.set(axis(mCenter.x, size.contentSize.x, size.totalOffset.x, size.finalSize.x),
              axis(mCenter.y, size.contentSize.y, size.totalOffset.y, size.finalSize.y));
    }
    // The centre counts from the top, so y is turned over for a texture without the flip flag:
    // 0.375 becomes 0.625.
    return flipped ? c : Vec2(c.x, 1.0f - c.y);
}

void VignetteEffect::drawSelf(GLTexture input, const TimeUnit& time) {
    if (mFrames.empty()) {
        passThrough(input);
        return;
    }
    mFlipped = input.flip;
    EffectFrame::drawSelf(input, time);
}

void VignetteEffect::setUniforms(GLShader& shader, const TimeUnit&) {
    // Percent to texture units: 40 becomes a radius of 0.4.
    shader.setUniform1f("vignetteStart", mStart / 100.0f);
    shader.setUniform1f("vignetteEnd", mEnd / 100.0f);
    shader.setUniform2f("vignetteCenter", textureCenter(mFlipped));
    shader.setUniform3f("vignetteColor", mColor.r(), mColor.g(), mColor.b());
}

}  // namespace Core
}  // namespace Orvanta

DN_REGISTER_EFFECT(VignetteEffectHelper, "DN_Vignette", Orvanta::Core::VignetteEffect)
