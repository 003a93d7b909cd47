/*
 * Lets the base class read the folder, then checks the stored module type.
 */
#include "Edit/Packages/QKFilterPackage.h"

namespace QKEdit {

QKFilterPackage::QKFilterPackage(const std::string& folder) : QKConfigBasedPackage(QKDNResourceTypeFilter, folder) {}

bool QKFilterPackage::isValid() const {
    return isValidOfModule(kModuleType);
}

}  // namespace QKEdit
