/*
 * Looks after the resource embedded in a package: the constructor sets the type on its record, and
 * resource() and toJson() hand it out only after bringing its validity flag in line with the
 * virtual isValid().
 */
#include "Edit/Packages/QKPackage.h"

#include "Edit/Base/QKJsonUtil.h"

namespace QKEdit {

QKPackage::QKPackage(QKDNResourceType type) {
    mResource.mData->setResourceType(type);
}

QKPackage::~QKPackage() = default;

bool QKPackage::isValid() const {
    return false;
}

QKDNResourceData* QKPackage::resourceData() const {
    return mResource.mData;
}

QKDNResource* QKPackage::resource() {
    // Written only when it changes: the drawing thread asks too.
    const bool valid = isValid();
    if (mResource.mValid != valid) {
        mResource.mValid = valid;
    }
    return &mResource;
}

void QKPackage::toJson(QKJsonWriter& writer) {
    writeResourceEntry(*resource(), nullptr, writer);
}

}  // namespace QKEdit
