/*
 * Loads a transition folder through the base class and accepts one module type.
 */
#include "Edit/Packages/QKTransitionPackage.h"

namespace QKEdit {

QKTransitionPackage::QKTransitionPackage(const std::string& folder) : QKConfigBasedPackage(QKDNResourceTypeTransition, folder) {}

bool QKTransitionPackage::isValid() const {
    return isValidOfModule(kModuleType);
}

}  // namespace QKEdit
