// A sub-composite of the edit, borrowed: the edit owns it and it must
// outlive the package.
#pragma once

#include "Edit/Packages/QKPackage.h"
#include "QKDNComposite.h"

namespace QKEdit {

class QKCompositeImpl;

class QKCompositePackage : public QKPackage {
public:
    // The record takes the size, length and id of the composite, read
    // through its public face (the same object); nothing without one.
    QKCompositePackage(QKCompositeImpl* composite, const QKDNComposite* face);

    // The composite is not null.
    bool isValid() const override;
    QKCompositeImpl* composite() const;

private:
    QKCompositeImpl* mComposite;
};

}  // namespace QKEdit
