/*
 * Fills the resource record with path, name and font type if the file exists, without opening it.
 * For a missing file the record stays untouched, and isValid tells the two apart by the file type.
 */
#include "Edit/Packages/QKFontFilePackage.h"

#include "Base/FileManager.h"

namespace QKEdit {

using Orvanta::Core::FileManager;

QKFontFilePackage::QKFontFilePackage(const std::string& path) : QKPackage(QKDNResourceTypeFontFile) {
    if (!FileManager::exist(path)) {
        return;
    }
    QKDNResourceData* data = resourceData();
    data->setFileType(QKDNResourceFileFont);
    data->setResourcePath(path);
    data->setDescription(FileManager::getFileName(path, true));
}

bool QKFontFilePackage::isValid() const {
    return resourceData()->fileType() == QKDNResourceFileFont;
}

const std::string& QKFontFilePackage::fontFile() const {
    return resourceData()->resourcePath();
}

}  // namespace QKEdit
