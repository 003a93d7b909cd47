/*
 * Loads a video effect folder through the base class and accepts one module type.
 */
#include "Edit/Packages/QKVideoEffectPackage.h"

namespace QKEdit {

QKVideoEffectPackage::QKVideoEffectPackage(const std::string& folder) : QKConfigBasedPackage(QKDNResourceTypeVideoEffect, folder) {}

bool QKVideoEffectPackage::isValid() const {
    return isValidOfModule(kModuleType);
}

}  // namespace QKEdit
