/*
 * Leaves reading the folder to the base class and checks the module type found there.
 */
#include "Edit/Packages/QKAnimationPackage.h"

namespace QKEdit {

QKAnimationPackage::QKAnimationPackage(const std::string& folder) : QKConfigBasedPackage(QKDNResourceTypeAnimation, folder) {}

bool QKAnimationPackage::isValid() const {
    return isValidOfModule(kModuleType);
}

}  // namespace QKEdit
