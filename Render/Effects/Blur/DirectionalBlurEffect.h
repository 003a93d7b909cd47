// "ADBE Motion Blur": smears a layer along one direction. Every pixel
// averages samples over a line of the given length at the given angle
// with triangular weights; samples outside the layer add no colour but
// count in the alpha weight, so edges fade. A frame's value is [angle in
// degrees, length in content pixels]. The layer's final size grows by the
// length on every side; drawing keeps the size the record holds.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "Base/Mat4.h"
#include "Base/Vec2i.h"
#include "Effects/Common/EffectFrame.h"

namespace Orvanta {
namespace Core {

class DirectionalBlurEffect : public EffectFrame {
public:
    // Samples of one side of the line at most; longer lines spread them
    // evenly.
    static constexpr int kMaxSamplesPerSide = 512;

    explicit DirectionalBlurEffect(RenderLayer* layer);
    // The pairs; its own shader, no buffer, angle and length 0.
    DirectionalBlurEffect(const DirectionalBlurEffect& other);
    ~DirectionalBlurEffect() override;

    void loadFromJson(const rapidjson::Value& json, Config* config) override;
    bool hasAnimation() override { return mPairs.size() > 1; }
    void prepareForFrame(const TimeUnit& time) override;
    void drawSelf(GLTexture input, const TimeUnit& time) override;
    bool willExtendLayerSize(LayerSizeExtendData& data, long frame) override;
    std::string matchName() const override { return "ADBE Motion Blur"; }

    static const char* const kVertexShader;
    static const char* const kFragmentShader;

    float angle() const { return mAngle; }
    float length() const { return mLength; }
    const std::vector<std::pair<float, float>>& pairs() const { return mPairs; }

private:
    unsigned int mVertexBuffer = 0;
    Vec2i mProjectionSize;
    Mat4 mProjection{true};
    float mAngle = 0;
    float mLength = 0;
    std::vector<std::pair<float, float>> mPairs;
};

}  // namespace Core
}  // namespace Orvanta
