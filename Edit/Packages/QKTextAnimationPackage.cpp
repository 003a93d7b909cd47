/*
 * Reads a text animation folder once, in the constructor: the whole document goes to the animator
 * group, two timing integers go to members, and a failed read leaves the group null and both at
 * -1.
 */
#include "Edit/Packages/QKTextAnimationPackage.h"

#include <rapidjson/pointer.h>

#include "Edit/Packages/QKEditTextAnimatorGroup.h"

namespace QKEdit {

QKTextAnimationPackage::QKTextAnimationPackage(const std::string& folder)
    : QKConfigBasedPackage(QKDNResourceTypeTextAnimation, folder) {
    // kModuleType is not compared here, so values may be loaded although isValid() answers false.
    if (!QKConfigBasedPackage::isValid()) {
        return;
    }
    rapidjson::Document document;
    if (!readConfigDocument(document) || !document.IsObject()) {
        return;
    }
    mAnimation.reset(new QKEditTextAnimatorGroup(document));
    const rapidjson::Value* value = rapidjson::Pointer("/textanim/follow_type").Get(document);
    if (value && value->IsInt()) {
        mTimeFollowType = value->GetInt();
    }
    value = rapidjson::Pointer("/textanim/time_extend").Get(document);
    if (value && value->IsInt()) {
        mTimeExtendType = value->GetInt();
    }
}

QKTextAnimationPackage::~QKTextAnimationPackage() = default;

bool QKTextAnimationPackage::isValid() const {
    return QKConfigBasedPackage::isValid() && moduleType() == kModuleType;
}

}  // namespace QKEdit
