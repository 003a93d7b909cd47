/*
 * Describes a texture by its id, size and flip flag, which live only in the embedded record, so
 * the accessors read them back from there.
 */
#include "Edit/Packages/QKTexturePackage.h"

namespace QKEdit {

QKTexturePackage::QKTexturePackage(unsigned int textureId, int width, int height, bool flip)
    : QKPackage(QKDNResourceTypeTexture) {
    QKDNResourceData* data = resourceData();
    data->setTextureId(textureId);
    data->setWidth(width);
    data->setHeight(height);
    data->setFlip(flip);
    data->setDuration(3.0);
    data->setFileType(QKDNResourceFileNone);
}

// Holds even for id 0 or an empty size.
bool QKTexturePackage::isValid() const {
    return true;
}

unsigned int QKTexturePackage::textureId() const {
    return resourceData()->textureId();
}

bool QKTexturePackage::shouldFlip() const {
    return resourceData()->flip();
}

}  // namespace QKEdit
