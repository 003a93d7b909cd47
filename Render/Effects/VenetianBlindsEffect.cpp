/*
 * Hides the input in parallel stripes that widen as completion goes from 0 to 1. loadFromJson
 * fills four values, either fixed or from keyed tracks, and prepareForFrame refreshes the keyed
 * ones for the current frame. drawSelf handles the two end states without the stripe shader; in
 * between it stores the working size and draws, and setUniforms turns the values and that size
 * into uniforms.
 */
#include "Effects/VenetianBlindsEffect.h"

#include <algorithm>
#include <cmath>

#include "Composition/RenderEffectManager.h"
#include "Effects/EffectData.h"
#include "Effects/EffectLoadLog.h"
#include "Effects/WipeCorner.h"
#include "GL/GLShader.h"
#include "Manager/RenderManager.h"

namespace Orvanta {
namespace Core {

namespace {

// The position is the track number, which also indexes mTracks and selects the field in current,
// so the three must keep the same order.
const char* const kTrackKeys[VenetianBlindsEffect::kTrackCount] = {"completion", "direction", "width", "feather"};

}  // namespace

// m is the mean distance of the diagonal's ends from the line through the origin along the wipe
// direction. At angle 0 in a frame 100 wide it is 50, and d is the pixel's x. Stripes are counted
// from m outwards, and the near side uses the mirrored test to stay in phase. With width 10 and
// completion 0.3, offsets 0 to 3 beyond m are hidden, and on the near side those from 7 up to 10.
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

// mSize is not copied here, as drawSelf assigns it before each use of the shader.
VenetianBlindsEffect::VenetianBlindsEffect(const VenetianBlindsEffect& other)
    : EffectFrame(other),
      mAnimated(other.mAnimated),
      mCompletion(other.mCompletion),
      mDirection(other.mDirection),
      mWidth(other.mWidth),
      mFeather(other.mFeather) {
    for (int i = 0; i < kTrackCount; ++i) {
        mTracks[i] = other.mTracks[i];
    }
}

VenetianBlindsEffect::~VenetianBlindsEffect() = default;

// The default case answers for kFeather and for other numbers, so the result is never null.
float* VenetianBlindsEffect::current(int track) {
    switch (track) {
        case kCompletion:
            return &mCompletion;
        case kDirection:
            return &mDirection;
        case kWidth:
            return &mWidth;
        default:
            return &mFeather;
    }
}

void VenetianBlindsEffect::loadFromJson(const rapidjson::Value& json, Config* config) {
    EffectLoadLog log(matchName());
    // Cleared first, so that a load that ends early leaves prepareForFrame with no tracks to
    // evaluate.
    mAnimated = false;
    rapidjson::Document document;
    const rapidjson::Value* values = nullptr;
    const EffectData::KeyedSource source = EffectData::readKeyed(json, config, document, values, log);
    if (source == EffectData::kKeyedInline) {
        float numbers[kTrackCount];
        // The numbers go through a local array, so a failed conversion leaves the four fields as
        // they were.
        if (!EffectData::toFloats(*values, kTrackCount, numbers)) {
            log.note("inline data is not 4 numbers");
            return;
        }
        mCompletion = numbers[kCompletion] / 100.0f;
        mDirection = numbers[kDirection];
        mWidth = numbers[kWidth];
        mFeather = numbers[kFeather];
        return;
    }
    if (source != EffectData::kKeyedFile) {
        return;
    }
    mAnimated = true;
    for (int i = 0; i < kTrackCount; ++i) {
        auto member = document.FindMember(kTrackKeys[i]);
        // A track without a member keeps its field's present value.
        if (member == document.MemberEnd()) {
            continue;
        }
        // The first key is stored at once because prepareForFrame skips tracks with fewer than two
        // keys; a single key thus acts as a constant. Completion is given in percent, so 45
        // becomes 0.45.
        if (mTracks[i].load(member->value, kTrackKeys[i], log)) {
            const float scale = i == kCompletion ? 100.0f : 1.0f;
            *current(i) = static_cast<float>(mTracks[i].first()) / scale;
        }
    }
}

void VenetianBlindsEffect::prepareForFrame(const TimeUnit& time) {
    if (mAnimated) {
        const long frame = time.frame(false);
        for (int i = 0; i < kTrackCount; ++i) {
            if (mTracks[i].size() >= 2) {
                const float scale = i == kCompletion ? 100.0f : 1.0f;
                *current(i) = static_cast<float>(mTracks[i].valueAt(frame)) / scale;
            }
        }
    }
    EffectFrame::prepareForFrame(time);
}

float VenetianBlindsEffect::appliedWidth() const {
    const float width = scaleByRatio(mWidth);
    // A stripe narrower than a pixel (or NaN) would make the stripe rule's
    // modulo undefined.
    return width >= 1.0f ? width : 1.0f;
}

void VenetianBlindsEffect::drawSelf(GLTexture input, const TimeUnit& time) {
    // At 0 the stripe rule would give alpha 1 everywhere, so the input goes through unchanged.
    if (std::fabs(mCompletion) <= 1e-6f) {
        passThrough(input);
        return;
    }
    // At 1 each pixel would be hidden, so an empty texture stands in for the result. Without a
    // manager nothing is drawn.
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
    // Must come before drawCommon, because setUniforms computes the start corner from mSize.
    mSize = workingSize();
    drawCommon(*mShader, input, time);
}

void VenetianBlindsEffect::setUniforms(GLShader& shader, const TimeUnit&) {
    // The corner is chosen from the reduced angle while the shader gets the raw one. They agree
    // because sine and cosine repeat every 360 degrees.
    CalculateCorner(&shader, mDirection, mSize, "startPoint", "corner");
    shader.setUniform1f("completion", mCompletion);
    shader.setUniform1f("angle", mDirection);
    shader.setUniform1f("width", appliedWidth());
    shader.setUniform1f("feather", scaleByRatio(mFeather));
}

}  // namespace Core
}  // namespace Orvanta

DN_REGISTER_EFFECT(VenetianBlindsEffectHelper, "ADBE Venetian Blinds", Orvanta::Core::VenetianBlindsEffect)
