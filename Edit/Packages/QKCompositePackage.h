// A sub-composite of the edit, borrowed: the edit owns it and it must
// outlive the package.
#pragma once

#include "Edit/Packages/QKPackage.h"

namespace QKEdit {

class QKCompositeImpl;

class QKCompositePackage : public QKPackage {
public:
    explicit QKCompositePackage(QKCompositeImpl* composite);

    // The composite is not null.
    bool isValid() const override;
    QKCompositeImpl* composite() const;

private:
    QKCompositeImpl* mComposite;
};

}  // namespace QKEdit
