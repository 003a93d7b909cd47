/*
 * Turns a table of thirteen numeric settings into one full-quad shader draw. Loading and, for
 * animated data, the per-frame pick both pass each number through setValue, which converts it into
 * mValues. updateParam then derives from these values the key that selects a shader program, so it
 * has to follow each batch of setValue calls. drawSelf reads only this state: it fetches the
 * program for the key, scales lengths to the output resolution and sends everything as uniforms.
 */
#include "Effects/Transition/SuperMosaic.h"

#include <cmath>

#include "Composition/LayerSizeExtendData.h"
#include "Composition/RenderEffectManager.h"
#include "Composition/RenderLayer.h"
#include "Effects/Common/BlurPassSupport.h"
#include "Effects/Common/EffectData.h"
#include "Effects/Common/EffectLoadLog.h"
#include "Effects/Common/KeyedSettings.h"
#include "Effects/Transition/WipeCorner.h"
#include "GL/Driver.h"
#include "GL/GLShader.h"
#include "Manager/RenderManager.h"
#include "Manager/RenderSettings.h"

namespace Orvanta {
namespace Core {

namespace {

// Indexed by Setting and passed whole to the loader, so the order has to match the enum exactly.
const char* const kKeys[SuperMosaic::kSettingCount] = {
    "shape_type", "size",          "ratio",           "size_random",         "size_level",
    "size_random_seed", "dissolve", "dissolve_random_seed", "transition_type", "transition_progress",
    "feather",    "direction",     "use_alpha",
};

}  // namespace

// An index outside the table gives an empty string instead of reading past kKeys.
const char* SuperMosaic::settingKey(Setting setting) {
    return setting >= 0 && setting < kSettingCount ? kKeys[setting] : "";
}

// True for the two type choices and the alpha switch alone; size, level, feather and the seeds are
// stored as whole numbers too but give false.
bool SuperMosaic::isKeyFrameSetting(Setting setting) {
    return setting == kShapeType || setting == kTransitionType || setting == kUseAlpha;
}

SuperMosaic::SuperMosaic(RenderLayer* layer) : EffectFrame(layer) {}

// mShaders is not in the list, so each copy fills and purges a cache of its own.
SuperMosaic::SuperMosaic(const SuperMosaic& other)
    : EffectFrame(other), mAnimated(other.mAnimated), mValues(other.mValues), mParam(other.mParam) {
    for (int i = 0; i < kSettingCount; ++i) {
        mTracks[i] = other.mTracks[i];
    }
}

SuperMosaic::~SuperMosaic() {
    mShaders.purgeAllShaders();
}

// Both conversions are made up front and each case takes the one its field needs. Percent settings
// are divided by 100, so a size_random of 25 is stored as 0.25. An unknown index changes nothing.
// The key in mParam is not touched here.
void SuperMosaic::setValue(int setting, double value) {
    const int32_t whole = EffectData::saturateInt(value);
    const float number = static_cast<float>(value);
    switch (setting) {
        case kShapeType:
            mValues.shapeType = whole;
            break;
        case kSize:
            mValues.size = whole;
            break;
        case kRatio:
            // Not a percentage: drawSelf multiplies the cell height by it to get the width.
            mValues.ratio = number;
            break;
        case kSizeRandom:
            mValues.sizeRandom = number / 100.0f;
            break;
        case kSizeLevel:
            mValues.sizeLevel = whole;
            break;
        case kSizeRandomSeed:
            mValues.sizeRandomSeed = whole;
            break;
        case kDissolve:
            mValues.dissolve = number / 100.0f;
            break;
        case kDissolveRandomSeed:
            mValues.dissolveRandomSeed = whole;
            break;
        case kTransitionType:
            mValues.transitionType = whole;
            break;
        case kTransitionProgress:
            mValues.transitionProgress = number / 100.0f;
            break;
        case kFeather:
            mValues.feather = whole;
            break;
        case kDirection:
            mValues.direction = number;
            break;
        case kUseAlpha:
            mValues.useAlpha = whole;
            break;
        default:
            break;
    }
}

void SuperMosaic::updateParam() {
    mParam.shapeType = mValues.shapeType;
    mParam.transitionType = mValues.transitionType;
    // The key holds only whether there is a feather. Moving from 3 to 40 keeps the same program,
    // as the width itself travels as a uniform.
    mParam.featherEnabled = mValues.feather >= 1;
}

void SuperMosaic::loadFromJson(const rapidjson::Value& json, Config* config) {
    EffectLoadLog log(matchName());
    const EffectData::KeyedSource source = KeyedSettings::load(
        json, config, log, kKeys, mTracks, kSettingCount, [this](int setting, double value) { setValue(setting, value); });
    // Only a keyed file needs picking per frame; values from an inline array stay as they were set
    // during the load.
    mAnimated = source == EffectData::kKeyedFile;
    if (source != EffectData::kKeyedNone) {
        updateParam();
    }
}

void SuperMosaic::prepareForFrame(const TimeUnit& time) {
    if (mAnimated) {
        KeyedSettings::pick(mTracks, kSettingCount, time.frame(false),
                            [this](int setting, double value) { setValue(setting, value); });
        // The shape, transition or feather switch may differ at this frame, so the key is derived
        // again before the draw.
        updateParam();
    }
    EffectFrame::prepareForFrame(time);
}

// Without a manager there is no ratio to apply and the pixels are returned unscaled.
int SuperMosaic::scaleInt(int pixels) const {
    RenderManager* manager = ratioManager();
    return manager ? manager->renderSettings().convertByResolutionRatio(pixels) : pixels;
}

float SuperMosaic::appliedSize() const {
    const float size = static_cast<float>(scaleInt(mValues.size));
    // Cells under a pixel would make the cell rule's modulo undefined.
    return size >= 1.0f ? size : 1.0f;
}

void SuperMosaic::drawSelf(GLTexture input, const TimeUnit&) {
    GLShader* shader = mShaders.getShader(mParam);
    Vec2i extended;
    Vec2i before;
    RenderManager* manager = ratioManager();
    // The final size drives the sweep geometry, while the previous size is what the shader gets as
    // texSize.
    if (mParent && !mUseOwnSize) {
        extended = mParent->layerSizeExtendData().finalSize;
        before = mParent->layerSizeExtendData().previousSize;
        if (manager) {
            extended = manager->renderSettings().convertByResolutionRatio(extended);
            before = manager->renderSettings().convertByResolutionRatio(before);
        }
    }
    // Sizes a layer has not recorded yet are the working size.
    if (extended.x <= 0 || extended.y <= 0) {
        extended = workingSize();
    }
    // Has to come after the fallback for extended, so that it copies a usable size.
    if (before.x <= 0 || before.y <= 0) {
        before = extended;
    }
    mQuad.create();
    shader->useProgram();
    // Without a linked program there is nothing to draw with, so this leaves before the quad is
    // bound.
    if (shader->program() == 0) {
        return;
    }
    BlurPassSupport::bindQuad(*shader, mQuad.buffer());

    const float S = appliedSize();
    const float F = static_cast<float>(scaleInt(mValues.feather));
    const float E_w = static_cast<float>(extended.x);
    const float E_h = static_cast<float>(extended.y);
    // Each level doubles the largest cell: size 10 with level 3 gives 10 * 8 = 80 px.
    const float level = std::pow(2.0f, static_cast<float>(mValues.sizeLevel));
    shader->setUniform1f("flip", EffectQuad::flipValue(input));
    shader->setUniformTexture("videoTexture", GL_TEXTURE_2D, static_cast<int>(input.id), 0);
    // A dissolve of practically zero is sent as -0.1, clearly below the 0..1 range instead of on
    // its edge.
    shader->setUniform1f("fadePercent", std::fabs(mValues.dissolve) > 0.000001f ? mValues.dissolve : -0.1f);
    shader->setUniform1f("sizeRandomSeed", static_cast<float>(mValues.sizeRandomSeed));
    shader->setUniform1f("dissolveRandomSeed", static_cast<float>(mValues.dissolveRandomSeed));
    shader->setUniform1f("dissolveTransitionPercent", mValues.transitionProgress);
    // The shader takes radians and the corner helper degrees; both get the same negated direction,
    // so the front and its start point agree.
    shader->setUniform1f("linearTransitionAngle", -mValues.direction * 0.017453292f);
    CalculateLineTransitionCorner(shader, -mValues.direction, extended, "linearTransitionStartPoint",
                                  "linearTransitionCorner");
    // Half the diagonal, the distance from the centre to a corner: about 1101.5 for 1920 x 1080.
    shader->setUniform1f("maxSideLength", std::sqrt(0.25f * E_w * E_w + 0.25f * E_h * E_h));
    shader->setUniform1f("sizeLevel", static_cast<float>(mValues.sizeLevel));
    shader->setUniform1f("sizeRandomLimit", mValues.sizeRandom);
    shader->setUniform1f("dissolveFeather", F);
    shader->setUniform1f("useAlpha", mValues.useAlpha != 0 ? 1.0f : 0.0f);
    // Size is the height and ratio stretches the width: size 10 with ratio 2 gives cells of 20 x
    // 10.
    shader->setUniform2f("normalBlockSize", S * mValues.ratio, S);
    shader->setUniform2f("maxBlockSize", S * mValues.ratio * level, S * level);
    shader->setUniform2f("texSize", static_cast<float>(before.x), static_cast<float>(before.y));
    mQuad.drawFan();
    BlurPassSupport::unbindQuad(*shader);
}

}  // namespace Core
}  // namespace Orvanta

DN_REGISTER_EFFECT(SuperMosaicHelper, "DN_Super_Mosaic", Orvanta::Core::SuperMosaic)
