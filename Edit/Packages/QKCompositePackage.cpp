/*
 * Copies the composite's properties into the resource record once, at construction, so later
 * changes to the composite do not reach the record.
 */
#include "Edit/Packages/QKCompositePackage.h"

namespace QKEdit {

QKCompositePackage::QKCompositePackage(QKCompositeImpl* composite, const QKDNComposite* face)
    : QKPackage(QKDNResourceTypeComposite), mComposite(composite) {
    // Only composite is tested; face must be non-null whenever composite is.
    if (!composite) {
        return;
    }
    QKDNResourceData* data = resourceData();
    data->setWidth(face->width());
    data->setHeight(face->height());
    data->setDuration(face->duration());
    data->setCompositeId(face->uuid());
}

bool QKCompositePackage::isValid() const {
    return mComposite != nullptr;
}

QKCompositeImpl* QKCompositePackage::composite() const {
    return mComposite;
}

}  // namespace QKEdit
