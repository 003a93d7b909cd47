// A text animation preset: named text animators whose baked values run on
// the preset's own time line (frame rate, length), placed on the caller's
// time line by a window (start, duration), a speed and a loop switch.
// Copies share the animators of the group they were copied from and must
// not outlive it.
#pragma once

#include <rapidjson/fwd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "Text/TextAnimator.h"

namespace Orvanta {
namespace Core {

class TextAnimatorGroup {
public:
    // A preset object: "description", "fps", "duration" (frames),
    // "text_property"/"size" and "animator".
    explicit TextAnimatorGroup(const rapidjson::Value& json);
    // The same from a JSON file; an unreadable or malformed file, or an
    // empty path, leaves the group invalid and empty.
    explicit TextAnimatorGroup(const std::string& path);
    TextAnimatorGroup(const TextAnimatorGroup& other);
    TextAnimatorGroup& operator=(const TextAnimatorGroup&) = delete;
    virtual ~TextAnimatorGroup();

    // Reads the preset; true when it yielded animators.
    virtual bool loadFromJson(const rapidjson::Value& json);

    bool isValid() const { return mValid; }
    bool isVisible() const { return mVisible; }
    int32_t textSize() const { return mTextSize; }
    std::string name() const { return mName; }
    int64_t frame() const { return mFrameCount; }
    float frameRate() const { return static_cast<float>(mFrameRate); }
    std::vector<TextAnimator*> animations() const { return mAnimators; }

    void setLoop(bool loop) { mLoop = loop; }
    void setStartTime(double seconds) { mStartTime = seconds; }
    void setDuration(double seconds) { mDuration = seconds; }
    void setSpeed(float speed) { mSpeed = speed; }
    // Frame rate, length and window duration; speed back to 1.
    void setFpsAndDuration(double fps, double seconds);
    // Speed 1 and an empty window at 0.
    void resetUserData();

    // Inside the window, and there are animators.
    bool isVisibleAtTime(double t) const;
    // Moves the animators to the preset frame of time t, when visible.
    void prepareForTime(double t);
    // Moves the animators to a frame of the preset's time line; visible.
    void prepareForFrame(long frame);
    bool changed() const;
    // The kinds of property the animators hold, OR-ed.
    uint32_t generateAnimationTypes() const;

protected:
    bool mValid;
    bool mOwnsAnimators;
    bool mVisible;
    std::string mName;
    int32_t mTextSize;
    int64_t mFrameCount;
    double mLength;
    double mFrameRate;
    std::vector<TextAnimator*> mAnimators;
    double mStartTime;
    double mDuration;
    float mSpeed;
    bool mLoop;

private:
    TextAnimatorGroup();
};

}  // namespace Core
}  // namespace Orvanta
