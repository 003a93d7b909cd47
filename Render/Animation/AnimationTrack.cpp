/*
 * Starts a track with zero start and duration, which subclasses can change.
 */
#include "Animation/AnimationTrack.h"

namespace Orvanta {
namespace Core {

AnimationTrack::AnimationTrack(const std::string& name, void* target)
    : mTarget(target), mName(name), mDuration(0), mStartTime(0) {}

}  // namespace Core
}  // namespace Orvanta
