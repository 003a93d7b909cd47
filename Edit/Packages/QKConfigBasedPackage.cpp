/*
 * Reads a folder's config.json at construction and copies its size, duration, description and uuid
 * into the resource record. The file type is set only after the configuration proved valid, and
 * both validity checks rely on it. The full Config object is built separately, when configObject
 * is first called.
 */
#include "Edit/Packages/QKConfigBasedPackage.h"

#include <cmath>
#include <limits>

#include "Edit/Base/QKJsonUtil.h"
#include "Template/Config.h"
#include "Template/ConfigUtils.h"
#include "Template/JsonRead.h"

namespace QKEdit {

using namespace Orvanta::Core;

namespace {

// Saturates instead of wrapping: 3000000000 becomes 2147483647.
int clampToInt(int64_t value) {
    if (value > std::numeric_limits<int>::max()) {
        return std::numeric_limits<int>::max();
    }
    if (value < std::numeric_limits<int>::min()) {
        return std::numeric_limits<int>::min();
    }
    return static_cast<int>(value);
}

}  // namespace

QKConfigBasedPackage::QKConfigBasedPackage(QKDNResourceType type, const std::string& folder) : QKPackage(type) {
    QKDNResourceData* data = resourceData();
    data->setResourcePath(folder);
    std::string text;
    // The folder is recorded before this point, but a failed read or an invalid configuration
    // returns with module type 0 and no template file type.
    if (!Orvanta::Core::readJsonText(folder + "/config.json", text)) {
        return;
    }
    ConfigUtils analysis(text, 0);
    if (!analysis.mValid) {
        return;
    }
    mModuleType = analysis.mModType;
    data->setWidth(clampToInt(analysis.mWidth));
    data->setHeight(clampToInt(analysis.mHeight));
    // A template without a frame rate has no length.
    const double seconds = analysis.mFps > 0 ? static_cast<double>(analysis.getDuration()) : 0.0;
    data->setDuration(std::isfinite(seconds) ? seconds : 0.0);
    data->setFileType(QKDNResourceFileTemplate);
    data->setDescription(analysis.mDescription);
    data->setPackageUUid(analysis.mUuid);
}

QKConfigBasedPackage::~QKConfigBasedPackage() {
    // The package owns the Config, so pointers from configObject end with it.
    delete mConfig;
}

bool QKConfigBasedPackage::isValid() const {
    return resourceData()->fileType() == QKDNResourceFileTemplate;
}

bool QKConfigBasedPackage::isValidOfModule(int moduleType) const {
    return resourceData()->fileType() == QKDNResourceFileTemplate && mModuleType == moduleType;
}

Config* QKConfigBasedPackage::configObject() {
    if (!mConfig) {
        // Uses only the stored folder, so a Config is created even if isValid is false.
        mConfig = new Config(resourceData()->resourcePath());
    }
    return mConfig;
}

int QKConfigBasedPackage::moduleType() const {
    return mModuleType;
}

// The values for animation and filter must match kModuleType in their package classes.
int QKConfigBasedPackage::moduleTypeOf(QKDNResourceType type) {
    switch (type) {
        case QKDNResourceTypeSticker:
            return 66;
        case QKDNResourceTypeTextStyle:
            return 7;
        case QKDNResourceTypeTextBubble:
            return 6;
        case QKDNResourceTypeTextAnimation:
            return 8;
        case QKDNResourceTypeFilter:
            return 2;
        case QKDNResourceTypeTransition:
            return 1;
        case QKDNResourceTypeAnimation:
            return 4;
        case QKDNResourceTypeVideoEffect:
            return 3;
        case QKDNResourceTypeTrackAnimation:
            return 5;
        default:
            return -1;
    }
}

bool QKConfigBasedPackage::readConfigDocument(rapidjson::Document& document) const {
    std::string text;
    // The text is parsed only if the read succeeded.
    return Orvanta::Core::readJsonText(resourceData()->resourcePath() + "/config.json", text) &&
           parseJsonText(text, document);
}

}  // namespace QKEdit
