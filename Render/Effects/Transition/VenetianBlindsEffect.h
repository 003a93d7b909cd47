// "ADBE Venetian Blinds": hides the layer in parallel stripes that close
// as the completion rises, from the frame's middle line outwards on both
// sides. "data" is an inline array [completion %, direction in degrees,
// width px, feather px] or a data file with a series per setting
// ("completion", "direction", "width", "feather"). The edges are hard; the
// feather is passed on but not used.
#pragma once

#include <string>

#include "Effects/Common/EffectFrame.h"
#include "Effects/Common/KeyedTrack.h"

namespace Orvanta {
namespace Core {

class VenetianBlindsEffect : public EffectFrame {
public:
    enum Track { kCompletion = 0, kDirection = 1, kWidth = 2, kFeather = 3, kTrackCount = 4 };

    explicit VenetianBlindsEffect(RenderLayer* layer);
    // The flag, tracks and current values; its own shader, no vertex buffer.
    VenetianBlindsEffect(const VenetianBlindsEffect& other);
    ~VenetianBlindsEffect() override;

    // Completion 0 hands the input on, 1 the manager's transparent texture;
    // otherwise the stripes are drawn.
    void drawSelf(GLTexture input, const TimeUnit& time) override;
    void prepareForFrame(const TimeUnit& time) override;
    void loadFromJson(const rapidjson::Value& json, Config* config) override;
    bool hasAnimation() override { return mAnimated; }
    std::string matchName() const override { return "ADBE Venetian Blinds"; }

    // Completion 0..1, direction in degrees, width and feather in template
    // pixels.
    float completion() const { return mCompletion; }
    float direction() const { return mDirection; }
    float stripeWidth() const { return mWidth; }
    float feather() const { return mFeather; }
    const KeyedTrack& track(Track track) const { return mTracks[track]; }
    // The stripe width drawn: scaled by the resolution ratio, at least 1 px.
    float appliedWidth() const;

    static std::string fragmentShader();

protected:
    void setUniforms(GLShader& shader, const TimeUnit& time) override;

private:
    void setValue(int track, double value);

    bool mAnimated = false;
    KeyedTrack mTracks[kTrackCount];
    float mCompletion = 0;
    float mDirection = 0;
    float mWidth = 0;
    float mFeather = 0;
    Vec2i mSize;
};

}  // namespace Core
}  // namespace Orvanta
