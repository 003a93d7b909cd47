// One text-animation preset: a named list of text animators on the preset's
// own time line (frame rate and length), placed on a text's time line by a
// start, a duration, a speed and a loop switch.
//
// This version reads no preset of its own: its loader accepts nothing, so
// groups made from a file or a value stay invalid and empty. Subclasses
// fill the protected members with loaders of their own.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <rapidjson/fwd.h>

namespace Orvanta {
namespace Core {

class TextAnimator;

class TextAnimatorGroup {
public:
    explicit TextAnimatorGroup(const rapidjson::Value& json);
    // An empty path reads nothing.
    explicit TextAnimatorGroup(const std::string& path);
    // Shares the animators of other, which must outlive the copy.
    TextAnimatorGroup(const TextAnimatorGroup& other);
    TextAnimatorGroup& operator=(const TextAnimatorGroup&) = delete;
    virtual bool loadFromJson(const rapidjson::Value& json);
    virtual ~TextAnimatorGroup();

    bool isValid() const { return mValid; }
    bool isVisible() const { return mVisible; }
    int32_t textSize() const { return mTextSize; }
    std::string name() const { return mName; }
    int64_t frame() const { return mFrameCount; }
    float frameRate() const { return static_cast<float>(mFrameRate); }
    std::vector<TextAnimator*> animations() const { return mAnimators; }

protected:
    bool mValid = false;

private:
    bool mOwnsAnimators = true;
    bool mVisible = false;

protected:
    std::string mName;
    int32_t mTextSize = 0;
    int64_t mFrameCount = 0;
    double mLength = 0;
    double mFrameRate = 0;
    std::vector<TextAnimator*> mAnimators;

private:
    double mStartTime = 0;
    double mDuration = 0;
    float mSpeed = 1.0f;
    bool mLoop = true;
};

}  // namespace Core
}  // namespace Orvanta
