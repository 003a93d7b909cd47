#include "Edit/Packages/QKCompositePackage.h"

#include "Edit/Model/QKCompositeImpl.h"

namespace QKEdit {

QKCompositePackage::QKCompositePackage(QKCompositeImpl* composite)
    : QKPackage(QKDNResourceTypeComposite), mComposite(composite) {
    if (!composite) {
        return;
    }
    QKDNResourceData* data = resourceData();
    data->setWidth(composite->width());
    data->setHeight(composite->height());
    data->setDuration(composite->duration());
    data->setCompositeId(composite->uuid());
}

bool QKCompositePackage::isValid() const {
    return mComposite != nullptr;
}

QKCompositeImpl* QKCompositePackage::composite() const {
    return mComposite;
}

}  // namespace QKEdit
