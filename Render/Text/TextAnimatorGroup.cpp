/*
 * Loads a preset from JSON into a list of animators and maps times on a text's time line to frames
 * of that preset. The loading constructors start from the defaults and keep the loader's answer in
 * mValid. prepareForTime settles visibility first and then passes one preset frame to each
 * animator; changed relies on the visibility left by the last prepare call. Copies share the
 * animator pointers without owning them.
 */
#include "Text/TextAnimatorGroup.h"

#include <rapidjson/document.h>
#include <rapidjson/pointer.h>

#include <cmath>

#include "Base/DnTime.h"
#include "Template/JsonRead.h"

namespace Orvanta {
namespace Core {

TextAnimatorGroup::TextAnimatorGroup()
    : mValid(false),
      mOwnsAnimators(true),
      mVisible(false),
      mTextSize(0),
      mFrameCount(0),
      mLength(0),
      mFrameRate(0),
      mStartTime(0),
      mDuration(0),
      mSpeed(1),
      mLoop(true) {}

// Named with its class because an override in a subclass cannot be reached while this constructor
// runs.
TextAnimatorGroup::TextAnimatorGroup(const rapidjson::Value& json) : TextAnimatorGroup() {
    mValid = TextAnimatorGroup::loadFromJson(json);
}

TextAnimatorGroup::TextAnimatorGroup(const std::string& path) : TextAnimatorGroup() {
    rapidjson::Document document;
    if (parseJsonFile(document, path)) {
        mValid = TextAnimatorGroup::loadFromJson(document);
    }
}

// The pointers are shared, so mOwnsAnimators is false here to prevent a second delete. The copy
// stays invisible until it is prepared itself.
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

TextAnimatorGroup::~TextAnimatorGroup() {
    if (mOwnsAnimators) {
        for (TextAnimator* a : mAnimators) {
            delete a;
        }
    }
}

// What was read before the animator check stays set even when the result is false.
bool TextAnimatorGroup::loadFromJson(const rapidjson::Value& json) {
    if (!json.IsObject()) {
        return false;
    }
    const rapidjson::Value* v = rapidjson::Pointer("/description").Get(json);
    if (v && v->IsString()) {
        mName.assign(v->GetString(), v->GetStringLength());
    }
    v = rapidjson::Pointer("/fps").Get(json);
    if (v && v->IsNumber()) {
        mFrameRate = v->GetDouble();
    }
    v = rapidjson::Pointer("/duration").Get(json);
    if (v && v->IsInt()) {
        mFrameCount = v->GetInt();
        // Needs the rate read just before: 60 frames at 30 per second last 2 seconds. A rate of 0
        // leaves the length alone.
        if (mFrameRate > 0) {
            mLength = static_cast<double>(mFrameCount) / mFrameRate;
        }
    }
    v = rapidjson::Pointer("/text_property/size").Get(json);
    if (v && v->IsInt()) {
        mTextSize = v->GetInt();
    }
    v = rapidjson::Pointer("/animator").Get(json);
    if (!v || !v->IsArray() || v->Empty()) {
        return false;
    }
    // Reserving first means push_back does not reallocate, so a new animator cannot be lost to an
    // exception there.
    mAnimators.reserve(mAnimators.size() + v->Size());
    for (const auto& element : v->GetArray()) {
        mAnimators.push_back(new TextAnimator(element));
    }
    return true;
}

void TextAnimatorGroup::setFpsAndDuration(double fps, double seconds) {
    mFrameRate = fps;
    mSpeed = 1;
    mLength = seconds;
    mDuration = seconds;
    mFrameCount = DnSeconds2Frames(seconds, fps, true);
}

// With a duration of 0 no time counts as visible until one is set again.
void TextAnimatorGroup::resetUserData() {
    mSpeed = 1;
    mStartTime = 0;
    mDuration = 0;
}

// The end is excluded: a start of 2 and a duration of 3 cover 2 up to, but not including, 5.
bool TextAnimatorGroup::isVisibleAtTime(double t) const {
    return mStartTime <= t && t < mStartTime + mDuration && !mAnimators.empty();
}

void TextAnimatorGroup::prepareForTime(double t) {
    mVisible = isVisibleAtTime(t);
    if (!mVisible) {
        return;
    }
    // With start 1, speed 2, length 3 and 30 frames per second, t = 3 gives 4 local seconds:
    // looped that is 1 and frame 30, unlooped it is held at 3 and frame 90.
    double local = (t - mStartTime) * static_cast<double>(mSpeed);
    if (mLoop) {
        // A preset without length stays at its first frame.
        local = mLength == 0 ? 0 : std::fmod(local, mLength);
    } else if (mLength < local) {
        local = mLength;
    }
    for (TextAnimator* a : mAnimators) {
        a->prepareForFloatFrame(local * mFrameRate);
    }
}

void TextAnimatorGroup::prepareForFrame(long frame) {
    // No time is tested on this path, so the group is marked visible by hand; otherwise changed
    // would answer false.
    mVisible = true;
    for (TextAnimator* a : mAnimators) {
        a->prepareForFrame(frame);
    }
}

bool TextAnimatorGroup::changed() const {
    if (!mVisible) {
        return false;
    }
    for (const TextAnimator* a : mAnimators) {
        if (a->changed()) {
            return true;
        }
    }
    return false;
}

uint32_t TextAnimatorGroup::generateAnimationTypes() const {
    static const BaseAnimation::AnimationType kKinds[] = {
        BaseAnimation::Anchor,    BaseAnimation::Position,    BaseAnimation::Scale,
        BaseAnimation::Skew,      BaseAnimation::Rotation,    BaseAnimation::Opacity,
        BaseAnimation::FillColor, BaseAnimation::StrokeColor, BaseAnimation::Tracking,
        BaseAnimation::LineSpace,
    };
    uint32_t mask = 0;
    for (const TextAnimator* a : mAnimators) {
        for (BaseAnimation::AnimationType kind : kKinds) {
            if (a->mProperties.count(kind) != 0) {
                mask |= kind;
            }
        }
    }
    return mask;
}

}  // namespace Core
}  // namespace Orvanta
