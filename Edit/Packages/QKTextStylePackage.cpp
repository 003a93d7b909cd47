/*
 * Fills colours, stroke width and stroke style from a text style folder while the object is built.
 * The constructor checks the folder and parses the document, then loadFromJson() takes each member
 * by itself, so a missing or mistyped one keeps its earlier value.
 */
#include "Edit/Packages/QKTextStylePackage.h"

#include <rapidjson/pointer.h>

namespace QKEdit {

using Orvanta::Core::Color;

QKTextStylePackage::QKTextStylePackage(const std::string& folder)
    : QKConfigBasedPackage(QKDNResourceTypeTextStyle, folder) {
    if (!QKConfigBasedPackage::isValid()) {
        return;
    }
    rapidjson::Document document;
    if (readConfigDocument(document) && document.IsObject()) {
        loadFromJson(document);
    }
}

bool QKTextStylePackage::isValid() const {
    return QKConfigBasedPackage::isValid() && moduleType() == kModuleType;
}

void QKTextStylePackage::loadFromJson(const rapidjson::Value& root) {
    const rapidjson::Value* value = rapidjson::Pointer("/style/fill").Get(root);
    if (value && value->IsString()) {
        mFillColor = Color(std::string(value->GetString(), value->GetStringLength()));
    }
    value = rapidjson::Pointer("/style/stroke").Get(root);
    if (value && value->IsString()) {
        mStrokeColor = Color(std::string(value->GetString(), value->GetStringLength()));
    }
    value = rapidjson::Pointer("/style/width").Get(root);
    // Takes whole and fractional numbers alike, so 2 and 2.5 both pass.
    if (value && value->IsNumber()) {
        mStrokeWidth = static_cast<float>(value->GetDouble());
    }
    value = rapidjson::Pointer("/style/strokeOverFill").Get(root);
    // A missing flag leaves the style at 1, the same as false.
    if (value && value->IsBool()) {
        mStrokeStyle = value->GetBool() ? 0 : 1;
    }
}

}  // namespace QKEdit
