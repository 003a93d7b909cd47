/*
 * Reads a track animation folder in the constructor and splits the result: the general size goes
 * into the resource record, the asset size and timing choices into members. Missing values keep
 * their defaults, since the two read helpers write only on a full match.
 */
#include "Edit/Packages/QKTrackAnimationPackage.h"

#include <rapidjson/pointer.h>

#include "Template/Config.h"

namespace QKEdit {

namespace {

// The first two elements of an integer pair; a shorter array or other
// elements leave both alone.
bool readPair(const rapidjson::Value& root, const char* pointer, int& first, int& second) {
    const rapidjson::Value* value = rapidjson::Pointer(pointer).Get(root);
    // The array and length tests must come before the indexing. Both numbers are checked before
    // either is stored, so [720, 12.5] changes nothing.
    if (!value || !value->IsArray() || value->Size() < 2 || !(*value)[0].IsInt() || !(*value)[1].IsInt()) {
        return false;
    }
    first = (*value)[0].GetInt();
    second = (*value)[1].GetInt();
    return true;
}

void readInt(const rapidjson::Value& root, const char* pointer, int& out) {
    const rapidjson::Value* value = rapidjson::Pointer(pointer).Get(root);
    if (value && value->IsInt()) {
        out = value->GetInt();
    }
}

}  // namespace

QKTrackAnimationPackage::QKTrackAnimationPackage(const std::string& folder)
    : QKConfigBasedPackage(QKDNResourceTypeTrackAnimation, folder) {
    if (!QKConfigBasedPackage::isValid()) {
        return;
    }
    rapidjson::Document document;
    // No object test is needed: a pointer lookup in any other root finds nothing.
    if (!readConfigDocument(document)) {
        return;
    }
    int width = 0;
    int height = 0;
    if (readPair(document, "/size", width, height)) {
        resourceData()->setWidth(width);
        resourceData()->setHeight(height);
    }
    readPair(document, "/trackanim/asset_size", mAssetWidth, mAssetHeight);
    readInt(document, "/trackanim/follow_type", mTimeFollowType);
    readInt(document, "/trackanim/time_extend", mTimeExtendType);
}

bool QKTrackAnimationPackage::isValid() const {
    return QKConfigBasedPackage::isValid() && moduleType() == kModuleType;
}

std::string QKTrackAnimationPackage::configContent() {
    return configObject()->configContent();
}

}  // namespace QKEdit
