// One animation placed in a clip by a start time and a duration; what it
// does with the clip-local time belongs to the subclass.
#pragma once

#include <string>

namespace Orvanta {
namespace Core {

class AnimationTrack {
public:
    // The target is not owned.
    AnimationTrack(const std::string& name, void* target);
    // Applies the animation at the clip-local time.
    virtual void update(float time) = 0;
    virtual ~AnimationTrack() = default;

    void* getTarget() const { return mTarget; }
    const std::string& getName() const { return mName; }
    float getDuration() const { return mDuration; }
    float getStartTime() const { return mStartTime; }

protected:
    void* mTarget;
    std::string mName;
    float mDuration;
    float mStartTime;
};

}  // namespace Core
}  // namespace Orvanta
