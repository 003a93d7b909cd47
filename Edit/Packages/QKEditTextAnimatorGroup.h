// The text animation preset of a text-animation package, read from the
// package's config.json: name, frame rate, length, text size and the
// animators of "text_anim".
#pragma once

#include <rapidjson/document.h>

#include "Text/TextAnimatorGroup.h"

namespace QKEdit {

class QKEditTextAnimatorGroup : public Orvanta::Core::TextAnimatorGroup {
public:
    // Valid when the description yields animators.
    explicit QKEditTextAnimatorGroup(const rapidjson::Value& description);
    ~QKEditTextAnimatorGroup() override;

    bool loadFromJson(const rapidjson::Value& value) override;

    double length() const { return mLength; }
};

}  // namespace QKEdit
