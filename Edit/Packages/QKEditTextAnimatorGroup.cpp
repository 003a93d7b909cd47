/*
 * Fills a text animation preset from a parsed configuration by looking up fixed JSON paths. Scalar
 * members that are missing or of the wrong type keep their current values, while a missing or
 * empty animator array makes the load fail.
 */
#include "Edit/Packages/QKEditTextAnimatorGroup.h"

#include <rapidjson/pointer.h>

#include "Text/TextAnimator.h"

namespace QKEdit {

using Orvanta::Core::TextAnimator;

QKEditTextAnimatorGroup::QKEditTextAnimatorGroup(const rapidjson::Value& description)
    : TextAnimatorGroup(std::string()) {
    mValid = loadFromJson(description);
}

QKEditTextAnimatorGroup::~QKEditTextAnimatorGroup() = default;

bool QKEditTextAnimatorGroup::loadFromJson(const rapidjson::Value& value) {
    if (!value.IsObject()) {
        return false;
    }
    const rapidjson::Value* member = rapidjson::Pointer("/description").Get(value);
    if (member && member->IsString()) {
        mName.assign(member->GetString(), member->GetStringLength());
    }
    member = rapidjson::Pointer("/fps").Get(value);
    if (member && member->IsNumber()) {
        // The detour through float rounds to single precision, so 29.97 is kept as about
        // 29.9699993.
        mFrameRate = static_cast<double>(static_cast<float>(member->GetDouble()));
    }
    member = rapidjson::Pointer("/duration").Get(value);
    if (member && member->IsInt()) {
        mFrameCount = member->GetInt();
        // Needs the rate read above: 60 frames at 30 give a length of 2. Without a positive rate
        // the length is left alone.
        if (mFrameRate > 0) {
            mLength = static_cast<double>(mFrameCount) / mFrameRate;
        }
    }
    member = rapidjson::Pointer("/text_anim/text_property/size").Get(value);
    if (member && member->IsInt()) {
        mTextSize = member->GetInt();
    }
    member = rapidjson::Pointer("/text_anim/animator").Get(value);
    if (!member || !member->IsArray() || member->Empty()) {
        return false;
    }
    mAnimators.reserve(mAnimators.size() + member->Size());
    for (const rapidjson::Value& element : member->GetArray()) {
        // Appends, so a second load adds to the animators already present.
        mAnimators.push_back(new TextAnimator(element));
    }
    return true;
}

}  // namespace QKEdit
