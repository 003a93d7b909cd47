#include "Text/TextAnimatorGroup.h"

#include <rapidjson/document.h>

#include "Log/corelog.h"
#include "Text/TextAnimator.h"

namespace Orvanta {
namespace Core {

TextAnimatorGroup::TextAnimatorGroup(const rapidjson::Value& json) {
    mValid = loadFromJson(json);
}

TextAnimatorGroup::TextAnimatorGroup(const std::string& path) {
    if (!path.empty()) {
        DNLogError("TextAnimatorGroup: presets are not read in this version (%s)", path.c_str());
    }
}

TextAnimatorGroup::TextAnimatorGroup(const TextAnimatorGroup& other)
    : mValid(other.mValid),
      mOwnsAnimators(false),
      mVisible(false),
      mName(other.mName),
      mTextSize(other.mTextSize),
      mFrameCount(other.mFrameCount),
      mLength(other.mLength),
      mFrameRate(other.mFrameRate),
      mAnimators(other.mAnimators),
      mStartTime(other.mStartTime),
      mDuration(other.mDuration),
      mSpeed(other.mSpeed),
      mLoop(other.mLoop) {}

bool TextAnimatorGroup::loadFromJson(const rapidjson::Value& json) {
    (void)json;
    DNLogError("TextAnimatorGroup: presets are not read in this version");
    return false;
}

TextAnimatorGroup::~TextAnimatorGroup() {
    if (mOwnsAnimators) {
        for (TextAnimator* animator : mAnimators) {
            delete animator;
        }
    }
    mAnimators.clear();
}

}  // namespace Core
}  // namespace Orvanta
