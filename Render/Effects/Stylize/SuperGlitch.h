// "DN_Super_Glitch": type 1 shifts random horizontal slices sideways and
// offsets one colour channel; any other type makes wavy line jitter with a
// red/blue split and a brightness boost. The animation runs on the
// composition time times a speed. "data" is inline [type, speed] or a data
// file with "type" key frames and a "speed" series.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "Effects/Common/EffectFrame.h"

namespace Orvanta {
namespace Core {

class SuperGlitch : public EffectFrame {
public:
    explicit SuperGlitch(RenderLayer* layer);
    // Settings, key frames and series; no program, no vertex buffer.
    SuperGlitch(const SuperGlitch& other);
    ~SuperGlitch() override;

    void loadFromJson(const rapidjson::Value& json, Config* config) override;
    void prepareForFrame(const TimeUnit& time) override;
    void drawSelf(GLTexture input, const TimeUnit& time) override;
    bool hasAnimation() override { return mAnimated; }
    std::string matchName() const override { return "DN_Super_Glitch"; }

    int32_t glitchType() const { return mType; }
    float speed() const { return mSpeed; }
    const std::map<int32_t, int32_t>& typeFrames() const { return mTypeFrames; }
    const std::vector<float>& speedFrames() const { return mSpeedFrames; }

    static const char* const kSliceShader;
    static const char* const kJitterShader;

protected:
    void setUniforms(GLShader& shader, const TimeUnit& time) override;

private:
    bool mAnimated = false;
    bool mRebuild = true;
    std::map<int32_t, int32_t> mTypeFrames;
    int32_t mSpeedStart = 0;
    std::vector<float> mSpeedFrames;
    int32_t mType = 1;
    float mSpeed = 1.0f;
};

}  // namespace Core
}  // namespace Orvanta
