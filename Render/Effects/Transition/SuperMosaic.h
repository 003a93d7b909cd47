// "DN_Super_Mosaic": paints the layer as square or triangular cells, each
// in the colour at its centre. Cells can take larger sizes at random (up
// to a number of levels), be removed at random ("dissolve") and be swept
// away by a linear or radial transition, optionally with a ragged
// (feathered) front. "data" is an inline array of the thirteen settings
// (in the order of Setting) or a data file with a key-frame list or a
// series per setting. The program is generated per shape, transition and
// feather switch and kept in the effect's cache.
#pragma once

#include <cstdint>
#include <string>

#include "Effects/Common/EffectFrame.h"
#include "Effects/Common/KeyedTrack.h"
#include "Effects/Transition/MosaicRenderParam.h"
#include "Effects/Transition/MosaicShaderManager.h"

namespace Orvanta {
namespace Core {

class SuperMosaic : public EffectFrame {
public:
    // The settings in the order of the inline array.
    enum Setting {
        kShapeType = 0,
        kSize,
        kRatio,
        kSizeRandom,
        kSizeLevel,
        kSizeRandomSeed,
        kDissolve,
        kDissolveRandomSeed,
        kTransitionType,
        kTransitionProgress,
        kFeather,
        kDirection,
        kUseAlpha,
        kSettingCount,
    };

    // The current values; fractions are 0..1 (the data gives percent).
    struct Values {
        int32_t shapeType = 1;
        int32_t transitionType = 1;
        int32_t useAlpha = 1;
        int32_t size = 10;
        float ratio = 1.0f;
        float sizeRandom = 0;
        int32_t sizeLevel = 1;
        int32_t sizeRandomSeed = 0;
        float dissolve = 0;
        int32_t dissolveRandomSeed = 0;
        float transitionProgress = 0;
        int32_t feather = 0;
        float direction = 0;
    };

    explicit SuperMosaic(RenderLayer* layer);
    // The flag, tracks, values and key; an empty cache, no vertex buffer.
    SuperMosaic(const SuperMosaic& other);
    ~SuperMosaic() override;

    // Draws also without an input; the blending state is left alone.
    void drawSelf(GLTexture input, const TimeUnit& time) override;
    void prepareForFrame(const TimeUnit& time) override;
    void loadFromJson(const rapidjson::Value& json, Config* config) override;
    bool hasAnimation() override { return mAnimated; }
    std::string matchName() const override { return "DN_Super_Mosaic"; }

    const Values& values() const { return mValues; }
    const MosaicRenderParam& renderParam() const { return mParam; }
    const KeyedTrack& track(Setting setting) const { return mTracks[setting]; }
    MosaicShaderManager& shaderManager() { return mShaders; }
    // At the output resolution, at least 1 px.
    float appliedSize() const;

    // The key of a setting in data files.
    static const char* settingKey(Setting setting);
    static bool isKeyFrameSetting(Setting setting);

private:
    void setValue(int setting, double value);
    void updateParam();
    int scaleInt(int pixels) const;

    bool mAnimated = false;
    KeyedTrack mTracks[kSettingCount];
    Values mValues;
    MosaicShaderManager mShaders;
    MosaicRenderParam mParam;
};

}  // namespace Core
}  // namespace Orvanta
