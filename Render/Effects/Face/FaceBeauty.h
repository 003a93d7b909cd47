// "DN_Face_Beauty": skin beautifying on colour alone, with two controls
// set by the host (0 to 100, 0 turns a stage off). The complexion grades
// colours through a tone curve and a lookup table; the adjust stage blends
// each pixel toward a blurred copy (box blur of 11 taps at half size) where
// the picture is smooth, keeping detail where a blurred high-pass map shows
// edges. Five passes of its own, drawn through the effect's destination
// and three half-size working textures. Nothing is read from a template.
#pragma once

#include <string>

#include "Base/Vec2i.h"
#include "Effects/Common/EffectFrame.h"

namespace Orvanta {
namespace Core {

class BeautyAdjustFilter;
class BeautyComplexionFilter;
class BeautyHighPassFilter;
class FastBlurLowQuality;

class FaceBeauty : public EffectFrame {
public:
    static constexpr float kSizeFactor = 0.5f;

    explicit FaceBeauty(RenderLayer* layer);
    // Both intensities; passes and textures are made again.
    FaceBeauty(const FaceBeauty& other);
    ~FaceBeauty() override;

    void drawSelf(GLTexture input, const TimeUnit& time) override;
    // Deletes the passes and the working textures, then the destination.
    void unprepare() override;
    // Makes the passes when there are none, then sizes the destination.
    void prepareForFrame(const TimeUnit& time) override;
    void loadFromJson(const rapidjson::Value& json, Config* config) override;
    std::string matchName() const override { return "DN_Face_Beauty"; }

    void setComplexionIntensity(unsigned int intensity) { mComplexionIntensity = intensity; }
    void setAdjustIntensity(unsigned int intensity) { mAdjustIntensity = intensity; }
    unsigned int complexionIntensity() const { return mComplexionIntensity; }
    unsigned int adjustIntensity() const { return mAdjustIntensity; }

    BeautyComplexionFilter* complexionFilter() const { return mComplexion; }
    FastBlurLowQuality* firstBlur() const { return mFirstBlur; }
    BeautyHighPassFilter* highPassFilter() const { return mHighPass; }
    FastBlurLowQuality* secondBlur() const { return mSecondBlur; }
    BeautyAdjustFilter* adjustFilter() const { return mAdjust; }
    unsigned int complexionTexture() const { return mComplexionTexture; }
    unsigned int blurTexture() const { return mBlurTexture; }
    unsigned int highPassTexture() const { return mHighPassTexture; }
    unsigned int scratchTexture() const { return mScratchTexture; }
    // The sizes the working textures were made at.
    const Vec2i& fullSize() const { return mFullSize; }
    const Vec2i& reducedSize() const { return mReducedSize; }

private:
    void deletePasses();
    void deleteTextures();
    // Makes the four textures for the size when absent or of another size.
    void prepareTextures(const Vec2i& size, const Vec2i& reduced);

    BeautyComplexionFilter* mComplexion = nullptr;
    FastBlurLowQuality* mFirstBlur = nullptr;
    BeautyHighPassFilter* mHighPass = nullptr;
    FastBlurLowQuality* mSecondBlur = nullptr;
    BeautyAdjustFilter* mAdjust = nullptr;
    unsigned int mComplexionTexture = 0;
    unsigned int mBlurTexture = 0;
    unsigned int mHighPassTexture = 0;
    unsigned int mScratchTexture = 0;
    unsigned int mComplexionIntensity = 50;
    unsigned int mAdjustIntensity = 50;
    Vec2i mFullSize;
    Vec2i mReducedSize;
    bool mReportedNoDestination = false;
};

}  // namespace Core
}  // namespace Orvanta
